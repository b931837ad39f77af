/*
 * Runs the appcast updater against a small HTTP server on the loopback interface and checks what
 * the user is told. TinyHttpServer plays back canned responses, and RecordingUserDriver writes
 * what the updater reports into a Shown log and keeps the callbacks that end a session.
 * UpdaterUnderTest joins the updater to that log, which both hold through a shared pointer, so it
 * can still be read after the updater is gone. Server, updater and tests share one thread, so
 * requests move on only while a test spins the event loop. A test registers its responses first,
 * then starts the updater, then checks.
 */
#include "TestSupport.h"
#include "platform/AppcastUpdater.h"

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

// Answers each request with the canned response for its path (404 for others) and records the paths.
class TinyHttpServer : public QObject {
public:
    // Port 0 lets the system pick a free port, so parallel test runs don't collide. url() reads
    // the chosen port back, so build addresses with it rather than with a fixed number.
    TinyHttpServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    // Whole raw responses, status line and headers included, keyed by the path exactly as it
    // stands in the request line.
    QHash<QByteArray, QByteArray> responses;
    // Paths whose response is sent one byte at a time, this many milliseconds apart.
    QHash<QByteArray, int> dripIntervals;
    // Paths in order of arrival, including those answered with 404 and the second request of a
    // followed redirect. Tests use its size to prove that a check did or didn't reach the network.
    QList<QByteArray> requestedPaths;

    // The path must bring its own leading slash, since it follows the port directly.
    QUrl url(const QByteArray& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2")
                        .arg(m_server.serverPort())
                        .arg(QString::fromLatin1(path)));
    }

private:
    void serve(QTcpSocket* socket) {
        // A request may arrive in several pieces, so the bytes gather here across readyRead
        // signals. The lambda holds the buffer by shared pointer because it outlives this call.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // The blank line ends the request headers. Until it has arrived the path might be cut
            // short, so nothing is answered yet.
            if (!buffer->contains("\r\n\r\n"))
                return;
            // "GET /appcast.xml HTTP/1.1" splits at spaces into the method, the path and the rest,
            // so index 1 is the path. value() gives an empty array instead of failing when there
            // is no second part.
            const QByteArray path = buffer->split(' ').value(1);
            requestedPaths.append(path);
            const QByteArray response =
                responses.value(path, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
            // A dripped response closes its own connection after the last byte, so this must
            // return before the disconnect below.
            if (dripIntervals.contains(path)) {
                drip(socket, response, dripIntervals.value(path));
                return;
            }
            socket->write(response);
            // Closing waits until the written bytes are sent, so the response isn't cut off. It
            // also marks the end of a body that has no Content-Length.
            socket->disconnectFromHost();
        });
        // Deleting the socket also frees its request buffer and a drip timer still running on it.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    // Sends the headers at once and the body byte by byte, so the client sees a response that has
    // begun properly and keeps making progress. The response must contain the blank line after its
    // headers, because the split is made there.
    void drip(QTcpSocket* socket, const QByteArray& response, int interval) {
        const qsizetype headerEnd = response.indexOf("\r\n\r\n") + 4;
        socket->write(response.left(headerEnd));
        auto rest = std::make_shared<QByteArray>(response.mid(headerEnd));
        // The socket owns the timer, so dripping stops when the client hangs up and the socket is
        // deleted.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, rest, timer] {
            // The connection closes one tick after the last byte, not together with it.
            if (rest->isEmpty()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(rest->left(1));
            rest->remove(0, 1);
        });
        timer->start(interval);
    }

    QTcpServer m_server;
};

