/*
 * Checks AppPreviews::branchPreviewCapability against a table of task branches and preview
 * services. One helper builds the branch entry that goes in, the other the capability expected
 * back, and a single loop runs each row on a fresh task detail.
 */
#include "app/model/AppPreviews.h"

#include "local/previews/NativePreviewService.h"
#include "support/TaskFixtures.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;

// A pushed task branch without a pull request, changing these files.
TaskDetailRepositoryDTO branchOnlyEntry(std::optional<QList<QString>> changedFiles)
{
    // The testing:: qualifier matters: without it the name would find this function instead of the
    // fixture it wraps.
    TaskDetailRepositoryDTO entry = testing::branchOnlyEntry(
        {.repository = RepositorySummaryDTO{.id = u"repo-app"_s, .name = u"app"_s, .fullName = u"acme/app"_s},
         .headSha = u"abc123"_s,
         .headBranch = u"corvane/t-1"_s});
    entry.taskRepositoryId = u"tr-1"_s;
    entry.changedFiles = std::move(changedFiles);
    return entry;
}

NativePreviewCapability capability(NativePreviewAvailability availability)
{
    // The platform is fixed, so even an unavailable answer must carry macOS to compare equal.
    return NativePreviewCapability{.availability = std::move(availability), .platform = NativePreviewPlatform::macOS};
}

// The branch's capability comes from the application's preview service,
// after its Xcode check: none without a branch or without a service.
TEST(AppModelTaskActionsTest, ABranchOnlyTasksPreviewCapabilityIsThePreviewServicesAnswerForItsChangedFiles)
{
    // /bin/true exits with success whatever its arguments, so the ready case needs no real Xcode.
    // Rows keep raw pointers to both services, which must outlive the table.
    const NativePreviewService withXcode(NativePreviewTools{.xcodebuild = u"/bin/true"_s});
    const NativePreviewService withoutXcode;
    struct Case {
        const char *name;
        std::optional<TaskDetailRepositoryDTO> branch;
        const NativePreviewService *service;
        std::optional<NativePreviewCapability> expected;
    };
    // Neighbouring rows differ in one input: Sources/App.swift is ready with withXcode, yet yields
    // nullopt with a null service and xcodeMissing with withoutXcode.
    const QList<Case> cases = {
        {"no branch", std::nullopt, &withXcode, std::nullopt},
        {"no service", branchOnlyEntry(QList<QString>{u"Sources/App.swift"_s}), nullptr, std::nullopt},
        {"app changes", branchOnlyEntry(QList<QString>{u"Sources/App.swift"_s}), &withXcode,
         capability(NativePreviewAvailability::ready())},
        {"no Xcode", branchOnlyEntry(QList<QString>{u"Sources/App.swift"_s}), &withoutXcode,
         capability(NativePreviewAvailability::unavailable(nativePreview::xcodeMissing))},
        {"no app changes", branchOnlyEntry(QList<QString>{u"web/index.html"_s}), &withXcode,
         capability(NativePreviewAvailability::unavailable(u"This task does not include macOS app changes."_s))},
    };
    for (const Case &c : cases) {
        // Names the row in a failure message, since all rows share one EXPECT_EQ.
        SCOPED_TRACE(c.name);
        TaskDetailDTO detail;
        detail.id = u"t-1"_s;
        if (c.branch)
            detail.repositories = QList<TaskDetailRepositoryDTO>{*c.branch};
        EXPECT_EQ(AppPreviews::branchPreviewCapability(detail, c.service), c.expected);
    }
}

} // namespace
} // namespace corvane
