#pragma once

#include "archive/NoteTagRule.h"
#include "archive/TranscriptArtifact.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace corvel::test {

// Meeting and Memo as offered with their default prompts and no custom types.
QList<NoteTagRule> builtInNoteTypes();

TranscriptArtifact transcriptWithText(const QString &text);

// A report payload that passes every check in English and Japanese output alike.
QJsonObject validPayloadObject();

QByteArray goldenFile(const QString &name);

} // namespace corvel::test
