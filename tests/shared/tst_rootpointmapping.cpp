// Root pixels and top-left points on plain and scaled screens.
#include "shared/RootPointMapping.h"

#include <QJsonArray>
#include <QTest>

namespace {

// Two screens side by side: the primary at the root origin scaled by 2, the other to its right at 1.
RootPointMapping twoScreens() {
    return RootPointMapping(QPointF(0, 0), {{QRect(0, 0, 1920, 1080), 2}, {QRect(1920, 0, 1280, 1024), 1}});
}

} // namespace

class RootPointMappingTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void framesAndPoints_data();
    void framesAndPoints();
    void screensTravelAsJson();
};

void RootPointMappingTest::framesAndPoints_data() {
    QTest::addColumn<RootPointMapping>("mapping");
    QTest::addColumn<QRectF>("root");
    QTest::addColumn<QRectF>("points");

    QTest::newRow("unscaled, origin subtracted")
        << RootPointMapping(QPointF(100, 50), {{QRect(100, 50, 1920, 1080), 1}}) << QRectF(300, 250, 80, 30)
        << QRectF(200, 200, 80, 30);
    QTest::newRow("scaled by 2") << twoScreens() << QRectF(800, 600, 80, 30) << QRectF(400, 300, 40, 15);
    // The second screen keeps its root origin in points, as Qt places it.
    QTest::newRow("second screen unscaled")
        << twoScreens() << QRectF(2000, 100, 80, 30) << QRectF(2000, 100, 80, 30);
    QTest::newRow("no screens known")
        << RootPointMapping(QPointF(10, 0), {}) << QRectF(50, 50, 20, 20) << QRectF(40, 50, 20, 20);
}

void RootPointMappingTest::framesAndPoints() {
    QFETCH(RootPointMapping, mapping);
    QFETCH(QRectF, root);
    QFETCH(QRectF, points);

    QCOMPARE(mapping.pointsFromRoot(root), points);
    // And back: a point in points lands on the same root pixel.
    QCOMPARE(mapping.rootFromPoints(points.center()), root.center());
}

void RootPointMappingTest::screensTravelAsJson() {
    const RootPointMapping mapping = twoScreens();
    QCOMPARE(RootPointMapping::screensFromJson(mapping.screensToJson()), mapping.screens());
    QCOMPARE(RootPointMapping::screensFromJson(QJsonArray{QJsonArray{0, 0, 10, 10}}), std::nullopt);
    QCOMPARE(RootPointMapping::screensFromJson(QJsonArray{QJsonArray{0, 0, 10, 10, 0}}), std::nullopt);
    QCOMPARE(RootPointMapping::screensFromJson(QJsonValue(3)), std::nullopt);
}

QTEST_GUILESS_MAIN(RootPointMappingTest)
#include "tst_rootpointmapping.moc"
