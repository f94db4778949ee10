// The pull against the cloud stand-in: pages applied in dependency order, records that
// cannot be applied parked and retried, the cursor, the restore hold, nothing queued back
// while applying, Sync Now pulling; and the frame's branch resolution and identity writer.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "cloud/apiclient.h"
#include "data/settings/restorehold.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/pullapply.h"
#include "sync/pullapply_documents.h"
#include "sync/pullframe.h"
#include "sync/pullmasters.h"
#include "sync/pullquarantine.h"
#include "sync/syncmanager.h"
#include "sync/syncmarkers.h"
#include "sync/syncpassstate.h"
#include "syncfixture.h"

#include <QJsonArray>
#include <QSqlQuery>
#include <QUuid>

#include <memory>

using namespace SyncFixture;
using PullFrame::Applier;
using PullFrame::RowResult;

namespace {

// The first two columns of each row the statement gives, as "first=second".
QStringList pulledPairs(const QString& sql)
{
    QStringList pairs;
    QSqlQuery q(DatabaseManager::instance().database());
    if (q.exec(sql)) {
        while (q.next())
            pairs << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
    }
    return pairs;
}

} // namespace

class TestSyncPull : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesApplyInOrderAndParkWhatCannotApply();
    void theNextPageIsAskedForWhileAPageApplies();
    void aPageReadAheadAppliesAsAPageReadInTurn();
    void aPageAskedAheadThatFailedIsAskedAgain();
    void unsentLocalEditsStayAmongCustomersWrittenTogether();
    void deletionOfAnUnknownTypeIsParked();
    void recordsWaitForTheirApplier();
    void aHeldRecordIsAppliedOnceItsBranchOpens();
    void unknownShopSettingsAreParked();
    void unitsAndConversionsFollowThePulledList();
    void restoreHoldRefusesThePull();
    void resumedRestoreReadsItsOwnRecordsBack();
    void ownPushedRecordsAreNotReadBack();
    void syncNowPulls();
    void aRoleThatReadsMoreIsPulledAgain();
    void branchOwnershipResolves_data();
    void branchOwnershipResolves();
    void upsertWritesOnlyAllowedColumns();
    void branchOwnedRowsNeedTheirBranch();
    void remoteSyncFlagIsPutBack();
    void typesDispatchToTheirAppliers_data();
    void typesDispatchToTheirAppliers();
    void rmaCasesTravelWhole();

private:
    QString business() const { return QString::number(m_businessId); }
    void serve(const QList<QVariantMap>& records);
    void serveFromAnotherTill(const QList<QVariantMap>& records);
    qint64 serverMaxVersion();
    void recordApplier(Applier group);
    void recordCustomersWrittenTogether();
    QVariantMap record(const QString& type, const QString& id, const QVariantMap& payload, bool deleted = false) const;

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    qint64 m_businessId = 0;
    int m_accounts = 0;
    QStringList m_applied;
};

void TestSyncPull::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
}

void TestSyncPull::init()
{
    m_env = std::make_unique<TestEnvironment>();
    AuthManager::instance();
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    const QString email = QStringLiteral("owner%1@syncpull.test").arg(++m_accounts);
    QVERIFY2(api.registerAccount(QStringLiteral("Owner"), email, QStringLiteral("password1"),
                                 QStringLiteral("Corner Shop"), {}),
             qPrintable(api.lastError()));
    m_businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    QVERIFY(m_businessId > 0);

    QVERIFY(SyncFixture::open(true).mainBranch > 0);
    SyncManager& sync = SyncManager::instance();
    QVERIFY(sync.initialize());
    // The branch list is read for the signed-in business.
    AuthManager::instance().setSession({{QStringLiteral("id"), QStringLiteral("owner")}}, QStringLiteral("owner"), business(),
                                       QStringLiteral("php_api"), false);
    SessionInfo& session = SessionInfo::current();
    session.provider = QStringLiteral("php_api");
    session.businessId = business();
    sync.installPullEngine();
    m_applied.clear();
}

void TestSyncPull::cleanup()
{
    for (Applier g : {Applier::Products, Applier::Sales, Applier::Masters, Applier::Customers})
        PullFrame::setApplier(g, {});
    m_env.reset();
}

QVariantMap TestSyncPull::record(const QString& type, const QString& id, const QVariantMap& payload, bool deleted) const
{
    return {{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
            {QStringLiteral("record_type"), type},
            {QStringLiteral("record_id"), id},
            {QStringLiteral("operation"), deleted ? QStringLiteral("delete") : QStringLiteral("upsert")},
            {QStringLiteral("payload"), payload}};
}

// What another device pushed, in this order.
void TestSyncPull::serve(const QList<QVariantMap>& records)
{
    QList<QVariantMap> acks;
    QList<QVariantMap> conflicts;
    QVERIFY2(ApiClient::instance().pushRecords(m_businessId, records, &acks, &conflicts),
             qPrintable(ApiClient::instance().lastError()));
    QCOMPARE(acks.size(), records.size());
}

// What another till of the business pushed.
void TestSyncPull::serveFromAnotherTill(const QList<QVariantMap>& records)
{
    ApiClient& api = ApiClient::instance();
    const QString own = api.deviceUuid();
    api.setDeviceUuid(QStringLiteral("syncpull-till-2"));
    serve(records);
    api.setDeviceUuid(own);
}

qint64 TestSyncPull::serverMaxVersion()
{
    const QJsonArray all = m_standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), m_businessId}})
                               .value(QStringLiteral("records"))
                               .toArray();
    qint64 max = 0;
    for (const QJsonValue& v : all)
        max = std::max<qint64>(max, v.toObject().value(QStringLiteral("version")).toInteger());
    return max;
}

