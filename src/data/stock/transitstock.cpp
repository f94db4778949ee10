#include "data/stock/transitstock.h"

#include "data/databasemanager.h"
#include "data/reports/reportreads.h"
#include "data/stock/stocksql.h"

#include <QDebug>

namespace TransitStock {

View branchView()
{
    const DatabaseManager& dm = DatabaseManager::instance();
    return {dm.branchFilterSql(QStringLiteral("tf")), dm.branchFilterSql(QStringLiteral("tt"))};
}

View amongBranches(const QList<int>& branchIds)
{
    if (branchIds.isEmpty())
        return {QStringLiteral(" AND 0"), QStringLiteral(" AND 0")};
    // The ids are numbers the program read, written into the text.
    QStringList ids;
    for (int id : branchIds)
        ids << QString::number(id);
    const QString in = QStringLiteral(".branch_id IN (%1)").arg(ids.join(QLatin1Char(',')));
    return {QStringLiteral(" AND tf") + in, QStringLiteral(" AND tt") + in};
}

QString pendingSql(const View& view, const QDate& before)
{
    // The day is the program's own (a formatted date, never the user's text): written into
    // the statement, so a caller may put it among statements with binds of their own.
    const QDate day = before.isValid() ? before : QDate::currentDate().addDays(1);
    const QString end = QLatin1Char('\'') + day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'');
    const QString moved = QStringLiteral("(SELECT TOTAL(%1m.qty) FROM stock_movements m WHERE m.note = '%2 ' || "
                                         "tf.transfer_no AND m.item_id = tl.item_id AND %3 < %4)");
    const QString time = StockSql::movementTimeSql(QStringLiteral("m"));
    // Sent, less what arrived, less what its receipts up to the day kept as damaged or short
    // (a transfer received before receipts were kept: its lines' losses, on the day of its
    // latest receipt).
    const QString pending =
        QStringLiteral("(%1 - %2 - CASE WHEN EXISTS (SELECT 1 FROM stock_transfer_receipts x WHERE x.transfer_id = tf.id) "
                       "THEN (SELECT TOTAL(COALESCE(r.kept_damaged,0) + COALESCE(r.kept_shortage,0)) FROM "
                       "stock_transfer_receipts r WHERE r.transfer_id = tf.id AND r.item_id = tl.item_id AND "
                       "r.received_at < %3) WHEN COALESCE(tf.received_at,'') <> '' AND tf.received_at < %3 THEN "
                       "TOTAL(COALESCE(tl.damaged_qty,0) + COALESCE(tl.shortage_qty,0)) ELSE 0 END)")
            .arg(moved.arg(QStringLiteral("-"), QStringLiteral("Transfer OUT"), time, end),
                 moved.arg(QString(), QStringLiteral("Transfer IN"), time, end), end);
    // Only the transfers that can hold goods on the way: those still open, and those
    // received after the day, each off its own partial index.
    return QStringLiteral(
               "WITH tf AS (SELECT id, transfer_no, from_branch_id AS branch_id, received_at FROM stock_transfers "
               "WHERE status IN ('InTransit','PartiallyReceived') UNION ALL SELECT id, transfer_no, from_branch_id, "
               "received_at FROM stock_transfers WHERE status = 'Received' AND received_at >= %2) "
               "SELECT tl.item_id AS item_id, tf.transfer_no AS transfer_no, tf.branch_id AS from_branch, "
               "tt.branch_id AS to_branch, %1 AS qty, "
               "COALESCE(NULLIF((SELECT ib.purchase_price FROM item_branches ib WHERE ib.item_id = tl.item_id "
               "AND ib.branch_id = tf.branch_id), 0), MAX(COALESCE(tl.unit_cost,0)), 0) AS unit_cost "
               "FROM tf JOIN (SELECT id, to_branch_id AS branch_id FROM stock_transfers) tt ON tt.id = tf.id "
               "JOIN stock_transfer_lines tl ON tl.transfer_id = tf.id WHERE 1=1%3%4 "
               "GROUP BY tf.id, tl.item_id HAVING %1 > 0.0000005")
        .arg(pending, end, view.from, view.to);
}

Value inView(const QSqlDatabase& db, const View& view, const QDate& before)
{
    Value v;
    v.read = ReportReads::firstRow(db,
                                   QStringLiteral("SELECT TOTAL(p.qty), TOTAL(p.qty * p.unit_cost) FROM (%1) p")
                                       .arg(pendingSql(view, before)),
                                   {}, {&v.qty, &v.value});
    if (!v.read) {
        qWarning().noquote() << "[Stock] the goods in transit could not be read";
        v = Value();
    }
    return v;
}

Value ofItem(const QSqlDatabase& db, const View& view, int itemId)
{
    Value v;
    v.read = ReportReads::firstRow(db,
                                   QStringLiteral("SELECT TOTAL(p.qty), TOTAL(p.qty * p.unit_cost) FROM (%1) p "
                                                  "WHERE p.item_id = ?")
                                       .arg(pendingSql(view)),
                                   {itemId}, {&v.qty, &v.value});
    if (!v.read) {
        qWarning().noquote() << "[Stock] the goods in transit of a product could not be read";
        v = Value();
    }
    return v;
}

} // namespace TransitStock
