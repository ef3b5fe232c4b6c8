#pragma once

#include "ui/kit/CorvanePalette.h"

#include <QPushButton>

namespace corvane {

// A button whose title is drawn in a colour role of the scheme it sits in:
// borderless, the rows' "Connect" and the pages' links (accent) or
// "Disconnect" (red); bordered, the cards' destructive "Remove". Disabled,
// the title takes the tertiary colour. The colour follows a change of
// scheme.
class SettingsTextButton final : public QPushButton {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SettingsTextButton)

public:
    enum class Frame { borderless, bordered };

    SettingsTextButton(const QString &text, ColorRole role, Frame frame, const QFont &font, double scale,
                       QWidget *parent = nullptr);

    ColorRole colorRole() const { return m_role; }
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void updateColors();

    ColorRole m_role;
    Frame m_frame;
    int m_minimumHeight;
    bool m_updating = false;
};

} // namespace corvane
