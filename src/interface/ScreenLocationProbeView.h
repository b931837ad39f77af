#pragma once

#include <QWidget>

class ScreenLocationProbe;

// An empty view that occupies a frame in a layout and hands itself to a probe, whenever it is created,
// moved, resized or shown, so that the probe can tell where that frame is on screen.
class ScreenLocationProbeView : public QWidget {
    Q_OBJECT

public:
    ScreenLocationProbeView(ScreenLocationProbe& probe, QSize size, QWidget* parent = nullptr);

Q_SIGNALS:
    // The frame moved or changed size in its parent.
    void frameChanged(const QRect& frame);

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void storeIntoProbe();

    ScreenLocationProbe& m_probe;
};
