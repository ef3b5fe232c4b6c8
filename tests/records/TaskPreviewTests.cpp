/*
 * Checks how a task preview is decoded, written back and turned into an address to open. The first
 * test works on bare JSON and pins the values filled in for missing keys; the second decodes whole
 * replies through RecordReplies, where a failure carries the path of the bad value; the third
 * builds previews directly and asks openableURL() for a link. Table rows are named with
 * SCOPED_TRACE, so a failed expectation tells which input caused it.
 */
#include "RecordTestSupport.h"

#include "records/TaskDetailDTO.h"
#include "records/TaskPreviewDTO.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace Qt::StringLiterals;
using corvane::testing::RecordReplies;

namespace {

// The preview as the service sends it alone.
struct TaskPreviewReply {
    std::optional<TaskPreviewDTO> preview;

    // Optional, so a null preview decodes to an empty reply; a malformed one still fails, with
    // `preview` at the front of the error path.
    static constexpr auto jsonFields() { return std::tuple{json::optional("preview", &TaskPreviewReply::preview)}; }
    friend bool operator==(const TaskPreviewReply &, const TaskPreviewReply &) = default;
};

// The filled status depends on whether a `url` was decoded, not on what it holds: a missing or
// null key gives `unknown`, while an address, or even the empty string, gives `ready`. A status
// that was sent wins, so `failed` stays `failed` beside a URL. The unknown key `future` is
// dropped.
TEST(TaskPreviewTest, FillsTheProviderAndStatusWhenTheyAreMissing)
{
    const struct {
        const char *body;
        TaskPreviewDTO expected;
        QByteArray encoded;
    } cases[] = {
        {"{}", {.provider = u"corvane"_s, .status = u"unknown"_s}, R"({"provider":"corvane","status":"unknown"})"},
        {R"({"url":"https://p.example.com"})",
         {.provider = u"corvane"_s, .url = u"https://p.example.com"_s, .status = u"ready"_s},
         R"({"provider":"corvane","url":"https://p.example.com","status":"ready"})"},
        {R"({"url":null})", {.provider = u"corvane"_s, .status = u"unknown"_s}, R"({"provider":"corvane","status":"unknown"})"},
        {R"({"url":""})", {.provider = u"corvane"_s, .url = u""_s, .status = u"ready"_s},
         R"({"provider":"corvane","url":"","status":"ready"})"},
        {R"({"provider":null,"status":"failed","url":"https://p.example.com","error":"boom","future":1})",
         {.provider = u"corvane"_s, .url = u"https://p.example.com"_s, .status = u"failed"_s, .error = u"boom"_s},
         R"({"provider":"corvane","url":"https://p.example.com","status":"failed","error":"boom"})"},
        {R"({"provider":"vercel","status":"building","providerState":"QUEUED","deploymentId":"d","adminUrl":"https://a"})",
         {.provider = u"vercel"_s,
          .status = u"building"_s,
          .providerState = u"QUEUED"_s,
          .deploymentId = u"d"_s,
          .adminUrl = u"https://a"_s},
         R"({"provider":"vercel","status":"building","providerState":"QUEUED","deploymentId":"d","adminUrl":"https://a"})"},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.body);
        const TaskPreviewDTO preview = json::decode<TaskPreviewDTO>(entry.body);
        EXPECT_EQ(preview, entry.expected);
        EXPECT_EQ(json::encode(preview), entry.encoded);
        // Filled values are written out as well, so a second decode must change nothing: `{}`
        // becomes provider `corvane` with status `unknown`, and that text gives the same preview
        // again.
        EXPECT_EQ(json::decode<TaskPreviewDTO>(json::encode(preview)), preview);
    }
}

TEST(TaskPreviewTest, ArrivesAloneOrInsideTheDetailThroughTheClient)
{
    RecordReplies replies;
    EXPECT_EQ(replies.get<TaskPreviewReply>(R"({"preview":{"url":"https://p.example.com"}})"),
              (TaskPreviewReply{.preview = TaskPreviewDTO{.provider = u"corvane"_s,
                                                          .url = u"https://p.example.com"_s,
                                                          .status = u"ready"_s}}));
    EXPECT_EQ(replies.get<TaskPreviewReply>(R"({"preview":null})"), TaskPreviewReply{});
    // Defaults stand in for missing or null values; a value of the wrong type fails the whole
    // reply.
    EXPECT_EQ(replies.decodingFailure<TaskPreviewReply>(R"({"preview":{"provider":7}})"),
              u"preview.provider: expected text, found an integer"_s);
    EXPECT_EQ(replies.decodingFailure<TaskPreviewReply>(R"({"preview":{"status":false}})"),
              u"preview.status: expected text, found false"_s);
    EXPECT_EQ(replies.decodingFailure<TaskPreviewReply>(R"({"preview":"ready"})"),
              u"preview: expected an object, found text"_s);
}

// Surrounding white space is trimmed, and the scheme may be in capitals but comes back in lower
// case. The status is compared without regard to case yet is not trimmed, so `FAILED` withholds
// the link and ` failed` does not.
TEST(TaskPreviewTest, OffersOnlyAWebAddressWithAHostWhileNotFailed)
{
    const struct {
        const char16_t *status;
        std::optional<QString> url;
        std::optional<QString> openable;
    } cases[] = {
        {u"ready", u"https://p.example.com/x"_s, u"https://p.example.com/x"_s},
        {u"building", u"http://p.example.com"_s, u"http://p.example.com"_s},
        {u"ready", u"  https://p.example.com\n"_s, u"https://p.example.com"_s},
        {u"ready", u"HTTPS://p.example.com"_s, u"https://p.example.com"_s},
        {u"FAILED", u"https://p.example.com"_s, std::nullopt},
        {u"Error", u"https://p.example.com"_s, std::nullopt},
        {u"canceled", u"https://p.example.com"_s, std::nullopt},
        {u"CANCELLED", u"https://p.example.com"_s, std::nullopt},
        {u" failed", u"https://p.example.com"_s, u"https://p.example.com"_s},
        {u"ready", std::nullopt, std::nullopt},
        {u"ready", u""_s, std::nullopt},
        {u"ready", u" \t "_s, std::nullopt},
        {u"ready", u"p.example.com"_s, std::nullopt},
        {u"ready", u"ftp://p.example.com"_s, std::nullopt},
        {u"ready", u"javascript:alert(1)"_s, std::nullopt},
        {u"ready", u"https:/no-host"_s, std::nullopt},
        {u"ready", u"https://p.example.com/a b"_s, std::nullopt},
    };
    for (const auto &entry : cases) {
        const TaskPreviewDTO preview{.provider = u"corvane"_s, .url = entry.url, .status = QString::fromUtf16(entry.status)};
        SCOPED_TRACE(json::encode(preview).toStdString());
        const std::optional<QUrl> openable = preview.openableURL();
        // Compared as optional text, so a refused address has to be nullopt and not merely an
        // empty QUrl.
        EXPECT_EQ(openable ? std::optional(openable->toString()) : std::nullopt, entry.openable);
    }
}

} // namespace
