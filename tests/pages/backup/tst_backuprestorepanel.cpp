// The Restore and History sub-panels of the Backup & Restore page: the restorable list and
// its one check mark, the refusals before a restore, a full restore started from History
// with the sync hold it leaves, and History's details, copy and delete.

#include "backuppanelfixture.h"

#include "data/databasemanager.h"
#include "data/settings/restorehold.h"
#include "pages/backup/backuphistorypanel.h"
#include "pages/backup/backuprestorepanel.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>

#include <memory>

using namespace BackupPanelFixture;

namespace {

// Gives the first checked row, or -1 when there is none. The null test is needed for the
// placeholder row of an empty list, which holds a widget spanning the columns and may have no
// item.
int checkedRow(QTableWidget* table)
{
    for (int r = 0; r < table->rowCount(); ++r) {
        if (table->item(r, 0) && table->item(r, 0)->checkState() == Qt::Checked)
            return r;
    }
    return -1;
}

// The id is kept in the user data of the first column, not in its visible text. The row must
// belong to a backup: there is no null check here.
QString idAt(QTableWidget* table, int row)
{
    return table->item(row, 0)->data(Qt::UserRole).toString();
}

// A file that is missing or cannot be opened gives empty bytes, so comparing the result with known
// content also checks that the file exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// Unlike the in-page tests, these cases build the two panels directly, so connections that the
// page would make are made by the case where it needs them. The service is a single shared
// instance, and entries are recorded before a panel is built because the panel reads the list in
// its constructor.
class TstBackupRestorePanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void emptyListShowsOneRowAndNothingToRestore();
    void oneCheckMarkThatFollowsItsBackup();
    void refusalsBeforeTheConfirmation_data();
    void refusalsBeforeTheConfirmation();
    void declinedConfirmationLeavesNothingRunning();
    void rejectedUploadIsReported();
    void anUploadIsCheckedOffTheWindowThread();
    void statusBadges_data();
    void statusBadges();
    void driveDownloadNames_data();
    void driveDownloadNames();
    void restoreFromHistoryHoldsSyncUntilResumed();

    void historyRowsAndDetails();
    void historyWithoutSelection();
    void historyCopy_data();
    void historyCopy();
    void historyDelete_data();
    void historyDelete();

private:
    // The settings, database and folders of one case; renewed for each.
    std::unique_ptr<TestEnvironment> m_env;
    // Backup files laid out by hand. The folder lies inside the environment's, so it is declared
    // after m_env and released before it.
    std::unique_ptr<QTemporaryDir> m_files;
};

void TstBackupRestorePanel::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(TestEnvironment::openDatabase());
    // The path comes from m_env, which therefore has to exist already.
    m_files = std::make_unique<QTemporaryDir>(m_env->path(QStringLiteral("files_XXXXXX")));
    signInAs(QStringLiteral("owner"));
}

void TstBackupRestorePanel::cleanup()
{
    // The hold is taken off while the environment is still there, after which the files go before
    // the folder that contains them.
    RestoreHold::set(false);
    m_files.reset();
    m_env.reset();
}

void TstBackupRestorePanel::emptyListShowsOneRowAndNothingToRestore()
{
    BackupRestorePanel panel;
    QTableWidget* table = panel.restoreTable();
    // An empty list still has one row: a placeholder across all five columns. A row count of 1
    // therefore does not by itself mean that there is a backup.
    QCOMPARE(table->rowCount(), 1);
    QVERIFY(table->cellWidget(0, 0));
    QCOMPARE(table->cellWidget(0, 0)->objectName(), QStringLiteral("emptyState"));
    QCOMPARE(table->columnSpan(0, 0), 5);
    // The panel was never shown, so isVisible() would be false in any case; isVisibleTo() tells
    // whether the box would appear along with the panel.
    QVERIFY(!panel.holdBox()->isVisibleTo(&panel));

    Dialogs::ScriptedHandler dialogs;
    panel.restoreButton()->click();
    // Having nothing to restore is told in a toast on the page, without a pop-up.
    QCOMPARE(lastToast(&panel), QStringLiteral("Please select a backup to restore."));
    QCOMPARE(dialogs.requests().size(), 0);
}

