#pragma once

#include <QColor>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QPainter;

// One keyboard key drawn as a small keycap: the label in a heavy face, a faint fill, a thin outline
// and a lower lip. Short labels give a square key; longer ones widen it. The static functions let
// other views (the overlay's bubble) draw keycaps inside their own painting.
class KeyboardKeycapView : public QWidget {
    Q_OBJECT

public:
    KeyboardKeycapView(QString keyLabel, QColor keyColor, qreal keycapHeight, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    static QFont labelFont(qreal keycapHeight);
    static QSizeF measure(const QString& keyLabel, qreal keycapHeight);
    // Draws the key with its frame at rect (as measured, or larger: the label stays centred).
    static void paint(QPainter& painter, const QRectF& rect, const QString& keyLabel, const QColor& keyColor,
                      qreal keycapHeight);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_keyLabel;
    QColor m_keyColor;
    qreal m_keycapHeight;
};
