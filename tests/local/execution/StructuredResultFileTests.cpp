#include "local/execution/LocalCodexExecutionError.h"
#include "local/execution/StructuredResultFile.h"

#include "support/Files.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTemporaryDir>

#include <optional>
#include <string>

#include <sys/stat.h>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString fixtures = QStringLiteral(CORVANE_EXECUTION_FIXTURES "/results");

using corvane::testing::writeFile;

QByteArray fixture(const QString &name)
{
    QFile file(fixtures + u'/' + name);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name.toStdString();
    return file.readAll();
}

std::string show(const std::optional<QString> &category)
{
    return category ? category->toStdString() : std::string("none");
}

// A task worktree beside a folder outside it that holds text the evidence
// of some fixtures points at. The worktree's own file holds the eight-
// character excerpt, and one of its files is a link leaving it.
class ResultWorktree {
public:
    ResultWorktree()
    {
        worktree = root.path() + u"/worktree"_s;
        outside = root.path() + u"/outside"_s;
        QDir().mkpath(worktree + u"/docs"_s);
        writeFile(worktree + u"/src/greeting.txt"_s, u"Say he\u0301llo \U0001F469\u200D\U0001F4BB! to everyone.\n"_s.toUtf8());
        writeFile(outside + u"/notes.txt"_s, "This is the secret sauce.\n");
        QFile::link(outside + u"/notes.txt"_s, worktree + u"/docs/outside-link.txt"_s);
    }

    QString resultPath() const { return structuredResultFilePath(worktree); }

    QTemporaryDir root;
    QString worktree;
    QString outside;
};

} // namespace

TEST(StructuredResultFileTest, ReadsAndJudgesEachResultFile)
{
    using State = StructuredResultFileState;
    const QString schemaInvalid = StructuredResultFailure::resultSchemaInvalid.toString();
    const QString malformed = StructuredResultFailure::resultFileMalformedJSON.toString();
    struct Case {
        const char *fixture; // none: no file at the path
        State state;
        std::optional<QString> category;
        bool evidenceVerified;
        std::optional<QString> text; // the result text, where it tells something
    };
    const Case cases[] = {
        {nullptr, State::missing, StructuredResultFailure::resultFileMissing.toString(), false, u""_s},
        {"empty.json", State::malformedJSON, malformed, false, u""_s},
        {"bare-number.json", State::malformedJSON, malformed, false, u"42\n"_s},
        {"not-json.txt", State::malformedJSON, malformed, false,
         u"outcome: resolved\nsummary: fixed the login button\n"_s},
        // Strict JSON: a raw tab inside a string is no JSON, whatever a
        // lenient reader makes of it.
        {"raw-control-character.json", State::malformedJSON, malformed, false, std::nullopt},
        {"not-utf8.json", State::malformedJSON, malformed, false, u""_s},
        {"array.json", State::present, schemaInvalid, false, u"[{\"outcome\":\"resolved\"}]"_s},
        {"no-outcome.json", State::present, schemaInvalid, false, std::nullopt},
        {"resolved-capitalised.json", State::present, schemaInvalid, false, std::nullopt},
        {"needs-input.json", State::present, StructuredResultFailure::resultNonSuccess.toString(), false,
         std::nullopt},
        {"merged-validations.json", State::present, std::nullopt, false, std::nullopt},
        {"already-satisfied-excerpt-7.json", State::present, schemaInvalid, false, std::nullopt},
        {"already-satisfied-excerpt-8.json", State::present, std::nullopt, true, std::nullopt},
        // Valid results whose evidence lies outside the worktree.
        {"already-satisfied-parent-path.json", State::present, std::nullopt, false, std::nullopt},
        {"already-satisfied-through-link.json", State::present, std::nullopt, false, std::nullopt},
    };
    for (const Case &row : cases) {
        const std::string label = row.fixture ? row.fixture : "no file";
        const ResultWorktree tree;
        if (row.fixture)
            writeFile(tree.resultPath(), fixture(QString::fromUtf8(row.fixture)));

        const StructuredResultFileContents contents = readStructuredResultFile(tree.resultPath());

        EXPECT_EQ(wireValue(contents.state), wireValue(row.state)) << label;
        if (row.text) {
            EXPECT_EQ(contents.resultText, *row.text) << label;
        }
        EXPECT_EQ(show(structuredResultFailureCategory(false, contents.state, contents.resultText)),
                  show(row.category))
            << label;
        EXPECT_EQ(verifyAlreadySatisfiedEvidence(contents.resultText, tree.worktree), row.evidenceVerified) << label;
    }
}