void TstBackupRestorePanel::oneCheckMarkThatFollowsItsBackup()
{
    // Recorded 60 and 5 minutes back: the newer one is listed first and is checked from the start.
    recordEntry(m_files->path(), QStringLiteral("older"), 60);
    recordEntry(m_files->path(), QStringLiteral("newer"), 5);
    BackupRestorePanel panel;
    QTableWidget* table = panel.restoreTable();
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(idAt(table, 0), QStringLiteral("newer"));
    QCOMPARE(checkedRow(table), 0);

    // Clicking another row's cell moves the one check mark there.
    emit table->cellClicked(1, 2);
    // Both rows are looked at: the new row takes the mark and the old one gives it up, since
    // checkedRow() alone would not notice a second mark further down.
    QCOMPARE(checkedRow(table), 1);
    QCOMPARE(table->item(0, 0)->checkState(), Qt::Unchecked);

    // A refresh fills the table again, so the mark has to be found by backup id and not by row
    // number.
    panel.refresh();
    QCOMPARE(idAt(table, checkedRow(table)), QStringLiteral("older"));

    // When the checked backup is gone the mark does not jump to the one that is left. The result
    // is -1, and the user has to choose again before anything can be restored.
    QVERIFY(BackupManager::instance().deleteBackup(QStringLiteral("older")));
    panel.refresh();
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(checkedRow(table), -1);
}

// Each row is refused before the confirmation, either by a toast or by a box; the empty column is
// the one that must stay silent.
void TstBackupRestorePanel::refusalsBeforeTheConfirmation_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("withFile");
    QTest::addColumn<QString>("driveId");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("box");
    QTest::newRow("file gone, no Drive copy") << "owner" << false << "" << "Backup file is not available locally." << "";
    QTest::newRow("Drive copy, Drive not connected")
        << "owner" << false << "1AbCdEfGhIjKlMnOp" << "This backup is on Google Drive. Please connect Google Drive first."
        << "";
    // The file is there, so the missing right alone is the reason for this refusal.
    QTest::newRow("no right to restore") << "cashier" << true << "" << "" << "Permission denied";
}

void TstBackupRestorePanel::refusalsBeforeTheConfirmation()
{
    QFETCH(QString, role);
    QFETCH(bool, withFile);
    QFETCH(QString, driveId);
    QFETCH(QString, toast);
    QFETCH(QString, box);
    // Without the file the entry still carries its local path and size, as when a backup was
    // removed from the disk behind the history's back.
    BackupManager::BackupEntry e = recordEntry(m_files->path(), QStringLiteral("b1"), 5, withFile);
    if (!driveId.isEmpty()) {
        // recordEntry() cannot set a Drive id, so the entry is taken out and recorded again with
        // one.
        QVERIFY(BackupManager::instance().deleteBackup(e.id));
        e.driveFileId = driveId;
        BackupManager::instance().recordHistory(e);
    }
    signInAs(role);
    BackupRestorePanel panel;
    Dialogs::ScriptedHandler dialogs;
    panel.onRestoreSelected();
    // lastToast() gives an empty string when there is no toast, so this line checks both the
    // wording and the silence.
    QCOMPARE(lastToast(&panel), toast);
    QCOMPARE(dialogs.last().title, box);
    // A refusal must leave neither the busy state nor the progress box behind, or the buttons
    // would stay locked with nothing running.
    QVERIFY(!panel.isBusy());
    QVERIFY(!panel.progressBox()->isVisibleTo(&panel));
}

void TstBackupRestorePanel::declinedConfirmationLeavesNothingRunning()
{
    recordEntry(m_files->path(), QStringLiteral("b1"), 5);
    BackupRestorePanel panel;
    // Watches the service itself: a restore that had been started in spite of the answer would
    // report its end here.
    QSignalSpy finished(&BackupManager::instance(), &BackupManager::restoreFinished);
    Dialogs::ScriptedHandler dialogs;
    dialogs.answerButton(QMessageBox::Cancel);
    panel.onRestoreSelected();
    QCOMPARE(dialogs.last().title, QStringLiteral("Confirm Restore"));
    // The size comes from the 12 bytes that recordEntry() writes by default.
    QVERIFY(dialogs.last().text.contains(QStringLiteral("Backup Size: 12 B")));
    // Cancel is the default button, so pressing Enter does not start a restore.
    QCOMPARE(dialogs.last().defaultButton, QMessageBox::Cancel);
    QVERIFY(!panel.isBusy());
    QVERIFY(!panel.progressBox()->isVisibleTo(&panel));

    // While another action runs nothing starts at all.
    panel.setBusy(true);
    panel.onRestoreSelected();
    panel.onUploadAndRestore();
    // Still the one question from before: neither the restore nor the upload opened a dialog while
    // the panel was busy.
    QCOMPARE(dialogs.requests().size(), 1);
    QVERIFY(!panel.restoreButton()->isEnabled());
    QCOMPARE(finished.count(), 0);
}

