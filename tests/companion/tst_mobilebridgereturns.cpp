// Sale returns through the companion facade: the amount, method and account checks in their
// order, each refusal writing nothing, and the refund paid out inside the return.

#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "support/testmain.h"
#include "support/openingswatch.h"

#include <QtTest>

using namespace CompanionFixture;

namespace {

// Header of a return against one sale. An account id of 0 means none was chosen, which passes as
// long as the refund is too small to count as money.
QVariantMap saleReturnHeader(const QString& saleId, double total, double refund, int accountId,
                             const QString& method = QStringLiteral("Cash"))
{
    return {{QStringLiteral("sale_invoice"), saleId},
            {QStringLiteral("customer_name"), QStringLiteral("Karim")},
            {QStringLiteral("return_date"), QDate::currentDate().toString(Qt::ISODate)},
            {QStringLiteral("total_amount"), total},
            {QStringLiteral("refund_amount"), refund},
            {QStringLiteral("refund_method"), method},
            {QStringLiteral("account_id"), accountId}};
}

// One line whose stated amount follows from its quantity and price: 4 at 100 states 400, in step
// with the total passed in the header.
QVariantList saleReturnLines(int itemId, double qty, double price)
{
    return {QVariantMap{{QStringLiteral("item_id"), itemId},
                        {QStringLiteral("item_name"), QStringLiteral("Widget")},
                        {QStringLiteral("qty"), qty},
                        {QStringLiteral("unit_price"), price},
                        {QStringLiteral("return_amount"), qty * price}}};
}

// Adds return rows and money paid out, so a single 0 proves that neither was written. The sale
// made in init posts its payment as a credit; debit>0 leaves it out and the starting value is 0.
int returnWrites()
{
    return count(QStringLiteral("SELECT (SELECT COUNT(*) FROM sale_returns) + "
                                "(SELECT COUNT(*) FROM account_transactions WHERE debit>0)"));
}

} // namespace

