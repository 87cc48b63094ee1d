#include "archive/SerialWorkQueue.h"

#include <memory>

namespace corvel {

SerialWorkQueue::SerialWorkQueue(const QString &label)
{
    // One thread that never expires: a single line of jobs, always on the same thread.
    m_pool.setObjectName(label);
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
}

SerialWorkQueue::~SerialWorkQueue()
{
    m_pool.waitForDone();
}

void SerialWorkQueue::runAndWait(std::function<void()> work)
{
    // A std::promise rather than QFuture::waitForFinished: the latter may run a job that has
    // not started yet on the waiting thread, ahead of the jobs queued before it.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    m_pool.start([done, work = std::move(work)] {
        try {
            work();
            done->set_value();
        } catch (...) {
            done->set_exception(std::current_exception());
        }
    });
    finished.get();
}

} // namespace corvel
