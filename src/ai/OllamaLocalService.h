#pragma once

#include "support/CancellationToken.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace corvel {

// Client of the Ollama server on this computer. Only models downloaded to this computer
// count: cloud models are never listed or used. Its own failures are SummaryServiceError
// cases; transport errors (LocalAIHTTPError, CancellationError) and decoding errors
// (ResponseDecodingError) pass through unchanged.
class OllamaLocalService
{
public:
    OllamaLocalService() = delete;

    // http://127.0.0.1:11434, fixed. The `server` parameters below exist for tests only.
    static QUrl serverURL();

    // The downloaded local models in the server's order, unsorted, duplicates kept.
    static QCoro::Task<QStringList> availableLocalModels(CancellationToken token = {}, QUrl server = serverURL());

    // True when the name, trimmed and lower-cased, is not empty and does not end with
    // ":cloud" or "-cloud".
    static bool isLocalModelName(const QString &name);

    // One non-streaming generation at temperature 0 with `model`, which must be among the
    // downloaded models (checked with a model-list request first). `schema` (JSON text)
    // constrains the answer when given. Returns the generated text untrimmed.
    static QCoro::Task<QString> generate(QString model, QString prompt, std::optional<QString> schema = std::nullopt,
                                         std::optional<int> maximumOutputTokens = std::nullopt,
                                         CancellationToken token = {}, QUrl server = serverURL());
};

} // namespace corvel
