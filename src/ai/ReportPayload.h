#pragma once

#include "archive/SummaryTemplate.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QString>

#include <optional>

namespace corvel {

// The report as an AI route returns it, before it becomes a SummaryArtifact. Only read,
// never written: keys other than these are ignored, and a JSON null reads as absent.
struct SummaryPayload
{
    struct PayloadActionItem
    {
        QString task;
        std::optional<QString> owner;
        std::optional<QString> due;
    };

    struct PayloadMoment
    {
        std::optional<double> timestampSeconds;
        QString text;
    };

    // Checked to be a known template when present, otherwise not used.
    std::optional<SummaryTemplate> category;
    std::optional<QString> typeID;
    // Older answers named the chosen type here; read only when typeID is absent.
    std::optional<QString> tagID;
    QString title;
    QString overview;
    QStringList keyPoints;
    QStringList decisions;
    QList<PayloadActionItem> actionItems;
    QStringList openQuestions;
    QList<PayloadMoment> notableMoments;

    // The payload in `json`, or nothing when it is not a JSON object of this shape (a
    // required key missing, a value of the wrong type, an unknown category).
    static std::optional<SummaryPayload> fromJson(const QByteArray &json);
};

} // namespace corvel
