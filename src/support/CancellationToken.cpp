/*
 * Registers cancellation callbacks that are posted to a context object's event loop, and throws
 * CancellationError for a cancelled token. A shared State lets the posted call check, when it
 * runs, whether its registration was dropped meanwhile.
 */
#include "support/CancellationToken.h"

#include "support/Error.h"

#include <atomic>

namespace corvel {

struct CancellationRegistration::State
{
    // Cleared by reset() before the stop_callback goes, so a call already queued on the event loop
    // finds it false and skips the callback.
    std::atomic<bool> active{true};
    QPointer<QObject> context;
    std::function<void()> callback;
};

CancellationRegistration::~CancellationRegistration()
{
    reset();
}

void CancellationRegistration::reset()
{
    if (m_state)
        m_state->active = false;
    // Destroying the stop_callback waits for a callback that is running on another thread.
    m_callback.reset();
    m_state.reset();
}

void CancellationToken::throwIfCancelled() const
{
    if (isCancelled())
        throw CancellationError();
}

CancellationRegistration CancellationToken::onCancel(QObject *context, std::function<void()> callback) const
{
    CancellationRegistration registration;
    // A token that can never be cancelled gets an empty registration and keeps no callback.
    if (!m_token.stop_possible())
        return registration;

    auto state = std::make_shared<CancellationRegistration::State>();
    state->context = context;
    state->callback = std::move(callback);
    registration.m_state = state;

    std::function<void()> post = [state] {
        QObject *target = state->context.data();
        if (!target)
            return;
        QMetaObject::invokeMethod(
            target,
            [state] {
                if (state->active && state->context)
                    state->callback();
            },
            Qt::QueuedConnection);
    };
    registration.m_callback = std::make_unique<std::stop_callback<std::function<void()>>>(m_token, std::move(post));
    return registration;
}

} // namespace corvel
