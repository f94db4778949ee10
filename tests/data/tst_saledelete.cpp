// Deleting a sales invoice: which postings belong to it and must reconcile with its cash,
// the negative-balance guard, what goes back (stock, serials, batches, variants) and what
// blocks it, and that another invoice's money is never touched.

#include "salefixture.h"
#include "data/documents/duesettlements.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "variant/variantservice.h"

using namespace SaleFixture;

namespace {

QString post(int account, double amount, bool incoming, const QString& ref, const QString& description = QString())
{
    QString err;
    if (!dm().linkPaymentToAccount(account, amount, incoming, incoming ? QStringLiteral("Sell") : QStringLiteral("Expense"),
                                   description.isEmpty() ? QStringLiteral("posting ") + ref : description,
                                   QStringLiteral("Cash"), ref, ref, &err))
        return err;
    return QString();
}

double ledgerSum(int account)
{
    return scalar(QStringLiteral("SELECT COALESCE(SUM(credit-debit),0) FROM account_transactions WHERE account_id=?"),
                  {account})
        .toDouble();
}

} // namespace

class SaleDeleteTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        m_session.reset();
        exec(QStringLiteral("DELETE FROM rma_records"));
        exec(QStringLiteral("DELETE FROM sale_line_batches"));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void reconciliation_data();
    void reconciliation();
    void negativeBalanceGuard_data();
    void negativeBalanceGuard();
    void givesBackStockSerialsAndBatches();
    void deletionOfASaleMadeElsewhereGivesStockBackHere();
    void returnsAndRmaBlock_data();
    void returnsAndRmaBlock();
    void otherInvoicesMoneyIsUntouched();
    void variantStockComesBack();
    void pharmacyBatchesWithoutTheModuleRefuse();
    void serialResoldElsewhereBlocks();
    void duringARemoteSyncNothingComesBackOrIsQueued();
    void bareNumberOfOlderFilesOnlyWhenNoSaleHoldsIt();
    void deletionReadsTheInvoicesOwnRows();
    void aSaleThatComesBackTakesNoAdvanceSpentSince_data();
    void aSaleThatComesBackTakesNoAdvanceSpentSince();
    void aDeletionTakesBackTheAdvanceItApplied_data();
    void aDeletionTakesBackTheAdvanceItApplied();

private:
    SaleSession m_session;
};

void SaleDeleteTest::reconciliation_data()
{
    // The sale's money as its records make it: paid at saving into the till, collections
    // and refunds posted under its number, an advance applied, a discount let go at a
    // collection, a customer payment's share spread onto it; then the account book changed
    // by hand behind the sale's back (`drift`: a posting removed, or one added).
    QTest::addColumn<double>("atSaving");
    QTest::addColumn<QList<double>>("collected");
    QTest::addColumn<double>("advance");
    QTest::addColumn<double>("dueDiscount");
    QTest::addColumn<double>("spread");
    QTest::addColumn<QString>("drift");
    QTest::addColumn<bool>("reconciles");
    QTest::addColumn<double>("cash");  // what the message says the postings should hold
    QTest::addColumn<double>("found"); // ... and what it found
    QTest::newRow("cash paid at saving") << 100.0 << QList<double>{} << 0.0 << 0.0 << 0.0 << "" << true << 0.0 << 0.0;
    QTest::newRow("paid from an advance only")
        << 0.0 << QList<double>{} << 100.0 << 0.0 << 0.0 << "" << true << 0.0 << 0.0;
    QTest::newRow("advance and cash") << 70.0 << QList<double>{} << 30.0 << 0.0 << 0.0 << "" << true << 0.0 << 0.0;
    QTest::newRow("a due discount is no part of the cash")
        << 90.0 << QList<double>{} << 0.0 << 10.0 << 0.0 << "" << true << 0.0 << 0.0;
    QTest::newRow("a customer payment spread onto it")
        << 50.0 << QList<double>{} << 0.0 << 0.0 << 50.0 << "" << true << 0.0 << 0.0;
    QTest::newRow("saving, collection and refund")
        << 80.0 << QList<double>{40, -20} << 0.0 << 0.0 << 0.0 << "" << true << 0.0 << 0.0;
    QTest::newRow("within 0.009") << 0.0 << QList<double>{99.991} << 0.0 << 0.0 << 0.0 << "" << true << 0.0 << 0.0;
    QTest::newRow("postings removed earlier")
        << 100.0 << QList<double>{} << 0.0 << 0.0 << 0.0 << "remove" << false << 100.0 << 0.0;
    QTest::newRow("more found than paid")
        << 50.0 << QList<double>{} << 0.0 << 0.0 << 0.0 << "extra" << false << 50.0 << 60.0;
}

