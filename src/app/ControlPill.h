#pragma once

#include <QFont>
#include <QString>
#include <QWidget>

class QPainter;

// The face of a picker: the current value's text on one line and an up-and-down chevron, on a faint
// capsule with a one-point outline, 26 points high.
class ControlPill : public QWidget {
    Q_OBJECT

public:
    static constexpr int pillHeight = 26;
    static constexpr int leadingPadding = 12;
    static constexpr int trailingPadding = 10;
    static constexpr int spacing = 6;
    static constexpr qreal chevronPointSize = 10; // the caption-2 size
    static inline const QString chevronSymbol = QStringLiteral("chevron.up.chevron.down");

    explicit ControlPill(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The face drawn inside another widget (the picker's button), in that widget's palette and font.
    static QSize sizeFor(const QString& text, const QFont& font);
    static void paint(QPainter& painter, const QRectF& rect, const QString& text, const QWidget& host);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};
