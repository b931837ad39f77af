/*
 * Measures where the overlay really draws on the screen and what input still gets through to a
 * window beneath it. Two kinds of time are involved: the engine and overlay follow a fake clock
 * that a test steps by hand, while painting and compositing need real milliseconds. So a look at
 * the screen sets a target, advances the fake clock, waits in real time and only then grabs
 * pixels, which the colour search turns into a position. The backdrop window keeps plain counters
 * that a test can compare before and after sending input.
 */
#pragma once

// Shared by the overlay's desktop tests: a plain application window under the overlay, the real
// overlay on the real screens driven by a fake clock, and helpers to read the X server and the screen.

#include "BasicEnvironment.h"
#include "DesktopTools.h"
#include "interface/BrandColors.h"
#include "interface/CursorTestSupport.h"
#include "interface/OverlayWindow.h"
#include "interface/OverlayWindowManager.h"
#include "platform/qt/QtDesktopGeometry.h"
#include "platform/qt/QtScreenProvider.h"
#include "platform/x11/X11OverlayWindowSystem.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

// A light application window, like a document editor, that counts what reaches it.
class BackdropWindow : public QWidget {
public:
    explicit BackdropWindow(const QRect& geometry) {
        // Without a frame, the window's coordinates start at the given geometry's top-left corner,
        // so a button's place on screen is that corner plus its rectangle.
        setWindowFlag(Qt::FramelessWindowHint);
        setWindowTitle(QStringLiteral("Backdrop"));
        setGeometry(geometry);
    }

    // Where the toolbar's buttons are, in window coordinates.
    QRect buttonRect(int index) const { return QRect(220 + index * 132, 14, 116, 36); }
    static QStringList buttonTitles() {
        return {QStringLiteral("Open"), QStringLiteral("Save"), QStringLiteral("Export"),
                QStringLiteral("Share")};
    }

    // Counts events, not gestures: Qt's default double-click handler calls the press handler, so
    // two quick clicks add 2, and a held key adds one for each repeat.
    int presses = 0;
    int wheels = 0;
    int keys = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void wheelEvent(QWheelEvent*) override { ++wheels; }
    void keyPressEvent(QKeyEvent*) override { ++keys; }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), QColor(0xF3, 0xF4, 0xF6));
        painter.fillRect(QRect(0, 0, width(), 64), Qt::white);
        painter.fillRect(QRect(0, 64, width(), 1), QColor(0xDD, 0xDF, 0xE3));
        painter.fillRect(QRect(0, 65, 200, height() - 65), QColor(0xEA, 0xEC, 0xEF));
        QFont font = painter.font();
        font.setPixelSize(14);
        painter.setFont(font);
        painter.setPen(QColor(0x33, 0x36, 0x3B));
        painter.drawText(QRect(20, 14, 180, 36), Qt::AlignVCenter, QStringLiteral("Notes"));
        const QStringList titles = buttonTitles();
        for (int index = 0; index < titles.size(); ++index) {
            QPainterPath button;
            button.addRoundedRect(buttonRect(index), 8, 8);
            // Index 2, "Export", is the one accented button: blue with white text, where the
            // others are grey with dark text.
            painter.fillPath(button, index == 2 ? QColor(0x25, 0x63, 0xEB) : QColor(0xE8, 0xEA, 0xEE));
            painter.setPen(index == 2 ? Qt::white : QColor(0x33, 0x36, 0x3B));
            painter.drawText(buttonRect(index), Qt::AlignCenter, titles.at(index));
        }
        painter.setPen(QColor(0x55, 0x59, 0x60));
        for (int line = 0; line < 14; ++line)
            painter.fillRect(QRect(260, 120 + line * 34, line % 4 == 3 ? 520 : 900, 10),
                             QColor(0xD5, 0xD8, 0xDD));
        for (int item = 0; item < 8; ++item)
            painter.fillRect(QRect(24, 100 + item * 36, 120, 10), QColor(0xC9, 0xCD, 0xD3));
    }
};

// The engine with the real overlay on the real screens; time moves only when the test says.
struct DesktopOverlayFixture {
    // A window system passed in is borrowed, not owned, and must outlive the fixture; with null
    // the real X11 one is used.
    explicit DesktopOverlayFixture(OverlayWindowSystem* windowSystem = nullptr)
        : windows(windowSystem ? windowSystem : &realWindowSystem) {
        CompanionEnvironment environment =
            basicEnvironment(defaults.defaults(), notifications, analytics, clock, screens);
        environment.makeOverlayPresenter = [this] {
            auto manager = std::make_unique<OverlayWindowManager>(
                OverlayEnvironment{&clock, &screens, &random, windows});
            // Ownership goes to the caller with the returned pointer; the fixture keeps only a
            // plain pointer for looking at the windows.
            overlay = manager.get();
            return manager;
        };
        manager = std::make_unique<CompanionManager>(std::move(environment));
    }

