#pragma once

#include "engine/AccessibilityRequestHandler.h"
#include "platform/AccessibilityHelperClient.h"
#include "platform/AccessibilityPermission.h"

#include <QList>

#include <functional>

// Accessibility permission that the test switches.
class FakeAccessibilityPermission final : public AccessibilityPermission {
public:
    bool isProcessTrusted() override { return trusted; }
    void requestTrust() override { ++trustRequestCount; }
    bool trusted = true;
    int trustRequestCount = 0;
};

// The helper process without the process: each request goes through the line protocol to the
// helper's request handler over a reader of the test's choosing, and is recorded.
class InProcessAccessibilityHelper final : public AccessibilityHelperClient {
public:
    struct Request {
        QString operation;
        QJsonObject arguments;
        Clock::Duration budget;
    };

    InProcessAccessibilityHelper(AccessibilityReader& reader, const Clock& clock);

    QCoro::Task<std::optional<QJsonValue>> request(QString operation, QJsonObject arguments,
                                                   Clock::Duration budget, CancellationToken token) override;

    QList<Request> requests;
    // A helper that is down answers nothing.
    bool available = true;
    // Runs inside every request before it is answered, with the operation's name (to stop the
    // engine mid-request, say).
    std::function<void(const QString& operation)> duringRequest;

private:
    AccessibilityRequestHandler m_handler;
    qint64 m_nextId = 0;
};
