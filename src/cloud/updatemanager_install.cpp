/*
 * Installs the pending download as the program closes and settles the outcome on a later run.
 * installPendingAtExit reads the record written by writePending, drops or postpones it if a check
 * fails, snapshots the user's data, leaves an "installing" marker and hands over to
 * launchInstaller. The actual replacement happens in another process, so success cannot be seen
 * here. finalizeAfterUpdate instead compares the running version with the marker, then clears out
 * old downloads. The settings file is what links the two runs.
 */
#include "cloud/updatemanager.h"

#include "cloud/updatemanager_internal.h"
#include "core/writeprobe.h"

#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Applies a ZIP package once the program has closed: waits for the process, unpacks,
// keeps a copy of the old version, copies the new one over it (never databases, backups
// or INI files), rolls back when the copy fails, and starts the program again in every
// case.
const char* const kApplyScript = R"PS(param(
  [int]$ProcId,
  [string]$AppDir,
  [string]$Exe,
  [string]$Zip,
  [string]$Work,
  [string]$Log
)
$ErrorActionPreference = 'Stop'

function L([string]$Message) {
  Add-Content -Path $Log -Value ('{0} {1}' -f (Get-Date -Format s), $Message)
}

try {
  L 'waiting for app to close'
  Wait-Process -Id $ProcId -Timeout 90 -ErrorAction SilentlyContinue
  Start-Sleep -Seconds 1

  $stage = Join-Path $Work 'stage'
  $rollback = Join-Path $Work 'rollback'
  Remove-Item -Path $stage -Recurse -Force -ErrorAction SilentlyContinue
  Remove-Item -Path $rollback -Recurse -Force -ErrorAction SilentlyContinue

  Expand-Archive -Path $Zip -DestinationPath $stage -Force

  $root = $stage
  if (-not (Test-Path -LiteralPath (Join-Path $stage $Exe))) {
    $dirs = @(Get-ChildItem -LiteralPath $stage -Directory)
    if ($dirs.Count -eq 1 -and (Test-Path -LiteralPath (Join-Path $dirs[0].FullName $Exe))) {
      $root = $dirs[0].FullName
    } else {
      throw "package does not contain $Exe"
    }
  }

  robocopy $AppDir $rollback /E /XD database backups /XF *.db *.db-wal *.db-shm /NFL /NDL /NJH /NJS /NP | Out-Null
  if ($LASTEXITCODE -ge 8) { throw "backup of old version failed ($LASTEXITCODE)" }

  robocopy $root $AppDir /E /XD database backups /XF *.db *.db-wal *.db-shm *.ini /NFL /NDL /NJH /NJS /NP | Out-Null
  if ($LASTEXITCODE -ge 8) {
    L "copy failed ($LASTEXITCODE) - restoring old version"
    robocopy $rollback $AppDir /E /NFL /NDL /NJH /NJS /NP | Out-Null
    throw 'install failed'
  }

  L 'update applied'
} catch {
  L ('ERROR: ' + $_.Exception.Message)
}

Start-Process -FilePath (Join-Path $AppDir $Exe) -WorkingDirectory $AppDir
)PS";

// Counts the snapshot just made, so four older ones remain beside it.
const int kSnapshotsKept = 5;

} // namespace

bool UpdateManager::isOwnDownload(const QString& path) const
{
    // The pending path is read back from a settings file; only a download of ours in the
    // updates folder is ever deleted or installed.
    const QFileInfo info(path);
    if (!info.exists() || !info.fileName().startsWith(QLatin1String("Brantwell-")))
        return false;
    // Canonical paths resolve links and ".." before comparing. A path such as
    // "updates/../Brantwell-2.0.exe" starts with the right folder but resolves to its parent, and
    // is refused. Files in subfolders are refused too.
    return info.canonicalPath() == QFileInfo(updatesDir()).canonicalFilePath();
}

// Forgets the pending record and, if asked, deletes its file. The path must be read before the
// group is removed, and a file that is not our own download stays even with deleteFile set.
void UpdateManager::dropPending(bool deleteFile)
{
    const auto ini = UpdateFiles::iniFile(dataDir());
    const QString path = ini->value(QStringLiteral("pending/path")).toString();
    if (deleteFile && isOwnDownload(path))
        QFile::remove(path);
    ini->remove(QStringLiteral("pending"));
}

