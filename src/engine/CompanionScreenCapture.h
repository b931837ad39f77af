#pragma once

#include <QByteArray>
#include <QRectF>
#include <QString>

// One captured display.
struct CompanionScreenCapture {
    // The JPEG bytes.
    QByteArray imageData;
    // The text that precedes the image in the request.
    QString label;
    // The pointer was inside this display's frame when the capture began.
    bool isCursorScreen = false;
    int displayWidthInPoints = 0;
    int displayHeightInPoints = 0;
    // Global points, origin at the bottom left of the primary display, y up.
    QRectF displayFrame;
    // The pixel size requested for the image.
    int screenshotWidthInPixels = 0;
    int screenshotHeightInPixels = 0;

    friend bool operator==(const CompanionScreenCapture&, const CompanionScreenCapture&) = default;
};