TEST(StructuredResultFileTest, KeepsKeysItDoesNotReadInTheCompactResultText)
{
    const ResultWorktree tree;
    writeFile(tree.resultPath(), fixture(u"merged-validations.json"_s));

    const QString text = readStructuredResultFile(tree.resultPath()).resultText;

    EXPECT_TRUE(text.contains(u"\"notes\":{\"free\":[\"kept\",1,null]}"_s)) << text.toStdString();
    EXPECT_FALSE(text.contains(u'\n')) << text.toStdString();
}

TEST(StructuredResultFileTest, ReadsOnlyARegularFileWithinTheSizeLimit)
{
    const QByteArray validResult = R"({"outcome":"resolved","token":"ghp_notforupload"})";
    const auto padded = [](qint64 size) {
        QByteArray bytes = R"({"outcome":"resolved","pad":")";
        bytes.append(QByteArray(size - bytes.size() - 2, 'x'));
        bytes.append("\"}");
        return bytes;
    };
    enum class Setup { linkToKey, linkToResultInside, folder, pipe, overLimit, atLimit };
    struct Case {
        const char *label;
        Setup setup;
        StructuredResultFileState state;
    };
    const Case cases[] = {
        {"a link to a private key", Setup::linkToKey, StructuredResultFileState::missing},
        {"a link to a valid result in the worktree", Setup::linkToResultInside, StructuredResultFileState::missing},
        {"a folder", Setup::folder, StructuredResultFileState::missing},
        // Opening a pipe for reading would wait for a writer that never comes.
        {"a named pipe", Setup::pipe, StructuredResultFileState::missing},
        {"one byte over the limit", Setup::overLimit, StructuredResultFileState::missing},
        {"exactly at the limit", Setup::atLimit, StructuredResultFileState::present},
    };
    for (const Case &row : cases) {
        const ResultWorktree tree;
        const QString home = tree.root.path() + u"/home"_s;
        switch (row.setup) {
        case Setup::linkToKey:
            writeFile(home + u"/.ssh/id_rsa"_s, "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n");
            ASSERT_TRUE(QFile::link(home + u"/.ssh/id_rsa"_s, tree.resultPath()));
            break;
        case Setup::linkToResultInside:
            writeFile(tree.worktree + u"/result.json"_s, validResult);
            ASSERT_TRUE(QFile::link(u"result.json"_s, tree.resultPath()));
            break;
        case Setup::folder:
            ASSERT_TRUE(QDir().mkpath(tree.resultPath()));
            break;
        case Setup::pipe:
            ASSERT_EQ(::mkfifo(QFile::encodeName(tree.resultPath()).constData(), 0600), 0);
            break;
        case Setup::overLimit:
            writeFile(tree.resultPath(), padded(structuredResultReadLimit + 1));
            break;
        case Setup::atLimit:
            writeFile(tree.resultPath(), padded(structuredResultReadLimit));
            break;
        }

        const StructuredResultFileContents contents = readStructuredResultFile(tree.resultPath());

        EXPECT_EQ(wireValue(contents.state), wireValue(row.state)) << row.label;
        // Never the whole text in a message: it may be megabytes long.
        if (row.state == StructuredResultFileState::missing) {
            EXPECT_TRUE(contents.resultText.isEmpty()) << row.label << ": " << contents.resultText.left(80).toStdString();
        }
    }
}

