// The installment page of a small shop and of a large one, as its user meets it: the
// page built, a show (what the main window runs on navigation: show, then refreshData,
// which recounts the warning badge), a new contract form opened, a keystroke in the
// customer box, a customer picked (record and due), a product search after the pause,
// a product taken by its SKU (and its read alone), and the once-a-day read of the due
// reminders.
//
// Small: 500 contracts, 200 customers, 500 products, 10,000 sales. Large: 50,000
// contracts of 12 installments (a quarter running, a twentieth stored "Overdue"),
// 20,000 customers, 50,000 products, 1,000,000 sales. Each figure is the median of 7
// runs. The same run also times what the page would cost as first written, the baseline
// of each ratio: the badge as the number of rows of a 5,000-row warnings read, a show as
// two refreshes (the show's own and the main window's), the customer box as the 500
// newest customers, and the reminders' read walking the due-date index.
//
// Run by hand: QT_QPA_PLATFORM=offscreen ./bench_installmentpage
// BENCH_SAVE_DB=<file>: a copy of the large shop, for the screenshot script.
// BENCH_GRAB_DIR=<folder>: pictures of the contract form of the large shop at the size the
// page has in a 1280x720 window, its whole scrolled body, the product results open, and the
// body again with three products in the cart and their schedule.

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/catalogue/itemcodereads.h"
#include "data/databasemanager.h"
#include "pages/installment/installmentwidget.h"
#include "auth/smshelper.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QScrollArea>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>

#include <cstdio>
#include <memory>

namespace {

using namespace Bench;

struct InstBenchSize
{
    int contracts;
    int customers;
    int items;
    int sales;
};

constexpr InstBenchSize kInstBenchSmall{500, 200, 500, 10000};
constexpr InstBenchSize kInstBenchLarge{50000, 20000, 50000, 1000000};
// The page's share of a 1280x720 main window (sidebar and header off).
constexpr QSize kInstBenchPageSize(1000, 648);

const char* const kInstBenchStatus =
    "CASE WHEN %1 % 4 = 0 THEN 'Active' WHEN %1 % 20 = 1 THEN 'Overdue' WHEN %1 % 500 = 2 THEN 'Draft' "
    "ELSE 'Completed' END";

// Rows from `from` (the size already filled) up to `to`, so the large shop grows out of the
// small one.
bool fillInstallmentPageShop(QSqlDatabase db, int branch, const InstBenchSize& from, const InstBenchSize& to)
{
    const QString status = QString::fromLatin1(kInstBenchStatus);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(to.customers - from.customers, from.customers) + QStringLiteral(
        "INSERT INTO customers (customer_id, name, phone, customer_type) SELECT 'C' || i, 'Customer ' || i, "
        "'017' || printf('%08d', i), CASE WHEN i % 7 = 0 THEN 'Wholesale Customer' ELSE 'Retail Customer' END FROM n"));
    ok = ok && exec(db, series(to.items - from.items, from.items + 1) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, model, sale_price, purchase_price, wholesale_price, stock, is_active, "
        "item_type) SELECT 'IC' || printf('%06d', i), 'Item ' || i, 'SKU' || printf('%06d', i), 'M' || (i % 977), "
        "100 + i % 900, 80 + i % 700, 90 + i % 800, i % 13, 1, 'Product' FROM n"));
    ok = ok && exec(db, QStringLiteral("INSERT INTO item_branches (item_id, branch_id) SELECT id, %1 FROM items "
                                       "WHERE id NOT IN (SELECT item_id FROM item_branches)")
                            .arg(branch));
    ok = ok && exec(db, series(to.sales - from.sales, from.sales + 1) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, customer_name, total, paid, branch_id, sale_date) "
        "SELECT 'D-INV-' || printf('%07d', i), 'C' || (i % %1), 'Customer ' || (i % %1), 100, "
        "CASE WHEN i % 10 = 0 THEN 40 ELSE 100 END, %2, datetime('now','localtime','-' || (i % 700) || ' days') FROM n")
                            .arg(to.customers)
                            .arg(branch));
    const int newContracts = to.contracts - from.contracts;
    ok = ok && exec(db, series(newContracts, from.contracts + 1) + QStringLiteral(
        "INSERT INTO installment_contracts (contract_id, contract_no, customer_id, customer_name, customer_phone, "
        "sale_total, financed_principal, installment_count, total_obligation, amount_paid, outstanding, status, "
        "first_due_date, branch_id) SELECT 'IC-' || i, 'D-EMI-202601-' || printf('%06d', i), 'C' || (i % %1), "
        "'Customer ' || (i % %1), '017' || printf('%08d', i % %1), 12000, 12000, 12, 12000, 6000, 6000, {status}, "
        "date('now','localtime','-' || (i % 1000) || ' days'), %2 FROM n")
                            .arg(to.customers)
                            .arg(branch)
                            .replace(QStringLiteral("{status}"), status.arg(QStringLiteral("i"))));
    // Installment k of contract c falls due 30 days after installment k-1; a running
    // contract has paid what fell due more than (c % 3) months ago.
    const QString c = QStringLiteral("(%1 + (i - 1) / 12)").arg(from.contracts + 1);
    const QString k = QStringLiteral("((i - 1) % 12)");
    const QString due =
        QStringLiteral("date('now','localtime','-' || (%1 % 1000) || ' days','+' || (%2 * 30) || ' days')").arg(c, k);
    const QString paid = QStringLiteral("(%1 = 'Completed' OR (%1 IN ('Active','Overdue') AND %2 < "
                                        "date('now','localtime','-' || ((%3 % 3) * 30) || ' days')))")
                             .arg(status.arg(c), due, c);
    ok = ok && exec(db, series(newContracts * 12) + QStringLiteral(
        "INSERT INTO installment_schedule (schedule_id, contract_id, sequence_no, due_date, amount_due, amount_paid, "
        "status, branch_id) SELECT 'IS-' || %1 || '-' || %2, 'IC-' || %1, %2 + 1, %3, 1000, "
        "CASE WHEN %4 THEN 1000 ELSE 0 END, CASE WHEN %4 THEN 'Paid' ELSE 'Pending' END, %5 FROM n")
                            .arg(c, k, due, paid)
                            .arg(branch));
    return ok && exec(db, QStringLiteral("COMMIT"));
}

