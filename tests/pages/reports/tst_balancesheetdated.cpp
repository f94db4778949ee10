// The balance sheet of an earlier day: read after later sales, returns and payments it is
// the sheet that stood at the end of that day, on the page and in the companion, and it
// names the lines kept only as they stand today.

#include "reportsfixture.h"
#include "support/testmain.h"

#include "companion/mobilebridge.h"
#include "data/databasemanager.h"
#include "data/money/accountchart.h"
#include "data/reports/balancesheetreads.h"
#include "support/openingswatch.h"

#include <QLabel>
#include <QtTest>

using namespace ReportsFixture;

namespace {

// Counts back from the current day, so a negative argument gives a coming day: datedText(-29) is
// 29 days ahead and serves as a due date. The ISO form makes text order the same as date order.
QString datedText(int daysAgo)
{
    return QDate::currentDate().addDays(-daysAgo).toString(QStringLiteral("yyyy-MM-dd"));
}

// Makes the cash account that the tests pay into. A refusal is only logged here, and the id is
// handed back as it came, so the caller has to check that it is above zero.
int datedTill()
{
    QString err;
    const int id = AccountChart::createAccount({{QStringLiteral("name"), QStringLiteral("Drawer")},
                                                {QStringLiteral("account_type"), QStringLiteral("Asset")},
                                                {QStringLiteral("sub_type"), QStringLiteral("Cash")}},
                                               0, &err);
    if (id <= 0)
        qWarning() << "till:" << err;
    return id;
}

// Writes a one-line sale at 10:00 on the given day and returns its id, or an empty text with the
// reason logged. What `paid` leaves open is owed: 4 at 100 with 0 paid leaves 400 on the customer.
QString datedSell(const QString& date, int itemId, double qty, double price, double paid, int till,
                  const QString& customerId)
{
    QVariantMap h = SaleFixture::header(qty * price, customerId);
    h.insert(QStringLiteral("sale_date"), date + QStringLiteral(" 10:00:00"));
    h.insert(QStringLiteral("paid"), paid);
    // Only a sale with money in it names an amount and an account to post. A credit sale may
    // therefore pass the till along without the header mentioning it.
    if (paid > 0) {
        h.insert(QStringLiteral("_cash_to_post"), paid);
        h.insert(QStringLiteral("_cash_account_id"), till);
    }
    QString err;
    const QString id = dm().createSale(h, {SaleFixture::line(itemId, qty, price)}, &err);
    if (id.isEmpty())
        qWarning() << "sale:" << err;
    return id;
}

// Reads the sheet at the end of `asOf` in the current branch view and words its money with
// reportMoney, as the page does. Two sheets can then be compared whole, row by row, as texts.
QList<QStringList> sheetRows(const QString& asOf)
{
    const BalanceSheetReads::Figures f =
        BalanceSheetReads::read(dm().database(), BalanceSheetReads::branchViewScope(), asOf);
    return BalanceSheetReads::statementRows(f, [](double v) { return reportMoney(v); });
}

// Takes the amount of the first row with this label. A missing row gives a text that no amount can
// equal, so a compare fails and shows the cause.
QString rowAmount(const QList<QStringList>& rows, const QString& label)
{
    for (const QStringList& r : rows)
        if (r.value(0) == label)
            return r.value(1);
    return QStringLiteral("(no row)");
}

} // namespace

// Every test starts from the small set of books that init writes, reads yesterday's sheet as the
// baseline, writes something dated today, and reads yesterday's sheet again. The session is shared
// by all tests; the ids below are made new for each.
class TestBalanceSheetDated : public QObject
{
    Q_OBJECT

    DashboardSession m_session;
    int m_till = 0;
    int m_item = 0;
    QString m_customer;
    QString m_sale; // yesterday's sale on credit: 4 at 100

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void cleanupTestCase() { m_session.env.reset(); }

