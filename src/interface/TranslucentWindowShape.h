#pragma once

#include <QColor>
#include <QObject>
#include <QRegion>

#include <functional>
#include <optional>

class QEvent;
class QPainter;
class QWidget;
class WindowShapeSystem;

// The shape of one of our translucent or rounded windows. Given the region the window draws, where no
// compositor blends translucent windows the window is cut to that region and painted there on an
// opaque backdrop, instead of showing black around what it draws; where asked, only that region takes
// clicks (the transparent rest lets them through to what lies below). It follows a compositor starting
// or stopping.
class TranslucentWindowShape : public QObject {
    Q_OBJECT

public:
    enum class Input { wholeWindow, drawnRegion };

    // Without a window system the window stays what Qt's flags make of it (and counts as composited).
    TranslucentWindowShape(QWidget& window, WindowShapeSystem* shapes, Input input);

    // drawnRegion: what the window draws, in its coordinates; backdrop: the opaque colour under it
    // when there is no compositor.
    void setDrawnRegion(std::function<QRegion()> drawnRegion, std::function<QColor()> backdrop);
    bool isCompositing() const { return m_isCompositing; }
    // The region last given to the window system (absent before the first).
    std::optional<QRegion> appliedRegion() const { return m_appliedRegion; }

    // The drawn region has changed outside a repaint of the window.
    void refresh();
    // For the window's paintEvent(), before anything else is drawn: the opaque backdrop under the drawn
    // region while nothing blends the window with the desktop.
    void paintBackdrop(QPainter& painter) const;

protected:
    // Repaints and layouts of the window may change the drawn region, and a window mapped again (maybe
    // into a window manager's frame) gets its shapes anew.
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    // A compositor started or stopped; the shapes already follow.
    void compositingChanged();

private:
    void followCompositor();
    void updateShape();

    QWidget& m_window;
    WindowShapeSystem* m_shapes;
    Input m_input;
    bool m_isCompositing = true;
    std::function<QRegion()> m_drawnRegion;
    std::function<QColor()> m_backdrop;
    std::optional<QRegion> m_appliedRegion;
};
