#include "interface/ChatPermissionCard.h"

#include "interface/BrandColors.h"
#include "interface/ChatPanelButton.h"
#include "interface/ChatPanelColors.h"
#include "interface/ChatPanelPainting.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>

ChatPermissionCard::ChatPermissionCard(const QString& title, const QString& buttonTitle, Clock& clock,
                                       QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(title))
    , m_button(new ChatPanelButton({ChatPanelButton::Piece::label(buttonTitle, 12, QFont::DemiBold)},
                                   ChatPanelButton::Shape::capsule, 24, 10, clock)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_title->setFont(ChatPanelPainting::font(13, QFont::Medium));
    m_title->setTextFormat(Qt::PlainText);
    // A long title wraps rather than pushing the button out.
    m_title->setWordWrap(true);
    m_button->setLook({BrandColors::brandYellow(), Qt::transparent, BrandColors::brandBlack()});

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(10);
    // The title takes the free width (its text stays at the leading edge), so it wraps only when
    // it does not fit beside the button.
    QSizePolicy titlePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    titlePolicy.setHeightForWidth(true);
    m_title->setSizePolicy(titlePolicy);
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_button, &QAbstractButton::clicked, this, &ChatPermissionCard::openSettingsRequested);
    applyColors();
}

QString ChatPermissionCard::title() const {
    return m_title->text();
}

void ChatPermissionCard::applyColors() {
    const ChatPanelColors colors = ChatPanelColors::forScheme(ChatPanelColors::schemeOf(palette()));
    QPalette titleColors = m_title->palette();
    titleColors.setColor(QPalette::WindowText, colors.primaryText);
    m_title->setPalette(titleColors);
}

void ChatPermissionCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void ChatPermissionCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ChatPanelColorScheme scheme = ChatPanelColors::schemeOf(palette());
    ChatPanelPainting::paintTintedGlassBackground(
        painter, ChatPanelPainting::roundedRect(QRectF(rect()), cornerRadius),
        ChatPanelColors::forScheme(scheme).assistantBubbleTint, scheme);
}
