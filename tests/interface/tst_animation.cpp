// The animation helper: the damped spring against the equation of motion it stands for, retargeting,
// and the standard timing curves.
#include "interface/AnimatedValue.h"
#include "interface/Spring.h"
#include "interface/TimingCurve.h"

#include <QTest>

#include <cmath>
#include <numbers>

namespace {
// x'' = -k x - c x', integrated with small fourth-order Runge-Kutta steps.
Spring::State integrate(const Spring& spring, Spring::State state, double duration) {
    // Serves as an independent answer for springMatchesItsEquationOfMotion(): it takes only the
    // two coefficients from the spring and never calls evaluate(), so an error in the closed form
    // cannot cancel itself out.
    const double k = spring.stiffness();
    const double c = spring.damping();
    // The step count is fixed, so the step shrinks with the duration: 1.0 s gives h = 0.00005 s,
    // 0.01 s gives 0.0000005 s.
    const int steps = 20000;
    const double h = duration / steps;
    auto acceleration = [&](double x, double v) { return -k * x - c * v; };
    for (int step = 0; step < steps; ++step) {
        // Both values are copied before the state changes. The four slopes must start from the
        // same point, and the displacement is updated before the velocity below.
        const double x = state.displacement;
        const double v = state.velocity;
        const double k1x = v, k1v = acceleration(x, v);
        const double k2x = v + h / 2 * k1v, k2v = acceleration(x + h / 2 * k1x, v + h / 2 * k1v);
        const double k3x = v + h / 2 * k2v, k3v = acceleration(x + h / 2 * k2x, v + h / 2 * k2v);
        const double k4x = v + h * k3v, k4v = acceleration(x + h * k3x, v + h * k3v);
        state.displacement += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
        state.velocity += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
    return state;
}
} // namespace

// Qt Test runs the private slots in the order declared here, calling a slot once per row when a
// slot of the same name ending in _data fills a table. The tests share no members and pass time in
// as plain seconds, so no clock or event loop takes part.
class AnimationTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void springMatchesItsEquationOfMotion_data();
    void springMatchesItsEquationOfMotion();
    void springOvershootFollowsTheDampingFraction();
    void retargetedSpringKeepsItsVelocity();
    void timingCurves_data();
    void timingCurves();
    void timedValueReachesItsTargetAtTheEnd();
};

// The rows cover the three forms the solution takes: damping fraction below, at and above 1. The
// spring starts at displacement 120, so -900 moves it towards rest and 250 first carries it
// further away.
void AnimationTest::springMatchesItsEquationOfMotion_data() {
    QTest::addColumn<double>("response");
    QTest::addColumn<double>("dampingFraction");
    QTest::addColumn<double>("initialVelocity");
    QTest::newRow("cursor: 0.2 s, 0.6") << 0.2 << 0.6 << 0.0;
    QTest::newRow("bubble scale: 0.4 s, 0.6") << 0.4 << 0.6 << 0.0;
    QTest::newRow("moving when released") << 0.2 << 0.6 << -900.0;
    QTest::newRow("critically damped") << 0.3 << 1.0 << 250.0;
    QTest::newRow("overdamped") << 0.3 << 1.8 << 0.0;
}

void AnimationTest::springMatchesItsEquationOfMotion() {
    QFETCH(double, response);
    QFETCH(double, dampingFraction);
    QFETCH(double, initialVelocity);
    const Spring spring(response, dampingFraction);
    // A response of 0.2 s with fraction 0.6 gives a stiffness of about 986.96 and a damping of
    // about 37.70.
    QVERIFY(std::abs(spring.stiffness() - std::pow(2 * std::numbers::pi / response, 2)) < 1e-9);
    QVERIFY(std::abs(spring.damping() - 4 * std::numbers::pi * dampingFraction / response) < 1e-9);
    const Spring::State start{120, initialVelocity};
    for (const double time : {0.01, 0.05, 0.1, 0.23, 0.5, 1.0}) {
        // Each time is evaluated from the same start, not from the previous result, so errors do
        // not add up over the loop.
        const Spring::State exact = spring.evaluate(start, time);
        const Spring::State numeric = integrate(spring, start, time);
        QVERIFY2(
            std::abs(exact.displacement - numeric.displacement) < 1e-6,
            qPrintable(
                QStringLiteral("t=%1 %2 vs %3").arg(time).arg(exact.displacement).arg(numeric.displacement)));
        // The tolerance is wider than for the displacement because velocities run to larger
        // numbers, 900 at the start of one row.
        QVERIFY(std::abs(exact.velocity - numeric.velocity) < 1e-4);
    }
}

