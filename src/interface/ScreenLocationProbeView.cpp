/*
 * Registers itself with the probe again on each layout event, so of several views sharing a probe
 * the latest to register is the one located. The probe is held by reference and must outlive the
 * view.
 */
#include "interface/ScreenLocationProbeView.h"

#include "interface/ScreenLocationProbe.h"

ScreenLocationProbeView::ScreenLocationProbeView(ScreenLocationProbe& probe, QSize size, QWidget* parent)
    : QWidget(parent)
    , m_probe(probe) {
    setFixedSize(size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    storeIntoProbe();
}

void ScreenLocationProbeView::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // Stored before the signal, so a listener that asks the probe is answered for this view.
    storeIntoProbe();
    Q_EMIT frameChanged(geometry());
}

void ScreenLocationProbeView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    storeIntoProbe();
    Q_EMIT frameChanged(geometry());
}

void ScreenLocationProbeView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    storeIntoProbe();
}

void ScreenLocationProbeView::storeIntoProbe() {
    m_probe.setProbeView(this);
}
