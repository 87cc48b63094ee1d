/*
 * Converts an ActionItem to and from a JSON object and hashes it. The keys id, task, owner and due
 * must stay the same in fromJson and toJson.
 */
#include "archive/ActionItem.h"

#include "archive/JsonObjectReader.h"
#include "archive/JsonObjectWriter.h"
#include "archive/RecordHasher.h"

namespace corvel {

using namespace Qt::Literals::StringLiterals;

ActionItem ActionItem::fromJson(const JsonObjectReader &reader)
{
    return {reader.uuid("id"_L1), reader.string("task"_L1), reader.optionalString("owner"_L1),
            reader.optionalString("due"_L1)};
}

QJsonObject ActionItem::toJson() const
{
    JsonObjectWriter writer;
    writer.setUuid("id"_L1, id);
    writer.setString("task"_L1, task);
    writer.setOptionalString("owner"_L1, owner);
    writer.setOptionalString("due"_L1, due);
    return writer.object();
}

size_t qHash(const ActionItem &item, size_t seed)
{
    // Hashes the same four fields that the defaulted operator== compares, so equal items give
    // equal hashes.
    return RecordHasher(seed).add(item.id).add(item.task).add(item.owner).add(item.due).result();
}

} // namespace corvel
