/*
 * Unit tests for the shared async helpers: the first-come gate, the fake and system clocks, and
 * running work on the thread pool. Coroutines under test start as plain tasks and are driven by
 * spin(), while runTask waits on a nested loop when a result or exception is needed. Gate tests
 * log each coroutine's outcome into a Probe as it happens, so comparing the whole list checks both
 * who got the gate and in what order.
 */
#include "FakeClock.h"
#include "TaskRunner.h"

#include "support/Clock.h"
#include "support/Error.h"
#include "support/FifoGate.h"
#include "support/ThreadPool.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace corvel;
using namespace std::chrono_literals;

namespace {

// Shared log of what each takeGate coroutine saw, in the order it happened.
struct Probe
{
    QStringList events;
};

// Takes the gate, notes it, and holds it until `release` is cancelled... by the test
// calling gate.release() itself: the coroutine only records what happened.
QCoro::Task<> takeGate(FifoGate &gate, QString name, Probe &probe, CancellationToken token = {})
{
    try {
        co_await gate.acquire(token);
        probe.events << name + QStringLiteral(" holds");
    } catch (const CancellationError &) {
        probe.events << name + QStringLiteral(" cancelled");
    }
}

// Processes pending events five times over, so work queued by an earlier pass also runs before the
// test checks results.
void spin()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// Sets exactly one flag once the sleep ends: woke on completion, cancelled on CancellationError;
// both stay false while it still sleeps.
QCoro::Task<> sleepThenMark(Clock &clock, std::chrono::milliseconds duration, CancellationToken token,
                            bool *woke, bool *cancelled)
{
    try {
        co_await clock.sleep(duration, token);
        *woke = true;
    } catch (const CancellationError &) {
        *cancelled = true;
    }
}

// Derived from Error, so tests can check that the exact type, not only the base, survives
// rethrowing.
class CustomFailure : public Error
{
public:
    CustomFailure()
        : Error(QStringLiteral("custom"))
    {
    }
};

} // namespace

