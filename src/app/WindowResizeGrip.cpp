/*
 * Lays a grip widget over one edge or corner of its parent and turns a left press into a resize
 * run by the window system. The edges given at construction decide the cursor, the geometry and
 * the direction of the resize. The grip does not watch its parent's size, so place() has to be
 * called again after the parent is resized.
 */
#include "app/WindowResizeGrip.h"

#include <QMouseEvent>
#include <QWindow>

namespace {

Qt::CursorShape cursorFor(Qt::Edges edges) {
    // Corners are tested first, because the single-edge test below would also match them.
    if (edges == (Qt::TopEdge | Qt::LeftEdge) || edges == (Qt::BottomEdge | Qt::RightEdge))
        return Qt::SizeFDiagCursor;
    if (edges == (Qt::TopEdge | Qt::RightEdge) || edges == (Qt::BottomEdge | Qt::LeftEdge))
        return Qt::SizeBDiagCursor;
    if (edges & (Qt::LeftEdge | Qt::RightEdge))
        return Qt::SizeHorCursor;
    return Qt::SizeVerCursor;
}

} // namespace

WindowResizeGrip::WindowResizeGrip(Qt::Edges edges, QWidget* window)
    : QWidget(window)
    , m_edges(edges) {
    setCursor(cursorFor(edges));
    place();
}

void WindowResizeGrip::place() {
    const QRect area = parentWidget()->rect();
    const bool corner =
        (m_edges & (Qt::LeftEdge | Qt::RightEdge)) && (m_edges & (Qt::TopEdge | Qt::BottomEdge));
    // In a 400 by 300 parent, the left grip is 5 by 276 at (0, 12) and the bottom-right one 12 by
    // 12 at (388, 288), so edges and corners do not overlap.
    const int across = corner ? cornerLength : thickness;
    const int width = (m_edges & (Qt::LeftEdge | Qt::RightEdge)) ? across : area.width() - 2 * cornerLength;
    const int height = (m_edges & (Qt::TopEdge | Qt::BottomEdge)) ? across : area.height() - 2 * cornerLength;
    int x = cornerLength;
    if (m_edges & Qt::LeftEdge)
        x = 0;
    else if (m_edges & Qt::RightEdge)
        x = area.width() - width;
    int y = cornerLength;
    if (m_edges & Qt::TopEdge)
        y = 0;
    else if (m_edges & Qt::BottomEdge)
        y = area.height() - height;
    setGeometry(x, y, width, height);
    // Siblings added later would otherwise cover the grip and take its presses.
    raise();
}

void WindowResizeGrip::mousePressEvent(QMouseEvent* event) {
    // The handle is null until the window has a native counterpart, and startSystemResize()
    // returns false where the platform cannot do it. In both cases the press is ignored and passes
    // on to the parent.
    if (event->button() == Qt::LeftButton && window()->windowHandle() &&
        window()->windowHandle()->startSystemResize(m_edges)) {
        event->accept();
        return;
    }
    event->ignore();
}
