/*
 * Holds the frontmost application and the own-application flag as plain values for the engine to
 * query. Only activate() emits a signal; the two setters change what a query answers without
 * telling anyone.
 */
#pragma once

#include "platform/FrontmostApplicationMonitor.h"

// The frontmost application as the test sets it; activate() also announces it, as a real change does.
class FakeFrontmostApplicationMonitor final : public FrontmostApplicationMonitor {
    Q_OBJECT

public:
    using FrontmostApplicationMonitor::FrontmostApplicationMonitor;

    std::optional<RunningApplication> frontmostApplication() const override { return m_frontmost; }
    bool isOwnApplicationActive() const override { return m_isOwnApplicationActive; }

    void setFrontmostApplication(std::optional<RunningApplication> application) {
        m_frontmost = std::move(application);
    }
    void setOwnApplicationActive(bool active) { m_isOwnApplicationActive = active; }
    void activate(const RunningApplication& application) {
        // Stored before the signal, so a slot that asks for the frontmost application already gets
        // the new one.
        m_frontmost = application;
        Q_EMIT applicationActivated(application);
    }

private:
    std::optional<RunningApplication> m_frontmost;
    bool m_isOwnApplicationActive = false;
};
