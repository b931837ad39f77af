// The screen-settle wait on a fake clock: thumbnails of the display under the mouse compared poll by
// poll, the page-loading test, the 0.4 s minimum and the 8 s limit.
#include "EngineFixture.h"
#include "FakeAccessibility.h"
#include "FakeAccessibilityReader.h"
#include "FakeFrontmostApplicationMonitor.h"
#include "engine/ScreenSettleThumbnail.h"
#include "platform/AccessibilityVocabulary.h"
#include "shared/BuildConfig.h"

#include <QCoreApplication>
#include <QPainter>
#include <QTest>

#include <functional>

namespace {

// Shared by the accessibility tree, the frontmost application and a listed window, so that they
// all describe one browser.
constexpr qint64 browserProcess = 100;

// A capture source whose pictures the test draws, call by call.
class ScriptedCaptureSource final : public ScreenCaptureSource {
public:
    // Public and read on each call, so a test can still change it after the fixture has built its
    // manager.
    ShareableContent content;
    std::optional<Error> contentError;
    // The picture of the nth capture (counting from 0), or an error.
    std::function<Result<QImage>(int capture)> picture;
    // This list and the two below grow together, one entry per capture, so the same index in each
    // describes the same call.
    QList<ShareableDisplay> capturedDisplays;
    QList<QList<quint32>> excludedWindows;
    QList<QSize> pixelSizes;

    bool preflightAccess() const override { return true; }
    bool requestAccess() override { return true; }
    QCoro::Task<Result<ShareableContent>> shareableContent() override {
        if (contentError)
            co_return *contentError;
        // Returns a copy, because the same content has to be there for the next poll.
        co_return ShareableContent(content);
    }
    QCoro::Task<Result<QImage>> captureDisplay(ShareableDisplay display, QList<quint32> excluded,
                                               QSize pixelSize) override {
        // Logged before the picture is made, so failed captures are counted as well.
        capturedDisplays.append(display);
        excludedWindows.append(excluded);
        pixelSizes.append(pixelSize);
        // The call is already in the list, so the first capture has size 1 and asks for picture 0.
        // `picture` must be set by then; calling an empty std::function throws.
        co_return picture(static_cast<int>(capturedDisplays.size()) - 1);
    }
};

// A grey picture at the capture size in which the first `blocks` 4 × 4 blocks (one thumbnail pixel
// each) are lighter by `delta`.
QImage pictureWithChangedBlocks(int blocks, int delta) {
    // At 256 x 160 the picture holds 64 x 40 = 2560 blocks, filled row by row: block 63 ends the
    // first row and block 64 starts the next at (0, 4).
    QImage image(ScreenSettleThumbnail::captureSize, QImage::Format_RGB32);
    image.fill(QColor(100, 100, 100));
    QPainter painter(&image);
    for (int block = 0; block < blocks; ++block)
        painter.fillRect(QRect((block % 64) * 4, (block / 64) * 4, 4, 4),
                         QColor(100 + delta, 100 + delta, 100 + delta));
    return image;
}

using Script = std::function<Result<QImage>(int)>;

Script still() {
    return [](int) -> Result<QImage> { return pictureWithChangedBlocks(0, 0); };
}
// Every other picture differs from the one before in `blocks` thumbnail pixels.
Script flickering(int blocks, int delta, int untilCapture = 1000) {
    return [=](int capture) -> Result<QImage> {
        // Odd captures are changed and even ones plain, so any two neighbours differ. From
        // untilCapture on all are plain; the default of 1000 is far beyond the polls of an 8 s
        // wait.
        const bool changed = capture < untilCapture && capture % 2 == 1;
        return pictureWithChangedBlocks(changed ? blocks : 0, delta);
    };
}
Script failing() {
    return [](int) -> Result<QImage> {
        return Error{QString::fromLatin1(ScreenCaptureSource::errorDomain), -3801, QStringLiteral("refused")};
    };
}

// Member order matters: the helper is built from `reader`, and `application` and `window` are
// nodes of it, so `reader` has to be declared before them.
struct SettleFixture : EngineFixture {
    ScriptedCaptureSource capture;
    FakeAccessibilityReader reader;
    FakeAccessibilityPermission permission;
    InProcessAccessibilityHelper helper{reader, clock};
    FakeFrontmostApplicationMonitor frontmost;
    FakeAccessibilityReader::NodePtr application = reader.addApplication(browserProcess);
    FakeAccessibilityReader::NodePtr window = reader.addWindow(application, QRectF(0, 0, 1920, 1080));

