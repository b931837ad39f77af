#pragma once

#include <QWidget>

// An invisible strip along an edge or corner of a window without window-manager decorations; a press
// on it hands the resize to the window manager, which keeps the window's minimum size.
class WindowResizeGrip : public QWidget {
    Q_OBJECT

public:
    static constexpr int thickness = 5;
    static constexpr int cornerLength = 12;

    WindowResizeGrip(Qt::Edges edges, QWidget* window);

    Qt::Edges edges() const { return m_edges; }
    // Places the grip along its edges of the window's current rectangle.
    void place();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    Qt::Edges m_edges;
};
