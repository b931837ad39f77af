/*
 * Stacks an optional heading over a content widget in a margin-free vertical layout, which makes
 * both of them children of the section.
 */
#include "app/SettingsSection.h"

#include "app/AdaptiveLabel.h"
#include "app/SettingsShapes.h"

#include <QVBoxLayout>

SettingsSection::SettingsSection(const QString& title, QWidget* content, QWidget* parent)
    : QWidget(parent)
    , m_content(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    // With an empty title m_titleLabel stays nullptr, so users of titleLabel() have to check it.
    if (!title.isEmpty()) {
        m_titleLabel = new AdaptiveLabel(title, SettingsPalette::secondaryLabel, this);
        m_titleLabel->setFont(SettingsShapes::systemFont(13, QFont::Medium));
        m_titleLabel->setContentsMargins(titleLeadingPadding, 0, 0, 0);
        layout->addWidget(m_titleLabel);
    }
    layout->addWidget(content);
}

SettingsSection* settingsSection(const QString& title, QWidget* content) {
    // Created without a parent: the layout or widget that receives the section takes ownership.
    return new SettingsSection(title, content);
}