// A two-byte file is picked. The refusal has to say why, and it must leave no entry in the list
// and nothing running.
void TstBackupRestorePanel::rejectedUploadIsReported()
{
    const QString picked = m_files->filePath(QStringLiteral("tiny.zip"));
    {
        // The inner block closes the file, which writes its bytes to the disk before the panel
        // reads it.
        QFile f(picked);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("PK");
    }
    BackupRestorePanel panel;
    Dialogs::ScriptedHandler dialogs;
    dialogs.answerText(picked);
    panel.uploadRestoreButton()->click();
    QCOMPARE(dialogs.requests().first().title, QStringLiteral("Select Backup File to Restore"));
    QCOMPARE(dialogs.last().title, QStringLiteral("Invalid Backup File"));
    QVERIFY(dialogs.last().text.contains(QStringLiteral("The selected file is empty or too small to be a backup.")));
    QVERIFY(!panel.isBusy());
    QVERIFY(!panel.progressBox()->isVisibleTo(&panel));
    QVERIFY(BackupManager::instance().listBackups().isEmpty());
}

// The picked file is unpacked, checked and stored on the service's worker: the click returns
// with the panel busy and nothing asked yet; the restore is offered once the stored copy is
// listed, and declining it leaves the copy in the list and nothing running.
void TstBackupRestorePanel::anUploadIsCheckedOffTheWindowThread()
{
    // The upload is unpacked and checked, so the picked file has to be a copy of a real backup;
    // bytes laid out by hand would be refused.
    BackupManager& backup = BackupManager::instance();
    const BackupManager::BackupEntry made = backup.createBackup(false);
    QVERIFY2(!made.id.isEmpty(), qPrintable(backup.lastError()));
    const QString picked = m_files->filePath(QStringLiteral("picked.zip"));
    QVERIFY(QFile::copy(made.localPath, picked));
    BackupRestorePanel panel;
    Dialogs::ScriptedHandler dialogs;
    dialogs.answerText(picked);
    // Answers are used by kind: the file dialog takes the path, and the later question takes
    // Cancel, although both are queued before the click.
    dialogs.answerButton(QMessageBox::Cancel);
    panel.uploadRestoreButton()->click();
    // Only the file dialog has been shown so far; the question must wait for the worker.
    QCOMPARE(dialogs.requests().size(), 1);
    QVERIFY(panel.isBusy());
    QVERIFY(!panel.uploadRestoreButton()->isEnabled());
    QVERIFY(backup.isImportRunning());
    // The second request is the confirmation, which comes once the worker's result has reached the
    // panel through the event loop.
    QTRY_COMPARE_WITH_TIMEOUT(dialogs.requests().size(), 2, 30000);
    QCOMPARE(dialogs.last().title, QStringLiteral("Confirm Restore"));
    QVERIFY(!panel.isBusy());
    QVERIFY(!backup.isImportRunning());
    // The newest entry is first, so this is the uploaded copy and not the backup it was made from.
    const BackupManager::BackupEntry stored = backup.listBackups().first();
    QCOMPARE(stored.backupType, QStringLiteral("Uploaded Backup"));
    // The service keeps a copy of its own, so the restore does not depend on the picked file
    // staying where it was.
    QVERIFY(stored.localPath != picked);
    QVERIFY(!panel.progressBox()->isVisibleTo(&panel));
}

// Much the same rows as for the kit's badge, here taken through recorded entries to the text of
// the table cells, so that both lists are held to the one order of rules.
void TstBackupRestorePanel::statusBadges_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("verified");
    QTest::addColumn<QString>("badge");
    QTest::newRow("verification wins") << "Failed" << true << "✓ Success";
    QTest::newRow("unverified success is neutral") << "Success" << false << "● Success";
    QTest::newRow("fail inside a word, any case") << "UPLOADFAILURE" << false << "✕ Failed";
    QTest::newRow("pending before drive") << "Pending drive" << false << "⏳ Pending";
    QTest::newRow("drive") << "On Drive" << false << "☁ Cloud";
}

