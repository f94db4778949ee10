// Everyday costs of the pharmacy counter as the pharmacy grows: each step is timed on a
// small pharmacy and again after the same file has grown a hundredfold, and the two are
// printed side by side with their ratio (median of the repeats).
//
// The large pharmacy has (by default) 20,000 medicines in a verified 10-tablet strip, ten
// batches each (200,000 batches with stock and branch prices), 20,000 customers and
// 1,000,000 earlier pharmacy sales with a line and a batch draw each; the small one a
// hundredth of each. Timed: building the workspace, showing the POS tab again, a search of
// one letter, of a brand and of a barcode that misses, opening the add dialog of a medicine,
// a cart recount of ten lines, completing a sale of three lines (its confirmations, stock,
// money and outbox), and the sale's A4 and 80 mm invoices.
//
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_pharmacypos [medicines] [sales] [repeats]
// BENCH_GRAB_DIR=<folder>: pictures of the POS tab with a cart, at its size in a 1280x720
// window, on an empty, the small and the large pharmacy. BENCH_SAVE_DB=<file> and
// BENCH_SAVE_EMPTY_DB=<file>: copies of the large and of the empty pharmacy for the
// screenshot script (ORVANE_SCREENSHOT_DB).

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "data/settings/businessmode.h"
#include "pages/pharmacy/pharmacywidget.h"
#include "pharmacy/pharmacyinvoice.h"
#include "pharmacy/pharmacyservice.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QTabWidget>
#include <QTableWidget>

#include <cstdio>
#include <memory>

