// The settings page's Sync panel against the cloud stand-in: the pending-changes tile, and
// conflicts kept on this computer's side only after the user confirmed which side is lost.

#include "settingscloudfixture.h"
#include "settingsfixture.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include "cloud/apiclient.h"
#include "data/documents/storedfigures.h"
#include "pages/settings/settingswidget.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacystockmeetings.h"
#include "sync/conflictentries.h"
#include "sync/conflictmanager.h"
#include "sync/refusedrecords.h"
#include "sync/syncmanager.h"
#include "sync/waitingelsewhere.h"
#include "ui/languagemanager.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>

#include <memory>

using namespace BranchFixture;
using SettingsFixture::showSettingsPage;
using SettingsFixture::showSettingsPanel;

namespace {

// Carries the id under customer_id as well as being filed by it, since callers pass the same id as
// the record id. Only the name varies, so two records made with one id differ in exactly one
// field, which is what addConflict relies on.
QVariantMap customerRecord(const QString& id, const QString& name)
{
    return {{QStringLiteral("customer_id"), id}, {QStringLiteral("name"), name}};
}

// One side of a meeting's entry as the devices keep it: who made it and its record.
QVariantMap meetingSide(const QString& device, const QString& who, const QVariantMap& copy)
{
    // One string serves as both device_id and device_name, and with who it gives the heading the
    // cells are checked for: "Till 1" and "Rina" read as "Till 1 (Rina):". The deleted flag starts
    // false; the loan and salary slip tests overwrite it with insert(), which replaces the value
    // already under that key.
    return {{QStringLiteral("device_id"), device},
            {QStringLiteral("device_name"), device},
            {QStringLiteral("who"), who},
            {QStringLiteral("deleted"), false},
            {QStringLiteral("copy"), copy}};
}

// Both returns built here point at the same sale invoice and take back the same single Phone 1, so
// two of them together exceed what was sold. Only the return number differs, and it is what the
// cell must name: "Return D-SR-000001" against "Return D2-SR-000001".
QVariantMap returnCopy(const QString& number)
{
    return {{QStringLiteral("return_invoice"), number},
            {QStringLiteral("sale_invoice"), QStringLiteral("D-INV-00001")},
            {QStringLiteral("total_amount"), 1000},
            {QStringLiteral("refund_amount"), 1000},
            {QStringLiteral("lines"),
             QVariantList{QVariantMap{{QStringLiteral("item_name"), QStringLiteral("Phone 1")},
                                      {QStringLiteral("sku"), QStringLiteral("P1")},
                                      {QStringLiteral("qty"), 1}}}}};
}

// The serial number is fixed while the sale number varies: two copies made here are two invoices
// that both hold the unit IMEI-1. That shared serial is what the serial entry is about, so it must
// stay the same for both sides.
QVariantMap serialSaleCopy(const QString& number)
{
    return {{QStringLiteral("sale_id"), number},
            {QStringLiteral("total"), 5000},
            {QStringLiteral("paid"), 5000},
            {QStringLiteral("lines"),
             QVariantList{QVariantMap{{QStringLiteral("item_name"), QStringLiteral("Handset")},
                                      {QStringLiteral("sku"), QStringLiteral("H1")},
                                      {QStringLiteral("serial_no"), QStringLiteral("IMEI-1")},
                                      {QStringLiteral("qty"), 1}}}}};
}

// A Link Account's posting of a sale's part paid into no account, into the account named.
QVariantMap linkCopy(const QString& account)
{
    // The reference and link_of are the same in any two copies, so they are two postings of one
    // part payment; only the account differs. The account id is derived from the name, for example
    // "Cash" becomes "acc_cash". The credit of 500 is the amount the cell is expected to show as
    // linked.
    return {{QStringLiteral("reference"), QStringLiteral("D-INV-00003")},
            {QStringLiteral("type"), QStringLiteral("Sell")},
            {QStringLiteral("link_of"), QStringLiteral("lnk-d-inv-00003-0")},
            {QStringLiteral("credit"), 500},
            {QStringLiteral("debit"), 0},
            {QStringLiteral("account_firestore_id"), QStringLiteral("acc_") + account.toLower()},
            {QStringLiteral("account_name"), account}};
}

// Reads the stored row instead of the page, so a test can tell a conflict that was really closed
// from one that only left the table on screen. The query filters by record id alone, so a test
// using it should keep one conflict per record id.
QString conflictStatus(const QString& recordId)
{
    return scalar(QStringLiteral("SELECT status FROM sync_conflicts WHERE record_id=?"), {recordId}).toString();
}

} // namespace

// Qt Test runs the private slots as tests, apart from the set-up and clean-up slots and those
// ending in _data, which supply rows for the test of the same name. The cloud account is
// registered once, while the environment and database are made anew for each test. The usual
// course is to write rows or entries straight into storage, show the Sync panel, read its labels
// and table, then press its buttons with the dialog answers scripted beforehand.
class TstSettingsSync : public QObject
{
    Q_OBJECT

    CloudStandin m_standin{cloudStandinProgram()};
    // Held by pointer so that init can build a new environment for each test and cleanup can
    // destroy it, while the test object and its cloud account live on through the whole run.
    std::unique_ptr<TestEnvironment> m_env;
    // Filled once by registerOwner and handed to ApiClient before each test. The client is a
    // singleton that outlives a test, so the token has to be set again:
    // aFailedPullShowsWhyAndReloadsConflicts takes it away.
    QString m_token;
    // Stays 0 until initTestCase has registered the owner. The branch, the sign-in and the test
    // rows are all tied to this number, so nothing may be set up before the registration.
    qint64 m_businessId = 0;

    // The text form of the id, as the sync tables and calls take it. Rows written under it belong
    // to the business signed in; several tests add a row under 'another' to show that such rows
    // are left out of the count.
    QString business() const { return QString::number(m_businessId); }

    // Stores an open conflict whose two sides share the id and differ in the name, "Here" against
    // "There". The result is that of saveConflict, so callers wrap it in QVERIFY: with no conflict
    // stored, the later checks on the table would fail for the wrong reason.
    bool addConflict(const QString& recordId)
    {
        return SyncManager::instance().saveConflict(QStringLiteral("customer"), recordId, business(),
                                                    customerRecord(recordId, QStringLiteral("Here")),
                                                    customerRecord(recordId, QStringLiteral("There")),
                                                    QStringLiteral("device-A"), QStringLiteral("device-B"));
    }


private slots:
    // Runs once, before the first init, because init already needs the token and the business id
    // that are written through these two pointers.
    void initTestCase()
    {
        SettingsCloudFixture::registerOwner(m_standin, QStringLiteral("owner@settings.test"), &m_token, &m_businessId);
    }

