#pragma once

#include "app/ElidingLabel.h"

#include <QString>
#include <QWidget>

// One row of a card: the title at the leading edge, the trailing control at the trailing edge,
// centred vertically in a row of fixed height (44 points everywhere in the application).
class SettingRow : public QWidget {
    Q_OBJECT

public:
    static constexpr int standardHeight = 44;

    SettingRow(const QString& title, int height, QWidget* trailing, QWidget* parent = nullptr);

    ElidingLabel* titleLabel() const { return m_titleLabel; }
    QWidget* trailing() const { return m_trailing; }

private:
    ElidingLabel* m_titleLabel;
    QWidget* m_trailing;
};
