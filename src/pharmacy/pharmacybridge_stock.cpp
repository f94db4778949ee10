// The pharmacy facade's stock screens: the branch's batch inventory and its medicine
// alerts. Both bind the current branch into their own statements, filter and page in SQL,
// and work out their cards in one grouped statement over the whole branch, so a search
// keystroke costs one page, not the branch.

#include "pharmacy/pharmacybridge.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/stock/sellablestock.h"
#include "data/stock/stocksql.h"
#include "pharmacy/pharmacybridge_p.h"
#include "pharmacy/pharmacyreports.h"
#include "pharmacy/pharmacysearchnames.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacysettings.h"
#include "pharmacy/pharmacysql.h"

#include <QDate>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

using Pharmacy::BridgeDetail::bridgeEntryRefusal;
using Pharmacy::BridgeDetail::bridgeFailure;

namespace {

constexpr int kStockPageDefault = 100;
constexpr int kStockPageMost = 1000;

// The branch the stock screens read: a real branch the user may reach, never All Branches.
int stockScreenBranch()
{
    const BranchContext& ctx = BranchContext::instance();
    const int id = ctx.branchId();
    return id >= 1 && !ctx.isAllBranches() && ctx.canAccessBranch(id) ? id : 0;
}

int stockWarnDays()
{
    const int days = Pharmacy::loadConfig(Pharmacy::PharmacyService::instance().db()).expiryWarningDays;
    return days >= 1 ? days : 90;
}

bool runStockScreenRead(QSqlQuery& q, const QString& sql, const QVariantMap& binds)
{
    q.prepare(sql);
    for (auto it = binds.cbegin(); it != binds.cend(); ++it)
        q.bindValue(it.key(), it.value());
    return q.exec();
}

// Whole days from :today to the first ten characters of `column`: 9999 without a date, and
// (for the inventory) 0 for text that is no date.
QString stockDaysLeftSql(const QString& column)
{
    return QStringLiteral("CASE WHEN %1 IS NULL OR trim(%1)='' THEN 9999 ELSE "
                          "IFNULL(CAST(julianday(substr(%1,1,10))-julianday(:today) AS INTEGER),0) END")
        .arg(column);
}

struct StockScreenFilter
{
    QString needle;
    QString state;
    int warehouseId = 0;
};

// The filter as a condition on the state column named, wid and hay, its values added to binds;
// "1" when nothing is filtered.
QString stockFilterSql(const StockScreenFilter& f, const QString& stateColumn, QVariantMap* binds)
{
    QStringList parts;
    if (!f.state.isEmpty()) {
        parts << stateColumn + QStringLiteral("=:state");
        binds->insert(QStringLiteral(":state"), f.state);
    }
    if (f.warehouseId > 0) {
        parts << QStringLiteral("wid=:wh");
        binds->insert(QStringLiteral(":wh"), f.warehouseId);
    }
    if (!f.needle.isEmpty()) {
        parts << QStringLiteral("hay LIKE :needle ESCAPE '\\'");
        binds->insert(QStringLiteral(":needle"), StockSql::likeContains(f.needle));
    }
    return parts.isEmpty() ? QStringLiteral("1") : parts.join(QStringLiteral(" AND "));
}

// ---- Batch inventory ----------------------------------------------------------------------

// The expiry state of a date column. A date written as yyyy-MM-dd is compared as text with
// :today and :nearEnd (the day after the window), which costs a fraction of date arithmetic
// on every line of the branch; a blank date has 9999 days to go, other text is read by
// the date functions (0 days when they cannot).
QString stockStateSql(const QString& column)
{
    const QString days = stockDaysLeftSql(column);
    return QStringLiteral("CASE WHEN substr(%1,5,1)='-' AND substr(%1,8,1)='-' THEN CASE WHEN %1<:today THEN "
                          "'Expired' WHEN %1<:nearEnd THEN 'Near Expiry' ELSE 'Valid' END "
                          "ELSE CASE WHEN %2<0 THEN 'Expired' WHEN %2>:warn THEN 'Valid' ELSE 'Near Expiry' END END")
        .arg(column, days);
}

// The stock lines of the branch in a warehouse the branch owns, from `from` (which names
// b and s), with the columns the filters read (wid and line_state, names no table uses, so
// a filter never reads a column instead); when searching, the lines of the batches the
// search found (searchedBatchesCte), `from` then adding only joins.
// Binds :branch, :today, :nearEnd and :warn.
QString pharmacyLineSelect(const QString& columns, const QString& from, bool withNames)
{
    return QStringLiteral("SELECT ") + columns + QStringLiteral(", s.warehouse_id AS wid, ")
        + stockStateSql(QStringLiteral("b.expiry_date")) + QStringLiteral(" AS line_state")
        // A search starts from the batches it found, a few among the branch's many.
        + (withNames ? QStringLiteral(" FROM searched c CROSS JOIN medicine_batches b ON b.id=c.id CROSS JOIN "
                                      "batch_warehouse_stock s ON s.batch_id=b.id") + from
                     : from)
        + QStringLiteral(" JOIN warehouses w ON w.id=s.warehouse_id AND w.branch_id=s.branch_id ")
        + QStringLiteral("WHERE s.branch_id=:branch AND s.qty_good+s.qty_quarantine+s.qty_damaged>0.0001");
}

// The batches a search finds: those of a medicine whose folded name, generic or barcode
// holds :needle (found once over the names, not once per stock line) and those whose number
// holds it. "WITH searched AS (...)" ahead of a line select that searches.
QString searchedBatchesCte()
{
    // Each part reads one list once: the folded names (SQLite's own lower case for the few
    // still to be folded), the generics, the barcodes, the batch numbers. LIKE already
    // ignores the case of ASCII letters.
    return QStringLiteral(
        "WITH named AS (SELECT sn.item_id FROM medicine_search_names sn WHERE sn.stale=0 AND sn.folded LIKE :needle "
        "ESCAPE '\\' UNION SELECT i.id FROM medicine_search_names sn JOIN items i ON i.id=sn.item_id WHERE "
        "sn.stale<>0 AND lower(i.name) LIKE :needle ESCAPE '\\' UNION SELECT md.item_id FROM medicine_generics g "
        "JOIN medicine_details md ON md.generic_id=g.id WHERE g.name LIKE :needle ESCAPE '\\' UNION SELECT md.item_id "
        "FROM items i JOIN medicine_details md ON md.item_id=i.id WHERE i.barcode LIKE :needle ESCAPE '\\'), "
        "searched AS (SELECT mb.id FROM named n JOIN medicine_batches mb ON mb.item_id=n.item_id "
        "UNION SELECT mb.id FROM medicine_batches mb WHERE mb.batch_no LIKE :needle ESCAPE '\\') ");
}

// The general item batches of the branch on hand, for an item assigned to it.
QString generalLinesCte()
{
    return QStringLiteral("WITH gl AS (SELECT ib.id AS batch_id, i.id AS item_id, i.name AS medicine, "
                          "IFNULL(i.barcode,'') AS barcode, IFNULL(ib.batch_no,'') AS batch_no, "
                          "IFNULL(substr(ib.expiry_date,1,10),'') AS expiry_date, IFNULL(ib.expiry_date,'') AS exp, "
                          "IFNULL(br.purchase_price,0) AS purchase_price, IFNULL(ib.qty_remaining,0) AS qty, 0 AS wid, ")
        + stockDaysLeftSql(QStringLiteral("ib.expiry_date")) + QStringLiteral(" AS days_left, ")
        + stockStateSql(QStringLiteral("ib.expiry_date"))
        + QStringLiteral(" AS line_state, lower(i.name||' '||IFNULL(ib.batch_no,'')||' '||IFNULL(i.barcode,'')) AS hay "
                         "FROM item_batches ib JOIN items i ON i.id=ib.item_id "
                         "JOIN item_branches br ON br.item_id=ib.item_id AND br.branch_id=ib.branch_id "
                         "WHERE ib.branch_id=:branch AND IFNULL(ib.qty_remaining,0)>0.0001) ");
}

struct InventoryCards
{
    int expired = 0;
    int nearExpiry = 0;
    int valid = 0;
    int unvalued = 0;
    double value = 0;
    double risk = 0;
    int matching = 0;      // lines that pass the filters
    int datedMatching = 0; // of those, lines with an expiry date
    int lines = 0;         // every line of the source
    int datedLines = 0;
    QHash<QString, int> stateLines; // by expiry state
    QHash<QString, int> stateDated;
};

// The cards over every line of the source and the number of lines that pass the filter, in
// one grouped statement: columns state, count, unvalued, value, matching, dated matching.
bool readInventoryCards(const QString& sql, const QVariantMap& binds, InventoryCards* cards, QString* err)
{
    QSqlQuery q(Pharmacy::PharmacyService::instance().db());
    if (!runStockScreenRead(q, sql, binds)) {
        *err = q.lastError().text();
        return false;
    }
    while (q.next()) {
        const QString state = q.value(0).toString();
        const int n = q.value(1).toInt();
        if (state == QLatin1String("Expired")) {
            cards->expired += n;
            cards->risk += q.value(3).toDouble();
        } else if (state == QLatin1String("Near Expiry")) {
            cards->nearExpiry += n;
        } else {
            cards->valid += n;
        }
        cards->unvalued += int(q.value(2).toDouble());
        cards->value += q.value(3).toDouble();
        cards->matching += int(q.value(4).toDouble());
        cards->datedMatching += int(q.value(5).toDouble());
        cards->lines += n;
        cards->stateLines[state] += n;
        cards->stateDated[state] += int(q.value(5).toDouble());
    }
    cards->datedLines = 0;
    for (int dated : std::as_const(cards->stateDated))
        cards->datedLines += dated;
    return true;
}

// The cards of a branch's pharmacy stock as last worked out, with the branch's stock
// counter, the day and the warning window they hold for.
struct KeptCards
{
    qint64 version = -1;
    QDate day;
    int warnDays = 0;
    InventoryCards cards;
};

QHash<int, KeptCards>& keptCardsByBranch()
{
    static QHash<int, KeptCards> kept;
    static const bool cleared = [] {
        // Another file is another shop: nothing kept for one is read for the next.
        DatabaseManager::addCloseListener(&Pharmacy::PharmacyService::instance(), [] { keptCardsByBranch().clear(); });
        return true;
    }();
    Q_UNUSED(cleared);
    return kept;
}

// The branch's stock counter (moved by every change of its batch stock, batches and
// valuations); -1 when there is none to read, and nothing is then kept.
qint64 branchStockVersion(int branch)
{
    QSqlQuery q(Pharmacy::PharmacyService::instance().db());
    q.prepare(QStringLiteral("SELECT COALESCE((SELECT version FROM pharmacy_stock_versions WHERE branch_id=?),0)"));
    q.addBindValue(branch);
    return q.exec() && q.next() ? q.value(0).toLongLong() : -1;
}

// The whole branch's cards: the kept ones while the branch's stock has not moved since
// (nor the day or the warning window changed), else worked out in one grouped pass and kept.
bool keptInventoryCards(int branch, const QDate& today, int warnDays, const QString& undated,
                        const QVariantMap& binds, InventoryCards* cards, QString* err)
{
    const qint64 version = branchStockVersion(branch);
    QHash<int, KeptCards>& kept = keptCardsByBranch();
    const auto found = kept.constFind(branch);
    if (version >= 0 && found != kept.constEnd() && found->version == version && found->day == today
        && found->warnDays == warnDays) {
        *cards = found->cards;
        return true;
    }
    QVariantMap cardBinds;
    for (const char* key : {":branch", ":today", ":nearEnd", ":warn"})
        cardBinds.insert(QLatin1String(key), binds.value(QLatin1String(key)));
    // Each unit as the balance sheet values it; a batch without a valuation of the branch
    // counted as wanting one, at the product's price there.
    const QString sql = QStringLiteral("SELECT line_state, COUNT(*), TOTAL(own IS NULL), TOTAL(value), COUNT(*), "
                                       "TOTAL(NOT undated) FROM (")
        + pharmacyLineSelect(Pharmacy::branchValuation(QStringLiteral("purchase_price")) + QStringLiteral(" AS own, ")
                                 + SellableStock::heldUnitValue() + QStringLiteral("*") + SellableStock::heldQty()
                                 + QStringLiteral(" AS value, ") + undated + QStringLiteral(" AS undated"),
                             QStringLiteral(" FROM batch_warehouse_stock s JOIN medicine_batches b ON b.id=s.batch_id "
                                            "LEFT JOIN medicine_batch_branch_prices bp ON bp.batch_id=b.id AND "
                                            "bp.branch_id=s.branch_id"),
                             false)
        + QStringLiteral(") GROUP BY line_state");
    *cards = InventoryCards();
    if (!readInventoryCards(sql, cardBinds, cards, err))
        return false;
    if (version >= 0)
        kept.insert(branch, KeptCards{version, today, warnDays, *cards});
    return true;
}

QVariantList inventoryCardList(const InventoryCards& c)
{
    const auto card = [](const char* key, const char* label, const QVariant& value, bool money = false) {
        QVariantMap m{{QStringLiteral("key"), QLatin1String(key)},
                      {QStringLiteral("label"), QLatin1String(label)},
                      {QStringLiteral("value"), value}};
        if (money)
            m.insert(QStringLiteral("money"), true);
        return QVariant(m);
    };
    return {card("expired", "Expired", c.expired), card("near", "Near Expiry", c.nearExpiry),
            card("valid", "Valid", c.valid), card("unvalued", "Batches Requiring Branch Valuation", c.unvalued),
            card("value", "Stock Value", c.value, true), card("risk", "Value at Risk", c.risk, true)};
}

// ---- Alerts ---------------------------------------------------------------------------------

// Expiry alerts (a batch with good stock in the branch's own warehouses, expiring within
// the window or expired) and stock alerts (an assigned, active item at or below its minimum).
// Binds :branch, :today and :windowEnd, the day after the window's last day, so the expiry
// column is compared as a range and the batches are found through its index.
QString alertsCteSql()
{
    return QStringLiteral(
        "WITH a AS (SELECT CASE WHEN days<0 THEN 'Expired' WHEN days<=30 THEN 'Expiring Soon' ELSE 'Near Expiry' END "
        "AS type, CASE WHEN days<=30 THEN 'High' ELSE 'Medium' END AS severity, 0 AS kind, medicine, strength, "
        "batch_no, expiry, days, qty, min_stock, held_value AS risk, exp AS k1, 0 AS k2, nm FROM ("
        "SELECT i.name AS medicine, ")
        + Pharmacy::SearchNames::foldedNameSql(QStringLiteral("i"), QStringLiteral("sn"))
        + QStringLiteral(" AS nm, IFNULL(md.strength,'') AS strength, b.batch_no, substr(b.expiry_date,1,10) AS "
        "expiry, b.expiry_date AS exp, CAST(julianday(substr(b.expiry_date,1,10))-julianday(:today) AS INTEGER) AS "
        "days, SUM(s.qty_good) AS qty, i.min_stock AS min_stock, TOTAL(")
        + SellableStock::heldQty() + QStringLiteral("*") + SellableStock::heldUnitValue()
        + QStringLiteral(") AS held_value "
        "FROM medicine_batches b CROSS JOIN batch_warehouse_stock s ON s.batch_id=b.id "
        "JOIN warehouses w ON w.id=s.warehouse_id AND w.branch_id=s.branch_id "
        "JOIN items i ON i.id=b.item_id AND i.is_active=1 "
        "LEFT JOIN medicine_details md ON md.item_id=i.id LEFT JOIN medicine_search_names sn ON sn.item_id=i.id "
        "LEFT JOIN medicine_batch_branch_prices bp ON bp.batch_id=b.id AND bp.branch_id=:branch "
        "WHERE s.branch_id=:branch AND b.expiry_date<:windowEnd AND trim(b.expiry_date)<>'' "
        "GROUP BY b.id HAVING SUM(s.qty_good)>0.0001 AND days IS NOT NULL) "
        "UNION ALL SELECT CASE WHEN st<=0.0001 THEN 'Out of Stock' ELSE 'Low Stock' END, "
        "CASE WHEN st<=0.0001 THEN 'High' ELSE 'Medium' END, 1, medicine, strength, '', '', NULL, st, min_stock, 0, "
        "'', st, nm FROM (SELECT i.name AS medicine, ")
        + Pharmacy::SearchNames::foldedNameSql(QStringLiteral("i"), QStringLiteral("sn"))
        + QStringLiteral(" AS nm, IFNULL(md.strength,'') AS strength, IFNULL(ibs.qty,0) AS st, "
        "i.min_stock AS min_stock FROM items i JOIN item_branches ab ON ab.item_id=i.id AND ab.branch_id=:branch "
        "LEFT JOIN item_branch_stock ibs ON ibs.item_id=i.id AND ibs.branch_id=:branch "
        "LEFT JOIN medicine_details md ON md.item_id=i.id LEFT JOIN medicine_search_names sn ON sn.item_id=i.id "
        "WHERE i.is_active=1 AND i.min_stock>0 AND IFNULL(ibs.qty,0)<=i.min_stock)), "
        "af AS (SELECT *, nm||' '||lower(strength||' '||batch_no) AS hay FROM a) ");
}

QString alertActionText(const QString& type)
{
    if (type == QLatin1String("Expired"))
        return QStringLiteral("Remove from shelf · return to supplier or dispose");
    if (type == QLatin1String("Expiring Soon"))
        return QStringLiteral("Sell first (FEFO) · discount or return");
    if (type == QLatin1String("Near Expiry"))
        return QStringLiteral("Plan to sell soon · avoid reordering");
    if (type == QLatin1String("Out of Stock"))
        return QStringLiteral("Out of stock · create a purchase order now");
    return QStringLiteral("Below minimum level · reorder");
}

int stockPageLimit(int limit)
{
    return limit >= 1 ? std::min(limit, kStockPageMost) : kStockPageDefault;
}

} // namespace

