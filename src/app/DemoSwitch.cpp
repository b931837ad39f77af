/*
 * Runs an endless on-and-off demonstration while the widget is shown. Showing starts a coroutine
 * that waits on the clock and flips the state; each flip retargets the animated knob value, and a
 * frame timer repaints until the knob has arrived. Hiding cancels the coroutine and stops the
 * timer. Painting only reads the knob's progress at the current time.
 */
#include "app/DemoSwitch.h"

#include "app/SettingsPalette.h"
#include "app/SettingsShapes.h"

#include <QPainter>
#include <QPointer>

DemoSwitch::DemoSwitch(Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_clock(clock)
    , m_frameTimer(clock) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&m_frameTimer, &ClockTimer::timeout, this, &DemoSwitch::onFrame);
}

DemoSwitch::~DemoSwitch() {
    m_loop.cancel();
}

double DemoSwitch::now() const {
    return toSeconds(m_clock.now());
}

double DemoSwitch::knobProgress() const {
    return m_knob.value(now());
}

void DemoSwitch::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startLoop();
}

void DemoSwitch::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    m_loop.cancel();
    m_frameTimer.stop();
}

// The reduced-motion setting is read only here, so a change made while the switch is shown takes
// effect the next time it is shown.
void DemoSwitch::startLoop() {
    m_loop.reset();
    if (m_reduceMotion) {
        setOn(true, false);
        return;
    }
    const QPointer<DemoSwitch> self(this);
    Clock* clock = &m_clock;
    m_loop = TaskHandle::start([self, clock](CancellationToken token) -> QCoro::Task<> {
        // A wait cut short by the view leaving the screen still lets its next step run, unless the
        // view is gone or has started a new loop since.
        const auto owns = [&self, &token] { return self && self->m_loop.token() == token; };
        // One round takes 3 s: from a fresh start the switch turns on at 1.2 s, off at 3.0 s and
        // on again at 4.2 s.
        while (!token.isCancelled()) {
            co_await sleepFor(*clock, seconds(offDuration), token);
            if (!owns())
                co_return;
            self->setOn(true, true);
            co_await sleepFor(*clock, seconds(onDuration), token);
            if (!owns())
                co_return;
            self->setOn(false, true);
        }
    });
}

void DemoSwitch::setOn(bool on, bool animated) {
    m_isOn = on;
    const Animation animation =
        animated ? Animation::timed(TimingCurve::Kind::easeInOut, toggleDuration) : Animation::immediate();
    m_knob.set(on ? 1.0 : 0.0, animation, now());
    // A hidden switch starts no timer, and a running one is left alone. At 60 frames a second, a
    // change of 0.25 s takes about 15 frames.
    if (animated && isVisible() && !m_frameTimer.isActive())
        m_frameTimer.start(seconds(1.0 / 60));
    update();
}

// The update after stopping is needed to draw the knob at its final position.
void DemoSwitch::onFrame() {
    if (!m_knob.isAnimating(now()))
        m_frameTimer.stop();
    update();
}

void DemoSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double progress = knobProgress();
    const QRectF track(QPointF((width() - trackSize.width()) / 2.0, (height() - trackSize.height()) / 2.0),
                       QSizeF(trackSize));
    painter.fillPath(SettingsShapes::capsule(track), SettingsPalette::switchTrack(palette(), progress));

    // The way left for the knob is 38 - 18 - 2 * 2 = 16, so its left edge moves from 2 to 18
    // within the track and is at 10 halfway.
    const qreal travel = track.width() - knobDiameter - 2 * knobPadding;
    const QRectF knob(track.left() + knobPadding + travel * progress,
                      track.top() + (track.height() - knobDiameter) / 2, knobDiameter, knobDiameter);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
}
