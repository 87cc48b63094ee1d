/*
 * Stores each stage's text in a table indexed by Case value. fromRawValue searches that table
 * through caseForRawValue, and rawValue indexes it directly. The table order therefore has to
 * follow the enum order.
 */
#include "archive/ProcessingStage.h"

#include "archive/RawValues.h"

#include <QHashFunctions>

#include <array>

namespace corvel {

namespace {

// Index i holds the text of Case i; for example, rawValues[4] is "completed" for the completed
// case.
constexpr std::array<QStringView, 6> rawValues = {
    u"imported", u"transcribing", u"transcribed", u"summarizing", u"completed", u"failed",
};

} // namespace

const QList<ProcessingStage> &ProcessingStage::allCases()
{
    // Listed explicitly in enum order, and built once on the first call.
    static const QList<ProcessingStage> cases = {imported, transcribing, transcribed, summarizing, completed, failed};
    return cases;
}

std::optional<ProcessingStage> ProcessingStage::fromRawValue(QStringView text)
{
    return caseForRawValue<ProcessingStage>(rawValues, text);
}

QString ProcessingStage::rawValue() const
{
    return rawValues[m_case].toString();
}

size_t qHash(ProcessingStage value, size_t seed) noexcept
{
    return ::qHash(static_cast<uint>(ProcessingStage::Case(value)), seed);
}

} // namespace corvel
