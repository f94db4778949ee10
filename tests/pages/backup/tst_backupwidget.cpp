/*
 * Drives a BackupWidget through the widgets a user would touch, found by object name, and checks
 * what its labels, banner, toasts and the BackupManager singleton then say. Before each test
 * init() builds a new environment, opens a database, signs in an owner of B1 and makes the page,
 * in that order; cleanup() takes the page down before the environment. Tests change state through
 * the manager, the session or the outbox table, then call refreshAll() or pick a row so that the
 * page reads it. Two small helper classes watch from outside: one takes the place of a sub-page
 * and logs the calls it gets, the other notes widgets that were reparented after being filled.
 */
#include "branch/branchfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "backup/backupmanager.h"
#include "data/settings/sessioninfo.h"
#include "pages/backup/backuphistorypanel.h"
#include "pages/backup/backupkit.h"
#include "pages/backup/backuprestorepanel.h"
#include "pages/backup/backupsettingspanel.h"
#include "pages/backup/backupwidget.h"
#include "pages/backup/cloudrepairpanel.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QStackedWidget>
#include <QTimer>

#include <memory>

namespace {

// The page reads this same object, so what a test saves or records through it shows up at the
// page's next refresh.
BackupManager& bm()
{
    return BackupManager::instance();
}

// Texts of the toasts that are still children of the page, at any depth. Comparing the whole list
// therefore also proves that no second toast came up. Relies on each toast holding a label named
// toastText.
QStringList toastTexts(QWidget* page)
{
    QStringList out;
    const auto toasts = page->findChildren<BackupKit::Toast*>();
    for (BackupKit::Toast* t : toasts)
        out << t->findChild<QLabel*>(QStringLiteral("toastText"))->text();
    return out;
}

// Queues count rows for one business, all or none: a failed insert rolls back those before it. The
// ids run from ob-0 to ob-(count-1), so a second call in the same database would repeat them.
bool addOutboxRows(int count, const QString& business)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    // One transaction around the loop, so 600 rows cost one commit and not 600.
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                             "payload) VALUES (?, 'items', ?, 'upsert', ?, '{}')"));
    for (int i = 0; i < count; ++i) {
        // Values are bound by position: outbox id, record id, business, in the order of the
        // question marks. After exec() the next addBindValue() starts again at the first mark, so
        // the prepared query serves each row.
        q.addBindValue(QStringLiteral("ob-%1").arg(i));
        q.addBindValue(QString::number(i));
        q.addBindValue(business);
        if (!q.exec()) {
            db.rollback();
            return false;
        }
    }
    return db.commit();
}

// Stands in for a sub-page panel and records what the shell asked of it.
class RecordingPanel : public QWidget
{
    Q_OBJECT

public:
    // Calls in the order they came, which lets a test check the sequence as well as the presence
    // of a call.
    QStringList calls;

public slots:
    // The page cannot name this class, which is local to the test, so it has to find these slots
    // by name through the meta-object. A changed name or parameter list would cut the panel off
    // without a compile error.
    void refresh() { calls << QStringLiteral("refresh"); }
    void setBusy(bool busy) { calls << QStringLiteral("busy %1").arg(busy); }
    void lockCloudRepair() { calls << QStringLiteral("lock"); }
    // The text is filled in last, so a percent sign inside it is not taken for another
    // placeholder. Step 3 of 8 with text "step" is logged as "progress 3/8 step".
    void onRestoreProgress(int step, int total, const QString& text)
    {
        calls << QStringLiteral("progress %1/%2 %3").arg(step).arg(total).arg(text);
    }
};

// Lists each widget that already held widgets of its own when it was moved into another
// one: a part built alone and then put in place, which is styled over again.
class BuiltPartMoves : public QObject
{
public:
    // Class name and object name of each such widget, so that a failed comparison tells which part
    // was moved.
    QStringList moved;

protected:
    // ParentChange arrives once the new parent is set. A widget without direct child widgets is
    // let through, since placing an empty widget and filling it afterwards is the wanted order.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ParentChange && watched->isWidgetType()
            && !watched->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).isEmpty())
            moved << QString::fromLatin1(watched->metaObject()->className()) + QLatin1Char(' ') + watched->objectName();
        // False passes the event on, so watching does not alter how the page is built.
        return false;
    }
};

} // namespace

