#pragma once

#include <QWidget>

class PanelWindowSystem;

// The chat panel's window: frameless, translucent, floating above other windows, out of the taskbar
// and pager, and able to take the keyboard focus for the composer. Hidden panels are kept, not closed.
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

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_contentView = nullptr;
    double m_alphaValue = 1;
};
