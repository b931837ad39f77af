// The accessibility reads with this application scaled by 2 (QT_SCALE_FACTOR): another toolkit's
// extents come in root pixels, the list and snapping answer in our points, and clicks where they
// say reach the controls.
#include "AccessibilityDesktop.h"
#include "DesktopTools.h"
#include "TestSupport.h"

#include <QApplication>
#include <QTest>

namespace {

const QString helperProgram = QStringLiteral(GLIMMERBAY_BINARY_DIR "/src/glimmerbay-a11y");

using Elements = AccessibilityDesktop::Elements;

} // namespace

class AccessibilityScaledTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void gtkWindowListedAndSnappedInPoints();
};

void AccessibilityScaledTest::gtkWindowListedAndSnappedInPoints() {
    GLIMMERBAY_REQUIRE_DESKTOP();
    QCOMPARE(qApp->devicePixelRatio(), 2.0);
    AccessibilityDesktop desktop(helperProgram);
    DesktopProgram factory(QStringLiteral("gtk3-widget-factory"));
    const qint64 pid = factory.pid();

    QVERIFY(Desktop::waitUntilShowing(pid, QStringLiteral("link button")));
    Elements elements = desktop.read(pid);
    const QStringList names{QStringLiteral("Page 1"), QStringLiteral("Page 2"), QStringLiteral("link button"),
                            QStringLiteral("Sans Regular")};
    const QHash<QString, QRectF> extents = AccessibilityDesktop::extentsSeenByPyatspi(pid, names);
    QCOMPARE(extents.size(), names.size());
    for (const QString& name : names) {
        const auto* element = AccessibilityDesktop::find(elements, name);
        QVERIFY2(element, qPrintable(name));
        const QPointF expected = extents.value(name).center();
        QVERIFY2((desktop.centre(*element) - expected).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1 at %2,%3, drawn at %4,%5")
                                .arg(name)
                                .arg(desktop.centre(*element).x())
                                .arg(desktop.centre(*element).y())
                                .arg(expected.x())
                                .arg(expected.y())));
    }

    // A guess 5 points left of the link button snaps to it.
    const QRectF link = extents.value(QStringLiteral("link button"));
    const auto snap = desktop.snap(QPointF(link.left() - 5, link.center().y()));
    QVERIFY(snap);
    QCOMPARE(snap->match.accessibilityTitle, std::optional<QString>(QStringLiteral("link button")));
    QCOMPARE(snap->match.distanceFromGuessInPoints, 5.0);
    QVERIFY((snap->centre - link.center()).manhattanLength() <= 1);

    // A click where the list puts "Page 2" selects it.
    QVERIFY(AccessibilityDesktop::click(desktop.centre(*AccessibilityDesktop::find(elements, names[1]))));
    QVERIFY(Desktop::waitUntilShowing(pid, names[1], true, 15000, QStringLiteral("checked")));
    elements = desktop.read(pid);
    QCOMPARE(AccessibilityDesktop::find(elements, names[1])->kindDescription,
             QStringLiteral("radio button selected"));
}

int main(int argc, char** argv) {
    // Before the application exists: Qt reads it once.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication application(argc, argv);
    AccessibilityScaledTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_accessibilityscaled.moc"
