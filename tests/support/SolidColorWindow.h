#pragma once

#include <QColor>
#include <QPainter>
#include <QWidget>

// A top-level window filled with one colour, easy to find in a screenshot.
class SolidColorWindow : public QWidget {
public:
    explicit SolidColorWindow(QColor color, Qt::WindowFlags flags = {})
        : QWidget(nullptr, flags)
        , m_color(color) {}

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

// Colours compared per channel; JPEG and scaling move them a little.
inline bool colorsAreClose(QColor seen, QColor expected, int tolerance = 24) {
    return qAbs(seen.red() - expected.red()) <= tolerance &&
           qAbs(seen.green() - expected.green()) <= tolerance &&
           qAbs(seen.blue() - expected.blue()) <= tolerance;
}
