#pragma once

#include <QImage>
#include <QStringView>
#include <QWidget>

namespace corvane {

// The product logo for the sign-in and onboarding screens: the installed
// CorvaneLogo.png when it decodes, else the application's icon, else the
// "sparkles" symbol drawn at `side` in `color`. The file is read and decoded
// once per run and kept.
QImage corvaneLogoImage(int side, const QColor &symbolColor);

// The running application's icon at `side`, or a null image when it has none.
QImage applicationIconImage(int side);

// A square brand mark of a service the app connects to, at a size the
// caller chooses (no interface scale is applied here); the artwork keeps its
// own colours and is drawn once per size.
class BrandMarkView : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BrandMarkView)

public:
    QSize sizeHint() const override { return {m_side, m_side}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    BrandMarkView(QImage artwork, int side, QStringView accessibleName, QWidget *parent);
    void paintEvent(QPaintEvent *event) override;

private:
    QImage m_artwork;
    int m_side;
};

// The Codex agent's mark, read as "Codex".
class OpenAIChatGPTMarkView final : public BrandMarkView {
    Q_OBJECT
public:
    explicit OpenAIChatGPTMarkView(int side, QWidget *parent = nullptr);
};

// GitHub's mark, read as "GitHub".
class GitHubMarkView final : public BrandMarkView {
    Q_OBJECT
public:
    explicit GitHubMarkView(int side, QWidget *parent = nullptr);
};

} // namespace corvane
