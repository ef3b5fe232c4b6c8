#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <QStringView>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class ElidedLabel;
class MacAvatarView;
class ProminentButton;
class SettingsCard;
class SettingsMessageCard;
class SettingsScreenModel;
class TextLabel;

// The user's photo as the button that opens the photo menu: the avatar with
// a pencil badge on its lower trailing corner, and a small chevron beside
// it. Disabled, it is drawn faded.
class ProfileAvatarButton final : public QAbstractButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProfileAvatarButton)

public:
    // Points, fixed.
    static constexpr int avatarSize = 40;
    static constexpr int badgeSize = 16;
    static constexpr int spacing = 3;
    static constexpr int chevronSize = 8;

    explicit ProfileAvatarButton(QWidget *parent = nullptr);

    // Builds the avatar anew only when the address or the name changed, so
    // that a picture on display is not downloaded again.
    void setAvatar(const std::optional<QString> &urlString, const QString &name);
    MacAvatarView *avatar() const { return m_avatar; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    MacAvatarView *m_avatar = nullptr;
    QWidget *m_badge = nullptr;
    std::optional<QString> m_urlString;
    QString m_name;
};

// The photo menu: a popup frame under the avatar button with "Upload
// photo" and, while the profile has a photo address, "Remove photo". A
// click outside or Escape closes it, and then it calls `onClose`.
class ProfilePhotoMenu final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ProfilePhotoMenu)

public:
    // Points, fixed.
    static constexpr int padding = 6;
    static constexpr int spacing = 2;
    static constexpr int itemHorizontalPadding = 8;
    static constexpr int itemVerticalPadding = 5;
    static constexpr int gap = 4;
    static constexpr int minimumMenuWidth = 140;

    ProfilePhotoMenu(std::function<void()> onUpload, std::function<void()> onRemove, double scale,
                     QWidget *parent = nullptr);

    QAbstractButton *uploadButton() const { return m_upload; }
    QAbstractButton *removeButton() const { return m_remove; }
    void setShowsRemove(bool shows);
    // Shows the menu with its top leading corner just under `anchor`.
    void popUp(const QWidget &anchor);

    std::function<void()> onClose;

protected:
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void fitContents();

    QAbstractButton *m_upload;
    QAbstractButton *m_remove;
};

// The Account page of the Settings screen: the warning card with its Retry
// while the profile area has a warning; the profile card ("Loading
// profile…" until there is a profile or the load ended, then the avatar
// button and either the name with its Edit link or the name editor, with
// the e-mail line under both); a divider; and the sign-out block with its
// red failure line. Every text and flag follows the screen model; the
// controls only call it. The model must outlive the page (the settings
// screen owns both).
class SettingsAccountPage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsAccountPage)

public:
    static constexpr QStringView editTitle = u"Edit";
    static constexpr QStringView cancelTitle = u"Cancel";
    static constexpr QStringView saveTitle = u"Save";
    static constexpr QStringView savingTitle = u"Saving…";
    static constexpr QStringView signingOutSymbol = u"arrow.triangle.2.circlepath";
    // Points, fixed.
    static constexpr int stackSpacing = 14;
    static constexpr int rowSpacing = 12;
    static constexpr int displaySpacing = 3;
    static constexpr int editingSpacing = 8;
    static constexpr int titleSpacing = 8;
    static constexpr int dividerPadding = 4;
    static constexpr int signOutSpacing = 8;
    static constexpr int progressSpacing = 6;

    SettingsAccountPage(SettingsScreenModel &screen, double scale, QWidget *parent = nullptr);
    ~SettingsAccountPage() override;

    SettingsMessageCard *warningCard() const { return m_warning; }
    SettingsCard *profileCard() const { return m_card; }
    QWidget *profileProgress() const { return m_progress; }
    QWidget *profileContent() const { return m_content; }
    ProfileAvatarButton *avatarButton() const { return m_avatarButton; }
    ProfilePhotoMenu *photoMenu() const { return m_menu; }
    QWidget *displayRow() const { return m_displayRow; }
    QWidget *editorRow() const { return m_editorRow; }
    ElidedLabel *titleLabel() const { return m_title; }
    QPushButton *editButton() const { return m_edit; }
    QLineEdit *nameField() const { return m_field; }
    QPushButton *cancelButton() const { return m_cancel; }
    QPushButton *saveButton() const;
    QLabel *emailLabel() const;
    QWidget *signOutWarningLine() const { return m_signOutWarning; }
    QLabel *signOutWarningLabel() const;
    QPushButton *signOutButton() const { return m_signOut; }

private:
    void refresh();

    SettingsScreenModel &m_screen;
    double m_scale;
    SettingsMessageCard *m_warning = nullptr;
    SettingsCard *m_card = nullptr;
    QWidget *m_progress = nullptr;
    QWidget *m_content = nullptr;
    ProfileAvatarButton *m_avatarButton = nullptr;
    ProfilePhotoMenu *m_menu = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_displayRow = nullptr;
    ElidedLabel *m_title = nullptr;
    QPushButton *m_edit = nullptr;
    QWidget *m_editorRow = nullptr;
    QLineEdit *m_field = nullptr;
    QPushButton *m_cancel = nullptr;
    ProminentButton *m_save = nullptr;
    QWidget *m_saving = nullptr;
    TextLabel *m_email = nullptr;
    QWidget *m_signOutWarning = nullptr;
    TextLabel *m_signOutWarningText = nullptr;
    QPushButton *m_signOut = nullptr;
    bool m_wasEditing = false;
    bool m_editorHadFocus = false;
};

} // namespace corvane
