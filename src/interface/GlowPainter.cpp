#include "interface/GlowPainter.h"

#include "interface/GlowCache.h"

#include <QPaintDevice>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

// Division of a sum of at most 2^24 by a box width, as a multiplication: exact for these ranges, and
// several times faster than a division per sample.
class BoxAverage {
public:
    explicit BoxAverage(int width)
        : m_width(width)
        , m_inverse(((std::uint64_t(1) << 32) + std::uint64_t(width) - 1) / std::uint64_t(width)) {}
    uchar operator()(int sum) const { return uchar((std::uint64_t(sum + m_width / 2) * m_inverse) >> 32); }

private:
    int m_width;
    std::uint64_t m_inverse;
};

// One box pass along every row; outside the row counts as transparent.
void boxRows(QImage& alpha, int radius, std::vector<uchar>& copy) {
    const int width = alpha.width();
    const BoxAverage average(2 * radius + 1);
    copy.resize(size_t(width));
    for (int y = 0; y < alpha.height(); ++y) {
        uchar* line = alpha.scanLine(y);
        std::copy(line, line + width, copy.begin());
        int sum = 0;
        for (int x = 0; x < std::min(radius, width); ++x)
            sum += copy[size_t(x)];
        for (int x = 0; x < width; ++x) {
            if (x + radius < width)
                sum += copy[size_t(x + radius)];
            if (x - radius - 1 >= 0)
                sum -= copy[size_t(x - radius - 1)];
            line[x] = average(sum);
        }
    }
}

// The same down every column, all columns at once, so that the image is read row by row.
void boxColumns(QImage& alpha, int radius, std::vector<uchar>& copy, std::vector<int>& sums) {
    const int width = alpha.width();
    const int height = alpha.height();
    const BoxAverage average(2 * radius + 1);
    copy.resize(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        std::copy(alpha.constScanLine(y), alpha.constScanLine(y) + width,
                  copy.begin() + qsizetype(y) * width);
    const auto row = [&](int y) { return copy.data() + qsizetype(y) * width; };
    sums.assign(size_t(width), 0);
    for (int y = 0; y < std::min(radius, height); ++y) {
        for (int x = 0; x < width; ++x)
            sums[size_t(x)] += row(y)[x];
    }
    for (int y = 0; y < height; ++y) {
        if (y + radius < height) {
            const uchar* entering = row(y + radius);
            for (int x = 0; x < width; ++x)
                sums[size_t(x)] += entering[x];
        }
        if (y - radius - 1 >= 0) {
            const uchar* leaving = row(y - radius - 1);
            for (int x = 0; x < width; ++x)
                sums[size_t(x)] -= leaving[x];
        }
        uchar* line = alpha.scanLine(y);
        for (int x = 0; x < width; ++x)
            line[x] = average(sums[size_t(x)]);
    }
}

struct Raster {
    QRectF bounds;
    qreal scale = 1;
    QSize pixels;
};

// Where the glow of a shape with these bounds lands, and its size in device pixels.
Raster rasterFor(const QRectF& shapeBounds, qreal scale, qreal radius) {
    const qreal margin = reach(radius);
    const QRectF bounds = shapeBounds.adjusted(-margin, -margin, margin, margin);
    return {bounds, scale,
            QSize(std::max(1, int(std::ceil(bounds.width() * scale))),
                  std::max(1, int(std::ceil(bounds.height() * scale))))};
}

// The shape's silhouette, blurred.
QImage blurredSilhouette(const QPainterPath& shape, const Raster& raster, qreal radius) {
    QImage alpha(raster.pixels, QImage::Format_Alpha8);
    alpha.fill(0);
    {
        QPainter silhouette(&alpha);
        silhouette.setRenderHint(QPainter::Antialiasing);
        silhouette.scale(raster.scale, raster.scale);
        silhouette.translate(-raster.bounds.topLeft());
        silhouette.fillPath(shape, Qt::black);
    }
    blurAlpha(alpha, radius / 2 * raster.scale);
    return alpha;
}

QImage tinted(const QImage& alpha, const QColor& color) {
    QImage glow(alpha.size(), QImage::Format_ARGB32_Premultiplied);
    // One colour at 256 strengths: looked up, not multiplied out for every pixel.
    const QRgb premultiplied = qPremultiply(color.rgba());
    std::array<QRgb, 256> shades{};
    for (uint a = 0; a < shades.size(); ++a)
        shades[a] = qRgba(int(qRed(premultiplied) * a / 255), int(qGreen(premultiplied) * a / 255),
                          int(qBlue(premultiplied) * a / 255), int(qAlpha(premultiplied) * a / 255));
    for (int y = 0; y < alpha.height(); ++y) {
        const uchar* source = alpha.constScanLine(y);
        auto* target = reinterpret_cast<QRgb*>(glow.scanLine(y));
        for (int x = 0; x < alpha.width(); ++x)
            target[x] = shades[source[x]];
    }
    return glow;
}

// Device pixels per unit of the shape, in steps of about 1.5 % (whole scales exactly): a shape that
// grows or shrinks (a bubble popping in, a cursor in flight) blurs again only once per step.
qreal paintScale(const QPainter& painter) {
    constexpr qreal stepsPerDoubling = 48;
    const QTransform world = painter.worldTransform();
    const qreal deviceRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const qreal scale = std::max<qreal>(0.05, std::hypot(world.m11(), world.m12())) * deviceRatio;
    return std::exp2(std::round(std::log2(scale) * stepsPerDoubling) / stepsPerDoubling);
}

// Radii in quarter units, rounded down so that the glow never reaches past where the caller expects.
qreal steppedRadius(qreal radius) {
    return std::floor(radius * 4) / 4;
}

// A glow made by make(), or the one the cache kept for the same key.
template <typename Make> QImage cachedGlow(GlowCache* cache, GlowCache::Key key, Make make) {
    if (cache) {
        if (const QImage* kept = cache->find(key))
            return *kept;
    }
    QImage glow = make();
    if (cache)
        cache->insert(std::move(key), glow);
    return glow;
}

template <typename Make>
void drawGlow(QPainter& painter, GlowCache* cache, GlowCache::Key key, const QRectF& bounds, Make make) {
    painter.drawImage(bounds, cachedGlow(cache, std::move(key), make));
}

// How far, in pixels, the passes of a blur of this sigma carry a pixel along a row.
int blurSupport(qreal sigma) {
    int support = 0;
    for (const int width : boxWidths(sigma))
        support += std::max(0, (width - 1) / 2);
    return support;
}

} // namespace

