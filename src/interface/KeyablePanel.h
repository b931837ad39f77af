#pragma once

#include <QColor>
#include <QRegion>
#include <QWidget>

#include <functional>
#include <optional>

class PanelWindowSystem;
class TranslucentWindowShape;

// The chat panel's window: frameless, translucent, floating above other windows, out of the taskbar
// and pager, and able to take the keyboard focus for the composer. Hidden panels are kept, not closed.
// Given the region its content draws, only that region takes clicks (the transparent margin lets them
// through to what lies below), and where no compositor blends translucent windows the window is cut
// to that region and painted there on an opaque backdrop, instead of showing black around the cards.
// It follows a compositor starting or stopping.
class KeyablePanel : public QWidget {
    Q_OBJECT

public:
    // Without a window system the panel is only what Qt's window flags make of it.
    explicit KeyablePanel(PanelWindowSystem* windowSystem, QWidget* parent = nullptr);

    // Shows the panel above other windows and gives it the keyboard focus.
    void makeKeyAndOrderFront();
    void orderOut();

    // The whole window's opacity (the hide animation).
    double alphaValue() const { return m_alphaValue; }
    void setAlphaValue(double alpha);

    // Makes the content view fill the panel.
    void setContentView(QWidget* view);
    QWidget* contentView() const { return m_contentView; }

    // drawnRegion: what the content draws, in panel coordinates; backdrop: the opaque colour under it
    // when there is no compositor.
    void setDrawnRegion(std::function<QRegion()> drawnRegion, std::function<QColor()> backdrop);
    bool isCompositing() const;
    // The region last given to the window system (absent before the first).
    std::optional<QRegion> appliedRegion() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_contentView = nullptr;
    double m_alphaValue = 1;
    TranslucentWindowShape* m_shape = nullptr;
};
