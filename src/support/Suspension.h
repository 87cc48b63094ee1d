#pragma once

#include <QObject>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace corvel {

// A one-shot rendezvous between a suspended coroutine and whoever finishes its wait.
// The coroutine awaits wait(); any code on the same thread later calls resume(), once;
// further calls do nothing. The coroutine is resumed from `context`'s event loop so the
// resumer never runs the waiter's continuation on its own stack.
class Suspension : public std::enable_shared_from_this<Suspension>
{
public:
    explicit Suspension(QObject *context)
        : m_context(context)
    {
    }

    bool isFinished() const noexcept { return m_finished; }

    // Marks the wait finished and schedules the waiting coroutine. Returns false when it
    // had been finished already.
    bool resume()
    {
        if (m_finished)
            return false;
        m_finished = true;
        if (m_handle)
            schedule();
        return true;
    }

    auto wait()
    {
        struct Awaiter
        {
            std::shared_ptr<Suspension> self;
            bool await_ready() const noexcept { return self->m_finished; }
            void await_suspend(std::coroutine_handle<> handle) noexcept { self->m_handle = handle; }
            void await_resume() const noexcept {}
        };
        return Awaiter{shared_from_this()};
    }

private:
    void schedule()
    {
        auto handle = m_handle;
        m_handle = {};
        QObject *target = m_context.data();
        if (!target) {
            handle.resume();
            return;
        }
        QMetaObject::invokeMethod(target, [handle] { handle.resume(); }, Qt::QueuedConnection);
    }

    QPointer<QObject> m_context;
    std::coroutine_handle<> m_handle;
    bool m_finished = false;
};

} // namespace corvel