TEST(StructuredResultFileTest, JudgesTheResultContract)
{
    const std::optional<QString> valid;
    const QString invalid = StructuredResultFailure::resultSchemaInvalid.toString();
    const QString nonSuccess = StructuredResultFailure::resultNonSuccess.toString();
    struct Case {
        const char *label;
        const char *json;
        std::optional<QString> category;
    };
    const Case cases[] = {
        {"bare resolved", R"({"outcome":"resolved"})", valid},
        {"empty object", R"({})", invalid},
        {"outcome not a string", R"({"outcome":1})", invalid},
        {"outcome with a trailing blank", R"({"outcome":"resolved "})", invalid},
        {"blocked with nothing else", R"({"outcome":"blocked","checks":"x"})", nonSuccess},
        {"diagnosis", R"({"outcome":"diagnosis"})", nonSuccess},
        {"failed", R"({"outcome":"failed","validationsRun":[{"status":"failed"}]})", nonSuccess},

        {"already satisfied without changed files",
         R"({"outcome":"already_satisfied","alreadySatisfiedEvidence":{"path":"a.txt","excerpt":"eight ch"}})",
         invalid},
        {"already satisfied with a changed file",
         R"({"outcome":"already_satisfied","changedFiles":["a.txt"],"alreadySatisfiedEvidence":{"path":"a.txt","excerpt":"eight ch"}})",
         invalid},
        {"already satisfied without evidence", R"({"outcome":"already_satisfied","changedFiles":[]})", invalid},
        {"evidence as an empty object",
         R"({"outcome":"already_satisfied","changedFiles":[],"alreadySatisfiedEvidence":{}})", invalid},
        {"evidence with an empty path",
         R"({"outcome":"already_satisfied","changedFiles":[],"alreadySatisfiedEvidence":{"path":"","excerpt":"eight ch"}})",
         invalid},
        {"evidence with an absolute path",
         R"({"outcome":"already_satisfied","changedFiles":[],"alreadySatisfiedEvidence":{"path":"/etc/hosts","excerpt":"eight ch"}})",
         invalid},
        {"evidence without an excerpt",
         R"({"outcome":"already_satisfied","changedFiles":[],"alreadySatisfiedEvidence":{"path":"a.txt"}})", invalid},

        {"pending and blocking", R"({"outcome":"resolved","actionRequired":{"status":"pending","blocking":true}})",
         invalid},
        {"pending and blocking the implementation",
         R"({"outcome":"resolved","actionRequired":{"status":"pending","blocksImplementation":true}})", invalid},
        {"blocking but done", R"({"outcome":"resolved","actionRequired":{"status":"done","blocking":true}})", valid},
        {"pending, blocking given as text",
         R"({"outcome":"resolved","actionRequired":{"status":"pending","blocking":"true"}})", valid},

        {"a failed validation", R"({"outcome":"resolved","validationsRun":[{"command":"make","status":"failed","passed":true}]})",
         invalid},
        {"not passed without a status", R"({"outcome":"resolved","validationsRun":[{"command":"make","passed":false}]})",
         invalid},
        {"not passed but not verifiable here",
         R"({"outcome":"resolved","validationsRun":[{"command":"make","status":"not_verified","passed":false}]})", valid},
        {"passed given as text", R"({"outcome":"resolved","validationsRun":[{"command":"make","passed":"false"}]})",
         valid},
        {"validations as an object, checks judged instead",
         R"({"outcome":"resolved","validationsRun":{"command":"make"},"checks":[{"command":"make","status":"failed"}]})",
         invalid},
        {"validations with a non-object entry, checks judged instead",
         R"({"outcome":"resolved","validationsRun":[{"command":"make"},"make"],"checks":[{"passed":false}]})", invalid},
        {"validations win over checks",
         R"({"outcome":"resolved","validationsRun":[],"checks":[{"command":"make","status":"failed"}]})", valid},
        {"a later run of a command written with tabs and line breaks replaces the earlier",
         R"({"outcome":"resolved","validationsRun":[{"command":"npm\ttest\n","status":"failed"},{"command":" npm test"}]})",
         valid},
        {"the later run of a command is the one judged",
         R"({"outcome":"resolved","validationsRun":[{"command":"npm test"},{"command":"npm  test","status":"failed"}]})",
         invalid},
        {"entries without a usable command are each judged",
         R"({"outcome":"resolved","validationsRun":[{"command":"  ","status":"failed"},{"command":"  "},{"command":7}]})",
         invalid},
    };
    for (const Case &row : cases) {
        const QString text = QString::fromUtf8(row.json);
        EXPECT_EQ(show(structuredResultFailureCategory(false, StructuredResultFileState::present, text)),
                  show(row.category))
            << row.label;
        EXPECT_EQ(isValidStructuredResult(text), !row.category) << row.label;
    }
}

TEST(StructuredResultFileTest, PutsTheProcessAndTheFileStateBeforeTheContent)
{
    const QString validText = uR"({"outcome":"resolved"})"_s;
    struct Case {
        bool processFailed;
        StructuredResultFileState state;
        QStringView category;
    };
    const Case cases[] = {
        {true, StructuredResultFileState::present, StructuredResultFailure::codexProcessFailed},
        {true, StructuredResultFileState::missing, StructuredResultFailure::codexProcessFailed},
        {false, StructuredResultFileState::malformedJSON, StructuredResultFailure::resultFileMalformedJSON},
        {false, StructuredResultFileState::missing, StructuredResultFailure::resultFileMissing},
    };
    for (const Case &row : cases) {
        EXPECT_EQ(show(structuredResultFailureCategory(row.processFailed, row.state, validText)),
                  row.category.toString().toStdString());
    }
}

