/*
 * Pins the exact title and detail text of each Claude Code connection state, together with the
 * order in which the shared list of states holds them.
 */
#include "records/ClaudeCodeConnectionState.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

// The sheet and the composer show these words as they stand, in this order
// of states.
TEST(ClaudeCodeConnectionStateTest, GivesEachStateItsTitleAndDetail)
{
    struct Case {
        ClaudeCodeConnectionState state;
        const char16_t *title;
        const char16_t *detail;
    };
    const Case cases[] = {
        {ClaudeCodeConnectionState::connected, u"Connected", u"Uses your Claude account on this computer"},
        {ClaudeCodeConnectionState::needsConnection, u"Connect Claude", u"Connect your Claude account on this computer"},
        {ClaudeCodeConnectionState::notInstalled, u"Claude Code not installed",
         u"Install the official Claude Code CLI to use Claude locally"},
    };
    // A state added to the list without a row here fails at this line. Stopping here also keeps
    // both indexes in the loop within range.
    ASSERT_EQ(std::size(cases), allClaudeCodeConnectionStates.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(allClaudeCodeConnectionStates.at(i), c.state);
        EXPECT_EQ(title(c.state), QString::fromUtf16(c.title));
        EXPECT_EQ(detailText(c.state), QString::fromUtf16(c.detail));
    }
}

} // namespace
