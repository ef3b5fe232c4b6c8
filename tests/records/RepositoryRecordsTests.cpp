/*
 * Checks repository records as they arrive in a list: decoding, writing back, refusal of bad
 * values, and equality. The decoding tests read variants of repositories.json through the fake
 * service and the REST client, using a small wrapper record for the object around the list. The
 * equality test builds its records in code and needs no service.
 */
#include "RecordTestSupport.h"

#include "records/RepositoryDTO.h"
#include "records/RepositorySummaryDTO.h"

#include <QSet>

#include <gtest/gtest.h>

using namespace corvane;
using namespace Qt::StringLiterals;
using corvane::testing::BadFixtureValue;
using corvane::testing::fixture;
using corvane::testing::fixtureWith;
using corvane::testing::RecordReplies;

namespace {

// The list sits under a "repositories" key, so the JSON root is an object and needs a record of
// its own. A bad item is then reported with that key in its path, as in repositories[1].provider.
struct RepositoryList {
    QList<RepositoryDTO> repositories;

    static constexpr auto jsonFields()
    {
        // The codec refuses to build a record with a member missing from this list, so a member
        // added above must be named here too.
        return std::tuple{json::required("repositories", &RepositoryList::repositories)};
    }
};

TEST(RepositoryRecordsTest, DecodesTheListAndStoresTheMinimalFormAsItCame)
{
    RecordReplies replies;
    const QList<RepositoryDTO> repositories = replies.get<RepositoryList>(fixture("repositories.json")).repositories;
    // The second repository leaves defaultBranch, visibility and access unset; they must stay
    // unset instead of being filled with defaults.
    EXPECT_EQ(repositories, (QList<RepositoryDTO>{
                                {.id = u"repo-1"_s,
                                 .provider = RepositoryProvider::github,
                                 .owner = u"acme"_s,
                                 .name = u"web"_s,
                                 .fullName = u"acme/web"_s,
                                 .defaultBranch = u"main"_s,
                                 .visibility = RepositoryVisibility::private_,
                                 .connected = true,
                                 .access = RepositoryAccessDTO{.provider = RepositoryProvider::github, .connected = true}},
                                {.id = u"repo-2"_s,
                                 .provider = RepositoryProvider::github,
                                 .owner = u"acme"_s,
                                 .name = u"docs"_s,
                                 .fullName = u"acme/docs"_s,
                                 .connected = false},
                            }));
    const QByteArray minimal = json::encode(repositories[1]);
    // The three unset members leave no keys behind, and connected is written even though it is
    // false. The exact text also pins the order of the keys.
    EXPECT_EQ(minimal, R"({"id":"repo-2","provider":"github","owner":"acme","name":"docs","fullName":"acme/docs","connected":false})");
    EXPECT_EQ(json::decode<RepositoryDTO>(minimal), repositories[1]);
    // Here the list is encoded without its wrapper, so the root of the JSON is an array.
    EXPECT_EQ(json::decode<QList<RepositoryDTO>>(json::encode(repositories)), repositories);

    const RepositoryDTO withoutVisibilityKey = replies.get<RepositoryList>(
        fixtureWith("repositories.json", u"repositories/0/visibility"_s, QJsonValue::Undefined)).repositories[0];
    EXPECT_EQ(withoutVisibilityKey.visibility, std::nullopt);
    // The enumerators end in an underscore because public and private are C++ keywords; the JSON
    // text has none.
    EXPECT_EQ(replies.get<RepositoryList>(fixtureWith("repositories.json", u"repositories/0/visibility"_s, u"public"_s))
                  .repositories[0]
                  .visibility,
              RepositoryVisibility::public_);
}

TEST(RepositoryRecordsTest, FailsTheWholeListOnOneBadRepository)
{
    // Optional members are still checked when present: visibility may be absent, but "internal" or
    // a capitalised "Private" fails the list, and so does false for defaultBranch. A broken item
    // at either position is enough, and the index in the message says which one.
    const BadFixtureValue cases[] = {
        {u"repositories/1/provider", u"gitlab"_s, u"repositories[1].provider: unknown value \"gitlab\""},
        {u"repositories/0/visibility", u"Private"_s, u"repositories[0].visibility: unknown value \"Private\""},
        {u"repositories/0/visibility", u"internal"_s, u"repositories[0].visibility: unknown value \"internal\""},
        {u"repositories/0/access/connected", QJsonValue::Undefined,
         u"repositories[0].access.connected: required key is missing"},
        {u"repositories/0/access/provider", u"GitHub"_s, u"repositories[0].access.provider: unknown value \"GitHub\""},
        {u"repositories/1/fullName", QJsonValue::Undefined, u"repositories[1].fullName: required key is missing"},
        {u"repositories/1/connected", QJsonValue::Null, u"repositories[1].connected: required value is null"},
        {u"repositories/0/defaultBranch", false, u"repositories[0].defaultBranch: expected text, found false"},
        {u"repositories", QJsonValue::Undefined, u"repositories: required key is missing"},
    };
    RecordReplies replies;
    replies.expectDecodingFailures<RepositoryList>("repositories.json", cases);
}

TEST(RepositoryRecordsTest, SameIdentityIsNotSameValue)
{
    // Both summaries share an id and a name, and only fullName differs, so comparing by id alone
    // would wrongly merge them.
    const RepositorySummaryDTO summary{.id = u"repo-1"_s, .name = u"web"_s, .fullName = u"acme/web"_s};
    const RepositorySummaryDTO moved{.id = u"repo-1"_s, .name = u"web"_s, .fullName = u"acme-labs/web"_s};
    EXPECT_NE(summary, moved);
    // The copy of summary is equal to it and is dropped, so three entries leave two.
    EXPECT_EQ(QSet<RepositorySummaryDTO>({summary, moved, RepositorySummaryDTO(summary)}).size(), 2);

    const RepositoryDTO connected{.id = u"repo-1"_s, .owner = u"acme"_s, .name = u"web"_s, .fullName = u"acme/web"_s,
                                  .connected = true};
    RepositoryDTO withAccess = connected;
    // An access object that says connected = false is not the same as no access object, so its
    // mere presence makes the records differ.
    withAccess.access = RepositoryAccessDTO{.connected = false};
    RepositoryDTO disconnected = connected;
    disconnected.connected = false;
    EXPECT_NE(connected, withAccess);
    EXPECT_NE(connected, disconnected);
    // Four entries leave three: only the copy of connected is a duplicate, while access and the
    // connected flag each keep a record distinct.
    EXPECT_EQ(QSet<RepositoryDTO>({connected, withAccess, disconnected, RepositoryDTO(connected)}).size(), 3);
}

} // namespace
