#include "features/codebase/CodebaseBrowserRecords.h"
#include "features/codebase/ui/CodebaseSourceView.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

namespace {

// A file of `lines` lines of script code with strings, comments and
// keywords.
corvane::CodebaseBrowserFile generatedFile(int lines)
{
    QString content;
    for (int line = 0; line < lines; ++line)
        content += QStringLiteral("export const value%1 = await load(\"item-%1\", 42); // note %1\n").arg(line);
    return corvane::CodebaseBrowserFile{.repositoryId = QStringLiteral("repo"),
                                        .branch = QStringLiteral("main"),
                                        .path = QStringLiteral("src/values.ts"),
                                        .kind = QStringLiteral("text"),
                                        .content = content};
}

// From the file record to the first drawn picture of an 800 x 600 view:
// splitting, sizing, and tokenizing and drawing the rows in view.
void firstPaint(benchmark::State &state)
{
    const corvane::CodebaseBrowserFile file = generatedFile(int(state.range(0)));
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        corvane::CodebaseSourceView view;
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(800, 600);
        view.setFile(file);
        view.show();
        QApplication::sendPostedEvents();
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
        state.counters["tokenized"] = double(view.tokenizedLineCount());
    }
    state.counters["lines"] = double(state.range(0));
}
BENCHMARK(firstPaint)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A minified file: one line of about a megabyte, drawn at its start and at
// its far end.
void firstPaintOfOneLongLine(benchmark::State &state)
{
    QString line;
    while (line.size() < 1024 * 1024)
        line += QStringLiteral("{\"id\":\"item\",\"value\":42,\"ok\":true},");
    corvane::CodebaseBrowserFile file = generatedFile(0);
    file.content = line;
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        corvane::CodebaseSourceView view;
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(800, 600);
        view.setFile(file);
        view.show();
        QApplication::sendPostedEvents();
        if (state.range(0) == 1)
            view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum());
        view.render(&image);
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["characters"] = double(line.size());
}
BENCHMARK(firstPaintOfOneLongLine)->ArgName("atEnd")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

// The view is a widget: a widget application, offscreen unless told
// otherwise, instead of the shared main.
int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
