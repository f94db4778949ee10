// The Settings sub-panel of the Backup & Restore page (twelve-hour time lists, retention,
// the last-run mark, refusals) and the page's guided tour.

#include "backuppanelfixture.h"

#include "pages/backup/backuphistorypanel.h"
#include "pages/backup/backuprestorepanel.h"
#include "pages/backup/backupsettingspanel.h"
#include "pages/backup/backuptour.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QThread>

#include <atomic>

#include <functional>
#include <memory>

using namespace BackupPanelFixture;

// Drives the settings panel through its own controls and compares three things: what the controls
// show, what BackupManager holds and what the toasts say. Each test starts in a new environment
// with the owner signed in; store() plants settings, a panel is built on them, and a click on its
// save button writes them back. A save has two stages: BackupManager's settings change during the
// click and are compared at once, while the toast follows the file write and is awaited with QTRY.
// The tour test builds a small page of its own.
class TstBackupSettingsPanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup() { m_env.reset(); }

    void twelveHourTimeRoundTripsEveryMinute();
    void retentionShownAndSaved_data();
    void retentionShownAndSaved();
    void lastRunMarkAfterSaving_data();
    void lastRunMarkAfterSaving();
    void unknownStoredValuesKeepTheShownOnes();
    void savingNeedsTheEditRight();
    void aFailedWriteIsNotReportedAsSaved();
    void savedIsToldOnceTheFileHoldsThem();

    void tourHasTwentyNineSteps();

private:
    static void store(const std::function<void(BackupManager::Settings&)>& change);
    std::unique_ptr<TestEnvironment> m_env;
};

void TstBackupSettingsPanel::init()
{
    // A failed QVERIFY returns before the sign-in, and Qt Test then skips the test function, so no
    // test runs without its database.
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(TestEnvironment::openDatabase());
    signInAs(QStringLiteral("owner"));
}

// Changes a copy of the current settings and saves it whole, so the fields a test does not name
// keep their values.
void TstBackupSettingsPanel::store(const std::function<void(BackupManager::Settings&)>& change)
{
    BackupManager::Settings s = BackupManager::instance().settings();
    change(s);
    BackupManager::instance().saveSettings(s);
}

void TstBackupSettingsPanel::twelveHourTimeRoundTripsEveryMinute()
{
    BackupSettingsPanel panel;
    QCOMPARE(panel.backupTimeValue(), QTime(2, 0));
    // All 1440 minutes are tried, because the twelve-hour form turns at midnight and noon: 00:30
    // and 12:30 both show hour 12 and differ only in AM or PM.
    for (int minute = 0; minute < 24 * 60; ++minute) {
        const QTime t(minute / 60, minute % 60);
        panel.setBackupTimeValue(t);
        QCOMPARE(panel.backupTimeValue(), t);
    }
    // The round trip alone would also pass with wrong texts that are read back the same wrong way,
    // so these times are compared as shown: 13:00 must read 01, 00, PM.
    const struct
    {
        QTime time;
        const char* hour;
        const char* minute;
        const char* half;
    } shown[] = {{QTime(0, 30), "12", "30", "AM"}, {QTime(12, 5), "12", "05", "PM"}, {QTime(13, 0), "01", "00", "PM"}};
    for (const auto& s : shown) {
        panel.setBackupTimeValue(s.time);
        QCOMPARE(panel.hourList()->currentText(), QLatin1String(s.hour));
        QCOMPARE(panel.minuteList()->currentText(), QLatin1String(s.minute));
        QCOMPARE(panel.amPmList()->currentText(), QLatin1String(s.half));
    }
}

// Zero stands for keeping all and is left alone; other counts are brought into 3 to 90, so 1
// becomes 3 and 200 becomes 90. The last column is what a save writes when nobody touches the box:
// an out-of-range stored count is replaced by the shown one.
void TstBackupSettingsPanel::retentionShownAndSaved_data()
{
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("saved");
    QTest::newRow("keep all stays keep all") << 0 << "Keep all" << 0;
    QTest::newRow("below the smallest") << 1 << "3  backups" << 3;
    QTest::newRow("inside the range") << 10 << "10  backups" << 10;
    QTest::newRow("above the largest") << 200 << "90  backups" << 90;
}

void TstBackupSettingsPanel::retentionShownAndSaved()
{
    QFETCH(int, stored);
    QFETCH(QString, shown);
    QFETCH(int, saved);
    // Stored before the panel is built, since the panel takes its first values from the settings
    // during construction.
    store([stored](BackupManager::Settings& s) { s.keepLast = stored; });
    BackupSettingsPanel panel;
    QCOMPARE(panel.keepBox()->text(), shown);
    panel.saveButton()->click();
    QCOMPARE(BackupManager::instance().settings().keepLast, saved);
}

