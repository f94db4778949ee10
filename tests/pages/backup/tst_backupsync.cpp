// The Sync Center's Sync Now against the cloud stand-in: a shop on the business API syncs
// from this page, and a refused cycle reports the engine's reason.
#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "cloud/apiclient.h"
#include "data/settings/sessioninfo.h"
#include "pages/backup/backupkit.h"
#include "pages/backup/backupwidget.h"
#include "support/cloudstandin.h"
#include "support/sqltestutil.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/syncmanager.h"
#include "sync/feedpull.h"
#include "sync/refusedrecords.h"
#include "sync/waitingelsewhere.h"
#include "ui/machinesettings.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>

#include <memory>

class TstBackupSync : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip all the tests, so none runs without a server.
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }

    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        AuthManager::instance();
        ApiClient& api = ApiClient::instance();
        api.configure(m_standin.baseUrl(), 10000, QString());
        // The counter gives each test its own address, owner1, then owner2, because the server
        // keeps its accounts from one test to the next.
        QVERIFY2(api.registerAccount(QStringLiteral("Owner"), QStringLiteral("owner%1@backup.test").arg(++m_accounts),
                                     QStringLiteral("password1"), QStringLiteral("Corner Shop"), {}),
                 qPrintable(api.lastError()));
        // An empty list yields an empty map and so the id 0, which the check below turns into a
        // failure.
        const qint64 business = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
        QVERIFY(business > 0);
        QVERIFY(TestEnvironment::openDatabase());
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("owner"), 0);
        QVERIFY(SyncManager::instance().initialize());
        SessionInfo& session = SessionInfo::current();
        session.provider = QStringLiteral("php_api");
        // The session holds the id as text; queued records and the waiting list below use this
        // same string.
        session.businessId = QString::number(business);
        FeedPull::install(session.businessId);
        m_standin.clearFaults();

        m_page = std::make_unique<BackupWidget>();
        // Row 1 opens the Sync Center. Nothing here shows the window, so the tests ask isHidden(),
        // which tells what the page itself hid; isVisible() would be false for every control.
        m_page->findChild<QListWidget*>(QStringLiteral("backupNavList"))->setCurrentRow(1);
    }
    void cleanup()
    {
        // The page goes before the environment whose database and settings it works on.
        m_page.reset();
        m_env.reset();
    }

    void syncNowRunsACycle()
    {
        QCOMPARE(label("lblSyncStatus"), QStringLiteral("Ready"));
        // Gives the first upload a record to send, so the queue tile has something to count.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('CUS-1', 'Rahim', '0171')")));
        auto* uploadBox = m_page->findChild<QWidget*>(QStringLiteral("uploadBox"));
        QVERIFY(uploadBox && uploadBox->isHidden());
        // The cloud is empty: Sync Now starts the first upload, which runs in the background
        // with its progress on the page.
        m_page->findChild<QPushButton*>(QStringLiteral("btnSyncNow"))->click();
        QVERIFY(!m_page->isBusy());
        QCOMPARE(toasts(), QStringList{QStringLiteral(
                               "The upload runs in the background; its progress is shown here. You can keep working.")});
        // This and the checks down to the disabled button read the page while the upload is under
        // way. They must stay ahead of the first QTRY_VERIFY, which runs the event loop and lets
        // the job finish.
        QVERIFY(SyncManager::instance().isUploadJobRunning());
        QVERIFY(!uploadBox->isHidden());
        QVERIFY2(label("lblUploadProgress").startsWith(QStringLiteral("First upload: ")),
                 qPrintable(label("lblUploadProgress")));
        // The tiles speak of the upload, and Sync Now waits for it.
        QCOMPARE(label("lblSyncStatus"), QStringLiteral("Uploading"));
        // Text that is not a number converts to 0 and fails here as well.
        QVERIFY2(label("lblSyncQueue").toInt() >= 1, qPrintable(label("lblSyncQueue")));
        QVERIFY2(label("lblSyncSummary").startsWith(QStringLiteral("<b>First upload under way:</b>")),
                 qPrintable(label("lblSyncSummary")));
        QVERIFY(!m_page->findChild<QPushButton*>(QStringLiteral("btnSyncNow"))->isEnabled());
        QTRY_VERIFY(!SyncManager::instance().isUploadJobRunning());
        // click() does nothing on a disabled button, so the second Sync Now has to wait for the
        // page to enable it again, not only for the job to end.
        QTRY_VERIFY(m_page->findChild<QPushButton*>(QStringLiteral("btnSyncNow"))->isEnabled());
        QTRY_VERIFY(uploadBox->isHidden());
        QTRY_VERIFY(!SyncManager::instance().isSyncInFlight());

        // A later Sync Now is an ordinary cycle.
        m_page->findChild<QPushButton*>(QStringLiteral("btnSyncNow"))->click();
        QVERIFY(!m_page->isBusy());
        // Searched for, not compared as a whole list, since the toast of the first click may still
        // be on the page.
        QVERIFY2(toasts().contains(QStringLiteral("Sync completed successfully.")), qPrintable(toasts().join('|')));
        QCOMPARE(label("lblSyncQueue"), QStringLiteral("0"));
        QVERIFY(label("lblSyncLast") != QStringLiteral("Never"));
        QVERIFY(label("lblSyncSummary").startsWith(QStringLiteral("<b>Sync status:</b>")));
    }

    // The upload's lines are rewritten with every page it sends: in Bangla they are Bengali.
    void theUploadSpeaksBangla()
    {
        machineSettings().setValue(QStringLiteral("language"), QStringLiteral("bn"));
        // Also runs when a failed check returns early, so Bangla does not outlast this test.
        const auto backToEnglish = qScopeGuard([] { machineSettings().remove(QStringLiteral("language")); });
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('CUS-1', 'Rahim', '0171')")));
        // No refresh is asked for: the click alone has to bring the labels out in Bangla.
        m_page->findChild<QPushButton*>(QStringLiteral("btnSyncNow"))->click();
        QVERIFY(SyncManager::instance().isUploadJobRunning());
        QCOMPARE(label("lblSyncStatus"), QStringLiteral("আপলোড হচ্ছে"));
        QVERIFY2(label("lblUploadProgress").startsWith(QStringLiteral("প্রথম আপলোড: ")), qPrintable(label("lblUploadProgress")));
        QVERIFY2(label("lblUploadProgress").contains(QStringLiteral("রেকর্ড পাঠানো হয়েছে")), qPrintable(label("lblUploadProgress")));
        QVERIFY2(label("lblSyncSummary").startsWith(QStringLiteral("<b>প্রথম আপলোড চলছে:</b><br>এই দোকানের প্রতিটি রেকর্ড")),
                 qPrintable(label("lblSyncSummary")));
        // The upload is waited out, so that cleanup() does not take the page and the database from
        // under it.
        QTRY_VERIFY(!SyncManager::instance().isUploadJobRunning());
        QTRY_VERIFY(!SyncManager::instance().isSyncInFlight());
    }

    // The tiles and the summary are written by the page's refresh, after the window's
    // language pass: they come out in the machine's language, in either direction, each
    // keeping its English for the next change of language.
    void theRefreshSpeaksTheMachinesLanguage()
    {
        const auto backToEnglish = qScopeGuard([] { machineSettings().remove(QStringLiteral("language")); });
        // Changes the stored language and presses Refresh, with no language pass over the window,
        // so only the refresh can have rewritten the texts.
        const auto refresh = [this](const char* language) {
            machineSettings().setValue(QStringLiteral("language"), QLatin1String(language));
            m_page->findChild<QPushButton*>(QStringLiteral("btnRefreshSync"))->click();
        };
        refresh("bn");
        QCOMPARE(label("lblSyncStatus"), QStringLiteral("প্রস্তুত"));
        QCOMPARE(label("lblSyncLast"), QStringLiteral("কখনো না"));
        QCOMPARE(label("lblSyncConflicts"), QStringLiteral("দ্বন্দ্ব: 0"));
        QVERIFY2(label("lblSyncSummary").startsWith(QStringLiteral("<b>সিঙ্কের অবস্থা:</b>")),
                 qPrintable(label("lblSyncSummary")));
        QCOMPARE(m_page->findChild<QPushButton*>(QStringLiteral("btnSyncNow"))->text(),
                 QStringLiteral("🔄   এখনই সিঙ্ক করুন"));
        auto* conflicts = m_page->findChild<QLabel*>(QStringLiteral("lblSyncConflicts"));
        // The English source text is kept beside the shown one. Without it the way back to English
        // below would have only the Bangla text to start from.
        QCOMPARE(conflicts->property("i18nOriginalText").toString(), QStringLiteral("Conflicts: 0"));

        refresh("en");
        QCOMPARE(label("lblSyncStatus"), QStringLiteral("Ready"));
        QCOMPARE(label("lblSyncLast"), QStringLiteral("Never"));
        QCOMPARE(label("lblSyncConflicts"), QStringLiteral("Conflicts: 0"));
        QVERIFY2(label("lblSyncSummary").startsWith(QStringLiteral("<b>Sync status:</b>")),
                 qPrintable(label("lblSyncSummary")));
        QCOMPARE(m_page->findChild<QPushButton*>(QStringLiteral("btnSyncNow"))->text(), QStringLiteral("🔄   Sync Now"));
    }

    // What the cloud did not take waits listed here, on this device and, as the cloud tells
    // the owner's device, on a member's; Send Again sends what waits here in a Sync Now, but
    // for a meeting's own entry, which is left to its meeting.
    void sendAgainSendsWhatTheCloudDidNotTake()
    {
        // Gets the first upload out of the way, so that Send Again later runs an ordinary cycle
        // that is over when the click returns.
        m_page->findChild<QPushButton*>(QStringLiteral("btnSyncNow"))->click();
        QTRY_VERIFY(!SyncManager::instance().isUploadJobRunning());
        QTRY_VERIFY(!SyncManager::instance().isSyncInFlight());
        auto* sendAgain = m_page->findChild<QPushButton*>(QStringLiteral("btnSendAgain"));
        QVERIFY(sendAgain);
        m_page->findChild<QPushButton*>(QStringLiteral("btnRefreshSync"))->click();
        // Nothing is refused yet, so there is nothing to offer.
        QVERIFY(sendAgain->isHidden());

        SyncManager& sync = SyncManager::instance();
        const QString business = SessionInfo::current().businessId;
        // A non-empty result means the record was queued; the update below needs its row in the
        // outbox.
        QVERIFY(!sync.queueRecord(QStringLiteral("customer"), QStringLiteral("CUS-9"), QStringLiteral("upsert"), business,
                                  {{QStringLiteral("customer_id"), QStringLiteral("CUS-9")},
                                   {QStringLiteral("name"), QStringLiteral("Rahim")}})
                     .isEmpty());
        // Beside it a meeting's own entry the cloud refused, which is left to its meeting.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, "
                                             "business_id, payload) VALUES ('entry-refused', 'sync_conflicts', "
                                             "'conflict_sale_9', 'upsert', ?, '{}')"),
                              {business}));
        // Sets by hand the state a refusal leaves: status "dead" and a reason that opens with the
        // mark. The mark is for the program only; the page is expected to show the sentence after
        // it.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE sync_outbox SET status='dead', last_error=? WHERE record_id IN "
                                             "('CUS-9','conflict_sale_9')"),
                              {RefusedRecords::reasonMark() + QStringLiteral("The record was not accepted (HTTP 500).")}));
        // Stands for what the cloud reports of a member's device. Its count of 3 appears twice on
        // the page, in the heading's total and on the member's own line.
        WaitingElsewhere::keep(DatabaseManager::instance().database(), business,
                               {QVariantMap{{QStringLiteral("member"), QStringLiteral("Rina Cashier")},
                                            {QStringLiteral("email"), QStringLiteral("rina@backup.test")},
                                            {QStringLiteral("unsent"), 3},
                                            {QStringLiteral("reason"), QStringLiteral("This record is of a branch you are not given.")}}});
        m_page->findChild<QPushButton*>(QStringLiteral("btnRefreshSync"))->click();
        QVERIFY(!sendAgain->isHidden());
        const QString refused = label("lblSyncRefused");
        QVERIFY2(refused.contains(QStringLiteral("• customer CUS-9 — The record was not accepted (HTTP 500).")), qPrintable(refused));
        QVERIFY2(refused.contains(QStringLiteral("Not taken by the cloud on members' devices: 3 change(s), waiting there\n"
                                                 "• Rina Cashier (rina@backup.test): 3 — This record is of a branch you are "
                                                 "not given.")),
                 qPrintable(refused));

        sendAgain->click();
        QVERIFY(!m_page->isBusy());
        // The row went from dead to synced within the click, so Send Again both put it back in the
        // queue and ran the cycle.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT status FROM sync_outbox WHERE record_id='CUS-9'")).toString(),
                 QStringLiteral("synced"));
        // Status and id are read together: the meeting's entry must be the same row, still dead.
        // One queued again under a new id would fail here even if it had been refused once more.
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT status || ' ' || outbox_id FROM sync_outbox WHERE "
                                                "record_id='conflict_sale_9'"))
                     .toString(),
                 QStringLiteral("dead entry-refused"));
        // With CUS-9 synced and this entry deleted, nothing refused is left on this device, and
        // the next refresh has to hide the button.
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM sync_outbox WHERE record_id='conflict_sale_9'")));
        m_page->findChild<QPushButton*>(QStringLiteral("btnRefreshSync"))->click();
        QVERIFY(sendAgain->isHidden());
        QVERIFY2(!label("lblSyncRefused").contains(QStringLiteral("CUS-9")), qPrintable(label("lblSyncRefused")));
    }

    void refusedCycleShowsTheReason()
    {
        // Every request fails on the server's side.
        m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                            {QStringLiteral("path"), QStringLiteral("/*")},
                            {QStringLiteral("status"), 500},
                            {QStringLiteral("times"), -1}});
        m_page->findChild<QPushButton*>(QStringLiteral("btnSyncNow"))->click();
        // Lifted before any check can return early, because init() registers the next test's
        // account with this same server and would meet the 500s.
        m_standin.clearFaults();
        const QStringList shown = toasts();
        // One toast only: the failed cycle is not also announced as a started upload.
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().startsWith(QStringLiteral("Sync failed")), qPrintable(shown.first()));
        // A failure has to free the page as a success does, or it would stay locked after the
        // first refusal.
        QVERIFY(!m_page->isBusy());
    }

private:
    // The name must belong to a QLabel on the page, as the result is used without a check.
    QString label(const char* name) const { return m_page->findChild<QLabel*>(QLatin1String(name))->text(); }
    QStringList toasts() const
    {
        QStringList out;
        // Takes every toast that is still a child of the page, so earlier ones are included until
        // they are removed.
        for (BackupKit::Toast* t : m_page->findChildren<BackupKit::Toast*>())
            out << t->findChild<QLabel*>(QStringLiteral("toastText"))->text();
        return out;
    }

    // Members are destroyed in reverse order: the page first, then the environment, the server
    // last. That is the order cleanup() keeps too.
    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<BackupWidget> m_page;
    int m_accounts = 0;
};

ORVANE_TEST_MAIN(TstBackupSync)
#include "tst_backupsync.moc"
