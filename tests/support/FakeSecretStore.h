#pragma once

#include "platform/SecretStore.h"

#include <QMap>
#include <QObject>
#include <QPair>

// A secret store in memory. Operations complete on a later turn of the event loop, in the order they
// were started, as the real one does; each kind can be made to fail, and reads can be held back.
class FakeSecretStore : public QObject, public SecretStore {
    Q_OBJECT

public:
    using Key = QPair<QString, QString>;

    QMap<Key, QString> items;
    bool failReads = false;
    bool failWrites = false;
    bool failRemoves = false;
    int writeCount = 0;
    int removeCount = 0;

    QCoro::Task<Result<std::optional<QString>>> read(QString service, QString account) override;
    QCoro::Task<Result<void>> write(QString service, QString account, QString secret) override;
    QCoro::Task<Result<void>> remove(QString service, QString account) override;

    // While held, reads wait until released.
    void holdReads() { m_readsHeld = true; }
    void releaseReads();

Q_SIGNALS:
    void readsReleased();

private:
    bool m_readsHeld = false;
};
