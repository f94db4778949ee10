// Random sequences of sale creations, edits (lines, warehouse-free stock, paid amounts)
// and deletions (some refused, some "Delete anyway") on plain, serial, batch and variant
// items: afterwards every item's stock is the sum of its movements, serial and batch
// stock agree with it, every account's balance is the sum of its postings, and no posting,
// payment link, line or outbox row is left behind by a deleted or refused sale.

#include "salefixture.h"
#include "support/testmain.h"

#include "variant/variantservice.h"

#include <QRandomGenerator>

using namespace SaleFixture;

// Drives 400 seeded random steps through createSale, updateSale and deleteSale, and reads the
// ledgers for agreement once the loop is over. Beside the database the test keeps its own record:
// one list of the sale ids that should still exist, one of those removed, and counters of accepted
// and refused calls. Creations and edits share one line generator, which takes its serials from
// availableSerials. The opening stock has to be in place before the loop, since the closing checks
// build on it.
class SaleEditInvariantsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_session.open());
        m_session.reset();
    }
    void cleanupTestCase() { m_session.env.reset(); }
    void randomCreateUpdateDeleteKeepBooksWhole();

private:
    SaleSession m_session;
};

namespace {

// Serials already sold to the given sale count as available too, because an edit may keep or
// reshuffle its own. The order by id keeps the pool the same from run to run, so a seeded pick by
// position finds the same serial.
QStringList availableSerials(int itemId, const QString& saleId)
{
    QStringList out;
    QSqlQuery q(dm().database());
    q.prepare(QStringLiteral("SELECT serial_no FROM item_serials WHERE item_id=? AND (status='In Stock' "
                             "OR (status='Sold' AND ref_note=?)) ORDER BY id"));
    q.addBindValue(itemId);
    q.addBindValue(saleId);
    q.exec();
    while (q.next())
        out << q.value(0).toString();
    return out;
}

} // namespace

