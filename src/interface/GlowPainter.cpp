#include "interface/GlowPainter.h"

#include "interface/GlowCache.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace GlowPainter {

namespace {

// Widths of three box filters whose succession approximates a Gaussian of the given sigma.
std::array<int, 3> boxWidths(qreal sigma) {
    constexpr int passes = 3;
    const qreal ideal = std::sqrt(12 * sigma * sigma / passes + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const qreal idealCount =
        (12 * sigma * sigma - passes * lower * lower - 4 * passes * lower - 3 * passes) / (-4.0 * lower - 4);
    const int lowerCount = int(std::lround(idealCount));
    std::array<int, 3> widths{};
    for (int pass = 0; pass < passes; ++pass)
        widths[pass] = pass < lowerCount ? lower : upper;
    return widths;
}

// One box pass over a line of samples (stride apart); outside the line counts as transparent.
void boxLine(uchar* line, int count, int stride, int radius, std::vector<int>& scratch) {
    scratch.assign(size_t(count), 0);
    for (int index = 0; index < count; ++index)
        scratch[size_t(index)] = line[index * stride];
    const int width = 2 * radius + 1;
    int sum = 0;
    for (int index = 0; index < std::min(radius, count); ++index)
        sum += scratch[size_t(index)];
    for (int index = 0; index < count; ++index) {
        const int entering = index + radius;
        const int leaving = index - radius - 1;
        if (entering < count)
            sum += scratch[size_t(entering)];
        if (leaving >= 0)
            sum -= scratch[size_t(leaving)];
        line[index * stride] = uchar((sum + width / 2) / width);
    }
}

} // namespace

qreal reach(qreal radius) {
    return std::ceil(1.5 * std::max<qreal>(radius, 0)) + 1;
}

void blurAlpha(QImage& alpha, qreal sigma) {
    if (sigma <= 0.1 || alpha.isNull())
        return;
    std::vector<int> scratch;
    for (const int width : boxWidths(sigma)) {
        const int radius = (width - 1) / 2;
        if (radius <= 0)
            continue;
        for (int y = 0; y < alpha.height(); ++y)
            boxLine(alpha.scanLine(y), alpha.width(), 1, radius, scratch);
        const int stride = int(alpha.bytesPerLine());
        for (int x = 0; x < alpha.width(); ++x)
            boxLine(alpha.bits() + x, alpha.height(), stride, radius, scratch);
    }
}

void paint(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius,
           GlowCache* cache) {
    if (radius <= 0) {
        painter.fillPath(shape, color);
        return;
    }
    const QTransform world = painter.worldTransform();
    const qreal deviceRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal scale = std::max<qreal>(0.05, std::hypot(world.m11(), world.m12())) * deviceRatio;
    const qreal margin = reach(radius);
    const QRectF bounds = shape.boundingRect().adjusted(-margin, -margin, margin, margin);
    GlowCache::Key key{shape, color.rgba(), radius, scale};
    if (cache) {
        if (const QImage* glow = cache->find(key)) {
            painter.drawImage(bounds, *glow);
            return;
        }
    }
    const QSize pixels(std::max(1, int(std::ceil(bounds.width() * scale))),
                       std::max(1, int(std::ceil(bounds.height() * scale))));

    QImage alpha(pixels, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter silhouette(&alpha);
        silhouette.setRenderHint(QPainter::Antialiasing);
        silhouette.scale(scale, scale);
        silhouette.translate(-bounds.topLeft());
        silhouette.fillPath(shape, Qt::black);
    }
    blurAlpha(alpha, radius / 2 * scale);

    QImage glow(pixels, QImage::Format_ARGB32_Premultiplied);
    const QRgb premultiplied = qPremultiply(color.rgba());
    for (int y = 0; y < pixels.height(); ++y) {
        const uchar* source = alpha.constScanLine(y);
        auto* target = reinterpret_cast<QRgb*>(glow.scanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            const uint a = source[x];
            target[x] = qRgba(int(qRed(premultiplied) * a / 255), int(qGreen(premultiplied) * a / 255),
                              int(qBlue(premultiplied) * a / 255), int(qAlpha(premultiplied) * a / 255));
        }
    }
    painter.drawImage(bounds, glow);
    if (cache)
        cache->insert(std::move(key), std::move(glow));
}

} // namespace GlowPainter
