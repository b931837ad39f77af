#pragma once

#include "platform/SecretStore.h"

// The Secret Service (gnome-keyring, KWallet, KeePassXC …) through QtKeychain. There is no plain-text
// fallback: without a reachable service every operation fails.
class KeychainSecretStore final : public SecretStore {
public:
    QCoro::Task<Result<std::optional<QString>>> read(QString service, QString account) override;
    QCoro::Task<Result<void>> write(QString service, QString account, QString secret) override;
    QCoro::Task<Result<void>> remove(QString service, QString account) override;
};