void SaleDeleteTest::reconciliation()
{
    QFETCH(double, atSaving);
    QFETCH(QList<double>, collected);
    QFETCH(double, advance);
    QFETCH(double, dueDiscount);
    QFETCH(double, spread);
    QFETCH(QString, drift);
    QFETCH(bool, reconciles);
    QFETCH(double, cash);
    QFETCH(double, found);
    const int item = stockedItem(QStringLiteral("Lamp"), 10);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    QString err;
    QVariantMap h = header(100);
    h.insert(QStringLiteral("paid"), atSaving);
    if (atSaving > 0) {
        h.insert(QStringLiteral("_cash_to_post"), atSaving);
        h.insert(QStringLiteral("_cash_account_id"), till);
    }
    const QString saleId = dm().createSale(h, {line(item, 2, 50)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    for (int i = 0; i < collected.size(); ++i) {
        const double amount = collected.at(i);
        QCOMPARE(post(till, std::fabs(amount), amount > 0, saleId + QStringLiteral("-DUE-%1").arg(i + 1)), QString());
    }
    const int branch = m_session.biz.mainBranch;
    QVERIFY(DueSettlements::record(dm().database(), DocumentFigures::Kind::Sale, {{saleId, advance, 0.0, advance}},
                                   DueSettlements::kAdvance, QString(), QString(), branch, &err));
    QVERIFY(DueSettlements::record(dm().database(), DocumentFigures::Kind::Sale, {{saleId, 0.0, dueDiscount, 0.0}},
                                   DueSettlements::kCollection, QString(), QString(), branch, &err));
    QVERIFY(DueSettlements::record(dm().database(), DocumentFigures::Kind::Sale, {{saleId, spread, 0.0, 0.0}},
                                   DueSettlements::kPartnerCollection, QStringLiteral("payment-1"), QString(), branch,
                                   &err));
    QVERIFY(DocumentFigures::recompute(dm().database(), DocumentFigures::Kind::Sale, saleId, nullptr, nullptr, &err));
    // The account book changed by hand, the sale's figures left as they were.
    if (drift == QLatin1String("remove"))
        QVERIFY(exec(QStringLiteral("DELETE FROM account_transactions WHERE reference=?"), {saleId}));
    else if (drift == QLatin1String("extra"))
        QCOMPARE(post(till, 10, true, saleId + QStringLiteral("-X")), QString());
    const int postings = count(QStringLiteral("SELECT COUNT(*) FROM account_transactions"));
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    bool unreconciled = false;
    const bool ok = dm().deleteSale(saleId, &err, false, &unreconciled);
    QCOMPARE(ok, reconciles);
    QCOMPARE(unreconciled, !reconciles);
    if (!reconciles) {
        QCOMPARE(err, QStringLiteral("Payment records for invoice %1 do not reconcile. Invoice cash payment: ৳ %2; "
                                     "linked account transactions found: ৳ %3. No records were changed.")
                          .arg(saleId, QString::number(cash, 'f', 2), QString::number(found, 'f', 2)));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id=?"), {saleId}), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), postings);
        QCOMPARE(stockOf(item), 8.0);
        QCOMPARE(outboxCount(), 0);
        // "Delete anyway" removes what was found.
        QVERIFY2(dm().deleteSale(saleId, &err, true, &unreconciled), qPrintable(err));
        QVERIFY(!unreconciled);
    }
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id=?"), {saleId}), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE sale_id=?"), {saleId}), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM payment_links")), 0);
    QCOMPARE(dm().getAccountBalance(till), 0.0);
    QCOMPARE(stockOf(item), 10.0);
    // Its settlements are taken back with it: none counts under its number any more.
    QCOMPARE(scalar(QStringLiteral("SELECT COALESCE(SUM(ABS(s)),0) FROM (SELECT SUM(paid_part) + SUM(discount_part) "
                                   "+ SUM(advance_part) AS s FROM due_settlements WHERE document_id=? "
                                   "GROUP BY COALESCE(partner_due_uid,''))"),
                    {saleId})
                 .toDouble(),
             0.0);
    QCOMPARE(outboxCount(QStringLiteral("account_transactions")), postings);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='account_transactions' "
                                  "AND operation<>'delete'")),
             0);
    QCOMPARE(outboxCount(QStringLiteral("accounts")), postings == 0 ? 0 : 1);
    QCOMPARE(scalar(QStringLiteral("SELECT operation FROM sync_outbox WHERE record_type='sale' AND record_id=?"),
                    {saleId})
                 .toString(),
             QStringLiteral("delete"));
}

void SaleDeleteTest::negativeBalanceGuard_data()
{
    QTest::addColumn<double>("spent");
    QTest::addColumn<bool>("allowed");
    // The account holds 0.01 besides the sale's 100; `spent` leaves it, posted to the cent:
    // 0.014 is the 0.01 it holds, 0.016 a cent more.
    QTest::newRow("down to nothing allowed") << 0.014 << true;
    QTest::newRow("-0.01 refused") << 0.016 << false;
}

