// Reading the element list ahead of a question: when the engine starts, when an application becomes
// active and when the chat panel opens or the user types, the helper is asked to read what the
// question will read; never more often than once a second (once in three while typing), never
// during a question, and never without accessibility.
#include "PipelineFixture.h"
#include "engine/RemoteAccessibility.h"

#include <QJsonArray>
#include <QTest>

namespace {

int readAheadRequests(const InProcessAccessibilityHelper& helper) {
    int count = 0;
    for (const InProcessAccessibilityHelper::Request& request : helper.requests) {
        if (request.operation == QLatin1String("readElementsAhead"))
            ++count;
    }
    return count;
}

} // namespace

class ElementReadAheadTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void startAndActivationReadAhead();
    void thePanelReadsAheadAtMostOnceASecond_data();
    void thePanelReadsAheadAtMostOnceASecond();
    void nothingIsReadAheadWithoutAccessibility();

private:
    DevBackend m_backend;
};

void ElementReadAheadTest::initTestCase() {
    QVERIFY2(m_backend.start(), qPrintable(m_backend.lastError()));
}

void ElementReadAheadTest::startAndActivationReadAhead() {
    PipelineFixture fixture(m_backend);
    CompanionManager& manager = fixture.makePipeline();
    manager.startCompanion();
    // The application in front at the start, on the display under the pointer, in its pixels.
    QTRY_COMPARE(readAheadRequests(fixture.helper), 1);
    const InProcessAccessibilityHelper::Request& request = fixture.helper.requests.last();
    QCOMPARE(request.arguments.value(QStringLiteral("processIdentifiers")).toArray(),
             QJsonArray{PipelineFixture::applicationProcess});
    QCOMPARE(request.arguments.value(QStringLiteral("screenshotSize")).toArray(), (QJsonArray{1024, 576}));
    QCOMPARE(request.budget, RemoteAccessibility::readAheadBudget);

    // Another application becomes active a moment later, then once more after a second.
    const RunningApplication other{200, QStringLiteral("org.example.Other"), QStringLiteral("Other")};
    fixture.frontmost.activate(other);
    QCOMPARE(readAheadRequests(fixture.helper), 1);
    fixture.clock.advanceSeconds(1.0);
    fixture.frontmost.activate(other);
    QTRY_COMPARE(readAheadRequests(fixture.helper), 2);
    QCOMPARE(fixture.helper.requests.last().arguments.value(QStringLiteral("processIdentifiers")).toArray(),
             (QJsonArray{200, PipelineFixture::applicationProcess}));
}

void ElementReadAheadTest::thePanelReadsAheadAtMostOnceASecond_data() {
    using Moment = CompanionManager::ReadAheadMoment;
    QTest::addColumn<Moment>("moment");
    QTest::addColumn<double>("after");
    QTest::addColumn<int>("expectedRequests");

    QTest::newRow("opened again within a second") << Moment::applicationActive << 0.5 << 1;
    QTest::newRow("opened again after a second") << Moment::applicationActive << 1.0 << 2;
    QTest::newRow("typing a second later") << Moment::typing << 1.0 << 1;
    QTest::newRow("typing three seconds later") << Moment::typing << 3.0 << 2;
    QTest::newRow("the screen settling right after") << Moment::screenSettling << 0.1 << 2;
}

void ElementReadAheadTest::thePanelReadsAheadAtMostOnceASecond() {
    QFETCH(CompanionManager::ReadAheadMoment, moment);
    QFETCH(double, after);
    QFETCH(int, expectedRequests);
    PipelineFixture fixture(m_backend);
    CompanionManager& manager = fixture.makePipeline();
    manager.readClickableElementsAhead();
    QTRY_COMPARE(readAheadRequests(fixture.helper), 1);
    fixture.clock.advanceSeconds(after);
    manager.readClickableElementsAhead(moment);
    QTest::qWait(20);
    QCOMPARE(readAheadRequests(fixture.helper), expectedRequests);
}

void ElementReadAheadTest::nothingIsReadAheadWithoutAccessibility() {
    PipelineFixture fixture(m_backend);
    fixture.permission.trusted = false;
    CompanionManager& manager = fixture.makePipeline();
    manager.startCompanion();
    manager.readClickableElementsAhead();
    QTest::qWait(20);
    QCOMPARE(readAheadRequests(fixture.helper), 0);
}

QTEST_MAIN(ElementReadAheadTest)
#include "tst_elementreadahead.moc"
