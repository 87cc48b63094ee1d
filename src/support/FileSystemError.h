#pragma once

#include "support/Error.h"

namespace corvel {

// A failed system call on a file or folder, with the errno the system gave.
class FileSystemError : public Error
{
public:
    // `action` completes "Could not … “path”", for example "write" or "create the folder".
    FileSystemError(int errorNumber, const QString &action, QString path);

    int errorNumber() const noexcept { return m_errorNumber; }
    const QString &path() const noexcept { return m_path; }

private:
    int m_errorNumber;
    QString m_path;
};

} // namespace corvel
