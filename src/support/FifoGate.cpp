#include "support/FifoGate.h"

#include "support/Error.h"

#include <algorithm>

namespace corvel {

FifoGate::FifoGate(QObject *parent)
    : QObject(parent)
{
}

FifoGate::~FifoGate() = default;

QCoro::Task<> FifoGate::acquire(CancellationToken token)
{
    token.throwIfCancelled();
    if (!m_busy) {
        setBusy(true);
        co_return;
    }

    auto waiter = std::make_shared<Waiter>();
    waiter->suspension = std::make_shared<Suspension>(this);
    m_waiters.push_back(waiter);
    // A cancellation reaches the gate through the event loop, after the append above, so a
    // waiter cancelled "as it starts waiting" is still found and removed.
    auto registration = token.onCancel(this, [this, weak = std::weak_ptr<Waiter>(waiter)] {
        if (auto w = weak.lock())
            cancelWaiter(w);
    });

    co_await waiter->suspension->wait();
    registration.reset();

    if (waiter->cancelled)
        throw CancellationError();
    // Handed the gate after our task was cancelled: pass it on rather than strand it.
    if (token.isCancelled()) {
        release();
        throw CancellationError();
    }
}

void FifoGate::release()
{
    if (m_waiters.empty()) {
        setBusy(false);
        return;
    }
    auto next = m_waiters.front();
    m_waiters.pop_front();
    next->suspension->resume();
}

void FifoGate::cancelWaiter(const std::shared_ptr<Waiter> &waiter)
{
    auto it = std::find(m_waiters.begin(), m_waiters.end(), waiter);
    if (it == m_waiters.end())
        return;
    m_waiters.erase(it);
    waiter->cancelled = true;
    waiter->suspension->resume();
}

void FifoGate::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    Q_EMIT busyChanged(busy);
}

} // namespace corvel