// The mark is cleared only when automatic backup is on and the time differs from the stored 02:00.
// At 21:15 with the schedule on it goes; at 21:15 with the schedule off, or at 02:00 again, it
// stays.
void TstBackupSettingsPanel::lastRunMarkAfterSaving_data()
{
    QTest::addColumn<bool>("autoBackup");
    QTest::addColumn<QTime>("newTime");
    QTest::addColumn<bool>("cleared");
    QTest::addColumn<QString>("toast");
    QTest::newRow("scheduled, new time") << true << QTime(21, 15) << true
                                         << "Settings saved. Automatic backup: Daily at 09:15 PM.";
    QTest::newRow("scheduled, same time") << true << QTime(2, 0) << false
                                          << "Settings saved. Automatic backup: Daily at 02:00 AM.";
    QTest::newRow("off, new time") << false << QTime(21, 15) << false << "Settings saved. Automatic backup is OFF.";
}

void TstBackupSettingsPanel::lastRunMarkAfterSaving()
{
    QFETCH(bool, autoBackup);
    QFETCH(QTime, newTime);
    QFETCH(bool, cleared);
    QFETCH(QString, toast);
    store([](BackupManager::Settings& s) {
        s.backupTime = QStringLiteral("02:00");
        s.lastAutoBackup = QStringLiteral("2026-01-01T02:00:00");
    });
    BackupSettingsPanel panel;
    panel.autoBackupBox()->setChecked(autoBackup);
    panel.setBackupTimeValue(newTime);
    // Both destinations off is a valid choice too.
    panel.localBox()->setChecked(false);
    panel.driveBox()->setChecked(false);
    panel.saveButton()->click();
    const BackupManager::Settings s = BackupManager::instance().settings();
    // The file format stays twenty-four-hour while the toast speaks twelve-hour: 21:15 is stored
    // as "21:15" and told as "09:15 PM".
    QCOMPARE(s.backupTime, newTime.toString(QStringLiteral("HH:mm")));
    QCOMPARE(s.lastAutoBackup.isEmpty(), cleared);
    QCOMPARE(s.autoBackup, autoBackup);
    QVERIFY(!s.localEnabled && !s.driveEnabled);
    QTRY_COMPARE(lastToast(&panel), toast);
}

// A stored value the panel cannot show must not leave a control blank. The first store() gives
// both controls something other than their usual value, so the refresh that follows shows which of
// them keeps its place and which falls back.
void TstBackupSettingsPanel::unknownStoredValuesKeepTheShownOnes()
{
    store([](BackupManager::Settings& s) {
        s.frequency = QStringLiteral("Weekly");
        s.backupTime = QStringLiteral("23:45");
    });
    BackupSettingsPanel panel;
    QCOMPARE(panel.frequencyList()->currentText(), QStringLiteral("Weekly"));
    store([](BackupManager::Settings& s) {
        // The frequency is matched with its case, so "daily" finds no entry and the list stays on
        // Weekly.
        s.frequency = QStringLiteral("daily");
        s.backupTime = QStringLiteral("quarter past");
    });
    panel.refresh();
    QCOMPARE(panel.frequencyList()->currentText(), QStringLiteral("Weekly"));
    // An unreadable time gives 02:00, not the 23:45 shown before; the save below then writes both
    // shown values over the unknown ones.
    QCOMPARE(panel.backupTimeValue(), QTime(2, 0));
    panel.saveButton()->click();
    QCOMPARE(BackupManager::instance().settings().frequency, QStringLiteral("Weekly"));
    QCOMPARE(BackupManager::instance().settings().backupTime, QStringLiteral("02:00"));
}

void TstBackupSettingsPanel::aFailedWriteIsNotReportedAsSaved()
{
    BackupManager& backup = BackupManager::instance();
    QVERIFY(backup.ensureDirs());
    // A folder where the settings file belongs: the file cannot be written.
    QVERIFY(QDir().mkpath(backup.localBackupDir() + QStringLiteral("/backup_settings.json")));
    BackupSettingsPanel panel;
    panel.saveButton()->click();
    QTRY_VERIFY2(lastToast(&panel).startsWith(QStringLiteral("Could not write backup settings file")),
                 qPrintable(lastToast(&panel)));
    // One toast in all: the failure is told once and no "Settings saved" stands beside it.
    QCOMPARE(toasts(&panel).size(), 1);
}

