/*
 * Runs the dev backend as a child process and steers it over HTTP on the loopback address. start()
 * has to succeed first, because it reads from the child's output the port that later requests use.
 * The control methods share control(), which turns a failure into an empty result and leaves the
 * reason in m_lastError. followSignInPage() sends its own request, since it expects a redirect and
 * not status 200.
 */
#include "DevBackend.h"

#include "shared/BuildConfig.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <httplib.h>

DevBackend::DevBackend() = default;

DevBackend::~DevBackend() {
    // Gives the child a chance to end by itself; the QProcess destructor alone would kill it at
    // once.
    stop();
}

QString DevBackend::executablePath() {
    const QString overridden = qEnvironmentVariable("GLIMMERBAY_DEV_BACKEND");
    if (!overridden.isEmpty())
        return overridden;
    // Test executables live in build/<preset>/tests.
    return QFileInfo(QCoreApplication::applicationDirPath() +
                     QStringLiteral("/../tools/dev-backend/glimmerbay-dev-backend"))
        .absoluteFilePath();
}

QString DevBackend::anonymousKey() const {
    return QString::fromUtf8(BuildConfig::backendAnonymousKey);
}

bool DevBackend::start(const QStringList& options) {
    // One QProcess runs one child, so a backend from an earlier start() ends first. The new one
    // may have another port, and a base URL read before is then out of date.
    stop();
    // The child's error output goes straight to the test's own, so the text searched for the port
    // below holds standard output only.
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(executablePath(), QStringList{QStringLiteral("--port"), QStringLiteral("0"),
                                                  QStringLiteral("--exit-with-parent")} +
                                          options);
    if (!m_process.waitForStarted(10000)) {
        m_lastError = QStringLiteral("cannot start ") + executablePath() + QStringLiteral(": ") +
                      m_process.errorString();
        return false;
    }
    // Groups count by their opening parenthesis: for port 43121, capture 1 is the whole base URL
    // with its closing slash and capture 2 is "43121".
    static const QRegularExpression listening(
        QStringLiteral("listening on (http://127\\.0\\.0\\.1:(\\d+)/)"));
    QByteArray output;
    // The line can arrive in pieces, so output is collected up to the first line break. The 10 s
    // apply to each wait, not to the whole loop. After a timeout or an early exit, the match below
    // decides.
    while (m_process.state() == QProcess::Running && !output.contains('\n')) {
        if (!m_process.waitForReadyRead(10000))
            break;
        output += m_process.readAllStandardOutput();
    }
    const auto match = listening.match(QString::fromUtf8(output));
    if (!match.hasMatch()) {
        m_lastError = QStringLiteral("the dev backend did not report its port: ") + QString::fromUtf8(output);
        stop();
        return false;
    }
    m_baseURL = QUrl(match.captured(1));
    m_port = match.captured(2).toInt();
    return true;
}

void DevBackend::stop() {
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.terminate();
    // A child that ignores the polite request for 5 s is killed. The second wait lets QProcess
    // notice the end, so that start() can use it again.
    if (!m_process.waitForFinished(5000)) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

bool DevBackend::isRunning() const {
    return m_process.state() == QProcess::Running;
}

std::optional<QByteArray> DevBackend::control(const QString& method, const QString& path,
                                              const QByteArray& body) {
    // A new client for each request, so no connection outlives a restart of the backend. Any
    // method other than "GET" is sent as a POST.
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    const std::string target = path.toStdString();
    httplib::Result result = method == QLatin1String("GET")
                                 ? client.Get(target)
                                 : client.Post(target, body.toStdString(), "application/json");
    if (!result) {
        m_lastError = QStringLiteral("control request %1 %2 failed").arg(method, path);
        return std::nullopt;
    }
    // Only 200 counts as success; even a 204 would be an error here. A success does not clear
    // m_lastError, so it is meaningful only right after a failure.
    if (result->status != 200) {
        m_lastError =
            QStringLiteral("control request %1 %2 answered %3: %4")
                .arg(method, path, QString::number(result->status), QString::fromStdString(result->body));
        return std::nullopt;
    }
    return QByteArray::fromStdString(result->body);
}

bool DevBackend::reset() {
    return control(QStringLiteral("POST"), QStringLiteral("/control/reset")).has_value();
}

bool DevBackend::queueReply(const QString& endpoint, const QJsonObject& reply) {
    return queueReplies(endpoint, QJsonArray{reply});
}

bool DevBackend::queueReplies(const QString& endpoint, const QJsonArray& replies) {
    const QJsonObject body{{QStringLiteral("endpoint"), endpoint}, {QStringLiteral("replies"), replies}};
    return control(QStringLiteral("POST"), QStringLiteral("/control/replies"), QJsonDocument(body).toJson())
        .has_value();
}

QJsonArray DevBackend::requests(const QString& endpoint) {
    const QString path = endpoint.isEmpty() ? QStringLiteral("/control/requests")
                                            : QStringLiteral("/control/requests?endpoint=") + endpoint;
    const auto body = control(QStringLiteral("GET"), path);
    // A failed request and an empty record both give an empty array.
    return body ? QJsonDocument::fromJson(*body).array() : QJsonArray();
}

bool DevBackend::updateSettings(const QJsonObject& settings) {
    return control(QStringLiteral("POST"), QStringLiteral("/control/settings"),
                   QJsonDocument(settings).toJson())
        .has_value();
}

std::optional<QJsonObject> DevBackend::mintSession() {
    const auto body = control(QStringLiteral("POST"), QStringLiteral("/control/session"));
    if (!body)
        return std::nullopt;
    return QJsonDocument::fromJson(*body).object();
}

bool DevBackend::expireAccessTokens() {
    return control(QStringLiteral("POST"), QStringLiteral("/control/expire-access-tokens")).has_value();
}

std::optional<QString> DevBackend::followSignInPage(const QUrl& authorizeURL) {
    httplib::Client client("127.0.0.1", m_port);
    client.set_connection_timeout(5);
    client.set_read_timeout(10);
    // Leaves only the path and query, so the request goes to this backend whatever host the URL
    // names. The client does not follow redirects by default, which is why the Location header can
    // be read below.
    const QByteArray target = authorizeURL.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    const httplib::Result result = client.Get(target.toStdString());
    if (!result || !result->has_header("Location")) {
        m_lastError = QStringLiteral("the sign-in page did not redirect");
        return std::nullopt;
    }
    return QString::fromStdString(result->get_header_value("Location"));
}
