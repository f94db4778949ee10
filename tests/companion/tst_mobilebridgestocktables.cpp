// The companion's stock, party, expense and payment table reports: every key's cells and
// money on one small shop with a twin in another branch, stock per branch and in All
// Branches, quantities in the item's units, the movement and ledger caps, batch expiry,
// adjustments of closed branches, dues after due discounts, payment methods and the money
// accounts' opening and closing balances.

#include "companion/mobilebridge.h"
#include "query/mobilequery.h"
#include "companion/mobiletablereport.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "support/testmain.h"

#include <QtTest>

#include <optional>

using namespace CompanionFixture;

namespace {

const QString kTablesFrom = QStringLiteral("2026-03-01");
const QString kTablesTo = QStringLiteral("2026-03-31");

QVariantList tablesRows(MobileBridge& bridge, const QString& key, const QString& from = kTablesFrom,
                        const QString& to = kTablesTo)
{
    const QVariantMap result = bridge.reportData(key, from, to);
    if (!bridge.lastError().isEmpty())
        qWarning().noquote() << key << bridge.lastError();
    return result.value(QStringLiteral("rows")).toList();
}

bool tablesAssign(int itemId, int branchId, double purchasePrice, double salePrice, std::optional<double> qty)
{
    if (!exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id, purchase_price, sale_price) "
                             "VALUES (?,?,?,?)"),
              {itemId, branchId, purchasePrice, salePrice}))
        return false;
    return !qty || BranchFixture::setStock(itemId, branchId, *qty);
}

// An item assigned to the branch with its prices and minimum, and a stock row when
// `qty` is given; its id.
int tablesItem(const QString& name, int branchId, double purchasePrice, double salePrice, double minStock,
               std::optional<double> qty)
{
    static int serial = 0;
    ++serial;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("INSERT INTO items (item_code, name, sku, stock, min_stock) VALUES (?,?,?,0,?)"));
    q.addBindValue(QStringLiteral("TBL-%1").arg(serial));
    q.addBindValue(name);
    q.addBindValue(QStringLiteral("TBLSKU-%1").arg(serial));
    q.addBindValue(minStock);
    if (!q.exec())
        return 0;
    const int id = q.lastInsertId().toInt();
    return tablesAssign(id, branchId, purchasePrice, salePrice, qty) ? id : 0;
}

bool tablesPosting(int accountId, int branchId, const QString& when, const QVariant& type, double debit,
                   double credit)
{
    return exec(QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, type, description, "
                               "debit, credit, branch_id) VALUES (?,?,?,'x',?,?,?)"),
                {accountId, when, type, debit, credit, branchId});
}

// One of each record every key reads, in `branchId`, with amounts scaled by `scale` so a
// row of the other branch would show in any figure.
bool tablesShop(int branchId, double scale, const QString& tag)
{
    const int item = scalar(QStringLiteral("SELECT id FROM items WHERE name='Pen'")).toInt();
    const int account = addAccount(QStringLiteral("Till ") + tag, branchId);
    return item > 0 && account > 0 && tablesAssign(item, branchId, 10 * scale, 15 * scale, 2)
        && exec(QStringLiteral("INSERT INTO stock_movements (created_at, item_id, branch_id, movement, qty, unit_cost, "
                               "note) VALUES ('2026-03-05 10:00:00',?,?,'IN',2,?,'P-' || ?)"),
                {item, branchId, 10 * scale, tag})
        && exec(QStringLiteral("INSERT INTO item_batches (item_id, branch_id, batch_no, expiry_date, qty_in, "
                               "qty_remaining) VALUES (?,?,?,?,2,2)"),
                {item, branchId, QStringLiteral("B-") + tag,
                 QDate::currentDate().addDays(200).toString(Qt::ISODate)})
        && exec(QStringLiteral("INSERT INTO stock_adjustments (branch_id, adjustment_no, adjustment_date, adj_type, "
                               "total_qty, total_value) VALUES (?,?,'2026-03-06','Decrease',1,?)"),
                {branchId, QStringLiteral("ADJ-") + tag, 10 * scale})
        && exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, sale_date, customer_name, total, paid, "
                               "payment_method) VALUES (?,?,'2026-03-07 10:00:00',?,?,?,'Cash')"),
                {QStringLiteral("S-") + tag, branchId, QStringLiteral("Rina ") + tag, 100 * scale, 40 * scale})
        && exec(QStringLiteral("INSERT INTO purchases (purchase_id, branch_id, purchase_date, supplier_name, total, "
                               "paid) VALUES (?,?,'2026-03-04 09:00:00',?,?,?)"),
                {QStringLiteral("P-") + tag, branchId, QStringLiteral("Acme ") + tag, 300 * scale, 100 * scale})
        && exec(QStringLiteral("INSERT INTO expenses (title, category, amount, expense_date, payment_method, "
                               "account_id, branch_id) VALUES ('Rent','Office',?,'2026-03-08','Cash',?,?)"),
                {50 * scale, account, branchId})
        && tablesPosting(account, branchId, QStringLiteral("2026-03-07 10:00:00"), QStringLiteral("Sell"), 0,
                         40 * scale);
}