    SettleFixture() {
        capture.content.displays.append(ShareableDisplay{1, QRectF(0, 0, 1920, 1080), 1920, 1080});
        capture.picture = still();
        frontmost.setFrontmostApplication(RunningApplication{browserProcess, QStringLiteral("google-chrome"),
                                                             QStringLiteral("Google-chrome")});
        // Makes `window` the focused window; the page-loading scenes hang their web area below it.
        application->set(AX::focusedWindow, AccessibilityElement(window));
        // `this->` is required: in its own initialiser the plain name `environment` already means
        // the new local variable, not the method.
        CompanionEnvironment environment = this->environment();
        environment.screenCapture = &capture;
        environment.accessibilityHelper = &helper;
        environment.accessibilityPermission = &permission;
        environment.frontmostApplication = &frontmost;
        // Built last, once the environment points at this fixture's own fakes instead of the
        // base's.
        manager = std::make_unique<CompanionManager>(std::move(environment));
    }
    ~SettleFixture() {
        // The environment holds raw pointers to members of this struct, and those are destroyed
        // before anything in the base. The manager therefore has to go first, and the pending
        // events are run while the fakes still exist.
        manager.reset();
        QCoreApplication::processEvents();
    }

    // Runs the wait poll by poll; the second at which it returned, or a negative number after 10 s.
    double runWait(TaskHandle* handle = nullptr) {
        // The lambda keeps its own copy of `access`, so the wait does not depend on a local of
        // this function.
        TaskHandle wait = TaskHandle::start([access = access()](CancellationToken token) mutable {
            return access.waitForScreenToSettle(token);
        });
        if (handle)
            *handle = wait;
        // Steps of 0.2 s match the spacing of the polls, so the returned time falls on a poll. The
        // 10 s bound lies beyond the wait's own 8 s limit and turns a hang into -1 instead of an
        // endless loop.
        while (!wait.isFinished() && clock.now() < seconds(10))
            clock.advanceSeconds(0.2);
        // Reads the clock itself, not a difference, so the result is only the duration if nothing
        // advanced the clock before the call.
        return wait.isFinished() ? toSeconds(clock.now()) : -1;
    }
};

} // namespace

class ScreenSettleTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void thumbnailComparison_data();
    void thumbnailComparison();
    void thumbnailIsTheDisplayInSixtyFourByForty();
    void wait_data();
    void wait();
    void capturesTheDisplayUnderTheMouseWithoutOurWindows();
    void cancelledWaitReturnsWithoutALogLine();
};

void ScreenSettleTest::thumbnailComparison_data() {
    QTest::addColumn<QByteArray>("previous");
    QTest::addColumn<QByteArray>("current");
    QTest::addColumn<bool>("stable");

    // 2560 bytes is one grey byte for each pixel of a 64 x 40 thumbnail.
    const QByteArray grey(2560, char(100));
    // Changes every seventh byte, which spreads the changes out. At most 2560 / 7 = 365 pixels
    // fit, the last at index 364 * 7 = 2548.
    const auto changed = [&](int pixels, int delta) {
        QByteArray bytes = grey;
        for (int index = 0; index < pixels; ++index)
            bytes[index * 7] = char(100 + delta);
        return bytes;
    };
    QTest::newRow("identical") << grey << grey << true;
    // The rows with 10 and 11 pixels sit on either side of the allowed share, and a difference of
    // 13 is the smallest that counts.
    QTest::newRow("10 of 2560 pixels changed (0.39 %)") << grey << changed(10, 13) << true;
    QTest::newRow("11 of 2560 pixels changed (0.43 %)") << grey << changed(11, 13) << false;
    // Alters 365 pixels, far more than the ten allowed, so it is stable only because a difference
    // of 12 is ignored.
    QTest::newRow("all pixels 12 grey levels apart") << grey << changed(2560 / 7, 12) << true;
    // The size of the difference counts, not its direction: 100 to 87 is as much a change as 100
    // to 113.
    QTest::newRow("darker by 13 counts too") << grey << changed(11, -13) << false;
    QTest::newRow("different lengths") << grey << grey.left(2559) << false;
    // Two empty thumbnails are equal yet not stable. fromImage() returns an empty one for a null
    // image, so this keeps missing pictures from passing as a still screen.
    QTest::newRow("empty") << QByteArray() << QByteArray() << false;
}