    // Needs the presenter to exist already, since the overlay pointer is null until the engine
    // calls the factory, and the index must be within the list of overlay windows.
    BlueCursorView& viewOn(int screenIndex) const {
        return *overlay->overlayWindows().at(screenIndex)->contentView();
    }
    CompanionManagerTestAccess access() { return {*manager}; }
    void pointAt(QPointF qtPoint, QScreen* screen, std::optional<QString> text) {
        // Both the point and the screen's frame are converted from Qt's coordinates to global
        // ones, so they stay in the same system.
        access().setDetectedElement(QtDesktopGeometry::globalFromQt(qtPoint),
                                    QtDesktopGeometry::globalFromQt(QRectF(screen->geometry())),
                                    std::move(text));
        // A step of zero leaves the fake time unchanged; the frames that follow are up to the
        // test.
        clock.advance(Clock::Duration::zero());
    }
    // One frame is 1/60 s, so 30 frames move the clock by half a second.
    void advanceFrames(int count) { clock.advance(seconds(1.0 / 60.0) * count); }

    FakeClock clock;
    ScratchDefaults defaults;
    NotificationHub notifications;
    AnalyticsClient analytics;
    QtScreenProvider screens;
    ScriptedRandomSource random;
    X11OverlayWindowSystem realWindowSystem;
    OverlayWindowSystem* windows;
    OverlayWindowManager* overlay = nullptr;
    // Declared last so that it is destroyed first, while the clock, screens and other members the
    // engine was given pointers to still exist.
    std::unique_ptr<CompanionManager> manager;
};

namespace OverlayDesktop {

using Desktop::run;

inline void moveMouse(QPoint rootPoint) {
    run(QStringLiteral("xdotool"),
        {QStringLiteral("mousemove"), QString::number(rootPoint.x()), QString::number(rootPoint.y())});
}

// Gives the application and the compositor time to put the latest frame on screen.
inline void letTheScreenCatchUp(int milliseconds = 150) {
    // Runs the event loop in real time; the fake clock doesn't move.
    QTest::qWait(milliseconds);
}

inline QImage grab(QScreen* screen) {
    return screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

inline bool isSolidBrandYellow(QRgb pixel) {
    const QColor yellow = BrandColors::brandYellow();
    // The small tolerance absorbs rounding in the colours, with blue allowed 6 steps instead of 3.
    return std::abs(qRed(pixel) - yellow.red()) <= 3 && std::abs(qGreen(pixel) - yellow.green()) <= 3 &&
           std::abs(qBlue(pixel) - yellow.blue()) <= 6;
}

// Centre of the solid brand-yellow pixels within the area (no glow, no anti-aliased edges).
inline std::optional<QPointF> yellowCentroid(const QImage& image, const QRect& area, int* count = nullptr) {
    double sumX = 0;
    double sumY = 0;
    int found = 0;
    // Clipping keeps the pixel reads inside the image; an area wholly outside it gives an empty
    // loop and no result.
    const QRect clipped = area.intersected(image.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            if (isSolidBrandYellow(image.pixel(x, y))) {
                // Half a pixel is added to use pixel centres: yellow at x 10 and 11 gives (10.5 +
                // 11.5) / 2 = 11, the edge between them.
                sumX += x + 0.5;
                sumY += y + 0.5;
                ++found;
            }
        }
    }
    // Written before the early return, so the caller gets 0 when nothing matched.
    if (count)
        *count = found;
    if (found == 0)
        return std::nullopt;
    return QPointF(sumX / found, sumY / found);
}

// Saves the screen and a twice-enlarged crop of the interesting area for people to look at.
inline void saveArtifacts(const QImage& screen, const QString& name, const QRect& detail) {
    const QString folder = TestSupport::artifactsFolder();
    screen.save(QDir(folder).filePath(name + QStringLiteral(".png")));
    const QImage crop = screen.copy(detail.intersected(screen.rect()));
    // Fast transformation repeats pixels instead of blending them, so single pixels stay distinct
    // in the enlargement.
    crop.scaled(crop.size() * 2, Qt::KeepAspectRatio, Qt::FastTransformation)
        .save(QDir(folder).filePath(name + QStringLiteral("-detail.png")));
}

} // namespace OverlayDesktop