void SaleDeleteTest::negativeBalanceGuard()
{
    QFETCH(double, spent);
    QFETCH(bool, allowed);
    const int item = stockedItem(QStringLiteral("Lamp"), 10);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    QCOMPARE(post(till, 0.01, true, QStringLiteral("DEP-1")), QString());
    QString err;
    QVariantMap h = header(100);
    h.insert(QStringLiteral("_cash_to_post"), 100);
    h.insert(QStringLiteral("_cash_account_id"), till);
    const QString saleId = dm().createSale(h, {line(item, 2, 50)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    QCOMPARE(post(till, spent, false, QStringLiteral("EXP-1")), QString());
    const double before = dm().getAccountBalance(till);

    QCOMPARE(dm().deleteSale(saleId, &err), allowed);
    if (allowed) {
        QVERIFY(dm().getAccountBalance(till) <= 0);
        QVERIFY(dm().getAccountBalance(till) > -0.005);
        QCOMPARE(dm().getAccountBalance(till), ledgerSum(till));
        return;
    }
    QCOMPARE(err, QStringLiteral("The linked payment cannot be reversed because account %1 would have a negative "
                                 "balance (৳ -0.01). Add funds or reconcile the account, then try again.")
                      .arg(till));
    QCOMPARE(dm().getAccountBalance(till), before);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id=?"), {saleId}), 1);
}

void SaleDeleteTest::givesBackStockSerialsAndBatches()
{
    const int phone = stockedItem(QStringLiteral("Phone"), 3, {QStringLiteral("S1"), QStringLiteral("S2"),
                                                               QStringLiteral("S3")});
    const int syrup = batchItem(QStringLiteral("Syrup"), 10, 30);
    QVariantMap service = product(QStringLiteral("Repair"));
    service.insert(QStringLiteral("item_type"), QStringLiteral("Service"));
    QString err;
    const int repair = dm().addItem(service, {}, &err);
    QVERIFY2(repair > 0, qPrintable(err));
    QVariantMap syrupBonus = line(syrup, 2, 25);
    syrupBonus.insert(QStringLiteral("bonus_qty"), 1);
    const QString saleId = dm().createSale(
        header(700), {line(phone, 2, 300, QStringLiteral("S1,S3")), syrupBonus, line(syrup, 1, 25), line(repair, 1, 75)},
        &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    QCOMPARE(stockOf(syrup), 6.0);
    exec(QStringLiteral("UPDATE sales SET paid=0 WHERE sale_id=?"), {saleId});
    exec(QStringLiteral("DELETE FROM sync_outbox"));

    QVERIFY2(dm().deleteSale(saleId, &err), qPrintable(err));
    QCOMPARE(stockOf(phone), 3.0);
    QCOMPARE(stockOf(syrup), 10.0);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty_remaining) FROM item_batches WHERE item_id=?"), {syrup}).toDouble(),
             10.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batch_sales WHERE sale_id=?"), {saleId}), 0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE item_id=? AND status='In Stock'"), {phone}), 3);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_serials WHERE item_id=? AND serial_no IN ('S1','S3') "
                                  "AND ref_note IS NULL AND sold_at IS NULL"),
                   {phone}),
             2);
    // Two lines of one item: one movement of the summed quantity, at the item's cost.
    const QString note = QStringLiteral("SALE_DELETE ") + saleId;
    QCOMPARE(scalar(QStringLiteral("SELECT qty || '@' || unit_cost || ' ' || movement FROM stock_movements "
                                   "WHERE note=? AND item_id=?"),
                    {note, syrup})
                 .toString(),
             QStringLiteral("4.0@50.0 IN"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note=?"), {note}), 2);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE item_id=?"), {repair}), 0);
    QCOMPARE(outboxCount(QStringLiteral("stock_movement")), 2);
    QCOMPARE(outboxCount(QStringLiteral("product")), 2);
    QCOMPARE(payloadOf(outboxRow(scalar(QStringLiteral("SELECT outbox_id FROM sync_outbox WHERE record_type='sale'"))
                                     .toString()))
                 .value(QStringLiteral("sale_id"))
                 .toString(),
             saleId);
}

