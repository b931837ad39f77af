#pragma once

#include <QColor>
#include <QSizeF>
#include <QStringList>
#include <QWidget>

class QPainter;

// A row of keycaps, 2 points apart and vertically centred, one per label in order (labels may repeat).
class KeyboardShortcutKeycapsView : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal spacing = 2.0;

    KeyboardShortcutKeycapsView(QStringList keyLabels, QColor keyColor, qreal keycapHeight,
                                QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QSizeF measure(const QStringList& keyLabels, qreal keycapHeight);
    // The frame of every key for a row whose top left corner is at origin.
    static QList<QRectF> keyFrames(const QStringList& keyLabels, qreal keycapHeight, QPointF origin);
    static void paint(QPainter& painter, QPointF origin, const QStringList& keyLabels, const QColor& keyColor,
                      qreal keycapHeight);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList m_keyLabels;
    QColor m_keyColor;
    qreal m_keycapHeight;
};
