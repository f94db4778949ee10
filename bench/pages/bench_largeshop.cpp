// A large business on disk, for pictures of the pages at their real size: a repair and
// retail shop with a given number of sales (default 1,000,000, a line each, most with a
// serial and a warranty), 50,000 products, 20,000 customers with long names, 2,000
// suppliers, 100,000 purchases, 5,000 purchase orders, 5,000 quotations, 20,000 job sheets
// over 100 technicians, 2,000 stock adjustments and a posting per sale. The file is the
// program's own schema, filled through SQL, opened once more (so the kept sums and indexes
// are made) and written with VACUUM INTO.
// Run by hand: ./bench_largeshop <out.db> [sales]; then
// ORVANE_SCREENSHOT_DB=<out.db> ORVANE_SCREENSHOT_SIZE=1280x720 ORVANE_SCREENSHOT_PAGE=<n> bash scripts/screenshot

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>

using namespace Bench;

namespace {

// Lines refer to products as 1 + i % kShopItems, that is by ids 1 to 50,000. This relies on the
// items table being empty before the fill, so that its ids start at 1.
constexpr int kShopItems = 50000;
constexpr int kShopCustomers = 20000;
constexpr int kShopSuppliers = 2000;
constexpr int kShopPurchases = 100000;
// Used for purchase orders and for quotations, so the shop gets this many of each.
constexpr int kShopOrders = 5000;
// Also the number of devices: job i is for device i.
constexpr int kShopJobs = 20000;
constexpr int kShopTechnicians = 100;
constexpr int kShopAdjustments = 2000;

// Long names, as shops type them, so the lists show what they do with a name that is long.
const char* const kShopNames =
    "CASE i % 5 WHEN 0 THEN 'Mohammad Abdur Rahman Chowdhury ' WHEN 1 THEN 'Sharmin Akter Nipa ' "
    "WHEN 2 THEN 'Md. Kamrul Hasan Talukder ' WHEN 3 THEN 'Farhana Yasmin Chowdhury ' ELSE 'Rafiqul Islam ' END || i";
// An SQL expression over the row number i, not a finished name. It is pasted into a SELECT from
// series(), and the number at its end keeps the names distinct: i = 4 gives the Samsung name
// followed by 4.
const char* const kShopProducts =
    "CASE i % 4 WHEN 0 THEN 'Samsung Galaxy A54 5G 8/256GB Awesome Violet ' WHEN 1 THEN 'Xiaomi Redmi Note 13 Pro ' "
    "WHEN 2 THEN 'HP 250 G9 Core i5 12th Gen 8GB 512GB SSD Laptop ' ELSE 'Kingston 16GB DDR4 3200MHz RAM ' END || i";

// Fills the tables in order of need: products and customers come first because sales, purchases
// and quotations copy their names through sub-selects, which would give NULL on empty tables. Rows
// are computed from i alone, so apart from dates counted from today two runs produce the same
// shop.
bool fillLargeShop(QSqlDatabase db, int branch, int sales)
{
    // Kept as text so that it can share one arg() call with start; the overload taking several
    // values at once accepts strings only.
    const QString b = QString::number(branch);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('business_mode', 'Hybrid')"));
    ok = ok && exec(db, series(kShopItems) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, min_stock, item_type) "
        "SELECT 'ITM-' || printf('%06d', i), %1, 'SKU-' || printf('%06d', i), 800 + i % 900, 1000 + i % 1200, 1, "
        "5, 'Product' FROM n").arg(QLatin1String(kShopProducts)));
    ok = ok && exec(db, QStringLiteral("INSERT INTO item_branches (item_id, branch_id, purchase_price, sale_price) "
                                       "SELECT id, %1, purchase_price, sale_price FROM items").arg(b));
    // Stock runs from 0 to 39 against the min_stock of 5 set above, so the five remainders 0 to 4,
    // an eighth of the products, lie below their minimum.
    ok = ok && exec(db, QStringLiteral("INSERT INTO item_branch_stock (item_id, branch_id, qty) "
                                       "SELECT id, %1, id % 40 FROM items").arg(b));
    // Numbered from 0, unlike the other tables, because sales, quotations and devices pick their
    // customer as i % kShopCustomers, which yields 0 to 19,999. Starting at 1 would leave sale
    // 20,000 pointing at a missing C0.
    ok = ok && exec(db, series(kShopCustomers, 0) + QStringLiteral(
        "INSERT INTO customers (customer_id, name, phone, address) SELECT 'C' || i, %1, "
        "'017' || printf('%08d', i), 'House ' || i || ', Road 7, Dhanmondi, Dhaka' FROM n")
                            .arg(QLatin1String(kShopNames)));
    ok = ok && exec(db, series(kShopSuppliers) + QStringLiteral(
        "INSERT INTO suppliers (supplier_id, name, phone) SELECT 'SP' || i, 'Bismillah Electronics & Mobile "
        "Accessories Wholesale ' || i, '018' || printf('%08d', i) FROM n"));
    // Sales and purchases are spread evenly over the 730 days from here: with 1,000,000 sales,
    // number 500,000 falls on day 365 and the last one on day 730, today.
    const QString start = QDate::currentDate().addDays(-730).toString(Qt::ISODate);
    // One sale in ten is paid only in part: sale 10 totals 1,010 with 400 paid, which leaves 610
    // due. b and start fill %2 and %3 together, then sales fills %4, so the order of the arg()
    // calls matters.
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, customer_name, customer_phone, total, paid, branch_id, sale_date) "
        "SELECT 'INV-' || printf('%07d', i), 'C' || (i % %1), (SELECT name FROM customers WHERE customer_id = 'C' || (i % %1)), "
        "'017' || printf('%08d', i % %1), 1000 + i % 1200, CASE WHEN i % 10 = 0 THEN 400 ELSE 1000 + i % 1200 END, %2, "
        "datetime('%3', '+' || (i * 730 / %4) || ' days', '+' || (i % 600) || ' minutes') FROM n")
                            .arg(kShopCustomers)
                            .arg(b, start)
                            .arg(sales));
    // Repeats the total's formula, 1000 + i % 1200, so that the single line adds up to its sale.
    // Warranty ends run from 700 days ago to 399 days ahead, which gives both expired and running
    // warranties; every fourteenth sale gets warranty_id 0.
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, unit_price, line_total, unit_cost, serial_no, "
        "warranty_id, warranty_label, warranty_end) SELECT 'INV-' || printf('%07d', i), 1 + i % %1, "
        "(SELECT name FROM items WHERE id = 1 + i % %1), 'SKU-' || printf('%06d', 1 + i % %1), 1, 1000 + i % 1200, "
        "1000 + i % 1200, 800, 'SN' || printf('%08d', i), CASE WHEN i % 14 = 0 THEN 0 ELSE 1 END, '1 Year', "
        "date('now', '-700 days', '+' || (i % 1100) || ' days') FROM n")
                            .arg(kShopItems));
    // Must directly precede the postings, which find this account as the one with the highest id.
    ok = ok && exec(db, QStringLiteral("INSERT INTO accounts (name, account_type, branch_id) VALUES ('Cash', 'Asset', %1)").arg(b));
    // Time and credit use the same expressions as sale_date and paid in the sales statement.
    // Change one and the other has to follow, or the postings no longer match the money received:
    // sale 10 posts 400, sale 11 posts 1,011.
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO account_transactions (account_id, transaction_time, type, description, payment_method, reference, "
        "debit, credit, branch_id) SELECT (SELECT MAX(id) FROM accounts), "
        "datetime('%1', '+' || (i * 730 / %2) || ' days', '+' || (i % 600) || ' minutes'), 'Sell', "
        "'Sale INV-' || printf('%07d', i), 'Cash', 'INV-' || printf('%07d', i), 0, "
        "CASE WHEN i % 10 = 0 THEN 400 ELSE 1000 + i % 1200 END, %3 FROM n")
                            .arg(start)
                            .arg(sales)
                            .arg(b));
    // Every eighth purchase has 20,000 paid and the rest still owed. Suppliers are numbered from
    // 1, hence 1 + i % n here, where customers use i % n.
    ok = ok && exec(db, series(kShopPurchases) + QStringLiteral(
        "INSERT INTO purchases (purchase_id, supplier_id, supplier_name, supplier_phone, invoice_no, subtotal, total, "
        "paid, branch_id, purchase_date) SELECT 'PUR-' || printf('%06d', i), 'SP' || (1 + i % %1), "
        "'Bismillah Electronics & Mobile Accessories Wholesale ' || (1 + i % %1), '018' || printf('%08d', 1 + i % %1), "
        "'SUP-INV-' || i, 50000 + i % 9000, 50000 + i % 9000, CASE WHEN i % 8 = 0 THEN 20000 ELSE 50000 + i % 9000 END, "
        "%2, datetime('%3', '+' || (i * 730 / %4) || ' days') FROM n")
                            .arg(kShopSuppliers)
                            .arg(b, start)
                            .arg(kShopPurchases));
    ok = ok && exec(db, series(kShopPurchases) + QStringLiteral(
        "INSERT INTO purchase_lines (purchase_id, item_id, item_name, sku, qty, unit_cost, line_total, serial_no) "
        "SELECT 'PUR-' || printf('%06d', i), 1 + i % %1, (SELECT name FROM items WHERE id = 1 + i % %1), "
        "'SKU-' || printf('%06d', 1 + i % %1), 50, 1000, 50000, '' FROM n")
                            .arg(kShopItems));
    // The three statuses take turns, so each covers about a third of the orders; the quotations
    // below do the same with their own three.
    ok = ok && exec(db, series(kShopOrders) + QStringLiteral(
        "INSERT INTO purchase_orders (order_id, supplier_id, supplier_name, supplier_phone, order_date, expected_date, "
        "subtotal, total, status, branch_id) SELECT 'PO-' || printf('%07d', i), 'SP' || (1 + i % %1), "
        "'Bismillah Electronics & Mobile Accessories Wholesale ' || (1 + i % %1), '018' || printf('%08d', 1 + i % %1), "
        "date('now', '-' || (i % 700) || ' days'), date('now', '+7 days'), 125000 + i, 125000 + i, "
        "CASE i % 3 WHEN 0 THEN 'Pending' WHEN 1 THEN 'Ordered' ELSE 'Converted' END, %2 FROM n")
                            .arg(kShopSuppliers)
                            .arg(b));
    ok = ok && exec(db, series(kShopOrders) + QStringLiteral(
        "INSERT INTO purchase_order_lines (order_id, item_id, item_name, sku, qty, unit_cost, line_total) "
        "SELECT 'PO-' || printf('%07d', i), 1 + i % %1, (SELECT name FROM items WHERE id = 1 + i % %1), "
        "'SKU-' || printf('%06d', 1 + i % %1), 125, 1000, 125000 FROM n")
                            .arg(kShopItems));
    ok = ok && exec(db, series(kShopOrders) + QStringLiteral(
        "INSERT INTO quotations (quotation_id, customer_id, customer_name, customer_phone, quotation_date, valid_until, "
        "subtotal, total, status, branch_id) SELECT 'QT-' || printf('%07d', i), 'C' || (i % %1), "
        "(SELECT name FROM customers WHERE customer_id = 'C' || (i % %1)), '017' || printf('%08d', i % %1), "
        "date('now', '-' || (i % 700) || ' days'), date('now', '+15 days'), 25000 + i, 25000 + i, "
        "CASE i % 3 WHEN 0 THEN 'Draft' WHEN 1 THEN 'Sent' ELSE 'Converted' END, %2 FROM n")
                            .arg(kShopCustomers)
                            .arg(b));
    ok = ok && exec(db, series(kShopOrders) + QStringLiteral(
        "INSERT INTO quotation_lines (quotation_id, item_id, item_name, sku, qty, unit_price, line_total, branch_id) "
        "SELECT 'QT-' || printf('%07d', i), 1 + i % %1, (SELECT name FROM items WHERE id = 1 + i % %1), "
        "'SKU-' || printf('%06d', 1 + i % %1), 1, 25000, 25000, %2 FROM n")
                            .arg(kShopItems)
                            .arg(b));
    // Ids run from EMP-0001 to EMP-0100, the range the job sheets produce with 1 + i %
    // kShopTechnicians.
    ok = ok && exec(db, series(kShopTechnicians) + QStringLiteral(
        "INSERT INTO technicians (employee_id, name, mobile, skill, salary, joining_date, is_active) "
        "SELECT 'EMP-' || printf('%04d', i), 'Technician ' || %1, '019' || printf('%08d', i), "
        "'Laptop motherboard & chip-level repair', 18000 + i * 100, date('now', '-' || i || ' days'), 1 FROM n")
                            .arg(QLatin1String(kShopNames)));
    // Goes before the job sheets, which name these devices. Both pick the customer as i %
    // kShopCustomers, so a job and its device belong to the same person.
    ok = ok && exec(db, series(kShopJobs) + QStringLiteral(
        "INSERT INTO devices (device_id, customer_id, category, brand, model, serial_number) "
        "SELECT 'DEV-' || printf('%06d', i), 'C' || (i % %1), 'Laptop', 'HP', 'Pavilion 15 Gaming Laptop ' || i, "
        "'SN-DEV-' || i FROM n")
                            .arg(kShopCustomers));
    // Remainders 3 and 4 both fall to ELSE, so two fifths of the jobs are 'Delivered' and one
    // fifth has each other status. To arg(), printf's %04d is place marker 4, so this statement
    // can take three arguments and no more.
    ok = ok && exec(db, series(kShopJobs) + QStringLiteral(
        "INSERT INTO jobsheets (job_id, customer_id, device_id, problem, technician_id, technician_name, status, "
        "estimated_cost, job_date, product_name, branch_id) SELECT 'JOB-' || printf('%06d', i), 'C' || (i % %1), "
        "'DEV-' || printf('%06d', i), 'No display after a liquid spill; keyboard partly dead', "
        "'EMP-' || printf('%04d', 1 + i % %2), 'Technician ' || (1 + i % %2), "
        "CASE i % 5 WHEN 0 THEN 'Pending' WHEN 1 THEN 'Repairing' WHEN 2 THEN 'Ready' ELSE 'Delivered' END, "
        "3500, datetime('now', '-' || (i % 700) || ' days'), 'HP Pavilion 15 Gaming Laptop ' || i, %3 FROM n")
                            .arg(kShopCustomers)
                            .arg(kShopTechnicians)
                            .arg(b));
    // The doubled quote in supplier''s is SQL's way of writing one quote inside a text.
    ok = ok && exec(db, series(kShopAdjustments) + QStringLiteral(
        "INSERT INTO stock_adjustments (adjustment_no, adjustment_date, adj_type, reason, total_qty, total_value, status, "
        "branch_id) SELECT 'ADJ-' || printf('%06d', i), date('now', '-' || (i % 700) || ' days'), "
        "CASE WHEN i % 2 = 0 THEN 'Increase' ELSE 'Decrease' END, 'Damaged in transit from the supplier''s warehouse', "
        "2, 1600, 'Posted', %1 FROM n").arg(b));
    // COMMIT is tried even after a failed statement, which closes the transaction either way; ok
    // then still makes the result false and main stops.
    return exec(db, QStringLiteral("COMMIT")) && ok;
}

} // namespace

