/*
 * Runs tables of literal paths through the rules that decide whether a path stays inside the
 * repository and whether it may hold secrets. The first test wants the same verdict from the
 * single-path check and from the list check, the second mixes good and bad paths in one list, and
 * the last tries the secrets rule on its own. The tests create no files: the verdicts rest on the
 * path text.
 */
#include "local/execution/LocalExecutionPathRules.h"

#include <QString>

#include <gtest/gtest.h>

using namespace corvane;

TEST(LocalExecutionPathRules, AcceptsOnlyPathsThatStayInsideTheRepository)
{
    struct Case {
        const char *path;
        bool safe;
    };
    // A whole ".." component, a leading slash or an empty text refuses a path. So "a/..b" and
    // "a/.../b" pass, while "a/../b" fails even though it would end up inside the repository.
    const Case cases[] = {
        {"src/app.ts", true},
        {"a//b.txt", true},
        {"./docs/readme.md", true},
        {"a/.../b", true},
        {"a/..b", true},
        {"...", true},
        {"a/", true},
        {"~/notes", true},
        {"a\\..\\b", true}, // a back slash is part of a name here
        {"dossier/é t.md", true},
        {"", false},
        {"/etc/passwd", false},
        {"//etc/passwd", false},
        {"..", false},
        {"../outside", false},
        {"a/../b", false},
        {"a/b/..", false},
        {"a//..//b", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const QString path = QString::fromUtf8(c.path);
        EXPECT_EQ(isSafeRelativePath(path), c.safe);
        EXPECT_EQ(areSafeRelativePaths({path}), c.safe);
    }
}

TEST(LocalExecutionPathRules, RefusesASetWithOneUnsafePath)
{
    // An empty list passes because it has no unsafe member, yet one empty path inside a list
    // refuses the whole list.
    EXPECT_TRUE(areSafeRelativePaths({}));
    EXPECT_TRUE(areSafeRelativePaths({QStringLiteral("a"), QStringLiteral("b/c")}));
    EXPECT_FALSE(areSafeRelativePaths({QStringLiteral("a"), QStringLiteral("b/../../c"), QStringLiteral("d")}));
    EXPECT_FALSE(areSafeRelativePaths({QStringLiteral("a"), QString()}));
}

TEST(LocalExecutionPathRules, TellsPathsThatHoldSecrets)
{
    struct Case {
        const char *path;
        bool sensitive;
    };
    // Case is ignored, and a folder name can decide as well as the last one: "a/credentials/b.txt"
    // is sensitive through its folder. A listed name at the start of a longer one is not enough,
    // as ".envrc" and "id_rsa.pub" show. A path without any name, such as "///", counts as
    // sensitive.
    const Case cases[] = {
        {".env", true},
        {"config/.ENV", true},
        {"web/.env.local", true},
        {".npmrc", true},
        {"home/.netrc", true},
        {"ID_RSA", true},
        {"keys/id_ed25519", true},
        {"credentials", true},
        {"app/credentials.json", true},
        {"gcp/Service-Account.json", true},
        {"certs/server.PEM", true},
        {"tls/server.key", true},
        {"signing/release.keystore", true},
        {"android/upload.jks", true},
        {"win/cert.pfx", true},
        {".pem", true},
        {"home/.ssh/config", true},
        {".aws/config", true},
        {"deploy/Secrets/app.yaml", true},
        {"a/credentials/b.txt", true},
        {"", true},
        {"///", true},
        {".envrc", false},
        {"env.example", false},
        {"id_rsa.pub", false},
        {"credentials.yaml", false},
        {"docs/keys.md", false},
        {"src/key_store.ts", false},
        {"src/pem", false},
        {"secrets.md", false},
        {"notes/.ssh.md", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(isSensitivePath(QString::fromUtf8(c.path)), c.sensitive);
    }
}
