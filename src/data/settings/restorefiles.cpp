#include "data/settings/restorefiles.h"

#include "core/owneronly.h"
#include "data/settings/restorehold.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#ifdef Q_OS_UNIX
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace RestoreFiles {

namespace {

constexpr qint64 kRestoreCopyChunk = 256 * 1024;

struct RestoreFilesState
{
    StepHook hook;
    int steps = 0;
    QStringList active;
    QStringList notices;
};

RestoreFilesState& restoreFilesState()
{
    static RestoreFilesState state;
    return state;
}

const QStringList& restoreCompanionSuffixes()
{
    static const QStringList suffixes{QStringLiteral("-wal"), QStringLiteral("-shm")};
    return suffixes;
}

// The data reaches the disk before anything names it complete.
bool syncFileToDisk(QFile& file)
{
    if (!file.flush())
        return false;
#ifdef Q_OS_UNIX
    return ::fsync(file.handle()) == 0;
#else
    return true;
#endif
}

// A rename or a new name is on the disk only once its folder is synced too.
void syncFolderOf(const QString& path)
{
#ifdef Q_OS_UNIX
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
#else
    Q_UNUSED(path);
#endif
}

// Replaces `to` with `from` in one step (QFile::rename refuses an existing target).
bool renameOver(const QString& from, const QString& to)
{
#ifdef Q_OS_UNIX
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#else
    QFile::remove(to);
    return QFile::rename(from, to);
#endif
}

void removeWithCompanions(const QString& path)
{
    QFile::remove(path);
    for (const QString& suffix : restoreCompanionSuffixes())
        QFile::remove(path + suffix);
}

// Streams `from` into `to` (created 0600), synced; `to` is complete only when true.
bool copySynced(const QString& from, const QString& to, bool countSteps, QString* error)
{
    QFile::remove(to);
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot read %1.").arg(QDir::toNativeSeparators(from));
        return false;
    }
    if (!OwnerOnly::restrictFile(to)) {
        *error = QStringLiteral("Cannot create %1.").arg(QDir::toNativeSeparators(to));
        return false;
    }
    QFile out(to);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        *error = QStringLiteral("Cannot write %1.").arg(QDir::toNativeSeparators(to));
        return false;
    }
    QByteArray chunk;
    while (!in.atEnd()) {
        chunk = in.read(kRestoreCopyChunk);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            *error = QStringLiteral("Cannot read %1.").arg(QDir::toNativeSeparators(from));
            return false;
        }
        if (out.write(chunk) != chunk.size()) {
            *error = QStringLiteral("Cannot write %1 (is the disk full?).").arg(QDir::toNativeSeparators(to));
            return false;
        }
        if (countSteps)
            passStep();
    }
    if (!syncFileToDisk(out)) {
        *error = QStringLiteral("Cannot write %1 to the disk.").arg(QDir::toNativeSeparators(to));
        return false;
    }
    out.close();
    return true;
}

// Opens with SQLite (which folds in a write-ahead log left beside it) and runs the quick
// check: a file cut short or never finished does not pass.
bool restoredFileIsWhole(const QString& path)
{
    const QString connection = QStringLiteral("restore_settle_") + QUuid::createUuid().toString(QUuid::Id128);
    bool whole = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery q(db);
            whole = q.exec(QStringLiteral("PRAGMA quick_check")) && q.next()
                    && q.value(0).toString().compare(QLatin1String("ok"), Qt::CaseInsensitive) == 0;
            q.finish();
            whole = whole && q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table'"))
                    && q.next() && q.value(0).toLongLong() > 0;
            q.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return whole;
}

// The data of before back at `live`, whatever stands there now (a rejected or half-made
// restored file and its log go first, so no log is ever read against the wrong file).
bool putAsideBack(const QString& live)
{
    const QString aside = asidePath(live);
    if (QFileInfo::exists(live)) {
        if (!renameOver(live, rejectedPath(live)))
            return false;
        syncFolderOf(live);
    }
    for (const QString& suffix : restoreCompanionSuffixes())
        QFile::remove(live + suffix);
    if (!renameOver(aside, live))
        return false;
    // An older program moved the log aside with the file: it belongs to that file.
    for (const QString& suffix : restoreCompanionSuffixes()) {
        if (QFileInfo::exists(aside + suffix))
            renameOver(aside + suffix, live + suffix);
    }
    syncFolderOf(live);
    QFile::remove(rejectedPath(live));
    return true;
}

} // namespace

