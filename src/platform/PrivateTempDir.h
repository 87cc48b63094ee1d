#pragma once

#include "support/Error.h"

#include <QString>

#include <sys/types.h>

namespace corvel {

// A failure of the file system while preparing or using a private temporary folder.
class TemporaryFolderError : public Error
{
public:
    TemporaryFolderError(const QString &path, int errorNumber);
    TemporaryFolderError(const QString &path, const QString &reason);

    const QString &path() const noexcept { return m_path; }

private:
    QString m_path;
};

// One temporary folder of the application, "<prefix><UUID>" inside the private base, removed
// with everything in it when the object goes away. Every temporary folder of the application
// is made through this class so none ends up world-readable in the shared /tmp.
class PrivateTempDir
{
public:
    // The per-user base: $XDG_RUNTIME_DIR/corvel when the runtime folder exists, otherwise
    // /tmp/corvel-<uid>. Created 0700 when missing; an existing one must be a real folder
    // (not a link) owned by this user, and is narrowed to 0700 when it is wider.
    static QString base();

    // Makes "<prefix><UUID>" (UUID upper case) inside base() with `mode`.
    static PrivateTempDir create(const QString &prefix, mode_t mode = 0700);

    PrivateTempDir() = default;
    PrivateTempDir(PrivateTempDir &&other) noexcept;
    PrivateTempDir &operator=(PrivateTempDir &&other) noexcept;
    PrivateTempDir(const PrivateTempDir &) = delete;
    PrivateTempDir &operator=(const PrivateTempDir &) = delete;
    ~PrivateTempDir();

    bool isValid() const noexcept { return !m_path.isEmpty(); }
    const QString &path() const noexcept { return m_path; }
    QString filePath(const QString &name) const;

    // Removes the folder and its contents now; failures are ignored (nothing to do about them).
    void remove() noexcept;

private:
    explicit PrivateTempDir(QString path)
        : m_path(std::move(path))
    {
    }

    QString m_path;
};

} // namespace corvel
