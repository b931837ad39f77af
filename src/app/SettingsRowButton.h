#pragma once

#include <QAbstractButton>

#include <functional>

// A whole card row as a plain button: its text at the leading edge in a colour of the appearance,
// the rest of the row empty, the full rectangle taking clicks. The pointing hand shows over it.
class SettingsRowButton : public QAbstractButton {
    Q_OBJECT

public:
    using TextColor = std::function<QColor(const QPalette&)>;

    SettingsRowButton(const QString& text, int height, TextColor textColor, QWidget* parent = nullptr);

    QColor textColor() const { return m_textColor(palette()); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_height;
    TextColor m_textColor;
};
