// The Restore, History, Settings and Cloud Repair panels inside the Backup & Restore page:
// History's restore opens the Restore sub-page, a panel's busy state reaches the page, and
// the page's guided tour runs over them without doing anything; in Bangla every pop-up of the
// page reads in Bengali.

#include "backuppanelfixture.h"

#include "data/settings/restorehold.h"
#include "pages/backup/backuphistorypanel.h"
#include "pages/backup/backuppanelkit.h"
#include "pages/backup/backuprestorepanel.h"
#include "pages/backup/backupwidget.h"
#include "pages/backup/cloudrepairpanel.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/guidecoach.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

using namespace BackupPanelFixture;

// The cases drive the whole BackupWidget and reach its panels through subPage(), so what is tested
// is the wiring between them. Answers to pop-ups are queued in a ScriptedHandler before the click
// that opens the pop-up, because the click returns only after the answer has been used.
class TstBackupPanelsInPage : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The environment comes first: the database is opened inside it, and every case starts
        // with an empty history and the owner signed in.
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        signInAs(QStringLiteral("owner"));
    }
    // QtTest calls this after a failed case as well, so the next one does not inherit its
    // environment.
    void cleanup() { m_env.reset(); }

    void historyRestoreOpensTheRestoreSubPage()
    {
        // The folder lies inside the test environment; QTemporaryDir replaces the XXXXXX with its
        // own letters and removes the folder when the case ends.
        QTemporaryDir files(m_env->path(QStringLiteral("files_XXXXXX")));
        recordEntry(files.path(), QStringLiteral("older"), 60);
        recordEntry(files.path(), QStringLiteral("newer"), 5);
        BackupWidget page;
        page.resize(1280, 720);
        page.show();
        auto* nav = page.findChild<QListWidget*>(QStringLiteral("backupNavList"));
        auto* stack = page.findChild<QStackedWidget*>(QStringLiteral("mainStack"));
        auto* history = qobject_cast<BackupHistoryPanel*>(page.subPage(BackupWidget::HistoryPage));
        auto* restore = qobject_cast<BackupRestorePanel*>(page.subPage(BackupWidget::RestorePage));
        QVERIFY(history && restore);
        // The rows of the navigation list carry the same numbers as the sub-page enum, so a page
        // constant can serve as a row.
        nav->setCurrentRow(BackupWidget::HistoryPage);
        // The history keeps the most recently recorded first: "newer" is row 0.
        history->historyTable()->setCurrentCell(1, 0);

        Dialogs::ScriptedHandler dialogs;
        // Cancel ends the case at the question: the move to the Restore page and the check mark
        // are tested without a restore being run.
        dialogs.answerButton(QMessageBox::Cancel);
        history->restoreButton()->click();
        QCOMPARE(stack->currentIndex(), int(BackupWidget::RestorePage));
        QCOMPARE(dialogs.last().title, QStringLiteral("Confirm Restore"));
        QTableWidget* table = restore->restoreTable();
        // The choice must travel by backup id. A fresh restore list checks its newest entry,
        // "newer", so finding the mark on "older" alone proves that History's selection replaced
        // that default.
        for (int r = 0; r < table->rowCount(); ++r) {
            const bool isOlder = table->item(r, 0)->data(Qt::UserRole).toString() == QLatin1String("older");
            QCOMPARE(table->item(r, 0)->checkState() == Qt::Checked, isOlder);
        }

        // A panel's busy state is the page's, and the page's reaches every panel.
        restore->setBusy(true);
        // The busy state was set on one panel only; the page has to take it over and pass it on to
        // its neighbours.
        QVERIFY(page.isBusy());
        QVERIFY(!history->restoreButton()->isEnabled());
        QVERIFY(!history->deleteButton()->isEnabled());
        // Saving a copy stays possible while something runs; restoring and deleting do not.
        QVERIFY(history->downloadButton()->isEnabled());
        // The way back: clearing the state on the page also clears the panel that raised it, and
        // its button works again.
        page.setBusy(false);
        QVERIFY(!restore->isBusy());
        QVERIFY(restore->restoreButton()->isEnabled());
    }

    // Runs a real restore with the page's own connections between the service and the panel. If
    // the page connected the end of a restore twice, the notice would appear twice, which is why
    // the toasts are counted and not just searched.
    void restoreThroughThePageReportsOnce()
    {
        BackupManager& backup = BackupManager::instance();
        // A real backup is needed, since the restore unpacks it. An empty id means that making it
        // failed, and the service's last error is then printed.
        QVERIFY2(!backup.createBackup(false).id.isEmpty(), qPrintable(backup.lastError()));
        BackupWidget page;
        page.resize(1280, 720);
        page.show();
        auto* nav = page.findChild<QListWidget*>(QStringLiteral("backupNavList"));
        auto* stack = page.findChild<QStackedWidget*>(QStringLiteral("mainStack"));
        auto* restore = qobject_cast<BackupRestorePanel*>(page.subPage(BackupWidget::RestorePage));
        nav->setCurrentRow(BackupWidget::RestorePage);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        restore->restoreButton()->click();
        // The click returns while the restore is still running, so the page is busy here and its
        // end has to be waited for.
        QVERIFY(page.isBusy());
        // The waiting macro keeps the event loop turning, which lets the progress and end reports
        // arrive; it gives up after 60 seconds.
        QTRY_COMPARE_WITH_TIMEOUT(restore->progressLabel()->text(), QStringLiteral("✅  Restore Completed"), 60000);
        QVERIFY(!page.isBusy());
        QCOMPARE(toasts(restore).count(
                     QStringLiteral("Restore complete. Cloud sync is paused. Please restart the application.")),
                 1);
        QVERIFY(restore->holdBox()->isVisible());
        // A finished restore leaves the sync hold on; it is taken off so that it does not reach
        // the next case.
        RestoreHold::set(false);
    }

    // The tick that the user has contacted someone holds only while the Cloud Repair page is open.
    // Moving to another sub-page must clear it and lock the panel, so that coming back starts from
    // the beginning.
    void leavingCloudRepairLocksIt()
    {
        BackupWidget page;
        page.show();
        auto* nav = page.findChild<QListWidget*>(QStringLiteral("backupNavList"));
        auto* stack = page.findChild<QStackedWidget*>(QStringLiteral("mainStack"));
        auto* repair = qobject_cast<CloudRepairPanel*>(page.subPage(BackupWidget::CloudRepairPage));
        QVERIFY(repair);
        nav->setCurrentRow(BackupWidget::CloudRepairPage);
        // Opening the page must have read the modules at least once; the exact number is left
        // open.
        QVERIFY(repair->moduleReads() >= 1);
        repair->contactedBox()->setChecked(true);
        nav->setCurrentRow(BackupWidget::SettingsPage);
        QVERIFY(!repair->contactedBox()->isChecked());
        QVERIFY(!repair->isUnlocked());
    }

    // Starts the tour from the Settings page and ends it at once from a timer, then checks that it
    // opened no pop-up, made no backup and left the backup time alone.
    void tourWalksTheWholePageAndTouchesNothing()
    {
        BackupWidget page;
        page.resize(1280, 720);
        page.show();
        auto* nav = page.findChild<QListWidget*>(QStringLiteral("backupNavList"));
        nav->setCurrentRow(BackupWidget::SettingsPage);
        const BackupManager::Settings before = BackupManager::instance().settings();
        int steps = -1;
        // runBackupGuide() returns only when the tour is over, so the timer is set beforehand and
        // fires inside the tour's own event loop. It notes the number of steps and finishes the
        // tour; if no coach is found, steps stays at -1 and the comparison below fails.
        QTimer::singleShot(0, &page, [&page, &steps] {
            const QList<GuideCoach*> coaches = page.window()->findChildren<GuideCoach*>();
            if (coaches.isEmpty())
                return;
            steps = coaches.first()->stepCount();
            coaches.first()->finish(false);
        });
        Dialogs::ScriptedHandler dialogs;
        page.runBackupGuide();
        // The total over all sections: adding or removing a step of the tour changes this number.
        QCOMPARE(steps, 29);
        // The tour leaves the page on the first row, not on Settings where it was started.
        QCOMPARE(nav->currentRow(), 0);
        QCOMPARE(dialogs.requests().size(), 0);
        QVERIFY(BackupManager::instance().listBackups().isEmpty());
        QCOMPARE(BackupManager::instance().settings().backupTime, before.backupTime);
    }

    // In Bangla each message box, question and file dialog the page's sections open reads in
    // Bengali, title and text: only the backup's name, date and size (and brand names) stay as
    // they are.
    void popUpsSpeakBangla_data()
    {
        // "action" picks the branch in popUpsSpeakBangla() and "shown" is the number of pop-ups it
        // must open. Two are expected where one follows another: the upload opens the file dialog
        // and then the refusal, and the failing restore opens the question and then the report of
        // the failure.
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("shown");
        QTest::newRow("history: details") << "details" << 1;
        QTest::newRow("history: details of an unchecked upload on Drive") << "pending details" << 1;
        QTest::newRow("history: save a copy") << "copy" << 1;
        QTest::newRow("history: delete") << "delete" << 1;
        QTest::newRow("upload: a file too small") << "upload" << 2;
        QTest::newRow("restore: the confirmation") << "confirm" << 1;
        QTest::newRow("restore: a damaged backup fails") << "fails" << 2;
        QTest::newRow("restore: finished") << "finished" << 1;
        QTest::newRow("resume cloud sync") << "resume" << 1;
        QTest::newRow("backup status") << "status" << 1;
        QTest::newRow("connect Google Drive") << "connect" << 1;
        QTest::newRow("disconnect Google Drive") << "disconnect" << 1;
    }

    void popUpsSpeakBangla()
    {
        QFETCH(QString, action);
        QFETCH(int, shown);
        QTemporaryDir files(m_env->path(QStringLiteral("files_XXXXXX")));
        // The default content "backup-bytes" is 12 bytes long, which is where the "12 B" among the
        // kept words comes from.
        BackupManager::BackupEntry e = recordEntry(files.path(), QStringLiteral("h1"), 5);
        if (action == QLatin1String("pending details")) {
            // The words the service stores for an upload that is not checked yet.
            QVERIFY(BackupManager::instance().deleteBackup(e.id));
            // The entry is changed and recorded anew, since recordEntry() always writes a verified
            // local one. From here on the case runs as "details".
            e.backupType = QStringLiteral("Uploaded Backup");
            e.location = QStringLiteral("Local + Google Drive");
            e.status = QStringLiteral("Pending");
            e.verified = false;
            BackupManager::instance().recordHistory(e);
            action = QStringLiteral("details");
        }
        // Bangla is switched on before the page is built, so labels made in constructors are
        // covered too. Being declared earlier, it also outlives the page and switches back to
        // English only once the page is gone.
        const InBangla bangla;
        // A failed check returns from the function early; the guard takes the hold off on that
        // path as well.
        const auto holdOff = qScopeGuard([] { RestoreHold::set(false); });
        BackupWidget page;
        page.resize(1280, 720);
        page.show();
        auto* nav = page.findChild<QListWidget*>(QStringLiteral("backupNavList"));
        auto* history = qobject_cast<BackupHistoryPanel*>(page.subPage(BackupWidget::HistoryPage));
        auto* restore = qobject_cast<BackupRestorePanel*>(page.subPage(BackupWidget::RestorePage));
        QVERIFY(nav && history && restore);
        // These are the only Latin words and digits of the case's own that may appear in a pop-up;
        // notInBangla() adds the brand names itself.
        QStringList kept{e.fileName, BackupPanelKit::formatDate(e.createdAt), QStringLiteral("12 B")};
        // The restore list may write the date and size in its own way, so its cell texts are kept
        // as they stand.
        if (QTableWidgetItem* date = restore->restoreTable()->item(0, 1))
            kept << date->text() << restore->restoreTable()->item(0, 2)->text();

        Dialogs::ScriptedHandler dialogs;
        if (action == QLatin1String("details") || action == QLatin1String("copy") || action == QLatin1String("delete")) {
            nav->setCurrentRow(BackupWidget::HistoryPage);
            history->historyTable()->setCurrentCell(0, 0);
            if (action == QLatin1String("details")) {
                history->viewButton()->click();
            } else if (action == QLatin1String("copy")) {
                // An empty name with false stands for a file dialog that was dismissed, so no copy
                // is written.
                dialogs.answerText(QString(), false);
                history->downloadButton()->click();
            } else {
                dialogs.answerButton(QMessageBox::No);
                history->deleteButton()->click();
            }
        } else if (action == QLatin1String("upload")) {
            // Two bytes are too few for a backup, so the refusal box follows the file dialog and
            // makes the second pop-up.
            const QString picked = files.filePath(QStringLiteral("tiny.zip"));
            QFile f(picked);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("PK");
            f.close();
            dialogs.answerText(picked);
            restore->uploadRestoreButton()->click();
        } else if (action == QLatin1String("confirm")) {
            dialogs.answerButton(QMessageBox::Cancel);
            restore->onRestoreSelected();
        } else if (action == QLatin1String("fails")) {
            // The file is no backup: the restore stops at its unpacking, before anything changes.
            // The card over the window while it runs is a window of its own: in Bangla too, as
            // is the page's line of how it ended.
            dialogs.answerButton(QMessageBox::Yes);
            restore->onRestoreSelected();
            // The card goes away when the restore ends, so it is held in a QPointer and its title
            // and text are copied before the waiting starts.
            QPointer<QDialog> card = restore->restoreModal();
            QVERIFY(card);
            Dialogs::Request shownOnCard;
            shownOnCard.title = card->windowTitle();
            shownOnCard.text = card->findChild<QLabel*>()->text();
            // The first request is the confirmation. The second, the report of the failure, comes
            // through the event loop once the worker has given up.
            QTRY_COMPARE_WITH_TIMEOUT(dialogs.requests().size(), 2, 15000);
            Dialogs::Request line;
            line.text = restore->progressLabel()->text();
            // Nothing is kept here: the card and the closing line have no names or sizes of this
            // case in them, so any Latin word other than a brand name counts as a problem.
            const QString english = notInBangla({shownOnCard, line}, {});
            QVERIFY2(english.isEmpty(), qPrintable(english));
        } else if (action == QLatin1String("finished")) {
            // What the service's end of a restore calls.
            restore->onRestoreFinished(true, QStringLiteral("Restore completed successfully."));
        } else if (action == QLatin1String("resume")) {
            // The hold must be on for there to be something to resume; cancelling the question has
            // to leave it on.
            RestoreHold::set(true);
            dialogs.answerButton(QMessageBox::Cancel);
            restore->onResumeCloudSync();
            QVERIFY(RestoreHold::isActive());
        } else if (action == QLatin1String("status")) {
            // The slot is called by its name, so renaming it is not noticed by the compiler:
            // invokeMethod() then returns false and the case fails here.
            QVERIFY(QMetaObject::invokeMethod(&page, "onTestBackup"));
        } else if (action == QLatin1String("connect")) {
            dialogs.answerButton(QMessageBox::Cancel);
            QVERIFY(QMetaObject::invokeMethod(&page, "onConnectDrive"));
        } else {
            dialogs.answerButton(QMessageBox::No);
            QVERIFY(QMetaObject::invokeMethod(&page, "onDisconnectDrive"));
        }
        // The count is checked first because notInBangla() finds no problem in an empty list; a
        // pop-up that never opened would otherwise pass.
        QCOMPARE(dialogs.requests().size(), shown);
        const QString english = notInBangla(dialogs.requests(), kept);
        QVERIFY2(english.isEmpty(), qPrintable(english));
        // Nothing the case declined was done.
        QCOMPARE(BackupManager::instance().listBackups().size(), 1);
    }

    // The real box (no test handler) of a backup's details in Bangla: its title, its text and
    // its button.
    void realDetailsBoxSpeaksBangla()
    {
        QTemporaryDir files(m_env->path(QStringLiteral("files_XXXXXX")));
        recordEntry(files.path(), QStringLiteral("h1"), 5);
        const InBangla bangla;
        BackupHistoryPanel history;
        history.show();
        history.historyTable()->setCurrentCell(0, 0);
        QString title;
        QString text;
        QString button;
        // The click below does not return while the box is open. The timer is therefore set first
        // and fires in the box's own loop, where it copies the texts out and presses OK to let the
        // click return.
        QTimer::singleShot(0, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            button = box->button(QMessageBox::Ok)->text();
            box->button(QMessageBox::Ok)->click();
        });
        history.viewButton()->click();
        QCOMPARE(title, QStringLiteral("ব্যাকআপের বিবরণ"));
        // Only the start is compared: the heading, an empty line and the name, with the file name
        // left in Latin letters. The date that follows changes with each run.
        QVERIFY2(text.startsWith(QStringLiteral("ব্যাকআপের বিবরণ\n\nনাম: h1.zip\n")), qPrintable(text));
        QCOMPARE(button, QStringLiteral("ঠিক আছে"));
    }

private:
    // Made in init() and dropped in cleanup(), so it never spans two cases.
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstBackupPanelsInPage)
#include "tst_backuppanelsinpage.moc"
