#include "app/SettingRow.h"

#include <QHBoxLayout>
#include <QLabel>

SettingRow::SettingRow(const QString& title, int height, QWidget* trailing, QWidget* parent)
    : QWidget(parent)
    , m_titleLabel(new QLabel(title, this))
    , m_trailing(trailing) {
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