struct InstPageFigures
{
    double build = 0;
    double show = 0;
    double badge = 0;
    double newForm = 0;
    double customerKey = 0;
    double customerPick = 0;
    double productSearch = 0;
    double itemReader = 0;
    double skuAdd = 0;
    double skuRead = 0;
    double reminders = 0;
    // As first written.
    double showTwice = 0;
    double badgeRows = 0;
    double customers500 = 0;
    double remindersByDueDate = 0;
    int warnings = 0;
};

// The reminders' read as first written: the due-date index, the whole history up to today.
const char* const kInstBenchRemindersByDueDate =
    "SELECT s.schedule_id FROM installment_schedule s JOIN installment_contracts c ON c.contract_id=s.contract_id "
    "WHERE s.status IN ('Pending','Partial','Overdue') AND s.amount_due > s.amount_paid + 0.009 "
    "AND s.due_date <= date('now','localtime') AND c.status IN ('Active','Confirmed','Running') "
    "AND TRIM(COALESCE(c.customer_phone,''))<>'' ORDER BY s.due_date LIMIT 15";

InstPageFigures measureInstallmentPage(QApplication& app, int customers)
{
    InstPageFigures f;
    DatabaseManager& dm = DatabaseManager::instance();
    Dialogs::ScriptedHandler dialogs;
    f.build = timeMedian(3, [&] {
        InstallmentWidget built;
        Q_UNUSED(built);
    });
    InstallmentWidget page;
    page.resize(kInstBenchPageSize);
    page.show();
    app.processEvents();
    f.show = timeMedian(7, [&] {
        page.hide();
        page.show();
        page.refreshData();
    });
    f.showTwice = timeMedian(7, [&] {
        page.hide();
        page.show();
        page.refreshData();
        page.refreshData();
        dm.getInstallmentWarnings(QString(), QString(), 7, 5000);
        dm.getInstallmentWarnings(QString(), QString(), 7, 5000);
    });
    f.badge = timeMedian(7, [&] { dm.countInstallmentWarnings(QString(), 7); });
    f.badgeRows = timeMedian(7, [&] { dm.getInstallmentWarnings(QString(), QString(), 7, 5000).size(); });
    f.warnings = dm.countInstallmentWarnings(QString(), 7).value(QStringLiteral("All")).toInt();

    auto* newSale = page.findChild<QPushButton*>(QStringLiteral("instNewSale"));
    f.newForm = timeMedian(7, [&] { newSale->click(); });
    f.customers500 = timeMedian(7, [&] { dm.getAllCustomers(QString(), 500, 0); });

    auto* customerBox = page.findChild<QComboBox*>(QStringLiteral("instCustomerCombo"));
    int key = 0;
    f.customerKey = timeMedian(7, [&] {
        const QString text = QStringLiteral("Customer %1").arg(customers / 2 + 37 * key++);
        customerBox->lineEdit()->setText(text);
        emit customerBox->lineEdit()->textEdited(text);
    });
    f.customerPick = timeMedian(7, [&] {
        // An old customer, the box adding its entry and the pick reading its record and due.
        customerBox->setCurrentIndex(0);
        const QString id = QStringLiteral("C%1").arg(7 * (key++ % 10 + 1));
        const int at = customerBox->findData(id);
        if (at > 0)
            customerBox->setCurrentIndex(at);
        else {
            customerBox->addItem(id, id);
            customerBox->setCurrentIndex(customerBox->count() - 1);
        }
    });

    auto* search = page.findChild<QLineEdit*>(QStringLiteral("instProductSearch"));
    int query = 0;
    f.productSearch = timeMedian(7, [&] {
        // Many rows, none of them an exact SKU: the list is shown, nothing is taken.
        search->setText(QStringLiteral("Item %1").arg(12 + 11 * (query++ % 8)));
        emit search->returnPressed();
    });
    f.itemReader = timeMedian(7, [&] {
        dm.getAllItems(QStringLiteral("Item %1").arg(12 + 11 * (query++ % 8)), 0, 0, false, QString(), 0, -1, -1, 40,
                       false);
    });
    f.skuAdd = timeMedian(7, [&] {
        search->clear();
        search->setText(QStringLiteral("SKU%1").arg(4000 + 13 * query++, 6, 10, QLatin1Char('0')));
        emit search->returnPressed();
    });

    f.skuRead = timeMedian(7, [&] {
        ItemCodeReads::listedItemBySku(QStringLiteral("sku%1").arg(4000 + 13 * query++, 6, 10, QLatin1Char('0')));
    });

    f.reminders = timeMedian(7, [] { SmsHelper::remindersDue(15); });
    f.remindersByDueDate = timeMedian(7, [&] {
        QSqlQuery q(dm.database());
        q.prepare(QLatin1String(kInstBenchRemindersByDueDate));
        drainRows(q);
    });
    return f;
}

