#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class TranslucentWindowShape;
class UserDefaults;
class WindowShapeSystem;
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
// background and resizes from its edges. Closing only hides it, and so does minimising while only
// the tray icon is shown. Without a compositor it is cut to its rounded shape.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr qreal cornerRadius = 10;

    // shapes: cuts the window to its rounded shape where no compositor blends it; may be missing.
    explicit SettingsWindow(UserDefaults& defaults, WindowShapeSystem* shapes = nullptr,
                            QWidget* parent = nullptr);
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
    // The corner radius in its current state: none while maximised.
    qreal currentCornerRadius() const;
    TranslucentWindowShape& shape() const { return *m_shape; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Our minimise button: hides the window like closing when only the tray icon is shown.
    void minimize();
    void placeOverlays();
    void updateAccessibleNames();
    void toggleZoom();

    UserDefaults& m_defaults;
    QPointer<QWidget> m_content;
    WindowTrafficLights* m_trafficLights;
    WindowTrafficLightInsets m_insets;
    QList<WindowResizeGrip*> m_grips;
    TranslucentWindowShape* m_shape = nullptr;
    // A press on the background, from its start until the button is released.
    struct Move {
        QPoint pressPosition;
        QPoint windowPosition;
        bool started = false;
    };
    std::optional<Move> m_move;
};
