#pragma once

#include "app/PickerPopover.h"

#include <QAbstractButton>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

// A compact picker: a control pill showing the current value's text that opens, beside it, the list
// of option texts with the current one highlighted. Choosing an option (also the current one) calls
// onSelect with its text and closes the list; a second click on the pill closes it without a choice.
class PickerPill : public QAbstractButton {
    Q_OBJECT

public:
    using OnSelect = std::function<void(const QString& option)>;

    // shapes: for the list's window (see PickerPopover); may be missing.
    PickerPill(const QString& text, const QStringList& options, OnSelect onSelect,
               WindowShapeSystem* shapes = nullptr, QWidget* parent = nullptr);
    ~PickerPill() override;

    QString currentText() const;
    void setCurrentText(const QString& text);
    QStringList options() const { return m_options; }
    void setOptions(const QStringList& options) { m_options = options; }

    bool isPresented() const { return m_isPresented; }
    // The open list, or nullptr.
    PickerPopover* popover() const { return m_popover; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void togglePresented();
    void setPresented(bool presented);
    void choose(const QString& option);

    QStringList m_options;
    OnSelect m_onSelect;
    WindowShapeSystem* m_shapes;
    bool m_isPresented = false;
    QPointer<PickerPopover> m_popover;
};

// The pages' select-by-text rule: the first value, in the given order, whose option text equals the
// chosen text; none when no text matches.
template <typename Value, typename Values, typename OptionText>
std::optional<Value> valueForOptionText(const QString& chosen, const Values& values, OptionText optionText) {
    for (const Value& value : values) {
        if (optionText(value) == chosen)
            return value;
    }
    return std::nullopt;
}
