/*
 * Paints a row of pieces as one button and fades its colours from one look to the next. pieceSize
 * measures a piece for both contentSize and paintEvent, so the size asked for and the drawing
 * agree. setLook keeps the colours on screen as the starting point and runs a progress from 0 to
 * 1; a frame timer repaints meanwhile, and presentedLook mixes the two looks by that progress.
 * Time comes from the clock passed in, which is held by reference and must outlive the button.
 */
#include "interface/ChatPanelButton.h"

#include "interface/ChatPanelPainting.h"
#include "interface/KeyboardShortcutKeycapsView.h"
#include "interface/PointerCursorView.h"
#include "interface/SymbolImage.h"
#include "shared/Clock.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

ChatPanelButton::Piece ChatPanelButton::Piece::label(QString text, qreal size, QFont::Weight weight) {
    Piece piece;
    piece.kind = Kind::text;
    piece.text = std::move(text);
    piece.size = size;
    piece.weight = weight;
    return piece;
}

ChatPanelButton::Piece ChatPanelButton::Piece::symbol(QString name, qreal size, QFont::Weight weight) {
    Piece piece;
    piece.kind = Kind::symbol;
    piece.text = std::move(name);
    piece.size = size;
    piece.weight = weight;
    return piece;
}

ChatPanelButton::Piece ChatPanelButton::Piece::keycaps(QStringList labels, qreal keycapHeight,
                                                       qreal leadingPadding) {
    Piece piece;
    piece.kind = Kind::keycaps;
    piece.keyLabels = std::move(labels);
    piece.size = keycapHeight;
    piece.leadingPadding = leadingPadding;
    return piece;
}

ChatPanelButton::ChatPanelButton(QList<Piece> pieces, Shape shape, qreal height, qreal horizontalPadding,
                                 Clock& clock, QWidget* parent)
    : QAbstractButton(parent)
    , m_pieces(std::move(pieces))
    , m_shape(shape)
    , m_height(height)
    , m_horizontalPadding(horizontalPadding)
    , m_clock(clock)
    , m_frameTimer(clock) {
    // A click on the button leaves the keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    PointerCursorView::attach(*this);
    QStringList words;
    for (const Piece& piece : std::as_const(m_pieces)) {
        // Only text pieces count: "Stop" beside keycaps gives "Stop", and a button of symbols
        // alone gets an empty text.
        if (piece.kind == Piece::Kind::text)
            words.append(piece.text);
    }
    // The text is drawn by the button itself; set it for assistive technologies.
    setText(words.join(QLatin1Char(' ')));
    connect(&m_frameTimer, &ClockTimer::timeout, this, [this] {
        // The repaint is requested before the check, so the tick that finds the fade finished
        // still brings the final colours to the screen.
        update();
        if (!m_lookProgress.isAnimating(now()))
            m_frameTimer.stop();
    });
}

void ChatPanelButton::setFrameSize(QSizeF size) {
    m_frameSize = size;
    updateGeometry();
}

void ChatPanelButton::setLook(const Look& look, const Animation& animation) {
    // Asking again for the look already under way lets a running fade go on instead of restarting
    // it.
    if (look == m_look)
        return;
    // Must come before m_look and the progress change, as it is worked out from both. A change in
    // the middle of a fade then starts from the colours on screen, without a jump.
    m_previousLook = presentedLook();
    m_look = look;
    const double time = now();
    // The progress is put back to 0 at once and only then sent to 1 with the animation. If nothing
    // is animating after that, the single repaint below is enough and the timer is left alone.
    m_lookProgress.set(0, Animation::immediate(), time);
    m_lookProgress.set(1, animation, time);
    if (m_lookProgress.isAnimating(time))
        m_frameTimer.start(seconds(1.0 / 60.0));
    update();
}

ChatPanelButton::Look ChatPanelButton::presentedLook() const {
    const double progress = m_lookProgress.value(now());
    // From 1 on the new look is returned as it is, without passing through the mixing.
    if (progress >= 1)
        return m_look;
    return {ChatPanelPainting::mix(m_previousLook.fill, m_look.fill, progress),
            ChatPanelPainting::mix(m_previousLook.outline, m_look.outline, progress),
            ChatPanelPainting::mix(m_previousLook.label, m_look.label, progress)};
}

