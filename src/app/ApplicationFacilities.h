#pragma once

#include "app/CompanionAppDelegate.h"

#include <QString>

#include <memory>

class QMenu;

// The real desktop under the application, created once at start and kept until the process ends:
// the clock, the settings store, the notification hub, X11 capture, window list, frontmost application,
// global input and hot keys, the accessibility helper process, the permission prompts, the overlay's
// window system, taskbar presence, the login item, the URL-scheme handler and the desktop's
// appearance preferences. It outlives the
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

    // From now on the application's palette follows the desktop's dark or light colour scheme. Called
    // once the application's style is set (setting a style resets the palette).
    void followDesktopAppearance();

    // Makes this executable the handler of "glimmerbay://" addresses, unless it already is.
    void registerURLSchemeIfNeeded();

    UserDefaults& userDefaults();
    NotificationHub& notifications();

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};
