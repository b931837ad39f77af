#include "app/ZeltoSettingsPage.h"

#include "app/SettingsShapes.h"

#include <QGraphicsOpacityEffect>
#include <QLinearGradient>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

ZeltoSettingsPage::ZeltoSettingsPage(QWidget* parent)
    : QWidget(parent)
    , m_scrollArea(new QScrollArea(this))
    , m_column(new QWidget)
    , m_columnLayout(new QVBoxLayout(m_column)) {
    setFont(SettingsShapes::systemFont(13));

    m_scrollArea->setFrameShape(QFrame::NoFrame);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setWidgetResizable(true);
    m_scrollArea->setAutoFillBackground(false);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_scrollArea->setWidget(m_column);
    // Set after setWidget(), which turns it on: the window's translucent background shows through.
    m_column->setAutoFillBackground(false);

    m_columnLayout->setSpacing(spacing);
    m_columnLayout->addStretch(1);
    updateColumnMargins();

    // Content that scrolls up is invisible in the topmost 0.3 of the fade and fades in below it.
    QLinearGradient fade(0, 0, 0, fadeHeight);
    fade.setColorAt(0.0, Qt::transparent);
    fade.setColorAt(0.3, Qt::transparent);
    fade.setColorAt(1.0, Qt::black);
    auto* mask = new QGraphicsOpacityEffect(m_scrollArea);
    mask->setOpacity(1.0);
    mask->setOpacityMask(fade);
    m_scrollArea->setGraphicsEffect(mask);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scrollArea);
}

void ZeltoSettingsPage::addContent(QWidget* content) {
    m_columnLayout->insertWidget(m_columnLayout->count() - 1, content);
}

void ZeltoSettingsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_width = event->size().width();
    updateColumnMargins();
}

void ZeltoSettingsPage::updateColumnMargins() {
    // The padding lies inside the column's 620 points; what is left of a wider page is split evenly.
    const int side = std::max(0, (m_width - maximumColumnWidth) / 2);
    const int horizontal = side + horizontalPadding();
    m_columnLayout->setContentsMargins(horizontal, topInset, horizontal, bottomInset);
}
