/*
 * Runs a clock timer from the show event to the hide event and asks for a repaint at its timeouts;
 * a drawing reads the time from the clock itself, so a late repaint still shows the right moment.
 */
#include "interface/TimelineView.h"

#include "interface/AppearanceTransition.h"

TimelineView::TimelineView(Clock& clock, double minimumInterval, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_minimumInterval(minimumInterval)
    , m_timer(clock) {
    connect(&m_timer, &ClockTimer::timeout, this, [this] {
        AppearanceTransition::contentChanged(*this);
        update();
    });
}

double TimelineView::timelineSeconds() const {
    return toSeconds(m_clock.now());
}

void TimelineView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    m_timer.start(seconds(m_minimumInterval));
}

void TimelineView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_timer.stop();
}
