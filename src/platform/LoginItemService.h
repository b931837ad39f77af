#pragma once

#include "shared/Result.h"

// Starting the application when the user logs in: the desktop's record of it, read afresh at every
// call, and the two changes the settings page makes.
class LoginItemService {
public:
    enum class Status {
        // Nothing asks the desktop to start the application at login.
        notRegistered,
        // The application starts at login.
        enabled,
        // An entry exists but the desktop is told not to use it.
        disabled,
    };

    virtual ~LoginItemService() = default;

    virtual Status status() const = 0;
    virtual Result<void> registerItem() = 0;
    virtual Result<void> unregisterItem() = 0;

    bool isEnabled() const { return status() == Status::enabled; }
};