// Notes every row the group's applier sees; sales named "S-BAD" are refused. Masters are
// stored through the data layer, which queues its own writes outside a pull.
void TestSyncPull::recordApplier(Applier group)
{
    PullFrame::setApplier(group, [this, group](PullFrame::RowContext& ctx) {
        const QString id = ctx.row.value(QStringLiteral("sale_id"), ctx.row.value(QStringLiteral("name"),
                                                                                   ctx.row.value(QStringLiteral("id"))))
                               .toString();
        m_applied << ctx.typeKey + QLatin1Char(':') + id;
        if (group == Applier::Masters)
            return PullMasters::applyRow(ctx);
        if (id == QLatin1String("S-BAD")) {
            ctx.rowError = QStringLiteral("refused by the sales applier");
            return RowResult::NotApplied;
        }
        return RowResult::Applied;
    });
}

void TestSyncPull::pagesApplyInOrderAndParkWhatCannotApply()
{
    recordApplier(Applier::Masters);
    recordApplier(Applier::Products);
    recordApplier(Applier::Sales);
    const QVariantMap none;
    serve({record(QStringLiteral("sales"), QStringLiteral("S-1"), none),
           record(QStringLiteral("products"), QStringLiteral("11"), {{QStringLiteral("name"), QStringLiteral("Phone X")}}),
           record(QStringLiteral("categories"), QStringLiteral("3"), {{QStringLiteral("name"), QStringLiteral("Phones")}}),
           record(QStringLiteral("sales"), QStringLiteral("S-BAD"), none),
           record(QStringLiteral("widgets"), QStringLiteral("W-1"), none),
           record(QStringLiteral("products"), QStringLiteral("12"), {{QStringLiteral("name"), QStringLiteral("Phone Y")}}),
           record(QStringLiteral("sales"), QStringLiteral("S-2"), none)});
    SyncManager& sync = SyncManager::instance();
    sync.setPullPageSize(3);
    const int outboxBefore = count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox"));

    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    // Each page in dependency order; the refused sale is tried again after the last page.
    QCOMPARE(m_applied, (QStringList{QStringLiteral("categories:Phones"), QStringLiteral("products:Phone X"),
                                     QStringLiteral("sales:S-1"), QStringLiteral("products:Phone Y"),
                                     QStringLiteral("sales:S-BAD"), QStringLiteral("sales:S-2"),
                                     QStringLiteral("sales:S-BAD")}));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name='Phones'")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), outboxBefore);
    QCOMPARE(sync.parkedPullCount(business()), 2);
    QVERIFY(scalar(QStringLiteral("SELECT error FROM sync_pull_quarantine WHERE record_id='W-1'"))
                .toString()
                .startsWith(QLatin1String("Unknown record type 'widgets'")));
    QCOMPARE(scalar(QStringLiteral("SELECT error FROM sync_pull_quarantine WHERE record_id='S-BAD'")).toString(),
             QStringLiteral("refused by the sales applier"));
    QCOMPARE(sync.getDeviceState(QStringLiteral("desktop"), business()).value(QStringLiteral("last_sync_version")).toLongLong(),
             serverMaxVersion());

    // Nothing new: only the sale is tried again; the unknown type waits for a newer version.
    m_applied.clear();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(m_applied, QStringList{QStringLiteral("sales:S-BAD")});
    QCOMPARE(count(QStringLiteral("SELECT attempts FROM sync_pull_quarantine WHERE record_id='W-1'")), 1);
    QCOMPARE(count(QStringLiteral("SELECT attempts FROM sync_pull_quarantine WHERE record_id='S-BAD'")), 3);
    QCOMPARE(sync.parkedPullCount(business()), 2);
}

// The next page of the feed is asked for before a page is applied, so it arrives meanwhile;
// the last page asks for none, and nothing asked ahead outlives the run.
void TestSyncPull::theNextPageIsAskedForWhileAPageApplies()
{
    QList<bool> askedAhead;
    PullFrame::setApplier(Applier::Sales, [this, &askedAhead](PullFrame::RowContext& ctx) {
        m_applied << ctx.row.value(QStringLiteral("sale_id")).toString();
        askedAhead << ApiClient::instance().hasPullAhead();
        return RowResult::Applied;
    });
    QList<QVariantMap> sales;
    for (int i = 1; i <= 5; ++i)
        sales << record(QStringLiteral("sales"), QStringLiteral("S-%1").arg(i), {});
    serve(sales);
    SyncManager& sync = SyncManager::instance();
    sync.setPullPageSize(2);
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(m_applied, (QStringList{QStringLiteral("S-1"), QStringLiteral("S-2"), QStringLiteral("S-3"),
                                     QStringLiteral("S-4"), QStringLiteral("S-5")}));
    QCOMPARE(askedAhead.mid(0, 4), (QList<bool>{true, true, true, true}));
    QVERIFY(!ApiClient::instance().hasPullAhead());
    const qint64 cursor =
        sync.getDeviceState(QStringLiteral("desktop"), business()).value(QStringLiteral("last_sync_version")).toLongLong();
    QCOMPARE(cursor, serverMaxVersion());

    // What arrives later is pulled from the saved cursor, never from an answer asked for
    // before it was sent.
    m_applied.clear();
    serve({record(QStringLiteral("sales"), QStringLiteral("S-6"), {})});
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(m_applied, QStringList{QStringLiteral("S-6")});
    QVERIFY(!ApiClient::instance().hasPullAhead());
}

// The real customer appliers, one at a time and written together, noting each row they see.
void TestSyncPull::recordCustomersWrittenTogether()
{
    PullApply::installCore();
    PullFrame::setApplier(Applier::Customers, [this](PullFrame::RowContext& ctx) {
        m_applied << QStringLiteral("one:") + ctx.row.value(QStringLiteral("customer_id")).toString();
        return PullApply::applyCustomer(ctx);
    });
    PullFrame::setManyApplier(Applier::Customers, [this](QList<QVariantMap>& rows, const QString& businessId) {
        for (const QVariantMap& row : std::as_const(rows))
            m_applied << QStringLiteral("many:") + row.value(QStringLiteral("customer_id")).toString();
        return PullApply::applyCustomersTogether(rows, businessId);
    });
}

