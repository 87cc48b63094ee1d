/*
 * Client for a local LM Studio server over HTTP. normalizedBaseURL limits every endpoint to a
 * loopback host with an optional /v1 path; listModels reads the model list, and askCompletion and
 * chatCompletion post chat requests. Each request goes through exchange, which sends it through
 * LocalAIHTTP, rejects a non-2xx status in validate and parses the body with the given reader.
 * exchange maps every failure except cancellation and this service's own errors to
 * serverUnavailable. Replies are checked strictly: malformed JSON, blank content and unknown
 * finish reasons fail, and question answers that are too long or contain markers fail as well.
 */
#include "ai/LMStudioService.h"

#include "ai/AskPrompt.h"
#include "ai/GraphemeText.h"
#include "ai/LMStudioServiceError.h"
#include "ai/LocalAIHTTP.h"
#include "support/Error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

using namespace std::chrono_literals;

namespace corvel {

namespace {

// An ask answer longer than this many grapheme clusters is rejected, not cut short.
constexpr qsizetype answerLimit = 5000;

// The standard short description of an HTTP status, in lower case.
QString reasonPhrase(int status)
{
    // Exact codes map to fixed phrases, and any other code falls into its class below. For
    // example, 418 gives "client error", while 599 or 0 gives "server error".
    switch (status) {
    case 300: return QStringLiteral("multiple choices");
    case 301: return QStringLiteral("moved permanently");
    case 302: return QStringLiteral("found");
    case 303: return QStringLiteral("see other");
    case 304: return QStringLiteral("not modified");
    case 307: return QStringLiteral("temporary redirect");
    case 308: return QStringLiteral("permanent redirect");
    case 400: return QStringLiteral("bad request");
    case 401: return QStringLiteral("unauthorized");
    case 402: return QStringLiteral("payment required");
    case 403: return QStringLiteral("forbidden");
    case 404: return QStringLiteral("not found");
    case 405: return QStringLiteral("method not allowed");
    case 406: return QStringLiteral("unacceptable");
    case 408: return QStringLiteral("request timed out");
    case 409: return QStringLiteral("conflict");
    case 410: return QStringLiteral("no longer exists");
    case 413: return QStringLiteral("request too large");
    case 415: return QStringLiteral("unsupported media type");
    case 422: return QStringLiteral("unprocessable entity");
    case 429: return QStringLiteral("too many requests");
    case 500: return QStringLiteral("internal server error");
    case 501: return QStringLiteral("unimplemented");
    case 502: return QStringLiteral("bad gateway");
    case 503: return QStringLiteral("service unavailable");
    case 504: return QStringLiteral("gateway timed out");
    default: break;
    }
    if (status >= 100 && status < 200)
        return QStringLiteral("informational");
    if (status >= 200 && status < 300)
        return QStringLiteral("success");
    if (status >= 300 && status < 400)
        return QStringLiteral("redirected");
    if (status >= 400 && status < 500)
        return QStringLiteral("client error");
    return QStringLiteral("server error");
}

QString languageLine(NoteLanguage language)
{
    // Japanese has its own wording; every other language puts its title into one shared template.
    if (language == NoteLanguage::japanese)
        return QStringLiteral("Write every natural-language JSON value in Japanese. Keep names in the script used by the "
                              "transcript; never translate them into English.");
    return QStringLiteral("Write every natural-language JSON value in ") + language.title()
        + QStringLiteral(". Preserve personal and product names in the script used by the transcript.");
}

// Passes a 2xx answer; any other status fails with the server's own error message when it
// sent one, else with "LM Studio: " and the reason phrase. A refused redirect fails here too.
void validate(const LocalAIResponse &response)
{
    // Any status from 200 to 299 passes, whatever the body holds.
    if (response.statusCode >= 200 && response.statusCode <= 299)
        return;
    // The error body is read leniently: a body that is not JSON, or has no error.message, yields a
    // value that is not a string, so the reason phrase is used instead. For example, 404 with an
    // empty body gives "LM Studio: not found".
    const QJsonValue message = QJsonDocument::fromJson(response.body)
                                   .object()
                                   .value(QStringLiteral("error"))
                                   .toObject()
                                   .value(QStringLiteral("message"));
    if (message.isString())
        throw LMStudioServiceError::requestFailed(message.toString());
    throw LMStudioServiceError::requestFailed(QStringLiteral("LM Studio: ") + reasonPhrase(response.statusCode));
}

QStringList parseModels(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue models = document.object().value(QStringLiteral("models"));
    if (!document.isObject() || !models.isArray())
        throw LMStudioServiceError::invalidResponse();
    QStringList keys;
    // A single malformed entry fails the whole list, even a non-llm one. Only entries whose type
    // is exactly "llm" contribute their keys.
    for (const QJsonValue &element : models.toArray()) {
        const QJsonValue type = element.toObject().value(QStringLiteral("type"));
        const QJsonValue key = element.toObject().value(QStringLiteral("key"));
        if (!element.isObject() || !type.isString() || !key.isString())
            throw LMStudioServiceError::invalidResponse();
        if (type.toString() == QStringLiteral("llm"))
            keys << key.toString();
    }
    // Plain code-point order: "B..." before "a...".
    std::sort(keys.begin(), keys.end(), [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseSensitive) < 0; });
    return keys;
}

QString parseAskCompletion(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const QJsonValue choices = document.object().value(QStringLiteral("choices"));
    if (!document.isObject() || !choices.isArray())
        throw LMStudioServiceError::invalidResponse();
    // Every choice is validated, not only the first one used below. Its message.content must be a
    // string, and finish_reason must be absent, null or a string.
    for (const QJsonValue &choice : choices.toArray()) {
        const QJsonValue message = choice.toObject().value(QStringLiteral("message"));
        const QJsonValue finish = choice.toObject().value(QStringLiteral("finish_reason"));
        if (!choice.isObject() || !message.isObject()
            || !message.toObject().value(QStringLiteral("content")).isString()
            || !(finish.isUndefined() || finish.isNull() || finish.isString()))
            throw LMStudioServiceError::invalidResponse();
    }
    // An empty choices array cannot be checked in the loop above, so it is refused here.
    if (choices.toArray().isEmpty())
        throw LMStudioServiceError::invalidResponse();

    const QJsonObject first = choices.toArray().first().toObject();
    const QString content = first.value(QStringLiteral("message")).toObject().value(QStringLiteral("content")).toString();
    // Blank beats cut off: an empty cut-off answer is unreadable, not truncated.
    if (content.trimmed().isEmpty())
        throw LMStudioServiceError::invalidResponse();
    // A missing or null finish reason is accepted. "length" means the answer was truncated, "stop"
    // passes, and any other string is invalid.
    const QJsonValue finish = first.value(QStringLiteral("finish_reason"));
    if (finish.isString()) {
        if (finish.toString() == QStringLiteral("length"))
            throw LMStudioServiceError::responseTruncated();
        if (finish.toString() != QStringLiteral("stop"))
            throw LMStudioServiceError::invalidResponse();
    }
    return content;
}

bool isAcceptableAnswer(const QString &answer)
{
    // The answer must have at most answerLimit clusters and none of the listed tokens.
    if (GraphemeText::count(answer) > answerLimit)
        return false;
    for (const QString &marker : {QStringLiteral("<|"), QStringLiteral("</s>"), QStringLiteral("undisclosed_metadata_present")}) {
        if (answer.contains(marker))
            return false;
    }
    // Only the counts of '[' and ']' are compared, not their nesting, so "][" passes.
    return answer.count(QLatin1Char('[')) == answer.count(QLatin1Char(']'));
}

LocalAIRequest postRequest(const QUrl &url, const QJsonObject &body, std::chrono::milliseconds timeout)
{
    LocalAIRequest request;
    request.url = url;
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
    request.timeout = timeout;
    return request;
}

// The suffix is appended to the base path, so "/v1" becomes "/v1/chat/completions".
QUrl chatCompletionsURL(const QUrl &base)
{
    QUrl url = base;
    url.setPath(base.path() + QStringLiteral("/chat/completions"));
    return url;
}

QJsonArray messages(const QString &system, const QString &user)
{
    return QJsonArray{
        QJsonObject{{QStringLiteral("role"), QStringLiteral("system")}, {QStringLiteral("content"), system}},
        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")}, {QStringLiteral("content"), user}},
    };
}

// Sends one request and applies `read` to a validated answer. Cancellation and this
// client's own errors pass through; any other failure means the server is not there for us.
template<typename Read>
auto exchange(LocalAIRequest request, CancellationToken token, Read read) -> QCoro::Task<decltype(read(QByteArray()))>
{
    try {
        const LocalAIResponse response = co_await LocalAIHTTP::data(std::move(request), token);
        validate(response);
        co_return read(response.body);
    } catch (const CancellationError &) {
        // Cancellation is rethrown unchanged so callers can tell a stop from a failure.
        throw;
    } catch (const LMStudioServiceError &) {
        // Errors from validate and the readers already carry this service's meaning and pass
        // through as they are.
        throw;
    } catch (...) {
        // Any other exception, such as a connection failure reported by LocalAIHTTP, is reported
        // as serverUnavailable.
        throw LMStudioServiceError::serverUnavailable();
    }
}

} // namespace

