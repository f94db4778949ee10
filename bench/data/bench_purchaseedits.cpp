// What saving an edited purchase costs as the shop grows: a purchase of two serial phones
// and one plain line, saved unchanged and saved with the plain line's quantity changed,
// once in a shop holding 2,000 serials and few movements of the plain item, once in one
// holding 200,000 serials and 100,000 movements of that item. Prints the median time of
// each save (commit included) and the ratio of the large shop to the small one.
//
//   bench_purchaseedits [saves]

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "data/purchases/purchaseedits.h"
#include "data/settings/sessioninfo.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

// One size of shop and the cost of its saves. The sizes are given when the list is built; the two
// times stay 0 until that shop's round has run, and the closing ratios read them from both shops.
struct EditShop
{
    int serials;
    // Must be even for the stored stock to agree with the movements: half the rows bring 2 in and
    // half take 1 out. With 1,000 movements that is 500 × 2 − 500 × 1 = 500, which is the
    // movements / 2 written to item_branch_stock.
    int movements;
    double unchangedMs = 0;
    double changedMs = 0;
};

// Adds a product and its row for the branch, and returns the id the database gave it, or 0 when
// the product can't be read back. The code is spliced into the SQL as it stands, so it must hold
// no quote, and it must be new, since the id is found by it.
int insertBenchItem(QSqlDatabase db, int branch, const QString& code, bool serial)
{
    exec(db, QStringLiteral("INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, track_serial, "
                            "item_type) VALUES ('%1', 'Item %1', '%1', 100, 150, 1, %2, 'Product')")
                 .arg(code)
                 .arg(serial ? 1 : 0));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM items WHERE item_code=?"));
    q.addBindValue(code);
    const int id = q.exec() && q.next() ? q.value(0).toInt() : 0;
    exec(db, QStringLiteral("INSERT INTO item_branches (item_id, branch_id, purchase_price, sale_price, assigned_by) "
                            "VALUES (%1, %2, 100, 150, 'app')")
                 .arg(id)
                 .arg(branch));
    return id;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt's SQL classes need an application object, so it comes before anything that touches the
    // database.
    QCoreApplication app(argc, argv);
    const int saves = countArgument(argc, argv, 30, 5);
    quietLogging();

    // Declared ahead of the database handle: locals are destroyed in reverse order, so the
    // environment outlasts the handle.
    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    SessionInfo::current().businessId = QStringLiteral("biz-bench");
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();

    // Both rounds fill the same open file, so the small shop has to come first: its saves are
    // timed before the large shop's rows exist. The large round then runs with the small one's
    // rows still in place.
    std::vector<EditShop> shops{{2000, 1000}, {200000, 100000}};
    int round = 0;
    for (EditShop& shop : shops) {
        ++round;
        // The round number goes into the item codes and the serial numbers, so that the second
        // round's PH2 and NEW2-A don't clash with PH1 and NEW1-A.
        const int phone = insertBenchItem(db, branch, QStringLiteral("PH%1").arg(round), true);
        const int cable = insertBenchItem(db, branch, QStringLiteral("CB%1").arg(round), false);
        // The shop's other serials, each from a purchase of its own, and the plain item's
        // earlier receipts and sales.
        bool ok = exec(db, series(shop.serials)
                               + QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, ref_note, branch_id) "
                                                "SELECT %1, 'OLD%2-' || i, 'In Stock', 'P-OLD-' || (i / 2), %3 FROM n")
                                     .arg(phone)
                                     .arg(round)
                                     .arg(branch))
                  && exec(db, series(shop.movements)
                                  + QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, "
                                                   "movement, note) SELECT %1, %2, CASE WHEN i % 2 = 0 THEN 2 ELSE -1 "
                                                   "END, 90, CASE WHEN i % 2 = 0 THEN 'IN' ELSE 'OUT' END, "
                                                   "'earlier' FROM n")
                                        .arg(cable)
                                        .arg(branch))
                  && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) VALUES "
                                             "(%1, %2, %3)")
                                  .arg(cable)
                                  .arg(branch)
                                  .arg(shop.movements / 2));
        // The sums match the lines as first saved: two phones at 100 and ten cables at 10 make
        // 300. Nothing is paid.
        QVariantMap header{{QStringLiteral("supplier_name"), QStringLiteral("Bench Supplier")},
                           {QStringLiteral("purchase_date"), QStringLiteral("2026-03-10")},
                           {QStringLiteral("subtotal"), 300.0},
                           {QStringLiteral("total"), 300.0},
                           {QStringLiteral("paid"), 0.0},
                           {QStringLiteral("payment_method"), QStringLiteral("Cash")}};
        // One serial for each of the two units, so the length of the list and qty have to change
        // together.
        const QVariantMap phones{{QStringLiteral("item_id"), phone},
                                 {QStringLiteral("qty"), 2},
                                 {QStringLiteral("unit_cost"), 100.0},
                                 {QStringLiteral("line_total"), 200.0},
                                 {QStringLiteral("serials"), QStringList{QStringLiteral("NEW%1-A").arg(round),
                                                                        QStringLiteral("NEW%1-B").arg(round)}}};
        // Only the quantity varies, and the line total follows it: 10 gives 100.0, 11 gives 110.0.
        auto cables = [&](int qty) {
            return QVariantMap{{QStringLiteral("item_id"), cable},
                               {QStringLiteral("qty"), qty},
                               {QStringLiteral("unit_cost"), 10.0},
                               {QStringLiteral("line_total"), qty * 10.0}};
        };
        QString err;
        // Created once per shop, outside the timing; every timed save below edits this same
        // purchase. When the fill failed nothing is created, and the empty id ends the run with an
        // empty reason.
        const QString id = ok ? dm.createPurchase(header, {phones, cables(10)}, &err) : QString();
        if (id.isEmpty()) {
            std::fprintf(stderr, "could not set up the shop: %s\n", qPrintable(err));
            return 1;
        }
        // The products went to the cloud when they were stocked, as in a shop that syncs.
        exec(db, QStringLiteral("UPDATE sync_outbox SET status='synced'"));
        // Header and lines are the very ones the purchase was created with, so this is the cost of
        // a save that has nothing to change.
        shop.unchangedMs = timeMedian(saves, [&] {
            if (!PurchaseEdits::updatePurchase(id, header, {phones, cables(10)}, &err))
                std::fprintf(stderr, "edit failed: %s\n", qPrintable(err));
        });
        int qty = 10;
        // The quantity flips before each save, 11, 10, 11 and so on, so each one differs by one
        // cable from what is stored. A fixed 11 would be a change only the first time and an
        // unchanged save after that.
        shop.changedMs = timeMedian(saves, [&] {
            qty = qty == 10 ? 11 : 10;
            if (!PurchaseEdits::updatePurchase(id, header, {phones, cables(qty)}, &err))
                std::fprintf(stderr, "edit failed: %s\n", qPrintable(err));
        });
        std::printf("%7d serials, %6d movements of the plain item: unchanged save %.2f ms, quantity changed %.2f ms\n",
                    shop.serials, shop.movements, shop.unchangedMs, shop.changedMs);
    }
    // Near 1.00x means the cost doesn't follow the size of the shop; 2 ms in the small shop and 6
    // ms in the large would print 3.00x. The ratios are only printed and don't affect the exit
    // code.
    std::printf("large shop / small shop: unchanged save %.2fx, quantity changed %.2fx\n",
                ratio(shops[1].unchangedMs, shops[0].unchangedMs), ratio(shops[1].changedMs, shops[0].changedMs));
    return 0;
}