void grabInstallmentForm(QApplication& app, const QString& folder)
{
    QDir().mkpath(folder);
    Dialogs::ScriptedHandler dialogs;
    InstallmentWidget page;
    page.resize(kInstBenchPageSize);
    page.show();
    app.processEvents();
    page.grab().save(QDir(folder).filePath(QStringLiteral("shell.png")), "PNG");
    page.findChild<QPushButton*>(QStringLiteral("instNewSale"))->click();
    auto* customerBox = page.findChild<QComboBox*>(QStringLiteral("instCustomerCombo"));
    customerBox->setCurrentIndex(1);
    app.processEvents();
    page.grab().save(QDir(folder).filePath(QStringLiteral("form.png")), "PNG");
    auto* scroll = page.findChild<QScrollArea*>();
    scroll->widget()->grab().save(QDir(folder).filePath(QStringLiteral("form_body.png")), "PNG");
    auto* search = page.findChild<QLineEdit*>(QStringLiteral("instProductSearch"));
    search->setText(QStringLiteral("Item 12"));
    emit search->returnPressed();
    app.processEvents();
    page.grab().save(QDir(folder).filePath(QStringLiteral("form_results.png")), "PNG");
    // Three products on the contract by their SKUs, then the cart, terms and schedule.
    for (int sku : {4003, 4016, 4029}) {
        search->setText(QStringLiteral("SKU%1").arg(sku, 6, 10, QLatin1Char('0')));
        emit search->returnPressed();
    }
    app.processEvents();
    scroll->widget()->grab().save(QDir(folder).filePath(QStringLiteral("form_cart.png")), "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    quietLogging();
    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);
    if (branch <= 0
        || !exec(db, QStringLiteral("INSERT INTO accounts (name, account_type, sub_type, branch_id) VALUES "
                                    "('Cash', 'Asset', 'Cash', %1), ('Dutch-Bangla Bank', 'Asset', 'Bank', %1), "
                                    "('bKash Wallet', 'Asset', 'Mobile', %1)")
                         .arg(branch))
        || !fillInstallmentPageShop(db, branch, {0, 0, 0, 0}, kInstBenchSmall))
        return 1;
    const InstPageFigures small = measureInstallmentPage(app, kInstBenchSmall.customers);

    QElapsedTimer fillTimer;
    fillTimer.start();
    if (!fillInstallmentPageShop(db, branch, kInstBenchSmall, kInstBenchLarge))
        return 1;
    std::printf("filled the large shop in %.1f s\n", msSince(fillTimer) / 1000.0);
    const InstPageFigures large = measureInstallmentPage(app, kInstBenchLarge.customers);

    {
        StatementCounter counter(db);
        SmsHelper::remindersDue(15);
        std::printf("reminders' read plan:\n%s\n", qPrintable(counter.plans(db, QStringLiteral("sms_reminders_sent r"))));
    }

    if (qEnvironmentVariableIsSet("BENCH_GRAB_DIR"))
        grabInstallmentForm(app, qEnvironmentVariable("BENCH_GRAB_DIR"));
    if (qEnvironmentVariableIsSet("BENCH_SAVE_DB")) {
        {
            QSqlDatabase copy = QSqlDatabase::cloneDatabase(db, QStringLiteral("bench_installment_copy"));
            QSqlQuery q(copy.open() ? copy : QSqlDatabase());
            q.prepare(QStringLiteral("VACUUM INTO ?"));
            q.addBindValue(qEnvironmentVariable("BENCH_SAVE_DB"));
            if (!q.exec())
                std::fprintf(stderr, "could not save the database copy: %s\n", qPrintable(q.lastError().text()));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench_installment_copy"));
    }

    const auto line = [](const char* what, double smallMs, double largeMs) {
        std::printf("%-46s %9.2f %9.2f   large/small %6.2f\n", what, smallMs, largeMs, ratio(largeMs, smallMs));
    };
    std::printf("\nmedians, ms                                        small     large\n");
    std::printf("warning contracts in 7 days: %d small, %d large\n", small.warnings, large.warnings);
    line("page built (once a session)", small.build, large.build);
    line("page show (show + refreshData)", small.show, large.show);
    line("  as first written (two refreshes, 5000 rows)", small.showTwice, large.showTwice);
    line("warning badge (count by level)", small.badge, large.badge);
    line("  as first written (5000 warning rows read)", small.badgeRows, large.badgeRows);
    line("new contract form opened", small.newForm, large.newForm);
    line("  500 newest customers (as first written)", small.customers500, large.customers500);
    line("customer box keystroke (one page searched)", small.customerKey, large.customerKey);
    line("customer picked (record, due, prices)", small.customerPick, large.customerPick);
    line("product search after the pause", small.productSearch, large.productSearch);
    line("  the item reader alone (same as the sales form)", small.itemReader, large.itemReader);
    line("product taken by its SKU", small.skuAdd, large.skuAdd);
    line("  the SKU's read alone (lower case)", small.skuRead, large.skuRead);
    line("due reminders' read (once a day)", small.reminders, large.reminders);
    line("  as first written (due-date index)", small.remindersByDueDate, large.remindersByDueDate);
    std::printf("\nlarge shop against first written: show %.1fx, badge %.1fx, reminders' read %.1fx\n",
                ratio(large.showTwice, large.show), ratio(large.badgeRows, large.badge),
                ratio(large.remindersByDueDate, large.reminders));
    return 0;
}
