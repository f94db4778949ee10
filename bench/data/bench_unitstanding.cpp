// What settling one serial unit costs as the product's history of sold units grows: a phone
// model with 500 and with 20,000 units sold, one sale of one line each. For each it prints
// the median time of settling a unit the way a pull does: a pulled sale of a new unit (the
// common case: the sale it touches and the row's holder), and a pulled return of one sold
// unit (no sale holds it any more, so the item's lines containing its number are looked at
// for a second sale of it).
//
//   bench_unitstanding [settles per size]

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "data/stock/unitstanding.h"
#include "support/testenvironment.h"

#include <QCoreApplication>

#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

int benchUnitItem(QSqlDatabase db, const QString& code)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM items WHERE item_code=?"));
    q.addBindValue(code);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int settles = countArgument(argc, argv, 200, 10);
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    const int branch = dm.currentBranchId();

    std::printf("settling one serial unit, %d settles per size:\n", settles);
    std::vector<double> pulledSale;
    std::vector<double> pulledReturn;
    for (const int history : {500, 20000}) {
        const QString code = QStringLiteral("PH%1").arg(history);
        bool ok = exec(db, QStringLiteral("INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, "
                                          "track_serial, item_type) VALUES ('%1', 'Phone %1', '%1', 100, 150, 1, 1, "
                                          "'Product')")
                               .arg(code));
        const int item = benchUnitItem(db, code);
        // Its sold units, one sale each, then the units still in stock that the pulled
        // sales sell.
        ok = ok && item > 0
             && exec(db, series(history)
                             + QStringLiteral("INSERT INTO sales (sale_id, sale_date, total, paid, branch_id) "
                                              "SELECT '%1-S-' || i, printf('2024-01-01 %02d:%02d:00', (i/60)%24, i%60), "
                                              "150, 150, %2 FROM n")
                                   .arg(code)
                                   .arg(branch))
             && exec(db, series(history)
                             + QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, serial_no) "
                                              "SELECT '%1-S-' || i, %2, 'Phone', 1, '%1-U-' || i FROM n")
                                   .arg(code)
                                   .arg(item))
             && exec(db, series(history)
                             + QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id, ref_note) "
                                              "SELECT %1, '%2-U-' || i, 'Sold', %3, '%2-S-' || i FROM n")
                                   .arg(item)
                                   .arg(code)
                                   .arg(branch))
             && exec(db, series(settles, history + 1)
                             + QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id) "
                                              "SELECT %1, '%2-U-' || i, 'In Stock', %3 FROM n")
                                   .arg(item)
                                   .arg(code)
                                   .arg(branch));
        if (!ok) {
            std::fprintf(stderr, "could not set up the product with %d sold units\n", history);
            return 1;
        }

        std::vector<double> sale;
        std::vector<double> back;
        for (int i = 1; i <= settles; ++i) {
            const QString newSale = QStringLiteral("%1-S-%2").arg(code).arg(history + i);
            const QString newUnit = QStringLiteral("%1-U-%2").arg(code).arg(history + i);
            ok = exec(db, QStringLiteral("INSERT INTO sales (sale_id, sale_date, total, paid, branch_id) "
                                         "VALUES ('%1', '2025-01-01 10:00:00', 150, 150, %2)")
                              .arg(newSale)
                              .arg(branch))
                 && exec(db, QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, qty, serial_no) "
                                            "VALUES ('%1', %2, 'Phone', 1, '%3')")
                                 .arg(newSale)
                                 .arg(item)
                                 .arg(newUnit));
            QString err;
            QElapsedTimer t;
            t.start();
            ok = ok && UnitStanding::settle(db, item, {newUnit}, {newSale}, &err);
            sale.push_back(msSince(t));

            // A return of one of the old sales, spread over the history.
            const int old = 1 + (i * 97) % history;
            const QString oldSale = QStringLiteral("%1-S-%2").arg(code).arg(old);
            const QString oldUnit = QStringLiteral("%1-U-%2").arg(code).arg(old);
            const QString ret = QStringLiteral("%1-R-%2").arg(code).arg(i);
            ok = ok
                 && exec(db, QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice) VALUES ('%1', '%2')")
                                 .arg(ret, oldSale))
                 && exec(db, QStringLiteral("INSERT INTO sale_return_items (return_invoice, item_id, item_name, serial_no, "
                                            "qty) VALUES ('%1', %2, 'Phone', '%3', 1)")
                                 .arg(ret)
                                 .arg(item)
                                 .arg(oldUnit));
            t.restart();
            ok = ok && UnitStanding::settle(db, item, {oldUnit}, {oldSale}, &err);
            back.push_back(msSince(t));
            if (!ok) {
                std::fprintf(stderr, "settle failed: %s\n", qPrintable(err));
                return 1;
            }
        }
        pulledSale.push_back(median(sale));
        pulledReturn.push_back(median(back));
        std::printf("  %6d units sold before: pulled sale %.3f ms, pulled return %.3f ms (medians)\n", history,
                    median(sale), median(back));
    }
    std::printf("  20,000 / 500: pulled sale %.2f, pulled return %.2f\n", ratio(pulledSale.at(1), pulledSale.at(0)),
                ratio(pulledReturn.at(1), pulledReturn.at(0)));
    return 0;
}