// A sale made on another device, deleted here: its stock and dated batches come back on
// this device as a local deletion's do, with a movement of this device's own, queued to
// travel, and its serials are released; the model stock, which is each device's own, is
// left as it is.
void SaleDeleteTest::deletionOfASaleMadeElsewhereGivesStockBackHere()
{
    const int phone = stockedItem(QStringLiteral("Phone"), 2, {QStringLiteral("K1"), QStringLiteral("K2")});
    const int syrup = batchItem(QStringLiteral("Syrup"), 5, 30);
    QVariantMap h = header(950);
    h.insert(QStringLiteral("paid"), 0);
    h.insert(QStringLiteral("_sync_remote_import"), true);
    h.insert(QStringLiteral("_sync_remote_id"), QStringLiteral("B-INV-00007"));
    h.insert(QStringLiteral("branch_id"), m_session.biz.mainBranch);
    QString err;
    {
        DatabaseManager::RemoteApplyGuard applying;
        QCOMPARE(dm().createSale(h, {line(phone, 1, 900, QStringLiteral("K1")), line(syrup, 2, 25)}, &err),
                 QStringLiteral("B-INV-00007"));
    }
    pulledMovement(phone, -1, QStringLiteral("B-INV-00007"), QStringLiteral("mv-b7-phone"));
    pulledMovement(syrup, -2, QStringLiteral("B-INV-00007"), QStringLiteral("mv-b7-syrup"));
    QCOMPARE(stockOf(phone), 1.0);
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    QVERIFY2(dm().deleteSale(QStringLiteral("B-INV-00007"), &err), qPrintable(err));
    QCOMPARE(stockOf(phone), 2.0);
    QCOMPARE(stockOf(syrup), 5.0);
    QCOMPARE(movementSum(phone), 2.0);
    QCOMPARE(movementSum(syrup), 5.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note='SALE_DELETE B-INV-00007'")), 2);
    QCOMPARE(outboxCount(QStringLiteral("stock_movement")), 2);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty_remaining) FROM item_batches WHERE item_id=?"), {syrup}).toDouble(),
             5.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batch_sales WHERE sale_id='B-INV-00007'")), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='K1'")).toString(),
             QStringLiteral("In Stock"));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM synced_sale_imports")), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT operation FROM sync_outbox WHERE record_type='sale'")).toString(),
             QStringLiteral("delete"));
}

void SaleDeleteTest::returnsAndRmaBlock_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("message");
    QTest::newRow("two sale returns") << "returns"
                                      << "This invoice still has 2 linked sale return(s). Delete the return first.";
    QTest::newRow("rma record") << "rma" << "This invoice is linked to an RMA record and cannot be deleted.";
    // The sale of an installment contract in force: its down payment, schedule and
    // collections would be left naming a sale that is gone.
    QTest::newRow("installment contract")
        << "contract" << "This invoice is the sale of installment contract IC-7 and cannot be deleted while the contract stands.";
    QTest::newRow("completed installment contract")
        << "completed" << "This invoice is the sale of installment contract IC-7 and cannot be deleted while the contract stands.";
    QTest::newRow("another branch") << "branch" << "Sale invoice not found.";
}

void SaleDeleteTest::returnsAndRmaBlock()
{
    exec(QStringLiteral("DELETE FROM installment_contracts"));
    QFETCH(QString, link);
    QFETCH(QString, message);
    const int item = stockedItem(QStringLiteral("Fan"), 5);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    QVariantMap h = header(40);
    h.insert(QStringLiteral("_cash_to_post"), 40);
    h.insert(QStringLiteral("_cash_account_id"), till);
    QString err;
    const QString saleId = dm().createSale(h, {line(item, 1, 40)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    const int main = m_session.biz.mainBranch;
    if (link == QLatin1String("returns"))
        exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, branch_id) VALUES "
                            "('SR-1', ?, ?), ('SR-2', ?, ?)"),
             {saleId, main, saleId, main});
    else if (link == QLatin1String("rma"))
        exec(QStringLiteral("INSERT INTO rma_records (sale_id, branch_id) VALUES (?, ?)"), {saleId, main});
    else if (link == QLatin1String("contract") || link == QLatin1String("completed"))
        QVERIFY(exec(QStringLiteral("INSERT INTO installment_contracts (contract_id, contract_no, sale_id, sale_total, "
                                    "down_payment, outstanding, status, branch_id) VALUES ('ic-7', 'IC-7', ?, 40, 10, ?, ?, ?)"),
                     {saleId, link == QLatin1String("contract") ? 30 : 0,
                      link == QLatin1String("contract") ? QStringLiteral("Active") : QStringLiteral("Completed"), main}));
    else
        exec(QStringLiteral("UPDATE sales SET branch_id=? WHERE sale_id=?"), {m_session.biz.secondBranch, saleId});
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    bool unreconciled = true;
    QVERIFY(!dm().deleteSale(saleId, &err, true, &unreconciled));
    QCOMPARE(err, message);
    QVERIFY(!unreconciled);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id=?"), {saleId}), 1);
    QCOMPARE(dm().getAccountBalance(till), 40.0);
    QCOMPARE(stockOf(item), 4.0);
    QCOMPARE(outboxCount(), 0);
}

