#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class ProminentButton;
class SettingsScreenModel;
class SettingsTextButton;
class SettingsValueRow;
class TextLabel;

// The Workspace page: one card with the workspace's name (and, for an
// owner, its editor), the name's warning, the user's role, the number of
// repositories and, under a divider, the first of the set-up, workspace and
// repository errors. Every text and flag follows the screen model; the
// controls only call it. The model must outlive the page (the settings
// screen owns both).
class SettingsWorkspacePage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsWorkspacePage)

public:
    // Points, fixed.
    static constexpr int stackSpacing = 14;
    static constexpr int nameRowSpacing = 10;
    static constexpr int nameRowMinimumGap = 12;
    static constexpr int nameFieldMaximumWidth = 260;
    static constexpr int progressSpacing = 6;
    static constexpr int warningSymbolSize = 13;
    static constexpr int warningSpacing = 6;
    // Points, scaled.
    static constexpr double fieldTextInset = 6;

    SettingsWorkspacePage(SettingsScreenModel &screen, double scale, QWidget *parent = nullptr);

    QLabel *nameLabel() const;
    QPushButton *editButton() const;
    QLineEdit *nameField() const { return m_field; }
    QPushButton *cancelButton() const;
    QPushButton *saveButton() const;
    // The spinner and "Saving…" inside the save button.
    QWidget *saveProgress() const { return m_saveProgress; }
    // The name's warning under the row, and the card's last line.
    QWidget *nameWarning() const { return m_nameWarning; }
    QLabel *nameWarningLabel() const;
    QWidget *errorLine() const { return m_errorLine; }
    QLabel *errorLineLabel() const;
    SettingsValueRow *roleRow() const { return m_role; }
    SettingsValueRow *repositoriesRow() const { return m_repositories; }

private:
    void refresh();

    SettingsScreenModel &m_screen;
    double m_scale;
    TextLabel *m_name = nullptr;
    SettingsTextButton *m_edit = nullptr;
    QLineEdit *m_field = nullptr;
    SettingsTextButton *m_cancel = nullptr;
    ProminentButton *m_save = nullptr;
    QWidget *m_saveProgress = nullptr;
    QWidget *m_nameWarning = nullptr;
    TextLabel *m_nameWarningText = nullptr;
    SettingsValueRow *m_role = nullptr;
    SettingsValueRow *m_repositories = nullptr;
    QWidget *m_errorLine = nullptr;
    TextLabel *m_errorLineText = nullptr;
};

} // namespace corvane