// Each check either drops the record for good or returns and keeps it for a later exit. A foreign
// path loses only the record, an outdated or altered download also loses its file, and a wrong
// mode or too many attempts merely postpones.
void UpdateManager::installPendingAtExit()
{
    QString path;
    QString version;
    QString sha;
    QString type;
    int attempts = 0;
    {
        // The inner scope closes the settings before dropPending opens the same file for itself.
        const auto ini = UpdateFiles::iniFile(dataDir());
        path = ini->value(QStringLiteral("pending/path")).toString();
        version = safeVersion(ini->value(QStringLiteral("pending/version")).toString());
        sha = ini->value(QStringLiteral("pending/sha256")).toString();
        type = ini->value(QStringLiteral("pending/type")).toString();
        if (!version.isEmpty())
            attempts = ini->value(QStringLiteral("attempts/") + version, 0).toInt();
    }
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    if (!isOwnDownload(path)) {
        dropPending(false);
        return;
    }
    // A pending 2.0 is dropped when 2.0 or newer is already running, for instance after the user
    // installed it by hand.
    if (version.isEmpty() || compareVersions(version, currentVersion()) <= 0) {
        dropPending(true);
        return;
    }
    if (!m_installOnExit && mode() != Auto)
        return;
    // After two recorded attempts a version is no longer installed quietly, which stops a failing
    // update from being repeated at each exit. An explicit request through m_installOnExit still
    // goes ahead.
    if (attempts >= 2 && !m_installOnExit)
        return;
    // Hashed again because the file may have lain on disk since an earlier run. It comes after the
    // cheaper checks since it reads the whole package.
    if (sha256Of(path) != sha) {
        dropPending(true);
        return;
    }

    if (type == QLatin1String("zip")) {
        // The script copies straight into the program folder, so a folder that refuses writes
        // would fail only after the program has closed. Returning here keeps the download and does
        // not count as an attempt.
        if (!WriteProbe::folderTakesWrites(programDir())) {
            if (m_ui) {
                m_ui->showWarning(nullptr, QStringLiteral("Software update"),
                                  QStringLiteral("The program folder is write-protected, so the "
                                                 "zip update cannot be applied.\nPublish the update "
                                                 "as an installer (.exe) instead."));
            }
            return;
        }
    }

    snapshotUserData();

    {
        const auto ini = UpdateFiles::iniFile(dataDir());
        // Written and synced before the launch, because the process is about to end and the next
        // run needs the marker. Counting up front also covers installers that fail: the count goes
        // from 0 to 1 to 2, and then quiet installs stop.
        ini->setValue(QStringLiteral("installing/version"), version);
        ini->setValue(QStringLiteral("attempts/") + version, attempts + 1);
        ini->sync();
    }
    launchInstaller(path, type);
}

// Copies the database and the INI files into a new folder named after time and running version,
// then trims old folders. The result is false only when a database file could not be copied;
// without a database path just the INI files are saved.
bool UpdateManager::snapshotUserData()
{
    const QString root = dataDir() + QStringLiteral("/update_backups");
    const QString folder = root + QStringLiteral("/%1_v%2").arg(
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")), currentVersion());
    QDir().mkpath(folder);

    bool ok = true;
    const QString dbPath = m_databasePath ? m_databasePath() : QString();
    if (!dbPath.isEmpty()) {
        // With SQLite's write-ahead log, committed data can still sit in the -wal file, so the
        // database file alone may be incomplete. Companions that do not exist are skipped.
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")}) {
            const QString source = dbPath + suffix;
            if (!QFileInfo::exists(source))
                continue;
            const QString target = folder + QLatin1Char('/') + QFileInfo(source).fileName();
            // QFile::copy refuses to overwrite, so a target left by a snapshot from the same
            // second has to go first.
            QFile::remove(target);
            if (!QFile::copy(source, target))
                ok = false;
        }
    }

    const QDir data(dataDir());
    for (const QString& name : data.entryList({QStringLiteral("*.ini")}, QDir::Files)) {
        const QString target = folder + QLatin1Char('/') + name;
        QFile::remove(target);
        QFile::copy(data.filePath(name), target);
    }

    // The names begin with a fixed-width timestamp, year first, so sorting by name is sorting by
    // age and takeFirst() yields the oldest. With seven folders, the first two are removed.
    QStringList snapshots = QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    while (snapshots.size() > kSnapshotsKept)
        QDir(root + QLatin1Char('/') + snapshots.takeFirst()).removeRecursively();
    return ok;
}