void SaleDeleteTest::otherInvoicesMoneyIsUntouched()
{
    const int item = stockedItem(QStringLiteral("Cable"), 20);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    QString err;
    // The same number drawn on device A, posted here with its cash and a due collection.
    QVariantMap a = header(100);
    a.insert(QStringLiteral("_sync_remote_id"), QStringLiteral("A-INV-00001"));
    a.insert(QStringLiteral("paid"), 60);
    a.insert(QStringLiteral("_cash_to_post"), 60);
    a.insert(QStringLiteral("_cash_account_id"), till);
    QCOMPARE(dm().createSale(a, {line(item, 1, 100)}, &err), QStringLiteral("A-INV-00001"));
    QVERIFY2(dm().collectSaleDue(QStringLiteral("A-INV-00001"), 40, QStringLiteral("Cash"), &err, 0, till),
             qPrintable(err));

    QVariantMap d = header(100);
    d.insert(QStringLiteral("_cash_to_post"), 100);
    d.insert(QStringLiteral("_cash_account_id"), till);
    QCOMPARE(dm().createSale(d, {line(item, 1, 100)}, &err), QStringLiteral("D-INV-00001"));
    // Postings that merely mention the number, or look like a pattern, are not the sale's.
    QCOMPARE(post(till, 5, true, QStringLiteral("TRF-9"), QStringLiteral("Cash for D-INV-00001 delivery")), QString());
    QCOMPARE(post(till, 7, true, QStringLiteral("D_INV-00001")), QString());
    QCOMPARE(post(till, 9, true, QStringLiteral("D-INV-000012")), QString());
    const QStringList others{QStringLiteral("TRF-9"), QStringLiteral("D_INV-00001"), QStringLiteral("D-INV-000012")};
    // The same reference in another branch is that branch's money.
    const int north = account(QStringLiteral("North till"), m_session.biz.secondBranch);
    QVERIFY(exec(QStringLiteral("INSERT INTO account_transactions (account_id, type, description, reference, debit, "
                                "credit, branch_id) VALUES (?, 'Sell', 'north', 'D-INV-00001', 0, 30, ?)"),
                 {north, m_session.biz.secondBranch}));
    const int aPostings = count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference LIKE 'A-INV-00001%'"));
    QCOMPARE(aPostings, 2);

    bool unreconciled = false;
    QVERIFY2(dm().deleteSale(QStringLiteral("D-INV-00001"), &err, false, &unreconciled), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference LIKE 'A-INV-00001%'")),
             aPostings);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM payment_links WHERE invoice_ref='A-INV-00001'")), 2);
    for (const QString& ref : others)
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference=?"), {ref}), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=?"), {north}), 1);
    QCOMPARE(dm().getAccountBalance(till), 100.0 + 5 + 7 + 9);
    QCOMPARE(dm().getAccountBalance(till), ledgerSum(till));

    // And A's own deletion takes exactly its cash and its collection.
    QVERIFY2(dm().deleteSale(QStringLiteral("A-INV-00001"), &err, false, &unreconciled), qPrintable(err));
    QCOMPARE(dm().getAccountBalance(till), 5.0 + 7 + 9);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM payment_links")), 3);
}

void SaleDeleteTest::variantStockComesBack()
{
    const int shirt = stockedItem(QStringLiteral("Shirt"), 0);
    Variant::VariantService& variants = Variant::VariantService::instance();
    QVERIFY(variants.createVariantMatrix(shirt, {QStringLiteral("M")}, {QStringLiteral("Red")}) == 1);
    const int medium = variants.variantsForItem(shirt, false).first().value(QStringLiteral("id")).toInt();
    QString err;
    QVERIFY2(variants.adjustVariantStock(medium, 4, 0, QStringLiteral("opening"), 40, &err), qPrintable(err));
    QVariantMap ln = line(shirt, 3, 90);
    ln.insert(QStringLiteral("variant_id"), medium);
    QVariantMap h = header(270);
    h.insert(QStringLiteral("paid"), 0);
    const QString saleId = dm().createSale(h, {ln}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    QCOMPARE(variants.variantStock(medium, -1), 1.0);

    QVERIFY2(dm().deleteSale(saleId, &err), qPrintable(err));
    QCOMPARE(variants.variantStock(medium, -1), 4.0);
    QCOMPARE(stockOf(shirt), 4.0);
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(qty) FROM stock_movements WHERE item_id=?"), {shirt}).toDouble(), 4.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note=? AND variant_id=?"),
                   {QStringLiteral("SALE_DELETE ") + saleId, medium}),
             1);
}

