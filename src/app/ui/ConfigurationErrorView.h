#pragma once

#include <QStringView>
#include <QWidget>

namespace corvane {

// The whole window when the app's configuration is incomplete: a gear, the
// heading, the sentence it was given and a fixed explanation, centred in at
// least 520 by 420 points. No button: there is nothing to retry.
class ConfigurationErrorView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConfigurationErrorView)

public:
    static constexpr QStringView heading = u"Corvane needs configuration";
    static constexpr QStringView explanation = u"This build is missing required application configuration.";

    static constexpr int minimumWidth = 520;
    static constexpr int minimumHeight = 420;
    static constexpr int textWidth = 480;

    explicit ConfigurationErrorView(const QString &message, double scale = 1.0, QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace corvane
