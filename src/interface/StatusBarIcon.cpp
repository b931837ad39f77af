/*
 * Draws a tilted triangle with a dark rim in an 18 by 18 design space and scales it to whatever
 * rectangle is asked for. The icon engine sends both direct painting and pixmap requests through
 * the same paint function, so the two look alike.
 */
#include "interface/StatusBarIcon.h"

#include "interface/BrandColors.h"

#include <QIconEngine>
#include <QPainter>
#include <QPen>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace StatusBarIcon {

namespace {

constexpr qreal designSize = 18;
constexpr qreal side = 12.6;

// Draws the icon freshly at every requested size, so that it is sharp at any tray height and scale.
class StatusBarIconEngine final : public QIconEngine {
public:
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override {
        StatusBarIcon::paint(*painter, QRectF(rect));
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    // The size is in device pixels already.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode, QIcon::State, qreal scale) override {
        QPixmap pixmap(size);
        // A new pixmap's contents are undefined until filled.
        pixmap.fill(Qt::transparent);
        {
            // The inner scope ends the painter before the pixmap is changed and returned.
            QPainter painter(&pixmap);
            StatusBarIcon::paint(painter, QRectF(QPointF(0, 0), QSizeF(pixmap.size())));
        }
        // Set after painting, so that the drawing above works in plain device pixels and the scale
        // is not applied twice.
        pixmap.setDevicePixelRatio(scale);
        return pixmap;
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return {QSize(16, 16), QSize(18, 18), QSize(22, 22), QSize(24, 24),
                QSize(32, 32), QSize(48, 48), QSize(64, 64)};
    }

    QString key() const override { return QStringLiteral("glimmerbay-status"); }
    // The engine holds no state, so a new one is a full copy.
    QIconEngine* clone() const override { return new StatusBarIconEngine; }
};

} // namespace

QPainterPath designPath() {
    // Vertices at 125°, 245° and 5° from the x axis in y-up terms, around (9, 9).
    const qreal radius = side / std::sqrt(3.0);
    QPainterPath path;
    const qreal angles[] = {125, 245, 5};
    for (int index = 0; index < 3; ++index) {
        const qreal radians = angles[index] * std::numbers::pi / 180;
        // The side over √3 is the distance from centre to corner, about 7.27. The sine is
        // subtracted because the painter's y runs down: the 5° corner lands near (16.25, 8.37).
        const QPointF vertex(9 + radius * std::cos(radians), 9 - radius * std::sin(radians));
        if (index == 0)
            path.moveTo(vertex);
        else
            path.lineTo(vertex);
    }
    path.closeSubpath();
    return path;
}

void paint(QPainter& painter, const QRectF& rect) {
    const qreal extent = std::min(rect.width(), rect.height());
    if (extent <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Centres the largest square that fits, so a wide or tall rectangle does not stretch the
    // triangle.
    painter.translate(rect.center() - QPointF(extent / 2, extent / 2));
    painter.scale(extent / designSize, extent / designSize);
    // The rim stays about one device pixel wide whatever the size.
    const qreal devicePixel = designSize / (extent * painter.device()->devicePixelRatioF());
    // Widths are in design units. At 18 device pixels one pixel is 1 unit and the rim is 1.4;
    // above 28 pixels the minimum of 0.9 takes over and the rim grows with the icon.
    QPen rim(BrandColors::brandBlack(), std::max(1.4 * devicePixel, 0.9));
    rim.setJoinStyle(Qt::RoundJoin);
    painter.setPen(rim);
    painter.setBrush(BrandColors::brandYellow());
    painter.drawPath(designPath());
    painter.restore();
}

QIcon makeStatusBarIconImage() {
    // QIcon takes ownership of the engine.
    return QIcon(new StatusBarIconEngine);
}

} // namespace StatusBarIcon
