#pragma once

#include <QObject>
#include <QString>

#include <memory>

class ApplicationCommands;
class ApplicationFacilities;
class CompanionAppDelegate;
class SingleInstanceChannel;
class TerminationRequests;

// The application itself: it creates the delegate once, offers the application's commands, and drives
// the delegate through launch, reopening and quitting. A later launch of the application reaches it
// through the instance channel: a sign-in callback goes to the sign-in manager, anything else counts
// as reopening. Quitting (the tray menu's Quit, SIGTERM or SIGINT) runs the delegate's quit sequence.
class bright_harbourApp : public QObject {
    Q_OBJECT

public:
    // What a plain second launch hands to the running instance.
    static inline const QString reopenMessage = QStringLiteral("reopen");

    // The channel must be listening already; it outlives the application object.
    explicit bright_harbourApp(SingleInstanceChannel& instanceChannel, QObject* parent = nullptr);
    ~bright_harbourApp() override;

    // Launches, runs the event loop until quit, and returns its exit code.
    int exec();

    CompanionAppDelegate& appDelegate() const { return *m_appDelegate; }

private:
    void handleInstanceMessage(const QString& message);
    void quit();
    void applicationWillTerminate();
    static bool hasVisibleWindows();

    std::unique_ptr<ApplicationFacilities> m_facilities;
    std::unique_ptr<ApplicationCommands> m_commands;
    std::unique_ptr<TerminationRequests> m_terminationRequests;
    std::unique_ptr<CompanionAppDelegate> m_appDelegate;
    bool m_hasTerminated = false;
};
