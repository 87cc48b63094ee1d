#pragma once

#include "archive/ArchivePaths.h"

namespace corvel {

// The exclusive advisory lock on `.archive-write.lock` that keeps two writers (two running
// copies of the application, or two opens of the lock file in one process) off the same
// archive. Held for one save or one recovery; never waited for.
class ArchiveLock
{
public:
    static constexpr const char *fileName = ".archive-write.lock";

    // Creates the root when missing, opens (creating 0600) the lock file without following a
    // link in its place, and locks it. Throws FileSystemError when the root cannot be made,
    // fileWriteNoPermission when the lock file cannot be opened, fileLocking at once when
    // another holder has it.
    static ArchiveLock acquire(const ArchivePaths &paths);

    ArchiveLock(ArchiveLock &&other) noexcept;
    ArchiveLock &operator=(ArchiveLock &&) = delete;
    ArchiveLock(const ArchiveLock &) = delete;
    ArchiveLock &operator=(const ArchiveLock &) = delete;
    // Unlocks by closing the descriptor.
    ~ArchiveLock();

private:
    explicit ArchiveLock(int fd)
        : m_fd(fd)
    {
    }

    int m_fd = -1;
};

} // namespace corvel
