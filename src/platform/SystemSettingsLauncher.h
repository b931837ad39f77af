#pragma once

// The desktop's own settings, opened at the place where the user grants what the companion needs.
enum class SystemSettingsPane {
    screenRecording,
    accessibility,
};

class SystemSettingsLauncher {
public:
    virtual ~SystemSettingsLauncher() = default;

    // Opens the desktop's settings at the pane, without waiting for them. False when this desktop has
    // no such pane or its settings could not be started; nothing opens then.
    virtual bool openPane(SystemSettingsPane pane) = 0;
    // Whether this desktop has such a pane to open.
    virtual bool hasPane(SystemSettingsPane pane) const = 0;
};
