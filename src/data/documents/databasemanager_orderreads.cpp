/*
 * Reads quotations, sale orders and purchase orders, as searchable lists with counts and as single
 * documents with their lines. List and count of a kind are built from the same scope and search
 * fragments, so a page and its total cover the same rows. Each fragment appends its values to a
 * shared bind list as its text is added, so text and values must be put together in the same
 * order. Lines are read only after the header was found within the user's scope.
 */
#include "data/databasemanager.h"

#include "data/branches/branchcontext.h"
#include "data/stock/stocksql.h"

#include <QSqlQuery>

// Quotations and orders are read whole for printing: the header carries the creator and the
// invoice settings snapshot saved with the document. Quotations and sale orders keep to
// their own branch scope (orderDocumentScope); purchase orders to the invoice one.

namespace {

// The lists name their columns, while getQuotation and getSaleOrder select the whole row. A new
// column therefore shows up in the single document by itself, but in the lists only once it is
// added here.
constexpr char kQuotationListColumns[] =
    "id, quotation_id, customer_id, customer_name, customer_phone, quotation_date, valid_until, subtotal, discount, "
    "total, advance_amount, advance_payment_method, advance_account_id, advance_reference, status, converted_to, "
    "notes, created_at, branch_id";
constexpr char kSaleOrderListColumns[] =
    "id, order_id, customer_id, customer_name, customer_phone, order_date, delivery_date, subtotal, discount, total, "
    "advance_amount, advance_payment_method, advance_account_id, advance_reference, status, source_quotation, "
    "converted_sale, notes, created_by, created_at, branch_id";

// A failed read is logged and the query is returned inactive, so callers test isActive() before
// next(). To their own callers a failure looks like no rows.
QSqlQuery runOrderRead(const QSqlDatabase& db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    if (!StockSql::run(q, sql, binds))
        qWarning() << "order document read failed:" << q.lastError().text();
    return q;
}

// The search of the document lists: number, customer name, phone or status contain it
// (the typed '%' and '_' match themselves).
QString orderSearchCondition(const QString& numberColumn, const QString& search, QVariantList* binds)
{
    const QString trimmed = search.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QString pattern = StockSql::likeContains(trimmed);
    // One value for each of the four placeholders below; the two must be changed together.
    for (int i = 0; i < 4; ++i)
        binds->append(pattern);
    // The parentheses keep the OR terms together. Without them a match on name or phone would
    // bypass the branch condition that precedes them.
    return QStringLiteral(" AND (%1 LIKE ? ESCAPE '\\' OR customer_name LIKE ? ESCAPE '\\' "
                          "OR customer_phone LIKE ? ESCAPE '\\' OR status LIKE ? ESCAPE '\\')")
        .arg(numberColumn);
}

} // namespace

// Returns a condition to append after a WHERE and adds its value, if it has one, to binds. An
// empty string means no restriction. With current branch 3 the result is " AND branch_id=?" and 3
// is appended.
QString DatabaseManager::orderDocumentScope(const QString& column, bool singleBranchSeesAll,
                                            QVariantList* binds) const
{
    // Comes before the branch rules: while remoteApplying() holds, rows of all branches can be
    // read.
    if (remoteApplying())
        return {};
    const BranchContext& ctx = BranchContext::instance();
    if (singleBranchSeesAll && ctx.isSingleBranchMode())
        return {};
    // Every branch that exists, never the legacy rows without one.
    if (ctx.isAllBranches() && ctx.isAdminLike())
        return QStringLiteral(" AND %1 IN (SELECT id FROM branches)").arg(column);
    // All Branches mode without admin rights also ends up here and is held to the current branch.
    const int id = currentBranchId();
    // A condition that is never true. getQuotation and getSaleOrder look for the text "0=1", so it
    // must stay in this spelling.
    if (id <= 0 || !ctx.canAccessBranch(id))
        return QStringLiteral(" AND 0=1 ");
    binds->append(id);
    return QStringLiteral(" AND %1=?").arg(column);
}

// Table and column names are put straight into the SQL, so they must be fixed names from the code;
// the search text and the page values are bound.
QList<QVariantMap> DatabaseManager::orderDocumentList(const QString& table, const QString& numberColumn,
                                                      const QString& columns, bool singleBranchSeesAll,
                                                      const QString& search, int limit, int offset)
{
    // The conditions in the order of their values.
    QVariantList binds;
    QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE 1=1").arg(columns, table);
    sql += orderDocumentScope(QStringLiteral("branch_id"), singleBranchSeesAll, &binds);
    sql += orderSearchCondition(numberColumn, search, &binds);
    sql += QStringLiteral(" ORDER BY id DESC");
    // A limit of 0 or less returns all rows and ignores the offset. A negative offset counts as 0.
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        binds << limit << qMax(0, offset);
    }
    QSqlQuery q = runOrderRead(m_db, sql, binds);
    return StockSql::allRows(q);
}

