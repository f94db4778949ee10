// The pharmacy purchase, sale return and purchase return: each posts the shop's document
// and its batch side together, books every returned quantity once where the line says,
// moves the money through its account, and leaves nothing behind when a batch line fails.

#include "../branch/branchfixture.h"
#include "support/testmain.h"

#include "data/money/accountchart.h"
#include "data/reports/businesssummaryreads.h"
#include "data/reports/statementreads.h"
#include "pharmacy/pharmacyreports.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacysettings.h"

#include <QDate>
#include <QJsonDocument>
#include <QSignalSpy>

using namespace BranchFixture;
using Pharmacy::PharmacyService;

namespace {

// The stock engine, the statement readers and the report runner take their connection as an
// argument; the tests hand them DatabaseManager's.
QSqlDatabase docsDb()
{
    return DatabaseManager::instance().database();
}

// A NULL or missing value converts to 0, so a check that expects 0 needs its row to be known to
// exist.
double docsNum(const QString& sql, const QVariantList& binds = {})
{
    return scalar(sql, binds).toDouble();
}

// Same conversion as docsNum(): no value reads as 0.
int docsCount(const QString& sql, const QVariantList& binds = {})
{
    return scalar(sql, binds).toInt();
}

// Everything a cancelled document could have left behind, in one text.
QString documentTraces()
{
    // Documents and movements are counted, while stock is written out per batch and per item, so a
    // unit moved from good to damaged shows even when the number of rows stays the same. COALESCE
    // is needed because group_concat over an empty table is NULL and || with NULL makes the whole
    // text NULL; two such snapshots would compare equal whatever had changed. Take the snapshot
    // after the test's own setup and compare it after the refused call.
    return scalar(QStringLiteral(
                      "SELECT (SELECT COUNT(*) FROM purchases) || '/' || (SELECT COUNT(*) FROM purchase_lines) || '/' || "
                      "(SELECT COUNT(*) FROM sale_returns) || '/' || (SELECT COUNT(*) FROM purchase_returns) || '/' || "
                      "(SELECT COUNT(*) FROM medicine_batch_movements) || '/' || (SELECT COUNT(*) FROM pharmacy_outbox) "
                      "|| '/' || (SELECT COUNT(*) FROM account_transactions) || '/' || (SELECT COALESCE(group_concat("
                      "batch_id || ':' || qty_good || ':' || qty_damaged, ','),'') FROM batch_warehouse_stock) || '/' "
                      "|| (SELECT COALESCE(group_concat(item_id || ':' || qty, ','),'') FROM item_branch_stock) || '/' "
                      "|| (SELECT COALESCE(SUM(returned_qty),0) FROM sale_line_batches)"))
        .toString();
}

// Quantities are in the item's own units. The default expiry lies far ahead so that a test meets
// the expiry checks only when it asks for them. Discounts, MRP and entry unit keep the struct's
// defaults, and a test that needs them sets them on the returned line.
Pharmacy::PurchaseLineIn purchaseLine(int item, double qty, double freeQty, double rate,
                                      const QString& batch = QStringLiteral("B-1"),
                                      const QString& expiry = QStringLiteral("12/2031"))
{
    Pharmacy::PurchaseLineIn line;
    line.itemId = item;
    line.batchNo = batch;
    line.expiryDate = expiry;
    line.qty = qty;
    line.freeQty = freeQty;
    line.rate = rate;
    return line;
}

} // namespace

