#pragma once

#include "data/reports/reportjob.h"

#include <QList>
#include <QPointer>
#include <QSqlDatabase>
#include <QVariant>

#include <functional>

class QObject;

// One kind of read of a page that may take long (a report, the dashboard's figures, a stock
// page's cards and counts, a file written from what was read), run off the interface thread
// on a connection of its own. Only the newest run's result is handed back: a run started
// while an older one is under way cancels that one and drops its answer. The owner keeps it
// as a member, so its reads are stopped and waited for before the page's own members go.
class BackgroundRead
{
public:
    using Read = std::function<QVariant(const QSqlDatabase&)>;
    using Apply = std::function<void(const QVariant&)>;
    // Called first in every background read, on the read's own thread; empty: none. Lets
    // a test hold a read where it runs.
    using Probe = std::function<void(const ReportJob::Control&)>;
    static void setProbe(Probe probe);

    // With `writes`, the reads' connections may write too (a read that keeps its result in
    // the file).
    explicit BackgroundRead(QObject* owner, bool writes = false);
    ~BackgroundRead();
    BackgroundRead(const BackgroundRead&) = delete;
    BackgroundRead& operator=(const BackgroundRead&) = delete;

    // `read` on the read's thread, then `apply` with its result on the owner's thread;
    // `ended` follows every run that ends, applied or dropped. Without a file to open a
    // second connection on (an in-memory shop), all of it runs here before the call returns.
    void run(Read read, Apply apply, std::function<void()> ended = {});
    // A read that tells how far it is and may be stopped midway (an export): `work` polls
    // `stopped` and calls `progress`, which reaches `onProgress` on the owner's thread
    // while the run is the newest. Without a second connection it all runs here, unstoppable.
    struct Steps
    {
        std::function<bool()> stopped;
        std::function<void(qint64 done)> progress;
    };
    using Work = std::function<QVariant(const QSqlDatabase&, const Steps&)>;
    // With `applyStopped`, the answer of a run stopped by cancel() is still applied: for work
    // whose answer says itself whether it stopped, as a file written just before the stop
    // was seen is there all the same.
    void runInSteps(Work work, Apply apply, std::function<void(qint64 done)> onProgress,
                    std::function<void()> ended = {}, bool applyStopped = false);
    // The run under way stops at its next poll; its answer is dropped (unless the run applies
    // a stopped answer), `ended` still follows.
    void cancel();
    // A run under way (its result not handed back yet).
    bool isRunning() const;
    // Drops what is under way and waits for its thread.
    void stop();

private:
    QObject* m_owner;
    bool m_writes = false;
    QPointer<ReportJob> m_job;
    QList<QPointer<ReportJob>> m_stale;
    quint64 m_run = 0;
};
