#pragma once

#include "app/MainWindowSection.h"

#include <QAbstractButton>

// One tab of the main window's tab bar: the page's symbol, in the primary colour while its page is
// selected and in the secondary colour otherwise. The bar draws the selection pill behind it.
// Assistive technologies see a page tab with the page's name, selected while its page is.
class ZeltoTabButton : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr QSize buttonSize{52, 38};
    static constexpr qreal symbolPointSize = 15;

    ZeltoTabButton(MainWindowSection section, const QString& accessibleLabel, QWidget* parent = nullptr);

    MainWindowSection section() const { return m_section; }
    bool isSelected() const { return isChecked(); }
    void setSelected(bool selected);
    QString symbolName() const;
    QColor symbolColor() const;

    static QString symbolName(MainWindowSection section);

    QSize sizeHint() const override { return buttonSize; }
    QSize minimumSizeHint() const override { return buttonSize; }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;
    void nextCheckState() override {}

private:
    MainWindowSection m_section;
};
