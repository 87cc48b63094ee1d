#pragma once

#include "archive/SummaryRevision.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace corvel {

class JsonObjectReader;

// Exact text replacements proposed for one report, as an AI model returns them when the
// user asks Ask to change a report. Applied in order, all or nothing.
struct ReportTextEdits
{
    struct Edit
    {
        enum class Field {
            allText,
            title,
            overview,
            keyPoints,
            decisions,
            openQuestions,
            actionTask,
            actionOwner,
            actionDue,
            momentText,
        };

        Field field = Field::allText;
        // Which action item or moment, from 0; only the item fields have one.
        std::optional<qint64> itemIndex;
        QString oldText;
        QString newText;

        static QString rawValue(Field field);
        static std::optional<Field> fieldFromRawValue(QStringView text);

        static Edit fromJson(const JsonObjectReader &reader);
        QJsonObject toJson() const;

        friend bool operator==(const Edit &, const Edit &) = default;
    };

    QList<Edit> edits;

    // A request that quotes both the old and the new wording ("「A」を「B」に") is often
    // answered with edits that apply that change inside longer sentences. When every edit
    // is exactly that, the user's own replacement takes their place: one edit from A to B
    // over the field the request names, or over the whole report. In every doubtful case
    // the list comes back unchanged.
    ReportTextEdits resolvingQuotedReplacement(const QString &request) const;

    // The revision with every edit applied in order. Throws SummaryServiceError when any
    // edit is unusable or does not match, or the result lacks a title or an overview;
    // `revision` itself is never changed.
    SummaryRevision applying(const SummaryRevision &revision) const;

    static ReportTextEdits fromJson(const JsonObjectReader &reader);
    QJsonObject toJson() const;

    friend bool operator==(const ReportTextEdits &, const ReportTextEdits &) = default;
};

} // namespace corvel
