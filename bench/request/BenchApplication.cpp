/*
 * Runs a desktop application end to end for benchmarks: a backend process, a relay in front of it
 * and a GTK window are started, then the application is launched, its tray icon clicked and a
 * question typed. prepare() comes before launch(), because launch() passes on the relay's port,
 * and launch() comes before openPanelAndType(), because it finds the icon to click. Output of the
 * application is stored with its arrival time in m_logLines, which the line searches read. That
 * output is delivered by the event loop, so waits go through waitUntil() instead of sleeping.
 */
#include "BenchApplication.h"

#include "DesktopCommands.h"
#include "ProcessCpuTime.h"
#include "XTestKeyboard.h"
#include "backend/SupabaseSessionStore.h"
#include "backend/SupabaseTokenResponse.h"
#include "platform/linux/KeychainSecretStore.h"
#include "shared/BuildConfig.h"
#include "shared/DefaultsKeys.h"
#include "shared/SystemClock.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMap>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdio>

namespace {

// Sends the request and lets waitUntil() run the event loop that completes the reply, for at most
// ten seconds. A timeout or an error status has no branch of its own: whatever bytes are there go
// to the decoder, and a body it cannot decode ends as nullopt.
std::optional<SupabaseSession> mintSession(quint16 backendPort) {
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/control/session").arg(backendPort)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = network.post(request, QByteArrayLiteral("{}"));
    BenchApplication::waitUntil([reply] { return reply->isFinished(); }, 10000);
    const auto token = SupabaseTokenResponse::decode(reply->readAll());
    reply->deleteLater();
    if (!token)
        return std::nullopt;
    return token->session(QDateTime::currentDateTimeUtc());
}

} // namespace

BenchApplication::BenchApplication(QString program)
    : m_program(std::move(program)) {
    // The clock starts with its first use, so this puts its zero no later than the construction of
    // this object.
    nowMs();
}

// The application ends first, while the relay and the backend it talks to are still up. The other
// two are killed without a grace period, and the wait after each kill lets the process finish
// before its QProcess member is destroyed.
BenchApplication::~BenchApplication() {
    quit();
    m_factory.kill();
    m_factory.waitForFinished();
    m_backend.kill();
    m_backend.waitForFinished();
}

// An unset variable and an empty one both count as outside the desktop. That test comes first, so
// no XTestKeyboard is constructed there.
bool BenchApplication::canRun() {
    if (qEnvironmentVariableIsEmpty("GLIMMERBAY_HEADLESS_DESKTOP")) {
        std::fprintf(stderr, "run inside the headless desktop: see bench/README.md\n");
        return false;
    }
    if (!XTestKeyboard().isAvailable()) {
        std::fprintf(stderr, "the X server offers no XTEST extension\n");
        return false;
    }
    return true;
}

double BenchApplication::nowMs() {
    return DesktopCommands::nowMs();
}

bool BenchApplication::waitUntil(const std::function<bool()>& condition, int timeoutMs) {
    return DesktopCommands::waitUntil(condition, timeoutMs);
}

void BenchApplication::pause(int milliseconds) {
    DesktopCommands::pause(milliseconds);
}

bool BenchApplication::xdotool(const QStringList& arguments) {
    return DesktopCommands::xdotool(arguments);
}

// Keeps the order of the list it converts; startFactory() takes the first entry.
QList<std::pair<QString, QRect>> BenchApplication::shownWindows(qint64 processIdentifier) {
    QList<std::pair<QString, QRect>> windows;
    for (const DesktopCommands::Window& window : DesktopCommands::shownWindows(processIdentifier))
        windows.append({window.identifier, window.frame});
    return windows;
}

qint64 BenchApplication::activeWindowProcess() {
    return DesktopCommands::activeWindowProcess();
}

// signIn() needs the port that startBackend() reads, so the order is fixed and a failure skips the
// later steps. Processes already started stay up until the destructor ends them.
bool BenchApplication::prepare(const QVariantMap& extraSettings) {
    if (!startBackend() || !signIn(extraSettings))
        return false;
    return startFactory();
}