TEST(StructuredResultFileTest, VerifiesEvidenceOnlyInsideTheWorktree)
{
    const QString excerpt = u"he\u0301llo \U0001F469\u200D\U0001F4BB!"_s;
    struct Case {
        const char *label;
        QString path;
        QString excerpt;
        bool verified;
    };
    const Case cases[] = {
        {"the file holds the excerpt", u"src/greeting.txt"_s, excerpt, true},
        {"a dot step that stays inside", u"./src/../src/greeting.txt"_s, excerpt, true},
        {"a link that stays inside", u"src/greeting-link.txt"_s, excerpt, true},
        {"the file lacks the excerpt", u"src/greeting.txt"_s, u"goodbye, everyone"_s, false},
        {"a file that does not exist", u"src/missing.txt"_s, excerpt, false},
        {"climbing out by ..", u"../outside/notes.txt"_s, u"the secret sauce"_s, false},
        {"a link to a file outside", u"docs/outside-link.txt"_s, u"the secret sauce"_s, false},
        {"a linked folder outside", u"linked-outside/notes.txt"_s, u"the secret sauce"_s, false},
        {"the worktree itself", u"."_s, excerpt, false},
        {"a folder inside", u"src"_s, u"greeting"_s, false},
        {"a file that is not UTF-8", u"src/latin1.txt"_s, u"caf\u00e9 au lait"_s, false},
    };
    for (const Case &row : cases) {
        const ResultWorktree tree;
        ASSERT_TRUE(QFile::link(u"greeting.txt"_s, tree.worktree + u"/src/greeting-link.txt"_s));
        ASSERT_TRUE(QFile::link(tree.outside, tree.worktree + u"/linked-outside"_s));
        writeFile(tree.worktree + u"/src/latin1.txt"_s, "caf\xe9 au lait");
        const QString result =
            uR"({"outcome":"already_satisfied","changedFiles":[],"alreadySatisfiedEvidence":{"path":%1,"excerpt":%2}})"_s
                .arg(u'"' + row.path + u'"', u'"' + row.excerpt + u'"');

        EXPECT_EQ(verifyAlreadySatisfiedEvidence(result, tree.worktree), row.verified) << row.label;

        // A worktree reached through a link of its own is the same worktree.
        const QString linkedWorktree = tree.root.path() + u"/worktree-link"_s;
        ASSERT_TRUE(QFile::link(tree.worktree, linkedWorktree));
        EXPECT_EQ(verifyAlreadySatisfiedEvidence(result, linkedWorktree), row.verified) << row.label << " (linked)";
    }
}

TEST(StructuredResultFileTest, VerifiesEvidenceOnlyOfAnAlreadySatisfiedResult)
{
    const ResultWorktree tree;
    struct Case {
        const char *label;
        const char *json;
        bool verified;
    };
    // The check reads the evidence alone: the changed files are the
    // contract's business.
    const Case cases[] = {
        {"already satisfied", R"({"outcome":"already_satisfied","alreadySatisfiedEvidence":{"path":"src/greeting.txt","excerpt":"everyone"}})",
         true},
        {"resolved", R"({"outcome":"resolved","alreadySatisfiedEvidence":{"path":"src/greeting.txt","excerpt":"everyone"}})",
         false},
        {"an array", R"([{"outcome":"already_satisfied","alreadySatisfiedEvidence":{"path":"src/greeting.txt","excerpt":"everyone"}}])",
         false},
        {"a seven-character excerpt", R"({"outcome":"already_satisfied","alreadySatisfiedEvidence":{"path":"src/greeting.txt","excerpt":"veryone"}})",
         false},
        {"an absolute path", R"({"outcome":"already_satisfied","alreadySatisfiedEvidence":{"path":"/etc/hostname","excerpt":"everyone"}})",
         false},
    };
    for (const Case &row : cases)
        EXPECT_EQ(verifyAlreadySatisfiedEvidence(QString::fromUtf8(row.json), tree.worktree), row.verified) << row.label;
}
