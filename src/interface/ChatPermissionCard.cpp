/*
 * Shows a title beside a capsule button on a tinted card and passes the button's click on as
 * openSettingsRequested. Each resize breaks a title that is too wide into two lines of similar
 * length. The original title stays in m_titleText, while the label may hold a version with a line
 * break.
 */
#include "interface/ChatPermissionCard.h"

#include "interface/BrandColors.h"
#include "interface/ChatPanelButton.h"
#include "interface/ChatPanelColors.h"
#include "interface/ChatPanelPainting.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSpacerItem>

#include <algorithm>

ChatPermissionCard::ChatPermissionCard(const QString& title, const QString& buttonTitle, Clock& clock,
                                       QWidget* parent)
    : QWidget(parent)
    , m_titleText(title)
    , m_title(new QLabel(title))
    , m_button(new ChatPanelButton({ChatPanelButton::Piece::label(buttonTitle, 12, QFont::DemiBold)},
                                   ChatPanelButton::Shape::capsule, 24, 10, clock)) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_title->setFont(ChatPanelPainting::font(13, QFont::Medium));
    // Characters that look like markup are shown as they are.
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
    // A newly built policy lacks this flag; with it the layout asks the title how high it is at
    // its actual width, so a second line gets room.
    titlePolicy.setHeightForWidth(true);
    m_title->setSizePolicy(titlePolicy);
    // The title and the button are created without a parent; adding them to the card's layout
    // makes the card their owner.
    row->addWidget(m_title, 1, Qt::AlignVCenter);
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    row->addWidget(m_button, 0, Qt::AlignVCenter);
    connect(m_button, &QAbstractButton::clicked, this, &ChatPermissionCard::openSettingsRequested);
    applyColors();
}

QString ChatPermissionCard::displayedTitle() const {
    return m_title->text();
}

void ChatPermissionCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The layout has given the title its width by now.
    balanceTitle();
}

// Tries a break at each space and keeps the one whose longer line is shortest. With 100 available,
// splits of 40 and 90 or 75 and 55 have longer lines of 90 and 75, so the second wins. Measuring
// m_titleText rather than the label's text lets the break disappear once the card is wide enough.
// If no split fits, the title stays whole and the label wraps it.
void ChatPermissionCard::balanceTitle() {
    const qreal available = m_title->contentsRect().width();
    const QFontMetricsF metrics(m_title->font());
    QString best = m_titleText;
    if (available > 0 && metrics.horizontalAdvance(m_titleText) > available) {
        qreal bestLongest = available + 1;
        for (qsizetype space = m_titleText.indexOf(u' '); space > 0;
             space = m_titleText.indexOf(u' ', space + 1)) {
            const QString first = m_titleText.left(space);
            const QString second = m_titleText.mid(space + 1);
            const qreal longest =
                std::max(metrics.horizontalAdvance(first), metrics.horizontalAdvance(second));
            if (longest <= available && longest < bestLongest) {
                bestLongest = longest;
                best = first + u'\n' + second;
            }
        }
    }
    // Setting a text makes the layout run again, which can resize the card and lead back here;
    // leaving an equal text alone ends that round.
    if (m_title->text() != best)
        m_title->setText(best);
}

void ChatPermissionCard::applyColors() {
    const ChatPanelColors colors = ChatPanelColors::forScheme(ChatPanelColors::schemeOf(palette()));
    // Only the text colour is replaced; the label's other colours stay.
    QPalette titleColors = m_title->palette();
    titleColors.setColor(QPalette::WindowText, colors.primaryText);
    m_title->setPalette(titleColors);
}

void ChatPermissionCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The title holds a copy of its colour and must be given the new one; the background needs no
    // step here, since paintEvent reads the scheme at each drawing.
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
