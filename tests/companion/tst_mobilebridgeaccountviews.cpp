// The companion facade's account statements: the category of an account type, the balance
// sheet and trial balance built from the accounts' balances, the ledger with its running
// balance and cash-flow summary, and the payments with the account each went to.

#include "companion/mobilebridge.h"
#include "data/branches/branchcontext.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "support/testmain.h"

#include <QtTest>

using namespace CompanionFixture;

namespace {

// The type is written by a direct UPDATE once the account exists, so a test can give an account
// whatever type text it needs. The account goes to branch 3, the branch post() writes its entries
// to, and the returned id is what post() and the bridge calls take.
int typedAccount(const QString& name, const QString& type)
{
    const int id = addAccount(name, 3);
    exec(QStringLiteral("UPDATE accounts SET account_type=? WHERE id=?"), {type, id});
    return id;
}

// Writes a ledger entry straight into the table, past the bridge, so a test chooses the exact time
// and side. Credit raises an account's balance and debit lowers it: a debit of 50 on an empty Cash
// account leaves -50. The type doubles as the description, and the result of exec() is returned so
// that the caller can verify it.
bool post(int accountId, double debit, double credit, const QString& type, const QString& when)
{
    return exec(QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, type, description, "
                               "debit, credit, branch_id) VALUES (?,?,?,?,?,?,3)"),
                {accountId, when, type, type, debit, credit});
}

// Gives the first row with this name, or an empty map when there is none. Reading a number from an
// empty map gives 0, so an expected 0 alone does not prove that the row exists; pair it with a
// nonzero value of the same row, as the Cash checks do.
QVariantMap rowNamed(const QVariantList& rows, const QString& name)
{
    for (const QVariant& row : rows) {
        if (row.toMap().value(QStringLiteral("name")).toString() == name)
            return row.toMap();
    }
    return {};
}

} // namespace

