#pragma once

#include <QScrollArea>

namespace corvane {

// The page frame of the sign-in and e-mail confirmation screens: the fixed
// dark background over the whole window and a column at most 380 points
// wide, centred, padded 20 points at the sides and 48 at the top and
// bottom. The column is at least 560 points high, or as high as the window
// when that is more, so short content sits centred and tall content
// scrolls (without visible scroll bars). Fixed sizes: the interface scale
// does not apply.
class AuthenticationShell final : public QScrollArea {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AuthenticationShell)

public:
    static constexpr int columnWidth = 380;
    static constexpr int sidePadding = 20;
    static constexpr int endPadding = 48;
    static constexpr int minimumColumnHeight = 560;
    static constexpr int minimumShellWidth = 680;
    static constexpr int minimumShellHeight = 540;

    // Takes the content; it lives in the column.
    explicit AuthenticationShell(QWidget *content, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    // The page inside the scroll area that holds the column.
    QWidget *page() const { return widget(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitPage();

    QWidget *m_content;
};

} // namespace corvane
