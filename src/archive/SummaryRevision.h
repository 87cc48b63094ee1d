#pragma once

#include "archive/ActionItem.h"
#include "archive/NotableMoment.h"
#include "archive/SummaryArtifact.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvel {

class JsonObjectReader;
struct RecordingRecord;

// The editable text of one report. Reports are never changed in place: the editor, an Ask
// proposal or a list of text edits produce a revision, and revised() turns it back into a
// report. Key points, decisions and open questions are one item a line.
struct SummaryRevision
{
    QString title;
    QString overview;
    QString keyPoints;
    QString decisions;
    QList<ActionItem> actionItems;
    QString openQuestions;
    QList<NotableMoment> notableMoments;

    // The revision of a recording's report; nothing when the recording has no report.
    static std::optional<SummaryRevision> fromRecording(const RecordingRecord &recording);
    static SummaryRevision fromReport(const QString &title, const SummaryArtifact &report);

    // A revision may be saved only with a title and an overview that are not blank.
    bool isValid() const;

    // The report with this revision's texts and everything else of `report` kept: when and
    // by whom it was written, its type and the user's tags. The title is not part of a
    // report: the caller gives it to the recording.
    SummaryArtifact revised(const SummaryArtifact &report) const;

    // All seven keys are written and required.
    static SummaryRevision fromJson(const JsonObjectReader &reader);
    QJsonObject toJson() const;

    friend bool operator==(const SummaryRevision &, const SummaryRevision &) = default;

private:
    static QStringList lines(const QString &text);
};

} // namespace corvel
