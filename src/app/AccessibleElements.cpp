/*
 * Marks widgets with a dynamic property and installs an accessibility factory that reads it. When
 * Qt asks for a widget's interface, the factory picks the class from the mark; for unmarked
 * objects it returns null, and Qt goes on to its other factories and defaults.
 */
#include "app/AccessibleElements.h"

#include <QAbstractButton>
#include <QAccessibleWidget>
#include <QVariant>

namespace AccessibleElements {

namespace {

const char* const presentationProperty = "glimmerbayAccessiblePresentation";
// The values start at 1 because an unset property converts to 0, which must mean no special
// presentation.
enum Presentation { singleElement = 1, tab = 2 };

class SingleElement final : public QAccessibleWidget {
public:
    explicit SingleElement(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Graphic) {}

    // These four overrides have to agree, so that the children can be reached neither by index nor
    // by position.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

class Tab final : public QAccessibleWidget {
public:
    explicit Tab(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::PageTab) {
        addControllingSignal(QStringLiteral("toggled(bool)"));
    }

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.selectable = true;
        state.selected = button()->isChecked();
        // Cleared so that a checked button is reported as a selected tab, not also as a ticked
        // check box.
        state.checkable = false;
        state.checked = false;
        return state;
    }

    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& actionName) override {
        if (actionName == pressAction())
            button()->click();
    }

private:
    // The cast holds because the factory creates a Tab only after checking that the object is a
    // QAbstractButton.
    QAbstractButton* button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    if (!object || !object->isWidgetType())
        return nullptr;
    switch (object->property(presentationProperty).toInt()) {
    case singleElement:
        return new SingleElement(static_cast<QWidget*>(object));
    case tab:
        if (qobject_cast<QAbstractButton*>(object))
            return new Tab(static_cast<QWidget*>(object));
        return nullptr;
    default:
        return nullptr;
    }
}

void installFactoryOnce() {
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

// Qt keeps the interface it has made for an object, so the mark must be set before the widget is
// first queried.
void presentAsSingleElement(QWidget& widget) {
    installFactoryOnce();
    widget.setProperty(presentationProperty, int(singleElement));
}

void presentAsTab(QWidget& button) {
    installFactoryOnce();
    button.setProperty(presentationProperty, int(tab));
}

} // namespace AccessibleElements