class TstMobileBridgeReturns : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every function and every data row, so a refund paid in one row
    // can't change the balance or the returnable quantity of the next.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        m_item = addStockedItem(QStringLiteral("Widget"), 10);
        m_cash = addAccount(QStringLiteral("Cash"), 3);
        m_closed = addAccount(QStringLiteral("Old till"), 3, true);
        MobileBridge bridge;
        // Three units at 100, fully paid. This sets the bounds the tests lean on: a return of 1
        // fits, a return of 4 is more than was sold.
        m_sale = bridge.createSale(saleHeader(300, 300, m_cash), saleLines(m_item, 3, 100));
        QVERIFY2(!m_sale.isEmpty(), qPrintable(bridge.lastError()));
    }
    void cleanup() { m_env.reset(); }

    void refunds_data()
    {
        QTest::addColumn<double>("total");
        QTest::addColumn<double>("refund");
        QTest::addColumn<QString>("method");
        // The rows carry a code instead of an id because this function runs before init has
        // created the accounts.
        QTest::addColumn<int>("account"); // 1: the open account, 2: the closed one, 0: none
        QTest::addColumn<QString>("message"); // empty: returned
        const QString amounts = QStringLiteral("Enter a valid return total and refund amount.");
        const QString method = QStringLiteral("Select an enabled refund method and account.");
        // The tolerance lies between this row and the next: 0.005 over the goods is accepted, 0.01
        // over is refused.
        QTest::newRow("refund a hair above the goods") << 100.0 << 100.005 << "Cash" << 1 << QString();
        QTest::newRow("refund above the goods") << 100.0 << 100.01 << "Cash" << 1 << amounts;
        QTest::newRow("no value") << 0.0 << 0.0 << "Cash" << 1 << amounts;
        QTest::newRow("negative refund") << 100.0 << -1.0 << "Cash" << 1 << amounts;
        QTest::newRow("0.009 needs no method or account") << 100.0 << 0.009 << "" << 0 << QString();
        QTest::newRow("a refund out of the till") << 100.0 << 60.0 << "Cash" << 1 << QString();
        // 0.01 already counts as a refund, so the method is checked; next to the 0.009 row this
        // pins the threshold from both sides.
        QTest::newRow("methods are matched exactly") << 100.0 << 0.01 << "cash" << 1 << method;
        QTest::newRow("no account") << 100.0 << 50.0 << "Cash" << 0 << method;
        // The method is enabled and an account is given, so the refusal comes from the account's
        // own state and has its own message.
        QTest::newRow("closed account") << 100.0 << 50.0 << "Cash" << 2
                                        << QStringLiteral("Select an active refund account.");
    }
    void refunds()
    {
        QFETCH(double, total);
        QFETCH(double, refund);
        QFETCH(QString, method);
        QFETCH(int, account);
        QFETCH(QString, message);
        const int accountId = account == 1 ? m_cash : account == 2 ? m_closed : 0;
        // Read after init's sale, so the last comparison measures the refund alone and not the 300
        // received.
        const double before = dm().getAccountBalance(m_cash);
        MobileBridge bridge;
        const QString id =
            bridge.createSaleReturn(saleReturnHeader(m_sale, total, refund, accountId, method), saleReturnLines(m_item, 1, 100));
        // An accepted row has an empty message, so this also checks that success leaves no error
        // behind.
        QCOMPARE(bridge.lastError(), message);
        if (!message.isEmpty()) {
            QVERIFY(id.isEmpty());
            QCOMPARE(returnWrites(), 0);
            return;
        }
        QVERIFY(!id.isEmpty());
        QCOMPARE(bridge.saleReturnDetails(id).value(QStringLiteral("lines")).toList().size(), 1);
        // A refund at money's smallest step is none, and one a hair above the goods is their value.
        const double paidOut = refund <= 0.009 ? 0.0 : qMin(refund, total);
        // The 0.009 row expects no debit at all, not a debit of zero; the 100.005 row expects one,
        // of 100.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE debit>0")), paidOut > 0 ? 1 : 0);
        QCOMPARE(dm().getAccountBalance(m_cash), before - paidOut);
    }

    void aRefusedReturnWritesNothing()
    {
        MobileBridge bridge;
        // More than was sold: the data layer refuses, and neither goods nor money move.
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        // Total, refund, method and account all pass here, so the quantity is what gets refused: 4
        // against the 3 sold.
        QVERIFY(bridge.createSaleReturn(saleReturnHeader(m_sale, 400, 400, m_cash), saleReturnLines(m_item, 4, 100))
                    .isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Return qty exceeds sold qty for Widget"));
        QCOMPARE(returnWrites(), 0);
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        // With no lines, no total and no account this call breaks other rules too; the permission
        // message shows that the right is checked before them.
        QVERIFY(bridge.createSaleReturn(saleReturnHeader(m_sale, 0, 0, 0), {}).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to process sales returns."));
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

    void returnsOfThisBranchOnly()
    {
        MobileBridge bridge;
        OpeningsCheck::Watch openingsWatch(FixtureBasics::db());
        // Goods come back without money: a refund of 0 needs no account.
        const QString id = bridge.createSaleReturn(saleReturnHeader(m_sale, 100, 0, 0), saleReturnLines(m_item, 1, 100));
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.saleReturns().size(), 1);
        // The id is known and the return exists, yet from branch 2 both the details and the list
        // must come back empty.
        QVERIFY(BranchContext::instance().setCurrentBranch(2));
        QVERIFY(bridge.saleReturnDetails(id).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Sale return not found."));
        QVERIFY(bridge.saleReturns().isEmpty());
        ORVANE_VERIFY_SHEET_STANDS(openingsWatch);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    int m_item = 0;
    int m_cash = 0;
    int m_closed = 0;
    QString m_sale;
};

ORVANE_TEST_MAIN(TstMobileBridgeReturns)
#include "tst_mobilebridgereturns.moc"
