/*
 * Builds and runs the SQL behind the lists, counts and totals of batch stock, of one branch's
 * batches and of stock alerts. In each group the page, the streamed rows and the figures share the
 * same row source and conditions, so a filter means the same in each of them. Most statements use
 * positional binds, gathered in the order their marks stand in the text, so a piece of SQL and its
 * binds have to move together. The batch and alert reads are limited by the Scope that UseScope
 * puts in use on the thread, or else by the DatabaseManager; the branch batch reads take the
 * branch from their filter instead.
 */
#include "pharmacy/pharmacystockreads.h"
#include "data/stock/sellablestock.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "pharmacy/pharmacysettings.h"
#include "pharmacy/pharmacysql.h"

#include <QDate>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace Pharmacy::StockReads {

namespace {

using PharmacySql::rowMap;

// Only points to the scope, which its owner must keep alive while it is in use. Being per thread,
// a scope set for a read on one thread does not change the reads of another.
thread_local const Scope* tStockReadsScope = nullptr;

// The branch condition on the table `alias` (s, w or m): the scope in use on this thread,
// else the branch context's.
QString stockReadsBranchFilter(const QString& alias)
{
    if (const Scope* scope = tStockReadsScope) {
        if (alias == QLatin1String("s"))
            return scope->stockRows;
        if (alias == QLatin1String("w"))
            return scope->warehouses;
        if (alias == QLatin1String("m"))
            return scope->movements;
        // A scope holds conditions for three aliases only. Any other alias gets a condition that
        // matches nothing, so a mistyped one shows no rows rather than those of every branch.
        return QStringLiteral(" AND 0=1 ");
    }
    return DatabaseManager::instance().branchFilterSql(alias);
}

QString isoToday()
{
    // Year, month and day in this order sort as text the way they sort as dates, which the plain
    // comparisons with expiry_date rely on.
    return QDate::currentDate().toString(Qt::ISODate);
}

QString isoInDays(int days)
{
    return QDate::currentDate().addDays(days).toString(Qt::ISODate);
}

// A typed search matches as text, never as a LIKE pattern of its own.
QString containsPattern(const QString& text)
{
    QString escaped = text;
    // The backslash has to be escaped first, or those added for % and _ would be doubled in turn.
    // "5%_a" becomes "%5\%\_a%", and each LIKE that takes it must say ESCAPE '\'.
    escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    escaped.replace(QLatin1Char('%'), QStringLiteral("\\%"));
    escaped.replace(QLatin1Char('_'), QStringLiteral("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

bool runStockRead(QSqlQuery& q, const QString& sql, const QVariantList& binds, QString* err)
{
    if (PharmacySql::run(q, sql, binds))
        return true;
    if (err)
        *err = q.lastError().text();
    return false;
}

bool runNamedStockRead(QSqlQuery& q, const QString& sql, const QVariantMap& binds, QString* err)
{
    // Named binds let a value the SQL repeats, such as :branch, be given once rather than once for
    // each place.
    q.prepare(sql);
    for (auto it = binds.cbegin(); it != binds.cend(); ++it)
        q.bindValue(it.key(), it.value());
    if (q.exec())
        return true;
    if (err)
        *err = q.lastError().text();
    return false;
}

// Stock rows of the user's branch that hold anything, with their batch and medicine.
QString stockedRowsFrom(bool withBranchPrices = false, bool withNames = true, bool inExpiryOrder = false)
{
    // Without a search nothing needs the medicine's names: the count and the page read the
    // stock rows and their batches only. A page walks the batches down the expiry index and
    // stops at its last row, rather than sorting every stock row of the branch.
    return (inExpiryOrder
                ? QStringLiteral(" FROM medicine_batches b CROSS JOIN batch_warehouse_stock s ON s.batch_id=b.id ")
                : QStringLiteral(" FROM batch_warehouse_stock s JOIN medicine_batches b ON b.id=s.batch_id "))
        + (withNames ? QStringLiteral("JOIN items i ON i.id=b.item_id "
                                      "LEFT JOIN medicine_details md ON md.item_id=i.id "
                                      "LEFT JOIN medicine_generics g ON g.id=md.generic_id ")
                     : QString())
        + (withBranchPrices ? QStringLiteral("LEFT JOIN medicine_batch_branch_prices bp ON bp.batch_id=b.id "
                                             "AND bp.branch_id=s.branch_id ")
                            : QString())
        + QStringLiteral("WHERE s.qty_good+s.qty_quarantine+s.qty_damaged>0.0001")
        + stockReadsBranchFilter(QStringLiteral("s"));
}

// Whole days from the local date to the expiry: 0 on the day itself, negative after it, and NULL
// for a date SQLite cannot read.
const QString& daysLeftSql()
{
    static const QString sql =
        QStringLiteral("CAST(julianday(b.expiry_date)-julianday(date('now','localtime')) AS INTEGER)");
    return sql;
}

// Binds: today, the last day of the warning window. A date that is not one has no days
// left and reads as 0, so it stands among the near ones.
const QString& expiryStateSql()
{
    // With a window of 90 days, a batch that expired yesterday is Expired, one expiring today or
    // in 90 days is Near Expiry, and one expiring in 91 days is Valid. The two marks must be bound
    // in this order, ahead of those of any condition that follows in the statement.
    static const QString sql = QStringLiteral(
        "CASE WHEN julianday(b.expiry_date) IS NULL THEN 'Near Expiry' WHEN b.expiry_date<? THEN 'Expired' "
        "WHEN b.expiry_date<=? THEN 'Near Expiry' ELSE 'Valid' END");
    return sql;
}

// The branch valuation of one column of the batch (purchase_price or mrp): the branch's
// own price row; else the batch's own price while no other branch prices or stocks it.
QString branchValueSql(const QString& column)
{
    // The result is NULL when this branch has no price row and another branch prices or stocks the
    // batch, since the batch's own price may then not be this branch's. batchTotals counts such
    // rows as unvalued. The column is put into the text as it is, so it must be a fixed name, and
    // the query has to join bp.
    return QStringLiteral("CASE WHEN bp.batch_id IS NOT NULL THEN bp.%1 "
                          "WHEN NOT EXISTS(SELECT 1 FROM medicine_batch_branch_prices xp WHERE xp.batch_id=b.id "
                          "AND xp.branch_id<>s.branch_id) AND NOT EXISTS(SELECT 1 FROM batch_warehouse_stock xs "
                          "WHERE xs.batch_id=b.id AND xs.branch_id<>s.branch_id) THEN b.%1 END")
        .arg(column);
}

// Adds its binds in the order its clauses appear. The caller puts them after those of the select
// list and before those of the limit.
QString batchConditions(const BatchFilter& f, QVariantList* binds)
{
    QString where;
    const QString search = f.search.trimmed();
    // This clause names the medicine and its generic, so the query must join them when the trimmed
    // search is not empty. batchRowsSql and batchCount make the same test when they choose their
    // joins.
    if (!search.isEmpty()) {
        const QString like = containsPattern(search);
        where += QStringLiteral(" AND (i.name LIKE ? ESCAPE '\\' OR IFNULL(g.name,'') LIKE ? ESCAPE '\\'");
        *binds << like << like;
        // The batch number is searched only when asked for. The barcode after it must match in
        // full, ignoring case, and is bound as typed, without the escapes that belong to LIKE.
        if (f.searchBatchNo) {
            where += QStringLiteral(" OR b.batch_no LIKE ? ESCAPE '\\'");
            *binds << like;
        }
        where += QStringLiteral(" OR lower(IFNULL(i.barcode,''))=lower(?))");
        *binds << search;
    }
    // The borders are those of expiryStateSql, so a row kept for a state also shows that state. A
    // date that cannot be read is near expiry in both. An empty or unknown state adds no
    // condition.
    if (f.state == QLatin1String("Expired")) {
        where += QStringLiteral(" AND julianday(b.expiry_date) IS NOT NULL AND b.expiry_date<?");
        *binds << isoToday();
    } else if (f.state == QLatin1String("Near Expiry")) {
        where += QStringLiteral(" AND (julianday(b.expiry_date) IS NULL OR (b.expiry_date>=? AND b.expiry_date<=?))");
        *binds << isoToday() << isoInDays(f.warnDays);
    } else if (f.state == QLatin1String("Valid")) {
        where += QStringLiteral(" AND julianday(b.expiry_date) IS NOT NULL AND b.expiry_date>?");
        *binds << isoInDays(f.warnDays);
    }
    if (!f.status.isEmpty()) {
        where += QStringLiteral(" AND b.status=?");
        *binds << f.status;
    }
    if (f.warehouseId > 0) {
        where += QStringLiteral(" AND s.warehouse_id=?");
        *binds << f.warehouseId;
    }
    // A window apart from the warning days: 30 keeps the batches expiring from today to 30 days on
    // and leaves out those already expired.
    if (f.windowDays > 0) {
        where += QStringLiteral(" AND julianday(b.expiry_date) IS NOT NULL AND b.expiry_date>=? AND b.expiry_date<=?");
        *binds << isoToday() << isoInDays(f.windowDays);
    }
    // Rows with no units at all are already gone through stockedRowsFrom, so 2 leaves those whose
    // units are quarantined or damaged. Values other than 1 and 2 do not filter.
    if (f.stock == 1)
        where += QStringLiteral(" AND s.qty_good>0.0001");
    else if (f.stock == 2)
        where += QStringLiteral(" AND s.qty_good<=0.0001");
    return where;
}

} // namespace

int warningDays(const QSqlDatabase& db)
{
    // A setting of zero or less counts as not set and gives 90 days.
    const int days = loadConfig(db).expiryWarningDays;
    return days > 0 ? days : 90;
}

namespace {

// The rows of a page, or with `limit` -1 every row from `offset` on, in the page's order.
QString batchRowsSql(const BatchFilter& filter, int offset, int limit, QVariantList* binds)
{
    *binds = QVariantList{isoToday(), isoInDays(filter.warnDays)};
    // Kept apart because the statement's marks come in this order: the two of the expiry state,
    // those of the filter, the limit and the offset. A bind added elsewhere would shift the values
    // after it.
    QVariantList innerBinds;
    // The inner select picks the stock row ids of the page and the outer one joins the details to
    // them. The outer select sorts again by the same keys, because a join does not promise to keep
    // the order of its subquery.
    const QString where = batchConditions(filter, &innerBinds);
    binds->append(innerBinds);
    *binds << limit << qMax(0, offset);
    // The page's stock rows are picked first; the valuation, which looks at every other
    // branch of the batch, is worked out for those rows only.
    return QStringLiteral("SELECT s.batch_id, i.id AS item_id, i.name AS medicine, i.barcode, md.strength, "
                          "g.name AS generic, b.batch_no, b.mfg_date, b.expiry_date, b.status, ")
        + branchValueSql(QStringLiteral("purchase_price")) + QStringLiteral(" AS purchase_price, ")
        + branchValueSql(QStringLiteral("mrp"))
        + QStringLiteral(" AS mrp, s.warehouse_id, w.name AS warehouse, s.qty_good, s.qty_quarantine, "
                         "s.qty_damaged, ")
        + daysLeftSql() + QStringLiteral(" AS days_left, ") + expiryStateSql()
        // Soonest expiry first, then the batch: the order of the expiry index.
        + QStringLiteral(" AS state FROM (SELECT s.id AS sid, b.expiry_date AS k1, b.id AS k2")
        + stockedRowsFrom(false, !filter.search.trimmed().isEmpty(), true) + where
        + QStringLiteral(" ORDER BY b.expiry_date, b.id, s.id LIMIT ? OFFSET ?) p "
                         "JOIN batch_warehouse_stock s ON s.id=p.sid JOIN medicine_batches b ON b.id=s.batch_id "
                         "JOIN items i ON i.id=b.item_id LEFT JOIN medicine_details md ON md.item_id=i.id "
                         "LEFT JOIN medicine_generics g ON g.id=md.generic_id "
                         "LEFT JOIN medicine_batch_branch_prices bp ON bp.batch_id=b.id AND bp.branch_id=s.branch_id "
                         "LEFT JOIN warehouses w ON w.id=s.warehouse_id AND w.branch_id=s.branch_id "
                         "ORDER BY p.k1, p.k2, s.id");
}

// One statement stepped through to its end, its rows handed on `chunkRows` at a time, so
// a whole branch is read once and never held whole.
bool streamStockRows(const QSqlDatabase& db, const QString& sql, const QVariantList& binds, int chunkRows,
                     const RowChunk& each, const std::function<void(QVariantMap&)>& complete, QString* err)
{
    QSqlQuery q(db);
    // The rows are read once from first to last, so the query does not have to keep those already
    // passed.
    q.setForwardOnly(true);
    if (!runStockRead(q, sql, binds, err))
        return false;
    // A chunk size of zero or less is taken as 1.
    const int size = qMax(1, chunkRows);
    QList<QVariantMap> chunk;
    chunk.reserve(size);
    // The column names are the same for every row: taken once, not a record per row.
    QStringList names;
    while (q.next()) {
        // Done at the first row only. The values are then taken by position, in the same order as
        // the names.
        if (names.isEmpty()) {
            const QSqlRecord rec = q.record();
            for (int i = 0; i < rec.count(); ++i)
                names << rec.fieldName(i);
        }
        QVariantMap row;
        for (int i = 0; i < names.size(); ++i)
            row.insert(names.at(i), q.value(i));
        // Lets the caller add columns to a row before it joins the chunk. batchRows passes an
        // empty function, hence the test.
        if (complete)
            complete(row);
        chunk.append(std::move(row));
        if (chunk.size() >= size) {
            // A receiver that returns false has had enough: the reading stops and still counts as
            // a success.
            if (!each(chunk))
                return true;
            chunk.clear();
        }
    }
    // next() gives false both at the end and on an error, so the error is asked for here. Chunks
    // handed on before a failure are not taken back, so the receiver may hold part of the rows
    // when this returns false.
    if (q.lastError().isValid()) {
        if (err)
            *err = q.lastError().text();
        return false;
    }
    // The rest that did not fill a chunk: 250 rows at 100 a chunk come as 100, 100 and 50. The
    // receiver is not called with an empty chunk, and not at all when there are no rows.
    if (!chunk.isEmpty())
        each(chunk);
    return true;
}

} // namespace

bool batchPage(const QSqlDatabase& db, const BatchFilter& filter, int offset, int limit, QList<QVariantMap>* rows,
               QString* err)
{
    // Emptied first, so a failed read does not leave the rows of an earlier page.
    rows->clear();
    QVariantList binds;
    // SQLite takes a negative limit as no limit. Raising it to 0 keeps a page from turning into
    // the whole list, which batchRows asks for on purpose with -1.
    const QString sql = batchRowsSql(filter, offset, qMax(0, limit), &binds);
    QSqlQuery q(db);
    if (!runStockRead(q, sql, binds, err))
        return false;
    while (q.next())
        rows->append(rowMap(q));
    return true;
}

bool batchRows(const QSqlDatabase& db, const BatchFilter& filter, int chunkRows, const RowChunk& each, QString* err)
{
    QVariantList binds;
    // The same statement as a page, without a limit, so the rows come in the order the pages show
    // them.
    const QString sql = batchRowsSql(filter, 0, -1, &binds);
    return streamStockRows(db, sql, binds, chunkRows, each, {}, err);
}

bool batchCount(const QSqlDatabase& db, const BatchFilter& filter, int* count, QString* err)
{
    QVariantList binds;
    // The count has no expiry state in its select list, so here the filter's binds are the first
    // and only ones. On failure `count` keeps the value it had.
    const QString where = batchConditions(filter, &binds);
    QSqlQuery q(db);
    if (!runStockRead(q,
                      QStringLiteral("SELECT COUNT(*)") + stockedRowsFrom(false, !filter.search.trimmed().isEmpty())
                          + where,
                      binds, err))
        return false;
    *count = q.next() ? q.value(0).toInt() : 0;
    return true;
}

QHash<int, double> sellableByItem(const QSqlDatabase& db, const QList<int>& itemIds)
{
    QHash<int, double> out;
    if (itemIds.isEmpty())
        return out;
    // One mark for each id, so that the ids are bound and not written into the text. An empty list
    // has already returned, as it would leave nothing between the brackets.
    QStringList marks;
    QVariantList binds;
    for (int id : itemIds) {
        marks << QStringLiteral("?");
        binds << id;
    }
    // Every medicine asked for gets a figure, 0 when it holds nothing sellable.
    QSqlQuery q(db);
    // The three pieces go in through one call of arg, which fills the places in a single pass and
    // does not take a % inside a piece for another place. The rows start from medicine_details, so
    // an id without a row there is missing from the result.
    const QString sql =
        QStringLiteral("SELECT md.item_id, COALESCE((SELECT TOTAL(%1) FROM batch_warehouse_stock s JOIN medicine_batches b "
                       "ON b.id=s.batch_id WHERE b.item_id=md.item_id AND s.qty_good>0%2),0) FROM medicine_details md "
                       "WHERE md.item_id IN (%3)")
            .arg(SellableStock::qty(QDate::currentDate()), stockReadsBranchFilter(QStringLiteral("s")),
                 marks.join(QLatin1Char(',')));
    // A failure is logged and gives an empty result, so a missing id does not mean that nothing
    // can be sold.
    QString err;
    if (!runStockRead(q, sql, binds, &err)) {
        qWarning().noquote() << "sellable stock of the items could not be read:" << err;
        return out;
    }
    while (q.next())
        out.insert(q.value(0).toInt(), q.value(1).toDouble());
    return out;
}

bool batchTotals(const QSqlDatabase& db, int warnDays, BatchTotals* totals, QString* err)
{
    *totals = BatchTotals();
    // The stock value is what can be sold; the expired batches' good units are the cost at
    // risk, apart; each unit as the balance sheet values it, a batch without a valuation of
    // its branch (counted apart) at the product's price there.
    const QDate day = QDate::currentDate();
    // The branch prices are joined because the cost expression reads bp; the names are not, as no
    // figure needs them. The only marks are the two of the expiry state, bound below as today and
    // the end of the window.
    const QString inner = QStringLiteral("SELECT ") + expiryStateSql() + QStringLiteral(" AS state, ")
        + branchValueSql(QStringLiteral("purchase_price")) + QStringLiteral(" AS cost, ")
        + SellableStock::heldUnitValue() + QStringLiteral(" AS value, ") + SellableStock::qty(day)
        + QStringLiteral(" AS sellable, ") + SellableStock::expiredQty(day) + QStringLiteral(" AS expired_qty")
        + stockedRowsFrom(true, false);
    QSqlQuery q(db);
    // A comparison is 1 or 0 in SQLite, so its TOTAL counts the rows where it holds. TOTAL gives a
    // floating number, which is why the counts are turned back into int, and it leaves out NULL
    // values.
    if (!runStockRead(q,
                      QStringLiteral("SELECT COUNT(*), TOTAL(state='Expired'), TOTAL(state='Near Expiry'), "
                                     "TOTAL(cost IS NULL), TOTAL(value*sellable), TOTAL(value*expired_qty) FROM (")
                          + inner + QLatin1Char(')'),
                      {isoToday(), isoInDays(warnDays)}, err))
        return false;
    if (!q.next())
        return true;
    totals->rows = q.value(0).toInt();
    totals->expired = int(q.value(1).toDouble());
    totals->nearExpiry = int(q.value(2).toDouble());
    // Each row has one of three states, so the valid ones are what remains: 40 rows with 3 expired
    // and 7 near expiry leave 30.
    totals->valid = totals->rows - totals->expired - totals->nearExpiry;
    totals->unvalued = int(q.value(3).toDouble());
    totals->worth = q.value(4).toDouble();
    totals->costAtRisk = q.value(5).toDouble();
    return true;
}

QList<QPair<int, QString>> branchWarehouses(const QSqlDatabase& db)
{
    QList<QPair<int, QString>> out;
    QSqlQuery q(db);
    // A failed read returns an empty list, just as a branch without active warehouses does. The id
    // settles the order of warehouses with the same name.
    if (!PharmacySql::run(q, QStringLiteral("SELECT id, name FROM warehouses w WHERE is_active=1")
                                 + stockReadsBranchFilter(QStringLiteral("w"))
                                 + QStringLiteral(" ORDER BY name COLLATE NOCASE, id")))
        return out;
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toString()});
    return out;
}

QList<QVariantMap> batchMovements(const QSqlDatabase& db, qint64 batchId, int limit)
{
    QList<QVariantMap> out;
    QSqlQuery q(db);
    // The latest movements by row id come first. A failure gives an empty list, the same as a
    // batch without movements.
    if (!PharmacySql::run(q,
                          QStringLiteral("SELECT created_at, movement_type, bucket, qty_delta, ref_type, ref_id, note "
                                         "FROM medicine_batch_movements m WHERE batch_id=?")
                              + stockReadsBranchFilter(QStringLiteral("m"))
                              + QStringLiteral(" ORDER BY id DESC LIMIT ?"),
                          {batchId, limit}))
        return out;
    while (q.next())
        out.append(rowMap(q));
    return out;
}

// ---- Every batch the branch stocks -------------------------------------------------------

namespace {

// Named binds: :branch, :wh, :today, :nearEnd and :pattern. The valuation is worked out for every row the filter keeps,
// since the figures add it up.
QString branchBatchRows(const BranchBatchFilter& f, QVariantMap* binds)
{
    // Starts from the batches, not from the stock rows, so a batch with nothing in the chosen
    // warehouse still appears with zeros, as long as the branch has a stock row for its item. A
    // date that cannot be read is Expired here, whereas expiryStateSql calls it Near Expiry. The
    // outer select lets the filters below use the worked out columns by name.
    QString sql = QStringLiteral(
        "SELECT * FROM (SELECT b.id AS batch_id, i.name AS medicine, IFNULL(g.name,'') AS generic, b.batch_no, "
        "b.expiry_date, b.status, IFNULL(s.qty_good,0) AS qty_good, IFNULL(s.qty_quarantine,0) AS qty_quarantine, "
        "IFNULL(s.qty_damaged,0) AS qty_damaged, ")
        + SellableStock::heldQty() + QStringLiteral(" AS qty_held, "
        "CASE WHEN bp.batch_id IS NOT NULL THEN bp.purchase_price WHEN NOT EXISTS(SELECT 1 FROM "
        "medicine_batch_branch_prices xp WHERE xp.batch_id=b.id AND xp.branch_id<>:branch) AND NOT EXISTS(SELECT 1 FROM "
        "batch_warehouse_stock xs WHERE xs.batch_id=b.id AND xs.branch_id<>:branch) THEN b.purchase_price END AS cost, ")
        + SellableStock::heldUnitValue() + QStringLiteral(" AS unit_value, "
        "CASE WHEN bp.batch_id IS NOT NULL THEN bp.mrp WHEN NOT EXISTS(SELECT 1 FROM "
        "medicine_batch_branch_prices xp WHERE xp.batch_id=b.id AND xp.branch_id<>:branch) AND NOT EXISTS(SELECT 1 FROM "
        "batch_warehouse_stock xs WHERE xs.batch_id=b.id AND xs.branch_id<>:branch) THEN b.mrp END AS mrp, "
        "IFNULL(s.warehouse_id,:wh) AS warehouse_id, "
        "CASE WHEN julianday(b.expiry_date) IS NULL OR b.expiry_date<:today THEN 'Expired' "
        "WHEN b.expiry_date<=:nearEnd THEN 'Near Expiry' ELSE 'Valid' END AS state "
        "FROM medicine_batches b JOIN items i ON i.id=b.item_id "
        "LEFT JOIN medicine_details md ON md.item_id=i.id LEFT JOIN medicine_generics g ON g.id=md.generic_id "
        "LEFT JOIN batch_warehouse_stock s ON s.batch_id=b.id AND s.warehouse_id=:wh AND s.branch_id=:branch "
        "LEFT JOIN medicine_batch_branch_prices bp ON bp.batch_id=b.id AND bp.branch_id=:branch "
        "WHERE EXISTS(SELECT 1 FROM item_branch_stock ibs WHERE ibs.item_id=i.id AND ibs.branch_id=:branch)");
    binds->insert(QStringLiteral(":branch"), f.branchId);
    binds->insert(QStringLiteral(":wh"), f.warehouseId);
    binds->insert(QStringLiteral(":today"), isoToday());
    binds->insert(QStringLiteral(":nearEnd"), isoInDays(f.warnDays));
    const QString search = f.search.trimmed();
    // :pattern is in the text only when there is something to search for, so its value is bound
    // only then. The search sits inside the inner select, where the tables can still be named.
    if (!search.isEmpty()) {
        sql += QStringLiteral(" AND (i.name LIKE :pattern ESCAPE '\\' OR b.batch_no LIKE :pattern ESCAPE '\\' "
                              "OR IFNULL(g.name,'') LIKE :pattern ESCAPE '\\')");
        binds->insert(QStringLiteral(":pattern"), containsPattern(search));
    }
    sql += QStringLiteral(") r");
    // The keys can overlap: an expired batch with damaged units is found under both "expired" and
    // "hold". An empty or unknown key keeps every row.
    if (f.key == QLatin1String("active"))
        sql += QStringLiteral(" WHERE status='Active' AND state<>'Expired' AND qty_good>0");
    else if (f.key == QLatin1String("near"))
        sql += QStringLiteral(" WHERE state='Near Expiry'");
    else if (f.key == QLatin1String("expired"))
        sql += QStringLiteral(" WHERE state='Expired'");
    else if (f.key == QLatin1String("zero"))
        sql += QStringLiteral(" WHERE qty_good+qty_quarantine+qty_damaged<=0.0001");
    else if (f.key == QLatin1String("hold"))
        sql += QStringLiteral(" WHERE qty_quarantine+qty_damaged>0.0001 OR status<>'Active'");
    return sql;
}

} // namespace

bool branchBatchPage(const QSqlDatabase& db, const BranchBatchFilter& filter, int offset, int limit,
                     QList<QVariantMap>* rows, QString* err)
{
    rows->clear();
    QVariantMap binds;
    // Ending on batch_id gives rows with the same expiry and medicine a fixed order, so that pages
    // neither repeat nor skip them. The limit and offset are integers held at 0 or more and are
    // written straight into the text.
    const QString sql = branchBatchRows(filter, &binds)
        + QStringLiteral(" ORDER BY expiry_date, medicine, batch_id LIMIT %1 OFFSET %2").arg(qMax(0, limit)).arg(qMax(0, offset));
    QSqlQuery q(db);
    if (!runNamedStockRead(q, sql, binds, err))
        return false;
    while (q.next())
        rows->append(rowMap(q));
    return true;
}

bool branchBatchStats(const QSqlDatabase& db, const BranchBatchFilter& filter, BranchBatchStats* stats, QString* err)
{
    *stats = BranchBatchStats();
    QVariantMap binds;
    // The figures are taken over the same filtered rows as the page, so a search or key narrows
    // them as well.
    const QString rowsSql = branchBatchRows(filter, &binds);
    QSqlQuery q(db);
    // The CASE without an ELSE gives NULL for the other states, which TOTAL leaves out. A near
    // expiry batch of 10 held units at 5 each adds 50 to the near value, and a valid one adds
    // nothing.
    if (!runNamedStockRead(q,
                      QStringLiteral(
                          "SELECT COUNT(*), TOTAL(status='Active' AND state<>'Expired' AND qty_good>0), "
                          "TOTAL(state='Near Expiry'), TOTAL(CASE WHEN state='Near Expiry' THEN qty_held*unit_value END), "
                          "TOTAL(state='Expired'), TOTAL(CASE WHEN state='Expired' THEN qty_held*unit_value END), "
                          "TOTAL(qty_good+qty_quarantine+qty_damaged<=0.0001), TOTAL(qty_quarantine+qty_damaged>0.0001), "
                          "TOTAL(qty_held*unit_value), TOTAL(cost IS NULL AND qty_good>0) FROM (")
                          + rowsSql + QLatin1Char(')'),
                      binds, err))
        return false;
    if (!q.next())
        return true;
    stats->shown = q.value(0).toInt();
    stats->activeSellable = int(q.value(1).toDouble());
    stats->nearExpiry = int(q.value(2).toDouble());
    stats->nearValue = q.value(3).toDouble();
    stats->expired = int(q.value(4).toDouble());
    stats->expiredValue = q.value(5).toDouble();
    stats->zero = int(q.value(6).toDouble());
    stats->hold = int(q.value(7).toDouble());
    stats->goodValue = q.value(8).toDouble();
    stats->unvalued = int(q.value(9).toDouble());
    return true;
}

// ---- Alerts ----------------------------------------------------------------------------

namespace {

// The stock a medicine holds where the user looks: the branch's, or the product total in a
// shop without branch stock.
QString alertStockSql(QString* assigned)
{
    // A scope already carries both texts, so the branch context is not asked. The result names the
    // item as i, and the query it goes into has to use that alias.
    if (const Scope* scope = tStockReadsScope) {
        *assigned = scope->alertAssigned;
        return scope->alertStock;
    }
    DatabaseManager& dm = DatabaseManager::instance();
    const BranchContext& ctx = BranchContext::instance();
    // An administrator looking at all branches gets every item: `assigned` stays empty.
    if (ctx.isAllBranches() && ctx.isAdminLike())
        return dm.branchStockExpr(QStringLiteral("i"));
    // With a branch chosen, only the items it has a stock row for can raise a stock alert. Without
    // this condition an item the branch does not carry would be considered as well.
    if (dm.branchStockActive()) {
        *assigned = QStringLiteral(" AND EXISTS(SELECT 1 FROM item_branch_stock ab WHERE ab.item_id=i.id AND "
                                   "ab.branch_id=%1)")
                        .arg(dm.currentBranchId());
        return dm.branchStockExpr(QStringLiteral("i"));
    }
    return QStringLiteral("IFNULL(i.stock,0)");
}

// Bind: the last day of the warning window.
QString alertsCte()
{
    // Joins two kinds of alert in the same columns: kind 0 for batches by expiry and kind 1 for
    // medicines by stock. An expiry 1 day past is Expired, 0 to 30 days ahead is Expiring Soon,
    // both High, and 31 days up to the window's end is Near Expiry, Medium. With a minimum of 10,
    // a stock of 10 or 5 is Low Stock and 0 is Out of Stock; a minimum of 0 raises no stock alert.
    QString assigned;
    const QString stock = alertStockSql(&assigned);
    return QStringLiteral(
               "WITH a AS ("
               "SELECT CASE WHEN d<0 THEN 'Expired' WHEN d<=30 THEN 'Expiring Soon' ELSE 'Near Expiry' END AS type, "
               "CASE WHEN d<=30 THEN 'High' ELSE 'Medium' END AS severity, 0 AS kind, medicine, strength, batch_no, "
               "expiry, d AS days, qty, min_stock, risk, expiry AS k1, 0 AS k2 FROM ("
               "SELECT i.name AS medicine, IFNULL(md.strength,'') AS strength, b.batch_no, "
               "substr(b.expiry_date,1,10) AS expiry, ")
        + daysLeftSql()
        // The money at risk at each branch's own cost of the batch, its own price where the
        // branch has none.
        + QStringLiteral(" AS d, SUM(s.qty_good) AS qty, IFNULL(i.min_stock,0) AS min_stock, "
                         "SUM(s.qty_good*IFNULL(bp.purchase_price,IFNULL(b.purchase_price,0))) AS risk "
                         "FROM medicine_batches b JOIN items i ON i.id=b.item_id AND i.is_active=1 "
                         "LEFT JOIN medicine_details md ON md.item_id=i.id "
                         "JOIN batch_warehouse_stock s ON s.batch_id=b.id AND s.qty_good>0")
        + stockReadsBranchFilter(QStringLiteral("s"))
        + QStringLiteral(" LEFT JOIN medicine_batch_branch_prices bp ON bp.batch_id=b.id AND bp.branch_id=s.branch_id")
        + QStringLiteral(" WHERE b.expiry_date<=? AND julianday(b.expiry_date) IS NOT NULL "
                         "GROUP BY b.id HAVING SUM(s.qty_good)>0.0001) "
                         "UNION ALL "
                         "SELECT CASE WHEN st<=0.0001 THEN 'Out of Stock' ELSE 'Low Stock' END, "
                         "CASE WHEN st<=0.0001 THEN 'High' ELSE 'Medium' END, 1, medicine, strength, '', '', NULL, "
                         "st, min_stock, 0, '', st FROM ("
                         "SELECT i.name AS medicine, IFNULL(md.strength,'') AS strength, ")
        + stock
        + QStringLiteral(" AS st, i.min_stock AS min_stock FROM items i JOIN medicine_details md ON md.item_id=i.id "
                         "WHERE i.is_active=1 AND i.min_stock>0")
        + assigned + QStringLiteral(") WHERE st<=min_stock) ");
}

QString alertConditions(const AlertFilter& f, QVariantList* binds)
{
    // A condition that holds for each row, so that every clause after it can begin with AND.
    QString where = QStringLiteral(" WHERE 1=1");
    const QString search = f.search.trimmed();
    // Stock alerts have an empty batch number, so a search for one finds only expiry alerts. The
    // pattern is bound twice, once for each mark.
    if (!search.isEmpty()) {
        where += QStringLiteral(" AND (medicine LIKE ? ESCAPE '\\' OR batch_no LIKE ? ESCAPE '\\')");
        *binds << containsPattern(search) << containsPattern(search);
    }
    if (!f.type.isEmpty()) {
        where += QStringLiteral(" AND type=?");
        *binds << f.type;
    }
    if (!f.severity.isEmpty()) {
        where += QStringLiteral(" AND severity=?");
        *binds << f.severity;
    }
    return where;
}

// The names must be spelled as alertsCte writes them. Whatever is not matched gets the advice for
// Low Stock, so a new type needs its own case here.
QString suggestedAction(const QString& type)
{
    if (type == QLatin1String("Expired"))
        return QStringLiteral("Remove from shelf · return to supplier or dispose");
    if (type == QLatin1String("Expiring Soon"))
        return QStringLiteral("Sell first (FEFO) · discount or return to supplier");
    if (type == QLatin1String("Near Expiry"))
        return QStringLiteral("Plan to sell soon · avoid reordering");
    if (type == QLatin1String("Out of Stock"))
        return QStringLiteral("Out of stock · create a purchase order now");
    return QStringLiteral("Below minimum level · reorder");
}

} // namespace

namespace {

// Binds: as alertsCte, then the filters, the limit (-1: every row) and the offset.
QString alertRowsSql(const AlertFilter& filter, int offset, int limit, QVariantList* binds)
{
    *binds = QVariantList{isoInDays(filter.warnDays)};
    // The window's end is already in the list, as its mark stands in the WITH part ahead of these.
    // The filter's binds can therefore be added straight after it.
    const QString where = alertConditions(filter, binds);
    *binds << limit << qMax(0, offset);
    // Severity sorts as text, which puts High before Medium. Within it expiry alerts come before
    // stock alerts, the former by soonest expiry and the latter by lowest stock, and the
    // medicine's name settles the rest.
    return alertsCte()
        + QStringLiteral("SELECT type, severity, medicine, strength, batch_no, expiry, days, qty, min_stock, risk FROM a")
        + where + QStringLiteral(" ORDER BY severity, kind, k1, k2, medicine LIMIT ? OFFSET ?");
}

void addSuggestedAction(QVariantMap& row)
{
    // The advice is not a column of the query. alertPage and alertRows both add it through here,
    // so their rows carry the same fields.
    row.insert(QStringLiteral("action"), suggestedAction(row.value(QStringLiteral("type")).toString()));
}

} // namespace

bool alertPage(const QSqlDatabase& db, const AlertFilter& filter, int offset, int limit, QList<QVariantMap>* rows,
               QString* err)
{
    rows->clear();
    QVariantList binds;
    // As in batchPage, a negative limit becomes 0 instead of reading every row.
    const QString sql = alertRowsSql(filter, offset, qMax(0, limit), &binds);
    QSqlQuery q(db);
    if (!runStockRead(q, sql, binds, err))
        return false;
    while (q.next()) {
        QVariantMap row = rowMap(q);
        addSuggestedAction(row);
        rows->append(row);
    }
    return true;
}

bool alertRows(const QSqlDatabase& db, const AlertFilter& filter, int chunkRows, const RowChunk& each, QString* err)
{
    QVariantList binds;
    const QString sql = alertRowsSql(filter, 0, -1, &binds);
    // Each row gets its suggested action before it is put in a chunk, so the receiver sees
    // complete rows.
    return streamStockRows(db, sql, binds, chunkRows, each, addSuggestedAction, err);
}

bool alertCount(const QSqlDatabase& db, const AlertFilter& filter, int* count, QString* err)
{
    // The same binds as the alert rows, without limit and offset: first the window's end, then
    // those of the filter. On failure `count` is left as it was.
    QVariantList binds{isoInDays(filter.warnDays)};
    const QString where = alertConditions(filter, &binds);
    QSqlQuery q(db);
    if (!runStockRead(q, alertsCte() + QStringLiteral("SELECT COUNT(*) FROM a") + where, binds, err))
        return false;
    *count = q.next() ? q.value(0).toInt() : 0;
    return true;
}

bool alertTotals(const QSqlDatabase& db, int warnDays, AlertTotals* totals, QString* err)
{
    *totals = AlertTotals();
    QSqlQuery q(db);
    // One row for each type that occurs; a type without alerts keeps the 0 it was reset to. No
    // filter applies here besides the window and the branch.
    if (!runStockRead(q, alertsCte() + QStringLiteral("SELECT type, COUNT(*), TOTAL(risk) FROM a GROUP BY type"),
                      {isoInDays(warnDays)}, err))
        return false;
    while (q.next()) {
        const QString type = q.value(0).toString();
        const int n = q.value(1).toInt();
        if (type == QLatin1String("Expired")) {
            totals->expired = n;
            // Only expired and soon expiring batches add to the value at risk. With 100 expired,
            // 50 expiring soon and 200 near expiry it comes to 150.
            totals->valueAtRisk += q.value(2).toDouble();
        } else if (type == QLatin1String("Expiring Soon")) {
            totals->expiringSoon = n;
            totals->valueAtRisk += q.value(2).toDouble();
        } else if (type == QLatin1String("Near Expiry")) {
            totals->nearExpiry = n;
        } else if (type == QLatin1String("Low Stock")) {
            totals->lowStock = n;
        } else if (type == QLatin1String("Out of Stock")) {
            totals->outOfStock = n;
        }
    }
    return true;
}

} // namespace Pharmacy::StockReads

