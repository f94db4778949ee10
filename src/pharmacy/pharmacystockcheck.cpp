/*
 * Compares two records of the same stock in one grouped query and words the result for the shop.
 * run() adds up the good units of each medicine's batches per branch, keeps only the pairs whose
 * sum exceeds the item's stock row, and fills a Result; message() turns that Result into text
 * without touching the database. Both a check that could not run and one that found nothing leave
 * the total at 0, so message() is empty for either and only the ran flag tells them apart.
 */
#include "pharmacy/pharmacystockcheck.h"

#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacystockengine.h"

#include <QCoreApplication>
#include <QSqlQuery>

namespace Pharmacy::StockCheck {

Result run(const QSqlDatabase& db, int keep)
{
    Result result;
    if (!tableExists(db, QStringLiteral("batch_warehouse_stock")) || !tableExists(db, QStringLiteral("medicine_batches")))
        return result;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The batches lead the join, so a medicine with 5 good units and no item stock row is still
    // reported, as 0 against 5.
    if (!q.prepare(QStringLiteral(
            "SELECT b.item_id, i.name, b.branch_id, COALESCE(br.name,''), COALESCE(s.qty,0), b.good "
            "FROM (SELECT m.item_id, w.branch_id, SUM(w.qty_good) AS good FROM batch_warehouse_stock w "
            "JOIN medicine_batches m ON m.id=w.batch_id GROUP BY m.item_id, w.branch_id) b "
            "JOIN items i ON i.id=b.item_id "
            "LEFT JOIN item_branch_stock s ON s.item_id=b.item_id AND s.branch_id=b.branch_id "
            "LEFT JOIN branches br ON br.id=b.branch_id "
            "WHERE b.good > COALESCE(s.qty,0) + ? ORDER BY i.name COLLATE NOCASE, b.branch_id"))) {
        return result;
    }
    q.addBindValue(kBatchQtyTolerance);
    if (!q.exec())
        return result;
    result.ran = true;
    while (q.next()) {
        ++result.total;
        // Counting goes on past the kept rows: with keep 5 and 8 disagreements, message() lists
        // five and adds "and 3 more".
        if (result.first.size() < keep)
            result.first.append({q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toString(),
                                 q.value(4).toDouble(), q.value(5).toDouble()});
    }
    return result;
}

QString message(const Result& result)
{
    if (result.total == 0)
        return {};
    auto tr = [](const char* text) { return QCoreApplication::translate("PharmacyStockCheck", text); };
    auto qty = [](double v) { return QString::number(v, 'g', 10); };
    QStringList lines;
    lines << QCoreApplication::translate("PharmacyStockCheck",
                                         "%n medicine(s) hold more in their batches than in item stock:", nullptr,
                                         result.total);
    for (const Disagreement& d : result.first)
        lines << tr("• %1 (%2): item stock %3, batches %4")
                     .arg(d.itemName, d.branchName, qty(d.itemStock), qty(d.batchStock));
    if (result.total > result.first.size())
        lines << tr("… and %1 more").arg(result.total - result.first.size());
    lines << tr("Count the shelf and adjust the batches under Batch & Expiry, so batch figures, alerts and reports "
                "follow the stock.");
    return lines.join(QLatin1Char('\n'));
}

} // namespace Pharmacy::StockCheck
