/*
 * Builds the tool list that tools/list returns, each entry with a name, a description and a JSON
 * Schema for its arguments. The two search tools share one schema and every limit comes from one
 * helper, so ranges and defaults are stated in one place. These schemas describe the same rules
 * that Worker::validatedArguments checks (limit 1 to 100 for listing and 1 to 50 for searching, a
 * required query or id, no other keys), so a change to one must be matched in the other.
 */
#include "ToolCatalog.h"

#include <QJsonObject>

namespace corvel {

namespace {

// An integer from 1 to maximum; the default is only advertised to the client, since validation
// fills nothing in. limitProperty(50, 10) is the search limit, for example.
QJsonObject limitProperty(int maximum, int defaultValue)
{
    return QJsonObject{{QStringLiteral("type"), QStringLiteral("integer")},
                       {QStringLiteral("minimum"), 1},
                       {QStringLiteral("maximum"), maximum},
                       {QStringLiteral("default"), defaultValue}};
}

// Shared by search_transcripts and search_reports: a non-empty query string is required, limit is
// optional, and any other key breaks the schema.
QJsonObject searchSchema()
{
    return QJsonObject{
        {QStringLiteral("type"), QStringLiteral("object")},
        {QStringLiteral("properties"),
         QJsonObject{{QStringLiteral("query"),
                      QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}, {QStringLiteral("minLength"), 1}}},
                     {QStringLiteral("limit"), limitProperty(50, 10)}}},
        {QStringLiteral("required"), QJsonArray{QStringLiteral("query")}},
        {QStringLiteral("additionalProperties"), false}};
}

QJsonObject tool(const QString &name, const QString &description, const QJsonObject &inputSchema)
{
    return QJsonObject{{QStringLiteral("name"), name},
                       {QStringLiteral("description"), description},
                       {QStringLiteral("inputSchema"), inputSchema}};
}

} // namespace

QJsonArray ToolCatalog::tools()
{
    return QJsonArray{
        tool(QStringLiteral("list_recordings"),
             QStringLiteral("List local Corvel recordings. Returns metadata and processing state, not audio bytes."),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                         {QStringLiteral("properties"), QJsonObject{{QStringLiteral("limit"), limitProperty(100, 20)}}},
                         {QStringLiteral("additionalProperties"), false}}),
        tool(QStringLiteral("get_recording"),
             QStringLiteral("Get one recording with its transcript and AI-generated notes by recording ID."),
             QJsonObject{{QStringLiteral("type"), QStringLiteral("object")},
                         {QStringLiteral("properties"),
                          QJsonObject{{QStringLiteral("id"), QJsonObject{{QStringLiteral("type"), QStringLiteral("string")}}}}},
                         {QStringLiteral("required"), QJsonArray{QStringLiteral("id")}},
                         {QStringLiteral("additionalProperties"), false}}),
        tool(QStringLiteral("search_transcripts"),
             QStringLiteral("Search titles, transcripts, and generated overviews in the local archive."), searchSchema()),
        tool(QStringLiteral("search_reports"),
             QStringLiteral("Search recording titles and all fields of AI-generated reports. Returns matching reports "
                            "without audio or full transcripts."),
             searchSchema()),
    };
}

} // namespace corvel
