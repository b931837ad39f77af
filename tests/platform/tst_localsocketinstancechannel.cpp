/*
 * Plays both roles, the running instance and a later one, inside one process and over a real
 * socket file in a temporary folder. A message goes from handOver() through the socket to the
 * listening channel, whose messageReceived signal is counted by a spy made before anything is
 * sent. Arrival needs the event loop, so expected messages are awaited with QTRY_COMPARE. Each
 * test starts with a new folder and so never meets a socket left by another.
 */
#include "TestSupport.h"
#include "platform/linux/LocalSocketInstanceChannel.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

class LocalSocketInstanceChannelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void laterProcessHandsItsMessageToTheRunningOne_data();
    void laterProcessHandsItsMessageToTheRunningOne();
    void oneInstanceListensAtATime();
    void socketLeftByACrashedInstanceIsReplaced();
    void silentConnectionIsClosed_data();
    void silentConnectionIsClosed();

private:
    // Both roles must be given the same path, as it is all that lets them find each other.
    QString serverPath() const { return m_folder->filePath(LocalSocketInstanceChannel::serverFileName()); }

    std::unique_ptr<QTemporaryDir> m_folder;
};

void LocalSocketInstanceChannelTest::init() {
    m_folder = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folder->isValid());
}

void LocalSocketInstanceChannelTest::laterProcessHandsItsMessageToTheRunningOne_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("delivered");
    QTest::newRow("sign-in callback")
        << QStringLiteral("glimmerbay://auth-callback?code=4f2a&state=x%20y") << true;
    QTest::newRow("non-Latin text") << QStringLiteral("glimmerbay://auth-callback?error_description=거부됨")
                                    << true;
    QTest::newRow("a line break would split the message") << QStringLiteral("one\ntwo") << false;
    // A text of exactly maximumMessageSize characters is already refused, so the longest that
    // passes is shorter than that.
    QTest::newRow("larger than a message may be")
        << QString(LocalSocketInstanceChannel::maximumMessageSize, u'x') << false;
}

void LocalSocketInstanceChannelTest::laterProcessHandsItsMessageToTheRunningOne() {
    QFETCH(QString, message);
    QFETCH(bool, delivered);
    LocalSocketInstanceChannel running(serverPath());
    QVERIFY(running.listen());
    QSignalSpy received(&running, &SingleInstanceChannel::messageReceived);

    LocalSocketInstanceChannel later(serverPath());
    QCOMPARE(later.handOver(message), delivered);
    if (delivered) {
        QTRY_COMPARE(received.count(), 1);
        QCOMPARE(received.first().first().toString(), message);
    } else {
        // With no message expected there is nothing to wait for, so the loop runs for 50 ms to let
        // a wrongly sent one show up before the count.
        QTest::qWait(50);
        QCOMPARE(received.count(), 0);
    }
    // The socket is the user's alone.
    QCOMPARE(QFile::permissions(serverPath()) &
                 (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());
}

void LocalSocketInstanceChannelTest::oneInstanceListensAtATime() {
    LocalSocketInstanceChannel nobody(serverPath());
    QVERIFY(!nobody.handOver(QStringLiteral("glimmerbay://auth-callback?code=1")));

    LocalSocketInstanceChannel first(serverPath());
    QVERIFY(first.listen());
    // Failing to listen doesn't stop a channel from sending: the same object goes on to hand over
    // two messages, which must arrive in order.
    LocalSocketInstanceChannel second(serverPath());
    QVERIFY(!second.listen());
    QSignalSpy received(&first, &SingleInstanceChannel::messageReceived);
    QVERIFY(second.handOver(QStringLiteral("a")));
    QVERIFY(second.handOver(QStringLiteral("b")));
    QTRY_COMPARE(received.count(), 2);
    QCOMPARE(received.at(1).first().toString(), QStringLiteral("b"));
}

void LocalSocketInstanceChannelTest::socketLeftByACrashedInstanceIsReplaced() {
    // A bound socket file that nobody listens on any more.
    const int descriptor = socket(AF_UNIX, SOCK_STREAM, 0);
    QVERIFY(descriptor >= 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(serverPath());
    // qstrncpy cuts a path that is too long for sun_path and still terminates it. The socket would
    // then lie elsewhere, and the exists check below would fail.
    qstrncpy(address.sun_path, path.constData(), sizeof(address.sun_path));
    QCOMPARE(bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // Closing a bound Unix socket leaves its file in place, which is the state a crash leaves
    // behind.
    close(descriptor);
    QVERIFY(QFile::exists(serverPath()));

    LocalSocketInstanceChannel restarted(serverPath());
    QVERIFY(restarted.listen());
    QSignalSpy received(&restarted, &SingleInstanceChannel::messageReceived);
    QVERIFY(LocalSocketInstanceChannel(serverPath()).handOver(QStringLiteral("hello")));
    QTRY_COMPARE(received.count(), 1);
}

void LocalSocketInstanceChannelTest::silentConnectionIsClosed_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("half a line") << QByteArray("glimmerbay://auth-call");
}

void LocalSocketInstanceChannelTest::silentConnectionIsClosed() {
    QFETCH(QByteArray, sent);
    // Allows a connection 100 ms to finish its message, which keeps the test short.
    LocalSocketInstanceChannel running(serverPath(), nullptr, std::chrono::milliseconds(100));
    QVERIFY(running.listen());
    QSignalSpy received(&running, &SingleInstanceChannel::messageReceived);
    QLocalSocket peer;
    peer.connectToServer(serverPath());
    QVERIFY(peer.waitForConnected(2000));
    // Waiting for written bytes reports failure when there are none to write, so the row that
    // sends nothing skips it.
    if (!sent.isEmpty()) {
        peer.write(sent);
        QVERIFY(peer.waitForBytesWritten(2000));
    }
    // The peer never disconnects by itself, so this state shows that the channel closed the
    // connection. The half line must be dropped, not delivered as a message.
    QTRY_COMPARE(peer.state(), QLocalSocket::UnconnectedState);
    QCOMPARE(received.count(), 0);
    // The channel still takes the next message.
    QVERIFY(LocalSocketInstanceChannel(serverPath()).handOver(QStringLiteral("glimmerbay://x")));
    QTRY_COMPARE(received.count(), 1);
}

QTEST_GUILESS_MAIN(LocalSocketInstanceChannelTest)
#include "tst_localsocketinstancechannel.moc"