// Uses the same scope and search as orderDocumentList, without the page. A failed read counts as
// 0.
int DatabaseManager::orderDocumentCount(const QString& table, const QString& numberColumn, bool singleBranchSeesAll,
                                        const QString& search)
{
    QVariantList binds;
    QString sql = QStringLiteral("SELECT COUNT(*) FROM %1 WHERE 1=1").arg(table);
    sql += orderDocumentScope(QStringLiteral("branch_id"), singleBranchSeesAll, &binds);
    sql += orderSearchCondition(numberColumn, search, &binds);
    QSqlQuery q = runOrderRead(m_db, sql, binds);
    return q.isActive() && q.next() ? q.value(0).toInt() : 0;
}

QList<QVariantMap> DatabaseManager::getAllQuotations(const QString& search, int limit, int offset)
{
    // The false keeps quotations to the current branch even in single branch mode. countQuotations
    // and getQuotation have to pass the same value, or list, count and document would disagree.
    return orderDocumentList(QStringLiteral("quotations"), QStringLiteral("quotation_id"),
                             QLatin1String(kQuotationListColumns), false, search, limit, offset);
}

int DatabaseManager::countQuotations(const QString& search)
{
    return orderDocumentCount(QStringLiteral("quotations"), QStringLiteral("quotation_id"), false, search);
}

QList<QVariantMap> DatabaseManager::getAllSaleOrders(const QString& search, int limit, int offset)
{
    // The true lifts the branch condition in single branch mode, so orders without a branch are
    // listed there as well.
    return orderDocumentList(QStringLiteral("sale_orders"), QStringLiteral("order_id"),
                             QLatin1String(kSaleOrderListColumns), true, search, limit, offset);
}

int DatabaseManager::countSaleOrders(const QString& search)
{
    return orderDocumentCount(QStringLiteral("sale_orders"), QStringLiteral("order_id"), true, search);
}

QVariantMap DatabaseManager::getQuotation(const QString& quotationId)
{
    if (quotationId.isEmpty())
        return {};
    // The number is bound first because its placeholder stands before the one of the scope.
    QVariantList binds{quotationId};
    const QString scope = orderDocumentScope(QStringLiteral("branch_id"), false, &binds);
    if (scope.contains(QLatin1String("0=1")))
        return {};
    QSqlQuery q = runOrderRead(m_db, QStringLiteral("SELECT * FROM quotations WHERE quotation_id=?") + scope, binds);
    return q.isActive() && q.next() ? StockSql::rowMap(q) : QVariantMap();
}

QList<QVariantMap> DatabaseManager::getQuotationLines(const QString& quotationId)
{
    // The lines are asked for by number alone, so this header read is what applies the branch
    // scope to them.
    if (getQuotation(quotationId).isEmpty())
        return {};
    return documentLines(QStringLiteral("quotation_lines"), QStringLiteral("quotation_id"), quotationId);
}

QVariantMap DatabaseManager::getSaleOrder(const QString& orderId)
{
    if (orderId.isEmpty())
        return {};
    QVariantList binds{orderId};
    const QString scope = orderDocumentScope(QStringLiteral("branch_id"), true, &binds);
    if (scope.contains(QLatin1String("0=1")))
        return {};
    QSqlQuery q = runOrderRead(m_db, QStringLiteral("SELECT * FROM sale_orders WHERE order_id=?") + scope, binds);
    return q.isActive() && q.next() ? StockSql::rowMap(q) : QVariantMap();
}

QList<QVariantMap> DatabaseManager::getSaleOrderLines(const QString& orderId)
{
    if (getSaleOrder(orderId).isEmpty())
        return {};
    return documentLines(QStringLiteral("sale_order_lines"), QStringLiteral("order_id"), orderId);
}

QVariantMap DatabaseManager::getPurchaseOrder(const QString& orderId)
{
    return scopedDocumentHeader(QStringLiteral("purchase_orders"), QStringLiteral("order_id"), orderId);
}

QList<QVariantMap> DatabaseManager::getPurchaseOrderLines(const QString& orderId)
{
    // As with the other documents, a header that cannot be read yields no lines.
    if (getPurchaseOrder(orderId).isEmpty())
        return {};
    return documentLines(QStringLiteral("purchase_order_lines"), QStringLiteral("order_id"), orderId);
}
