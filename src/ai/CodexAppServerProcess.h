#pragma once

#include "support/CancellationToken.h"
#include "support/Clock.h"

#include <QByteArray>
#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace corvel {

// One `codex app-server` child spoken to in JSON lines over its standard input and output
// (its standard error goes to the null device). Used by the model listing and the sign-in,
// which each own one for the length of a call.
//
// The child is only ever asked to terminate (SIGTERM). Every path that started it must
// co_await finish() before the object goes away.
class CodexAppServerProcess
{
public:
    CodexAppServerProcess(QString executable, QStringList arguments);
    ~CodexAppServerProcess();

    CodexAppServerProcess(const CodexAppServerProcess &) = delete;
    CodexAppServerProcess &operator=(const CodexAppServerProcess &) = delete;

    // Replaces the argument list; only before start().
    void setArguments(const QStringList &arguments) { m_process->setArguments(arguments); }

    // Ends the child with SIGTERM after `duration` on `clock`, counted from now, and marks the
    // session timed out. A time-out that passes before start() keeps the child from starting.
    void armTimeout(Clock &clock, std::chrono::milliseconds duration);

    // Launches the child. Throws CancellationError when `token` is cancelled or the time-out
    // has passed already (nothing is started), CommandRunError when the launch fails.
    // From here on cancelling `token` terminates the child.
    QCoro::Task<> start(CancellationToken token);

    // Writes the object as one compact JSON line. Throws CommandRunError when it cannot.
    void send(const QJsonObject &message);

    // The next bytes the child wrote, waiting for them; empty once its output has ended.
    QCoro::Task<QByteArray> readChunk();

    // Takes the first complete line off `buffer` and parses it as JSON; nothing while no
    // complete line is there. A line that is not JSON throws ResponseDecodingError.
    static std::optional<QJsonDocument> takeMessage(QByteArray &buffer);

    bool wasCancelled() const noexcept;
    bool hasTimedOut() const noexcept;

    // Stops the time-out, asks a running child to terminate, waits for it to exit and
    // closes the pipes. Safe to call more than once and before start().
    QCoro::Task<> finish();

private:
    struct State;
    static QCoro::Task<> runTimeout(Clock &clock, std::chrono::milliseconds duration, CancellationToken stop,
                                    std::shared_ptr<State> state);
    QCoro::Task<> waitForSignal();

    std::unique_ptr<QProcess> m_process;
    std::shared_ptr<State> m_state;
    CancellationSource m_timeoutStop;
    QCoro::Task<> m_timeout;
    CancellationRegistration m_cancelRegistration;
    bool m_started = false;
};

} // namespace corvel