void ScreenSettleTest::thumbnailComparison() {
    QFETCH(QByteArray, previous);
    QFETCH(QByteArray, current);
    QFETCH(bool, stable);
    QCOMPARE(ScreenSettleThumbnail::isStable(previous, current).stable, stable);
}

void ScreenSettleTest::thumbnailIsTheDisplayInSixtyFourByForty() {
    const QByteArray plain = ScreenSettleThumbnail::fromImage(pictureWithChangedBlocks(0, 0));
    // Three blocks lighter by 60 become grey 160, or a0 in hex, beside the plain 100, or 64. The
    // first four bytes are therefore a0 a0 a0 64.
    const QByteArray marked = ScreenSettleThumbnail::fromImage(pictureWithChangedBlocks(3, 60));
    QCOMPARE(plain.size(), 2560);
    QCOMPARE(plain, QByteArray(2560, char(100)));
    // Each 4 × 4 block of the capture is one pixel of the thumbnail, rows of 64 from the top.
    QCOMPARE(marked.left(4), QByteArray::fromHex("a0a0a064"));
    QCOMPARE(ScreenSettleThumbnail::isStable(plain, marked).changedFraction, 3.0 / 2560);
    QVERIFY(ScreenSettleThumbnail::fromImage(QImage()).isEmpty());
}

namespace {
enum class Scene {
    still,
    tenPixels,
    elevenPixels,
    twelveLevels,
    animatesForOneSecond,
    thumbnailsFail,
    noDisplay,
    pageLoading,
    pageLoaded
};
}
// Lets QFETCH carry a Scene. The macro specialises a Qt template and must stand at global scope,
// which is why the unnamed namespace is closed just before it.
Q_DECLARE_METATYPE(Scene)

void ScreenSettleTest::wait_data() {
    QTest::addColumn<Scene>("scene");
    QTest::addColumn<double>("returnsAt");
    QTest::addColumn<QString>("logLine");

    const QString readyAtMinimum = QStringLiteral("⏳ Screen ready after 0.4s");
    const QString gaveUp = QStringLiteral("⏳ Screen still changing after 8.0s — capturing anyway");
    QTest::newRow("still screen: ready at the 0.4 s minimum") << Scene::still << 0.4 << readyAtMinimum;
    QTest::newRow("10 pixels change between polls: stable") << Scene::tenPixels << 0.4 << readyAtMinimum;
    QTest::newRow("11 pixels change between polls: never stable") << Scene::elevenPixels << 8.0 << gaveUp;
    QTest::newRow("changes of 12 grey levels are ignored") << Scene::twelveLevels << 0.4 << readyAtMinimum;
    // Captures at 0.0 … 1.0 s change; 1.2 s matches 1.0 s.
    QTest::newRow("animation that stops after 1 s")
        << Scene::animatesForOneSecond << 1.2 << QStringLiteral("⏳ Screen ready after 1.2s");
    QTest::newRow("failed thumbnails count as stable") << Scene::thumbnailsFail << 0.4 << readyAtMinimum;
    QTest::newRow("no display: only the minimum") << Scene::noDisplay << 0.4 << readyAtMinimum;
    // The pictures are still in this scene, so the unfinished page alone holds the wait until its
    // limit.
    QTest::newRow("web page still loading: up to 8 s") << Scene::pageLoading << 8.0 << gaveUp;
    QTest::newRow("web page loaded") << Scene::pageLoaded << 0.4 << readyAtMinimum;
}

void ScreenSettleTest::wait() {
    QFETCH(Scene, scene);
    QFETCH(double, returnsAt);
    QFETCH(QString, logLine);
    SettleFixture fixture;
    // Puts the web area two levels below the focused window, so it has to be searched for. Only
    // the page scenes call this; the others have no web area.
    auto webArea = [&] {
        return fixture.window->add(QStringLiteral("AXGroup"))->add(QStringLiteral("AXWebArea"));
    };
    switch (scene) {
    case Scene::still:
        break;
    case Scene::tenPixels:
        fixture.capture.picture = flickering(10, 13);
        break;
    case Scene::elevenPixels:
        fixture.capture.picture = flickering(11, 13);
        break;
    case Scene::twelveLevels:
        // All 2560 pixels change on each poll, so only the size of the difference can make this
        // stable.
        fixture.capture.picture = flickering(2560, 12);
        break;
    case Scene::animatesForOneSecond:
        fixture.capture.picture = [](int capture) -> Result<QImage> {
            // Captures 0 to 5 show 100 to 600 changed blocks, so each step adds 100 of 2560
            // pixels, or 3.9 %. Capture 6, at 6 * 0.2 = 1.2 s, repeats capture 5 and is the first
            // match.
            return pictureWithChangedBlocks(capture <= 5 ? 100 * (capture + 1) : 600, 40);
        };
        break;
    case Scene::thumbnailsFail:
        fixture.capture.picture = failing();
        break;
    case Scene::noDisplay:
        fixture.capture.content.displays.clear();
        break;
    case Scene::pageLoading:
        webArea()->set(AX::loadingProgress, 0.5);
        break;
    case Scene::pageLoaded:
        webArea()->set(AX::loadingProgress, 1.0);
        break;
    }
    LogCapture log;
    QCOMPARE(fixture.runWait(), returnsAt);
    // Comparing the whole filtered list demands exactly one such line, so a second message fails
    // as well.
    QCOMPARE(log.lines().filter(QStringLiteral("⏳")), QStringList{logLine});
    // Without a display nothing is captured, and last() must not be called on an empty list.
    if (scene != Scene::noDisplay)
        QCOMPARE(fixture.capture.pixelSizes.last(), QSize(256, 160));
}

