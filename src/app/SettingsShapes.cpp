/*
 * Paints a filled rounded shape with an inner outline, treating a capsule as the case of the
 * largest radius, and derives fonts from the application's.
 */
#include "app/SettingsShapes.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace SettingsShapes {

void fillAndOutline(QPainter& painter, const QRectF& rect, qreal radius, const QColor& fill,
                    const QColor& outline) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (fill.alpha() > 0)
        painter.fillPath(roundedRect(rect, radius), fill);
    if (outline.alpha() > 0) {
        QPen pen(outline, 1.0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setMiterLimit(10);
        // Moved in by half the pen width: a 100 by 40 rectangle of radius 10 is stroked from 0.5
        // to 99.5 across, at radius 9.5. The clamp keeps a radius below 0.5 from going negative.
        painter.strokePath(roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, radius - 0.5)),
                           pen);
    }
    painter.restore();
}

void fillAndOutlineCapsule(QPainter& painter, const QRectF& rect, const QColor& fill, const QColor& outline) {
    fillAndOutline(painter, rect, std::min(rect.width(), rect.height()) / 2, fill, outline);
}

QFont systemFont(qreal pointSize, QFont::Weight weight) {
    QFont font = QGuiApplication::font();
    // Set in pixels, so the screen's DPI setting does not rescale it: 12.5 becomes 13. The floor
    // of 1 is there because Qt rejects a pixel size of zero.
    font.setPixelSize(std::max(1, int(std::lround(pointSize))));
    font.setWeight(weight);
    return font;
}

} // namespace SettingsShapes