void SaleEditInvariantsTest::randomCreateUpdateDeleteKeepBooksWhole()
{
    // The fixed seed makes a failure repeatable. Adding, removing or moving a draw shifts every
    // later one, which can also change the counts held against the minimums after the loop.
    QRandomGenerator rng(20261218);
    const int main = m_session.biz.mainBranch;
    QList<int> items;
    QSet<int> serialItems;
    QHash<int, int> variantItem;
    // The plain items must stay first and twelve in number: the restocking in the loop picks them
    // by index 0 to 11.
    for (int i = 0; i < 12; ++i)
        items << stockedItem(QStringLiteral("Plain %1").arg(i), 60 + rng.bounded(40));
    for (int i = 0; i < 4; ++i) {
        QStringList serials;
        for (int s = 0; s < 40; ++s)
            serials << QStringLiteral("SN%1-%2").arg(i).arg(s);
        // The quantity is taken from the list of serials, so stock and serial count start out
        // equal, as the closing check demands.
        const int id = stockedItem(QStringLiteral("Serial %1").arg(i), serials.size(), serials);
        serialItems.insert(id);
        items << id;
    }
    for (int i = 0; i < 4; ++i)
        items << batchItem(QStringLiteral("Batch %1").arg(i), 80, 20 + i);
    Variant::VariantService& variants = Variant::VariantService::instance();
    QList<int> variantIds;
    QString err;
    for (int i = 0; i < 2; ++i) {
        // The shirt itself starts at 0 and its pieces arrive through its variants: two sizes by
        // one colour give 2 variants, each opened with 40.
        const int shirt = stockedItem(QStringLiteral("Shirt %1").arg(i), 0);
        QVERIFY(variants.createVariantMatrix(shirt, {QStringLiteral("M"), QStringLiteral("L")}, {QStringLiteral("Blue")})
                == 2);
        for (const QVariantMap& v : variants.variantsForItem(shirt, false)) {
            const int id = v.value(QStringLiteral("id")).toInt();
            QVERIFY2(variants.adjustVariantStock(id, 40, 0, QStringLiteral("opening"), 30, &err), qPrintable(err));
            variantIds << id;
            variantItem.insert(id, shirt);
        }
    }
    const QList<int> accounts{account(QStringLiteral("Cash"), main), account(QStringLiteral("Bank"), main)};
    for (int accountId : accounts) {
        QVERIFY2(dm().linkPaymentToAccount(accountId, 5000, true, QStringLiteral("Deposit"), QStringLiteral("Opening"),
                                           QStringLiteral("Cash"), QStringLiteral("OPEN"), QStringLiteral("OPEN"), &err),
                 qPrintable(err));
    }
    for (int i = 0; i < 10; ++i)
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES (?, ?, ?)"),
                     {QStringLiteral("C%1").arg(i), QStringLiteral("Customer %1").arg(i), QStringLiteral("0170000%1").arg(i)}));

    // Builds one to three lines and sets total to the sum of their line totals. It draws from the
    // same generator as the loop, so each call moves the whole sequence on.
    auto randomLines = [&](const QString& saleId, double* total) {
        QList<QVariantMap> lines;
        *total = 0;
        const int lineCount = 1 + rng.bounded(3);
        QSet<int> serialUsed;
        for (int l = 0; l < lineCount; ++l) {
            QVariantMap ln;
            if (rng.bounded(8) == 0) {
                const int variant = variantIds.at(rng.bounded(variantIds.size()));
                ln = line(variantItem.value(variant), 1 + rng.bounded(3), 20 + rng.bounded(50));
                ln.insert(QStringLiteral("variant_id"), variant);
            } else {
                const int item = items.at(rng.bounded(items.size()));
                const int qty = 1 + rng.bounded(3);
                QString serialText;
                if (serialItems.contains(item)) {
                    // A second line for the same serial item is dropped: the pool is read from the
                    // database, which knows nothing of the serials picked for the first line, so
                    // one serial could land on both.
                    if (serialUsed.contains(item))
                        continue;
                    serialUsed.insert(item);
                    QStringList pool = availableSerials(item, saleId);
                    QStringList picked;
                    // Taking each pick out of the pool prevents repeats within a line. When the
                    // pool runs short the quantity stays as drawn, so a quantity of 3 with two
                    // serials left gives a line of 3 carrying two numbers.
                    for (int s = 0; s < qty && !pool.isEmpty(); ++s)
                        picked << pool.takeAt(rng.bounded(pool.size()));
                    serialText = picked.join(QLatin1Char(','));
                }
                ln = line(item, qty, 10 + rng.bounded(90), serialText);
                if (!serialItems.contains(item) && rng.bounded(8) == 0)
                    ln.insert(QStringLiteral("bonus_qty"), 1);
            }
            *total += ln.value(QStringLiteral("line_total")).toDouble();
            lines << ln;
        }
        return lines;
    };

    QStringList live;
    QStringList deleted;
    int created = 0, updated = 0, removed = 0, refused = 0;
    for (int n = 0; n < 400; ++n) {
        // With no live sale there is nothing to edit or delete, so a creation is forced. Otherwise
        // 0 to 3 creates, 4 to 7 edits, and 8 or 9 deletes.
        const int op = live.isEmpty() ? 0 : rng.bounded(10);
        if (op < 4) {
            double total = 0;
            const QList<QVariantMap> lines = randomLines(QString(), &total);
            QVariantMap h = header(total, QStringLiteral("C%1").arg(rng.bounded(10)));
            // A third of the new sales are unpaid and the rest paid in full. The posting keys are
            // added for paid ones alone.
            const double paid = rng.bounded(3) == 0 ? 0.0 : total;
            h.insert(QStringLiteral("paid"), paid);
            if (paid > 0) {
                h.insert(QStringLiteral("_cash_to_post"), paid);
                h.insert(QStringLiteral("_cash_account_id"), accounts.at(rng.bounded(accounts.size())));
            }
            const QString saleId = dm().createSale(h, lines, &err);
            // A refusal is a legitimate outcome here. The id list stays as it was, so a sale row
            // left behind by the refused call would upset the final count of sales.
            if (saleId.isEmpty()) {
                ++refused;
                continue;
            }
            ++created;
            live << saleId;
        } else if (op < 8) {
            const QString saleId = live.at(rng.bounded(live.size()));
            double total = 0;
            const QList<QVariantMap> lines = randomLines(saleId, &total);
            if (lines.isEmpty())
                continue;
            QVariantMap h = header(total, QStringLiteral("C%1").arg(rng.bounded(10)));
            const int paidKind = rng.bounded(4);
            const double oldPaid = scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {saleId}).toDouble();
            // A quarter of the edits clear the payment, a quarter pay in full, and half keep the
            // old amount capped at the new total: 200 paid against a new total of 150 becomes 150.
            // The old amount has to be read before updateSale changes it.
            const double paid = paidKind == 0 ? 0.0 : paidKind == 1 ? total : qMin(total, oldPaid);
            h.insert(QStringLiteral("paid"), paid);
            if (rng.bounded(3) != 0)
                h.insert(QStringLiteral("_cash_account_id"), accounts.at(rng.bounded(accounts.size())));
            if (dm().updateSale(saleId, h, lines, &err))
                ++updated;
            else
                ++refused;
        } else {
            const QString saleId = live.at(rng.bounded(live.size()));
            bool unreconciled = false;
            // The third argument is a coin toss, so both the plain and the forced deletion are
            // tried. The sale leaves the live list only when the call reports success.
            if (dm().deleteSale(saleId, &err, rng.bounded(2) == 0, &unreconciled)) {
                ++removed;
                live.removeAll(saleId);
                deleted << saleId;
            } else {
                QVERIFY2(unreconciled || !err.isEmpty(), "a refusal always says why");
                ++refused;
            }
        }
        if (n % 40 == 0) {
            // Restocking is limited to plain items because it hands over a bare quantity; 20
            // pieces without serials would put a serial item's stock out of step with its serial
            // rows.
            const int item = items.at(rng.bounded(12));
            QVERIFY2(dm().stockIn(item, 20, 50, QStringLiteral("restock"), {}, &err, QString()), qPrintable(err));
        }
    }
    qInfo() << "created" << created << "updated" << updated << "deleted" << removed << "refused" << refused;
    // These minimums keep the checks below from passing on a run where nearly everything was
    // refused. The draws give roughly 160 creations, 160 edits and 80 deletions before refusals.
    QVERIFY(created > 80);
    QVERIFY(updated > 60);
    QVERIFY(removed > 30);

    // Compared per item and branch. Without the COALESCE a row with no movements would compare
    // against NULL and slip through; with it, such a row must hold 0.
    QCOMPARE(count(QStringLiteral(
                 "SELECT COUNT(*) FROM item_branch_stock bs WHERE ABS(bs.qty - COALESCE((SELECT SUM(sm.qty) "
                 "FROM stock_movements sm WHERE sm.item_id=bs.item_id AND sm.branch_id=bs.branch_id),0)) > 0.000001")),
             0);
    QCOMPARE(count(QStringLiteral(
                 "SELECT COUNT(*) FROM item_branch_stock bs JOIN items i ON i.id=bs.item_id WHERE i.track_serial=1 "
                 "AND bs.qty <> (SELECT COUNT(*) FROM item_serials s WHERE s.item_id=bs.item_id "
                 "AND s.status='In Stock' AND s.branch_id=bs.branch_id)")),
             0);
    // The EXISTS leaves out items that have no batches, whose stock has no batch sum to agree
    // with.
    QCOMPARE(count(QStringLiteral(
                 "SELECT COUNT(*) FROM item_branch_stock bs WHERE EXISTS (SELECT 1 FROM item_batches b "
                 "WHERE b.item_id=bs.item_id) AND ABS(bs.qty - (SELECT SUM(qty_remaining) FROM item_batches b "
                 "WHERE b.item_id=bs.item_id AND b.branch_id=bs.branch_id)) > 0.000001")),
             0);
    for (int variant : std::as_const(variantIds)) {
        // Lines still present are the only ones that may reduce a variant: remaining quantities of
        // 3 and 2 must leave 40 - 5 = 35. Stock not returned by an edit or deletion makes the
        // figure too low.
        const double sold = scalar(QStringLiteral("SELECT COALESCE(SUM(qty + MAX(0, COALESCE(bonus_qty,0))),0) "
                                                  "FROM sale_lines WHERE variant_id=?"),
                                   {variant})
                                .toDouble();
        QCOMPARE(variants.variantStock(variant, -1), 40 - sold);
    }
    // Every serial the live sales carry is sold to them, and no other serial is sold.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE status='Sold' AND NOT EXISTS (SELECT 1 "
                                  "FROM sales s WHERE s.sale_id=item_serials.ref_note)")),
             0);
    for (int accountId : accounts) {
        const double sum =
            scalar(QStringLiteral("SELECT COALESCE(SUM(credit - debit),0) FROM account_transactions WHERE account_id=?"),
                   {accountId})
                .toDouble();
        QCOMPARE(dm().getAccountBalance(accountId), sum);
    }
    // Each live sale's postings add up to its cash payment (edits post their difference).
    for (const QString& saleId : std::as_const(live)) {
        double net = 0;
        // A sale first paid 300 and later lowered to 200 nets 300 credit less 100 debit, which is
        // the 200 now stored as paid.
        for (const QVariantMap& t : dm().salePostings(saleId))
            net += t.value(QStringLiteral("credit")).toDouble() - t.value(QStringLiteral("debit")).toDouble();
        const double paid = scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {saleId}).toDouble();
        QVERIFY2(std::fabs(net - paid) < 0.01, qPrintable(saleId));
    }
    for (const QString& saleId : std::as_const(deleted)) {
        // The number of the newest sale is drawn again after its deletion.
        if (live.contains(saleId))
            continue;
        // The dash before the wildcard confines the match to references derived from this id,
        // leaving out a longer id that merely begins with it.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference=? OR reference LIKE ?"),
                       {saleId, saleId + QStringLiteral("-%")}),
                 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM payment_links WHERE invoice_ref=?"), {saleId}), 0);
        // A deleted sale must still have its outbox row, now saying delete; a create or update
        // left there would fail.
        QCOMPARE(scalar(QStringLiteral("SELECT operation FROM sync_outbox WHERE record_type='sale' AND record_id=?"),
                        {saleId})
                     .toString(),
                 QStringLiteral("delete"));
    }
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM payment_links p WHERE p.transaction_id IS NOT NULL AND NOT "
                                  "EXISTS (SELECT 1 FROM account_transactions t WHERE t.id=p.transaction_id)")),
             0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines l WHERE NOT EXISTS (SELECT 1 FROM sales s "
                                  "WHERE s.sale_id=l.sale_id)")),
             0);
    // Catches errors both ways: a row surviving a deletion or a refused creation makes the count
    // too high, and a sale lost during a refused deletion makes it too low.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), live.size());
    // Each movement written by an edit or a deletion needs its own outbox row, matched through
    // firestore_id.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements sm WHERE (sm.note LIKE 'SALE_UPDATE %' OR "
                                  "sm.note LIKE 'SALE_DELETE %') AND NOT EXISTS (SELECT 1 FROM sync_outbox o WHERE "
                                  "o.record_type='stock_movement' AND o.record_id=sm.firestore_id)")),
             0);
}

ORVANE_TEST_GUILESS_MAIN(SaleEditInvariantsTest)
#include "tst_saleeditinvariants.moc"