// Tests put accounts, entries, sales and purchases in by SQL, then read them back through
// accountModuleRows(), whose first argument picks the view and whose others narrow it by search
// text, dates, account, type and row limit. Trial balance, balance sheet and ledger put a summary
// in the first row, so their expected sizes are one above the listed entries; the payments view
// has no such row. A fresh environment is built for every test, so no balance carries over.
class TstMobileBridgeAccountViews : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before every test function and again for every data row. A failed QVERIFY
    // here keeps the test function from running, so no test works on a half-opened set of
    // branches.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
    }
    // The bridges are locals of the test functions, so they are already destroyed when the
    // environment goes.
    void cleanup() { m_env.reset(); }

    void theClassificationTable_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("category");
        QTest::newRow("payable") << QStringLiteral("Accounts Payable") << QStringLiteral("Liability");
        QTest::newRow("capital") << QStringLiteral("Owner Capital") << QStringLiteral("Equity");
        QTest::newRow("sales return") << QStringLiteral("Sales Return") << QStringLiteral("Revenue");
        QTest::newRow("purchase") << QStringLiteral("Purchase") << QStringLiteral("Expense");
        QTest::newRow("bank") << QStringLiteral("Bank") << QStringLiteral("Asset");
        QTest::newRow("current") << QStringLiteral("Current") << QStringLiteral("Asset");
        QTest::newRow("asset") << QStringLiteral("Asset") << QStringLiteral("Asset");
        // This type holds words of two categories. "Sales Return" above is Revenue, so "Credit"
        // has to win over "Sales" here; testing the revenue words first would turn this row into
        // Revenue.
        QTest::newRow("credit sales") << QStringLiteral("Credit Sales") << QStringLiteral("Liability");
        // The same kind of overlap: "Capital" has to win over "Expense", so the equity test must
        // come before the expense test.
        QTest::newRow("capital expense") << QStringLiteral("Capital Expense") << QStringLiteral("Equity");
        // All capitals, so the match must ignore case.
        QTest::newRow("loan") << QStringLiteral("LOAN") << QStringLiteral("Liability");
        QTest::newRow("income") << QStringLiteral("Income") << QStringLiteral("Revenue");
        // A type that matches nothing falls back to Asset, and so does no type at all.
        QTest::newRow("empty") << QString() << QStringLiteral("Asset");
    }
    void theClassificationTable()
    {
        QFETCH(QString, type);
        QFETCH(QString, category);
        QCOMPARE(MobileBridge::accountCategory(type), category);
    }

    // An asset at -50 is a credit, a liability at 80 a credit, an expense at 20 a debit; the
    // sums differ, so the calculated equity row evens the totals.
    void trialBalanceTotalsAreEqual()
    {
        const int cash = typedAccount(QStringLiteral("Cash"), QStringLiteral("Asset"));
        const int loan = typedAccount(QStringLiteral("Loan"), QStringLiteral("Liability"));
        const int rent = typedAccount(QStringLiteral("Rent"), QStringLiteral("Expense"));
        QVERIFY(post(cash, 50, 0, QStringLiteral("Withdrawal"), QStringLiteral("2026-01-02 10:00:00")));
        QVERIFY(post(loan, 0, 80, QStringLiteral("Loan Received"), QStringLiteral("2026-01-02 10:00:00")));
        // A credit gives the expense account a balance of +20. The trial balance shows a positive
        // expense or asset on the debit side and a positive liability on the credit side, so this
        // 20 is expected under debit.
        QVERIFY(post(rent, 0, 20, QStringLiteral("Deposit"), QStringLiteral("2026-01-02 10:00:00")));
        MobileBridge bridge;
        // The blanks and the capital letter are deliberate: a view name is accepted whatever its
        // case and surrounding spaces.
        const QVariantList rows = bridge.accountModuleRows(QStringLiteral(" Trial "));
        // Five rows are the totals, the three accounts and the calculated equity row at the end.
        QCOMPARE(rows.size(), 5);
        const QVariantMap totals = rows.first().toMap();
        QVERIFY(totals.value(QStringLiteral("is_summary")).toBool());
        QCOMPARE(totals.value(QStringLiteral("debit")).toDouble(), totals.value(QStringLiteral("credit")).toDouble());
        // Credits are 50 for Cash and 80 for Loan, together 130. Debits are 20 for Rent plus the
        // 110 of the equity row, also 130.
        QCOMPARE(totals.value(QStringLiteral("debit")).toDouble(), 130.0);
        const QVariantMap cashRow = rowNamed(rows, QStringLiteral("Cash"));
        // A negative asset moves to the other column as a positive 50; it is not shown as a debit
        // of -50.
        QCOMPARE(cashRow.value(QStringLiteral("debit")).toDouble(), 0.0);
        QCOMPARE(cashRow.value(QStringLiteral("credit")).toDouble(), 50.0);
        QCOMPARE(rowNamed(rows, QStringLiteral("Loan")).value(QStringLiteral("credit")).toDouble(), 80.0);
        QCOMPARE(rowNamed(rows, QStringLiteral("Rent")).value(QStringLiteral("debit")).toDouble(), 20.0);
        const QVariantMap equity = rows.last().toMap();
        QCOMPARE(equity.value(QStringLiteral("name")).toString(), QStringLiteral("Owner's Equity (Net Worth \u2014 calculated)"));
        // The accounts alone give debit 20 and credit 130, so the missing 110 goes on the debit
        // side.
        QCOMPARE(equity.value(QStringLiteral("debit")).toDouble(), 110.0);

        const QVariantList sheet = bridge.accountModuleRows(QStringLiteral("balance"));
        const QVariantMap sheetTotals = sheet.first().toMap();
        // On the sheet the overdrawn asset keeps its sign, unlike in the trial balance, so net
        // worth is -50 - 80 = -130.
        QCOMPARE(sheetTotals.value(QStringLiteral("assets")).toDouble(), -50.0);
        QCOMPARE(sheetTotals.value(QStringLiteral("liabilities")).toDouble(), 80.0);
        QCOMPARE(sheetTotals.value(QStringLiteral("net_worth")).toDouble(), -130.0);
        QCOMPARE(sheet.size(), 3); // the expense account is not on the sheet
    }

    void aTrialBalanceWithinTheSlackHasNoEquityRow_data()
    {
        QTest::addColumn<double>("gap");
        QTest::addColumn<int>("rows");
        // A difference of 0.004 is ignored, leaving the totals and two account rows. From 0.005 on
        // the equity row is added as a fourth, so these two rows pin both sides of the limit.
        QTest::newRow("0.004") << 0.004 << 3;
        QTest::newRow("0.005") << 0.005 << 4;
    }
    void aTrialBalanceWithinTheSlackHasNoEquityRow()
    {
        QFETCH(double, gap);
        QFETCH(int, rows);
        const int cash = typedAccount(QStringLiteral("Cash"), QStringLiteral("Asset"));
        const int loan = typedAccount(QStringLiteral("Loan"), QStringLiteral("Liability"));
        // The stored balance is set directly, with no entry behind it, which is the simplest way
        // to give two accounts an exact gap.
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET balance=? WHERE id=?"), {100.0 + gap, cash}));
        QVERIFY(exec(QStringLiteral("UPDATE accounts SET balance=100 WHERE id=?"), {loan}));
        MobileBridge bridge;
        const QVariantList trial = bridge.accountModuleRows(QStringLiteral("trial"));
        QCOMPARE(trial.size(), rows);
        const QVariantMap totals = trial.first().toMap();
        // QCOMPARE on doubles tolerates only about one part in 10^12, so 100.004 against 100 would
        // fail. The totals must therefore be evened out even when the gap is too small for an
        // equity row.
        QCOMPARE(totals.value(QStringLiteral("debit")).toDouble(), totals.value(QStringLiteral("credit")).toDouble());
    }

    // A shop with only revenue and expense accounts still shows what its customers owe.
    void aSheetWithoutSheetAccountsShowsTheReceivable()
    {
        // An income account has no place on the balance sheet, so nothing but the receivable can
        // fill it.
        typedAccount(QStringLiteral("Sales"), QStringLiteral("Income"));
        QVERIFY(addCustomer(QStringLiteral("C1"), QStringLiteral("Karim"), QStringLiteral("01711000000")));
        // The sale is 300 with 100 paid, so the customer still owes money.
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_id, branch_id, total, paid) "
                                    "VALUES ('S-1','C1',3,300,100)")));
        MobileBridge bridge;
        const QVariantList sheet = bridge.accountModuleRows(QStringLiteral("balance"));
        QCOMPARE(sheet.size(), 2);
        const QVariantMap receivable = sheet.last().toMap();
        // The receivable comes from sales and is no stored account, so it carries the id -1, which
        // a real account id cannot be confused with.
        QCOMPARE(receivable.value(QStringLiteral("id")).toInt(), -1);
        QCOMPARE(receivable.value(QStringLiteral("name")).toString(), QStringLiteral("Customer Receivable"));
        // With no other asset on the sheet, the asset total must be the receivable itself.
        QCOMPARE(receivable.value(QStringLiteral("balance")).toDouble(),
                 sheet.first().toMap().value(QStringLiteral("assets")).toDouble());
        QVERIFY(receivable.value(QStringLiteral("balance")).toDouble() > 0);
        // An unknown view name gives an empty list, without even a summary row.
        QVERIFY(bridge.accountModuleRows(QStringLiteral("nothing")).isEmpty());
    }

    // Closing = opening + net cash flow, the net the sum of the three classes; a type filter
    // still opens on every type before From.
    void theLedgerClosesOnItsOpeningAndFlows()
    {
        const int cash = typedAccount(QStringLiteral("Cash"), QStringLiteral("Asset"));
        // Dated before From, so it is not listed and counts only as the opening balance of 1000.
        QVERIFY(post(cash, 0, 1000, QStringLiteral("Opening Balance"), QStringLiteral("2026-01-01 08:00:00")));
        QVERIFY(post(cash, 0, 300, QStringLiteral("Sell"), QStringLiteral("2026-02-01 10:00:00")));
        QVERIFY(post(cash, 200, 0, QStringLiteral("Fixed Asset Purchase"), QStringLiteral("2026-02-02 10:00:00")));
        QVERIFY(post(cash, 50, 0, QStringLiteral("Expense"), QStringLiteral("2026-02-03 10:00:00")));
        // One minute before the end of the To day: the range must cover the whole last day. The
        // deposit at the next midnight is the first entry outside it and would add 999 if the end
        // were taken too far.
        QVERIFY(post(cash, 0, 400, QStringLiteral("Loan Received"), QStringLiteral("2026-02-28 23:59:00")));
        QVERIFY(post(cash, 0, 999, QStringLiteral("Deposit"), QStringLiteral("2026-03-01 00:00:00")));
        MobileBridge bridge;
        const QVariantList rows = bridge.accountModuleRows(QStringLiteral("ledger"), QString(),
                                                           QStringLiteral("2026-02-01"), QStringLiteral("2026-02-28"));
        QCOMPARE(rows.size(), 5);
        const QVariantMap s = rows.first().toMap();
        QCOMPARE(s.value(QStringLiteral("name")).toString(), QStringLiteral("Ledger Summary"));
        QCOMPARE(s.value(QStringLiteral("opening_balance")).toDouble(), 1000.0);
        // Sell 300 in less Expense 50 out gives 250. The asset purchase is investing and the loan
        // is financing, so the net flow is 250 - 200 + 400 = 450.
        QCOMPARE(s.value(QStringLiteral("operating_net")).toDouble(), 250.0);
        QCOMPARE(s.value(QStringLiteral("investing_out")).toDouble(), 200.0);
        QCOMPARE(s.value(QStringLiteral("financing_in")).toDouble(), 400.0);
        QCOMPARE(s.value(QStringLiteral("net_cash_flow")).toDouble(), 450.0);
        QCOMPARE(s.value(QStringLiteral("closing_balance")).toDouble(),
                 s.value(QStringLiteral("opening_balance")).toDouble() + s.value(QStringLiteral("net_cash_flow")).toDouble());
        QCOMPARE(s.value(QStringLiteral("net_cash_flow")).toDouble(),
                 s.value(QStringLiteral("operating_net")).toDouble() + s.value(QStringLiteral("investing_net")).toDouble()
                     + s.value(QStringLiteral("financing_net")).toDouble());
        // Newest first, each with its running balance.
        QCOMPARE(rows.at(1).toMap().value(QStringLiteral("type")).toString(), QStringLiteral("Loan Received"));
        // The running balance is built from oldest to newest although the rows are listed the
        // other way round: 1000 + 300 - 200 - 50 + 400 = 1450 at the top, and 1000 + 300 = 1300 in
        // the last row.
        QCOMPARE(rows.at(1).toMap().value(QStringLiteral("running_balance")).toDouble(), 1450.0);
        QCOMPARE(rows.last().toMap().value(QStringLiteral("running_balance")).toDouble(), 1300.0);

        const QVariantList typed = bridge.accountModuleRows(QStringLiteral("ledger"), QString(),
                                                            QStringLiteral("2026-02-01"), QStringLiteral("2026-02-28"),
                                                            cash, QStringLiteral("Expense"));
        QCOMPARE(typed.size(), 2);
        // No Expense was posted before From, so an opening filtered by type would be 0. The full
        // 1000 is kept, and the closing counts just the listed 50: 1000 - 50 = 950.
        QCOMPARE(typed.first().toMap().value(QStringLiteral("opening_balance")).toDouble(), 1000.0);
        QCOMPARE(typed.first().toMap().value(QStringLiteral("closing_balance")).toDouble(), 950.0);

        // The All Branches view names each entry's account with its branch.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        const QVariantList everywhere = bridge.accountModuleRows(QStringLiteral("ledger"), QString(),
                                                                 QStringLiteral("2026-02-01"),
                                                                 QStringLiteral("2026-02-28"));
        QCOMPARE(everywhere.size(), 5);
        QCOMPARE(everywhere.at(1).toMap().value(QStringLiteral("account_name")).toString(),
                 QStringLiteral("Cash \u2013 South"));
        // The mode lives in a shared instance, so it must be switched back before the next read,
        // which is meant for one branch.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));

        // Without dates the summary comes alone with a closing of 0, although Cash has six
        // entries.
        const QVariantList empty = bridge.accountModuleRows(QStringLiteral("ledger"));
        QCOMPARE(empty.size(), 1);
        QCOMPARE(empty.first().toMap().value(QStringLiteral("closing_balance")).toDouble(), 0.0);
    }

    void paymentsShowTheirAccounts()
    {
        const int cash = typedAccount(QStringLiteral("Cash"), QStringLiteral("Asset"));
        // Both sales are inserted as paid but with no account entry, so whatever account a row
        // shows can come only from the link made below.
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, sale_date, customer_name, branch_id, total, paid) "
                                    "VALUES ('S-1','2026-02-01','Karim',3,100,100), ('S-2','2026-02-02','Rina',3,50,50)")));
        // The invoice number is left blank, so the row must fall back to the purchase id; it is
        // looked up as P-1 below.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, invoice_no, purchase_date, supplier_name, "
                                    "branch_id, total, paid) VALUES ('P-1','', '2026-02-03','Rahim',3,70,70)")));
        MobileBridge bridge;
        QVERIFY2(bridge.linkPaymentAccount(cash, 100, QStringLiteral("Sale"), QStringLiteral("S-1"),
                                           QStringLiteral("Karim")),
                 qPrintable(bridge.lastError()));
        const QVariantList rows = bridge.accountModuleRows(QStringLiteral("payments"));
        QCOMPARE(rows.size(), 3);
        QVariantMap s1;
        QVariantMap s2;
        QVariantMap p1;
        // The rows are picked out by reference, so the test does not depend on their order.
        for (const QVariant& v : rows) {
            const QVariantMap row = v.toMap();
            if (row.value(QStringLiteral("invoice_ref")) == QStringLiteral("S-1"))
                s1 = row;
            else if (row.value(QStringLiteral("invoice_ref")) == QStringLiteral("S-2"))
                s2 = row;
            else if (row.value(QStringLiteral("invoice_ref")) == QStringLiteral("P-1"))
                p1 = row;
        }
        QCOMPARE(s1.value(QStringLiteral("payment_type")).toString(), QStringLiteral("Sale"));
        QCOMPARE(s1.value(QStringLiteral("account_id")).toInt(), cash);
        QVERIFY(s1.value(QStringLiteral("account_name")).toString().contains(QStringLiteral("Cash")));
        // S-2 was never linked, so it must still be listed, with account 0 and no name.
        QCOMPARE(s2.value(QStringLiteral("account_id")).toInt(), 0);
        QCOMPARE(s2.value(QStringLiteral("account_name")).toString(), QString());
        QCOMPARE(p1.value(QStringLiteral("payment_type")).toString(), QStringLiteral("Purchase"));
        QCOMPARE(p1.value(QStringLiteral("amount")).toDouble(), 70.0);
        // The search text reaches the customer's name, which here matches one sale of the three
        // payments.
        QCOMPARE(bridge.accountModuleRows(QStringLiteral("payments"), QStringLiteral("Rina")).size(), 1);
        // The last argument limits the number of rows; the values before it filter nothing.
        QCOMPARE(bridge.accountModuleRows(QStringLiteral("payments"), QString(), {}, {}, 0, {}, 1).size(), 1);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstMobileBridgeAccountViews)
#include "tst_mobilebridgeaccountviews.moc"
