/*
 * Finds, measures and draws single-colour glyphs from SVG drawings in the application's resources.
 * Each call builds its resource path from the name and loads the drawing anew, so nothing is kept
 * between calls. A name without a valid drawing gives an empty size and paints nothing.
 */
#include "interface/SymbolImage.h"

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QSvgRenderer>

#include <cmath>

namespace SymbolImage {

namespace {

constexpr qreal designPointSize = 16.0;

QString resourcePath(const QString& name) {
    return QStringLiteral(":/symbols/") + name + QStringLiteral(".svg");
}

} // namespace

bool exists(const QString& name) {
    return QFile::exists(resourcePath(name));
}

QSizeF size(const QString& name, qreal pointSize) {
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid())
        return {};
    // A view box of 16 by 12 asked for at 24 pt is scaled by 1.5 and gives 24 by 18.
    return renderer.viewBoxF().size() * (pointSize / designPointSize);
}

void paint(QPainter& painter, const QRectF& rect, const QString& name, const QColor& color) {
    QSvgRenderer renderer(resourcePath(name));
    if (!renderer.isValid() || rect.isEmpty())
        return;
    QSizeF glyph = renderer.viewBoxF().size();
    glyph.scale(rect.size(), Qt::KeepAspectRatio);
    const QRectF target(rect.center() - QPointF(glyph.width() / 2, glyph.height() / 2), glyph);

    // Drawn black into an image at the device's resolution, then recoloured through its coverage.
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // Rounded up so that a partly covered pixel still has room: a width of 10.5 at scale 1.5 is
    // 15.75, which becomes 16 pixels.
    QImage image(QSize(int(std::ceil(target.width() * scale)), int(std::ceil(target.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return;
    image.fill(Qt::transparent);
    {
        QPainter imagePainter(&image);
        imagePainter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&imagePainter, QRectF(QPointF(0, 0), QSizeF(image.size())));
        // SourceIn keeps the alpha already in the image and takes the colour from the fill, so the
        // drawing's own colours do not matter and its soft edges survive.
        imagePainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        imagePainter.fillRect(image.rect(), color);
    }
    image.setDevicePixelRatio(scale);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

} // namespace SymbolImage
