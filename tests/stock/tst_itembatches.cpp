// Item batches with expiry: recording receipts, rebuilding a purchase's batches, expiry
// alerts, and the earliest-expiry-first draws of sales with their give-backs.

#include "stockfixture.h"
#include "support/statementcounter.h"

#include <QRegularExpression>
#include "support/testmain.h"

using namespace StockFixture;

namespace {

// The lookup goes by batch number alone, with no item, branch or source, so a test that calls this
// needs batch numbers that occur once in the table.
double remaining(const QString& batchNo)
{
    return scalar(QStringLiteral("SELECT qty_remaining FROM item_batches WHERE batch_no=?"), {batchNo}).toDouble();
}

// "batch:qty" of every draw of a sale, in draw order.
QStringList draws(const QString& saleId)
{
    QStringList out;
    QSqlQuery q(DatabaseManager::instance().database());
    // The inner join drops a draw whose batch_id matches no batch row. A draw left pointing at a
    // deleted batch would therefore vanish from the list, which is what lets the rebuild test see
    // that draws moved to the new row.
    q.prepare(QStringLiteral("SELECT b.batch_no, d.qty FROM item_batch_sales d JOIN item_batches b ON b.id=d.batch_id "
                             "WHERE d.sale_id=? ORDER BY d.id"));
    q.addBindValue(saleId);
    q.exec();
    while (q.next())
        out << QStringLiteral("%1:%2").arg(q.value(0).toString()).arg(q.value(1).toDouble());
    return out;
}

} // namespace

