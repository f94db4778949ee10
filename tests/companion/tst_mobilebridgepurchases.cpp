// Purchases and purchase returns through the companion facade: the payment to the supplier
// checked before anything is written and posted inside the purchase, the number always the
// data layer's own, and the returnable lines of one invoice.

#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "support/testmain.h"
#include "support/openingswatch.h"

#include <QtTest>

using namespace CompanionFixture;

namespace {

// A purchase from SUP1, the supplier init() inserts, with no discount, so subtotal and total are
// equal. What `paid` leaves open is owed: 600 with 200 paid leaves 400. An account id of 0 means
// that no account is named, which suits a purchase on credit.
QVariantMap purchaseHeader(double total, double paid, int accountId)
{
    return {{QStringLiteral("supplier_id"), QStringLiteral("SUP1")},
            {QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
            {QStringLiteral("purchase_date"), QDate::currentDate().toString(Qt::ISODate)},
            {QStringLiteral("subtotal"), total},
            {QStringLiteral("discount"), 0},
            {QStringLiteral("total"), total},
            {QStringLiteral("paid"), paid},
            {QStringLiteral("payment_method"), QStringLiteral("Cash")},
            {QStringLiteral("account_id"), accountId}};
}

// One line of Widgets whose total is worked out from quantity and cost. The caller has to pass a
// header total that agrees: 5 at 100 goes with 500.
QVariantList purchaseLines(int itemId, double qty, double cost)
{
    return {QVariantMap{{QStringLiteral("item_id"), itemId},
                        {QStringLiteral("item_name"), QStringLiteral("Widget")},
                        {QStringLiteral("qty"), qty},
                        {QStringLiteral("unit_cost"), cost},
                        {QStringLiteral("line_total"), qty * cost}}};
}

// Counts across the whole table, which works because each test starts on an empty one.
int purchaseRows()
{
    return count(QStringLiteral("SELECT COUNT(*) FROM purchases"));
}

// `qty` Widgets at `price` sent back against `invoice` (a purchase, or a sale when `sale`),
// `refund` of it paid back in money through `account`: the number, empty when refused.
QString sentBack(MobileBridge& bridge, const QString& invoice, double qty, double price, double refund, int account,
                 bool sale = false)
{
    // The header serves both kinds of return: only the key holding the invoice number changes, and
    // supplier and customer are both filled in. The total is worked out, 1.25 at 200 giving 250,
    // and the account is passed on only when money is paid back.
    const QVariantMap header{{QString::fromLatin1(sale ? "sale_invoice" : "purchase_invoice"), invoice},
                             {QStringLiteral("supplier_id"), QStringLiteral("SUP1")},
                             {QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
                             {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                             {QStringLiteral("return_date"), QDate::currentDate().toString(Qt::ISODate)},
                             {QStringLiteral("total_amount"), qty * price},
                             {QStringLiteral("refund_amount"), refund},
                             {QStringLiteral("refund_method"), QStringLiteral("Cash")},
                             {QStringLiteral("account_id"), refund > 0 ? account : 0}};
    // The product's id is looked up by name, as this free function cannot see the test's members.
    // The price key differs too: a sale return has a unit price, a purchase return a unit cost.
    const QVariantList lines{QVariantMap{{QStringLiteral("item_id"), scalar(QStringLiteral("SELECT id FROM items WHERE name='Widget'"))},
                                         {QStringLiteral("item_name"), QStringLiteral("Widget")},
                                         {QStringLiteral("qty"), qty},
                                         {QString::fromLatin1(sale ? "unit_price" : "unit_cost"), price},
                                         {QStringLiteral("return_amount"), qty * price}}};
    // Both facade calls return the new number, or an empty string with the reason in lastError().
    return sale ? bridge.createSaleReturn(header, lines) : bridge.createPurchaseReturn(header, lines);
}

// What the facade's purchase rows and its Supplier Due report say purchase `id` owes ("-" for
// a purchase the report does not list).
QStringList owedOn(MobileBridge& bridge, const QString& id)
{
    // Both readings start as "-", so a purchase that is not found stays visible as such and is not
    // mistaken for one that owes 0.
    QString row = QStringLiteral("-"), report = QStringLiteral("-");
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    // Today alone is enough as the range, because purchaseHeader() dates each purchase today. The
    // amount is formatted as money so that it can be compared as text with the report's cell.
    for (const QVariant& r : bridge.reportRows(QStringLiteral("purchases"), today, today, 100))
        if (r.toMap().value(QStringLiteral("purchase_id")).toString() == id)
            row = mobileMoney(r.toMap().value(QStringLiteral("due")).toDouble());
    // The report's rows are read by position: cell 1 holds the purchase number and cell 5 what is
    // owed. A change in the report's column order has to be followed here.
    for (const QVariant& r : bridge.reportData(QStringLiteral("supplier_due"), today, today).value(QStringLiteral("rows")).toList())
        if (mobileCell(r, 1) == id)
            report = mobileCell(r, 5);
    return {row, report};
}

} // namespace

// The tests share a starting point set by init(): one supplier, one product without stock and one
// cash account holding 400. Amounts in the tests are chosen against that 400.
class TstMobileBridgePurchases : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name) VALUES ('SUP1','Rahim Traders')")));
        // The product starts at 0, so the units returned or sold in a test are those its own
        // purchases brought in.
        m_item = addStockedItem(QStringLiteral("Widget"), 0);
        m_cash = addAccount(QStringLiteral("Cash"), 3);
        QString error;
        // Puts 400 into the account. This is itself one row in account_transactions, which is why
        // the tests count 1 row before any purchase, or count only rows with a debit.
        QVERIFY2(dm().linkPaymentToAccount(m_cash, 400, true, QStringLiteral("Sell"), QStringLiteral("float"),
                                           QStringLiteral("Cash"), QStringLiteral("F-1"), QStringLiteral("F-1"), &error),
                 qPrintable(error));
    }
    void cleanup() { m_env.reset(); }