void SaleDeleteTest::pharmacyBatchesWithoutTheModuleRefuse()
{
    QVERIFY(!DatabaseManager::hasPharmacyBatchReversals());
    const int item = stockedItem(QStringLiteral("Tablet"), 10);
    QString err;
    QVariantMap h = header(20);
    h.insert(QStringLiteral("paid"), 0);
    const QString saleId = dm().createSale(h, {line(item, 2, 10)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // A row as a program with the pharmacy module left it (its batch is not needed here).
    exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
    QVERIFY(exec(QStringLiteral("INSERT INTO sale_line_batches (uuid, sale_id, item_id, batch_id, warehouse_id, qty) "
                                "VALUES ('u1', ?, ?, 1, 0, 2)"),
                 {saleId, item}));
    exec(QStringLiteral("PRAGMA foreign_keys=ON"));
    QVERIFY(!dm().deleteSale(saleId, &err));
    QVERIFY2(err.startsWith(QStringLiteral("Pharmacy batch stock could not be restored: ")), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id=?"), {saleId}), 1);
    QCOMPARE(stockOf(item), 8.0);
}

void SaleDeleteTest::serialResoldElsewhereBlocks()
{
    const int phone = stockedItem(QStringLiteral("Phone"), 2, {QStringLiteral("R1"), QStringLiteral("R2")});
    QString err;
    QVariantMap h = header(300);
    h.insert(QStringLiteral("paid"), 0);
    const QString saleId = dm().createSale(h, {line(phone, 1, 300, QStringLiteral("R1"))}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    exec(QStringLiteral("UPDATE item_serials SET status='In Stock', ref_note=NULL WHERE serial_no='R1'"));
    QVERIFY(!dm().deleteSale(saleId, &err));
    QCOMPARE(err, QStringLiteral("Serial R1 is no longer assigned to this invoice; it cannot be deleted."));
    QCOMPARE(stockOf(phone), 1.0);
}

void SaleDeleteTest::duringARemoteSyncNothingComesBackOrIsQueued()
{
    const int item = stockedItem(QStringLiteral("Fan"), 5);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    QVariantMap h = header(40);
    h.insert(QStringLiteral("_cash_to_post"), 40);
    h.insert(QStringLiteral("_cash_account_id"), till);
    QString err;
    const QString saleId = dm().createSale(h, {line(item, 1, 40)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    exec(QStringLiteral("DELETE FROM sync_outbox"));
    dm().setRemoteSyncInProgress(true);
    const bool ok = dm().deleteSale(saleId, &err);
    dm().setRemoteSyncInProgress(false);
    QVERIFY2(ok, qPrintable(err));
    QCOMPARE(stockOf(item), 4.0);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note LIKE 'SALE_DELETE%'")), 0);
    QCOMPARE(dm().getAccountBalance(till), 0.0);
    QCOMPARE(outboxCount(), 0);
}

// Older files posted a device's sale under its number without the device part
// ("INV-00001" for "D-INV-00001"); such postings belong to the sale, unless a sale of that
// very number exists, whose money they then are.
void SaleDeleteTest::bareNumberOfOlderFilesOnlyWhenNoSaleHoldsIt()
{
    const int item = stockedItem(QStringLiteral("Cable"), 20);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    QString err;
    QVariantMap h = header(100);
    h.insert(QStringLiteral("paid"), 100);
    QCOMPARE(dm().createSale(h, {line(item, 1, 100)}, &err), QStringLiteral("D-INV-00001"));
    QCOMPARE(post(till, 100, true, QStringLiteral("INV-00001")), QString());
    QVERIFY2(dm().deleteSale(QStringLiteral("D-INV-00001"), &err), qPrintable(err));
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 0);

    // The deleted invoice's number stays given: the next is D-INV-00002.
    QCOMPARE(dm().createSale(h, {line(item, 1, 100)}, &err), QStringLiteral("D-INV-00002"));
    QVariantMap bare = header(100);
    bare.insert(QStringLiteral("_sync_remote_id"), QStringLiteral("INV-00002"));
    bare.insert(QStringLiteral("_cash_to_post"), 100);
    bare.insert(QStringLiteral("_cash_account_id"), till);
    QCOMPARE(dm().createSale(bare, {line(item, 1, 100)}, &err), QStringLiteral("INV-00002"));
    // Its own money was taken into no account (a record of its own, taken back with it):
    // nothing of the other sale's is reversed, and there is nothing to reconcile.
    bool unreconciled = false;
    QVERIFY2(dm().deleteSale(QStringLiteral("D-INV-00002"), &err, false, &unreconciled), qPrintable(err));
    QVERIFY(!unreconciled);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE reference='INV-00002'")), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM payment_links WHERE invoice_ref='INV-00002'")), 1);
    QCOMPARE(dm().getAccountBalance(till), 100.0);
}

ORVANE_TEST_GUILESS_MAIN(SaleDeleteTest)
// Each look-up of a deletion reads the invoice's own rows (its postings by reference or
// row number, its lines, movements and draws), never a branch's every row, whatever
// statistics the file has or lacks.
void SaleDeleteTest::deletionReadsTheInvoicesOwnRows()
{
    const int item = stockedItem(QStringLiteral("Lamp"), 10);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    QString err;
    const QString saleId = dm().createSale(header(100), {line(item, 2, 50)}, &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    QCOMPARE(post(till, 100, true, saleId), QString());
    QCOMPARE(post(till, 20, true, saleId + QStringLiteral("-DUE-1")), QString());
    QCOMPARE(post(till, 20, false, saleId + QStringLiteral("-DUE-2")), QString());
    StatementCounter counter(dm().database());
    QVERIFY(counter.isAttached());
    QVERIFY2(dm().deleteSale(saleId, &err), qPrintable(err));
    const QString plans = counter.plans(dm().database(), QStringLiteral("FROM "));
    QVERIFY2(plans.contains(QStringLiteral("account_transactions USING INDEX idx_acctx_reference_branch")),
             qPrintable(plans));
    QVERIFY2(!plans.contains(QStringLiteral("(branch_id=?)")), qPrintable(plans));
}

#include "tst_saledelete.moc"

void SaleDeleteTest::aSaleThatComesBackTakesNoAdvanceSpentSince_data()
{
    QTest::addColumn<bool>("anotherInvoice"); // open when the deletion freed her money
    QTest::addColumn<double>("paidBack");     // what the sale that came back is paid again
    QTest::newRow("her advance unspent: all of it") << false << 50.0;
    QTest::newRow("spent on her other invoice since: none") << true << 0.0;
}

// Karim's payment put 50 on an invoice that is deleted; the 50 is his advance, and goes onto
// his other open invoice when there is one. The invoice then comes back (a change made apart
// met its deletion): it is paid again only with what his advance still holds.
void SaleDeleteTest::aSaleThatComesBackTakesNoAdvanceSpentSince()
{
    QFETCH(bool, anotherInvoice);
    QFETCH(double, paidBack);
    const int item = stockedItem(QStringLiteral("Lamp"), 10);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    QString err;
    QVERIFY(!dm().addCustomer({{QStringLiteral("customer_id"), QStringLiteral("CUS-K")},
                               {QStringLiteral("name"), QStringLiteral("Karim")},
                               {QStringLiteral("phone"), QStringLiteral("01711000099")}})
                 .isEmpty());
    QVariantMap credit = header(100, QStringLiteral("CUS-K"));
    credit.insert(QStringLiteral("paid"), 0);
    const QString sale = dm().createSale(credit, {line(item, 1, 100)}, &err);
    QVERIFY2(!sale.isEmpty(), qPrintable(err));
    QVERIFY2(dm().collectCustomerDue(QStringLiteral("CUS-K"), 50, QStringLiteral("Cash"), &err, 0, QString(), till),
             qPrintable(err));
    const QString other = anotherInvoice ? dm().createSale(credit, {line(item, 1, 100)}, &err) : QString();
    QVERIFY2(dm().deleteSale(sale, &err), qPrintable(err));
    QCOMPARE(dm().getCustomerUnappliedAdvance(QStringLiteral("CUS-K")), anotherInvoice ? 0.0 : 50.0);

    // Back as it was (the copy every device holds), then what its deletion took back.
    QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_id, total, base_total, paid, branch_id) "
                                "VALUES (?, 'CUS-K', 100, 100, 0, ?)"),
                 {sale, m_session.biz.mainBranch}));
    QVERIFY(DueSettlements::putBackAfterDeletion(dm().database(), DocumentFigures::Kind::Sale, sale,
                                                 m_session.biz.mainBranch, &err,
                                                 dm().getCustomerUnappliedAdvance(QStringLiteral("CUS-K"))));
    QVERIFY(DocumentFigures::recompute(dm().database(), DocumentFigures::Kind::Sale, sale, nullptr, nullptr, &err));
    QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {sale}).toDouble(), paidBack);
    QCOMPARE(dm().getCustomerUnappliedAdvance(QStringLiteral("CUS-K")), 0.0);
    if (anotherInvoice)
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {other}).toDouble(), 50.0);
    // Every taka of her 50 is on one invoice, never two.
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(paid) FROM sales WHERE customer_id='CUS-K'")).toDouble(), 50.0);

    // The put-back is made once: when his advance holds 50 again later (another invoice of
    // his deleted on a device that leaves the money unapplied), the next pass over the
    // invoice that came back (every pull makes one) takes none of it.
    QVERIFY(DueSettlements::putBackAfterDeletion(dm().database(), DocumentFigures::Kind::Sale, sale,
                                                 m_session.biz.mainBranch, &err, 50.0));
    QVERIFY(DocumentFigures::recompute(dm().database(), DocumentFigures::Kind::Sale, sale, nullptr, nullptr, &err));
    QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {sale}).toDouble(), paidBack);
}

