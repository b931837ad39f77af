#pragma once

#include <QAbstractButton>

// One of the settings window's own close, minimise and zoom buttons: a small coloured circle (grey
// while the window is inactive) that shows its glyph while the pointer is over the group.
class WindowTrafficLightButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { close, minimize, zoom };

    static constexpr int buttonSize = 14;
    static constexpr qreal diameter = 12;

    explicit WindowTrafficLightButton(Kind kind, QWidget* parent = nullptr);

    Kind kind() const { return m_kind; }
    void setShowsGlyph(bool shows);

    QSize sizeHint() const override { return {buttonSize, buttonSize}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Kind m_kind;
    bool m_showsGlyph = false;
};
