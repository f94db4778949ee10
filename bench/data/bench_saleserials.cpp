// What selling one serial costs as the product's stock of serials grows: a live shop whose
// products have been sent to the cloud before sells one serial of a product with 200
// serials in stock and one of a product with 20,000, one sale of one line at a time. For
// each it prints the median time of the posting (commit included) and the outbox bytes the
// posting wrote, in all and for product records.
//
// Each size runs twice in the same file: first with the product's earlier rows given up on
// (status dead) before every sale, so the sale queues the whole product again as every sale
// used to; then as a shop that syncs, where the sale carries only what it changed.
//
//   bench_saleserials [sales per product]

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <cstdio>
#include <vector>

namespace {

using namespace Bench;

struct Size
{
    int serials;
    int itemId = 0;
};

qint64 scalarOf(QSqlDatabase db, const QString& sql, const QVariantList& binds = {})
{
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& b : binds)
        q.addBindValue(b);
    return q.exec() && q.next() ? q.value(0).toLongLong() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int sales = countArgument(argc, argv, 90, 10);
    quietLogging();

    TestEnvironment env;
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    SessionInfo::current().businessId = QStringLiteral("biz-bench");
    const int branch = dm.currentBranchId();
    QSqlDatabase db = dm.database();
    std::vector<Size> sizes{{200}, {20000}};
    for (Size& size : sizes) {
        const QString code = QStringLiteral("SER-%1").arg(size.serials);
        bool ok = exec(db, QStringLiteral("INSERT INTO items (item_code, name, sku, purchase_price, sale_price, is_active, "
                                          "track_serial, item_type) VALUES ('%1', 'Phone %1', '%1', 100, 150, 1, 1, "
                                          "'Product')")
                               .arg(code));
        size.itemId = int(scalarOf(db, QStringLiteral("SELECT id FROM items WHERE item_code=?"), {code}));
        ok = ok
             && exec(db, QStringLiteral("INSERT INTO item_branches (item_id, branch_id, purchase_price, sale_price, "
                                        "assigned_by) VALUES (%1, %2, 100, 150, 'app')")
                             .arg(size.itemId)
                             .arg(branch))
             && exec(db, QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) "
                                        "VALUES (%1, %2, %3)")
                             .arg(size.itemId)
                             .arg(branch)
                             .arg(size.serials))
             && exec(db, series(size.serials)
                             + QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id) "
                                              "SELECT %1, '%2-' || i, 'In Stock', %3 FROM n")
                                   .arg(size.itemId)
                                   .arg(code)
                                   .arg(branch));
        // The product went to the cloud when it was stocked, as in a shop that syncs.
        ok = ok && dm.queueItemForSync(size.itemId, QString());
        if (!ok) {
            std::fprintf(stderr, "could not set up the product with %d serials\n", size.serials);
            return 1;
        }
    }
    exec(db, QStringLiteral("UPDATE sync_outbox SET status='synced'"));

    std::printf("one-line sale of a serial, %d sales per product, product already sent:\n", sales);
    std::vector<double> medians;
    int sold = 0;
    for (const bool wholeProduct : {true, false}) {
        std::printf(wholeProduct ? " the whole product with every sale (as before):\n" : " the sale's own records (now):\n");
        for (const Size& size : sizes) {
            std::vector<double> ms;
            qint64 bytes = 0;
            qint64 productBytes = 0;
            for (int i = sold + 1; i <= sold + sales; ++i) {
                if (wholeProduct)
                    exec(db, QStringLiteral("UPDATE sync_outbox SET status='dead' WHERE record_type='product'"));
                const qint64 before = scalarOf(db, QStringLiteral("SELECT COALESCE(MAX(id),0) FROM sync_outbox"));
                const QVariantMap header{{QStringLiteral("customer_name"), QStringLiteral("Walk-in")},
                                         {QStringLiteral("subtotal"), 150.0},
                                         {QStringLiteral("total"), 150.0},
                                         {QStringLiteral("paid"), 0.0},
                                         {QStringLiteral("payment_method"), QStringLiteral("Cash")}};
                const QVariantMap line{{QStringLiteral("item_id"), size.itemId},
                                       {QStringLiteral("qty"), 1},
                                       {QStringLiteral("unit_price"), 150.0},
                                       {QStringLiteral("line_total"), 150.0},
                                       {QStringLiteral("serial_no"), QStringLiteral("SER-%1-%2").arg(size.serials).arg(i)}};
                QString err;
                QElapsedTimer t;
                t.start();
                if (dm.createSale(header, {line}, &err).isEmpty()) {
                    std::fprintf(stderr, "posting failed: %s\n", qPrintable(err));
                    return 1;
                }
                ms.push_back(msSince(t));
                // Rows the push already sent are rewritten as new ones, so each posting's bytes are
                // those of the rows it wrote.
                bytes += scalarOf(db, QStringLiteral("SELECT COALESCE(SUM(LENGTH(payload)),0) FROM sync_outbox WHERE id>?"),
                                  {before});
                productBytes += scalarOf(db,
                                         QStringLiteral("SELECT COALESCE(SUM(LENGTH(payload)),0) FROM sync_outbox "
                                                        "WHERE id>? AND record_type='product'"),
                                         {before});
                exec(db, QStringLiteral("UPDATE sync_outbox SET status='synced' WHERE status='pending'"));
            }
            medians.push_back(median(ms));
            std::printf("  %6d serials in stock: %.3f ms per posting (median), %.1f KB of outbox per posting, "
                        "%.1f KB of it product records\n",
                        size.serials, median(ms), double(bytes) / sales / 1024.0, double(productBytes) / sales / 1024.0);
        }
        std::printf("  20,000 serials / 200 serials: %.2f\n", ratio(medians.at(medians.size() - 1), medians.at(medians.size() - 2)));
        sold += sales;
    }
    return 0;
}
