#pragma once

#include <QColor>
#include <QPalette>

class QWidget;

// A colour that follows the appearance of the widget drawing it: white at one opacity in a dark
// appearance, black at another in a light one. Resolved at every drawing, never stored.
struct AdaptiveColor {
    qreal darkWhiteOpacity;
    qreal lightBlackOpacity;

    QColor resolve(const QPalette& palette) const;
    QColor resolve(const QWidget& widget) const;
};

constexpr AdaptiveColor adaptiveColor(qreal darkWhiteOpacity, qreal lightBlackOpacity) {
    return {darkWhiteOpacity, lightBlackOpacity};
}

// The adaptive colours shared by the settings pages, the tab bar and the onboarding, and the dark
// appearance that the settings window forces. A palette counts as dark when its window colour is dark.
class SettingsPalette {
public:
    static constexpr AdaptiveColor secondaryLabel = adaptiveColor(0.5, 0.5);
    static constexpr AdaptiveColor cardBackground = adaptiveColor(0.05, 0.04);
    static constexpr AdaptiveColor cardBorder = adaptiveColor(0.08, 0.08);
    static constexpr AdaptiveColor dividerLine = adaptiveColor(0.04, 0.06);
    static constexpr AdaptiveColor optionHighlight = adaptiveColor(0.08, 0.07);
    static constexpr AdaptiveColor tabSelection = adaptiveColor(0.12, 0.08);

    static bool isDarkAppearance(const QPalette& palette);
    // The appearance's label colour, the "primary" colour of the views.
    static QColor primary(const QPalette& palette);
    // The system accent colour of the appearance.
    static QColor accent(const QPalette& palette);
    // The platform's red of the appearance (destructive actions).
    static QColor systemRed(const QPalette& palette);
    // A switch's track on its way from off (0) to on (1): a faint primary turning into the accent.
    static QColor switchTrack(const QPalette& palette, double progress);

    // The dark appearance, whatever the desktop's own setting.
    static QPalette darkAppearance();
    // The light appearance: the style's standard palette with tool tips in the panel's light colours
    // rather than the style's pale yellow.
    static QPalette lightAppearance(const QPalette& standard);
};
