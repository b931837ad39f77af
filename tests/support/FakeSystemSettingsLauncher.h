#pragma once

#include "platform/SystemSettingsLauncher.h"

#include <QList>

// Records the settings panes it was asked to open; has every pane unless told otherwise.
class FakeSystemSettingsLauncher final : public SystemSettingsLauncher {
public:
    bool openPane(SystemSettingsPane pane) override {
        openedPanes.append(pane);
        return true;
    }
    bool hasPane(SystemSettingsPane) const override { return hasPanes; }
    QList<SystemSettingsPane> openedPanes;
    bool hasPanes = true;
};
