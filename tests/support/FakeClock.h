#pragma once

#include "support/Clock.h"

#include <QObject>

#include <memory>
#include <vector>

namespace corvel::test {

// A clock that only moves when told. Sleepers wake, in deadline order, when advance()
// carries the time past their deadline. With autoAdvance on, every sleep moves the clock
// forward by its own duration at once, so code with long delays runs in microseconds.
class FakeClock : public QObject, public Clock
{
    Q_OBJECT

public:
    explicit FakeClock(QDateTime start = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC));
    ~FakeClock() override;

    QDateTime now() const override { return m_now; }
    QCoro::Task<> sleep(std::chrono::milliseconds duration, CancellationToken token = {}) override;

    void setAutoAdvance(bool on) { m_autoAdvance = on; }
    void setNow(const QDateTime &now) { m_now = now; }
    void advance(std::chrono::milliseconds by);
    int pendingSleepers() const;

private:
    struct Sleeper;
    std::vector<std::shared_ptr<Sleeper>> m_sleepers;
    QDateTime m_now;
    bool m_autoAdvance = false;
};

} // namespace corvel::test