// Qt Test calls init() and cleanup() around each test function and around each row of a
// data-driven one, so no test sees another's documents. The service, the database manager and the
// branch context are singletons, however, which is why init() sets the user and the branch again
// each time.
class TstPharmacyDocuments : public QObject
{
    Q_OBJECT

private slots:
    // The steps build on one another: the branch needs the open database, the warehouse row needs
    // the branch's id, and the medicine is assigned to that branch.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        m_branch = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"), QStringLiteral("Active"), true,
                             QStringLiteral("B1"));
        signIn(QStringLiteral("u-1"), QStringLiteral("admin"));
        // The branch was added through the fixture, so the context's list is refreshed before the
        // branch is selected.
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().setCurrentBranch(m_branch));
        // The documents in these tests name no warehouse. Their stock is expected in this one, the
        // current branch's row with is_main set, which is why later checks look under m_wh.
        QVERIFY(exec(QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES "
                                    "('W-DHK','Dhaka store',?,1)"),
                     {m_branch}));
        m_wh = scalar(QStringLiteral("SELECT id FROM warehouses WHERE code='W-DHK'")).toInt();
        QString err;
        QVERIFY2(PharmacyService::instance().initialize(&err), qPrintable(err));
        // The account opens with 1000, enough for the payments and refunds below. Tests compare
        // balance() before and after a document, so the opening figure itself never enters a
        // check.
        m_account = AccountChart::createAccount(
            {{QStringLiteral("name"), QStringLiteral("Cash")}, {QStringLiteral("account_type"), QStringLiteral("Asset")}},
            1000.0, &err);
        QVERIFY2(m_account > 0, qPrintable(err));
        // addMedicine() returns 0 when one of its steps fails, hence the check on the id.
        m_napa = addMedicine(QStringLiteral("Napa"));
        QVERIFY(m_napa > 0);
    }
    // The old environment has to go here. Left to the assignment in init(), the new one would be
    // constructed while the old one was still alive.
    void cleanup() { m_env.reset(); }

    // Three strips of ten and one free strip make one batch of 40 units, valued at what was
    // paid spread over every unit, with the money taken from the chosen account.
    void purchaseReceivesPaidAndFreeUnits()
    {
        PharmacyService& service = PharmacyService::instance();
        // The spy must exist before the purchase, since it counts only what is emitted after it is
        // made. One document is expected to announce its stock change once.
        QSignalSpy changed(&service, &PharmacyService::stockChanged);
        Pharmacy::PurchaseIn in;
        in.supplierName = QStringLiteral("Square");
        Pharmacy::PurchaseLineIn line = purchaseLine(m_napa, 30, 10, 2);
        // The entry unit and quantity record how the purchase was typed in; stock comes from qty
        // and freeQty, here 30 + 10 = 40. The check on "Strip:3:10" below shows that both are kept
        // on the purchase line.
        line.entryUnit = QStringLiteral("Strip");
        line.entryQty = 3;
        line.mrp = 3;
        in.lines << line;
        // 30 paid units at 2 make 60, so this settles the purchase in full. The 10 free units add
        // nothing to the total.
        in.paid = 60;
        in.accountId = m_account;
        const double before = balance();
        QString err;
        const QString id = service.purchase(in, &err);
        QVERIFY2(!id.isEmpty(), qPrintable(err));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(docsNum(QStringLiteral("SELECT qty_good FROM batch_warehouse_stock WHERE warehouse_id=?"), {m_wh}),
                 40.0);
        QCOMPARE(docsNum(QStringLiteral("SELECT qty FROM item_branch_stock WHERE item_id=? AND branch_id=?"),
                         {m_napa, m_branch}),
                 40.0);
        // 60 paid over 40 units received gives 1.5 a unit, not the invoice rate of 2. The query
        // needs no condition because this database holds a single batch in a single branch.
        QCOMPARE(docsNum(QStringLiteral("SELECT purchase_price FROM medicine_batch_branch_prices")), 1.5);
        // The condition batch_id>0 also checks that the shop's line was linked to its batch: an
        // unlinked line would yield no row and an empty text.
        QCOMPARE(scalar(QStringLiteral("SELECT printf('%s:%g:%g',entry_unit,entry_qty,free_qty) FROM purchase_lines "
                                       "WHERE purchase_id=? AND batch_id>0"),
                        {id})
                     .toString(),
                 QStringLiteral("Strip:3:10"));
        // The input carries no date, so the purchase is expected to be dated today.
        QCOMPARE(scalar(QStringLiteral("SELECT purchase_date FROM purchases WHERE purchase_id=?"), {id}).toString(),
                 QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
        QCOMPARE(before - balance(), 60.0);
    }

    // Each row changes a valid purchase of 10 Napa at 2, total 20, by the space-separated words of
    // `setup`. An empty `error` means the purchase must be accepted, which lets a limit be tested
    // from both sides.
    void purchaseRefused_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("error");
        QTest::newRow("no lines") << "nolines" << "No medicine lines";
        QTest::newRow("nothing bought") << "qty=0 free=0" << "Napa: quantity must be greater than zero";
        QTest::newRow("negative rate") << "rate=-1" << "Napa: negative values are not allowed";
        // The line amount is 10 x 2 = 20, so this discount is over by 0.0002 and must still be
        // refused.
        QTest::newRow("discount above line") << "td=20.0002" << "Napa: trade discount exceeds the line amount";
        // The blank after "=" is lost when the text is split, so the word only says which case is
        // meant; purchaseRefused() puts the blank batch number in itself.
        QTest::newRow("no batch") << "batch= " << "Napa: batch number is required";
        QTest::newRow("bad expiry")
            << "expiry=soon" << "Napa: valid expiry date is required (MM/YYYY or YYYY-MM-DD)";
        // The number is a count of days from today, so the row does not age. Together with
        // "expires today" it fixes the boundary: yesterday is refused, today is still accepted.
        QTest::newRow("expired yesterday") << "expiry=-1" << "Napa: batch is already expired";
        // Stock the branch holds outside any batch blocks the purchase. 0.0002 is refused here and
        // 0.0001 accepted in the last row, so the tolerance lies between them.
        QTest::newRow("old unbatched stock")
            << "unbatched=0.0002"
            << "Napa has old stock without batch/expiry. Convert it first (Batches > Opening Stock), otherwise it "
               "would be lost";
        QTest::newRow("invoice discount") << "discount=20.01" << "Discount cannot exceed the total";
        // No account is named, so a paid amount above zero has nowhere to come from.
        QTest::newRow("paid without account") << "paid=5" << "Select a payment account for the purchase.";
        // Naming an account gets this row past the previous check, so that 21 against a total of
        // 20 is what refuses it.
        QTest::newRow("paid above total") << "paid=21 account" << "Paid amount cannot exceed the purchase total.";
        QTest::newRow("expires today") << "expiry=0" << "";
        // Nothing is bought, yet 5 free units are received for a total of 0. The quantity rule
        // therefore looks at paid and free units together; both at 0 is the "nothing bought" row.
        QTest::newRow("free goods only") << "qty=0 free=5" << "";
        QTest::newRow("unbatched within tolerance") << "unbatched=0.0001" << "";
    }
    void purchaseRefused()
    {
        QFETCH(QString, setup);
        QFETCH(QString, error);
        Pharmacy::PurchaseIn in;
        Pharmacy::PurchaseLineIn line = purchaseLine(m_napa, 10, 0, 2);
        bool withLine = true;
        // A word is "key=value" or a bare key. section() gives an empty value when there is no
        // "=", which is how "nolines" and "account" work. "batch" ignores its value and sets two
        // spaces, because splitting on spaces cannot carry a blank through. "unbatched" writes to
        // the database at once; the other keys only shape the input.
        for (const QString& part : setup.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString key = part.section(QLatin1Char('='), 0, 0);
            const QString value = part.section(QLatin1Char('='), 1);
            if (key == QLatin1String("nolines"))
                withLine = false;
            else if (key == QLatin1String("qty"))
                line.qty = value.toDouble();
            else if (key == QLatin1String("free"))
                line.freeQty = value.toDouble();
            else if (key == QLatin1String("rate"))
                line.rate = value.toDouble();
            else if (key == QLatin1String("td"))
                line.tradeDiscount = value.toDouble();
            else if (key == QLatin1String("batch"))
                line.batchNo = QStringLiteral("  ");
            else if (key == QLatin1String("expiry"))
                line.expiryDate = value == QLatin1String("soon")
                                      ? value
                                      : QDate::currentDate().addDays(value.toInt()).toString(Qt::ISODate);
            else if (key == QLatin1String("unbatched"))
                QVERIFY(setStock(m_napa, m_branch, value.toDouble()));
            else if (key == QLatin1String("discount"))
                in.discount = value.toDouble();
            else if (key == QLatin1String("paid"))
                in.paid = value.toDouble();
            else if (key == QLatin1String("account"))
                in.accountId = m_account;
        }
        // The list stores a copy, so the line is added after the last setup word has been applied
        // to it.
        if (withLine)
            in.lines << line;
        // Taken after the setup words, since "unbatched" changes the branch stock that the
        // snapshot includes.
        const QString traces = documentTraces();
        QString err;
        const QString id = PharmacyService::instance().purchase(in, &err);
        // An accepted row has to put paid and free units into the batch: 0 + 5 for free goods
        // only, 10 for the others. The tolerated 0.0001 of unbatched stock is not carried into it.
        if (error.isEmpty()) {
            QVERIFY2(!id.isEmpty(), qPrintable(err));
            QCOMPARE(docsNum(QStringLiteral("SELECT SUM(qty_good) FROM batch_warehouse_stock")),
                     line.qty + line.freeQty);
            return;
        }
        QVERIFY(id.isEmpty());
        QCOMPARE(err, error);
        QCOMPARE(documentTraces(), traces);
    }

    // The second line's batch side is refused: the purchase, its stock, its payment and the
    // first line's batch are all gone, and the shop is as it was.
    void purchaseWithFailingBatchLeavesNothing()
    {
        // Soap is an ordinary item of the branch without the medicine_details row that
        // addMedicine() writes. The shop side can take it, while its batch side cannot.
        const int soap = addItem(QStringLiteral("Soap"));
        QVERIFY(assignItem(soap, m_branch));
        Pharmacy::PurchaseIn in;
        // The line that works comes first, so that a booked batch is there to be undone when the
        // second line fails.
        in.lines << purchaseLine(m_napa, 10, 0, 2) << purchaseLine(soap, 5, 0, 1);
        // A payment of 10 towards 20 + 5 = 25 gives the cancelled purchase an account entry to
        // undo as well.
        in.paid = 10;
        in.accountId = m_account;
        const QString traces = documentTraces();
        QString err;
        QVERIFY(PharmacyService::instance().purchase(in, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("Batch stock update failed, the purchase was cancelled: Item is not set up as a "
                                     "medicine"));
        QCOMPARE(documentTraces(), traces);
        // documentTraces() does not read medicine_batches, so the batch row of the first line is
        // checked here on its own.
        QCOMPARE(docsCount(QStringLiteral("SELECT COUNT(*) FROM medicine_batches")), 0);
    }

    // Two lines of one invoice, sold from two batches and paid, come back in different
    // conditions: each quantity lands once, on its own batch and bucket, and the refund
    // leaves the account.
    void saleReturnBooksEachLineOnce()
    {
        // A expires first and holds 5, so a sale of 8 empties it and takes the other 3 from B.
        // That gives one invoice line with two sold-batch rows.
        stock(m_napa, QStringLiteral("A"), 5, QStringLiteral("2030-01-31"));
        stock(m_napa, QStringLiteral("B"), 10, QStringLiteral("2031-01-31"));
        // Paid in full, 8 x 2 = 16, into the account the refund will later come out of.
        const QString saleId = sell(m_napa, 8, 2, m_account);
        QVERIFY(!saleId.isEmpty());
        // A return line names the sold-batch row, not the item, and so ties the quantity to the
        // batch it was sold from.
        const qint64 fromA = soldLine(saleId, QStringLiteral("A"));
        const qint64 fromB = soldLine(saleId, QStringLiteral("B"));
        QVERIFY(fromA > 0 && fromB > 0);

        Pharmacy::SaleReturnIn in;
        in.saleInvoice = saleId;
        in.lines << Pharmacy::SaleReturnLineIn{fromA, 2, QStringLiteral("Good"), {}}
                 << Pharmacy::SaleReturnLineIn{fromB, 1, QStringLiteral("Damaged"), {}};
        // Three units come back at the selling price of 2. The same 6 is expected as the return's
        // total and as the drop in the account.
        in.refundAmount = 6;
        in.accountId = m_account;
        // Read after the sale, so the 16 it brought in stays out of the difference.
        const double before = balance();
        QString err;
        const QString returnId = PharmacyService::instance().saleReturn(in, &err);
        QVERIFY2(!returnId.isEmpty(), qPrintable(err));
        // The inner query sorts by movement id, so the text lists the bookings in the order they
        // were made. A line booked twice would show up as an extra entry.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(x, ',') FROM (SELECT b.batch_no || ':' || m.bucket || ':' "
                                       "|| printf('%g',m.qty_delta) AS x FROM medicine_batch_movements m JOIN medicine_batches b ON "
                                       "b.id=m.batch_id WHERE m.ref_id=? ORDER BY m.id)"),
                        {returnId})
                     .toString(),
                 QStringLiteral("A:good:2,B:damaged:1"));
        // A had 5 - 5 = 0 left and gets 2 back as good.
        QCOMPARE(buckets(QStringLiteral("A")), QStringLiteral("2/0"));
        // B had 10 - 3 = 7 left. The damaged unit goes to the other bucket, so the good figure
        // stays at 7.
        QCOMPARE(buckets(QStringLiteral("B")), QStringLiteral("7/1"));
        // returned_qty is kept per sold-batch row and is what limits later returns against that
        // row.
        QCOMPARE(docsNum(QStringLiteral("SELECT returned_qty FROM sale_line_batches WHERE id=?"), {fromA}), 2.0);
        QCOMPARE(docsNum(QStringLiteral("SELECT returned_qty FROM sale_line_batches WHERE id=?"), {fromB}), 1.0);
        QCOMPARE(docsNum(QStringLiteral("SELECT total_amount FROM sale_returns WHERE return_invoice=?"), {returnId}),
                 6.0);
        QCOMPARE(before - balance(), 6.0);
        // The movements left for the other devices.
        QCOMPARE(docsCount(QStringLiteral("SELECT COUNT(*) FROM pharmacy_outbox WHERE record_type="
                                          "'medicine_batch_movement' AND payload LIKE ?"),
                           {QStringLiteral("%\"ref_id\":\"%1\"%").arg(returnId)}),
                 2);
    }

    // Each row changes a valid return of 1 good unit from a sale of 10 of which 5 have already
    // come back, so 5 are still open. The words have the same form as in purchaseRefused_data().
    void saleReturnRefused_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("error");
        QTest::newRow("no lines") << "nolines" << "No return lines";
        QTest::newRow("no invoice") << "invoice= " << "Original invoice is required";
        // The conditions are matched by case: "Good" is accepted in the other tests, "good" is
        // not.
        QTest::newRow("lower-case condition") << "condition=good" << "Unknown return condition";
        QTest::newRow("nothing returned") << "qty=0" << "Return quantity must be greater than zero";
        QTest::newRow("unknown batch line") << "line=999" << "Sold batch not found";
        // The sold-batch row exists but belongs to the sale made in the test, so it is the
        // mismatch with the named invoice that refuses it.
        QTest::newRow("other invoice") << "invoice=S-OTHER" << "This batch line belongs to a different invoice";
        // Both lines name the same sold row. 3 and 4 each fit into the 5 still open, but 3 + 4 = 7
        // does not, so the check has to add up the lines of one return.
        QTest::newRow("two lines above what is left")
            << "qty=3 again=4" << "Return quantity exceeds the quantity sold and not yet returned";
        QTest::newRow("refund without account") << "refund=2" << "Select the account the refund is paid from.";
    }
    void saleReturnRefused()
    {
        QFETCH(QString, setup);
        QFETCH(QString, error);
        stock(m_napa, QStringLiteral("A"), 20, QStringLiteral("2031-01-31"));
        // Sold on credit, so no payment is involved in the refusals.
        const QString saleId = sell(m_napa, 10, 2);
        const qint64 sold = soldLine(saleId, QStringLiteral("A"));
        // Five of the ten went back earlier.
        QVERIFY(exec(QStringLiteral("UPDATE sale_line_batches SET returned_qty=5 WHERE id=?"), {sold}));
        Pharmacy::SaleReturnIn in;
        in.saleInvoice = saleId;
        Pharmacy::SaleReturnLineIn line{sold, 1, QStringLiteral("Good"), {}};
        bool withLine = true;
        // "again" appends its extra line to the return straight away, while the other keys change
        // the main line or the header.
        for (const QString& part : setup.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString key = part.section(QLatin1Char('='), 0, 0);
            const QString value = part.section(QLatin1Char('='), 1);
            if (key == QLatin1String("nolines"))
                withLine = false;
            else if (key == QLatin1String("invoice"))
                in.saleInvoice = value.isEmpty() ? QStringLiteral("  ") : value;
            else if (key == QLatin1String("condition"))
                line.condition = value;
            else if (key == QLatin1String("qty"))
                line.qty = value.toDouble();
            else if (key == QLatin1String("line"))
                line.saleLineBatchId = value.toLongLong();
            else if (key == QLatin1String("again"))
                in.lines << Pharmacy::SaleReturnLineIn{sold, value.toDouble(), QStringLiteral("Good"), {}};
            else if (key == QLatin1String("refund"))
                in.refundAmount = value.toDouble();
        }
        // Prepended so that the main line stays ahead of the one "again" may already have added: 3
        // first, then 4. It is also added last because the list keeps a copy.
        if (withLine)
            in.lines.prepend(line);
        // Taken after the direct change to returned_qty, whose sum is part of the snapshot.
        const QString traces = documentTraces();
        QString err;
        QVERIFY(PharmacyService::instance().saleReturn(in, &err).isEmpty());
        QCOMPARE(err, error);
        QCOMPARE(documentTraces(), traces);
    }

    // The second line's batch booking fails: the return, the first line's booking and the
    // refund are all undone.
    void saleReturnWithFailingLineLeavesNothing()
    {
        const int seclo = addMedicine(QStringLiteral("Seclo"));
        stock(m_napa, QStringLiteral("A"), 10, QStringLiteral("2031-01-31"));
        stock(seclo, QStringLiteral("S"), 10, QStringLiteral("2031-01-31"));
        Pharmacy::SaleIn sale;
        // Both medicines go on one invoice, so that a single return can hold a line that works and
        // one that fails.
        sale.lines << Pharmacy::SaleLineIn{m_napa, 4, 2, {}, {}} << Pharmacy::SaleLineIn{seclo, 4, 2, {}, {}};
        QString err;
        const QString saleId = PharmacyService::instance().sale(sale, &err);
        QVERIFY2(!saleId.isEmpty(), qPrintable(err));
        const qint64 napaLine = soldLine(saleId, QStringLiteral("A"));
        const qint64 secloLine = soldLine(saleId, QStringLiteral("S"));
        // The trigger refuses the update of returned_qty on Seclo's row alone. RAISE(ABORT) undoes
        // just the failing statement and leaves earlier work of the transaction standing, so
        // undoing Napa's booking and the refund is up to the service. The id is put into the text
        // because SQLite allows no bound parameters inside a trigger. A TEMP trigger belongs to
        // its connection and disappears with it.
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER refuse_seclo BEFORE UPDATE OF returned_qty ON "
                                    "sale_line_batches WHEN NEW.id=%1 BEGIN SELECT RAISE(ABORT,'disk full'); END")
                         .arg(secloLine)));
        Pharmacy::SaleReturnIn in;
        in.saleInvoice = saleId;
        // 2 + 2 units at 2 make 8, the full value of the return.
        in.refundAmount = 8;
        in.accountId = m_account;
        // Napa comes first, so its booking has already been made when Seclo's is refused.
        in.lines << Pharmacy::SaleReturnLineIn{napaLine, 2, QStringLiteral("Good"), {}}
                 << Pharmacy::SaleReturnLineIn{secloLine, 2, QStringLiteral("Good"), {}};
        // Taken after the sale, which must survive the cancelled return.
        const QString traces = documentTraces();
        QVERIFY(PharmacyService::instance().saleReturn(in, &err).isEmpty());
        // Only the service's own opening words are compared exactly; the rest is the database's
        // error text, searched for the trigger's message.
        QVERIFY2(err.startsWith(QStringLiteral("Batch stock update failed, the return was cancelled: ")),
                 qPrintable(err));
        QVERIFY(err.contains(QStringLiteral("disk full")));
        QCOMPARE(documentTraces(), traces);
    }

    // A batch's own price column is 0 (batches are valued per branch): the credit is the
    // branch's price, and the quantity leaves the batch once. The purchase was paid, so the
    // refund can come back in money.
    void purchaseReturnCreditsBranchPrice()
    {
        Pharmacy::PurchaseIn in;
        in.lines << purchaseLine(m_napa, 10, 0, 3);
        // 10 x 3 = 30, paid in full.
        in.paid = 30;
        in.accountId = m_account;
        QString err;
        const QString purchaseId = PharmacyService::instance().purchase(in, &err);
        QVERIFY2(!purchaseId.isEmpty(), qPrintable(err));
        // No condition is needed: the purchase made the only batch in this database.
        const qint64 batch = scalar(QStringLiteral("SELECT id FROM medicine_batches")).toLongLong();
        // Establishes that the batch's own column holds 0, so the unit cost of 3 found below must
        // come from the branch's price.
        QCOMPARE(docsNum(QStringLiteral("SELECT purchase_price FROM medicine_batches WHERE id=?"), {batch}), 0.0);

        Pharmacy::PurchaseReturnIn ret;
        ret.purchaseInvoice = purchaseId;
        ret.lines << Pharmacy::PurchaseReturnLineIn{batch, 4, QStringLiteral("good"), {}, 0};
        // 4 units at the branch price of 3 make 12, the same figure expected as the return's
        // total.
        ret.refundAmount = 12;
        ret.accountId = m_account;
        const double before = balance();
        const QString returnId = PharmacyService::instance().purchaseReturn(ret, &err);
        QVERIFY2(!returnId.isEmpty(), qPrintable(err));
        QCOMPARE(docsNum(QStringLiteral("SELECT total_amount FROM purchase_returns WHERE return_invoice=?"), {returnId}),
                 12.0);
        QCOMPARE(docsNum(QStringLiteral("SELECT unit_cost FROM purchase_return_items WHERE return_invoice=?"),
                         {returnId}),
                 3.0);
        // A return to the supplier takes stock out, so the movement is negative. A quantity booked
        // twice would add a second entry to the text.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(bucket || ':' || printf('%g',qty_delta)) FROM medicine_batch_movements "
                                       "WHERE ref_id=?"),
                        {returnId})
                     .toString(),
                 QStringLiteral("good:-4"));
        QCOMPARE(docsNum(QStringLiteral("SELECT qty_good FROM batch_warehouse_stock WHERE batch_id=?"), {batch}), 6.0);
        // The difference is the other way round from the sale return: the supplier's refund comes
        // into the account.
        QCOMPARE(balance() - before, 12.0);
    }

    // The bucket a line leaves is the one its quantity is checked against; a text other
    // than "damaged" or "quarantine" means good stock, and the message names it as given.
    void purchaseReturnChecksTheBucket_data()
    {
        // The batch is set up with 5 good, 2 damaged and 0 in quarantine. The different amounts
        // show which bucket a quantity was measured against: "Damaged" with a capital is refused
        // at 6 and accepted at 5, so it was checked against the good stock.
        QTest::addColumn<QString>("bucket");
        QTest::addColumn<double>("qty");
        QTest::addColumn<QString>("error");
        QTest::newRow("capitalised means good") << "Damaged" << 6.0 << "Batch B-1 has only 5 in Damaged stock";
        QTest::newRow("quarantine is empty") << "quarantine" << 1.0 << "Batch B-1 has only 0 in quarantine stock";
        QTest::newRow("damaged holds two") << "damaged" << 2.0 << "";
        QTest::newRow("good by another name") << "Damaged" << 5.0 << "";
        QTest::newRow("nothing returned") << "good" << 0.0 << "Return quantity must be greater than zero";
    }
    void purchaseReturnChecksTheBucket()
    {
        QFETCH(QString, bucket);
        QFETCH(double, qty);
        QFETCH(QString, error);
        Pharmacy::PurchaseIn in;
        in.lines << purchaseLine(m_napa, 7, 0, 3);
        QString err;
        const QString purchaseId = PharmacyService::instance().purchase(in, &err);
        QVERIFY2(!purchaseId.isEmpty(), qPrintable(err));
        const qint64 batch = scalar(QStringLiteral("SELECT id FROM medicine_batches")).toLongLong();
        // Moves 2 of the 7 units from good to damaged within the main store, leaving 5 and 2.
        QVERIFY2(PharmacyService::instance().markBatchDamaged(batch, m_wh, 2, QStringLiteral("broken"), &err),
                 qPrintable(err));
        Pharmacy::PurchaseReturnIn ret;
        ret.purchaseInvoice = purchaseId;
        // No refund is asked for, so the unpaid purchase and the missing account play no part.
        ret.lines << Pharmacy::PurchaseReturnLineIn{batch, qty, bucket, {}, 0};
        // Taken after the units were marked damaged, so that this step is not counted as a trace
        // of the return.
        const QString traces = documentTraces();
        const QString returnId = PharmacyService::instance().purchaseReturn(ret, &err);
        if (!error.isEmpty()) {
            QVERIFY(returnId.isEmpty());
            QCOMPARE(err, error);
            QCOMPARE(documentTraces(), traces);
            return;
        }
        QVERIFY2(!returnId.isEmpty(), qPrintable(err));
        // Repeats the service's rule for the rows that succeed: "damaged" keeps its bucket and
        // "Damaged" lands in good. No accepted row uses "quarantine", so it needs no branch here.
        const QString landed = bucket == QLatin1String("damaged") ? bucket : QStringLiteral("good");
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(bucket || ':' || printf('%g',qty_delta)) FROM medicine_batch_movements "
                                       "WHERE ref_id=?"),
                        {returnId})
                     .toString(),
                 QStringLiteral("%1:%2").arg(landed).arg(-qty));
    }

    // 60 tablets sold from a batch bought at 1.00 (50 of them) and one at 1.20 (10) cost
    // 62: the line's cost is its batches', on the sale, in what travels to the other
    // devices, in the cost of goods and the profit of every reader; 5 of them coming back
    // from the first batch take 5.00 off it. What is left is worth its batches' price.
    void aLineCostsWhatItsBatchesCost()
    {
        Pharmacy::PurchaseIn first;
        // A expires before B, so the sale takes A's 50 first and then 10 of B. The check on A's
        // sold row confirms the split before any cost is compared.
        first.lines << purchaseLine(m_napa, 50, 0, 1.0, QStringLiteral("A"), QStringLiteral("06/2030"));
        Pharmacy::PurchaseIn second;
        second.lines << purchaseLine(m_napa, 50, 0, 1.2, QStringLiteral("B"), QStringLiteral("12/2031"));
        QString err;
        QVERIFY2(!PharmacyService::instance().purchase(first, &err).isEmpty(), qPrintable(err));
        QVERIFY2(!PharmacyService::instance().purchase(second, &err).isEmpty(), qPrintable(err));
        const QString saleId = sell(m_napa, 60, 2);
        QVERIFY(!saleId.isEmpty());
        QCOMPARE(docsNum(QStringLiteral("SELECT qty FROM sale_line_batches WHERE id=?"), {soldLine(saleId, QStringLiteral("A"))}),
                 50.0);
        // The line keeps one unit cost, 62 / 60 = 1.0333..., so it is multiplied back before
        // comparing. QCOMPARE allows for the tiny error of floating-point division, but a cost
        // rounded to 1.03 would give 61.8 and fail.
        QCOMPARE(docsNum(QStringLiteral("SELECT unit_cost FROM sale_lines WHERE sale_id=?"), {saleId}) * 60, 62.0);
        // Reads the sale as queued for the other devices, so the cost is checked in the payload as
        // well as in the local table.
        const QVariantList sentLines =
            QJsonDocument::fromJson(scalar(QStringLiteral("SELECT payload FROM sync_outbox WHERE record_type='sale' "
                                                          "AND record_id=?"),
                                           {saleId})
                                        .toByteArray())
                .toVariant()
                .toMap()
                .value(QStringLiteral("lines"))
                .toList();
        QCOMPARE(sentLines.size(), 1);
        QCOMPARE(sentLines.first().toMap().value(QStringLiteral("unit_cost")).toDouble() * 60, 62.0);

        // The counter form names no batch. The 5 units are expected back in A at its cost of 1.00,
        // not at the line's average of 1.0333.
        const QString returnId = counterReturn(saleId, 5, QString(), &err);
        QVERIFY2(!returnId.isEmpty(), qPrintable(err));
        QCOMPARE(docsNum(QStringLiteral("SELECT unit_cost FROM sale_return_items WHERE return_invoice=?"), {returnId}), 1.0);
        QCOMPARE(buckets(QStringLiteral("A")), QStringLiteral("5/0"));

        const QString today = QDate::currentDate().toString(Qt::ISODate);
        const StatementReads::Figures f =
            StatementReads::figures(docsDb(), today, today, StatementReads::branchViewScope());
        // 62 for the sale less 5 x 1.00 for the return. The medicine profit report below must
        // reach the same 57 by its own query.
        QCOMPARE(f.sales.cogs, 57.0);
        Pharmacy::ReportFilter filter;
        filter.from = filter.to = QDate::currentDate();
        filter.pageSize = 0;
        const Pharmacy::ReportResult profit = Pharmacy::runReport(docsDb(), Pharmacy::ReportId::MedicineProfit, filter);
        QVERIFY2(profit.ok(), qPrintable(profit.error));
        QCOMPARE(profit.totals.value(QStringLiteral("cost")).toDouble(), 57.0);
        const BusinessSummaryReads::Summary summary =
            BusinessSummaryReads::read(docsDb(), today, today, BusinessSummaryReads::branchViewScope());
        // The business summary's profit is compared with the report's rather than with a fixed
        // number, since the point is that the two readers agree.
        QCOMPARE(summary.figures.period.grossProfit(), profit.totals.value(QStringLiteral("profit")).toDouble());
        // 5 left of the first batch at 1.00 and 40 of the second at 1.20.
        const Pharmacy::ReportResult valuation = Pharmacy::runReport(docsDb(), Pharmacy::ReportId::StockValuation, filter);
        QVERIFY2(valuation.ok(), qPrintable(valuation.error));
        QCOMPARE(valuation.totals.value(QStringLiteral("cost_val")).toDouble(), 53.0);
        // The summary must value the stock as the valuation report does: 5 x 1.00 + 40 x 1.20 =
        // 53.
        QCOMPARE(summary.figures.stockValue, 53.0);
    }

    // A unit damaged is no stock, whichever way it came to be: two marked damaged on the
    // shelf and five returned damaged leave 78 good and 7 damaged of 100 bought and 20
    // sold, and the item's stock is the 78 that can be sold. A good return is stock again.
    void aDamagedUnitIsNoStockHoweverItCame_data()
    {
        // `way` starts with "shop" or "pharmacy", the route the return takes, and may end in "
        // warehouses" to switch that setting on. Before the return the batch stands at 78/2: 100
        // bought, 20 sold, 2 marked damaged. Five damaged units make it 78/7, five good ones 83/2.
        QTest::addColumn<QString>("way");
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QString>("buckets"); // good/damaged of the batch
        QTest::newRow("returned damaged at the counter") << "shop" << "Damaged" << "78/7";
        QTest::newRow("returned damaged at the pharmacy") << "pharmacy" << "Damaged" << "78/7";
        QTest::newRow("returned good at the counter") << "shop" << "Good" << "83/2";
        QTest::newRow("returned good at the pharmacy") << "pharmacy" << "Good" << "83/2";
        QTest::newRow("returned damaged, warehouses on") << "shop warehouses" << "Damaged" << "78/7";
        QTest::newRow("returned good, warehouses on") << "pharmacy warehouses" << "Good" << "83/2";
    }
    void aDamagedUnitIsNoStockHoweverItCame()
    {
        QFETCH(QString, way);
        QFETCH(QString, condition);
        QFETCH(QString, buckets);
        // Switched on before the purchase, so that the purchase, the sale and the return all run
        // under the same setting.
        if (way.endsWith(QLatin1String(" warehouses")))
            QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('warehouse_enabled', '1')")));
        Pharmacy::PurchaseIn in;
        in.lines << purchaseLine(m_napa, 100, 0, 1.0, QStringLiteral("A"));
        QString err;
        QVERIFY2(!PharmacyService::instance().purchase(in, &err).isEmpty(), qPrintable(err));
        const QString saleId = sell(m_napa, 20, 2);
        QVERIFY(!saleId.isEmpty());
        const qint64 batch = scalar(QStringLiteral("SELECT id FROM medicine_batches")).toLongLong();
        QVERIFY2(PharmacyService::instance().markBatchDamaged(batch, m_wh, 2, QStringLiteral("broken"), &err),
                 qPrintable(err));
        QString returnId;
        if (way.startsWith(QLatin1String("pharmacy"))) {
            Pharmacy::SaleReturnIn ret;
            ret.saleInvoice = saleId;
            ret.lines << Pharmacy::SaleReturnLineIn{soldLine(saleId, QStringLiteral("A")), 5, condition, {}};
            returnId = PharmacyService::instance().saleReturn(ret, &err);
        } else {
            // The shop's form has no field for the condition, so it is carried by the reason: the
            // text beginning with "Damaged" has to send the units to the damaged bucket, the other
            // back to good.
            returnId = counterReturn(saleId, 5,
                                     condition == QLatin1String("Damaged") ? QStringLiteral("Damaged in transit")
                                                                           : QStringLiteral("Not needed"),
                                     &err);
        }
        QVERIFY2(!returnId.isEmpty(), qPrintable(err));
        // QFETCH declared a local named `buckets`, which hides the helper of the same name; this->
        // reaches the helper.
        QCOMPARE(this->buckets(QStringLiteral("A")), buckets);
        // The part before the slash is the good quantity, 78 of "78/7". The branch's stock figure
        // must equal it and leave the damaged units out.
        const double good = buckets.section(QLatin1Char('/'), 0, 0).toDouble();
        QCOMPARE(DatabaseManager::instance().branchStock(m_napa, m_branch), good);
        // The item-level movement says what came back into stock, here as on the devices
        // that apply it.
        QCOMPARE(docsNum(QStringLiteral("SELECT COALESCE(SUM(qty),0) FROM stock_movements WHERE note LIKE ?"),
                         {QStringLiteral("Sale Return %1 /%").arg(returnId)}),
                 condition == QLatin1String("Good") ? 5.0 : 0.0);
        // Taken back, the return leaves the stock as the sale did.
        QVERIFY2(DatabaseManager::instance().deleteSaleReturn(returnId, &err), qPrintable(err));
        // The 5 units have to leave the bucket they came into. The 2 marked damaged on the shelf
        // stay, so each row ends at the same 78/2.
        QCOMPARE(this->buckets(QStringLiteral("A")), QStringLiteral("78/2"));
        QCOMPARE(DatabaseManager::instance().branchStock(m_napa, m_branch), 78.0);
    }

