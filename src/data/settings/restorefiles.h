#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The file steps of putting a restored database in place so that a crash or a power cut at
// any moment leaves one whole database at the live path: the restored copy is written and
// synced beside the live file first, the live file is kept as a hard link (or a synced
// copy) under the ".prerestore" name, and one atomic rename then puts the restored copy in
// its place. Whatever an interrupted restore left behind is settled before the file is
// opened again (DatabaseManager does it on every open), and the user is told.
//
// Paths, with `live` the database path:
//   live + ".restored.part"  the restored copy while it is being written (half-written)
//   live + ".restored"       the restored copy, complete and synced, not yet in place
//   live + ".prerestore"     the data as it was before the restore
//   live + ".unrestored"     a restored copy that failed its checks, on its way out
namespace RestoreFiles {

QString partPath(const QString& live);
QString stagedPath(const QString& live);
QString asidePath(const QString& live);
QString rejectedPath(const QString& live);

// Streams `source` into the staged copy beside `live`, syncs it to disk and renames it to
// its complete name. False with `error` when it could not be written.
bool writeStaged(const QString& source, const QString& live, QString* error);
// Keeps the live data under the aside name ahead of the swap where the file system can
// link: the aside is then a second name of the live file, which the swap's rename leaves
// holding the data of before, and the swap neither links nor syncs the folder for it. The
// live file may stay open meanwhile. False (nothing kept) where it cannot link: the swap
// keeps the data of before itself.
bool keepAsideAhead(const QString& live);
// Whether the rename of the swap is synced to the disk before swapIn() returns, or left to
// syncPlacement() (called before anything relies on the restored file being in place for
// good: until then a crash finds the live data of before and the staged copy, and settles
// it as a restore that never replaced the data).
enum class Placement { Synced, SyncLater };
// With every connection to `live` closed: keeps the live data under the aside name (no
// copy where the file system can link; nothing when keepAsideAhead() did), removes the
// empty write-ahead log and shared memory file, and renames the staged copy over `live`.
// False (live untouched) when the write-ahead log still holds data (another program has the
// file open) or a step failed.
bool swapIn(const QString& live, QString* error, Placement placement = Placement::Synced);
// The rename of a swapIn() with Placement::SyncLater put on the disk.
void syncPlacement(const QString& live);
// Puts the data of before back in place of a restored copy that failed its checks.
bool putBack(const QString& live, QString* error);
// The restored copy is known good: the data of before goes.
void finish(const QString& live);
// Removes a staged copy (and a half-written one) that will not be used.
void discardStaged(const QString& live);

// What an interrupted restore left beside `live`, settled before the file opens: a
// half-written copy is removed; a complete copy that never replaced the live file is
// removed too (the live data was never touched); a restored file that opens and passes
// SQLite's quick check is kept, else the data of before goes back. Returns what the user
// must be told (empty when there was nothing to settle). `keptRestored` says whether the
// restored data is what the live path now holds.
QString settle(const QString& live, bool* keptRestored = nullptr);

// While a restore of `live` runs in this process, settle() leaves its files alone.
class ActiveScope
{
public:
    explicit ActiveScope(const QString& live);
    ~ActiveScope();
    ActiveScope(const ActiveScope&) = delete;
    ActiveScope& operator=(const ActiveScope&) = delete;
};
bool isActive(const QString& live);

// Notices settle() gathered for the user since the last call; start-up shows them.
void addNotice(const QString& text);
QStringList takeNotices();
// The notice of data of before that could not be put back, with "%1" where it names the
// file that holds that data: the notices are gathered in English, and the ones shown in
// another language are read against it.
QString keptAsideNotice();

// Called at every point of a restore where the process may die; each call counts one
// step (from 1). A crash test installs a hook that kills the process at step N; the
// program installs none.
using StepHook = std::function<void(int step)>;
void setStepHook(StepHook hook);
void passStep();
int stepsPassed();

} // namespace RestoreFiles
