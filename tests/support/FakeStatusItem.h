#pragma once

#include "interface/StatusItem.h"

// A status item whose place the test sets; click() is a click on it.
class FakeStatusItem final : public StatusItem {
public:
    bool visible = true;
    // Global points; absent means the tray has not placed the icon.
    std::optional<QRectF> frame = QRectF(1700, 1056, 22, 22);
    std::optional<QRectF> visibleFrame = QRectF(0, 0, 1920, 1056);

    bool isVisible() const override { return visible; }
    void setVisible(bool value) override { visible = value; }
    std::optional<QRectF> iconFrame() const override { return frame; }
    std::optional<QRectF> screenVisibleFrame() const override { return visibleFrame; }
    std::optional<QRectF> screenVisibleFrameAt(QPointF) const override { return visibleFrame; }

    void click() { Q_EMIT clicked(); }
    // The icon or its menu used in another way (the menu opened, an item chosen).
    void use() { Q_EMIT used(); }
};