double ChatPanelButton::now() const {
    return toSeconds(m_clock.now());
}

QSizeF ChatPanelButton::pieceSize(const Piece& piece) const {
    switch (piece.kind) {
    case Piece::Kind::text: {
        const QFontMetricsF metrics(ChatPanelPainting::font(piece.size, piece.weight));
        return {metrics.horizontalAdvance(piece.text), metrics.height()};
    }
    case Piece::Kind::symbol:
        return SymbolImage::size(piece.text, piece.size);
    case Piece::Kind::keycaps: {
        const QSizeF keys = KeyboardShortcutKeycapsView::measure(piece.keyLabels, piece.size);
        // The padding is part of the piece's width; paintEvent moves the keycaps right by the same
        // amount inside it.
        return {keys.width() + piece.leadingPadding, keys.height()};
    }
    }
    return {};
}

QSizeF ChatPanelButton::contentSize() const {
    qreal width = 0;
    qreal height = 0;
    for (const Piece& piece : m_pieces) {
        const QSizeF size = pieceSize(piece);
        width += size.width();
        height = std::max(height, size.height());
    }
    // Gaps lie only between pieces: widths 20, 30 and 40 make 90 plus two gaps of 5, so 100. The
    // check keeps an empty row from getting a negative width.
    if (m_pieces.size() > 1)
        width += pieceSpacing * qreal(m_pieces.size() - 1);
    return {width, height};
}

QSize ChatPanelButton::sizeHint() const {
    // A frame button without a usable frame size falls through and is sized by its content, like a
    // capsule.
    if (m_shape == Shape::frame && !m_frameSize.isEmpty())
        return m_frameSize.toSize();
    // Rounded up so the content is not squeezed: a content width of 61.2 with 10 of padding on
    // each side gives 82. The height is the one given to the constructor, whatever the pieces
    // measure.
    return {int(std::ceil(contentSize().width() + 2 * m_horizontalPadding)), int(std::ceil(m_height))};
}

bool ChatPanelButton::hitButton(const QPoint& position) const {
    if (m_shape == Shape::frame)
        return rect().contains(position);
    // The corners outside the rounded ends do not take clicks, though they belong to the widget's
    // rectangle.
    return ChatPanelPainting::capsule(QRectF(rect())).contains(QPointF(position));
}

void ChatPanelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const Look look = presentedLook();
    const QRectF bounds(rect());
    if (m_shape == Shape::capsule) {
        painter.fillPath(ChatPanelPainting::capsule(bounds), look.fill);
        ChatPanelPainting::strokeOutline(painter, bounds, bounds.height() / 2, look.outline);
    }

    const QSizeF content = contentSize();
    // Centres the row: content 60 wide in a button of 80 starts at 10. Wider content gives a
    // negative start and sticks out equally on both sides.
    qreal x = (bounds.width() - content.width()) / 2;
    const qreal middle = bounds.height() / 2;
    for (const Piece& piece : std::as_const(m_pieces)) {
        const QSizeF size = pieceSize(piece);
        switch (piece.kind) {
        case Piece::Kind::text:
            painter.setFont(ChatPanelPainting::font(piece.size, piece.weight));
            painter.setPen(look.label);
            // The extra point of width keeps rounding from clipping the last glyph; it does not
            // move the next piece.
            painter.drawText(QRectF(x, middle - size.height() / 2, size.width() + 1, size.height()),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, piece.text);
            break;
        case Piece::Kind::symbol:
            SymbolImage::paint(painter, QRectF(QPointF(x, middle - size.height() / 2), size), piece.text,
                               look.label);
            break;
        case Piece::Kind::keycaps:
            KeyboardShortcutKeycapsView::paint(painter,
                                               QPointF(x + piece.leadingPadding, middle - size.height() / 2),
                                               piece.keyLabels, look.label, piece.size);
            break;
        }
        // Must be the same gap contentSize counts, or the row would no longer be centred.
        x += size.width() + pieceSpacing;
    }
}
