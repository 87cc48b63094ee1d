#pragma once

#include "archive/RecordingRecord.h"

#include <QString>

namespace corvel {

// The human-readable files stored beside the JSON: transcript.md and summary.md. Record
// text goes in verbatim; lines end in LF and the last line has none. Nothing reads these
// files back, so they carry only what a person reading them needs.
namespace MarkdownRenderer {

QString transcript(const RecordingRecord &recording, const TranscriptArtifact &transcript);
QString summary(const RecordingRecord &recording, const SummaryArtifact &summary);

} // namespace MarkdownRenderer

} // namespace corvel
