#pragma once

class QWidget;

// How some of the main window's widgets present themselves to assistive technologies, beyond what
// Qt's widgets say by themselves.
namespace AccessibleElements {

// The widget is one element with its accessible name as its label; its children are hidden.
void presentAsSingleElement(QWidget& widget);
// The button is a page tab that is selected while it is checked.
void presentAsTab(QWidget& button);

} // namespace AccessibleElements
