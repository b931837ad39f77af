#pragma once

#include "interface/AnimatedValue.h"
#include "shared/ClockTimer.h"

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QList>
#include <QStringList>

class Clock;

// A plain button of the chat panel: a row of pieces (text, symbol images, keycaps) on a capsule that
// is also its click shape, or in a fixed frame that takes clicks over its whole rectangle. Its
// colours come as a look; a change of look can animate.
class ChatPanelButton : public QAbstractButton {
    Q_OBJECT

public:
    struct Piece {
        enum class Kind { text, symbol, keycaps };

        Kind kind = Kind::text;
        QString text;          // text, or the symbol's name
        QStringList keyLabels; // keycaps
        qreal size = 13;       // font size in points, or the keycaps' height
        QFont::Weight weight = QFont::Normal;
        qreal leadingPadding = 0;

        static Piece label(QString text, qreal size, QFont::Weight weight);
        static Piece symbol(QString name, qreal size, QFont::Weight weight);
        static Piece keycaps(QStringList labels, qreal keycapHeight, qreal leadingPadding);
    };

    struct Look {
        QColor fill;
        QColor outline;
        QColor label;

        friend bool operator==(const Look&, const Look&) = default;
    };

    enum class Shape { capsule, frame };

    static constexpr qreal pieceSpacing = 5;

    ChatPanelButton(QList<Piece> pieces, Shape shape, qreal height, qreal horizontalPadding, Clock& clock,
                    QWidget* parent = nullptr);

    // A frame button has a fixed size; the pieces are centred in it.
    void setFrameSize(QSizeF size);
    void setLook(const Look& look, const Animation& animation = Animation::immediate());
    Look look() const { return m_look; }
    // The colours on screen now (mid-animation they lie between the old look and the new one).
    Look presentedLook() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& position) const override;

private:
    QSizeF pieceSize(const Piece& piece) const;
    QSizeF contentSize() const;
    double now() const;

    QList<Piece> m_pieces;
    Shape m_shape;
    qreal m_height;
    qreal m_horizontalPadding;
    QSizeF m_frameSize;
    Clock& m_clock;
    Look m_previousLook;
    Look m_look;
    AnimatedValue m_lookProgress{1};
    ClockTimer m_frameTimer;
};
