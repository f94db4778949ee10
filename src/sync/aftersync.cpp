#include "sync/aftersync.h"

#include <QList>
#include <QPair>

namespace AfterSync {

namespace {

QList<QPair<QString, std::function<void()>>>& afterSyncSteps()
{
    static QList<QPair<QString, std::function<void()>>> steps;
    return steps;
}

// A step that starts a Sync Now of its own does not run the steps again inside it.
bool& afterSyncRunning()
{
    static bool running = false;
    return running;
}

} // namespace

void add(const QString& key, std::function<void()> step)
{
    for (auto& entry : afterSyncSteps()) {
        if (entry.first == key) {
            entry.second = std::move(step);
            return;
        }
    }
    afterSyncSteps().append({key, std::move(step)});
}

void remove(const QString& key)
{
    afterSyncSteps().removeIf([&key](const auto& entry) { return entry.first == key; });
}

void run()
{
    if (afterSyncRunning())
        return;
    afterSyncRunning() = true;
    // A copy: a step may register or remove steps.
    const auto steps = afterSyncSteps();
    for (const auto& entry : steps) {
        if (entry.second)
            entry.second();
    }
    afterSyncRunning() = false;
}

} // namespace AfterSync
