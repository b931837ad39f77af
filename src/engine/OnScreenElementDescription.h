#pragma once

#include <QPointF>
#include <QString>

// One clickable element for the prompt.
struct OnScreenElementDescription {
    // At most 40 characters plus an ellipsis.
    QString name;
    // The kind word of its role plus state words ("switch on disabled").
    QString kindDescription;
    // Whole pixels of the screenshot, origin top left.
    QPointF centerInScreenshotPixels;

    friend bool operator==(const OnScreenElementDescription&, const OnScreenElementDescription&) = default;
};
