#pragma once

#include <QElapsedTimer>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QObject;

// Hands a growing text to its receiver at most once a frame: a text offered sooner waits for the rest
// of the frame, and a later offer replaces it, so the receiver lays out the newest text only. flush()
// hands over a waiting text at once.
class TextUpdateThrottle {
public:
    static constexpr std::chrono::milliseconds frameInterval{16};

    // The receiver is called on the context's thread; nothing is delivered once the context is gone.
    TextUpdateThrottle(std::function<void(const QString&)> receiver, QObject* context);
    ~TextUpdateThrottle();
    TextUpdateThrottle(const TextUpdateThrottle&) = delete;
    TextUpdateThrottle& operator=(const TextUpdateThrottle&) = delete;

    void offer(const QString& text);
    void flush();

private:
    struct State;
    static void deliver(State& state, QString text);

    std::shared_ptr<State> m_state;
    QObject* m_context;
};
