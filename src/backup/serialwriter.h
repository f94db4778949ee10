#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

// Writes of the backup service's own files (its settings, its history) made one after
// another on a thread of their own, in the order they were handed over. Each is a
// replace-on-commit write that waits for the disk; the interface thread that asked only
// queues it. Anything that reads those files, or writes them in its own thread, waits
// first for what is queued (waitUntilIdle), so nothing written later is overtaken.
class SerialWriter
{
public:
    SerialWriter() = default;
    ~SerialWriter();
    SerialWriter(const SerialWriter&) = delete;
    SerialWriter& operator=(const SerialWriter&) = delete;

    // Runs `job` on the writer's thread after every job queued before it.
    void post(std::function<void()> job);
    // Returns once every job queued so far has run.
    void waitUntilIdle();

private:
    void drain();

    std::mutex m_mutex;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false;
    std::thread m_thread;
};
