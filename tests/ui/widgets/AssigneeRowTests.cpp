/*
 * Checks the row that names a task's assignee by building it as a real widget and inspecting it
 * from outside. A row is made from plain values, a workspace member or a task executor; its
 * accessors give the resolved label, address and e-mail, while findChild shows which child widgets
 * those choices produced. The geometry and pixel tests render first, because they read the results
 * of layout and painting. The fixture sets the light look and supplies a temporary folder for logo
 * files.
 */
#include "ui/widgets/MacAvatarView.h"
#include "ui/widgets/MacCorvaneIcon.h"
#include "ui/widgets/TaskAssigneeRow.h"
#include "support/WidgetTesting.h"
#include "ui/kit/CorvaneArtwork.h"
#include "ui/kit/ElidedLabel.h"
#include "ui/kit/KitTesting.h"

#include <QApplication>
#include <QFile>
#include <QHBoxLayout>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace corvane {
namespace {

using namespace Qt::StringLiterals;

// A member whose userId equals this one is labelled "You" in place of the display name.
const std::optional<QString> signedIn = u"user-sam"_s;

// Gives the member an e-mail built from the id. A row does not show it by itself: the signed-in
// case has one and still expects none, since the row takes its disambiguating e-mail as a separate
// argument.
WorkspaceMemberDTO member(const QString &userId, const std::optional<QString> &displayName,
                          const std::optional<QString> &avatarUrl = std::nullopt)
{
    return WorkspaceMemberDTO{.userId = userId,
                              .email = userId + u"@northwind.test"_s,
                              .displayName = displayName,
                              .avatarUrl = avatarUrl,
                              .status = u"active"_s};
}

class AssigneeRowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testing::useLook(ColorScheme::light);
        ASSERT_TRUE(folder.isValid());
    }

    // EXPECT is used because the ASSERT macros need a function that returns void; a failed save is
    // recorded and the path is still returned. The file lives as long as the fixture's folder.
    QString writeLogo() const
    {
        const QString path = folder.filePath(u"CorvaneLogo.png"_s);
        EXPECT_TRUE(CorvaneArtwork::logo(64).save(path));
        return path;
    }

    QTemporaryDir folder;
};

