// RMA cases: numbers with the device code that are never given twice, the case sent to
// other devices under its branch and number with its supplier track and timeline, the
// deletion that takes all three in one go or nothing, and the details read.

#include "partiesfixture.h"
#include "support/testmain.h"

#include "data/repairs/rmacases.h"

using namespace PartiesFixture;

namespace {

// Writes the row straight into rma_records, so no numbering, timeline or supplier track comes with
// it, and a test adds those itself when it needs them. A branchId of 0 means the fixture's current
// branch. Returns the new row's id, or 0 when the insert fails.
int addCase(const QString& rmaNo, int branchId = 0, const QString& oldSerial = QStringLiteral("SN1"), int itemId = 0)
{
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("INSERT INTO rma_records (rma_no, old_serial, item_id, customer, customer_status, "
                             "supplier_name, supplier_status, branch_id) VALUES (?,?,?,'Karim','Pending','Old Supplier',"
                             "'Not Sent',?)"));
    // The order must match the four placeholders: rma_no, old_serial, item_id, branch_id. The
    // other columns are literals in the statement.
    for (const QVariant& v : QVariantList{rmaNo, oldSerial, itemId, branchId > 0 ? branchId : branch()})
        q.addBindValue(v);
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

// The name is a QVariant so that a test can store a real NULL. The track's status, 'Sent to
// Supplier', differs on purpose from the case row's 'Not Sent', which shows which of the two a
// read took. The track gets the current branch even when its case belongs to another one.
bool addTrack(int rmaId, const QVariant& supplierName, const QString& supplierRmaNo = QString())
{
    return exec(QStringLiteral("INSERT INTO rma_supplier_returns (rma_id, supplier_name, supplier_rma_no, "
                               "supplier_status, branch_id) VALUES (?,?,?,'Sent to Supplier',?)"),
                {rmaId, supplierName, supplierRmaNo, branch()});
}

int rows(const QString& table, int rmaId)
{
    // The case table is keyed by its own id, the tables hanging on it by rma_id. SQL cannot bind
    // table or column names, so these two are put into the text and only the id is bound.
    const QString key = table == QLatin1String("rma_records") ? QStringLiteral("id") : QStringLiteral("rma_id");
    return scalar(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2=?").arg(table, key), {rmaId}).toInt();
}

// Gives the first half of the record id "<branch uuid>|<rma number>" that the tests below expect.
QString branchUuid(int branchId)
{
    return scalar(QStringLiteral("SELECT branch_uuid FROM branches WHERE id=?"), {branchId}).toString();
}

} // namespace

class TstRmaCases : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip the tests, so none of them runs without the fixture.
    void initTestCase() { QVERIFY(setUp()); }
    void cleanupTestCase() { tearDown(); }
    // Qt Test runs this before each test function and again before each data row, so the fixed ids
    // and numbers used below never meet rows left by an earlier run.
    void init()
    {
        QVERIFY(resetParties());
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM rma_histories"),
                                  QStringLiteral("DELETE FROM rma_supplier_returns"),
                                  QStringLiteral("DELETE FROM rma_records"), QStringLiteral("DELETE FROM item_serials"),
                                  QStringLiteral("DELETE FROM rma_stock_moves"), QStringLiteral("DELETE FROM items")}));
    }

    // A case that only marked the faulty unit (in the shop, at the supplier) gives it its
    // state back when it is deleted.
    void deletionPutsTheFaultyUnitBack()
    {
        const int id = addCase(QStringLiteral("RMA-000031"), 0, QStringLiteral("SN31"), 6);
        QVERIFY(exec(QStringLiteral("INSERT INTO items (id, name, item_code, sku) VALUES (6, 'Phone', 'IC6', 'S6')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, ref_note, sold_at, branch_id) "
                                    "VALUES (6,'SN31','At Supplier','RMA-000031',NULL,?)"),
                     {branch()}));
        // The move row is what the deletion restores from: net_qty 0 says the case changed no
        // quantity, and the prior_ columns keep the unit's status, note and sale time from before
        // the case.
        QVERIFY(exec(QStringLiteral("INSERT INTO rma_stock_moves (rma_id, item_id, serial_no, branch_id, net_qty, status, "
                                    "prior_status, prior_note, prior_sold_at) VALUES (?,6,'SN31',?,0,'At Supplier',"
                                    "'Sold','S-31','2024-03-02 10:00:00')"),
                     {id, branch()}));
        QVERIFY2(RmaCases::deleteCase(id), qPrintable(dm().lastError()));
        // In SQL, joining with || gives NULL as soon as one part is NULL. The unit was stored with
        // sold_at NULL, so this comparison also fails if only the sale time was not put back.
        QCOMPARE(scalar(QStringLiteral("SELECT status || '|' || ref_note || '|' || sold_at FROM item_serials "
                                       "WHERE serial_no='SN31'"))
                     .toString(),
                 QStringLiteral("Sold|S-31|2024-03-02 10:00:00"));
        // The move row goes with the case once its prior state has been used.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM rma_stock_moves")).toInt(), 0);
    }

    void numbersCarryTheDeviceCodeAndAreNotGivenTwice()
    {
        QCOMPARE(RmaCases::nextRmaNo(), ours("RMA-T1-000001"));
        QCOMPARE(RmaCases::nextSupplierRmaNo(), ours("SRMA-T1-00001"));
        const int first = addCase(ours("RMA-T1-000001"));
        const int second = addCase(ours("RMA-T1-000002"));
        QVERIFY(addTrack(second, QStringLiteral("Acme"), ours("SRMA-T1-00001")));
        // Number 000002 was stored without being asked for, and the next one is still 000003:
        // numbering follows the stored rows, not the count of earlier calls.
        QCOMPARE(RmaCases::nextRmaNo(), ours("RMA-T1-000003"));
        QCOMPARE(RmaCases::nextSupplierRmaNo(), ours("SRMA-T1-00002"));
        // Deleting the newest case does not hand its numbers out again.
        QVERIFY(RmaCases::deleteCase(second));
        // Only 000001 is left in rma_records and no track at all, so the highest remaining number
        // plus one would give 000002 and 00001. The numbers must therefore be remembered outside
        // the rows just deleted.
        QCOMPARE(RmaCases::nextRmaNo(), ours("RMA-T1-000003"));
        QCOMPARE(RmaCases::nextSupplierRmaNo(), ours("SRMA-T1-00002"));
        QVERIFY(first > 0);
    }

    void deletionTakesTheWholeCaseAndTellsOtherDevices()
    {
        const int id = addCase(QStringLiteral("RMA-000007"));
        // A second case with the same kind of rows, to show that the deletion is limited to the
        // one id.
        const int kept = addCase(QStringLiteral("RMA-000008"));
        QVERIFY(addTrack(id, QStringLiteral("Acme")));
        QVERIFY(addTrack(kept, QStringLiteral("Acme")));
        QVERIFY(RmaCases::appendHistory(id, QStringLiteral("Created"), QStringLiteral("RMA created")));
        QVERIFY(RmaCases::appendHistory(kept, QStringLiteral("Created"), QStringLiteral("RMA created")));
        // Case id 0 is refused, so a failed insert cannot gain a timeline entry.
        QVERIFY(!RmaCases::appendHistory(0, QStringLiteral("Created"), QStringLiteral("nothing")));

        QVERIFY2(RmaCases::deleteCase(id), qPrintable(dm().lastError()));
        for (const char* table : {"rma_records", "rma_supplier_returns", "rma_histories"}) {
            QCOMPARE(rows(QLatin1String(table), id), 0);
            QCOMPARE(rows(QLatin1String(table), kept), 1);
        }
        const QString recordId = branchUuid(branch()) + QStringLiteral("|RMA-000007");
        // Exactly one delete is queued under rma_records for the case, named by branch uuid and
        // number rather than by the local row id.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='rma_records' "
                                       "AND record_id=? AND operation='delete'"),
                        {recordId})
                     .toInt(),
                 1);
        QCOMPARE(latestOutboxPayload(QStringLiteral("rma_records"), QStringLiteral("delete")).value(QStringLiteral("rma_no")),
                 QVariant(QStringLiteral("RMA-000007")));
    }

    void deletionIsRefused_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("another branch") << "branch";
        QTest::newRow("All Branches mode") << "all";
        QTest::newRow("unit exchanged in stock") << "serial";
        QTest::newRow("timeline cannot go") << "failure";
    }

    // Each row sets up one obstacle around an otherwise complete case, and all of them must end
    // alike: false, a reason in lastError, the three tables untouched and nothing queued.
    void deletionIsRefused()
    {
        QFETCH(QString, why);
        const int id = addCase(QStringLiteral("RMA-000009"), why == QLatin1String("branch") ? world().otherBranch : 0,
                               QStringLiteral("SN9"), 5);
        QVERIFY(addTrack(id, QStringLiteral("Acme")));
        // This must also succeed in the "another branch" row, where the case is outside the
        // current branch.
        QVERIFY(RmaCases::appendHistory(id, QStringLiteral("Created"), QStringLiteral("RMA created")));
        if (why == QLatin1String("all"))
            QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        // Here net_qty is -1: the case took SN-NEW out of stock and it is now sold. That is the
        // difference from the unit with net_qty 0 above, whose case can be deleted.
        if (why == QLatin1String("serial"))
            QVERIFY(exec(QStringLiteral("INSERT INTO items (id, name, item_code, sku) VALUES (5, 'Phone', 'IC5', 'S5')"))
                    && exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, ref_note, branch_id) "
                                           "VALUES (5,'SN-NEW','Sold','S-1',?)"),
                            {branch()})
                    && exec(QStringLiteral("INSERT INTO rma_stock_moves (rma_id, item_id, serial_no, branch_id, net_qty, "
                                           "status, prior_status) VALUES (?,5,'SN-NEW',?,-1,'Sold','In Stock')"),
                            {id, branch()}));
        // The trigger aborts the delete of the case row itself, so any track or timeline rows
        // removed before it have to come back for the counts below to hold.
        if (why == QLatin1String("failure"))
            QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER keep_case BEFORE DELETE ON rma_records "
                                        "BEGIN SELECT RAISE(ABORT, 'kept'); END")));

        QVERIFY(!RmaCases::deleteCase(id));
        QVERIFY(!dm().lastError().isEmpty());
        // A TEMP trigger lasts as long as the connection. Left in place, it would also abort the
        // DELETE FROM rma_records in the next init().
        if (why == QLatin1String("failure"))
            QVERIFY(exec(QStringLiteral("DROP TRIGGER keep_case")));
        // Switched off before the counts, because a failing QCOMPARE returns at once and would
        // leave the mode on for later tests.
        BranchContext::instance().setAllBranchesMode(false);
        for (const char* table : {"rma_records", "rma_supplier_returns", "rma_histories"})
            QCOMPARE(rows(QLatin1String(table), id), 1);
        // Counts the whole outbox, so the set-up calls above must not queue anything either.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")).toInt(), 0);
    }

    void aCaseTravelsWithItsTrackAndTimeline()
    {
        const int id = addCase(QStringLiteral("RMA-000010"));
        QVERIFY(addTrack(id, QStringLiteral("Acme")));
        QVERIFY(RmaCases::appendHistory(id, QStringLiteral("Created"), QStringLiteral("one")));
        QVERIFY(RmaCases::appendHistory(id, QStringLiteral("Updated"), QStringLiteral("two")));
        QCOMPARE(RmaCases::syncRecordId(id), branchUuid(branch()) + QStringLiteral("|RMA-000010"));
        QVERIFY(RmaCases::queueCase(id));
        const QVariantMap payload = latestOutboxPayload(QStringLiteral("rma_records"), QStringLiteral("upsert"));
        QCOMPARE(payload.value(QStringLiteral("rma_no")).toString(), QStringLiteral("RMA-000010"));
        QCOMPARE(payload.value(QStringLiteral("branch_uuid")).toString(), branchUuid(branch()));
        // The track travels as a single nested map, the timeline as a list.
        QCOMPARE(payload.value(QStringLiteral("supplier_return")).toMap().value(QStringLiteral("supplier_name")).toString(),
                 QStringLiteral("Acme"));
        const QVariantList histories = payload.value(QStringLiteral("histories")).toList();
        QCOMPARE(histories.size(), 2);
        // Entries keep the order in which they were appended, so index 1 is "two".
        QCOMPARE(histories.at(1).toMap().value(QStringLiteral("description")).toString(), QStringLiteral("two"));
        // A case without a number cannot be named to other devices.
        QVERIFY(!RmaCases::queueCase(addCase(QString())));
    }

    // Both branches hold RMA-000020, so the number alone would be ambiguous and the uuid has to
    // pick the case.
    void aDeletionFromAnotherDeviceNamesBranchAndNumber()
    {
        const int here = addCase(QStringLiteral("RMA-000020"));
        const int there = addCase(QStringLiteral("RMA-000020"), world().otherBranch);
        QVERIFY(addTrack(here, QStringLiteral("Acme")));
        QVERIFY(RmaCases::appendHistory(here, QStringLiteral("Created"), QStringLiteral("one")));
        bool known = false;
        // The uuid is sent in upper case to show that it is matched whatever its letter case.
        QVERIFY(RmaCases::deleteRemoteCase(branchUuid(branch()).toUpper() + QStringLiteral("|RMA-000020"), &known));
        QVERIFY(known);
        for (const char* table : {"rma_records", "rma_supplier_returns", "rma_histories"})
            QCOMPARE(rows(QLatin1String(table), here), 0);
        QCOMPARE(rows(QStringLiteral("rma_records"), there), 1);
        // A branch this device does not know, or a bare number, is not applied.
        QVERIFY(!RmaCases::deleteRemoteCase(QStringLiteral("no-such-branch|RMA-000020"), &known));
        // known is still true from the first call, so the refused call has to write false itself.
        QVERIFY(!known);
        QVERIFY(!RmaCases::deleteRemoteCase(QStringLiteral("RMA-000020"), &known));
        QCOMPARE(rows(QStringLiteral("rma_records"), there), 1);
    }

    void detailsPreferTheSupplierTrackAndStayInTheBranch()
    {
        const int bare = addCase(QStringLiteral("RMA-000011"));
        const int tracked = addCase(QStringLiteral("RMA-000012"));
        QVERIFY(addTrack(tracked, QVariant())); // a NULL name keeps the case row's own
        QVERIFY(exec(QStringLiteral("UPDATE rma_supplier_returns SET replacement_serial='NEW1' WHERE rma_id=?"),
                     {tracked}));
        // The first entry is stamped 14:03:59 and the second 09:00:00. Sorting by created_at would
        // put "second" on top, while the check below expects "first": the timeline follows the
        // order of insertion.
        QVERIFY(exec(QStringLiteral("INSERT INTO rma_histories (rma_id, status, description, created_at) VALUES "
                                    "(?, 'Created', 'first', '2024-05-01 14:03:59'), (?, 'Updated', 'second', "
                                    "'2024-05-01 09:00:00')"),
                     {tracked, tracked}));

        QVariantMap d = RmaCases::details(bare);
        // Without a track, the status comes from the case row.
        QCOMPARE(d.value(QStringLiteral("supplier_status")).toString(), QStringLiteral("Not Sent"));
        QCOMPARE(d.value(QStringLiteral("timeline")).toList().size(), 0);
        d = RmaCases::details(tracked);
        // The choice is made field by field: the track's name is NULL, so the case row's is kept,
        // while status and replacement serial come from the track.
        QCOMPARE(d.value(QStringLiteral("supplier_name")).toString(), QStringLiteral("Old Supplier"));
        QCOMPARE(d.value(QStringLiteral("supplier_status")).toString(), QStringLiteral("Sent to Supplier"));
        QCOMPARE(d.value(QStringLiteral("replacement_serial")).toString(), QStringLiteral("NEW1"));
        const QVariantList timeline = d.value(QStringLiteral("timeline")).toList();
        QCOMPARE(timeline.size(), 2);
        QCOMPARE(timeline.first().toMap().value(QStringLiteral("description")).toString(), QStringLiteral("first"));

        const int elsewhere = addCase(QStringLiteral("RMA-000013"), world().otherBranch);
        // A case of another branch reads as an empty map, and the same id can be read once All
        // Branches mode is on.
        QVERIFY(RmaCases::details(elsewhere).isEmpty());
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(!RmaCases::details(elsewhere).isEmpty());
        // The mode lives in a shared instance, so it has to be turned off again for whatever runs
        // next.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
    }
};

// The class has Q_OBJECT and is defined in a .cpp, so the moc output must be included after it.
ORVANE_TEST_GUILESS_MAIN(TstRmaCases)
#include "tst_rmacases.moc"
