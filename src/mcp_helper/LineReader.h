#pragma once

#include <QByteArray>

#include <optional>

namespace corvel {

// Reads standard input one line at a time with blocking reads of the raw descriptor, so that
// nothing is held back in a buffer while the client waits for an answer.
class LineReader
{
public:
    explicit LineReader(int fd);

    // The next line as valid UTF-8, without its line feed and a carriage return directly before
    // it; byte sequences that are not UTF-8 come back as U+FFFD. No value at the end of input.
    std::optional<QByteArray> next();

private:
    int fd;
    QByteArray buffer;
    qsizetype scanned = 0;
    bool atEnd = false;
};

} // namespace corvel
