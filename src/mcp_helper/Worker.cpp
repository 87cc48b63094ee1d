/*
 * Answers MCP requests in worker mode. dispatch picks the reply by method name and writes it
 * through the shared ReplyWriter; tools/call goes to callTool, which checks the parameters with
 * validatedArguments before a fresh ArchiveTools runs the tool against the library root. Malformed
 * parameters give a JSON-RPC error, while an archive that cannot be read gives a normal result
 * carrying an error message.
 */
#include "Worker.h"

#include "ArchiveIndexReader.h"
#include "ArchiveTools.h"
#include "ToolCatalog.h"

#include <cmath>

namespace corvel {

namespace {

// Standard JSON-RPC error codes for an unknown method and for bad parameters.
constexpr int methodNotFound = -32601;
constexpr int invalidParams = -32602;

QJsonObject initializeResult()
{
    return QJsonObject{
        {QStringLiteral("protocolVersion"), QStringLiteral("2025-03-26")},
        {QStringLiteral("capabilities"),
         QJsonObject{{QStringLiteral("tools"), QJsonObject{{QStringLiteral("listChanged"), false}}}}},
        {QStringLiteral("serverInfo"),
         QJsonObject{{QStringLiteral("name"), QStringLiteral("corvel")}, {QStringLiteral("version"), QStringLiteral("0.1.0")}}}};
}

bool isValidLimit(const QJsonValue &limit, int maximum)
{
    if (!limit.isDouble())
        return false;
    const double value = limit.toDouble();
    return std::isfinite(value) && value >= 1 && value <= maximum && std::trunc(value) == value;
}

// A query of whitespace only counts as missing, as ArchiveTools::trimmedQuery decides.
bool isUsableQuery(const QJsonValue &query)
{
    return query.isString() && !ArchiveTools::trimmedQuery(query.toString()).isEmpty();
}

} // namespace

Worker::Worker(QString libraryRoot, const ReplyWriter &writer)
    : libraryRoot(std::move(libraryRoot)), writer(writer), tools(ToolCatalog::tools())
{
}

void Worker::dispatch(const QString &method, const QJsonValue &id, bool hasId, const QJsonObject &request) const
{
    if (method == QLatin1String("initialize")) {
        writer.response(id, initializeResult());
    } else if (method == QLatin1String("notifications/initialized")) {
        return;
    } else if (method == QLatin1String("tools/list")) {
        writer.response(id, QJsonObject{{QStringLiteral("tools"), tools}});
    } else if (method == QLatin1String("tools/call")) {
        callTool(id, request);
    } else if (!hasId) {
        return; // a notification of a method we do not know
    } else if (method == QLatin1String("ping")) {
        // Clients check the connection with "ping"; the protocol requires an empty result.
        writer.response(id, QJsonObject{});
    } else {
        writer.errorResponse(id, methodNotFound, QStringLiteral("Method not found"));
    }
}

void Worker::callTool(const QJsonValue &id, const QJsonObject &request) const
{
    const QJsonValue params = request.value(QStringLiteral("params"));
    const QJsonValue name = params.toObject().value(QStringLiteral("name"));
    // A params value that is not an object reads as an empty object, so its name is missing and
    // this check fails as well.
    if (!params.isObject() || !name.isString()) {
        writer.errorResponse(id, invalidParams, QStringLiteral("Invalid tool parameters"));
        return;
    }
    const QJsonObject paramsObject = params.toObject();
    // Absent arguments are kept apart from present ones: absent means an empty object, while
    // present but not an object is refused.
    std::optional<QJsonValue> raw;
    if (paramsObject.contains(QStringLiteral("arguments")))
        raw = paramsObject.value(QStringLiteral("arguments"));

    const std::optional<QJsonObject> arguments = validatedArguments(name.toString(), raw);
    if (!arguments) {
        writer.errorResponse(id, invalidParams, QStringLiteral("Invalid tool parameters"));
        return;
    }
    try {
        writer.response(id, ArchiveTools(libraryRoot).handleTool(name.toString(), *arguments));
    } catch (const ArchiveReadError &error) {
        writer.response(id, ArchiveTools::errorResult(QStringLiteral("Corvel library is unavailable: ")
                                                      + error.description()));
    }
}

std::optional<QJsonObject> Worker::validatedArguments(const QString &name, const std::optional<QJsonValue> &raw)
{
    if (raw && !raw->isObject())
        return std::nullopt;
    const QJsonObject arguments = raw ? raw->toObject() : QJsonObject{};

    // Each known tool names its permitted keys and its largest limit; limitMaximum stays 0 for
    // get_recording, which takes no limit.
    QStringList allowed;
    int limitMaximum = 0;
    if (name == QLatin1String("list_recordings")) {
        allowed = {QStringLiteral("limit")};
        limitMaximum = 100;
    } else if (name == QLatin1String("search_transcripts") || name == QLatin1String("search_reports")) {
        if (!isUsableQuery(arguments.value(QStringLiteral("query"))))
            return std::nullopt;
        allowed = {QStringLiteral("query"), QStringLiteral("limit")};
        limitMaximum = 50;
    } else if (name == QLatin1String("get_recording")) {
        const QJsonValue id = arguments.value(QStringLiteral("id"));
        if (!id.isString() || !ArchiveIndexReader::parseUuid(id.toString()))
            return std::nullopt;
        allowed = {QStringLiteral("id")};
    } else {
        return arguments; // an unknown tool is reported by the tool call itself
    }

    // Any key outside the tool's list, for example "limit" given to get_recording, rejects the
    // whole call.
    for (auto it = arguments.constBegin(); it != arguments.constEnd(); ++it) {
        if (!allowed.contains(it.key()))
            return std::nullopt;
    }
    if (arguments.contains(QStringLiteral("limit"))
        && (limitMaximum == 0 || !isValidLimit(arguments.value(QStringLiteral("limit")), limitMaximum)))
        return std::nullopt;
    return arguments;
}

} // namespace corvel
