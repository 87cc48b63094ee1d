/*
 * Stores a chosen folder as compact JSON holding its canonical path and the device and inode
 * numbers it had then, and later turns those bytes back into a path. resolve only needs the path
 * to still be a folder; a changed device or inode marks the result stale instead of failing it.
 */
#include "platform/FolderBookmark.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

#include <sys/stat.h>

namespace corvel {

namespace {

const QString kPath = QStringLiteral("path");
const QString kDevice = QStringLiteral("device");
const QString kInode = QStringLiteral("inode");

} // namespace

QByteArray FolderBookmark::create(const QString &folderPath)
{
    const QFileInfo info(folderPath);
    if (!info.isDir())
        throw FolderBookmarkError(QStringLiteral("The folder “%1” could not be found.").arg(folderPath));
    // Listing a folder needs read permission and entering it needs execute permission, so both are
    // required.
    if (!info.isReadable() || !info.isExecutable())
        throw FolderBookmarkError(QStringLiteral("Olvane does not have permission to read the folder “%1”.")
                                      .arg(folderPath));

    // The canonical path has symbolic links and "." or ".." resolved, so the stored path names the
    // folder itself.
    const QString canonical = info.canonicalFilePath();
    struct stat status {};
    if (canonical.isEmpty() || ::stat(QFile::encodeName(canonical).constData(), &status) != 0)
        throw FolderBookmarkError(QStringLiteral("The folder “%1” could not be found.").arg(folderPath));

    // Numbers as text: inode and device numbers can exceed what a JSON number holds exactly.
    const QJsonObject bookmark{{kPath, canonical},
                               {kDevice, QString::number(quint64(status.st_dev))},
                               {kInode, QString::number(quint64(status.st_ino))}};
    return QJsonDocument(bookmark).toJson(QJsonDocument::Compact);
}

std::optional<FolderBookmark::Resolved> FolderBookmark::resolve(const QByteArray &bookmark)
{
    const QJsonDocument document = QJsonDocument::fromJson(bookmark);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QString path = object.value(kPath).toString();
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return std::nullopt;

    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return std::nullopt;
    // Both numbers are compared as the decimal text create wrote; a bookmark missing either key
    // compares an empty string and so comes back stale.
    const bool sameFolder = object.value(kDevice).toString() == QString::number(quint64(status.st_dev))
        && object.value(kInode).toString() == QString::number(quint64(status.st_ino));
    return Resolved{path, !sameFolder};
}

} // namespace corvel
