// The element list read with batched, pipelined calls equals the one read with one blocking call at a
// time (the helper's "--sequential" reading), for the Qt fixture and gtk3-widget-factory.
#include "AccessibilityDesktop.h"
#include "TestSupport.h"

#include <QApplication>
#include <QTest>

namespace {

const QString helperProgram = QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay-a11y");
const QString fixtureProgram =
    QStringLiteral(GLIMMERBAY_BINARY_DIR "/tests/fixtures/glimmerbay-fixture-controls");

using Elements = AccessibilityDesktop::Elements;

bool startsWith(const Elements& list, const Elements& prefix) {
    return prefix.size() <= list.size() && std::equal(prefix.cbegin(), prefix.cend(), list.cbegin());
}

QString describe(const Elements& elements) {
    QStringList lines;
    for (const auto& element : elements)
        lines.append(QStringLiteral("\"%1\" %2 (%3,%4)")
                         .arg(element.name, element.kindDescription)
                         .arg(element.centerInScreenshotPixels.x())
                         .arg(element.centerInScreenshotPixels.y()));
    return lines.join(u'\n');
}

} // namespace

class BatchedReadingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void batchedListEqualsSequential_data();
    void batchedListEqualsSequential();
};

void BatchedReadingTest::batchedListEqualsSequential_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("shownElement");

    QTest::newRow("Qt fixture") << fixtureProgram << QStringLiteral("Save");
    QTest::newRow("gtk3-widget-factory")
        << QStringLiteral("gtk3-widget-factory") << QStringLiteral("link button");
}

void BatchedReadingTest::batchedListEqualsSequential() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    QFETCH(QString, program);
    QFETCH(QString, shownElement);

    AccessibilityDesktop batched(helperProgram);
    AccessibilityDesktop sequential(helperProgram, {QStringLiteral("--sequential")});
    DesktopProgram application(program);
    const qint64 pid = application.pid();
    batched.readUntil(pid,
                      [&](const Elements& list) { return AccessibilityDesktop::find(list, shownElement); });

    // A read cut by the time budget is a beginning of the whole list, so every read of either way
    // must begin the longest read, and both ways must reach it.
    QList<Elements> batchedReads;
    QList<Elements> sequentialReads;
    Elements longest;
    const auto reachedByBoth = [&] {
        return std::any_of(batchedReads.cbegin(), batchedReads.cend(),
                           [&](const Elements& read) { return read == longest; }) &&
               std::any_of(sequentialReads.cbegin(), sequentialReads.cend(),
                           [&](const Elements& read) { return read == longest; });
    };
    for (int round = 0; round < 8 && !(round >= 2 && reachedByBoth()); ++round) {
        batchedReads.append(batched.read(pid));
        sequentialReads.append(sequential.read(pid));
        for (const Elements& read : {batchedReads.last(), sequentialReads.last()}) {
            if (read.size() > longest.size())
                longest = read;
        }
    }
    QVERIFY2(AccessibilityDesktop::find(longest, shownElement), qPrintable(describe(longest)));
    for (const Elements& read : batchedReads + sequentialReads)
        QVERIFY2(
            startsWith(longest, read),
            qPrintable(
                QStringLiteral("longest:\n%1\n\ndiffers from:\n%2").arg(describe(longest), describe(read))));
    QVERIFY2(reachedByBoth(), qPrintable(describe(longest)));
}

QTEST_MAIN(BatchedReadingTest)
#include "tst_batchedreading.moc"