// Starts the installation and returns whether the start worked, not whether the update did.
// m_launcher must be set by then. Any type other than "zip" is run as an installer.
bool UpdateManager::launchInstaller(const QString& path, const QString& type)
{
    const QString log = updatesDir() + QStringLiteral("/update.log");
    if (type == QLatin1String("zip")) {
        const QString script = updatesDir() + QStringLiteral("/apply_update.ps1");
        QFile file(script);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        // Rewritten for each install, so the script on disk matches the running program. In it,
        // robocopy exit codes below 8 mean success, which is why only 8 and above trigger the
        // rollback.
        file.write(kApplyScript);
        file.close();

        // The process id lets the script wait until this program has released its files. The
        // executable's name serves twice: to find the root inside the package and to start the
        // program again. Passing a list leaves the quoting of paths with spaces to QProcess.
        const QStringList args = {
            QStringLiteral("-NoProfile"), QStringLiteral("-ExecutionPolicy"),
            QStringLiteral("Bypass"), QStringLiteral("-WindowStyle"), QStringLiteral("Hidden"),
            QStringLiteral("-File"), QDir::toNativeSeparators(script),
            QStringLiteral("-ProcId"), QString::number(QCoreApplication::applicationPid()),
            QStringLiteral("-AppDir"), QDir::toNativeSeparators(programDir()),
            QStringLiteral("-Exe"), QFileInfo(QCoreApplication::applicationFilePath()).fileName(),
            QStringLiteral("-Zip"), QDir::toNativeSeparators(path),
            QStringLiteral("-Work"), QDir::toNativeSeparators(updatesDir()),
            QStringLiteral("-Log"), QDir::toNativeSeparators(log)};
        return m_launcher->startDetached(QStringLiteral("powershell.exe"), args);
    }
    // The parameters travel as one string here, so the log path carries its own quotes in case it
    // contains spaces.
    const QString parameters =
        QStringLiteral("/VERYSILENT /SUPPRESSMSGBOXES /NORESTART /CLOSEAPPLICATIONS /LOG=\"%1\"")
            .arg(QDir::toNativeSeparators(log));
    return m_launcher->shellOpen(QDir::toNativeSeparators(path), parameters);
}

// Must run before a download starts: the clean-up below also matches .part files and would remove
// one in use.
void UpdateManager::finalizeAfterUpdate()
{
    const QString current = currentVersion();
    QString raw;
    QString pending;
    {
        const auto ini = UpdateFiles::iniFile(dataDir());
        const QString marker = ini->value(QStringLiteral("installing/version")).toString();
        if (!marker.isEmpty()) {
            const QString installing = safeVersion(marker);
            // The marker goes whatever the outcome, so each attempt is judged once. With a marker
            // of 2.0, running 2.0 or 2.1 counts as success; running 1.9 leaves the attempt count
            // and the pending record for another try.
            ini->remove(QStringLiteral("installing"));
            if (!installing.isEmpty() && compareVersions(current, installing) >= 0) {
                ini->setValue(QStringLiteral("last_updated_version"), current);
                ini->setValue(QStringLiteral("last_updated_at"),
                              QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
                ini->remove(QStringLiteral("attempts/") + installing);
                ini->remove(QStringLiteral("skipped"));
                m_justUpdated = true;
            }
        }
        raw = ini->value(QStringLiteral("pending/version")).toString();
        pending = ini->value(QStringLiteral("pending/path")).toString();
    }

    QString version = safeVersion(raw);
    // The pending version is unreadable or no newer than the running one, so its file is of no
    // further use. The local copies are cleared too, or the code below would still announce it as
    // ready.
    if (!raw.isEmpty() && (version.isEmpty() || compareVersions(version, current) <= 0)) {
        dropPending(true);
        version.clear();
        pending.clear();
    }

    // An empty value matches no existing file, so without a valid pending download every
    // "Brantwell-" file in the folder is deleted, unfinished ones included.
    const QString keep = isOwnDownload(pending) ? QFileInfo(pending).canonicalFilePath() : QString();
    const QDir updates(updatesDir());
    for (const QFileInfo& file : updates.entryInfoList({QStringLiteral("Brantwell-*")}, QDir::Files)) {
        if (file.canonicalFilePath() != keep)
            QFile::remove(file.absoluteFilePath());
    }

    if (!keep.isEmpty() && !version.isEmpty()) {
        // Only the version is known from disk. The release has no URL, so isValid() stays false
        // although the state is Ready.
        m_release.version = version;
        setState(Ready);
    }
}
