// The element list read with batched, pipelined calls equals the one read with one blocking call at a
// time (the helper's "--sequential" reading), for the Qt fixture, gtk3-widget-factory,
// gnome-calculator and LibreOffice Writer: on the helper's first read of the application, and on a
// later one.
#include "AccessibilityDesktop.h"
#include "DesktopApplication.h"
#include "DesktopTools.h"
#include "TestSupport.h"

#include <QApplication>
#include <QTest>

namespace {

const QString helperProgram = QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay-a11y");

using Elements = AccessibilityDesktop::Elements;

bool startsWith(const Elements& list, const Elements& prefix) {
    return prefix.size() <= list.size() && std::equal(prefix.cbegin(), prefix.cend(), list.cbegin());
}

QString describe(const Elements& elements) {
    return AccessibilityDesktop::describe(elements).join(u'\n');
}

} // namespace

class BatchedReadingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void batchedListEqualsSequential_data();
    void batchedListEqualsSequential();
};

void BatchedReadingTest::batchedListEqualsSequential_data() {
    QTest::addColumn<QString>("application");
    QTest::addColumn<QString>("shownElement");

    QTest::newRow("Qt fixture") << QStringLiteral("qt-fixture") << QStringLiteral("Save");
    QTest::newRow("gtk3-widget-factory")
        << QStringLiteral("gtk3-widget-factory") << QStringLiteral("link button");
    QTest::newRow("gnome-calculator (GTK 4)") << QStringLiteral("gnome-calculator") << QStringLiteral("7 7");
    QTest::newRow("LibreOffice Writer") << QStringLiteral("writer") << QStringLiteral("Bold");
}

void BatchedReadingTest::batchedListEqualsSequential() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    QFETCH(QString, application);
    QFETCH(QString, shownElement);
    if (!DesktopApplication::isAvailable(application))
        QSKIP("not installed: scripts/setup installs it");

    AccessibilityDesktop batched(helperProgram);
    AccessibilityDesktop sequential(helperProgram, {QStringLiteral("--sequential")});
    DesktopApplication started(application);
    const QString failure = started.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    const qint64 pid = started.processIdentifier();
    QVERIFY(Desktop::waitUntilShowing(pid, shownElement));

    // The helper meets the application on this first read; the second reads from what the helper
    // keeps of it. Each equals the whole list read one call at a time without a budget, or, only when
    // the budget cut it (and the helper says so), begins it.
    const ElementListReading first = batched.readReporting(pid);
    const Elements whole = sequential.read(pid);
    const ElementListReading second = batched.readReporting(pid);
    QVERIFY2(AccessibilityDesktop::find(whole, shownElement), qPrintable(describe(whole)));
    for (const ElementListReading* reading : {&first, &second}) {
        const QString message =
            QStringLiteral("whole:\n%1\n\nread:\n%2\n%3")
                .arg(describe(whole), describe(reading->elements), reading->logLines.join(u'\n'));
        if (reading->isCut)
            QVERIFY2(startsWith(whole, reading->elements), qPrintable(message));
        else
            QVERIFY2(reading->elements == whole, qPrintable(message));
    }
}

QTEST_MAIN(BatchedReadingTest)
#include "tst_batchedreading.moc"