private:
    // An item counts as a medicine through its medicine_details row. Failures are reported as 0
    // because QVERIFY returns without a value and cannot be used in a function that returns an
    // int.
    int addMedicine(const QString& name)
    {
        const int item = addItem(name);
        if (!assignItem(item, m_branch))
            return 0;
        if (!exec(QStringLiteral("INSERT INTO medicine_details(uuid,item_id) VALUES(?,?)"), {Pharmacy::newUuid(), item}))
            return 0;
        return item;
    }
    // Opening stock in the main store, with the branch's stock figure to match.
    void stock(int item, const QString& batchNo, double qty, const QString& expiry)
    {
        // The engine is used directly, so the item's branch figure is set separately afterwards.
        Pharmacy::StockEngine e(docsDb());
        QVERIFY2(e.openingStock(item, m_wh, qty, 1, 0, batchNo, expiry), qPrintable(e.lastError()));
        // The figure is set to the sum over all the item's batches, not to `qty`. After A with 5
        // and B with 10 it must be 15; a gap between the two would look like stock without a
        // batch.
        QVERIFY(setStock(item, m_branch,
                         docsNum(QStringLiteral("SELECT COALESCE(SUM(s.qty_good),0) FROM batch_warehouse_stock s JOIN "
                                                "medicine_batches b ON b.id=s.batch_id WHERE b.item_id=?"),
                                 {item})));
    }
    // A sale of `qty` at `price`, on credit, or paid in full into `paidInto`.
    QString sell(int item, double qty, double price, int paidInto = 0)
    {
        // With `paidInto` left at 0 nothing is paid and no account is named. Otherwise the full
        // amount is paid in, such as 8 x 2 = 16.
        Pharmacy::SaleIn sale;
        sale.lines << Pharmacy::SaleLineIn{item, qty, price, {}, {}};
        if (paidInto > 0) {
            sale.paid = qty * price;
            sale.accountId = paidInto;
        }
        QString err;
        const QString id = PharmacyService::instance().sale(sale, &err);
        // The reason is logged and an empty id returned, because a QVERIFY cannot be used in a
        // function that returns a value.
        if (id.isEmpty())
            qWarning() << err;
        return id;
    }
    // `qty` Napa taken back at 2 on the shop's own return form (no sold batch line named),
    // nothing refunded.
    QString counterReturn(const QString& saleId, double qty, const QString& reason, QString* err) const
    {
        // This goes through DatabaseManager, not PharmacyService, so it exercises the route of a
        // return that knows nothing of batches. The price of 2 matches what the tests sell at, and
        // the return's total repeats the line's amount.
        const QVariantMap back{{QStringLiteral("sale_invoice"), saleId},
                               {QStringLiteral("reason"), reason},
                               {QStringLiteral("total_amount"), qty * 2},
                               {QStringLiteral("refund_amount"), 0},
                               {QStringLiteral("refund_method"), QStringLiteral("Cash")}};
        const QVariantMap line{{QStringLiteral("item_id"), m_napa},
                               {QStringLiteral("item_name"), QStringLiteral("Napa")},
                               {QStringLiteral("qty"), qty},
                               {QStringLiteral("unit_price"), 2},
                               {QStringLiteral("return_amount"), qty * 2}};
        return DatabaseManager::instance().createSaleReturn(back, {line}, err);
    }
    // Returns 0 when the sale took nothing from that batch, which is why callers can test for an
    // id above 0.
    static qint64 soldLine(const QString& saleId, const QString& batchNo)
    {
        return scalar(QStringLiteral("SELECT s.id FROM sale_line_batches s JOIN medicine_batches b ON b.id=s.batch_id "
                                     "WHERE s.sale_id=? AND b.batch_no=?"),
                      {saleId, batchNo})
            .toLongLong();
    }
    // Gives good and damaged as "7/1"; %g drops trailing zeros, so 7.0 reads as 7. The tests keep
    // a batch in one warehouse, so there is one row to read. A batch without stock rows gives an
    // empty text.
    static QString buckets(const QString& batchNo)
    {
        return scalar(QStringLiteral("SELECT printf('%g/%g',s.qty_good,s.qty_damaged) FROM batch_warehouse_stock s JOIN "
                                     "medicine_batches b ON b.id=s.batch_id WHERE b.batch_no=?"),
                      {batchNo})
            .toString();
    }
    // Credits count as money in and debits as money out, so a payment lowers the result. COALESCE
    // turns an account without entries into 0.
    double balance() const
    {
        return docsNum(QStringLiteral("SELECT COALESCE(SUM(credit-debit),0) FROM account_transactions WHERE account_id=?"),
                       {m_account});
    }

    // Owns the test's environment from init() to cleanup().
    std::unique_ptr<TestEnvironment> m_env;
    // These ids are filled in again by init() for each test, as the rows they point to belong to
    // that test's database.
    int m_branch = 0;
    int m_wh = 0;
    int m_account = 0;
    int m_napa = 0;
};

// The class carries Q_OBJECT inside a .cpp file, so its generated meta-object code has to be
// included after the class definition, as the next line does. Without it the program would not
// link.
ORVANE_TEST_GUILESS_MAIN(TstPharmacyDocuments)
#include "tst_pharmacydocuments.moc"
