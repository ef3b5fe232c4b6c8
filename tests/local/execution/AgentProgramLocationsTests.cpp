/*
 * Checks which paths are tried for an agent program and which folder npm's global programs are
 * taken from. Both functions get the environment and the home folder as arguments, so the tests
 * pass a map of their own and a temporary home and need no installed program.
 */
#include "local/execution/AgentProgramLocations.h"

#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

// A failed ASSERT_TRUE leaves only this helper, so the calling test goes on with the failure
// recorded. The file is closed on return, before the code under test reads it.
void writeNpmrc(const QString &home, const QByteArray &text)
{
    QFile file(QDir(home).filePath(u".npmrc"_s));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
}

TEST(AgentProgramLocationsTests, PathFoldersComeFirstThenTheUsualPlacesThenNpmsPrefixEachOnce)
{
    QTemporaryDir home;
    // The relative entries bin and ./node_modules/.bin and the empty one between two colons give
    // no candidate. /usr/bin/ loses its trailing slash, and the second /opt/tools/bin adds
    // nothing.
    const ProcessEnvironment environment{
        {u"PATH"_s, u"/opt/tools/bin:bin:./node_modules/.bin::/usr/bin/:/opt/tools/bin"_s},
        {u"npm_config_prefix"_s, u"/srv/npm-global"_s},
    };
    EXPECT_EQ(AgentProgramLocations::candidates(u"codex"_s, environment, home.path()),
              (QStringList{u"/opt/tools/bin/codex"_s, u"/usr/bin/codex"_s, u"/usr/local/bin/codex"_s,
                           home.path() + u"/.local/bin/codex"_s, u"/srv/npm-global/bin/codex"_s}));
}

TEST(AgentProgramLocationsTests, NpmsGlobalPrefixComesFromTheVariableElseTheUsersNpmrc)
{
    struct Case {
        const char *name;
        ProcessEnvironment environment;
        QByteArray npmrc; // empty: no file
        QString expected; // relative to the home folder when it starts with "~"
    };
    const Case cases[] = {
        {"lower-case variable", {{u"npm_config_prefix"_s, u"/a"_s}, {u"NPM_CONFIG_PREFIX"_s, u"/b"_s}}, "prefix=/c\n",
         u"/a/bin"_s},
        {"upper-case variable", {{u"NPM_CONFIG_PREFIX"_s, u"/b/"_s}}, "prefix=/c\n", u"/b/bin"_s},
        {"npmrc, last line wins, quotes and home", {},
         "; a comment\nprefix=/first\n# prefix=/commented\nprefix = \"~/.npm-global\"\n", u"~/.npm-global/bin"_s},
        {"npmrc without a prefix", {}, "registry=https://registry.example/\n", QString()},
        {"a relative prefix", {{u"npm_config_prefix"_s, u"npm"_s}}, QByteArray(), QString()},
        {"nothing set", {}, QByteArray(), QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir home;
        if (!c.npmrc.isEmpty())
            writeNpmrc(home.path(), c.npmrc);
        // The temporary home's path is known only here, so a leading ~ is replaced now. A null
        // QString equals an empty one, so the cases without a prefix accept either.
        QString expected = c.expected;
        if (expected.startsWith(u'~'))
            expected = home.path() + expected.mid(1);
        EXPECT_EQ(AgentProgramLocations::npmGlobalBinFolder(c.environment, home.path()), expected);
    }
}

} // namespace
