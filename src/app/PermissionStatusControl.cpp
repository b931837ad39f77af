/*
 * Holds a "granted" label and an "allow" button in one row and shows one of them at a time. A
 * click just runs the callback; the control switches when its owner calls setGranted.
 */
#include "app/PermissionStatusControl.h"

#include "app/AdaptiveLabel.h"
#include "app/PillButtonLabel.h"

#include <QHBoxLayout>

PermissionStatusControl::PermissionStatusControl(const QString& grantedText, const QString& allowText,
                                                 std::function<void()> action,
                                                 std::optional<QColor> grantedColor, QWidget* parent)
    : QWidget(parent)
    , m_allowButton(new PillButtonLabel(allowText, this)) {
    // A given colour is fixed in the label's palette; without one, an AdaptiveLabel takes the
    // secondary label colour.
    if (grantedColor) {
        m_grantedLabel = new QLabel(grantedText, this);
        QPalette palette = m_grantedLabel->palette();
        palette.setColor(QPalette::WindowText, *grantedColor);
        m_grantedLabel->setPalette(palette);
    } else {
        m_grantedLabel = new AdaptiveLabel(grantedText, SettingsPalette::secondaryLabel, this);
    }
    m_grantedLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_grantedLabel, 0, Qt::AlignVCenter);
    layout->addWidget(m_allowButton, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);

    connect(m_allowButton, &QAbstractButton::clicked, this, [action = std::move(action)] {
        // The action may be empty, in which case a click does nothing.
        if (action)
            action();
    });
    // Starts as not granted; without this both children would show until the first setGranted
    // call.
    m_grantedLabel->setVisible(false);
}

void PermissionStatusControl::setGranted(bool granted) {
    m_isGranted = granted;
    m_grantedLabel->setVisible(granted);
    m_allowButton->setVisible(!granted);
}
