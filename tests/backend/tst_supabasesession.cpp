/*
 * Checks how a session is written to JSON and read back, and how the store keeps that JSON as a
 * single secret item. The format tests pass sessions or raw text through toJSON and fromJSON. The
 * store tests run saves, loads and deletes against a fake secret store, whose switches make reads
 * or writes fail or stall, and a fake clock that drives the timeout. The store's calls return
 * tasks, so a test waits on them before it inspects the fake's items.
 */
#include "FakeClock.h"
#include "FakeSecretStore.h"
#include "TestSupport.h"
#include "backend/SupabaseSession.h"
#include "backend/SupabaseSessionStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <qcoro/qcorotask.h>

namespace {

// Text that does not parse yields an invalid QDateTime rather than an error, so a typo in a
// timestamp only shows up later as a failed comparison.
QDateTime utc(const QString& iso) {
    return QDateTime::fromString(iso, Qt::ISODateWithMs).toUTC();
}

// Fills the session by position, so the order here must follow the field order of SupabaseSession;
// two swapped strings would still compile. The default expiry carries a quarter of a second, so
// the store tests also fail if a save and load drop the fraction.
SupabaseSession sessionWith(std::optional<QString> email, std::optional<QString> displayName,
                            QDateTime expiry = utc(QStringLiteral("2026-03-01T12:00:00.250Z"))) {
    return {QStringLiteral("access-1"),
            QStringLiteral("refresh-1"),
            expiry,
            QStringLiteral("user-1"),
            email,
            displayName};
}

// The place where the store is expected to keep its item. Tests use it to read what was saved and
// to plant text before a load.
const FakeSecretStore::Key itemKey{SupabaseSessionStore::service, SupabaseSessionStore::account};

} // namespace

// Qt Test pairs each slot ending in _data with the slot of the same name without the suffix, and
// runs that one once per row.
class SupabaseSessionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void jsonFormWritesFieldNamesAndReferenceDate_data();
    void jsonFormWritesFieldNamesAndReferenceDate();
    void readingIsStrict_data();
    void readingIsStrict();
    void equalityComparesEveryField();
    void storeKeepsOneItemHoldingTheLatestSession();
    void failedSaveKeepsThePreviousSession();
    void unreadableOrUnreachableItemMeansNoSession_data();
    void unreadableOrUnreachableItemMeansNoSession();
    void silentStoreCountsAsUnavailableAfterTheBound();
};

// Dates are expected as seconds counted from 2001-01-01T00:00:00Z, so 00:01:00 on that day becomes
// 60. An absent email or display name is left out of the object, not written as null.
void SupabaseSessionTest::jsonFormWritesFieldNamesAndReferenceDate_data() {
    QTest::addColumn<SupabaseSession>("session");
    QTest::addColumn<QByteArray>("expectedJSON");
    QTest::newRow("one minute after the reference date, no optional fields")
        << sessionWith(std::nullopt, std::nullopt, utc(QStringLiteral("2001-01-01T00:01:00Z")))
        << QByteArray(
               R"({"accessToken":"access-1","accessTokenExpirationDate":60,"refreshToken":"refresh-1",)"
               R"("userIdentifier":"user-1"})");
    QTest::newRow("fraction of a second, both optional fields")
        << sessionWith(QStringLiteral("a@b.c"), QStringLiteral("Ada"),
                       utc(QStringLiteral("2001-01-01T00:00:01.5Z")))
        << QByteArray(R"({"accessToken":"access-1","accessTokenExpirationDate":1.5,"displayName":"Ada",)"
                      R"("email":"a@b.c","refreshToken":"refresh-1","userIdentifier":"user-1"})");
    // 23:59:00 on the last day of 2000 lies 60 seconds before the reference date, so the number
    // must go negative instead of stopping at 0.
    QTest::newRow("before the reference date")
        << sessionWith(QStringLiteral("a@b.c"), std::nullopt, utc(QStringLiteral("2000-12-31T23:59:00Z")))
        << QByteArray(R"({"accessToken":"access-1","accessTokenExpirationDate":-60,"email":"a@b.c",)"
                      R"("refreshToken":"refresh-1","userIdentifier":"user-1"})");
}

