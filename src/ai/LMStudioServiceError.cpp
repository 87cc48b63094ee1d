/*
 * Builds each LMStudioServiceError case with its fixed user-facing text through named factories.
 * The constructor is private, so these factories are the only way to make one. Only requestFailed
 * takes its text from the caller.
 */
#include "ai/LMStudioServiceError.h"

#include "archive/AppSettings.h"

#include <utility>

namespace corvel {

LMStudioServiceError::LMStudioServiceError(Case errorCase, QString message)
    : Error(std::move(message))
    , m_case(errorCase)
{
}

LMStudioServiceError LMStudioServiceError::requestFailed(const QString &message)
{
    return {Case::requestFailed, message};
}

LMStudioServiceError LMStudioServiceError::invalidEndpoint()
{
    // The suggested endpoint is read from the settings default on each call, so the message
    // follows any change to that default.
    return {Case::invalidEndpoint,
            QStringLiteral("Use a local LM Studio URL such as ") + AppSettings::defaultLmStudioEndpoint() + QLatin1Char('.')};
}

LMStudioServiceError LMStudioServiceError::missingModel()
{
    return {Case::missingModel, QStringLiteral("Choose a loaded LM Studio model in AI & Models before creating notes or asking.")};
}

LMStudioServiceError LMStudioServiceError::serverUnavailable()
{
    return {Case::serverUnavailable, QStringLiteral("Start the Local Server in LM Studio, then check again.")};
}

LMStudioServiceError LMStudioServiceError::invalidResponse()
{
    return {Case::invalidResponse, QStringLiteral("LM Studio returned a response that Olvane could not read.")};
}

LMStudioServiceError LMStudioServiceError::responseTruncated()
{
    return {Case::responseTruncated,
            QStringLiteral("LM Studio stopped before finishing the answer. Retry or choose another model.")};
}

} // namespace corvel
