#pragma once

#include "shared/Clock.h"

#include <QObject>

// A repeating or single-shot timer on a Clock, with the QTimer shape the managers are used to.
class ClockTimer : public QObject {
    Q_OBJECT

public:
    ClockTimer(Clock& clock, QObject* parent = nullptr);
    ~ClockTimer() override;

    void start(Clock::Duration interval, bool repeating = true);
    void stop();
    bool isActive() const { return m_active; }
    Clock::Duration interval() const { return m_interval; }

Q_SIGNALS:
    void timeout();

private:
    void arm();

    Clock& m_clock;
    Clock::Duration m_interval{};
    bool m_repeating = true;
    bool m_active = false;
    Clock::TimerId m_pending = 0;
};
