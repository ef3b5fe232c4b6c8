/*
 * Pins which parts of a code line get a token, given as location, length and kind and counted in
 * UTF-16 units from the start of the line. A table covers the ordinary rules; the tests after it
 * cover the length bound, surrogate pairs, digits beyond the basic plane and the shared rules.
 * Text of none of the four kinds yields no token, so an empty list is a valid result.
 */
#include "features/review/NativeCodeToken.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

using Kind = NativeCodeToken::Kind;

NativeCodeToken token(qint64 location, qint64 length, Kind kind)
{
    return NativeCodeToken{.location = location, .length = length, .kind = kind};
}

TEST(NativeCodeTokenTests, FindsStringsCommentsKeywordsAndNumbers)
{
    // Some less obvious rules: # starts a comment even in "#fff;", an unclosed quote makes no
    // string, so the words after it are still read, and keywords match by case and as whole words.
    // The emoji takes two units, which puts "true" at 3.
    const QList<std::pair<QString, QList<NativeCodeToken>>> cases{
        {QStringLiteral("let x = 42 // answer"),
         {token(0, 3, Kind::keyword), token(8, 2, Kind::number), token(11, 9, Kind::comment)}},
        {QStringLiteral("\"a // b # c\""), {token(0, 12, Kind::string)}},
        {QStringLiteral("# heading if 1"), {token(0, 14, Kind::comment)}},
        {QStringLiteral("color: #fff;"), {token(7, 5, Kind::comment)}},
        {QStringLiteral("'it\\'s' `x`"), {token(0, 7, Kind::string), token(8, 3, Kind::string)}},
        {QStringLiteral("\"open if 7"), {token(6, 2, Kind::keyword), token(9, 1, Kind::number)}},
        {QStringLiteral("iffy format x1"), {}},
        {QStringLiteral("3.14 3."), {token(0, 4, Kind::number), token(5, 1, Kind::number)}},
        {QStringLiteral("If TRUE nil"), {token(8, 3, Kind::keyword)}},
        {QStringLiteral("\U0001F600 true"), {token(3, 4, Kind::keyword)}},
        {QString(), {}},
    };
    for (const auto &[text, expected] : cases) {
        SCOPED_TRACE(text.toStdString());
        const QList<NativeCodeToken> tokens = NativeCodeToken::tokenize(text);
        ASSERT_EQ(tokens.size(), expected.size());
        for (qsizetype i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(tokens.at(i).location, expected.at(i).location) << i;
            EXPECT_EQ(tokens.at(i).length, expected.at(i).length) << i;
            EXPECT_EQ(tokens.at(i).kind, expected.at(i).kind) << i;
        }
    }
}

TEST(NativeCodeTokenTests, TokenizesOnlyTheBoundedPrefixOfAnOverlongLine)
{
    const QString line = QStringLiteral("if ").repeated(NativeCodeToken::maximumTokenizedLength);
    const QList<NativeCodeToken> tokens = NativeCodeToken::tokenize(line);
    ASSERT_FALSE(tokens.isEmpty());
    EXPECT_LE(tokens.last().location + tokens.last().length, NativeCodeToken::maximumTokenizedLength);
    // The nth "if" ends at unit 3n - 1, so the bound admits (bound + 1) / 3 of them. With 4096
    // that is 1365; the lone "i" left at the end is no keyword.
    EXPECT_EQ(tokens.size(), (NativeCodeToken::maximumTokenizedLength + 1) / 3);
}

// A bound that falls between the halves of a pair moves before the pair,
// so the rest of the line keeps its tokens and a token ending at the bound
// still ends on a whole character.
TEST(NativeCodeTokenTests, KeepsItsTokensWhereTheBoundFallsInsideASurrogatePair)
{
    const QString emoji = QStringLiteral("\U0001F600");
    // 1365 * 3 = 4095 units put the emoji's first half at index 4095, the last one inside the
    // bound. The final " if" lies beyond it and gives no token.
    const QString keywords = QStringLiteral("if ").repeated(1365) + emoji + QStringLiteral(" if");
    ASSERT_TRUE(keywords[NativeCodeToken::maximumTokenizedLength - 1].isHighSurrogate());
    const QList<NativeCodeToken> tokens = NativeCodeToken::tokenize(keywords);
    ASSERT_EQ(tokens.size(), 1365);
    EXPECT_EQ(tokens.last(), token(4092, 2, Kind::keyword));

    // The slashes stand at 4092 and 4093 and a space at 4094. The comment therefore ends before
    // the emoji, with length 3.
    const QString comment = QString(4091, u'x') + QStringLiteral(" // ") + emoji;
    ASSERT_TRUE(comment[NativeCodeToken::maximumTokenizedLength - 1].isHighSurrogate());
    EXPECT_EQ(NativeCodeToken::tokenize(comment), QList<NativeCodeToken>{token(4092, 3, Kind::comment)});
}

// A decimal digit outside the basic plane is one character of two units; it
// makes a number like any other digit.
TEST(NativeCodeTokenTests, ColoursDigitsBeyondTheBasicPlaneAsNumbers)
{
    // Two digits of two units each make one token of length 4; the semicolon stays outside.
    const QList<NativeCodeToken> expected{token(4, 4, Kind::number)};
    EXPECT_EQ(NativeCodeToken::tokenize(QStringLiteral("x = \U0001D7D9\U0001D7D8;")), expected);
}

TEST(NativeCodeTokenTests, SharesOneRuleSetOfItsTwentyFourKeywords)
{
    // Equal addresses show that the rules are built once and handed out by reference.
    EXPECT_EQ(&NativeCodeToken::rules(), &NativeCodeToken::rules());
    EXPECT_EQ(NativeCodeToken::rules().keywords.size(), 24);
}

} // namespace
} // namespace corvane
