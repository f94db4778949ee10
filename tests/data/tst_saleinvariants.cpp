// A thousand random sales (some refused for short stock, wrong serials or a foreign
// account) on a shop with plain, serial and batch items: afterwards every item's stock is
// the sum of its movements, every account's balance the sum of its postings, and every
// sale, movement and posting that committed has its outbox row.

#include "salefixture.h"
#include "support/testmain.h"

#include <QRandomGenerator>

using namespace SaleFixture;

// One seeded run sends random sales through createSale, and SQL then compares the tables with each
// other instead of expecting fixed figures. The session is opened and reset once for the class, so
// the items, accounts and customers made at the start serve all the sales. After that setup the
// test's own model, serialsOf and posted, changes only when createSale returns an id.
class SaleInvariantsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_session.open());
        m_session.reset();
    }
    void cleanupTestCase() { m_session.env.reset(); }
    void randomSalesKeepBooksWhole();

private:
    SaleSession m_session;
};

void SaleInvariantsTest::randomSalesKeepBooksWhole()
{
    // The fixed seed gives the same sales in each run, so a failure can be repeated. An rng call
    // added or removed anywhere shifts all later draws, and with them the posted and refused
    // totals.
    QRandomGenerator rng(20261217);
    const int main = m_session.biz.mainBranch;
    QList<int> items;
    QHash<int, QStringList> serialsOf;
    // Plain items must come first: the restock further down draws an index below 30 to hit only
    // these.
    for (int i = 0; i < 30; ++i) {
        const QString name = QStringLiteral("Plain %1").arg(i);
        items << stockedItem(name, 40 + rng.bounded(40));
    }
    for (int i = 0; i < 10; ++i) {
        QStringList serials;
        for (int s = 0; s < 60; ++s)
            serials << QStringLiteral("SN%1-%2").arg(i).arg(s);
        // The quantity is the number of serials, so stock and serials agree before the first sale.
        const int id = stockedItem(QStringLiteral("Serial %1").arg(i), serials.size(), serials);
        serialsOf.insert(id, serials);
        items << id;
    }
    // With these ten the list holds 50 items, so a random line hits a plain item three times in
    // five, and a serial or a batch item once in five each.
    for (int i = 0; i < 10; ++i)
        items << batchItem(QStringLiteral("Batch %1").arg(i), 80, 20 + i);
    const QList<int> accounts{account(QStringLiteral("Cash"), main), account(QStringLiteral("Bank"), main)};
    const int foreignAccount = account(QStringLiteral("North"), m_session.biz.secondBranch);
    for (int i = 0; i < 40; ++i)
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES (?, ?, ?)"),
                     {QStringLiteral("C%1").arg(i), QStringLiteral("Customer %1").arg(i), QStringLiteral("0170000%1").arg(i)}));

    int posted = 0;
    int refused = 0;
    for (int n = 0; n < 1000; ++n) {
        const int lineCount = 1 + rng.bounded(4);
        QList<QVariantMap> lines;
        double total = 0;
        for (int l = 0; l < lineCount; ++l) {
            const int item = items.at(rng.bounded(items.size()));
            const double qty = 1 + rng.bounded(3);
            QString serialText;
            if (serialsOf.contains(item)) {
                // Picking does not take a serial out of the pool, so one can be drawn twice, as in
                // "SN2-7,SN2-7", and an empty pool gives fewer serials than qty. Both are wanted
                // as wrong input.
                QStringList& pool = serialsOf[item];
                QStringList picked;
                for (int s = 0; s < int(qty) && !pool.isEmpty(); ++s)
                    picked << pool.at(rng.bounded(pool.size()));
                serialText = picked.join(QLatin1Char(','));
            }
            QVariantMap ln = line(item, qty, 10 + rng.bounded(90), serialText);
            // Bonus units leave without serials, so serial items get none here.
            if (!serialsOf.contains(item) && rng.bounded(10) == 0)
                ln.insert(QStringLiteral("bonus_qty"), 1);
            // line_total was set before bonus_qty was added, so a bonus unit moves stock but adds
            // nothing to the total.
            total += ln.value(QStringLiteral("line_total")).toDouble();
            lines << ln;
        }
        QVariantMap h = header(total, QStringLiteral("C%1").arg(rng.bounded(40)));
        // Of the ten values, 0 pays into the other branch's account, 1 to 5 pay in full into Cash
        // or Bank, and 6 to 9 leave the sale unpaid.
        const int cashKind = rng.bounded(10);
        if (cashKind < 6) {
            h.insert(QStringLiteral("_cash_to_post"), total);
            h.insert(QStringLiteral("_cash_account_id"), cashKind == 0 ? foreignAccount
                                                                       : accounts.at(rng.bounded(accounts.size())));
        } else {
            h.insert(QStringLiteral("paid"), 0);
        }
        QString err;
        const QString saleId = dm().createSale(h, lines, &err);
        // A refused sale skips the pool update below, so its serials stay on offer to later sales,
        // and it skips the restock too.
        if (saleId.isEmpty()) {
            ++refused;
            continue;
        }
        ++posted;
        for (const QVariantMap& ln : std::as_const(lines)) {
            const int item = ln.value(QStringLiteral("item_id")).toInt();
            // Skipping empty parts matters: an empty piece would make serialsOf[item] insert an
            // entry for a plain item, which contains() would from then on treat as a serial item.
            for (const QString& s : ln.value(QStringLiteral("serial_no")).toString().split(QLatin1Char(','),
                                                                                        Qt::SkipEmptyParts))
                serialsOf[item].removeAll(s);
        }
        // Reached only when sale n was posted, so there are at most 20 restocks.
        if (n % 50 == 0) {
            // Restock now and then so that most sales find stock.
            const int item = items.at(rng.bounded(30));
            QVERIFY2(dm().stockIn(item, 20, 50, QStringLiteral("restock"), {}, &err, QString()), qPrintable(err));
        }
    }
    qInfo() << "posted" << posted << "refused" << refused;
    // Without enough of both outcomes, the checks below would pass while proving little.
    QVERIFY(posted > 300);
    QVERIFY(refused > 50);

    // Each query counts the rows that break a rule, so 0 is the goal. COALESCE is needed because a
    // SUM over no movements is NULL, and a comparison with NULL would let the row slip through.
    QCOMPARE(count(QStringLiteral(
                 "SELECT COUNT(*) FROM item_branch_stock bs WHERE ABS(bs.qty - COALESCE((SELECT SUM(sm.qty) "
                 "FROM stock_movements sm WHERE sm.item_id=bs.item_id AND sm.branch_id=bs.branch_id),0)) > 0.000001")),
             0);
    QCOMPARE(count(QStringLiteral(
                 "SELECT COUNT(*) FROM item_branch_stock bs JOIN items i ON i.id=bs.item_id WHERE i.track_serial=1 "
                 "AND bs.qty <> (SELECT COUNT(*) FROM item_serials s WHERE s.item_id=bs.item_id "
                 "AND s.status='In Stock' AND s.branch_id=bs.branch_id)")),
             0);
    // The EXISTS limits this comparison to items that have batches.
    QCOMPARE(count(QStringLiteral(
                 "SELECT COUNT(*) FROM item_branch_stock bs WHERE EXISTS (SELECT 1 FROM item_batches b "
                 "WHERE b.item_id=bs.item_id) AND ABS(bs.qty - (SELECT SUM(qty_remaining) FROM item_batches b "
                 "WHERE b.item_id=bs.item_id AND b.branch_id=bs.branch_id)) > 0.000001")),
             0);
    for (int accountId : accounts) {
        const double sum =
            scalar(QStringLiteral("SELECT COALESCE(SUM(credit - debit),0) FROM account_transactions WHERE account_id=?"),
                   {accountId})
                .toDouble();
        // An account that got no money would match its balance trivially as 0 = 0.
        QVERIFY(sum > 0);
        QCOMPARE(dm().getAccountBalance(accountId), sum);
    }
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=?"), {foreignAccount}), 0);
    // One row for each returned id: a refused sale leaves none behind.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), posted);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales s WHERE NOT EXISTS (SELECT 1 FROM sync_outbox o "
                                  "WHERE o.record_type='sale' AND o.record_id=s.sale_id)")),
             0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales s WHERE NOT EXISTS (SELECT 1 FROM sale_lines l "
                                  "WHERE l.sale_id=s.sale_id)")),
             0);
    // The note of a sale's movement holds the sale id, so the join leaves out opening stock and
    // restocks.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements sm JOIN sales s ON s.sale_id=sm.note "
                                  "WHERE NOT EXISTS (SELECT 1 FROM sync_outbox o WHERE o.record_type='stock_movement' "
                                  "AND o.record_id=sm.firestore_id)")),
             0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions t WHERE NOT EXISTS (SELECT 1 FROM "
                                  "sync_outbox o WHERE o.record_id=t.firestore_id)")),
             0);
    // Only the presence of a movement is checked here; the quantities are covered by the stock
    // sums above.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines l WHERE NOT EXISTS (SELECT 1 FROM stock_movements sm "
                                  "WHERE sm.note=l.sale_id AND sm.item_id=l.item_id)")),
             0);
    // Outbox rows of refused sales would name sales that do not exist.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox o WHERE o.record_type='sale' AND NOT EXISTS "
                                  "(SELECT 1 FROM sales s WHERE s.sale_id=o.record_id)")),
             0);
}

ORVANE_TEST_GUILESS_MAIN(SaleInvariantsTest)
#include "tst_saleinvariants.moc"
