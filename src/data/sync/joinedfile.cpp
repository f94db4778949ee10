#include "data/sync/joinedfile.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace JoinedFile {
namespace {

// A device-local settings key: keys starting with "sync" never travel.
const char kMarkKey[] = "sync_file_joined_empty";

// The tables a shop's own records live in; a file with a row in any of them has data of its
// own. The names are constants of this file only.
const char* const kOwnDataTables[] = {"customers", "suppliers",     "items",    "sales",   "purchases",
                                      "accounts",  "account_transactions", "expenses", "jobsheets",
                                      "stock_movements", "hr_employees"};

bool tableHoldsRows(const QSqlDatabase& db, const char* table)
{
    QSqlQuery q(db);
    // A table the file does not have (yet) holds nothing.
    return q.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(QLatin1String(table))) && q.next();
}

} // namespace

void markIfEmpty(const QSqlDatabase& db)
{
    if (!db.isOpen() || heldNothingOfItsOwn(db))
        return;
    for (const char* table : kOwnDataTables) {
        if (tableHoldsRows(db, table))
            return;
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key, value) VALUES(?, '1')"));
    q.addBindValue(QLatin1String(kMarkKey));
    if (!q.exec())
        qWarning() << "Could not mark the business file as new:" << q.lastError().text();
}

bool heldNothingOfItsOwn(const QSqlDatabase& db)
{
    if (!db.isOpen())
        return false;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?"));
    q.addBindValue(QLatin1String(kMarkKey));
    return q.exec() && q.next() && q.value(0).toString() == QLatin1String("1");
}

} // namespace JoinedFile
