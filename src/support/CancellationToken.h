#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <stop_token>

namespace corvel {

class CancellationToken;

// Keeps a cancellation callback registered; dropping it unregisters the callback.
class CancellationRegistration
{
public:
    CancellationRegistration() = default;
    CancellationRegistration(CancellationRegistration &&) noexcept = default;
    CancellationRegistration &operator=(CancellationRegistration &&) noexcept = default;
    ~CancellationRegistration();

    void reset();

private:
    friend class CancellationToken;
    struct State;
    std::shared_ptr<State> m_state;
    std::unique_ptr<std::stop_callback<std::function<void()>>> m_callback;
};

// A read-only view of a cancellation request. A default-constructed token is never cancelled.
class CancellationToken
{
public:
    CancellationToken() = default;
    explicit CancellationToken(std::stop_token token)
        : m_token(std::move(token))
    {
    }

    bool isCancelled() const noexcept { return m_token.stop_requested(); }
    bool canBeCancelled() const noexcept { return m_token.stop_possible(); }

    // Throws CancellationError when cancellation was requested.
    void throwIfCancelled() const;

    // Runs `callback` on `context`'s thread, from its event loop, once cancellation is requested
    // (at the next turn of the loop if it already was). Never runs after the registration is
    // dropped or the context is destroyed. Posting, rather than calling in place, lets the
    // thread that cancels return at once and keeps callbacks out of the canceller's stack.
    [[nodiscard]] CancellationRegistration onCancel(QObject *context, std::function<void()> callback) const;

    const std::stop_token &stopToken() const noexcept { return m_token; }

private:
    std::stop_token m_token;
};

// Owns the right to cancel; hand out token() to the operations it controls.
class CancellationSource
{
public:
    CancellationToken token() const { return CancellationToken(m_source.get_token()); }
    void cancel() noexcept { m_source.request_stop(); }
    bool isCancelled() const noexcept { return m_source.stop_requested(); }

private:
    std::stop_source m_source;
};

} // namespace corvel