QString partPath(const QString& live)
{
    return live + QStringLiteral(".restored.part");
}

QString stagedPath(const QString& live)
{
    return live + QStringLiteral(".restored");
}

QString asidePath(const QString& live)
{
    return live + QStringLiteral(".prerestore");
}

QString rejectedPath(const QString& live)
{
    return live + QStringLiteral(".unrestored");
}

bool writeStaged(const QString& source, const QString& live, QString* error)
{
    const QString part = partPath(live);
    if (!copySynced(source, part, true, error)) {
        QFile::remove(part);
        return false;
    }
    passStep();
    if (!renameOver(part, stagedPath(live))) {
        QFile::remove(part);
        *error = QStringLiteral("Cannot write the restored database beside the current one.");
        return false;
    }
    syncFolderOf(live);
    passStep();
    return true;
}

namespace {

// Whether both paths name one file (two names of it).
bool sameFile(const QString& a, const QString& b)
{
#ifdef Q_OS_UNIX
    struct stat first {};
    struct stat second {};
    return ::stat(QFile::encodeName(a).constData(), &first) == 0
        && ::stat(QFile::encodeName(b).constData(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
#else
    Q_UNUSED(a);
    Q_UNUSED(b);
    return false;
#endif
}

} // namespace

bool keepAsideAhead(const QString& live)
{
#ifdef Q_OS_UNIX
    if (!QFileInfo::exists(live))
        return false;
    const QString aside = asidePath(live);
    removeWithCompanions(aside);
    if (::link(QFile::encodeName(live).constData(), QFile::encodeName(aside).constData()) != 0)
        return false;
    syncFolderOf(live);
    passStep();
    return true;
#else
    Q_UNUSED(live);
    return false;
#endif
}

void syncPlacement(const QString& live)
{
    syncFolderOf(live);
}

bool swapIn(const QString& live, QString* error, Placement placement)
{
    const QString aside = asidePath(live);
    // Kept ahead, the aside is a second name of the live file: it goes with a swap that
    // does not happen.
    const bool keptAhead = sameFile(aside, live);
    const QString wal = live + QStringLiteral("-wal");
    if (QFileInfo(wal).size() > 0) {
        if (keptAhead)
            QFile::remove(aside);
        *error = QStringLiteral("The current database file is locked by another program. Close other windows of "
                                "this software (or other programs using it) and try again.");
        return false;
    }
    if (!keptAhead)
        removeWithCompanions(aside);
    if (!keptAhead && QFileInfo::exists(live)) {
        bool kept = false;
#ifdef Q_OS_UNIX
        kept = ::link(QFile::encodeName(live).constData(), QFile::encodeName(aside).constData()) == 0;
#endif
        if (!kept) {
            QString copyError;
            const QString asidePart = aside + QStringLiteral(".part");
            kept = copySynced(live, asidePart, false, &copyError) && renameOver(asidePart, aside);
            if (!kept)
                QFile::remove(asidePart);
        }
        if (!kept) {
            *error = QStringLiteral("Cannot keep the current data aside before the restore.");
            return false;
        }
        syncFolderOf(live);
        passStep();
    }
    // Only an empty log and the shared memory index are left: neither belongs to the
    // restored file.
    for (const QString& suffix : restoreCompanionSuffixes())
        QFile::remove(live + suffix);
    passStep();
    if (!renameOver(stagedPath(live), live)) {
        QFile::remove(aside);
        *error = QStringLiteral("Failed to replace database file.");
        return false;
    }
    if (placement == Placement::Synced)
        syncFolderOf(live);
    OwnerOnly::restrictFile(live);
    passStep();
    return true;
}

bool putBack(const QString& live, QString* error)
{
    if (!QFileInfo::exists(asidePath(live))) {
        // There was no file before the restore: nothing to put back, nothing restored stays.
        removeWithCompanions(live);
        return true;
    }
    if (!putAsideBack(live)) {
        *error = QStringLiteral("Your previous data could not be put back automatically: it is kept in %1.")
                     .arg(QDir::toNativeSeparators(asidePath(live)));
        return false;
    }
    passStep();
    return true;
}

void finish(const QString& live)
{
    removeWithCompanions(asidePath(live));
    syncFolderOf(live);
}

void discardStaged(const QString& live)
{
    QFile::remove(partPath(live));
    QFile::remove(stagedPath(live));
}

QString settle(const QString& live, bool* keptRestored)
{
    if (keptRestored)
        *keptRestored = false;
    if (live.isEmpty() || isActive(live))
        return {};
    QFile::remove(partPath(live));
    QFile::remove(asidePath(live) + QStringLiteral(".part"));
    const bool staged = QFileInfo::exists(stagedPath(live));
    const bool aside = QFileInfo::exists(asidePath(live));
    const bool rejected = QFileInfo::exists(rejectedPath(live));
    const bool liveThere = QFileInfo::exists(live);
    if (!staged && !aside) {
        QFile::remove(rejectedPath(live));
        return {};
    }

    QString notice;
    if (staged && liveThere) {
        // The restored copy never took the live file's place: the live data is untouched
        // (the aside name, when made, is only a second name for it).
        discardStaged(live);
        removeWithCompanions(asidePath(live));
        QFile::remove(rejectedPath(live));
        notice = QStringLiteral("A backup restore was interrupted before it replaced your data, so your data is as "
                                "it was before the restore. Restore the backup again if you still want it.");
    } else if (aside && (rejected || !liveThere || !restoredFileIsWhole(live))) {
        // The restored file is missing, cut short or was already refused: the data of
        // before goes back.
        discardStaged(live);
        if (!putAsideBack(live)) {
            qWarning().noquote() << "Could not put the data of before a restore back:" << asidePath(live);
            notice = keptAsideNotice().arg(QDir::toNativeSeparators(asidePath(live)));
        } else {
            notice = QStringLiteral("A backup restore was interrupted before the restored data was complete. Your "
                                    "data as it was before the restore has been put back.");
        }
    } else if (aside) {
        // The restored file is whole: it is the shop's data now, as the user asked.
        finish(live);
        QFile::remove(rejectedPath(live));
        RestoreHold::setFor(live, true);
        if (keptRestored)
            *keptRestored = true;
        notice = QStringLiteral("A backup restore was interrupted after the backup was put in place. The restored "
                                "data passed its check and is kept. Cloud sync stays paused until you resume it "
                                "from Backup & Restore > Restore Backup.");
    } else {
        // Only a complete restored copy and no live file: it is the one whole database.
        renameOver(stagedPath(live), live);
        syncFolderOf(live);
        RestoreHold::setFor(live, true);
        if (keptRestored)
            *keptRestored = true;
        notice = QStringLiteral("A backup restore was interrupted after your data was set aside. The restored data "
                                "is kept. Cloud sync stays paused until you resume it from Backup & Restore > "
                                "Restore Backup.");
    }
    qWarning().noquote() << "Interrupted restore settled for" << live << ":" << notice;
    addNotice(notice);
    return notice;
}

ActiveScope::ActiveScope(const QString& live)
{
    restoreFilesState().active.append(live);
}

ActiveScope::~ActiveScope()
{
    restoreFilesState().active.removeLast();
}

bool isActive(const QString& live)
{
    return restoreFilesState().active.contains(live);
}

void addNotice(const QString& text)
{
    if (!text.isEmpty())
        restoreFilesState().notices.append(text);
}

QStringList takeNotices()
{
    QStringList notices;
    notices.swap(restoreFilesState().notices);
    return notices;
}

QString keptAsideNotice()
{
    return QStringLiteral("A backup restore was interrupted and your previous data could not be put back "
                          "automatically: it is kept in %1.");
}

void setStepHook(StepHook hook)
{
    RestoreFilesState& state = restoreFilesState();
    state.hook = std::move(hook);
    state.steps = 0;
}

void passStep()
{
    RestoreFilesState& state = restoreFilesState();
    ++state.steps;
    if (state.hook)
        state.hook(state.steps);
}

int stepsPassed()
{
    return restoreFilesState().steps;
}

} // namespace RestoreFiles
