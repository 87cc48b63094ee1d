#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>

namespace corvel {

// Writes JSON-RPC replies to standard output: one compact line each, written straight to the
// descriptor so that the client sees it at once.
class ReplyWriter
{
public:
    explicit ReplyWriter(int fd);

    // Writes nothing when the object cannot be written as JSON. (Not "emit": that is a Qt macro.)
    void emitLine(const QJsonObject &message) const;
    void response(const QJsonValue &id, const QJsonObject &result) const;
    void errorResponse(const QJsonValue &id, int code, const QString &message) const;

    // Bytes that are already a reply (the application's answer in proxy mode).
    void writeRaw(const QByteArray &bytes) const;

private:
    int fd;
};

} // namespace corvel
