/*
 * Builds the SQL text and bind values of the manufacturing lists; run() later prepares and
 * executes a finished Statement on the caller's query. A builder grows one condition string and
 * one bind list side by side and uses the condition for both the rows and their count, so the two
 * agree. Placeholders are positional, so a value has to be appended in the order in which its "?"
 * appears in the final text. Search text enters only as bound LIKE patterns, and dateSearchText
 * first turns a date typed day first into the stored form.
 */
#include "data/manufacturing/mfglists.h"
#include "data/manufacturing/mfgstock.h"

#include "data/databasemanager.h"
#include "data/manufacturing/mfgsearch.h"
#include "data/stock/stocksql.h"

#include <QDate>
#include <QSqlQuery>
#include <QStringList>

#include <initializer_list>

namespace {

// Year first and zero padded, so comparing two such dates as text gives their calendar order; the
// period conditions below rely on that.
constexpr char kMfgDayFormat[] = "yyyy-MM-dd";

// "AND (a LIKE ? ESCAPE '\' OR b LIKE ? ESCAPE '\' ...) " over the columns, one pattern
// bound for each.
QString mfgSearchCondition(std::initializer_list<const char*> columns)
{
    QStringList parts;
    // The names go into the SQL text as they are, so callers pass literals, never typed text.
    for (const char* column : columns)
        parts << QLatin1String(column) + QStringLiteral(" LIKE ? ESCAPE '\\'");
    // AND binds tighter than OR: without the parentheses a match in the second or a later column
    // would bring in rows of other branches, or inactive materials.
    return QStringLiteral("AND (") + parts.join(QStringLiteral(" OR ")) + QStringLiteral(") ");
}

} // namespace