bool BenchApplication::startBackend() {
    m_backend.setProcessChannelMode(QProcess::SeparateChannels);
    m_backend.start(QStringLiteral(GLIMMERBAY_DEV_BACKEND),
                    {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--exit-with-parent")});
    QString banner;
    // The banner may come in pieces, so text is gathered until a newline shows that the first line
    // is whole. Matching too early could find no address yet.
    waitUntil(
        [&] {
            banner += QString::fromUtf8(m_backend.readAllStandardOutput());
            return banner.contains(u'\n');
        },
        10000);
    const QRegularExpressionMatch listening =
        QRegularExpression(QStringLiteral("listening on http://127.0.0.1:(\\d+)/")).match(banner);
    if (!listening.hasMatch()) {
        std::fprintf(stderr, "dev-backend did not start\n");
        return false;
    }
    m_backendPort = listening.captured(1).toUShort();
    if (!m_relay.listen(0, m_backendPort)) {
        std::fprintf(stderr, "the relay found no free port\n");
        return false;
    }
    // startBackend() succeeds whatever comes of this second address, since launch() tells the
    // application the relay's port through its environment.
    m_relay.listenAlso(static_cast<quint16>(QUrl(QString::fromUtf8(BuildConfig::backendBaseURL)).port()));
    return true;
}

bool BenchApplication::signIn(const QVariantMap& extraSettings) {
    return signInAt(m_backendPort, extraSettings);
}

// Static and given the port, so BenchBackend can sign in against its own backend process without a
// BenchApplication object.
bool BenchApplication::signInAt(quint16 backendPort, const QVariantMap& extraSettings) {
    const std::optional<SupabaseSession> session = mintSession(backendPort);
    if (!session) {
        std::fprintf(stderr, "dev-backend minted no session\n");
        return false;
    }
    KeychainSecretStore secrets;
    SystemClock clock;
    // The application is pointed at a local backend, whose session has an item of its own.
    SupabaseSessionStore store(secrets, clock, nullptr, SupabaseSessionStore::localBackendAccount);
    // Runs an event loop until the save is done, so the secrets, clock and store on this stack
    // frame outlive the coroutine that uses them.
    QCoro::waitFor(store.saveSession(*session));
    writeSettings(extraSettings);
    return true;
}

// Nothing is cleared first: a key that is neither set here nor passed in keeps its value from an
// earlier run.
void BenchApplication::writeSettings(const QVariantMap& extraSettings) {
    QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("glimmerbay"),
                       QStringLiteral("glimmerbay"));
    settings.setValue(DefaultsKeys::hasCompletedFirstRunOnboarding, true);
    settings.setValue(DefaultsKeys::hasCompletedOnboarding, true);
    settings.setValue(DefaultsKeys::hasScreenContentPermission, true);
    // Written last so that a caller can override the three values above by passing the same key.
    for (auto setting = extraSettings.cbegin(); setting != extraSettings.cend(); ++setting)
        settings.setValue(setting.key(), setting.value());
}

bool BenchApplication::startFactory() {
    m_factory.start(QStringLiteral("gtk3-widget-factory"), {});
    QList<std::pair<QString, QRect>> windows;
    // The process must have started before its identifier is used to look for windows. The
    // condition assigns the list as it tests it, so the windows that ended the wait are still at
    // hand below.
    if (!m_factory.waitForStarted() ||
        !waitUntil([&] { return !(windows = shownWindows(m_factory.processId())).isEmpty(); }, 15000)) {
        std::fprintf(stderr, "gtk3-widget-factory showed no window\n");
        return false;
    }
    m_factoryWindow = windows.first().first;
    return true;
}

// Can be called again after quit(): log and icon of the previous run are dropped first, so an old
// icon position cannot end the wait below.
bool BenchApplication::launch() {
    m_log.clear();
    m_logLines.clear();
    m_trayIcon.reset();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("GLIMMERBAY_BACKEND_BASE_URL"),
                       QStringLiteral("http://127.0.0.1:%1/").arg(m_relay.port()));
    m_application.setProcessEnvironment(environment);
    m_application.setProcessChannelMode(QProcess::MergedChannels);
    // The same QProcess serves repeated launches; without this, each launch would add another
    // handler to those already connected.
    QObject::disconnect(&m_application, &QProcess::readyRead, nullptr, nullptr);
    QObject::connect(&m_application, &QProcess::readyRead, &m_application, [this] {
        // Taken before the output is read and shared by the lines of this chunk, so lines that
        // arrive together carry the same time.
        const double at = nowMs();
        const QString chunk = QString::fromUtf8(m_application.readAll());
        m_log += chunk;
        for (const QString& line : chunk.split(u'\n', Qt::SkipEmptyParts))
            m_logLines.append({at, line});
    });
    m_application.start(m_program, {});
    waitUntil(
        [&] {
            log();
            for (const auto& [identifier, frame] : shownWindows(m_application.processId())) {
                // The icon is told from other windows by size and place: at most 32 pixels each
                // way, with its top less than 40 pixels down the screen. A 24 by 24 window at y 4
                // passes, a 400 by 300 panel does not.
                if (frame.width() <= 32 && frame.height() <= 32 && frame.top() < 40)
                    m_trayIcon = frame;
            }
            return m_trayIcon.has_value();
        },
        20000);
    if (!m_trayIcon) {
        std::fprintf(stderr, "no tray icon appeared; the application said:\n%s\n", qPrintable(log()));
        return false;
    }
    return true;
}

