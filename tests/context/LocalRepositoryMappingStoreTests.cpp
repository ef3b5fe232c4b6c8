/*
 * Exercises the store that ties a repository to a local folder: lookup, replacement, sorting,
 * folder validation and persistence as one JSON list under a single user defaults key. A store
 * works on the defaults object handed to it, so each test declares that object first and lets it
 * outlive the store. The tests run on in-memory defaults, which lets them look at the raw stored
 * bytes, except the last one, which goes through a settings file in a temporary folder.
 */
#include "context/LocalRepositoryMappingStore.h"
#include "platform/linux/SettingsUserDefaults.h"
#include "platform/testing/InMemoryUserDefaults.h"
#include "support/Printers.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace corvane;
using corvane::testing::InMemoryUserDefaults;

namespace {

QUrl folder(const char *path)
{
    return QUrl::fromLocalFile(QString::fromUtf8(path));
}

// The path is given as the store should hold it, a plain absolute path and not a URL. The name
// goes in untouched, so blanks and letter case count when lists are compared.
LocalRepositoryMapping mappingOf(const char *id, const char *name, const char *path)
{
    return LocalRepositoryMapping{.repositoryID = QString::fromUtf8(id),
                                  .repositoryFullName = QString::fromUtf8(name),
                                  .path = QString::fromUtf8(path)};
}

TEST(LocalRepositoryMappingStoreTest, StartsEmptyWhenTheStoredListIsMissingEmptyOrUnreadable)
{
    // The third value holds one complete entry and one without a path. It must yield an empty
    // list, which shows that a single bad entry discards the whole list and not just itself.
    const QList<std::optional<QByteArray>> stored = {
        std::nullopt,
        QByteArray("[]"),
        QByteArray(R"([{"repositoryID":"r1","repositoryFullName":"acme/app","path":"/w/app"},)"
                   R"({"repositoryID":"r2","repositoryFullName":"acme/web"}])"),
        QByteArray("not json"),
    };
    for (const auto &value : stored) {
        InMemoryUserDefaults defaults;
        if (value)
            defaults.setValue(LocalRepositoryMappingStore::storageKey, *value);
        LocalRepositoryMappingStore store(defaults);
        EXPECT_TRUE(store.mappings().isEmpty()) << value.value_or("<none>").toStdString();
        // Asks for the complete entry of the third value, so a list that was kept in part would be
        // caught here.
        EXPECT_FALSE(store.mapping(QStringLiteral("r1"), QStringLiteral("acme/app")));
        // An unreadable value stays until the next save overwrites it.
        EXPECT_EQ(defaults.data(LocalRepositoryMappingStore::storageKey), value);
    }
}

TEST(LocalRepositoryMappingStoreTest, FindsByIdAndNameOrByNameAlone)
{
    InMemoryUserDefaults defaults;
    LocalRepositoryMappingStore store(defaults);
    store.setMapping(folder("/work/app"), QStringLiteral("r1"), QStringLiteral("acme/app"));
    store.setMapping(folder("/work/tool"), QString(), QStringLiteral("acme/tool"));

    struct Case {
        const char *id;
        const char *name;
        const char *path; // nullptr: not found
    };
    // Names match after trimming and without regard to case, but an id must agree too when the
    // mapping has one: r1 with another name finds nothing, and neither does r2 with the name
    // stored under r1. The tool mapping was stored without an id, so its name is enough even when
    // the caller asks with r9.
    const QList<Case> cases = {
        {"r1", "  ACME/App \n", "/work/app"},
        {"r1", "acme/other", nullptr},
        {"r2", "acme/app", nullptr},
        {"r9", "Acme/Tool", "/work/tool"},
        {"", "acme/tool", "/work/tool"},
        {"", "acme/app", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + c.name);
        const auto found = store.mapping(QString::fromUtf8(c.id), QString::fromUtf8(c.name));
        if (c.path) {
            // Stops the test on a miss, because the next line dereferences the result.
            ASSERT_TRUE(found);
            EXPECT_EQ(found->path, QString::fromUtf8(c.path));
        } else {
            EXPECT_FALSE(found);
        }
    }
}

TEST(LocalRepositoryMappingStoreTest, SettingAMappingReplacesTheRepositorysEarlierOnesAndKeepsTheListSorted)
{
    InMemoryUserDefaults defaults;
    LocalRepositoryMappingStore store(defaults);
    QSignalSpy changed(&store, &LocalRepositoryMappingStore::mappingsChanged);

    store.setMapping(folder("/w/beta"), QStringLiteral("r2"), QStringLiteral("beta/app"));
    store.setMapping(folder("/w/alpha"), QStringLiteral("r1"), QStringLiteral("Alpha/app"));
    store.setMapping(folder("/w/noid"), QString(), QStringLiteral("gamma/app"));
    // Same name in other letter case and with blanks: replaced, new name kept.
    store.setMapping(folder("/w/alpha2"), QStringLiteral("r7"), QStringLiteral(" ALPHA/app "));
    // Same id, another name: replaced.
    store.setMapping(folder("/w/beta2"), QStringLiteral("r2"), QStringLiteral("beta/renamed"));
    // An empty id replaces only the same name, never other id-less mappings.
    store.setMapping(folder("/w/delta"), QString(), QStringLiteral("delta/app"));
    // A folder with a dot-dot segment is stored resolved.
    store.setMapping(folder("/w/x/../epsilon"), QStringLiteral("r5"), QStringLiteral("epsilon/app"));

    // Seven calls leave five entries: alpha2 takes the place of alpha through the name, and beta2
    // that of beta through the id. The entry for alpha carries the new id r7 and its name with the
    // blanks, so trimming serves comparison only and does not alter what is stored.
    const QList<LocalRepositoryMapping> expected = {
        mappingOf("r7", " ALPHA/app ", "/w/alpha2"),   mappingOf("r2", "beta/renamed", "/w/beta2"),
        mappingOf("", "delta/app", "/w/delta"),         mappingOf("r5", "epsilon/app", "/w/epsilon"),
        mappingOf("", "gamma/app", "/w/noid"),
    };
    EXPECT_EQ(store.mappings(), expected);
    // One signal for each call, whether it added a mapping or replaced one.
    EXPECT_EQ(changed.count(), 7);
    // The stored JSON must hold the same entries in the same order, not just the list in memory.
    EXPECT_EQ(json::decode<QList<LocalRepositoryMapping>>(*defaults.data(LocalRepositoryMappingStore::storageKey)),
              expected);

    // The id alone is enough to remove a mapping; no entry has this name.
    store.removeMapping(QStringLiteral("r2"), QStringLiteral("whatever"));
    EXPECT_FALSE(store.mapping(QStringLiteral("r2"), QStringLiteral("beta/renamed")));
    store.clear();
    EXPECT_TRUE(store.mappings().isEmpty());
    // Clearing removes the key itself and does not leave an empty list behind.
    EXPECT_FALSE(defaults.value(LocalRepositoryMappingStore::storageKey));
}

TEST(LocalRepositoryMappingStoreTest, TakesTheFolderAsAFileURLOfAnAbsolutePath)
{
    struct Case {
        QUrl folder;
        const char *path;
    };
    // Each URL is reduced to one plain path: escapes are decoded, a trailing slash is dropped, the
    // host localhost counts as local, and x/../app becomes app.
    const QList<Case> cases = {
        {QUrl(QStringLiteral("file:///home/u/my%20app")), "/home/u/my app"},
        {QUrl(QStringLiteral("file:///home/u/src/app/")), "/home/u/src/app"},
        {QUrl(QStringLiteral("file://localhost/home/u/src/app")), "/home/u/src/app"},
        {QUrl(QStringLiteral("file:///home/u/src/x/../app")), "/home/u/src/app"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toString().toStdString());
        InMemoryUserDefaults defaults;
        LocalRepositoryMappingStore store(defaults);
        store.setMapping(c.folder, QStringLiteral("r1"), QStringLiteral("acme/app"));
        EXPECT_EQ(store.mappings(), QList<LocalRepositoryMapping>{mappingOf("r1", "acme/app", c.path)});
    }
}

TEST(LocalRepositoryMappingStoreTest, RefusesAFolderThatIsNotAnAbsoluteLocalFileURL)
{
    using Kind = LocalRepositoryMappingError::Kind;
    struct Case {
        QUrl folder;
        Kind kind;
    };
    // A path without the file scheme is refused even when it is absolute, while a file URL with a
    // relative path gets a kind of its own. An encoded NUL is refused because system calls end a
    // path at that byte, so app%00/etc would name a different folder from the one shown.
    const QList<Case> cases = {
        // A bare relative path is never resolved against the working folder.
        {QUrl(QStringLiteral("relative/app")), Kind::notALocalFolder},
        {QUrl(QStringLiteral("/home/u/src/app")), Kind::notALocalFolder},
        {QUrl(QStringLiteral("file:relative/app")), Kind::relativePath},
        {QUrl(QStringLiteral("file:../app")), Kind::relativePath},
        {QUrl(QStringLiteral("https://example.com/home/u/app")), Kind::notALocalFolder},
        {QUrl(QStringLiteral("file://fileserver/share/app")), Kind::notALocalFolder},
        {QUrl(QStringLiteral("file:///home/u/app%00/etc")), Kind::notALocalFolder},
        {QUrl(QStringLiteral("file:///home/u/app?x=1")), Kind::notALocalFolder},
        {QUrl(), Kind::notALocalFolder},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toString().toStdString());
        InMemoryUserDefaults defaults;
        LocalRepositoryMappingStore store(defaults);
        // A valid mapping for the same repository goes in first, so the test can tell whether a
        // refused call damaged it.
        store.setMapping(folder("/home/u/src/app"), QStringLiteral("r1"), QStringLiteral("acme/app"));
        // Taken before the refused call; equal bytes afterwards show that validation comes before
        // any change to storage.
        const std::optional<QByteArray> stored = defaults.data(LocalRepositoryMappingStore::storageKey);

        try {
            store.setMapping(c.folder, QStringLiteral("r1"), QStringLiteral("acme/app"));
            ADD_FAILURE() << "expected a refusal";
        } catch (const LocalRepositoryMappingError &error) {
            EXPECT_EQ(error.kind(), c.kind);
            EXPECT_FALSE(error.errorDescription().isEmpty());
        }

        EXPECT_EQ(store.mappings(), QList<LocalRepositoryMapping>{mappingOf("r1", "acme/app", "/home/u/src/app")});
        EXPECT_EQ(defaults.data(LocalRepositoryMappingStore::storageKey), stored);
    }
}

TEST(LocalRepositoryMappingStoreTest, SurvivesRecreationOnTheSettingsFile)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("Corvane.conf"));
    {
        // This store and its defaults are destroyed at the end of the block, so the second pair
        // can get the mapping only from the file.
        SettingsUserDefaults defaults(file);
        LocalRepositoryMappingStore store(defaults);
        store.setMapping(folder("/home/u/src/app"), QStringLiteral("r1"), QStringLiteral("acme/app"));
    }
    SettingsUserDefaults defaults(file);
    LocalRepositoryMappingStore store(defaults);
    EXPECT_EQ(store.mappings(), QList<LocalRepositoryMapping>{mappingOf("r1", "acme/app", "/home/u/src/app")});
    EXPECT_EQ(store.mapping(QStringLiteral("r1"), QStringLiteral("Acme/App"))->id(), QStringLiteral("r1"));
}

} // namespace
