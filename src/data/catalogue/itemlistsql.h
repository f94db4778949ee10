#pragma once

// The filtered product list as one statement, shared by the item reads and the stock
// report's paged list. Internal to src/data.

#include "data/databasemanager.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

class QSqlQuery;

struct ItemListSql
{
    QString select; // "SELECT <columns>" of the item record
    QString from;   // the joins and the WHERE clause, without ORDER BY
    // The same rows without the master tables' names joined in: "FROM items i", the branch's
    // stock and assignment, and the same WHERE clause with the same binds. Counting and
    // choosing a page's ids need nothing more.
    QString rowsFrom;
    QString stockExpr;
    QVariantList binds; // the values of `from`, in order
};

// `branch` is the branch whose stock, prices and assignment are joined in; `consolidated`
// reads every branch (All Branches mode) instead. The caller checks that the user may read
// that scope. `perRow` tests a product's serials and variants against the search text
// through the product's own rows (for a statement that reads few products), instead of
// gathering every matching serial and variant first (for one that reads them all).
ItemListSql buildItemListSql(const DatabaseManager::ItemListFilter& filter, int branch, bool consolidated,
                             bool allBranchProducts, bool perRow = false);

// The item record's columns and the names of its masters as a select list (without
// SELECT), and " FROM items i" with the joins of those masters; `itemsIndex`, when given,
// names the index of `items` the scan is to use.
struct ItemRecordSql
{
    QString columns;
    QString joins;
};
ItemRecordSql itemRecordSql(const char* itemsIndex = nullptr);

// One item record from a row selected as itemRecordSql().columns followed by the stock and
// the three branch prices (a NULL price leaves the catalogue's).
QVariantMap itemListRow(const QSqlQuery& q);
