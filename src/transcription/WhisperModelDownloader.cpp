/*
 * Fetches each file of a model request into <downloadBase>/<variant>, keeping any file that
 * already matches its published size and SHA-1. download() adds up the published sizes for one
 * ProgressReporter, hashes existing copies on the thread pool, and passes missing files to
 * fetchFile. fetchFile streams the reply into a ".download" file beside the target, hashing and
 * counting bytes as they arrive. Only a complete body that matches the size and checksum and has
 * been synced is renamed over the target; every failure removes the partial file and throws.
 */
#include "transcription/WhisperModelDownloader.h"

#include "support/Error.h"
#include "support/Suspension.h"
#include "support/ThreadPool.h"
#include "transcription/ModelInstallationError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace corvel {

namespace {

// Passed to setTransferTimeout, so a reply is aborted after 60 000 ms with no bytes moving; it
// does not cap the length of the whole download.
constexpr int kTransferTimeoutMs = 60 * 1000;

// Joins remotePath onto the endpoint's path with exactly one slash between them and keeps the
// endpoint's host. For example, path "/mirror" with remotePath "a/b.bin" gives "/mirror/a/b.bin".
QUrl fileUrl(const QUrl &endpoint, const QString &remotePath)
{
    QUrl url = endpoint;
    QString base = url.path();
    if (!base.endsWith(u'/'))
        base += u'/';
    url.setPath(base + remotePath);
    return url;
}

// Whether `path` already holds the published file: same size, same SHA-1.
bool holdsFile(const QString &path, const ModelFile &file)
{
    // The size is compared first, so a file of the wrong length is rejected without being hashed.
    const QFileInfo info(path);
    if (!info.isFile() || info.size() != file.size)
        return false;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha1);
    // A read error while hashing counts as absent, so the file is fetched again.
    if (!hash.addData(&in))
        return false;
    // toHex yields lowercase digits, so the published digest is lowered before comparing.
    return hash.result().toHex() == file.sha1Hex.toLower();
}

class ProgressReporter
{
public:
    ProgressReporter(std::function<void(double)> callback, qint64 total)
        : m_callback(std::move(callback))
        , m_total(total)
    {
    }

    void report(qint64 done)
    {
        // A total of 0 always gives 1.0. Otherwise, for example, 300 done of 1200 gives 0.25,
        // clamped to [0, 1].
        const double fraction = m_total > 0 ? std::clamp(double(done) / double(m_total), 0.0, 1.0) : 1.0;
        if (fraction <= m_last)
            return; // never backwards, and no repeats
        m_last = fraction;
        if (m_callback)
            m_callback(fraction);
    }

private:
    std::function<void(double)> m_callback;
    qint64 m_total;
    // Starts below zero so that the first report, even 0.0, is passed on.
    double m_last = -1;
};

