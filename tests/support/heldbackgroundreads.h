#pragma once

// Holds every read handed to BackgroundRead where it runs, off the interface thread, until
// release() (or the end of the holder's life): a test sees what a page shows while its read
// is under way, then what it shows once the answer is in. A read still leaving its hold
// when the holder goes keeps the state it reads alive.

#include "data/reports/backgroundread.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <memory>

class HeldBackgroundReads
{
public:
    HeldBackgroundReads()
    {
        BackgroundRead::setProbe([state = m_state](const ReportJob::Control&) {
            state->apart = QThread::currentThread() != qApp->thread();
            while (state->hold.load())
                QThread::msleep(1);
        });
    }
    ~HeldBackgroundReads() { release(); }
    HeldBackgroundReads(const HeldBackgroundReads&) = delete;
    HeldBackgroundReads& operator=(const HeldBackgroundReads&) = delete;

    // A held read ran on a thread other than the interface's.
    bool apart() const { return m_state->apart.load(); }
    // The held reads go on, and later ones are no longer held.
    void release()
    {
        m_state->hold = false;
        BackgroundRead::setProbe({});
    }

private:
    struct State
    {
        std::atomic_bool hold{true};
        std::atomic_bool apart{false};
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};
