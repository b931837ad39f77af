#pragma once

#include <QObject>

#include <memory>

class X11EventConnection;

// Tells when a compositing manager starts or stops on the first screen: ownership changes of the
// _NET_WM_CM_S0 selection, seen through XFixes on a connection of its own.
class X11CompositorWatch : public QObject {
    Q_OBJECT

public:
    explicit X11CompositorWatch(QObject* parent = nullptr);
    ~X11CompositorWatch() override;

    bool isCompositingActive() const { return m_isCompositingActive; }

Q_SIGNALS:
    void compositingChanged(bool isActive);

private:
    std::unique_ptr<X11EventConnection> m_connection;
    quint8 m_selectionNotifyEvent = 0;
    bool m_isCompositingActive = false;
};
