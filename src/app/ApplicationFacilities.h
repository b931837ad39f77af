#pragma once

#include "app/CompanionAppDelegate.h"

#include <QString>

#include <memory>

class QMenu;

// The real desktop under the application, created once at start and kept until the process ends:
// the clock, the settings store, the notification hub, X11 capture, window list, frontmost application,
// global input and hot keys, the accessibility helper process, the permission prompts, the overlay's
// window system, taskbar presence, the login item and the URL-scheme handler. It outlives the
// delegate, which it equips.
class ApplicationFacilities {
public:
    // The desktop entry that names the application ("<application id>.desktop").
    static QString desktopFileId();

    ApplicationFacilities();
    ~ApplicationFacilities();
    ApplicationFacilities(const ApplicationFacilities&) = delete;
    ApplicationFacilities& operator=(const ApplicationFacilities&) = delete;

    // Everything the delegate needs; the tray icon carries the given context menu.
    CompanionAppDelegateEnvironment delegateEnvironment(QMenu* statusItemMenu);

    // Makes this executable the handler of "glimmerbay://" addresses, unless it already is.
    void registerURLSchemeIfNeeded();

    UserDefaults& userDefaults();
    NotificationHub& notifications();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
