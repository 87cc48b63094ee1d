/*
 * Scans the list once, keeping a pointer to the best candidate so far, and copies out only the
 * winner.
 */
#include "archive/FirstICloudSummaryExperience.h"

namespace corvel::FirstICloudSummaryExperience {

std::optional<RecordingRecord> recording(const QList<RecordingRecord> &recordings)
{
    const RecordingRecord *featured = nullptr;
    for (const RecordingRecord &record : recordings) {
        if (record.isHidden() || record.deviceName != u"iCloud (Mac folder)" || record.stage != ProcessingStage::completed
            || !record.summary)
            continue;
        // Strict less-than keeps the earlier record on equal generatedAt; dereferencing
        // featured->summary is sound because only records with a summary are ever kept.
        if (!featured || record.summary->generatedAt < featured->summary->generatedAt)
            featured = &record;
    }
    if (!featured)
        return std::nullopt;
    return *featured;
}

} // namespace corvel::FirstICloudSummaryExperience
