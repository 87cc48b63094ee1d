#pragma once

#include "support/CancellationToken.h"
#include "support/Suspension.h"

#include <QObject>
#include <QCoroTask>

#include <deque>
#include <exception>
#include <memory>

namespace corvel {

// Lets one holder at a time through, first come first served. Waiters whose token is
// cancelled leave the line with CancellationError; the holder and the other waiters are
// not affected. Ownership passes from the holder straight to the first waiter, so `busy`
// never flickers between two queued holders. Main-thread (owner-thread) only.
class FifoGate : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)

public:
    explicit FifoGate(QObject *parent = nullptr);
    ~FifoGate() override;

    bool isBusy() const noexcept { return m_busy; }
    int queuedRequestCount() const noexcept { return int(m_waiters.size()); }

    // Returns once the caller holds the gate. Throws CancellationError when the token is
    // cancelled before or while waiting; the caller then does not hold the gate.
    QCoro::Task<> acquire(CancellationToken token = {});

    // Gives the gate up; must be called exactly once after every successful acquire().
    void release();

    // Holds the gate around `operation` (a callable returning a QCoro::Task), releasing it
    // however the operation ends. Errors of the operation pass through unchanged.
    template<typename Operation>
    auto run(Operation operation, CancellationToken token = {}) -> decltype(operation())
    {
        co_await acquire(token);
        std::exception_ptr failure;
        try {
            token.throwIfCancelled();
            if constexpr (std::is_void_v<typename decltype(operation())::value_type>) {
                co_await operation();
                release();
                co_return;
            } else {
                auto result = co_await operation();
                release();
                co_return result;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        release();
        std::rethrow_exception(failure);
    }

Q_SIGNALS:
    void busyChanged(bool busy);

private:
    struct Waiter
    {
        std::shared_ptr<Suspension> suspension;
        bool cancelled = false;
    };

    void cancelWaiter(const std::shared_ptr<Waiter> &waiter);
    void setBusy(bool busy);

    bool m_busy = false;
    std::deque<std::shared_ptr<Waiter>> m_waiters;
};

} // namespace corvel
