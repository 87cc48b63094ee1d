/*
 * Splits the byte stream of a raw descriptor into lines: next() reads chunks into a buffer until a
 * line feed appears, hands back the bytes before it as valid UTF-8 and drops them from the buffer,
 * and a last line without a line feed still comes back once input ends.
 */
#include "LineReader.h"

#include <QString>

#include <cerrno>
#include <unistd.h>

namespace corvel {

namespace {

QByteArray asValidUtf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).toUtf8();
}

} // namespace

LineReader::LineReader(int fd) : fd(fd) {}

std::optional<QByteArray> LineReader::next()
{
    for (;;) {
        // scanned marks how far the buffer was already searched, so the start of a long line is
        // not searched again after each new chunk.
        const qsizetype end = buffer.indexOf('\n', scanned);
        if (end >= 0) {
            qsizetype length = end;
            // For "ab\r\ncd", end is 3 and length drops from 3 to 2, so "ab" comes back and "cd"
            // stays buffered.
            if (length > 0 && buffer.at(length - 1) == '\r')
                --length;
            QByteArray line = asValidUtf8(buffer.left(length));
            buffer.remove(0, end + 1);
            scanned = 0;
            return line;
        }
        scanned = buffer.size();
        if (atEnd) {
            if (buffer.isEmpty())
                return std::nullopt;
            QByteArray line = asValidUtf8(buffer);
            buffer.clear();
            scanned = 0;
            return line;
        }
        char chunk[65536];
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        // A failed read other than an interruption counts as end of input.
        if (n <= 0)
            atEnd = true;
        else
            buffer.append(chunk, n);
    }
}

} // namespace corvel
