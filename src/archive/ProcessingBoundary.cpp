/*
 * Maps ProcessingBoundary's two cases to and from their stored text by exact, case-sensitive
 * match, and hashes by the case value.
 */
#include "archive/ProcessingBoundary.h"

#include <QHashFunctions>

namespace corvel {

std::optional<ProcessingBoundary> ProcessingBoundary::fromRawValue(QStringView text)
{
    if (text == u"Local")
        return local;
    if (text == u"External AI")
        return external;
    // Any other text, including "local" or "External ai", gives no value.
    return std::nullopt;
}

QString ProcessingBoundary::rawValue() const
{
    // With two cases, anything other than local is external.
    return m_case == local ? QStringLiteral("Local") : QStringLiteral("External AI");
}

size_t qHash(ProcessingBoundary value, size_t seed) noexcept
{
    return ::qHash(static_cast<uint>(ProcessingBoundary::Case(value)), seed);
}

} // namespace corvel