    // Runs before each test and before each data row of a test. The steps build on one another:
    // the environment comes before the database, the database before the branch and the sign-in,
    // and those before the sync engine is initialised. When a check in here fails, Qt Test does
    // not run the test itself.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        // The branch is tied to the registered business, the same one the user is signed in to
        // below, so that branch, user and queued rows agree on whose data this is.
        const int branch = addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"),
                                     true, business());
        signIn(QStringLiteral("u-1"), QStringLiteral("owner"), 0, business());
        DatabaseManager::instance().setCurrentBranchId(branch);
        // The branch was inserted straight into the database, so the context reads its branches
        // again before this one is chosen. The choice is checked, because a page shown without a
        // current branch would not be the page these tests are about.
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().setCurrentBranch(branch));
        QVERIFY(SyncManager::instance().initialize());
        ApiClient& api = ApiClient::instance();
        // Points the shared client at the local cloud program that m_standin runs. This is
        // repeated for each test because the client keeps its settings between tests.
        api.configure(m_standin.baseUrl(), 10000, QString());
        api.setToken(m_token);
        // Removes whatever the set-up itself may have queued for upload. The tests compare exact
        // figures, such as "2 waiting to upload" or "Everything is synced", so the outbox has to
        // start empty.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
    }

    // Runs after a failed test as well. The pages and dialog handlers are local to the test
    // functions, so they are already gone when the environment under them is destroyed here; a
    // page kept as a member would outlive its database.
    void cleanup()
    {
        m_env.reset();
    }

    void pendingTileCountsTheOutbox()
    {
        // The page is built while the outbox is still empty, so the first check sees the synced
        // wording, and the later change of text can only come from the page refreshing itself.
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Sync"));
        QVERIFY(page.m_syncPending->text().contains(QStringLiteral("Everything is synced")));
        SyncManager& sync = SyncManager::instance();
        sync.queueRecord(QStringLiteral("customer"), QStringLiteral("C-1"), QStringLiteral("upsert"), business(),
                         customerRecord(QStringLiteral("C-1"), QStringLiteral("Rahim")));
        sync.queueRecord(QStringLiteral("customer"), QStringLiteral("C-2"), QStringLiteral("upsert"), business(),
                         customerRecord(QStringLiteral("C-2"), QStringLiteral("Karim")));
        // The signal is sent by hand in place of a finished sync run, with nothing uploaded. The
        // panel must answer it by counting again: both records are still queued, so the tile has
        // to go from synced to 2 waiting even though the run reports success.
        emit sync.autoSyncFinished(true, QString());
        QVERIFY2(page.m_syncPending->text().contains(QStringLiteral("2 waiting to upload")),
                 qPrintable(page.m_syncPending->text()));
        // The argument is a limit on the count: with two records queued, a limit of 1 gives 1.
        // With a limit well above the backlog, the count has to agree with the number of records
        // that pendingRecords returns for the same limit.
        QCOMPARE(sync.pendingCount(1), 1);
        QCOMPARE(sync.pendingCount(1000), int(sync.pendingRecords(1000).size()));
        // The test does not settle whether automatic sync runs in this environment. It asks the
        // engine and expects the tile to say the same, so it holds in either state.
        QVERIFY(page.m_syncAuto->text().contains(sync.isAutoSyncRunning() ? QStringLiteral("Running")
                                                                          : QStringLiteral("Stopped")));
    }

    // A backlog is shown as it is, however large: 1,205 waiting rows (a failed one among
    // them) read as 1205, not as a cap; a row another business queued on this machine and a
    // row already sent are not counted.
    void pendingTileShowsTheWholeBacklog()
    {
        // Generates 1,207 rows in one statement. Row 1206 belongs to another business and row 1207
        // is already synced, which leaves 1207 - 2 = 1205 to be counted; row 7 is marked failed
        // and stays in that figure. The printf gives each row its own outbox id of 32 hexadecimal
        // digits, and the one bound value is this business's id.
        QVERIFY(exec(QStringLiteral(
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1207) "
                         "INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, payload, "
                         "status) SELECT printf('%032x', i), 'customer', 'C-' || i, 'upsert', "
                         "CASE WHEN i = 1206 THEN 'another' ELSE ? END, '{}', "
                         "CASE WHEN i = 7 THEN 'failed' WHEN i = 1207 THEN 'synced' ELSE 'pending' END FROM n"),
                     {business()}));
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Sync"));
        QVERIFY2(page.m_syncPending->text().contains(QStringLiteral("1205 waiting to upload")),
                 qPrintable(page.m_syncPending->text()));
        // waitingRowCount takes no limit, unlike pendingCount, so it can be compared with the full
        // figure the tile shows.
        QCOMPARE(SyncManager::instance().waitingRowCount(), 1205);

        // A count that cannot be read is never shown as nothing waiting.
        QVERIFY(exec(QStringLiteral("ALTER TABLE sync_outbox RENAME TO sync_outbox_away")));
        // The panel reads its figures when it comes on screen, so going to another panel and back
        // makes it count again, this time with the outbox table out of reach.
        showSettingsPanel(page, QStringLiteral("Shop"));
        showSettingsPanel(page, QStringLiteral("Sync"));
        // The text is copied and the table put back before anything is checked. A failing check
        // returns from the function at once, and would otherwise leave the outbox under its other
        // name for whatever still runs before the environment is destroyed.
        const QString unread = page.m_syncPending->text();
        QVERIFY(exec(QStringLiteral("ALTER TABLE sync_outbox_away RENAME TO sync_outbox")));
        QVERIFY2(unread.contains(QStringLiteral("Could not count the waiting changes")), qPrintable(unread));
        QVERIFY2(!unread.contains(QStringLiteral("Everything is synced")), qPrintable(unread));
    }

    // A sale queues no signal the panel hears: the figures are read again each time the
    // panel comes back on screen, whether the page or another panel was shown meanwhile.
    void panelReadsItsFiguresWhenShownAgain()
    {
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Sync"));
        QVERIFY(page.m_syncPending->text().contains(QStringLiteral("Everything is synced")));
        SyncManager& sync = SyncManager::instance();
        // The record is queued while the Shop panel is showing and no signal is sent, so the
        // figure of 1 can only come from reading the outbox on the return to Sync.
        showSettingsPanel(page, QStringLiteral("Shop"));
        sync.queueRecord(QStringLiteral("customer"), QStringLiteral("C-1"), QStringLiteral("upsert"), business(),
                         customerRecord(QStringLiteral("C-1"), QStringLiteral("Rahim")));
        showSettingsPanel(page, QStringLiteral("Sync"));
        QVERIFY2(page.m_syncPending->text().contains(QStringLiteral("1 waiting to upload")),
                 qPrintable(page.m_syncPending->text()));
        // The second way of leaving: the whole page is hidden while Sync stays the chosen panel.
        // No panel is switched afterwards, so the count of 2 shows that being shown again is
        // enough to refresh the figures.
        page.hide();
        sync.queueRecord(QStringLiteral("customer"), QStringLiteral("C-2"), QStringLiteral("upsert"), business(),
                         customerRecord(QStringLiteral("C-2"), QStringLiteral("Karim")));
        page.show();
        QVERIFY2(page.m_syncPending->text().contains(QStringLiteral("2 waiting to upload")),
                 qPrintable(page.m_syncPending->text()));
    }

    // A stored figure its records put right is named, with both figures, each time the panel
    // is shown, until the owner has read it.
    void figuresPutRightAreListedUntilRead()
    {
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Sync"));
        // Found by object name, so renaming the label in the page breaks this test and not the
        // build. The pointer is checked before use because findChild gives null when nothing
        // matches.
        auto* list = page.findChild<QLabel*>(QStringLiteral("figureCorrections"));
        QVERIFY(list);
        // isVisibleTo asks whether the label would show if the page did, so the answer depends on
        // the label's own state and not on whether a real window is on screen.
        QVERIFY(!list->isVisibleTo(&page));
        DocumentFigures::Figures stored;
        stored.total = 1800;
        stored.paid = 1400;
        // The records start as a copy of the stored figures and then differ in the paid amount
        // alone: 1400 stored, 1200 by the records, with the total 1800 on both sides. The expected
        // text therefore names Paid and says nothing of the total.
        DocumentFigures::Figures records = stored;
        records.paid = 1200;
        // Called before the correction is noted, so that the storage the note goes into is in
        // place and the test does not depend on another part of the program having prepared it.
        QVERIFY(StoredFigures::ensureSchema(DatabaseManager::instance().database()));
        StoredFigures::noteCorrections(DatabaseManager::instance().database(), DocumentFigures::Kind::Sale,
                                       QStringLiteral("D-INV-00007"), stored, records);
        showSettingsPanel(page, QStringLiteral("Shop"));
        showSettingsPanel(page, QStringLiteral("Sync"));
        QVERIFY(list->isVisibleTo(&page));
        // The whole text is compared, so one correction must give exactly one sentence. The
        // amounts go through UiStyle::money, as the expected wording follows the program's own
        // money format instead of fixing one here.
        QCOMPARE(list->text(), QStringLiteral("Sale D-INV-00007: Paid was %1; its records make %2")
                                   .arg(UiStyle::money(1400), UiStyle::money(1200)));
        auto* read = page.findChild<QPushButton*>(QStringLiteral("dismissFigureCorrections"));
        QVERIFY(read);
        // The click must hide the list at once. Leaving the panel and coming back then shows that
        // the dismissal was stored: if only the label were hidden, the next reading of the
        // corrections would bring it back.
        read->click();
        QVERIFY(!list->isVisibleTo(&page));
        showSettingsPanel(page, QStringLiteral("Shop"));
        showSettingsPanel(page, QStringLiteral("Sync"));
        QVERIFY(!list->isVisibleTo(&page));
    }

    void parkedDownloadsAreCounted()
    {
        // Two parked rows for this business and one for 'another' must read as 2. The outbox is
        // empty, so the tile still says everything is synced and adds the parked downloads behind
        // it: they wait to be applied here, not to be uploaded.
        for (const char* id : {"S-1", "S-2"})
            QVERIFY(exec(QStringLiteral("INSERT INTO sync_pull_quarantine (business_id, record_type, record_id, payload, error) "
                                        "VALUES (?, 'sales', ?, '{}', 'waiting')"),
                         {business(), QLatin1String(id)}));
        QVERIFY(exec(QStringLiteral("INSERT INTO sync_pull_quarantine (business_id, record_type, record_id, payload, error) "
                                    "VALUES ('another', 'sales', 'S-3', '{}', 'waiting')")));
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Sync"));
        QVERIFY2(page.m_syncPending->text().contains(QStringLiteral("Everything is synced; 2 downloaded record(s) wait to be applied")),
                 qPrintable(page.m_syncPending->text()));
    }

    // A change the cloud did not take is not synced, whether it waits on this device or, as
    // the cloud tells the owner's device, on a member's: the tiles say how many, where, and
    // the cloud's newest reason, in the window's language; once nothing waits they say so.
    void whatTheCloudDidNotTakeIsNotSynced_data()
    {
        // The column holds the language code passed to setLanguage. The expected wording needs no
        // column, because the test gets it from the translations themselves.
        QTest::addColumn<QString>("language");
        QTest::newRow("English") << "en";
        QTest::newRow("Bangla") << "bn";
    }
    void whatTheCloudDidNotTakeIsNotSynced()
    {
        QFETCH(QString, language);
        LanguageManager machine;
        machine.setLanguage(language);
        // Sets English again however the test ends, including an early return from a failed check,
        // since other tests compare English words. The guard is declared after the manager it
        // refers to, so it runs before the manager is destroyed.
        const auto back = qScopeGuard([&machine] { machine.setLanguage(QStringLiteral("en")); });
        const QString why = QStringLiteral("This record is of a branch you are not given.");
        // A row marked dead is one the cloud refused: it is not counted as waiting to upload, yet
        // it keeps the panel from claiming that everything is synced. The stored error is the
        // reason with RefusedRecords' mark in front. The check below expects the reason right
        // after the heading and a space, so the mark must not reach the screen.
        QVERIFY(exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                                    "payload, status, last_error) VALUES ('0000000000000000000000000000d0d0', 'sale', "
                                    "'D2-INV-00002', 'upsert', ?, '{}', 'dead', ?)"),
                     {business(), RefusedRecords::reasonMark() + why}));
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Sync"));
        // Looks the English wording up in the language now in force, so one set of checks serves
        // both data rows. It has to be used after setLanguage.
        const auto said = [](const char* english) { return LanguageManager::currentText(QLatin1String(english)); };
        // The headline and the part about refused changes are separate translations joined without
        // a space, and the number is put into the second one only. The expected text is built from
        // the same pieces, so changing how the tile splits its sentence breaks the match.
        QVERIFY2(page.m_syncPending->text().contains(
                     said("Nothing waits to upload")
                     + said("; %1 change(s) the cloud did not take wait on this device").arg(1)),
                 qPrintable(page.m_syncPending->text()));
        QVERIFY2(page.m_syncResult->text().contains(said("Not taken from this device:") + QLatin1Char(' ') + why),
                 qPrintable(page.m_syncResult->text()));

        // The refusal on this device is removed first, so that what the tile says next can come
        // only from the entries kept for members' devices.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        // Keeps what the cloud tells of other devices: one member with 4 changes not taken. This
        // device's outbox is empty, so the 4 in the tile and the reason under the member's name
        // must both come from this list.
        WaitingElsewhere::keep(DatabaseManager::instance().database(), business(),
                               {QVariantMap{{QStringLiteral("member"), QStringLiteral("Rina Cashier")},
                                            {QStringLiteral("email"), QStringLiteral("rina@settings.test")},
                                            {QStringLiteral("unsent"), 4},
                                            {QStringLiteral("reason"), why},
                                            {QStringLiteral("reported_at"), QStringLiteral("2027-01-02T09:00:00Z")}}});
        showSettingsPanel(page, QStringLiteral("Shop"));
        showSettingsPanel(page, QStringLiteral("Sync"));
        QVERIFY2(page.m_syncPending->text().contains(
                     said("Nothing waits to upload")
                     + said("; %1 change(s) the cloud did not take wait on members' devices").arg(4)),
                 qPrintable(page.m_syncPending->text()));
        QVERIFY(!page.m_syncPending->text().contains(said("Everything is synced")));
        QVERIFY2(page.m_syncResult->text().contains(said("Not taken from %1's device:").arg(QStringLiteral("Rina Cashier"))
                                                    + QLatin1Char(' ') + why),
                 qPrintable(page.m_syncResult->text()));

        // An empty list replaces the one kept before. If keep only added entries, the member's 4
        // changes would still be listed and the tile could not return to the synced wording.
        WaitingElsewhere::keep(DatabaseManager::instance().database(), business(), {});
        showSettingsPanel(page, QStringLiteral("Shop"));
        showSettingsPanel(page, QStringLiteral("Sync"));
        QVERIFY(page.m_syncPending->text().contains(said("Everything is synced")));
        QVERIFY(page.m_syncResult->text().contains(said("No errors")));
    }

    // A manual action that fails shows the engine's reason, gives the buttons back and
    // reloads the conflicts, so what the action found appears at once.
    void aFailedPullShowsWhyAndReloadsConflicts()
    {
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Sync"));
        QCOMPARE(page.tblConflicts->rowCount(), 0);
        // The conflict is stored while the panel is already on screen and sends the page no reload
        // of its own accord here. The table had 0 rows before, so the 1 row at the end shows that
        // the failed action reloaded it.
        QVERIFY(addConflict(QStringLiteral("R-9")));
        // Without the token the pull cannot succeed, which gives a failure without stopping the
        // cloud program. The next init hands the token to the client again.
        ApiClient::instance().setToken(QString());
        page.m_btnPull->click();
        const QString error = SyncManager::instance().lastSyncError();
        QVERIFY(!error.isEmpty());
        // The reason is searched for in its HTML-escaped form, because the label holds markup: a
        // reason with a character such as < or & would not be found in the text as the engine
        // reports it.
        QVERIFY2(page.m_syncResult->text().contains(error.toHtmlEscaped()), qPrintable(page.m_syncResult->text()));
        // These checks follow the click directly, without waiting for a signal, so the pull is
        // expected to have ended and all three buttons to be usable by the time click() returns.
        QVERIFY(page.m_btnSyncNow->isEnabled());
        QVERIFY(page.m_btnPush->isEnabled());
        QVERIFY(page.m_btnPull->isEnabled());
        QCOMPARE(page.tblConflicts->rowCount(), 1);
    }

    // Two returns of the same goods, one serial unit on two invoices and one part paid into no
    // account linked into two accounts, as another device's entries list them: what each kind
    // is and what each side did, in English and in Bangla.
    void meetingsOverTheSameGoodsReadInTheShopsWords_data()
    {
        // In each of the three lists the position is the table column: 0 names the record and what
        // happened to it, 1 is the side in force and 2 the side set aside.
        QTest::addColumn<QString>("language");
        QTest::addColumn<QStringList>("returned"); // record, this side, the other side
        QTest::addColumn<QStringList>("serial");
        QTest::addColumn<QStringList>("linked");
        // The wording for returns and serials stops at "worth " or "total " because the amount
        // follows in the cell and the test compares only the start. The link wording carries %1
        // instead, as words come after its amount.
        QTest::newRow("English") << "en"
                                 << QStringList{QStringLiteral("Sale invoice D-INV-00001\nreturn beyond what was sold:\n"
                                                               "the same goods taken back twice"),
                                                QStringLiteral("Till 1 (Rina):\nReturn D-SR-000001\n1 × Phone 1\nworth "),
                                                QStringLiteral("Till 2 (Owner):\nReturn D2-SR-000001\n1 × Phone 1\nworth ")}
                                 << QStringList{QStringLiteral("Sale invoice D2-INV-00002\nserial sold twice:\nIMEI-1 on two "
                                                               "invoices"),
                                                QStringLiteral("Till 1 (Rina):\nInvoice D-INV-00002\n1 × Handset\nserial "
                                                               "IMEI-1\ntotal "),
                                                QStringLiteral("Till 2 (Owner):\nInvoice D2-INV-00002\n1 × Handset\nserial "
                                                               "IMEI-1\ntotal ")}
                                 << QStringList{QStringLiteral("Sale invoice D-INV-00003\npaid into no account,\nlinked on two "
                                                               "devices"),
                                                QStringLiteral("Till 1 (Rina):\nLinked %1\ninto Cash"),
                                                QStringLiteral("Till 2 (Owner):\nLinked %1\ninto Bank")};
        // Device names, people, goods and accounts stay as they were entered; only the words
        // around them are translated. The amount stands in a different place than in English,
        // which is why the data holds %1 and the test does not add the amount itself.
        QTest::newRow("Bangla") << "bn"
                                << QStringList{QStringLiteral("বিক্রয় ইনভয়েস D-INV-00001\nবিক্রির চেয়ে বেশি ফেরত:\n"
                                                              "একই পণ্য দুইবার ফেরত নেওয়া হয়েছে"),
                                               QStringLiteral("Till 1 (Rina):\nফেরত D-SR-000001\n1 × Phone 1\nমূল্য "),
                                               QStringLiteral("Till 2 (Owner):\nফেরত D2-SR-000001\n1 × Phone 1\nমূল্য ")}
                                << QStringList{QStringLiteral("বিক্রয় ইনভয়েস D2-INV-00002\nএকই সিরিয়াল দুইবার বিক্রি:\n"
                                                              "IMEI-1 দুটি ইনভয়েসে"),
                                               QStringLiteral("Till 1 (Rina):\nইনভয়েস D-INV-00002\n1 × Handset\nসিরিয়াল "
                                                              "IMEI-1\nমোট "),
                                               QStringLiteral("Till 2 (Owner):\nইনভয়েস D2-INV-00002\n1 × Handset\nসিরিয়াল "
                                                              "IMEI-1\nমোট ")}
                                << QStringList{QStringLiteral("বিক্রয় ইনভয়েস D-INV-00003\nকোনো অ্যাকাউন্টে নেওয়া হয়নি এমন "
                                                              "পরিশোধ,\nদুটি ডিভাইসে লিংক করা হয়েছে"),
                                               QStringLiteral("Till 1 (Rina):\n%1 লিংক করা হয়েছে\nCash অ্যাকাউন্টে"),
                                               QStringLiteral("Till 2 (Owner):\n%1 লিংক করা হয়েছে\nBank অ্যাকাউন্টে")};
    }

    void meetingsOverTheSameGoodsReadInTheShopsWords()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, returned);
        QFETCH(QStringList, serial);
        QFETCH(QStringList, linked);
        // Builds an entry in the shape a pull delivers and stores it through the same function, so
        // the page reads it as another device's finding. The record type is always sale; the
        // reason is what decides which wording the row gets.
        const auto entry = [this](const QString& id, const QString& record, const QString& reason,
                                  const QVariantMap& inForce, const QVariantMap& aside, const QString& at) {
            return ConflictEntries::storePulled({{QStringLiteral("conflict_id"), id},
                                                 {QStringLiteral("business_id"), business()},
                                                 {QStringLiteral("record_type"), QStringLiteral("sale")},
                                                 {QStringLiteral("record_id"), record},
                                                 {QStringLiteral("reason"), reason},
                                                 {QStringLiteral("status"), QStringLiteral("open")},
                                                 {QStringLiteral("created_at"), at},
                                                 {QStringLiteral("in_force"), inForce},
                                                 {QStringLiteral("set_aside"), aside}},
                                                business());
        };
        // The three entries are dated 10:00, 09:00 and 08:00 in the order they are stored. The
        // table lists by creation time with the latest on top, so these times fix which row each
        // check below looks at.
        QVERIFY(entry(QStringLiteral("conflict_sale_returned"), QStringLiteral("D-INV-00001"), QStringLiteral("returned"),
                      meetingSide(QStringLiteral("Till 1"), QStringLiteral("Rina"), returnCopy(QStringLiteral("D-SR-000001"))),
                      meetingSide(QStringLiteral("Till 2"), QStringLiteral("Owner"), returnCopy(QStringLiteral("D2-SR-000001"))),
                      QStringLiteral("2027-01-02 10:00:00")));
        // The entry is filed under D2-INV-00002, the invoice of the side set aside, while the side
        // in force is D-INV-00002. The record column must therefore name the D2 invoice, and the
        // first side column the other one.
        QVERIFY(entry(QStringLiteral("conflict_sale_serial"), QStringLiteral("D2-INV-00002"), QStringLiteral("serial"),
                      meetingSide(QStringLiteral("Till 1"), QStringLiteral("Rina"), serialSaleCopy(QStringLiteral("D-INV-00002"))),
                      meetingSide(QStringLiteral("Till 2"), QStringLiteral("Owner"),
                                  serialSaleCopy(QStringLiteral("D2-INV-00002"))),
                      QStringLiteral("2027-01-02 09:00:00")));
        QVERIFY(entry(QStringLiteral("conflict_sale_linked"), QStringLiteral("D-INV-00003"), QStringLiteral("linked"),
                      meetingSide(QStringLiteral("Till 1"), QStringLiteral("Rina"), linkCopy(QStringLiteral("Cash"))),
                      meetingSide(QStringLiteral("Till 2"), QStringLiteral("Owner"), linkCopy(QStringLiteral("Bank"))),
                      QStringLiteral("2027-01-02 08:00:00")));
        LanguageManager machine;
        machine.setLanguage(language);
        const auto back = qScopeGuard([&machine] { machine.setLanguage(QStringLiteral("en")); });
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Sync"));
        QCOMPARE(page.tblConflicts->rowCount(), 3);
        // The newest first: the returns, the serial unit, the links.
        const QString linkedAmount = UiStyle::moneyOrZero(500, -1);
        // Starts at 1 because the first text, which names the record, has no place for an amount;
        // calling arg() on it would only produce a warning from Qt. The amount is formatted by the
        // program's own function, so the check does not depend on the currency settings.
        for (qsizetype side = 1; side < linked.size(); ++side)
            linked[side] = linked.at(side).arg(linkedAmount);
        // Only the start of each cell is compared, since the cells may go on after it, for example
        // with the amount behind "worth ". Both the cell and the expected words are printed when
        // they differ.
        for (const auto& [row, words] : {std::pair{0, returned}, std::pair{1, serial}, std::pair{2, linked}}) {
            for (int c = 0; c < 3; ++c) {
                const QString cell = page.tblConflicts->item(row, c)->text();
                QVERIFY2(cell.startsWith(words.at(c)), qPrintable(cell + QStringLiteral(" / ") + words.at(c)));
            }
            QCOMPARE(page.tblConflicts->item(row, 3)->text(), LanguageManager::currentText(QStringLiteral("This device's version")));
        }
    }

    // One month's salary paid on two other devices apart, as their entry lists it: whose salary
    // and which month, and what each payment paid from which account, in English and in Bangla.
    void aSalaryPaidTwiceReadsInTheShopsWords_data()
    {
        QTest::addColumn<QString>("language");
        // The first text is compared as the start of its cell, the other two as whole cells once
        // the amount has replaced %1. Both payments are of the same amount, so one value fills
        // both.
        QTest::addColumn<QStringList>("words"); // record, this side (the one in force), the other side
        QTest::newRow("English") << "en"
                                 << QStringList{QStringLiteral("Salary of Karim for 2027-01\npaid on two devices:\n"
                                                               "the second payment was taken back"),
                                                QStringLiteral("Till 1 (Rina):\nPaid %1\nKarim\nCash"),
                                                QStringLiteral("Till 2 (Owner):\nPaid %1\nKarim\nBank")};
        QTest::newRow("Bangla") << "bn"
                                << QStringList{QStringLiteral("2027-01 মাসে Karim-এর বেতন\nদুটি ডিভাইসে পরিশোধ হয়েছে:\n"
                                                              "দ্বিতীয় পরিশোধ ফেরত নেওয়া হয়েছে"),
                                               QStringLiteral("Till 1 (Rina):\nপরিশোধ %1\nKarim\nCash"),
                                               QStringLiteral("Till 2 (Owner):\nপরিশোধ %1\nKarim\nBank")};
    }

    void aSalaryPaidTwiceReadsInTheShopsWords()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, words);
        // The two payments agree in employee, month and amount, and differ in the account and in
        // payment_uid. Those differing marks make them two payments of one salary instead of one
        // payment seen twice.
        const auto payment = [](const QString& account, const QString& mark) {
            return QVariantMap{{QStringLiteral("employee_id"), QStringLiteral("EMP-1")},
                               {QStringLiteral("employee_name"), QStringLiteral("Karim")},
                               {QStringLiteral("month"), QStringLiteral("2027-01")},
                               {QStringLiteral("net_salary"), 12000},
                               {QStringLiteral("payment_status"), QStringLiteral("Paid")},
                               {QStringLiteral("payment_account"), account},
                               {QStringLiteral("payment_uid"), mark}};
        };
        // The record id joins employee and month, "EMP-1_2027-01", but the expected title says
        // "Salary of Karim". The name is not part of the id, so the page has to take it from the
        // copies of the payment.
        QVERIFY(ConflictEntries::storePulled(
            {{QStringLiteral("conflict_id"), QStringLiteral("conflict_payroll_twice")},
             {QStringLiteral("business_id"), business()},
             {QStringLiteral("record_type"), QStringLiteral("payroll")},
             {QStringLiteral("record_id"), QStringLiteral("EMP-1_2027-01")},
             {QStringLiteral("reason"), QStringLiteral("paid_twice")},
             {QStringLiteral("status"), QStringLiteral("open")},
             {QStringLiteral("created_at"), QStringLiteral("2027-01-31 18:00:00")},
             {QStringLiteral("in_force"),
              meetingSide(QStringLiteral("Till 1"), QStringLiteral("Rina"), payment(QStringLiteral("Cash"), QStringLiteral("u-1")))},
             {QStringLiteral("set_aside"),
              meetingSide(QStringLiteral("Till 2"), QStringLiteral("Owner"), payment(QStringLiteral("Bank"), QStringLiteral("u-2")))}},
            business()));
        LanguageManager machine;
        machine.setLanguage(language);
        const auto back = qScopeGuard([&machine] { machine.setLanguage(QStringLiteral("en")); });
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Sync"));
        QCOMPARE(page.tblConflicts->rowCount(), 1);
        QVERIFY2(page.tblConflicts->item(0, 0)->text().startsWith(words.at(0)), qPrintable(page.tblConflicts->item(0, 0)->text()));
        // The side cells are compared in full, unlike the first column: anything added after the
        // account name would fail here. The salary of 12000 goes through the same formatting
        // function as in the other tests.
        for (int c = 1; c < 3; ++c)
            QCOMPARE(page.tblConflicts->item(0, c)->text(), words.at(c).arg(UiStyle::moneyOrZero(12000, -1)));
        QCOMPARE(page.tblConflicts->item(0, 3)->text(), LanguageManager::currentText(QStringLiteral("This device's version")));
    }

    // A restaurant order billed on one device and cancelled on another apart, as their entry
    // lists it: which order, that the bill stands, what was paid on which sale for which dishes,
    // and the cancel with its reason, in English and in Bangla. Keeping the cancel is refused
    // with what to do instead; keeping the bill closes it.
    void aPaidOrderCancelledApartReadsInTheShopsWords_data()
    {
        QTest::addColumn<QString>("language");
        // Only the bill's text has a place for an amount. The cancelling side shows the reason
        // instead, and "Guest left" is the same in both rows because it is text typed by a user
        // and not translated.
        QTest::addColumn<QStringList>("words"); // record, this side (the bill, in force), the other side
        QTest::newRow("English") << "en"
                                 << QStringList{QStringLiteral("Restaurant order RST-D-270102-001\npaid on one device, "
                                                               "cancelled on another:\nthe bill stands"),
                                                QStringLiteral("Till 1 (Rina):\nPaid %1 on sale D-INV-00001\n2 × Kacchi"),
                                                QStringLiteral("Till 2 (Owner):\nCancelled the order:\nGuest left")};
        QTest::newRow("Bangla") << "bn"
                                << QStringList{QStringLiteral("রেস্টুরেন্ট অর্ডার RST-D-270102-001\nএক ডিভাইসে পরিশোধ, "
                                                              "অন্যটিতে বাতিল:\nবিলটি বহাল আছে"),
                                               QStringLiteral("Till 1 (Rina):\nবিক্রয় D-INV-00001-এ পরিশোধ %1\n2 × Kacchi"),
                                               QStringLiteral("Till 2 (Owner):\nঅর্ডারটি বাতিল করেছে:\nGuest left")};
    }

    void aPaidOrderCancelledApartReadsInTheShopsWords()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, words);
        // Builds either side of the same order, so uuid, number and dishes agree and only the
        // outcome differs. The status Completed adds the total, the paid amount and the sale it
        // was billed on; any other status gets a total of 0 and a cancel reason.
        const auto order = [](const QString& status, const QString& kitchen) {
            QVariantMap copy{{QStringLiteral("uuid"), QStringLiteral("order-1")},
                             {QStringLiteral("order_no"), QStringLiteral("RST-D-270102-001")},
                             {QStringLiteral("status"), status},
                             {QStringLiteral("items"),
                              QVariantList{QVariantMap{{QStringLiteral("uuid"), QStringLiteral("line-1")},
                                                       {QStringLiteral("name"), QStringLiteral("Kacchi")},
                                                       {QStringLiteral("qty"), 2},
                                                       {QStringLiteral("kitchen_status"), kitchen}}}}};
            if (status == QLatin1String("Completed")) {
                copy.insert(QStringLiteral("grand_total"), 500);
                copy.insert(QStringLiteral("paid_amount"), 500);
                copy.insert(QStringLiteral("sale_id"), QStringLiteral("D-INV-00001"));
            } else {
                copy.insert(QStringLiteral("grand_total"), 0);
                copy.insert(QStringLiteral("cancel_reason"), QStringLiteral("Guest left"));
            }
            return copy;
        };
        // The completed order is in force and the cancelled one set aside, which decides what the
        // buttons mean below: btnResolveLocal keeps the bill and btnResolveRemote asks for the
        // cancel. The record id is the order's uuid, while the title must show the order number
        // from the copy.
        QVERIFY(ConflictEntries::storePulled(
            {{QStringLiteral("conflict_id"), QStringLiteral("conflict_restaurant_order_1")},
             {QStringLiteral("business_id"), business()},
             {QStringLiteral("record_type"), QStringLiteral("restaurant_order")},
             {QStringLiteral("record_id"), QStringLiteral("order-1")},
             {QStringLiteral("reason"), QStringLiteral("paid_cancelled")},
             {QStringLiteral("status"), QStringLiteral("open")},
             {QStringLiteral("created_at"), QStringLiteral("2027-01-02 21:00:00")},
             {QStringLiteral("in_force"), meetingSide(QStringLiteral("Till 1"), QStringLiteral("Rina"),
                                                      order(QStringLiteral("Completed"), QStringLiteral("Served")))},
             {QStringLiteral("set_aside"), meetingSide(QStringLiteral("Till 2"), QStringLiteral("Owner"),
                                                       order(QStringLiteral("Cancelled"), QStringLiteral("Cancelled")))}},
            business()));
        LanguageManager machine;
        machine.setLanguage(language);
        const auto back = qScopeGuard([&machine] { machine.setLanguage(QStringLiteral("en")); });
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Sync"));
        QCOMPARE(page.tblConflicts->rowCount(), 1);
        QVERIFY2(page.tblConflicts->item(0, 0)->text().startsWith(words.at(0)), qPrintable(page.tblConflicts->item(0, 0)->text()));
        QCOMPARE(page.tblConflicts->item(0, 1)->text(), words.at(1).arg(UiStyle::moneyOrZero(500, -1)));
        // Compared without filling in an amount, because the cancelled order has nothing paid to
        // show.
        QCOMPARE(page.tblConflicts->item(0, 2)->text(), words.at(2));
        QCOMPARE(page.tblConflicts->item(0, 3)->text(), LanguageManager::currentText(QStringLiteral("This device's version")));

        // The cancel is not kept over the bill; the bill is.
        Dialogs::ScriptedHandler dialogs;
        page.tblConflicts->selectRow(0);
        // The answer is given before the click, because the question opens and is answered inside
        // click(). The user agrees here, so what stops the cancel is the refusal that follows and
        // not a No.
        dialogs.answerButton(QMessageBox::Yes);
        page.btnResolveRemote->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        // The refusal is looked for in English in the Bangla row as well, so this message is not
        // expected in the window's language, unlike the table's cells.
        QVERIFY2(dialogs.last().text.contains(QLatin1String("a paid order is not cancelled by a choice")),
                 qPrintable(dialogs.last().text));
        QCOMPARE(page.tblConflicts->rowCount(), 1);
        dialogs.answerButton(QMessageBox::Yes);
        page.btnResolveLocal->click();
        // The count is still 1 from the refusal before, so keeping the bill raised no new warning.
        // The emptied table shows that the entry was closed.
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(page.tblConflicts->rowCount(), 0);
    }

    // A loan deleted on one device while another repaid it apart, as its entry lists it: which
    // loan, that it stands (the repayment reached the server first), what was repaid and the
    // deletion, in English and in Bangla. Keeping the deletion is refused with what to do
    // instead; keeping the loan closes the entry.
    void aLoanDeletedWhileRepaidReadsInTheShopsWords_data()
    {
        QTest::addColumn<QString>("language");
        // The deleting side has no amount to show, so only the repayment's text carries %1.
        QTest::addColumn<QStringList>("words"); // record, this side (the repayment, in force), the other side
        QTest::newRow("English") << "en"
                                 << QStringList{QStringLiteral("Loan LN-D-0001\ndeleted on one device, repaid on another:\n"
                                                               "the loan stands"),
                                                QStringLiteral("Till 1 (Rina):\nRepaid %1"),
                                                QStringLiteral("Till 2 (Owner):\nDeleted the loan")};
        QTest::newRow("Bangla") << "bn"
                                << QStringList{QStringLiteral("ঋণ LN-D-0001\nএক ডিভাইসে মোছা, অন্যটিতে পরিশোধ:\n"
                                                              "ঋণটি বহাল আছে"),
                                               QStringLiteral("Till 1 (Rina):\n%1 পরিশোধ করেছে"),
                                               QStringLiteral("Till 2 (Owner):\nঋণটি মুছে ফেলেছে")};
    }

    void aLoanDeletedWhileRepaidReadsInTheShopsWords()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, words);
        // The loan's principal is 10000 and its one payment 1000. The cell must say that 1000 was
        // repaid, so the amount comes from the payments, not from the loan itself. The payment is
        // marked as not an opening one, which makes it a repayment made in the shop.
        const QVariantMap loan{{QStringLiteral("sync_uid"), QStringLiteral("loan-1")},
                               {QStringLiteral("loan_no"), QStringLiteral("LN-D-0001")},
                               {QStringLiteral("lender_name"), QStringLiteral("Sonali Bank")},
                               {QStringLiteral("principal"), 10000},
                               {QStringLiteral("payments"),
                                QVariantList{QVariantMap{{QStringLiteral("principal_amount"), 1000},
                                                         {QStringLiteral("is_opening"), 0}}}}};
        // The side set aside is a deletion: its copy holds little more than the loan's number, and
        // the deleted flag is turned on over the false that meetingSide puts there. That flag is
        // needed for the entry to describe a deletion at all.
        QVariantMap deletion = meetingSide(QStringLiteral("Till 2"), QStringLiteral("Owner"),
                                           {{QStringLiteral("loan_no"), QStringLiteral("LN-D-0001")}});
        deletion.insert(QStringLiteral("deleted"), true);
        QVERIFY(ConflictEntries::storePulled({{QStringLiteral("conflict_id"), QStringLiteral("conflict_loan_1")},
                                              {QStringLiteral("business_id"), business()},
                                              {QStringLiteral("record_type"), QStringLiteral("loan")},
                                              {QStringLiteral("record_id"), QStringLiteral("loan-1")},
                                              {QStringLiteral("reason"), QStringLiteral("loan_deleted")},
                                              {QStringLiteral("status"), QStringLiteral("open")},
                                              {QStringLiteral("created_at"), QStringLiteral("2027-01-02 21:00:00")},
                                              {QStringLiteral("in_force"),
                                               meetingSide(QStringLiteral("Till 1"), QStringLiteral("Rina"), loan)},
                                              {QStringLiteral("set_aside"), deletion}},
                                             business()));
        LanguageManager machine;
        machine.setLanguage(language);
        const auto back = qScopeGuard([&machine] { machine.setLanguage(QStringLiteral("en")); });
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Sync"));
        QCOMPARE(page.tblConflicts->rowCount(), 1);
        QVERIFY2(page.tblConflicts->item(0, 0)->text().startsWith(words.at(0)), qPrintable(page.tblConflicts->item(0, 0)->text()));
        // Filled with the repayment of 1000 from the payments list; a cell showing the principal
        // of 10000 would fail here.
        QCOMPARE(page.tblConflicts->item(0, 1)->text(), words.at(1).arg(UiStyle::moneyOrZero(1000, -1)));
        QCOMPARE(page.tblConflicts->item(0, 2)->text(), words.at(2));

        // The deletion is not kept over the loan that stands; the loan is.
        Dialogs::ScriptedHandler dialogs;
        page.tblConflicts->selectRow(0);
        dialogs.answerButton(QMessageBox::Yes);
        // Asks to keep the deletion. Even after a Yes this must end in one warning with the entry
        // still listed, so that the choice can be made again, this time for the loan.
        page.btnResolveRemote->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QVERIFY2(dialogs.last().text.contains(QLatin1String("so it stands")), qPrintable(dialogs.last().text));
        QCOMPARE(page.tblConflicts->rowCount(), 1);
        dialogs.answerButton(QMessageBox::Yes);
        page.btnResolveLocal->click();
        // Still the single warning of the refused attempt: keeping the loan goes through without a
        // further one, and the entry leaves the table.
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(page.tblConflicts->rowCount(), 0);
    }

    // A salary slip paid on one device while another cancelled it apart, as its entry lists it:
    // whose salary and which month, that the payment stands (it reached the server first),
    // the payment and the cancel, in English and in Bangla. Keeping the cancel is refused (a
    // paid salary is not cancelled by a choice); keeping the payment closes the entry.
    void aSlipPaidWhileCancelledReadsInTheShopsWords_data()
    {
        QTest::addColumn<QString>("language");
        // The paid side is worded as in the test of a salary paid twice, with the amount, the
        // employee and the account. The cancelling side names neither amount nor account, so it
        // has no %1.
        QTest::addColumn<QStringList>("words"); // record, this side (the payment, in force), the other side
        QTest::newRow("English") << "en"
                                 << QStringList{QStringLiteral("Salary of Karim for 2027-01\npaid on one device, cancelled on "
                                                               "another:\nthe payment stands"),
                                                QStringLiteral("Till 1 (Rina):\nPaid %1\nKarim\nCash"),
                                                QStringLiteral("Till 2 (Owner):\nCancelled the slip")};
        QTest::newRow("Bangla") << "bn"
                                << QStringList{QStringLiteral("2027-01 মাসে Karim-এর বেতন\nএক ডিভাইসে পরিশোধ, অন্যটিতে বাতিল:\n"
                                                              "পরিশোধটি বহাল আছে"),
                                               QStringLiteral("Till 1 (Rina):\nপরিশোধ %1\nKarim\nCash"),
                                               QStringLiteral("Till 2 (Owner):\nস্লিপটি বাতিল করেছে")};
    }

    void aSlipPaidWhileCancelledReadsInTheShopsWords()
    {
        QFETCH(QString, language);
        QFETCH(QStringList, words);
        const QVariantMap slip{{QStringLiteral("employee_id"), QStringLiteral("EMP-D-00001")},
                               {QStringLiteral("employee_name"), QStringLiteral("Karim")},
                               {QStringLiteral("month"), QStringLiteral("2027-01")},
                               {QStringLiteral("net_salary"), 12000},
                               {QStringLiteral("payment_status"), QStringLiteral("Paid")},
                               {QStringLiteral("payment_account"), QStringLiteral("Cash")},
                               {QStringLiteral("payment_method"), QStringLiteral("Cash")}};
        // Made from the paid slip, so employee, month and salary agree on both sides. It is then
        // set back to Pending and loses its account. QVariantMap is a value type, so changing this
        // copy leaves slip, the side in force, as it was.
        QVariantMap pending = slip;
        pending.insert(QStringLiteral("payment_status"), QStringLiteral("Pending"));
        pending.remove(QStringLiteral("payment_account"));
        QVariantMap cancel = meetingSide(QStringLiteral("Till 2"), QStringLiteral("Owner"), pending);
        // Turns the side into a cancel. Without the flag it would be an unpaid slip like any
        // other, and the cell could not say that the slip was cancelled.
        cancel.insert(QStringLiteral("deleted"), true);
        QVERIFY(ConflictEntries::storePulled({{QStringLiteral("conflict_id"), QStringLiteral("conflict_payroll_1")},
                                              {QStringLiteral("business_id"), business()},
                                              {QStringLiteral("record_type"), QStringLiteral("payroll")},
                                              {QStringLiteral("record_id"), QStringLiteral("EMP-D-00001_2027-01")},
                                              {QStringLiteral("reason"), QStringLiteral("slip_cancelled")},
                                              {QStringLiteral("status"), QStringLiteral("open")},
                                              {QStringLiteral("created_at"), QStringLiteral("2027-01-02 21:00:00")},
                                              {QStringLiteral("in_force"),
                                               meetingSide(QStringLiteral("Till 1"), QStringLiteral("Rina"), slip)},
                                              {QStringLiteral("set_aside"), cancel}},
                                             business()));
        LanguageManager machine;
        machine.setLanguage(language);
        const auto back = qScopeGuard([&machine] { machine.setLanguage(QStringLiteral("en")); });
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Sync"));
        QCOMPARE(page.tblConflicts->rowCount(), 1);
        QVERIFY2(page.tblConflicts->item(0, 0)->text().startsWith(words.at(0)), qPrintable(page.tblConflicts->item(0, 0)->text()));
        // The salary of 12000 stands in the paid side's cell only; the next check takes the
        // cancel's words as they are.
        QCOMPARE(page.tblConflicts->item(0, 1)->text(), words.at(1).arg(UiStyle::moneyOrZero(12000, -1)));
        QCOMPARE(page.tblConflicts->item(0, 2)->text(), words.at(2));

        // The cancel is not kept over the payment that stands; the payment is.
        Dialogs::ScriptedHandler dialogs;
        page.tblConflicts->selectRow(0);
        dialogs.answerButton(QMessageBox::Yes);
        // The scripted Yes gets past the question, so the warning counted below is the refusal
        // itself. The entry must remain in the table afterwards, since nothing was decided.
        page.btnResolveRemote->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QVERIFY2(dialogs.last().text.contains(QLatin1String("Paid salary cannot be cancelled")), qPrintable(dialogs.last().text));
        QCOMPARE(page.tblConflicts->rowCount(), 1);
        dialogs.answerButton(QMessageBox::Yes);
        page.btnResolveLocal->click();
        // The number of warnings has not grown since the refusal, which shows that keeping the
        // payment was accepted.
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(page.tblConflicts->rowCount(), 0);
    }

    void keepLocalAsksThenResolves()
    {
        // Stored before the page is built, so the conflict is in the table at the first showing
        // and no reload is needed.
        QVERIFY(addConflict(QStringLiteral("R-1")));
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Sync"));
        QCOMPARE(page.tblConflicts->rowCount(), 1);
        // A customer conflict saved on this device has no wording of its own here: the cell begins
        // with the plain record type and id, followed by a new line. Only the beginning is
        // compared because more text follows.
        QVERIFY2(page.tblConflicts->item(0, 0)->text().startsWith(QStringLiteral("customer R-1\n")),
                 qPrintable(page.tblConflicts->item(0, 0)->text()));
        QCOMPARE(page.tblConflicts->item(0, 3)->text(), QStringLiteral("This device's version"));

        // Nothing chosen: nothing asked, nothing done.
        page.btnResolveLocal->click();
        QCOMPARE(dialogs.requests().size(), 0);

        page.tblConflicts->selectRow(0);
        // The No has to leave everything as it was. The question must name the record and say that
        // something is discarded, so the user knows what is lost before agreeing, and the stored
        // conflict must still be open afterwards.
        dialogs.answerButton(QMessageBox::No);
        page.btnResolveLocal->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Conflict"));
        QVERIFY(dialogs.last().text.contains(QStringLiteral("customer R-1")));
        QVERIFY(dialogs.last().text.contains(QStringLiteral("discarded")));
        QCOMPARE(conflictStatus(QStringLiteral("R-1")), QStringLiteral("open"));

        // The row was selected before the refused question and is not selected again, so answering
        // No must keep the selection. After the Yes, both the stored status and the table have to
        // show the conflict closed, without a warning.
        dialogs.answerButton(QMessageBox::Yes);
        page.btnResolveLocal->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        QCOMPARE(conflictStatus(QStringLiteral("R-1")), QStringLiteral("resolved"));
        QCOMPARE(page.tblConflicts->rowCount(), 0);
    }

    // A medicine batch two devices sold from apart beyond what it held is listed in the
    // shop's words; either button asks to mark it checked, and that closes its shortfalls.
    void anOversoldBatchIsListedAndMarkedChecked()
    {
        Pharmacy::PharmacyService::instance();
        QString err;
        // The item must exist before the batch that refers to it by id. A result of 0 or less
        // means it was not added, and err is printed as the reason.
        const int item = DatabaseManager::instance().addItem({{QStringLiteral("name"), QStringLiteral("Napa")},
                                                               {QStringLiteral("sku"), QStringLiteral("NAPA")},
                                                               {QStringLiteral("is_active"), 1}},
                                                              {}, &err);
        QVERIFY2(item > 0, qPrintable(err));
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_batches (uuid, item_id, batch_no, expiry_date) "
                                    "VALUES ('lot-1', ?, 'NA-1', '2031-01-31')"),
                     {item}));
        // The shortfall is written straight into the table, as though a sync had found it, and
        // StockMeetings::list then turns the shortfalls of this batch and bucket into the entry
        // the panel shows.
        QVERIFY(exec(QStringLiteral("INSERT INTO pharmacy_stock_conflicts (uuid, batch_uuid, warehouse_id, bucket, "
                                    "shortfall_qty, movement_uuid) VALUES ('c-1','lot-1',1,'good',5,'mv-1')")));
        QVERIFY(Pharmacy::StockMeetings::list(DatabaseManager::instance().database(), QStringLiteral("lot-1"),
                                              QStringLiteral("good")));
        // A second shortfall of the batch updates its one entry.
        QVERIFY(exec(QStringLiteral("INSERT INTO pharmacy_stock_conflicts (uuid, batch_uuid, warehouse_id, bucket, "
                                    "shortfall_qty, movement_uuid) VALUES ('c-2','lot-1',1,'good',2,'mv-2')")));
        QVERIFY(Pharmacy::StockMeetings::list(DatabaseManager::instance().database(), QStringLiteral("lot-1"),
                                              QStringLiteral("good")));

        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Sync"));
        QCOMPARE(page.tblConflicts->rowCount(), 1);
        // The figure 7 is the sum of both shortfalls, 5 + 2. Together with the single row above,
        // this shows that the second call rewrote the entry with the new total instead of adding
        // another.
        QVERIFY2(page.tblConflicts->item(0, 0)->text().startsWith(
                     QStringLiteral("Batch NA-1 of Napa\nsold beyond its stock on devices apart:\n7 more than it held\n")),
                 qPrintable(page.tblConflicts->item(0, 0)->text()));
        page.tblConflicts->selectRow(0);
        dialogs.answerButton(QMessageBox::Yes);
        // This entry has no side to keep, so the button otherwise used for the other device's
        // version asks the same checked question. The title stays "Conflict", and the text names
        // the batch and the medicine.
        page.btnResolveRemote->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Conflict"));
        QVERIFY2(dialogs.last().text.startsWith(QStringLiteral("Mark Batch NA-1 of Napa as checked?")),
                 qPrintable(dialogs.last().text));
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        // The entry is filed under the batch's uuid, which is why its status is looked up by
        // lot-1. Closing it is not enough: the next check wants no shortfall left open, as both
        // c-1 and c-2 belong to the batch.
        QCOMPARE(conflictStatus(QStringLiteral("lot-1")), QStringLiteral("resolved"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM pharmacy_stock_conflicts WHERE status='Open'")).toInt(), 0);
        QCOMPARE(page.tblConflicts->rowCount(), 0);
    }

    void aConflictResolvedElsewhereIsReported()
    {
        QVERIFY(addConflict(QStringLiteral("R-2")));
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Sync"));
        QCOMPARE(page.tblConflicts->rowCount(), 1);
        // Closes the conflict behind the page's back. The table still lists it, so the user can
        // choose a row whose conflict is no longer open, as happens when it was resolved somewhere
        // else in the meantime.
        QVERIFY(exec(QStringLiteral("UPDATE sync_conflicts SET status='resolved'")));
        page.tblConflicts->selectRow(0);
        // The user agrees, so the message that follows comes from the failed attempt to resolve
        // and not from the question.
        dialogs.answerButton(QMessageBox::Yes);
        page.btnResolveRemote->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Conflict"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Could not resolve conflict."));
        // The table is not reloaded after a failure.
        QCOMPARE(page.tblConflicts->rowCount(), 1);
    }

    void resolvingNeedsTheEditRight()
    {
        QVERIFY(addConflict(QStringLiteral("R-3")));
        // Signs in a cashier in place of the owner from init, in the same business, so the
        // conflict is still listed. This comes before the page is built, so the page never sees
        // the owner's rights.
        signIn(QStringLiteral("u-2"), QStringLiteral("cashier"), 0, business());
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("Sync"));
        page.tblConflicts->selectRow(0);
        // No answer is scripted, because the refusal must come instead of the question. The stored
        // conflict has to stay open, which shows that the right is checked before anything is
        // changed.
        page.btnResolveLocal->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(conflictStatus(QStringLiteral("R-3")), QStringLiteral("open"));
    }
};

// Supplies the program's entry point for this one test class. The moc output is included after it
// because the class with Q_OBJECT is defined in this source file and not in a header.
ORVANE_TEST_MAIN(TstSettingsSync)
#include "tst_settingssync.moc"
