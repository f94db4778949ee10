// A restore of a ~24 MB shop killed (SIGKILL) at every step, one child process per step:
// after each kill the database is opened as the program opens it, and the shop must hold
// either its data of before or the restored backup, whole, with nothing of the restore
// left beside it. Prints the number of kill points and how many opened an empty shop.
//
//     build/bench/backup/bench_restorekill [--every N]
//
// The same executable is the restoring child when started with --child.
#include "backup/backupmanager.h"
#include "data/databasemanager.h"
#include "data/settings/restorefiles.h"
#include "data/settings/restorehold.h"
#include "modules/modules.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

// Bulk only: about 24 MB that gives the restore real data to move. The state of the shop is judged
// by rk_marks alone.
constexpr int kFillerRows = 24000; // ~1 KiB each
// Passed by the parent and tested at the top of main, so both sides share this one spelling.
const char kChildArg[] = "--child";

bool execLive(const QString& sql)
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (!q.exec(sql)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }
    return true;
}

// "before", "backup", "empty" (no rows, no table, or no file that opens) or "mixed".
QString shopState()
{
    DatabaseManager& dm = DatabaseManager::instance();
    // Leaves the database open when it succeeds; the next layOutBefore() closes it again before
    // touching the files.
    if (!dm.open())
        return QStringLiteral("empty");
    QSqlQuery q(dm.database());
    // The inner query feeds the rows in id order, so the joined text is comparable. group_concat
    // over no rows still returns one row, holding NULL, which is why the null test is needed
    // besides next().
    if (!q.exec(QStringLiteral("SELECT group_concat(body, '|') FROM (SELECT body FROM rk_marks ORDER BY id)"))
        || !q.next() || q.value(0).isNull())
        return QStringLiteral("empty");
    const QString rows = q.value(0).toString();
    // These texts have to match the rows main inserts. 'before 1' and 'before 2' join to "before
    // 1|before 2"; a row of each state, such as "in backup|before 1", matches neither and ends as
    // mixed.
    if (rows == QLatin1String("before 1|before 2"))
        return QStringLiteral("before");
    if (rows == QLatin1String("in backup"))
        return QStringLiteral("backup");
    return QStringLiteral("mixed");
}