    // Runs before each test and before each data row. The order matters: the sale needs the till,
    // the item and the customer, and the stock movements can be dated back only once the sale's id
    // is known.
    void init()
    {
        resetWithoutTrading(m_session);
        QVERIFY(exec(QStringLiteral("DELETE FROM partner_due_payments")));
        m_till = datedTill();
        QVERIFY(m_till > 0);
        QString err;
        // The opening money is dated two days ago, so that it already stands in yesterday's sheet
        // as 5,000 of cash.
        QVERIFY2(dm().linkPaymentToAccount(m_till, 5000, true, QStringLiteral("Opening Balance"),
                                           QStringLiteral("opening funds"), QStringLiteral("Cash"),
                                           QStringLiteral("OPEN-TILL"), QString(), &err, datedText(2)),
                 qPrintable(err));
        // Ten fans at a cost of 50. With four sold, six are left, which is the 300 of goods
        // checked below.
        m_item = stockedItem(QStringLiteral("Fan"), 10, {}, 50);
        QVERIFY(m_item > 0);
        m_customer = dm().addCustomer({{QStringLiteral("name"), QStringLiteral("Karim")},
                                       {QStringLiteral("phone"), QStringLiteral("01711000009")}});
        QVERIFY(!m_customer.isEmpty());
        m_sale = datedSell(datedText(1), m_item, 4, 100, 0, m_till, m_customer);
        QVERIFY(!m_sale.isEmpty());
        // Kept as a shop that entered them on their days: the fans came in two days ago, the
        // sale's four went out yesterday.
        QVERIFY(exec(QStringLiteral("UPDATE stock_movements SET created_at=? WHERE note=?"),
                     {datedText(1) + QStringLiteral(" 10:00:00"), m_sale}));
        // IS NOT also matches movements without a note, which a plain <> would pass over because a
        // comparison with NULL is never true. The sale's own movement carries its id as the note
        // and keeps yesterday's date.
        QVERIFY(exec(QStringLiteral("UPDATE stock_movements SET created_at=? WHERE note IS NOT ? AND item_id=?"),
                     {datedText(2) + QStringLiteral(" 09:00:00"), m_sale, m_item}));
    }

    // What happens today does not change the sheet of yesterday.
    void laterEventsLeaveTheEarlierSheet_data()
    {
        QTest::addColumn<QString>("event");
        QTest::newRow("a sale") << QStringLiteral("sale");
        QTest::newRow("a return off the due") << QStringLiteral("return");
        QTest::newRow("a due collected on the sale") << QStringLiteral("collect");
        QTest::newRow("the customer's due paid") << QStringLiteral("customer");
        QTest::newRow("all of them") << QStringLiteral("all");
    }

