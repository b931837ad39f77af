#pragma once

#include "engine/RemoteAccessibility.h"
#include "platform/AccessibilityHelperProcess.h"
#include "platform/atspi/AtspiAccessibilityPermission.h"
#include "platform/qt/QtScreenProvider.h"
#include "platform/x11/X11FrontmostApplicationMonitor.h"
#include "platform/x11/X11WindowList.h"
#include "shared/BuildConfig.h"
#include "shared/SystemClock.h"

#include <QCoreApplication>

#include <memory>

// The application's side of the accessibility helper on the real desktop, built as the application
// builds it: the helper process started, and the element reads over the X11 window list and the
// frontmost-application monitor.
struct RemoteAccessibilityRig {
    explicit RemoteAccessibilityRig(const QString& helperProgram)
        : helper(clock, helperProgram)
        , windowList(x11)
        , frontmost(x11, QString::fromUtf8(BuildConfig::bundleIdentifier))
        , accessibility(RemoteAccessibility::Dependencies{&helper, &permission, &screens, &windowList,
                                                          &frontmost, QCoreApplication::applicationPid()}) {
        helper.start();
    }

    SystemClock clock;
    AccessibilityHelperProcess helper;
    AtspiAccessibilityPermission permission;
    QtScreenProvider screens;
    std::shared_ptr<X11Connection> x11 = std::make_shared<X11Connection>();
    X11WindowList windowList;
    X11FrontmostApplicationMonitor frontmost;
    RemoteAccessibility accessibility;
};
