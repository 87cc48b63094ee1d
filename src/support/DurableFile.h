#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace corvel {

// File operations on plain POSIX calls, so that every failure keeps its errno (as a
// FileSystemError), a short write is never mistaken for success, and every step that must
// survive a power cut can be synced. The one way the application writes a whole file.
namespace DurableFile {

// Whether anything (a file, a folder, a dangling link) has this name.
bool exists(const QString &path);

// The file's complete bytes, or nothing when there is no such file.
std::optional<QByteArray> readIfExists(const QString &path);

// The file's complete bytes; a missing file is an error.
QByteArray read(const QString &path);

// Writes `bytes` to a new file beside `path`, syncs it, and renames it over `path`, so a reader
// sees the old or the new contents and never a mix. The new file gets the default
// permissions. The folder itself is not synced: call syncDirectory once a batch is done.
void replaceAtomically(const QString &path, const QByteArray &bytes);

// Removes the file; no error when it is already gone.
void removeIfExists(const QString &path);

// Makes the folder and any missing parents, syncing the folder that gains each one; no
// error when it exists.
void createDirectories(const QString &path);

// Flushes the folder's entries (creations, renames, removals) to disk.
void syncDirectory(const QString &path);

// Writes every byte to an open descriptor, carrying on after a short write; a write that
// fails, or that takes nothing, is an error.
void writeAll(int fd, QByteArrayView bytes, const QString &pathForErrors);

} // namespace DurableFile

} // namespace corvel
