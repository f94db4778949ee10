#include "backup/backupmanager.h"

#include <QDebug>
#include <QTime>
#include <QTimer>

namespace {

constexpr int kCheckIntervalMs = 30000;
constexpr int kFirstCheckMs = 8000;
// A weekly backup is due once a week less an hour has passed, so a run that started a
// little late does not push every later one back.
constexpr qint64 kWeeklyQuietSecs = 601199;
// A failing backup is retried no sooner than this.
constexpr qint64 kRetryQuietSecs = 899;

} // namespace

void BackupManager::startScheduler()
{
    if (m_schedTimer)
        return;
    m_schedTimer = new QTimer(this);
    m_schedTimer->setInterval(kCheckIntervalMs);
    connect(m_schedTimer, &QTimer::timeout, this, &BackupManager::checkSchedule);
    m_schedTimer->start();
    // A time missed while the program was closed is caught up soon after start.
    QTimer::singleShot(kFirstCheckMs, this, &BackupManager::checkSchedule);
}

void BackupManager::checkSchedule()
{
    if (!m_settings.autoBackup || m_inAuto)
        return;
    const QTime at = QTime::fromString(m_settings.backupTime, QStringLiteral("HH:mm"));
    if (!at.isValid())
        return;
    const QDateTime current = now();
    const QDateTime target(current.date(), at);
    if (current < target)
        return;

    const QDateTime last = QDateTime::fromString(m_settings.lastAutoBackup, Qt::ISODate);
    if (last.isValid()) {
        if (m_settings.frequency.compare(QLatin1String("Weekly"), Qt::CaseInsensitive) == 0) {
            if (last.secsTo(current) <= kWeeklyQuietSecs)
                return;
        } else if (last >= target) {
            return;
        }
    }
    if (m_lastAttempt.isValid() && m_lastAttempt.secsTo(current) <= kRetryQuietSecs)
        return;

    const bool useDrive = m_settings.driveEnabled && isDriveConnected();
    if (!m_settings.localEnabled && !useDrive)
        return;

    m_inAuto = true;
    m_lastAttempt = current;
    qDebug().noquote() << "Scheduled backup starting at" << current.toString(Qt::ISODate);
    const BackupEntry entry = m_autoRunner ? m_autoRunner(useDrive) : createBackup(useDrive);
    m_inAuto = false;
    if (!entry.id.isEmpty()) {
        m_settings.lastAutoBackup = current.toString(Qt::ISODate);
        saveSettings(m_settings);
    } else {
        qWarning().noquote() << "Scheduled backup failed:" << m_lastError;
    }
}
