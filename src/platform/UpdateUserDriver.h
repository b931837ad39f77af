#pragma once

#include "platform/AppcastItem.h"
#include "shared/Error.h"

#include <QString>

#include <functional>

// What the user sees of an update check; the application shows it (a small dialog). Each call hands
// over `done`, to be called once when the user has answered: the update session lasts until then.
class UpdateUserDriver {
public:
    virtual ~UpdateUserDriver() = default;

    // A newer version than the running one exists; the user may open its download page.
    virtual void showUpdateFound(const AppcastItem& item, const QString& currentVersion,
                                 std::function<void()> done) = 0;
    // After a check the user asked for: nothing newer than the running version.
    virtual void showUpToDate(const QString& currentVersion, std::function<void()> done) = 0;
    // After a check the user asked for: the feed could not be fetched or read.
    virtual void showUpdaterError(const Error& error, std::function<void()> done) = 0;
};
