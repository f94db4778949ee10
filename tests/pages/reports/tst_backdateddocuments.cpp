// Documents entered today and dated an earlier day: their goods and their money count on
// that day in every dated reader (the balance sheet, the trial balance, the account ledger,
// the cash report, the net cash flow, the stock movement report), an edit that changes the
// date takes them along, and the records that go to other devices say the day.

#include "reportsfixture.h"
#include "support/testmain.h"

#include "data/dashboard/dashboardlists.h"
#include "data/databasemanager.h"
#include "data/money/accountchart.h"
#include "data/money/financialstatements.h"
#include "data/purchases/purchaseedits.h"
#include "data/reports/balancesheetreads.h"
#include "data/reports/statementreads.h"
#include "data/reports/trialbalancereads.h"
#include "support/openingswatch.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTableWidget>
#include <QtTest>

using namespace ReportsFixture;

namespace {

QDate backdatedDay(int daysAgo)
{
    return QDate::currentDate().addDays(-daysAgo);
}

QString backdatedSheetLine(const QString& asOf, const QString& label)
{
    const BalanceSheetReads::Figures f =
        BalanceSheetReads::read(dm().database(), BalanceSheetReads::branchViewScope(), asOf);
    for (const QStringList& r : BalanceSheetReads::statementRows(f, [](double v) { return reportMoney(v); }))
        if (r.value(0).startsWith(label))
            return r.value(1);
    return QStringLiteral("(no row %1)").arg(label);
}

TrialBalanceReads::Row backdatedTrialRow(const QString& from, const QString& to, const QString& name)
{
    for (const TrialBalanceReads::Row& r :
         TrialBalanceReads::read(dm().database(), from, to, TrialBalanceReads::branchViewScope()))
        if (r.name == name)
            return r;
    return {};
}

StatementReads::CashDay backdatedCashDay(const QString& day)
{
    const QList<StatementReads::CashDay> days =
        StatementReads::cashDays(dm().database(), day, day, StatementReads::branchViewScope());
    return days.isEmpty() ? StatementReads::CashDay{} : days.first();
}

// The references of the till's postings in the ledger of one day.
QStringList backdatedLedgerRefs(int till, const QDate& day)
{
    FinancialStatements::LedgerFilter f;
    f.accountId = till;
    f.branchId = dm().currentBranchId();
    f.from = day;
    f.to = day;
    QStringList refs;
    for (const QVariantMap& r : FinancialStatements::ledgerPage(f, 0, 100))
        refs << r.value(QStringLiteral("reference")).toString();
    return refs;
}

} // namespace

class TestBackdatedDocuments : public QObject
{
    Q_OBJECT

    DashboardSession m_session;
    int m_till = 0;
    int m_fan = 0;
    QString m_supplier;

