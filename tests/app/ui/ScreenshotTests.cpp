/*
 * Renders small views and confirmation dialogs to picture files in the light and the dark look,
 * and checks each picture for layout faults. The status views are described as a table of names,
 * sizes and builders, and a nested loop builds each one afresh for each look and scale. The
 * confirmations take their words from the screens that ask them and are shown as real dialogs over
 * a window. In both tests the look must be set before the widgets are built.
 */
#include "ui/kit/KitTesting.h"

#include "app/ui/ConfigurationErrorView.h"
#include "app/ui/CorvaneLogoView.h"
#include "ui/widgets/PlaceholderView.h"
#include "app/ui/StartupContentView.h"
#include "features/ideas/ui/IdeasView.h"
#include "features/projects/ui/GoalsView.h"
#include "features/review/ui/NativeReviewChangesView.h"
#include "features/settings/SettingsScreenModel.h"
#include "features/settings/ui/PersonalRunnerSettingsView.h"
#include "ui/kit/ConfirmationDialog.h"
#include "support/LayoutCheck.h"
#include "support/WidgetTesting.h"
#include "ui/kit/CorvaneType.h"
#include "ui/kit/TextLabel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;

// One row of the table. It holds a builder instead of a finished widget, because the view has to
// be built again for each look and scale.
struct Shot {
    QString name;
    // The size does not grow with the scale, so at 1.25 the larger content has to fit into the
    // same picture.
    QSize size;
    std::function<std::unique_ptr<QWidget>(double scale)> build;
};

// Takes over the content: adding it to the layout makes it a child of the window, which deletes
// it. The equal stretches centre it vertically, and the alignment keeps it at its own width
// instead of filling the row.
std::unique_ptr<QWidget> centred(QWidget *content)
{
    auto window = std::make_unique<QWidget>();
    auto *layout = new QVBoxLayout(window.get());
    layout->addStretch();
    layout->addWidget(content, 0, Qt::AlignHCenter);
    layout->addStretch();
    return window;
}

// The sidebar header as the shell will show it: the tile at 25 points times
// the scale beside the product name.
std::unique_ptr<QWidget> logoHeader(const QString &logoPath, double scale)
{
    auto window = std::make_unique<QWidget>();
    auto *layout = new QHBoxLayout(window.get());
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(CorvaneSpacing::pixels(CorvaneSpacing::s, scale));
    // The size goes in unrounded: 25 points at scale 1.25 are 31.25. The second tile below stays
    // at 48 whatever the scale, so the picture also shows the logo at a larger size.
    layout->addWidget(new CorvaneLogoView(25 * scale, logoPath));
    layout->addWidget(new TextLabel(QStringLiteral("Corvane"), TextStyle::sectionTitle, ColorRole::primaryText, scale));
    layout->addWidget(new CorvaneLogoView(48, logoPath));
    layout->addStretch();
    return window;
}

const QString configurationSentence =
    QStringLiteral("Corvane could not start because its app configuration is incomplete.");

TEST(AppUiScreenshots, RendersEveryStatusViewInBothSchemesAtTwoScales)
{
    // Holds the logo for the whole test and deletes it at the end. One builder refers to this
    // folder by reference, so it must outlive the table.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // A stand-in logo: a two-tone square, so the clipping shows.
    QImage logo(64, 64, QImage::Format_ARGB32);
    logo.fill(QColor(0x3B, 0x6F, 0xE0));
    {
        // The painter has a scope of its own so that it has finished with the image before the
        // image is saved. It covers rows 32 to 63, the lower half, and leaves the first colour
        // above.
        QPainter painter(&logo);
        painter.fillRect(QRect(0, 32, 64, 32), QColor(0xBF, 0x5A, 0xF2));
    }
    const QString logoPath = folder.filePath(QStringLiteral("CorvaneLogo.png"));
    ASSERT_TRUE(logo.save(logoPath, "PNG"));

    // The two logo rows differ only in the path. The first file was saved above, while none.png is
    // never written, so the second row shows what is drawn without a readable picture. The long
    // variants check that text wraps without a fault.
    const Shot shots[] = {
        {QStringLiteral("startup"), QSize(600, 360),
         [](double scale) { return std::make_unique<StartupContentView>(QStringLiteral("My tasks"), scale); }},
        {QStringLiteral("configuration-error"), QSize(640, 480),
         [](double scale) { return std::make_unique<ConfigurationErrorView>(configurationSentence, scale); }},
        {QStringLiteral("configuration-error-long"), QSize(520, 420),
         [](double scale) {
             return std::make_unique<ConfigurationErrorView>(
                 QStringLiteral("Corvane could not start because its app configuration is incomplete: "
                                "APIBaseURL, SupabaseURL and SupabasePublishableKey are missing from Info.json."),
                 scale);
         }},
        {QStringLiteral("placeholder"), QSize(480, 200),
         [](double scale) {
             return centred(new PlaceholderView(QStringLiteral("Projects"),
                                                QStringLiteral("Projects are not configured."), scale));
         }},
        {QStringLiteral("placeholder-long"), QSize(560, 240),
         [](double scale) {
             return centred(new PlaceholderView(
                 QStringLiteral("No reviews waiting"),
                 QStringLiteral("Reviews appear here when a task's changes are ready for you to look over. "
                                "Open a task and choose Review to start one."),
                 scale));
         }},
        {QStringLiteral("logo"), QSize(320, 80),
         [logoPath](double scale) { return logoHeader(logoPath, scale); }},
        {QStringLiteral("logo-fallback"), QSize(320, 80),
         [&folder](double scale) { return logoHeader(folder.filePath(QStringLiteral("none.png")), scale); }},
    };

    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        for (const double scale : {1.0, 1.25}) {
            for (const Shot &shot : shots) {
                // The first arg() fills the name and the look together, the second the scale as a
                // whole percentage: 1.25 gives qRound(125.0) = 125, so the file name ends in
                // "-125.png". Without the scale in the name, the second pass would overwrite the
                // first.
                const QString name = QStringLiteral("app-ui/%1-%2-%3.png")
                                         .arg(shot.name, testing::schemeName(scheme))
                                         .arg(qRound(scale * 100));
                SCOPED_TRACE(name.toStdString());
                const std::unique_ptr<QWidget> view = shot.build(scale);
                const QImage image = testing::renderWidget(*view, shot.size);
                EXPECT_FALSE(testing::saveScreenshot(image, name).isEmpty());
                EXPECT_EQ(testing::screenFaults(*view, image), QStringList());
                // Measured against the palette's window colour for this look, so a view painted in
                // the other look's background would count as drawn almost everywhere and break the
                // upper bound. The lower bound catches an empty picture: 0.001 of 600 × 360 is 216
                // pixels.
                const double drawn =
                    testing::shareOfPixelsUnlike(image, CorvanePalette::color(ColorRole::window, scheme));
                EXPECT_GT(drawn, 0.001);
                // Nothing spills over: the picture is mostly the window.
                EXPECT_LT(drawn, 0.5);
            }
        }
    }
}

