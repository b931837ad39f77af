#pragma once

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <optional>

// Finds where a view is on screen. It only watches the view: once the view is gone it reads as absent.
class ScreenLocationProbe {
public:
    QWidget* probeView() const { return m_probeView.data(); }
    void setProbeView(QWidget* view) { m_probeView = view; }

    // The centre of the probe view in global points (origin at the bottom left of the primary screen,
    // y up); absent without a view, or while the view is in no window yet.
    std::optional<QPointF> currentScreenLocation() const;

private:
    QPointer<QWidget> m_probeView;
};
