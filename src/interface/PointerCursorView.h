#pragma once

class QWidget;

// The pointing-hand cursor over a button. The button keeps receiving its clicks and hovers; only the
// cursor shape changes, and it follows the button's size and position by itself.
namespace PointerCursorView {
void attach(QWidget& widget);
} // namespace PointerCursorView
