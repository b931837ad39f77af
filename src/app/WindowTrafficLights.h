#pragma once

#include "app/WindowTrafficLightButton.h"

#include <QWidget>

// The settings window's close, minimise and zoom buttons in a row, 20 points apart from centre to
// centre. The window places the row at its insets (18 from the left, 22 from the top).
class WindowTrafficLights : public QWidget {
    Q_OBJECT

public:
    static constexpr int pitch = 20;

    explicit WindowTrafficLights(QWidget* parent = nullptr);

    WindowTrafficLightButton* closeButton() const { return m_close; }
    WindowTrafficLightButton* minimizeButton() const { return m_minimize; }
    WindowTrafficLightButton* zoomButton() const { return m_zoom; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void closeRequested();
    void minimizeRequested();
    void zoomRequested();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void setShowsGlyphs(bool shows);

    WindowTrafficLightButton* m_close;
    WindowTrafficLightButton* m_minimize;
    WindowTrafficLightButton* m_zoom;
};
