// The quotation form's product entry on a catalogue of 50,000 active items with 50,000 sale
// orders of four lines each (500 still open) and 20,000 customers, a wholesale customer
// chosen:
// - typing "Item 4999" with the 250 ms pause: one search (40 products, their reserved
//   stock, one customer read), timed by calling the search once as the pause would;
// - baseline from the same run: the same search on every keystroke, as a list without the
//   pause would run it;
// - a scanned SKU with Enter, which puts the product straight onto the lines;
// - reopening a stored quotation of 20 lines.
// Run: QT_QPA_PLATFORM=offscreen ./bench_salesdocumentform [items]

#include "auth/rolemanager.h"
#include "benchsupport.h"
#include "data/databasemanager.h"
#include "pages/sales/salesdocumentwidget.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTableWidget>

#include <cstdio>

using namespace Bench;

namespace {

// Expects a fresh database: order and quotation lines name items by number, which holds only if
// the inserted items get the ids 1, 2, 3 and so on. A failed step skips the rest, and main then
// stops.
bool fill(QSqlDatabase db, int branch, int items)
{
    const QString b = QString::number(branch);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(items) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, sale_price, wholesale_price, purchase_price, is_active, item_type) "
        "SELECT 'IC-' || i, 'Item ' || i, 'SKU-' || i, 100, 90, 60, 1, 'Product' FROM n"));
    ok = ok && exec(db, QStringLiteral("INSERT INTO item_branches (item_id, branch_id, sale_price, wholesale_price, "
                                       "purchase_price) SELECT id, %1, 100, 90, 60 FROM items").arg(b));
    ok = ok && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) "
                                       "SELECT id, %1, 50 FROM items").arg(b));
    // Every hundredth order is Confirmed, which gives the 500 open ones; the others are Converted.
    // They are spread over 2,000 customer ids.
    ok = ok && exec(db, series(50000) + QStringLiteral(
        "INSERT INTO sale_orders (order_id, customer_id, status, branch_id) SELECT 'H-SO-' || i, 'C' || (i % 2000), "
        "CASE WHEN i % 100 = 0 THEN 'Confirmed' ELSE 'Converted' END, %1 FROM n").arg(b));
    // Integer division puts four lines on each order: i = 1 to 4 go to order 1, i = 5 starts order
    // 2, and 200,000 ends at order 50,000. The step of 7 scatters the items, so with 50,000 items
    // each one is on four lines.
    ok = ok && exec(db, series(200000) + QStringLiteral(
        "INSERT INTO sale_order_lines (order_id, item_id, qty, unit_price, line_total) "
        "SELECT 'H-SO-' || (1 + (i - 1) / 4), 1 + (i * 7) % %1, 1, 100, 100 FROM n").arg(items));
    ok = ok && exec(db, QStringLiteral("INSERT INTO quotations (quotation_id, branch_id, customer_name, status) "
                                       "VALUES ('Q-BENCH', %1, 'Karim', 'Confirmed')").arg(b));
    // The steps of 97 spread the twenty lines from item 97 to item 1940 instead of taking
    // neighbouring rows.
    ok = ok && exec(db, series(20) + QStringLiteral(
        "INSERT INTO quotation_lines (quotation_id, item_id, item_name, sku, qty, unit_price, line_total, "
        "conversion_rate, branch_id) SELECT 'Q-BENCH', i * 97, 'Item ' || (i * 97), 'SKU-' || (i * 97), 1, 100, 100, "
        "1, %1 FROM n").arg(b));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    // The update comes after the customers because it needs C7 to be there.
    return ok && fillCustomers(db, 20000)
        && exec(db, QStringLiteral("UPDATE customers SET customer_type='Wholesale' WHERE customer_id='C7'"));
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before QApplication is made, which picks the platform then. A value already
    // given is kept, so the run can also be watched on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int items = countArgument(argc, argv, 50000, 1000);
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    if (branch <= 0 || !fill(dm.database(), branch, items))
        return 1;

    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);
    // Nothing here should ask; a box that would is counted and answered, never waited on.
    Dialogs::ScriptedHandler dialogs;
    SalesDocumentWidget page(SalesDocumentWidget::Quotation);
    page.refreshData();
    // The slot is called by its name as text, so a rename shows up only here at run time, as a
    // failed call.
    if (!QMetaObject::invokeMethod(&page, "onNew") || !page.isFormVisible())
        return 1;
    // The widgets are found by object name; a changed name gives a null pointer and ends the run
    // below.
    auto* customer = page.findChild<QComboBox*>(QStringLiteral("comboCustomer"));
    auto* search = page.findChild<QLineEdit*>(QStringLiteral("itemSearch"));
    auto* results = page.findChild<QTableWidget*>(QStringLiteral("itemResults"));
    auto* lines = page.findChild<QTableWidget*>(QStringLiteral("linesTable"));
    if (!customer || !search || !results || !lines)
        return 1;
    // findData gives -1 when C7 is not listed; the first entry is chosen then.
    const int wholesale = customer->findData(QStringLiteral("C7"));
    customer->setCurrentIndex(wholesale > 0 ? wholesale : 0);

    const QString term = QStringLiteral("Item 4999");
    // Sets the nine prefixes from "I" to "Item 4999" one after another. No event loop runs in
    // between, so a timer cannot fire and the search has to be called by hand.
    auto typeTerm = [&] {
        search->clear();
        for (int n = 1; n <= term.size(); ++n)
            search->setText(term.left(n));
    };
    const double pausedMs = timeMedian(5, [&] {
        typeTerm();
        QMetaObject::invokeMethod(&page, "onSearchItem");
    });
    const int shown = results->rowCount();
    // Same nine prefixes, but with a search after each, so one run costs nine searches against one
    // above.
    const double everyKeyMs = timeMedian(5, [&] {
        search->clear();
        for (int n = 1; n <= term.size(); ++n) {
            search->setText(term.left(n));
            QMetaObject::invokeMethod(&page, "onSearchItem");
        }
    });
    int scans = 0;
    const double scanMs = timeMedian(5, [&] {
        // Each run scans another SKU, from SKU-1000 upwards, so no run times a product that an
        // earlier one has already put on the lines.
        search->setText(QStringLiteral("SKU-%1").arg(1000 + scans++));
        emit search->returnPressed();
    });
    // Must be read before the quotation is reopened, which fills the same table; the count printed
    // last is that of the stored document.
    const int added = lines->rowCount();
    const double openMs = timeMedian(5, [&] {
        QMetaObject::invokeMethod(&page, "loadDocument", Q_ARG(QString, QStringLiteral("Q-BENCH")));
    });

    // A warning or information box means some step did not go as planned, so the timings are
    // dropped instead of printed.
    if (dialogs.count(Dialogs::Kind::Warning) + dialogs.count(Dialogs::Kind::Information) > 0) {
        std::printf("unexpected message: %s\n", qPrintable(dialogs.last().text));
        return 1;
    }
    std::printf("%d items, 50000 sale orders (500 open), 20000 customers\n", items);
    std::printf("search on every keystroke, \"%s\" (baseline):   %8.2f ms\n", qPrintable(term), everyKeyMs);
    std::printf("typed with the pause, one search (%d rows):      %8.2f ms  (%.1fx less)\n", shown, pausedMs,
                ratio(everyKeyMs, pausedMs));
    std::printf("scanned SKU + Enter onto the lines (%d added):    %8.2f ms\n", added, scanMs);
    std::printf("reopen a stored quotation of %d lines:           %8.2f ms\n", lines->rowCount(), openMs);
    return 0;
}