// Pages that arrive while the page before them is applied are read apart, ahead of their
// turn: the feed in pages of two applies exactly what the same feed in one page does, in the
// same order, with the same records refused and parked for the same reasons.
void TestSyncPull::aPageReadAheadAppliesAsAPageReadInTurn()
{
    struct Outcome
    {
        QStringList seen;
        QStringList stored;
        QStringList parked;
        bool operator==(const Outcome&) const = default;
    };
    const auto pullInPagesOf = [this](int pageSize) {
        recordCustomersWrittenTogether();
        const QString other = QString::number(m_businessId + 1000);
        QList<QVariantMap> feed;
        for (int i = 1; i <= 7; ++i) {
            const QString id = QStringLiteral("C-%1").arg(i);
            QVariantMap payload{{QStringLiteral("customer_id"), id},
                                {QStringLiteral("name"), QStringLiteral("Customer %1").arg(i)},
                                {QStringLiteral("phone"), QStringLiteral("0171000%1").arg(i)}};
            if (i == 3)
                payload.insert(QStringLiteral("business_id"), other);
            if (i == 6)
                payload.insert(QStringLiteral("opening_balance"), 1e15);
            feed << record(QStringLiteral("customers"), id, payload);
        }
        serve(feed);
        SyncManager& sync = SyncManager::instance();
        sync.setPullPageSize(pageSize);
        m_applied.clear();
        Outcome outcome;
        if (!sync.pullAllRemote())
            outcome.seen << QStringLiteral("failed: ") + sync.lastSyncError();
        sync.setPullPageSize(0);
        outcome.seen << m_applied;
        outcome.stored = pulledPairs(
            QStringLiteral("SELECT customer_id, name FROM customers WHERE customer_id LIKE 'C-%' ORDER BY customer_id"));
        for (const QString& parked :
             pulledPairs(QStringLiteral("SELECT record_id, error FROM sync_pull_quarantine ORDER BY record_id")))
            outcome.parked << QString(parked)
                                  .replace(other, QStringLiteral("<other>"))
                                  .replace(QStringLiteral("books of business ") + business(),
                                           QStringLiteral("books of business <own>"));
        const qint64 cursor = sync.getDeviceState(QStringLiteral("desktop"), business())
                                  .value(QStringLiteral("last_sync_version"))
                                  .toLongLong();
        if (cursor != serverMaxVersion())
            outcome.seen << QStringLiteral("cursor left behind");
        return outcome;
    };
    const Outcome inPages = pullInPagesOf(2);
    // The same feed on a new file of a new business, in one page.
    cleanup();
    init();
    const Outcome inOne = pullInPagesOf(100);

    QCOMPARE(inPages.stored, (QStringList{QStringLiteral("C-1=Customer 1"), QStringLiteral("C-2=Customer 2"),
                                          QStringLiteral("C-4=Customer 4"), QStringLiteral("C-5=Customer 5"),
                                          QStringLiteral("C-7=Customer 7")}));
    QCOMPARE(inPages.parked.size(), 2);
    QVERIFY2(inPages.parked.at(0).startsWith(QLatin1String("C-3=Refused a pulled record of business <other>")),
             qPrintable(inPages.parked.at(0)));
    QVERIFY2(inPages.parked.at(1).startsWith(QLatin1String("C-6=Refused a pulled customers record: opening_balance")),
             qPrintable(inPages.parked.at(1)));
    QCOMPARE(inPages.stored, inOne.stored);
    QCOMPARE(inPages.parked, inOne.parked);
    // A page's pair is written together; the one left beside a refused record goes alone.
    QCOMPARE(inPages.seen, (QStringList{QStringLiteral("many:C-1"), QStringLiteral("many:C-2"), QStringLiteral("one:C-4"),
                                        QStringLiteral("one:C-5"), QStringLiteral("one:C-7")}));
    QCOMPARE(inOne.seen, (QStringList{QStringLiteral("many:C-1"), QStringLiteral("many:C-2"), QStringLiteral("many:C-4"),
                                      QStringLiteral("many:C-5"), QStringLiteral("many:C-7")}));
}

// A page asked for ahead whose answer is not one in order (the server failed it) is asked
// for again in its turn, and the pull goes on as if it had been asked for then.
void TestSyncPull::aPageAskedAheadThatFailedIsAskedAgain()
{
    recordApplier(Applier::Sales);
    QList<QVariantMap> sales;
    for (int i = 1; i <= 5; ++i)
        sales << record(QStringLiteral("sales"), QStringLiteral("S-%1").arg(i), {});
    serve(sales);
    // The first page passes; the second, asked for while the first applies, fails once.
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("method"), QStringLiteral("GET")},
                        {QStringLiteral("path"), QStringLiteral("/v1/businesses/%1/sync/pull").arg(m_businessId)},
                        {QStringLiteral("skip"), 1},
                        {QStringLiteral("status"), 500},
                        {QStringLiteral("json"), QJsonObject{{QStringLiteral("message"), QStringLiteral("busy")}}}});
    SyncManager& sync = SyncManager::instance();
    sync.setPullPageSize(2);
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    sync.setPullPageSize(0);
    QCOMPARE(m_applied, (QStringList{QStringLiteral("sales:S-1"), QStringLiteral("sales:S-2"), QStringLiteral("sales:S-3"),
                                     QStringLiteral("sales:S-4"), QStringLiteral("sales:S-5")}));
    QCOMPARE(sync.getDeviceState(QStringLiteral("desktop"), business()).value(QStringLiteral("last_sync_version")).toLongLong(),
             serverMaxVersion());
}

