#pragma once

#include "interface/AnimatedValue.h"
#include "interface/GlowCache.h"
#include "interface/TimelineView.h"

#include <QSizeF>

// The small yellow cursor at the start of the composer: the companion cursor at rest, bobbing gently.
// It fades out while the companion is out working and comes back a little after it returns.
//
// Its layout frame is (cursorSize + 4) × 20; the glow and the bobbing reach past that frame, so the
// view is larger by overflowMargin on every side and its owner centres it on the frame.
class FloatingComposerCursorView : public TimelineView {
    Q_OBJECT

public:
    static constexpr qreal frameHeight = 20;
    static constexpr qreal overflowMargin = 10;
    static constexpr double rotationDegrees = -35;

    FloatingComposerCursorView(bool isOutWorking, qreal cursorSize, Clock& clock, QWidget* parent = nullptr);

    static QSizeF frameSize(qreal cursorSize) { return {cursorSize + 4, frameHeight}; }
    // Vertical offset of the bobbing at time t, in points (down is positive).
    static double bobOffset(double time);

    bool isOutWorking() const { return m_isOutWorking; }
    void setOutWorking(bool isOutWorking);
    double presentedOpacity() const;
    qreal cursorSize() const { return m_cursorSize; }

    // Places the view over a layout frame given in its parent's coordinates.
    void placeOver(const QRectF& frame);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_isOutWorking;
    qreal m_cursorSize;
    AnimatedValue m_opacity;
    GlowCache m_glowCache;
};