QCoro::Task<> fetchFile(QNetworkAccessManager &network, QUrl url, QString target, ModelFile file,
                        ProgressReporter &progress, qint64 doneBefore, CancellationToken token)
{
    // Truncate throws away anything left in the partial file by an earlier interrupted attempt.
    const QString partial = target + QStringLiteral(".download");
    QFile out(partial);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw ModelInstallationError::fileSystem(partial, out.errorString());

    QNetworkRequest request(url);
    // Redirects are followed, except from HTTPS to HTTP.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kTransferTimeoutMs);
    QNetworkReply *reply = network.get(request);
    // On every exit the reply is disconnected, so take and the finished handler can no longer
    // reach this frame. It is then deleted from the event loop.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> replyOwner(reply, [](QNetworkReply *r) {
        r->disconnect();
        r->deleteLater();
    });

    QCryptographicHash hash(QCryptographicHash::Sha1);
    qint64 received = 0;
    bool oversized = false;
    QString writeFailure;
    // Drains the reply into the file and the hash. It runs on each readyRead and once more after
    // finished, so buffered bytes are not lost.
    auto take = [&] {
        if (!reply->isOpen())
            return; // aborted
        const QByteArray chunk = reply->readAll();
        // After an overflow or a write error, later chunks are read and dropped.
        if (chunk.isEmpty() || oversized || !writeFailure.isEmpty())
            return;
        // For example, with 600 bytes received, a 500-byte chunk of a 1000-byte file aborts the
        // reply before anything is written.
        if (received + chunk.size() > file.size) {
            // More than the published size: this is not our file; stop before filling the disk.
            oversized = true;
            reply->abort();
            return;
        }
        if (out.write(chunk) != chunk.size()) {
            writeFailure = out.errorString();
            reply->abort();
            return;
        }
        hash.addData(chunk);
        received += chunk.size();
        progress.report(doneBefore + received);
    };
    QObject::connect(reply, &QIODevice::readyRead, reply, take);
    auto finished = std::make_shared<Suspension>(reply);
    QObject::connect(reply, &QNetworkReply::finished, reply, [finished] { finished->resume(); });
    // Cancelling aborts the reply, which emits finished and ends the wait. Resetting the handle
    // afterwards detaches the callback.
    auto cancellation = token.onCancel(reply, [reply] { reply->abort(); });
    // A reply that had already finished would not emit finished again, so the wait is ended at
    // once.
    if (reply->isFinished())
        finished->resume();
    co_await finished->wait();
    take();
    cancellation.reset();

    auto discard = [&] {
        out.close();
        QFile::remove(partial);
    };
    // Local causes of an abort are checked before reply->error(), so they are not reported as
    // network errors.
    if (token.isCancelled()) {
        discard();
        throw CancellationError();
    }
    if (!writeFailure.isEmpty()) {
        discard();
        throw ModelInstallationError::fileSystem(partial, writeFailure);
    }
    if (oversized) {
        discard();
        throw ModelInstallationError::damagedFile(file.name);
    }
    // A failure with an HTTP status of 400 or more is reported as that status; a failure with no
    // such status is reported as a network error.
    if (reply->error() != QNetworkReply::NoError) {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QString reason = reply->errorString();
        discard();
        if (status >= 400)
            throw ModelInstallationError::httpStatus(status);
        throw ModelInstallationError::network(reason);
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Any other success status, such as 206, is refused.
    if (status != 200) {
        discard();
        throw ModelInstallationError::httpStatus(status);
    }
    // A body cut short without an error code still fails the size test here.
    if (received != file.size || hash.result().toHex() != file.sha1Hex.toLower()) {
        discard();
        throw ModelInstallationError::damagedFile(file.name);
    }
    // flush hands Qt's buffer to the system and fsync writes it to disk before the rename exposes
    // the file.
    if (!out.flush() || ::fsync(out.handle()) != 0) {
        const QString reason = out.errorString();
        discard();
        throw ModelInstallationError::fileSystem(partial, reason);
    }
    out.close();
    // rename(2) replaces the old file in one step: readers see the old file or the new one.
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(target).constData()) != 0) {
        // errno is read immediately after rename, before any other call can change it.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        QFile::remove(partial);
        throw ModelInstallationError::fileSystem(target, reason);
    }
}

} // namespace

QCoro::Task<QString> WhisperModelDownloader::download(ModelDownloadRequest request, std::function<void(double)> progress,
                                                      CancellationToken token)
{
    token.throwIfCancelled();
    const QString folder = QDir(request.downloadBase).filePath(request.variant);
    if (!QDir().mkpath(folder))
        throw ModelInstallationError::fileSystem(folder, QStringLiteral("the folder could not be created"));

    qint64 total = 0;
    for (const auto &file : request.files)
        total += file.size;
    ProgressReporter reporter(std::move(progress), total);
    reporter.report(0);

    // One manager serves every file and lives in this coroutine frame across all fetches.
    QNetworkAccessManager network;
    qint64 done = 0;
    for (const auto &file : request.files) {
        const QString target = QDir(folder).filePath(file.name);
        // The lambda captures copies of target and file for the pool thread.
        auto check = [target, file] { return holdsFile(target, file); };
        const bool present = co_await runOnPool(std::move(check));
        // Hashing cannot be interrupted, so cancellation is checked after each file's hash.
        token.throwIfCancelled();
        if (!present)
            co_await fetchFile(network, fileUrl(request.endpoint, file.remotePath), target, file, reporter, done, token);
        // done advances by the published size whether the file was fetched or kept, so progress
        // reaches 1 after the last file.
        done += file.size;
        reporter.report(done);
    }
    co_return folder;
}

} // namespace corvel
