/*
 * Moves backup packages to and from Google Drive through one shared client, and keeps the saved
 * settings in step with the account's connection state. An upload is followed by a clean-up of
 * older remote packages. A download goes to a temporary file that must pass verifyBackup before it
 * takes the target's name. Failures of the connect, upload, list and download calls are left in
 * m_lastError, while clean-up failures are only logged.
 */
#include "backup/backupmanager.h"

#include "backup/googledriveclient.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <filesystem>
#include <system_error>

namespace {

GoogleDriveClient& drive()
{
    return GoogleDriveClient::instance();
}

// Either test is enough, so any .zip is listed as a package. pruneDriveBackups is stricter and
// deletes only names that start with the regular backup prefix.
bool isPackageName(const QString& name)
{
    return name.contains(QLatin1String("Morvex_Backup"), Qt::CaseInsensitive)
           || name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive);
}

} // namespace

bool BackupManager::isDriveConnected() const
{
    return drive().isConnected();
}

QString BackupManager::driveAccountEmail() const
{
    return drive().accountEmail();
}

QString BackupManager::driveFolderName() const
{
    return drive().folderName();
}

bool BackupManager::connectGoogleDrive()
{
    // A copy is edited and saved whole, so the other settings keep their values.
    Settings s = m_settings;
    if (drive().connectAccount(nullptr)) {
        s.driveConnected = true;
        s.driveAccount = drive().accountEmail();
        s.driveFolderId = drive().folderId();
        saveSettings(s);
        emit driveConnectionChanged(true);
        return true;
    }
    m_lastError = drive().lastError();
    // Only the flag is cleared: the account and folder from an earlier connection stay in the
    // settings, unlike after disconnectGoogleDrive.
    s.driveConnected = false;
    saveSettings(s);
    emit driveConnectionChanged(false);
    return false;
}

bool BackupManager::connectGoogleDriveWithRetry()
{
    const bool ok = connectGoogleDrive();
    if (ok)
        qDebug() << "✓ Google Drive connected successfully";
    else
        qWarning().noquote() << "Google Drive connection failed:" << m_lastError;
    return ok;
}

void BackupManager::disconnectGoogleDrive()
{
    drive().disconnectAccount();
    Settings s = m_settings;
    s.driveConnected = false;
    s.driveAccount.clear();
    s.driveFolderId.clear();
    saveSettings(s);
    emit driveConnectionChanged(false);
}

// driveFileIdOut may be null and is written only on success, so a caller's empty id stays empty
// when the upload fails.
bool BackupManager::uploadToDrive(const QString& localFilePath, QString* driveFileIdOut)
{
    if (!drive().isConnected()) {
        m_lastError = QStringLiteral("Google Drive is not connected.");
        return false;
    }
    const QString remoteName = QFileInfo(localFilePath).fileName();
    QString fileId;
    if (!drive().uploadFile(localFilePath, remoteName, &fileId)) {
        m_lastError = drive().lastError();
        qWarning().noquote() << "Google Drive upload failed:" << m_lastError;
        return false;
    }
    if (driveFileIdOut)
        *driveFileIdOut = fileId;
    qDebug().noquote() << "✓ File uploaded to Google Drive:" << remoteName;
    pruneDriveBackups(fileId);
    return true;
}

// One package a day would fill the account's Drive in weeks; as locally, only the newest
// keepLast regular backups stay (0 keeps all). A failed clean-up leaves the upload good.
void BackupManager::pruneDriveBackups(const QString& keepId)
{
    const int keep = m_settings.keepLast;
    // The default of keeping everything applies to negative values as well as 0.
    if (keep <= 0)
        return;
    const QList<GoogleDriveClient::FileInfo> files = drive().listBackupFiles();
    // An empty list can mean no files or a failed request; only the client's error text tells them
    // apart.
    if (files.isEmpty()) {
        if (!drive().lastError().isEmpty())
            qWarning().noquote() << "Google Drive clean-up skipped:" << drive().lastError();
        return;
    }
    int kept = 0;
    for (const GoogleDriveClient::FileInfo& f : files) {
        if (!f.name.startsWith(QLatin1String("Morvex_Backup_"), Qt::CaseInsensitive))
            continue;
        // The count follows the order of the list, which must therefore be newest first. With keep
        // = 3 and files A to E, D and E are deleted. If keepId is E, it stays as a fourth.
        if (f.id == keepId || kept < keep) {
            ++kept;
            continue;
        }
        if (!drive().deleteFile(f.id))
            qWarning().noquote() << "Google Drive clean-up failed for" << f.name << ":" << drive().lastError();
    }
}

QList<BackupManager::BackupEntry> BackupManager::listDriveBackups()
{
    QList<BackupEntry> entries;
    if (!drive().isConnected())
        return entries;
    const QList<GoogleDriveClient::FileInfo> files = drive().listBackupFiles();
    if (files.isEmpty() && !drive().lastError().isEmpty())
        m_lastError = drive().lastError();
    for (const GoogleDriveClient::FileInfo& f : files) {
        if (!isPackageName(f.name))
            continue;
        BackupEntry e;
        // The id is Drive's file id, while a local entry uses its file name without the extension.
        e.id = f.id;
        e.fileName = f.name;
        e.driveFileId = f.id;
        e.createdAt = f.modifiedTime.toLocalTime();
        e.sizeBytes = f.size;
        e.location = QStringLiteral("Google Drive");
        // Set from the listing alone; the content is checked when downloadFromDrive fetches the
        // file.
        e.status = QStringLiteral("Verified");
        e.backupType = QStringLiteral("Full Backup");
        e.verified = true;
        entries.append(e);
    }
    return entries;
}

bool BackupManager::downloadFromDrive(const QString& driveFileId, const QString& localDestPath)
{
    if (!drive().isConnected()) {
        m_lastError = QStringLiteral("Google Drive is not connected.");
        return false;
    }
    QDir().mkpath(QFileInfo(localDestPath).absolutePath());
    // The download lands beside the target and replaces it only once it is a verified
    // backup, so a failed or bad download never costs a good file of that name.
    QTemporaryFile part(localDestPath + QStringLiteral(".XXXXXX.part"));
    if (!part.open()) {
        m_lastError = QStringLiteral("Cannot write download target: ") + localDestPath;
        return false;
    }
    const QString partPath = part.fileName();
    // Closing keeps the file and its name, so the client can write to it by path. On a failed
    // return the QTemporaryFile destructor deletes it.
    part.close();
    if (!drive().downloadFile(driveFileId, partPath)) {
        m_lastError = drive().lastError();
        qWarning().noquote() << "Google Drive download failed:" << m_lastError;
        return false;
    }
    if (!verifyBackup(partPath)) {
        m_lastError = QStringLiteral("Downloaded file is not a valid backup: ") + m_lastError;
        return false;
    }
    std::error_code error;
    // std::filesystem::rename replaces an existing target, which QFile::rename refuses to do. The
    // part file sits in the same folder, so no copy between volumes is needed, and the UTF-16 path
    // keeps non-Latin names intact.
    std::filesystem::rename(std::filesystem::path(partPath.toStdU16String()),
                            std::filesystem::path(localDestPath.toStdU16String()), error);
    if (error) {
        m_lastError = QStringLiteral("Cannot save the downloaded file as %1: %2")
                          .arg(QDir::toNativeSeparators(localDestPath), QString::fromStdString(error.message()));
        return false;
    }
    qDebug() << "✓ File downloaded from Google Drive";
    return true;
}