namespace MfgLists {

ListQuery rawMaterials(int branchId, const QString& search)
{
    const QString text = search.trimmed();
    // A null flag counts as active. The condition names only columns of r, because the count query
    // uses it without the join to the sums.
    QString condition = QStringLiteral("WHERE COALESCE(r.active,'Yes')<>'No' ");
    QVariantList searchBinds;
    if (!text.isEmpty()) {
        condition += mfgSearchCondition({"r.code", "r.name", "r.category"});
        const QString pattern = StockSql::likeContains(text);
        searchBinds = {pattern, pattern, pattern};
    }
    // The figures are the ledger's kept sums (MfgStockSums): one row per material, however
    // long its history. Valued as the balance sheet and the productions value it (MfgStock):
    // what is held at the costs its rows carry, the average that over the quantity held, so
    // the rows add up to the sheet's one figure.
    const QString held = MfgStock::keptValueSql(QStringLiteral("s"));
    const QString average = MfgStock::keptAverageSql(QStringLiteral("s"));
    ListQuery query;
    // The branch is tested in the join and not in WHERE, so a material with no sums row in this
    // branch is still listed, with opening and stock 0. Dividing by 1000000.0 keeps the fraction:
    // a net_micro of 2500000 shows as 2.5.
    query.rows.sql =
        QStringLiteral("SELECT r.id, r.code, r.name, r.category, r.base_unit, "
                       "COALESCE(s.opening_micro,0)/1000000.0 AS opening_stock, "
                       "COALESCE(s.net_micro,0)/1000000.0 AS stock, %1 AS average_cost, "
                       "%2 AS stock_value, r.active "
                       "FROM mfg_raw_materials r LEFT JOIN mfg_stock_sums s ON s.material_code=r.code "
                       "AND s.branch_id=? ")
            .arg(average, held)
        + condition + QStringLiteral("ORDER BY r.name COLLATE NOCASE");
    // The branch's "?" stands in the join, ahead of the condition, so it is bound first; the count
    // has no join and takes the search patterns alone.
    query.rows.binds = QVariantList{branchId} + searchBinds;
    query.count.sql = QStringLiteral("SELECT COUNT(*) FROM mfg_raw_materials r ") + condition;
    query.count.binds = searchBinds;
    return query;
}

ListQuery purchases(int branchId, const QString& search, const QString& fromIso, const QString& toIso)
{
    QString condition = QStringLiteral("WHERE branch_id=? ");
    QVariantList binds{branchId};
    const QDate from = QDate::fromString(fromIso, QLatin1String(kMfgDayFormat));
    const QDate to = QDate::fromString(toIso, QLatin1String(kMfgDayFormat));
    // If either date is missing or unreadable the whole period is dropped, and the list covers all
    // dates.
    if (from.isValid() && to.isValid()) {
        // Compared as stored text from the first day up to the day after the last, so the
        // branch's date index finds the period.
        condition += QStringLiteral("AND purchase_date >= ? AND purchase_date < ? ");
        // For 2025-01-01 to 2025-01-31 the bounds are 2025-01-01 and 2025-02-01, so a purchase
        // stored as "2025-01-31 18:30" is still included.
        binds << from.toString(QLatin1String(kMfgDayFormat)) << to.addDays(1).toString(QLatin1String(kMfgDayFormat));
    }
    const QString text = search.trimmed();
    if (!text.isEmpty()) {
        condition += mfgSearchCondition({"purchase_no", "supplier", "status", "purchase_date"});
        const QString pattern = StockSql::likeContains(text);
        // Only the last pattern, for purchase_date, uses the converted text: 15/1/2025 is looked
        // for as typed in number, supplier and status, but as 2025-01-15 in the date.
        binds << pattern << pattern << pattern << StockSql::likeContains(dateSearchText(text));
    }
    ListQuery query;
    query.rows.sql = QStringLiteral("SELECT id, purchase_no, purchase_date, supplier, net_total, paid_amount, due_amount, "
                                    "status, COALESCE(returned_amount,0) FROM mfg_purchases ")
                     + condition + QStringLiteral("ORDER BY id DESC");
    query.rows.binds = binds;
    query.count.sql = QStringLiteral("SELECT COUNT(*) FROM mfg_purchases ") + condition;
    query.count.binds = binds;
    return query;
}

ListQuery returns(int branchId, const QString& search)
{
    QString condition = QStringLiteral("WHERE r.branch_id=? ");
    QVariantList binds{branchId};
    const QString text = search.trimmed();
    if (!text.isEmpty()) {
        condition += mfgSearchCondition({"r.return_no", "r.purchase_no", "r.supplier"});
        const QString pattern = StockSql::likeContains(text);
        binds << pattern << pattern << pattern;
    }
    ListQuery query;
    // The lines are counted in a subquery instead of a join, so a return with three lines stays
    // one row and the separate count needs no grouping.
    query.rows.sql = QStringLiteral("SELECT r.id, r.return_no, r.return_date, r.purchase_no, r.supplier, "
                                    "(SELECT COUNT(*) FROM mfg_purchase_return_items i WHERE i.return_no=r.return_no) "
                                    "AS items, r.total_amount, COALESCE(r.refund_amount,0), "
                                    "COALESCE(r.refund_method,'') FROM mfg_purchase_returns r ")
                     + condition + QStringLiteral("ORDER BY r.id DESC");
    query.rows.binds = binds;
    query.count.sql = QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_returns r ") + condition;
    query.count.binds = binds;
    return query;
}

ListQuery recipes(const QString& search)
{
    // Stays empty without a search, and the statement then has no WHERE. The ORs below stand
    // without parentheses because they are the whole condition; an AND added beside them would
    // need them.
    QString condition;
    QVariantList binds;
    const QString text = search.trimmed();
    if (!text.isEmpty()) {
        // EXISTS lists a recipe once even when several of its outputs match, which a join would
        // not.
        condition = QStringLiteral("WHERE r.recipe_code LIKE ? ESCAPE '\\' OR r.recipe_name LIKE ? ESCAPE '\\' "
                                   "OR r.finished_product_name LIKE ? ESCAPE '\\' OR EXISTS (SELECT 1 FROM "
                                   "mfg_recipe_outputs o WHERE o.recipe_code=r.recipe_code AND o.product_name LIKE ? "
                                   "ESCAPE '\\') ");
        const QString pattern = StockSql::likeContains(text);
        binds = {pattern, pattern, pattern, pattern};
    }
    ListQuery query;
    // group_concat gives NULL when a recipe has no outputs, and COALESCE then takes the single
    // finished product. A null unit is turned into '' because one NULL part makes the whole joined
    // text NULL, and group_concat would skip that output.
    query.rows.sql = QStringLiteral("SELECT r.id, r.recipe_code, r.recipe_name, COALESCE((SELECT group_concat("
                                    "product_name || ' (' || output_qty || ' ' || COALESCE(unit,'') || ')', ', ') "
                                    "FROM mfg_recipe_outputs o WHERE o.recipe_code=r.recipe_code),"
                                    "r.finished_product_name) AS outputs, r.batch_size, r.estimated_cost, "
                                    "r.allocation_method, r.status FROM mfg_recipes r ")
                     + condition + QStringLiteral("ORDER BY r.id DESC");
    query.rows.binds = binds;
    query.count.sql = QStringLiteral("SELECT COUNT(*) FROM mfg_recipes r ") + condition;
    query.count.binds = binds;
    return query;
}

ListQuery productions(int branchId, const QString& search, const QString& fromIso, const QString& toIso)
{
    // The table is kept apart from the rest of the statement so that NOT INDEXED can follow its
    // alias directly, in the rows and the count alike.
    QString source = QStringLiteral("mfg_productions p");
    QString condition = QStringLiteral("WHERE p.branch_id=? ");
    QVariantList binds{branchId};
    const QDate from = QDate::fromString(fromIso, QLatin1String(kMfgDayFormat));
    const QDate to = QDate::fromString(toIso, QLatin1String(kMfgDayFormat));
    if (from.isValid() && to.isValid()) {
        // A date stored with its time still falls on its day.
        condition += QStringLiteral("AND substr(p.production_date,1,10) BETWEEN ? AND ? ");
        binds << from.toString(QLatin1String(kMfgDayFormat)) << to.toString(QLatin1String(kMfgDayFormat));
    }
    const QString text = search.trimmed();
    if (!text.isEmpty()) {
        // Three characters or more: the runs holding the text come off the search indexes,
        // and the LIKEs below keep exactly their own matches among them.
        const QString dateText = dateSearchText(text);
        // Gets the bind list itself, so the call has to come after the branch and the dates and
        // before the LIKE patterns, just where its text enters the condition.
        const QString found =
            MfgSearch::runCondition(DatabaseManager::instance().database(), text, dateText, &binds);
        // The runs are then read by id from what the indexes found, never by a walk of the
        // branch's runs that the planner might prefer.
        if (!found.isEmpty())
            source += QStringLiteral(" NOT INDEXED");
        condition += found + QLatin1Char(' ');
        condition += QStringLiteral("AND (p.production_no LIKE ? ESCAPE '\\' OR p.finished_product_name LIKE ? "
                                    "ESCAPE '\\' OR p.status LIKE ? ESCAPE '\\' OR p.production_date LIKE ? "
                                    "ESCAPE '\\' OR EXISTS (SELECT 1 FROM mfg_production_outputs o WHERE "
                                    "o.production_id=p.id AND o.product_name LIKE ? ESCAPE '\\')) ");
        const QString pattern = StockSql::likeContains(text);
        // In the order of the LIKEs above: number, finished product, status, date, then output
        // name.
        binds << pattern << pattern << pattern << StockSql::likeContains(dateText) << pattern;
    }
    ListQuery query;
    query.rows.sql = QStringLiteral("SELECT p.id, p.production_no, p.production_date, COALESCE((SELECT group_concat("
                                    "product_name || ' (' || output_qty || ' ' || COALESCE(unit,'') || ')', ', ') "
                                    "FROM mfg_production_outputs o WHERE o.production_id=p.id),"
                                    "p.finished_product_name) AS outputs, p.total_cost, p.allocation_method, "
                                    "p.status, COALESCE(p.expiry_date,'') AS expiry FROM ")
                     + source + QLatin1Char(' ') + condition + QStringLiteral("ORDER BY p.id DESC");
    query.rows.binds = binds;
    query.count.sql = QStringLiteral("SELECT COUNT(*) FROM ") + source + QLatin1Char(' ') + condition;
    query.count.binds = binds;
    return query;
}

QString dateSearchText(const QString& text)
{
    // The day is read first in every format, so 5/1/2025 becomes 2025-01-05 and not the first of
    // May. 31-02-2025, or a part such as 15-01, fits none of them and is searched as plain text.
    static const char* const formats[] = {"dd-MM-yyyy", "d-M-yyyy", "dd/MM/yyyy", "d/M/yyyy", "dd.MM.yyyy", "d.M.yyyy"};
    for (const char* format : formats) {
        const QDate date = QDate::fromString(text, QLatin1String(format));
        if (date.isValid())
            return date.toString(QLatin1String(kMfgDayFormat));
    }
    return text;
}

bool run(QSqlQuery& q, const Statement& statement)
{
    // False means that preparing or executing failed, with the reason in q.lastError(). After
    // true, q stands before the first row, so the caller still has to call next().
    if (!q.prepare(statement.sql))
        return false;
    for (const QVariant& v : statement.binds)
        q.addBindValue(v);
    return q.exec();
}

} // namespace MfgLists
