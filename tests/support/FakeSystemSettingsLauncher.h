#pragma once

#include "platform/SystemSettingsLauncher.h"

#include <QList>

// Records the settings panes it was asked to open.
class FakeSystemSettingsLauncher final : public SystemSettingsLauncher {
public:
    bool openPane(SystemSettingsPane pane) override {
        openedPanes.append(pane);
        return true;
    }
    QList<SystemSettingsPane> openedPanes;
};
