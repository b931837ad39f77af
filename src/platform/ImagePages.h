#pragma once

#include <QtGlobal>

class QImage;

// The memory pages under an image drawn in memory shared with the display server.
namespace ImagePages {
// Gives back every whole page of the image that holds only zero bytes (transparent in a window's
// premultiplied buffer); such a page reads back as zeros, so nothing drawn changes. Only memory shared
// with another process is given back; returns the bytes given back.
qsizetype releaseBlank(const QImage& image);
} // namespace ImagePages
