#pragma once

#include "platform/LoginItemService.h"

#include <QStringList>

// A login item in memory: records "register" and "unregister"; either can be made to fail, leaving
// the status as it was.
class FakeLoginItemService final : public LoginItemService {
public:
    Status currentStatus = Status::notRegistered;
    bool failRegister = false;
    bool failUnregister = false;
    QStringList calls;

    Status status() const override { return currentStatus; }

    Result<void> registerItem() override {
        calls.append(QStringLiteral("register"));
        if (failRegister)
            return Error{QStringLiteral("FakeLoginItemService"), -1, QStringLiteral("Register failed")};
        currentStatus = Status::enabled;
        return {};
    }

    Result<void> unregisterItem() override {
        calls.append(QStringLiteral("unregister"));
        if (failUnregister)
            return Error{QStringLiteral("FakeLoginItemService"), -1, QStringLiteral("Unregister failed")};
        currentStatus = Status::notRegistered;
        return {};
    }
};
