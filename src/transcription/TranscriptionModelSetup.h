#pragma once

#include "archive/RecordingRecord.h"

namespace corvel {

// Whether a recording failed because the speech model is missing or incomplete, so the
// detail view offers the model setup instead of a plain retry.
bool needsTranscriptionModelSetup(const RecordingRecord &record);

} // namespace corvel
