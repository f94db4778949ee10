/*
 * Holds the push and pull timers as deadlines in virtual milliseconds, so sync timing is tested
 * without waiting: starting a timer records its deadline and delay, and advance() calls the
 * handlers given to setHandlers().
 */
#pragma once

#include "sync/syncmanager.h"

#include <QList>

#include <algorithm>

// A clock for automatic sync that moves only when the test moves it: timers fire in time
// order inside advance(), and posted tasks run at its start and after every firing.
class ManualSyncClock final : public AutoSyncClock
{
public:
    qint64 now = 0;
    // -1 means stopped; zero or more is an armed deadline on the same scale as now.
    qint64 pushAt = -1;
    qint64 pullAt = -1;
    QList<int> pushStarts;
    QList<int> pullStarts;
    QList<std::function<void()>> posted;

    void setHandlers(std::function<void()> pushTimeout, std::function<void()> pullTimeout) override
    {
        m_onPush = std::move(pushTimeout);
        m_onPull = std::move(pullTimeout);
    }
    qint64 nowMs() const override { return now; }
    void startPushTimer(int ms) override
    {
        pushAt = now + ms;
        pushStarts << ms;
    }
    void stopPushTimer() override { pushAt = -1; }
    bool pushTimerActive() const override { return pushAt >= 0; }
    void startPullTimer(int ms) override
    {
        pullAt = now + ms;
        pullStarts << ms;
    }
    void stopPullTimer() override { pullAt = -1; }
    void post(std::function<void()> task) override { posted << std::move(task); }

    void runPosted()
    {
        // Emptied before anything runs, so a task posted by a task waits for the next runPosted().
        const QList<std::function<void()>> tasks = std::exchange(posted, {});
        for (const auto& t : tasks)
            t();
    }

    void advance(qint64 ms)
    {
        const qint64 target = now + ms;
        runPosted();
        for (;;) {
            const bool pushDue = pushAt >= 0 && pushAt <= target;
            const bool pullDue = pullAt >= 0 && pullAt <= target;
            if (!pushDue && !pullDue)
                break;
            // On a tie push fires first and pull on the next pass.
            if (pushDue && (!pullDue || pushAt <= pullAt)) {
                // The handler sees its own deadline as now, so restarts count from there:
                // advance(100) with push due at 30 and restarted for 30 fires at 30, 60 and 90.
                now = pushAt;
                // Cleared before the call, or a restart made by the handler would be lost.
                pushAt = -1;
                if (m_onPush)
                    m_onPush();
            } else {
                now = pullAt;
                pullAt = -1;
                if (m_onPull)
                    m_onPull();
            }
            runPosted();
        }
        now = target;
    }

private:
    std::function<void()> m_onPush;
    std::function<void()> m_onPull;
};