// `n` rows of a statement with `?` for the row number 1..n, in one statement.
bool tablesMany(int n, const QString& insertSelect)
{
    return exec(QStringLiteral("WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n+1 FROM k WHERE n<?) ")
                    + insertSelect,
                {n});
}

// The plan of a key's statement as the runner reads it.
QStringList tablesPlan(const MobileTableReport::Table& table)
{
    QString sql = table.sql;
    QVariantList scoped = table.binds;
    QString error;
    if (table.scopeToBranchView && !MobileQuery::mobileBranchScope(&sql, &scoped, &error))
        return {error};
    QSqlQuery q(db());
    if (!q.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql))
        return {q.lastError().text()};
    for (int i = 0; i < scoped.size(); ++i)
        q.bindValue(i, scoped.at(i));
    if (!q.exec())
        return {q.lastError().text()};
    QStringList plan;
    while (q.next())
        plan << q.value(3).toString();
    return plan;
}

} // namespace

class TstMobileBridgeStockTables : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
    }
    void cleanup() { m_env.reset(); }

    // Each key on the same shop in branches 3 and 2 (the latter's figures ten times
    // larger): one row of branch 3 with the key's number of cells and its money as text.
    void everyKeyHasItsCellsAndMoney_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("columns");
        QTest::addColumn<int>("cell");
        QTest::addColumn<double>("money");
        QTest::addColumn<QString>("text");
        QTest::newRow("current_stock") << "current_stock" << 9 << 6 << 20.0 << "";
        QTest::newRow("stock_movement") << "stock_movement" << 9 << 7 << 10.0 << "";
        QTest::newRow("stock_valuation") << "stock_valuation" << 7 << 5 << 30.0 << "";
        QTest::newRow("low_stock") << "low_stock" << 7 << 6 << 10.0 << "";
        QTest::newRow("stock_expiry") << "stock_expiry" << 7 << 5 << 0.0 << "Valid";
        QTest::newRow("stock_adjustment") << "stock_adjustment" << 9 << 5 << 10.0 << "";
        QTest::newRow("customer_summary") << "customer_summary" << 9 << 6 << 60.0 << "";
        QTest::newRow("customer_ledger") << "customer_ledger" << 6 << 5 << 60.0 << ""; // what is left on the invoice
        QTest::newRow("customer_due") << "customer_due" << 8 << 4 << 60.0 << "";
        QTest::newRow("supplier_summary") << "supplier_summary" << 7 << 5 << 200.0 << "";
        QTest::newRow("supplier_ledger") << "supplier_ledger" << 8 << 7 << 200.0 << ""; // what the payment left
        QTest::newRow("supplier_due") << "supplier_due" << 8 << 5 << 200.0 << "";
        QTest::newRow("expense_report") << "expense_report" << 8 << 6 << 0.0 << "Till 3";
        QTest::newRow("payment_method") << "payment_method" << 4 << 3 << 40.0 << "";
        QTest::newRow("payment_account") << "payment_account" << 7 << 6 << 40.0 << "";
    }
    void everyKeyHasItsCellsAndMoney()
    {
        QFETCH(QString, key);
        QFETCH(int, columns);
        QFETCH(int, cell);
        QFETCH(double, money);
        QFETCH(QString, text);
        QVERIFY(tablesItem(QStringLiteral("Pen"), 1, 1, 1, 5, 0) > 0);
        QVERIFY(tablesShop(3, 1, QStringLiteral("3")));
        QVERIFY(tablesShop(2, 10, QStringLiteral("2")));
        MobileBridge bridge;
        const QVariantList rows = tablesRows(bridge, key);
        QCOMPARE(bridge.lastError(), QString());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().toMap().value(QStringLiteral("_columnCount")).toLongLong(), qint64(columns));
        QCOMPARE(rows.first().toMap().size(), columns + 1);
        QCOMPARE(mobileCell(rows.first(), cell), text.isEmpty() ? mobileMoney(money) : text);
        // A period without data has no rows (the stock on hand has no period).
        const bool dated = !QStringList{"current_stock", "stock_valuation", "low_stock", "stock_expiry",
                                        "payment_account"}
                                .contains(key);
        if (dated)
            QCOMPARE(tablesRows(bridge, key, "2025-01-01", "2025-01-31").size(), 0);
    }

    // All Branches lists an item once per branch it is assigned to, by name then branch;
    // a branch lists its own items, one without a stock row at 0 and out of stock.
    void currentStockPerBranchAndInAllBranches()
    {
        const int pen = tablesItem(QStringLiteral("Pen"), 3, 10, 15, 1, 4);
        QVERIFY(pen > 0 && tablesAssign(pen, 2, 12, 18, 9));
        QVERIFY(tablesItem(QStringLiteral("Apple"), 3, 5, 8, 0, std::nullopt) > 0);
        QVERIFY(tablesItem(QStringLiteral("Zip"), 2, 5, 8, 0, 3) > 0);
        MobileBridge bridge;
        const QVariantList own = tablesRows(bridge, QStringLiteral("current_stock"));
        QCOMPARE(own.size(), 2);
        QCOMPARE(mobileCell(own.at(0), 0), QStringLiteral("Apple"));
        QCOMPARE(mobileCell(own.at(0), 4), QStringLiteral("0"));
        QCOMPARE(mobileCell(own.at(0), 8), QStringLiteral("Out of Stock"));
        QCOMPARE(mobileCell(own.at(1), 4), QStringLiteral("4"));
        QCOMPARE(mobileCell(own.at(1), 6), mobileMoney(40));

        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        const QVariantList all = tablesRows(bridge, QStringLiteral("current_stock"));
        QStringList seen;
        for (const QVariant& r : all)
            seen << mobileCell(r, 0) + QLatin1Char('/') + mobileCell(r, 4);
        QCOMPARE(seen, (QStringList{"Apple/0", "Pen/9", "Pen/4", "Zip/3"}));
        // The other stock keys bind no branch in All Branches and list every branch.
        MobileTableReport::Table table;
        QVERIFY(MobileTableReport::stockTable(QStringLiteral("stock_valuation"), {kTablesFrom, kTablesTo, "2026-04-01"},
                                              &table));
        QVERIFY(table.binds.isEmpty());
        QCOMPARE(tablesRows(bridge, QStringLiteral("stock_valuation")).size(), 3);
    }

    // 2.5 boxes of 12 pieces read as two boxes and six pieces wherever a stock key shows a
    // quantity; without a second unit the plain quantity and the unit.
    void quantitiesAreInTheItemsUnits()
    {
        QVERIFY(exec("INSERT INTO units (name, short_name) VALUES ('Box','box'), ('Pieces','pcs')"));
        const int gloves = tablesItem(QStringLiteral("Gloves"), 3, 10, 16, 5, 2.5);
        const int tape = tablesItem(QStringLiteral("Tape"), 3, 1, 2, 0, 2.5);
        QVERIFY(exec("UPDATE items SET conversion_rate=12, unit_id=(SELECT id FROM units WHERE name='Box'), "
                     "secondary_unit_id=(SELECT id FROM units WHERE name='Pieces') WHERE id=?",
                     {gloves}));
        QVERIFY(exec("UPDATE items SET unit_id=(SELECT id FROM units WHERE name='Box') WHERE id=?", {tape}));
        MobileBridge bridge;
        const QVariantList stock = tablesRows(bridge, QStringLiteral("current_stock"));
        QCOMPARE(stock.size(), 2);
        QCOMPARE(mobileCell(stock.at(0), 4), QStringLiteral("2 box 6 pcs"));
        QCOMPARE(mobileCell(stock.at(0), 7), QStringLiteral("5 box"));
        QCOMPARE(mobileCell(stock.at(0), 6), mobileMoney(25));
        QCOMPARE(mobileCell(stock.at(1), 4), QStringLiteral("2.5 box"));
        const QVariantList low = tablesRows(bridge, QStringLiteral("low_stock"));
        QCOMPARE(low.size(), 1);
        QCOMPARE(mobileCell(low.first(), 2), QStringLiteral("2 box 6 pcs"));
        QCOMPARE(mobileCell(low.first(), 4), QStringLiteral("2 box 6 pcs"));
        QCOMPARE(mobileCell(tablesRows(bridge, QStringLiteral("stock_valuation")).first(), 2),
                 QStringLiteral("2 box 6 pcs"));
    }

    // At most the newest 500 of the period; a sale's negative quantity goes out; cell 6 a
    // dash; a movement naming another branch's sale is not this branch's.
    void stockMovementsAreCapped()
    {
        const int item = tablesItem(QStringLiteral("Pen"), 3, 10, 15, 0, 1);
        QVERIFY(tablesMany(501, QStringLiteral("INSERT INTO stock_movements (created_at, item_id, branch_id, movement, "
                                               "qty, unit_cost) SELECT datetime('2026-03-01', '+' || n || ' minutes'), %1, "
                                               "3, 'IN', 1, 2 FROM k")
                                    .arg(item)));
        QVERIFY(exec("INSERT INTO sales (sale_id, branch_id, total, paid) VALUES ('S-N', 2, 1, 1)"));
        QVERIFY(exec("INSERT INTO stock_movements (created_at, item_id, branch_id, movement, qty, unit_cost, note) "
                     "VALUES ('2026-03-30 10:00:00',?,3,'OUT',-3,2,'S-X'), ('2026-03-30 11:00:00',?,3,'OUT',-1,2,'S-N')",
                     {item, item}));
        MobileBridge bridge;
        const QVariantList rows = tablesRows(bridge, QStringLiteral("stock_movement"));
        QCOMPARE(rows.size(), 500);
        QCOMPARE(mobileCell(rows.first(), 8), QStringLiteral("S-X"));
        QCOMPARE(mobileCell(rows.first(), 4), QStringLiteral("0"));
        QCOMPARE(mobileCell(rows.first(), 5), QStringLiteral("3"));
        for (const QVariant& r : rows)
            QCOMPARE(mobileCell(r, 6), QStringLiteral("\u2014"));
        QCOMPARE(mobileCell(rows.at(1), 4), QStringLiteral("1"));
    }

    // Expiring on the last warning day is near expiry, yesterday expired with −1 days
    // left; a batch with 0.0000005 left, or without an expiry date, is not listed.
    void batchExpiry()
    {
        const int item = tablesItem(QStringLiteral("Syrup"), 3, 1, 2, 0, 1);
        const QDate today = QDate::currentDate();
        const int warn = dm().expiryWarningDays();
        const auto batch = [&](const QString& no, const QVariant& expiry, double left) {
            return exec("INSERT INTO item_batches (item_id, branch_id, batch_no, expiry_date, qty_in, qty_remaining) "
                        "VALUES (?,3,?,?,1,?)",
                        {item, no, expiry, left});
        };
        QVERIFY(batch("EDGE", today.addDays(warn).toString(Qt::ISODate), 1));
        QVERIFY(batch("PAST", today.addDays(-1).toString(Qt::ISODate), 1));
        QVERIFY(batch("LATER", today.addDays(warn + 1).toString(Qt::ISODate), 1));
        QVERIFY(batch("", today.addDays(warn + 2).toString(Qt::ISODate), 1));
        QVERIFY(batch("DUST", today.toString(Qt::ISODate), 0.0000005));
        QVERIFY(batch("NODATE", QString(""), 1));
        MobileBridge bridge;
        const QVariantList rows = tablesRows(bridge, QStringLiteral("stock_expiry"));
        QStringList seen;
        for (const QVariant& r : rows)
            seen << mobileCell(r, 2) + QLatin1Char('/') + mobileCell(r, 5) + QLatin1Char('/') + mobileCell(r, 6);
        QCOMPARE(seen, (QStringList{"PAST/Expired/-1", QStringLiteral("EDGE/Near Expiry/%1").arg(warn),
                                    QStringLiteral("LATER/Valid/%1").arg(warn + 1),
                                    QStringLiteral("\u2014/Valid/%1").arg(warn + 2)}));
    }

    // An inactive branch's adjustments and a deleted branch's are not listed, in All
    // Branches either.
    void adjustmentsOfClosedBranchesAreNotListed()
    {
        QCOMPARE(addBranch(QStringLiteral("Old"), QStringLiteral("OLD"), QStringLiteral("Inactive")), 4);
        QCOMPARE(addBranch(QStringLiteral("Gone"), QStringLiteral("GON")), 5);
        QVERIFY(exec("UPDATE branches SET deleted_at='2026-01-01 10:00:00' WHERE id=5"));
        for (int branch : {3, 4, 5, 2})
            QVERIFY(exec("INSERT INTO stock_adjustments (branch_id, adjustment_no, adjustment_date, adj_type) "
                         "VALUES (?, 'ADJ-' || ?, '2026-03-10 10:00:00', 'Increase')",
                         {branch, branch}));
        MobileBridge bridge;
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        const QVariantList rows = tablesRows(bridge, QStringLiteral("stock_adjustment"));
        QStringList numbers;
        for (const QVariant& r : rows)
            numbers << mobileCell(r, 0);
        numbers.sort();
        QCOMPARE(numbers, (QStringList{"ADJ-2", "ADJ-3"}));
        QCOMPARE(mobileCell(rows.first(), 6), QStringLiteral("Posted"));
    }

    void ledgersStopAt300Rows()
    {
        QVERIFY(tablesMany(301, "INSERT INTO sales (sale_id, branch_id, sale_date, total, paid) "
                                "SELECT 'L-' || n, 3, datetime('2026-03-02', '+' || n || ' minutes'), 10, 0 FROM k"));
        QVERIFY(tablesMany(301, "INSERT INTO purchases (purchase_id, branch_id, purchase_date, total, paid) "
                                "SELECT 'LP-' || n, 3, datetime('2026-03-02', '+' || n || ' minutes'), 10, 0 FROM k"));
        MobileBridge bridge;
        const QVariantList customers = tablesRows(bridge, QStringLiteral("customer_ledger"));
        QCOMPARE(customers.size(), 300);
        QCOMPARE(mobileCell(customers.first(), 1), QStringLiteral("L-1"));
        QCOMPARE(mobileCell(customers.first(), 2), QStringLiteral("Sales Invoice"));
        const QVariantList suppliers = tablesRows(bridge, QStringLiteral("supplier_ledger"));
        QCOMPARE(suppliers.size(), 300);
        QCOMPARE(mobileCell(suppliers.last(), 1), QStringLiteral("LP-300"));
    }

    // A sale of 1,365 holding 65 of tax is 1,300 of revenue: the summary's row shows the tax
    // in its own cell, so Sales less the tax is the Total Revenue.
    void customerSummaryShowsTheTax()
    {
        QVERIFY(exec("INSERT INTO sales (sale_id, branch_id, sale_date, customer_name, subtotal, total, paid, tax) "
                     "VALUES ('TX-1',3,'2026-03-03 10:00:00','Rina',1300,1365,1365,65)"));
        MobileBridge bridge;
        const QVariantList summary = tablesRows(bridge, QStringLiteral("customer_summary"));
        QCOMPARE(summary.size(), 1);
        QCOMPARE(mobileCell(summary.first(), 1), mobileMoney(1365));
        QCOMPARE(mobileCell(summary.first(), 4), mobileMoney(1300));
        QCOMPARE(mobileCell(summary.first(), 8), mobileMoney(65));
    }

    // The supplier ledger reads as the desktop's: a purchase of 300 paid 100 with 20 allowed
    // off its due shows the payment and leaves 180; a return of 50 of the period is a row of
    // its own lowering what is owed. The balances add up to what is still owed.
    void supplierLedgerShowsPaymentsAndReturns()
    {
        QVERIFY(exec("INSERT INTO purchases (purchase_id, branch_id, purchase_date, supplier_name, total, paid, "
                     "due_discount) VALUES ('P-9',3,'2026-03-04 09:00:00','Acme',300,100,20)"));
        QVERIFY(exec("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_name, return_date, "
                     "total_amount, branch_id) VALUES ('PR-9','P-9','Acme','2026-03-06',50,3)"));
        MobileBridge bridge;
        const QVariantList rows = tablesRows(bridge, QStringLiteral("supplier_ledger"));
        QCOMPARE(rows.size(), 2);
        QStringList cells;
        for (const QVariant& r : rows) {
            QStringList row;
            for (int c = 1; c < 8; ++c)
                row << mobileCell(r, c);
            cells << row.join(QLatin1Char('|'));
        }
        QCOMPARE(cells, (QStringList{QStringList{"P-9", mobileMoney(300), mobileMoney(120), mobileMoney(0), mobileMoney(120),
                                                 mobileMoney(300), mobileMoney(180)}
                                         .join(QLatin1Char('|')),
                                     QStringList{"PR-9", mobileMoney(0), mobileMoney(0), mobileMoney(50), mobileMoney(50),
                                                 mobileMoney(0), mobileMoney(-50)}
                                         .join(QLatin1Char('|'))}));
    }

    // A due is what payments and the due discount left, above 0.01; a sale without a paid
    // amount owes its total.
    void customerDuesAfterDueDiscounts()
    {
        const auto sale = [](const QString& id, double total, const QVariant& paid, double dueDiscount) {
            return exec("INSERT INTO sales (sale_id, branch_id, sale_date, customer_name, total, paid, due_discount) "
                        "VALUES (?,3,'2026-03-03 10:00:00','Rina',?,?,?)",
                        {id, total, paid, dueDiscount});
        };
        QVERIFY(sale("NULLPAID", 100, QVariant(), 0));
        QVERIFY(sale("SETTLED", 100, 60, 40));
        QVERIFY(sale("TINY", 100, 99.999, 0));
        QVERIFY(sale("OPEN", 100, 50, 20));
        MobileBridge bridge;
        // A sale that stored no paid amount owes its total, as the desktop's list and the
        // balance sheet's receivable have it.
        const QVariantList dues = tablesRows(bridge, QStringLiteral("customer_due"));
        QCOMPARE(dues.size(), 2);
        QCOMPARE(mobileCell(dues.first(), 1), QStringLiteral("NULLPAID"));
        QCOMPARE(mobileCell(dues.first(), 4), mobileMoney(100));
        QCOMPARE(mobileCell(dues.first(), 7), QStringLiteral("Due"));
        QCOMPARE(mobileCell(dues.last(), 1), QStringLiteral("OPEN"));
        QCOMPARE(mobileCell(dues.last(), 4), mobileMoney(30));
        QCOMPARE(mobileCell(dues.last(), 7), QStringLiteral("Partial"));
        const QVariantList summary = tablesRows(bridge, QStringLiteral("customer_summary"));
        QCOMPARE(summary.size(), 1);
        QCOMPARE(mobileCell(summary.first(), 1), mobileMoney(400));
        // The summary's due is what the balance sheet's receivable counts: a sale without a
        // paid amount owes its total there.
        QCOMPARE(mobileCell(summary.first(), 6), mobileMoney(100 + 0.001 + 30));

        MobileTableReport::Table table;
        QVERIFY(MobileTableReport::stockTable(QStringLiteral("customer_due"), {kTablesFrom, kTablesTo, "2026-04-01"},
                                              &table));
        const QString plan = tablesPlan(table).join('\n');
        QVERIFY2(plan.contains(QStringLiteral("idx_sales_open_due_amount")), qPrintable(plan));
    }

    // A sale its returns wrote down to 0 kept its subtotal and lines: it is worth 0, not its
    // lines again, in the customer's summary and due.
    void aSaleReturnedWholeIsNoSaleAgain()
    {
        QVERIFY(exec("INSERT INTO sales (sale_id, branch_id, sale_date, customer_name, subtotal, total, paid, due_discount) "
                     "VALUES ('BACK',3,'2026-03-03 10:00:00','Rina',200,0,0,0), "
                     "('OWED',3,'2026-03-04 10:00:00','Rina',30,30,0,0)"));
        QVERIFY(exec("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total) VALUES "
                     "('BACK',0,'Kettle',1,200,200), ('OWED',0,'Cup',1,30,30)"));
        MobileBridge bridge;
        const QVariantList summary = tablesRows(bridge, QStringLiteral("customer_summary"));
        QCOMPARE(summary.size(), 1);
        QCOMPARE(mobileCell(summary.first(), 1), mobileMoney(30));
        QCOMPARE(mobileCell(summary.first(), 6), mobileMoney(30));
        // The customer's ledger charges the returned sale nothing, and leaves nothing open.
        const QVariantList ledger = tablesRows(bridge, QStringLiteral("customer_ledger"));
        QCOMPARE(ledger.size(), 2);
        QCOMPARE(mobileCell(ledger.first(), 1), QStringLiteral("BACK"));
        QCOMPARE(mobileCell(ledger.first(), 3), mobileMoney(0));
        QCOMPARE(mobileCell(ledger.first(), 5), mobileMoney(0));
        QCOMPARE(mobileCell(ledger.last(), 3), mobileMoney(30));
    }

    // Sales without a method are "Cash" beside the sales stored as Cash.
    void paymentMethodsKeepAMissingMethodApart()
    {
        QVERIFY(exec("INSERT INTO sales (sale_id, branch_id, sale_date, total, paid, due_discount, payment_method) VALUES "
                     "('N1',3,'2026-03-03',30,30,0,NULL), ('C1',3,'2026-03-04',70,70,10,'Cash'),"
                     "('B1',3,'2026-03-05',5,5,0,'bKash')"));
        MobileBridge bridge;
        const QVariantList rows = tablesRows(bridge, QStringLiteral("payment_method"));
        QStringList seen;
        for (const QVariant& r : rows)
            seen << mobileCell(r, 0) + QLatin1Char('=') + mobileCell(r, 1);
        seen.sort();
        QCOMPARE(seen, (QStringList{"Cash=" + mobileMoney(30), "Cash=" + mobileMoney(60), "bKash=" + mobileMoney(5)}));
    }

    // Opening: what stood before the first day (an opening posting then counted once) and
    // the period's opening postings; received and paid leave out transfers and openings; a
    // posting without a type is an ordinary one; the closing follows from the five, also
    // below zero. Closed accounts and another branch's are not listed.
    void paymentAccountBalances()
    {
        const int till = addAccount(QStringLiteral("A-Till"), 3);
        const int bank = addAccount(QStringLiteral("B-Bank"), 3);
        addAccount(QStringLiteral("C-Closed"), 3, true);
        const int north = addAccount(QStringLiteral("D-North"), 2);
        const QString ob = QStringLiteral("Opening Balance");
        const QString ft = QStringLiteral("Fund Transfer");
        QVERIFY(tablesPosting(till, 3, "2026-02-10 09:00:00", ob, 0, 1000));
        QVERIFY(tablesPosting(till, 3, "2026-02-20 09:00:00", "Sell", 0, 70));
        QVERIFY(tablesPosting(till, 3, "2026-02-25 09:00:00", ft, 0, 30));
        QVERIFY(tablesPosting(till, 3, "2026-03-05 09:00:00", "Sell", 0, 300));
        QVERIFY(tablesPosting(till, 3, "2026-03-06 09:00:00", "Expense", 100, 0));
        QVERIFY(tablesPosting(till, 3, "2026-03-07 09:00:00", ft, 200, 0));
        QVERIFY(tablesPosting(till, 3, "2026-03-08 09:00:00", ft, 0, 50));
        QVERIFY(tablesPosting(till, 3, "2026-03-31 23:30:00", QVariant(), 0, 5));
        QVERIFY(tablesPosting(till, 3, "2026-04-01 00:00:00", "Sell", 0, 999));
        QVERIFY(tablesPosting(bank, 3, "2026-02-01 09:00:00", ob, 500, 0));
        QVERIFY(tablesPosting(bank, 3, "2026-03-10 09:00:00", ob, 0, 100));
        QVERIFY(tablesPosting(bank, 3, "2026-03-11 09:00:00", "Sell", 0, 20));
        QVERIFY(tablesPosting(north, 2, "2026-03-11 09:00:00", "Sell", 0, 7000));
        MobileBridge bridge;
        const QVariantList rows = tablesRows(bridge, QStringLiteral("payment_account"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(mobileCells(rows.at(0)), (QStringList{"A-Till", mobileMoney(1100), mobileMoney(305), mobileMoney(100),
                                                 mobileMoney(50), mobileMoney(200), mobileMoney(1155)}));
        QCOMPARE(mobileCells(rows.at(1)), (QStringList{"B-Bank", mobileMoney(-400), mobileMoney(20), mobileMoney(0),
                                                 mobileMoney(0), mobileMoney(0), mobileMoney(-380)}));
        // The same below zero with another currency sign.
        dm().setCurrencySymbol(QStringLiteral("$"));
        const QVariantList dollars = tablesRows(bridge, QStringLiteral("payment_account"));
        QCOMPARE(mobileCell(dollars.at(1), 1), QStringLiteral("$ -400.00"));
        QCOMPARE(mobileCell(dollars.at(1), 6), QStringLiteral("$ -380.00"));
    }

    // Every statement searches an index for its branch and period (or its branch's
    // items), in a branch and in All Branches: none reads a whole book, and a period is a
    // range of the index, not a test on every row of the branch.
    void noStatementScansATable()
    {
        static const QRegularExpression range(QStringLiteral("\\w+>\\? AND \\w+<\\?\\)"));
        const QStringList ranged = {"stock_movement", "stock_adjustment", "customer_summary", "customer_ledger",
                                    "supplier_summary", "supplier_ledger", "supplier_due", "expense_report",
                                    "payment_method"};
        for (const bool all : {false, true}) {
            QVERIFY(BranchContext::instance().setAllBranchesMode(all));
            for (const QString& key : MobileTableReport::stockTableKeys()) {
                MobileTableReport::Table table;
                QVERIFY(MobileTableReport::stockTable(key, {kTablesFrom, kTablesTo, "2026-04-01"}, &table));
                const QStringList plan = tablesPlan(table);
                QVERIFY2(!plan.isEmpty(), qPrintable(key));
                const QString text = key + QLatin1String(": ") + plan.join(QLatin1String(" | "));
                // A pass over a subquery's or a WITH table's own rows (what their index searches
                // found) reads no book.
                for (const QString& step : plan) {
                    const QString scanned = step.startsWith(QLatin1String("SCAN "))
                        ? step.mid(5).section(QLatin1Char(' '), 0, 0)
                        : QString();
                    const bool ownRows = scanned.startsWith(QLatin1String("(subquery-"))
                        || table.sql.contains(QRegularExpression(QStringLiteral("\\b%1 AS \\(").arg(scanned)));
                    QVERIFY2(scanned.isEmpty() || scanned == QLatin1String("branches") || ownRows, qPrintable(text));
                }
                if (ranged.contains(key))
                    QVERIFY2(range.match(plan.join('\n')).hasMatch(), qPrintable(text));
                if (key == QLatin1String("payment_account"))
                    QVERIFY2(text.contains(QLatin1String("transaction_time>?")), qPrintable(text));
            }
        }
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstMobileBridgeStockTables)
#include "tst_mobilebridgestocktables.moc"
