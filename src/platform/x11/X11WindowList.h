#pragma once

#include "platform/WindowList.h"
#include "platform/x11/X11Connection.h"
#include "platform/x11/X11TopLevelWindows.h"

#include <memory>

// The X11 stacking order of the root's children, read afresh at every call.
class X11WindowList final : public WindowList {
public:
    explicit X11WindowList(std::shared_ptr<X11Connection> connection);

    QList<WindowInfo> onScreenWindows() const override;

    // The layer a window of these EWMH types (first known one wins) reports; nullopt for the desktop.
    static std::optional<int> layerForTypes(const QList<QByteArray>& typeNames, bool isOverrideRedirect);

private:
    std::shared_ptr<X11Connection> m_connection;
    std::unique_ptr<X11TopLevelWindows> m_windows;
};
