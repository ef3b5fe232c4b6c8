#pragma once

#include <QStringView>
#include <QWidget>

namespace corvane {

class Spinner;
class TextLabel;

// Stands in for a destination's screen while the workspace context is being
// prepared: a small spinner over "Loading <destination>…", centred in all
// the space it is given. Fixed sizes; the text style follows the scale.
class StartupContentView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StartupContentView)

public:
    static constexpr QStringView loadingPrefix = u"Loading ";
    static constexpr QStringView ellipsis = u"…";

    explicit StartupContentView(const QString &destination, double scale = 1.0, QWidget *parent = nullptr);

    // "Loading My tasks…" for "My tasks".
    static QString loadingText(const QString &destination);
    // The same without the ellipsis, as assistive technology reads it.
    static QString accessibleLoadingText(const QString &destination);
};

} // namespace corvane
