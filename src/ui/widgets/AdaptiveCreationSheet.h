#pragma once

#include "ui/kit/CorvaneLayoutMetrics.h"

#include <QSizeF>
#include <QWidget>

#include <optional>

namespace corvane {

// The size a creation sheet takes, in points: a fixed width and three
// height bounds (the sheet's size hint is the ideal height).
struct AdaptiveCreationSheetSize {
    double width = 0;
    double minimumHeight = 0;
    double idealHeight = 0;
    double maximumHeight = 0;

    friend bool operator==(const AdaptiveCreationSheetSize &, const AdaptiveCreationSheetSize &) = default;
};

// Sizes the new-project, add-idea and new-idea sheets from the screen they
// open on and the interface scale: 560 × 520…760 points times the scale,
// never more than 85 % of the screen's available area.
class AdaptiveCreationSheetModifier final {
public:
    static constexpr double screenShare = 0.85;
    // The area assumed when there is no screen, already reduced.
    static constexpr QSizeF screenlessArea{1224, 765};
    static constexpr double baseWidth = 560;
    static constexpr double baseMinimumHeight = 520;
    static constexpr double baseIdealHeight = 680;
    static constexpr double baseMaximumHeight = 760;

    explicit AdaptiveCreationSheetModifier(CorvaneLayoutMetrics layout) : m_layout(layout) {}

    // The rule itself, for a screen's available size (none without a screen).
    static AdaptiveCreationSheetSize size(std::optional<QSizeF> availableScreenSize, double scale);

    // The size on the primary screen as it is now.
    AdaptiveCreationSheetSize size() const;

    // Puts `content` into an AdaptiveCreationSheet of size() and returns it.
    QWidget *apply(QWidget *content, QWidget *parent = nullptr) const;

    CorvaneLayoutMetrics layout() const { return m_layout; }

private:
    CorvaneLayoutMetrics m_layout;
};

// A creation sheet's frame: the content centred in a fixed width and the
// height bounds, on the window background; a content taller than the sheet
// may grow scrolls.
class AdaptiveCreationSheet final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AdaptiveCreationSheet)

public:
    AdaptiveCreationSheet(QWidget *content, const AdaptiveCreationSheetSize &size, QWidget *parent = nullptr);

    QWidget *content() const { return m_content; }
    AdaptiveCreationSheetSize sheetSize() const { return m_size; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

private:
    QWidget *m_content;
    AdaptiveCreationSheetSize m_size;
};

} // namespace corvane
