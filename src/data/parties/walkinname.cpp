/*
 * Turns the Bengali walk-in words into one fixed key, for a single name in normalized() and for
 * rows already stored in mendStoredNames(). Both leave a sale with a customer id alone.
 */
#include "data/parties/walkinname.h"

#include "data/databasemanager.h"

#include <QSqlError>
#include <QSqlQuery>

namespace WalkInName {

namespace {

// The phrase table's Bengali for the key, as the point of sale stored it.
const QString& storedInBangla()
{
    static const QString words = QStringLiteral("\u0993\u09AF\u09BC\u09BE\u0995-\u0987\u09A8 "
                                                "\u0995\u09BE\u09B8\u09CD\u099F\u09AE\u09BE\u09B0");
    return words;
}

} // namespace

QString key()
{
    return QStringLiteral("Walk-in Customer");
}

QString normalized(const QString& name, const QString& customerId)
{
    // Spaces around the words are ignored here; any other name goes back untrimmed.
    if (customerId.trimmed().isEmpty() && name.trimmed() == storedInBangla())
        return key();
    return name;
}

bool mendStoredNames(const QSqlDatabase& db, QString* err)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE sales SET customer_name=? WHERE %1=upper(substr(?,1,2)) AND customer_name=? "
                             "AND COALESCE(customer_id,'')=''")
                  .arg(DatabaseManager::salesSearchStart(QStringLiteral("customer_name"))));
    // Bound in the order of the marks: the new name, the words for their first two letters, then
    // the words for the exact match. A second run finds nothing left to change and still succeeds.
    q.addBindValue(key());
    q.addBindValue(storedInBangla());
    q.addBindValue(storedInBangla());
    if (q.exec())
        return true;
    if (err)
        *err = q.lastError().text();
    return false;
}

} // namespace WalkInName
