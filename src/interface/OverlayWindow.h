#pragma once

#include "platform/ScreenProvider.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

class BlueCursorView;
class OverlayWindowSystem;
class TranslucentWindowShape;

// A transparent, click-through window covering one display, above every other window and on every
// workspace, that never takes focus. It hosts one cursor view. Without a compositor only what the
// view draws is shown (an X shape), so the desktop below stays visible; it follows a compositor
// starting or stopping.
class OverlayWindow : public QWidget {
    Q_OBJECT

public:
    OverlayWindow(const ScreenDescriptor& screen, OverlayWindowSystem& windowSystem);
    ~OverlayWindow() override;

    const ScreenDescriptor& screen() const { return m_screen; }

    // Takes the view as the window's content (it fills the window).
    void setContentView(BlueCursorView* view);
    BlueCursorView* contentView() const { return m_contentView; }
    // Ends the content view (its timers stop with it).
    void removeContentView();
    // Makes the memory the window is drawn in, its pages touched, before the first show needs it.
    void prepareMemory();
    // Blank pages went back since the window was last shown or prepared: showing it would touch them
    // all again.
    bool hasGivenBackMemory() const { return m_hasGivenBackMemory; }

    // Shows the window above all others without activating anything.
    void orderFrontRegardless();
    void orderOut();

    // The whole window's opacity, for the fade-out.
    void setAlphaValue(double alpha);
    double alphaValue() const { return m_alphaValue; }

    bool usesVisibleRegion() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The view draws opaque shapes (no glow, no soft edges) while the window is cut to them.
    void followCompositor();
    // Once the drawing has been still a moment, the pages of the window's buffer left transparent go
    // back to the system: a resting cursor covers a few hundred of the display's pixels.
    void releaseBlankMemory();

    ScreenDescriptor m_screen;
    OverlayWindowSystem& m_windowSystem;
    QPointer<BlueCursorView> m_contentView;
    double m_alphaValue = 1;
    TranslucentWindowShape* m_shape = nullptr;
    QTimer m_stillDrawing;
    bool m_hasGivenBackMemory = false;
};
