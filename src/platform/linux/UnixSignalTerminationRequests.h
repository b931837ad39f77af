#pragma once

#include "platform/TerminationRequests.h"

#include <QList>

#include <csignal>
#include <memory>

class QSocketNotifier;

// SIGTERM and SIGINT as termination requests. The handler only writes one byte into a socket pair
// (the one async-signal-safe thing worth doing there); the GUI thread reads it and announces the
// request. One instance at a time; the previous handlers are restored when it goes.
class UnixSignalTerminationRequests final : public TerminationRequests {
    Q_OBJECT

public:
    static inline const QList<int> handledSignals{SIGTERM, SIGINT};

    explicit UnixSignalTerminationRequests(QObject* parent = nullptr);
    ~UnixSignalTerminationRequests() override;

    // False when the socket pair or a handler could not be set up; the signals then keep their
    // previous disposition.
    bool isInstalled() const { return m_isInstalled; }

private:
    struct Descriptors;

    void readPendingSignals();

    std::unique_ptr<Descriptors> m_descriptors;
    QSocketNotifier* m_notifier = nullptr;
    bool m_isInstalled = false;
};
