#pragma once

#include <QProxyStyle>

// Tool tips in the chat panel's manner: the palette's tool-tip fill with a faint rim of its text
// colour, rather than the base style's hard frame. Everything else is the base style's.
class PanelToolTipStyle : public QProxyStyle {
    Q_OBJECT

public:
    static constexpr qreal rimOpacity = 0.15;

    // Takes the base style over.
    explicit PanelToolTipStyle(QStyle* base);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};
