// The companion's table reports of sales, repair jobs and purchases, the profit analysis
// and the RMA report, through reportData: their cells and money text on a small shop with
// known figures, the keys' own steps (quantities, margins, the repair profit's percent, the
// fifty best items), the branch view, the incomplete-row check, and period reads that go
// through the branch's date index.

#include "companion/mobilebridge.h"
#include "query/mobilequery.h"
#include "companion/mobilereportsql.h"
#include "companion/mobiletablereport.h"
#include "companionfixture.h"
#include "data/databasemanager.h"
#include "data/settings/businessmode.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include <QtTest>

using namespace CompanionFixture;

namespace {

// Both days are inclusive, as reportData takes them. Where a test builds a table itself it also
// passes the day after the end, 2026-04-01, as the exclusive bound.
const QString kSalesTabFrom = QStringLiteral("2026-03-01");
const QString kSalesTabTo = QStringLiteral("2026-03-31");

// A row past the end, or a report without rows, gives an empty map, so a short report shows up as
// a failed comparison and not as a read out of range.
QVariantMap salesTabRow(const QVariantMap& report, int row)
{
    return report.value(QStringLiteral("rows")).toList().value(row).toMap();
}

QString salesTabCell(const QVariantMap& report, int row, int cell)
{
    return mobileCell(salesTabRow(report, row), cell);
}

// Cell 0 (or `cell`) of every row, in order.
QStringList salesTabColumn(const QVariantMap& report, int cell = 0)
{
    QStringList out;
    for (const QVariant& r : report.value(QStringLiteral("rows")).toList())
        out << mobileCell(r, cell);
    return out;
}

// {row, cell, expected}: a double is money text, anything else its text.
QVariantList salesTabCheck(int row, int cell, const QVariant& expected)
{
    // The type of the expected value decides the comparison. Write 0.0 for a money cell: a plain 0
    // is an int and would be compared as the text "0".
    return {row, cell, expected};
}

// Builds the shop behind the expected figures, so changing an amount here changes cells in several
// reports. Branch 3 holds the documents under test; branch 2 holds larger ones that would stand
// out if they leaked in. The steps are chained with &&, so after a failed insert the later chained
// ones are skipped and the result is false.
bool salesTabFill()
{
    const int phones = [] {
        exec(QStringLiteral("INSERT INTO categories (name) VALUES ('Phones')"));
        return scalar(QStringLiteral("SELECT id FROM categories WHERE name='Phones'")).toInt();
    }();
    exec(QStringLiteral("INSERT INTO brands (name) VALUES ('Nova')"));
    const int nova = scalar(QStringLiteral("SELECT id FROM brands WHERE name='Nova'")).toInt();
    // Beta has no category or brand, which gives the reports blank cells to show. Alpha's purchase
    // price of 50 differs from the 87.7 stored on its sale line, so the expected cost tells which
    // of the two was used.
    bool ok = exec(QStringLiteral("INSERT INTO items (item_code, name, sku, purchase_price, category_id, brand_id) "
                                  "VALUES ('A','Alpha','SKU-A',50,?,?), ('B','Beta','SKU-B',10,NULL,NULL)"),
                   {phones, nova});
    const int alpha = scalar(QStringLiteral("SELECT id FROM items WHERE item_code='A'")).toInt();
    const int beta = scalar(QStringLiteral("SELECT id FROM items WHERE item_code='B'")).toInt();
    // Customer and method are variants so that a missing value can be stored as NULL, which some
    // reports treat differently from an empty text.
    const auto sale = [](const QString& id, int branch, const QString& date, const QVariant& customer, double subtotal,
                         double discount, double total, double paid, const QVariant& method) {
        return exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, sale_date, customer_name, subtotal, discount, "
                                   "total, paid, payment_method) VALUES (?,?,?,?,?,?,?,?,?)"),
                    {id, branch, date, customer, subtotal, discount, total, paid, method});
    };
    // A null unit cost makes the reports fall back on the item's purchase price. The line total
    // may be 0 while quantity and price are set, as on S2, where 1 at 50 has to stand in.
    const auto line = [](const QString& sale, int item, const QString& name, const QVariant& sku, double qty,
                         double price, double lineTotal, double bonus, const QVariant& unitCost) {
        return exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, unit_price, line_total, "
                                   "bonus_qty, unit_cost) VALUES (?,?,?,?,?,?,?,?,?)"),
                    {sale, item, name, sku, qty, price, lineTotal, bonus, unitCost});
    };
    // An invalid variant binds as NULL.
    const QVariant none;
    // Figures to keep in mind: S1 sells 3 Alpha for 300 at a cost of 3 x 87.7 = 263.1; S3 is 120
    // less 20, with 40 of the 100 paid. S-before and S-after sit one second before the period and
    // on the first instant after it, so a bound that is off by a moment lets in 999 or 888.
    ok = ok && sale("S1", 3, "2026-03-02 10:00:00", "Rina", 300, 0, 300, 300, "Cash")
         && line("S1", alpha, "Alpha", "SKU-A", 3, 100, 300, 0, 87.7)
         // No stored totals: its line (50, in the base unit) stands in; its bonus unit costs
         // the item's purchase price.
         && sale("S2", 3, "2026-03-05 11:00:00", none, 0, 0, 0, 0, none)
         && line("S2", beta, "Beta", "SKU-B", 1, 50, 0, 1, none)
         // Stored without a time, and with an empty customer name.
         && sale("S3", 3, "2026-03-06", "", 120, 20, 100, 40, "Card")
         // Neither a total nor lines: 0, and nothing is owed on it.
         && sale("S4", 3, "2026-03-01 08:00:00", "Zed", 0, 0, 0, 0, "Cash")
         && sale("S-before", 3, "2026-02-28 23:59:59", "Rina", 999, 0, 999, 0, "Cash")
         && sale("S-after", 3, "2026-04-01 00:00:00", "Rina", 888, 0, 888, 0, "Cash")
         && sale("S9", 2, "2026-03-02 10:00:00", "Other", 5000, 0, 5000, 5000, "Cash")
         && line("S9", alpha, "Alpha", "SKU-A", 50, 100, 5000, 0, 87.7);

    // Both dates are passed because the return date may be NULL; the day of the return is then
    // taken from when it was created, as for SR2. Every return names S1, the one in branch 2
    // included.
    const auto saleReturn = [](const QString& id, int branch, const QVariant& date, const QString& created, double refund,
                               double total) {
        return exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, customer_name, return_date, "
                                   "created_at, refund_amount, total_amount, reason, branch_id) "
                                   "VALUES (?,'S1','Rina',?,?,?,?,'Faulty',?)"),
                    {id, date, created, refund, total, branch});
    };
    // SR1 pays back 30 while its three items state 15 each, 45 in all, so refund and item amounts
    // can't be mistaken for one another. SR2 has no items, and its own total of 25 has to stand
    // in.
    ok = ok && saleReturn("SR1", 3, "2026-03-07", "2026-03-07 10:00:00", 30, 45)
         && exec(QStringLiteral("INSERT INTO sale_return_items (return_invoice, item_name, qty, return_amount) VALUES "
                                "('SR1','Alpha',1,15),('SR1','Alpha',1,15),('SR1','Beta',1,15)"))
         && saleReturn("SR2", 3, QVariant(), "2026-03-08 09:00:00", 0, 25)
         && saleReturn("SR9", 2, "2026-03-07", "2026-03-07 10:00:00", 700, 700);

    // J2 below names its technician by the id T1 alone, so the name Sumi can reach a report
    // through this row only.
    ok = ok && addCustomer(QStringLiteral("C1"), QStringLiteral("Karim"), QStringLiteral("01711000001"))
         && exec(QStringLiteral("INSERT INTO technicians (employee_id, name) VALUES ('T1','Sumi')"));
    // Technician name and id are separate because a job may carry either, both or none; status may
    // be NULL or an empty text.
    const auto job = [](const QString& id, int branch, const QString& date, double est, double paid,
                        const QVariant& status, const QVariant& techName, const QVariant& techId,
                        const QVariant& product) {
        return exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, branch_id, job_date, estimated_cost, "
                                   "paid_amount, status, technician_name, technician_id, product_name) "
                                   "VALUES (?,'C1',?,?,?,?,?,?,?,?)"),
                    {id, branch, date, est, paid, status, techName, techId, product});
    };
    // The amounts sit at the edge of what counts as owed: J2 leaves 0.01, J3 100.01 less 100, and
    // J4 80 less 79.98, which is 0.02. J4 has no status and an empty technician name, J3 is
    // cancelled, and J9 belongs to branch 2.
    ok = ok && job("J1", 3, "2026-03-03 10:00:00", 500, 200, "In Repair", "Tanvir", none, "Phone X")
         && job("J2", 3, "2026-03-04 09:00:00", 0.01, 0, "Delivered", none, "T1", none)
         && job("J3", 3, "2026-03-04 10:00:00", 100.01, 100, "Cancelled", none, none, none)
         && job("J4", 3, "2026-03-05 10:00:00", 80, 79.98, none, "", none, none)
         && job("J9", 2, "2026-03-04 10:00:00", 9999, 0, "Received", "Tanvir", none, none);

    // Discount is fixed at 0, so a purchase's subtotal and total differ from its lines just where
    // they were left at 0.
    const auto purchase = [](const QString& id, int branch, const QString& date, const QVariant& supplier,
                             double subtotal, double total, double paid, const QVariant& method) {
        return exec(QStringLiteral("INSERT INTO purchases (purchase_id, branch_id, purchase_date, supplier_name, subtotal, "
                                   "discount, total, paid, payment_method) VALUES (?,?,?,?,?,0,?,?,?)"),
                    {id, branch, date, supplier, subtotal, total, paid, method});
    };
    // P1 is 400 with 150 paid, and its return PR1 sends back 60. P2 has neither supplier, method
    // nor totals, so 2 at 25 from its line gives the 50 that was paid. PR1's two equal items of 30
    // add up to its refund, which shows whether equal rows are kept apart.
    ok = ok && purchase("P1", 3, "2026-03-03 09:00:00", "Acme", 400, 400, 150, "Cash")
         // No stored totals: its line's quantity and cost stand in.
         && purchase("P2", 3, "2026-03-10", none, 0, 0, 50, none)
         && exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, item_name, sku, qty, unit_cost, "
                                "line_total, bonus_qty) VALUES ('P1',?,'Alpha','SKU-A',4,100,400,0), "
                                "('P2',?,'Beta','SKU-B',2,25,0,1)"),
                 {alpha, beta})
         && purchase("P9", 2, "2026-03-03 09:00:00", "Acme", 7000, 7000, 0, "Cash")
         && exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_name, "
                                "return_date, refund_amount, total_amount, branch_id) VALUES "
                                "('PR1','P1','Acme','2026-03-12',60,60,3), ('PR9','P9','Acme','2026-03-12',900,900,2)"))
         && exec(QStringLiteral("INSERT INTO purchase_return_items (return_invoice, item_name, qty, return_amount) "
                                "VALUES ('PR1','Alpha',1,30),('PR1','Alpha',1,30),('PR9','Alpha',9,900)"));

    // Stock going out is stored as a negative quantity. The note carries the id of the document
    // behind the movement, and the parts report relies on it.
    const auto movement = [](int branch, int item, const QString& kind, double qty, double cost, const QString& note,
                             const QString& at) {
        return exec(QStringLiteral("INSERT INTO stock_movements (branch_id, item_id, movement, qty, unit_cost, note, "
                                   "created_at) VALUES (?,?,?,?,?,?,?)"),
                    {branch, item, kind, qty, cost, note, at});
    };
    // Two movements qualify as branch 3's repair parts: 2 Alpha at 40 for J1 and 3 Beta at 10 for
    // J4. The IN movement is a purchase, J9 is in branch 2, and the one noted S9 is there to be
    // left out.
    ok = ok && movement(3, alpha, "OUT", -2, 40, "J1", "2026-03-04 12:00:00")
         && movement(3, alpha, "IN", 5, 40, "P1", "2026-03-03 09:00:00")
         && movement(2, alpha, "OUT", -1, 40, "J9", "2026-03-04 12:00:00")
         // Its note names branch 2's sale: the movement does not belong to branch 3's parts.
         && movement(3, beta, "REPAIR", -1, 10, "S9", "2026-03-05 07:00:00")
         && movement(3, beta, "REPAIR", -3, 10, "J4", "2026-03-05 08:00:00");
    return ok;
}

} // namespace