namespace {

using namespace Bench;

// Besides the number of batches written, this sets the stock totals of an item: with 100 good
// units in a batch, the branch and warehouse rows get 100 * 10 = 1000, so they agree with the sum
// of the batch rows.
constexpr int kBatchesPerMedicine = 10;

// The row ids that the fill functions write into their SQL. main() sets them in stages: the branch
// first, the store once the pharmacy service is initialized, and the two units after their rows
// exist, so a fill has to come after all of these.
struct PosShop
{
    int branch = 0;
    int store = 0;
    int tab = 0;
    int strip = 0;
    int account = 0;
};

// Medians in milliseconds from one run of measure(). main() keeps one for the small and one for
// the large pharmacy and prints them field by field.
struct PosFigures
{
    // Covers constructing the page and destroying it again, as the temporary dies inside the timed
    // call.
    double build = 0;
    double refresh = 0;
    double searchLetter = 0;
    double searchBrand = 0;
    double searchMiss = 0;
    double addDialog = 0;
    double recount = 0;
    // Time spent in the click on the pay button; clearing and filling the cart fall outside it.
    double checkout = 0;
    double invoiceA4 = 0;
    double invoice80 = 0;
};

// Medicines from .. from + count - 1 with their batches, stock and prices.
bool fillMedicines(QSqlDatabase db, const PosShop& s, int from, int count)
{
    // Kept as text because the form arg(b, range) takes strings, filling the two lowest place
    // markers left in one pass.
    const QString b = QString::number(s.branch);
    // The zero-padded numbers make text order equal number order: from 201 with 19800 medicines
    // gives PH-0000201 to PH-0020000. The bounds are subqueries, so the text can be built before
    // the items exist. It has to start with the bare column name, because the batch insert puts
    // "i." in front of it. The medicines must also have been inserted in one run, since the range
    // would take in any other item with an id in between.
    const QString range = QStringLiteral("id BETWEEN (SELECT MIN(id) FROM items WHERE sku >= 'PH-%1') AND "
                                         "(SELECT MAX(id) FROM items WHERE sku <= 'PH-%2')")
                              .arg(from, 7, 10, QLatin1Char('0'))
                              .arg(from + count - 1, 7, 10, QLatin1Char('0'));
    // One transaction spares SQLite a commit for each statement. The chain stops at the first
    // failure, COMMIT included, and main() then ends the run. Items come first because the later
    // inserts select from them, and batches come before their stock and prices. Batch j expires j
    // * 60 - 90 days from today: batch 1 expired 30 days ago, batch 2 has 30 days left and batch
    // 10 has 510, so the counter meets expired stock on each medicine.
    return exec(db, QStringLiteral("BEGIN"))
        && exec(db, series(count, from) + QStringLiteral(
                        "INSERT INTO items (item_code, name, sku, barcode, item_type, unit_id, secondary_unit_id, "
                        "conversion_rate, purchase_price, sale_price, is_medicine, is_active) SELECT 'MED-' || "
                        "printf('%07d', i), 'Brand ' || i, 'PH-' || printf('%07d', i), '89' || printf('%08d', i), "
                        "'Medicine', %1, %2, 10, 1, 2 + i % 40, 1, 1 FROM n")
                        .arg(s.tab)
                        .arg(s.strip))
        && exec(db, QStringLiteral("INSERT INTO item_branches (item_id, branch_id, assigned_by) SELECT id, %1, 'bench' "
                                   "FROM items WHERE %2")
                        .arg(b, range))
        && exec(db, QStringLiteral("INSERT INTO medicine_details (uuid, item_id, brand_name, strength, mrp, "
                                   "strips_per_box, units_per_strip) SELECT 'md-' || id, id, name, '500 mg', "
                                   "sale_price + 1, 1, 10 FROM items WHERE %1")
                        .arg(range))
        && exec(db, QStringLiteral("INSERT INTO medicine_unit_mappings (item_id, suggested_primary_unit_id, "
                                   "suggested_secondary_unit_id, status, source) SELECT id, unit_id, "
                                   "secondary_unit_id, 'Manual Verified', 'bench' FROM items WHERE %1")
                        .arg(range))
        && exec(db, QStringLiteral("WITH RECURSIVE k(j) AS (SELECT 1 UNION ALL SELECT j + 1 FROM k WHERE j < %1) "
                                   "INSERT INTO medicine_batches (uuid, item_id, batch_no, expiry_date, status) "
                                   "SELECT 'mb-' || i.id || '-' || k.j, i.id, 'B' || k.j, date('now', printf('%+d days', "
                                   "k.j * 60 - 90)), 'Active' FROM items i, k WHERE i.%2")
                        .arg(kBatchesPerMedicine)
                        .arg(range))
        && exec(db, QStringLiteral("INSERT INTO batch_warehouse_stock (batch_id, warehouse_id, branch_id, qty_good) "
                                   "SELECT b.id, %1, %2, 100 FROM medicine_batches b WHERE b.item_id IN "
                                   "(SELECT id FROM items WHERE %3)")
                        .arg(s.store)
                        .arg(b, range))
        && exec(db, QStringLiteral("INSERT INTO medicine_batch_branch_prices (batch_id, branch_id, purchase_price, mrp) "
                                   "SELECT b.id, %1, 1, 3 FROM medicine_batches b WHERE b.item_id IN "
                                   "(SELECT id FROM items WHERE %2)")
                        .arg(b, range))
        && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) SELECT id, %1, "
                                   "%2 FROM items WHERE %3")
                        .arg(b)
                        .arg(100 * kBatchesPerMedicine)
                        .arg(range))
        && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_warehouse_stock (item_id, warehouse_id, branch_id, qty) "
                                   "SELECT id, %1, %2, %3 FROM items WHERE %4")
                        .arg(s.store)
                        .arg(b)
                        .arg(100 * kBatchesPerMedicine)
                        .arg(range))
        && exec(db, QStringLiteral("COMMIT"));
}

// Earlier pharmacy sales from .. from + count - 1, each one line drawn from one batch.
bool fillSales(QSqlDatabase db, const PosShop& s, const QString& prefix, int from, int count, int medicines)
{
    const QString b = QString::number(s.branch);
    // An SQL expression, worked out for each row, that puts seven digits after the prefix. The
    // %07d stays in the text through the later arg() calls: Qt would read it as place marker 7,
    // which the inserts below, with at most four values, never reach.
    const QString id = QStringLiteral("'%1' || printf('%07d', i)").arg(prefix);
    // The sale's medicine is the first PH- item plus i % medicines, which spreads the sales evenly
    // and needs consecutive item ids: with 200 medicines, sale 990001 falls on offset 1, the
    // second one. Dates go back 0 to 699 days in the same way. The draw's uuid is built from i
    // alone, so two calls must not share sale numbers.
    return exec(db, QStringLiteral("BEGIN"))
        && exec(db, series(count, from) + QStringLiteral(
                        "INSERT INTO sales (sale_id, customer_name, sale_date, subtotal, total, paid, payment_method, "
                        "branch_id) SELECT %1, '', datetime('now', '-' || (i % 700) || ' days'), 10, 10, 10, 'Cash', "
                        "%2 FROM n")
                        .arg(id, b))
        && exec(db, series(count, from) + QStringLiteral(
                        "INSERT INTO sale_lines (sale_id, item_id, item_name, qty, unit_price, line_total) SELECT %1, "
                        "(SELECT MIN(id) FROM items WHERE sku >= 'PH-') + i % %2, 'Brand', 2, 5, 10 FROM n")
                        .arg(id)
                        .arg(medicines))
        && exec(db, series(count, from) + QStringLiteral(
                        "INSERT INTO sale_line_batches (uuid, sale_id, item_id, batch_id, batch_no, expiry_date, "
                        "warehouse_id, branch_id, qty, unit_price, unit_cost) SELECT 'slb-' || i, %1, (SELECT MIN(id) "
                        "FROM items WHERE sku >= 'PH-') + i % %2, 1, 'B1', '2030-01-01', %3, %4, 2, 5, 1 FROM n")
                        .arg(id)
                        .arg(medicines)
                        .arg(s.store)
                        .arg(b))
        && exec(db, QStringLiteral("COMMIT"));
}

