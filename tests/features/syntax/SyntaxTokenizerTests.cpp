/*
 * Checks a tokenizer that cuts one line of source into comment, string, number and keyword tokens
 * under a given set of rules. A table pins exact results for chosen lines, with the tokens turned
 * into readable text for comparison. A second test feeds random lines to several rule sets and
 * checks only what must hold for any input: order, bounds, whole characters and a kind that fits
 * the text. The rule builders at the top serve both tests, so changing one shifts the expectations
 * of many rows.
 */
#include "features/syntax/SyntaxTokenizer.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;
using Kind = SyntaxTokenKind;

// "kind:text" per token, joined by " | ", so a table row reads as the
// tokens it expects; the plain code between them is left out.
QString describe(QStringView line, const QList<SyntaxToken> &tokens)
{
    static const QStringList kindNames = {u"comment"_s, u"string"_s, u"number"_s, u"keyword"_s};
    QStringList parts;
    for (const SyntaxToken &token : tokens)
        parts.append(kindNames[int(token.kind)] + u':' + line.sliced(token.location, token.length).toString());
    return parts.join(u" | "_s);
}

// "//" and "#" comments, double and single quotes, three keywords.
SyntaxRules plainRules()
{
    return {.lineComments = {u"//"_s, u"#"_s},
            .quotes = u"\"'"_s,
            .keywords = {u"if"_s, u"in"_s, u"return"_s}};
}

// The plain rules with one of their switches on.
SyntaxRules plainRulesWith(bool SyntaxRules::*rule)
{
    // The switch is named by a member pointer, such as `&SyntaxRules::numbers`; everything else
    // stays as in the plain rules.
    SyntaxRules rules = plainRules();
    rules.*rule = true;
    return rules;
}

SyntaxRules caseInsensitive()
{
    // No line comments and no quotes are listed, so "// select" gives just the keyword. The
    // keywords are stored in lower case, and the random test relies on that when it lowers a word
    // before looking it up.
    return {.keywords = {u"select"_s, u"from"_s}, .caseInsensitiveKeywords = true};
}

// One row: an empty `tokens` means that the line must yield no token at all.
struct Case {
    const char *label;
    SyntaxRules rules;
    QString line;
    QString tokens;
};

// Compares whole token lists, so a row fails on an extra token as well as on a missing or
// misplaced one.
TEST(SyntaxTokenizer, CutsALineByTheRulesItIsGiven)
{
    const SyntaxRules withBlockComments = plainRulesWith(&SyntaxRules::blockComments);
    const SyntaxRules withUnclosedStrings = plainRulesWith(&SyntaxRules::unclosedStringsRunToEnd);
    const SyntaxRules withNumbers = plainRulesWith(&SyntaxRules::numbers);
    // Each character of `quotes` is a delimiter of its own, so adding one to the string is enough
    // to make it open and close strings.
    SyntaxRules withBackticks = plainRules();
    withBackticks.quotes += u'`';
    const QList<Case> cases = {
        {"an empty line", plainRules(), QString(), QString()},
        {"a line comment after code", plainRules(), u"x = 1 // if"_s, u"comment:// if"_s},
        {"a hash anywhere, even inside a word", plainRules(), u"a#b"_s, u"comment:#b"_s},
        {"no line comments without openers", caseInsensitive(), u"// select"_s, u"keyword:select"_s},
        {"comment markers inside a string", plainRules(), u"'# //' if"_s, u"string:'# //' | keyword:if"_s},
        {"a quote inside a comment", plainRules(), u"// it's \"x\""_s, u"comment:// it's \"x\""_s},

        {"a closed block comment", withBlockComments, u"a /* if */ in"_s, u"comment:/* if */ | keyword:in"_s},
        {"an open block comment", withBlockComments, u"a /* if"_s, u"comment:/* if"_s},
        {"slash star slash closes itself", withBlockComments, u"/*/ if"_s, u"comment:/*/ | keyword:if"_s},
        {"two block comments on a line", withBlockComments, u"/**/if/* */"_s,
         u"comment:/**/ | keyword:if | comment:/* */"_s},
        {"no block comments unless asked", plainRules(), u"/* if */"_s, u"keyword:if"_s},

        {"escaped quotes stay in the string", plainRules(), uR"(s = "a \"b\" c"; if)"_s,
         uR"(string:"a \"b\" c" | keyword:if)"_s},
        {"an escaped backslash ends nothing", plainRules(), uR"("a\\" if)"_s, uR"(string:"a\\" | keyword:if)"_s},
        {"the other quote inside a string", plainRules(), u"\"it's\" 'say \"x\"'"_s,
         u"string:\"it's\" | string:'say \"x\"'"_s},
        {"an unclosed quote is plain code", plainRules(), u"don't if"_s, u"keyword:if"_s},
        {"a trailing backslash leaves a string unclosed", plainRules(), uR"(if "ab\")"_s, u"keyword:if"_s},
        {"an unclosed string runs to the end when asked", withUnclosedStrings, u"don't if"_s, u"string:'t if"_s},
        {"so does one a backslash leaves open", withUnclosedStrings, uR"(x "ab\)"_s, uR"(string:"ab\)"_s},
        {"a backtick is a quote only when listed", plainRules(), u"`if`"_s, u"keyword:if"_s},
        {"backticks listed", withBackticks, u"`if` if"_s, u"string:`if` | keyword:if"_s},

        {"keywords as whole words only", plainRules(), u"if iffy for2 if_ _if in"_s, u"keyword:if | keyword:in"_s},
        {"keywords keep their case", plainRules(), u"If IF if"_s, u"keyword:if"_s},
        {"keywords in any case when asked", caseInsensitive(), u"SELECT x From y"_s,
         u"keyword:SELECT | keyword:From"_s},
        {"a letter of another script joins a word", plainRules(), u"éif жif if"_s, u"keyword:if"_s},
        {"a letter beyond the basic plane joins a word", plainRules(), u"\U0001D400if if"_s, u"keyword:if"_s},
        {"an emoji ends a word", plainRules(), u"\U0001F600if"_s, u"keyword:if"_s},
        {"a lone surrogate is plain code", plainRules(), QChar(0xD800) + u"if"_s, u"keyword:if"_s},
        {"a carriage return is plain code", plainRules(), u"return\r"_s, u"keyword:return"_s},

        {"whole-word decimals", withNumbers, u"42 3.14 3. 1.2.3"_s,
         u"number:42 | number:3.14 | number:3 | number:1.2 | number:3"_s},
        {"a fraction counts only where the word ends", withNumbers, u"3.14abc"_s, u"number:3"_s},
        {"a word starting with a digit is neither", withNumbers, u"x1 1if 2\u00B2 \u00B2if"_s, QString()},
        {"digits of any script", withNumbers, u"\u0663\u0664 \U0001D7D8"_s,
         u"number:\u0663\u0664 | number:\U0001D7D8"_s},
        {"no numbers unless asked", plainRules(), u"42 3.14"_s, QString()},
        {"without numbers a digit does not join the word after it", plainRules(), u"1if \u00B2in"_s,
         u"keyword:if | keyword:in"_s},
    };
    for (const Case &c : cases) {
        // The label is printed on failure, since the compared texts alone do not say which rule a
        // row is about.
        EXPECT_EQ(describe(c.line, tokenizeSyntaxLine(c.line, c.rules)), c.tokens) << c.label;
    }
}

