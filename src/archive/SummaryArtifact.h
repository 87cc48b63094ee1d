#pragma once

#include "archive/ActionItem.h"
#include "archive/AssignedNoteTag.h"
#include "archive/NotableMoment.h"
#include "archive/ProcessingBoundary.h"
#include "archive/SummaryTemplate.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace corvel {

class JsonObjectReader;

// A recording's report: the AI-written notes. Only a whole new report replaces the
// written fields; an edit builds a new artifact that keeps when, by whom and the tags.
struct SummaryArtifact
{
    QDateTime generatedAt;
    QString route;
    std::optional<QString> model;
    ProcessingBoundary boundary = ProcessingBoundary::local;
    QString overview;
    QStringList keyPoints;
    QStringList decisions;
    QList<ActionItem> actionItems;
    QStringList openQuestions;
    QList<NotableMoment> notableMoments;
    std::optional<SummaryTemplate> category;
    std::optional<AssignedNoteTag> noteTag;
    std::optional<QStringList> userTags;

    // The name shown for the report's note type: the assigned tag's name, else the name
    // that a meeting or voice-memo category implies; absent for general reports.
    std::optional<QString> noteTypeTitle() const;

    static SummaryArtifact fromJson(const JsonObjectReader &reader);
    QJsonObject toJson() const;

    friend bool operator==(const SummaryArtifact &, const SummaryArtifact &) = default;
};

size_t qHash(const SummaryArtifact &summary, size_t seed = 0);

} // namespace corvel
