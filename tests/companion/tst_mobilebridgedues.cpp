// Due collection through the companion facade: the checks in the order a screen meets
// them, each refusal writing nothing, and the due and its account entry written together.

#include "auth/rolemanager.h"
#include "core/money.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "support/testmain.h"

#include <QDate>
#include <QtTest>

using namespace CompanionFixture;

namespace {

// Adds the row counts of both tables in one query, so a refusal that left a row in either one
// shows as non-zero. The refusal tests expect exactly 0, which relies on the fixture writing to
// neither table. It counts rows only: a raised paid column on a sale or purchase does not show
// here, so some tests read the due or the paid total again as well.
int writesSoFar()
{
    return count(QStringLiteral("SELECT (SELECT COUNT(*) FROM account_transactions) + "
                                "(SELECT COUNT(*) FROM partner_due_payments)"));
}

// The ISO form, yyyy-MM-dd, is the one normalizedPaymentDate returns, so this can serve both as an
// input and as an expected result.
QString today()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

} // namespace

// Qt Test runs init and cleanup around each test function and each data row, so a case never sees
// the rows of another and the order of the functions does not matter. The tests call a collect
// method on a local MobileBridge, check the returned map, then read the tables directly to see
// what was really written.
class TstMobileBridgeDues : public QObject
{
    Q_OBJECT

private slots:
    // Builds the state the amounts below are counted from: customer C1 owes 1000 through sale S-1
    // in branch 3, with one open and one closed account. A QVERIFY that fails here makes Qt Test
    // skip the test function, so no case runs on a half-built fixture.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        QVERIFY(addCustomer(QStringLiteral("C1"), QStringLiteral("Karim"), QStringLiteral("017")));
        QVERIFY(addSale(QStringLiteral("S-1"), 3, 1000));
        // addSale is given no customer, so this update is what ties the sale to C1 and makes its
        // 1000 count in getCustomerDue. Plain SQL also keeps the set-up from adding account
        // entries that writesSoFar would count.
        QVERIFY(exec(QStringLiteral("UPDATE sales SET customer_id='C1', customer_name='Karim' WHERE sale_id='S-1'")));
        m_cash = addAccount(QStringLiteral("Cash"), 3);
        m_closed = addAccount(QStringLiteral("Old till"), 3, true);
        // The expected results depend on this 1000: collecting 300 must leave 700, and 1000.01
        // must be too much. Checking it here makes a change in the fixture fail at its source.
        QCOMPARE(dm().getCustomerDue(QStringLiteral("C1")), 1000.0);
    }
    // Destroys the environment before the next init builds another. Without this, the assignment
    // in init would construct the new environment while the old one was still alive, because
    // make_unique runs before the old pointer is released.
    void cleanup() { m_env.reset(); }

    // An empty expected value means the date is refused. The accepted fixed date must not lie
    // after the current date, since later days are refused, as the last row shows.
    void paymentDates_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("expected");
        QTest::newRow("blank is today") << QStringLiteral("  ") << today();
        QTest::newRow("iso date") << QStringLiteral("2026-01-05") << QStringLiteral("2026-01-05");
        QTest::newRow("trimmed") << QStringLiteral(" 2026-01-05 ") << QStringLiteral("2026-01-05");
        QTest::newRow("one-digit month") << QStringLiteral("2026-1-05") << QString();
        QTest::newRow("day first") << QStringLiteral("05/01/2026") << QString();
        QTest::newRow("with a time") << QStringLiteral("2026-01-05 10:00") << QString();
        // Right in shape but not in the calendar: the check has to build a real date, and matching
        // the digits is not enough.
        QTest::newRow("no such day") << QStringLiteral("2026-02-30") << QString();
        // Computed from the clock, so it stays exactly one day ahead whenever the test runs.
        QTest::newRow("tomorrow") << QDate::currentDate().addDays(1).toString(Qt::ISODate) << QString();
    }
    // The normalizer is static and needs no bridge. A null and an empty QString compare equal, so
    // the refused rows accept either one.
    void paymentDates()
    {
        QFETCH(QString, given);
        QFETCH(QString, expected);
        QCOMPARE(MobileBridge::normalizedPaymentDate(given), expected);
    }

    void customerCollectionPostsWithTheDue()
    {
        MobileBridge bridge;
        // The blank date is accepted here, in line with the "blank is today" row above.
        const QVariantMap result =
            bridge.collectCustomerDue(QStringLiteral("C1"), 300, QStringLiteral("Cash"), m_cash, QString());
        // Compared before the other values so that a failure prints the refusal text. A key that
        // is absent gives an invalid QVariant, which reads as an empty string.
        QCOMPARE(result.value(QStringLiteral("error")).toString(), QString());
        // QVariantMap keeps its keys sorted, so the expected list has to be alphabetical.
        // Comparing the whole list also proves that no error key came along with the success.
        QCOMPARE(result.keys(),
                 (QStringList{QStringLiteral("accountLinked"), QStringLiteral("collected"), QStringLiteral("due")}));
        QVERIFY(result.value(QStringLiteral("collected")).toBool());
        QVERIFY(result.value(QStringLiteral("accountLinked")).toBool());
        QCOMPARE(result.value(QStringLiteral("due")).toDouble(), 700.0);
        // The plain count and the filtered count work together: one entry exists, and it is the
        // right one. Money in is a credit, and the LIKE leaves open what follows C1-DUE in the
        // reference.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=? AND credit=300 "
                                      "AND type='Sell' AND reference LIKE 'C1-DUE%' AND description=?"),
                       {m_cash, QStringLiteral("Customer due collection — Karim")}),
                 1);
    }

    // Several rows break two rules at once, and the message tells which check ran first. Together
    // they fix the order: the right, the date, then customer, amount and account id under one
    // shared message, then the method, and last whether the account is active. Moving a check in
    // the facade changes the message of such a row.
    void customerRefusalsInOrder_data()
    {
        QTest::addColumn<bool>("allowed");
        QTest::addColumn<QString>("customer");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("account"); // 1: the open account, 2: the closed one, 0: none
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("message");
        const QString bad = QStringLiteral("Enter a valid amount and select a payment account.");
        const QString cash = QStringLiteral("Cash");
        QTest::newRow("right before the date") << false << "C1" << 300.0 << cash << 1 << "bad"
                                               << "You do not have permission to collect payments.";
        // Both the zero amount and the day-first date are wrong; the date is the one reported.
        QTest::newRow("date before the amount") << true << "C1" << 0.0 << cash << 1 << "05/01/2026"
                                                << "Enter a valid payment date.";
        QTest::newRow("future date") << true << "C1" << 300.0 << cash << 1
                                     << QDate::currentDate().addDays(1).toString(Qt::ISODate)
                                     << "Enter a valid payment date.";
        QTest::newRow("no customer") << true << " " << 300.0 << cash << 1 << "" << bad;
        QTest::newRow("zero") << true << "C1" << 0.0 << cash << 1 << "" << bad;
        QTest::newRow("negative") << true << "C1" << -5.0 << cash << 1 << "" << bad;
        // With 1000 owed, 1000.01 is refused, while 1000.005 gets past this check in
        // amountWithinTheTolerancePasses. The tolerance therefore ends somewhere between those two
        // amounts.
        QTest::newRow("above the due by 0.01") << true << "C1" << 1000.01 << cash << 1 << "" << bad;
        QTest::newRow("amount before the method") << true << "C1" << 0.0 << "Bitcoin" << 1 << "" << bad;
        QTest::newRow("no account") << true << "C1" << 300.0 << cash << 0 << "" << bad;
        // The account is the closed one and the method is unknown. The method is reported, so it
        // is checked before the account is looked at.
        QTest::newRow("method before the account") << true << "C1" << 300.0 << "Bitcoin" << 2 << ""
                                                   << "Select an enabled payment method.";
        QTest::newRow("closed account") << true << "C1" << 300.0 << cash << 2 << ""
                                        << "Select an active payment account.";
    }
    void customerRefusalsInOrder()
    {
        QFETCH(bool, allowed);
        QFETCH(QString, customer);
        QFETCH(double, amount);
        QFETCH(QString, method);
        QFETCH(int, account);
        QFETCH(QString, date);
        QFETCH(QString, message);
        // The sign-in replaces the fixture's session before the collection is tried. The check on
        // sales.create proves that the viewer really lacks the right, so the row tests what its
        // name says.
        if (!allowed) {
            signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
            QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("sales.create")));
        }
        MobileBridge bridge;
        // Qt Test runs the _data function before init, when the account ids are not yet set. The
        // rows therefore carry 0, 1 or 2, and the real id is chosen here.
        const int accountId = account == 1 ? m_cash : account == 2 ? m_closed : 0;
        const QVariantMap result = bridge.collectCustomerDue(customer, amount, method, accountId, date);
        // Comparing the whole map means a refusal returns the error and nothing else. The two
        // checks after it show that no row was added and that the full 1000 is still owed.
        QCOMPARE(result, (QVariantMap{{QStringLiteral("error"), message}}));
        QCOMPARE(writesSoFar(), 0);
        QCOMPARE(dm().getCustomerDue(QStringLiteral("C1")), 1000.0);
    }

    // A due a hair above the amount the screen shows still passes; the data layer settles it.
    void amountWithinTheTolerancePasses()
    {
        MobileBridge bridge;
        const QVariantMap result =
            bridge.collectCustomerDue(QStringLiteral("C1"), 1000.005, QStringLiteral("Cash"), m_cash, today());
        // Rules out the amount refusal only. 1000.005 is half a cent above the 1000 owed, and
        // whatever the data layer then answers is left open.
        QVERIFY(result.value(QStringLiteral("error")).toString() != QStringLiteral(
                    "Enter a valid amount and select a payment account."));
    }

    // The reply holds the sale as it stands after the payment, so its paid value must already
    // include the 400.
    void saleCollectionReturnsTheSaleAgain()
    {
        MobileBridge bridge;
        const QVariantMap result =
            bridge.collectSaleDue(QStringLiteral("S-1"), 400, QStringLiteral("Cash"), m_cash, QStringLiteral("2026-01-05"));
        QCOMPARE(result.value(QStringLiteral("error")).toString(), QString());
        QVERIFY(result.value(QStringLiteral("collected")).toBool());
        QVERIFY(result.value(QStringLiteral("accountLinked")).toBool());
        QCOMPARE(result.value(QStringLiteral("sale")).toMap().value(QStringLiteral("paid")).toDouble(), 400.0);
        // The entry must carry the payment date that was passed in, not the moment of the call.
        // LIKE is used so that a time may follow the date.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE credit=400 AND "
                                      "reference LIKE 'S-1-DUE%' AND transaction_time LIKE '2026-01-05%'")),
                 1);
        // An unknown sale gets the same message as a bad amount. The date argument is left out
        // here and takes its default.
        QCOMPARE(bridge.collectSaleDue(QStringLiteral("NOPE"), 10, QStringLiteral("Cash"), m_cash).value(
                     QStringLiteral("error")),
                 QVariant(QStringLiteral("Enter a valid amount and select a payment account.")));
    }

    // Money going out: only the five supplier methods, and never more than the account holds.
    void supplierPaymentChecksMethodAndBalance()
    {
        // Set up with plain SQL: a purchase of 800 with nothing paid, so the supplier is owed 800
        // and no account entry exists yet.
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name) VALUES ('SUP1','Rahim Traders')")));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, supplier_name, total, paid, "
                                    "branch_id) VALUES ('P-1','SUP1','Rahim Traders',800,0,3)")));
        QCOMPARE(dm().getSupplierDue(QStringLiteral("SUP1")), 800.0);
        MobileBridge bridge;
        // The account is still empty, yet the answer is about the method, so the method check
        // comes before the balance check.
        QCOMPARE(bridge.collectSupplierDue(QStringLiteral("SUP1"), 100, QStringLiteral("Cheque"), m_cash)
                     .value(QStringLiteral("error")),
                 QVariant(QStringLiteral("Select an enabled payment method.")));
        // Same amount with an accepted method: now the empty account stops it. The text is not
        // pinned, only that there is an error, that it stands alone in the map and that nothing
        // was written.
        const QVariantMap broke = bridge.collectSupplierDue(QStringLiteral("SUP1"), 100, QStringLiteral("Cash"), m_cash);
        QCOMPARE(broke.keys(), QStringList{QStringLiteral("error")});
        QVERIFY(!broke.value(QStringLiteral("error")).toString().isEmpty());
        QCOMPARE(writesSoFar(), 0);

        QString error;
        // Puts 500 into the account so that the same payment can succeed. This writes an entry of
        // its own, which is why writesSoFar is compared with 0 before it and not after.
        QVERIFY2(dm().linkPaymentToAccount(m_cash, 500, true, QStringLiteral("Sell"), QStringLiteral("float"),
                                           QStringLiteral("Cash"), QStringLiteral("F-1"), QStringLiteral("F-1"), &error),
                 qPrintable(error));
        const QVariantMap paid = bridge.collectSupplierDue(QStringLiteral("SUP1"), 100, QStringLiteral("Cash"), m_cash);
        QCOMPARE(paid.value(QStringLiteral("error")).toString(), QString());
        QVERIFY(paid.value(QStringLiteral("paid")).toBool());
        // 800 owed less the 100 paid leaves 700. Money going out is a debit, where the customer
        // collection posted a credit.
        QCOMPARE(paid.value(QStringLiteral("due")).toDouble(), 700.0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE debit=100 AND "
                                      "reference LIKE 'SUP1-DUE%'")),
                 1);
    }

    // Paid on one purchase invoice: money out of an account that holds it, the purchase read
    // again, one "Purchase" entry named after the supplier and the invoice.
    void purchasePaymentChecksAndPostsWithThePayment()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name) VALUES ('SUP1','Rahim Traders')")));
        // 800 in total with 300 already paid leaves 500 owed on this invoice, so 500.01 is just
        // too much and 500 settles it.
        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, supplier_id, supplier_name, total, paid, "
                                    "branch_id) VALUES ('P-1','SUP1','Rahim Traders',800,300,3)")));
        MobileBridge bridge;
        const QString cash = QStringLiteral("Cash");
        QCOMPARE(bridge.collectPurchaseDue(QStringLiteral("P-1"), 500.01, cash, m_cash).value(QStringLiteral("error")),
                 QVariant(QStringLiteral("Enter a valid amount and select a payment account.")));
        QCOMPARE(bridge.collectPurchaseDue(QStringLiteral("NOPE"), 10, cash, m_cash).value(QStringLiteral("error")),
                 QVariant(QStringLiteral("Enter a valid amount and select a payment account.")));
        QCOMPARE(bridge.collectPurchaseDue(QStringLiteral("P-1"), 100, cash, m_closed).value(QStringLiteral("error")),
                 QVariant(QStringLiteral("Select an active payment account.")));
        // The account holds nothing yet: refused by the balance check, nothing written.
        const QVariantMap broke = bridge.collectPurchaseDue(QStringLiteral("P-1"), 100, cash, m_cash);
        QCOMPARE(broke.keys(), QStringList{QStringLiteral("error")});
        QVERIFY(!broke.value(QStringLiteral("error")).toString().isEmpty());
        QCOMPARE(writesSoFar(), 0);
        // writesSoFar does not look at purchases, so the paid column is read again to show that
        // the refusals left it at 300.
        QCOMPARE(scalar(QStringLiteral("SELECT paid FROM purchases WHERE purchase_id='P-1'")).toDouble(), 300.0);

        QString error;
        QVERIFY2(dm().linkPaymentToAccount(m_cash, 1000, true, QStringLiteral("Sell"), QStringLiteral("float"), cash,
                                           QStringLiteral("F-1"), QStringLiteral("F-1"), &error),
                 qPrintable(error));
        // Pays the whole remainder: 300 + 500 = 800, the purchase total. The float of 1000 covers
        // it.
        const QVariantMap paid = bridge.collectPurchaseDue(QStringLiteral("P-1"), 500, cash, m_cash);
        QCOMPARE(paid.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(paid.keys(),
                 (QStringList{QStringLiteral("accountLinked"), QStringLiteral("collected"), QStringLiteral("purchase")}));
        QVERIFY(paid.value(QStringLiteral("accountLinked")).toBool());
        QCOMPARE(paid.value(QStringLiteral("purchase")).toMap().value(QStringLiteral("paid")).toDouble(), 800.0);
        // The float entry is in the same table, but it is a credit of type "Sell" with reference
        // F-1, so this filter passes over it.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=? AND debit=500 "
                                      "AND type='Purchase' AND reference LIKE 'P-1%'"),
                       {m_cash}),
                 1);
        // Nothing is owed any more.
        QCOMPARE(bridge.collectPurchaseDue(QStringLiteral("P-1"), 1, cash, m_cash).value(QStringLiteral("error")),
                 QVariant(QStringLiteral("Enter a valid amount and select a payment account.")));
    }

    // P-1 is not inserted in this test. The permission message still comes back instead of the
    // amount message, so the right is checked before the purchase is looked up.
    void purchasePaymentNeedsThePurchaseRight()
    {
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        MobileBridge bridge;
        QCOMPARE(bridge.collectPurchaseDue(QStringLiteral("P-1"), 1, QStringLiteral("Cash"), m_cash),
                 (QVariantMap{{QStringLiteral("error"), QStringLiteral("You do not have permission to pay supplier dues.")}}));
    }

    // A job's due is its estimate less what was paid (the paid total, else the advance); the
    // data layer raises the paid total and posts the cash in one transaction.
    void jobCollection_data()
    {
        // The estimate is 1500 in each row. An advance of 500 with no paid total leaves 1000 due;
        // a paid total of 1200 leaves 300, whatever the advance says, so 400 is refused there
        // although 1000 would have allowed it.
        QTest::addColumn<double>("paidAmount");
        QTest::addColumn<double>("advance");
        QTest::addColumn<double>("amount");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("account"); // 1: the open account, 0: none
        QTest::addColumn<QString>("message"); // empty: collected
        const QString outside = QStringLiteral("Enter an amount within the outstanding jobsheet due.");
        const QString cash = QStringLiteral("Cash");
        QTest::newRow("advance counts as paid") << 0.0 << 500.0 << 1000.0 << cash << 1 << QString();
        // Taken to the cent: 1000.004 is the 1000 due, 1000.005 a cent past it.
        QTest::newRow("to the cent, the whole due") << 0.0 << 500.0 << 1000.004 << cash << 1 << QString();
        QTest::newRow("half a cent past the due") << 0.0 << 500.0 << 1000.005 << cash << 1 << outside;
        QTest::newRow("above the due") << 0.0 << 500.0 << 1000.01 << cash << 1 << outside;
        QTest::newRow("paid total before the advance") << 1200.0 << 500.0 << 400.0 << cash << 1 << outside;
        // 1500 less 1600 is below zero. Even one cent must be refused, so a negative due can never
        // be collected against.
        QTest::newRow("overpaid job owes nothing") << 1600.0 << 0.0 << 0.01 << cash << 1 << outside;
        QTest::newRow("zero") << 0.0 << 0.0 << 0.0 << cash << 1 << outside;
        // Unlike the customer collection, a missing account and a switched-off method share one
        // message here.
        QTest::newRow("no account") << 0.0 << 0.0 << 100.0 << cash << 0
                                    << QStringLiteral("Select an enabled payment method and account.");
        QTest::newRow("switched-off method") << 0.0 << 0.0 << 100.0 << QStringLiteral("Card") << 1
                                        << QStringLiteral("Select an enabled payment method and account.");
    }
    void jobCollection()
    {
        QFETCH(double, paidAmount);
        QFETCH(double, advance);
        QFETCH(double, amount);
        QFETCH(QString, method);
        QFETCH(int, account);
        QFETCH(QString, message);
        QVERIFY(exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, estimated_cost, advance, paid_amount, "
                                    "status, branch_id) VALUES ('J-1','C1',1500,?,?,'Received',3)"),
                     {advance, paidAmount}));
        // Runs for each row but matters only to the one that pays by Card; the others use Cash.
        dm().setPaymentMethodEnabled(QStringLiteral("Card"), false);
        MobileBridge bridge;
        const QVariantMap result =
            bridge.collectJobDue(QStringLiteral("J-1"), amount, method, account == 1 ? m_cash : 0, QString());
        if (!message.isEmpty()) {
            QCOMPARE(result, (QVariantMap{{QStringLiteral("error"), message}}));
            QCOMPARE(writesSoFar(), 0);
            return;
        }
        QCOMPARE(result, (QVariantMap{{QStringLiteral("ok"), true}}));
        QCOMPARE(bridge.lastError(), QString());
        // The new paid total takes in the advance: with 0 paid, 500 advance and 1000.004 given, it
        // is 500 + 1000.00 = 1500. qMax is enough to pick the starting figure because the row that
        // is collected with an advance has no paid total.
        QCOMPARE(scalar(QStringLiteral("SELECT paid_amount FROM jobsheets WHERE job_id='J-1'")).toDouble(),
                 qMax(paidAmount, advance) + Money::cents(amount));
        // The raw amount is bound here while the entry is posted to the cent, so the credit is
        // compared within 0.01: 1000.00 still matches 1000.004.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=? AND ABS(credit-?)<0.01 "
                                      "AND type='Job Collection' AND reference LIKE 'J-1%'"),
                       {m_cash, amount}),
                 1);
    }

    void jobCollectionChecksInOrder()
    {
        // The job belongs to branch 2 while the session works in branch 3. Its 100 estimate would
        // cover the 50 asked for, so the refusal below can only come from the branch.
        QVERIFY(exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, estimated_cost, status, "
                                    "branch_id) VALUES ('J-2','C1',100,'Received',2)")));
        MobileBridge bridge;
        // A job of another branch is not found here.
        QCOMPARE(bridge.collectJobDue(QStringLiteral("J-2"), 50, QStringLiteral("Cash"), m_cash)
                     .value(QStringLiteral("error")),
                 QVariant(QStringLiteral("Enter an amount within the outstanding jobsheet due.")));
        // The job is still out of reach, but the date is reported, so the date is checked before
        // the job's due.
        QCOMPARE(bridge.collectJobDue(QStringLiteral("J-2"), 50, QStringLiteral("Cash"), m_cash, QStringLiteral("5/1/2026"))
                     .value(QStringLiteral("error")),
                 QVariant(QStringLiteral("Enter a valid payment date.")));
        // The bridge was made before this sign-in, so the facade has to read the rights at each
        // call and not keep those it started with.
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        QCOMPARE(bridge.collectJobDue(QStringLiteral("J-2"), 50, QStringLiteral("Cash"), m_cash, QStringLiteral("bad"))
                     .value(QStringLiteral("error")),
                 QVariant(QStringLiteral("You do not have permission to collect job payments.")));
        QCOMPARE(writesSoFar(), 0);
    }

    void allBranchesRefusesAtTheDataLayer()
    {
        // In this mode no single branch is current. The amount, method and account are all good,
        // so the mode is the only thing left to refuse, and its wording is not pinned.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        MobileBridge bridge;
        const QVariantMap result = bridge.collectCustomerDue(QStringLiteral("C1"), 100, QStringLiteral("Cash"), m_cash);
        QCOMPARE(result.keys(), QStringList{QStringLiteral("error")});
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        QCOMPARE(writesSoFar(), 0);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    // Ids given out by the current environment; init sets them again for each case, so they must
    // not be kept beyond it.
    int m_cash = 0;
    int m_closed = 0;
};

// A class with Q_OBJECT that is defined in a .cpp file needs the .moc include that follows, or its
// meta-object code is not compiled and the link fails.
ORVANE_TEST_MAIN(TstMobileBridgeDues)
#include "tst_mobilebridgedues.moc"