// Fills a temporary shop, opens it a second time and copies it to the given path. Exit code 2
// means a missing argument, 1 a failed step. No page is shown, so a QCoreApplication is enough and
// no display is needed.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_largeshop <out.db> [sales]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    // At least 1,000 sales are made. toInt() gives 0 for text that isn't a number or doesn't fit
    // an int, so such an argument also ends up as 1,000.
    const int sales = argc > 2 ? std::max(1000, QByteArray(argv[2]).toInt()) : 1000000;
    quietLogging();
    TestEnvironment env;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!openAsOwner())
        return 1;
    const int branch = dm.currentBranchId();
    QElapsedTimer t;
    t.start();
    // A failed fill stops here, before any output file is made.
    if (branch <= 0 || !fillLargeShop(dm.database(), branch, sales))
        return 1;
    // Opened again as the program opens it: the kept sums and the search indexes are made.
    dm.close();
    if (!openAsOwner())
        return 1;
    // The postings were inserted by plain SQL, past DatabaseManager's own methods, so the balances
    // are worked out from them before the copy is taken.
    dm.recalculateAccountBalances();
    // Takes the connection anew, since the one used for the fill was closed above.
    QSqlQuery copy(dm.database());
    // Writes a compact copy of the open database. SQLite wants no open transaction and a target
    // that is absent or empty, so an earlier output file must be removed first. Binding the path
    // spares escaping any quotes in it.
    copy.prepare(QStringLiteral("VACUUM INTO ?"));
    copy.addBindValue(out);
    if (!copy.exec()) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(out));
        return 1;
    }
    // The time covers the fill, the second opening, the balances and the copy.
    std::printf("large shop of %d sales written to %s in %.1f s\n", sales, qPrintable(out), msSince(t) / 1000.0);
    return 0;
}
