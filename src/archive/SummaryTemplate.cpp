/*
 * Maps the three report kinds to their stored names, default focus texts and hashes. rawValues is
 * indexed by the case number, so its order must match the Case enum: general, meeting, voiceMemo.
 */
#include "archive/SummaryTemplate.h"

#include "archive/RawValues.h"

#include <QHashFunctions>

#include <array>

namespace corvel {

namespace {

// Entry i is the raw value of case i; a new case needs an entry here and in allCases.
constexpr std::array<QStringView, 3> rawValues = {u"general", u"meeting", u"voiceMemo"};

} // namespace

const QList<SummaryTemplate> &SummaryTemplate::allCases()
{
    static const QList<SummaryTemplate> cases = {general, meeting, voiceMemo};
    return cases;
}

std::optional<SummaryTemplate> SummaryTemplate::fromRawValue(QStringView text)
{
    return caseForRawValue<SummaryTemplate>(rawValues, text);
}

QString SummaryTemplate::rawValue() const
{
    // The case number is used directly as the array index.
    return rawValues[m_case].toString();
}

QString SummaryTemplate::defaultInstructions() const
{
    switch (m_case) {
    case meeting:
        return QStringLiteral("Prioritize decisions, action items with explicit owners or dates, unresolved "
                              "questions, and points of disagreement.");
    case voiceMemo:
        return QStringLiteral("Preserve the speaker's ideas and reasoning. Separate observations from "
                              "hypotheses and identify the smallest useful next action.");
    // General takes the shared text after the switch; listing it keeps the switch covering every
    // case.
    case general:
        break;
    }
    return QStringLiteral("Capture the essential context, decisions, tasks, open questions, and moments "
                          "worth revisiting.");
}

size_t qHash(SummaryTemplate value, size_t seed) noexcept
{
    // Hashes the underlying case number, so equal templates hash alike.
    return ::qHash(static_cast<uint>(SummaryTemplate::Case(value)), seed);
}

} // namespace corvel
