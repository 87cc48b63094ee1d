/*
 * Builds the four kinds of summary error. Each factory fills in the case, a detail kept apart from
 * the message, and the message shown to the user.
 */
#include "ai/SummaryServiceError.h"

#include <utility>

namespace corvel {

SummaryServiceError::SummaryServiceError(Case errorCase, QString detail, QString message)
    : Error(std::move(message))
    , m_case(errorCase)
    , m_detail(std::move(detail))
{
}

SummaryServiceError SummaryServiceError::commandUnavailable(const QString &toolName)
{
    return {Case::commandUnavailable, toolName,
            toolName + QStringLiteral(" is not installed or not available in the app's search path.")};
}

SummaryServiceError SummaryServiceError::commandFailed(const QString &message)
{
    return {Case::commandFailed, message, message};
}

SummaryServiceError SummaryServiceError::validationFailed(const QString &reason)
{
    // The detail keeps the bare reason from validate or makeResult; the message wraps it in the
    // user-facing sentence.
    return {Case::validationFailed, reason,
            QStringLiteral("AI notes were rejected: ") + reason
                + QStringLiteral(". The transcript is safe; retry or choose another model.")};
}

SummaryServiceError SummaryServiceError::invalidResponse()
{
    // Carries an empty detail, so the cause is not recorded.
    return {Case::invalidResponse, QString(), QStringLiteral("The AI route returned notes that Olvane could not read.")};
}

} // namespace corvel