// Ids and phone numbers come from i, so a second call has to start after the last customer of the
// first. A single statement is its own transaction in SQLite, so there is no BEGIN here.
bool fillCustomersFrom(QSqlDatabase db, int from, int count)
{
    return exec(db, series(count, from) + QStringLiteral("INSERT INTO customers (customer_id, name, phone) SELECT 'C' || "
                                                         "i, 'Customer ' || i, '017' || printf('%08d', i) FROM n"));
}

// Finds a widget at any depth below root by type and object name, and gives null when there is
// none. The callers use the result directly, so the names here and those set by the page and its
// add dialog must change together.
template <typename T>
T* posPart(QObject* root, const char* name)
{
    return root->findChild<T*>(QLatin1String(name));
}

// Runs a search as the Enter key would. Setting the text does not emit returnPressed, so it is
// emitted by hand; directly connected slots finish before the emit returns, which puts their work
// inside the caller's timing.
void posSearchFor(PharmacyWidget& page, const QString& text)
{
    auto* search = posPart<QLineEdit>(&page, "posSearch");
    search->setText(text);
    emit search->returnPressed();
}

// Adds `strips` strips of each listed medicine through the add dialog.
void fillCart(PharmacyWidget& page, Dialogs::ScriptedHandler& dialogs, const QStringList& names)
{
    for (const QString& name : names) {
        // The answer is registered before the search because a modal dialog holds up the call that
        // opens it, so nothing after that call could fill it in. The name is captured by value so
        // that the answer does not depend on the loop variable.
        dialogs.answerDialog([name](QDialog* d) {
            // Without a dialog the miss is reported and answered as a rejection, so the run goes
            // on.
            if (!d) {
                std::fprintf(stderr, "no medicine to add: %s\n", qPrintable(name));
                return int(QDialog::Rejected);
            }
            auto* unit = posPart<QComboBox>(d, "posAddUnit");
            // Takes the last unit in the list, which is the strip as long as the dialog lists it
            // after the tablet.
            unit->setCurrentIndex(unit->count() - 1);
            posPart<QDoubleSpinBox>(d, "posAddQty")->setValue(1);
            return int(QDialog::Accepted);
        });
        posSearchFor(page, name);
        auto* results = posPart<QTableWidget>(&page, "posResults");
        // Row 0 is the best hit for a name and the one hit for a full barcode. With an empty table
        // there is no row to open, so the name is passed over.
        if (results->rowCount() > 0)
            emit results->cellDoubleClicked(0, 0);
    }
}

