/*
 * Checks the text shown for whoever a task is assigned to, and when an e-mail address is added to
 * tell two workspace members apart. The first test labels executors, the second labels members and
 * then compares those labels within a list. Both depend on the signed-in id, because a person's
 * own entry reads "You" whatever their name is. The cases are plain tables, so a new rule usually
 * means a new row.
 */
#include "RecordTestSupport.h"

#include "records/TaskAssigneePresentation.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace Qt::StringLiterals;
namespace Assignee = corvane::TaskAssigneePresentation;

namespace {

// Kept in upper case on purpose: the rows below pair it with lower-case forms of the same id to
// show that the match ignores case.
const std::optional<QString> signedIn = u"5F0C2B3A-9D1E-4C8B-A7E2-000000000001"_s;

TEST(TaskAssigneePresentationTest, LabelsAnExecutor)
{
    // The rows fix an order of precedence. The executor type decides first, so an unassigned task
    // stays "Unassigned" even with the signed-in id and a name on it. For a human the id comes
    // next, compared without outer spaces or letter case, then the trimmed name, and last
    // "Workspace member". A blank id matches nobody, even when both sides are blank. Names that
    // merely repeat a placeholder count as no name, and an e-mail address is not used in place of
    // one.
    const struct {
        const char *name;
        TaskExecutorDTO executor;
        std::optional<QString> signedInId;
        const char16_t *label;
    } cases[] = {
        {"unassigned with a name", {.type = ExecutorType::unassigned, .userId = signedIn, .displayName = u"Ada"_s},
         signedIn, u"Unassigned"},
        {"the agent", {.type = ExecutorType::corvane, .displayName = u"Ada"_s}, signedIn, u"Corvane"},
        {"the signed-in user", {.type = ExecutorType::human, .userId = signedIn, .displayName = u"Ada"_s}, signedIn,
         u"You"},
        {"the signed-in user with spaces around the id",
         {.type = ExecutorType::human, .userId = u"  "_s + *signedIn + u"\n"_s}, signedIn, u"You"},
        // The session hands out the id in upper case, the service in lower case.
        {"the signed-in user in another letter case",
         {.type = ExecutorType::human, .userId = signedIn->toLower(), .displayName = u"Ada"_s}, signedIn, u"You"},
        {"nobody signed in", {.type = ExecutorType::human, .userId = signedIn, .displayName = u"Ada"_s}, std::nullopt,
         u"Ada"},
        {"a blank signed-in id", {.type = ExecutorType::human, .userId = u" "_s, .displayName = u"Ada"_s}, u" "_s,
         u"Ada"},
        {"a name with spaces", {.type = ExecutorType::human, .userId = u"u-2"_s, .displayName = u"  Grace \t"_s},
         signedIn, u"Grace"},
        {"a blank name", {.type = ExecutorType::human, .userId = u"u-2"_s, .displayName = u"   "_s}, signedIn,
         u"Workspace member"},
        {"the placeholder name", {.type = ExecutorType::human, .displayName = u" workspace MEMBER "_s}, signedIn,
         u"Workspace member"},
        {"the other placeholder name", {.type = ExecutorType::human, .displayName = u"Assigned Member"_s}, signedIn,
         u"Workspace member"},
        {"only an e-mail address", {.type = ExecutorType::human, .userId = u"u-2"_s, .email = u"g@example.com"_s},
         signedIn, u"Workspace member"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(Assignee::label(entry.executor, entry.signedInId), QString::fromUtf16(entry.label));
    }
}

// Role and status are the same for every member built here, so differences in the results come
// from the id, name and e-mail alone.
WorkspaceMemberDTO member(const char16_t *userId, std::optional<QString> displayName, std::optional<QString> email)
{
    return WorkspaceMemberDTO{.userId = QString::fromUtf16(userId),
                              .email = std::move(email),
                              .displayName = std::move(displayName),
                              .role = WorkspaceMemberRole::member,
                              .status = u"active"_s};
}

TEST(TaskAssigneePresentationTest, TellsNamesakesApartByEMail)
{
    // Entries 0, 1 and 5 share a name apart from letter case, 3 and 4 have no usable name, and 6
    // and 7 clash only once labels are worked out.
    const QList<WorkspaceMemberDTO> members{
        member(u"u-1", u"Sam Lee"_s, u" sam@one.example "_s),
        member(u"u-2", u"sam lee"_s, u"sam@two.example"_s),
        member(u"u-3", u"Robin"_s, u"robin@example.com"_s),
        member(u"u-4", std::nullopt, u"anon1@example.com"_s),
        member(u"u-5", u"  "_s, u"anon2@example.com"_s),
        member(u"u-6", u"Sam Lee"_s, u"  "_s),
        // The signed-in user, and someone who named themselves "You".
        member(u"5f0c2b3a-9d1e-4c8b-a7e2-000000000001", u"Kim"_s, u"kim@example.com"_s),
        member(u"u-8", u"you"_s, u"you@example.com"_s),
    };
    // Labels are compared, not stored names: Kim is shown as "You", which collides with the member
    // called "you", so both get their address. Entry 0 collides with entry 1 and receives its
    // address trimmed. Entry 5 collides as well but has only a blank address, so there is nothing
    // to show, and two members who both read "Workspace member" get none although they have
    // addresses.
    const struct {
        qsizetype index;
        const char16_t *label;
        std::optional<QString> email;
    } cases[] = {
        {0, u"Sam Lee", u"sam@one.example"_s},
        {1, u"sam lee", u"sam@two.example"_s},
        {2, u"Robin", std::nullopt},
        {3, u"Workspace member", std::nullopt},
        {4, u"Workspace member", std::nullopt},
        {5, u"Sam Lee", std::nullopt},
        {6, u"You", u"kim@example.com"_s},
        {7, u"you", u"you@example.com"_s},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.index);
        const WorkspaceMemberDTO &subject = members[entry.index];
        EXPECT_EQ(Assignee::memberLabel(subject, signedIn), QString::fromUtf16(entry.label));
        EXPECT_EQ(Assignee::disambiguatingEmail(subject, members, signedIn), entry.email);
    }
    // A member alone in its list needs no e-mail, even when it is not in the list.
    EXPECT_EQ(Assignee::disambiguatingEmail(members[0], {members[2]}, signedIn), std::nullopt);
}

} // namespace
