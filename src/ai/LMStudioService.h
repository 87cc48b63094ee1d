#pragma once

#include "archive/NoteLanguage.h"
#include "ask/AskExchange.h"
#include "library/EvidenceResult.h"
#include "support/CancellationToken.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvel {

// Client of an LM Studio server on this computer: its model list, Ask answers and
// schema-constrained completions. Stateless: every call builds its request from the endpoint
// and model it is given. Every failure is an LMStudioServiceError or CancellationError.
class LMStudioService
{
public:
    LMStudioService() = delete;

    // The endpoint the user typed, reduced to "<scheme>://<loopback host>[:port]/v1". An
    // empty path, "/" and "/v1/" are accepted; any other path, scheme or host is refused
    // with invalidEndpoint. Query and fragment are dropped.
    static QUrl normalizedBaseURL(const QString &endpoint);

    // The keys of the server's language models, sorted by code point.
    static QCoro::Task<QStringList> listModels(QString endpoint, CancellationToken token = {});

    // An Ask answer from the excerpts, trimmed. Refused as unreadable when longer than 5,000
    // characters, when it holds a model control marker, or when its square brackets do not
    // pair up (a citation cut off mid-way).
    static QCoro::Task<QString> askCompletion(QString endpoint, QString model, QString question,
                                              QList<EvidenceResult> evidence, QList<AskExchange> history,
                                              NoteLanguage outputLanguage, QString instructions,
                                              CancellationToken token = {});

    // The server's answer to `prompt` under `jsonSchema` (JSON text), untrimmed; the caller
    // decodes and validates it. `instructions`, when given, replaces the whole system text.
    static QCoro::Task<QString> chatCompletion(QString endpoint, QString model, QString prompt, QString jsonSchema,
                                               NoteLanguage outputLanguage,
                                               std::optional<QString> instructions = std::nullopt,
                                               CancellationToken token = {});
};

} // namespace corvel
