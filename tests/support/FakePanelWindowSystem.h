#pragma once

#include "platform/PanelWindowSystem.h"

#include <QObject>
#include <QPointer>

// A window system whose compositor the test starts and stops; keeps the regions it was given.
class FakePanelWindowSystem final : public PanelWindowSystem {
public:
    bool compositing = true;
    // Absent: the whole window (never set, or given back).
    std::optional<QRegion> visibleRegion;
    std::optional<QRegion> inputRegion;

    void configurePanelWindow(QWindow&) override {}
    bool isCompositingActive() const override { return compositing; }
    void watchCompositing(QObject* context, std::function<void()> changed) override {
        m_context = context;
        m_changed = std::move(changed);
    }
    void setVisibleRegion(QWindow&, const std::optional<QRegion>& region) override { visibleRegion = region; }
    void setInputRegion(QWindow&, const std::optional<QRegion>& region) override { inputRegion = region; }

    void setCompositing(bool on) {
        compositing = on;
        if (m_context && m_changed)
            m_changed();
    }

private:
    QPointer<QObject> m_context;
    std::function<void()> m_changed;
};