// Runs the counter's steps on the pharmacy as it stands, in an order that matters: the add dialog
// needs a result row, the recount needs the ten-line cart, and the invoices need a finished sale.
// `medicines` must be the number in the database, because the brands and barcodes used are worked
// out from it. The sales completed here stay in the database.
PosFigures measure(QApplication& app, Dialogs::ScriptedHandler& dialogs, int repeats, int medicines)
{
    PosFigures f;
    f.build = timeMedian(repeats, [] { PharmacyWidget w; });
    PharmacyWidget page;
    page.resize(1280, 720);
    page.show();
    page.showTab(QStringLiteral("pos"));
    // Delivers the pending show and layout events now, so the first timed refresh does not pay for
    // them.
    app.processEvents();
    f.refresh = timeMedian(repeats, [&page] { page.refresh(); });
    f.searchLetter = timeMedian(repeats, [&page] { posSearchFor(page, QStringLiteral("B")); });
    f.searchBrand = timeMedian(repeats, [&page] { posSearchFor(page, QStringLiteral("Brand 12")); });
    // The filled barcodes begin with 89, so ten zeros match none of them.
    f.searchMiss = timeMedian(repeats, [&page] { posSearchFor(page, QStringLiteral("0000000000")); });
    // The search before this one leaves no match, and the double click below needs a medicine in
    // row 0.
    posSearchFor(page, QStringLiteral("Brand %1").arg(medicines / 2));
    f.addDialog = timeMedian(repeats, [&page, &dialogs] {
        // Registered again in each repeat, as each one opens a dialog of its own. Rejecting it
        // keeps the cart empty for the steps that follow.
        dialogs.answerDialog(int(QDialog::Rejected));
        emit posPart<QTableWidget>(&page, "posResults")->cellDoubleClicked(0, 0);
    });
    QStringList ten;
    // Ten different medicines, evenly spaced, so the cart gets ten lines: with 200 medicines the
    // step is 200 / 11 = 18, giving 8900000018 to 8900000180. Below 11 medicines the step would be
    // 0 and the barcodes would all be the same.
    for (int i = 1; i <= 10; ++i)
        ten << QStringLiteral("89%1").arg(i * (medicines / 11), 8, 10, QLatin1Char('0'));
    fillCart(page, dialogs, ten);
    auto* discount = posPart<QDoubleSpinBox>(&page, "posDiscount");
    // Switches between 0 and 1 because a spin box emits valueChanged only when its value really
    // changes; setting the same number again would time nothing.
    f.recount = timeMedian(repeats, [discount] { discount->setValue(discount->value() > 0 ? 0 : 1); });
    // An odd number of switches ends on 1, and the sales below are to be made without a discount.
    discount->setValue(0);
    QPushButton* pay = posPart<QPushButton>(&page, "posPay");
    QPushButton* clear = nullptr;
    // This button is found by its label, so a new label on the page has to be carried over here,
    // or `clear` stays null for the click below.
    for (QPushButton* b : page.findChildren<QPushButton*>()) {
        if (b->text() == QLatin1String("Clear Cart"))
            clear = b;
    }
    std::vector<double> checkout;
    QString lastSale;
    // Timed by hand instead of with timeMedian(), so that preparing the cart stays out of the
    // figure.
    for (int i = 0; i < repeats; ++i) {
        // The first pass drops the ten lines of the recount, which would otherwise be sold along
        // with the three.
        clear->click();
        // Three different medicines, moved on by one in each pass: with 200 medicines the first
        // sale takes numbers 66, 50 and 40, the next 67, 51 and 41.
        fillCart(page, dialogs,
                 {QStringLiteral("89%1").arg(medicines / 3 + i, 8, 10, QLatin1Char('0')),
                  QStringLiteral("89%1").arg(medicines / 4 + i, 8, 10, QLatin1Char('0')),
                  QStringLiteral("89%1").arg(medicines / 5 + i, 8, 10, QLatin1Char('0'))});
        // Registered before the click because the question comes up while click() is still
        // running.
        dialogs.answerButton(QMessageBox::No); // no print
        QElapsedTimer t;
        t.start();
        pay->click();
        checkout.push_back(msSince(t));
    }
    f.checkout = median(checkout);
    QSqlQuery newest(DatabaseManager::instance().database());
    // Ordered by id, which follows insertion, not by sale number or date: the filled sales were
    // inserted earlier, so this finds the sale completed last, with its three lines.
    newest.exec(QStringLiteral("SELECT sale_id FROM sales ORDER BY id DESC LIMIT 1"));
    if (newest.next())
        lastSale = newest.value(0).toString();
    const QSqlDatabase db = DatabaseManager::instance().database();
    // The HTML is built and dropped, so neither this figure nor the next includes layout or
    // printing.
    f.invoiceA4 = timeMedian(repeats, [&] { Pharmacy::buildInvoiceHtml(db, lastSale, Pharmacy::A4); });
    f.invoice80 = timeMedian(repeats, [&] { Pharmacy::buildInvoiceHtml(db, lastSale, Pharmacy::Thermal80); });
    return f;
}