// Customers written together keep an edit made here and not pushed yet (pending or failed),
// as one applied alone does; a waiting deletion of the record, or an edit already sent, does
// not hold its copy back.
void TestSyncPull::unsentLocalEditsStayAmongCustomersWrittenTogether()
{
    recordCustomersWrittenTogether();
    QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-2', 'Edited here', '0181'), "
                                "('C-3', 'Edited here', '0182'), ('C-4', 'Deleted here', '0183')")));
    QVERIFY(exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, status) VALUES "
                                "('ob-2', 'customer', 'C-2', 'update', 'pending'), "
                                "('ob-3', 'customers', 'C-3', 'update', 'failed'), "
                                "('ob-4', 'customer', 'C-4', 'delete', 'pending'), "
                                "('ob-5', 'customer', 'C-5', 'update', 'synced')")));
    QList<QVariantMap> feed;
    for (int i = 1; i <= 5; ++i) {
        const QString id = QStringLiteral("C-%1").arg(i);
        feed << record(QStringLiteral("customers"), id,
                       {{QStringLiteral("customer_id"), id},
                        {QStringLiteral("name"), QStringLiteral("Pulled %1").arg(i)},
                        {QStringLiteral("phone"), QStringLiteral("0191%1").arg(i)}});
    }
    serve(feed);
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    // The edited ones reach no applier; the one whose deletion waits here is the applier's to
    // judge (it holds the customer already, so it is written alone).
    QCOMPARE(m_applied, (QStringList{QStringLiteral("many:C-1"), QStringLiteral("many:C-4"), QStringLiteral("many:C-5"),
                                     QStringLiteral("one:C-4")}));
    QCOMPARE(pulledPairs(QStringLiteral("SELECT customer_id, name FROM customers "
                                        "WHERE customer_id IN ('C-1', 'C-2', 'C-3', 'C-5') ORDER BY customer_id")),
             (QStringList{QStringLiteral("C-1=Pulled 1"), QStringLiteral("C-2=Edited here"),
                          QStringLiteral("C-3=Edited here"), QStringLiteral("C-5=Pulled 5")}));
    QCOMPARE(sync.parkedPullCount(business()), 0);
}

void TestSyncPull::deletionOfAnUnknownTypeIsParked()
{
    serve({record(QStringLiteral("gizmos"), QStringLiteral("C-1"), {}, true),
           record(QStringLiteral("sale_lines"), QStringLiteral("C-1"), {}, true)});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(sync.parkedPullCount(business()), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT record_type FROM sync_pull_quarantine")).toString(), QStringLiteral("gizmos"));
}

void TestSyncPull::recordsWaitForTheirApplier()
{
    serve({record(QStringLiteral("customers"), QStringLiteral("C-1"), {{QStringLiteral("name"), QStringLiteral("Rahim")}})});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QVERIFY(scalar(QStringLiteral("SELECT error FROM sync_pull_quarantine WHERE record_id='C-1'"))
                .toString()
                .contains(QLatin1String("not applied by this version yet")));
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT attempts FROM sync_pull_quarantine WHERE record_id='C-1'")), 1);

    recordApplier(Applier::Customers);
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(m_applied, QStringList{QStringLiteral("customers:Rahim")});
    QCOMPARE(sync.parkedPullCount(business()), 0);
}

// A pulled record of a branch this till may not open, which its applier cannot take yet,
// waits held for that branch: not counted, not tried at every pull. Once the device may
// open the branch, the next pull applies it, once; nothing is dropped meanwhile.
void TestSyncPull::aHeldRecordIsAppliedOnceItsBranchOpens()
{
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError())); // the server's branch list first
    QVERIFY(exec(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                                "SELECT business_id, 'uuid-north', 'North', 'NORTH', 'Active', 0 FROM branches "
                                "WHERE is_main=1")));
    const int north = count(QStringLiteral("SELECT id FROM branches WHERE code='NORTH'"));
    const QString mainUuid = scalar(QStringLiteral("SELECT branch_uuid FROM branches WHERE is_main=1")).toString();
    BranchContext& ctx = BranchContext::instance();
    ctx.refreshBranches();
    // A till of North; the role manager, once made, leaves the access questions to the
    // fixture's policy.
    RoleManager::instance();
    BranchContext::setAccessPolicy(&SyncFixture::policy());
    SyncFixture::policy().adminLike = false;
    SyncFixture::policy().roleBranch = north;
    QVERIFY(ctx.setCurrentBranch(north));

    bool ready = false;
    PullFrame::setApplier(Applier::Sales, [this, &ready](PullFrame::RowContext& ctx) {
        m_applied << ctx.row.value(QStringLiteral("sale_id")).toString();
        if (!ready) {
            ctx.rowError = QStringLiteral("its warehouse has not arrived");
            return RowResult::NotApplied;
        }
        return RowResult::Applied;
    });
    serve({record(QStringLiteral("sales"), QStringLiteral("S-MAIN"),
                  {{QStringLiteral("sale_id"), QStringLiteral("S-MAIN")}, {QStringLiteral("branch_uuid"), mainUuid}})});
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QSqlDatabase db = DatabaseManager::instance().database();
    QCOMPARE(PullQuarantine::heldCount(db, business()), 1);
    QCOMPARE(sync.parkedPullCount(business()), 0);

    ready = true;
    m_applied.clear();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(m_applied, QStringList());
    QCOMPARE(PullQuarantine::heldCount(db, business()), 1);

    // The till's user now reaches every branch.
    SyncFixture::policy().adminLike = true;
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(m_applied, QStringList{QStringLiteral("S-MAIN")});
    QCOMPARE(PullQuarantine::heldCount(db, business()), 0);
    QCOMPARE(sync.parkedPullCount(business()), 0);
}

