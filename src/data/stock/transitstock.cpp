#include "data/stock/transitstock.h"

#include "data/stock/sizecost.h"

#include "data/databasemanager.h"
#include "data/reports/reportreads.h"
#include "data/stock/stocksql.h"

#include <QDebug>

namespace TransitStock {

namespace {

// What one unit of a transfer's line travels at, and what ties a movement to its line: a
// size's units are its own (they are valued at its cost, and two sizes on one transfer are
// two lines), a product's at the price its source keeps.
QString travelledCostSql(bool sizes)
{
    const QString product = QStringLiteral("(SELECT ib.purchase_price FROM item_branches ib WHERE ib.item_id = tl.item_id "
                                           "AND ib.branch_id = tf.branch_id)");
    const QString source =
        sizes ? QStringLiteral("CASE WHEN COALESCE(tl.variant_id,0) > 0 THEN %1 ELSE %2 END")
                    .arg(SizeCost::unitCostSql(QStringLiteral("tl.variant_id"), QStringLiteral("tf.branch_id"), product),
                         product)
              : product;
    return QStringLiteral("COALESCE(NULLIF(%1, 0), MAX(COALESCE(tl.unit_cost,0)), 0)").arg(source);
}

QString sameLineSql(bool sizes)
{
    return sizes ? QStringLiteral(" AND COALESCE(m.variant_id,0) = COALESCE(tl.variant_id,0)") : QString();
}

QString lineGroupSql(bool sizes)
{
    return sizes ? QStringLiteral("tf.id, tl.item_id, COALESCE(tl.variant_id,0)") : QStringLiteral("tf.id, tl.item_id");
}

} // namespace

View branchView()
{
    DatabaseManager& dm = DatabaseManager::instance();
    return {dm.branchFilterSql(QStringLiteral("tf")), dm.branchFilterSql(QStringLiteral("tt")), SizeCost::kept(dm.database())};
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
    return {QStringLiteral(" AND tf") + in, QStringLiteral(" AND tt") + in,
            SizeCost::kept(DatabaseManager::instance().database())};
}

QString pendingSql(const View& view, const QDate& before)
{
    // The day is the program's own (a formatted date, never the user's text): written into
    // the statement, so a caller may put it among statements with binds of their own.
    const QDate day = before.isValid() ? before : QDate::currentDate().addDays(1);
    const QString end = QLatin1Char('\'') + day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'');
    const QString moved = QStringLiteral("(SELECT TOTAL(%1m.qty) FROM stock_movements m WHERE m.note = '%2 ' || "
                                         "tf.transfer_no AND m.item_id = tl.item_id%5 AND %3 < %4)")
                              .arg(QStringLiteral("%1"), QStringLiteral("%2"), QStringLiteral("%3"), QStringLiteral("%4"),
                                   sameLineSql(view.sizes));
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
               "tt.branch_id AS to_branch, %1 AS qty, %5 AS unit_cost "
               "FROM tf JOIN (SELECT id, to_branch_id AS branch_id FROM stock_transfers) tt ON tt.id = tf.id "
               "JOIN stock_transfer_lines tl ON tl.transfer_id = tf.id WHERE 1=1%3%4 "
               "GROUP BY %6 HAVING %1 > 0.0000005")
        .arg(pending, end, view.from, view.to, travelledCostSql(view.sizes), lineGroupSql(view.sizes));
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

Value acrossView(const QSqlDatabase& db, const View& view, const QDate& before)
{
    const QDate day = before.isValid() ? before : QDate::currentDate().addDays(1);
    const QString end = QLatin1Char('\'') + day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('\'');
    const QString moved = QStringLiteral("(SELECT TOTAL(%1m.qty) FROM stock_movements m WHERE m.note = '%2 ' || "
                                         "tf.transfer_no AND m.item_id = tl.item_id%5 AND %3 < %4)")
                              .arg(QStringLiteral("%1"), QStringLiteral("%2"), QStringLiteral("%3"), QStringLiteral("%4"),
                                   sameLineSql(view.sizes));
    const QString time = StockSql::movementTimeSql(QStringLiteral("m"));
    // Into the view: what arrived, and what its receipts up to the day kept as damaged or short
    // (a transfer received before receipts were kept: its lines' losses on the day of its
    // latest receipt). Out of it: what left.
    const QString came =
        QStringLiteral("(%1 + CASE WHEN EXISTS (SELECT 1 FROM stock_transfer_receipts x WHERE x.transfer_id = tf.id) "
                       "THEN (SELECT TOTAL(COALESCE(r.kept_damaged,0) + COALESCE(r.kept_shortage,0)) FROM "
                       "stock_transfer_receipts r WHERE r.transfer_id = tf.id AND r.item_id = tl.item_id AND "
                       "r.received_at < %2) WHEN COALESCE(tf.received_at,'') <> '' AND tf.received_at < %2 THEN "
                       "TOTAL(COALESCE(tl.damaged_qty,0) + COALESCE(tl.shortage_qty,0)) ELSE 0 END)")
            .arg(moved.arg(QString(), QStringLiteral("Transfer IN"), time, end), end);
    const QString went = moved.arg(QStringLiteral("-"), QStringLiteral("Transfer OUT"), time, end);
    const QString inView = QStringLiteral("(1=1%1)");
    const QString intoView = inView.arg(view.to) + QStringLiteral(" AND NOT ") + inView.arg(view.from);
    const QString outOfView = inView.arg(view.from) + QStringLiteral(" AND NOT ") + inView.arg(view.to);
    const QString sql =
        QStringLiteral("SELECT TOTAL(c.qty), TOTAL(c.qty * c.unit_cost) FROM (SELECT CASE WHEN %1 THEN %3 ELSE -%4 END "
                       "AS qty, %5 AS unit_cost "
                       "FROM (SELECT id, transfer_no, from_branch_id AS branch_id, received_at FROM stock_transfers) tf "
                       "JOIN (SELECT id, to_branch_id AS branch_id FROM stock_transfers) tt ON tt.id = tf.id "
                       "JOIN stock_transfer_lines tl ON tl.transfer_id = tf.id WHERE (%1) OR (%2) "
                       "GROUP BY %6) c")
            .arg(intoView, outOfView, came, went, travelledCostSql(view.sizes), lineGroupSql(view.sizes));
    Value v;
    v.read = ReportReads::firstRow(db, sql, {}, {&v.qty, &v.value});
    if (!v.read) {
        qWarning().noquote() << "[Stock] the stock moved between branches could not be read";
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
