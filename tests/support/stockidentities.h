#pragma once

// The stock identities a shop file holds after any posting, checked straight on the
// tables: per product and branch, the branch stock is the sum of its batches (item batches,
// or the sellable stock of its medicine batches), of its sizes and colours, of its
// warehouse bins and of its stock movements; a serial-numbered product holds one unit per
// serial in stock, and no number is in stock twice in two letter cases. Each fault comes
// back as one line naming the product, the branch and the figures; none means all hold.
//
//     const QStringList faults = StockIdentities::faults();
//     QVERIFY2(faults.isEmpty(), qPrintable(faults.join('\n')));

#include "data/databasemanager.h"

#include <QSqlError>
#include <QList>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <cmath>

namespace StockIdentities {

struct Options
{
    // A file written before serials were compared without regard to case may hold two
    // spellings of one number; a test of such a file says so.
    bool foldedSerialsUnique = true;
    // Medicines whose returned goods went to the damaged bucket leave their sale-return
    // movement beside stock that did not rise: their movements are not summed.
    bool medicineMovements = true;
    // Only these products (all when empty): a test whose other products were stocked by
    // hand checks the ones it posted.
    QList<int> items;
};

namespace Detail {

inline bool tableHas(const QString& table, const QString& column)
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (!q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        return false;
    while (q.next()) {
        if (q.value(1).toString() == column)
            return true;
    }
    return false;
}

inline bool tableExists(const QString& table)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    q.addBindValue(table);
    return q.exec() && q.next();
}

inline bool differ(double a, double b)
{
    return std::abs(a - b) > 1e-6;
}

// Runs a statement yielding (item_id, branch_id, name, stock, other[, rows]) and names each
// row whose stock and other figure differ.
inline void compare(QStringList& out, const QString& what, const QString& sql)
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (!q.exec(sql)) {
        out << QStringLiteral("%1: the check could not run (%2)").arg(what, q.lastError().text());
        return;
    }
    while (q.next()) {
        const double stock = q.value(3).toDouble();
        const double other = q.value(4).toDouble();
        if (differ(stock, other))
            out << QStringLiteral("%1 (item %2, branch %3): stock %4, %5 %6")
                       .arg(q.value(2).toString(), q.value(0).toString(), q.value(1).toString(),
                            QString::number(stock, 'g', 12), what, QString::number(other, 'g', 12));
    }
}

} // namespace Detail

inline QStringList faults(const Options& options = {})
{
    using Detail::compare;
    QStringList out;
    QString onlyItems;
    for (int id : options.items)
        onlyItems += (onlyItems.isEmpty() ? QString() : QStringLiteral(",")) + QString::number(id);
    // The product's stock in each branch it has a stock row in (of the products asked for).
    const QString stockRows =
        QStringLiteral("SELECT bs.item_id, bs.branch_id, i.name, bs.qty, %1 FROM item_branch_stock bs JOIN items i "
                       "ON i.id=bs.item_id")
        + (onlyItems.isEmpty() ? QStringLiteral(" WHERE 1") : QStringLiteral(" WHERE bs.item_id IN (%1)").arg(onlyItems));
    const bool medicines = Detail::tableExists(QStringLiteral("batch_warehouse_stock"));
    const QString isMedicine = medicines
        ? QStringLiteral("EXISTS (SELECT 1 FROM medicine_batches mb WHERE mb.item_id=bs.item_id)")
        : QStringLiteral("0");

    // Item batches (not medicines, whose batches are the pharmacy's own).
    if (Detail::tableHas(QStringLiteral("item_batches"), QStringLiteral("branch_id")))
        compare(out, QStringLiteral("batches hold"),
                stockRows.arg(QStringLiteral("(SELECT COALESCE(SUM(b.qty_remaining),0) FROM item_batches b "
                                             "WHERE b.item_id=bs.item_id AND b.branch_id=bs.branch_id)"))
                    + QStringLiteral(" AND EXISTS (SELECT 1 FROM item_batches b WHERE b.item_id=bs.item_id) AND NOT ")
                    + isMedicine);
    // Medicine batches: the sellable stock of each batch in the branch's bins.
    if (medicines)
        compare(out, QStringLiteral("medicine batches hold"),
                stockRows.arg(QStringLiteral("(SELECT COALESCE(SUM(s.qty_good),0) FROM batch_warehouse_stock s "
                                             "JOIN medicine_batches b ON b.id=s.batch_id WHERE b.item_id=bs.item_id "
                                             "AND s.branch_id=bs.branch_id)"))
                    + QStringLiteral(" AND ") + isMedicine);
    // Sizes and colours.
    if (Detail::tableHas(QStringLiteral("item_variant_stock"), QStringLiteral("branch_id")))
        compare(out, QStringLiteral("sizes and colours hold"),
                stockRows.arg(QStringLiteral("(SELECT COALESCE(SUM(vs.quantity),0) FROM item_variant_stock vs "
                                             "JOIN item_variants v ON v.id=vs.variant_id WHERE v.item_id=bs.item_id "
                                             "AND vs.branch_id=bs.branch_id)"))
                    + QStringLiteral(" AND EXISTS (SELECT 1 FROM item_variants v WHERE v.item_id=bs.item_id)"));
    // Warehouse bins, where the product has any in the branch.
    if (Detail::tableHas(QStringLiteral("item_warehouse_stock"), QStringLiteral("branch_id")))
        compare(out, QStringLiteral("warehouses hold"),
                stockRows.arg(QStringLiteral("(SELECT COALESCE(SUM(w.qty),0) FROM item_warehouse_stock w "
                                             "WHERE w.item_id=bs.item_id AND w.branch_id=bs.branch_id)"))
                    + QStringLiteral(" AND EXISTS (SELECT 1 FROM item_warehouse_stock w WHERE w.item_id=bs.item_id "
                                     "AND w.branch_id=bs.branch_id)"));
    // Every unit that came or went is a movement.
    compare(out, QStringLiteral("movements sum to"),
            stockRows.arg(QStringLiteral("(SELECT COALESCE(SUM(m.qty),0) FROM stock_movements m "
                                         "WHERE m.item_id=bs.item_id AND m.branch_id=bs.branch_id)"))
                + (options.medicineMovements ? QString() : QStringLiteral(" AND NOT ") + isMedicine));
    // One unit in stock per serial in stock.
    compare(out, QStringLiteral("serials in stock"),
            stockRows.arg(QStringLiteral("(SELECT COUNT(*) FROM item_serials s WHERE s.item_id=bs.item_id "
                                         "AND s.branch_id=bs.branch_id AND s.status='In Stock')"))
                + QStringLiteral(" AND i.track_serial=1"));
    if (options.foldedSerialsUnique) {
        QSqlQuery q(DatabaseManager::instance().database());
        if (q.exec(QStringLiteral("SELECT item_id, LOWER(TRIM(serial_no)), COUNT(*) FROM item_serials "
                                  "WHERE status='In Stock'%1 GROUP BY item_id, LOWER(TRIM(serial_no)) HAVING COUNT(*)>1")
                       .arg(onlyItems.isEmpty() ? QString() : QStringLiteral(" AND item_id IN (%1)").arg(onlyItems)))) {
            while (q.next())
                out << QStringLiteral("serial %1 of item %2 is in stock %3 times")
                           .arg(q.value(1).toString(), q.value(0).toString(), q.value(2).toString());
        }
    }
    return out;
}

} // namespace StockIdentities
