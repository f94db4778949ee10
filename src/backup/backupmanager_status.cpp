/*
 * Turns the backup history into a status word, a last-backup time and a plain-text report, and
 * formats dates and sizes for display. The status and the report take the first entry of
 * listBackups() as the newest, so they rely on that list being ordered newest first. Nothing is
 * kept between calls, so each answer reflects the list and the settings as they are at that
 * moment. The report passes its values through formatDate and formatSize.
 */
#include "backup/backupmanager.h"

#include <QDir>
#include <QLocale>
#include <QStringList>

namespace {

// Compared letter for letter with the status of an entry; a status that is neither of these two is
// judged by age alone.
const QString kFailed = QStringLiteral("Failed");
const QString kPending = QStringLiteral("Pending");
// A good newest backup protects the shop for this many calendar days.
constexpr qint64 kProtectedDays = 7;

QString mark(bool ok)
{
    return ok ? QStringLiteral("✓") : QStringLiteral("✗");
}

} // namespace

QString BackupManager::overallStatus() const
{
    // The business signed in is protected by its own backups, never by another's.
    const QList<BackupEntry> history = listBackups();
    if (history.isEmpty())
        return QStringLiteral("required");
    // This one entry decides: a failed backup today gives "failed" even when yesterday's
    // succeeded.
    const BackupEntry& newest = history.first();
    if (newest.status == kFailed)
        return QStringLiteral("failed");
    if (newest.status == kPending)
        return QStringLiteral("cloud_pending");
    // Calendar days: the midnights passed between the backup and now.
    const qint64 days = newest.createdAt.isValid() ? newest.createdAt.date().daysTo(now().date()) : 0;
    // The seventh day still counts: a backup of 1 March reads protected through 8 March and
    // required from 9 March. An entry without a valid time counts as 0 days old.
    return days <= kProtectedDays ? QStringLiteral("protected") : QStringLiteral("required");
}

QDateTime BackupManager::lastSuccessfulBackup() const
{
    const QList<BackupEntry> history = listBackups();
    for (const BackupEntry& e : history) {
        // A pending entry counts as well. When every entry failed, or there is none, the result is
        // an invalid time, which formatDate shows as a dash.
        if (e.status != kFailed)
            return e.createdAt;
    }
    return QDateTime();
}

QString BackupManager::getBackupDiagnostics() const
{
    QStringList lines;
    lines << QStringLiteral("=== BACKUP SYSTEM DIAGNOSTICS ===") << QString() << QStringLiteral("📁 Directories:");
    const QString backupDir = localBackupDir();
    const QString safetyDir = safetyBackupDir();
    // Both values go into a single arg() call, so a %1 or %2 that happens to stand in a path is
    // not replaced in a second pass.
    lines << QStringLiteral("  Backup Dir: %1 - %2").arg(backupDir, mark(QDir(backupDir).exists()));
    lines << QStringLiteral("  Safety Dir: %1 - %2").arg(safetyDir, mark(QDir(safetyDir).exists()));
    lines << QString() << QStringLiteral("📚 Backup History:");
    const QList<BackupEntry> history = listBackups();
    lines << QStringLiteral("  Total Backups: %1").arg(history.size());
    if (!history.isEmpty()) {
        const BackupEntry& newest = history.first();
        lines << QStringLiteral("  Last Backup: %1").arg(formatDate(newest.createdAt));
        lines << QStringLiteral("  Last Status: %1").arg(newest.status);
        lines << QStringLiteral("  Last Size: %1").arg(formatSize(newest.sizeBytes));
    }
    lines << QString() << QStringLiteral("☁️ Google Drive:");
    const bool connected = isDriveConnected();
    lines << QStringLiteral("  Connected: %1").arg(mark(connected));
    if (connected) {
        lines << QStringLiteral("  Account: %1").arg(driveAccountEmail());
        lines << QStringLiteral("  Folder: %1").arg(driveFolderName());
    }
    lines << QString() << QStringLiteral("⚙️ Settings:");
    lines << QStringLiteral("  Auto Backup: %1").arg(m_settings.autoBackup ? QStringLiteral("ON") : QStringLiteral("OFF"));
    lines << QStringLiteral("  Frequency: %1").arg(m_settings.frequency);
    lines << QStringLiteral("  Keep Last: %1").arg(m_settings.keepLast);
    lines << QStringLiteral("  Local Enabled: %1").arg(mark(m_settings.localEnabled));
    lines << QStringLiteral("  Drive Enabled: %1").arg(mark(m_settings.driveEnabled));
    return lines.join(QLatin1Char('\n'));
}

QString BackupManager::formatDate(const QDateTime& dt) const
{
    if (!dt.isValid())
        return QStringLiteral("—");
    // English month names and AM/PM whatever the machine's language.
    return QLocale::c().toString(dt, QStringLiteral("dd MMM yyyy, hh:mm AP"));
}

QString BackupManager::formatSize(qint64 bytes) const
{
    // Units step by 1024: 1023 stays "1023 B" and 1536 becomes "1.5 KB". Gigabytes get two
    // decimals, since one decimal there would hide about 100 MB.
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    if (bytes < 1073741824)
        return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 1);
    return QStringLiteral("%1 GB").arg(double(bytes) / 1073741824.0, 0, 'f', 2);
}