class TestSupport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gateServesWaitersInArrivalOrder()
    {
        FifoGate gate;
        QSignalSpy busy(&gate, &FifoGate::busyChanged);
        Probe probe;
        std::vector<QCoro::Task<>> tasks;
        for (const char *name : {"A", "B", "C", "D"})
            tasks.push_back(takeGate(gate, QString::fromLatin1(name), probe));
        spin();
        QCOMPARE(probe.events, QStringList{QStringLiteral("A holds")});
        // A holds the gate at once; B, C and D wait in the order their tasks started.
        QCOMPARE(gate.queuedRequestCount(), 3);

        // Each release hands the gate straight to the next waiter, so three releases reach D
        // without the gate ever going idle.
        for (int i = 0; i < 3; ++i) {
            gate.release();
            spin();
        }
        QCOMPARE(probe.events, (QStringList{"A holds", "B holds", "C holds", "D holds"}));
        QVERIFY(gate.isBusy());
        gate.release();
        QVERIFY(!gate.isBusy());
        // Busy went up once and down once: no flicker between holders.
        QCOMPARE(busy.count(), 2);
    }

    void cancelledWaiterLeavesAtOnce()
    {
        FifoGate gate;
        Probe probe;
        CancellationSource cancelB;
        auto a = takeGate(gate, QStringLiteral("A"), probe);
        auto b = takeGate(gate, QStringLiteral("B"), probe, cancelB.token());
        auto c = takeGate(gate, QStringLiteral("C"), probe);
        spin();
        // B is cancelled while A still holds the gate, so B must leave the queue now rather than
        // at its turn.
        cancelB.cancel();
        spin();
        // B is out before A lets go; C still waits.
        QCOMPARE(probe.events, (QStringList{"A holds", "B cancelled"}));
        QCOMPARE(gate.queuedRequestCount(), 1);
        gate.release();
        spin();
        QCOMPARE(probe.events, (QStringList{"A holds", "B cancelled", "C holds"}));
    }

    void alreadyCancelledAcquireChangesNothing()
    {
        FifoGate gate;
        Probe probe;
        CancellationSource source;
        source.cancel();
        // The token is cancelled before acquire is called, so the gate must neither queue the
        // request nor turn busy.
        auto t = takeGate(gate, QStringLiteral("A"), probe, source.token());
        spin();
        QCOMPARE(probe.events, QStringList{QStringLiteral("A cancelled")});
        QVERIFY(!gate.isBusy());
        QCOMPARE(gate.queuedRequestCount(), 0);
    }

    void waiterCancelledAfterHandoverPassesTheGateOn()
    {
        FifoGate gate;
        Probe probe;
        CancellationSource cancelB;
        auto a = takeGate(gate, QStringLiteral("A"), probe);
        auto b = takeGate(gate, QStringLiteral("B"), probe, cancelB.token());
        auto c = takeGate(gate, QStringLiteral("C"), probe);
        spin();
        // A hands over to B, and B's task is cancelled before B runs again.
        gate.release();
        // The cancellation lands between the handover and B's resumption; the gate must then pass
        // on to C.
        cancelB.cancel();
        spin();
        QCOMPARE(probe.events, (QStringList{"A holds", "B cancelled", "C holds"}));
        gate.release();
        QVERIFY(!gate.isBusy());
    }

    void runReleasesTheGateOnFailure()
    {
        FifoGate gate;
        // The co_return after the throw makes the lambda a coroutine, so the exception comes out
        // of the awaited task.
        auto failing = []() -> QCoro::Task<int> {
            throw CustomFailure();
            co_return 0;
        };
        QVERIFY_THROWS_EXCEPTION(CustomFailure, test::runTask(gate.run(failing)));
        // run must free the gate even when the wrapped work throws, and a later run must still get
        // through.
        QVERIFY(!gate.isBusy());
        auto succeeding = []() -> QCoro::Task<QString> { co_return QStringLiteral("answer"); };
        QCOMPARE(test::runTask(gate.run(succeeding)), QStringLiteral("answer"));
        QVERIFY(!gate.isBusy());
    }

    void fakeClockSkipsLongSleeps()
    {
        test::FakeClock clock;
        // With auto-advance on, the sleep finishes by itself and moves fake time forward by the
        // full 30 s.
        clock.setAutoAdvance(true);
        const QDateTime start = clock.now();
        test::runTask(clock.sleep(30s));
        QCOMPARE(start.secsTo(clock.now()), 30);
    }

    void fakeClockWakesSleepersWhenAdvanced()
    {
        test::FakeClock clock;
        bool woke = false;
        bool cancelled = false;
        auto sleeper = sleepThenMark(clock, 12s, {}, &woke, &cancelled);
        spin();
        // 11 s of 12 leaves the sleeper waiting; the next second reaches its deadline, wakes it
        // and empties the sleeper list.
        clock.advance(11s);
        spin();
        QVERIFY(!woke);
        clock.advance(1s);
        spin();
        QVERIFY(woke);
        QCOMPARE(clock.pendingSleepers(), 0);
    }

    void sleepsThrowWhenCancelled()
    {
        test::FakeClock fake;
        SystemClock real;
        // The same checks run on both clocks; a one-hour sleep on the system clock can only end
        // this early by cancellation.
        for (Clock *clock : std::initializer_list<Clock *>{&fake, &real}) {
            CancellationSource source;
            bool woke = false;
            bool cancelled = false;
            auto sleeper = sleepThenMark(*clock, 1h, source.token(), &woke, &cancelled);
            spin();
            source.cancel();
            spin();
            QVERIFY(cancelled);
            QVERIFY(!woke);
        }
    }

    void runOnPoolReturnsResultsAndRethrows()
    {
        QThread *caller = QThread::currentThread();
        auto where = test::runTask(runOnPool([] { return QThread::currentThread(); }));
        QVERIFY(where != caller);
        QVERIFY_THROWS_EXCEPTION(CustomFailure, test::runTask(runOnPool([]() -> int { throw CustomFailure(); })));
        // A void lambda goes through the same path and must complete too.
        test::runTask(runOnPool([] {}));
    }
};

QTEST_GUILESS_MAIN(TestSupport)
#include "tst_support.moc"