// The body of the child process: opens the database the parent laid out, restores the package and
// dies at step killAt. With 0, as in the dry run, it is expected to reach the end and report its
// step count. The parent looks at the printed line and at whether the process was killed, not at
// the exit codes 2 and 3.
int runChild(const QString& package, int killAt)
{
    QCoreApplication::setOrganizationName(QStringLiteral("Kestrova"));
    QCoreApplication::setApplicationName(QStringLiteral("ORVANE"));
    // Makes QStandardPaths answer with its test locations, away from the user's own data.
    QStandardPaths::setTestModeEnabled(true);
    // The settings file the parent's environment uses (the restore hold is kept there).
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // QSettings paths only apply to objects created after the call, so they are set before the
    // managers are touched.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config);
    BackupManager& backup = BackupManager::instance();
    // As the program does before its first open: the modules' own tables are part of the file.
    Modules::registerAll();
    if (!DatabaseManager::instance().open()) {
        std::fprintf(stderr, "open failed: %s\n", qPrintable(DatabaseManager::instance().lastError()));
        return 2;
    }
    // SIGKILL cannot be caught: no destructor runs, no buffer is flushed and SQLite closes
    // nothing, so the files stay exactly as they were at that step. What was already written to
    // them survives, since the system itself keeps running.
    RestoreFiles::setStepHook([killAt](int step) {
        if (step == killAt)
            ::kill(::getpid(), SIGKILL);
    });
    const bool ok = backup.restoreBackup(package);
    // The parent finds this line by its exact form, "steps " and a number alone on a line. Flushed
    // at once, because output to a pipe is buffered.
    std::printf("steps %d\n", RestoreFiles::stepsPassed());
    std::fflush(stdout);
    if (!ok)
        std::fprintf(stderr, "restore failed: %s\n", qPrintable(backup.lastError()));
    DatabaseManager::instance().close();
    DatabaseManager::instance().closeSessionDatabase();
    return ok ? 0 : 3;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    // Tested before the TestEnvironment is created, so a child works in the parent's environment
    // and does not set up its own. Four arguments: program, marker, package and step.
    if (args.size() == 4 && args.at(1) == QLatin1String(kChildArg))
        return runChild(args.at(2), args.at(3).toInt());
    // A value of 0 or one that is no number becomes 1, which means every step. With 5 the kills
    // fall on steps 1, 6, 11 and so on.
    const int every = args.size() == 3 && args.at(1) == QLatin1String("--every") ? qMax(1, args.at(2).toInt()) : 1;

    TestEnvironment env;
    if (!TestEnvironment::openDatabase())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    // Kept as text because the files are removed and copied while the database is closed.
    const QString live = dm.databasePath();
    if (!execLive(QStringLiteral("CREATE TABLE rk_marks(id INTEGER PRIMARY KEY, body TEXT)"))
        || !execLive(QStringLiteral("CREATE TABLE rk_filler(id INTEGER PRIMARY KEY, payload BLOB)"))
        || !execLive(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                                    "INSERT INTO rk_filler(payload) SELECT randomblob(1000) FROM c")
                         .arg(kFillerRows))
        || !execLive(QStringLiteral("INSERT INTO rk_marks(body) VALUES ('in backup')")))
        return 1;
    BackupManager& backup = BackupManager::instance();
    const BackupManager::BackupEntry taken = backup.createBackup(false);
    if (taken.id.isEmpty()) {
        std::fprintf(stderr, "backup failed: %s\n", qPrintable(backup.lastError()));
        return 1;
    }
    // Changed only after the backup was taken, so the live data and the package hold different
    // marks and each outcome can be told apart.
    if (!execLive(QStringLiteral("DELETE FROM rk_marks"))
        || !execLive(QStringLiteral("INSERT INTO rk_marks(body) VALUES ('before 1'), ('before 2')")))
        return 1;
    // VACUUM INTO writes one complete file with no log beside it, so a plain copy of it restores
    // the starting state for each round.
    const QString before = env.path(QStringLiteral("before.db"));
    {
        QSqlQuery q(dm.database());
        q.prepare(QStringLiteral("VACUUM INTO ?"));
        q.addBindValue(before);
        if (!q.exec())
            return 1;
    }
    std::printf("database %.1f MB, package %.1f MB\n", double(QFileInfo(before).size()) / (1024.0 * 1024.0),
                double(taken.sizeBytes) / (1024.0 * 1024.0));

    // Sets up the same start for every round. Both connections are closed first, so nothing holds
    // or rewrites the files being replaced.
    auto layOutBefore = [&] {
        dm.close();
        dm.closeSessionDatabase();
        // A log left by a killed child must not stay beside the fresh copy, where SQLite could
        // take it for that file's own. The main file has to go as well, because QFile::copy does
        // not overwrite and would return false.
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(live + QLatin1String(suffix));
        // A hold left from an earlier round would make a restore that set none look held.
        RestoreHold::setFor(live, false);
        return QFile::copy(before, live);
    };
    // Runs this executable as a child and returns what it printed. If the child does not start
    // within 30 s or finish within 600 s, the result is empty and *killed is left untouched, so
    // each caller first sets it to the value that counts as its failure: true for the dry run,
    // false in the loop.
    auto child = [&](int killAt, bool* killed) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(kChildArg), taken.localPath, QString::number(killAt)});
        if (!p.waitForStarted(30000) || !p.waitForFinished(600000))
            return QByteArray();
        *killed = p.exitStatus() == QProcess::CrashExit;
        return p.readAllStandardOutput();
    };

    if (!layOutBefore())
        return 1;
    bool killed = true;
    // The run without a kill: it counts the steps and shows that the restore works at all, without
    // which the kills would prove nothing.
    const QByteArray dry = child(0, &killed);
    // Multiline mode lets ^ and $ match at each line, so other output around the count does no
    // harm. "steps 42" gives 42; no match gives 0, which is refused below.
    const QRegularExpressionMatch counted =
        QRegularExpression(QStringLiteral("^steps (\\d+)$"), QRegularExpression::MultilineOption)
            .match(QString::fromUtf8(dry));
    const int steps = counted.hasMatch() ? counted.captured(1).toInt() : 0;
    if (killed || steps <= 0 || shopState() != QLatin1String("backup")) {
        std::fprintf(stderr, "the restore without a kill did not complete: %s\n", dry.constData());
        return 1;
    }
    std::printf("a restore passes %d kill points; killing at every %s\n", steps,
                every == 1 ? "one" : qPrintable(QStringLiteral("%1th").arg(every)));

    int points = 0, keptBefore = 0, keptBackup = 0, empty = 0, mixed = 0, leftovers = 0, unheld = 0, notKilled = 0;
    QElapsedTimer t;
    t.start();
    for (int n = 1; n <= steps; n += every) {
        if (!layOutBefore())
            return 1;
        killed = false;
        child(n, &killed);
        ++points;
        if (!killed)
            ++notKilled;
        RestoreFiles::takeNotices();
        // The child wrote the settings file; this process reads it afresh.
        QSettings().sync();
        // Opens the database in this process, so anything the open does about an interrupted
        // restore has happened before the hold and the leftover files are checked.
        const QString state = shopState();
        if (state == QLatin1String("before"))
            ++keptBefore;
        else if (state == QLatin1String("backup"))
            ++keptBackup;
        else if (state == QLatin1String("empty"))
            ++empty;
        else
            ++mixed;
        // A shop that came up with the backup's data has to be held from the cloud as well; one
        // that kept its old data is not tested for this.
        if (state == QLatin1String("backup") && !RestoreHold::isActive())
            ++unheld;
        // Counts files, not rounds, so one kill can add up to four.
        for (const QString& path : {RestoreFiles::partPath(live), RestoreFiles::stagedPath(live),
                                    RestoreFiles::asidePath(live), RestoreFiles::rejectedPath(live)}) {
            if (QFileInfo::exists(path))
                ++leftovers;
        }
        if (state != QLatin1String("before") && state != QLatin1String("backup"))
            std::printf("  kill at step %d: shop %s\n", n, qPrintable(state));
    }
    std::printf("kill points: %d (%lld s)\n", points, static_cast<long long>(t.elapsed() / 1000));
    std::printf("  opened with the data of before: %d\n", keptBefore);
    std::printf("  opened with the restored backup: %d (not held from the cloud: %d)\n", keptBackup, unheld);
    std::printf("  opened empty: %d, mixed: %d, restore files left beside it: %d, child not killed: %d\n", empty,
                mixed, leftovers, notKilled);
    // Any number of rounds may end in either whole state. The exit code is 2 as soon as one round
    // opened empty or mixed, left a file, lacked the hold or was not killed, since a child that
    // survived tested nothing.
    return empty == 0 && mixed == 0 && leftovers == 0 && unheld == 0 && notKilled == 0 ? 0 : 2;
}