    // A purchase of `qty` fans at 100 from the supplier on `date`, `paid` from the till.
    QString buyFans(const QString& date, double qty, double paid)
    {
        const QVariantMap h{{QStringLiteral("supplier_id"), m_supplier},
                            {QStringLiteral("supplier_name"), QStringLiteral("Acme")},
                            {QStringLiteral("purchase_date"), date},
                            {QStringLiteral("subtotal"), qty * 100},
                            {QStringLiteral("discount"), 0},
                            {QStringLiteral("total"), qty * 100},
                            {QStringLiteral("paid"), paid},
                            {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                            {QStringLiteral("_cash_to_post"), paid},
                            {QStringLiteral("_cash_account_id"), m_till}};
        QString err;
        const QString id = dm().createPurchase(h, {purchaseLine(qty)}, &err);
        if (id.isEmpty())
            qWarning() << "purchase:" << err;
        return id;
    }
    QVariantMap purchaseLine(double qty) const
    {
        return {{QStringLiteral("item_id"), m_fan},
                {QStringLiteral("item_name"), QStringLiteral("Fan")},
                {QStringLiteral("qty"), qty},
                {QStringLiteral("unit_cost"), 100},
                {QStringLiteral("line_total"), qty * 100}};
    }
    // A sale of `qty` fans at 150 on `date`, paid in full into the till.
    QVariantMap saleHeader(const QString& date, double qty) const
    {
        QVariantMap h = SaleFixture::header(qty * 150);
        h.insert(QStringLiteral("sale_date"), date);
        h.insert(QStringLiteral("paid"), qty * 150);
        h.insert(QStringLiteral("_cash_to_post"), qty * 150);
        h.insert(QStringLiteral("_cash_account_id"), m_till);
        return h;
    }
    QString sellFans(const QString& date, double qty)
    {
        QString err;
        const QString id = dm().createSale(saleHeader(date, qty), {SaleFixture::line(m_fan, qty, 150)}, &err);
        if (id.isEmpty())
            qWarning() << "sale:" << err;
        return id;
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void cleanupTestCase() { m_session.env.reset(); }

    void init()
    {
        resetWithoutTrading(m_session);
        QString err;
        m_till = AccountChart::createAccount({{QStringLiteral("name"), QStringLiteral("Drawer")},
                                              {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                              {QStringLiteral("sub_type"), QStringLiteral("Cash")}},
                                             0, &err);
        QVERIFY2(m_till > 0, qPrintable(err));
        // The till held 10,000 before the shop's first day in the program.
        QVERIFY2(dm().linkPaymentToAccount(m_till, 10000, true, QStringLiteral("Opening Balance"),
                                           QStringLiteral("opening funds"), QStringLiteral("Cash"),
                                           QStringLiteral("OPEN-TILL"), QString(), &err, inDays(-5)),
                 qPrintable(err));
        m_fan = SaleFixture::newItem(QStringLiteral("Fan"), 100);
        QVERIFY(m_fan > 0);
        m_supplier = dm().addSupplier({{QStringLiteral("name"), QStringLiteral("Acme")},
                                       {QStringLiteral("phone"), QStringLiteral("01811000007")}},
                                      &err);
        QVERIFY2(!m_supplier.isEmpty(), qPrintable(err));
    }

    // 10 fans at 100 on credit, entered today and dated yesterday: yesterday's sheet holds
    // the fans and the debt, and the opening balance equity is the till's 10,000 as before.
    void purchaseOnCreditCountsOnItsDay()
    {
        QVERIFY(!buyFans(inDays(-1), 10, 0).isEmpty());
        for (const int daysAgo : {1, 0}) {
            const QString asOf = inDays(-daysAgo);
            QCOMPARE(backdatedSheetLine(asOf, QStringLiteral("1.1 Cash")), reportMoney(10000));
            QCOMPARE(backdatedSheetLine(asOf, QStringLiteral("1.3 Finished Goods")), reportMoney(1000));
            QCOMPARE(backdatedSheetLine(asOf, QStringLiteral("1.1 Accounts Payable")), reportMoney(1000));
            QCOMPARE(backdatedSheetLine(asOf, QStringLiteral("3.2 Retained Earnings")), reportMoney(0));
            QCOMPARE(backdatedSheetLine(asOf, QStringLiteral("3.3 Opening Balance Equity")), reportMoney(10000));
            QCOMPARE(backdatedSheetLine(asOf, QStringLiteral("Balance Check Difference")), reportMoney(0));
        }
        // The day before it the fans had not come.
        QCOMPARE(backdatedSheetLine(inDays(-2), QStringLiteral("1.3 Finished Goods")), reportMoney(0));
        QCOMPARE(backdatedSheetLine(inDays(-2), QStringLiteral("1.1 Accounts Payable")), reportMoney(0));
        QCOMPARE(backdatedSheetLine(inDays(-2), QStringLiteral("3.3 Opening Balance Equity")), reportMoney(10000));
        // The stored movement names its day; its entry time stays today's.
        QCOMPARE(scalar(QStringLiteral("SELECT substr(movement_date,1,10) FROM stock_movements WHERE item_id=?"), {m_fan})
                     .toString(),
                 inDays(-1));
        QCOMPARE(scalar(QStringLiteral("SELECT substr(created_at,1,10) FROM stock_movements WHERE item_id=?"), {m_fan})
                     .toString(),
                 inDays(-0));
    }

    // A cash sale of 4 fans at 150 entered today and dated yesterday: its money is
    // yesterday's in the trial balance, the ledger, the cash report, the net cash flow and the
    // opening page's cash flow, and only brought forward today; yesterday's sheet holds the
    // cash, not a due.
    void cashSaleCountsOnItsDay()
    {
        QVERIFY(!buyFans(inDays(-3), 10, 0).isEmpty());
        const QString sale = sellFans(inDays(-1), 4);
        QVERIFY(!sale.isEmpty());
        const QString yesterday = inDays(-1), today = inDays(-0);

        const TrialBalanceReads::Row then = backdatedTrialRow(yesterday, yesterday, QStringLiteral("Drawer"));
        QCOMPARE(then.openingDebit, 10000.0);
        QCOMPARE(then.periodDebit, 600.0);
        QCOMPARE(then.closingDebit, 10600.0);
        const TrialBalanceReads::Row now = backdatedTrialRow(today, today, QStringLiteral("Drawer"));
        QCOMPARE(now.openingDebit, 10600.0);
        QCOMPARE(now.periodDebit, 0.0);
        QCOMPARE(now.closingDebit, 10600.0);

        // The sale's own posting keeps the sale's reference.
        QCOMPARE(backdatedLedgerRefs(m_till, backdatedDay(1)), QStringList{sale});
        QCOMPARE(backdatedLedgerRefs(m_till, backdatedDay(0)), QStringList());
        FinancialStatements::LedgerFilter f;
        f.accountId = m_till;
        f.branchId = dm().currentBranchId();
        f.from = f.to = backdatedDay(0);
        QCOMPARE(FinancialStatements::ledgerOpening(f), 10600.0);

        const StatementReads::CashDay cashThen = backdatedCashDay(yesterday);
        QCOMPARE(cashThen.opening, 10000.0);
        QCOMPARE(cashThen.in, 600.0);
        QCOMPARE(backdatedCashDay(today).in, 0.0);
        QCOMPARE(StatementReads::paymentSummary(dm().database(), yesterday, yesterday, StatementReads::branchViewScope())
                     .net(),
                 600.0);
        QCOMPARE(StatementReads::paymentSummary(dm().database(), today, today, StatementReads::branchViewScope()).net(),
                 0.0);
        const std::optional<DashboardLists::CashFlow> flowThen = DashboardLists::cashFlow(backdatedDay(1));
        const std::optional<DashboardLists::CashFlow> flowNow = DashboardLists::cashFlow(backdatedDay(0));
        QVERIFY(flowThen && flowNow);
        QCOMPARE((*flowThen)[DashboardLists::CashSalesCollection], 600.0);
        QCOMPARE((*flowNow)[DashboardLists::CashSalesCollection], 0.0);

        QCOMPARE(backdatedSheetLine(yesterday, QStringLiteral("1.1 Cash")), reportMoney(10600));
        QCOMPARE(backdatedSheetLine(yesterday, QStringLiteral("1.2 Accounts Receivable")), reportMoney(0));
        QCOMPARE(backdatedSheetLine(yesterday, QStringLiteral("1.3 Finished Goods")), reportMoney(600));
        QCOMPARE(backdatedSheetLine(yesterday, QStringLiteral("3.2 Retained Earnings")), reportMoney(200));
        QCOMPARE(backdatedSheetLine(yesterday, QStringLiteral("3.3 Opening Balance Equity")), reportMoney(10000));
        QCOMPARE(backdatedSheetLine(inDays(-2), QStringLiteral("1.3 Finished Goods")), reportMoney(1000));
        QCOMPARE(backdatedSheetLine(inDays(-2), QStringLiteral("1.1 Cash")), reportMoney(10000));

        // The stock movement report lists the sale's fans on its day, not today.
        ReportsWidget page;
        const auto listed = [&](const QDate& day) {
            ReportsTestAccess::showDays(page, QStringLiteral("stock_movement"), day, day);
            const QTableWidget* t = page.reportTable(QStringLiteral("stock_movement"));
            QStringList out;
            for (int r = 0; t && r < t->rowCount(); ++r)
                if (reportCell(t, r, 8) == sale)
                    out << reportCell(t, r, 0) + QLatin1Char(' ') + reportCell(t, r, 5);
            return out;
        };
        QCOMPARE(listed(backdatedDay(1)), QStringList{yesterday + QStringLiteral(" 4")});
        QCOMPARE(listed(backdatedDay(0)), QStringList());
    }

    // A return entered today for yesterday: the goods come back and the refund goes out on
    // yesterday.
    void returnCountsOnItsDay()
    {
        QVERIFY(!buyFans(inDays(-3), 10, 0).isEmpty());
        const QString sale = sellFans(inDays(-2), 4);
        QVERIFY(!sale.isEmpty());
        const QVariantMap h{{QStringLiteral("sale_invoice"), sale},
                            {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                            {QStringLiteral("return_date"), inDays(-1)},
                            {QStringLiteral("total_amount"), 150},
                            {QStringLiteral("refund_amount"), 150},
                            {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                            {QStringLiteral("account_id"), m_till}};
        QString err;
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY2(!dm().createSaleReturn(h, {SaleFixture::returnLine(m_fan, 1, 150)}, &err).isEmpty(), qPrintable(err));
        QCOMPARE(backdatedCashDay(inDays(-1)).out, 150.0);
        QCOMPARE(backdatedCashDay(inDays(-0)).out, 0.0);
        QCOMPARE(backdatedSheetLine(inDays(-1), QStringLiteral("1.1 Cash")), reportMoney(10450));
        QCOMPARE(backdatedSheetLine(inDays(-1), QStringLiteral("1.3 Finished Goods")), reportMoney(700));
        QCOMPARE(backdatedSheetLine(inDays(-2), QStringLiteral("1.3 Finished Goods")), reportMoney(600));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // An edit that gives a document another day takes its goods and its money there, and
    // their records go to the outbox again with the day.
    void editMovesTheDocumentToItsNewDay_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("the sale edited") << QStringLiteral("sale");
        QTest::newRow("the sale's header re-dated") << QStringLiteral("header");
        QTest::newRow("the purchase edited") << QStringLiteral("purchase");
    }
    void editMovesTheDocumentToItsNewDay()
    {
        QFETCH(QString, how);
        const bool purchase = how == QLatin1String("purchase");
        QVERIFY(!buyFans(inDays(-4), 10, 0).isEmpty());
        // Entered today for today, paid 600 into the till (the purchase pays 600 out).
        const QString id = purchase ? buyFans(inDays(-0), 6, 600) : sellFans(inDays(-0), 4);
        QVERIFY(!id.isEmpty());
        const QString movementDay =
            QStringLiteral("SELECT COALESCE(movement_date, created_at) FROM stock_movements WHERE note=?");
        const QString postingDay = QStringLiteral("SELECT transaction_time FROM account_transactions WHERE reference=?");
        QCOMPARE(scalar(movementDay, {id}).toString().left(10), inDays(-0));
        const QString postedAt = scalar(postingDay, {id}).toString();
        QCOMPARE(postedAt.left(10), inDays(-0));

        const QString newDay = inDays(-2);
        QString err;
        if (how == QLatin1String("sale")) {
            QVariantMap h = saleHeader(newDay, 4);
            h.remove(QStringLiteral("_cash_to_post"));
            QVERIFY2(dm().updateSale(id, h, {SaleFixture::line(m_fan, 4, 150)}, &err), qPrintable(err));
        } else if (how == QLatin1String("header")) {
            QVariantMap h = dm().getSale(id);
            h.insert(QStringLiteral("sale_date"), newDay);
            QVERIFY2(dm().updateSaleHeader(id, h, &err), qPrintable(err));
        } else {
            QVariantMap h = dm().getPurchase(id);
            h.insert(QStringLiteral("purchase_date"), newDay);
            QVERIFY2(PurchaseEdits::updatePurchase(id, h, {purchaseLine(6)}, &err), qPrintable(err));
        }
        QCOMPARE(scalar(movementDay, {id}).toString().left(10), newDay);
        // The posting keeps its time of day on its new day.
        QCOMPARE(scalar(postingDay, {id}).toString(), newDay + postedAt.mid(10));
        const double signedMoney = purchase ? -600.0 : 600.0;
        QCOMPARE(backdatedCashDay(newDay).in - backdatedCashDay(newDay).out, signedMoney);
        QCOMPARE(backdatedCashDay(inDays(-0)).in + backdatedCashDay(inDays(-0)).out, 0.0);
        QCOMPARE(backdatedSheetLine(newDay, QStringLiteral("1.1 Cash")), reportMoney(10000 + signedMoney));
        QCOMPARE(backdatedSheetLine(newDay, QStringLiteral("1.3 Finished Goods")), reportMoney(purchase ? 1600 : 600));
        QCOMPARE(backdatedSheetLine(inDays(-3), QStringLiteral("1.3 Finished Goods")), reportMoney(1000));
        QCOMPARE(backdatedSheetLine(inDays(-3), QStringLiteral("1.1 Cash")), reportMoney(10000));
        QCOMPARE(backdatedSheetLine(newDay, QStringLiteral("Balance Check Difference")), reportMoney(0));

        // Other devices are told: the movement's record names its day, the posting's its time.
        const QString movementSync =
            scalar(QStringLiteral("SELECT firestore_id FROM stock_movements WHERE note=?"), {id}).toString();
        QCOMPARE(latestQueuedPayload(QStringLiteral("stock_movement"), movementSync)
                     .value(QStringLiteral("movement_date"))
                     .toString()
                     .left(10),
                 newDay);
        const QString postingSync =
            scalar(QStringLiteral("SELECT firestore_id FROM account_transactions WHERE reference=?"), {id}).toString();
        QCOMPARE(latestQueuedPayload(QStringLiteral("account_transactions"), postingSync)
                     .value(QStringLiteral("transaction_time"))
                     .toString()
                     .left(10),
                 newDay);
    }

    // A back-dated sale deleted later: what it took is put back on its own day, so that day's
    // stock is as it was before the sale.
    void deletionPutsBackOnTheDocumentsDay()
    {
        QVERIFY(!buyFans(inDays(-3), 10, 0).isEmpty());
        const QString sale = sellFans(inDays(-1), 4);
        QVERIFY(!sale.isEmpty());
        QCOMPARE(backdatedSheetLine(inDays(-1), QStringLiteral("1.3 Finished Goods")), reportMoney(600));
        QString err;
        QVERIFY2(dm().deleteSale(sale, &err), qPrintable(err));
        for (const int daysAgo : {1, 0}) {
            QCOMPARE(backdatedSheetLine(inDays(-daysAgo), QStringLiteral("1.3 Finished Goods")), reportMoney(1000));
            QCOMPARE(backdatedSheetLine(inDays(-daysAgo), QStringLiteral("1.1 Cash")), reportMoney(10000));
        }
    }

    // The records that go out say the day a back-dated document counts on; a document of
    // today's movement says nothing more than it did.
    void outgoingRecordsCarryTheDay()
    {
        QVERIFY(!buyFans(inDays(-3), 10, 0).isEmpty());
        const QString back = sellFans(inDays(-1), 1);
        const QString now = sellFans(inDays(-0), 1);
        QVERIFY(!back.isEmpty() && !now.isEmpty());
        const auto movementRecord = [](const QString& saleId) {
            return latestQueuedPayload(
                QStringLiteral("stock_movement"),
                scalar(QStringLiteral("SELECT firestore_id FROM stock_movements WHERE note=?"), {saleId}).toString());
        };
        QCOMPARE(movementRecord(back).value(QStringLiteral("movement_date")).toString().left(10), inDays(-1));
        QVERIFY(movementRecord(now).contains(QStringLiteral("note")));
        QVERIFY(!movementRecord(now).contains(QStringLiteral("movement_date")));
        QCOMPARE(latestQueuedPayload(QStringLiteral("account_transactions"),
                                  scalar(QStringLiteral("SELECT firestore_id FROM account_transactions WHERE reference=?"),
                                         {back})
                                      .toString())
                     .value(QStringLiteral("transaction_time"))
                     .toString()
                     .left(10),
                 inDays(-1));
    }
};

ORVANE_TEST_MAIN(TestBackdatedDocuments)
#include "tst_backdateddocuments.moc"