QUrl LMStudioService::normalizedBaseURL(const QString &endpoint)
{
    const QString text = endpoint.trimmed();
    const QUrl parsed(text, QUrl::StrictMode);
    // Surrounding whitespace is trimmed first, so an endpoint of only spaces is refused as empty.
    if (text.isEmpty() || !parsed.isValid())
        throw LMStudioServiceError::invalidEndpoint();

    // The scheme as typed: "HTTP" is not accepted.
    const QString scheme = text.left(text.indexOf(QLatin1Char(':')));
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))
        throw LMStudioServiceError::invalidEndpoint();
    const QString host = parsed.host().toLower();
    if (host != QStringLiteral("127.0.0.1") && host != QStringLiteral("localhost") && host != QStringLiteral("::1"))
        throw LMStudioServiceError::invalidEndpoint();

    // Leading and trailing slashes are stripped, so "", "/", "/v1" and "/v1/" are all accepted,
    // while a path such as "/api" is rejected.
    QString path = parsed.path();
    while (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!path.isEmpty() && path != QStringLiteral("v1"))
        throw LMStudioServiceError::invalidEndpoint();

    QUrl base;
    base.setScheme(scheme);
    base.setHost(parsed.host());
    base.setPort(parsed.port());
    base.setPath(QStringLiteral("/v1"));
    if (!base.isValid())
        throw LMStudioServiceError::invalidEndpoint();
    return base;
}

