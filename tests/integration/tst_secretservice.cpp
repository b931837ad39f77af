// The session item in the real Secret Service (gnome-keyring in the headless desktop).
#include "AwaitTask.h"
#include "TestSupport.h"
#include "backend/SupabaseSessionStore.h"
#include "platform/linux/KeychainSecretStore.h"
#include "shared/SystemClock.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QUuid>

namespace {

// What secret-tool, a client of its own, finds under these attributes.
QString secretToolLookup(const QString& service, const QString& account) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"), {QStringLiteral("lookup"), QStringLiteral("server"), service,
                                               QStringLiteral("user"), account});
    // This blocks for up to 10 s. A failed lookup gives an empty string, which cannot equal the
    // non-empty texts the tests compare it with.
    tool.waitForFinished(10000);
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Counts all matches, because a lookup returns a single secret and would not reveal a second item
// under the same attributes. Without --all the search, too, would stop at one.
int secretToolItemCount(const QString& service, const QString& account) {
    QProcess tool;
    tool.start(QStringLiteral("secret-tool"),
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"), service,
                QStringLiteral("user"), account});
    tool.waitForFinished(10000);
    // Each item starts with its object path in brackets, such as "[/1]".
    static const QRegularExpression itemStart(QStringLiteral("^\\[/"), QRegularExpression::MultilineOption);
    // The multiline option lets ^ match at each line start, so output with the lines "[/1]" and
    // "[/2]" counts as 2.
    return static_cast<int>(QString::fromUtf8(tool.readAllStandardOutput()).count(itemStart));
}

} // namespace

class SecretServiceTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void itemIsReplacedReadAndRemoved();
    void operationsCompleteInTheOrderTheyStarted();
    void sessionLivesUnderItsServiceAndAccount();

private:
    KeychainSecretStore m_store;
    // A new name for each run keeps items left by an earlier run, or written by a parallel one,
    // out of these tests. Id128 gives the 32 hex digits without braces or hyphens.
    const QString m_service =
        QStringLiteral("com.glimmerbay.tests.") + QUuid::createUuid().toString(QUuid::Id128);
};

void SecretServiceTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
}

void SecretServiceTest::itemIsReplacedReadAndRemoved() {
    const QString account = QStringLiteral("current");
    // A missing item is a successful read: value() unwraps the result, and the optional inside it
    // is empty.
    QCOMPARE(TestSupport::awaitTask(m_store.read(m_service, account)).value(), std::optional<QString>());
    QVERIFY(TestSupport::awaitTask(m_store.write(m_service, account, QStringLiteral("{\"v\":1}"))));
    // The second text goes to the same service and account, and its Korean letters also test the
    // encoding on the way in and out.
    QVERIFY(TestSupport::awaitTask(m_store.write(m_service, account, QStringLiteral("{\"v\":\"두 번째\"}"))));
    QCOMPARE(TestSupport::awaitTask(m_store.read(m_service, account)).value(),
             std::optional<QString>(QStringLiteral("{\"v\":\"두 번째\"}")));
    // One item shows that the second write replaced the first and did not add another beside it.
    QCOMPARE(secretToolItemCount(m_service, account), 1);
    QCOMPARE(secretToolLookup(m_service, account), QStringLiteral("{\"v\":\"두 번째\"}"));

    QVERIFY(TestSupport::awaitTask(m_store.remove(m_service, account)));
    QCOMPARE(TestSupport::awaitTask(m_store.read(m_service, account)).value(), std::optional<QString>());
    // The same search found one item above, so zero here means that the item is gone from the
    // service and not just from the store's view.
    QCOMPARE(secretToolItemCount(m_service, account), 0);
    // Removing what is not there is no failure.
    QVERIFY(TestSupport::awaitTask(m_store.remove(m_service, account)));
}

void SecretServiceTest::operationsCompleteInTheOrderTheyStarted() {
    const QString account = QStringLiteral("ordered");
    // The four operations start without waiting for one another, and only the last is awaited.
    // Were the removal to finish last, the read below would find nothing; were the second write
    // last, it would find "B".
    auto first = m_store.write(m_service, account, QStringLiteral("A"));
    auto second = m_store.write(m_service, account, QStringLiteral("B"));
    auto removal = m_store.remove(m_service, account);
    auto third = m_store.write(m_service, account, QStringLiteral("C"));
    QVERIFY(TestSupport::awaitTask(std::move(third)));
    QCOMPARE(TestSupport::awaitTask(m_store.read(m_service, account)).value(),
             std::optional<QString>(QStringLiteral("C")));
    QVERIFY(TestSupport::awaitTask(m_store.remove(m_service, account)));
}

void SecretServiceTest::sessionLivesUnderItsServiceAndAccount() {
    SystemClock clock;
    SupabaseSessionStore sessions(m_store, clock, nullptr);
    // The time is in UTC and on a whole second, so the comparisons do not depend on the local time
    // zone or on fractions of a second.
    const SupabaseSession session{QStringLiteral("access"),
                                  QStringLiteral("refresh"),
                                  QDateTime(QDate(2001, 1, 1), QTime(0, 1), Qt::UTC),
                                  QStringLiteral("user-1"),
                                  QStringLiteral("a@b.c"),
                                  std::nullopt};
    TestSupport::awaitTask(sessions.saveSession(session));
    // The names are spelled out here, not taken from m_service, because they are the fixed place
    // where the store keeps the session. Changing them there makes this lookup come back empty.
    // The deletion below clears the item again.
    QCOMPARE(SupabaseSession::fromJSON(secretToolLookup(QStringLiteral("com.glimmerbay.supabase-session"),
                                                        QStringLiteral("current"))
                                           .toUtf8()),
             std::optional(session));
    QCOMPARE(TestSupport::awaitTask(sessions.loadStoredSession()), std::optional(session));
    TestSupport::awaitTask(sessions.deleteStoredSession());
    QCOMPARE(TestSupport::awaitTask(sessions.loadStoredSession()), std::optional<SupabaseSession>());
}

// No window is shown, so a QCoreApplication is enough to run the event loop.
QTEST_GUILESS_MAIN(SecretServiceTest)
#include "tst_secretservice.moc"
