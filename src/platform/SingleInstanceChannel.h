#pragma once

#include <QObject>
#include <QString>

// Keeps one running instance per user session: the first process listens, and a later one hands its
// message (such as a sign-in callback address) to it and exits.
class SingleInstanceChannel : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Becomes the receiving instance. False when another instance already listens, or listening failed.
    virtual bool listen() = 0;
    // Delivers the message to the running instance. False when none is running.
    virtual bool handOver(const QString& message) = 0;

Q_SIGNALS:
    // A message from another process of the same user.
    void messageReceived(const QString& message);
};
