#include "local/previews/NativePreviewService.h"
#include "platform/BlockingWait.h"
#include "platform/ProcessRunner.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

using namespace corvane;
using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int fileCount = 100000;

// A checkout of 100,000 files: sources and four real project bundles beside
// a large node_modules (with Xcode projects of its packages inside), Pods,
// DerivedData, build and a .git folder, all of which the search prunes.
class LargeCheckout final {
public:
    LargeCheckout()
    {
        if (!m_root.isValid())
            throw std::runtime_error("no temporary folder");
        for (const QString &bundle : {u"App/App.xcodeproj"_s, u"Tools/Tool.xcodeproj"_s,
                                      u"Widgets/Widget.xcodeproj"_s}) {
            add(bundle + u"/project.pbxproj"_s);
            add(bundle + u"/project.xcworkspace/contents.xcworkspacedata"_s);
            add(bundle + u"/xcuserdata/bench.xcuserdatad/xcschemes/xcschememanagement.plist"_s);
        }
        add(u"App.xcworkspace/contents.xcworkspacedata"_s);
        spread(u".git/objects"_s, 5000, 256);
        spread(u"Pods/Library"_s, 5000, 100);
        spread(u"DerivedData/App/Build/Intermediates.noindex"_s, 5000, 50);
        spread(u"build/out"_s, 2000, 20);
        // 600 packages of 100 files; every tenth ships an Xcode project.
        for (int package = 0; package < 600; ++package) {
            const QString folder = u"web/node_modules/package-%1"_s.arg(package);
            if (package % 10 == 0) {
                add(folder + u"/ios/Package.xcodeproj/project.pbxproj"_s);
                spread(folder + u"/lib"_s, 99, 3);
            } else {
                spread(folder + u"/lib"_s, 100, 3);
            }
        }
        spread(u"Sources/Feature"_s, fileCount - m_files, 200);
        if (m_files != fileCount)
            throw std::runtime_error("the checkout has the wrong number of files");
    }

    QString path() const { return m_root.path(); }
    // In the search's order: by lower-cased path.
    static QStringList expectedProjects()
    {
        return {u"App.xcworkspace"_s, u"App/App.xcodeproj"_s, u"Tools/Tool.xcodeproj"_s, u"Widgets/Widget.xcodeproj"_s};
    }

private:
    void add(const QString &relative)
    {
        const QString file = m_root.filePath(relative);
        const QString folder = file.section(u'/', 0, -2);
        if (folder != m_lastFolder) {
            QDir().mkpath(folder);
            m_lastFolder = folder;
        }
        const int descriptor = ::open(QFile::encodeName(file).constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (descriptor < 0)
            throw std::runtime_error("cannot write " + file.toStdString());
        ::close(descriptor);
        ++m_files;
    }

    // `count` files in `folders` sub-folders of `base`.
    void spread(const QString &base, int count, int folders)
    {
        for (int index = 0; index < count; ++index)
            add(u"%1/dir-%2/file-%3.txt"_s.arg(base).arg(index % folders).arg(index));
    }

    QTemporaryDir m_root;
    QString m_lastFolder;
    int m_files = 0;
};

const LargeCheckout &checkout()
{
    static const std::unique_ptr<LargeCheckout> made = std::make_unique<LargeCheckout>();
    return *made;
}

QStringList relativeSorted(const QStringList &paths, const QString &root)
{
    QStringList relative;
    for (const QString &path : paths)
        relative.append(QDir(root).relativeFilePath(path));
    std::sort(relative.begin(), relative.end(),
              [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    return relative;
}

// GNU find with the search's prunes: hidden entries and the skipped folder
// names (in any letter case), and no descent into a found bundle. It lists
// bundles without looking inside them, so it does a little less.
ProcessRequest findRequest(const QString &root)
{
    return {
        .program = u"/usr/bin/find"_s,
        .arguments = {root, u"-mindepth"_s, u"1"_s, u"("_s, u"-name"_s, u".*"_s, u"-o"_s, u"-type"_s, u"d"_s, u"("_s,
                      u"-iname"_s, u"build"_s, u"-o"_s, u"-iname"_s, u"deriveddata"_s, u"-o"_s, u"-iname"_s,
                      u"node_modules"_s, u"-o"_s, u"-iname"_s, u"pods"_s, u"-o"_s, u"-iname"_s, u"carthage"_s,
                      u"-o"_s, u"-iname"_s, u"dist"_s, u")"_s, u")"_s, u"-prune"_s, u"-o"_s, u"("_s, u"-iname"_s,
                      u"*.xcodeproj"_s, u"-o"_s, u"-iname"_s, u"*.xcworkspace"_s, u")"_s, u"-print"_s, u"-prune"_s},
        .workingDirectory = {},
        .environment = ProcessEnvironment{},
        .standardInput = std::nullopt,
        .mergeOutput = false,
        .timeout = std::chrono::seconds(60),
        .cancellation = {},
    };
}

// The Xcode project search below a 100,000-file checkout, beside GNU find
// pruning the same folders. Both walk a warm file-system cache: the check
// that they agree reads the tree before the timed runs.
void findXcodeProjectsInALargeCheckout(benchmark::State &state)
{
    const LargeCheckout &large = checkout();
    const ProcessRunner runner;
    const auto runFind = [&] {
        const ProcessResult result = blockingWait(runner.run(findRequest(large.path())));
        if (!result.succeeded())
            throw std::runtime_error("find failed: " + result.standardError.toStdString());
        return QString::fromUtf8(result.standardOutput).split(u'\n', Qt::SkipEmptyParts);
    };
    if (relativeSorted(NativePreviewService::findXcodeProjects(large.path()), large.path())
            != LargeCheckout::expectedProjects()
        || relativeSorted(runFind(), large.path()) != LargeCheckout::expectedProjects())
        throw std::runtime_error("the searches disagree about the projects");

    double searchSeconds = 0;
    double findSeconds = 0;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const QStringList found = NativePreviewService::findXcodeProjects(large.path());
        const double search = double(timer.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(found);

        timer.restart();
        const QStringList listed = runFind();
        const double find = double(timer.nsecsElapsed()) / 1e9;
        benchmark::DoNotOptimize(listed);

        state.SetIterationTime(search);
        searchSeconds += search;
        findSeconds += find;
    }
    const auto iterations = double(state.iterations());
    state.counters["search_ms"] = searchSeconds * 1000 / iterations;
    state.counters["gnu_find_ms"] = findSeconds * 1000 / iterations;
    state.counters["ratio"] = findSeconds > 0 ? searchSeconds / findSeconds : 0;
    state.counters["files"] = fileCount;
}
BENCHMARK(findXcodeProjectsInALargeCheckout)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