// Saves a PNG of a counter page of its own, with the medicines of `cart` added and then `search`
// in the results. An empty cart adds nothing; an empty search leaves the results of the last added
// medicine showing.
void grabCounter(QApplication& app, Dialogs::ScriptedHandler& dialogs, const QString& folder, const QString& name,
                 const QStringList& cart, const QString& search)
{
    // The page as it stands in the 1280 x 720 main window, beside the sidebar and under the
    // header, in the window's own style.
    PharmacyWidget page;
    page.setStyleSheet(UiStyle::mainWindowStyle() + UiStyle::all());
    page.resize(990, 610);
    page.show();
    page.showTab(QStringLiteral("pos"));
    app.processEvents();
    fillCart(page, dialogs, cart);
    if (!search.isEmpty())
        posSearchFor(page, search);
    // Lets the page settle after the cart and the search, so the picture shows its final layout.
    app.processEvents();
    page.grab().save(QDir(folder).filePath(name), "PNG");
}

// A copy of the pharmacy as it is now into the file the environment variable names, if set.
void saveCopy(QSqlDatabase db, const char* variable)
{
    const QString target = qEnvironmentVariable(variable);
    if (target.isEmpty())
        return;
    {
        // A connection of its own, because SQLite refuses VACUUM on a connection with an open
        // transaction or a running statement. It sees committed data, so the fills must have ended
        // with COMMIT. The inner block destroys the query and the handle before removeDatabase(),
        // which Qt requires to release a connection cleanly.
        QSqlDatabase copy = QSqlDatabase::cloneDatabase(db, QStringLiteral("bench_pharmacy_copy"));
        QSqlQuery q(copy.open() ? copy : QSqlDatabase());
        // SQLite writes the copy to a new or empty file and reports an error when the target
        // already has content.
        q.prepare(QStringLiteral("VACUUM INTO ?"));
        q.addBindValue(target);
        if (!q.exec())
            std::fprintf(stderr, "could not save the database copy: %s\n", qPrintable(q.lastError().text()));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench_pharmacy_copy"));
}

} // namespace

