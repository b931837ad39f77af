#pragma once

#include <QObject>

// Requests from outside the application to end it, delivered on the GUI thread so that the application
// quits in its usual order rather than being cut off.
class TerminationRequests : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

Q_SIGNALS:
    void terminationRequested();
};