void SaleDeleteTest::aDeletionTakesBackTheAdvanceItApplied_data()
{
    QTest::addColumn<bool>("anotherInvoice"); // open when the deletion freed her advance
    QTest::addColumn<double>("paidBack");     // what the sale that came back is paid again
    QTest::newRow("her advance unspent: all of it again") << false << 50.0;
    QTest::newRow("applied to her other invoice since: none") << true << 0.0;
}

// Karim paid 50 in advance on his order, converted to an invoice that his advance pays. The
// invoice is deleted: its records take back the advance they applied, as an advance (his 50
// is his again, and none of it counts as paid under the invoice's number), and it goes onto
// his other open invoice when there is one. The invoice then comes back (a change made apart
// met its deletion): it is paid again only with what his advance still holds, never with
// the 50 his other invoice holds now.
void SaleDeleteTest::aDeletionTakesBackTheAdvanceItApplied()
{
    QFETCH(bool, anotherInvoice);
    QFETCH(double, paidBack);
    const int item = stockedItem(QStringLiteral("Lamp"), 10);
    const int till = account(QStringLiteral("Till"), m_session.biz.mainBranch);
    QString err;
    QVERIFY(!dm().addCustomer({{QStringLiteral("customer_id"), QStringLiteral("CUS-K")},
                               {QStringLiteral("name"), QStringLiteral("Karim")},
                               {QStringLiteral("phone"), QStringLiteral("01711000099")}})
                 .isEmpty());
    QVariantMap ordered = header(100, QStringLiteral("CUS-K"));
    ordered.insert(QStringLiteral("advance_amount"), 50);
    ordered.insert(QStringLiteral("advance_account_id"), till);
    ordered.insert(QStringLiteral("advance_payment_method"), QStringLiteral("Cash"));
    const QString order = dm().createSaleOrder(ordered, {line(item, 1, 100)}, &err);
    QVERIFY2(!order.isEmpty(), qPrintable(err));
    const QString sale = dm().convertSaleOrderToSale(order, {}, &err);
    QVERIFY2(!sale.isEmpty(), qPrintable(err));
    QCOMPARE(scalar(QStringLiteral("SELECT advance_applied FROM sales WHERE sale_id=?"), {sale}).toDouble(), 50.0);
    QVariantMap credit = header(100, QStringLiteral("CUS-K"));
    credit.insert(QStringLiteral("paid"), 0);
    QVERIFY2(dm().deleteSale(sale, &err), qPrintable(err));
    // Taken back part by part: nothing of what it settled, nor of the advance it applied, counts
    // under its number.
    for (const char* part : {"paid_part", "discount_part", "advance_part"})
        QCOMPARE(scalar(QStringLiteral("SELECT COALESCE(SUM(%1),0) FROM due_settlements WHERE document_id=?")
                            .arg(QLatin1String(part)),
                        {sale})
                     .toDouble(),
                 0.0);
    QCOMPARE(dm().getCustomerUnappliedAdvance(QStringLiteral("CUS-K")), 50.0);
    const QString other = anotherInvoice ? dm().createSale(credit, {line(item, 1, 100)}, &err) : QString();
    QCOMPARE(dm().getCustomerUnappliedAdvance(QStringLiteral("CUS-K")), anotherInvoice ? 0.0 : 50.0);

    // Back as it was (the copy every device holds), then what its deletion took back.
    QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_id, total, base_total, paid, branch_id) "
                                "VALUES (?, 'CUS-K', 100, 100, 0, ?)"),
                 {sale, m_session.biz.mainBranch}));
    QVERIFY(DueSettlements::putBackAfterDeletion(dm().database(), DocumentFigures::Kind::Sale, sale,
                                                 m_session.biz.mainBranch, &err,
                                                 dm().getCustomerUnappliedAdvance(QStringLiteral("CUS-K"))));
    QVERIFY(DocumentFigures::recompute(dm().database(), DocumentFigures::Kind::Sale, sale, nullptr, nullptr, &err));
    QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {sale}).toDouble(), paidBack);
    QCOMPARE(scalar(QStringLiteral("SELECT advance_applied FROM sales WHERE sale_id=?"), {sale}).toDouble(), paidBack);
    QCOMPARE(dm().getCustomerUnappliedAdvance(QStringLiteral("CUS-K")), 0.0);
    // Every taka of her 50 is applied on one invoice, never two.
    QCOMPARE(scalar(QStringLiteral("SELECT SUM(advance_applied) FROM sales WHERE customer_id='CUS-K'")).toDouble(), 50.0);
    if (anotherInvoice)
        QCOMPARE(scalar(QStringLiteral("SELECT advance_applied FROM sales WHERE sale_id=?"), {other}).toDouble(), 50.0);

    // Made once: an advance of his that holds 50 again later is not applied by the next pass
    // over the invoice that came back.
    QVERIFY(DueSettlements::putBackAfterDeletion(dm().database(), DocumentFigures::Kind::Sale, sale,
                                                 m_session.biz.mainBranch, &err, 50.0));
    QVERIFY(DocumentFigures::recompute(dm().database(), DocumentFigures::Kind::Sale, sale, nullptr, nullptr, &err));
    QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {sale}).toDouble(), paidBack);
    QCOMPARE(scalar(QStringLiteral("SELECT advance_applied FROM sales WHERE sale_id=?"), {sale}).toDouble(), paidBack);
}
