#include "app/SettingRow.h"

#include "app/ElidingLabel.h"

#include <QHBoxLayout>
#include <QLabel>

SettingRow::SettingRow(const QString& title, int height, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , m_titleLabel(new ElidingLabel(title, this))
    , m_trailing(trailing) {
    // A long title gives way: it never pushes the trailing control out of the row.
    m_titleLabel->setElideMode(Qt::ElideRight);
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(m_titleLabel, 0, Qt::AlignVCenter);
    layout->addStretch(1);
    if (trailing) {
        // Trailing texts line up at the trailing edge, also over several lines.
        if (auto* label = qobject_cast<QLabel*>(trailing))
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(trailing, 0, Qt::AlignVCenter);
    }
}
