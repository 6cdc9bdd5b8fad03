#include "services/credential_store.h"

#include "services/errors.h"

#include <QCoro/QCoroSignal>

#include <qt6keychain/keychain.h>

namespace {

struct LaterDeleter
{
    void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename JobType> using JobPtr = std::unique_ptr<JobType, LaterDeleter>;

template <typename JobType> JobPtr<JobType> makeJob(const QString& service, const QString& key)
{
    JobPtr<JobType> job(new JobType(service));
    // The job is ours to delete, after its queued finished signal has reached us.
    job->setAutoDelete(false);
    // Never fall back to a plain-text settings file.
    job->setInsecureFallback(false);
    job->setKey(key);
    return job;
}

// Runs the job and resumes when it has finished, with or without an error.
QCoro::Task<> runJob(QKeychain::Job* job)
{
    // Connect before starting, so an early finish is not missed.
    auto finished = qCoro(job, &QKeychain::Job::finished);
    job->start();
    co_await std::move(finished);
}

StateError storeError(const QKeychain::Job& job)
{
    return StateError(QStringLiteral("Credential store: ") + job.errorString());
}

} // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : _service(std::move(service)) {}

QCoro::Task<std::optional<QString>> KeychainCredentialStore::read(QString key)
{
    auto job = makeJob<QKeychain::ReadPasswordJob>(_service, key);
    co_await runJob(job.get());
    if (job->error() == QKeychain::EntryNotFound)
        co_return std::nullopt;
    if (job->error() != QKeychain::NoError)
        throw storeError(*job);
    co_return job->textData();
}

QCoro::Task<> KeychainCredentialStore::write(QString key, QString value)
{
    auto job = makeJob<QKeychain::WritePasswordJob>(_service, key);
    job->setTextData(value);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError)
        throw storeError(*job);
}

QCoro::Task<> KeychainCredentialStore::remove(QString key)
{
    auto job = makeJob<QKeychain::DeletePasswordJob>(_service, key);
    co_await runJob(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound)
        throw storeError(*job);
}

QCoro::Task<std::optional<QString>> MemoryCredentialStore::read(QString key)
{
    const auto found = _values.constFind(key);
    if (found == _values.constEnd())
        co_return std::nullopt;
    co_return *found;
}

QCoro::Task<> MemoryCredentialStore::write(QString key, QString value)
{
    _values.insert(key, value);
    co_return;
}

QCoro::Task<> MemoryCredentialStore::remove(QString key)
{
    _values.remove(key);
    co_return;
}
