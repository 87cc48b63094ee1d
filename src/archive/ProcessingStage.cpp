#include "archive/ProcessingStage.h"

#include <QHashFunctions>

#include <array>

namespace corvel {

namespace {

constexpr std::array<QStringView, 6> rawValues = {
    u"imported", u"transcribing", u"transcribed", u"summarizing", u"completed", u"failed",
};

} // namespace

const QList<ProcessingStage> &ProcessingStage::allCases()
{
    static const QList<ProcessingStage> cases = {imported, transcribing, transcribed, summarizing, completed, failed};
    return cases;
}

std::optional<ProcessingStage> ProcessingStage::fromRawValue(QStringView text)
{
    for (size_t i = 0; i < rawValues.size(); ++i) {
        if (rawValues[i] == text)
            return ProcessingStage(static_cast<Case>(i));
    }
    return std::nullopt;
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
