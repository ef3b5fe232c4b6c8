/*
 * Drives the sheet that creates a project with clicks and key presses and checks what it sends and
 * shows. The screen tests open it from the projects screen and follow the input to the POST body,
 * then back to the selection or the alert. The standalone tests build the sheet without a service,
 * for its date text and its busy state. The default locale is shared by the whole process, so it
 * is changed under a guard before the widgets are made.
 */
#include "GoalsScreenTestSupport.h"

#include "features/projects/ui/GoalCreateSheet.h"
#include "records/CorvaneDateFormatting.h"
#include "features/projects/ui/GoalDetailHost.h"
#include "features/projects/ui/GoalInlineEmptyState.h"
#include "ui/widgets/InWindowCreationModal.h"
#include "ui/kit/TextLabel.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QDateTime>
#include <QTimeZone>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace corvane::testing {
namespace {

using namespace Qt::StringLiterals;

// The locale the test sets for the app, put back afterwards.
class DefaultLocale final {
public:
    // The member is built before this body runs, so it has already copied the old default when the
    // new one is set.
    explicit DefaultLocale(const QLocale &locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(m_previous); }

private:
    // A default-constructed `QLocale` is a copy of the current default locale, so this needs no
    // initialiser.
    QLocale m_previous;
};

class GoalSheetsTest : public GoalsScreenTest {};

TEST_F(GoalSheetsTest, TheCreationBodyCarriesATrimmedNameAndAGregorianAsciiDateInEveryLocale)
{
    struct Case {
        const char *locale;
        std::optional<QDate> picked; // none: the picker is never touched
        QString sent;
    };
    // The body must not follow the locale: Thai usage may count 2027 as 2570, and Egyptian Arabic
    // has its own digits, but the service gets "2027-03-09" in ASCII. The last case shows that an
    // untouched picker stands for today.
    const QList<Case> cases = {
        {"en_US", QDate(2027, 3, 9), u"2027-03-09"_s},
        {"th_TH", QDate(2027, 3, 9), u"2027-03-09"_s},
        {"ar_EG", QDate(2027, 11, 29), u"2027-11-29"_s},
        {"ar_EG", std::nullopt, QDate::currentDate().toString(u"yyyy-MM-dd"_s)},
    };
    serveGoals({});
    GoalDTO created = goalRow(u"n1"_s, u"Launch"_s);
    serve("POST", "/api/v1/goals", goalMutationReply(created));
    start();
    // The service keeps its requests across the cases, so each case checks that exactly one was
    // added.
    qsizetype sentBefore = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        // Set before the screen is built, so that its widgets are created under this locale.
        const DefaultLocale locale{QLocale(QString::fromLatin1(c.locale))};
        GoalsView &screen = showLoaded();
        QTest::mouseClick(screen.newProjectButton(), Qt::LeftButton);
        GoalCreateSheet *sheet = screen.createSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_FALSE(sheet->createButton()->isEnabled());
        QTest::keyClicks(sheet->nameField(), u"   "_s);
        EXPECT_FALSE(sheet->createButton()->isEnabled());
        // The spaces typed before are still there: the field holds "   Launch  " and the body
        // carries "Launch".
        QTest::keyClicks(sheet->nameField(), u"Launch  "_s);
        sheet->targetDateToggle()->setChecked(true);
        EXPECT_TRUE(sheet->targetDatePicker()->isVisibleTo(sheet));
        if (c.picked)
            sheet->targetDatePicker()->setDate(*c.picked);
        QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
        ASSERT_TRUE(eventually([&] { return !screen.isCreatePresented(); }));
        const QList<RecordedRequest> sent = requests("POST", "/api/v1/goals");
        ASSERT_EQ(sent.size(), sentBefore + 1);
        sentBefore = sent.size();
        // No repository is selected in this test, so its key is absent, while the empty context is
        // sent as an empty text.
        EXPECT_EQ(sent.last().body,
                  QByteArray(R"({"name":"Launch","context":"","targetDate":")") + c.sent.toLatin1() + "\"}");
        EXPECT_EQ(viewModel().selectedGoalID(), std::optional<QString>(u"n1"_s));
        // Destroys the screen while its locale is still set; the next case builds a new one under
        // its own.
        view.reset();
    }
}