void TstBackupRestorePanel::statusBadges()
{
    QFETCH(QString, status);
    QFETCH(bool, verified);
    QFETCH(QString, badge);
    BackupManager::BackupEntry e = recordEntry(m_files->path(), QStringLiteral("b1"), 5);
    // The entry is recorded a second time with the row's status, before the panels are built and
    // read the list.
    QVERIFY(BackupManager::instance().deleteBackup(e.id));
    e.status = status;
    e.verified = verified;
    BackupManager::instance().recordHistory(e);
    BackupRestorePanel restore;
    BackupHistoryPanel history;
    // The badge text stands in column 4 of both tables.
    QCOMPARE(restore.restoreTable()->item(0, 4)->text(), badge);
    QCOMPARE(history.historyTable()->item(0, 4)->text(), badge);
}

void TstBackupRestorePanel::driveDownloadNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // The name is what follows the last separator, of either kind: "a/b\Morvex_Backup_2.zip" gives
    // "Morvex_Backup_2.zip", so a name from Drive cannot lead to another folder.
    QTest::newRow("plain") << "Morvex_Backup_1.zip" << "Morvex_Backup_1.zip";
    QTest::newRow("folders") << "a/b\\Morvex_Backup_2.zip" << "Morvex_Backup_2.zip";
    // Only a wholly empty name gets a substitute, made of "drive_", the first 12 characters of the
    // id and ".zip".
    QTest::newRow("empty name") << "" << "drive_1AbCdEfGhIjK.zip";
    // Here a name was given but nothing usable is left of it; the result is empty, with no
    // substitute. The same goes for "." and "..", which name folders.
    QTest::newRow("trailing separator") << "backups/" << "";
    QTest::newRow("dot") << "x/." << "";
    QTest::newRow("dot dot") << ".." << "";
}

void TstBackupRestorePanel::driveDownloadNames()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    QCOMPARE(BackupRestorePanel::driveDownloadName(name, QStringLiteral("1AbCdEfGhIjKlMnOp")), expected);
}

