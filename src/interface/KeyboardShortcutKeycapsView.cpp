/*
 * Lays out and draws a row of keycaps, leaving the size and look of each key to
 * KeyboardKeycapView. measure gives the row's size, keyFrames turns it into one rectangle per
 * label, and paint draws each label in its rectangle; the widget's own painting only centres the
 * row and calls paint.
 */
#include "interface/KeyboardShortcutKeycapsView.h"

#include "interface/KeyboardKeycapView.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

KeyboardShortcutKeycapsView::KeyboardShortcutKeycapsView(QStringList keyLabels, QColor keyColor,
                                                         qreal keycapHeight, QWidget* parent)
    : QWidget(parent)
    , m_keyLabels(std::move(keyLabels))
    , m_keyColor(keyColor)
    , m_keycapHeight(keycapHeight) {
    setAttribute(Qt::WA_TranslucentBackground);
}

QSize KeyboardShortcutKeycapsView::sizeHint() const {
    const QSizeF size = measure(m_keyLabels, m_keycapHeight);
    return {int(std::ceil(size.width())), int(std::ceil(size.height()))};
}

QSizeF KeyboardShortcutKeycapsView::measure(const QStringList& keyLabels, qreal keycapHeight) {
    qreal width = 0;
    qreal height = 0;
    for (const QString& label : keyLabels) {
        const QSizeF key = KeyboardKeycapView::measure(label, keycapHeight);
        width += key.width();
        height = std::max(height, key.height());
    }
    // Gaps lie only between keys: three keys 20 wide take 60 + 2 * 2 = 64. Without the test an
    // empty list would get a width of -2 instead of 0.
    if (keyLabels.size() > 1)
        width += spacing * qreal(keyLabels.size() - 1);
    return {width, height};
}

QList<QRectF> KeyboardShortcutKeycapsView::keyFrames(const QStringList& keyLabels, qreal keycapHeight,
                                                     QPointF origin) {
    const qreal rowHeight = measure(keyLabels, keycapHeight).height();
    QList<QRectF> frames;
    qreal x = origin.x();
    for (const QString& label : keyLabels) {
        const QSizeF key = KeyboardKeycapView::measure(label, keycapHeight);
        // Centres a lower key on the tallest one: in a row 24 high, a key 20 high starts 2 below
        // the origin.
        frames.append(QRectF(QPointF(x, origin.y() + (rowHeight - key.height()) / 2), key));
        x += key.width() + spacing;
    }
    return frames;
}

void KeyboardShortcutKeycapsView::paint(QPainter& painter, QPointF origin, const QStringList& keyLabels,
                                        const QColor& keyColor, qreal keycapHeight) {
    const QList<QRectF> frames = keyFrames(keyLabels, keycapHeight, origin);
    // keyFrames returns one frame per label in the same order, so one index serves both lists.
    for (qsizetype index = 0; index < frames.size(); ++index)
        KeyboardKeycapView::paint(painter, frames.at(index), keyLabels.at(index), keyColor, keycapHeight);
}

void KeyboardShortcutKeycapsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QSizeF size = measure(m_keyLabels, m_keycapHeight);
    paint(painter, QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), m_keyLabels,
          m_keyColor, m_keycapHeight);
}
