// The settings window and its pop-up choices on a desktop without a compositor
// (`scripts/with-desktop --no-compositor`): nothing blends their translucent windows with the desktop,
// so each is cut to its own outline and the desktop shows at the rounded corners and around the list's
// arrow, instead of black; a compositor starting makes them whole translucent windows again, and cut
// again when it stops.
#include "DesktopMainWindow.h"
#include "DesktopTools.h"
#include "app/FirstRunOnboardingView.h"
#include "app/GlimmerbayGeneralSettingsView.h"
#include "app/OnboardingSignInPage.h"
#include "app/PickerPill.h"
#include "app/PickerPopover.h"
#include "interface/TranslucentWindowShape.h"
#include "platform/x11/X11PanelWindowSystem.h"

#include <QApplication>
#include <QProcess>

using namespace MainWindowDesktop;
using Desktop::boundingShapeExtents;
using Desktop::unshaped;

namespace {

bool sameColor(QRgb a, QRgb b, int tolerance = 2) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

QImage screen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}

} // namespace

class NoCompositorSettingsWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup() { QCoreApplication::processEvents(); }
    void windowAndItsChoicesShowNoBlack_data();
    void windowAndItsChoicesShowNoBlack();
    void shapesFollowTheCompositor();

private:
    // The backdrop's own colour at a point of the screen.
    QRgb backdropAt(QPoint point) const {
        return m_backdropPicture.pixel(point - m_backdrop->geometry().topLeft());
    }
    // Checks the window's corners against the backdrop and its inside against its own fill.
    void checkWindowOnScreen(const SettingsWindow& window, const QString& name);
    // Checks the list's corners and the space beside its arrow against the screen before it opened.
    // A compositor that ran when `before` was taken blended the translucent window behind a little
    // differently: `tolerance` allows for it.
    void checkListOnScreen(const PickerPopover& list, const QString& name, const QImage& before,
                           int tolerance = 2);
    // Opens the pill's list with the pointer, checks it against the screen before, and closes it.
    void openAndCheckList(PickerPill& pill, const QString& name);

    X11PanelWindowSystem m_shapes;
    std::unique_ptr<Backdrop> m_backdrop;
    QImage m_backdropPicture;
};

void NoCompositorSettingsWindowTest::initTestCase() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    if (m_shapes.isCompositingActive())
        QSKIP(
            "needs a desktop without a compositor: scripts/with-desktop --no-compositor (scripts/test does)");
    m_backdrop = std::make_unique<Backdrop>();
    // Below the tray (trayer, 24 high), which it would cover otherwise.
    m_backdrop->setGeometry(QGuiApplication::primaryScreen()->geometry().adjusted(0, 26, 0, 0));
    m_backdrop->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_backdrop.get()));
    m_backdropPicture = m_backdrop->grab().toImage();
}

void NoCompositorSettingsWindowTest::checkWindowOnScreen(const SettingsWindow& window, const QString& name) {
    QVERIFY(saveScreenshot(name, aroundWindow(window)));
    const QImage image = screen();
    const QRect frame(window.mapToGlobal(QPoint(0, 0)), window.size());
    // Each rounded corner's outermost pixel shows the desktop, not black.
    for (const QPoint corner : {frame.topLeft(), frame.topRight(), frame.bottomLeft(), frame.bottomRight()}) {
        const QPoint inward(corner.x() + (corner.x() == frame.left() ? 1 : -1),
                            corner.y() + (corner.y() == frame.top() ? 1 : -1));
        QVERIFY2(sameColor(image.pixel(inward), backdropAt(inward)),
                 qPrintable(QStringLiteral("corner at %1,%2").arg(inward.x()).arg(inward.y())));
    }
    // Inside, the window's own dark fill, opaque (active or not, it is one of two near-blacks).
    const QPoint inside = frame.topLeft() + QPoint(frame.width() - 12, frame.height() / 2);
    const QRgb shown = image.pixel(inside);
    QVERIFY2(sameColor(shown, qRgb(0x1E, 0x1E, 0x20)) || sameColor(shown, qRgb(0x22, 0x22, 0x24)),
             qPrintable(QColor(shown).name()));
}