// The longest path through both panels: History starts the restore, the card holds the window
// until the end, the end leaves the sync hold on, and only a confirmed resume takes it off.
void TstBackupRestorePanel::restoreFromHistoryHoldsSyncUntilResumed()
{
    BackupManager& backup = BackupManager::instance();
    const BackupManager::BackupEntry taken = backup.createBackup(false);
    QVERIFY2(!taken.id.isEmpty(), qPrintable(backup.lastError()));

    BackupRestorePanel restore;
    BackupHistoryPanel history;
    // History does not restore by itself: it passes the chosen backup to this panel and asks, by a
    // signal, for the Restore page to be shown.
    history.setRestorePanel(&restore);
    // The page routes the service's restore reports to the panel; here the test does.
    connect(&backup, &BackupManager::progressChanged, &restore, &BackupRestorePanel::onRestoreProgress);
    // Without this connection the panel would never hear of the end, and would stay busy with its
    // card open.
    connect(&backup, &BackupManager::restoreFinished, &restore, &BackupRestorePanel::onRestoreFinished);
    QSignalSpy shown(&history, &BackupHistoryPanel::showRestorePageRequested);
    // Shown for real, so that isVisible() can be used on the boxes below.
    restore.show();
    QVERIFY(!restore.holdBox()->isVisible());

    Dialogs::ScriptedHandler dialogs;
    dialogs.answerButton(QMessageBox::Yes);
    // Row 0 is the only backup, and the restore button works on the current row.
    history.historyTable()->setCurrentCell(0, 0);
    history.restoreButton()->click();
    QCOMPARE(shown.count(), 1);
    QCOMPARE(dialogs.last().title, QStringLiteral("Confirm Restore"));
    // The click has returned with the restore under way: the question is answered, and the panel
    // is busy with its progress box open.
    QVERIFY(restore.isBusy());
    QVERIFY(restore.progressBox()->isVisible());
    // The window takes no input until the restore ends: a card over it that cannot be closed.
    QPointer<QDialog> modal = restore.restoreModal();
    QVERIFY(modal);
    QVERIFY(modal->isVisible());
    QCOMPARE(QApplication::activeModalWidget(), modal.data());
    // Both ways of dismissing a dialog are tried, reject() as the Escape key does and close() as
    // the window's button does; the card has to stay open after each.
    modal->reject();
    QVERIFY(!modal->close());
    QVERIFY(modal->isVisible());
    // The card shows the steps as they come.
    auto shownSteps = std::make_shared<QStringList>();
    // Slots run in the order they were connected. The panel's own came first, so the label already
    // shows the new step when it is read here. The QPointer turns null once the card is deleted,
    // which the test inside relies on.
    const QMetaObject::Connection watching = connect(&backup, &BackupManager::progressChanged, this, [shownSteps, modal] {
        if (modal)
            *shownSteps << modal->findChild<QLabel*>()->text();
    });

    QTRY_COMPARE_WITH_TIMEOUT(restore.progressLabel()->text(), QStringLiteral("✅  Restore Completed"), 60000);
    // The watcher is taken off before the rest of the case, where the steps no longer matter.
    disconnect(watching);
    // The panel lets go of the card at once, but the dialog itself may be deleted only when the
    // event loop runs again, so its disappearance is waited for.
    QVERIFY(!restore.restoreModal());
    QTRY_VERIFY(!modal);
    // The present data is backed up before it is replaced, and that step has to be seen on the
    // card.
    QVERIFY2(shownSteps->contains(QStringLiteral("💾 Creating Safety Backup")), qPrintable(shownSteps->join(u'|')));
    QVERIFY(!restore.isBusy());
    // The end of the restore does not resume syncing: the hold is on, and the box that offers to
    // lift it is in view.
    QVERIFY(RestoreHold::isActive());
    QVERIFY(restore.holdBox()->isVisible());
    QVERIFY(toasts(&restore).contains(
        QStringLiteral("Restore complete. Cloud sync is paused. Please restart the application.")));
    // The end is said in a box too, and it says the cloud's later records come back.
    QCOMPARE(dialogs.last().title, QStringLiteral("Restore Finished"));
    QVERIFY(dialogs.last().text.startsWith(QStringLiteral("The restore has finished")));
    QVERIFY(dialogs.last().text.contains(QStringLiteral("they come back to this device when you choose")));

    // Refused once: nothing resumes.
    dialogs.answerButton(QMessageBox::Cancel);
    restore.resumeButton()->click();
    QCOMPARE(dialogs.last().title, QStringLiteral("Resume Cloud Sync"));
    QVERIFY(dialogs.last().text.startsWith(
        QStringLiteral("Every record that reached the cloud after this backup was made will come back to this device")));
    // Asking is not enough: after Cancel the hold is still on.
    QVERIFY(RestoreHold::isActive());

    dialogs.answerButton(QMessageBox::Yes);
    restore.resumeButton()->click();
    QCOMPARE(dialogs.last().title, QStringLiteral("Resume Cloud Sync"));
    // After Yes the hold is gone and its box with it, without the panel being built anew.
    QVERIFY(!RestoreHold::isActive());
    QVERIFY(!restore.holdBox()->isVisible());
}

// The table gives the type in short as "Full" while the details spell out "Full Backup"; the id
// sits in column 5, which is hidden from the user but read by the code.
void TstBackupRestorePanel::historyRowsAndDetails()
{
    BackupManager::BackupEntry e = recordEntry(m_files->path(), QStringLiteral("h1"), 5);
    BackupHistoryPanel history;
    QTableWidget* table = history.historyTable();
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("Full"));
    QVERIFY(table->isColumnHidden(5));
    QCOMPARE(table->item(0, 5)->text(), QStringLiteral("h1"));

    Dialogs::ScriptedHandler dialogs;
    table->setCurrentCell(0, 0);
    history.viewButton()->click();
    QCOMPARE(dialogs.last().title, QStringLiteral("Backup Details"));
    QVERIFY(dialogs.last().text.contains(QStringLiteral("Type: Full Backup")));
    // A verified entry is described as verified, although the status recorded with it is
    // "Success".
    QVERIFY(dialogs.last().text.contains(QStringLiteral("Status: ✓ Verified")));
    QVERIFY(dialogs.last().text.contains(QStringLiteral("Name: h1.zip")));
}

// The placeholder can be made the current row, yet it stands for no backup. Viewing, copying and
// deleting then do nothing, and only restoring tells the user to select one first.
void TstBackupRestorePanel::historyWithoutSelection()
{
    BackupHistoryPanel history;
    QTableWidget* table = history.historyTable();
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->cellWidget(0, 0)->objectName(), QStringLiteral("emptyState"));
    table->setCurrentCell(0, 0);
    Dialogs::ScriptedHandler dialogs;
    history.viewButton()->click();
    history.downloadButton()->click();
    history.deleteButton()->click();
    QCOMPARE(dialogs.requests().size(), 0);
    history.restoreButton()->click();
    QCOMPARE(lastToast(&history), QStringLiteral("Select a backup from the list first."));
}