void AnimationTest::springOvershootFollowsTheDampingFraction() {
    // Released from rest, an underdamped spring first overshoots by exp(-ζπ/√(1-ζ²)) of the distance,
    // half a damped period after release.
    const Spring spring(0.2, 0.6);
    // With 0.6² = 0.36 the root is 0.8, so the frequency is about 25.13 rad/s and the peak comes
    // at 0.125 s.
    const double dampedFrequency = 2 * std::numbers::pi / 0.2 * std::sqrt(1 - 0.36);
    const double peakTime = std::numbers::pi / dampedFrequency;
    // The displacement is measured from the target, so a release at -100 peaks on the positive
    // side, at about 9.48.
    const Spring::State peak = spring.evaluate({-100, 0}, peakTime);
    QVERIFY(std::abs(peak.displacement - 100 * std::exp(-0.6 * std::numbers::pi / 0.8)) < 1e-9);
    QVERIFY(std::abs(peak.velocity) < 1e-9);
}

void AnimationTest::retargetedSpringKeepsItsVelocity() {
    AnimatedValue value(0);
    value.set(100, Animation::spring(0.2, 0.6), 0);
    const double before = value.value(0.05);
    const double velocity = value.velocity(0.05);
    QVERIFY(velocity > 0);
    // Retargeted in mid-motion, at the very time just read. Position and velocity must carry over;
    // a spring restarted from rest would have velocity 0 here.
    value.set(300, Animation::spring(0.2, 0.6), 0.05);
    QCOMPARE(value.value(0.05), before);
    QCOMPARE(value.velocity(0.05), velocity);
    QVERIFY(value.isAnimating(0.3));
    QCOMPARE(value.value(3), 300.0);
    QVERIFY(!value.isAnimating(3));
}

// The kind goes through the table as an int and is cast back in timingCurves(). Ease-out mirrors
// ease-in, hence 0.68470 = 1 - 0.31530 at the half, and a fraction of 1.5 counts as 1.
void AnimationTest::timingCurves_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("expected");
    QTest::newRow("linear half") << int(TimingCurve::Kind::linear) << 0.5 << 0.5;
    QTest::newRow("ease-in start") << int(TimingCurve::Kind::easeIn) << 0.0 << 0.0;
    QTest::newRow("ease-in half") << int(TimingCurve::Kind::easeIn) << 0.5 << 0.31530;
    QTest::newRow("ease-in end") << int(TimingCurve::Kind::easeIn) << 1.0 << 1.0;
    QTest::newRow("ease-out half") << int(TimingCurve::Kind::easeOut) << 0.5 << 0.68470;
    QTest::newRow("ease-in-out half") << int(TimingCurve::Kind::easeInOut) << 0.5 << 0.5;
    QTest::newRow("ease-in-out quarter") << int(TimingCurve::Kind::easeInOut) << 0.25 << 0.12916;
    QTest::newRow("clamped above") << int(TimingCurve::Kind::easeIn) << 1.5 << 1.0;
}

void AnimationTest::timingCurves() {
    QFETCH(int, kind);
    QFETCH(double, fraction);
    QFETCH(double, expected);
    const double progress = TimingCurve(TimingCurve::Kind(kind)).progress(fraction);
    // The expected values are rounded to five decimals, so an exact comparison would fail.
    QVERIFY2(std::abs(progress - expected) < 1e-4, qPrintable(QString::number(progress, 'f', 6)));
}

void AnimationTest::timedValueReachesItsTargetAtTheEnd() {
    AnimatedValue opacity(1);
    // The start time is 10, not 0, so the curve must run on the time since the start: 10.25 is
    // half of the 0.5 s.
    opacity.set(0, Animation::timed(TimingCurve::Kind::easeOut, 0.5), 10);
    QCOMPARE(opacity.target(), 0.0);
    QCOMPARE(opacity.value(10), 1.0);
    QVERIFY(std::abs(opacity.value(10.25) - (1 - 0.68470)) < 1e-4);
    QVERIFY(opacity.isAnimating(10.49));
    // The end time itself already counts as finished, with the exact target value.
    QCOMPARE(opacity.value(10.5), 0.0);
    QVERIFY(!opacity.isAnimating(10.5));
    // Set without animation: there at once.
    opacity.set(0.7, Animation::immediate(), 11);
    QCOMPARE(opacity.value(11), 0.7);
}

QTEST_APPLESS_MAIN(AnimationTest)

#include "tst_animation.moc"