class TstMobileBridgeSalesTables : public QObject
{
    Q_OBJECT

private slots:
    // The branches must exist before the shop is filled. If a check here fails, Qt Test skips the
    // test function instead of running it on half a shop.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        QVERIFY(salesTabFill());
    }
    void cleanup() { m_env.reset(); }

    // One row per report key: the number of rows, the number of columns, and the cells worth
    // pinning as {row, cell, expected}. The row order is part of what is checked.
    void keysGiveTheirCells_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("columns");
        QTest::addColumn<QVariantList>("checks");
        const auto c = salesTabCheck;
        // Newest first. S3's empty customer and S2's missing one both read "(Walk-in)", and S2's
        // missing method reads "Cash". The status follows the money: 40 of 100 is Partial, 0 of 50
        // is Due, and S4 with nothing to pay is Paid.
        QTest::newRow("sales_report") << "sales_report" << 4 << 12 << QVariantList{
            c(0, 11, 0.0),
            c(0, 0, "2026-03-06"), c(0, 1, "S3"), c(0, 2, "(Walk-in)"), c(0, 3, 120.0), c(0, 4, 20.0), c(0, 5, 100.0),
            c(0, 6, 40.0), c(0, 7, 60.0), c(0, 8, "Card"), c(0, 9, "Partial"),
            c(1, 1, "S2"), c(1, 2, "(Walk-in)"), c(1, 3, 50.0), c(1, 5, 50.0), c(1, 7, 50.0), c(1, 8, "Cash"),
            c(1, 9, "Due"), c(2, 1, "S1"), c(2, 2, "Rina"), c(2, 9, "Paid"), c(3, 0, "2026-03-01"), c(3, 1, "S4"),
            c(3, 3, 0.0), c(3, 5, 0.0), c(3, 7, 0.0), c(3, 9, "Paid")};
        // What was sold and stayed sold: SR1 took two Alpha back (no cost brought back) off
        // S1's line, at the 100 each was paid (whatever it stated); its Beta, which S1 never
        // sold, stands on its own at what it stated.
        QTest::newRow("item_wise_sale") << "item_wise_sale" << 3 << 12 << QVariantList{
            c(0, 0, "Alpha"), c(0, 1, "SKU-A"), c(0, 2, "Phones"), c(0, 3, "Nova"), c(0, 4, "1"), c(0, 5, "0"),
            c(0, 6, 100.0), c(0, 7, 0.0), c(0, 8, 100.0), c(0, 9, 263.1), c(0, 10, -163.1), c(0, 11, "-163.1%"),
            c(1, 0, "Beta"), c(1, 1, "SKU-B"), c(1, 2, ""), c(1, 4, "1"), c(1, 5, "1"), c(1, 9, 20.0), c(1, 11, "60.0%"),
            c(2, 0, "Beta"), c(2, 1, ""), c(2, 4, "-1"), c(2, 6, -15.0)};
        // An empty name is a group of its own; only a missing one is the walk-in customer.
        QTest::newRow("customer_wise_sales") << "customer_wise_sales" << 4 << 9 << QVariantList{
            c(0, 0, "Rina"), c(0, 1, "1"), c(0, 2, 300.0), c(1, 0, ""), c(1, 2, 100.0), c(1, 3, 20.0), c(1, 4, 0.0),
            c(1, 5, 100.0), c(1, 6, 40.0), c(1, 7, 60.0), c(1, 8, 100.0), c(2, 0, "(Walk-in)"), c(2, 2, 50.0),
            c(3, 0, "Zed"), c(3, 2, 0.0)};
        // Four rows from two returns: SR1 gives one for each of its three items, and SR2, without
        // items, one with an empty name, quantity 0 and its own total of 25. SR2's date comes from
        // when it was created.
        QTest::newRow("sales_return") << "sales_return" << 4 << 9 << QVariantList{
            c(0, 0, "2026-03-07"), c(0, 1, "SR1"), c(0, 2, "S1"), c(0, 3, "Rina"), c(0, 6, 15.0), c(0, 8, "Faulty"),
            c(3, 0, "2026-03-08"), c(3, 1, "SR2"), c(3, 4, ""), c(3, 5, "0"), c(3, 6, 25.0), c(3, 7, 0.0)};
        // J4 has no status and reads "Received" here, while repair_due below leaves that cell
        // blank. Row 2 is J2, whose technician Sumi is looked up by id. J1 owes 500 less 200,
        // which is 300.
        QTest::newRow("jobsheet_report") << "jobsheet_report" << 4 << 13 << QVariantList{
            c(0, 0, "J4"), c(0, 2, "Karim"), c(0, 5, ""), c(0, 7, "Received"), c(0, 11, 0.02), c(2, 5, "Sumi"),
            c(3, 0, "J1"), c(3, 1, "2026-03-03"), c(3, 3, "Phone X"), c(3, 5, "Tanvir"), c(3, 7, "In Repair"),
            c(3, 8, 500.0), c(3, 9, 500.0), c(3, 10, 200.0), c(3, 11, 300.0), c(3, 12, "")};
        // Three of the branch's four jobs: the cancelled J3 brings no income and is left out.
        QTest::newRow("repair_income") << "repair_income" << 3 << 11 << QVariantList{
            c(0, 0, "J4"), c(1, 0, "J2"), c(2, 0, "J1"), c(2, 1, "Karim"), c(2, 2, "2026-03-03"), c(2, 3, 500.0),
            c(2, 4, 0.0), c(2, 8, 500.0), c(2, 9, 200.0), c(2, 10, 300.0)};
        // Quantities lose their minus sign: -3 at 10 shows as 3 and 30.0, and J1's -2 at 40 as
        // 80.0.
        QTest::newRow("repair_parts") << "repair_parts" << 2 << 9 << QVariantList{
            c(0, 0, "2026-03-05"), c(0, 1, ""), c(0, 3, "Beta"), c(0, 4, "SKU-B"), c(0, 5, "3"), c(0, 6, 10.0),
            c(0, 7, 30.0), c(0, 8, "J4"), c(1, 7, 80.0), c(1, 8, "J1")};
        // A delivered job is done and delivered; ties in name order.
        QTest::newRow("technician_perf") << "technician_perf" << 3 << 10 << QVariantList{
            c(0, 0, "Unassigned"), c(0, 1, "2"), c(0, 5, "1"), c(0, 6, "0"), c(0, 7, 180.01), c(0, 9, 180.01),
            c(1, 0, "Sumi"), c(1, 2, "1"), c(1, 4, "1"), c(1, 3, "0"), c(2, 0, "Tanvir"), c(2, 3, "1")};
        // 0.01 left on J2, and on J3 by floating point, is not a due; J4's 0.02 is.
        QTest::newRow("repair_due") << "repair_due" << 2 << 9 << QVariantList{
            c(0, 0, "J1"), c(0, 4, 500.0), c(0, 5, 200.0), c(0, 6, 300.0), c(0, 3, "Phone X"), c(0, 8, "In Repair"),
            c(1, 0, "J4"), c(1, 6, 0.02), c(1, 8, "")};
        // J3 is left out here as well. J1 keeps 500 of 500, hence 100%; its parts movement of 80
        // shows up in repair_parts and does not enter these cells.
        QTest::newRow("repair_profit") << "repair_profit" << 3 << 9 << QVariantList{
            c(0, 0, "J4"), c(2, 1, "Karim"), c(2, 2, 500.0), c(2, 3, 0.0), c(2, 7, 500.0), c(2, 8, "100%")};
        // P2's stored totals are 0, so the 50 comes from its line, 2 at 25. It equals what was
        // paid, so nothing is due and the status is Paid. The missing method reads "Cash", while
        // the missing supplier stays blank.
        QTest::newRow("purchase_report") << "purchase_report" << 2 << 10 << QVariantList{
            c(0, 0, "2026-03-10"), c(0, 1, "P2"), c(0, 2, ""), c(0, 5, 50.0), c(0, 6, 50.0), c(0, 7, 0.0),
            // P1's due: 400 less the 150 paid and the 60 its return PR1 sent back.
            c(0, 8, "Cash"), c(0, 9, "Paid"), c(1, 3, 400.0), c(1, 5, 400.0), c(1, 7, 190.0), c(1, 9, "Partial")};
        // Beta's unit cost is 50 over the 2 units bought, 25. The bonus unit has a cell of its own
        // and does not lower it; over 3 units it would be 16.67.
        QTest::newRow("item_wise_purchase") << "item_wise_purchase" << 2 << 10 << QVariantList{
            c(0, 0, "Alpha"), c(0, 4, "4"), c(0, 6, 400.0), c(0, 8, 400.0), c(0, 9, 100.0), c(1, 0, "Beta"),
            c(1, 5, "1"), c(1, 6, 50.0), c(1, 9, 25.0)};
        // As the desktop reads it: Acme's return PR1 of the period (60) comes off its purchases
        // and off what is owed, 400 less the 150 paid and the 60 sent back.
        QTest::newRow("supplier_wise_purchase") << "supplier_wise_purchase" << 2 << 7 << QVariantList{
            c(0, 0, "Acme"), c(0, 1, "1"), c(0, 2, 400.0), c(0, 3, 60.0), c(0, 4, 340.0), c(0, 5, 150.0),
            c(0, 6, 190.0), c(1, 0, "(Unknown)"), c(1, 2, 50.0), c(1, 3, 0.0), c(1, 6, 0.0)};
        // Two equal items stay two rows, and each repeats the whole refund of 60 next to its own
        // 30, so summing cell 7 over the rows would count the refund twice.
        QTest::newRow("purchase_return") << "purchase_return" << 2 << 9 << QVariantList{
            c(0, 1, "PR1"), c(0, 2, "P1"), c(0, 3, "Acme"), c(0, 6, 30.0), c(0, 7, 60.0), c(1, 7, 60.0)};
        // What the return SR1 took back (two Alpha at what S1 was paid for them, a Beta S1
        // never sold at the 15 it stated, no cost brought back) comes off the items it names.
        QTest::newRow("profit_analysis") << "profit_analysis" << 2 << 6 << QVariantList{
            c(0, 0, "Beta"), c(0, 2, 35.0), c(0, 3, 20.0), c(0, 4, 15.0), c(0, 5, "42.9%"),
            c(1, 0, "Alpha"), c(1, 1, "1"), c(1, 2, 100.0), c(1, 3, 263.1), c(1, 4, -163.1), c(1, 5, "-163.1%")};
    }
    void keysGiveTheirCells()
    {
        QFETCH(QString, key);
        QFETCH(int, count);
        QFETCH(int, columns);
        QFETCH(QVariantList, checks);
        MobileBridge bridge;
        // Goes through the bridge and not the table code, so the branch view, the key's own step
        // and the money formatting are all included.
        const QVariantMap r = bridge.reportData(key, kSalesTabFrom, kSalesTabTo);
        QCOMPARE(bridge.lastError(), QString());
        QCOMPARE(r.value(QStringLiteral("count")).toLongLong(), count);
        const QVariantList rows = r.value(QStringLiteral("rows")).toList();
        QCOMPARE(rows.size(), count);
        // Checked on every row, as a cell missing from one row would otherwise pass unless a check
        // happened to name it.
        for (const QVariant& row : rows)
            QCOMPARE(row.toMap().value(QStringLiteral("_columnCount")).toLongLong(), columns);
        for (const QVariant& check : checks) {
            const QVariantList c = check.toList();
            const QVariant expected = c.at(2);
            // Money is formatted by the same function the report uses, so the check pins the
            // amount and leaves the style of the text to that function.
            const QString want =
                expected.typeId() == QMetaType::Double ? mobileMoney(expected.toDouble()) : expected.toString();
            const QString got = salesTabCell(r, c.at(0).toInt(), c.at(1).toInt());
            QVERIFY2(got == want, qPrintable(QStringLiteral("row %1 cell %2: %3, expected %4")
                                                 .arg(c.at(0).toInt())
                                                 .arg(c.at(1).toInt())
                                                 .arg(got, want)));
        }
    }

    // Every item of a return repeats the return's refund; the return's own total stands in
    // for a return without items.
    void saleReturnRefundRepeatsPerItem()
    {
        MobileBridge bridge;
        const QVariantMap r = bridge.reportData(QStringLiteral("sales_return"), kSalesTabFrom, kSalesTabTo);
        QCOMPARE(salesTabColumn(r, 1), (QStringList{"SR1", "SR1", "SR1", "SR2"}));
        QCOMPARE(salesTabColumn(r, 7),
                 (QStringList{mobileMoney(30), mobileMoney(30), mobileMoney(30), mobileMoney(0)}));
        // The order of the items inside one return is not promised, so the three names are sorted
        // before they are compared. Both Alpha rows must be there; merging equal items would lose
        // one.
        QStringList items = salesTabColumn(r, 4).mid(0, 3);
        items.sort();
        QCOMPARE(items, (QStringList{"Alpha", "Alpha", "Beta"}));
    }

    void groceryQuantitiesHaveThreeDecimals()
    {
        // The mode changes how quantities are written, not what they are: the cells read "1" in
        // keysGiveTheirCells and "1.000" here.
        QVERIFY(Pharmacy::setBusinessMode(db(), Pharmacy::Grocery, nullptr));
        MobileBridge bridge;
        const QVariantMap r = bridge.reportData(QStringLiteral("item_wise_sale"), kSalesTabFrom, kSalesTabTo);
        QCOMPARE(bridge.lastError(), QString());
        QCOMPARE(salesTabCell(r, 0, 4), QStringLiteral("1.000"));
        QCOMPARE(salesTabCell(r, 1, 5), QStringLiteral("1.000"));
    }

    // The fifty most profitable item names of sixty-two, best first.
    void profitAnalysisKeepsTheBestFifty()
    {
        // All sixty bulk lines point at this one item and differ by name alone, so the result also
        // shows that the analysis groups by the name on the line and not by the item id.
        const int alpha = scalar(QStringLiteral("SELECT id FROM items WHERE item_code='A'")).toInt();
        // The invoice states a total of 1 while its lines are worth far more; the expected profits
        // come from the lines.
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, sale_date, total, paid) "
                                    "VALUES ('BULK',3,'2026-03-15 10:00:00',1,1)")));
        // Bulk i earns 100 + i, more than Alpha's 36.9 and Beta's 30.
        QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<60) "
                                    "INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total, "
                                    "unit_cost) SELECT 'BULK', ?, 'Bulk '||i, 1, 200+i, 200+i, 100 FROM n"),
                     {alpha}));
        MobileBridge bridge;
        const QVariantMap r = bridge.reportData(QStringLiteral("profit_analysis"), kSalesTabFrom, kSalesTabTo);
        QCOMPARE(bridge.lastError(), QString());
        QCOMPARE(r.value(QStringLiteral("count")).toLongLong(), 50);
        const QStringList names = salesTabColumn(r);
        QCOMPARE(names.size(), 50);
        QCOMPARE(names.first(), QStringLiteral("Bulk 60"));
        QCOMPARE(salesTabCell(r, 0, 4), mobileMoney(160));
        // Bulk 60 sells at 260 and costs 100: 160 over 260 is 61.5%.
        QCOMPARE(salesTabCell(r, 0, 5), QStringLiteral("61.5%"));
        // Counting down from 60, the fiftieth name is 11; Bulk 10 to Bulk 1 fall off the end
        // together with Alpha and Beta.
        QCOMPARE(names.last(), QStringLiteral("Bulk 11"));
        QVERIFY(!names.contains(QStringLiteral("Alpha")) && !names.contains(QStringLiteral("Beta")));
    }

    void otherBranchesStayOut()
    {
        MobileBridge bridge;
        const QVariantMap south = bridge.reportData(QStringLiteral("sales_report"), kSalesTabFrom, kSalesTabTo);
        // The order is by date, newest first, so S4 of 1 March comes last even though it was
        // inserted after the others.
        QCOMPARE(salesTabColumn(south, 1), (QStringList{"S3", "S2", "S1", "S4"}));
        const QVariantMap southParts = bridge.reportData(QStringLiteral("repair_parts"), kSalesTabFrom, kSalesTabTo);
        QCOMPARE(salesTabColumn(southParts, 8), (QStringList{"J4", "J1"}));

        // The same bridge object is kept, so the branch has to be read anew at each call and not
        // once when the bridge is made.
        QVERIFY(BranchContext::instance().setCurrentBranch(2));
        const QVariantMap north = bridge.reportData(QStringLiteral("sales_report"), kSalesTabFrom, kSalesTabTo);
        QCOMPARE(salesTabColumn(north, 1), QStringList{"S9"});
        QCOMPARE(salesTabCell(north, 0, 5), mobileMoney(5000));
        const QVariantMap northParts = bridge.reportData(QStringLiteral("repair_parts"), kSalesTabFrom, kSalesTabTo);
        QCOMPARE(salesTabColumn(northParts, 8), QStringList{"J9"});
        // The branch's own purchases and returns to Acme: 7,000 bought, 900 sent back.
        const QVariantMap northSuppliers =
            bridge.reportData(QStringLiteral("supplier_wise_purchase"), kSalesTabFrom, kSalesTabTo);
        QCOMPARE(salesTabColumn(northSuppliers), QStringList{"Acme"});
        QCOMPARE(salesTabCell(northSuppliers, 0, 3), mobileMoney(900));
        // 7,000 bought less 900 sent back and nothing paid leaves 6,100 owed. None of branch 3's
        // 400 from the same supplier may be mixed in.
        QCOMPARE(salesTabCell(northSuppliers, 0, 6), mobileMoney(6100));

        // Every branch for the owner, with no branch bound; the movement that names another
        // branch's sale stays out there too.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        // The table is built directly because its bind values can't be seen through reportData.
        MobileTableReport::Table table;
        MobileTableReport::Period period{kSalesTabFrom, kSalesTabTo, QStringLiteral("2026-04-01")};
        QVERIFY(MobileTableReport::salesTable(QStringLiteral("repair_parts"), period, &table));
        // The period only, once for the movements read at their entry time and once for those
        // of a day of their own.
        QCOMPARE(table.binds, (QVariantList{kSalesTabFrom, QStringLiteral("2026-04-01"), kSalesTabFrom,
                                            QStringLiteral("2026-04-01")}));
        const QVariantMap all = bridge.reportData(QStringLiteral("repair_parts"), kSalesTabFrom, kSalesTabTo);
        QCOMPARE(bridge.lastError(), QString());
        // What matters here is which movements are in, not their order, so the notes are sorted.
        // S9 must be missing although its branch is now in view.
        QStringList notes = salesTabColumn(all, 8);
        notes.sort();
        QCOMPARE(notes, (QStringList{"J1", "J4", "J9"}));
    }

    // These three keys work on the rows themselves after the query, so they read cells by position
    // and need to check first that a row is long enough.
    void keysWithTheirOwnStepCheckTheRow_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::newRow("item_wise_sale") << "item_wise_sale" << "Item-wise sale report";
        QTest::newRow("profit_analysis") << "profit_analysis" << "Profit analysis";
        QTest::newRow("repair_profit") << "repair_profit" << "Repair profit report";
    }
    void keysWithTheirOwnStepCheckTheRow()
    {
        QFETCH(QString, key);
        QFETCH(QString, name);
        MobileTableReport::Table table;
        QVERIFY(MobileTableReport::salesTable(key, {kSalesTabFrom, kSalesTabTo, QStringLiteral("2026-04-01")}, &table));
        // Three cells, fewer than any of the three reports needs.
        MobileTableReport::Rows rows{QVariantList{QStringLiteral("Alpha"), 1.0, 2.0}};
        QString error;
        // A key does its step either before or after the amounts are turned into text and sets the
        // matching function; the test calls whichever one is there. The later step takes the raw
        // rows along with the formatted ones, and here both are the same short row.
        const bool passed = table.beforeMoney ? table.beforeMoney(rows, &error) : table.afterMoney(rows, rows, &error);
        QVERIFY(!passed);
        QCOMPARE(error, name + QStringLiteral(" returned an incomplete row; refresh the report and try again."));
        MobileTableReport::Rows none;
        // The message of the first call is still in the variable; without this the last comparison
        // would see it.
        error.clear();
        // No rows at all is a valid result, not an incomplete one, so an empty period must not
        // raise the error.
        QVERIFY(table.beforeMoney ? table.beforeMoney(none, &error) : table.afterMoney(none, none, &error));
        QCOMPARE(error, QString());
    }

    void emptyPeriodGivesNoRows()
    {
        MobileBridge bridge;
        // Takes the keys from the report code itself, so a key added there is covered without a
        // change here.
        for (const QString& key : MobileTableReport::salesTableKeys()) {
            const QVariantMap r = bridge.reportData(key, QStringLiteral("2024-01-01"), QStringLiteral("2024-01-31"));
            QVERIFY2(bridge.lastError().isEmpty(), qPrintable(key + QLatin1String(": ") + bridge.lastError()));
            QCOMPARE(r.value(QStringLiteral("count")).toLongLong(), 0);
            // The presence of "rows" is checked separately, because a missing entry would also
            // read as an empty list.
            QVERIFY(r.contains(QStringLiteral("rows")) && r.value(QStringLiteral("rows")).toList().isEmpty());
        }
    }

    void rmaReportCountsAndTables()
    {
        // Overdue is measured against the current day, so these two dates move with it while the
        // records' own dates stay fixed in March.
        const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
        const QString tomorrow = QDate::currentDate().addDays(1).toString(Qt::ISODate);
        // Either status may be missing. R2 has no customer status and is counted by its record
        // status "Replaced"; R3 has no date and enters the period through the day it was created.
        const auto rma = [](const QString& no, int branch, const QVariant& date, const QString& created,
                            const QVariant& customerStatus, const QVariant& status, const QVariant& supplier,
                            const QVariant& item, const QVariant& expected, const QVariant& supplierStatus) {
            return exec(QStringLiteral("INSERT INTO rma_records (rma_no, branch_id, rma_date, created_at, customer_status, "
                                       "status, supplier_name, item_name, expected_return_date, supplier_status) "
                                       "VALUES (?,?,?,?,?,?,?,?,?,?)"),
                        {no, branch, date, created, customerStatus, status, supplier, item, expected, supplierStatus});
        };
        const QVariant none;
        QVERIFY(rma("R1", 3, "2026-03-02", "2026-03-02 10:00:00", "Pending", none, "Acme", "Phone X", yesterday, "Not Sent"));
        QVERIFY(rma("R2", 3, "2026-03-03", "2026-03-03 10:00:00", none, "Replaced", "Acme", "Phone X", yesterday, "Sent"));
        QVERIFY(rma("R3", 3, none, "2026-03-04 10:00:00", "Rejected", none, none, none, none, none));
        QVERIFY(rma("R4", 3, "2026-03-05", "2026-03-05 10:00:00", "Under Inspection", none, "Beta", "Tab", yesterday,
                    "Not Sent"));
        QVERIFY(rma("R5", 3, "2026-03-05", "2026-03-05 10:00:00", none, none, "Beta", "Tab", none, none));
        // Outside the period, yet still sent and past its date: it must count as overdue and
        // nowhere else.
        QVERIFY(rma("R-old", 3, "2026-01-10", "2026-01-10 10:00:00", "Approved", none, "Acme", "Phone X", yesterday,
                    "Sent"));
        QVERIFY(rma("R9", 2, "2026-03-02", "2026-03-02 10:00:00", "Pending", none, "Acme", "Phone X", yesterday, "Sent"));
        const auto rmaId = [](const QString& no) {
            return scalar(QStringLiteral("SELECT id FROM rma_records WHERE rma_no=?"), {no}).toInt();
        };
        // A supplier return's own values win where they are set: R1 was sent after all and is
        // due back tomorrow; R4 was sent with no date of its own, so its record's date holds.
        QVERIFY(exec(QStringLiteral("INSERT INTO rma_supplier_returns (rma_id, expected_return_date, supplier_status, "
                                    "branch_id) VALUES (?,?,'Sent',3), (?,NULL,'Sent',3)"),
                     {rmaId("R1"), tomorrow, rmaId("R4")}));

        MobileBridge bridge;
        const QVariantMap r = bridge.reportData(QStringLiteral("rma_report"), kSalesTabFrom, kSalesTabTo);
        QCOMPARE(bridge.lastError(), QString());
        QStringList labels;
        QVariantList values;
        for (const QVariant& m : r.value(QStringLiteral("metrics")).toList()) {
            labels << m.toMap().value(QStringLiteral("label")).toString();
            values << m.toMap().value(QStringLiteral("value")).toLongLong();
        }
        QCOMPARE(labels, (QStringList{"Total RMA", "Pending", "Approved / Replaced", "Rejected", "Replaced", "Overdue"}));
        // Overdue: R2, R4 and January's R-old (of any date), not R1 nor branch 2's R9.
        QCOMPARE(values, (QVariantList{5LL, 3LL, 1LL, 1LL, 1LL, 3LL}));

        const QVariantList sections = r.value(QStringLiteral("sections")).toList();
        QCOMPARE(sections.size(), 2);
        const QVariantMap bySupplier = sections.at(0).toMap();
        QCOMPARE(bySupplier.value(QStringLiteral("title")).toString(), QStringLiteral("Supplier-wise RMA"));
        QCOMPARE(bySupplier.value(QStringLiteral("headers")).toStringList(),
                 (QStringList{"Supplier", "Total", "Pending", "Approved", "Rejected", "Replaced", "Overdue"}));
        QStringList supplierRows;
        for (const QVariant& row : bySupplier.value(QStringLiteral("rows")).toList())
            supplierRows << mobileCells(row).join(',');
        // "Under Inspection" and no status at all are not pending here.
        QCOMPARE(supplierRows, (QStringList{"(None),1,0,0,1,0,0", "Acme,2,1,1,0,1,0", "Beta,2,0,0,0,0,0"}));

        const QVariantMap byProduct = sections.at(1).toMap();
        QCOMPARE(byProduct.value(QStringLiteral("title")).toString(), QStringLiteral("Product-wise RMA"));
        QCOMPARE(byProduct.value(QStringLiteral("headers")).toStringList(),
                 (QStringList{"Product", "Total", "Received", "Replaced", "Rejected"}));
        QStringList productRows;
        // Reads the cells by their key names, so the "cell_0" to "cell_4" layout of a row is
        // checked along with the values.
        for (const QVariant& row : byProduct.value(QStringLiteral("rows")).toList()) {
            const QVariantMap m = row.toMap();
            productRows << QStringLiteral("%1,%2,%3,%4,%5")
                               .arg(m.value("cell_0").toString(), m.value("cell_1").toString(),
                                    m.value("cell_2").toString(), m.value("cell_3").toString(),
                                    m.value("cell_4").toString());
        }
        // R1 and R2 share Phone X, and R2 alone is replaced. R-old is also a Phone X, but lies
        // outside the period, so the total stays at 2.
        QCOMPARE(productRows, (QStringList{"(Unknown),1,1,0,1", "Phone X,2,2,1,0", "Tab,2,2,0,0"}));

        // A period without records: five zeros, the overdue count of every date, empty tables.
        const QVariantMap empty = bridge.reportData(QStringLiteral("rma_report"), "2024-01-01", "2024-01-31");
        QVariantList emptyValues;
        for (const QVariant& m : empty.value(QStringLiteral("metrics")).toList())
            emptyValues << m.toMap().value(QStringLiteral("value")).toLongLong();
        // The last value stays 3 because the overdue count ignores the period.
        QCOMPARE(emptyValues, (QVariantList{0LL, 0LL, 0LL, 0LL, 0LL, 3LL}));
        for (const QVariant& s : empty.value(QStringLiteral("sections")).toList())
            QVERIFY(s.toMap().value(QStringLiteral("rows")).toList().isEmpty());
    }

    // A month of a shop with a year of documents: each key's period is a range on the
    // branch's date index, not a read of the branch's whole history.
    void periodReadsUseTheDateIndex_data()
    {
        // The expected text is a piece of SQLite's query plan. Both date bounds must appear after
        // the branch: an index used for the branch alone would read its whole history. SQLite
        // prints > and < in a plan for inclusive bounds as well, and <expr> where an index is
        // built on an expression.
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("index");
        QTest::newRow("sales_report") << "sales_report" << "idx_sales_branch_date_total (branch_id=? AND sale_date>? AND sale_date<?)";
        QTest::newRow("item_wise_sale") << "item_wise_sale" << "idx_sales_branch_date_total (branch_id=? AND sale_date>? AND sale_date<?)";
        QTest::newRow("customer_wise_sales") << "customer_wise_sales" << "idx_sales_branch_date_total (branch_id=? AND sale_date>? AND sale_date<?)";
        QTest::newRow("profit_analysis") << "profit_analysis" << "idx_sales_branch_date_total (branch_id=? AND sale_date>? AND sale_date<?)";
        QTest::newRow("sales_return") << "sales_return" << "idx_sale_returns_branch_date (branch_id=? AND return_date>? AND return_date<?)";
        QTest::newRow("jobsheet_report") << "jobsheet_report" << "idx_jobsheets_branch_date (branch_id=? AND job_date>? AND job_date<?)";
        QTest::newRow("technician_perf") << "technician_perf" << "idx_jobsheets_branch_date (branch_id=? AND job_date>? AND job_date<?)";
        QTest::newRow("repair_parts") << "repair_parts" << "idx_sm_branch_created (branch_id=? AND created_at>? AND created_at<?)";
        QTest::newRow("purchase_report") << "purchase_report" << "idx_purchases_branch_date_total (branch_id=? AND purchase_date>? AND purchase_date<?)";
        QTest::newRow("item_wise_purchase") << "item_wise_purchase" << "idx_purchases_branch_date_total (branch_id=? AND purchase_date>? AND purchase_date<?)";
        QTest::newRow("purchase_return") << "purchase_return" << "idx_purchase_returns_branch_date (branch_id=? AND return_date>? AND return_date<?)";
        // A record's day is its RMA date, else the day it was written.
        QTest::newRow("rma_report") << "rma_report" << "idx_rma_records_branch_day (branch_id=? AND <expr>>? AND <expr><?)";
    }
    void periodReadsUseTheDateIndex()
    {
        QFETCH(QString, key);
        QFETCH(QString, index);
        MobileTableReport::Table table;
        // This report is not one of the sales table keys, so its counting statement is taken
        // directly and given the same two bounds, the second exclusive.
        if (key == QLatin1String("rma_report")) {
            table.sql = MobileReportSql::rmaPeriodCount(QString());
            table.binds = {"2025-06-01", "2025-07-01"};
        } else {
            QVERIFY(MobileTableReport::salesTable(key, {"2025-06-01", "2025-06-30", "2025-07-01"}, &table));
        }
        // One sale a day for 365 days in each of two branches, 730 in all, with ids such as Y0-2
        // and Y0-3.
        QVERIFY(exec(QStringLiteral(
            "WITH RECURSIVE d(i) AS (SELECT 0 UNION ALL SELECT i+1 FROM d WHERE i<364) "
            "INSERT INTO sales (sale_id, branch_id, sale_date, total, paid) "
            "SELECT 'Y'||i||'-'||b.id, b.id, datetime('2025-01-01 10:00:00','+'||i||' days'), 10, 10 "
            "FROM d CROSS JOIN (SELECT 2 AS id UNION ALL SELECT 3) b")));
        QString sql = table.sql;
        QVariantList binds = table.binds;
        QString error;
        // Adds the branch condition as a separate step; without it the plan would be that of a
        // statement with no branch_id to search on.
        if (table.scopeToBranchView)
            QVERIFY2(MobileQuery::mobileBranchScope(&sql, &binds, &error), qPrintable(error));
        // Scoping may add both placeholders and values, so their numbers are compared after it; a
        // mismatch would shift every later value by one.
        QCOMPARE(int(sql.count(QLatin1Char('?'))), int(binds.size()));
        const QString plan = StatementCounter::plan(db(), sql);
        QVERIFY2(plan.contains(index), qPrintable(sql + QLatin1Char('\n') + plan));
        // Nor is any document table read whole, or along its branch alone, anywhere in it.
        static const QRegularExpression wholeRead(
            QStringLiteral("(^|\\n)\\s*SCAN (s|sl|p|pl|j|r|ri|sm|x|y)( |\\n|$)|\\(branch_id=\\?\\)"));
        // The pattern rejects a SCAN of one of the document tables by its alias, and an index
        // search that ends at "(branch_id=?)". The wanted searches go on with " AND" before the
        // bracket closes, so they don't match it.
        QVERIFY2(!wholeRead.match(plan).hasMatch(), qPrintable(sql + QLatin1Char('\n') + plan));
        // The lines of the period's documents through their document's index.
        if (sql.contains(QLatin1String("CROSS JOIN sale_lines")))
            QVERIFY2(plan.contains(QStringLiteral("idx_sale_lines_sale")), qPrintable(plan));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstMobileBridgeSalesTables)
#include "tst_mobilebridgesalestables.moc"
