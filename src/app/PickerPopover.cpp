/*
 * Lays out one button per option in a frameless popup and draws a rounded body with an arrow that
 * points at the anchor. The constructor builds the rows; present then picks the side, position and
 * arrow height, and has to run before the window is shown. placeArrow reserves the arrow's strip
 * in the layout margins, and bodyRect and outline derive the drawn shape from the same edge. A
 * row's click leaves as optionChosen, which does not close the list by itself; hiding the window
 * emits dismissed.
 */
#include "app/PickerPopover.h"

#include "app/SettingsPalette.h"
#include "app/SettingsShapes.h"
#include "interface/TranslucentWindowShape.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// One option: a plain button with the option's text, highlighted while it is the current value.
class OptionRow : public QAbstractButton {
public:
    static constexpr int horizontalPadding = 12;
    static constexpr int verticalPadding = 8;
    static constexpr qreal cornerRadius = 8;

    OptionRow(const QString& option, bool isCurrent, QWidget* parent)
        : QAbstractButton(parent)
        , m_isCurrent(isCurrent) {
        setText(option);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // Rounded up so that a fractional text width never cuts the last letter: a text 50.3 wide
        // gives 50.3 + 24 = 74.3, so 75.
        return {int(std::ceil(metrics.horizontalAdvance(text()) + 2 * horizontalPadding)),
                int(std::ceil(metrics.height() + 2 * verticalPadding))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (isDown())
            painter.setOpacity(0.6);
        const QColor highlight =
            m_isCurrent ? SettingsPalette::optionHighlight.resolve(*this) : Qt::transparent;
        SettingsShapes::fillAndOutline(painter, QRectF(rect()), cornerRadius, highlight, Qt::transparent);
        painter.setPen(SettingsPalette::primary(palette()));
        painter.setFont(font());
        painter.drawText(rect().adjusted(horizontalPadding, 0, -horizontalPadding, 0),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }

private:
    bool m_isCurrent;
};

} // namespace

PickerPopover::PickerPopover(const QStringList& options, const QString& current, QWidget& anchor,
                             WindowShapeSystem* shapes)
    : QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_anchor(&anchor)
    , m_shape(new TranslucentWindowShape(*this, shapes, TranslucentWindowShape::Input::wholeWindow)) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Both values are passed as functions, so each call uses the arrow edge, size and palette of
    // that moment. The backdrop is the fill colour made fully opaque, its alpha raised from 250 to
    // 255.
    m_shape->setDrawnRegion([this] { return QRegion(outline().toFillPolygon().toPolygon()); },
                            [this] {
                                QColor backdrop = fillColor();
                                backdrop.setAlpha(255);
                                return backdrop;
                            });
    // A window of its own: it takes the anchor's appearance as its own, every role of it.
    QPalette appearance = anchor.palette();
    // With every bit of the mask set, each role counts as chosen for this window, so Qt does not
    // replace any of them with the application palette's.
    appearance.setResolveMask(QPalette::ResolveMask(~0ULL));
    setPalette(appearance);
    setFont(SettingsShapes::systemFont(13));

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(spacing);
    // Holds the window to the layout's size hint, so its size follows the margins and row widths
    // that placeArrow sets.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    for (const QString& option : options) {
        auto* row = new OptionRow(option, option == current, this);
        row->setObjectName(option);
        // The option is captured by value, because the loop's reference does not outlive the
        // constructor.
        connect(row, &QAbstractButton::clicked, this, [this, option] { Q_EMIT optionChosen(option); });
        layout->addWidget(row);
        m_rows.append(row);
    }
    placeArrow(ArrowEdge::leading);
}

// Needs the layout and the rows in place, which is why the constructor calls it last. With a
// leading arrow the left margin is 8 + 9 = 17 and the right one 8; a trailing arrow swaps them, so
// the total width stays the same.
void PickerPopover::placeArrow(ArrowEdge edge) {
    m_arrowEdge = edge;
    const int arrow = int(arrowDepth);
    auto* box = static_cast<QVBoxLayout*>(layout());
    box->setContentsMargins(padding + (edge == ArrowEdge::leading ? arrow : 0), padding,
                            padding + (edge == ArrowEdge::trailing ? arrow : 0), padding);
    // The rows fill a body at least the minimum width.
    int rowsWidth = minimumListWidth - 2 * padding;
    for (QAbstractButton* row : std::as_const(m_rows))
        rowsWidth = std::max(rowsWidth, row->sizeHint().width());
    for (QAbstractButton* row : std::as_const(m_rows))
        row->setFixedWidth(rowsWidth);
    // Applies the new margins and widths at once instead of on a later layout event, because
    // present reads sizeHint right after this call.
    box->activate();
}

