#pragma once

#include "ui/kit/CorvanePalette.h"
#include "ui/kit/CorvaneType.h"

#include <QFont>
#include <QString>
#include <QToolButton>
#include <QWidget>

#include <optional>

namespace corvane {
class SymbolView;
class TextLabel;
} // namespace corvane

// The small pieces the Codebase screen is drawn with beyond the kit's.
// Main thread only.
namespace corvane::codebaseView {

// The system font at a size in points before scaling.
QFont font(double points, double scale, QFont::Weight weight = QFont::Normal);

// A rectangle filled with a role at an opacity (none: clear), optionally
// rounded and stroked with a second role at its own opacity; its children
// sit on it. The radius and the line width do not scale.
class Fill final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Fill)

public:
    explicit Fill(QWidget *parent = nullptr);

    void setFill(std::optional<ColorRole> role, double opacity = 1.0);
    void setStroke(std::optional<ColorRole> role, double opacity, double radius);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<ColorRole> m_fill;
    double m_fillOpacity = 1.0;
    std::optional<ColorRole> m_stroke;
    double m_strokeOpacity = 1.0;
    double m_radius = 0;
};

// The label of a borderless menu of a fixed width: the text on one line,
// elided at the end (the whole text is then its tooltip), and a small
// chevron. Disabled, it reads in the tertiary colour.
class MenuLabelButton final : public QToolButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MenuLabelButton)

public:
    MenuLabelButton(double scale, QWidget *parent = nullptr);

    QString label() const { return m_label; }
    void setLabel(const QString &label);
    // The label as drawn at the button's width: whole, or cut with "…".
    QString shownLabel() const;
    // Shown while the label fits; an elided label shows itself whole.
    void setMenuToolTip(const QString &toolTip);

    // The width the header gives the menu; it asks for that whatever its
    // label, and never takes more.
    void setPreferredWidth(int width);
    // The width that shows `label` whole beside the chevron.
    int widthShowing(const QString &label) const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // The width the label may take beside the padding and the chevron.
    int labelRoom() const;

    double m_scale;
    int m_preferredWidth = 0;
    QString m_label;
    QString m_menuToolTip;
    bool m_hovered = false;
};

// A centred symbol above a line of text, both in the secondary colour: the
// file pane's empty and undisplayable states.
class SymbolMessage final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SymbolMessage)

public:
    SymbolMessage(double scale, QWidget *parent = nullptr);

    void setContent(const QString &symbol, const QString &text);
    QString symbol() const { return m_symbol; }
    QString text() const;

private:
    QString m_symbol;
    SymbolView *m_symbolView;
    TextLabel *m_label;
};

} // namespace corvane::codebaseView
