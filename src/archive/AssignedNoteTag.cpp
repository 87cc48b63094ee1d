/*
 * Reads and writes a tag as a JSON object with "id" and "name" strings, and hashes both fields so
 * tags can key Qt hash containers.
 */
#include "archive/AssignedNoteTag.h"

#include "archive/JsonObjectReader.h"
#include "archive/JsonObjectWriter.h"
#include "archive/RecordHasher.h"

namespace corvel {

using namespace Qt::Literals::StringLiterals;

AssignedNoteTag AssignedNoteTag::fromJson(const JsonObjectReader &reader)
{
    return {reader.string("id"_L1), reader.string("name"_L1)};
}

QJsonObject AssignedNoteTag::toJson() const
{
    JsonObjectWriter writer;
    writer.setString("id"_L1, id);
    writer.setString("name"_L1, name);
    return writer.object();
}

size_t qHash(const AssignedNoteTag &tag, size_t seed)
{
    // Hashes exactly the two fields that operator== compares, so equal tags hash equal.
    return RecordHasher(seed).add(tag.id).add(tag.name).result();
}

} // namespace corvel
