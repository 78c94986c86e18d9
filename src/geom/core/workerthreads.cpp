/*
 * Runs work so that it always completes. BackgroundWork does one job on its own thread, or on the
 * waiting thread when none can start. WorkerTeam shares numbered items between the caller and its
 * helper threads. run() publishes the work and item range under one mutex, wakes only as many
 * helpers as there are items beyond the first, and then drains items itself from the same counter
 * the helpers use. The first exception any lane catches is rethrown by run() once every item has
 * finished.
 */
#include "geom/core/workerthreads.h"

#include <algorithm>
#include <utility>

namespace geom {

BackgroundWork::BackgroundWork(std::function<void()> work)
    : m_work(std::move(work))
{
    try {
        m_thread = std::thread(&BackgroundWork::runCaught, this);
        // Set only after the thread exists; if std::thread throws, it stays false and wait() does
        // the work.
        m_threaded = true;
    } catch (...) {
        // No thread: wait() does the work.
    }
}

BackgroundWork::~BackgroundWork()
{
    if (m_thread.joinable())
        m_thread.join();
}

void BackgroundWork::runCaught()
{
    try {
        m_work();
    } catch (...) {
        // Kept for wait(), since an exception leaving a thread function would call std::terminate.
        m_error = std::current_exception();
    }
}

void BackgroundWork::wait()
{
    if (m_thread.joinable())
        m_thread.join();
    else if (!m_threaded && !m_done)
        runCaught();
    m_done = true;
    if (m_error) {
        std::exception_ptr error;
        // The swap clears m_error, so the exception is rethrown only once.
        std::swap(error, m_error);
        std::rethrow_exception(error);
    }
}

WorkerTeam::WorkerTeam(unsigned lanes)
    : m_wakes(lanes > 1 ? lanes - 1 : 0)
{
    if (lanes <= 1)
        return;
    try {
        m_helpers.reserve(lanes - 1);
        for (size_t i = 0; i + 1 < lanes; ++i)
            m_helpers.emplace_back(&WorkerTeam::helperLoop, this, i);
    } catch (...) {
        // Fewer helpers: the lanes that exist take their items.
    }
}

WorkerTeam::~WorkerTeam()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Set under the lock so a helper between its predicate check and its wait cannot miss the
        // notification.
        m_stopping = true;
    }
    for (std::condition_variable &wake : m_wakes)
        wake.notify_all();
    for (std::thread &helper : m_helpers)
        helper.join();
}

void WorkerTeam::run(quint32 count, const std::function<void(quint32)> &work)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_work = &work;
    m_count = count;
    m_next = 0;
    m_finished = 0;
    m_error = nullptr;
    // One helper woken per item beyond the caller's first: a helper woken for nothing still takes
    // the lock and sleeps again.
    m_wanted = std::min(m_helpers.size(), size_t(count > 0 ? count - 1 : 0));
    if (m_wanted > 0) {
        lock.unlock();
        for (size_t k = 0; k < m_wanted; ++k)
            m_wakes[k].notify_one();
        lock.lock();
    }
    drain(lock);
    // Also waits for items that helpers took and are still doing.
    m_idle.wait(lock, [this] { return m_finished == m_count; });
    m_work = nullptr;
    std::exception_ptr error;
    std::swap(error, m_error);
    lock.unlock();
    if (error)
        std::rethrow_exception(error);
}

void WorkerTeam::helperLoop(size_t index)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wakes[index].wait(lock,
                            [this, index] { return m_stopping || (m_next < m_count && index < m_wanted); });
        if (m_stopping)
            return;
        drain(lock);
    }
}

void WorkerTeam::drain(std::unique_lock<std::mutex> &lock)
{
    while (m_next < m_count) {
        // The item is claimed under the lock and then done unlocked, so the lanes work in
        // parallel.
        const quint32 item = m_next++;
        const std::function<void(quint32)> &work = *m_work;
        lock.unlock();
        std::exception_ptr error;
        try {
            work(item);
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        if (error && !m_error)
            m_error = error;
        if (++m_finished == m_count)
            m_idle.notify_all();
    }
}

} // namespace geom
