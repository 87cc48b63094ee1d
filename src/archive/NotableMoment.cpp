/*
 * Converts a NotableMoment to and from its JSON object and hashes it. toJson writes the same keys
 * fromJson reads, and an absent timestamp is left out on write and read back as absent.
 */
#include "archive/NotableMoment.h"

#include "archive/JsonObjectReader.h"
#include "archive/JsonObjectWriter.h"
#include "archive/RecordHasher.h"

namespace corvel {

using namespace Qt::Literals::StringLiterals;

NotableMoment NotableMoment::fromJson(const JsonObjectReader &reader)
{
    return {reader.uuid("id"_L1), reader.optionalNumber("timestamp"_L1), reader.string("text"_L1)};
}

QJsonObject NotableMoment::toJson() const
{
    JsonObjectWriter writer;
    writer.setUuid("id"_L1, id);
    writer.setOptionalNumber("timestamp"_L1, timestamp);
    writer.setString("text"_L1, text);
    return writer.object();
}

size_t qHash(const NotableMoment &moment, size_t seed)
{
    // The fields are added in declaration order, matching the defaulted operator==, so equal
    // moments hash alike.
    return RecordHasher(seed).add(moment.id).add(moment.timestamp).add(moment.text).result();
}

} // namespace corvel