QVariantMap PharmacyBridge::batchInventory(const QString& search, const QString& stateFilter, int warehouseId,
                                           int offset, int limit) const
{
    const QString refusal = bridgeEntryRefusal({QStringLiteral("inventory.view")}, QStringLiteral("view stock"));
    if (!refusal.isEmpty())
        return bridgeFailure(refusal);
    const int branch = stockScreenBranch();
    if (branch <= 0)
        return bridgeFailure(QStringLiteral("Select an authorized branch to view pharmacy stock."));
    const int warnDays = stockWarnDays();
    const StockScreenFilter filter{Pharmacy::SearchNames::fold(search), stateFilter.trimmed(), warehouseId};
    const bool searching = !filter.needle.isEmpty();
    const QSqlDatabase db = Pharmacy::PharmacyService::instance().db();
    if (searching)
        Pharmacy::SearchNames::refresh(db);
    offset = std::max(0, offset);
    limit = stockPageLimit(limit);
    const QDate today = QDate::currentDate();
    QVariantMap binds{{QStringLiteral(":branch"), branch},
                      {QStringLiteral(":today"), today.toString(Qt::ISODate)},
                      {QStringLiteral(":nearEnd"), today.addDays(warnDays + 1).toString(Qt::ISODate)},
                      {QStringLiteral(":warn"), warnDays}};
    // The pharmacy lines' search is part of their select; the state and warehouse filter
    // the lines it gives.
    const QString matches =
        stockFilterSql(StockScreenFilter{QString(), filter.state, filter.warehouseId}, QStringLiteral("line_state"), &binds);
    if (searching)
        binds.insert(QStringLiteral(":needle"), StockSql::likeContains(filter.needle));
    const QString undated = QStringLiteral("trim(IFNULL(b.expiry_date,''))=''");
    const QString named = searching ? searchedBatchesCte() : QString();

    QString err;
    QList<qint64> searchedLines;
    // The cards are the branch's, whatever the filters: kept until its stock moves.
    InventoryCards cards;
    if (!keptInventoryCards(branch, today, warnDays, undated, binds, &cards, &err))
        return bridgeFailure(err);
    // What the filters let through: read off the cards when nothing but the state filters,
    // else counted over the lines the search names.
    if (!searching && filter.warehouseId <= 0) {
        cards.matching = filter.state.isEmpty() ? cards.lines : cards.stateLines.value(filter.state);
        cards.datedMatching = filter.state.isEmpty() ? cards.datedLines : cards.stateDated.value(filter.state);
    } else if (searching) {
        // The lines the search found, in the list's order, read once: their count, and the
        // page taken from them.
        QSqlQuery found(db);
        const QString foundSql = named + QStringLiteral("SELECT sid, undated FROM (")
            + pharmacyLineSelect(QStringLiteral("s.id AS sid, b.expiry_date AS exp, b.id AS bid, ") + undated
                                     + QStringLiteral(" AS undated"),
                                 QString(), true)
            + QStringLiteral(") WHERE ") + matches + QStringLiteral(" ORDER BY undated, exp, bid, wid");
        if (!runStockScreenRead(found, foundSql, binds))
            return bridgeFailure(found.lastError().text());
        while (found.next()) {
            searchedLines.append(found.value(0).toLongLong());
            cards.datedMatching += found.value(1).toInt() == 0 ? 1 : 0;
        }
        cards.matching = int(searchedLines.size());
    } else {
        QSqlQuery count(db);
        const QString countSql = QStringLiteral("SELECT COUNT(*), TOTAL(NOT undated) FROM (")
            + pharmacyLineSelect(undated + QStringLiteral(" AS undated"),
                                 QStringLiteral(" FROM batch_warehouse_stock s JOIN medicine_batches b ON "
                                                "b.id=s.batch_id"),
                                 false)
            + QStringLiteral(") WHERE ") + matches;
        if (!runStockScreenRead(count, countSql, binds) || !count.next())
            return bridgeFailure(count.lastError().text());
        cards.matching = count.value(0).toInt();
        cards.datedMatching = int(count.value(1).toDouble());
    }
    QSqlQuery q(db);
    QVariantList rows;
    QString source = QStringLiteral("pharmacy");
    // The general batches stand in only for a branch that keeps no pharmacy stock at all,
    // never for a search that matches nothing.
    if (cards.lines > 0) {
        // The dated lines walk the expiry index and stop at the page's end; the few without
        // a date follow them. The valuation, which looks at every other branch of the batch,
        // is worked out for the page's lines only.
        const auto readPage = [&](bool dated, int pageOffset, int pageLimit) {
            QVariantMap pageBinds = binds;
            QString pick;
            if (searching) {
                // The page's lines of those the search found, kept in their order.
                QStringList ids;
                for (qint64 id : searchedLines.mid(pageOffset, pageLimit))
                    ids << QString::number(id);
                pageBinds = {{QStringLiteral(":ids"), QLatin1Char('[') + ids.join(QLatin1Char(',')) + QLatin1Char(']')},
                             {QStringLiteral(":today"), binds.value(QStringLiteral(":today"))},
                             {QStringLiteral(":nearEnd"), binds.value(QStringLiteral(":nearEnd"))},
                             {QStringLiteral(":warn"), binds.value(QStringLiteral(":warn"))}};
                pick = QStringLiteral("SELECT CAST(value AS INTEGER) AS sid, CAST(key AS INTEGER) AS k FROM json_each(:ids)");
            } else {
                pageBinds.insert(QStringLiteral(":limit"), pageLimit);
                pageBinds.insert(QStringLiteral(":offset"), pageOffset);
                pick = pharmacyLineSelect(QStringLiteral("s.id AS sid, 0 AS k"),
                                          QStringLiteral(" FROM medicine_batches b CROSS JOIN batch_warehouse_stock s "
                                                         "ON s.batch_id=b.id"),
                                          false)
                    + QStringLiteral(" AND ") + (dated ? QStringLiteral("NOT ") : QString()) + undated
                    + QStringLiteral(" AND ") + matches
                    + QStringLiteral(" ORDER BY b.expiry_date, b.id LIMIT :limit OFFSET :offset");
            }
            const QString sql =
                QStringLiteral("SELECT s.batch_id, i.id AS item_id, i.name AS medicine, IFNULL(i.barcode,'') AS barcode, "
                               "IFNULL(md.strength,'') AS strength, IFNULL(g.name,'') AS generic, b.batch_no, "
                               "IFNULL(substr(b.mfg_date,1,10),'') AS mfg_date, "
                               "IFNULL(substr(b.expiry_date,1,10),'') AS expiry_date, "
                               "IFNULL(b.status,'Active') AS status, ")
                + Pharmacy::branchValuation(QStringLiteral("purchase_price")) + QStringLiteral(" AS purchase_price, ")
                + Pharmacy::branchValuation(QStringLiteral("mrp")) + QStringLiteral(" AS mrp, ")
                + SellableStock::heldQty() + QStringLiteral("*") + SellableStock::heldUnitValue()
                + QStringLiteral(" AS held_value, s.warehouse_id, IFNULL(w.name,'') AS warehouse, s.qty_good, "
                                 "s.qty_quarantine, s.qty_damaged, ")
                + stockDaysLeftSql(QStringLiteral("b.expiry_date")) + QStringLiteral(" AS days_left, ")
                + stockStateSql(QStringLiteral("b.expiry_date")) + QStringLiteral(" AS state FROM (") + pick
                + QStringLiteral(") p JOIN batch_warehouse_stock s ON s.id=p.sid "
                                 "JOIN medicine_batches b ON b.id=s.batch_id JOIN items i ON i.id=b.item_id "
                                 "LEFT JOIN warehouses w ON w.id=s.warehouse_id "
                                 "LEFT JOIN medicine_details md ON md.item_id=i.id "
                                 "LEFT JOIN medicine_generics g ON g.id=md.generic_id "
                                 "LEFT JOIN medicine_batch_branch_prices bp ON bp.batch_id=b.id AND "
                                 "bp.branch_id=s.branch_id ORDER BY p.k, b.expiry_date, b.id, s.warehouse_id");
            if (!runStockScreenRead(q, sql, pageBinds)) {
                err = q.lastError().text();
                return false;
            }
            while (q.next()) {
                QVariantMap row = Pharmacy::PharmacySql::rowMap(q);
                const QVariant price = row.value(QStringLiteral("purchase_price"));
                const double good = row.value(QStringLiteral("qty_good")).toDouble();
                row.insert(QStringLiteral("qty_total"), good + row.value(QStringLiteral("qty_quarantine")).toDouble()
                                                            + row.value(QStringLiteral("qty_damaged")).toDouble());
                row.insert(QStringLiteral("valuation_resolved"), !price.isNull());
                // What the line's stock is worth as the balance sheet values it, one without a
                // valuation of the branch at the product's price there.
                row.insert(QStringLiteral("value"), row.take(QStringLiteral("held_value")).toDouble());
                rows.append(row);
            }
            return true;
        };
        if (searching) {
            if (offset < cards.matching && !readPage(true, offset, limit))
                return bridgeFailure(err);
        } else if (offset < cards.datedMatching && !readPage(true, offset, limit))
            return bridgeFailure(err);
        if (!searching && rows.size() < limit && cards.matching > cards.datedMatching
            && !readPage(false, std::max(0, offset - cards.datedMatching), limit - int(rows.size())))
            return bridgeFailure(err);
    } else {
        // A branch without pharmacy stock: the shop's general batches of the branch stand in,
        // with cards of their own.
        source = QStringLiteral("general");
        cards = InventoryCards();
        const QString generalMatches = stockFilterSql(filter, QStringLiteral("line_state"), &binds);
        const QString generalCards = QStringLiteral(" SELECT line_state, COUNT(*), 0, TOTAL(purchase_price*qty), TOTAL(")
            + generalMatches + QStringLiteral("), 0 FROM gl GROUP BY line_state");
        if (!readInventoryCards(generalLinesCte() + generalCards, binds, &cards, &err))
            return bridgeFailure(err);
        QVariantMap pageBinds = binds;
        pageBinds.insert(QStringLiteral(":limit"), limit);
        pageBinds.insert(QStringLiteral(":offset"), offset);
        const QString sql = generalLinesCte()
            + QStringLiteral("SELECT batch_id, item_id, medicine, barcode, batch_no, expiry_date, purchase_price, "
                             "qty, days_left, line_state FROM gl WHERE ")
            + generalMatches + QStringLiteral(" ORDER BY exp, medicine, batch_id LIMIT :limit OFFSET :offset");
        if (cards.matching > 0 && !runStockScreenRead(q, sql, pageBinds))
            return bridgeFailure(q.lastError().text());
        while (cards.matching > 0 && q.next()) {
            const double qty = q.value(7).toDouble();
            const double price = q.value(6).toDouble();
            rows.append(QVariantMap{{QStringLiteral("batch_id"), q.value(0)},
                                    {QStringLiteral("item_id"), q.value(1)},
                                    {QStringLiteral("medicine"), q.value(2)},
                                    {QStringLiteral("barcode"), q.value(3)},
                                    {QStringLiteral("strength"), QString()},
                                    {QStringLiteral("generic"), QString()},
                                    {QStringLiteral("batch_no"), q.value(4)},
                                    {QStringLiteral("mfg_date"), QString()},
                                    {QStringLiteral("expiry_date"), q.value(5)},
                                    {QStringLiteral("status"), QStringLiteral("Active")},
                                    {QStringLiteral("purchase_price"), price},
                                    {QStringLiteral("mrp"), 0},
                                    {QStringLiteral("warehouse_id"), 0},
                                    {QStringLiteral("warehouse"), QString()},
                                    {QStringLiteral("qty_good"), qty},
                                    {QStringLiteral("qty_quarantine"), 0},
                                    {QStringLiteral("qty_damaged"), 0},
                                    {QStringLiteral("qty_total"), qty},
                                    {QStringLiteral("days_left"), q.value(8)},
                                    {QStringLiteral("state"), q.value(9)},
                                    {QStringLiteral("value"), price * qty}});
        }
    }
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("total"), cards.matching},
            {QStringLiteral("offset"), offset},
            {QStringLiteral("limit"), limit},
            {QStringLiteral("source"), source},
            {QStringLiteral("warn_days"), warnDays},
            {QStringLiteral("cards"), inventoryCardList(cards)}};
}