// Does nothing when the application is not running, so the destructor can call it after an
// explicit quit(). An application that ignores the request for five seconds is killed.
void BenchApplication::quit() {
    if (m_application.state() == QProcess::NotRunning)
        return;
    m_application.terminate();
    if (!m_application.waitForFinished(5000)) {
        m_application.kill();
        m_application.waitForFinished();
    }
}

qint64 BenchApplication::helperProcessIdentifier() const {
    return ProcessCpuTime::childProcess(m_application.processId(), "glimmerbay-a11y");
}

// Needs a launch() that returned true, as m_trayIcon is filled only then, and a prepare() that set
// m_factoryWindow.
bool BenchApplication::openPanelAndType(const QString& question) {
    xdotool({QStringLiteral("windowactivate"), m_factoryWindow});
    pause(300);
    bool panelOpen = false;
    // A click may close a panel that was open. The active window then belongs to another process,
    // the three seconds run out and the second click opens the panel again.
    for (int click = 0; click < 2 && !panelOpen; ++click) {
        // Without --sync: xdotool waits forever for a move to where the pointer already is.
        xdotool({QStringLiteral("mousemove"), QString::number(m_trayIcon->center().x()),
                 QString::number(m_trayIcon->center().y()), QStringLiteral("click"), QStringLiteral("1")});
        panelOpen = waitUntil([&] { return activeWindowProcess() == m_application.processId(); }, 3000);
    }
    if (!panelOpen) {
        std::fprintf(stderr, "the panel did not open; the application said:\n%s\n", qPrintable(log()));
        return false;
    }
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("5"), question});
    pause(200);
    return true;
}

QString BenchApplication::log() {
    QCoreApplication::processEvents();
    return m_log;
}

// Searches in order of arrival, with the moment itself included: for matching lines at 120 and
// 180, a sinceMs of 150 gives 180. It runs no event loop, so it sees what has been delivered so
// far; waitForLine() repeats it while events are handled.
std::optional<double> BenchApplication::lineAfter(const QString& start, double sinceMs) const {
    for (const auto& [at, line] : m_logLines) {
        if (at >= sinceMs && line.startsWith(start))
            return at;
    }
    return std::nullopt;
}

bool BenchApplication::waitForLine(const QString& start, double sinceMs, int timeoutMs) {
    return waitUntil([&] { return lineAfter(start, sinceMs).has_value(); }, timeoutMs);
}