    void laterEventsLeaveTheEarlierSheet()
    {
        // Set up before the baseline is read and before any event is written; the check at the end
        // of the test is made against it.
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QFETCH(QString, event);
        const QString yesterday = datedText(1);
        // The baseline is first held against figures worked out by hand. Otherwise two equally
        // wrong sheets would pass the later comparison.
        const QList<QStringList> before = sheetRows(yesterday);
        // By hand: the till's 5,000; 400 owed; 6 fans at 50 in stock; 400 sold at a cost of 200.
        QCOMPARE(rowAmount(before, QStringLiteral("1.1 Cash")), reportMoney(5000));
        QCOMPARE(rowAmount(before, QStringLiteral("1.2 Accounts Receivable")), reportMoney(400));
        QCOMPARE(rowAmount(before, QStringLiteral("1.3 Finished Goods / Main Inventory (at Cost)")), reportMoney(300));
        QCOMPARE(rowAmount(before, QStringLiteral("3.2 Retained Earnings / Net Profit (to date)")), reportMoney(200));

        // The row "all" takes every branch below, in order, on the same books. The return of 100,
        // the 50 and the 60 together stay well under the 400 owed.
        const bool all = event == QLatin1String("all");
        QString err;
        // A sale to nobody by name, 2 at 100 and paid in full: it moves cash, stock and profit but
        // adds nothing to what customers owe.
        if (all || event == QLatin1String("sale"))
            QVERIFY(!datedSell(datedText(0), m_item, 2, 100, 200, m_till, QString()).isEmpty());
        // One of yesterday's four fans comes back at 100 with no money refunded, so the amount
        // goes against what the sale still owes.
        if (all || event == QLatin1String("return")) {
            const QVariantMap h{{QStringLiteral("sale_invoice"), m_sale},
                                {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                                {QStringLiteral("total_amount"), 100},
                                {QStringLiteral("refund_amount"), 0},
                                {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                                {QStringLiteral("account_id"), m_till}};
            QVERIFY2(!dm().createSaleReturn(h, {SaleFixture::returnLine(m_item, 1, 100)}, &err).isEmpty(), qPrintable(err));
        }
        if (all || event == QLatin1String("collect"))
            QVERIFY2(dm().collectSaleDue(m_sale, 50, QStringLiteral("Cash"), &err, 0, m_till), qPrintable(err));
        // Unlike the collection above, this one names the customer rather than a sale, and its day
        // is passed along as today.
        if (all || event == QLatin1String("customer"))
            QVERIFY2(dm().collectCustomerDue(m_customer, 60, QStringLiteral("Cash"), &err, 5, datedText(0), m_till),
                     qPrintable(err));

        // Without this check an event that posted nothing would pass, since yesterday's sheet
        // would be unchanged for the wrong reason.
        const QList<QStringList> today = sheetRows(datedText(0));
        QVERIFY(today != before); // the event is in today's books
        QCOMPARE(sheetRows(yesterday), before);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // An installment sale of yesterday, its first installment (500 of principal and 30 of
    // interest) collected today: yesterday's sheet still owes the 500, and the interest is
    // today's income, not yesterday's.
    void installmentCollectedLaterLeavesTheEarlierSheet()
    {
        const QString yesterday = datedText(1);
        QString err;
        // The terms have to agree with each other: 1200 less 200 down leaves 1000 financed; 36
        // percent a year, flat, over two months is 1000 * 0.36 * 2 / 12 = 60; and 1000 + 60 is the
        // obligation of 1060.
        const QVariantMap terms{{QStringLiteral("customer_id"), m_customer},
                                {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                                {QStringLiteral("sale_total"), 1200},
                                {QStringLiteral("down_payment"), 200},
                                {QStringLiteral("financed_principal"), 1000},
                                {QStringLiteral("interest_method"), QStringLiteral("Flat")},
                                {QStringLiteral("annual_rate"), 36},
                                {QStringLiteral("installment_count"), 2},
                                {QStringLiteral("payment_frequency"), QStringLiteral("Monthly")},
                                {QStringLiteral("total_interest"), 60},
                                {QStringLiteral("total_obligation"), 1060},
                                {QStringLiteral("outstanding"), 1060},
                                {QStringLiteral("amount_paid"), 0},
                                {QStringLiteral("contract_start_date"), yesterday},
                                {QStringLiteral("first_due_date"), datedText(-29)},
                                {QStringLiteral("down_payment_method"), QStringLiteral("Cash")},
                                {QStringLiteral("down_payment_account_id"), m_till},
                                {QStringLiteral("items_json"), QStringLiteral("[]")}};
        // Each installment opens where the one before closed: 1000 to 500, then 500 to 0. Two of
        // 530 make up the 1060, due 30 and 60 days after yesterday's start.
        const auto installment = [](int seq, const QString& due, double opening) {
            return QVariantMap{{QStringLiteral("sequence_no"), seq},         {QStringLiteral("due_date"), due},
                               {QStringLiteral("opening_principal"), opening}, {QStringLiteral("principal_due"), 500},
                               {QStringLiteral("interest_due"), 30},          {QStringLiteral("amount_due"), 530},
                               {QStringLiteral("closing_principal"), opening - 500}};
        };
        const QString contract = dm().createInstallmentContract(
            terms, {installment(1, datedText(-29), 1000), installment(2, datedText(-59), 500)}, &err);
        QVERIFY2(!contract.isEmpty(), qPrintable(err));
        // The header gives the 200 as paid but names no cash to post, unlike datedSell. The method
        // and account of the down payment stand in the contract's terms.
        QVariantMap h = SaleFixture::header(1200, m_customer);
        h.insert(QStringLiteral("sale_date"), yesterday + QStringLiteral(" 11:00:00"));
        h.insert(QStringLiteral("paid"), 200);
        h.insert(QStringLiteral("payment_method"), QStringLiteral("Installment"));
        const QString sale = dm().createSale(h, {SaleFixture::line(m_item, 1, 1200)}, &err);
        QVERIFY2(!sale.isEmpty(), qPrintable(err));
        // Contract and sale are made apart and need both ids to be joined; the contract is
        // confirmed only after that.
        QVERIFY2(dm().linkInstallmentSale(contract, sale, &err), qPrintable(err));
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        QVERIFY2(dm().confirmInstallmentContract(contract, &err), qPrintable(err));
        // The movement is set back to the sale's day before the baseline is read, so that the item
        // has already left yesterday's stock.
        QVERIFY(exec(QStringLiteral("UPDATE stock_movements SET created_at=? WHERE note=?"),
                     {yesterday + QStringLiteral(" 11:00:00"), sale}));

        const QList<QStringList> before = sheetRows(yesterday);
        QVERIFY2(dm().collectInstallmentPayment(contract, 530, QStringLiteral("Cash"), m_till, QStringLiteral("INST-1"),
                                                QString(), &err),
                 qPrintable(err));
        // The sale's paid total takes up the principal only: 200 down and 500 of the installment
        // make 700, while the 30 of interest stays out of it.
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id=?"), {sale}).toDouble(), 700.0);
        QVERIFY(sheetRows(datedText(0)) != before);
        QCOMPARE(sheetRows(yesterday), before);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // The page reads the sheet of its To date, every line as it stood then.
    void pageStandsOnTheToDate()
    {
        const QDate yesterday = QDate::currentDate().addDays(-1);
        const QList<QStringList> before = sheetRows(datedText(1));
        // A second sale on credit, dated today. It lifts what is owed from 400 to 600 today and
        // must leave yesterday's 400 alone.
        QVERIFY(!datedSell(datedText(0), m_item, 2, 100, 0, m_till, m_customer).isEmpty());

        ReportsWidget page;
        ReportsTestAccess::showDays(page, QStringLiteral("balance_sheet"), yesterday.addDays(-30), yesterday);
        // The rows may arrive after showDays has returned, so the test keeps the event loop
        // turning until the page holds a state for the sheet.
        QTRY_VERIFY(page.reportStates.contains(QStringLiteral("balance_sheet")));
        QCOMPARE(page.balanceSheetAsOf, datedText(1));
        QCOMPARE(page.reportStates.value(QStringLiteral("balance_sheet")).rows, before);
        page.renderBalanceSheetCards();
        const QLabel* asOf = page.findChild<QLabel*>(QStringLiteral("balanceSheetAsOf"));
        QVERIFY(asOf);
        // The day is worded with the English locale, so the expected text does not depend on the
        // settings of the machine.
        QVERIFY2(asOf->text().contains(QLocale(QLocale::English).toString(yesterday, QStringLiteral("dd MMM yyyy"))),
                 qPrintable(asOf->text()));
        QVERIFY(!asOf->text().contains(QStringLiteral("today")));
        // Every line, the goods among them, is read as it stood on the day: no note of lines
        // read as they stand today.
        QVERIFY(!page.findChild<QLabel*>(QStringLiteral("balanceSheetTodayOnly")));
        QVERIFY(page.balanceSheetTodayOnly.isEmpty());

        // Today's sheet has the sale's due and names no line apart.
        ReportsTestAccess::showDays(page, QStringLiteral("balance_sheet"), yesterday, QDate::currentDate());
        QCOMPARE(page.balanceSheetAsOf, datedText(0));
        // Yesterday's 400 and the 200 sold today.
        QCOMPARE(rowAmount(page.reportStates.value(QStringLiteral("balance_sheet")).rows,
                           QStringLiteral("1.2 Accounts Receivable")),
                 reportMoney(600));
        QVERIFY(page.balanceSheetTodayOnly.isEmpty());

        // The companion reads the same sheet for the period's last day.
        MobileBridge bridge;
        // The same period as on the page, from 31 days ago to yesterday. Only its last day decides
        // the sheet, as asOfDate shows.
        const QVariantMap sheet = bridge.reportData(QStringLiteral("balance_sheet"), datedText(31), datedText(1));
        QCOMPARE(sheet.value(QStringLiteral("asOfDate")).toString(), datedText(1));
        QVERIFY(sheet.value(QStringLiteral("todayOnly")).toStringList().isEmpty());
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// after it.
ORVANE_TEST_MAIN(TestBalanceSheetDated)
#include "tst_balancesheetdated.moc"
