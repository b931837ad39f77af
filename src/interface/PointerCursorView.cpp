/*
 * Sets the hand as the widget's own Qt cursor.
 */
#include "interface/PointerCursorView.h"

#include <QWidget>

namespace PointerCursorView {

void attach(QWidget& widget) {
    widget.setCursor(Qt::PointingHandCursor);
}

} // namespace PointerCursorView
