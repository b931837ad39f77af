#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class UserDefaults;
class WindowResizeGrip;
class WindowTrafficLights;

// Where the window's own close, minimise and zoom buttons sit: the close button's top left, from the
// window's left and top edges.
struct WindowTrafficLightInsets {
    int left = 18;
    int top = 22;
};

// The main (settings) window: dark whatever the desktop's setting, translucent, with rounded corners,
// and without window-manager decorations. Its content fills it, also under the title area, where our
// own close, minimise and zoom buttons sit at fixed insets; the window moves by dragging its
// background and resizes from its edges. Closing only hides it.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 10;

    explicit SettingsWindow(UserDefaults& defaults, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    // The content, laid over the whole window; the window takes it over.
    void setContent(QWidget* content);
    QWidget* content() const { return m_content; }

    WindowTrafficLights* trafficLights() const { return m_trafficLights; }
    WindowTrafficLightInsets trafficLightInsets() const { return m_insets; }
    void setTrafficLightInsets(WindowTrafficLightInsets insets);
    QList<WindowResizeGrip*> resizeGrips() const { return m_grips; }

    // The fill of the window's background in its current state.
    QColor backgroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void placeOverlays();
    void updateAccessibleNames();
    void toggleZoom();

    UserDefaults& m_defaults;
    QPointer<QWidget> m_content;
    WindowTrafficLights* m_trafficLights;
    WindowTrafficLightInsets m_insets;
    QList<WindowResizeGrip*> m_grips;
};
