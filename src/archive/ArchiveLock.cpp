/*
 * Takes and releases the archive write lock: a flock held through an open descriptor that lives
 * exactly as long as the ArchiveLock.
 */
#include "archive/ArchiveLock.h"

#include "archive/ArchiveFileError.h"
#include "support/DurableFile.h"
#include "support/FileSystemError.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace corvel {

ArchiveLock ArchiveLock::acquire(const ArchivePaths &paths)
{
    DurableFile::createDirectories(paths.root);

    const QByteArray path = QFile::encodeName(paths.root + QLatin1Char('/') + QLatin1String(fileName));
    int fd;
    do {
        // Retries while a signal interrupts the call; O_NOFOLLOW fails on a link in place of the
        // lock file, and O_CLOEXEC keeps the descriptor out of child processes.
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        throw ArchiveFileError(ArchiveFileError::Code::fileWriteNoPermission);

    int result;
    do {
        result = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            throw ArchiveFileError(ArchiveFileError::Code::fileLocking);
        throw FileSystemError(error, QStringLiteral("lock"), QFile::decodeName(path));
    }
    return ArchiveLock(fd);
}

ArchiveLock::ArchiveLock(ArchiveLock &&other) noexcept
    : m_fd(other.m_fd)
{
    // Leaves the source empty so its destructor closes nothing.
    other.m_fd = -1;
}

ArchiveLock::~ArchiveLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace corvel
