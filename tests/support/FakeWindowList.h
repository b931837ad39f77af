#pragma once

#include "platform/WindowList.h"

// A window list that the test sets; counts the reads.
class FakeWindowList final : public WindowList {
public:
    QList<WindowInfo> onScreenWindows() const override {
        ++m_readCount;
        return m_windows;
    }

    void setWindows(QList<WindowInfo> windows) { m_windows = std::move(windows); }
    int readCount() const { return m_readCount; }

private:
    QList<WindowInfo> m_windows;
    mutable int m_readCount = 0;
};