// Content-Length is taken from the body, so the size is announced truthfully before the body
// arrives.
QByteArray ok(const QByteArray& body) {
    return "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The location may be a path on the same server, such as /moved.xml, or a full address elsewhere.
// The tests use both.
QByteArray redirect(const QByteArray& location) {
    return "HTTP/1.1 302 Found\r\nLocation: " + location +
           "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// The version goes into the page link, the version element and the download address. With "0.2.0"
// the link ends in releases/0.2.0, which is what the expected line in the tests shows.
QByteArray feedOffering(const QByteArray& version) {
    return "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
           "<link>https://glimmerbay.app/releases/" +
           version + "</link><sparkle:version>" + version +
           "</sparkle:version><enclosure url=\"https://glimmerbay.app/d/" + version +
           ".tar.gz\"/></item></channel></rss>";
}

// What the updater told the user, and the answers it waits for.
struct Shown {
    QStringList lines;
    // One callback for each entry in lines, at the same index. Until a test calls it, the session
    // stays open.
    QList<std::function<void()>> answers;
};

// Answers nothing by itself, so a test decides when a session ends. The updater takes ownership of
// the driver, which is why the log is shared rather than a plain member.
class RecordingUserDriver final : public UpdateUserDriver {
public:
    explicit RecordingUserDriver(std::shared_ptr<Shown> shown)
        : m_shown(std::move(shown)) {}

    void showUpdateFound(const AppcastItem& item, const QString& currentVersion,
                         std::function<void()> done) override {
        // The three texts are filled in by one arg() call, so a percent sign within one of them
        // isn't taken for a placeholder.
        m_shown->lines.append(QStringLiteral("update %1 over %2 at %3")
                                  .arg(item.displayVersion, currentVersion, item.downloadPage().toString()));
        m_shown->answers.append(std::move(done));
    }
    void showUpToDate(const QString& currentVersion, std::function<void()> done) override {
        m_shown->lines.append(QStringLiteral("up to date %1").arg(currentVersion));
        m_shown->answers.append(std::move(done));
    }
    void showUpdaterError(const Error& error, std::function<void()> done) override {
        m_shown->lines.append(QStringLiteral("error %1").arg(error.code));
        m_shown->answers.append(std::move(done));
    }

private:
    std::shared_ptr<Shown> m_shown;
};

// The running version is fixed at 0.1.0, so a feed offering 0.2.0 is an update and one offering
// 0.1.0 is not.
struct UpdaterUnderTest {
    std::shared_ptr<Shown> shown = std::make_shared<Shown>();
    // Held by pointer so that a test can destroy the updater in the middle of a check and still
    // read the log.
    std::unique_ptr<AppcastUpdater> updater;

    explicit UpdaterUnderTest(const QUrl& feed, AppcastUpdater::Limits limits = {}) {
        updater = std::make_unique<AppcastUpdater>(feed, QStringLiteral("0.1.0"),
                                                   std::make_unique<RecordingUserDriver>(shown), limits);
    }
};

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row.
class AppcastUpdaterTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void checksTheFeedAndTellsTheUser_data();
    void checksTheFeedAndTellsTheUser();
    void feedMustBeSecure_data();
    void feedMustBeSecure();
    void checksNeedAStartedIdleUpdater();
    void oversizedOrTricklingFeedEndsTheCheck_data();
    void oversizedOrTricklingFeedEndsTheCheck();
    void quittingDuringACheckEndsItQuietly();
};

// The same feed results are tried in background and on request: an update is shown either way,
// while "up to date" and a failed download are reported only to a user who asked.
void AppcastUpdaterTest::checksTheFeedAndTellsTheUser_data() {
    QTest::addColumn<bool>("userInitiated");
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<QString>("expected"); // empty: the user is not bothered
    const QByteArray newer = ok(feedOffering("0.2.0"));
    const QString found = QStringLiteral("update 0.2.0 over 0.1.0 at https://glimmerbay.app/releases/0.2.0");
    QTest::newRow("newer, background") << false << newer << found;
    QTest::newRow("newer, asked") << true << newer << found;
    QTest::newRow("up to date, background") << false << ok(feedOffering("0.1.0")) << QString();
    QTest::newRow("up to date, asked") << true << ok(feedOffering("0.1.0")) << "up to date 0.1.0";
    // An empty response means the path isn't registered, so the server's 404 answers it.
    QTest::newRow("not found, background") << false << QByteArray() << QString();
    QTest::newRow("not found, asked") << true << QByteArray() << "error 404";
    QTest::newRow("not a feed, asked") << true << ok("<html><body>maintenance</body></html>") << "error -3";
    // The redirect stays on the loopback server, where plain http is accepted, so the check goes
    // on to the moved feed. The next row leaves the machine over plain http and ends in an error.
    QTest::newRow("redirect on this machine") << false << redirect("/moved.xml") << found;
    QTest::newRow("redirect to plain http elsewhere, asked")
        << true << redirect("http://updates.example.com/appcast.xml") << "error -4";
}

void AppcastUpdaterTest::checksTheFeedAndTellsTheUser() {
    QFETCH(bool, userInitiated);
    QFETCH(QByteArray, response);
    QFETCH(QString, expected);
    TinyHttpServer server;
    if (!response.isEmpty())
        server.responses.insert("/appcast.xml", response);
    server.responses.insert("/moved.xml", ok(feedOffering("0.2.0")));
    UpdaterUnderTest subject(server.url("/appcast.xml"));
    AppcastUpdater& updater = *subject.updater;
    updater.startUpdater();
    QVERIFY(updater.canCheckForUpdates());

    if (userInitiated)
        updater.checkForUpdates();
    else
        updater.checkForUpdatesInBackground();
    // The session opens within the call itself, before the event loop has handled any network
    // traffic.
    QVERIFY(updater.sessionInProgress());
    QVERIFY(!updater.canCheckForUpdates());

    if (expected.isEmpty()) {
        // Silence can't be waited for directly, so this waits for the session to end and then
        // checks that nothing was shown.
        QTRY_VERIFY(!updater.sessionInProgress());
        QCOMPARE(subject.shown->lines, QStringList{});
    } else {
        QTRY_COMPARE(subject.shown->lines, QStringList{expected});
        // The session lasts until the user has answered.
        QVERIFY(updater.sessionInProgress());
        subject.shown->answers.first()();
        QVERIFY(!updater.sessionInProgress());
        QVERIFY(updater.canCheckForUpdates());
    }
}

void AppcastUpdaterTest::feedMustBeSecure_data() {
    QTest::addColumn<QString>("feed");
    QTest::newRow("plain http elsewhere") << "http://updates.example.com/appcast.xml";
    QTest::newRow("file") << "file:///tmp/appcast.xml";
    QTest::newRow("no address") << QString();
}

// The address is refused without a request: both checks are judged right after the call, with no
// event loop in between. The background check stays silent, while the requested one reports error
// -1.
void AppcastUpdaterTest::feedMustBeSecure() {
    QFETCH(QString, feed);
    // The braces matter: with parentheses the line would declare a function instead of an object.
    UpdaterUnderTest subject{QUrl(feed)};
    AppcastUpdater& updater = *subject.updater;
    updater.startUpdater();

    updater.checkForUpdatesInBackground();
    QVERIFY(!updater.sessionInProgress());
    QCOMPARE(subject.shown->lines, QStringList{});

    updater.checkForUpdates();
    QCOMPARE(subject.shown->lines, QStringList{QStringLiteral("error -1")});
}

void AppcastUpdaterTest::checksNeedAStartedIdleUpdater() {
    TinyHttpServer server;
    server.responses.insert("/appcast.xml", ok(feedOffering("0.2.0")));
    UpdaterUnderTest subject(server.url("/appcast.xml"));
    AppcastUpdater& updater = *subject.updater;

    // Not started: nothing happens.
    QVERIFY(!updater.canCheckForUpdates());
    updater.checkForUpdates();
    updater.checkForUpdatesInBackground();
    QVERIFY(!updater.sessionInProgress());

    // One session at a time: checks while the user has not answered are ignored.
    updater.startUpdater();
    updater.checkForUpdatesInBackground();
    // The feed has been fetched and the update shown, but the answer is held back, so the session
    // is still open for the next two calls.
    QTRY_COMPARE(subject.shown->lines.size(), 1);
    updater.checkForUpdates();
    updater.checkForUpdatesInBackground();
    QCOMPARE(server.requestedPaths.size(), 1);

    // A late second answer to the first session doesn't end the next one.
    const auto firstAnswer = subject.shown->answers.first();
    firstAnswer();
    updater.checkForUpdates();
    QVERIFY(updater.sessionInProgress());
    // The second session is still waiting for its feed here, so a callback not tied to its own
    // session would end it.
    firstAnswer();
    QVERIFY(updater.sessionInProgress());
    QTRY_COMPARE(subject.shown->lines.size(), 2);
    QCOMPARE(server.requestedPaths.size(), 2);
}

void AppcastUpdaterTest::oversizedOrTricklingFeedEndsTheCheck_data() {
    QTest::addColumn<QByteArray>("response");
    QTest::addColumn<bool>("drips");
    QTest::addColumn<int>("expectedCode");
    // A valid feed padded past the 2000-byte limit of this test.
    const QByteArray large = feedOffering("0.2.0").replace("<channel>", "<channel>" + QByteArray(3000, ' '));
    // Content-Length already gives more than 3000 bytes, so the size is known from the headers.
    QTest::newRow("too large, announced") << ok(large) << false << AppcastUpdater::feedTooLargeErrorCode;
    // Without a Content-Length the body ends when the connection closes, so the excess shows only
    // as the bytes come in.
    QTest::newRow("too large, unannounced") << "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + large << false
                                            << AppcastUpdater::feedTooLargeErrorCode;
    // The feed is over 250 bytes long, well under the size limit, but at 50 ms a byte it would
    // need more than 12 seconds. Only the 600 ms time limit can end this check in time.
    QTest::newRow("a byte at a time")
        << ok(feedOffering("0.2.0")) << true << AppcastUpdater::checkTooSlowErrorCode;
}

void AppcastUpdaterTest::oversizedOrTricklingFeedEndsTheCheck() {
    QFETCH(QByteArray, response);
    QFETCH(bool, drips);
    QFETCH(int, expectedCode);
    TinyHttpServer server;
    server.responses.insert("/appcast.xml", response);
    if (drips)
        server.dripIntervals.insert("/appcast.xml", 50);
    // The limits are 2000 bytes and 600 ms for the whole check. Bytes that keep arriving must not
    // extend the time.
    UpdaterUnderTest subject(server.url("/appcast.xml"), {2000, std::chrono::milliseconds(600)});
    AppcastUpdater& updater = *subject.updater;
    updater.startUpdater();
    updater.checkForUpdates();
    // The 5 second wait leaves room beyond the 600 ms limit, yet is shorter than the full drip, so
    // a check that ignored its limit would fail here.
    QTRY_COMPARE_WITH_TIMEOUT(subject.shown->lines, QStringList{QStringLiteral("error %1").arg(expectedCode)},
                              5000);
    subject.shown->answers.first()();
    QVERIFY(updater.canCheckForUpdates());
}

// The application quits while the feed is still arriving: nothing is shown, nothing is left behind.
void AppcastUpdaterTest::quittingDuringACheckEndsItQuietly() {
    TinyHttpServer server;
    server.responses.insert("/appcast.xml", ok(feedOffering("0.2.0")));
    server.dripIntervals.insert("/appcast.xml", 50);
    UpdaterUnderTest subject(server.url("/appcast.xml"));
    subject.updater->startUpdater();
    subject.updater->checkForUpdates();
    // Once the path is recorded the request has reached the server. The wait after it lets a few
    // body bytes through, so the updater is destroyed in mid-transfer.
    QTRY_COMPARE(server.requestedPaths.size(), 1);
    QTest::qWait(200);
    subject.updater.reset();
    // Gives the event loop time to deliver anything still pending, which would show up in the log
    // or crash.
    QTest::qWait(200);
    QCOMPARE(subject.shown->lines, QStringList{});
}

QTEST_GUILESS_MAIN(AppcastUpdaterTest)
#include "tst_appcastupdater.moc"
