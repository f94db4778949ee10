// This device's own records are known as its own after the outbox rows that sent them are
// cleaned up (30 days after the cloud took them), whoever removes the rows; a deletion queued
// here makes no record this device's, nor does a cloud repair, which queues every record
// again. A file of an earlier release, whose rows were cleaned up before it had the mark,
// reads as it did: what it still holds rows of stays its own (and is marked when they go),
// what it lost rows of reads as another device's.

#include "data/sync/ownrecords.h"
#include "support/testmain.h"
#include "sync/outboxpruner.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <memory>

using namespace SyncFixture;

class TestOwnRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void aRecordStaysThisDevicesOnceItsRowIsCleanedUp_data();
    void aRecordStaysThisDevicesOnceItsRowIsCleanedUp();
    void aFileOfAnEarlierReleaseReadsAsItDid();
    void aCloudRepairMakesNoRecordThisDevices();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

namespace {

// A row of the outbox for the record, sent (or not) long before the clean-up's cut-off.
bool outboxRowOf(const QString& type, const QString& id, const QString& operation, const QString& status,
            const QString& at = QStringLiteral("2026-01-05 10:00:00"))
{
    return exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                               "payload, status, created_at, updated_at) VALUES (?,?,?,?,'biz1','{}',?,?,?)"),
                {QStringLiteral("ob-%1-%2").arg(id, operation), type, id, operation, status, at, at});
}

bool readAsOwn(OwnRecords::Kind kind, const QString& id)
{
    return scalar(QStringLiteral("WITH r(id) AS (SELECT ?) SELECT %1 FROM r")
                      .arg(OwnRecords::madeHere(kind, QStringLiteral("r.id"))),
                  {id})
        .toBool();
}

bool readAsOwnSince(OwnRecords::Kind kind, const QString& id, const QString& since)
{
    return scalar(QStringLiteral("WITH r(id) AS (SELECT ?) SELECT %1 FROM r")
                      .arg(OwnRecords::madeHereSince(kind, QStringLiteral("r.id"))),
                  {id, since, since})
        .toBool();
}

// The clean-up after an upload, run with its cut-off past every row here.
int cleanUpSentRows()
{
    return OutboxPruner::prune(DatabaseManager::instance().databasePath(), QStringLiteral("2026-06-01 00:00:00"));
}

} // namespace

void TestOwnRecords::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(SyncFixture::open(true).mainBranch > 0);
    // The push's own schema, which the clean-up runs beside (its marks of the movement scans).
    QVERIFY(SyncManager::ensurePushIndexes());
}

void TestOwnRecords::cleanup()
{
    m_env.reset();
}

void TestOwnRecords::aRecordStaysThisDevicesOnceItsRowIsCleanedUp_data()
{
    QTest::addColumn<QString>("type"); // as the outbox names it
    QTest::addColumn<int>("kind");
    QTest::newRow("a stock movement") << "stock_movement" << int(OwnRecords::Kind::Movement);
    QTest::newRow("a posting") << "account_transactions" << int(OwnRecords::Kind::Posting);
    QTest::newRow("a posting of an older name") << "account_transaction" << int(OwnRecords::Kind::Posting);
    QTest::newRow("a sale return") << "sale_return" << int(OwnRecords::Kind::SaleReturn);
    QTest::newRow("a purchase return of an older name") << "purchase_returns" << int(OwnRecords::Kind::PurchaseReturn);
    QTest::newRow("a due settlement") << "due_settlements" << int(OwnRecords::Kind::Settlement);
}

void TestOwnRecords::aRecordStaysThisDevicesOnceItsRowIsCleanedUp()
{
    QFETCH(QString, type);
    QFETCH(int, kind);
    const auto k = OwnRecords::Kind(kind);
    QVERIFY(outboxRowOf(type, QStringLiteral("mine"), QStringLiteral("upsert"), QStringLiteral("synced")));
    // Sent again later, as an edit sends it.
    QVERIFY(outboxRowOf(type, QStringLiteral("mine"), QStringLiteral("update"), QStringLiteral("synced"),
                   QStringLiteral("2026-02-10 09:00:00")));
    QVERIFY(outboxRowOf(type, QStringLiteral("deleted-here"), QStringLiteral("delete"), QStringLiteral("synced")));
    QVERIFY(outboxRowOf(type, QStringLiteral("waiting"), QStringLiteral("upsert"), QStringLiteral("pending")));
    QVERIFY(readAsOwn(k, QStringLiteral("mine")));
    QVERIFY(!readAsOwn(k, QStringLiteral("deleted-here")));
    QVERIFY(!readAsOwn(k, QStringLiteral("from-elsewhere")));

    QCOMPARE(cleanUpSentRows(), 3);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id='mine'")), 0);
    QVERIFY(readAsOwn(k, QStringLiteral("mine")));
    QVERIFY(readAsOwn(k, QStringLiteral("waiting")));
    QVERIFY(!readAsOwn(k, QStringLiteral("deleted-here")));
    QVERIFY(!readAsOwn(k, QStringLiteral("from-elsewhere")));
    // ... as queued when it was last sent.
    QVERIFY(readAsOwnSince(k, QStringLiteral("mine"), QStringLiteral("2026-02-01 00:00:00")));
    QVERIFY(!readAsOwnSince(k, QStringLiteral("mine"), QStringLiteral("2026-03-01 00:00:00")));
    // Another kind's record of the same id is not it.
    const auto other = k == OwnRecords::Kind::Movement ? OwnRecords::Kind::Posting : OwnRecords::Kind::Movement;
    QVERIFY(!readAsOwn(other, QStringLiteral("mine")));
    // A cloud repair that throws the sent rows away leaves the same mark.
    QVERIFY(outboxRowOf(type, QStringLiteral("repaired"), QStringLiteral("upsert"), QStringLiteral("synced"),
                   QStringLiteral("2026-07-01 10:00:00")));
    QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox WHERE status='synced'")));
    QVERIFY(readAsOwn(k, QStringLiteral("repaired")));
}