QVariantMap PharmacyBridge::medicineAlerts(const QString& search, const QString& typeFilter, int offset,
                                           int limit) const
{
    const QString refusal = bridgeEntryRefusal({QStringLiteral("inventory.view")}, QStringLiteral("view stock"));
    if (!refusal.isEmpty())
        return bridgeFailure(refusal);
    const int branch = stockScreenBranch();
    if (branch <= 0)
        return bridgeFailure(QStringLiteral("Select an authorized branch to view pharmacy alerts."));
    const int warnDays = stockWarnDays();
    offset = std::max(0, offset);
    limit = stockPageLimit(limit);
    const QDate today = QDate::currentDate();
    QVariantMap binds{{QStringLiteral(":branch"), branch},
                      {QStringLiteral(":today"), today.toString(Qt::ISODate)},
                      {QStringLiteral(":windowEnd"), today.addDays(warnDays + 1).toString(Qt::ISODate)}};
    const StockScreenFilter filter{Pharmacy::SearchNames::fold(search), typeFilter.trimmed(), 0};
    if (!filter.needle.isEmpty())
        Pharmacy::SearchNames::refresh(Pharmacy::PharmacyService::instance().db());
    const QString matches = stockFilterSql(filter, QStringLiteral("type"), &binds);

    QSqlQuery q(Pharmacy::PharmacyService::instance().db());
    if (!runStockScreenRead(q,
                            alertsCteSql()
                                + QStringLiteral("SELECT type, COUNT(*), TOTAL(risk), TOTAL(") + matches
                                + QStringLiteral(") FROM af GROUP BY type"),
                            binds))
        return bridgeFailure(q.lastError().text());
    QHash<QString, int> counts;
    double risk = 0;
    int matching = 0;
    while (q.next()) {
        const QString type = q.value(0).toString();
        counts.insert(type, q.value(1).toInt());
        if (type == QLatin1String("Expired") || type == QLatin1String("Expiring Soon"))
            risk += q.value(2).toDouble();
        matching += int(q.value(3).toDouble());
    }

    QVariantList rows;
    if (matching > 0) {
        binds.insert(QStringLiteral(":limit"), limit);
        binds.insert(QStringLiteral(":offset"), offset);
        if (!runStockScreenRead(q,
                                alertsCteSql()
                                    + QStringLiteral("SELECT type, severity, medicine, strength, batch_no, expiry, "
                                                     "days, qty, min_stock, risk FROM af WHERE ")
                                    + matches
                                    + QStringLiteral(" ORDER BY kind, k1, k2, medicine LIMIT :limit OFFSET :offset"),
                                binds))
            return bridgeFailure(q.lastError().text());
        while (q.next()) {
            QVariantMap row = Pharmacy::PharmacySql::rowMap(q);
            row.insert(QStringLiteral("action"), alertActionText(row.value(QStringLiteral("type")).toString()));
            rows.append(row);
        }
    }
    QVariantList cards;
    for (const char* type : {"Expired", "Expiring Soon", "Near Expiry", "Low Stock", "Out of Stock"}) {
        const QString key = QLatin1String(type);
        cards.append(QVariantMap{{QStringLiteral("key"), key},
                                 {QStringLiteral("label"), key},
                                 {QStringLiteral("value"), counts.value(key)}});
    }
    cards.append(QVariantMap{{QStringLiteral("key"), QStringLiteral("risk")},
                             {QStringLiteral("label"), QStringLiteral("Value at Risk")},
                             {QStringLiteral("value"), risk},
                             {QStringLiteral("money"), true}});
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("rows"), rows},
            {QStringLiteral("total"), matching},
            {QStringLiteral("offset"), offset},
            {QStringLiteral("limit"), limit},
            {QStringLiteral("warn_days"), warnDays},
            {QStringLiteral("cards"), cards}};
}
