/*
 * Owns the application's long-lived objects and ties them to Qt's event loop. The constructor
 * builds the facilities first, then the commands and the delegate that depend on them, and exec()
 * runs the launch steps before entering the loop. Quit commands and termination requests both end
 * in quit(), and the delegate hears of it through aboutToQuit. Messages from the single-instance
 * channel are either login callbacks or requests to reopen.
 */
#include "app/bright_harbourApp.h"

#include "app/ApplicationCommands.h"
#include "app/ApplicationFacilities.h"
#include "app/CompanionAppDelegate.h"
#include "app/InitialToolTipDelayStyle.h"
#include "app/PanelToolTipStyle.h"
#include "backend/SupabaseAuthManager.h"
#include "interface/InterfaceFont.h"
#include "platform/SingleInstanceChannel.h"
#include "platform/linux/UnixSignalTerminationRequests.h"

#include <QApplication>
#include <QIcon>
#include <QUrl>
#include <QWidget>

bright_harbourApp::bright_harbourApp(SingleInstanceChannel& instanceChannel, QObject* parent)
    : QObject(parent)
    , m_facilities(std::make_unique<ApplicationFacilities>())
    , m_commands(
          std::make_unique<ApplicationCommands>(m_facilities->notifications(), m_facilities->userDefaults()))
    , m_terminationRequests(std::make_unique<UnixSignalTerminationRequests>()) {
    // Built in the body because it needs both the facilities and the commands' context menu.
    m_appDelegate =
        std::make_unique<CompanionAppDelegate>(m_facilities->delegateEnvironment(m_commands->contextMenu()));

    // QApplication takes ownership of the style passed to it, so no member keeps it.
    QApplication::setStyle(new PanelToolTipStyle(new InitialToolTipDelayStyle(m_facilities->userDefaults())));
    m_facilities->followDesktopAppearance();
    InterfaceFont::install();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/glimmerbay-icon.svg")));
    QGuiApplication::setQuitOnLastWindowClosed(
        m_appDelegate->applicationShouldTerminateAfterLastWindowClosed());

    connect(&instanceChannel, &SingleInstanceChannel::messageReceived, this,
            &bright_harbourApp::handleInstanceMessage);
    connect(m_commands.get(), &ApplicationCommands::quitRequested, this, &bright_harbourApp::quit);
    connect(m_terminationRequests.get(), &TerminationRequests::terminationRequested, this,
            &bright_harbourApp::quit);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &bright_harbourApp::applicationWillTerminate);
}

bright_harbourApp::~bright_harbourApp() {
    // The delegate's managers hold windows and use the facilities; they go first.
    m_appDelegate.reset();
    // Tasks cancelled by the windows' going end on the next turn of the event loop, which has stopped;
    // give them that turn before the facilities they use go.
    QCoreApplication::processEvents();
    // The commands were built with the facilities' notifications and user defaults, so they have
    // to go before the facilities.
    m_commands.reset();
    m_terminationRequests.reset();
    m_facilities.reset();
}

int bright_harbourApp::exec() {
    m_facilities->registerURLSchemeIfNeeded();
    // Both launch steps run before the event loop starts, so events they queue are handled only
    // once exec() below is running.
    m_appDelegate->applicationWillFinishLaunching();
    m_appDelegate->applicationDidFinishLaunching();
    return QApplication::exec();
}

void bright_harbourApp::handleInstanceMessage(const QString& message) {
    // A plain word parses as a URL without a scheme, so it falls through to the reopen check. A
    // message that matches neither case is ignored.
    const QUrl address(message);
    if (address.scheme().compare(SupabaseAuthManager::callbackScheme, Qt::CaseInsensitive) == 0) {
        SupabaseAuthManager::shared().handleCallbackURL(address);
        return;
    }
    if (message == reopenMessage)
        m_appDelegate->applicationShouldHandleReopen(hasVisibleWindows());
}

void bright_harbourApp::quit() {
    // Only asks the loop to end; the delegate's cleanup follows from aboutToQuit, whichever way
    // the quit began.
    QCoreApplication::quit();
}

void bright_harbourApp::applicationWillTerminate() {
    if (m_hasTerminated)
        return;
    // Set before the call, so the delegate is told at most once even if the signal arrives again
    // during its cleanup.
    m_hasTerminated = true;
    m_appDelegate->applicationWillTerminate();
}

bool bright_harbourApp::hasVisibleWindows() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (const QWidget* window : windows) {
        // The settings window and the chat panel; not the overlay (which the window manager never
        // sees), menus or tool tips.
        const Qt::WindowType type = window->windowType();
        const bool isOrdinary = type == Qt::Window || type == Qt::Dialog || type == Qt::Tool;
        // Qt also reports a minimised window as visible, so that case is excluded separately. With
        // only minimised windows the delegate is told that none is visible.
        if (isOrdinary && window->isVisible() && !window->isMinimized() &&
            !window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint))
            return true;
    }
    return false;
}