// Each test writes its own items, documents and batches, calls DatabaseManager, then reads
// item_batches and item_batch_sales directly with SQL. The session is opened once and shared, and
// init() empties it before each test function and each data row, so fixed keys such as P-1 and
// INV-1 can be used again everywhere.
class TstItemBatches : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void record_data()
    {
        QTest::addColumn<QString>("batchNo");
        QTest::addColumn<QString>("expiry");
        QTest::addColumn<double>("qty");
        QTest::addColumn<QString>("stored"); // "batch|expiry|qty", empty: nothing stored
        // Blanks around the number are cut off as well as the time. The quantity reads "5.0"
        // because SQLite turns a REAL into text with its decimal point.
        QTest::newRow("date and time cut to the date") << " B1 " << "2025-03-01T00:00:00" << 5.0 << "B1|2025-03-01|5.0";
        // Month 13 is not a date, so the batch is kept but stored without an expiry.
        QTest::newRow("no date: undated batch") << "B1" << "2025-13-40" << 5.0 << "B1||5.0";
        QTest::newRow("no number: the document's") << "" << "2025-03-01" << 5.0 << "P-1|2025-03-01|5.0";
        // A number of blanks only counts as no number. With no expiry either there is nothing to
        // track: the call still succeeds, but writes no row.
        QTest::newRow("no batch data") << " " << "" << 5.0 << "";
        QTest::newRow("quantity that counts as nothing") << "B1" << "2025-03-01" << 0.0000005 << "";
    }
    void record()
    {
        QFETCH(QString, batchNo);
        QFETCH(QString, expiry);
        QFETCH(double, qty);
        QFETCH(QString, stored);
        DatabaseManager& db = DatabaseManager::instance();
        const int item = newItem(QStringLiteral("Milk"));
        QVERIFY(purchase(QStringLiteral("P-1"), m_session.biz.mainBranch));
        // Success is expected for every data row, also for the two that store nothing, so a true
        // result does not mean that a batch exists.
        QVERIFY(db.addItemBatch(item, batchNo, expiry, qty, QStringLiteral("purchase"), QStringLiteral("P-1")));
        // Branch, source and qty_in=qty_remaining are checked through the WHERE clause: a row that
        // differs in one of them is not found and the text comes back empty. COALESCE is needed
        // because in SQL one NULL would make the whole joined text NULL for an undated batch.
        const QString row = scalar(QStringLiteral("SELECT batch_no || '|' || COALESCE(expiry_date,'') || '|' || "
                                                  "qty_remaining FROM item_batches WHERE qty_in=qty_remaining "
                                                  "AND branch_id=? AND source_type='purchase' AND source_ref='P-1'"),
                                   {m_session.biz.mainBranch})
                                .toString();
        QCOMPARE(row, stored);
    }

    void recordMergesAndRefuses()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int item = newItem(QStringLiteral("Milk"));
        const int medicine = newItem(QStringLiteral("Syrup"));
        QVERIFY(purchase(QStringLiteral("P-1"), m_session.biz.mainBranch));
        QVERIFY(purchase(QStringLiteral("P-2"), m_session.biz.mainBranch));
        const QString purchaseType = QStringLiteral("purchase");
        // Receipts with the same item, number, expiry and document add up in one row: 3 + 4 = 7
        // for P-1. The same batch from P-2 stays a row of its own, hence two rows after three
        // calls.
        QVERIFY(db.addItemBatch(item, QStringLiteral("B1"), QStringLiteral("2030-01-01"), 3, purchaseType,
                                QStringLiteral("P-1")));
        QVERIFY(db.addItemBatch(item, QStringLiteral("B1"), QStringLiteral("2030-01-01"), 4, purchaseType,
                                QStringLiteral("P-1")));
        QVERIFY(db.addItemBatch(item, QStringLiteral("B1"), QStringLiteral("2030-01-01"), 2, purchaseType,
                                QStringLiteral("P-2")));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batches")), 2);
        QCOMPARE(scalar(QStringLiteral("SELECT qty_in FROM item_batches WHERE source_ref='P-1'")).toDouble(), 7.0);

        // The source document has to exist: there is no purchase P-404, so the receipt is refused.
        QVERIFY(!db.addItemBatch(item, QStringLiteral("B9"), QString(), 1, purchaseType, QStringLiteral("P-404")));
        // An item with a medicine_details row is accepted but gets no row in item_batches, as the
        // count of M1 at the end shows.
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details (uuid, item_id) VALUES ('med-1', ?)"), {medicine}));
        QVERIFY(db.addItemBatch(medicine, QStringLiteral("M1"), QString(), 1, purchaseType, QStringLiteral("P-1")));
        // With all branches selected, a receipt is refused, although the item and the purchase
        // both exist.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(!db.addItemBatch(item, QStringLiteral("B2"), QString(), 1, purchaseType, QStringLiteral("P-1")));
        {
            // The guard lifts that refusal while it is in scope, so the braces matter: only the B3
            // receipt runs under it.
            DatabaseManager::RemoteApplyGuard pulling;
            QVERIFY(db.addItemBatch(item, QStringLiteral("B3"), QString(), 1, purchaseType, QStringLiteral("P-1")));
        }
        // The three rows are B1 of P-1, B1 of P-2, and B3.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batches")), 3);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batches WHERE batch_no IN ('M1','B2','B9')")), 0);
    }

    // The example of a shop with four batches of one item.
    void earliestExpiryFirst_data()
    {
        QTest::addColumn<double>("qty");
        QTest::addColumn<QStringList>("expected");
        // B and D expire on the same day and B was inserted first, so it goes first: 2 + 4 leaves
        // 2 to take from A.
        QTest::newRow("8") << 8.0 << QStringList{"B:2", "D:4", "A:2"};
        // The dated batches hold 2 + 4 + 3 = 9, so the last 3 come from C, which has no expiry and
        // is used after them.
        QTest::newRow("12 reaches the undated batch") << 12.0 << QStringList{"B:2", "D:4", "A:3", "C:3"};
    }
    void earliestExpiryFirst()
    {
        QFETCH(double, qty);
        QFETCH(QStringList, expected);
        DatabaseManager& db = DatabaseManager::instance();
        const int item = newItem(QStringLiteral("Milk"));
        // The list is deliberately out of expiry order, so drawing in insertion order would fail.
        // The quantities add up to 24, the stock figure passed below, which leaves no stock
        // outside the batches.
        addProductionBatches(item, {{"A", inDays(60), 3}, {"B", inDays(30), 2}, {"C", QString(), 10},
                                    {"D", inDays(30), 4}, {"E", inDays(-1), 5}});
        QVERIFY(sale(QStringLiteral("INV-1"), m_session.biz.mainBranch));
        QString err;
        QVERIFY2(db.applySaleBatches(QStringLiteral("INV-1"), item, QStringLiteral("Milk"), qty, 24, false, &err),
                 qPrintable(err));
        QCOMPARE(draws(QStringLiteral("INV-1")), expected);
        // The expired batch is passed over even though the call is made with the expiry check off.
        QCOMPARE(remaining(QStringLiteral("E")), 5.0);
    }

    void expiredStock_data()
    {
        QTest::addColumn<double>("qty");
        QTest::addColumn<bool>("enforce");
        QTest::addColumn<QString>("error");
        // The limit itself is allowed: 10 in stock less 4 expired leaves exactly 6.
        QTest::newRow("fits the unexpired stock") << 6.0 << true << "";
        QTest::newRow("reaches into expired stock")
            << 6.5 << true
            << "Expired product cannot be sold: Milk has 4.00 expired unit(s). Sellable (non-expired) stock is "
               "6.00, you need 6.50.";
        // Turning the check off does not release expired stock. The draw takes 6 from NEW, still
        // lacks 0.5 and fails with the general shortage message instead.
        QTest::newRow("unchecked, then short") << 6.5 << false << "Branch batch stock is insufficient for Milk.";
    }
    void expiredStock()
    {
        QFETCH(double, qty);
        QFETCH(bool, enforce);
        QFETCH(QString, error);
        DatabaseManager& db = DatabaseManager::instance();
        const int item = newItem(QStringLiteral("Milk"));
        // A batch that expires today still counts as unexpired; OLD, dated yesterday, does not.
        addProductionBatches(item, {{"OLD", inDays(-1), 4}, {"NEW", inDays(0), 6}});
        QCOMPARE(db.expiredBatchQty(item, -1), 4.0);
        QVERIFY(sale(QStringLiteral("INV-1"), m_session.biz.mainBranch));
        QString err;
        // The result and the message are checked together: a successful call has to leave err
        // empty.
        QCOMPARE(db.applySaleBatches(QStringLiteral("INV-1"), item, QStringLiteral("Milk"), qty, 10, enforce, &err),
                 error.isEmpty());
        QCOMPARE(err, error);
        if (error.isEmpty())
            QCOMPARE(draws(QStringLiteral("INV-1")), QStringList{QStringLiteral("NEW:6")});
    }

    void drawEdges()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int item = newItem(QStringLiteral("Milk"));
        const int plain = newItem(QStringLiteral("Bread"));
        QString err;
        // The sale row must exist before batches are drawn for it, which is why the other tests
        // insert the sale first.
        QVERIFY(!db.applySaleBatches(QStringLiteral("NOPE"), item, QStringLiteral("Milk"), 1, 10, true, &err));
        QCOMPARE(err, QStringLiteral("Batch allocation requires an owned sale invoice."));
        QVERIFY(sale(QStringLiteral("INV-1"), m_session.biz.mainBranch));
        // An item without batches can be sold: the call succeeds and records no draw.
        QVERIFY(db.applySaleBatches(QStringLiteral("INV-1"), plain, QStringLiteral("Bread"), 5, 10, true, &err));
        // Only expired batches, and no stock outside them: nothing to draw from.
        addProductionBatches(item, {{"OLD", inDays(-3), 4}});
        QVERIFY(!db.applySaleBatches(QStringLiteral("INV-1"), item, QStringLiteral("Milk"), 2, 4, false, &err));
        QCOMPARE(err, QStringLiteral("Branch batch stock is insufficient for Milk."));
        // Covers both calls above: the sale of the plain item and the refused one each leave no
        // draw rows behind.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batch_sales")), 0);
        // A sale of another branch draws on that branch's batches only.
        QVERIFY(sale(QStringLiteral("INV-N"), m_session.biz.secondBranch));
        // The main branch is current, but the sale belongs to the second one, where Milk has no
        // batches. It therefore passes like an item without batches, and OLD keeps its 4.
        QVERIFY(db.applySaleBatches(QStringLiteral("INV-N"), item, QStringLiteral("Milk"), 2, 10, true, &err));
        QCOMPARE(remaining(QStringLiteral("OLD")), 4.0);
    }

    void giveBack()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int item = newItem(QStringLiteral("Milk"));
        addProductionBatches(item, {{"A", inDays(60), 3}, {"B", inDays(30), 2}});
        QVERIFY(sale(QStringLiteral("INV-1"), m_session.biz.mainBranch));
        QString err;
        QVERIFY(db.applySaleBatches(QStringLiteral("INV-1"), item, QStringLiteral("Milk"), 5, 5, true, &err));
        QCOMPARE(draws(QStringLiteral("INV-1")), (QStringList{"B:2", "A:3"}));

        // A return undoes the draws from the last one backwards: of the 4 given back, 3 refill A
        // and 1 goes to B. The draw rows stay, reduced to what is still sold, so A remains listed
        // with 0.
        db.restoreSaleReturnBatches(QStringLiteral("INV-1"), item, 4);
        QCOMPARE(remaining(QStringLiteral("A")), 3.0);
        QCOMPARE(remaining(QStringLiteral("B")), 1.0);
        QCOMPARE(draws(QStringLiteral("INV-1")), (QStringList{"B:1", "A:0"}));

        // Giving back the whole sale returns only what its draws still hold. B gets its last 1 and
        // A gets nothing more, so the earlier return is not counted twice. This time the draw rows
        // are deleted.
        db.restoreSaleBatches(QStringLiteral("INV-1"));
        QCOMPARE(remaining(QStringLiteral("B")), 2.0);
        QCOMPARE(remaining(QStringLiteral("A")), 3.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batch_sales")), 0);

        // A return beyond what was drawn gives back only the drawn quantity.
        QVERIFY(db.applySaleBatches(QStringLiteral("INV-1"), item, QStringLiteral("Milk"), 5, 5, true, &err));
        db.restoreSaleReturnBatches(QStringLiteral("INV-1"), item, 7);
        QCOMPARE(remaining(QStringLiteral("A")) + remaining(QStringLiteral("B")), 5.0);
        // An unknown sale is ignored by both calls, and the batch quantities do not move.
        db.restoreSaleReturnBatches(QStringLiteral("NOPE"), item, 1);
        db.restoreSaleBatches(QStringLiteral("NOPE"));
        QCOMPARE(remaining(QStringLiteral("A")) + remaining(QStringLiteral("B")), 5.0);
    }

    // A purchase edited after a sale drew on its batch: the consumed quantity stays
    // consumed, and giving the sale back reaches the rebuilt batch.
    void rebuildKeepsConsumption()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int item = newItem(QStringLiteral("Milk"));
        const QString expiry = inDays(90);
        QVERIFY(purchase(QStringLiteral("P-1"), m_session.biz.mainBranch));
        QVERIFY(db.addItemBatch(item, QStringLiteral("B1"), expiry, 10, QStringLiteral("purchase"),
                                QStringLiteral("P-1")));
        QVERIFY(db.addItemBatch(item, QStringLiteral("B2"), expiry, 4, QStringLiteral("purchase"),
                                QStringLiteral("P-1")));
        QVERIFY(sale(QStringLiteral("INV-1"), m_session.biz.mainBranch));
        QString err;
        // B1 and B2 share one expiry, so the 3 come from B1, the batch recorded first.
        QVERIFY(db.applySaleBatches(QStringLiteral("INV-1"), item, QStringLiteral("Milk"), 3, 14, true, &err));
        QCOMPARE(draws(QStringLiteral("INV-1")), QStringList{QStringLiteral("B1:3")});
        // Kept to show further down that the rebuild replaces the row instead of updating it.
        const qlonglong oldId = scalar(QStringLiteral("SELECT id FROM item_batches WHERE batch_no='B1'")).toLongLong();

        auto line = [&](const QString& batch, double qty) {
            return QVariantMap{{"item_id", item}, {"qty", qty}, {"batch_no", batch}, {"expiry_date", expiry}};
        };
        {
            // Every statement of the rebuild reads the purchase's own batches and draws, not
            // every batch or draw of the branch, whatever statistics the file has or lacks.
            StatementCounter counter(db.database());
            QVERIFY(counter.isAttached());
            // The edited purchase cuts B1 from 10 to 8, drops B2 and adds B3. The blanks around B1
            // must not stop it from being matched with the old batch, or its 3 sold units would be
            // lost.
            db.rebuildPurchaseBatches(QStringLiteral("P-1"),
                                      {line(QStringLiteral(" B1 "), 8), line(QStringLiteral("B3"), 4)});
            const QString plans = counter.plans(db.database(), QStringLiteral("item_batch"));
            QVERIFY2(plans.contains(QStringLiteral("USING INDEX idx_item_batch_sales_batch (batch_id=? AND branch_id=?)")),
                     qPrintable(plans));
            // A plan showing just (branch_id=?) would walk every row of the branch. SCAN CONSTANT
            // ROW is let through because it reads no table.
            QVERIFY2(!plans.contains(QStringLiteral("(branch_id=?)")) && !plans.contains(QRegularExpression(QStringLiteral("SCAN (?!CONSTANT ROW)"))),
                     qPrintable(plans));
        }
        // B1 now has another id, so the draws that referred to the old one had to be moved along
        // with it.
        QVERIFY(scalar(QStringLiteral("SELECT id FROM item_batches WHERE batch_no='B1'")).toLongLong() != oldId);
        // The new quantity less what was sold: 8 - 3 = 5, while qty_in holds the full 8.
        QCOMPARE(remaining(QStringLiteral("B1")), 5.0);
        QCOMPARE(scalar(QStringLiteral("SELECT qty_in FROM item_batches WHERE batch_no='B1'")).toDouble(), 8.0);
        QCOMPARE(remaining(QStringLiteral("B3")), 4.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batches WHERE batch_no='B2'")), 0);

        // The draws follow the rebuilt batch: the sale can be given back and drawn again.
        QCOMPARE(draws(QStringLiteral("INV-1")), QStringList{QStringLiteral("B1:3")});
        db.restoreSaleBatches(QStringLiteral("INV-1"));
        QCOMPARE(remaining(QStringLiteral("B1")), 8.0);
        // Takes everything there is, 8 from B1 and 4 from B3, so B1 has 8 sold when the purchase
        // is edited again.
        QVERIFY2(db.applySaleBatches(QStringLiteral("INV-1"), item, QStringLiteral("Milk"), 12, 12, true, &err),
                 qPrintable(err));

        // Shrunk below what was sold: the batch is empty, not negative.
        db.rebuildPurchaseBatches(QStringLiteral("P-1"), {line(QStringLiteral("B1"), 2), line(QStringLiteral("B3"), 4)});
        QCOMPARE(remaining(QStringLiteral("B1")), 0.0);
    }

    void rebuildWithoutBatchData()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int item = newItem(QStringLiteral("Milk"));
        QVERIFY(purchase(QStringLiteral("P-1"), m_session.biz.mainBranch));
        QVERIFY(db.addItemBatch(item, QStringLiteral("B1"), QString(), 5, QStringLiteral("purchase"),
                                QStringLiteral("P-1")));
        // These lines have neither a batch_no nor an expiry_date key, as when batch fields are not
        // in use.
        const QList<QVariantMap> plain{{{"item_id", item}, {"qty", 5}}};
        // The reset left batch_expiry_enabled at 0. In that state lines without batch data say
        // nothing about batches, so the existing B1 is kept.
        db.rebuildPurchaseBatches(QStringLiteral("P-1"), plain);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batches")), 1);
        db.setBatchExpiryEnabled(true);
        // With the setting on, the same lines mean that the purchase has no batches, and B1 is
        // removed.
        db.rebuildPurchaseBatches(QStringLiteral("P-1"), plain);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batches")), 0);
    }

    void expiryAlerts()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int item = newItem(QStringLiteral("Milk"));
        // The dates sit on both sides of the 30-day window: SOON at 30 is inside, LATER at 31 is
        // outside. EMPTY is near its expiry but has nothing left, and UNDATED cannot expire, so
        // neither raises an alert.
        addProductionBatches(item, {{"TODAY", inDays(0), 2}, {"LAST-YEAR", inDays(-365), 1}, {"LATER", inDays(31), 3},
                                    {"SOON", inDays(30), 1}, {"EMPTY", inDays(1), 0}, {"UNDATED", QString(), 5}});
        const QList<QVariantMap> rows = db.expiryAlertBatches(30, 200);
        QStringList seen;
        for (const QVariantMap& row : rows)
            seen << QStringLiteral("%1 %2 %3").arg(row.value("batch_no").toString(), row.value("status").toString())
                        .arg(row.value("days_left").toInt());
        // Rows come by expiry, oldest first, with no lower limit on how long ago a batch expired.
        // A batch that expires today is still near expiry, with 0 days left.
        QCOMPARE(seen, (QStringList{"LAST-YEAR Expired -365", "TODAY Near Expiry 0", "SOON Near Expiry 30"}));
        QCOMPARE(rows.first().value("branch_id").toInt(), m_session.biz.mainBranch);
        QVERIFY(!rows.first().value("branch_name").toString().isEmpty());
        // The second argument caps the number of rows; three would match here.
        QCOMPARE(db.expiryAlertBatches(30, 1).size(), 1);

        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QCOMPARE(db.expiryAlertBatches(30, 200).size(), 3);
        // In all-branches mode this figure is 0, although LAST-YEAR still holds 1 expired unit and
        // the alert list goes on showing it.
        QCOMPARE(db.expiredBatchQty(item, -1), 0.0);
        // Without admin rights the all-branches list comes back empty, with the same batches still
        // in the table.
        policy().adminLike = false;
        QVERIFY(db.expiryAlertBatches(30, 200).isEmpty());
    }

private:
    struct Batch
    {
        const char* no;
        QString expiry;
        double qty;
    };
    // Writes the rows directly instead of through addItemBatch, which stores nothing for a zero
    // quantity, so a test can set up an empty batch. All rows go to the main branch with nothing
    // consumed yet, in list order, which decides between batches of equal expiry. QVERIFY returns
    // from this helper only: after a failed insert the calling test is marked failed but runs on.
    void addProductionBatches(int item, const QList<Batch>& batches)
    {
        for (const Batch& b : batches) {
            QVERIFY(exec(QStringLiteral("INSERT INTO item_batches (item_id, branch_id, batch_no, expiry_date, qty_in, "
                                        "qty_remaining, source_type, source_ref) VALUES (?, ?, ?, ?, ?, ?, "
                                        "'production', 'PRD-1')"),
                         {item, m_session.biz.mainBranch, QLatin1String(b.no), b.expiry, b.qty, b.qty}));
        }
    }

    StockSession m_session;
};

ORVANE_TEST_GUILESS_MAIN(TstItemBatches)
#include "tst_itembatches.moc"