void TstBackupRestorePanel::historyCopy_data()
{
    QTest::addColumn<bool>("ontoItself");
    // The target exists already in both rows. QFile::copy() does not replace an existing file, so
    // the first row also checks that the older one is really overwritten.
    QTest::newRow("over another file") << false;
    QTest::newRow("onto the backup itself") << true;
}

// Each outcome is checked by the bytes of both files, not just by the toast: the backup has to
// keep its content whichever place is picked.
void TstBackupRestorePanel::historyCopy()
{
    QFETCH(bool, ontoItself);
    const BackupManager::BackupEntry e = recordEntry(m_files->path(), QStringLiteral("h1"), 5, true, "the-backup");
    const QString other = m_files->filePath(QStringLiteral("copy.zip"));
    {
        QFile f(other);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("something older");
    }
    BackupHistoryPanel history;
    history.historyTable()->setCurrentCell(0, 0);
    Dialogs::ScriptedHandler dialogs;
    // The second row picks the backup's own path, as a user can do in the dialog.
    dialogs.answerText(ontoItself ? e.localPath : other);
    history.downloadButton()->click();
    QCOMPARE(dialogs.last().title, QStringLiteral("Save Backup As"));
    // The backup's own name, offered in the user's Downloads folder.
    QCOMPARE(dialogs.last().value,
             QDir(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation)).filePath(QStringLiteral("h1.zip")));
    // Matters most when the target is the backup itself: clearing the target before copying would
    // destroy the only copy.
    QCOMPARE(readAll(e.localPath), QByteArray("the-backup"));
    if (ontoItself) {
        QCOMPARE(lastToast(&history), QStringLiteral("That is the backup file itself. Choose another place for the copy."));
        // The refused copy has not touched the other file either.
        QCOMPARE(readAll(other), QByteArray("something older"));
    } else {
        QCOMPARE(lastToast(&history), QStringLiteral("Backup saved to %1").arg(other));
        QCOMPARE(readAll(other), QByteArray("the-backup"));
    }
}

// The answer is carried as a plain int and turned back into a button in historyDelete(), which
// spares registering the enum as a test data type.
void TstBackupRestorePanel::historyDelete_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("deleted");
    QTest::newRow("confirmed") << "owner" << int(QMessageBox::Yes) << true;
    QTest::newRow("declined") << "owner" << int(QMessageBox::No) << false;
    // Yes is queued here as well, so it is the missing right, and not the answer, that keeps the
    // backup.
    QTest::newRow("no right to delete") << "cashier" << int(QMessageBox::Yes) << false;
}

void TstBackupRestorePanel::historyDelete()
{
    QFETCH(QString, role);
    QFETCH(int, answer);
    QFETCH(bool, deleted);
    const BackupManager::BackupEntry e = recordEntry(m_files->path(), QStringLiteral("h1"), 5);
    // The role is set after the entry is recorded and before the panel is built, so only the panel
    // works under it.
    signInAs(role);
    BackupHistoryPanel history;
    history.historyTable()->setCurrentCell(0, 0);
    Dialogs::ScriptedHandler dialogs;
    dialogs.answerButton(QMessageBox::StandardButton(answer));
    history.deleteButton()->click();
    // The history entry and the file have to share one fate: both gone after a confirmed delete,
    // both still there otherwise.
    QCOMPARE(BackupManager::instance().listBackups().isEmpty(), deleted);
    QCOMPARE(QFileInfo::exists(e.localPath), !deleted);
    if (role == QLatin1String("cashier")) {
        // The last box is the refusal rather than the delete question, and the checks below do not
        // apply to this row.
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        return;
    }
    QCOMPARE(dialogs.last().title, QStringLiteral("Delete Backup"));
    if (deleted) {
        QCOMPARE(lastToast(&history), QStringLiteral("Backup deleted."));
        // The list was refreshed by the delete itself: its last backup is gone and the placeholder
        // is back.
        QCOMPARE(history.historyTable()->cellWidget(0, 0)->objectName(), QStringLiteral("emptyState"));
    }
}

ORVANE_TEST_MAIN(TstBackupRestorePanel)
#include "tst_backuprestorepanel.moc"
