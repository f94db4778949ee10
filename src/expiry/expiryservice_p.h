#pragma once

// What the expiry service's files share: the connection, record helpers, the branch scope
// of its reads and writes, and the three stock routines every posting goes through. None
// of the routines opens a transaction: each runs inside its caller's, which rolls back
// whatever they wrote when one of them fails.

#include "data/stock/stocksql.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace Expiry::Detail {

// A quantity at or below this is none, and a shortfall up to it is accepted.
inline constexpr double kQtyTolerance = 0.0001;

QSqlDatabase D();
using StockSql::allRows;
using StockSql::rowMap;
// Prepares, binds positionally and runs.
bool runSql(QSqlQuery& q, const QString& sql, const QVariantList& binds);
bool failWith(QString* err, const QString& message);
// The driver's text of a failed statement, never empty.
inline QString sqlError(const QSqlQuery& q)
{
    return StockSql::errorText(q, QStringLiteral("The database refused the change."));
}

// The record's item_name, with " (size / colour)" when it carries either.
QString displayName(const QVariantMap& record);
// The trimmed settings value, or `fallback` when it is missing or blank.
QString setting(QSqlDatabase db, const QString& key, const QString& fallback);
// First column of the first row; 0 when the statement fails or gives no row.
double sumQty(QSqlDatabase db, const QString& sql, const QVariantList& binds);
// A quantity as the messages show it: general format, at most six significant digits.
QString qtyText(double v);
// "%text%" for LIKE ... ESCAPE '\'.
inline QString likeText(const QString& text)
{
    return StockSql::likeContains(text);
}

// The branch a write runs in: the current branch when the user may write there (not in
// All Branches mode, an active branch the user may use); 0 with the reason otherwise.
int writeBranch(QString* err);
// " AND <alias.>branch_id=<current>" (or every branch for the owner or an admin in All
// Branches mode; " AND 0=1" when the user has no usable branch), for the reads.
QString branchScope(const QString& alias);
// The current branch's main warehouse when warehouses are on, without creating one; 0
// otherwise.
int mainWarehouseForRead(int branchId);
// Whether the product's stock lives in pharmacy batches.
bool isMedicine(QSqlDatabase db, int itemId);

// Sellable stock of the product (or of its variant) in the branch changes by `change`,
// with its stock movement queued for the other devices: through the variant service for a
// variant, the warehouse's bin when warehouses are on and a warehouse is given, else the
// branch's stock.
bool moveMainStock(QSqlDatabase db, int branchId, int itemId, int variantId, int warehouseId, double change,
                   double unitCost, const QString& note, QString* err);
// Into the branch's pool at `unitCost` each, with its log row.
bool addExpiredStock(QSqlDatabase db, int branchId, int itemId, int variantId, const QString& name, double qty,
                     double unitCost, const QString& logType, const QString& reference, const QString& note,
                     QString* err);
// Out of the branch's pool at its average cost, with its log row.
bool takeExpiredStock(QSqlDatabase db, int branchId, int itemId, int variantId, double qty, const QString& logType,
                      const QString& reference, const QString& note, QString* err);

} // namespace Expiry::Detail
