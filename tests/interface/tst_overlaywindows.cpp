// The overlay windows (one per display, shown fresh, hidden at once, faded) and what their cursor
// views draw, on Qt's offscreen platform with a recording window system.
#include "CursorTestSupport.h"
#include "interface/BrandColors.h"
#include "interface/OverlayWindow.h"
#include "interface/OverlayWindowManager.h"
#include "platform/qt/QtDesktopGeometry.h"

#include <QApplication>
#include <QPointer>
#include <QTest>

namespace {

struct OverlayFixture : CursorFixture {
    explicit OverlayFixture(QList<QRectF> frames = {mainFrame, QRectF(-1920, 200, 1920, 1080)})
        : CursorFixture(frames)
        , overlay(OverlayEnvironment{&clock, &screens, &random, &windowSystem}) {}

    void show() { overlay.showOverlay(screens.screens(), *manager); }

    RecordingOverlayWindowSystem windowSystem;
    OverlayWindowManager overlay;
};

QList<QPointer<OverlayWindow>> guarded(const QList<OverlayWindow*>& windows) {
    QList<QPointer<OverlayWindow>> result;
    for (OverlayWindow* window : windows)
        result.append(window);
    return result;
}

bool allGone(const QList<QPointer<OverlayWindow>>& windows) {
    return std::all_of(windows.begin(), windows.end(), [](const auto& window) { return window.isNull(); });
}

// Hidden and without a view, kept for the next show.
bool allKeptHidden(const QList<QPointer<OverlayWindow>>& windows) {
    return std::all_of(windows.begin(), windows.end(), [](const auto& window) {
        return window && !window->isVisible() && !window->contentView();
    });
}

bool isBrandYellow(QRgb pixel) {
    return qAlpha(pixel) == 255 && QColor(pixel).rgb() == BrandColors::brandYellow().rgb();
}

// Every pixel the view paints lies in the region.
bool paintsOnlyInside(BlueCursorView& view, const QRegion& region);

QImage render(BlueCursorView& view) {
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, {}, {}, QWidget::DrawChildren);
    return image;
}

bool paintsOnlyInside(BlueCursorView& view, const QRegion& region) {
    const QImage image = render(view);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(line[x]) != 0 && !region.contains(QPoint(x, y)))
                return false;
        }
    }
    return true;
}

} // namespace

class OverlayWindowsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showBuildsOneFreshWindowPerScreen();
    void hideAndFadeWithNothingShownDoNothing();
    void hideRemovesEveryWindowAtOnce();
    void fadeEasesOutThenDropsTheWindows();
    void showDuringFadeBuildsNewWindowsBeside();
    void emptyScreenListLeavesNothingShown();
    void preparedWindowsServeTheNextShow();
    void cursorDrawsTheTriangleWithItsGlow();
    void bubbleDrawsOnYellowWithDarkText();
    void withoutCompositorOnlyTheDrawnShapesShow();
    void shownOverlayFollowsTheCompositor();
    void tellsCapturesWhereItDraws();
};

