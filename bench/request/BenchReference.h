#pragma once

#include "platform/AccessibilityHelperProcess.h"
#include "shared/SystemClock.h"

#include <QSet>
#include <QString>

#include <optional>

// What a whole read lists: the accessibility helper reading one application with one blocking call
// at a time and no time budget ("--sequential"), as prompt lines of a screenshot of the primary
// display at the size a question sends.
class BenchReference {
public:
    BenchReference();

    std::optional<QSet<QString>> wholeList(qint64 processIdentifier);

    // The element lines of a chat request's prompt (the body as it arrived).
    static QSet<QString> promptElementLines(const QByteArray& chatRequestBody);

private:
    SystemClock m_clock;
    AccessibilityHelperProcess m_helper;
};
