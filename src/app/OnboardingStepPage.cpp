/*
 * Stacks two sibling layers, a column filling the page and a fixed-height footer along its bottom.
 * The page has no layout of its own, so resizeEvent sets both geometries by hand. Subclasses give
 * body() its layout, as none is set here, but add to the QHBoxLayout that footer() already has.
 */
#include "app/OnboardingStepPage.h"

#include "app/AdaptiveLabel.h"
#include "app/SettingsShapes.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

OnboardingStepPage::OnboardingStepPage(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
    , m_column(new QWidget(this))
    , m_title(new QLabel(title))
    , m_subtitle(new AdaptiveLabel(subtitle, SettingsPalette::secondaryLabel))
    , m_body(new QWidget)
    , m_footer(new QWidget(this)) {
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(SettingsShapes::systemFont(28, QFont::Medium));
    m_title->setAlignment(Qt::AlignHCenter);
    m_subtitle->setTextFormat(Qt::PlainText);
    m_subtitle->setFont(SettingsShapes::systemFont(15));
    m_subtitle->setAlignment(Qt::AlignHCenter);
    m_subtitle->setWordWrap(true);
    m_body->setMaximumWidth(bodyMaximumWidth);
    m_body->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);

    auto* header = new QVBoxLayout;
    header->setSpacing(headerSpacing);
    header->addWidget(m_title);
    header->addWidget(m_subtitle);

    auto* column = new QVBoxLayout(m_column);
    column->setContentsMargins(columnPadding);
    column->setSpacing(columnSpacing);
    column->addStretch(1);
    column->addLayout(header);
    // The body takes the width it may have, up to its maximum, centred.
    auto* bodyRow = new QHBoxLayout;
    bodyRow->addStretch(1);
    // The large stretch factor lets the body take nearly all the width until it reaches its
    // maximum; what is left is then shared equally by the two sides.
    bodyRow->addWidget(m_body, 1000);
    bodyRow->addStretch(1);
    column->addLayout(bodyRow);
    column->addStretch(1);

    // 36 + 2 × 24 = 84 high in all, which leaves 36 for the contents once the layout's padding is
    // taken off.
    m_footer->setFixedHeight(footerHeight + 2 * footerPadding);
    auto* footer = new QHBoxLayout(m_footer);
    footer->setContentsMargins(footerPadding, footerPadding, footerPadding, footerPadding);
    m_footer->raise();
}

void OnboardingStepPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_column->setGeometry(rect());
    // Pins the footer to the bottom edge: in a page 600 high its top lies at 600 − 84 = 516.
    m_footer->setGeometry(0, height() - m_footer->height(), width(), m_footer->height());
}
