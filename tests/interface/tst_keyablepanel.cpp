// The panel window's shapes: only what its content draws takes clicks, and without a compositor only
// that shows, on an opaque backdrop; a compositor starting or stopping switches between the two.
#include "FakePanelWindowSystem.h"
#include "interface/KeyablePanel.h"

#include <QApplication>
#include <QTest>

class KeyablePanelTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void shapesFollowTheDrawnRegionAndTheCompositor();
};

void KeyablePanelTest::shapesFollowTheDrawnRegionAndTheCompositor() {
    FakePanelWindowSystem windowSystem;
    KeyablePanel panel(&windowSystem);
    panel.resize(388, 200);
    QRegion drawn(14, 14, 360, 100);
    panel.setDrawnRegion([&drawn] { return drawn; }, [] { return QColor(246, 246, 248); });
    panel.makeKeyAndOrderFront();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));

    // With a compositor the window shows whole (its margin is transparent) but takes clicks only
    // where something is drawn.
    QCOMPARE(windowSystem.inputRegion, std::optional(drawn));
    QCOMPARE(windowSystem.visibleRegion, std::optional<QRegion>());
    QVERIFY(panel.isCompositing());

    // The content grows: both follow at the next repaint.
    drawn = QRegion(14, 14, 360, 160);
    panel.update();
    QTRY_COMPARE(windowSystem.inputRegion, std::optional(drawn));

    // The compositor stops: the window is cut to what is drawn.
    windowSystem.setCompositing(false);
    QVERIFY(!panel.isCompositing());
    QCOMPARE(windowSystem.visibleRegion, std::optional(drawn));
    QCOMPARE(windowSystem.inputRegion, std::optional(drawn));
    // The drawn region is painted opaque: nothing blends it with the desktop.
    const QImage picture = panel.grab().toImage();
    QCOMPARE(picture.pixelColor(100, 50), QColor(246, 246, 248));
    QCOMPARE(picture.pixelColor(5, 5).alpha(), 0);

    // It starts again: whole window, clicks still only on what is drawn.
    windowSystem.setCompositing(true);
    QCOMPARE(windowSystem.visibleRegion, std::optional<QRegion>());
    QCOMPARE(windowSystem.inputRegion, std::optional(drawn));
}

QTEST_MAIN(KeyablePanelTest)
#include "tst_keyablepanel.moc"