namespace Pharmacy::StockReads {

Scope Scope::current()
{
    // The scope in use is set aside while the new one is built. Otherwise alertStockSql would copy
    // its texts from that scope instead of reading the branch context as it stands now.
    const Scope* previous = tStockReadsScope;
    tStockReadsScope = nullptr;
    Scope scope;
    DatabaseManager& dm = DatabaseManager::instance();
    // The conditions are kept as finished text, so a read under this scope no longer asks the
    // DatabaseManager for its branch filter, and a later change of branch does not alter it.
    scope.stockRows = dm.branchFilterSql(QStringLiteral("s"));
    scope.warehouses = dm.branchFilterSql(QStringLiteral("w"));
    scope.movements = dm.branchFilterSql(QStringLiteral("m"));
    scope.alertStock = alertStockSql(&scope.alertAssigned);
    // Put back, so a caller that had a scope in use goes on with it.
    tStockReadsScope = previous;
    return scope;
}

// Remembers the scope that was in use and points to the new one without copying it, so the given
// scope has to outlive this object.
UseScope::UseScope(const Scope& scope)
    : m_previous(tStockReadsScope)
{
    tStockReadsScope = &scope;
}

UseScope::~UseScope()
{
    // Bringing back the previous scope lets uses be nested, as long as they end in the reverse
    // order and on the thread they began on. With none before, the pointer is null again and the
    // branch context applies.
    tStockReadsScope = m_previous;
}

} // namespace Pharmacy::StockReads
