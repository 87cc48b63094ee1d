#pragma once

#include "archive/RecordingRecord.h"

#include <QList>

#include <optional>

namespace corvel {

// Picks the recording featured the first time the user sees a report made from a
// recording of the Voice Memos folder.
namespace FirstICloudSummaryExperience {

// Of the visible, completed recordings from the Voice Memos folder that have a report,
// the one whose report is oldest; the earlier in the list wins a tie.
std::optional<RecordingRecord> recording(const QList<RecordingRecord> &recordings);

} // namespace FirstICloudSummaryExperience

} // namespace corvel
