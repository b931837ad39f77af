#pragma once

// Shared by the desktop tests of the settings window and the main window in it: a colourful backdrop
// that shows the window's translucency, xdotool clicks on widgets, and screenshots saved for people to
// look at.

#include "DesktopTools.h"
#include "TestSupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QWidget>

namespace MainWindowDesktop {

// A document-like gradient behind the window.
class Backdrop : public QWidget {
public:
    Backdrop() {
        setWindowFlag(Qt::FramelessWindowHint);
        setWindowTitle(QStringLiteral("Backdrop"));
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QLinearGradient sky(0, 0, width(), height());
        sky.setColorAt(0, QColor(0x2E, 0x5B, 0xBA));
        sky.setColorAt(0.5, QColor(0x8E, 0x4D, 0xB8));
        sky.setColorAt(1, QColor(0xE0, 0x7A, 0x5F));
        painter.fillRect(rect(), sky);
        painter.setPen(QColor(255, 255, 255, 60));
        for (int x = 0; x < width(); x += 48)
            painter.drawLine(x, 0, x, height());
    }
};

using Desktop::xdotool;

// A real pointer click at the widget's centre (or at a point inside it).
inline bool click(const QWidget& widget, std::optional<QPoint> at = std::nullopt) {
    const QPoint point = widget.mapToGlobal(at.value_or(widget.rect().center()));
    return xdotool({QStringLiteral("mousemove"), QString::number(point.x()), QString::number(point.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

inline void letTheScreenCatchUp() {
    QTest::qWait(250);
}

inline bool saveScreenshot(const QString& name, const QRect& area) {
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage();
    return image.save(QDir(TestSupport::artifactsFolder()).filePath(name + QStringLiteral(".png")));
}

inline QRect aroundWindow(const QWidget& window, int margin = 40) {
    return window.frameGeometry().adjusted(-margin, -margin, margin, margin);
}

} // namespace MainWindowDesktop
