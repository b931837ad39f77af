#pragma once

#include "shared/Result.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

// The user's private secret store: one text item per service and account, readable by the same user
// without a prompt once the desktop session is unlocked. Operations complete in the order they were
// started. A write replaces the item as a whole, so a failed write leaves the previous item in place.
// Nothing is ever kept in the clear when no store is reachable: the operations fail instead.
class SecretStore {
public:
    virtual ~SecretStore() = default;

    // The item's text; none when there is no such item.
    virtual QCoro::Task<Result<std::optional<QString>>> read(QString service, QString account) = 0;
    virtual QCoro::Task<Result<void>> write(QString service, QString account, QString secret) = 0;
    // Removing an item that does not exist succeeds.
    virtual QCoro::Task<Result<void>> remove(QString service, QString account) = 0;
};
