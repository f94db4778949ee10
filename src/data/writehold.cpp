/*
 * Keeps the hold's state for the whole process: atomic counts of scopes, open transactions and
 * writers, a listener list, and an exemption count per thread. Scopes nest, so listeners hear only
 * the first going on and the last going off. Nothing here blocks or waits; the counts are right
 * only if each begun or started call is paired with its end.
 */
#include "data/writehold.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <atomic>

namespace {

std::atomic<int> g_scopes{0};
std::atomic<int> g_open{0};
std::atomic<int> g_writers{0};
thread_local int t_exempt = 0;

struct Listener
{
    QPointer<QObject> context;
    std::function<void(bool)> changed;
};

QList<Listener>& listeners()
{
    static QList<Listener> list;
    return list;
}

void tell(bool on)
{
    // A copy: a listener may add another.
    const QList<Listener> now = listeners();
    for (const Listener& l : now) {
        // Tested right before each call, since an earlier listener may have destroyed this
        // context.
        if (l.context)
            l.changed(on);
    }
    listeners().removeIf([](const Listener& l) { return !l.context; });
}

} // namespace

namespace WriteHold {

bool isOn()
{
    return g_scopes.load() > 0;
}

bool holdsHere()
{
    return isOn() && t_exempt == 0;
}

QString message()
{
    return QStringLiteral("A backup is being restored. Nothing can be saved until the restore has finished.");
}

Scope::Scope()
{
    // fetch_add returns the count before the change: 0 means the hold just went on, 1 or more a
    // nested scope.
    if (g_scopes.fetch_add(1) == 0)
        tell(true);
}

Scope::~Scope()
{
    if (g_scopes.fetch_sub(1) == 1)
        tell(false);
}

Exempt::Exempt()
{
    ++t_exempt;
}

Exempt::~Exempt()
{
    --t_exempt;
}

void addListener(QObject* context, std::function<void(bool on)> changed)
{
    listeners().append({QPointer<QObject>(context), std::move(changed)});
}

void noteTransaction(bool begun)
{
    if (begun)
        g_open.fetch_add(1);
    else
        g_open.fetch_sub(1);
}

int openTransactions()
{
    return g_open.load();
}

void noteWriter(bool started)
{
    if (started)
        g_writers.fetch_add(1);
    else
        g_writers.fetch_sub(1);
}

int writersAtWork()
{
    return g_writers.load();
}

} // namespace WriteHold