TEST_F(AssigneeRowTest, EachInitialiserFillsTheRowItsWay)
{
    // Blank avatar addresses only: these rows never fetch.
    struct Case {
        const char *name;
        // A factory rather than a finished row: widgets cannot be copied into a table, and this
        // way the constructor runs inside the loop, under the trace of its case.
        std::function<std::unique_ptr<TaskAssigneeRow>()> make;
        QString label;
        // Optional, because the row hands back what it was given: a blank or empty address stays
        // distinct from none at all.
        std::optional<QString> avatarUrl;
        bool isCorvane;
        std::optional<QString> email;
        QString initials; // the avatar's, when it is not the agent
    };
    // The initials come from the resolved label. "  priya natarajan " is trimmed and gives PN;
    // "You" is a single word and gives its first two letters, YO. "Assigned member" does not count
    // as a name, so the label becomes "Workspace member" and the initials WM.
    const Case cases[] = {
        {"the agent, memberwise",
         [] { return std::make_unique<TaskAssigneeRow>(u"Corvane"_s, std::nullopt, true, std::nullopt); },
         u"Corvane"_s, std::nullopt, true, std::nullopt, QString()},
        {"the signed-in member",
         [] { return std::make_unique<TaskAssigneeRow>(member(u"user-sam"_s, u"Sam Rivera"_s, u" "_s), signedIn, std::nullopt); },
         u"You"_s, u" "_s, false, std::nullopt, u"YO"_s},
        {"a member with a name shared by another",
         [] {
             return std::make_unique<TaskAssigneeRow>(member(u"user-priya"_s, u"  priya natarajan "_s), signedIn,
                                                      u"priya@northwind.test"_s);
         },
         u"priya natarajan"_s, std::nullopt, false, u"priya@northwind.test"_s, u"PN"_s},
        {"a member without a meaningful name",
         [] { return std::make_unique<TaskAssigneeRow>(member(u"user-x"_s, u"Assigned member"_s), signedIn, std::nullopt); },
         u"Workspace member"_s, std::nullopt, false, std::nullopt, u"WM"_s},
        {"the agent as executor, even with a picture address",
         [] {
             // The address is still reported by avatarUrl(), but being the agent wins: the row
             // gets the icon and has no avatar view that could load it.
             return std::make_unique<TaskAssigneeRow>(
                 TaskExecutorDTO{.type = ExecutorType::corvane, .avatarUrl = u"https://example.test/a.png"_s}, u"Corvane"_s);
         },
         u"Corvane"_s, u"https://example.test/a.png"_s, true, std::nullopt, QString()},
        {"a person as executor, whose e-mail never shows",
         [] {
             return std::make_unique<TaskAssigneeRow>(
                 TaskExecutorDTO{.type = ExecutorType::human, .userId = u"user-marcus"_s, .displayName = u"Marcus Chen"_s,
                                 .email = u"marcus@northwind.test"_s, .avatarUrl = u""_s},
                 u"Marcus Chen"_s);
         },
         u"Marcus Chen"_s, u""_s, false, std::nullopt, u"MC"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<TaskAssigneeRow> row = c.make();
        EXPECT_EQ(row->label(), c.label);
        EXPECT_EQ(row->avatarUrl(), c.avatarUrl);
        EXPECT_EQ(row->isCorvane(), c.isCorvane);
        EXPECT_EQ(row->disambiguationEmail(), c.email);
        EXPECT_DOUBLE_EQ(row->scale(), 1.0);

        const auto *icon = row->findChild<MacCorvaneIcon *>();
        const auto *avatar = row->findChild<MacAvatarView *>();
        EXPECT_EQ(icon != nullptr, c.isCorvane);
        EXPECT_EQ(avatar != nullptr, !c.isCorvane);
        if (avatar) {
            EXPECT_EQ(avatar->name(), c.label);
            EXPECT_EQ(avatar->fallback(), MacAvatarFallback::initials);
            EXPECT_EQ(avatar->initials(), c.initials);
            // A blank address must not start a load, so the view is idle on its fallback straight
            // after construction.
            EXPECT_EQ(avatar->content(), MacAvatarView::Content::fallback);
            EXPECT_FALSE(avatar->isLoading());
        }
        const auto *email = row->findChild<ElidedLabel *>(u"assigneeEmail"_s);
        EXPECT_EQ(email != nullptr, c.email.has_value());
        if (email) {
            EXPECT_EQ(email->text(), *c.email);
        }
    }
}

TEST_F(AssigneeRowTest, SizesFollowTheScaleAndTheNameTakesTheHoldersFont)
{
    struct Case {
        double scale;
        double avatarPoints;
        int avatarPixels;
        int spacing;
        int lineSpacing;
        int emailPixels;
    };
    // At 1.25 the base values 18, 8, 1 and 10 become 22.5, 10, 1.25 and 12.5. The avatar keeps
    // 22.5 as its size in points but takes 23 whole pixels; the line gap rounds to 1 and the
    // e-mail font to 13.
    const Case cases[] = {{1.0, 18, 18, 8, 1, 10}, {1.25, 22.5, 23, 10, 1, 13}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.scale);
        QWidget holder;
        QFont menuFont = holder.font();
        menuFont.setPixelSize(17);
        menuFont.setItalic(true);
        holder.setFont(menuFont);
        // The holder owns the row as its Qt parent, so the raw pointer stays good until the end of
        // the iteration and must not be deleted here.
        auto *row = new TaskAssigneeRow(member(u"user-priya"_s, u"Priya Natarajan"_s), signedIn,
                                        u"priya@northwind.test"_s, c.scale, &holder);
        auto *layout = new QVBoxLayout(&holder);
        layout->addWidget(row);
        testing::renderWidget(holder, QSize(300, 60));

        EXPECT_DOUBLE_EQ(row->avatarSide(), c.avatarPoints);
        const auto *avatar = row->findChild<MacAvatarView *>(u"assigneeAvatar"_s);
        ASSERT_NE(avatar, nullptr);
        EXPECT_DOUBLE_EQ(avatar->avatarSize(), c.avatarPoints);
        EXPECT_EQ(avatar->size(), QSize(c.avatarPixels, c.avatarPixels));
        EXPECT_EQ(row->layout()->spacing(), c.spacing);
        const auto *name = row->findChild<QWidget *>(u"assigneeName"_s);
        const auto *email = row->findChild<ElidedLabel *>(u"assigneeEmail"_s);
        ASSERT_NE(name, nullptr);
        ASSERT_NE(email, nullptr);
        // QRect::bottom() is the last row inside the rectangle, hence the extra 1: a name ending
        // on row 19 and an e-mail starting on row 21 leave a gap of 1. geometry() is relative to
        // the parent, so these comparisons need widgets with the same parent.
        EXPECT_EQ(email->geometry().top() - name->geometry().bottom() - 1, c.lineSpacing);
        EXPECT_EQ(avatar->geometry().right() + 1 + c.spacing, name->geometry().left());
        EXPECT_EQ(name->font(), menuFont);
        EXPECT_EQ(email->font().pixelSize(), c.emailPixels);
        EXPECT_EQ(email->font().weight(), QFont::Medium);

        // Squeezed, the avatar keeps its square.
        holder.resize(30, 60);
        // At 1.25 the avatar and its spacing alone need 23 + 10 = 33 pixels, more than the 30
        // given. Layout work that Qt has queued runs here, before the size is read again.
        QApplication::processEvents();
        EXPECT_EQ(avatar->size(), QSize(c.avatarPixels, c.avatarPixels));
    }
}