QCoro::Task<QStringList> LMStudioService::listModels(QString endpoint, CancellationToken token)
{
    QUrl url = normalizedBaseURL(endpoint);
    // The model list lives under /api/v1/models, outside the /v1 base, so the path is replaced
    // rather than appended; no method or body is set here.
    url.setPath(QStringLiteral("/api/v1/models"));
    LocalAIRequest request;
    request.url = url;
    request.timeout = 5s;
    co_return co_await exchange(std::move(request), token, parseModels);
}

QCoro::Task<QString> LMStudioService::askCompletion(QString endpoint, QString model, QString question,
                                                    QList<EvidenceResult> evidence, QList<AskExchange> history,
                                                    NoteLanguage outputLanguage, QString instructions,
                                                    CancellationToken token)
{
    // A blank model is refused before the endpoint is parsed or any request is sent.
    if (model.trimmed().isEmpty())
        throw LMStudioServiceError::missingModel();
    const QUrl base = normalizedBaseURL(endpoint);

    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"),
         messages(AskPrompt::instructions(instructions), AskPrompt::make(question, evidence, outputLanguage, history))},
        {QStringLiteral("temperature"), 0.1},
        {QStringLiteral("max_tokens"), 1024},
        {QStringLiteral("stream"), false},
    };
    // The answer is trimmed before the checks, so surrounding whitespace neither counts towards
    // the limit nor comes back to the caller.
    co_return co_await exchange(postRequest(chatCompletionsURL(base), body, 120s), token, [](const QByteArray &data) {
        const QString answer = parseAskCompletion(data).trimmed();
        if (!isAcceptableAnswer(answer))
            throw LMStudioServiceError::invalidResponse();
        return answer;
    });
}

QCoro::Task<QString> LMStudioService::chatCompletion(QString endpoint, QString model, QString prompt, QString jsonSchema,
                                                     NoteLanguage outputLanguage, std::optional<QString> instructions,
                                                     CancellationToken token)
{
    if (model.trimmed().isEmpty())
        throw LMStudioServiceError::missingModel();
    const QUrl base = normalizedBaseURL(endpoint);

    // A schema that does not parse is reported as invalidResponse before any request is sent.
    QJsonParseError parseError{};
    const QJsonDocument schema = QJsonDocument::fromJson(jsonSchema.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw LMStudioServiceError::invalidResponse();

    // Instructions supplied by the caller replace the whole default system prompt, including the
    // language line, so outputLanguage then has no effect.
    const QString system = instructions
        ? *instructions
        : QStringLiteral("Create evidence-grounded working notes. Return only JSON matching the supplied schema. ")
            + languageLine(outputLanguage);
    const QJsonObject body{
        {QStringLiteral("model"), model},
        {QStringLiteral("messages"), messages(system, prompt)},
        {QStringLiteral("response_format"),
         QJsonObject{
             {QStringLiteral("type"), QStringLiteral("json_schema")},
             {QStringLiteral("json_schema"),
              QJsonObject{
                  {QStringLiteral("name"), QStringLiteral("corvel_summary")},
                  {QStringLiteral("strict"), true},
                  {QStringLiteral("schema"), schema.isObject() ? QJsonValue(schema.object()) : QJsonValue(schema.array())},
              }},
         }},
        {QStringLiteral("temperature"), 0.2},
        {QStringLiteral("max_tokens"), 2048},
        {QStringLiteral("stream"), false},
    };
    // Unlike askCompletion, the content is returned untrimmed and without the length and marker
    // checks, with a 300 s time-out instead of 120 s.
    co_return co_await exchange(postRequest(chatCompletionsURL(base), body, 300s), token, parseAskCompletion);
}

} // namespace corvel
