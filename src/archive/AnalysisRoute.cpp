/*
 * Maps each AnalysisRoute case to its stored text and back, and tells whether a route sends text
 * off this machine.
 */
#include "archive/AnalysisRoute.h"

#include "archive/RawValues.h"

#include <QHashFunctions>

#include <array>

namespace corvel {

namespace {

// Indexed by the Case value, so the order must match the enum: rawValues[codex] is "codex" only
// because codex is the second case.
constexpr std::array<QStringView, 5> rawValues = {
    u"lmStudio", u"codex", u"openRouter", u"ollama", u"transcriptOnly",
};

} // namespace

const QList<AnalysisRoute> &AnalysisRoute::allCases()
{
    static const QList<AnalysisRoute> cases = {lmStudio, codex, openRouter, ollama, transcriptOnly};
    return cases;
}

std::optional<AnalysisRoute> AnalysisRoute::fromRawValue(QStringView text)
{
    return caseForRawValue<AnalysisRoute>(rawValues, text);
}

QString AnalysisRoute::rawValue() const
{
    return rawValues[m_case].toString();
}

ProcessingBoundary AnalysisRoute::boundary() const noexcept
{
    // Only codex and openRouter count as external; lmStudio, ollama and transcriptOnly are local.
    return m_case == codex || m_case == openRouter ? ProcessingBoundary::external : ProcessingBoundary::local;
}

size_t qHash(AnalysisRoute value, size_t seed) noexcept
{
    return ::qHash(static_cast<uint>(AnalysisRoute::Case(value)), seed);
}

} // namespace corvel
