#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

// The purchase list's search and its count in two steps, for a page that counts on a
// connection of its own: the statement is made on the interface thread (the branch view,
// the search) and run on any connection. Internal to src/data and the pages' reads.
namespace PurchaseListReads {

// " AND (...)" matching the search in the purchase number, supplier, invoice number or
// phone, or a line's serial whole; empty for a blank search. Its values go to `binds`.
QString searchSql(const QString& search, QVariantList* binds);

struct CountRead
{
    QString sql;
    QVariantList binds;
};
CountRead countRead(const QString& search);
// -1 when the read failed.
int runCount(const QSqlDatabase& db, const CountRead& read);

} // namespace PurchaseListReads
