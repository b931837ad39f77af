/*
 * Small stateless helpers that the panel's widgets share for fonts, card backgrounds, outlines and
 * colour mixing. Those that change the painter's settings save and restore them.
 */
#include "interface/ChatPanelPainting.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace ChatPanelPainting {

QFont font(qreal pointSize, QFont::Weight weight) {
    QFont result = QGuiApplication::font();
    // Qt refuses a pixel size of zero or less, hence the floor: 13.6 becomes 14 and 0.2 becomes 1.
    result.setPixelSize(std::max(1, int(std::lround(pointSize))));
    result.setWeight(weight);
    return result;
}

QColor materialColor(ChatPanelColorScheme scheme) {
    return scheme == ChatPanelColorScheme::light ? QColor(246, 246, 248, 250) : QColor(30, 30, 33, 250);
}

void paintTintedGlassBackground(QPainter& painter, const QPainterPath& shape, const QColor& tint,
                                ChatPanelColorScheme scheme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(shape, materialColor(scheme));
    painter.fillPath(shape, tint);
    painter.restore();
}

void strokeOutline(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color) {
    if (color.alpha() == 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 1.0);
    pen.setJoinStyle(Qt::MiterJoin);
    // A stroke is centred on its path, so the path moves in by half the pen's width, and the
    // radius shrinks with it: 12 becomes 11.5.
    painter.strokePath(roundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), std::max(0.0, radius - 0.5)), pen);
    painter.restore();
}

QColor mix(const QColor& from, const QColor& to, qreal fraction) {
    // A fraction outside the range counts as the nearer end, so 1.2 gives the second colour. At
    // 0.25, components 0.2 and 0.6 mix to 0.3.
    const qreal f = std::clamp(fraction, 0.0, 1.0);
    const auto blend = [f](float a, float b) { return float(a + (b - a) * f); };
    return QColor::fromRgbF(blend(from.redF(), to.redF()), blend(from.greenF(), to.greenF()),
                            blend(from.blueF(), to.blueF()), blend(from.alphaF(), to.alphaF()));
}

} // namespace ChatPanelPainting
