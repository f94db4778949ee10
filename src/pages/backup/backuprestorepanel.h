#pragma once

#include "backup/backupmanager.h"

#include <QDateTime>

#include <optional>
#include <QList>
#include <QPointer>
#include <QWidget>

class QDialog;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

// The "Restore Backup" sub-page: every restorable backup (the local history and the copies
// on Google Drive that the history does not know), restore of the checked one, restore of
// a file picked from disk, and the box that resumes cloud sync after a restore.
class BackupRestorePanel : public QWidget
{
    Q_OBJECT

public:
    explicit BackupRestorePanel(QWidget* parent = nullptr);

    bool isBusy() const { return m_busy; }

    // The local file name a Drive backup is downloaded under: the last component of its
    // Drive name, "drive_<first 12 characters of its id>.zip" for an empty name, and empty
    // (refused) when that component is empty, "." or "..".
    static QString driveDownloadName(const QString& driveName, const QString& driveFileId);
    // What the user is told when a restore has finished, and before cloud sync resumes
    // after one: the cloud keeps the records made after the backup, and they come back;
    // what this device had not sent yet is off it now, kept in the safety package named.
    static QString restoreFinishedText(const BackupManager::RestoreReport& report);
    static QString resumeCloudSyncWarningText();
    // The question before a restore, in the machine's language: the backup's date, size and
    // business (or, for one that names none, the shop it holds), what of this device's
    // unsent changes the restore takes off it, and where the safety package goes.
    static QString confirmationText(const QString& dateText, const QString& sizeText,
                                    const BackupManager::PackageFacts& facts);

    QTableWidget* restoreTable() const { return tblRestore; }
    QPushButton* restoreButton() const { return btnRestore; }
    QPushButton* uploadRestoreButton() const { return btnUploadRestore; }
    QPushButton* resumeButton() const { return btnResumeSync; }
    QFrame* holdBox() const { return restoreHoldBox; }
    QFrame* progressBox() const { return restoreProgressBox; }
    QLabel* progressLabel() const { return lblRestoreMsg; }
    // The modal card shown while a restore runs (null when none runs): the whole window
    // takes no input meanwhile.
    QDialog* restoreModal() const { return m_restoreModal; }

    // Number of Google Drive listings made so far (each one is a network round trip).
    int driveListings() const { return m_driveListings; }

public slots:
    // Rebuilds the table and the hold box. Google Drive is listed only while the panel is
    // shown and its last listing is not known; otherwise the kept listing is used.
    void refresh();
    // Lists Google Drive again on the next refresh, or now when the panel is shown.
    void reloadDriveList();
    void setBusy(bool busy);

    void onRestoreSelected();
    void onUploadAndRestore();
    // Checks the row of backup `id` (and only it) and restores it as if the user had.
    void restoreBackupWithId(const QString& id);
    void restoreFromPath(const QString& path, const QString& dateText, const QString& sizeText);
    void onRestoreProgress(int step, int total, const QString& text);
    void onRestoreFinished(bool ok, const QString& message);
    void onResumeCloudSync();
    // The end of the service's look into a package picked for restore.
    void onDescribeFinished(const QString& path);

signals:
    void busyChanged(bool busy);
    // Everything on the page should be read again (the history changed, data was restored).
    void refreshAllRequested();
    // A restored file was added to the history.
    void historyChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void requestRefreshAll();
    void startWaiting(const QString& text);
    void stopWaiting();
    // The end of the picked file's import, which the service runs off this thread.
    void onImportFinished(bool ok, const QString& backupId, const QString& message);
    void showImportRefusal(const QString& message);
    void closeRestoreModal();
    // Asks before the restore of `path` with what is known of it, and starts it on Yes.
    void confirmRestore(const QString& path, const QString& dateText, const QString& sizeText,
                        const BackupManager::PackageFacts& facts);
    // Tells why the package may not be restored here; nothing is asked or started.
    void refuseRestore(const BackupManager::PackageFacts& facts);

    QTableWidget* tblRestore = nullptr;
    QFrame* restoreHoldBox = nullptr;
    QPushButton* btnRestore = nullptr;
    QPushButton* btnUploadRestore = nullptr;
    QPushButton* btnResumeSync = nullptr;
    QFrame* restoreProgressBox = nullptr;
    QProgressBar* progressRestore = nullptr;
    QLabel* lblRestoreMsg = nullptr;
    QPointer<QDialog> m_restoreModal;
    QLabel* m_modalText = nullptr;
    QProgressBar* m_modalBar = nullptr;

    bool m_busy = false;
    // An import started here is under way.
    bool m_importing = false;
    // The package being looked into before its confirmation, with its row's texts.
    struct Describing
    {
        QString path;
        QString dateText;
        QString sizeText;
    };
    std::optional<Describing> m_describing;
    bool m_driveListValid = false;
    // The checked row was chosen by the refresh (the newest), not by the user.
    bool m_checkIsDefault = true;
    QList<BackupManager::BackupEntry> m_driveList;
    QString m_driveError;
    QDateTime m_lastDriveWarning;
    int m_driveListings = 0;
};