void SupabaseSessionTest::jsonFormWritesFieldNamesAndReferenceDate() {
    QFETCH(SupabaseSession, session);
    QFETCH(QByteArray, expectedJSON);
    const QByteArray json = session.toJSON();
    // Comparing parsed documents ignores key order and spacing, which is why compact output needs
    // its own check on the raw bytes.
    QCOMPARE(QJsonDocument::fromJson(json), QJsonDocument::fromJson(expectedJSON));
    QVERIFY2(!json.contains('\n'), "compact output");
    const auto readBack = SupabaseSession::fromJSON(json);
    QVERIFY(readBack);
    QCOMPARE(*readBack, session);
}

void SupabaseSessionTest::readingIsStrict_data() {
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<std::optional<QString>>("email");
    // The base text lacks its closing brace so that more fields can be appended; a non-empty extra
    // therefore has to begin with a comma.
    const auto withFields = [](const char* extra) {
        return QByteArray(
                   R"({"accessToken":"a","refreshToken":"r","accessTokenExpirationDate":10,"userIdentifier":"u")") +
               extra + '}';
    };
    QTest::newRow("required fields only") << withFields("") << true << std::optional<QString>();
    QTest::newRow("null email means absent")
        << withFields(R"(,"email":null)") << true << std::optional<QString>();
    QTest::newRow("unknown keys are ignored")
        << withFields(R"(,"email":"e","other":[1])") << true << std::optional<QString>(QStringLiteral("e"));
    // This row and the next spell out the whole object, because appending fields cannot change or
    // remove a required one.
    QTest::newRow("date as a string")
        << QByteArray(
               R"({"accessToken":"a","refreshToken":"r","accessTokenExpirationDate":"10","userIdentifier":"u"})")
        << false << std::optional<QString>();
    QTest::newRow("refresh token missing")
        << QByteArray(R"({"accessToken":"a","accessTokenExpirationDate":10,"userIdentifier":"u"})") << false
        << std::optional<QString>();
    // A null email reads as absent, but a value of the wrong type rejects the whole session
    // instead of dropping just that field.
    QTest::newRow("email of the wrong type")
        << withFields(R"(,"email":7)") << false << std::optional<QString>();
    QTest::newRow("display name of the wrong type")
        << withFields(R"(,"displayName":{"full":"x"})") << false << std::optional<QString>();
    QTest::newRow("not an object") << QByteArray("[1,2]") << false << std::optional<QString>();
    QTest::newRow("not JSON") << QByteArray("access-1") << false << std::optional<QString>();
}

void SupabaseSessionTest::readingIsStrict() {
    QFETCH(QByteArray, json);
    QFETCH(bool, readable);
    QFETCH(std::optional<QString>, email);
    const auto session = SupabaseSession::fromJSON(json);
    QCOMPARE(session.has_value(), readable);
    // Rows that must be rejected have no fields to compare, so their email column goes unused. In
    // the readable rows the stored 10 means ten seconds past the reference date.
    if (session) {
        QCOMPARE(session->email, email);
        QCOMPARE(session->accessTokenExpirationDate, utc(QStringLiteral("2001-01-01T00:00:10Z")));
    }
}

void SupabaseSessionTest::equalityComparesEveryField() {
    const SupabaseSession base = sessionWith(QStringLiteral("a@b.c"), std::nullopt);
    QCOMPARE(base, sessionWith(QStringLiteral("a@b.c"), std::nullopt));
    QVERIFY(base != sessionWith(QStringLiteral("a@b.c"), QStringLiteral("Ada")));
    QVERIFY(sessionWith(std::nullopt, QStringLiteral("Ada")) !=
            sessionWith(std::nullopt, QStringLiteral("Bea")));
    SupabaseSession later = base;
    // One millisecond is the smallest step a QDateTime holds, so this fails if equality rounds to
    // whole seconds.
    later.accessTokenExpirationDate = base.accessTokenExpirationDate.addMSecs(1);
    QVERIFY(base != later);
}

