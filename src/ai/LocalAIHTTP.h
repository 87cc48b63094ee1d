#pragma once

#include "support/CancellationToken.h"
#include "support/Clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>

#include <chrono>

namespace corvel {

// A request fully prepared by its caller.
struct LocalAIRequest
{
    QUrl url;
    QByteArray method = QByteArrayLiteral("GET");
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds timeout{60'000};
};

// A local server's answer, whatever its status (redirects included: they are never followed).
struct LocalAIResponse
{
    int statusCode = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // The first header of that name, compared case-insensitively; null when absent.
    QByteArray header(const QByteArray &name) const;
};

// The one way to talk HTTP to an AI server on this computer (LM Studio, Ollama). Only http or
// https to 127.0.0.1, localhost or ::1 is ever sent; anything else fails before a connection
// is opened. Redirects come back as they are. Main thread only: all calls share one network
// manager of that thread, with no disk cache, no stored cookies and no proxy.
class LocalAIHTTP
{
public:
    LocalAIHTTP() = delete;

    // Sends `request` and returns the whole answer. Throws CancellationError when `token` is
    // cancelled before, during or right after the exchange (never a transport error then),
    // and LocalAIHTTPError for a refused address or a failed exchange. The time-out is the
    // request's own, measured on `clock`.
    static QCoro::Task<LocalAIResponse> data(LocalAIRequest request, CancellationToken token = {},
                                             Clock &clock = Clock::system());

    // Whether `url` may be sent: scheme http or https and host 127.0.0.1, localhost or ::1,
    // both compared lower-cased.
    static bool isLoopbackURL(const QUrl &url);
};

} // namespace corvel
