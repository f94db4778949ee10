#pragma once

#include "sync/syncmanager.h"

#include <QString>

#include <functional>

class QObject;

// The pace of the sync's own work on the interface thread: the push's passes and preamble,
// its pages, the upload job's slices and the pull's slices each hold the event loop for a
// few tens of milliseconds at most, and the loop runs what waits (a click, a key, a timer,
// the window's painting) between two of them.
namespace SyncPace {

// A step of the work (a slice of a pass, a part of the preamble) should leave the event
// loop alone for no longer than this.
constexpr qint64 kStepBudgetMs = 30;
constexpr int kMinSlice = 10;
constexpr int kMaxSlice = 500;
// The push preamble's module passes (the extras, the branch records) and the one-time
// passes queue this many records a step.
constexpr int kPassRecords = 250;
// A pass whose records' cost it does not know yet (a product's whole record is built to be
// queued: about a quarter of a millisecond each) starts with this many and sizes its next
// slices after the time taken (250 products held the window for 60 ms).
constexpr int kFirstPassSlice = 50;
// A pushed page holds the loop twice (while it is read and written out, and while its
// answer is settled), each within this; the fewest records it shrinks to (each page is a
// request to the cloud).
constexpr qint64 kPageBudgetMs = 45;
constexpr int kMinPage = 50;

// What a slice is sized to take under a budget: three quarters of it.
constexpr qint64 sliceTargetMs(qint64 budgetMs)
{
    return budgetMs * 3 / 4;
}
// Sizes the next slice after the time the last one took: grown (at most doubled, never past
// kMaxSlice) toward sliceTargetMs() while it takes less, cut back to it when one overran the
// budget, left as it is in between.
void adaptSlice(int* slice, qint64 ms, qint64 budgetMs = kStepBudgetMs);
// Sizes the next page (at most `most` records) after the longest it held the loop.
void adaptPage(int* page, int most, qint64 heldMs);

// Sends one page through `send` and says how long its own work held the event loop: the
// longer of its two holds, seen by a probe that ticks while the page waits for the cloud.
SyncManager::PushPage sendPage(const std::function<SyncManager::PushPage()>& send, qint64* heldMs);

// One step of the push's preamble (SyncManager::preparePushPart) from part `*part` on: a
// part, or, of a module pass that queues records, at most kPassRecords of them. `*part`
// moves on when its part is done; the first part sets `business`.
enum class Preamble { More, Done, Failed };
Preamble preparePushStep(int* part, qint64* business);
// True once after a preamble in which a part gave up before its end (the restaurant's
// repaired sales not queued): the push that ran it does not take the file as quiet.
bool takePreambleCutShort();

// The log of a run of commits on the interface thread (the push's one-time passes) moved
// into the file on a thread of its own while the object lives, as the pull and the upload job
// do (see WalCheckpointer): the main connection's automatic checkpoint, which copies the log
// and waits for the disk inside a commit, is off meanwhile, and the log is started over
// between two steps when it has grown. Where that cannot be done (the upload job keeps the
// log, the thread cannot start) nothing changes.
class LogApart
{
public:
    LogApart();
    ~LogApart();
    LogApart(const LogApart&) = delete;
    LogApart& operator=(const LogApart&) = delete;
    // Between two steps, outside any transaction: starts the log over when it has grown,
    // the event loop running meanwhile.
    void between();

private:
    bool m_watching = false;
};

// The file and the business a run of work began on.
class Place
{
public:
    enum class Work { Push, Pull };
    // Taken now, from the open file and the session. A restored backup that holds cloud data
    // back stops a pull, and a push unless the restore allows uploads.
    explicit Place(Work work);
    // Runs what waits in the event loop, outside any transaction (inside one it does
    // nothing: whatever ran would join it), then checks that the work may go on.
    bool giveWay(QString* error) const;
    // False with the reason when the file or the business changed since, or a restored
    // backup holds the work back: it stops there and goes on at the next sync.
    bool stillHere(QString* error) const;

private:
    Work m_work;
    QString m_path;
    QString m_business;
};

} // namespace SyncPace
