/*
 * Reads, writes and deletes one keyring item through QtKeychain jobs. Each public method builds
 * its job on its own coroutine frame, applies configure, and then awaits finish. finish starts the
 * job and resumes when the job's finished signal fires. The job's error and data are read only
 * after that await returns.
 */
#include "ai/OpenRouterKeyStore.h"

#include "ai/OpenRouterError.h"
#include "support/Suspension.h"

#include <QStringDecoder>
#include <qt6keychain/keychain.h>

#include <memory>

namespace corvel {

namespace {

void configure(QKeychain::Job &job)
{
    // The job lives in the awaiting coroutine's frame, so it must not delete itself once it has
    // finished.
    job.setAutoDelete(false);
    job.setKey(OpenRouterKeyStore::account());
    // Explicitly off: the key must never land in a plain settings file.
    job.setInsecureFallback(false);
}

// Starts the job and resumes once it has finished; the job lives in the caller's frame.
QCoro::Task<> finish(QKeychain::Job &job)
{
    auto suspension = std::make_shared<Suspension>(&job);
    QObject::connect(&job, &QKeychain::Job::finished, &job, [suspension] { suspension->resume(); });
    // The connection is made before the job starts, so its finished signal cannot be missed.
    job.start();
    co_await suspension->wait();
}

} // namespace

QCoro::Task<std::optional<QString>> OpenRouterKeyStore::load()
{
    QKeychain::ReadPasswordJob job(service());
    configure(job);
    co_await finish(job);
    if (job.error() != QKeychain::NoError)
        co_return std::nullopt;
    const QByteArray bytes = job.binaryData();
    // Stateless decoding treats the bytes as one complete input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    // Bytes that are not valid UTF-8 read as no key, not as an error.
    if (decoder.hasError())
        co_return std::nullopt;
    co_return text;
}

QCoro::Task<> OpenRouterKeyStore::save(QString key)
{
    const QString trimmed = key.trimmed();
    if (trimmed.isEmpty())
        throw OpenRouterError::missingKey();
    QKeychain::WritePasswordJob job(service());
    configure(job);
    job.setTextData(trimmed);
    co_await finish(job);
    if (job.error() != QKeychain::NoError)
        throw OpenRouterError::keychain(int(job.error()));
}

QCoro::Task<> OpenRouterKeyStore::remove()
{
    QKeychain::DeletePasswordJob job(service());
    configure(job);
    co_await finish(job);
    if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound)
        throw OpenRouterError::keychain(int(job.error()));
}

} // namespace corvel
