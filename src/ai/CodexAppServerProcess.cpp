/*
 * Runs one app-server child that speaks JSON lines over its pipes, and turns QProcess signals into
 * coroutine wake-ups. A shared State object links the owner, the time-out task and the
 * cancellation handler: each can ask the child to terminate and set a flag that the owner reads
 * later. Every wait goes through waitForSignal, which parks one Suspension that any of the four
 * connected process signals resumes. Callers use armTimeout, then start, then send and readChunk
 * as needed, then finish, which stops the time-out, drops the cancel handler and waits for the
 * child to exit.
 */
#include "ai/CodexAppServerProcess.h"

#include "ai/CodexTool.h"
#include "ai/CommandRunError.h"
#include "ai/ResponseDecodingError.h"
#include "support/Error.h"
#include "support/Suspension.h"

#include <QJsonDocument>
#include <QPointer>

#include <utility>

namespace corvel {

// Shared with the time-out and the cancellation handler, which may outlive the session.
struct CodexAppServerProcess::State
{
    // A guarded pointer, so a handler that runs after the QProcess is gone sees null instead of a
    // freed object.
    QPointer<QProcess> process;
    bool cancelled = false;
    bool timedOut = false;
    std::shared_ptr<Suspension> waiter;

    void terminate()
    {
        // Nothing is sent when no child is running, as before start() or after the exit.
        if (process && process->state() != QProcess::NotRunning)
            process->terminate();
    }
};

CodexAppServerProcess::CodexAppServerProcess(QString executable, QStringList arguments)
    : m_process(std::make_unique<QProcess>())
    , m_state(std::make_shared<State>())
{
    m_process->setProgram(std::move(executable));
    m_process->setArguments(std::move(arguments));
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->setProcessEnvironment(CodexTool::appServerEnvironment());
    m_state->process = m_process.get();

    // The waiter is taken out before it is resumed, so each suspension is resumed at most once and
    // a signal with no waiter does nothing.
    auto wake = [state = m_state] {
        if (auto waiter = std::exchange(state->waiter, nullptr))
            waiter->resume();
    };
    // The process itself is the context object, so these connections end with it.
    QObject::connect(m_process.get(), &QProcess::started, m_process.get(), wake);
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(), wake);
    QObject::connect(m_process.get(), &QProcess::finished, m_process.get(), wake);
    QObject::connect(m_process.get(), &QProcess::errorOccurred, m_process.get(), wake);
}

CodexAppServerProcess::~CodexAppServerProcess()
{
    // The time-out is stopped first so it cannot mark this session timed out during teardown.
    m_timeoutStop.cancel();
    // Last resort when the owner never reached finish(): still only a polite request.
    if (m_process->state() != QProcess::NotRunning) {
        m_process->terminate();
        // Blocks the thread with no time limit until the child exits.
        m_process->waitForFinished(-1);
    }
}

bool CodexAppServerProcess::wasCancelled() const noexcept
{
    return m_state->cancelled;
}

bool CodexAppServerProcess::hasTimedOut() const noexcept
{
    return m_state->timedOut;
}

void CodexAppServerProcess::armTimeout(Clock &clock, std::chrono::milliseconds duration)
{
    // The task is stored so it keeps running; it captures the State and the stop token, not this
    // object.
    m_timeout = runTimeout(clock, duration, m_timeoutStop.token(), m_state);
}

QCoro::Task<> CodexAppServerProcess::runTimeout(Clock &clock, std::chrono::milliseconds duration,
                                                CancellationToken stop, std::shared_ptr<State> state)
{
    try {
        // Cancelling m_timeoutStop throws CancellationError here, and the task ends without
        // touching the child.
        co_await clock.sleep(duration, stop);
    } catch (const CancellationError &) {
        co_return;
    }
    state->timedOut = true;
    state->terminate();
}

QCoro::Task<> CodexAppServerProcess::waitForSignal()
{
    // A fresh Suspension for each wait, parented to the process; only the latest waiter is stored,
    // so only one coroutine can wait at a time.
    m_state->waiter = std::make_shared<Suspension>(m_process.get());
    co_await m_state->waiter->wait();
}

QCoro::Task<> CodexAppServerProcess::start(CancellationToken token)
{
    // Refusing here means a time-out that has already fired never lets a child start.
    if (token.isCancelled() || m_state->timedOut)
        throw CancellationError();
    // The handler captures the State, not this object, and is parented to the process.
    m_cancelRegistration = token.onCancel(m_process.get(), [state = m_state] {
        state->cancelled = true;
        state->terminate();
    });

    m_process->start(QIODevice::ReadWrite);
    // Set even when the launch fails, so finish() will wait for the process to reach NotRunning.
    m_started = true;
    // Waits until started or errorOccurred moves the process out of Starting.
    while (m_process->state() == QProcess::Starting)
        co_await waitForSignal();
    // Only a failed launch throws; a child that started and has already exited falls through, and
    // readChunk later returns empty.
    if (m_process->state() == QProcess::NotRunning && m_process->error() == QProcess::FailedToStart)
        throw CommandRunError(QStringLiteral("Could not start %1: %2").arg(m_process->program(), m_process->errorString()));

    // A cancellation or time-out that came while the child was starting reaches it now.
    if (token.isCancelled()) {
        m_state->cancelled = true;
        m_state->terminate();
    } else if (m_state->timedOut) {
        m_state->terminate();
    }
}

void CodexAppServerProcess::send(const QJsonObject &message)
{
    // Compact JSON contains no raw newlines, so each message is exactly one line.
    QByteArray line = QJsonDocument(message).toJson(QJsonDocument::Compact);
    line.append('\n');
    // A short count means Qt could not queue the bytes; a full count only means they are buffered,
    // not that the child has read them.
    if (m_process->write(line) != line.size())
        throw CommandRunError(QStringLiteral("Could not write to %1: %2").arg(m_process->program(), m_process->errorString()));
}

QCoro::Task<QByteArray> CodexAppServerProcess::readChunk()
{
    for (;;) {
        // Buffered output is returned first, so bytes written before the exit still arrive before
        // the empty end marker.
        QByteArray chunk = m_process->readAllStandardOutput();
        if (!chunk.isEmpty())
            co_return chunk;
        if (m_process->state() == QProcess::NotRunning)
            co_return QByteArray();
        co_await waitForSignal();
    }
}

QCoro::Task<> CodexAppServerProcess::finish()
{
    m_timeoutStop.cancel();
    // Dropping the registration keeps a late cancel from marking the session cancelled during
    // teardown.
    m_cancelRegistration.reset();
    if (m_started) {
        // A running child is always asked to terminate; if start() never ran, no wait happens.
        m_state->terminate();
        while (m_process->state() != QProcess::NotRunning)
            co_await waitForSignal();
    }
    m_process->closeWriteChannel();
    m_process->closeReadChannel(QProcess::StandardOutput);
}

std::optional<QJsonDocument> CodexAppServerProcess::takeMessage(QByteArray &buffer)
{
    // Only the first newline counts. For example, the buffer {}\n{"a" yields {} and leaves {"a"
    // waiting for the next chunk.
    const qsizetype newline = buffer.indexOf('\n');
    if (newline < 0)
        return std::nullopt;
    const QByteArray line = buffer.left(newline);
    buffer.remove(0, newline + 1);
    QJsonParseError parseError;
    // An empty line also fails to parse, so it throws.
    QJsonDocument document = QJsonDocument::fromJson(line, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw ResponseDecodingError(parseError.errorString());
    return document;
}

} // namespace corvel