qreal reach(qreal radius) {
    return std::ceil(1.5 * std::max<qreal>(radius, 0)) + 1;
}

void blurAlpha(QImage& alpha, qreal sigma) {
    if (sigma <= 0.1 || alpha.isNull())
        return;
    std::vector<uchar> copy;
    std::vector<int> sums;
    for (const int width : boxWidths(sigma)) {
        const int radius = (width - 1) / 2;
        if (radius <= 0)
            continue;
        boxRows(alpha, radius, copy);
        boxColumns(alpha, radius, copy, sums);
    }
}

void paint(QPainter& painter, const QPainterPath& shape, const QColor& color, qreal radius,
           GlowCache* cache) {
    radius = steppedRadius(radius);
    if (radius <= 0) {
        painter.fillPath(shape, color);
        return;
    }
    const Raster raster = rasterFor(shape.boundingRect(), paintScale(painter), radius);
    drawGlow(painter, cache, {shape, color.rgba(), radius, raster.scale}, raster.bounds,
             [&] { return tinted(blurredSilhouette(shape, raster, radius), color); });
}

void paintRoundedRect(QPainter& painter, QSizeF size, qreal cornerRadius, const QColor& color, qreal radius,
                      GlowCache* cache) {
    radius = steppedRadius(radius);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(QPointF(0, 0), size), cornerRadius, cornerRadius);
    if (radius <= 0) {
        painter.fillPath(shape, color);
        return;
    }
    const Raster raster = rasterFor(shape.boundingRect(), paintScale(painter), radius);
    drawGlow(painter, cache, {shape, color.rgba(), radius, raster.scale}, raster.bounds, [&] {
        // Between the rounded ends every column of the silhouette is the same, and so is every column of
        // its glow farther than the blur reaches from them. A narrower rectangle, shorter by whole device
        // pixels so that its right end falls on the same fraction of a pixel, is blurred instead, and
        // one of those columns is repeated to make up the width.
        const qreal scale = raster.scale;
        const qreal margin = reach(radius);
        const int blurReach = radius / 2 * scale > 0.1 ? blurSupport(radius / 2 * scale) : 0;
        const int firstPlainColumn = int(std::ceil((margin + cornerRadius) * scale)) + blurReach;
        const qreal narrowest = (firstPlainColumn + blurReach + 2) / scale - margin + cornerRadius;
        const int removed = int(std::floor((size.width() - narrowest) * scale));
        if (removed <= 0)
            return tinted(blurredSilhouette(shape, raster, radius), color);
        QPainterPath narrow;
        narrow.addRoundedRect(QRectF(0, 0, size.width() - removed / scale, size.height()), cornerRadius,
                              cornerRadius);
        // The narrow glow is the same for every width on the same fraction of a pixel (a bubble that
        // widens as its text is typed): kept, it is blurred once.
        const QImage narrowGlow = cachedGlow(cache, {narrow, color.rgba(), radius, scale}, [&] {
            // Counted, not measured again: the same top left, whole pixels fewer.
            const Raster narrowRaster{raster.bounds.adjusted(0, 0, -removed / scale, 0), scale,
                                      raster.pixels - QSize(removed, 0)};
            return tinted(blurredSilhouette(narrow, narrowRaster, radius), color);
        });
        QImage glow(raster.pixels, QImage::Format_ARGB32_Premultiplied);
        const int narrowWidth = narrowGlow.width();
        for (int y = 0; y < glow.height(); ++y) {
            const auto* source = reinterpret_cast<const QRgb*>(narrowGlow.constScanLine(y));
            auto* target = reinterpret_cast<QRgb*>(glow.scanLine(y));
            std::copy(source, source + firstPlainColumn, target);
            std::fill(target + firstPlainColumn, target + firstPlainColumn + removed,
                      source[firstPlainColumn]);
            std::copy(source + firstPlainColumn, source + narrowWidth, target + firstPlainColumn + removed);
        }
        return glow;
    });
}

} // namespace GlowPainter