// The write waits for the disk off the window's thread; "Settings saved" follows its end.
void TstBackupSettingsPanel::savedIsToldOnceTheFileHoldsThem()
{
    // The writer thread releases "entered" on reaching the file and then waits on "letGo", which
    // holds the save half done while the window's side is checked.
    QSemaphore entered;
    QSemaphore letGo;
    std::atomic<int> onWindowThread{0};
    QThread* window = QThread::currentThread();
    BackupManager::setFileWriteWatch([&](const QString& path) {
        if (QFileInfo(path).fileName() != QLatin1String("backup_settings.json"))
            return;
        // A write on the window's thread is counted, not held: that thread is the one that
        // releases "letGo", so waiting here would never end.
        if (QThread::currentThread() == window) {
            ++onWindowThread;
            return;
        }
        entered.release();
        letGo.acquire();
    });
    // Runs on an early return from a failed check too. The permits come first, because a writer
    // still held in the watch cannot finish; the watch is removed last, before the semaphores and
    // the counter it refers to go out of scope.
    const auto release = qScopeGuard([&] {
        letGo.release(1000);
        BackupManager::instance().waitForSettingsWrite(0);
        BackupManager::setFileWriteWatch({});
    });
    BackupSettingsPanel panel;
    panel.keepBox()->setValue(12);
    panel.saveButton()->click();
    // A write made inside the click would already have been counted here.
    QCOMPARE(onWindowThread.load(), 0);
    QCOMPARE(BackupManager::instance().settings().keepLast, 12);
    QVERIFY(entered.tryAcquire(1, 10000));
    // Delivers anything queued for the window, so a toast sent too early would be seen by the next
    // check.
    QCoreApplication::processEvents();
    QVERIFY(toasts(&panel).isEmpty());
    letGo.release(1000);
    QTRY_VERIFY(lastToast(&panel).startsWith(QStringLiteral("Settings saved.")));
    QCOMPARE(toasts(&panel).size(), 1);
}

// The cashier replaces the owner from init(). The box may still be moved to 30; the refusal comes
// at the save, and the stored count stays at its default of 7.
void TstBackupSettingsPanel::savingNeedsTheEditRight()
{
    signInAs(QStringLiteral("cashier"));
    BackupSettingsPanel panel;
    panel.keepBox()->setValue(30);
    // In place before the click, so the refusal goes to the script and no real dialog waits for an
    // answer.
    Dialogs::ScriptedHandler dialogs;
    panel.saveButton()->click();
    QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
    QCOMPARE(BackupManager::instance().settings().keepLast, 7);
    QVERIFY(toasts(&panel).isEmpty());
}

void TstBackupSettingsPanel::tourHasTwentyNineSteps()
{
    QWidget page;
    auto* nav = new QListWidget(&page);
    auto* stack = new QStackedWidget(&page);
    for (int i = 0; i < 6; ++i) {
        nav->addItem(QStringLiteral("row %1").arg(i));
        stack->addWidget(new QWidget);
    }
    // The panels inserted below push the blank pages back, so rows 2, 3 and 4 open restore,
    // history and settings.
    QObject::connect(nav, &QListWidget::currentRowChanged, stack, &QStackedWidget::setCurrentIndex);
    auto* restore = new BackupRestorePanel;
    auto* history = new BackupHistoryPanel;
    auto* settings = new BackupSettingsPanel;
    stack->insertWidget(2, restore);
    stack->insertWidget(3, history);
    stack->insertWidget(4, settings);

    BackupTourTargets t;
    t.navList = nav;
    t.stack = stack;
    t.tblRestore = restore->restoreTable();
    t.btnRestore = restore->restoreButton();
    t.tblHistory = history->historyTable();
    t.btnHistDelete = history->deleteButton();
    t.chkAutoBackup = settings->autoBackupBox();
    t.btnSaveSettings = settings->saveButton();
    const QList<CoachStep> steps = BackupTour::steps(t);
    QCOMPARE(steps.size(), 29);

    // Steps without a Next button, counted from one; step 13 here is steps.at(12) below.
    QList<int> navigation;
    for (int i = 0; i < steps.size(); ++i) {
        if (!steps.at(i).showNext)
            navigation << i + 1;
        // One language, the machine's (English here): no Bengali line under the English.
        QVERIFY(!steps.at(i).text.isEmpty());
        QVERIFY2(!steps.at(i).text.contains(QRegularExpression(QStringLiteral("[\\x{0980}-\\x{09FF}]"))),
                 qPrintable(steps.at(i).text));
    }
    QCOMPARE(navigation, (QList<int>{9, 13, 16, 22}));
    QCOMPARE(steps.at(12).target.data(), static_cast<QWidget*>(nav));
    QCOMPARE(steps.last().nextLabel, QStringLiteral("Done"));
    QCOMPARE(steps.last().title, QStringLiteral("Save backup settings"));

    // A navigation step waits for its page; a page step lights its control only when shown.
    page.resize(1280, 720);
    // A control counts as visible only when its window is shown too, so the page has to be on
    // screen before the targets are asked.
    page.show();
    nav->setCurrentRow(0);
    QVERIFY(!steps.at(12).doneWhen());
    QCOMPARE(steps.at(13).targetFn(), nullptr);
    nav->setCurrentRow(2);
    QVERIFY(steps.at(12).doneWhen());
    QCOMPARE(steps.at(13).targetFn(), static_cast<QWidget*>(restore->restoreTable()));

    // Without the menu nothing runs.
    BackupTour::runBackupGuide(&page, BackupTourTargets());
}

// The class carries Q_OBJECT inside a .cpp file, so its generated moc code has to be included
// after the class definition.
ORVANE_TEST_MAIN(TstBackupSettingsPanel)
#include "tst_backupsettingspanel.moc"
