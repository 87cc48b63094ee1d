/*
 * Signs in through a spawned app server. start() launches the process, arms a time-out and runs
 * SignIn, which sends JSON requests and reads replies through MessageReader. MessageReader keeps
 * appending output chunks to a buffer until CodexAppServerProcess::takeMessage yields a whole
 * document. SignIn sends initialize with id 0, then the initialized notice and a login start with
 * id 1. It checks the returned address against officialHosts, passes the address and any device
 * code to the callbacks, and waits for the completion notice carrying its login id. start() always
 * finishes the process before rethrowing any failure.
 */
#include "ai/CodexAppServerLogin.h"

#include "ai/CodexAppServerProcess.h"
#include "ai/CodexLoginError.h"
#include "support/Error.h"

#include <QJsonDocument>

#include <exception>
#include <utility>

namespace corvel {

namespace {

// 1,048,575 is 2^20 − 1. Once the unread bytes pass this without forming a whole message, the
// response is rejected.
constexpr qsizetype unreadOutputLimit = 1'048'575;

class MessageReader
{
public:
    explicit MessageReader(CodexAppServerProcess &server)
        : m_server(server)
    {
    }

    // An empty chunk means the server's output has ended, which counts as a disconnect. m_buffer
    // is a member, so it lives from one call to the next.
    QCoro::Task<QJsonObject> next()
    {
        std::optional<QJsonDocument> document;
        while (!(document = CodexAppServerProcess::takeMessage(m_buffer))) {
            const QByteArray chunk = co_await m_server.readChunk();
            if (chunk.isEmpty())
                throw CodexLoginError::disconnected();
            m_buffer.append(chunk);
            if (m_buffer.size() > unreadOutputLimit)
                throw CodexLoginError::invalidResponse();
        }
        // A valid document that is not an object, such as an array, is rejected.
        if (!document->isObject())
            throw CodexLoginError::invalidResponse();
        co_return document->object();
    }

private:
    CodexAppServerProcess &m_server;
    QByteArray m_buffer;
};

// JSON numbers arrive as doubles, so an id of 0.0 matches 0 while the string "0" does not.
bool hasId(const QJsonObject &message, int id)
{
    const QJsonValue value = message.value(QStringLiteral("id"));
    return value.isDouble() && value.toDouble() == id;
}

QString textOr(const QJsonValue &value, const char *fallback)
{
    return value.isString() ? value.toString() : QString::fromUtf8(fallback);
}

class SignIn
{
public:
    // The callbacks are held by reference to start()'s parameters, which stay alive for the whole
    // of run().
    SignIn(CodexAppServerProcess &server, bool useDeviceCode, std::function<void(const QUrl &)> &onAuthorizationUrl,
           std::function<void(const QString &)> &onDeviceCode)
        : m_server(server)
        , m_reader(server)
        , m_useDeviceCode(useDeviceCode)
        , m_onAuthorizationUrl(onAuthorizationUrl)
        , m_onDeviceCode(onDeviceCode)
    {
    }

    QCoro::Task<> run()
    {
        m_server.send({{QStringLiteral("id"), 0},
                       {QStringLiteral("method"), QStringLiteral("initialize")},
                       {QStringLiteral("params"),
                        QJsonObject{{QStringLiteral("clientInfo"),
                                     QJsonObject{{QStringLiteral("name"), QStringLiteral("olvane")},
                                                 {QStringLiteral("title"), QStringLiteral("Olvane")},
                                                 {QStringLiteral("version"), QStringLiteral("0.1.0")}}}}}});
        QJsonObject initialized;
        // Skips every message until the reply with id 0, so notices that arrive first are dropped.
        do
            initialized = co_await read();
        while (!hasId(initialized, 0));
        const QJsonValue initError = initialized.value(QStringLiteral("error"));
        // Only an object-valued error fails initialisation. Its message is used if it is a string,
        // and the fallback text otherwise.
        if (initError.isObject())
            throw CodexLoginError::server(
                textOr(initError.toObject().value(QStringLiteral("message")), "Codex initialization failed."));

        // The initialized notice carries no id, so no reply to it is awaited before the login
        // request.
        m_server.send({{QStringLiteral("method"), QStringLiteral("initialized")}, {QStringLiteral("params"), QJsonObject()}});
        m_server.send({{QStringLiteral("id"), 1},
                       {QStringLiteral("method"), QStringLiteral("account/login/start")},
                       {QStringLiteral("params"),
                        QJsonObject{{QStringLiteral("type"),
                                     m_useDeviceCode ? QStringLiteral("chatgptDeviceCode") : QStringLiteral("chatgpt")}}}});
        QJsonObject started;
        do
            started = co_await read();
        while (!hasId(started, 1));
        const QJsonValue startError = started.value(QStringLiteral("error"));
        if (startError.isObject())
            throw CodexLoginError::server(
                textOr(startError.toObject().value(QStringLiteral("message")), "Codex sign-in failed."));

        // The address is checked before the login id, so a bad address is reported as such even
        // when the login id is also missing.
        const std::optional<QUrl> address = CodexAppServerLogin::authorizationUrl(started);
        if (!address)
            throw CodexLoginError::invalidAuthorizationUrl();
        const QJsonObject result = started.value(QStringLiteral("result")).toObject();
        const QJsonValue loginId = result.value(QStringLiteral("loginId"));
        if (!loginId.isString())
            throw CodexLoginError::invalidResponse();
        // The device-code flow needs a non-empty user code. It is handed over before the address.
        if (m_useDeviceCode) {
            const QJsonValue userCode = result.value(QStringLiteral("userCode"));
            if (!userCode.isString() || userCode.toString().isEmpty())
                throw CodexLoginError::invalidResponse();
            if (m_onDeviceCode)
                m_onDeviceCode(userCode.toString());
        }
        if (m_onAuthorizationUrl)
            m_onAuthorizationUrl(*address);

        // Ignores other methods and completions for other login ids. The loop ends only on this
        // login's completion or on a failed read.
        for (;;) {
            const QJsonObject message = co_await read();
            if (message.value(QStringLiteral("method")) != QJsonValue(QStringLiteral("account/login/completed")))
                continue;
            const QJsonValue params = message.value(QStringLiteral("params"));
            if (!params.isObject() || params.toObject().value(QStringLiteral("loginId")) != loginId)
                continue;
            const QJsonObject completion = params.toObject();
            if (completion.value(QStringLiteral("success")) == QJsonValue(true))
                co_return;
            throw CodexLoginError::server(textOr(completion.value(QStringLiteral("error")), "ChatGPT sign-in failed."));
        }
    }

private:
    // A failed read is blamed on the user's cancel first, then on the time-out.
    QCoro::Task<QJsonObject> read()
    {
        std::exception_ptr failure;
        try {
            co_return co_await m_reader.next();
        } catch (...) {
            failure = std::current_exception();
        }
        if (m_server.wasCancelled())
            throw CancellationError();
        if (m_server.hasTimedOut())
            throw CodexLoginError::timedOut();
        // With no cancel and no time-out, the reader's own error, such as a disconnect or an
        // invalid response, passes through unchanged.
        std::rethrow_exception(failure);
    }

