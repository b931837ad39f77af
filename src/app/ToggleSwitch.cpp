/*
 * Draws an on/off switch whose knob position is an animated number running from 0 (off) to 1 (on).
 * The checked state inherited from QAbstractButton is the truth, and slideKnob() makes the
 * animation follow it, so it has to run after each change of that state. A click arrives through
 * nextCheckState(), outside state through setOnQuietly(). Each animation step asks for a repaint,
 * and paintEvent() derives both the track colour and the knob position from the same progress
 * value.
 */
#include "app/ToggleSwitch.h"

#include "app/SettingsPalette.h"
#include "app/SettingsShapes.h"
#include "interface/PointerCursorView.h"

#include <QPainter>
#include <QSignalBlocker>
#include <QVariantAnimation>

namespace {

constexpr int slideMilliseconds = 150;

} // namespace

ToggleSwitch::ToggleSwitch(const QString& accessibleTitle, bool isOn, QWidget* parent)
    : QAbstractButton(parent)
    , m_knob(new QVariantAnimation(this)) {
    // Must come before setChecked(), which has no effect on a button that is not checkable.
    setCheckable(true);
    setChecked(isOn);
    setAccessibleName(accessibleTitle);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_knob->setDuration(slideMilliseconds);
    m_knob->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_knob, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    slideKnob(false);
    PointerCursorView::attach(*this);
}

void ToggleSwitch::setOnQuietly(bool on) {
    if (on == isChecked())
        return;
    // Holds back this button's own signals, such as toggled(), while the state changes. The
    // animation is a separate object, so its valueChanged still reaches update().
    const QSignalBlocker blocker(this);
    setChecked(on);
    // A hidden switch jumps straight to its new position, so no slide is left to play.
    slideKnob(isVisible());
}

void ToggleSwitch::nextCheckState() {
    QAbstractButton::nextCheckState();
    slideKnob(true);
}

void ToggleSwitch::slideKnob(bool animated) {
    const double target = isChecked() ? 1.0 : 0.0;
    m_knob->stop();
    if (!animated) {
        m_knob->setStartValue(target);
        m_knob->setEndValue(target);
        // With equal start and end values the time is irrelevant; setting it makes the animation
        // evaluate its current value.
        m_knob->setCurrentTime(0);
        update();
        return;
    }
    // Starting from where the knob is now avoids a jump when the switch is flipped mid-slide: at
    // 0.4 on the way to 1, a second click slides from 0.4 back to 0.
    m_knob->setStartValue(m_knob->currentValue().isValid() ? m_knob->currentValue().toDouble() : 1 - target);
    m_knob->setEndValue(target);
    m_knob->start();
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    const double progress = m_knob->currentValue().isValid() ? m_knob->currentValue().toDouble() : 0.0;
    const QRectF track((width() - trackSize.width()) / 2.0, (height() - trackSize.height()) / 2.0,
                       trackSize.width(), trackSize.height());
    QColor fill = SettingsPalette::switchTrack(palette(), progress);
    if (isDown())
        fill = fill.darker(115);
    painter.fillPath(SettingsShapes::capsule(track), fill);

    // The travel is 38 - 2 * 2 - 18 = 16, so the knob's left edge runs from 2 (off) to 18 (on)
    // within the track.
    const qreal travel = track.width() - 2 * knobPadding - knobDiameter;
    const QRectF knob(track.left() + knobPadding + travel * progress,
                      track.top() + (track.height() - knobDiameter) / 2.0, knobDiameter, knobDiameter);
    painter.setPen(QPen(QColor(0, 0, 0, 40), 0.5));
    painter.setBrush(Qt::white);
    painter.drawEllipse(knob);
}
