#pragma once

#include "support/Error.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace corvel {

// A stored reference to a folder the user chose, kept so the folder can be found again in
// a later session. It records the folder's canonical path with the device and inode it had
// when chosen; the opaque bytes go into the settings as they are.
class FolderBookmark
{
public:
    struct Resolved
    {
        QString path;
        // The path still exists but now names another folder than the one chosen (it was
        // replaced or the disk was swapped). The folder can still be opened.
        bool isStale = false;
    };

    // The bookmark of an existing, readable folder. Throws FolderBookmarkError otherwise.
    static QByteArray create(const QString &folderPath);

    // The folder a bookmark leads to, or nothing when the bytes are not a bookmark or the
    // path no longer leads to a folder.
    static std::optional<Resolved> resolve(const QByteArray &bookmark);
};

class FolderBookmarkError : public Error
{
public:
    using Error::Error;
};

} // namespace corvel
