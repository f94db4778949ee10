#pragma once

#include "ui/guidecoach.h"

#include <QList>
#include <QPointer>
#include <QWidget>

class QListWidget;
class QStackedWidget;

// The widgets the Backup & Restore tour points at. Missing ones stay null; their steps
// then light up nothing.
struct BackupTourTargets
{
    QPointer<QListWidget> navList;
    QPointer<QStackedWidget> stack;
    // Backup sub-page
    QPointer<QWidget> lblLastBackup, chkLocalBackup, chkCloudBackup, btnBackupNow, btnTestBackup, lblDriveAccount,
        btnConnectDrive, btnDisconnectDrive;
    // Sync sub-page
    QPointer<QWidget> lblSyncStatus, lblSyncQueue, btnSyncNow;
    // Restore and History sub-pages
    QPointer<QWidget> tblRestore, btnRestore, tblHistory, btnHistView, btnHistRestore, btnHistDownload, btnHistDelete;
    // Settings sub-page
    QPointer<QWidget> chkAutoBackup, cmbFrequency, timeBackup, spinKeep, chkLocal, chkDrive, btnSaveSettings;
};

namespace BackupTour {

// The walk through the page: explains, never presses. Four steps wait until the user
// opens the named sub-page from the left menu (stack pages 1 to 4).
QList<CoachStep> steps(const BackupTourTargets& t);

// Shows the Backup sub-page, runs the tour over the page's window and returns when the
// tour is over. Does nothing without the menu or the stack.
void runBackupGuide(QWidget* page, const BackupTourTargets& t);

} // namespace BackupTour
