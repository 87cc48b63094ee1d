#pragma once

#include <QString>

namespace corvel {

// Names the archive root. Every owner of a file in the archive derives its own paths from
// `root`; this value knows nothing below it.
struct ArchivePaths
{
    QString root;

    // The application's archive: $XDG_DATA_HOME/Corvel, or ~/.local/share/Corvel when the
    // variable is unset or not an absolute path. The folder is not created here.
    static ArchivePaths standard();

    friend bool operator==(const ArchivePaths &, const ArchivePaths &) = default;
};

} // namespace corvel
