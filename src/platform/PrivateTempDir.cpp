/*
 * Creates per-user temporary folders under a private base and removes them when their owning
 * object goes away. base() picks the base folder and checks it with ensurePrivateFolder on every
 * call; create() makes a uniquely named folder inside it and hands it to a move-only
 * PrivateTempDir, for which an empty path means it owns nothing.
 */
#include "platform/PrivateTempDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvel {

namespace {

// Makes `path` as a folder of ours with mode 0700, or accepts it when it already is one.
void ensurePrivateFolder(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing path is not refused here; the checks below decide whether it may be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw TemporaryFolderError(path, errno);

    struct stat info {};
    // lstat looks at the path itself, so a symbolic link fails the folder test instead of being
    // followed.
    if (::lstat(native.constData(), &info) != 0)
        throw TemporaryFolderError(path, errno);
    if (!S_ISDIR(info.st_mode))
        throw TemporaryFolderError(path, QStringLiteral("it is not a folder"));
    if (info.st_uid != ::geteuid())
        throw TemporaryFolderError(path, QStringLiteral("it belongs to another user"));
    // Mode 0750, for example, differs from 0700 and is narrowed; an exact 0700 skips chmod.
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        throw TemporaryFolderError(path, errno);
}

} // namespace

TemporaryFolderError::TemporaryFolderError(const QString &path, int errorNumber)
    : TemporaryFolderError(path, QString::fromLocal8Bit(std::strerror(errorNumber)))
{
}

TemporaryFolderError::TemporaryFolderError(const QString &path, const QString &reason)
    : Error(QStringLiteral("The temporary folder %1 could not be used: %2.").arg(path, reason))
    , m_path(path)
{
}

QString PrivateTempDir::base()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QString path;
    if (!runtime.isEmpty() && QDir::isAbsolutePath(QFile::decodeName(runtime))
        && QFileInfo(QFile::decodeName(runtime)).isDir()) {
        path = QFile::decodeName(runtime) + QStringLiteral("/corvel");
    } else {
        path = QStringLiteral("/tmp/corvel-%1").arg(::geteuid());
    }
    ensurePrivateFolder(path);
    return path;
}

PrivateTempDir PrivateTempDir::create(const QString &prefix, mode_t mode)
{
    // A fresh UUID makes the name unique; unlike the base, an existing folder of that name makes
    // mkdir fail.
    const QString path = base() + QLatin1Char('/') + prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QByteArray native = QFile::encodeName(path);
    // mkdir applies the umask; chmod afterwards makes the mode exact.
    if (::mkdir(native.constData(), 0700) != 0)
        throw TemporaryFolderError(path, errno);
    // The object owns the folder before chmod, so a failing chmod still removes it as the
    // exception unwinds.
    PrivateTempDir folder(path);
    if (::chmod(native.constData(), mode) != 0)
        throw TemporaryFolderError(path, errno);
    return folder;
}

PrivateTempDir::PrivateTempDir(PrivateTempDir &&other) noexcept
    : m_path(std::exchange(other.m_path, QString()))
{
}

// The folder this object held is removed before it takes over the other's, and the other is left
// empty so its destructor removes nothing.
PrivateTempDir &PrivateTempDir::operator=(PrivateTempDir &&other) noexcept
{
    if (this != &other) {
        remove();
        m_path = std::exchange(other.m_path, QString());
    }
    return *this;
}

PrivateTempDir::~PrivateTempDir()
{
    remove();
}

QString PrivateTempDir::filePath(const QString &name) const
{
    return m_path + QLatin1Char('/') + name;
}

void PrivateTempDir::remove() noexcept
{
    if (m_path.isEmpty())
        return;
    try {
        QDir(m_path).removeRecursively();
    } catch (...) {
    }
    // The path is cleared whether or not removal worked, so a second call does nothing.
    m_path.clear();
}

} // namespace corvel
