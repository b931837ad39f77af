#pragma once

#include "interface/AnimatedValue.h"
#include "shared/ClockTimer.h"
#include "shared/Task.h"

#include <QMarginsF>
#include <QWidget>

class Clock;
class DesktopAppearance;

// A small yellow companion cursor beside the sign-in button that drifts gently and types a message
// into a bubble, holds it, fades it out, pauses and types it again, for as long as it is on screen.
// It takes no clicks. While the desktop asks for less motion it stands still with the whole message
// shown, and it follows that setting as it changes. The cursor and bubble (the content) sit inside
// margins that leave room for the drift and the glow; contentOrigin() is where the content's top left
// lies without drift.
class OnboardingGuideCursor : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cursorSize = 16;
    static constexpr qreal cursorRotationDegrees = -35;
    static constexpr qreal cursorGlowRadius = 8;
    static constexpr qreal spacing = 6;
    static constexpr qreal bubbleTopPadding = 10;
    static constexpr qreal bubbleHorizontalPadding = 12;
    static constexpr qreal bubbleVerticalPadding = 7;
    static constexpr qreal bubbleCornerRadius = 10;
    static constexpr qreal bubbleShadowRadius = 6;
    static constexpr qreal driftX = 12;
    static constexpr qreal driftY = 3;
    static constexpr double fadeDuration = 0.2;

    OnboardingGuideCursor(const QString& message, double delayBetweenCharactersSeconds,
                          double holdFullMessageSeconds, double pauseBeforeRetypingSeconds, Clock& clock,
                          DesktopAppearance* appearance = nullptr, QWidget* parent = nullptr);
    ~OnboardingGuideCursor() override;

    QString message() const { return m_message; }
    int typedCharacterCount() const { return m_typedCharacterCount; }
    // The bubble's text as drawn now (the last typed text while it fades out).
    QString bubbleText() const;
    // The bubble's opacity as drawn now: 0 while nothing is typed, 1 while typing and holding.
    double bubbleOpacity() const;
    // The drift of the content at the clock's current time.
    QPointF driftOffset() const;
    QPointF contentOrigin() const;
    bool isTyping() const { return m_typing.isSet() && !m_typing.isCancelled() && !m_typing.isFinished(); }
    bool isAnimatingFrames() const { return m_frameTimer.isActive(); }
    bool isMotionReduced() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Starts the drift and the typing loop, or with reduced motion shows the whole message still.
    void startMotion();
    void startTyping();
    void setTypedCharacterCount(int count, bool fading);
    QString typedPrefix(int count) const;
    QSizeF bubbleSize(const QString& text) const;
    QMarginsF contentMargins() const;
    double now() const;

    QString m_message;
    double m_delayBetweenCharactersSeconds;
    double m_holdFullMessageSeconds;
    double m_pauseBeforeRetypingSeconds;
    Clock& m_clock;
    DesktopAppearance* m_appearance;
    int m_typedCharacterCount = 0;
    QString m_fadingText;
    AnimatedValue m_bubbleOpacity{0};
    ClockTimer m_frameTimer;
    TaskHandle m_typing;
};
