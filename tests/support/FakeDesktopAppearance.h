/*
 * Holds two appearance flags and calls the watchers after a setter has stored its value, so a
 * watcher that reads the flags back sees the new state.
 */
#pragma once

#include "platform/DesktopAppearance.h"

#include <QObject>
#include <QPointer>

#include <utility>
#include <vector>

// Appearance preferences that the test sets; every change is announced to the watchers.
class FakeDesktopAppearance final : public DesktopAppearance {
public:
    bool prefersDarkAppearance() const override { return m_dark; }
    bool prefersReducedMotion() const override { return m_reducedMotion; }
    void watchChanges(QObject* context, std::function<void()> changed) override {
        m_watchers.emplace_back(context, std::move(changed));
    }

    void setDark(bool dark) {
        m_dark = dark;
        // Announced even when the value is the same as before.
        announce();
    }
    void setReducedMotion(bool reduced) {
        m_reducedMotion = reduced;
        announce();
    }

private:
    void announce() {
        for (const auto& [context, changed] : m_watchers) {
            // The pointer clears itself when its object is destroyed, which silences that watcher;
            // one registered without a context is never called.
            if (context)
                changed();
        }
    }

    bool m_dark = false;
    bool m_reducedMotion = false;
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> m_watchers;
};