void OverlayWindowsTest::showBuildsOneFreshWindowPerScreen() {
    OverlayFixture fixture;
    fixture.screens.mouse = QPointF(-1000, 700);
    fixture.show();
    const QList<OverlayWindow*> windows = fixture.overlay.overlayWindows();
    QCOMPARE(windows.size(), 2);
    const QList<ScreenDescriptor> screens = fixture.screens.screens();
    for (int index = 0; index < 2; ++index) {
        OverlayWindow* window = windows.at(index);
        const QRectF frame = screens.at(index).frame;
        QCOMPARE(window->geometry(), QtDesktopGeometry::qtFromGlobal(frame).toAlignedRect());
        QVERIFY(window->isVisible());
        QVERIFY(window->windowFlags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        BlueCursorView* view = window->contentView();
        QVERIFY(view);
        QCOMPARE(view->screenFrame(), frame);
        QCOMPARE(view->geometry(), window->rect());
        QVERIFY(view->isTrackingMouse());
        QCOMPARE(view->wispNavigationMode(), WispNavigationMode::followingCursor);
    }
    QCOMPARE(windows.at(1)->contentView()->cursorPosition(), QPointF(920 + 35, 1080 - 500 + 25));
    QVERIFY(windows.at(1)->contentView()->isCursorOnThisScreen());
    QVERIFY(!windows.at(0)->contentView()->isCursorOnThisScreen());
    QCOMPARE(fixture.windowSystem.configured.size(), 2);
    QCOMPARE(fixture.windowSystem.raised.size(), 2);

    // A second show gives every window a new view (all view state starts over) in the same window.
    QPointer<BlueCursorView> firstView = windows.at(0)->contentView();
    fixture.show();
    QCOMPARE(fixture.overlay.overlayWindows(), windows);
    QVERIFY(firstView.isNull());
    QVERIFY(windows.at(0)->contentView());
    QCOMPARE(fixture.overlay.spareWindowCount(), 0);
}

void OverlayWindowsTest::hideAndFadeWithNothingShownDoNothing() {
    OverlayFixture fixture;
    fixture.overlay.hideOverlay();
    fixture.overlay.fadeOutOverlay(seconds(0.4));
    QVERIFY(fixture.overlay.overlayWindows().isEmpty());
    QVERIFY(fixture.overlay.fadingWindows().isEmpty());
    QCOMPARE(fixture.clock.pendingCount(), 0);
}

void OverlayWindowsTest::hideRemovesEveryWindowAtOnce() {
    OverlayFixture fixture;
    fixture.show();
    const auto windows = guarded(fixture.overlay.overlayWindows());
    fixture.overlay.hideOverlay();
    QVERIFY(fixture.overlay.overlayWindows().isEmpty());
    QVERIFY(allKeptHidden(windows));
    // Nothing of the views keeps running, and the windows go when no show wanted them.
    fixture.clock.advance(OverlayWindowManager::spareKeepTime);
    QVERIFY(allGone(windows));
    QCOMPARE(fixture.clock.pendingCount(), 0);
}

void OverlayWindowsTest::fadeEasesOutThenDropsTheWindows() {
    OverlayFixture fixture;
    fixture.show();
    const auto windows = guarded(fixture.overlay.overlayWindows());
    fixture.overlay.fadeOutOverlay(seconds(0.4));
    QVERIFY(fixture.overlay.overlayWindows().isEmpty());
    QCOMPARE(fixture.overlay.fadingWindows().size(), 2);

    fixture.clock.advanceSeconds(0.2);
    for (const auto& window : windows) {
        // Ease-in: at half the duration the opacity has dropped by about a third.
        QVERIFY(std::abs(window->alphaValue() - (1 - 0.3153)) < 0.02);
        QCOMPARE(window->contentView()->windowAlpha(), window->alphaValue());
        QVERIFY(window->isVisible());
    }
    fixture.clock.advanceSeconds(0.21);
    QVERIFY(allKeptHidden(windows));
    QVERIFY(fixture.overlay.fadingWindows().isEmpty());

    // The next show takes them back at full opacity.
    fixture.show();
    QCOMPARE(guarded(fixture.overlay.overlayWindows()), windows);
    for (const auto& window : windows) {
        QVERIFY(window->isVisible());
        QCOMPARE(window->alphaValue(), 1.0);
        QCOMPARE(window->contentView()->windowAlpha(), 1.0);
    }
}

void OverlayWindowsTest::showDuringFadeBuildsNewWindowsBeside() {
    OverlayFixture fixture;
    fixture.show();
    const auto fading = guarded(fixture.overlay.overlayWindows());
    fixture.overlay.fadeOutOverlay(seconds(0.4));
    fixture.clock.advanceSeconds(0.1);
    fixture.show();
    const auto fresh = guarded(fixture.overlay.overlayWindows());
    QCOMPARE(fresh.size(), 2);
    QCOMPARE(fixture.overlay.fadingWindows().size(), 2);
    for (const auto& window : fading)
        QVERIFY(window && window->isVisible());

    fixture.clock.advanceSeconds(0.35);
    QVERIFY(allKeptHidden(fading));
    for (const auto& window : fresh) {
        QVERIFY(window && window->isVisible());
        QCOMPARE(window->alphaValue(), 1.0);
    }
    // A hide now touches only the new windows, which are kept in place of the older ones: one per screen.
    fixture.overlay.hideOverlay();
    QVERIFY(allKeptHidden(fresh));
    QVERIFY(allGone(fading));
    QCOMPARE(fixture.overlay.spareWindowCount(), 2);
}

void OverlayWindowsTest::emptyScreenListLeavesNothingShown() {
    OverlayFixture fixture;
    fixture.show();
    const auto windows = guarded(fixture.overlay.overlayWindows());
    fixture.overlay.showOverlay({}, *fixture.manager);
    QVERIFY(fixture.overlay.overlayWindows().isEmpty());
    QVERIFY(allKeptHidden(windows));
}

void OverlayWindowsTest::preparedWindowsServeTheNextShow() {
    OverlayFixture fixture;
    const QList<ScreenDescriptor> screens = fixture.screens.screens();
    // Made after a moment, not on the turn that asked (a panel opening, a key typed), and once only.
    fixture.overlay.prepareOverlay(screens);
    QCOMPARE(fixture.overlay.spareWindowCount(), 0);
    fixture.clock.advance(OverlayWindowManager::prepareDelay);
    QCOMPARE(fixture.overlay.spareWindowCount(), 2);
    QCOMPARE(fixture.windowSystem.configured.size(), 2);
    fixture.overlay.prepareOverlay(screens);
    fixture.clock.advance(OverlayWindowManager::prepareDelay);
    QCOMPARE(fixture.windowSystem.configured.size(), 2);

    fixture.show();
    QCOMPARE(fixture.windowSystem.configured.size(), 2);
    QCOMPARE(fixture.overlay.spareWindowCount(), 0);
    const QList<OverlayWindow*> shown = fixture.overlay.overlayWindows();
    for (int index = 0; index < shown.size(); ++index) {
        QCOMPARE(shown.at(index)->screen(), screens.at(index));
        QVERIFY(shown.at(index)->isVisible());
    }

    // A screen that changed gets a window of its own; asked while the overlay shows, nothing is made.
    fixture.overlay.prepareOverlay(screens);
    fixture.clock.advance(OverlayWindowManager::prepareDelay);
    QCOMPARE(fixture.overlay.spareWindowCount(), 0);
    fixture.overlay.hideOverlay();
    ScreenDescriptor moved = screens.first();
    moved.frame.translate(100, 0);
    fixture.overlay.showOverlay({moved}, *fixture.manager);
    QCOMPARE(fixture.overlay.overlayWindows().first()->screen(), moved);
    QCOMPARE(fixture.windowSystem.configured.size(), 3);

    // Prepared windows nobody showed go after a while.
    fixture.overlay.hideOverlay();
    fixture.clock.advance(OverlayWindowManager::spareKeepTime);
    QCOMPARE(fixture.overlay.spareWindowCount(), 0);
}

void OverlayWindowsTest::cursorDrawsTheTriangleWithItsGlow() {
    CursorFixture fixture;
    BlueCursorView& view = fixture.makeView();
    fixture.clock.advanceSeconds(1);
    const QPoint centre = view.presentedCursorPosition().toPoint();
    const QImage image = render(view);
    QVERIFY(isBrandYellow(image.pixel(centre)));
    // The glow: faint yellow just outside the triangle, nothing far away.
    const QRgb halo = image.pixel(centre + QPoint(0, 8));
    QVERIFY2(qAlpha(halo) > 10 && qAlpha(halo) < 200, qPrintable(QString::number(qAlpha(halo))));
    QVERIFY(qRed(halo) > qBlue(halo));
    QCOMPARE(qAlpha(image.pixel(centre + QPoint(0, 40))), 0);
    QCOMPARE(qAlpha(image.pixel(10, 10)), 0);
}

void OverlayWindowsTest::bubbleDrawsOnYellowWithDarkText() {
    CursorFixture fixture;
    BlueCursorView& view = fixture.makeView();
    fixture.access().setActiveGuidedTaskGoal(QStringLiteral("Save"));
    fixture.pointAt(QPointF(600, 500), CursorFixture::mainFrame, QStringLiteral("Click Save"));
    fixture.flyToEnd(view);
    fixture.clock.advanceSeconds(2);
    const QPointF centre = view.bubblePosition(view.navigationBubbleSize());
    const QRectF bubble(
        centre - QPointF(view.navigationBubbleSize().width() / 2, view.navigationBubbleSize().height() / 2),
        view.navigationBubbleSize());
    const QImage image = render(view);
    QVERIFY(isBrandYellow(image.pixel((bubble.topLeft() + QPointF(5, bubble.height() / 2)).toPoint())));
    int dark = 0;
    for (int x = int(bubble.left()) + 12; x < int(bubble.right()) - 12; ++x) {
        for (int y = int(bubble.top()) + 7; y < int(bubble.bottom()) - 7; ++y)
            dark += qGray(image.pixel(x, y)) < 80 ? 1 : 0;
    }
    QVERIFY2(dark > 40, qPrintable(QString::number(dark)));
}

void OverlayWindowsTest::withoutCompositorOnlyTheDrawnShapesShow() {
    OverlayFixture fixture({CursorFixture::mainFrame});
    fixture.windowSystem.compositing = false;
    fixture.screens.mouse = QPointF(700, 500);
    fixture.show();
    OverlayWindow* window = fixture.overlay.overlayWindows().first();
    QVERIFY(window->usesVisibleRegion());
    fixture.clock.advanceSeconds(1);
    BlueCursorView& view = *window->contentView();
    const auto& recorded = fixture.windowSystem.visibleRegions;
    QVERIFY(recorded.size() >= 2);
    QCOMPARE(recorded.first().second, std::optional<QRegion>(QRegion()));
    const QRegion shown = *recorded.last().second;
    const QPoint cursor = view.presentedCursorPosition().toPoint();
    QVERIFY(shown.contains(cursor));
    QVERIFY(shown.boundingRect().width() <= 20);
    QVERIFY(!shown.contains(QPoint(10, 10)));
    // Solid shapes only: no glow around the triangle.
    QCOMPARE(qAlpha(render(view).pixel(cursor + QPoint(0, 8))), 0);
}

void OverlayWindowsTest::shownOverlayFollowsTheCompositor() {
    OverlayFixture fixture({CursorFixture::mainFrame});
    fixture.screens.mouse = QPointF(700, 500);
    fixture.show();
    OverlayWindow* window = fixture.overlay.overlayWindows().first();
    fixture.clock.advanceSeconds(1);
    BlueCursorView& view = *window->contentView();
    const QPoint cursor = view.presentedCursorPosition().toPoint();
    QVERIFY(!window->usesVisibleRegion());
    QVERIFY(fixture.windowSystem.visibleRegions.isEmpty());

    // The compositor stops while the cursor is shown: the full-screen window would read back black,
    // so it is cut to the cursor at once, drawn without its glow.
    fixture.windowSystem.setCompositing(false);
    fixture.clock.advanceSeconds(0.1);
    QVERIFY(window->usesVisibleRegion());
    const QRegion shown = *fixture.windowSystem.visibleRegions.last().second;
    QVERIFY(shown.contains(cursor));
    QVERIFY(!shown.contains(QPoint(10, 10)));
    QCOMPARE(qAlpha(render(view).pixel(cursor + QPoint(0, 8))), 0);

    // It starts again: the whole window, with the glow back.
    fixture.windowSystem.setCompositing(true);
    fixture.clock.advanceSeconds(0.1);
    QVERIFY(!window->usesVisibleRegion());
    QCOMPARE(fixture.windowSystem.visibleRegions.last().second, std::optional<QRegion>());
    QVERIFY(qAlpha(render(view).pixel(cursor + QPoint(0, 8))) > 0);
}

// A capture that leaves the overlay out asks where it draws: around the cursor and its bubble, and for
// a moment also where they were, which a compositor may still be showing; never the rest of the screen.
void OverlayWindowsTest::tellsCapturesWhereItDraws() {
    OverlayFixture fixture({CursorFixture::mainFrame});
    fixture.screens.mouse = QPointF(700, 500);
    fixture.show();
    OverlayWindow* window = fixture.overlay.overlayWindows().first();
    const std::function<QRegion()> drawn =
        fixture.windowSystem.drawnRegionSources.value(window->windowHandle());
    QVERIFY(drawn);
    fixture.clock.advanceSeconds(1);
    BlueCursorView& view = *window->contentView();
    const QPoint following = view.presentedCursorPosition().toPoint();
    QVERIFY(drawn().contains(following));
    QVERIFY(drawn().boundingRect().width() < 80 && drawn().boundingRect().height() < 80);
    QVERIFY(paintsOnlyInside(view, drawn()));

    // A jump to the launch origin: where the cursor was still counts for a moment.
    fixture.access().setWispLaunchOrigin(QPointF(1500, 900));
    fixture.settle();
    const QPoint origin = view.presentedCursorPosition().toPoint();
    QVERIFY(drawn().contains(origin));
    QVERIFY(drawn().contains(following));
    fixture.clock.advanceSeconds(0.3);
    QVERIFY(drawn().contains(origin));
    QVERIFY(!drawn().contains(following));

    // At a target with its bubble: both, and nothing painted outside.
    fixture.access().setActiveGuidedTaskGoal(QStringLiteral("Save the file"));
    fixture.pointAt(QPointF(400, 300), CursorFixture::mainFrame, QStringLiteral("Click Save to keep it"));
    fixture.flyToEnd(view);
    fixture.clock.advanceSeconds(2);
    QVERIFY(!view.navigationBubbleText().isEmpty());
    QVERIFY(drawn().contains(view.presentedCursorPosition().toPoint()));
    QVERIFY(drawn().contains(view.bubblePosition(view.navigationBubbleSize()).toPoint()));
    QVERIFY(!drawn().contains(origin));
    QVERIFY(paintsOnlyInside(view, drawn()));

    // Hidden, it draws nothing; gone, it is forgotten.
    fixture.overlay.hideOverlay();
    QVERIFY(drawn().isEmpty());
    fixture.clock.advance(OverlayWindowManager::spareKeepTime);
    QVERIFY(fixture.windowSystem.drawnRegionSources.isEmpty());
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    OverlayWindowsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_overlaywindows.moc"