    CodexAppServerProcess &m_server;
    MessageReader m_reader;
    bool m_useDeviceCode;
    std::function<void(const QUrl &)> &m_onAuthorizationUrl;
    std::function<void(const QString &)> &m_onDeviceCode;
};

} // namespace

// Hosts are compared exactly after lower-casing, so a subdomain of a listed host is rejected.
const QStringList &CodexAppServerLogin::officialHosts()
{
    static const QStringList hosts{QStringLiteral("chatgpt.com"), QStringLiteral("auth.openai.com")};
    return hosts;
}

// The login type chooses the member: "chatgpt" reads authUrl and "chatgptDeviceCode" reads
// verificationUrl. Any other type, a missing result or a non-string value gives nullopt.
std::optional<QUrl> CodexAppServerLogin::authorizationUrl(const QJsonObject &response)
{
    const QJsonValue resultValue = response.value(QStringLiteral("result"));
    if (!resultValue.isObject())
        return std::nullopt;
    const QJsonObject result = resultValue.toObject();
    const QJsonValue type = result.value(QStringLiteral("type"));
    QString member;
    if (type == QJsonValue(QStringLiteral("chatgpt")))
        member = QStringLiteral("authUrl");
    else if (type == QJsonValue(QStringLiteral("chatgptDeviceCode")))
        member = QStringLiteral("verificationUrl");
    else
        return std::nullopt;
    const QJsonValue text = result.value(member);
    if (!text.isString())
        return std::nullopt;
    // QUrl lower-cases the scheme, so the exact lower-case scheme is checked on the text.
    if (!text.toString().startsWith(QLatin1String("https:")))
        return std::nullopt;
    // Strict mode rejects malformed text instead of repairing it. A valid address with no host is
    // refused as well.
    const QUrl url(text.toString(), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    if (!officialHosts().contains(url.host().toLower()))
        return std::nullopt;
    return url;
}

// The time-out is armed only after the process has started, so it covers the conversation, not the
// launch.
QCoro::Task<> CodexAppServerLogin::start(QString executable, bool useDeviceCode, std::chrono::milliseconds timeout,
                                         std::function<void(const QUrl &)> onAuthorizationUrl,
                                         std::function<void(const QString &)> onDeviceCode, CancellationToken token,
                                         Clock &clock)
{
    CodexAppServerProcess server(std::move(executable),
                                 {QStringLiteral("app-server"), QStringLiteral("--listen"), QStringLiteral("stdio://")});
    // C++ does not allow co_await inside a catch handler, so the failure is kept and finish() runs
    // on both paths.
    std::exception_ptr failure;
    try {
        co_await server.start(token);
        server.armTimeout(clock, timeout);
        SignIn signIn(server, useDeviceCode, onAuthorizationUrl, onDeviceCode);
        co_await signIn.run();
    } catch (...) {
        failure = std::current_exception();
    }
    // Runs before the rethrow, so the process is finished whether sign-in succeeded, failed or was
    // cancelled.
    co_await server.finish();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace corvel
