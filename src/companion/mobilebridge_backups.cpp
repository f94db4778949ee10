/*
 * Creates, lists, restores and deletes backups, keeps their schedule, and sends SMS for the
 * companion screens. Most calls give their outcome as the return value and leave the reason for a
 * failure in the shared error. restoreBackup differs: true means only that the restore has
 * started, and its steps and end follow through the longWriteProgress and longWriteFinished
 * signals.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "auth/smshelper.h"
#include "backup/backupmanager.h"

#include <QTime>
#include <QUrl>

// Backup packages and the SMS account as the companion screens reach them: thin calls into
// the backup service and the SMS service, with the rights checked first and every failure
// in the services' own words.

namespace {

// The backup module's right for an action, with its refusal text; empty when granted.
QString backupRefusal(const QString& action)
{
    // Text instead of a bool, so that callers can hand it straight to setError. For "create" it
    // reads "You do not have permission to create in the backup module."
    if (RoleManager::instance().hasPermission(QStringLiteral("backup.") + action))
        return QString();
    return QStringLiteral("You do not have permission to %1 in the %2 module.").arg(action, QStringLiteral("backup"));
}

} // namespace

QString MobileBridge::createBackup(bool includeDrive)
{
    const QString refusal = backupRefusal(QStringLiteral("create"));
    if (!refusal.isEmpty()) {
        setError(refusal);
        return {};
    }
    const BackupManager::BackupEntry entry = BackupManager::instance().createBackup(includeDrive);
    // An entry without an id is how a failed backup shows. The caller gets an empty path then, as
    // on a refusal.
    if (entry.id.isEmpty()) {
        setError(QStringLiteral("Backup failed."));
        return {};
    }
    return entry.localPath;
}

// Turns each entry into plain values, with the time as ISO text. The id is what deleteBackup
// takes, the path what restoreBackup takes.
QVariantList MobileBridge::backups()
{
    QVariantList out;
    for (const BackupManager::BackupEntry& e : BackupManager::instance().listBackups())
        out.append(QVariantMap{{QStringLiteral("id"), e.id},
                               {QStringLiteral("fileName"), e.fileName},
                               {QStringLiteral("path"), e.localPath},
                               {QStringLiteral("createdAt"), e.createdAt.toString(Qt::ISODate)},
                               {QStringLiteral("size"), e.sizeBytes},
                               {QStringLiteral("status"), e.status},
                               {QStringLiteral("verified"), e.verified}});
    return out;
}

bool MobileBridge::restoreBackup(const QString& path)
{
    const QString refusal = backupRefusal(QStringLiteral("edit"));
    if (!refusal.isEmpty()) {
        setError(refusal);
        return false;
    }
    if (path.trimmed().isEmpty()) {
        setError(QStringLiteral("Backup path is empty."));
        return false;
    }
    const QUrl url(path);
    // A file URL is turned into a path and any other text is used as it came.
    const QString file = url.isLocalFile() ? url.toLocalFile() : path;
    BackupManager& backups = BackupManager::instance();
    // The restore's end and progress reach this facade only for the restore it started.
    auto* told = new QObject(this);
    connect(&backups, &BackupManager::progressChanged, told,
            [this](int step, int total, const QString&) { emit longWriteProgress(QStringLiteral("restore"), step, total); });
    connect(&backups, &BackupManager::restoreFinished, told, [this, told](bool ok, const QString& message) {
        // Disconnected at once, because told lives on until the event loop deletes it and a later
        // restore could otherwise reach these handlers. A plain delete here would destroy the
        // context object of the lambda that is still running.
        QObject::disconnect(&BackupManager::instance(), nullptr, told, nullptr);
        told->deleteLater();
        // Set before the signal goes out, so a listener that asks for the error finds the reason.
        if (!ok)
            setError(message);
        emit longWriteFinished(QStringLiteral("restore"),
                               {{QStringLiteral("ok"), ok}, {QStringLiteral("message"), message}});
    });
    // Started only after both connections are made, so no early signal is missed. If it is
    // refused, told is deleted here, and the connections with it, so that the handlers do not
    // answer for another restore.
    if (!backups.startRestore(file)) {
        delete told;
        setError(backups.lastError());
        return false;
    }
    return true;
}

bool MobileBridge::deleteBackup(const QString& id)
{
    const QString refusal = backupRefusal(QStringLiteral("delete"));
    if (!refusal.isEmpty()) {
        setError(refusal);
        return false;
    }
    BackupManager& backups = BackupManager::instance();
    const bool ok = backups.deleteBackup(id);
    if (!ok)
        setError(backups.lastError());
    return ok;
}

QVariantMap MobileBridge::backupSettings() const
{
    const BackupManager::Settings s = BackupManager::instance().settings();
    return {{QStringLiteral("autoBackup"), s.autoBackup},       {QStringLiteral("frequency"), s.frequency},
            {QStringLiteral("backupTime"), s.backupTime},       {QStringLiteral("localEnabled"), s.localEnabled},
            {QStringLiteral("driveEnabled"), s.driveEnabled},   {QStringLiteral("keepLast"), s.keepLast},
            {QStringLiteral("driveConnected"), s.driveConnected}, {QStringLiteral("driveAccount"), s.driveAccount}};
}

bool MobileBridge::saveBackupSettings(const QVariantMap& settings)
{
    if (!RoleManager::instance().hasPermission(QStringLiteral("settings.edit"))) {
        setError(QStringLiteral("You do not have permission to change backup settings."));
        return false;
    }
    BackupManager& backups = BackupManager::instance();
    // Starts from the present settings and changes only the keys that were given. The checks below
    // look at the merged result, so a stored value that breaks them also stops the save until it
    // is corrected.
    BackupManager::Settings s = backups.settings();
    const auto given = [&settings](const char* key) { return settings.contains(QLatin1String(key)); };
    const auto value = [&settings](const char* key) { return settings.value(QLatin1String(key)); };
    if (given("autoBackup"))
        s.autoBackup = value("autoBackup").toBool();
    if (given("frequency"))
        s.frequency = value("frequency").toString().trimmed();
    if (given("backupTime"))
        s.backupTime = value("backupTime").toString().trimmed();
    if (given("localEnabled"))
        s.localEnabled = value("localEnabled").toBool();
    if (given("driveEnabled"))
        s.driveEnabled = value("driveEnabled").toBool();
    // Held between 1 and 100: 0, a negative number or unreadable text becomes 1, and 500 becomes
    // 100.
    if (given("keepLast"))
        s.keepLast = qBound(1, value("keepLast").toInt(), 100);
    // The scheduler knows only these two and skips every tick on a time it cannot read, so
    // anything else would leave automatic backups switched on and never taken.
    if (s.frequency != QLatin1String("Daily") && s.frequency != QLatin1String("Weekly")) {
        setError(QStringLiteral("Backup frequency must be Daily or Weekly."));
        return false;
    }
    // "23:45" passes; "24:10" and an empty text do not.
    if (!QTime::fromString(s.backupTime, QStringLiteral("HH:mm")).isValid()) {
        setError(QStringLiteral("Backup time must be a time of day written as HH:mm."));
        return false;
    }
    // The companion answers on return: it waits for the file to take them.
    if (!backups.waitForSettingsWrite(backups.saveSettings(s))) {
        setError(backups.lastError());
        return false;
    }
    // Reached only after the write has been confirmed, so an error left by an earlier call is not
    // mistaken for this one's.
    setError(QString());
    return true;
}

// The failure text travels in the map, and the shared error is left as it was.
QVariantMap MobileBridge::smsStatus()
{
    const SmsHelper::Status s = SmsHelper::fetchStatus();
    return {{QStringLiteral("ok"), s.ok},
            {QStringLiteral("balance"), s.balance},
            {QStringLiteral("enabled"), s.enabled},
            {QStringLiteral("sender_id"), s.senderId},
            {QStringLiteral("error"), s.ok ? QString() : s.error}};
}

bool MobileBridge::setSmsEnabled(bool enabled)
{
    // The switch is a shop setting kept on the server, for every device of the business.
    if (!RoleManager::instance().hasPermission(QStringLiteral("settings.edit"))) {
        setError(QStringLiteral("You do not have permission to change SMS settings."));
        return false;
    }
    QString error;
    // Nothing is kept on this side: if the call fails, the reason is passed on and no local state
    // has to be put back.
    if (!SmsHelper::setEnabled(enabled, &error)) {
        setError(error);
        return false;
    }
    setError(QString());
    return true;
}

bool MobileBridge::sendSms(const QString& number, const QString& message, const QString& refType,
                           const QString& refId)
{
    // Every message spends the shop's prepaid balance under the shop's name.
    if (!RoleManager::instance().hasPermission(QStringLiteral("sales.edit"))) {
        setError(QStringLiteral("You do not have permission to send SMS."));
        return false;
    }
    QString why;
    bool skipped = false;
    // refType and refId are passed through unread. A failure without a reason gets a general text,
    // so the screen has something to show.
    if (!SmsHelper::trySend(number, message, refType, refId, &why, &skipped)) {
        setError(why.isEmpty() ? QStringLiteral("SMS could not be sent.") : why);
        return false;
    }
    setError(QString());
    return true;
}

// Returns what SmsHelper reports for the run, with maxSend passed on unchanged. 0 is also the
// answer when the right is missing, and the error is set in that case.
int MobileBridge::sendDueReminderSms(int maxSend)
{
    // The same right the desktop's own reminder run needs.
    if (!RoleManager::instance().hasPermission(QStringLiteral("sales.edit"))) {
        setError(QStringLiteral("You do not have permission to send SMS."));
        return 0;
    }
    return SmsHelper::sendPendingDueReminders(maxSend);
}