// Takes one database through three stages: empty, small and large. The copies, pictures and
// timings of a stage must come before the next fill, as nothing is ever taken out again.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int medicines = countArgument(argc, argv, 20000, 200);
    // Text that is not a number reads as 0 and so becomes 100 sales; in the same way a bad repeat
    // count becomes 1.
    const int sales = argc > 2 ? std::max(100, QString::fromLocal8Bit(argv[2]).toInt()) : 1000000;
    const int repeats = argc > 3 ? std::max(1, QString::fromLocal8Bit(argv[3]).toInt()) : 7;
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    PosShop s;
    s.branch = dm.currentBranchId();
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), s.branch);
    Dialogs::ScriptedHandler dialogs;
    QString err;
    if (s.branch <= 0 || !Pharmacy::setSettingValue(db, QStringLiteral("business_mode"), QStringLiteral("Pharmacy"))
        || !Pharmacy::PharmacyService::instance().initialize(&err)) {
        std::fprintf(stderr, "set-up failed: %s\n", qPrintable(err));
        return 1;
    }
    s.store = Pharmacy::PharmacyService::instance().mainWarehouse();
    // Units that already exist are left as they are, so this insert cannot tell their ids; they
    // are read back by name below.
    if (!exec(db, QStringLiteral("INSERT OR IGNORE INTO units (name, short_name) VALUES ('Tablet','Tab'), "
                                 "('Strip','Strip')"))
        || !exec(db, QStringLiteral("INSERT INTO accounts (name, account_type, sub_type, branch_id) VALUES "
                                    "('Cash drawer','Asset','Cash',%1)")
                         .arg(s.branch))) {
        return 1;
    }
    QSqlQuery ids(QStringLiteral("SELECT (SELECT id FROM units WHERE name='Tablet'), (SELECT id FROM units WHERE "
                                 "name='Strip')"),
                  db);
    ids.next();
    s.tab = ids.value(0).toInt();
    s.strip = ids.value(1).toInt();
    // Taken before the first fill, with the units and the cash account already in place.
    saveCopy(db, "BENCH_SAVE_EMPTY_DB");
    const QString grabDir = qEnvironmentVariable("BENCH_GRAB_DIR");
    if (!grabDir.isEmpty())
        grabCounter(app, dialogs, grabDir, QStringLiteral("pharmacy_pos_empty.png"), {}, QStringLiteral("Napa"));

    // At least 20, so that the step of 20 / 11 = 1 in measure() still gives ten different barcodes
    // and the small picture finds its medicines 3, 12 and 17.
    const int smallMedicines = std::max(20, medicines / 100);
    const int smallSales = std::max(10, sales / 100);
    QElapsedTimer fillTimer;
    fillTimer.start();
    // The sale numbers the counter gives, so the earlier sales share its series.
    // The small pharmacy's sales take the top of the numbers and the large one's the numbers
    // below them, so the counter's next number stays free in both.
    const QString prefix = dm.generateSaleId().section(QStringLiteral("-INV-"), 0, 0) + QStringLiteral("-INV-");
    // With the default sizes this writes medicines and customers 1 to 200 and sales 990001 to
    // 1000000.
    if (!fillMedicines(db, s, 1, smallMedicines) || !fillCustomersFrom(db, 1, smallMedicines)
        || !fillSales(db, s, prefix, sales - smallSales + 1, smallSales, smallMedicines))
        return 1;
    // Gives SQLite's query planner statistics for the filled tables; the printed fill time
    // includes this step.
    exec(db, QStringLiteral("ANALYZE"));
    std::printf("small pharmacy: %d medicines, %d batches, %d customers, %d sales (%.1f s)\n", smallMedicines,
                smallMedicines * kBatchesPerMedicine, smallMedicines, smallSales, msSince(fillTimer) / 1000.0);
    if (!grabDir.isEmpty())
        grabCounter(app, dialogs, grabDir, QStringLiteral("pharmacy_pos_small.png"),
                    {QStringLiteral("8900000003"), QStringLiteral("8900000012"), QStringLiteral("8900000017")},
                    QStringLiteral("Brand 1"));
    const PosFigures small = measure(app, dialogs, repeats, smallMedicines);

    fillTimer.restart();
    // Adds only what is missing: medicines 201 to 20000 and sales 1 to 990000 by default.
    // fillSales() gets the full number of medicines, not the number added, because it counts from
    // the first medicine and the new sales are to cover the old ones too.
    if (!fillMedicines(db, s, smallMedicines + 1, medicines - smallMedicines)
        || !fillCustomersFrom(db, smallMedicines + 1, medicines - smallMedicines)
        || !fillSales(db, s, prefix, 1, sales - smallSales, medicines))
        return 1;
    // Without this the planner would go on using the statistics of the small pharmacy, and the
    // large figures could come from plans chosen for a hundredth of the rows.
    exec(db, QStringLiteral("ANALYZE"));
    std::printf("large pharmacy: %d medicines, %d batches, %d customers, %d sales (%.1f s)\n", medicines,
                medicines * kBatchesPerMedicine, medicines, sales, msSince(fillTimer) / 1000.0);
    if (!grabDir.isEmpty())
        grabCounter(app, dialogs, grabDir, QStringLiteral("pharmacy_pos_large.png"),
                    {QStringLiteral("89%1").arg(medicines / 7, 8, 10, QLatin1Char('0')),
                     QStringLiteral("89%1").arg(medicines / 3, 8, 10, QLatin1Char('0')),
                     QStringLiteral("89%1").arg(medicines - 1, 8, 10, QLatin1Char('0'))},
                    QStringLiteral("Brand 1"));
    const PosFigures large = measure(app, dialogs, repeats, medicines);

    // This copy also holds the sales completed in both timing runs.
    saveCopy(db, "BENCH_SAVE_DB");

    const auto line = [](const char* what, double a, double b) {
        // The ratio is large over small: near 1 the step does not feel the growth, while near 100
        // its cost grows in line with the data.
        std::printf("%-46s %9.2f ms %9.2f ms   ratio %.2f\n", what, a, b, ratio(b, a));
    };
    std::printf("medians of %d                                  small pharmacy  large pharmacy\n", repeats);
    line("build the workspace", small.build, large.build);
    line("show the POS tab again (accounts)", small.refresh, large.refresh);
    line("search one letter (60 rows, their packs)", small.searchLetter, large.searchLetter);
    line("search \"Brand 12\"", small.searchBrand, large.searchBrand);
    line("search a barcode that misses", small.searchMiss, large.searchMiss);
    line("open the add dialog of a medicine", small.addDialog, large.addDialog);
    line("cart recount, 10 lines", small.recount, large.recount);
    line("complete a sale of 3 lines", small.checkout, large.checkout);
    line("the sale's A4 invoice", small.invoiceA4, large.invoiceA4);
    line("the sale's 80 mm invoice", small.invoice80, large.invoice80);
    return 0;
}
