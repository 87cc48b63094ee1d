#include "support/DurableFile.h"

#include "support/FileSystemError.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace corvel::DurableFile {

namespace {

QByteArray encoded(const QString &path)
{
    return QFile::encodeName(path);
}

[[noreturn]] void fail(const QString &action, const QString &path, int errorNumber = errno)
{
    throw FileSystemError(errorNumber, action, path);
}

int openRetrying(const QByteArray &path, int flags, mode_t mode = 0)
{
    int fd;
    do {
        fd = ::open(path.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Closes quietly; for the paths where an earlier failure is already being reported.
void closeQuietly(int fd)
{
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

} // namespace

bool exists(const QString &path)
{
    struct stat info;
    return ::lstat(encoded(path).constData(), &info) == 0;
}

std::optional<QByteArray> readIfExists(const QString &path)
{
    const int fd = openRetrying(encoded(path), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return std::nullopt;
        fail(QStringLiteral("open"), path);
    }
    // Read straight into a buffer of the file's size: the index can be hundreds of megabytes.
    struct stat info;
    QByteArray contents(::fstat(fd, &info) == 0 && info.st_size > 0 ? qsizetype(info.st_size) : 0, Qt::Uninitialized);
    qsizetype filled = 0;
    char overflow[1 << 16];
    for (;;) {
        // Once the expected size is in, a small read finds the end (or a file that grew)
        // without doubling a large buffer.
        const bool full = filled == contents.size();
        char *target = full ? overflow : contents.data() + filled;
        const size_t room = full ? sizeof overflow : size_t(contents.size() - filled);
        const ssize_t count = ::read(fd, target, room);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            closeQuietly(fd);
            fail(QStringLiteral("read"), path, error);
        }
        if (count == 0)
            break;
        if (full)
            contents.append(overflow, qsizetype(count));
        filled += count;
    }
    contents.truncate(filled); // the file may have shrunk since fstat
    ::close(fd);
    return contents;
}

QByteArray read(const QString &path)
{
    auto contents = readIfExists(path);
    if (!contents)
        fail(QStringLiteral("open"), path, ENOENT);
    return std::move(*contents);
}

void writeAll(int fd, QByteArrayView bytes, const QString &pathForErrors)
{
    const char *data = bytes.constData();
    qsizetype remaining = bytes.size();
    while (remaining > 0) {
        const ssize_t count = ::write(fd, data, size_t(remaining));
        if (count < 0) {
            if (errno == EINTR)
                continue;
            fail(QStringLiteral("write"), pathForErrors);
        }
        // A write that takes nothing would be retried for ever; no file system should do
        // that, but one that does must fail the save rather than hang the queue.
        if (count == 0)
            fail(QStringLiteral("write"), pathForErrors, EIO);
        data += count;
        remaining -= count;
    }
}

void replaceAtomically(const QString &path, const QByteArray &bytes)
{
    const QFileInfo target(path);
    // Hidden and unique, so an interrupted write never collides with a later one; 0666 lets the
    // umask give the file the process's default permissions, as the managed files expect.
    const QString temporary = target.absolutePath() + QStringLiteral("/.") + target.fileName()
        + QStringLiteral(".tmp-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QByteArray temporaryName = encoded(temporary);
    const int fd = openRetrying(temporaryName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        fail(QStringLiteral("create"), temporary);
    try {
        writeAll(fd, bytes, temporary);
        // Without this the rename can reach the disk before the data, and a power cut would
        // leave an empty file where the old one was.
        if (::fsync(fd) != 0)
            fail(QStringLiteral("sync"), temporary);
    } catch (...) {
        closeQuietly(fd);
        ::unlink(temporaryName.constData());
        throw;
    }
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporaryName.constData());
        fail(QStringLiteral("write"), temporary, error);
    }
    if (::rename(temporaryName.constData(), encoded(path).constData()) != 0) {
        const int error = errno;
        ::unlink(temporaryName.constData());
        fail(QStringLiteral("replace"), path, error);
    }
}

void removeIfExists(const QString &path)
{
    if (::unlink(encoded(path).constData()) != 0 && errno != ENOENT)
        fail(QStringLiteral("remove"), path);
}

void createDirectories(const QString &path)
{
    // Walk up to the nearest folder that exists, then make each missing level and sync the
    // folder that gained it, so a new archive root or recording folder survives a power cut.
    QStringList missing;
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat info;
    while (::stat(encoded(current).constData(), &info) != 0) {
        if (errno != ENOENT)
            fail(QStringLiteral("create the folder"), path);
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        if (parent == current)
            break;
        current = parent;
    }
    if (missing.isEmpty() && !S_ISDIR(info.st_mode))
        fail(QStringLiteral("create the folder"), path, ENOTDIR);
    for (const QString &folder : std::as_const(missing)) {
        if (::mkdir(encoded(folder).constData(), 0777) != 0 && errno != EEXIST)
            fail(QStringLiteral("create the folder"), folder);
        syncDirectory(QFileInfo(folder).path());
    }
}

void syncDirectory(const QString &path)
{
    const int fd = openRetrying(encoded(path), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        fail(QStringLiteral("open the folder"), path);
    if (::fsync(fd) != 0) {
        const int error = errno;
        closeQuietly(fd);
        fail(QStringLiteral("sync the folder"), path, error);
    }
    ::close(fd);
}

} // namespace corvel::DurableFile
