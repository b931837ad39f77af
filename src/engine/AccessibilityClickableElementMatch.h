#pragma once

#include <QPointF>
#include <QString>

#include <optional>

// The result of snapping a guessed point to a clickable element.
struct AccessibilityClickableElementMatch {
    // Global points: origin at the bottom left of the primary display, y up.
    QPointF centerInAppKitCoordinates;
    QString accessibilityRole;
    // Its title, else its description.
    std::optional<QString> accessibilityTitle;
    // From the guess to the element's frame; 0 when the guess lies inside.
    qreal distanceFromGuessInPoints = 0;

    friend bool operator==(const AccessibilityClickableElementMatch&,
                           const AccessibilityClickableElementMatch&) = default;
};