TEST_F(AssigneeRowTest, AgentIconShowsTheLogoElseSparklesInTheSameRoundedSquare)
{
    const QString garbled = folder.filePath(u"garbled.png"_s);
    QFile file(garbled);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture at all");
    // Closing flushes the bytes to disk before an icon tries to read them.
    file.close();

    struct Case {
        const char *name;
        QString path;
        bool showsLogo;
    };
    const Case cases[] = {
        {"the logo file", writeLogo(), true},
        {"no logo file", folder.filePath(u"missing.png"_s), false},
        {"a logo file that does not decode", garbled, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MacCorvaneIcon icon(40, c.path);
        EXPECT_EQ(icon.showsLogo(), c.showsLogo);
        const QImage shot = testing::renderWidget(icon, icon.size());
        const QColor background = shot.pixelColor(0, 0);
        // Rounded: the corner is left as it was, the inside is drawn.
        EXPECT_GT(testing::shareOfPixelsUnlike(shot, background), 0.05);
        if (c.showsLogo) {
            // Pixel (4, 20) lies near the left edge at half height, clear of the rounded corners.
            // The file is 64 pixels wide and shown at 40, so scaling may shift the colour a
            // little, which the tolerance of 24 allows for.
            EXPECT_TRUE(testing::near(shot.pixelColor(4, 20), CorvaneArtwork::logo(40).pixelColor(4, 20), 24));
        }
    }

    // Never rounded by less than 4 points.
    for (const auto &[size, radius] : {std::pair{8.0, 4.0}, std::pair{18.0, 5.04}, std::pair{40.0, 11.2}}) {
        // The radius is 0.28 of the size with a floor of 4: 40 gives 11.2 and 18 gives 5.04, while
        // 8 would give 2.24 and is raised to 4.
        SCOPED_TRACE(size);
        EXPECT_DOUBLE_EQ(MacCorvaneIcon(size, QString()).cornerRadius(), radius);
    }
}

} // namespace
} // namespace corvane
