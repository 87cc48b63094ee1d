#include "ai/LocalAIHTTP.h"

#include "ai/LocalAIHTTPError.h"
#include "support/Error.h"
#include "support/Suspension.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace corvel {

namespace {

QNetworkAccessManager &sharedManager()
{
    // Lives as long as the process; created on the first (main-thread) use.
    static QNetworkAccessManager *manager = [] {
        auto *created = new QNetworkAccessManager;
        created->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        // A loopback request must never be handed to a proxy from the environment.
        created->setProxy(QNetworkProxy::NoProxy);
        created->setAutoDeleteReplies(false);
        return created;
    }();
    return *manager;
}

LocalAIHTTPError unsupportedURL()
{
    return LocalAIHTTPError(LocalAIHTTPError::Code::unsupportedURL, QStringLiteral("unsupported URL"));
}

// Qt numbers the failures of the connection itself (and of a proxy) below 200; from 200 on
// they describe the server's answer, which callers judge by its status.
bool isTransportFailure(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && int(error) < 200;
}

LocalAIHTTPError transportError(const QNetworkReply &reply)
{
    using Code = LocalAIHTTPError::Code;
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
        return {Code::cannotConnect, QStringLiteral("Could not connect to the server.")};
    case QNetworkReply::TimeoutError:
        return {Code::timedOut, QStringLiteral("The request timed out.")};
    case QNetworkReply::RemoteHostClosedError:
        return {Code::connectionLost, QStringLiteral("The network connection was lost.")};
    default:
        return {Code::other, reply.errorString()};
    }
}

// Aborts `reply` once `timeout` has passed on `clock`, unless `stop` is cancelled first.
QCoro::Task<> abortAfter(Clock &clock, std::chrono::milliseconds timeout, QPointer<QNetworkReply> reply,
                         CancellationToken stop, std::shared_ptr<bool> timedOut)
{
    try {
        co_await clock.sleep(timeout, stop);
    } catch (const CancellationError &) {
        co_return;
    }
    if (reply && reply->isRunning()) {
        *timedOut = true;
        reply->abort();
    }
}

} // namespace

QByteArray LocalAIResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return QByteArray();
}

bool LocalAIHTTP::isLoopbackURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return false;
    // QUrl gives an IPv6 host without its brackets.
    const QString host = url.host().toLower();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

QCoro::Task<LocalAIResponse> LocalAIHTTP::data(LocalAIRequest request, CancellationToken token, Clock &clock)
{
    token.throwIfCancelled();
    if (request.url.isEmpty() || !request.url.isValid() || !isLoopbackURL(request.url))
        throw unsupportedURL();

    QNetworkRequest networkRequest(request.url);
    for (const auto &[name, value] : request.headers)
        networkRequest.setRawHeader(name, value);

    std::unique_ptr<QNetworkReply> reply(
        sharedManager().sendCustomRequest(networkRequest, request.method, request.body));
    auto finished = std::make_shared<Suspension>(reply.get());
    QObject::connect(reply.get(), &QNetworkReply::finished, reply.get(), [finished] { finished->resume(); });
    auto registration = token.onCancel(reply.get(), [raw = reply.get()] { raw->abort(); });

    auto timedOut = std::make_shared<bool>(false);
    CancellationSource stopTimer;
    auto timer = abortAfter(clock, request.timeout, QPointer<QNetworkReply>(reply.get()), stopTimer.token(), timedOut);

    co_await finished->wait();
    registration.reset();
    stopTimer.cancel();
    co_await std::move(timer);

    if (token.isCancelled())
        throw CancellationError();
    if (*timedOut)
        throw LocalAIHTTPError(LocalAIHTTPError::Code::timedOut, QStringLiteral("The request timed out."));
    if (reply->error() == QNetworkReply::OperationCanceledError)
        throw CancellationError();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // A status line alone is not an answer: a connection that broke after the headers left
    // the body cut short, and that is a transport failure however the status reads.
    if (!status.isValid() || isTransportFailure(reply->error()))
        throw transportError(*reply);

    LocalAIResponse response;
    response.statusCode = status.toInt();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append(pair);
    response.body = reply->readAll();
    co_return response;
}

} // namespace corvel