    // The account holds 400: a payment of 500 is refused before a number is drawn, so the
    // next purchase still gets the first number.
    void aShortAccountIsRefusedBeforeNumbering()
    {
        MobileBridge bridge;
        // 500 is wanted from an account that holds 400, so the save is refused and the number
        // comes back empty.
        QVERIFY(bridge.createPurchase(purchaseHeader(500, 500, m_cash), purchaseLines(m_item, 5, 100)).isEmpty());
        // Only a fragment of the message is compared, leaving the rest of its wording free.
        QVERIFY(bridge.lastError().contains(QStringLiteral("nsufficient"), Qt::CaseInsensitive));
        QCOMPARE(purchaseRows(), 0);
        // The one row is the opening 400, so no part of the refused payment was posted.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 1);
        // The second purchase is on credit and names no account, so it passes. Its number must end
        // in 00001: if the refused one had drawn a number, this would be 00002. The part before
        // "-PO-" is left open.
        const QString id = bridge.createPurchase(purchaseHeader(500, 0, 0), purchaseLines(m_item, 5, 100));
        QVERIFY2(id.endsWith(QStringLiteral("-PO-00001")), qPrintable(id + bridge.lastError()));
    }

    void aPaidPurchasePostsOnceInsideItsSave()
    {
        MobileBridge bridge;
        QVariantMap header = purchaseHeader(400, 400, m_cash);
        // Keys that would choose the number or post a second payment are the facade's alone.
        header.insert(QStringLiteral("_sync_remote_id"), QStringLiteral("MINE-1"));
        // If this key were passed through, a further 50 would be posted beside the 400. The debit
        // count and the balance below would both show it.
        header.insert(QStringLiteral("_cash_to_post"), 50);
        const QString id = bridge.createPurchase(header, purchaseLines(m_item, 4, 100));
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        QVERIFY(id != QStringLiteral("MINE-1"));
        QCOMPARE(bridge.lastError(), QString());
        // Looks for the posting by account, amount, type and a description that ends with the
        // purchase number in brackets, which ties the money to this purchase.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=? AND debit=400 "
                                      "AND type='Purchase' AND description LIKE ?"),
                       {m_cash, QStringLiteral("%(") + id + QStringLiteral(")")}),
                 1);
        // Counts debits of any type and account, so a second posting that the narrower query
        // misses would be found here.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE debit>0")), 1);
        // 400 held less 400 paid leaves exactly 0: an account may be emptied, just not overdrawn.
        QCOMPARE(dm().getAccountBalance(m_cash), 0.0);
        const QVariantMap details = bridge.purchaseDetails(id);
        QCOMPARE(details.value(QStringLiteral("paid")).toDouble(), 400.0);
        QCOMPARE(details.value(QStringLiteral("lines")).toList().size(), 1);
        QCOMPARE(bridge.purchases().size(), 1);
    }

    void paymentFields_data()
    {
        QTest::addColumn<double>("paid");
        QTest::addColumn<bool>("withAccount");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("message"); // empty: saved
        // A missing account and a disabled method give the same message, so both rows share it.
        const QString select = QStringLiteral("Select an enabled payment method and its payment account.");
        // The two amounts sit on either side of the limit: 0.009 is less than a cent and counts as
        // no payment, while 0.01 is a payment and needs its account.
        QTest::newRow("0.009 needs no account") << 0.009 << false << "Cash" << QString();
        QTest::newRow("0.01 needs an account") << 0.01 << false << "Cash" << select;
        // The account is valid here, so only the disabled method can be the cause of the refusal.
        QTest::newRow("a switched-off method") << 100.0 << true << "Card" << select;
    }
    void paymentFields()
    {
        QFETCH(double, paid);
        QFETCH(bool, withAccount);
        QFETCH(QString, method);
        QFETCH(QString, message);
        // Card is disabled for every row, though only the last one uses it; the Cash rows show
        // that disabling one method leaves another usable.
        dm().setPaymentMethodEnabled(QStringLiteral("Card"), false);
        QVariantMap header = purchaseHeader(100, paid, withAccount ? m_cash : 0);
        // Inserting under an existing key replaces the "Cash" that purchaseHeader() put there.
        header.insert(QStringLiteral("payment_method"), method);
        MobileBridge bridge;
        const QString id = bridge.createPurchase(header, purchaseLines(m_item, 1, 100));
        QCOMPARE(bridge.lastError(), message);
        // Number and message must go together: a number with no message, or a message with no
        // number.
        QCOMPARE(id.isEmpty(), !message.isEmpty());
        // Holds for the saved row as well: the 0.009 is accepted with the purchase but moves no
        // money.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE debit>0")), 0);
    }

    void rightsComeFirst()
    {
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        MobileBridge bridge;
        QVERIFY(bridge.createPurchase(purchaseHeader(100, 0, 0), purchaseLines(m_item, 1, 100)).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to create purchases."));
        // No purchase "P" exists and the header and lines are empty, yet the answer is about the
        // right. The right is therefore checked before the purchase is looked up, and the viewer
        // learns nothing about what exists.
        QVERIFY(!bridge.updatePurchase(QStringLiteral("P"), {}, {}));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to edit purchases."));
        QVERIFY(!bridge.deletePurchase(QStringLiteral("P")));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to delete purchases."));
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        // The return has no lines and names no invoice, so here too the right has to be checked
        // before the content.
        QVERIFY(bridge.createPurchaseReturn({{QStringLiteral("total_amount"), 1}}, {}).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to process purchase returns."));
        QCOMPARE(purchaseRows(), 0);
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    // What a purchase owes is read with its returns off, never below nothing, as every desktop
    // reader and the facade's own summary read it; and the money a return pays back is never
    // more than was paid on its invoice beyond what is still owed on it, whoever asks. P1: 600,
    // 200 paid, 120 sent back: 280 owed. P2: 600 on credit, 120 back with a refund of 120:
    // refused (nothing moves, 600 owed), without the refund 480. P3: 100 paid, 100 back kept
    // as credit: nothing owed, not -100. A sale of 1,000 on credit, 250 back with a refund of
    // 250: refused, without it 750 receivable.
    void duesAndRefundsWithTheReturnsOff()
    {
        // The customer is needed for the sale at the end, which is on credit and so has to be owed
        // by someone.
        QVERIFY(addCustomer(QStringLiteral("C1"), QStringLiteral("Karim"), QStringLiteral("01711000001")));
        MobileBridge bridge;
        // Created before the first purchase and asked again after the steps below, refused ones
        // included, so a failure points to the step that caused it.
        OpeningsCheck::Watch sheet(FixtureBasics::db());
        // The three purchases bring in 5 + 5 + 1 = 11 Widgets, enough for the returns and for the
        // later sale of 5. The payments of 200 and 100 take the account from 400 to 100.
        const QString p1 = bridge.createPurchase(purchaseHeader(600, 200, m_cash), purchaseLines(m_item, 5, 120));
        const QString p2 = bridge.createPurchase(purchaseHeader(600, 0, 0), purchaseLines(m_item, 5, 120));
        const QString p3 = bridge.createPurchase(purchaseHeader(100, 100, m_cash), purchaseLines(m_item, 1, 100));
        QVERIFY2(!p1.isEmpty() && !p2.isEmpty() && !p3.isEmpty(), qPrintable(bridge.lastError()));
        ORVANE_VERIFY_SHEET_STANDS(sheet);

        QVERIFY2(!sentBack(bridge, p1, 1, 120, 0, 0).isEmpty(), qPrintable(bridge.lastError()));
        ORVANE_VERIFY_SHEET_STANDS(sheet);
        // 600 less 200 paid less 120 sent back is 280, and the purchase rows and the report must
        // both say so.
        QCOMPARE(owedOn(bridge, p1), (QStringList{mobileMoney(280), mobileMoney(280)}));

        // Taken before the refused refund, so the checks after it compare with what was there and
        // not with a fixed figure.
        const double till = dm().getAccountBalance(m_cash);
        const int returns = count(QStringLiteral("SELECT COUNT(*) FROM purchase_returns"));
        // Nothing was paid on P2, so nothing can be paid back in money, and the message gives the
        // limit as 0.00. The account could not cover 120 either, but the message shows that the
        // invoice's limit is what refused it.
        QVERIFY(sentBack(bridge, p2, 1, 120, 120, m_cash).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("The refund cannot exceed 0.00, what was paid on invoice %1 beyond "
                                                    "what is still owed on it.")
                                         .arg(p2));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM purchase_returns")), returns);
        QCOMPARE(dm().getAccountBalance(m_cash), till);
        QCOMPARE(owedOn(bridge, p2), (QStringList{mobileMoney(600), mobileMoney(600)}));
        ORVANE_VERIFY_SHEET_STANDS(sheet);
        // The same return goes through without the refund, so the goods were not the obstacle: 600
        // less 120 leaves 480 owed.
        QVERIFY2(!sentBack(bridge, p2, 1, 120, 0, 0).isEmpty(), qPrintable(bridge.lastError()));
        QCOMPARE(owedOn(bridge, p2), (QStringList{mobileMoney(480), mobileMoney(480)}));
        ORVANE_VERIFY_SHEET_STANDS(sheet);

        QVERIFY2(!sentBack(bridge, p3, 1, 100, 0, 0).isEmpty(), qPrintable(bridge.lastError()));
        // The two readers differ on a purchase with nothing owed: the purchase row shows 0, while
        // the Supplier Due report leaves it out, hence the "-".
        QCOMPARE(owedOn(bridge, p3), (QStringList{mobileMoney(0), QStringLiteral("-")}));
        ORVANE_VERIFY_SHEET_STANDS(sheet);
        // P3 adds 0 to the sum. Counted as -100 it would pull the total from 760 down to 660 and
        // hide what is owed on the others.
        QCOMPARE(bridge.reportSummary(QString(), QString()).value(QStringLiteral("supplier_due")).toDouble(), 280.0 + 480.0);

        const QString sale = bridge.createSale(saleHeader(1000, 0, 0, QStringLiteral("C1")), saleLines(m_item, 5, 200));
        QVERIFY2(!sale.isEmpty(), qPrintable(bridge.lastError()));
        ORVANE_VERIFY_SHEET_STANDS(sheet);
        // Read after the sale, so it includes its 1,000 and the checks below can be written as
        // changes against it.
        const double owedToShop = bridge.reportSummary(QString(), QString()).value(QStringLiteral("sales_due")).toDouble();
        // 1.25 units at 200 are the 250 to be refunded. The sale was wholly on credit, so the same
        // limit of 0.00 applies as for a purchase.
        QVERIFY(sentBack(bridge, sale, 1.25, 200, 250, m_cash, true).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("The refund cannot exceed 0.00, what was paid on invoice %1 beyond "
                                                    "what is still owed on it.")
                                         .arg(sale));
        // Still the balance from before P2's refused refund: the credit sale brought in no money
        // and neither refusal took any out.
        QCOMPARE(dm().getAccountBalance(m_cash), till);
        QCOMPARE(bridge.reportSummary(QString(), QString()).value(QStringLiteral("sales_due")).toDouble(), owedToShop);
        ORVANE_VERIFY_SHEET_STANDS(sheet);
        QVERIFY2(!sentBack(bridge, sale, 1.25, 200, 0, 0, true).isEmpty(), qPrintable(bridge.lastError()));
        // Without the refund the return lowers what the customer owes by its full 250.
        QCOMPARE(bridge.reportSummary(QString(), QString()).value(QStringLiteral("sales_due")).toDouble(), owedToShop - 250);
        ORVANE_VERIFY_SHEET_STANDS(sheet);
    }

    // What was sent back is no longer offered; what is left is, never below nothing.
    void returnableLinesOfOneInvoice()
    {
        MobileBridge bridge;
        const QString id = bridge.createPurchase(purchaseHeader(500, 0, 0), purchaseLines(m_item, 5, 100));
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        QVariantList offered = bridge.purchaseReturnableLines(id);
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered.first().toMap().value(QStringLiteral("purchased_qty")).toDouble(), 5.0);
        QCOMPARE(offered.first().toMap().value(QStringLiteral("returnable_qty")).toDouble(), 5.0);

        // Built by hand instead of through sentBack(), without a date, refund method or account: a
        // return that pays nothing back is accepted without them.
        const QVariantMap header{{QStringLiteral("purchase_invoice"), id},
                                 {QStringLiteral("supplier_id"), QStringLiteral("SUP1")},
                                 {QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
                                 {QStringLiteral("total_amount"), 200.0},
                                 {QStringLiteral("refund_amount"), 0.0}};
        const QVariantList lines{QVariantMap{{QStringLiteral("item_id"), m_item},
                                             {QStringLiteral("item_name"), QStringLiteral("Widget")},
                                             {QStringLiteral("qty"), 2.0},
                                             {QStringLiteral("unit_cost"), 100.0},
                                             {QStringLiteral("return_amount"), 200.0}}};
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        const QString returned = bridge.createPurchaseReturn(header, lines);
        QVERIFY2(!returned.isEmpty(), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.purchaseReturnDetails(returned).value(QStringLiteral("lines")).toList().size(), 1);
        QCOMPARE(bridge.purchaseReturns().size(), 1);
        // Asked again after the return, as the lines are a snapshot: 5 bought less 2 sent back
        // leaves 3.
        offered = bridge.purchaseReturnableLines(id);
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered.first().toMap().value(QStringLiteral("already_returned")).toDouble(), 2.0);
        QCOMPARE(offered.first().toMap().value(QStringLiteral("returnable_qty")).toDouble(), 3.0);

        // The second return sends back exactly the 3 that are left. Header and lines are copied
        // from the first, and only the quantity and the amounts change.
        QVariantMap rest = header;
        rest.insert(QStringLiteral("total_amount"), 300.0);
        QVariantList restLines = lines;
        // toMap() gives a copy, so the changed line has to be put back into the list to take
        // effect.
        QVariantMap restLine = restLines.first().toMap();
        restLine.insert(QStringLiteral("qty"), 3.0);
        restLine.insert(QStringLiteral("return_amount"), 300.0);
        restLines[0] = restLine;
        QVERIFY2(!bridge.createPurchaseReturn(rest, restLines).isEmpty(), qPrintable(bridge.lastError()));
        // 5 less 2 less 3 is 0, and a line with nothing left is dropped instead of being offered
        // with 0. The empty message tells this case apart from the unknown invoice below, which
        // also gives an empty list.
        QVERIFY(bridge.purchaseReturnableLines(id).isEmpty());
        QCOMPARE(bridge.lastError(), QString());

        QVERIFY(bridge.purchaseReturnableLines(QStringLiteral("NOPE")).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Purchase invoice not found."));
        // Unknown numbers give an empty map, not an error value; the message belongs to the call
        // made last, here the return's.
        QVERIFY(bridge.purchaseDetails(QStringLiteral("NOPE")).isEmpty());
        QVERIFY(bridge.purchaseReturnDetails(QStringLiteral("NOPE")).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Purchase return not found."));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    void editAndDelete()
    {
        MobileBridge bridge;
        const QString id = bridge.createPurchase(purchaseHeader(300, 0, 0), purchaseLines(m_item, 3, 100));
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        QVariantMap header = purchaseHeader(400, 0, 0);
        // The edit replaces header and lines together: 4 at 100 goes with the new total of 400.
        QVERIFY2(bridge.updatePurchase(id, header, purchaseLines(m_item, 4, 100)), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.lastError(), QString());
        QCOMPARE(scalar(QStringLiteral("SELECT total FROM purchases WHERE purchase_id=?"), {id}).toDouble(), 400.0);
        // A purchase cannot be edited down to no lines at all; the wording of the reason is left
        // open here.
        QVERIFY(!bridge.updatePurchase(id, header, {}));
        QVERIFY(!bridge.lastError().isEmpty());
        // The purchase must still be there and deletable after the refused edit.
        QVERIFY2(bridge.deletePurchase(id), qPrintable(bridge.lastError()));
        QCOMPARE(purchaseRows(), 0);
    }

    // No money moves while All Branches is shown: each money write is refused at its entry,
    // after its right, with the guard's message.
    void moneyWritesNeedTheirBranch_data()
    {
        // The number selects the case in the switch of the test below, so rows and cases have to
        // be kept in step. "purchase delete", 7, is the one handled by the default branch.
        QTest::addColumn<int>("call");
        QTest::newRow("purchase") << 0;
        QTest::newRow("sale") << 1;
        QTest::newRow("sale return") << 2;
        QTest::newRow("purchase return") << 3;
        QTest::newRow("job") << 4;
        QTest::newRow("quotation") << 5;
        QTest::newRow("quotation to sale") << 6;
        QTest::newRow("purchase delete") << 7;
    }
    void moneyWritesNeedTheirBranch()
    {
        QFETCH(int, call);
        // Counted before the mode is switched, so the opening 400 is part of the baseline.
        const int writesBefore = count(QStringLiteral("SELECT COUNT(*) FROM account_transactions"));
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        MobileBridge bridge;
        // A bare header shared by the returns and the quotation calls. It lacks an invoice and
        // other fields, which does not matter: the branch guard has to answer before the content
        // is looked at.
        const QVariantMap money{{QStringLiteral("total_amount"), 100}, {QStringLiteral("paid"), 100},
                                {QStringLiteral("account_id"), m_cash}};
        bool refused = false;
        // Most calls return a number or id, so empty means refused; deletePurchase() returns a
        // bool, which is why it is negated. "Q-1" and "P-1" do not exist, and the guard's message
        // shows that they were not looked up first.
        switch (call) {
        case 0: refused = bridge.createPurchase(purchaseHeader(100, 100, m_cash), purchaseLines(m_item, 1, 100)).isEmpty(); break;
        case 1: refused = bridge.createSale(saleHeader(100, 100, m_cash), saleLines(m_item, 1, 100)).isEmpty(); break;
        case 2: refused = bridge.createSaleReturn(money, {}).isEmpty(); break;
        case 3: refused = bridge.createPurchaseReturn(money, {}).isEmpty(); break;
        case 4: refused = bridge.addJob({{QStringLiteral("paid_amount"), 100}, {QStringLiteral("account_id"), m_cash}}).isEmpty(); break;
        case 5: refused = bridge.saveQuotation(QString(), money, saleLines(m_item, 1, 100)).isEmpty(); break;
        case 6: refused = bridge.convertQuotationToSale(QStringLiteral("Q-1"), money).isEmpty(); break;
        default: refused = !bridge.deletePurchase(QStringLiteral("P-1")); break;
        }
        // The mode belongs to a shared instance, and a failed check leaves the function at once.
        // Switching it off before the checks keeps a failure from leaving it on. The bridge still
        // holds its message afterwards.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        QVERIFY(refused);
        QCOMPARE(bridge.lastError(), QStringLiteral("Select an authorized branch before making financial changes."));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), writesBefore);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    // Product and account ids are set by init() for each test and are valid only in that test's
    // database.
    int m_item = 0;
    int m_cash = 0;
};

// Supplies the main function, with the moc output included below it, as the test class has no
// header of its own.
ORVANE_TEST_MAIN(TstMobileBridgePurchases)
#include "tst_mobilebridgepurchases.moc"
