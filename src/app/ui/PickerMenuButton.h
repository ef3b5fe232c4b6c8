#pragma once

#include <QList>
#include <QString>
#include <QToolButton>

#include <optional>

class QMenu;

namespace corvane {

// One entry of a picker's menu: a choice (with the id it stands for, none
// for "all") or a divider.
struct PickerMenuItem {
    QString text;
    std::optional<QString> id;
    bool checked = false;
    bool isDivider = false;

    static PickerMenuItem divider() { return PickerMenuItem{.isDivider = true}; }

    friend bool operator==(const PickerMenuItem &, const PickerMenuItem &) = default;
};

// Everything a picker shows, worked out from its contexts without a widget.
struct PickerPresentation {
    QString label;
    QString toolTip; // as it stands: an empty text is an empty tooltip
    bool enabled = false;
    QList<PickerMenuItem> items;

    friend bool operator==(const PickerPresentation &, const PickerPresentation &) = default;
};

// The sidebar's menu button of a picker: borderless, as wide as its column,
// the label at the leading edge on one line (elided at the end) followed by
// a small chevron, and the menu opening on press. Its texts are plain text
// in the widget's own font. The checked choice carries the "checkmark"
// symbol; each choice's action holds its id as data (an invalid QVariant for
// the choice without id). Subclasses present their contexts and act on a
// choice.
class PickerMenuButton : public QToolButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PickerMenuButton)

public:
    static constexpr QStringView checkmarkSymbol = u"checkmark";

    const PickerPresentation &presentation() const { return m_presentation; }
    QString label() const { return m_presentation.label; }
    // The label as drawn at the current width.
    QString displayedLabel() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    explicit PickerMenuButton(QWidget *parent = nullptr);

    void present(PickerPresentation presentation);
    // Called for the chosen menu item's id.
    virtual void choose(const std::optional<QString> &id) = 0;

    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void rebuildMenu();
    QRect labelRect() const;

    QMenu *m_menu = nullptr;
    PickerPresentation m_presentation;
};

} // namespace corvane
