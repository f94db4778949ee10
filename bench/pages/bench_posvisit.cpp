// The point of sale and the sales form as the shop grows: visiting the point of sale after
// a sale and after a new customer, typing into its customer box and its received box, and
// opening a new invoice on the sales form (its customer picker). The shop has a given
// number of products in 20 categories (default 50,000) and customers (default 20,000).
// Printed: median milliseconds of each.
// Run by hand: ./bench_posvisit [products, default 50000] [customers, default 20000]

#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "pages/pos/poswidget.h"
#include "pages/sales/saleswidget.h"
#include "support/testenvironment.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTest>

#include <cstdio>

using namespace Bench;

namespace {

bool fill(QSqlDatabase db, int branch, int items, int customers)
{
    const QString b = QString::number(branch);
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && exec(db, series(20) + QStringLiteral("INSERT INTO categories (name) SELECT 'Category ' || i FROM n"));
    ok = ok && exec(db, series(items) + QStringLiteral(
        "INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, category_id, item_type) "
        "SELECT 'ITM-' || printf('%06d', i), 'Item ' || i, 'SKU-' || printf('%06d', i), 10, 20, 1, 1 + i % 20, "
        "'Product' FROM n"));
    ok = ok && exec(db, QStringLiteral("INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, "
                                       "sale_price) SELECT id, %1, 10, 20 FROM items").arg(b));
    ok = ok && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) "
                                       "SELECT id, %1, 1000 FROM items").arg(b));
    ok = ok && fillCustomers(db, customers);
    ok = ok && exec(db, QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, "
                                       "is_closed, branch_id) VALUES ('Till', 'Asset', 'AC-1', 0, 0, %1)").arg(b));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    return ok;
}

template<typename Step>
double medianOf(int runs, Step step)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i)
        ms.push_back(step(i));
    return percentile(ms, 0.5);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int items = countArgument(argc, argv, 50000, 10);
    const int customers = argc > 2 ? qMax(10, atoi(argv[2])) : 20000;
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    if (branch <= 0 || !fill(db, branch, items, customers))
        return 1;
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);
    Dialogs::ScriptedHandler dialogs;

    PosWidget pos;
    pos.resize(1280, 720);
    pos.show();
    app.processEvents();
    pos.refreshData();
    QComboBox* customerBox = nullptr;
    for (QComboBox* c : pos.findChildren<QComboBox*>())
        if (c->isEditable())
            customerBox = c;
    QLineEdit* received = nullptr;
    for (QLineEdit* e : pos.findChildren<QLineEdit*>())
        if (e->placeholderText() == QStringLiteral("0"))
            received = e;
    if (!customerBox || !received)
        return 1;

    // A visit after a sale (stock and money change; untimed) and after a new customer.
    int next = 0;
    const double afterSaleMs = medianOf(7, [&](int) {
        exec(db, QStringLiteral("UPDATE item_branch_stock SET qty=qty-1 WHERE item_id=%1").arg(1 + next++ % items));
        exec(db, QStringLiteral("UPDATE accounts SET balance=balance+20"));
        QElapsedTimer t;
        t.start();
        pos.refreshData();
        return msSince(t);
    });
    const double afterCustomerMs = medianOf(7, [&](int i) {
        exec(db, QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('N%1', 'New %1', '018')")
                     .arg(i));
        QElapsedTimer t;
        t.start();
        pos.refreshData();
        return msSince(t);
    });
    const double quietMs = medianOf(7, [&](int) {
        QElapsedTimer t;
        t.start();
        pos.refreshData();
        return msSince(t);
    });

    // BENCH_GRAB=<file.png>: a picture of the page, with the customer box's matches for "Customer 1".
    if (qEnvironmentVariableIsSet("BENCH_GRAB")) {
        customerBox->lineEdit()->setFocus();
        QTest::keyClicks(customerBox->lineEdit(), QStringLiteral("Customer 1"));
        app.processEvents();
        pos.grab().save(qEnvironmentVariable("BENCH_GRAB"), "PNG");
    }

    // Typing into the customer box: each key as the cashier presses it.
    const QStringList typed{QStringLiteral("Customer 19"), QStringLiteral("0170000"), QStringLiteral("zq")};
    std::vector<double> keys;
    for (const QString& text : typed) {
        customerBox->lineEdit()->clear();
        customerBox->lineEdit()->setFocus();
        for (const QChar c : text) {
            QElapsedTimer t;
            t.start();
            QTest::keyClick(customerBox->lineEdit(), c.toLatin1());
            keys.push_back(msSince(t));
        }
    }
    customerBox->lineEdit()->clear();

    // Typing into the received box.
    std::vector<double> amounts;
    for (int round = 0; round < 5; ++round) {
        received->clear();
        for (const QChar c : QStringLiteral("12500")) {
            QElapsedTimer t;
            t.start();
            QTest::keyClick(received, c.toLatin1());
            amounts.push_back(msSince(t));
        }
    }

    // The sales form: a new invoice reads its customer picker.
    SalesWidget sales;
    sales.resize(1280, 720);
    const double newSaleMs = medianOf(5, [&](int) {
        QElapsedTimer t;
        t.start();
        QMetaObject::invokeMethod(&sales, "onNewSale");
        return msSince(t);
    });

    std::printf("shop: %d products in 20 categories, %d customers\n", items, customers);
    std::printf("point of sale visit after a sale: %.1f ms median\n", afterSaleMs);
    std::printf("point of sale visit after a new customer: %.1f ms median\n", afterCustomerMs);
    std::printf("point of sale visit, nothing written: %.1f ms median\n", quietMs);
    std::printf("customer box keystroke: %.2f ms median, %.2f ms worst of %zu keys\n", percentile(keys, 0.5),
                percentile(keys, 1.0), keys.size());
    std::printf("received box keystroke: %.3f ms median\n", percentile(amounts, 0.5));
    std::printf("sales form new invoice: %.1f ms median\n", newSaleMs);
    return 0;
}
