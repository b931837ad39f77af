/*
 * Builds the composer card and keeps the draft, the busy state and the colours in step. Typing
 * goes from the field to the view model, and a draft changed in the model comes back to the field;
 * both paths refresh Ask, whose state is read from the model. Going busy swaps the field for the
 * shimmering question and Ask for Stop. Clicks and the field's keys leave as signals, so the card
 * submits and stops nothing itself. Colours follow the palette's scheme.
 */
#include "interface/ChatComposerCard.h"

#include "interface/AppearanceTransition.h"
#include "interface/BrandColors.h"
#include "interface/ChatComposerField.h"
#include "interface/ChatPanelButton.h"
#include "interface/ChatPanelColors.h"
#include "interface/ChatPanelPainting.h"
#include "interface/FloatingComposerCursorView.h"
#include "interface/LeavingSnapshot.h"
#include "interface/MenuBarChatPanelViewModel.h"
#include "interface/ScreenLocationProbeView.h"
#include "interface/ShimmeringText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace {

Animation busySpring() {
    return Animation::spring(0.3, 0.85);
}

// Spaces and line breaks alone don't count as text, so a draft of two spaces leaves Ask disabled.
// Return in the field doesn't pass through this test.
bool hasText(const QString& draft) {
    return !draft.trimmed().isEmpty();
}

} // namespace

ChatComposerCard::ChatComposerCard(const ChatComposerTexts& texts, MenuBarChatPanelViewModel& viewModel,
                                   Clock& clock, QWidget* parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
    , m_clock(clock) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // The probe takes part in the layout and holds the cursor's room; the cursor itself is in no
    // layout and is placed over the frame that the probe reports.
    const QSizeF cursorFrame = FloatingComposerCursorView::frameSize(cursorSize);
    m_probe = new ScreenLocationProbeView(viewModel.composerCursorScreenLocationProbe(), cursorFrame.toSize(),
                                          this);
    m_cursor = new FloatingComposerCursorView(false, cursorSize, clock, this);
    connect(m_probe, &ScreenLocationProbeView::frameChanged, m_cursor,
            [this](const QRect& frame) { m_cursor->placeOver(QRectF(frame)); });

    m_field = new ChatComposerField;
    m_field->setPlaceholderText(texts.placeholder);
    // Filled before the signals are connected below, so the starting draft isn't written back to
    // the model.
    m_field->setText(viewModel.draftText());
    m_shimmer = new ShimmeringText(QString(), Qt::black, 1.6, 0.35, clock);
    // Matches m_isGuidanceActive starting as false: setGuidanceActive(false) returns early on a
    // new card and wouldn't hide the question or Stop.
    m_shimmer->hide();

    m_settings =
        new ChatPanelButton({ChatPanelButton::Piece::symbol(QStringLiteral("gearshape"), 14, QFont::Medium)},
                            ChatPanelButton::Shape::frame, 22, 0, clock);
    m_settings->setFrameSize(QSizeF(22, 22));
    m_settings->setToolTip(texts.settingsToolTip);
    m_settings->setAccessibleName(texts.settingsToolTip);

    m_stop = new ChatPanelButton(
        {ChatPanelButton::Piece::symbol(QStringLiteral("stop.fill"), 9, QFont::Bold),
         ChatPanelButton::Piece::label(texts.stop, 13, QFont::DemiBold),
         ChatPanelButton::Piece::keycaps({QStringLiteral("Super"), QStringLiteral(".")}, 17, 2)},
        ChatPanelButton::Shape::capsule, 28, 12, clock);
    m_stop->setToolTip(texts.stopToolTip);
    m_stop->hide();

    m_ask =
        new ChatPanelButton({ChatPanelButton::Piece::label(texts.ask, 13, QFont::DemiBold),
                             ChatPanelButton::Piece::symbol(QStringLiteral("return"), 11, QFont::DemiBold)},
                            ChatPanelButton::Shape::capsule, 28, 12, clock);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(18, 16, 18, 12);
    column->setSpacing(12);

    auto* composerRow = new QHBoxLayout;
    composerRow->setSpacing(10);
    auto* cursorColumn = new QVBoxLayout;
    cursorColumn->setContentsMargins(0, 1, 0, 0);
    cursorColumn->addWidget(m_probe);
    cursorColumn->addStretch(1);
    composerRow->addLayout(cursorColumn);
    composerRow->addWidget(m_field, 1, Qt::AlignTop);
    composerRow->addWidget(m_shimmer, 1, Qt::AlignTop);
    column->addLayout(composerRow);

    auto* controlRow = new QHBoxLayout;
    controlRow->setSpacing(14);
    controlRow->addWidget(m_settings, 0, Qt::AlignVCenter);
    controlRow->addStretch(1);
    controlRow->addWidget(m_stop, 0, Qt::AlignVCenter);
    controlRow->addWidget(m_ask, 0, Qt::AlignVCenter);
    column->addLayout(controlRow);

    // The field and the draft follow each other.
    connect(m_field, &QPlainTextEdit::textChanged, this, [this] {
        // If the model answers with draftTextChanged, setText finds the same text and does
        // nothing, which ends the round trip and leaves the caret where the user is typing.
        m_viewModel.setDraftText(m_field->toPlainText());
        updateAskButton(true);
    });
    connect(&m_viewModel, &MenuBarChatPanelViewModel::draftTextChanged, this, [this] {
        m_field->setText(m_viewModel.draftText());
        updateAskButton(true);
    });
    connect(m_field, &ChatComposerField::submitted, this, &ChatComposerCard::submitRequested);
    connect(m_field, &ChatComposerField::exitCommand, this, &ChatComposerCard::dismissRequested);
    connect(m_ask, &QAbstractButton::clicked, this, &ChatComposerCard::submitRequested);
    connect(m_stop, &QAbstractButton::clicked, this, &ChatComposerCard::stopRequested);
    connect(m_settings, &QAbstractButton::clicked, this, &ChatComposerCard::settingsRequested);

    applyColors();
    updateAskButton(false);
}

