/*
 * Reads request lines from the input descriptor and answers each before reading the next, writing
 * replies to the output descriptor. Lines are first filtered down to JSON objects that carry a
 * string method; in Worker mode the parsed request is handled in-process by a Worker sharing the
 * same ReplyWriter, and in Proxy mode the raw line is sent to the running application through
 * AppProxy and its reply is copied out.
 */
#include "HelperLoop.h"

#include "AppProxy.h"
#include "Worker.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace corvel {

HelperLoop::HelperLoop(Mode mode, QString libraryRoot, int inputFd, int outputFd)
    : mode(mode), libraryRoot(std::move(libraryRoot)), reader(inputFd), writer(outputFd)
{
}

void HelperLoop::run()
{
    const Worker worker(libraryRoot, writer);
    while (const std::optional<QByteArray> line = reader.next()) {
        // Lines that are not an object naming a method get no reply at all: the helper never
        // sends parse or invalid-request errors.
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(*line, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject())
            continue;
        const QJsonObject request = document.object();
        const QJsonValue method = request.value(QStringLiteral("method"));
        if (!method.isString())
            continue;
        // A request with "id": null still counts as having an id; only a missing id marks a
        // notification that must get no reply.
        const bool hasId = request.contains(QStringLiteral("id"));
        const QJsonValue id = hasId ? request.value(QStringLiteral("id")) : QJsonValue(QJsonValue::Null);

        if (mode == Mode::Worker)
            worker.dispatch(method.toString(), id, hasId, request);
        else
            forward(*line, id, hasId);
    }
}

void HelperLoop::forward(const QByteArray &line, const QJsonValue &id, bool hasId)
{
    const std::optional<QByteArray> reply =
        AppProxy::forwardToApp(line, AppProxy::socketPathFromEnvironment(libraryRoot));
    if (!reply) {
        if (hasId) {
            // -32603 is the JSON-RPC internal error code; a notification still gets nothing when
            // the application cannot be reached.
            writer.errorResponse(id, -32603,
                                 QStringLiteral("Open Olvane: its local MCP server is unavailable. No archive data "
                                                "returned."));
        }
        return;
    }
    // An empty reply means the application had nothing to send, as for a notification, so nothing
    // is written.
    if (reply->isEmpty())
        return;
    // A missing trailing newline is added so the client still sees exactly one reply per line.
    writer.writeRaw(reply->endsWith('\n') ? *reply : *reply + '\n');
}

} // namespace corvel