// Every question asked before a destructive action, with its own words, as
// the screens put them in the one confirmation of the kit.
TEST(AppUiScreenshots, RendersEveryConfirmationInBothSchemes)
{
    struct Confirmation {
        QString name;
        QString question;
        QString message;
        QString action;
    };
    // The words are read from the screens' own constants and functions, so a changed sentence is
    // measured here without an edit. The member question needs a member, because its message is
    // made for a particular person.
    const QList<Confirmation> confirmations{
        {u"delete-project"_s, GoalsView::deleteQuestion.toString(), GoalsView::deleteMessage.toString(),
         GoalsView::deleteTitle.toString()},
        {u"delete-idea"_s, IdeasView::deleteQuestion.toString(), IdeasView::deleteMessage.toString(),
         IdeasView::deleteTitle.toString()},
        {u"remove-member"_s, SettingsScreenModel::memberRemovalTitle,
         SettingsScreenModel::memberRemovalMessage(WorkspaceMemberDTO{.userId = u"u-2"_s,
                                                                      .displayName = u"Max Member"_s}),
         SettingsScreenModel::removeFromWorkspaceTitle},
        {u"merge"_s, NativeReviewChangesView::mergeQuestion, NativeReviewChangesView::mergeMessage,
         NativeReviewChangesView::mergeTitle},
        {u"disconnect-runner"_s, PersonalRunnerSettingsView::disconnectConfirmationTitle.toString(),
         PersonalRunnerSettingsView::disconnectConfirmationMessage.toString(),
         PersonalRunnerSettingsView::disconnectConfirmationAction.toString()},
        {u"disconnect-chatgpt"_s, PersonalRunnerSettingsView::chatGPTConfirmationTitle.toString(),
         PersonalRunnerSettingsView::chatGPTConfirmationMessage.toString(),
         PersonalRunnerSettingsView::chatGPTConfirmationAction.toString()},
    };
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        testing::useLook(scheme);
        // The parent for the dialogs of this look. It is declared outside the inner loop, so it
        // outlives each dialog built on it.
        QWidget window;
        window.resize(900, 600);
        window.show();
        for (const Confirmation &c : confirmations) {
            SCOPED_TRACE(c.name.toStdString());
            ConfirmationDialog dialog(c.question, c.message, c.action, 1.0, &window);
            // open() returns at once, whereas exec() would wait here for an answer that nobody
            // gives.
            dialog.open();
            // The dialog has to be on screen before it is grabbed, so that its layout has its
            // final size for the picture and for the width check below.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
            const QImage image = dialog.grab().toImage();
            EXPECT_FALSE(testing::saveScreenshot(image, u"confirmations/%1-%2.png"_s.arg(c.name,
                                                                                            testing::schemeName(scheme)))
                             .isEmpty());
            EXPECT_EQ(testing::screenFaults(dialog, image), QStringList());
            // Never a narrow column: the box is wider than it is tall.
            EXPECT_GT(dialog.width(), dialog.height());
            // Closes the dialog as a cancel before the next one opens over the same window.
            dialog.reject();
        }
    }
}

} // namespace
} // namespace corvane