QRectF PickerPopover::bodyRect() const {
    const qreal arrow = arrowDepth;
    return QRectF(rect()).adjusted(m_arrowEdge == ArrowEdge::leading ? arrow : 0, 0,
                                   m_arrowEdge == ArrowEdge::trailing ? -arrow : 0, 0);
}

void PickerPopover::present() {
    if (!m_anchor)
        return;
    const QRect anchor(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size());
    const QRect screen = (m_anchor->screen() ? m_anchor->screen()->availableGeometry() : QRect());
    placeArrow(ArrowEdge::leading);
    QSize size = sizeHint();
    // QRect::right is the last pixel inside, hence the + 1. An anchor at x 100 and 80 wide ends at
    // pixel 179, so the list starts at 182 and leaves 2 pixels free.
    QPoint origin(anchor.right() + 1 + anchorGap, anchor.center().y() - size.height() / 2);
    // The list changes sides only if it overruns the screen on the right and also fits on the
    // left; if neither side has room it stays on the right. On a screen 1920 wide, a list of 129
    // beside an anchor from 1800 to 1879 would end at 1882 + 129 = 2011, so it moves to 1800 - 2 -
    // 129 = 1669.
    if (!screen.isEmpty() && origin.x() + size.width() > screen.right() + 1 &&
        anchor.left() - anchorGap - size.width() >= screen.left()) {
        placeArrow(ArrowEdge::trailing);
        size = sizeHint();
        origin = QPoint(anchor.left() - anchorGap - size.width(), anchor.center().y() - size.height() / 2);
    }
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow; a list taller than the screen therefore starts at its top.
    if (!screen.isEmpty())
        origin.setY(std::clamp(origin.y(), screen.top(),
                               std::max(screen.top(), screen.bottom() + 1 - size.height())));
    // Measured from the window's final top, so the arrow still points at the anchor's middle after
    // the clamp has moved the window up or down.
    m_arrowCentreY = anchor.center().y() + 0.5 - origin.y();
    resize(size);
    move(origin);
    show();
}

QPainterPath PickerPopover::outline() const {
    const QRectF body = bodyRect();
    // Inset by half a pixel so that the one-pixel outline, centred on the path, covers whole
    // pixels and stays inside the window.
    QPainterPath shape = SettingsShapes::roundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), cornerRadius);
    // Keeps the arrow's base on the straight part of the side: its tip stays at least 10 + 9 = 19
    // from the body's top and bottom, clear of the rounded corners.
    const qreal tipY = std::clamp(m_arrowCentreY, body.top() + cornerRadius + arrowWidth / 2,
                                  body.bottom() - cornerRadius - arrowWidth / 2);
    QPainterPath arrow;
    if (m_arrowEdge == ArrowEdge::leading) {
        // The base lies half a pixel inside the body's path, so the two shapes overlap and unite
        // into one outline with no line between them.
        arrow.moveTo(body.left() + 1, tipY - arrowWidth / 2);
        arrow.lineTo(0.5, tipY);
        arrow.lineTo(body.left() + 1, tipY + arrowWidth / 2);
    } else {
        arrow.moveTo(body.right() - 1, tipY - arrowWidth / 2);
        arrow.lineTo(width() - 0.5, tipY);
        arrow.lineTo(body.right() - 1, tipY + arrowWidth / 2);
    }
    arrow.closeSubpath();
    return shape.united(arrow);
}

QColor PickerPopover::fillColor() const {
    return SettingsPalette::isDarkAppearance(palette()) ? QColor(0x2C, 0x2C, 0x2E, 250)
                                                        : QColor(0xF6, 0xF6, 0xF6, 250);
}

void PickerPopover::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    m_shape->paintBackdrop(painter);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath shape = outline();
    const bool dark = SettingsPalette::isDarkAppearance(palette());
    painter.fillPath(shape, fillColor());
    painter.strokePath(shape, QPen(dark ? QColor(255, 255, 255, 36) : QColor(0, 0, 0, 30), 1.0));
}

void PickerPopover::mousePressEvent(QMouseEvent* event) {
    // A press on the anchor only closes the list; replayed, it would open it again at once.
    if (!rect().contains(event->position().toPoint()) && m_anchor &&
        QRect(m_anchor->mapToGlobal(QPoint(0, 0)), m_anchor->size())
            .contains(event->globalPosition().toPoint()))
        setAttribute(Qt::WA_NoMouseReplay);
    // The base handler closes a popup on a press outside its rectangle, so the attribute has to be
    // set before this call.
    QWidget::mousePressEvent(event);
}

void PickerPopover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Escape, an outside press and a direct hide() all end here, so dismissed also follows a close
    // that the owner started; an owner that does not want it then disconnects first.
    Q_EMIT dismissed();
}
