/*
 * Tests that AIRequestCoordinator runs one operation at a time, in arrival order, whatever each
 * operation's result type. Each operation is a Held whose Suspension the test resumes by hand.
 * Every step appends to a shared log, so comparing the log after spin() shows who holds the gate
 * and how each request ended: returned, cancelled or failed. The cases cover a waiter cancelled
 * while queued, before arriving, and at hand-over, a failing operation, cancelling the running
 * operation, and the shared instance.
 */
#include "TaskRunner.h"

#include "ai/AIRequestCoordinator.h"
#include "ai/SummaryServiceError.h"
#include "support/Error.h"
#include "support/Suspension.h"

#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <optional>

using namespace corvel;

namespace {

// Ten passes of the event loop let resumed coroutines and hand-overs run; the expected logs assume
// ten is enough for these chains.
void spin()
{
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents();
}

// An operation that the test finishes by hand, so it can watch who holds the gate.
struct Held
{
    QStringList *log = nullptr;
    QString name;
    // Shared, so every copy of a Held passed by value waits on the same Suspension that the test
    // resumes.
    std::shared_ptr<Suspension> finish = std::make_shared<Suspension>(nullptr);
};

QCoro::Task<QString> holdUntilFinished(Held held)
{
    *held.log << held.name + QStringLiteral(" runs");
    co_await held.finish->wait();
    *held.log << held.name + QStringLiteral(" ends");
    co_return held.name;
}

// Goes through the gate and notes how the request ended.
template<typename T>
QCoro::Task<> request(AIRequestCoordinator &gate, Held held, CancellationToken token = {}, T value = {})
{
    try {
        // The operation captures a copy of held, so the log and Suspension it reaches are the
        // test's own.
        auto operation = [held]() -> QCoro::Task<T> {
            auto name = co_await holdUntilFinished(held);
            if constexpr (std::is_same_v<T, QString>)
                co_return name;
            else
                co_return T{};
        };
        // Only cancellation and service errors are caught and logged; any other exception leaves
        // the task.
        co_await gate.run(operation, token);
        *held.log << held.name + QStringLiteral(" returned");
    } catch (const CancellationError &) {
        *held.log << held.name + QStringLiteral(" cancelled");
    } catch (const SummaryServiceError &) {
        *held.log << held.name + QStringLiteral(" failed");
    }
    Q_UNUSED(value);
}

QCoro::Task<QString> failingOperation()
{
    // The co_return makes this a coroutine, so the exception is kept in the task and rethrown
    // where gate.run awaits it.
    throw SummaryServiceError::invalidResponse();
    co_return QString();
}

QCoro::Task<> requestThatFails(AIRequestCoordinator &gate, QStringList *log)
{
    try {
        co_await gate.run(failingOperation);
    } catch (const SummaryServiceError &) {
        *log << QStringLiteral("F failed");
    }
}

} // namespace

