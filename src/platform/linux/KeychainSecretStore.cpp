#include "platform/linux/KeychainSecretStore.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace {

struct DeleteLater {
    void operator()(QObject* object) const {
        if (object)
            object->deleteLater();
    }
};

template <typename Job> using JobPointer = std::unique_ptr<Job, DeleteLater>;

template <typename Job> JobPointer<Job> makeJob(const QString& service, const QString& account) {
    JobPointer<Job> job(new Job(service));
    job->setAutoDelete(false);
    // Never store the secret in a settings file when no keyring answers.
    job->setInsecureFallback(false);
    job->setKey(account);
    return job;
}

QCoro::Task<> run(QKeychain::Job* job) {
    // start() only queues the job; it finishes on a later turn of the event loop.
    job->start();
    co_await qCoro(job, &QKeychain::Job::finished);
}

Error storeError(const QKeychain::Job& job) {
    return {QStringLiteral("SecretStore"), -static_cast<int>(job.error()), job.errorString()};
}

} // namespace

QCoro::Task<Result<std::optional<QString>>> KeychainSecretStore::read(QString service, QString account) {
    auto job = makeJob<QKeychain::ReadPasswordJob>(service, account);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::optional<QString>();
    if (job->error() != QKeychain::NoError)
        co_return storeError(*job);
    co_return std::optional<QString>(job->textData());
}

QCoro::Task<Result<void>> KeychainSecretStore::write(QString service, QString account, QString secret) {
    // One store call that replaces the item: the old item stays when it fails.
    auto job = makeJob<QKeychain::WritePasswordJob>(service, account);
    job->setTextData(secret);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError)
        co_return storeError(*job);
    co_return Result<void>();
}

QCoro::Task<Result<void>> KeychainSecretStore::remove(QString service, QString account) {
    auto job = makeJob<QKeychain::DeletePasswordJob>(service, account);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        co_return storeError(*job);
    co_return Result<void>();
}
