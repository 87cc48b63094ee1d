#pragma once

#include <QString>

namespace corvel {

// Where the archive lives for this run of the helper.
class LibraryRoot
{
public:
    // CORVEL_LIBRARY when it is set and not empty (a leading "~" stands for the home folder, a
    // relative path is relative to the working folder), else the standard archive folder
    // $XDG_DATA_HOME/Corvel. Nothing is created or checked.
    static QString fromEnvironment();

    // The absolute path with "." and ".." components and a trailing slash removed: the form
    // from which the application's socket name is derived.
    static QString standardized(const QString &root);
};

} // namespace corvel