// Looks for broken guarantees rather than exact tokens: no overlap, no empty token, nothing past
// the end of the line and no character cut in half.
TEST(SyntaxTokenizer, KeepsTokensInOrderWithinTheLineAndWholeCharacters)
{
    // Characters that open, close or escape something, letters and digits
    // of several scripts and planes, an emoji, lone surrogates.
    const QList<QString> pieces = {u"/"_s,  u"*"_s,  u"#"_s,      u"\""_s,         u"'"_s,
                                   u"`"_s,  u"\\"_s, u" "_s,      u"."_s,          u"if"_s,
                                   u"_"_s,  u"a"_s,  u"9"_s,      u"3.1"_s,        u"\u00B2"_s,
                                   u"é"_s,  u"Ж"_s,  u"\u0663"_s, u"\U0001D7D8"_s, u"\U0001F600"_s,
                                   QString(QChar(0xD800)), QString(QChar(0xDC00)), u"\r"_s};
    // All switches and the backtick together, so that the rules also meet each other in one line.
    SyntaxRules everything = plainRulesWith(&SyntaxRules::blockComments);
    everything.quotes += u'`';
    everything.unclosedStringsRunToEnd = true;
    everything.numbers = true;
    const QList<SyntaxRules> ruleSets = {plainRules(), plainRulesWith(&SyntaxRules::numbers), everything,
                                         caseInsensitive()};
    // A fixed seed gives the same lines on each run, so a failure can be repeated.
    QRandomGenerator random(41);
    for (int round = 0; round < 4000; ++round) {
        QString line;
        // The count is drawn once, from 0 to 29 pieces, so empty lines occur too.
        for (int i = random.bounded(30); i > 0; --i)
            line += pieces[random.bounded(int(pieces.size()))];
        // The four sets take turns, which gives each of them 1000 of the 4000 lines.
        const SyntaxRules &rules = ruleSets[round % ruleSets.size()];
        const QList<SyntaxToken> tokens = tokenizeSyntaxLine(line, rules);
        // Holds the end of the previous token. A token may start right there but not before it,
        // which rules out both overlap and wrong order.
        qsizetype at = 0;
        for (const SyntaxToken &token : tokens) {
            ASSERT_GE(token.location, at) << line.toStdString();
            ASSERT_GT(token.length, 0) << line.toStdString();
            ASSERT_LE(token.location + token.length, line.size()) << line.toStdString();
            const qsizetype end = token.location + token.length;
            // A character beyond the basic plane takes two units, a high and a low surrogate. A
            // token must not start at the low one when its high one stands just before; a lone
            // surrogate is no pair and passes.
            ASSERT_FALSE(token.location > 0 && line[token.location].isLowSurrogate() &&
                         line[token.location - 1].isHighSurrogate())
                << line.toStdString();
            // The same rule for the end. The length was checked to be above zero, so `end - 1` is
            // a valid index here.
            ASSERT_FALSE(end < line.size() && line[end].isLowSurrogate() && line[end - 1].isHighSurrogate())
                << line.toStdString();
            const QChar first = line[token.location];
            switch (token.kind) {
            case Kind::comment:
                ASSERT_TRUE(first == u'/' || first == u'#') << line.toStdString();
                break;
            case Kind::string:
                ASSERT_TRUE(rules.quotes.contains(first)) << line.toStdString();
                break;
            case Kind::number:
                ASSERT_TRUE(rules.numbers) << line.toStdString();
                break;
            case Kind::keyword: {
                const QString word = line.sliced(token.location, token.length);
                // Without the case switch the word must match a listed keyword as written; with
                // it, "FROM" is looked up as "from".
                ASSERT_TRUE(rules.keywords.contains(rules.caseInsensitiveKeywords ? word.toLower() : word))
                    << line.toStdString();
                break;
            }
            }
            at = end;
        }
    }
}

} // namespace
} // namespace corvane
