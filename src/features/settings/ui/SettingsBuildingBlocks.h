#pragma once

#include "records/WorkspaceMemberDTO.h"

#include <QFrame>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class MacAvatarView;
class SymbolView;
class TextLabel;

// The pieces every settings page and sheet is built from, so that the pages
// look alike. None keeps state beyond what its caller last gave it. Sizes
// are points; "scaled" ones are multiplied by the interface scale and
// rounded to whole pixels, the others are fixed.

// A rounded card grouping the controls of one topic: its contents stacked
// from the top, at the leading edge, filling the width.
class SettingsCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsCard)

public:
    static constexpr double padding = 18;   // scaled
    static constexpr double spacing = 14;   // scaled
    static constexpr double cornerRadius = 12;

    explicit SettingsCard(double scale = 1.0, QWidget *parent = nullptr);

    // The stack the caller fills.
    QVBoxLayout *contentLayout() const { return m_content; }
    void addWidget(QWidget *widget);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_content;
};

// A label and its value on one line: the label in the secondary colour at
// the leading edge, the value in medium weight at the trailing edge, its
// lines right-aligned when it wraps. Both are plain text.
class SettingsValueRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsValueRow)

public:
    SettingsValueRow(const QString &label, const QString &value, double scale = 1.0, QWidget *parent = nullptr);

    QString label() const;
    QString value() const;
    void setValue(const QString &value);

private:
    TextLabel *m_label;
    TextLabel *m_value;
};

// A warning with its Retry button: an orange symbol, the message wrapped
// onto as many lines as it needs, and a borderless button at the trailing
// edge that reads "Retrying…" and is disabled while busy.
class SettingsMessageCard final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsMessageCard)

public:
    static constexpr QStringView retryTitle = u"Retry";
    static constexpr QStringView retryingTitle = u"Retrying…";
    static constexpr QStringView warningSymbol = u"exclamationmark.triangle";
    static constexpr double padding = 14;  // scaled
    static constexpr double spacing = 12;  // scaled
    static constexpr double cornerRadius = 10;
    static constexpr int symbolSize = 16;

    SettingsMessageCard(const QString &message, const QString &systemImage, bool isBusy,
                        std::function<void()> action, double scale = 1.0, QWidget *parent = nullptr);

    QString message() const;
    void setMessage(const QString &message);
    bool isBusy() const { return m_busy; }
    void setBusy(bool busy);
    QPushButton *retryButton() const { return m_button; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SymbolView *m_symbol;
    TextLabel *m_message;
    QPushButton *m_button;
    std::function<void()> m_action;
    bool m_busy = false;
};

// A member's avatar, 32 points, with the initials of the member's name
// while there is no picture.
class SettingsMemberAvatar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsMemberAvatar)

public:
    static constexpr double size = 32;

    explicit SettingsMemberAvatar(const WorkspaceMemberDTO &member, QWidget *parent = nullptr);

    // The display name when present (even empty), else the e-mail address,
    // else "?".
    static QString avatarName(const WorkspaceMemberDTO &member);

    MacAvatarView *avatar() const { return m_avatar; }

private:
    MacAvatarView *m_avatar;
};

// The busy title of a Save or Submit button: a small spinner, then the text,
// `spacing` points apart (the caller says whether those are scaled). Put it
// inside the button while the work runs; it lets clicks through to the
// button.
QWidget *progressLabel(const QString &text, double spacing, double scale = 1.0, QWidget *parent = nullptr);

// A hidden progressLabel laid over the centre of `button`, which keeps the
// width of the wider of its title and the label with `padding` points
// (scaled) on each side, so that it does not change size while the work
// runs. Returns the label, to show while the work runs.
QWidget *overlayProgress(QPushButton &button, const QString &text, double spacing, double padding, double scale);

// Resizes a sheet to `width` pixels and the height its layout asks for at
// that width.
void fitHeightToWidth(QWidget &sheet, int width);

} // namespace corvane
