#pragma once

#include "RecordingRelay.h"

#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <utility>

// The real application (the release build beside the benchmarks, unless another is named) in the
// headless desktop as a user meets it: signed in against tools/dev-backend and past its onboarding,
// gtk3-widget-factory frontmost, and questions asked through a click on its tray icon and the panel.
// The application is told the address of a loopback relay on a free port, which hands everything on
// to dev-backend and records when the chat requests arrive; where the build's own address can be
// taken (a network namespace of its own) the relay answers there too, for builds that read no address
// from their environment.
class BenchApplication {
public:
    explicit BenchApplication(QString program);
    ~BenchApplication();
    BenchApplication(const BenchApplication&) = delete;
    BenchApplication& operator=(const BenchApplication&) = delete;

    // Whether this runs where the benchmarks can drive the application: inside the headless desktop,
    // with the XTEST extension to press keys. Says why not.
    static bool canRun();
    // Milliseconds on the benchmarks' clock, which starts with the first use.
    static double nowMs();
    // Runs the event loop until the condition holds or the time is up.
    static bool waitUntil(const std::function<bool()>& condition, int timeoutMs);
    static void pause(int milliseconds);
    static bool xdotool(const QStringList& arguments);
    // The shown windows of a process: X11 identifier and frame in root pixels.
    static QList<std::pair<QString, QRect>> shownWindows(qint64 processIdentifier);
    static qint64 activeWindowProcess();

    // dev-backend, the relay, a session in the keyring and the settings of a user past the
    // onboarding, with the extra settings given; then gtk3-widget-factory. Prints why on failure.
    bool prepare(const QVariantMap& extraSettings = {});
    // A session minted by the dev-backend at the port, stored where an application pointed at a local
    // backend reads it, and the settings of a user past the onboarding with the extra settings given.
    // Prints why on failure.
    static bool signInAt(quint16 backendPort, const QVariantMap& extraSettings = {});
    // The settings of a user past the onboarding, with the extra settings given; read at the next launch.
    static void writeSettings(const QVariantMap& extraSettings);
    // Starts the application and waits for its tray icon. Prints why on failure.
    bool launch();
    // Ends the application (SIGTERM, as a logout does).
    void quit();

    qint64 processIdentifier() const { return m_application.processId(); }
    // The accessibility helper the application started, or 0.
    qint64 helperProcessIdentifier() const;
    const RecordingRelay& relay() const { return m_relay; }

    // The user works in gtk3-widget-factory, then clicks the tray icon (a second time when the click
    // closed a panel that a reply left open) and types the question. Prints why on failure.
    bool openPanelAndType(const QString& question);

    // The application's log; reading it runs the event loop once.
    QString log();
    // Log lines with the time each arrived.
    const QList<std::pair<double, QString>>& logLines() const { return m_logLines; }
    // When the first line beginning with start arrived at or after the moment given.
    std::optional<double> lineAfter(const QString& start, double sinceMs) const;
    bool waitForLine(const QString& start, double sinceMs, int timeoutMs);

private:
    bool startBackend();
    bool signIn(const QVariantMap& extraSettings);
    bool startFactory();

    QString m_program;
    QProcess m_backend;
    quint16 m_backendPort = 0;
    RecordingRelay m_relay;
    QProcess m_factory;
    QString m_factoryWindow;
    QProcess m_application;
    QString m_log;
    QList<std::pair<double, QString>> m_logLines;
    std::optional<QRect> m_trayIcon;
};
