#pragma once

#include <QString>

#include <cstdint>

namespace corvel {

// What a finished child process left behind. The runner never judges it: a non-zero exit
// code is the caller's business.
struct CommandResult
{
    // The exit code, or for a child ended by a signal, the signal's number.
    std::int32_t exitCode = 0;
    // Both outputs whole, decoded as UTF-8 with U+FFFD for every invalid sequence.
    QString standardOutput;
    QString standardError;

    friend bool operator==(const CommandResult &, const CommandResult &) = default;
};

} // namespace corvel