void SupabaseSessionTest::storeKeepsOneItemHoldingTheLatestSession() {
    FakeSecretStore secrets;
    FakeClock clock;
    // The fakes are declared before the store, so they are destroyed after it; the store goes on
    // using the secret store long after construction.
    SupabaseSessionStore store(secrets, clock, nullptr);
    const SupabaseSession first = sessionWith(QStringLiteral("a@b.c"), std::nullopt);
    SupabaseSession second = sessionWith(std::nullopt, QStringLiteral("Ada"));
    second.accessToken = QStringLiteral("access-2");

    // Saves are started back to back, as a sign-in followed by a refresh does.
    auto saveFirst = store.saveSession(first);
    auto saveSecond = store.saveSession(second);
    // Waiting for the later save alone must be enough. If the earlier one could land last, the
    // item would hold access-1 again.
    QCoro::waitFor(saveSecond);
    QCOMPARE(secrets.items.size(), 1);
    // The item is read straight from the fake first, then through the store, which separates a
    // wrong write from a wrong load.
    QCOMPARE(SupabaseSession::fromJSON(secrets.items.value(itemKey).toUtf8()), std::optional(second));
    QCOMPARE(QCoro::waitFor(store.loadStoredSession()), std::optional(second));

    QCoro::waitFor(store.deleteStoredSession());
    QVERIFY(secrets.items.isEmpty());
    QCOMPARE(QCoro::waitFor(store.loadStoredSession()), std::optional<SupabaseSession>());
    // Deleting again finds nothing and reports nothing.
    QCoro::waitFor(store.deleteStoredSession());
    // Both deletes reach the secret store, including the one that finds no item, hence 2.
    QCOMPARE(secrets.removeCount, 2);
}

void SupabaseSessionTest::failedSaveKeepsThePreviousSession() {
    FakeSecretStore secrets;
    FakeClock clock;
    SupabaseSessionStore store(secrets, clock, nullptr);
    const SupabaseSession stored = sessionWith(QStringLiteral("a@b.c"), std::nullopt);
    QCoro::waitFor(store.saveSession(stored));

    // Writes start failing only after the first save is done, so there is an older item that could
    // be lost.
    secrets.failWrites = true;
    SupabaseSession newer = stored;
    newer.accessToken = QStringLiteral("access-2");
    QCoro::waitFor(store.saveSession(newer));
    // The failed save must not clear the item on its way out; the load below then still returns
    // the session with access-1.
    QCOMPARE(secrets.removeCount, 0);
    QCOMPARE(QCoro::waitFor(store.loadStoredSession()), std::optional(stored));
}

void SupabaseSessionTest::unreadableOrUnreachableItemMeansNoSession_data() {
    QTest::addColumn<QString>("storedText");
    QTest::addColumn<bool>("storeUnavailable");
    QTest::newRow("date stored as a string")
        << QStringLiteral(
               R"({"accessToken":"a","refreshToken":"r","accessTokenExpirationDate":"x","userIdentifier":"u"})")
        << false;
    QTest::newRow("not JSON") << QStringLiteral("garbage") << false;
    // The text in this row is valid, so only the failing read can explain an empty result.
    QTest::newRow("store unreachable")
        << QString::fromUtf8(sessionWith(std::nullopt, std::nullopt).toJSON()) << true;
}

void SupabaseSessionTest::unreadableOrUnreachableItemMeansNoSession() {
    QFETCH(QString, storedText);
    QFETCH(bool, storeUnavailable);
    FakeSecretStore secrets;
    // The item is planted directly in the fake, since saveSession would not produce the unreadable
    // texts.
    secrets.items.insert(itemKey, storedText);
    secrets.failReads = storeUnavailable;
    FakeClock clock;
    SupabaseSessionStore store(secrets, clock, nullptr);
    QCOMPARE(QCoro::waitFor(store.loadStoredSession()), std::optional<SupabaseSession>());
    // A failed load leaves the item for the next save or delete.
    QCOMPARE(secrets.items.value(itemKey), storedText);
    QCOMPARE(secrets.removeCount, 0);
}

void SupabaseSessionTest::silentStoreCountsAsUnavailableAfterTheBound() {
    FakeSecretStore secrets;
    // The held item is a valid session, so an empty result can come only from the timeout.
    secrets.items.insert(itemKey, QString::fromUtf8(sessionWith(std::nullopt, std::nullopt).toJSON()));
    secrets.holdReads();
    FakeClock clock;
    SupabaseSessionStore store(secrets, clock, nullptr);
    auto load = store.loadStoredSession();
    // Stops one millisecond short of the bound, where the load must still be pending. The next
    // single millisecond reaches the bound exactly and ends it.
    clock.advance(SupabaseSessionStore::storeTimeout - std::chrono::milliseconds(1));
    QVERIFY(!load.isReady());
    clock.advance(std::chrono::milliseconds(1));
    QCOMPARE(QCoro::waitFor(load), std::optional<SupabaseSession>());
    // An answer after the bound changes nothing.
    secrets.releaseReads();
    // Runs the event loop for a moment, so that the late answer can arrive before the item count
    // is checked.
    QTest::qWait(20);
    QCOMPARE(secrets.items.size(), 1);
}

QTEST_GUILESS_MAIN(SupabaseSessionTest)
#include "tst_supabasesession.moc"
