/*
 * Exercises creating, editing, deleting and listing sales through MobileBridge, and checks the
 * result in the database instead of trusting the returned values. Each test starts from a new
 * environment with three branches, 100 units of one item and an open cash account in branch 3.
 * Calls go through the bridge, then row counts, postings and branch stock show whether the sale,
 * its money and its goods moved together. Refused calls are checked for their message and for
 * leaving no sale. Some tests write rows straight into the tables to get dates, customer ids or
 * returns that they control.
 */
#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "support/testmain.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace CompanionFixture;

namespace {

const QString kKarim = QStringLiteral("Karim");

int postingsLike(const QString& description)
{
    return count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE description LIKE ?"), {description});
}

} // namespace

class TstMobileBridgeSales : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        // The 100 units are the baseline of the stock checks below: 97 after three are sold, 100
        // again once a sale is refused or deleted.
        m_item = addStockedItem(QStringLiteral("Widget"), 100);
        m_cash = addAccount(QStringLiteral("Cash"), 3);
        QVERIFY(m_item > 0);
        QVERIFY(m_cash > 0);
    }
    void cleanup() { m_env.reset(); }

    // The money received is one "Sell" entry made by the sale save itself; keys a screen
    // sends to steer the save are ignored.
    void salePaidPostsOnceInsideTheSale()
    {
        MobileBridge bridge;
        QVariantMap header = saleHeader(500, 500, m_cash);
        // The amount and the account differ from the real ones, so if either key were honoured,
        // the posting checked below would not match 500 on the cash account.
        header.insert(QStringLiteral("_cash_to_post"), 9999);
        header.insert(QStringLiteral("_cash_account_id"), 424242);
        header.insert(QStringLiteral("_sync_remote_import"), true);
        const QString id = bridge.createSale(header, saleLines(m_item, 2, 250));
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.lastError(), QString());
        // Counts the whole table first: the next query could find its matching entry and still
        // miss a second one posted with another type or account.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 1);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE account_id=? AND type='Sell' "
                                      "AND credit=500 AND description=?"),
                       {m_cash, QStringLiteral("POS payment — Karim (%1)").arg(id)}),
                 1);
        // The header passes no branch here; the sale must land in the current one, branch 3.
        QCOMPARE(scalar(QStringLiteral("SELECT branch_id FROM sales WHERE sale_id=?"), {id}).toInt(), 3);
    }

    // 0.009 is treated as nothing paid, so account 0 is accepted. 0.0091 is already a payment and
    // needs an account, which pins the threshold from both sides.
    void paymentThresholds_data()
    {
        QTest::addColumn<double>("paid");
        QTest::addColumn<bool>("saved");
        QTest::newRow("0.009 needs no account") << 0.009 << true;
        QTest::newRow("0.0091 without an account is refused") << 0.0091 << false;
    }
    void paymentThresholds()
    {
        QFETCH(double, paid);
        QFETCH(bool, saved);
        MobileBridge bridge;
        const QString id = bridge.createSale(saleHeader(10, paid, 0), saleLines(m_item, 1, 10));
        QCOMPARE(!id.isEmpty(), saved);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), saved ? 1 : 0);
        // Holds for both rows: the accepted 0.009 posts no money, and the refused sale posts none
        // either.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 0);
        if (!saved)
            QCOMPARE(bridge.lastError(), QStringLiteral("Select an enabled payment method and its payment account."));
    }

    // A posting the account refuses leaves no invoice behind, so trying again cannot
    // sell twice.
    void refusedPostingSavesNoSale()
    {
        MobileBridge bridge;
        // The account exists and belongs to the branch but is closed, so the sale gets past the
        // check for a missing account.
        const int closed = addAccount(QStringLiteral("Closed"), 3, true);
        const QString id = bridge.createSale(saleHeader(100, 100, closed), saleLines(m_item, 1, 100));
        QVERIFY(id.isEmpty());
        QVERIFY(!bridge.lastError().isEmpty());
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")), 0);
        // The unit on the refused line must be back in stock, or never have left it.
        QCOMPARE(dm().branchStock(m_item, 3), 100.0);
    }

    void writesNeedTheirRights()
    {
        MobileBridge bridge;
        signIn(QStringLiteral("viewer-1"), QStringLiteral("viewer"), 3, kCompanionBusiness);
        // Guards the test itself: if the viewer role ever gained this right, the refusals below
        // would mean something else.
        QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("sales.create")));
        QVERIFY(bridge.createSale(saleHeader(10, 0, 0), saleLines(m_item, 1, 10)).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to create sales."));
        // The empty id and lines would be refused on their own; getting the permission message
        // shows that the right is checked first, as it is for the delete below.
        QVERIFY(!bridge.updateSale(QString(), {}, {}));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to edit sales."));
        QVERIFY(!bridge.deleteSale(QString()));
        QCOMPARE(bridge.lastError(), QStringLiteral("You do not have permission to delete sales."));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);
    }

    void customerSalesMatchTheIdExactly()
    {
        QVERIFY(addSale(QStringLiteral("S-1"), 3, 10));
        QVERIFY(addSale(QStringLiteral("S-2"), 3, 20));
        QVERIFY(addSale(QStringLiteral("S-3"), 3, 30));
        QVERIFY(addSale(QStringLiteral("S-4"), 3, 40));
        QVERIFY(addSale(QStringLiteral("S-5"), 2, 50));
        // The digit after "S-" becomes the day, so S-1 is dated 2026-01-01 and S-5 2026-01-05.
        // This must run before the two updates below, which change single rows of what it sets.
        exec(QStringLiteral("UPDATE sales SET customer_id='C1', sale_date='2026-01-0'||substr(sale_id,3)"));
        // A trailing blank here and a small letter in the next update make ids that a trimming or
        // case-blind comparison would take for C1.
        exec(QStringLiteral("UPDATE sales SET customer_id='C1 ' WHERE sale_id='S-3'"));
        exec(QStringLiteral("UPDATE sales SET customer_id='c1' WHERE sale_id='S-4'"));
        MobileBridge bridge;
        QStringList ids;
        for (const QVariant& row : bridge.customerSales(QStringLiteral("C1")))
            ids << row.toMap().value(QStringLiteral("sale_id")).toString();
        // Newest first. S-3 and S-4 fail on the id, S-5 has the right id but belongs to branch 2.
        QCOMPARE(ids, (QStringList{QStringLiteral("S-2"), QStringLiteral("S-1")}));
        // An id of blanks alone gives no rows; it is not read as "any customer".
        QVERIFY(bridge.customerSales(QStringLiteral("   ")).isEmpty());
    }

    void saleEditsAndDeletes()
    {
        MobileBridge bridge;
        const QString id = bridge.createSale(saleHeader(10, 0, 0), saleLines(m_item, 1, 10));
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        // The invoice exists, so the empty line list is what is refused; the blank id gets its own
        // message below.
        QVERIFY(!bridge.updateSale(id, saleHeader(10, 0, 0), {}));
        QCOMPARE(bridge.lastError(), QStringLiteral("Add at least one product line."));
        QVERIFY(!bridge.updateSale(QStringLiteral("  "), saleHeader(10, 0, 0), saleLines(m_item, 1, 10)));
        QCOMPARE(bridge.lastError(), QStringLiteral("Sale invoice id is missing."));
        QVERIFY2(bridge.updateSale(id, saleHeader(30, 0, 0), saleLines(m_item, 3, 10)), qPrintable(bridge.lastError()));
        // The edit replaces the old line: 100 less 3 is 97. Taking the new quantity on top of the
        // first sale would leave 96.
        QCOMPARE(dm().branchStock(m_item, 3), 97.0);

        const QVariantMap details = bridge.saleDetails(id);
        QCOMPARE(details.value(QStringLiteral("total")).toDouble(), 30.0);
        QCOMPARE(details.value(QStringLiteral("lines")).toList().size(), 1);
        QVERIFY(bridge.saleDetails(QStringLiteral("NOPE")).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Sale invoice not found."));

        // The row id finds the invoice in the current branch only.
        const QString rowId = scalar(QStringLiteral("SELECT id FROM sales WHERE sale_id=?"), {id}).toString();
        QVERIFY(BranchContext::instance().setCurrentBranch(2));
        // The row exists, but in branch 3. The refusal must leave it in place, as the same call
        // succeeds once the branch is switched back.
        QVERIFY(!bridge.deleteSale(rowId));
        QCOMPARE(bridge.lastError(), QStringLiteral("Sale invoice not found."));
        QVERIFY(BranchContext::instance().setCurrentBranch(3));
        QVERIFY2(bridge.deleteSale(rowId), qPrintable(bridge.lastError()));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sales")), 0);
        // Deleting returns the three units of the edited sale, not the one it was created with.
        QCOMPARE(dm().branchStock(m_item, 3), 100.0);
    }

    void listsHonourTheirLimit()
    {
        for (int i = 0; i < 5; ++i)
            QVERIFY(addSale(QStringLiteral("L-%1").arg(i), 3, 10));
        // A sixth sale in branch 2, so the counts of five also show that the list keeps to the
        // current branch.
        QVERIFY(addSale(QStringLiteral("L-other"), 2, 10));
        MobileBridge bridge;
        // Neither 0 nor -1 is taken as "no rows": both give all five.
        QCOMPARE(bridge.sales(QString(), 0).size(), 5);
        QCOMPARE(bridge.sales(QString(), -1).size(), 5);
        QCOMPARE(bridge.sales(QString(), 3).size(), 3);
        // The cut keeps the start of a list that has the last added sale first, so L-4 must
        // survive a limit of three.
        QCOMPARE(bridge.sales(QString(), 3).first().toMap().value(QStringLiteral("sale_id")).toString(),
                 QStringLiteral("L-4"));
    }

    void returnableLinesLeaveOutWhatWasReturned()
    {
        MobileBridge bridge;
        // The same item twice, two units a line. A returned item names the item and not the line,
        // so the report has to share the returned quantity out.
        QVariantList lines = saleLines(m_item, 2, 10);
        lines << saleLines(m_item, 2, 10);
        const QString id = bridge.createSale(saleHeader(40, 0, 0), lines);
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        // Three of the four units came back: the first line is gone, the second keeps one.
        exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, branch_id) VALUES ('R1',?,3)"),
             {id});
        exec(QStringLiteral("INSERT INTO sale_return_items (return_invoice, item_id, qty) VALUES ('R1',?,3)"),
             {m_item});
        const QVariantList rows = bridge.saleReturnableLines(id);
        QCOMPARE(rows.size(), 1);
        // Of the 3 returned, 2 use up the first line and 1 goes to the second: 2 less 1 leaves 1
        // returnable and 1 already returned.
        QCOMPARE(rows.first().toMap().value(QStringLiteral("returnable_qty")).toDouble(), 1.0);
        QCOMPARE(rows.first().toMap().value(QStringLiteral("already_returned")).toDouble(), 1.0);
        QVERIFY(bridge.saleReturnableLines(QStringLiteral("NOPE")).isEmpty());
        QCOMPARE(bridge.lastError(), QStringLiteral("Sale invoice not found."));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    int m_item = 0;
    int m_cash = 0;
};

ORVANE_TEST_MAIN(TstMobileBridgeSales)
#include "tst_mobilebridgesales.moc"
