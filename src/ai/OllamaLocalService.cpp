/*
 * Talks to the Ollama server on this computer through the loopback-only transport: it lists the
 * downloaded non-cloud models and runs one-shot generations. generate first checks the model name,
 * then fetches the model list and requires the model to be in it before sending the generation.
 * Each generation therefore costs two requests under the same cancellation token. Answers are read
 * with strict shape checks: a malformed model list raises ResponseDecodingError, while a failed,
 * cut-off or malformed generation raises a SummaryServiceError case.
 */
#include "ai/OllamaLocalService.h"

#include "ai/LocalAIHTTP.h"
#include "ai/ResponseDecodingError.h"
#include "ai/SummaryServiceError.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

using namespace std::chrono_literals;

namespace corvel {

namespace {

// Appends `component` to the base's path, adding a slash only when one is missing. A base with an
// empty path gives /api/tags, and a base path of /x gives /x/api/tags.
QUrl withPath(QUrl base, const QString &component)
{
    QString path = base.path();
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    base.setPath(path + component);
    return base;
}

// Qt holds every JSON number as a double, so an integer is a finite value with no fractional part:
// 4.0 passes, 4.5 fails, and the string "4" fails.
bool isInteger(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double number = value.toDouble();
    return std::isfinite(number) && std::trunc(number) == number;
}

// The optional text fields of a generation answer: absent or null reads as absent.
bool readOptionalText(const QJsonObject &object, const QString &key, std::optional<QString> &out)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    out = value.toString();
    return true;
}

// Reads a non-streaming generation answer. It needs an object with a string response and a boolean
// done; done_reason and error, when present and not null, must be strings. Anything else is
// unreadable.
QString parseGenerationResponse(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonObject object = document.object();
    const QJsonValue response = object.value(QStringLiteral("response"));
    const QJsonValue done = object.value(QStringLiteral("done"));
    std::optional<QString> doneReason;
    std::optional<QString> error;
    if (!document.isObject() || !response.isString() || !done.isBool()
        || !readOptionalText(object, QStringLiteral("done_reason"), doneReason)
        || !readOptionalText(object, QStringLiteral("error"), error))
        throw SummaryServiceError::invalidResponse();

    // An error field with any text, even an empty string, rejects the answer, and so does done
    // false.
    if (error || !done.toBool())
        throw SummaryServiceError::invalidResponse();
    // Checked before the text, so a cut-off answer is reported as cut off even when blank.
    if (doneReason == QStringLiteral("length"))
        throw SummaryServiceError::commandFailed(
            QStringLiteral("Ollama reached its output limit before finishing. Try a shorter request or a model with a "
                           "larger output limit."));
    // An absent done_reason is accepted; a present one other than stop or length is unreadable.
    if (doneReason && *doneReason != QStringLiteral("stop"))
        throw SummaryServiceError::invalidResponse();
    // A reply of only whitespace is refused, but an accepted reply is returned with its whitespace
    // intact.
    if (response.toString().trimmed().isEmpty())
        throw SummaryServiceError::invalidResponse();
    return response.toString();
}

} // namespace

QUrl OllamaLocalService::serverURL()
{
    static const QUrl url(QStringLiteral("http://127.0.0.1:11434"));
    return url;
}

bool OllamaLocalService::isLocalModelName(const QString &name)
{
    const QString normalized = name.trimmed().toLower();
    return !normalized.isEmpty() && !normalized.endsWith(QStringLiteral(":cloud"))
        && !normalized.endsWith(QStringLiteral("-cloud"));
}

QCoro::Task<QStringList> OllamaLocalService::availableLocalModels(CancellationToken token, QUrl server)
{
    LocalAIRequest request;
    request.url = withPath(server, QStringLiteral("api/tags"));
    // A short limit for the list check; the generation request below allows 300 seconds.
    request.timeout = 5s;
    const LocalAIResponse response = co_await LocalAIHTTP::data(request, token);
    // Any status but 200, including an unfollowed redirect, is reported with the advice to start
    // the server.
    if (response.statusCode != 200)
        throw SummaryServiceError::commandFailed(QStringLiteral("Start the local Ollama server, then check again."));

    const QJsonDocument document = QJsonDocument::fromJson(response.body);
    const QJsonValue models = document.object().value(QStringLiteral("models"));
    if (!document.isObject() || !models.isArray())
        throw ResponseDecodingError(QStringLiteral("the model list has no models array"));

    QStringList names;
    for (const QJsonValue &element : models.toArray()) {
        const QJsonValue name = element.toObject().value(QStringLiteral("name"));
        const QJsonValue size = element.toObject().value(QStringLiteral("size"));
        // A non-object entry reads as an empty object, so it fails the name check and aborts the
        // whole list instead of being skipped. Entries with a size of zero or less, or with a
        // cloud name, are dropped silently.
        if (!element.isObject() || !name.isString() || !isInteger(size))
            throw ResponseDecodingError(QStringLiteral("a model entry lacks its name or size"));
        // A size of zero marks a model that is not on this computer.
        if (size.toDouble() > 0 && isLocalModelName(name.toString()))
            names << name.toString();
    }
    co_return names;
}

QCoro::Task<QString> OllamaLocalService::generate(QString model, QString prompt, std::optional<QString> schema,
                                                  std::optional<int> maximumOutputTokens, CancellationToken token,
                                                  QUrl server)
{
    // Blank and cloud names are refused before any request is sent.
    if (!isLocalModelName(model))
        throw SummaryServiceError::commandFailed(QStringLiteral("Choose a downloaded local Ollama model."));
    // A name that looks local but is not in the downloaded list, such as one listed with size
    // zero, is refused here.
    const QStringList downloaded = co_await availableLocalModels(token, server);
    if (!downloaded.contains(model))
        throw SummaryServiceError::commandFailed(QStringLiteral("Download the selected local Ollama model first."));

    // Temperature is always 0; num_predict is added only when a limit is given.
    QJsonObject options{{QStringLiteral("temperature"), 0}};
    if (maximumOutputTokens)
        options.insert(QStringLiteral("num_predict"), *maximumOutputTokens);
    QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("prompt"), prompt},
        {QStringLiteral("stream"), false},
        {QStringLiteral("think"), false},
        {QStringLiteral("options"), options},
    };
    if (schema) {
        QJsonParseError parseError{};
        // Schema text that does not parse aborts before the generation request. A parsed object
        // goes into format as an object, and anything else goes in as the document's array.
        const QJsonDocument parsed = QJsonDocument::fromJson(schema->toUtf8(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw ResponseDecodingError(parseError.errorString());
        body.insert(QStringLiteral("format"), parsed.isObject() ? QJsonValue(parsed.object()) : QJsonValue(parsed.array()));
    }

    LocalAIRequest request;
    request.url = withPath(server, QStringLiteral("api/generate"));
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeout = 300s;
    const LocalAIResponse response = co_await LocalAIHTTP::data(request, token);
    // Every non-200 status gets the same generic message, and its body is not read.
    if (response.statusCode != 200)
        throw SummaryServiceError::commandFailed(
            QStringLiteral("Ollama could not process the request. Check its local server and model."));
    co_return parseGenerationResponse(response.body);
}

} // namespace corvel
