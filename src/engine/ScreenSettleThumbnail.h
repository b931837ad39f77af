#pragma once

#include <QByteArray>
#include <QImage>
#include <QSize>

// The small grey pictures that tell whether the screen is still changing: a capture at 256 × 160
// drawn into 64 × 40 grey pixels, one byte each, top row first.
namespace ScreenSettleThumbnail {

inline constexpr QSize captureSize{256, 160};
inline constexpr int width = 64;
inline constexpr int height = 40;
// Grey values that differ by this much or more count as a changed pixel.
inline constexpr int changedPixelThreshold = 13;
// Stable while fewer than this fraction of the pixels changed.
inline constexpr double stableChangedFraction = 0.004;

// The 2560 bytes of an image; empty for a null image.
QByteArray fromImage(const QImage& image);

struct Comparison {
    bool stable = false;
    double changedFraction = 1.0;
};

// Unstable when the two differ in length or are empty.
Comparison isStable(const QByteArray& previous, const QByteArray& current);

} // namespace ScreenSettleThumbnail
