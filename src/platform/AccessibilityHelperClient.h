#pragma once

#include "shared/CancellationToken.h"
#include "shared/Clock.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The line protocol between the application and its accessibility helper process: one JSON object
// per line. A request carries an id, the operation, its arguments, the position of the primary
// display's top-left corner in the window system's root coordinates and the screens' root geometry
// and scale (RootPointMapping); the answer carries the id and either a result or an error.
namespace AccessibilityHelperWire {
inline const QString idKey = QStringLiteral("id");
inline const QString operationKey = QStringLiteral("op");
inline const QString argumentsKey = QStringLiteral("args");
inline const QString originKey = QStringLiteral("origin");
inline const QString screensKey = QStringLiteral("screens");
inline const QString resultKey = QStringLiteral("result");
inline const QString errorKey = QStringLiteral("error");
} // namespace AccessibilityHelperWire

// Asks the accessibility helper, which owns every accessibility-bus call, to run one operation.
class AccessibilityHelperClient {
public:
    virtual ~AccessibilityHelperClient() = default;

    // The operation's result (JSON null is a result), or nothing when the helper is unavailable,
    // reports an error, has not answered within the budget, or the token was cancelled. Never blocks.
    virtual QCoro::Task<std::optional<QJsonValue>>
    request(QString operation, QJsonObject arguments, Clock::Duration budget, CancellationToken token) = 0;
};
