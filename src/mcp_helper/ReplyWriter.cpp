/*
 * Turns JSON-RPC results and errors into compact one-line JSON and writes them to a descriptor.
 * response and errorResponse build the envelope, emitLine serialises it and adds the line feed,
 * and writeRaw loops until every byte is out.
 */
#include "ReplyWriter.h"

#include "JsonWriter.h"

#include <cerrno>
#include <unistd.h>

namespace corvel {

ReplyWriter::ReplyWriter(int fd) : fd(fd) {}

void ReplyWriter::emitLine(const QJsonObject &message) const
{
    const std::optional<QByteArray> json = JsonWriter::write(message, JsonWriter::Style::Compact);
    if (!json)
        return;
    // Compact output has no line breaks inside, so the added line feed is the only one and marks
    // where the message ends.
    writeRaw(*json + '\n');
}

void ReplyWriter::response(const QJsonValue &id, const QJsonObject &result) const
{
    emitLine(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                     {QStringLiteral("id"), id},
                     {QStringLiteral("result"), result}});
}

void ReplyWriter::errorResponse(const QJsonValue &id, int code, const QString &message) const
{
    emitLine(QJsonObject{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                     {QStringLiteral("id"), id},
                     {QStringLiteral("error"),
                      QJsonObject{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}}}});
}

void ReplyWriter::writeRaw(const QByteArray &bytes) const
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // write may take fewer bytes than asked; the loop moves past what was taken, and an
    // interrupted call is simply repeated.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // the client went away; there is nobody left to tell
        data += n;
        left -= n;
    }
}

} // namespace corvel
