/*
 * Checks the composer's labelled fields: the look of the caption, where a control sits beneath it,
 * and the box a picker field puts round its content. The layout tests hand each new field to a
 * Column, which parents it, shows its window offscreen and settles the events, so that geometry
 * can be read straight afterwards. The caption cases are run as test parameters, while the layout
 * tests loop over local arrays.
 */
#include "ui/widgets/CorvaneTaskCreationField.h"
#include "ui/widgets/CorvaneTaskCreationPickerField.h"

#include "support/Printers.h"
#include "ui/kit/KitTesting.h"
#include "ui/kit/TextLabel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace corvane {
namespace {

// Qt delivers layout requests as posted events, so sizes can be stale until these have run. Call
// it after showing or changing a widget and before reading its geometry.
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A column of the composer's width holding one field, laid out offscreen.
struct Column {
    explicit Column(QWidget *field)
    {
        window.setAttribute(Qt::WA_DontShowOnScreen);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding the field to the layout makes the window its parent, so the field and its content
        // are deleted with the Column at the end of each loop round.
        layout->addWidget(field);
        // The stretch can take up the spare part of the 300 points, so a field need not grow to
        // fill the window.
        layout->addStretch();
        window.resize(width, 300);
        window.show();
        settle();
    }
    static constexpr int width = 420;
    QWidget window;
};

QComboBox *picker(QStringList choices)
{
    auto *box = new QComboBox;
    box->addItems(choices);
    return box;
}

struct CaptionCase {
    const char *name;
    bool pickerField;
    // Used for a plain field only; the picker field's constructor is given no emphasis.
    bool emphasized;
    // Without a value setEmphasized is not called, and the test sees the state the constructor
    // left.
    std::optional<bool> switchedTo;
    int pixelSize;
    QFont::Weight weight;
    ColorRole role;
};

// GoogleTest finds this overload by argument lookup and prints the case's name in failures instead
// of its raw bytes.
void PrintTo(const CaptionCase &value, std::ostream *out)
{
    *out << value.name;
}

class CreationFieldCaption : public ::testing::TestWithParam<CaptionCase> {};

TEST_P(CreationFieldCaption, TakesTheFontAndColourOfItsEmphasis)
{
    const CaptionCase &c = GetParam();
    testing::useLook(ColorScheme::light);
    CorvaneTaskCreationField *field = nullptr;
    // Owns the outermost widget, whichever kind was built; field is only a borrowed pointer, valid
    // while owner lives.
    std::unique_ptr<QWidget> owner;
    if (c.pickerField) {
        auto *pickerField =
            new CorvaneTaskCreationPickerField(QStringLiteral("AI provider"), picker({QStringLiteral("Codex")}));
        owner.reset(pickerField);
        field = pickerField->field();
    } else {
        field = new CorvaneTaskCreationField(QStringLiteral("What needs doing?"), c.emphasized, new QLineEdit);
        owner.reset(field);
    }
    if (c.switchedTo)
        field->setEmphasized(*c.switchedTo);

    const TextLabel &caption = *field->caption();
    EXPECT_EQ(caption.text(), c.pickerField ? QStringLiteral("AI provider") : QStringLiteral("What needs doing?"));
    EXPECT_EQ(caption.font().pixelSize(), c.pixelSize);
    EXPECT_EQ(caption.font().weight(), c.weight);
    EXPECT_EQ(caption.colorRole(), c.role);
    EXPECT_EQ(caption.palette().color(QPalette::WindowText), CorvanePalette::color(c.role, ColorScheme::light));
}

// The last two rows start from the opposite emphasis, so they pass only if the switch changes
// size, weight and colour together: SwitchedOnLive goes from the plain 11 pixel look to 13. The
// names become part of the test names, so they must be unique and hold no spaces.
INSTANTIATE_TEST_SUITE_P(
    Captions, CreationFieldCaption,
    ::testing::Values(
        CaptionCase{"Emphasized", false, true, std::nullopt, 13, QFont::Normal, ColorRole::primaryText},
        CaptionCase{"Plain", false, false, std::nullopt, 11, QFont::DemiBold, ColorRole::secondaryText},
        CaptionCase{"PickerIsNeverEmphasized", true, false, std::nullopt, 11, QFont::DemiBold,
                    ColorRole::secondaryText},
        CaptionCase{"SwitchedOnLive", false, false, true, 13, QFont::Normal, ColorRole::primaryText},
        CaptionCase{"SwitchedOffLive", false, true, false, 11, QFont::DemiBold, ColorRole::secondaryText}),
    [](const ::testing::TestParamInfo<CaptionCase> &info) { return std::string(info.param.name); });

TEST(CreationField, SpansTheColumnWithItsControlAtTheLeadingEdge)
{
    struct Case {
        const char *name;
        QWidget *content;
        bool fillsTheColumn;
    };
    // These controls are made before the loop, and each is used in one round only, since that
    // round's Column deletes it.
    auto *fixed = new QCheckBox(QStringLiteral("Open a pull request"));
    fixed->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *narrow = new QLineEdit;
    narrow->setMaximumWidth(120);
    const Case cases[] = {
        {"a field that can grow", new QLineEdit, true},
        {"a control of fixed size", fixed, false},
        {"a field with a maximum width", narrow, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *field = new CorvaneTaskCreationField(QStringLiteral("Task title"), false, c.content);
        Column column(field);
        EXPECT_EQ(field->width(), Column::width);
        EXPECT_EQ(c.content->x(), 0);
        // QRect::bottom() is the last row inside the rectangle, so adding 1 gives the first row
        // below the caption, and the spacing is counted from there.
        EXPECT_EQ(c.content->y(), field->caption()->geometry().bottom() + 1 + CorvaneTaskCreationField::spacing);
        if (c.fillsTheColumn) {
            EXPECT_EQ(c.content->width(), Column::width);
        } else {
            EXPECT_LT(c.content->width(), Column::width);
        }
    }
}

TEST(CreationPickerField, TheBoxIsNeverLowerThan36PointsAndGrowsWithItsContent)
{
    struct Case {
        const char *name;
        int contentHeight;
        int boxHeight;
    };
    // Content of 14 points is lower than the minimum, so the box stays at 36; content of 60
    // exceeds it and the box takes exactly 60, with no vertical padding added.
    const Case cases[] = {
        {"a small picker", 14, CorvaneTaskCreationPickerField::boxMinimumHeight},
        {"a taller group", 60, 60},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *content = new QWidget;
        content->setFixedHeight(c.contentHeight);
        auto *field = new CorvaneTaskCreationPickerField(QStringLiteral("Repository"), content);
        Column column(field);
        EXPECT_EQ(field->box()->height(), c.boxHeight);
        EXPECT_EQ(field->box()->width(), Column::width);
        // Ten points of room on either side of the content.
        EXPECT_EQ(content->x(), CorvaneTaskCreationPickerField::boxSidePadding);
        // With 10 points on either side, the column of 420 leaves 400 for the content.
        EXPECT_EQ(content->width(), Column::width - 2 * CorvaneTaskCreationPickerField::boxSidePadding);
    }
}

TEST(CreationPickerField, EveryPickerInsideBecomesAFlatMenuInTheCalloutStyle)
{
    auto *group = new QWidget;
    auto *row = new QHBoxLayout(group);
    QComboBox *provider = picker({QStringLiteral("Codex"), QStringLiteral("Claude Code")});
    QComboBox *mode = picker({QStringLiteral("Standard"), QStringLiteral("Plan")});
    row->addWidget(provider);
    row->addWidget(mode);
    // The pickers sit inside a group, not directly in the field, so the styling has to reach
    // nested children. Nothing is shown or settled here, so it must be in place when the
    // constructor returns.
    CorvaneTaskCreationPickerField field(QStringLiteral("Task mode"), group);
    for (const QComboBox *box : {provider, mode}) {
        EXPECT_FALSE(box->hasFrame());
        EXPECT_EQ(box->font().pixelSize(), CorvaneType::font(TextStyle::callout).pixelSize());
    }
}

} // namespace
} // namespace corvane