void TestOwnRecords::aFileOfAnEarlierReleaseReadsAsItDid()
{
    // The earlier release: no mark; one movement's row was cleaned up then, another's is
    // still here.
    QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_sync_outbox_own_record_kept")));
    QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_sync_outbox_own_settlement_kept")));
    QVERIFY(exec(QStringLiteral("DROP TABLE sync_own_records")));
    QVERIFY(outboxRowOf(QStringLiteral("stock_movement"), QStringLiteral("cleaned-then"), QStringLiteral("upsert"),
                   QStringLiteral("synced")));
    QVERIFY(outboxRowOf(QStringLiteral("stock_movement"), QStringLiteral("still-here"), QStringLiteral("upsert"),
                   QStringLiteral("synced")));
    QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox WHERE record_id='cleaned-then'")));

    DatabaseManager& dm = DatabaseManager::instance();
    dm.close();
    QVERIFY(dm.open());
    BranchContext::instance().refreshBranches();
    QVERIFY(SyncManager::ensurePushIndexes());

    QVERIFY(!readAsOwn(OwnRecords::Kind::Movement, QStringLiteral("cleaned-then")));
    QVERIFY(readAsOwn(OwnRecords::Kind::Movement, QStringLiteral("still-here")));
    QCOMPARE(cleanUpSentRows(), 1);
    QVERIFY(readAsOwn(OwnRecords::Kind::Movement, QStringLiteral("still-here")));
    QVERIFY(!readAsOwn(OwnRecords::Kind::Movement, QStringLiteral("cleaned-then")));
}

// A cloud repair of the stock movements queues every movement of the file again, the one
// pulled from another device too: that one stays the other device's, before its new row is
// sent and after it is cleaned up; this device's own stays its own.
void TestOwnRecords::aCloudRepairMakesNoRecordThisDevices()
{
    QVERIFY(SyncManager::instance().initialize());
    SessionInfo::current().provider = QStringLiteral("php_api");
    SessionInfo::current().businessId = QStringLiteral("biz1");
    QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('OWN-1', 'Cable', 'OWN-1')")));
    for (const char* id : {"made-here", "pulled"})
        QVERIFY(exec(QStringLiteral("INSERT INTO stock_movements (item_id, qty, movement, branch_id, firestore_id) "
                                    "SELECT id, 1, 'IN', 1, ? FROM items WHERE item_code='OWN-1'"),
                     {QString::fromLatin1(id)}));
    QVERIFY(outboxRowOf(QStringLiteral("stock_movement"), QStringLiteral("made-here"), QStringLiteral("upsert"),
                   QStringLiteral("synced")));
    QVERIFY(!readAsOwn(OwnRecords::Kind::Movement, QStringLiteral("pulled")));

    QString error;
    QVERIFY2(SyncManager::instance().queueCloudRepair({QStringLiteral("stock_movements")}, &error) >= 2,
             qPrintable(error));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id='pulled' AND status='pending'")), 1);
    QVERIFY(readAsOwn(OwnRecords::Kind::Movement, QStringLiteral("made-here")));
    QVERIFY(!readAsOwn(OwnRecords::Kind::Movement, QStringLiteral("pulled")));

    QVERIFY(exec(QStringLiteral("UPDATE sync_outbox SET status='synced', created_at='2026-01-05 10:00:00', "
                                "updated_at='2026-01-05 10:00:00'")));
    QVERIFY(cleanUpSentRows() >= 2);
    QVERIFY(readAsOwn(OwnRecords::Kind::Movement, QStringLiteral("made-here")));
    QVERIFY(!readAsOwn(OwnRecords::Kind::Movement, QStringLiteral("pulled")));
}

ORVANE_TEST_GUILESS_MAIN(TestOwnRecords)
#include "tst_ownrecords.moc"