// A shop setting this version does not know is kept for a newer one, not counted as
// applied and lost; a known one is written, and a key this device keeps for itself stays
// as it is without being parked.
void TestSyncPull::unknownShopSettingsAreParked()
{
    PullApply::installCore();
    QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('receipt_note_local', 'here')")));
    const auto setting = [this](const QString& key, const QString& value) {
        return record(QStringLiteral("settings"), key,
                      {{QStringLiteral("key"), key}, {QStringLiteral("value"), value}});
    };
    serve({setting(QStringLiteral("future_switch"), QStringLiteral("on")),
           setting(QStringLiteral("serial_tracking_enabled"), QStringLiteral("1")),
           setting(QStringLiteral("dark_mode"), QStringLiteral("1")),
           setting(QStringLiteral("receipt_note_local"), QStringLiteral("there"))});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(sync.parkedPullCount(business()), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT record_id FROM sync_pull_quarantine")).toString(), QStringLiteral("future_switch"));
    QVERIFY(!scalar(QStringLiteral("SELECT waits_for_version FROM sync_pull_quarantine")).isNull());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM settings WHERE key='future_switch'")), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT value FROM settings WHERE key='serial_tracking_enabled'")).toString(), QStringLiteral("1"));
    QCOMPARE(scalar(QStringLiteral("SELECT value FROM settings WHERE key='receipt_note_local'")).toString(),
             QStringLiteral("here"));

    // It waits for a newer version: another pull does not try it again.
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT attempts FROM sync_pull_quarantine WHERE record_id='future_switch'")), 1);
    for (Applier g : {Applier::Roles, Applier::BranchSettings, Applier::Settings, Applier::Suppliers,
                      Applier::StockMovements})
        PullFrame::setApplier(g, {});
    PullFrame::removeRunFinishedHook(QStringLiteral("pulled-stock-rebuild"));
}

