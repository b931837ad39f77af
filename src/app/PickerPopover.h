#pragma once

#include <QPainterPath>
#include <QPointer>
#include <QRect>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class TranslucentWindowShape;
class WindowShapeSystem;

// The option list of a picker: a popover window beside its anchor, its arrow on the anchor's side,
// one plain row per option with the current one highlighted. A click outside or Escape dismisses it;
// a click on the anchor dismisses it without the anchor seeing that click. Without a compositor it is
// cut to its outline.
class PickerPopover : public QWidget {
    Q_OBJECT

public:
    static constexpr int padding = 8;
    static constexpr int spacing = 4;
    static constexpr int minimumListWidth = 120;
    static constexpr qreal cornerRadius = 10;
    static constexpr qreal arrowDepth = 9;
    static constexpr qreal arrowWidth = 18;
    static constexpr int anchorGap = 2;

    enum class ArrowEdge { leading, trailing };

    // shapes: cuts the list to its outline where no compositor blends it; may be missing.
    PickerPopover(const QStringList& options, const QString& current, QWidget& anchor,
                  WindowShapeSystem* shapes = nullptr);

    // Shows it beside the anchor: to its trailing side when the screen has room, else to its leading side.
    void present();

    // The pointing side of the popover (its leading edge when it lies to the anchor's trailing side).
    ArrowEdge arrowEdge() const { return m_arrowEdge; }
    QList<QAbstractButton*> optionRows() const { return m_rows; }
    TranslucentWindowShape& shape() const { return *m_shape; }

Q_SIGNALS:
    void optionChosen(const QString& option);
    void dismissed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void placeArrow(ArrowEdge edge);
    QRectF bodyRect() const;
    // The rounded body with its arrow.
    QPainterPath outline() const;
    QColor fillColor() const;

    QPointer<QWidget> m_anchor;
    QList<QAbstractButton*> m_rows;
    ArrowEdge m_arrowEdge = ArrowEdge::leading;
    qreal m_arrowCentreY = 0;
    TranslucentWindowShape* m_shape = nullptr;
};
