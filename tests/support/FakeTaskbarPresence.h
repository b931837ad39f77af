/*
 * Keeps the current taskbar setting and a history of the values set, repeats included, so
 * redundant calls are visible.
 */
#pragma once

#include "platform/TaskbarPresence.h"

#include <QList>
#include <QPointer>
#include <QWindow>

// Records the taskbar setting and the windows handed over.
class FakeTaskbarPresence final : public TaskbarPresence {
public:
    bool showsInTaskbar() const override { return m_showsInTaskbar; }
    void setShowsInTaskbar(bool shows) override {
        m_showsInTaskbar = shows;
        changes.append(shows);
    }
    void addWindow(QWindow& window) override { windows.append(&window); }

    QList<bool> changes;
    // An entry turns null when its window is destroyed, but keeps its place.
    QList<QPointer<QWindow>> windows;

private:
    bool m_showsInTaskbar = true;
};