TEST_F(GoalSheetsTest, AFailedCreationKeepsTheSheetAndItsInputAndShowsTheAlert)
{
    serveGoals({});
    serve("POST", "/api/v1/goals", goalFailureReply(422, "Choose another name."));
    start();
    // The sheet takes the selected repository over into the body, without any input from the user.
    repositories.select(u"repo-1"_s);
    GoalsView &screen = showLoaded();
    screen.startNewProject();
    GoalCreateSheet *sheet = screen.createSheet();
    ASSERT_NE(sheet, nullptr);
    QTest::keyClicks(sheet->nameField(), u"Launch"_s);
    sheet->contextEditor()->setPlainText(u"  For the spring release.\n"_s);
    sheet->targetDateToggle()->setChecked(true);
    sheet->targetDatePicker()->setDate(QDate(2027, 3, 9));
    // Off again: the picked date stays, but is not sent.
    sheet->targetDateToggle()->setChecked(false);
    QTest::mouseClick(sheet->createButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return screen.alert() != nullptr; }));
    EXPECT_EQ(screen.alert()->text(), u"Choose another name."_s);
    EXPECT_TRUE(screen.isCreatePresented());
    // The same sheet object, not a new one filled again, so everything typed into it survives the
    // failure.
    EXPECT_EQ(screen.createSheet(), sheet);
    EXPECT_EQ(sheet->nameField()->text(), u"Launch"_s);
    // The context is trimmed, and with the toggle off "targetDate" is left out entirely, not sent
    // as empty.
    EXPECT_EQ(requests("POST", "/api/v1/goals").last().body,
              QByteArray(R"({"name":"Launch","context":"For the spring release.","repositoryConnectionId":"repo-1"})"));
    sheet->targetDateToggle()->setChecked(true);
    EXPECT_EQ(sheet->targetDatePicker()->date(), QDate(2027, 3, 9));

    // Cancel closes it; the next opening starts empty.
    QTest::mouseClick(sheet->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(screen.isCreatePresented());
    screen.startNewProject();
    ASSERT_NE(screen.createSheet(), nullptr);
    EXPECT_TRUE(screen.createSheet()->nameField()->text().isEmpty());
}

// The target date reads as the app writes dates everywhere else ("Dec 28,
// 2026" in English, the overview's "Target: Dec 28, 2026"), in the user's
// locale.
TEST(GoalSheetsStandaloneTest, TheTargetDateReadsAsTheAppWritesDates)
{
    useLook(ColorScheme::light);
    const QDate date(2026, 12, 28);
    // Midnight in UTC is also formatted in UTC below. In the machine's own zone, one west of
    // Greenwich would turn it into Dec 27.
    const CorvaneDateFormatting::Instant midnight = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(QDateTime(date, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch()));
    // Locales that order day and month differently, so a fixed format in the picker could not
    // match them all.
    for (const char *name : {"C", "en_US", "en_GB", "de_DE"}) {
        SCOPED_TRACE(name);
        const DefaultLocale locale{QLocale(QString::fromLatin1(name))};
        GoalCreateSheet create(CorvaneLayoutMetrics{}, std::nullopt, false, [] {}, {});
        create.targetDateToggle()->setChecked(true);
        create.targetDatePicker()->setDate(date);
        // `QLocale()` is the locale the guard has just set, so both texts are written for the same
        // one.
        EXPECT_EQ(create.targetDatePicker()->text(),
                  CorvaneDateFormatting::abbreviatedDateText(midnight, QLocale(), QTimeZone::utc()));
    }
}

TEST(GoalSheetsStandaloneTest, WhileSubmittingBothButtonsAreDisabledAndThePrimaryOneSaysSo)
{
    useLook(ColorScheme::light);
    GoalCreateSheet create(CorvaneLayoutMetrics{}, std::nullopt, false, [] {}, {});
    QTest::keyClicks(create.nameField(), u"Launch"_s);
    EXPECT_TRUE(create.createButton()->isEnabled());
    // Blocks a second submission and closing the sheet while the request runs; the name field
    // stays enabled.
    create.setSubmitting(true);
    EXPECT_FALSE(create.createButton()->isEnabled());
    EXPECT_FALSE(create.cancelButton()->isEnabled());
    EXPECT_EQ(create.createButton()->text(), u"Creating…"_s);
    EXPECT_TRUE(create.nameField()->isEnabled());

    // The empty state's button acts on every press.
    int presses = 0;
    // The message is 192 characters long and the widget 900 wide, so the limit of 320 has to come
    // from the label itself and not from a lack of room.
    GoalInlineEmptyState empty(CorvaneLayoutMetrics{}, u"No ideas yet"_s, u"A long sentence "_s.repeated(12),
                               u"Add the first idea"_s, [&presses] { ++presses; });
    empty.resize(900, 200);
    QTest::mouseClick(empty.actionButton(), Qt::LeftButton);
    QTest::mouseClick(empty.actionButton(), Qt::LeftButton);
    EXPECT_EQ(presses, 2);
    EXPECT_LE(empty.messageLabel()->maximumWidth(), 320);
}

} // namespace
} // namespace corvane::testing