class TstBackupWidget : public QObject
{
    Q_OBJECT

private slots:
    // Runs before each test function and before each data row. The sign-in comes ahead of the
    // page, so the page is built with an owner's session in place.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(TestEnvironment::openDatabase());
        BranchFixture::signIn(QStringLiteral("u1"), QStringLiteral("owner"), 0, QStringLiteral("B1"));
        m_page = std::make_unique<BackupWidget>();
        m_page->resize(1200, 800);
        m_nav = m_page->findChild<QListWidget*>(QStringLiteral("backupNavList"));
        m_stack = m_page->findChild<QStackedWidget*>(QStringLiteral("mainStack"));
        m_banner = m_page->findChild<QLabel*>(QStringLiteral("statusBanner"));
        // The tests use these three pointers unchecked, so a renamed widget has to stop the test
        // here.
        QVERIFY(m_nav && m_stack && m_banner);
    }
    void cleanup()
    {
        // The page goes first, while the environment it was built in still exists.
        m_page.reset();
        m_env.reset();
    }

    void shellListsSixSubPagesAndPlainPanels()
    {
        QStringList rows;
        for (int i = 0; i < m_nav->count(); ++i)
            rows << m_nav->item(i)->text();
        QCOMPARE(rows, (QStringList{"📦   Backup Now", "🔄   Sync", "↩️   Restore Backup", "📋   History & Details",
                                    "⚙️   Settings", "☁️   Cloud Repair"}));
        // The stack has its six places from the start although five sub-pages are still to be
        // made, so a row number can serve as a stack index throughout.
        QCOMPARE(m_stack->count(), 6);
        QCOMPARE(m_stack->currentIndex(), 0);
        // Only Backup Now is made with the page; each other sub-page when first shown or
        // asked for (History needs Restore, so that one comes with it).
        QVERIFY(!m_page->findChild<BackupHistoryPanel*>());
        QVERIFY(!m_page->findChild<QLabel*>(QStringLiteral("lblSyncStatus")));
        m_nav->setCurrentRow(3);
        QCOMPARE(m_stack->currentIndex(), 3);
        QVERIFY(m_stack->currentWidget()->isAncestorOf(m_page->findChild<BackupHistoryPanel*>()));
        QVERIFY(qobject_cast<BackupRestorePanel*>(m_page->findChild<BackupRestorePanel*>()));
        QVERIFY(!m_page->findChild<BackupSettingsPanel*>());
        // subPage() makes a sub-page on request, without its row being selected: the current row
        // stays at 3 here.
        QVERIFY(qobject_cast<BackupSettingsPanel*>(m_page->subPage(4)));
        QVERIFY(qobject_cast<CloudRepairPanel*>(m_page->subPage(5)));
    }

    // The page and its Backup Now part are made in their places, none built alone and moved
    // in; the part then works (its tiles read the manager, its button backs up).
    void backupNowIsMadeInPlace()
    {
        QWidget window;
        BuiltPartMoves moves;
        // Installed on the application, the filter sees the events of all widgets in this thread.
        // It is on for the constructor alone, so later moves do not count.
        qApp->installEventFilter(&moves);
        auto* page = new BackupWidget(&window);
        qApp->removeEventFilter(&moves);
        QCOMPARE(moves.moved, QStringList());
        QCOMPARE(page->findChild<QLabel*>(QStringLiteral("lblLastBackup"))->text(), QStringLiteral("Never"));
        auto* local = page->findChild<QCheckBox*>(QStringLiteral("chkLocalBackup"));
        // The box must belong to the outer window. A part left without a parent would be its own
        // window and fail here.
        QVERIFY(local && local->window() == &window);
        QVERIFY(page->findChild<QPushButton*>(QStringLiteral("btnBackupNow"))->isEnabled());
    }

    // Only the shown sub-page is refreshed; panels take part through their slots.
    void panelsPlugInThroughTheirSlots()
    {
        // Exchanges the sub-pages at 2 and 5 for recorders. Row 0 stays current during the
        // exchange, so neither recorder is shown yet.
        RecordingPanel* panels[6] = {};
        for (int i : {2, 5}) {
            QWidget* old = m_stack->widget(i);
            // removeWidget() takes the page out of the stack but does not delete it, hence the
            // explicit delete. Inserting at the same index keeps the rows and the stack in step.
            m_stack->removeWidget(old);
            delete old;
            panels[i] = new RecordingPanel;
            m_stack->insertWidget(i, panels[i]);
        }
        m_page->refreshAll();
        QVERIFY(panels[2]->calls.isEmpty());
        // Selecting the row refreshes the panel exactly once. The earlier refreshAll() left no
        // trace in it, as row 0 was the shown one.
        m_nav->setCurrentRow(2);
        QCOMPARE(panels[2]->calls, QStringList{"refresh"});
        // Emitted straight from the manager, so the page's forwarding of progress is tested
        // without running a restore.
        emit bm().progressChanged(3, 8, QStringLiteral("step"));
        QCOMPARE(panels[2]->calls.last(), QStringLiteral("progress 3/8 step"));
        m_page->setBusy(true);
        QCOMPARE(panels[2]->calls.last(), QStringLiteral("busy 1"));
        QVERIFY(!m_page->findChild<QPushButton*>(QStringLiteral("btnBackupNow"))->isEnabled());
        m_page->setBusy(false);
        QVERIFY(m_page->findChild<QPushButton*>(QStringLiteral("btnBackupNow"))->isEnabled());

        m_nav->setCurrentRow(5);
        m_nav->setCurrentRow(1);
        // The whole log of panel 5: the busy pair came while it was still hidden, the refresh on
        // entering row 5 and the lock on leaving it for row 1. The progress step sent to panel 2
        // is absent.
        QCOMPARE(panels[5]->calls, (QStringList{"busy 1", "busy 0", "refresh", "lock"}));
        m_nav->setCurrentRow(0);
        QCOMPARE(panels[5]->calls.count(QStringLiteral("lock")), 1); // leaving another row does not lock
    }

    void backupNowAddsHistoryAndProtects()
    {
        QVERIFY(m_banner->text().contains(QStringLiteral("Backup Required")));
        auto* lastBackup = m_page->findChild<QLabel*>(QStringLiteral("lblLastBackup"));
        QCOMPARE(lastBackup->text(), QStringLiteral("Never"));
        // Several tiles have a label named tileDetail, so the search starts at the tile that holds
        // lblLastBackup and not at the page.
        auto* lastDetail = lastBackup->parentWidget()->findChild<QLabel*>(QStringLiteral("tileDetail"));
        QVERIFY(lastDetail);
        QVERIFY2(lastDetail->text().startsWith(QLatin1String("No backup yet")), qPrintable(lastDetail->text()));
        const qsizetype before = bm().listBackups().size();

        auto* backupNow = m_page->findChild<QPushButton*>(QStringLiteral("btnBackupNow"));
        backupNow->click();
        // Busy must be set within the click itself, before any event loop runs, or a second click
        // could slip in.
        QVERIFY(m_page->isBusy());
        // The backup runs on the worker: the window is free meanwhile, and the list grows
        // only when it reports.
        QCOMPARE(bm().listBackups().size(), before);
        QVERIFY(bm().isBackupRunning());
        // The wait spins the event loop, without which the worker's report could not be delivered
        // to this thread.
        QTRY_COMPARE_WITH_TIMEOUT(bm().listBackups().size(), before + 1, 30000);
        // A separate wait, because the list may grow a moment before the page drops its busy
        // state.
        QTRY_VERIFY(!m_page->isBusy());
        QCOMPARE(lastDetail->text(), QStringLiteral("Newest backup that completed"));
        QVERIFY(m_banner->text().contains(QStringLiteral("Backup Protected")));
        QVERIFY(m_banner->text().contains(QStringLiteral("just now")));
        // The newest backup is first in the list, and the tile shows that entry's own creation
        // time, not the time of the refresh.
        QCOMPARE(lastBackup->text(), bm().formatDate(bm().listBackups().first().createdAt));
        QVERIFY(toastTexts(m_page.get()).contains(QStringLiteral("Backup completed successfully.")));
        QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("lblProgressMsg"))->text(),
                 QStringLiteral("✅  Backup Completed Successfully"));
    }

    // A shop with no backup yet is told when the first automatic one is made, or that none
    // will be; the third tile is named for what it shows, Google Drive, not the cloud sync
    // of the records.
    void noBackupYetSaysWhenTheFirstComes()
    {
        QDateTime clock(QDate(2026, 12, 31), QTime(10, 0));
        // The lambda holds the local clock by reference, so assigning to clock further down moves
        // the manager's time without another setClock().
        bm().setClock([&clock] { return clock; });
        // The manager is a singleton and outlives this test. A failing check returns early, and
        // without the guard the manager would keep a lambda that refers to a dead local.
        const auto systemClock = qScopeGuard([] { bm().setClock(nullptr); });
        BackupManager::Settings s = bm().settings();
        s.autoBackup = true;
        s.localEnabled = true;
        s.frequency = QStringLiteral("Daily");
        s.backupTime = QStringLiteral("02:00");
        // With no automatic run on record the day's 02:00 backup is still owed. At 10:00 it is
        // overdue, so the promise is 10:00 plus 30 minutes, 10:30; at 01:15 it is not yet due, so
        // the promise is 02:00 the same day.
        s.lastAutoBackup.clear();
        bm().saveSettings(s);
        m_page->refreshAll();
        auto* last = m_page->findChild<QLabel*>(QStringLiteral("lblLastBackup"));
        auto* detail = last->parentWidget()->findChild<QLabel*>(QStringLiteral("tileDetail"));
        QCOMPARE(last->text(), QStringLiteral("Never"));
        const QString firstBy = QStringLiteral("No backup yet: the first automatic one is made by %1 while the program is open.");
        // The day's time has passed with none made: it is due now, made within the half hour.
        QCOMPARE(detail->text(), firstBy.arg(bm().formatDate(QDateTime(QDate(2026, 12, 31), QTime(10, 30)))));
        // Before the day's time: at that time.
        clock = QDateTime(QDate(2026, 12, 31), QTime(1, 15));
        m_page->refreshAll();
        QCOMPARE(detail->text(), firstBy.arg(bm().formatDate(QDateTime(QDate(2026, 12, 31), QTime(2, 0)))));
        s.autoBackup = false;
        bm().saveSettings(s);
        m_page->refreshAll();
        QCOMPARE(detail->text(), QStringLiteral("No backup yet, and automatic backups are off: press Backup Now."));
        // The place tile's line agrees with the places it names.
        auto* where = m_page->findChild<QLabel*>(QStringLiteral("lblBackupLocation"));
        // The tile names the places chosen in the settings, connected or not: it lists Drive
        // although the Drive tile below says it is not connected.
        QCOMPARE(where->text(), QStringLiteral("Local + ☁️ Drive"));
        QCOMPARE(where->parentWidget()->findChild<QLabel*>(QStringLiteral("tileDetail"))->text(),
                 QStringLiteral("Where automatic backups are kept"));

        auto* drive = m_page->findChild<QLabel*>(QStringLiteral("lblDriveStatus"));
        QCOMPARE(drive->text(), QStringLiteral("Not Connected"));
        QStringList tile;
        // Gathers each label of the Drive tile, so the title can be checked without an object
        // name. The joined text doubles as the failure message.
        for (QLabel* l : drive->parentWidget()->findChildren<QLabel*>())
            tile << l->text();
        QVERIFY2(tile.contains(QStringLiteral("Google Drive")), qPrintable(tile.join(QLatin1Char('|'))));
        QVERIFY2(!tile.join(QLatin1Char('|')).contains(QLatin1String("Cloud Sync")), qPrintable(tile.join(QLatin1Char('|'))));
        QVERIFY(tile.contains(QStringLiteral("Backups stay on this computer")));
    }

    void noLocationOnlyWarns()
    {
        auto* local = m_page->findChild<QCheckBox*>(QStringLiteral("chkLocalBackup"));
        auto* cloud = m_page->findChild<QCheckBox*>(QStringLiteral("chkCloudBackup"));
        const qsizetype before = bm().listBackups().size();
        // setChecked() works on a disabled box too, which a click would not; the Drive box is
        // disabled here.
        local->setChecked(false);
        cloud->setChecked(false);
        // Each toggle stores both choices.
        QCOMPARE(bm().settings().manualLocal, false);
        QCOMPARE(bm().settings().manualDrive, false);
        // Drive is not connected, so its box cannot be ticked by the user.
        QVERIFY(!cloud->isEnabled());

        m_page->findChild<QPushButton*>(QStringLiteral("btnBackupNow"))->click();
        // An exact match on one toast: unticking the boxes says nothing, and the click gives the
        // warning and no other message.
        QCOMPARE(toastTexts(m_page.get()), QStringList{QStringLiteral("Please select at least one backup location.")});
        QVERIFY(!m_page->isBusy());
        QCOMPARE(bm().listBackups().size(), before);
    }

    // A shop that is neither on the business API nor set up for the document store.
    void syncTilesAndSyncNow()
    {
        // Set before row 1 is selected, because the Sync sub-page is made and filled at that
        // moment. The rows carry B1, the business signed in by init().
        SessionInfo::current().provider = QStringLiteral("firebase");
        QVERIFY(addOutboxRows(600, QStringLiteral("B1")));
        m_nav->setCurrentRow(1);
        auto* status = m_page->findChild<QLabel*>(QStringLiteral("lblSyncStatus"));
        auto* queue = m_page->findChild<QLabel*>(QStringLiteral("lblSyncQueue"));
        auto* last = m_page->findChild<QLabel*>(QStringLiteral("lblSyncLast"));
        auto* summary = m_page->findChild<QLabel*>(QStringLiteral("lblSyncSummary"));
        auto* syncNow = m_page->findChild<QPushButton*>(QStringLiteral("btnSyncNow"));
        // The tile counts every waiting record; without a cloud it still says Pending.
        QCOMPARE(queue->text(), QStringLiteral("600"));
        QCOMPARE(status->text(), QStringLiteral("Pending"));
        QCOMPARE(last->text(), QStringLiteral("Never"));
        QVERIFY(summary->text().startsWith(QStringLiteral("<b>Setup required:</b>")));
        QCOMPARE(syncNow->text(), QStringLiteral("🔄   Sync Pending Records"));
        QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("lblSyncConflicts"))->text(), QStringLiteral("Conflicts: 0"));

        syncNow->click();
        // Sync Now refuses on the spot: the page does not turn busy and the 600 rows stay queued.
        QCOMPARE(toastTexts(m_page.get()),
                 QStringList{QStringLiteral("Firebase is not configured. Add the project credentials in src/main or "
                                            "environment variables.")});
        QVERIFY(!m_page->isBusy());
        QCOMPARE(queue->text(), QStringLiteral("600"));
    }

    // The counterpart of the 600-row case: the same missing setup, but an empty queue. Only then
    // does the status name the setup, so waiting records outrank it, and the button drops its
    // "Pending Records" wording.
    void syncTilesWithNothingWaiting()
    {
        SessionInfo::current().provider = QStringLiteral("firebase");
        m_nav->setCurrentRow(1);
        QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("lblSyncQueue"))->text(), QStringLiteral("0"));
        QCOMPARE(m_page->findChild<QLabel*>(QStringLiteral("lblSyncStatus"))->text(), QStringLiteral("Not Configured"));
        QCOMPARE(m_page->findChild<QPushButton*>(QStringLiteral("btnSyncNow"))->text(), QStringLiteral("🔄   Sync Now"));
    }

    // Without the backup rights a user can neither make, send nor inspect backups here.
    void deniedUserStartsNothing_data()
    {
        // Each row is the object name of a button. The last two sit on the Sync sub-page.
        QTest::addColumn<QString>("button");
        QTest::newRow("backup now") << "btnBackupNow";
        QTest::newRow("test backup") << "btnTestBackup";
        QTest::newRow("connect drive") << "btnConnectDrive";
        QTest::newRow("sync now") << "btnSyncNow";
        QTest::newRow("refresh") << "btnRefreshSync";
    }
    void deniedUserStartsNothing()
    {
        QFETCH(QString, button);
        // The page was built for the owner, so the refusal has to follow the rights of the user
        // signed in at the click.
        BranchFixture::signIn(QStringLiteral("u2"), QStringLiteral("viewer"), 0, QStringLiteral("B1"));
        // Guards the test itself: if the viewer role gained this right, the checks below would no
        // longer be about a denied user.
        QVERIFY(!canDo(QStringLiteral("backup"), QStringLiteral("create")));
        const qsizetype before = bm().listBackups().size();
        m_page->subPage(BackupWidget::SyncPage); // its buttons are made with it
        // In place before the click, so the message box is recorded and does not wait for someone
        // to close it.
        Dialogs::ScriptedHandler dialogs;
        m_page->findChild<QPushButton*>(button)->click();
        QCOMPARE(dialogs.requests().size(), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QVERIFY(toastTexts(m_page.get()).isEmpty());
        QVERIFY(!m_page->isBusy());
        QCOMPARE(bm().listBackups().size(), before);
    }

    // The report is compared whole, spacing included. With an empty history the overall state is
    // "required", in line with the banner on a new page.
    void testBackupReport()
    {
        Dialogs::ScriptedHandler dialogs;
        m_page->findChild<QPushButton*>(QStringLiteral("btnTestBackup"))->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Information), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Backup Status"));
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("Backup System Status:\n\nLocal Backup: ✓ Ready\nDatabase:     ✓ Connected\n"
                                "Last Backup:  Never\nGoogle Drive: ✗ Not Connected\n\nOverall: required"));
    }

    // The first two rows sit on either side of the age limit: seven days still counts as
    // protected, eight does not. The other two are from today, so their titles come from the
    // status and not from the age.
    void bannerFollowsTheNewestEntry_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("daysAgo");
        QTest::addColumn<QString>("title");
        QTest::newRow("7 days") << "Verified" << 7 << "Backup Protected";
        QTest::newRow("8 days") << "Verified" << 8 << "Backup Required";
        QTest::newRow("pending") << "Pending" << 0 << "Cloud Sync Pending";
        QTest::newRow("failed") << "Failed" << 0 << "Backup Failed";
    }
    void bannerFollowsTheNewestEntry()
    {
        QFETCH(QString, status);
        QFETCH(int, daysAgo);
        QFETCH(QString, title);
        BackupManager::BackupEntry e;
        e.id = QStringLiteral("e1");
        e.status = status;
        // One minute past midnight makes the entry nearly as old as its day allows. Run at 15:00,
        // the 7-day row is 7 days, 14 hours and 59 minutes old and must still count as 7.
        e.createdAt = QDateTime(QDate::currentDate().addDays(-daysAgo), QTime(0, 1));
        QVERIFY(bm().recordHistory(e));
        m_page->refreshAll();
        // The bold tags pin the match to the banner's title, so the same words in its body text do
        // not pass.
        QVERIFY2(m_banner->text().contains(QStringLiteral("<b>%1</b>").arg(title)), qPrintable(m_banner->text()));
    }

    // Rows come in pairs around each change of unit, and the count is rounded down: 3599 s is
    // 59.98 minutes and reads 59, 86399 s reads 23 hours, 604799 s reads 6 days. A time in the
    // future reads as "just now".
    void timeDifference_data()
    {
        QTest::addColumn<qint64>("secsAgo");
        QTest::addColumn<QString>("text");
        // The cast is needed: QTest wants the streamed type to match the column's, and a plain int
        // is not a qint64.
        QTest::newRow("future") << qint64(-100) << "just now";
        QTest::newRow("59 s") << qint64(59) << "just now";
        QTest::newRow("60 s") << qint64(60) << "1 minute ago";
        QTest::newRow("3599 s") << qint64(3599) << "59 minutes ago";
        QTest::newRow("3600 s") << qint64(3600) << "1 hour ago";
        QTest::newRow("86399 s") << qint64(86399) << "23 hours ago";
        QTest::newRow("86400 s") << qint64(86400) << "1 day ago";
        QTest::newRow("604799 s") << qint64(604799) << "6 days ago";
        QTest::newRow("604800 s") << qint64(604800) << "1 week ago";
        QTest::newRow("three weeks") << qint64(3 * 604800) << "3 weeks ago";
    }
    void timeDifference()
    {
        QFETCH(qint64, secsAgo);
        QFETCH(QString, text);
        // Half a second of slack for the clock moving on while the test runs.
        const QDateTime at = QDateTime::currentDateTime().addSecs(-secsAgo).addMSecs(-500);
        // The 59 s row is 59.5 s old at this point and stays under a minute as long as less than
        // half a second has passed.
        QCOMPARE(m_page->formatTimeDifference(at), text);
        // A default QDateTime is invalid and stands for no time at all. The word is lower case
        // here, unlike the "Never" of the tiles.
        QCOMPARE(m_page->formatTimeDifference(QDateTime()), QStringLiteral("never"));
    }

    void refreshTimerRunsOnlyWhileShown()
    {
        QTimer* timer = nullptr;
        for (QTimer* t : m_page->findChildren<QTimer*>(Qt::FindDirectChildrenOnly)) {
            // The timer has no name to look for, so it is told from the page's other direct timers
            // by its interval, 600000 ms or ten minutes.
            if (t->interval() == 600000)
                timer = t;
        }
        QVERIFY(timer);
        QVERIFY(!timer->isActive());
        // show() and hide() deliver their events before they return, so the timer's state can be
        // checked at once.
        m_page->show();
        QVERIFY(timer->isActive());
        m_page->hide();
        QVERIFY(!timer->isActive());
    }

private:
    // Declared ahead of the page, so that the page is also destroyed first when the members go
    // down in reverse order.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<BackupWidget> m_page;
    // This and the next two pointers belong to the page. They dangle after cleanup() until init()
    // looks them up again.
    QListWidget* m_nav = nullptr;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_banner = nullptr;
};

// The moc include below is needed because classes with Q_OBJECT are defined in this source file
// and not in a header.
ORVANE_TEST_MAIN(TstBackupWidget)
#include "tst_backupwidget.moc"
