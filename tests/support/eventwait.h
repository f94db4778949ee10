#pragma once

#include <QObject>
#include <QTimer>
#include <QtTest>

// Waits that follow the order of events, not the clock, so a test holds on a machine busy
// with a second build.
namespace EventWait {

// Runs the event loop until a timer of `ms` started now has fired. Qt fires due timers in
// the order of their deadlines, so every timer started before with a shorter interval has
// fired by then, however late a busy machine gets to them all. For a check that something
// a timer does has NOT happened (or has happened only once): wait past that timer, then
// look. False only when even this timer did not come within `patienceMs`.
inline bool pastTimers(int ms, int patienceMs = 120000)
{
    bool fired = false;
    QObject context;
    QTimer::singleShot(ms, Qt::PreciseTimer, &context, [&fired] { fired = true; });
    return QTest::qWaitFor([&fired] { return fired; }, patienceMs);
}

} // namespace EventWait
