/*
 * A test clock that moves only through advance() or setNow(). sleep() suspends the coroutine until
 * a later advance() passes its deadline or its token is cancelled. With auto-advance on, sleep()
 * moves the clock to the deadline and resumes at once. Each sleeper is shared between m_sleepers
 * and the cancel callback.
 */
#include "FakeClock.h"

#include "support/Error.h"
#include "support/Suspension.h"

#include <algorithm>

namespace corvel::test {

struct FakeClock::Sleeper
{
    QDateTime deadline;
    std::shared_ptr<Suspension> suspension;
};

FakeClock::FakeClock(QDateTime start)
    : m_now(std::move(start))
{
}

FakeClock::~FakeClock() = default;

QCoro::Task<> FakeClock::sleep(std::chrono::milliseconds duration, CancellationToken token)
{
    token.throwIfCancelled();
    auto sleeper = std::make_shared<Sleeper>();
    sleeper->deadline = m_now.addMSecs(duration.count());
    sleeper->suspension = std::make_shared<Suspension>(this);
    if (m_autoAdvance) {
        // max keeps a negative duration from moving the clock backward.
        m_now = std::max(m_now, sleeper->deadline);
        sleeper->suspension->resume();
    } else {
        m_sleepers.push_back(sleeper);
    }
    // The registration lives until the coroutine returns. A cancel removes the sleeper and resumes
    // it, and the check below then throws.
    auto registration = token.onCancel(this, [this, sleeper] {
        std::erase(m_sleepers, sleeper);
        sleeper->suspension->resume();
    });
    co_await sleeper->suspension->wait();
    token.throwIfCancelled();
}

void FakeClock::advance(std::chrono::milliseconds by)
{
    const QDateTime target = m_now.addMSecs(by.count());
    // A stable sort makes sleepers with equal deadlines wake in the order they called sleep().
    std::stable_sort(m_sleepers.begin(), m_sleepers.end(),
                     [](const auto &a, const auto &b) { return a->deadline < b->deadline; });
    while (!m_sleepers.empty() && m_sleepers.front()->deadline <= target) {
        auto sleeper = m_sleepers.front();
        m_sleepers.erase(m_sleepers.begin());
        // The clock is set to each deadline before resuming, so woken code sees its own deadline
        // as now.
        m_now = sleeper->deadline;
        sleeper->suspension->resume();
    }
    m_now = target;
}

int FakeClock::pendingSleepers() const
{
    return int(m_sleepers.size());
}

} // namespace corvel::test