void TestSyncPull::unitsAndConversionsFollowThePulledList()
{
    DatabaseManager& dbm = DatabaseManager::instance();
    QVERIFY(dbm.addMaster(QStringLiteral("units"), {{QStringLiteral("name"), QStringLiteral("box")}}) > 0);
    QVERIFY(dbm.addMaster(QStringLiteral("units"), {{QStringLiteral("name"), QStringLiteral("Gram")}}) > 0);
    const auto unitId = [](const QString& name) {
        return count(QStringLiteral("SELECT id FROM units WHERE LOWER(name)=LOWER(?)"), {name});
    };
    QVERIFY(dbm.saveUnitConversion(unitId(QStringLiteral("box")), unitId(QStringLiteral("Gram")), 500));
    const auto conversion = [](const QString& name, const QString& rate) {
        return QVariantMap{{QStringLiteral("secondary_unit_name"), name}, {QStringLiteral("rate"), rate.toDouble()}};
    };
    // Box names Piece, which comes later in the list; Box's conversion to Gram is dropped.
    const QList<QVariantMap> rows{
        {{QStringLiteral("name"), QStringLiteral("Box")},
         {QStringLiteral("conversions"), QVariantList{conversion(QStringLiteral("Piece"), QStringLiteral("12.0"))}}},
        {{QStringLiteral("name"), QStringLiteral("Piece")}, {QStringLiteral("short_name"), QStringLiteral("pc")}},
        {{QStringLiteral("name"), QStringLiteral("Gram")}}};
    SyncManager& sync = SyncManager::instance();
    const int queued = count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox"));
    QVERIFY2(sync.pullRemoteRecords(QStringLiteral("units"), business(), &rows), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM units")), 3);
    const QList<QVariantMap> kept = dbm.getUnitConversions(unitId(QStringLiteral("box")));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(kept.first().value(QStringLiteral("secondary_unit_id")).toInt(), unitId(QStringLiteral("Piece")));
    QCOMPARE(kept.first().value(QStringLiteral("rate")).toDouble(), 12.0);

    // A conversion that names no local unit fails the pull; no unit is made for it.
    const QList<QVariantMap> unknown{
        {{QStringLiteral("name"), QStringLiteral("Box")},
         {QStringLiteral("conversions"), QVariantList{conversion(QStringLiteral("Crate"), QStringLiteral("2"))}}}};
    QVERIFY(!sync.pullRemoteRecords(QStringLiteral("units"), business(), &unknown));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM units")), 3);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), queued);
}

void TestSyncPull::restoreHoldRefusesThePull()
{
    serve({record(QStringLiteral("categories"), QStringLiteral("3"), {{QStringLiteral("name"), QStringLiteral("Phones")}})});
    RestoreHold::set(true);
    SyncManager& sync = SyncManager::instance();
    const bool pulled = sync.pullAllRemote();
    const QString error = sync.lastSyncError();
    const QList<QVariantMap> rows{{{QStringLiteral("name"), QStringLiteral("Tablets")}}};
    const bool applied = sync.pullRemoteRecords(QStringLiteral("categories"), business(), &rows);
    RestoreHold::set(false);
    QVERIFY(!pulled);
    QVERIFY(!applied);
    QCOMPARE(error, RestoreHold::message());
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories")), 0);
}

// A backup made after the first upload, before any pull had read the feed to its end, holds
// the note that the feed brings none of this device's own records. What the device sent
// after that backup is in the cloud only: once sync is resumed on the restored file, the
// pull brings it back.
void TestSyncPull::resumedRestoreReadsItsOwnRecordsBack()
{
    QSqlDatabase db = DatabaseManager::instance().database();
    SyncManager& sync = SyncManager::instance();
    // This device has sent before: the feed knows it.
    serve({record(QStringLiteral("categories"), QStringLiteral("6"), {{QStringLiteral("name"), QStringLiteral("Phones")}})});
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QVERIFY(SyncPassState::setValue(db, business(), SyncPassState::kPullSkipsOwn, QStringLiteral("1")));
    // Sent by this device after the backup: the feed names it as the device's own.
    serve({record(QStringLiteral("categories"), QStringLiteral("7"), {{QStringLiteral("name"), QStringLiteral("Chargers")}})});
    RestoreHold::set(true);
    QVERIFY2(sync.resumeAfterRestore(), qPrintable(sync.lastSyncError()));
    QVERIFY(!RestoreHold::isActive());
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name='Chargers'")), 1);

    // Without the restore the note holds: the device's own records are not read back.
    QVERIFY(SyncPassState::setValue(db, business(), SyncPassState::kPullSkipsOwn, QStringLiteral("1")));
    serve({record(QStringLiteral("categories"), QStringLiteral("8"), {{QStringLiteral("name"), QStringLiteral("Cables")}})});
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name='Cables'")), 0);
}

// What this device pushed and the cloud took is in the feed too, and what it holds already:
// where it follows the cursor (at the start of a run, or after a page) the pull passes over
// it, and reads only what the other till sent.
void TestSyncPull::ownPushedRecordsAreNotReadBack()
{
    recordApplier(Applier::Masters);
    SyncManager& sync = SyncManager::instance();
    const auto cursor = [&] {
        return sync.getDeviceState(QStringLiteral("desktop"), business()).value(QStringLiteral("last_sync_version")).toLongLong();
    };
    const auto pushOwn = [&](const QStringList& names) {
        for (const QString& name : names) {
            const QString id = QStringLiteral("cat-") + name;
            if (sync.queueRecord(QStringLiteral("category"), id, QStringLiteral("upsert"), business(),
                                 {{QStringLiteral("firestore_id"), id}, {QStringLiteral("name"), name}})
                    .isEmpty())
                return false;
        }
        return sync.pushPendingOnly() && sync.pendingCount(100) == 0;
    };
    const auto category = [this](const QString& name) {
        return record(QStringLiteral("categories"), QStringLiteral("cat-") + name, {{QStringLiteral("name"), name}});
    };
    serveFromAnotherTill({category(QStringLiteral("Phones"))});
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(m_applied, QStringList{QStringLiteral("categories:Phones")});

    // Pushed here, then the other till's record after them.
    QVERIFY2(pushOwn({QStringLiteral("Cables"), QStringLiteral("Cords")}), qPrintable(sync.lastSyncError()));
    serveFromAnotherTill({category(QStringLiteral("Chargers"))});
    m_applied.clear();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(m_applied, QStringList{QStringLiteral("categories:Chargers")});
    QCOMPARE(cursor(), serverMaxVersion());

    // Between two of the other till's records, a page at a time.
    serveFromAnotherTill({category(QStringLiteral("Adapters"))});
    QVERIFY2(pushOwn({QStringLiteral("Cases"), QStringLiteral("Films")}), qPrintable(sync.lastSyncError()));
    serveFromAnotherTill({category(QStringLiteral("Stands"))});
    sync.setPullPageSize(1);
    m_applied.clear();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(m_applied, (QStringList{QStringLiteral("categories:Adapters"), QStringLiteral("categories:Stands")}));
    QCOMPARE(cursor(), serverMaxVersion());
    // The other till's edit of a record pushed here is read, as any of its writes.
    serveFromAnotherTill({category(QStringLiteral("Films"))});
    m_applied.clear();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(m_applied, QStringList{QStringLiteral("categories:Films")});

    // A restored file is not what this device sent: what it pushed is read back.
    QVERIFY2(pushOwn({QStringLiteral("Mounts")}), qPrintable(sync.lastSyncError()));
    RestoreHold::set(true);
    QVERIFY2(sync.resumeAfterRestore(), qPrintable(sync.lastSyncError()));
    m_applied.clear();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(m_applied, QStringList{QStringLiteral("categories:Mounts")});
}

void TestSyncPull::syncNowPulls()
{
    serve({record(QStringLiteral("categories"), QStringLiteral("3"), {{QStringLiteral("name"), QStringLiteral("Phones")}})});
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.syncNow(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name='Phones'")), 1);
    QVERIFY(sync.getDeviceState(QStringLiteral("desktop"), business()).value(QStringLiteral("last_sync_version")).toLongLong() > 0);
}

// The server serves a role only the types it may view and the cursor moves on over the
// rest: once the role may read more, the feed is read again from its start.
void TestSyncPull::aRoleThatReadsMoreIsPulledAgain()
{
    serve({record(QStringLiteral("categories"), QStringLiteral("3"), {{QStringLiteral("name"), QStringLiteral("Phones")}})});
    SyncManager& sync = SyncManager::instance();
    // One Sync Now, and the first upload it may have started finished.
    const auto syncOnce = [&sync] {
        const bool ok = sync.syncNow();
        return QTest::qWaitFor([&sync] { return !sync.isUploadJobRunning(); }, 15000) && ok;
    };
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("kitchen"), 0);
    QVERIFY2(syncOnce(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name='Phones'")), 1);
    // Gone here (as if it were a record the role was not served), and a pull at the same
    // rights does not bring it back.
    QVERIFY(exec(QStringLiteral("DELETE FROM categories WHERE name='Phones'")));
    QVERIFY2(syncOnce(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name='Phones'")), 0);
    // Made a manager, who views sales and manufacturing: read again from the start.
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("manager"), 0);
    QVERIFY2(syncOnce(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name='Phones'")), 1);
    // Only once.
    QVERIFY(exec(QStringLiteral("DELETE FROM categories WHERE name='Phones'")));
    QVERIFY2(syncOnce(), qPrintable(sync.lastSyncError()));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM categories WHERE name='Phones'")), 0);
}

void TestSyncPull::branchOwnershipResolves_data()
{
    QTest::addColumn<QVariantMap>("row");
    QTest::addColumn<bool>("oneBranch");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<int>("branch");
    using R = PullFrame::BranchResolution;
    const auto m = [](std::initializer_list<std::pair<const char*, QVariant>> kv) {
        QVariantMap map;
        for (const auto& p : kv)
            map.insert(QLatin1String(p.first), p.second);
        return map;
    };
    QTest::newRow("uuid") << m({{"branch_uuid", " uuid-north "}, {"branch_id", 99}}) << false << int(R::Resolved) << 7;
    QTest::newRow("code") << m({{"branch_code", "north"}, {"branch_id", 99}}) << false << int(R::Resolved) << 7;
    QTest::newRow("unknown uuid waits") << m({{"branch_uuid", "uuid-new"}}) << false << int(R::Unresolved) << 0;
    QTest::newRow("deleted branch waits") << m({{"branch_uuid", "uuid-gone"}}) << false << int(R::Unresolved) << 0;
    // A bare number names its branch only while its business had one branch: the main one.
    QTest::newRow("bare id, two branches: the main one") << m({{"branch_id", 7}}) << false << int(R::Resolved) << 5;
    QTest::newRow("bare id, one branch") << m({{"branch_id", 7}}) << true << int(R::Resolved) << 5;
    QTest::newRow("no branch") << m({{"name", "x"}}) << false << int(R::NoBranch) << 0;
}

void TestSyncPull::branchOwnershipResolves()
{
    QFETCH(QVariantMap, row);
    QFETCH(bool, oneBranch);
    QFETCH(int, resolution);
    QFETCH(int, branch);
    PullFrame::BranchDirectory dir;
    dir.ok = true;
    dir.liveByUuid.insert(QStringLiteral("uuid-main"), 5);
    dir.liveByCode.insert(QStringLiteral("main"), 5);
    dir.knownUuids = {QStringLiteral("uuid-main"), QStringLiteral("uuid-gone")};
    dir.live = {5};
    dir.mainBranch = 5;
    if (!oneBranch) {
        dir.liveByUuid.insert(QStringLiteral("uuid-north"), 7);
        dir.liveByCode.insert(QStringLiteral("north"), 7);
        dir.knownUuids.insert(QStringLiteral("uuid-north"));
        dir.live << 7;
    }
    row.insert(QStringLiteral("lines"), QVariantList{QVariantMap{{QStringLiteral("branch_id"), 99}},
                                                      QVariantMap{{QStringLiteral("qty"), 1}}});
    QCOMPARE(int(PullFrame::resolveBranch(row, dir)), resolution);
    if (branch > 0) {
        QCOMPARE(row.value(QStringLiteral("branch_id")).toInt(), branch);
        const QVariantList lines = row.value(QStringLiteral("lines")).toList();
        QCOMPARE(lines.at(0).toMap().value(QStringLiteral("branch_id")).toInt(), branch);
        QVERIFY(!lines.at(1).toMap().contains(QStringLiteral("branch_id")));
    }
}

void TestSyncPull::upsertWritesOnlyAllowedColumns()
{
    QVERIFY(exec(QStringLiteral("CREATE TABLE pulled_things (id INTEGER PRIMARY KEY, firestore_id TEXT, title TEXT, "
                                "amount REAL, note TEXT DEFAULT 'kept', balance REAL DEFAULT 7, "
                                "business_id TEXT DEFAULT 'local', deleted_at TEXT)")));
    QString error;
    const QVariantMap row{{QStringLiteral("id"), 900},          {QStringLiteral("firestore_id"), QStringLiteral("t-1")},
                          {QStringLiteral("title"), QStringLiteral("Rent")}, {QStringLiteral("amount"), 50},
                          {QStringLiteral("balance"), 1e6},     {QStringLiteral("business_id"), QStringLiteral("other")},
                          {QStringLiteral("deleted_at"), QStringLiteral("2026-01-01")},
                          {QStringLiteral("note"), QStringLiteral("not allowed")}, {QStringLiteral("extra"), 1}};
    QVERIFY(!PullFrame::upsertBranchScopedRow(QStringLiteral("pulled_things"), QStringLiteral("firestore_id"),
                                              QStringLiteral("t-1"), row, &error));
    QCOMPARE(error, QStringLiteral("table pulled_things takes no pulled rows in this version"));

    PullFrame::setWritableColumns(QStringLiteral("pulled_things"),
                                  {QStringLiteral("title"), QStringLiteral("amount"), QStringLiteral("balance")});
    QVERIFY2(PullFrame::upsertBranchScopedRow(QStringLiteral("pulled_things"), QStringLiteral("firestore_id"),
                                              QStringLiteral("t-1"), row, &error),
             qPrintable(error));
    QVariantMap again = row;
    again.insert(QStringLiteral("amount"), 75);
    again.insert(QStringLiteral("id"), 901);
    QVERIFY2(PullFrame::upsertBranchScopedRow(QStringLiteral("pulled_things"), QStringLiteral("firestore_id"),
                                              QStringLiteral("t-1"), again, &error),
             qPrintable(error));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM pulled_things")), 1);
    QCOMPARE(scalar(QStringLiteral("SELECT id || '|' || title || '|' || amount || '|' || note || '|' || balance || '|' || "
                                   "business_id || '|' || COALESCE(deleted_at,'-') FROM pulled_things"))
                 .toString(),
             QStringLiteral("1|Rent|75.0|kept|7.0|local|-"));
    QVERIFY(!PullFrame::upsertBranchScopedRow(QStringLiteral("pulled_things"), QStringLiteral("firestore_id"), QString(),
                                              row, &error));
    QCOMPARE(error, QStringLiteral("identity value is empty"));
}

void TestSyncPull::branchOwnedRowsNeedTheirBranch()
{
    // Two live branches from here on.
    QVERIFY(exec(QStringLiteral("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                                "SELECT business_id, 'uuid-north', 'North', 'NORTH', 'Active', 0 FROM branches "
                                "WHERE is_main=1")));
    const int north = scalar(QStringLiteral("SELECT id FROM branches WHERE code='NORTH'")).toInt();
    const int main = DatabaseManager::instance().mainBranchId();
    PullFrame::setWritableColumns(QStringLiteral("hr_attendance"),
                                  {QStringLiteral("employee_id"), QStringLiteral("attendance_date"), QStringLiteral("branch_id")});
    QString error;
    QVariantMap row{{QStringLiteral("firestore_id"), QStringLiteral("att-1")},
                    {QStringLiteral("employee_id"), QStringLiteral("EMP-1")},
                    {QStringLiteral("attendance_date"), QStringLiteral("2026-12-01")}};
    QVERIFY(!PullFrame::upsertBranchScopedRow(QStringLiteral("hr_attendance"), QStringLiteral("firestore_id"),
                                              QStringLiteral("att-1"), row, &error));
    QCOMPARE(error, QStringLiteral("hr_attendance sync row has no resolved branch ownership"));

    row.insert(QStringLiteral("branch_id"), north);
    QVERIFY2(PullFrame::upsertBranchScopedRow(QStringLiteral("hr_attendance"), QStringLiteral("firestore_id"),
                                              QStringLiteral("att-1"), row, &error),
             qPrintable(error));
    row.insert(QStringLiteral("branch_id"), main);
    QVERIFY(!PullFrame::upsertBranchScopedRow(QStringLiteral("hr_attendance"), QStringLiteral("firestore_id"),
                                              QStringLiteral("att-1"), row, &error));
    QCOMPARE(error, QStringLiteral("hr_attendance identity belongs to a different branch"));
    QCOMPARE(count(QStringLiteral("SELECT branch_id FROM hr_attendance WHERE firestore_id='att-1'")), north);
}

void TestSyncPull::remoteSyncFlagIsPutBack()
{
    DatabaseManager& dbm = DatabaseManager::instance();
    SyncManager& sync = SyncManager::instance();
    const QList<QVariantMap> none;
    const QList<QVariantMap> rows{{{QStringLiteral("name"), QStringLiteral("Phones")}}};
    for (const bool before : {true, false}) {
        dbm.setRemoteSyncInProgress(before);
        QVERIFY(sync.pullRemoteRecords(QStringLiteral("categories"), business(), &none));
        QCOMPARE(dbm.isRemoteSyncInProgress(), before);
        QVERIFY(sync.pullRemoteRecords(QStringLiteral("categories"), business(), &rows));
        QCOMPARE(dbm.isRemoteSyncInProgress(), before);
    }
    dbm.setRemoteSyncInProgress(false);
}

void TestSyncPull::typesDispatchToTheirAppliers_data()
{
    QTest::addColumn<QString>("typeKey");
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("collection");
    QTest::newRow("estimate") << "estimate" << int(Applier::Quotations) << "quotations";
    QTest::newRow("sales_order") << "sales_order" << int(Applier::SaleOrders) << "sale_orders";
    QTest::newRow("sale_returns") << "sale_returns" << int(Applier::SaleReturns) << "sale_returns";
    QTest::newRow("purchases") << "purchases" << int(Applier::Purchases) << "purchases";
    QTest::newRow("account_transactions") << "account_transactions" << int(Applier::AccountTransactions)
                                          << "account_transactions";
    QTest::newRow("hr_holiday") << "hr_holiday" << int(Applier::Hr) << "hr_holidays";
    QTest::newRow("hr_payroll_items") << "hr_payroll_items" << int(Applier::Hr) << "hr_payroll_items";
    QTest::newRow("installment_payment") << "installment_payment" << int(Applier::Installments) << "installment_payments";
    QTest::newRow("repair") << "repair" << int(Applier::Jobs) << "jobsheets";
    QTest::newRow("warranty") << "warranty" << int(Applier::Masters) << "warranties";
    QTest::newRow("widgets") << "widgets" << -1 << "";
}

void TestSyncPull::typesDispatchToTheirAppliers()
{
    QFETCH(QString, typeKey);
    QFETCH(int, group);
    QFETCH(QString, collection);
    Applier found;
    const bool known = PullFrame::dispatch(typeKey, &found);
    QCOMPARE(known, group >= 0);
    if (known)
        QCOMPARE(int(found), group);
    QCOMPARE(PullFrame::fetchCollection(typeKey), collection);
}

// A case travels as "<branch uuid>|<number>" with its supplier track and timeline; once
// the RMA applier is installed it is written whole, and its deletion removes it whole.
void TestSyncPull::rmaCasesTravelWhole()
{
    installPullAppliersDocuments();
    const QString id = QStringLiteral("uuid-main|RMA-B-000001");
    const QVariantMap payload{
        {QStringLiteral("id"), 41},
        {QStringLiteral("rma_no"), QStringLiteral("RMA-B-000001")},
        {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
        {QStringLiteral("status"), QStringLiteral("Pending")},
        {QStringLiteral("supplier_return"), QVariantMap{{QStringLiteral("id"), 7}, {QStringLiteral("rma_id"), 41},
                                                        {QStringLiteral("supplier_name"), QStringLiteral("Acme")}}},
        {QStringLiteral("histories"), QVariantList{QVariantMap{{QStringLiteral("rma_id"), 41},
                                                               {QStringLiteral("status"), QStringLiteral("Pending")}}}}};
    serve({record(QStringLiteral("rma_records"), id, payload)});
    SyncManager& sync = SyncManager::instance();
    const bool pulled = sync.pullAllRemote();
    const int parked = sync.parkedPullCount(business());
    const int caseId = scalar(QStringLiteral("SELECT id FROM rma_records WHERE rma_no='RMA-B-000001'")).toInt();
    const int tracks = count(QStringLiteral("SELECT COUNT(*) FROM rma_supplier_returns WHERE rma_id=? AND supplier_name='Acme'"),
                             {caseId});
    const int steps = count(QStringLiteral("SELECT COUNT(*) FROM rma_histories WHERE rma_id=?"), {caseId});
    serve({record(QStringLiteral("rma_records"), id, payload, true)});
    const bool deleted = sync.pullAllRemote();
    const int left = count(QStringLiteral("SELECT COUNT(*) FROM rma_records WHERE rma_no='RMA-B-000001'"));
    for (int g = int(Applier::Roles); g <= int(Applier::Technicians); ++g) {
        if (Applier(g) != Applier::Masters)
            PullFrame::setApplier(Applier(g), {});
    }
    QVERIFY2(pulled, qPrintable(sync.lastSyncError()));
    QCOMPARE(parked, 0);
    QVERIFY(caseId > 0);
    QCOMPARE(tracks, 1);
    QCOMPARE(steps, 1);
    QVERIFY2(deleted, qPrintable(sync.lastSyncError()));
    QCOMPARE(left, 0);
}

ORVANE_TEST_GUILESS_MAIN(TestSyncPull)
#include "tst_syncpull.moc"
