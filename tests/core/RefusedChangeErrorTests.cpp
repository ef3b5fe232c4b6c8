/*
 * Checks that each tag given to the refusal template makes an error type of its own, carrying the
 * tag's sentence and the caller's name, and that the action message mapper prefers that sentence
 * to its fallback.
 */
#include "core/RefusedChangeError.h"

#include "core/NativeActionMessageMapper.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;

// The tag supplies the sentence, and being a separate type is what keeps its errors apart from
// those of another tag.
struct ThingRefusal {
    static constexpr QStringView refusedSentence = u"The service did not carry out this Thing change.";
};
struct OtherRefusal {
    static constexpr QStringView refusedSentence = u"The service did not carry out this Other change.";
};
using ThingError = RefusedChangeError<ThingRefusal>;
using OtherError = RefusedChangeError<OtherRefusal>;

TEST(RefusedChangeErrorTest, EachServicesRefusalIsItsOwnTypeWithItsSentenceAndCaller)
{
    try {
        // The inner handler would catch the error first if the two types were the same or related,
        // so reaching the outer one is part of the check.
        try {
            throw ThingError::refused(u"ThingsViewModel.delete"_s);
        } catch (const OtherError &) {
            FAIL() << "another service's refusal caught this one";
        }
    } catch (const ThingError &error) {
        EXPECT_EQ(error.kind(), ThingError::Kind::refused);
        EXPECT_EQ(error.caller(), u"ThingsViewModel.delete"_s);
        EXPECT_EQ(error.errorDescription(), u"The service did not carry out this Thing change."_s);
    }
    // A screen shows the service's own sentence, not its fallback.
    const std::exception_ptr refused = std::make_exception_ptr(OtherError::refused(u"OthersViewModel.delete"_s));
    EXPECT_EQ(NativeActionMessageMapper::message(refused, u"Fallback"_s),
              u"The service did not carry out this Other change."_s);
}

} // namespace
} // namespace corvane
