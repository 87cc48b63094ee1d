/*
 * Builds the report's JSON schema text by splicing two variable parts between three fixed
 * fragments: the configured type ids become the enum of typeID, and an optional maxLength is added
 * to overview. Every property is required and no extra properties are allowed, both at the top
 * level and inside each action item and notable moment.
 */
#include "ai/ReportSchema.h"

namespace corvel::ReportSchema {

namespace {

// Receivers parse this text as JSON; the layout only has to stay stable for readers.
constexpr char beforeTypeIds[] =
    "{\n"
    "  \"type\": \"object\",\n"
    "  \"additionalProperties\": false,\n"
    "  \"required\": [\"typeID\", \"title\", \"overview\", \"keyPoints\", \"decisions\", \"actionItems\", "
    "\"openQuestions\", \"notableMoments\"],\n"
    "  \"properties\": {\n"
    "    \"typeID\": {\"type\": \"string\", \"enum\": ";

// Closes the typeID object but leaves the overview object open, so text() can add a maxLength
// before afterOverview closes it.
constexpr char afterTypeIds[] =
    "},\n"
    "    \"title\": {\"type\": \"string\"},\n"
    "    \"overview\": {\"type\": \"string\"";

constexpr char afterOverview[] =
    "},\n"
    "    \"keyPoints\": {\"type\": \"array\", \"items\": {\"type\": \"string\"}},\n"
    "    \"decisions\": {\"type\": \"array\", \"items\": {\"type\": \"string\"}},\n"
    "    \"actionItems\": {\n"
    "      \"type\": \"array\",\n"
    "      \"items\": {\n"
    "        \"type\": \"object\",\n"
    "        \"additionalProperties\": false,\n"
    "        \"required\": [\"task\", \"owner\", \"due\"],\n"
    "        \"properties\": {\n"
    "          \"task\": {\"type\": \"string\"},\n"
    "          \"owner\": {\"type\": [\"string\", \"null\"]},\n"
    "          \"due\": {\"type\": [\"string\", \"null\"]}\n"
    "        }\n"
    "      }\n"
    "    },\n"
    "    \"openQuestions\": {\"type\": \"array\", \"items\": {\"type\": \"string\"}},\n"
    "    \"notableMoments\": {\n"
    "      \"type\": \"array\",\n"
    "      \"items\": {\n"
    "        \"type\": \"object\",\n"
    "        \"additionalProperties\": false,\n"
    "        \"required\": [\"timestampSeconds\", \"text\"],\n"
    "        \"properties\": {\n"
    "          \"timestampSeconds\": {\"type\": [\"number\", \"null\"]},\n"
    "          \"text\": {\"type\": \"string\"}\n"
    "        }\n"
    "      }\n"
    "    }\n"
    "  }\n"
    "}\n";

} // namespace

QString text(const QByteArray &typeIdsJson, std::optional<int> maximumOverviewCharacters)
{
    QByteArray schema = beforeTypeIds;
    // An empty id list becomes "[]", which keeps the enum, and so the whole schema, parseable
    // JSON.
    schema += typeIdsJson.isEmpty() ? QByteArray("[]") : typeIdsJson;
    schema += afterTypeIds;
    // With 399 the overview entry reads {"type": "string", "maxLength": 399}; without a maximum it
    // is {"type": "string"}.
    if (maximumOverviewCharacters)
        schema += ", \"maxLength\": " + QByteArray::number(*maximumOverviewCharacters);
    schema += afterOverview;
    return QString::fromUtf8(schema);
}

} // namespace corvel::ReportSchema
