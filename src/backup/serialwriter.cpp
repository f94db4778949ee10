/*
 * Runs queued jobs one at a time on a thread that post() starts when none is running and that ends
 * once the queue is empty; m_mutex guards the queue and m_running.
 */
#include "backup/serialwriter.h"

SerialWriter::~SerialWriter()
{
    waitUntilIdle();
    if (m_thread.joinable())
        m_thread.join();
}

void SerialWriter::post(std::function<void()> job)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_jobs.push_back(std::move(job));
    if (m_running)
        return;
    m_running = true;
    // The last thread has left its loop (m_running was false): joining it does not wait.
    if (m_thread.joinable())
        m_thread.join();
    m_thread = std::thread([this] { drain(); });
}

void SerialWriter::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_idle.wait(lock, [this] { return !m_running; });
}

void SerialWriter::drain()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_jobs.empty()) {
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
    // Cleared under the same lock that saw the queue empty, so a job is either taken by this loop
    // or gets a new thread.
    m_running = false;
    m_idle.notify_all();
}
