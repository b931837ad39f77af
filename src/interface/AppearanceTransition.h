#pragma once

#include "interface/AnimatedValue.h"
#include "shared/ClockTimer.h"

#include <QGraphicsEffect>
#include <QPointer>

class Clock;

// Brings a view in with a fade, optionally growing from a scale about its bottom-left corner. The view
// is drawn through a graphics effect only while the transition runs; the effect goes once it ends. Only
// the part of the view in sight is drawn off screen. A view whose content says when it changes (see
// contentChanged) is drawn off screen once and then only when it changed, not on every frame.
class AppearanceTransition : public QGraphicsEffect {
    Q_OBJECT

public:
    // Starts at once; the transition belongs to the view and ends with it.
    enum class Picture { everyFrame, keptUntilChanged };
    static AppearanceTransition* start(QWidget& view, Clock& clock, const Animation& animation,
                                       qreal initialScale = 1.0, Picture picture = Picture::everyFrame);
    // The content of this widget changed: a transition of it or of a view around it draws it anew.
    static void contentChanged(QWidget& widget);

    double progress() const;

protected:
    void draw(QPainter* painter) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    AppearanceTransition(QWidget& view, Clock& clock, const Animation& animation, qreal initialScale,
                         Picture picture);
    void advance();

    QPointer<QWidget> m_view;
    Clock& m_clock;
    qreal m_initialScale;
    AnimatedValue m_progress;
    ClockTimer m_timer;
    Picture m_pictureKind;
    QPixmap m_picture;
    QRect m_pictureRect;
    bool m_isPictureStale = true;
};