class TestAIRequestCoordinator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runsRequestsOfAnyTypeOneAtATimeInArrivalOrder()
    {
        AIRequestCoordinator gate;
        QSignalSpy busy(&gate, &AIRequestCoordinator::isBusyChanged);
        QStringList log;
        Held a{&log, QStringLiteral("A")}, b{&log, QStringLiteral("B")}, c{&log, QStringLiteral("C")};
        // Three result types share one gate, which shows the queue does not depend on T.
        auto ta = request<QString>(gate, a);
        auto tb = request<int>(gate, b);
        auto tc = request<std::optional<double>>(gate, c);
        spin();
        // A holds the gate; B and C are waiting, not yet started.
        QCOMPARE(log, QStringList{"A runs"});
        QVERIFY(gate.isBusy());

        // Each resume ends one operation; the log then shows the next one starting.
        a.finish->resume();
        spin();
        QCOMPARE(log, (QStringList{"A runs", "A ends", "A returned", "B runs"}));
        b.finish->resume();
        spin();
        c.finish->resume();
        spin();
        QCOMPARE(log, (QStringList{"A runs", "A ends", "A returned", "B runs", "B ends", "B returned", "C runs",
                                   "C ends", "C returned"}));
        // Busy from the start of A to the end of C, without a dip between holders.
        QVERIFY(!gate.isBusy());
        // Exactly two signals are expected: true when A starts and false after C. A hand-over
        // between holders emits nothing.
        QCOMPARE(busy.count(), 2);
        QCOMPARE(busy.at(0).at(0).toBool(), true);
        QCOMPARE(busy.at(1).at(0).toBool(), false);
    }

    void cancelledWaiterLeavesAtOnce()
    {
        AIRequestCoordinator gate;
        QStringList log;
        Held a{&log, QStringLiteral("A")}, b{&log, QStringLiteral("B")}, c{&log, QStringLiteral("C")};
        CancellationSource cancelB;
        auto ta = request<QString>(gate, a);
        auto tb = request<QString>(gate, b, cancelB.token());
        spin();
        // Cancelling B while it waits behind A is expected to end B without waiting for A.
        cancelB.cancel();
        spin();
        // B is out while A still runs.
        QCOMPARE(log, (QStringList{"A runs", "B cancelled"}));
        // C arrives after B has left, so C is next once A ends.
        auto tc = request<QString>(gate, c);
        a.finish->resume();
        spin();
        QCOMPARE(log, (QStringList{"A runs", "B cancelled", "A ends", "A returned", "C runs"}));
        c.finish->resume();
        spin();
        QVERIFY(!gate.isBusy());
    }

    void alreadyCancelledRequestChangesNothing()
    {
        AIRequestCoordinator gate;
        QStringList log;
        CancellationSource cancelled;
        cancelled.cancel();
        Held x{&log, QStringLiteral("X")};
        // Already cancelled while the gate is idle: the operation never runs and the gate never
        // becomes busy.
        auto idle = request<QString>(gate, x, cancelled.token());
        spin();
        QCOMPARE(log, QStringList{"X cancelled"});
        QVERIFY(!gate.isBusy());

        Held a{&log, QStringLiteral("A")}, y{&log, QStringLiteral("Y")};
        auto ta = request<QString>(gate, a);
        // The same token while A holds the gate: Y is logged as cancelled before A ends, and A is
        // unaffected.
        auto busy = request<QString>(gate, y, cancelled.token());
        spin();
        QVERIFY(gate.isBusy());
        a.finish->resume();
        spin();
        QCOMPARE(log, (QStringList{"X cancelled", "A runs", "Y cancelled", "A ends", "A returned"}));
        QVERIFY(!gate.isBusy());
    }

    void failureReachesItsCallerAndTheNextStarts()
    {
        AIRequestCoordinator gate;
        QStringList log;
        Held b{&log, QStringLiteral("B")};
        // F fails first; its error reaches its own caller and B starts right after.
        auto tf = requestThatFails(gate, &log);
        auto tb = request<QString>(gate, b);
        spin();
        QCOMPARE(log, (QStringList{"F failed", "B runs"}));
        b.finish->resume();
        spin();
        QVERIFY(!gate.isBusy());
    }

    void cancellingTheRunningOperationWaitsForItsEnd()
    {
        AIRequestCoordinator gate;
        QStringList log;
        Held a{&log, QStringLiteral("A")}, b{&log, QStringLiteral("B")};
        CancellationSource cancelA;
        auto ta = request<QString>(gate, a, cancelA.token());
        auto tb = request<QString>(gate, b);
        spin();
        // Cancelling the running operation's token is expected to change nothing until A finishes
        // by itself.
        cancelA.cancel();
        spin();
        // The gate leaves the running operation alone; its result still reaches A.
        QCOMPARE(log, QStringList{"A runs"});
        a.finish->resume();
        spin();
        QCOMPARE(log, (QStringList{"A runs", "A ends", "A returned", "B runs"}));
        b.finish->resume();
        spin();
    }

    void waiterCancelledAtHandOverPassesTheGateOn()
    {
        AIRequestCoordinator gate;
        QStringList log;
        Held a{&log, QStringLiteral("A")}, b{&log, QStringLiteral("B")}, c{&log, QStringLiteral("C")};
        CancellationSource cancelB;
        auto ta = request<QString>(gate, a);
        auto tb = request<QString>(gate, b, cancelB.token());
        auto tc = request<QString>(gate, c);
        spin();
        // A ends and B is cancelled in the same turn, before the loop runs. The gate must then
        // skip B at hand-over and start C.
        a.finish->resume();
        cancelB.cancel();
        spin();
        QCOMPARE(log, (QStringList{"A runs", "A ends", "A returned", "B cancelled", "C runs"}));
        c.finish->resume();
        spin();
        QVERIFY(!gate.isBusy());
    }

    void sharedIsOneInstance()
    {
        // Every call returns the same address. Each test here builds its own gate, so the shared
        // one should still be idle.
        QCOMPARE(&AIRequestCoordinator::shared(), &AIRequestCoordinator::shared());
        QVERIFY(!AIRequestCoordinator::shared().isBusy());
    }
};

// Only QCoreApplication is needed, for the event loop and signals.
QTEST_GUILESS_MAIN(TestAIRequestCoordinator)
#include "tst_airequestcoordinator.moc"
