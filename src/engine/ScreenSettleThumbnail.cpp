/*
 * Reduces a capture to a fixed grid of grey bytes and then compares two such grids byte by byte at
 * the same index to judge whether the picture has settled.
 */
#include "engine/ScreenSettleThumbnail.h"

#include <cstdlib>
#include <cstring>

namespace ScreenSettleThumbnail {

QByteArray fromImage(const QImage& image) {
    if (image.isNull())
        return {};
    // Low interpolation: nearest pixels, as cheap as the comparison needs.
    const QImage grey = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                            .convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    // Uninitialized is enough because the loop writes all 64 bytes of all 40 rows.
    QByteArray bytes(width * height, Qt::Uninitialized);
    for (int row = 0; row < height; ++row)
        std::memcpy(bytes.data() + row * width, grey.constScanLine(row), width);
    return bytes;
}

Comparison isStable(const QByteArray& previous, const QByteArray& current) {
    // The default result is unstable with a fraction of 1.0, and leaving here also keeps the
    // division below from dividing by zero.
    if (previous.size() != current.size() || previous.isEmpty())
        return {};
    qsizetype changed = 0;
    for (qsizetype index = 0; index < current.size(); ++index) {
        const int difference = std::abs(static_cast<int>(static_cast<unsigned char>(previous.at(index))) -
                                        static_cast<int>(static_cast<unsigned char>(current.at(index))));
        if (difference >= changedPixelThreshold)
            ++changed;
    }
    const double fraction = static_cast<double>(changed) / static_cast<double>(current.size());
    // Of 2560 pixels, 10 changed give 0.0039 and count as stable, while 11 give 0.0043 and do not.
    return {fraction < stableChangedFraction, fraction};
}

} // namespace ScreenSettleThumbnail
