// Without a compositor the overlay cannot be see-through: its window is then shaped to what the cursor
// and bubble draw, so the desktop around them stays visible. The compositor's absence is forced here
// (the headless desktop runs one); run it under `scripts/with-desktop --no-compositor` to see the
// real case.
#include "OverlayDesktop.h"

#include <QApplication>
#include <QRegularExpression>

namespace {

// The real window system, except that it reports no compositor.
class NoCompositorWindowSystem final : public OverlayWindowSystem {
public:
    Qt::WindowFlags overlayWindowFlags() const override { return m_real.overlayWindowFlags(); }
    void configureOverlayWindow(QWindow& window) override { m_real.configureOverlayWindow(window); }
    void raiseOverlayWindow(QWindow& window) override { m_real.raiseOverlayWindow(window); }
    bool isCompositingActive() const override { return false; }
    void watchCompositing(QObject*, std::function<void()>) override {}
    void setVisibleRegion(QWindow& window, const std::optional<QRegion>& region) override {
        m_real.setVisibleRegion(window, region);
    }
    void setInputRegion(QWindow& window, const std::optional<QRegion>& region) override {
        m_real.setInputRegion(window, region);
    }
    void setDrawnRegionSource(QWindow& window, std::function<QRegion()> source) override {
        m_real.setDrawnRegionSource(window, std::move(source));
    }

private:
    X11OverlayWindowSystem m_real;
};

// The bounding shape's extents as the X server reports them.
QRect boundingShapeExtents(WId window) {
    const QString text =
        OverlayDesktop::run(QStringLiteral("xwininfo"),
                            {QStringLiteral("-id"), QString::number(window), QStringLiteral("-shape")});
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Window shape extents:\\s+(\\d+)x(\\d+)([+-]\\d+)([+-]\\d+)"))
            .match(text);
    if (!match.hasMatch()) {
        qWarning().noquote() << text;
        return {};
    }
    return {match.captured(3).toInt(), match.captured(4).toInt(), match.captured(1).toInt(),
            match.captured(2).toInt()};
}

} // namespace

class OverlayShapeTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { GLIMMERBAY_REQUIRE_DESKTOP(); }
    void shapeCoversOnlyWhatIsDrawn();
};

void OverlayShapeTest::shapeCoversOnlyWhatIsDrawn() {
    QScreen* screen = QGuiApplication::primaryScreen();
    BackdropWindow backdrop(screen->geometry());
    backdrop.show();
    QVERIFY(QTest::qWaitForWindowExposed(&backdrop));

    NoCompositorWindowSystem windowSystem;
    DesktopOverlayFixture fixture(&windowSystem);
    fixture.access().setIsGuidanceInKorean(false);
    OverlayDesktop::moveMouse(QPoint(800, 500));
    fixture.manager->setCursorWispAlwaysVisible(true);
    OverlayWindow* window = fixture.overlay->overlayWindows().first();
    QVERIFY(window->usesVisibleRegion());
    QVERIFY(QTest::qWaitForWindowExposed(window));
    BlueCursorView& view = fixture.viewOn(0);
    fixture.clock.advanceSeconds(1);
    OverlayDesktop::letTheScreenCatchUp();

    // Only the triangle: a shape of about 16 x 16 points around the cursor.
    const QPoint cursor = view.presentedCursorPosition().toPoint();
    QRect shape = boundingShapeExtents(window->winId());
    QVERIFY2(shape.contains(cursor), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                    .arg(shape.x())
                                                    .arg(shape.y())
                                                    .arg(shape.width())
                                                    .arg(shape.height())));
    QVERIFY(shape.width() <= 20 && shape.height() <= 20);

    // Pointing with a bubble: the shape grows by the bubble, no more.
    const QRect save = backdrop.buttonRect(1).translated(screen->geometry().topLeft());
    fixture.access().setActiveGuidedTaskGoal(QStringLiteral("Save the note"));
    fixture.pointAt(QPointF(save.center()), screen, QStringLiteral("Click Save"));
    fixture.clock.advanceSeconds(2);
    OverlayDesktop::letTheScreenCatchUp(300);
    const QSizeF bubble = view.navigationBubbleSize();
    const QRectF bubbleFrame(view.bubblePosition(bubble) - QPointF(bubble.width() / 2, bubble.height() / 2),
                             bubble);
    shape = boundingShapeExtents(window->winId());
    QVERIFY(shape.contains(view.cursorPosition().toPoint()));
    QVERIFY(QRectF(shape).adjusted(-1, -1, 1, 1).contains(bubbleFrame));
    QVERIFY(shape.width() < bubble.width() + 40 && shape.height() < bubble.height() + 40);

    const QImage image = OverlayDesktop::grab(screen);
    OverlayDesktop::saveArtifacts(image, QStringLiteral("overlay-shaped-without-compositor"),
                                  QRect(view.cursorPosition().toPoint() - QPoint(60, 60), QSize(400, 150)));
    QVERIFY(OverlayDesktop::isSolidBrandYellow(image.pixel(view.cursorPosition().toPoint())));
    // Outside the shape the application shows through.
    QCOMPARE(QColor(image.pixel(60, 900)), QColor(0xEA, 0xEC, 0xEF));
    fixture.manager->tearDownCompanion();
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    OverlayShapeTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_overlayshape.moc"
