/*
 * Stacks its content in a vertical layout and paints the card's background behind it, with colours
 * resolved from the palette on each paint. The list constructor first delegates to the plain one,
 * so the layout exists before addContent uses it.
 */
#include "app/SettingsCard.h"

#include "app/SettingsPalette.h"
#include "app/SettingsShapes.h"

#include <QPainter>
#include <QVBoxLayout>

SettingsCard::SettingsCard(QWidget* parent)
    : QWidget(parent)
    , m_layout(new QVBoxLayout(this)) {
    setFont(SettingsShapes::systemFont(13));
    m_layout->setContentsMargins(horizontalPadding, 0, horizontalPadding, 0);
    m_layout->setSpacing(0);
}

SettingsCard::SettingsCard(std::initializer_list<QWidget*> content, QWidget* parent)
    : SettingsCard(parent) {
    for (QWidget* widget : content)
        addContent(widget);
}

void SettingsCard::addContent(QWidget* content) {
    // The layout makes the widget a child of the card, which then deletes it.
    m_layout->addWidget(content);
}

void SettingsCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    SettingsShapes::fillAndOutline(painter, QRectF(rect()), cornerRadius,
                                   SettingsPalette::cardBackground.resolve(*this),
                                   SettingsPalette::cardBorder.resolve(*this));
}