// The question is set before the early return, so a new one shows while the card stays busy
// without the swap being played again.
void ChatComposerCard::setGuidanceActive(bool active, const QString& currentQuestion) {
    m_shimmer->setText(currentQuestion);
    if (active == m_isGuidanceActive)
        return;
    m_isGuidanceActive = active;
    m_cursor->setOutWorking(active);
    m_stop->setVisible(active);
    m_ask->setVisible(!active);
    QWidget* incoming = active ? static_cast<QWidget*>(m_shimmer) : m_field;
    QWidget* outgoing = active ? static_cast<QWidget*>(m_field) : m_shimmer;
    // The snapshot starts while the outgoing widget has not been hidden yet, and the incoming one
    // is shown before its own transition starts. Both run with the same spring.
    LeavingSnapshot::start(*outgoing, m_clock, busySpring());
    outgoing->hide();
    incoming->show();
    AppearanceTransition::start(*incoming, m_clock, busySpring());
}

// Does nothing while the question stands in for the field, or while the card itself isn't shown.
void ChatComposerCard::focusComposer() {
    if (m_field->isVisible())
        m_field->setFocus(Qt::OtherFocusReason);
}

bool ChatComposerCard::isComposerFocused() const {
    return m_field->hasFocus();
}

// Reads the draft from the model, not the field, so the text handler has to store the new text
// before calling this. Draft changes ease into the new look; new colours apply at once.
void ChatComposerCard::updateAskButton(bool animated) {
    const ChatPanelColors colors = ChatPanelColors::forScheme(ChatPanelColors::schemeOf(palette()));
    const bool enabled = hasText(m_viewModel.draftText());
    m_ask->setEnabled(enabled);
    const ChatPanelButton::Look look =
        enabled
            ? ChatPanelButton::Look{BrandColors::brandYellow(), Qt::transparent, BrandColors::brandBlack()}
            : ChatPanelButton::Look{colors.disabledButtonFill, colors.disabledButtonOutline,
                                    colors.secondaryText};
    m_ask->setLook(look,
                   animated ? Animation::timed(TimingCurve::Kind::easeOut, 0.15) : Animation::immediate());
}

void ChatComposerCard::applyColors() {
    const ChatPanelColors colors = ChatPanelColors::forScheme(ChatPanelColors::schemeOf(palette()));
    m_field->setColors(colors.primaryText, colors.secondaryText);
    m_shimmer->setTextColor(colors.primaryText);
    m_settings->setLook({Qt::transparent, Qt::transparent, colors.iconForeground});
    QColor stopLabel = colors.primaryText;
    // Scales the scheme's own alpha rather than replacing it: an opaque colour ends at 0.9, one at
    // 0.5 ends at 0.45.
    stopLabel.setAlphaF(stopLabel.alphaF() * 0.9f);
    m_stop->setLook({colors.stopButtonFill, Qt::transparent, stopLabel});
    updateAskButton(false);
}

void ChatComposerCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The palette that applyColors sets on the field is announced to the field and its children,
    // not up to the card, so this doesn't call itself again.
    if (event->type() == QEvent::PaletteChange)
        applyColors();
}

void ChatComposerCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const ChatPanelColorScheme scheme = ChatPanelColors::schemeOf(palette());
    const ChatPanelColors colors = ChatPanelColors::forScheme(scheme);
    const QRectF bounds(rect());
    ChatPanelPainting::paintTintedGlassBackground(
        painter, ChatPanelPainting::roundedRect(bounds, cornerRadius), colors.composerTint, scheme);
    ChatPanelPainting::strokeOutline(painter, bounds, cornerRadius, colors.composerOutline);
}