void ScreenSettleTest::capturesTheDisplayUnderTheMouseWithoutOurWindows() {
    SettleFixture fixture;
    fixture.screens.screenList = {{QRectF(0, 0, 1920, 1080), 1, QStringLiteral("left"), 1.0},
                                  {QRectF(1920, 0, 1920, 1080), 2, QStringLiteral("right"), 1.0}};
    // Within x 1920 to 3840, so display 2 is the one expected in each capture.
    fixture.screens.mouse = QPointF(2500, 300);
    const QString own = QString::fromUtf8(BuildConfig::bundleIdentifier);
    fixture.capture.content.displays = {ShareableDisplay{1, QRectF(0, 0, 1920, 1080), 1920, 1080},
                                        ShareableDisplay{2, QRectF(1920, 0, 1920, 1080), 1920, 1080}};
    // Windows 11 and 13 are ours, and 11 covers both displays. The browser's window 12 and the
    // ownerless window 14 must stay in the picture, since our own id is known here.
    fixture.capture.content.windows = {
        ShareableWindow{11, QRectF(0, 0, 3840, 1080),
                        RunningApplication{1, own, QStringLiteral("Glimmerbay")}},
        ShareableWindow{12, QRectF(100, 100, 500, 400),
                        RunningApplication{browserProcess, QStringLiteral("google-chrome"), {}}},
        ShareableWindow{13, QRectF(1920, 0, 300, 200),
                        RunningApplication{1, own, QStringLiteral("Glimmerbay")}},
        ShareableWindow{14, QRectF(2000, 500, 300, 200), std::nullopt}};
    QCOMPARE(fixture.runWait(), 0.4);
    QVERIFY(!fixture.capture.capturedDisplays.isEmpty());
    for (qsizetype index = 0; index < fixture.capture.capturedDisplays.size(); ++index) {
        QCOMPARE(fixture.capture.capturedDisplays.at(index).displayIdentifier, 2u);
        // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
        QCOMPARE(fixture.capture.excludedWindows.at(index), (QList<quint32>{11, 13}));
    }
}

void ScreenSettleTest::cancelledWaitReturnsWithoutALogLine() {
    SettleFixture fixture;
    // Never stable, so the wait is still running at 1.0 s, well past the 0.4 s minimum.
    fixture.capture.picture = flickering(11, 13);
    LogCapture log;
    TaskHandle wait = TaskHandle::start([access = fixture.access()](CancellationToken token) mutable {
        return access.waitForScreenToSettle(token);
    });
    fixture.clock.advanceSeconds(1.0);
    QVERIFY(!wait.isFinished());
    const int capturesBefore = static_cast<int>(fixture.capture.capturedDisplays.size());
    wait.cancel();
    // The clock stands still here, so the wait has to end through the cancellation and not by
    // reaching a later poll.
    QTRY_VERIFY(wait.isFinished());
    // Takes the clock to 10 s, past the 8 s limit at which a wait that was still alive would log
    // that it gave up.
    fixture.clock.advanceSeconds(9.0);
    QVERIFY(log.lines().filter(QStringLiteral("⏳")).isEmpty());
    // Leaves room for one more capture around the moment of cancelling; continued polling would
    // add many.
    QVERIFY(fixture.capture.capturedDisplays.size() <= capturesBefore + 1);
}

QTEST_GUILESS_MAIN(ScreenSettleTest)
#include "tst_screensettle.moc"