void NoCompositorSettingsWindowTest::checkListOnScreen(const PickerPopover& list, const QString& name,
                                                       const QImage& before, int tolerance) {
    QVERIFY(saveScreenshot(name, list.geometry().adjusted(-30, -30, 30, 30)));
    const QImage image = screen();
    const QRect frame = list.geometry();
    // Beside the arrow and at the body's rounded corners the desktop shows; inside, the list's fill.
    const bool arrowLeads = list.arrowEdge() == PickerPopover::ArrowEdge::leading;
    const QPoint besideTheArrow(arrowLeads ? frame.left() + 2 : frame.right() - 2, frame.top() + 2);
    const QPoint farCorner(arrowLeads ? frame.right() - 1 : frame.left() + 1, frame.bottom() - 1);
    for (const QPoint point : {besideTheArrow, farCorner})
        QVERIFY2(sameColor(image.pixel(point), before.pixel(point), tolerance),
                 qPrintable(QStringLiteral("at %1,%2: %3 instead of %4")
                                .arg(point.x())
                                .arg(point.y())
                                .arg(QColor(image.pixel(point)).name(), QColor(before.pixel(point)).name())));
    const QPoint body(frame.center().x(), frame.top() + PickerPopover::padding / 2);
    QVERIFY2(sameColor(image.pixel(body), qRgb(0x2C, 0x2C, 0x2E)),
             qPrintable(QColor(image.pixel(body)).name()));
}

void NoCompositorSettingsWindowTest::openAndCheckList(PickerPill& pill, const QString& name) {
    letTheScreenCatchUp();
    const QImage before = screen();
    QVERIFY(click(pill));
    QTRY_VERIFY(pill.popover());
    QVERIFY(QTest::qWaitForWindowExposed(pill.popover()));
    letTheScreenCatchUp();
    checkListOnScreen(*pill.popover(), name, before);
    QVERIFY(click(pill));
    QTRY_VERIFY(!pill.popover());
}

void NoCompositorSettingsWindowTest::windowAndItsChoicesShowNoBlack_data() {
    addInterfaceLanguageRows();
}

void NoCompositorSettingsWindowTest::windowAndItsChoicesShowNoBlack() {
    QFETCH(QString, language);
    QFETCH(QString, suffix);
    const QString prefix = QStringLiteral("no-compositor-");
    // The onboarding's first step, with its language list opened by the pointer.
    {
        DesktopMainWindow desktop(language, false, false);
        desktop.windowShapes = &m_shapes;
        SettingsWindow& window = desktop.show();
        QVERIFY(!window.shape().isCompositing());
        QTRY_VERIFY(window.shape().appliedRegion().has_value());
        checkWindowOnScreen(window, prefix + QStringLiteral("onboarding-") + suffix);

        openAndCheckList(*desktop.root().onboardingView()->signInPage()->languagePicker(),
                         prefix + QStringLiteral("language-list-") + suffix);
    }
    // The General page, with the "Show in" list opened by the pointer.
    DesktopMainWindow desktop(language, true, true);
    desktop.windowShapes = &m_shapes;
    SettingsWindow& window = desktop.show();
    checkWindowOnScreen(window, prefix + QStringLiteral("general-") + suffix);
    auto* general = qobject_cast<GlimmerbayGeneralSettingsView*>(desktop.root().currentPage());
    QVERIFY(general);
    openAndCheckList(*general->showInPicker(), prefix + QStringLiteral("show-in-list-") + suffix);
}

void NoCompositorSettingsWindowTest::shapesFollowTheCompositor() {
    DesktopMainWindow desktop(QStringLiteral("english"), true, true);
    desktop.windowShapes = &m_shapes;
    SettingsWindow& window = desktop.show();
    QTRY_VERIFY(boundingShapeExtents(window.winId()) != unshaped);

    QProcess compositor;
    compositor.start(QStringLiteral("picom"), {QStringLiteral("--backend"), QStringLiteral("xrender"),
                                               QStringLiteral("--no-fading-openclose")});
    QVERIFY(compositor.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(window.shape().isCompositing(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(boundingShapeExtents(window.winId()), unshaped, 3000);
    // A list opened meanwhile is a whole translucent window.
    auto* general = qobject_cast<GlimmerbayGeneralSettingsView*>(desktop.root().currentPage());
    QVERIFY(general);
    letTheScreenCatchUp();
    const QImage before = screen();
    QVERIFY(click(*general->languagePicker()));
    QTRY_VERIFY(general->languagePicker()->popover());
    PickerPopover* list = general->languagePicker()->popover();
    QVERIFY(QTest::qWaitForWindowExposed(list));
    QVERIFY(list->shape().isCompositing());
    QCOMPARE(boundingShapeExtents(list->winId()), unshaped);

    compositor.terminate();
    QVERIFY(compositor.waitForFinished(5000));
    QTRY_VERIFY_WITH_TIMEOUT(!window.shape().isCompositing(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(boundingShapeExtents(window.winId()) != unshaped, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(boundingShapeExtents(list->winId()) != unshaped, 3000);
    letTheScreenCatchUp();
    checkListOnScreen(*list, QStringLiteral("no-compositor-language-list-after-compositor-en"), before, 8);
    QVERIFY(click(*general->languagePicker()));
    QTRY_VERIFY(!general->languagePicker()->popover());
}

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    NoCompositorSettingsWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_nocompositor_settingswindow.moc"
