/*
 * Brings customer_type to one of two exact spellings. anyToMend looks for a single row with
 * another value, and mend rewrites such rows in four updates whose order decides the mixed cases.
 */
#include "data/parties/customertypes.h"

#include <QSqlDatabase>
#include <QSqlQuery>

namespace CustomerTypes {

bool anyToMend(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    // NULL NOT IN (...) is null, not true, so NULL needs its own test.
    q.exec(QStringLiteral("SELECT 1 FROM customers WHERE customer_type IS NULL OR customer_type NOT IN "
                          "('Retail Customer','Wholesale Customer') LIMIT 1"));
    return !q.isActive() || q.next();
}

void mend(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral(
        "UPDATE customers SET customer_type='Retail Customer', updated_at=datetime('now','localtime') "
        "WHERE customer_type IS NULL OR customer_type='' OR customer_type IN "
        "('Regular','VIP','Corporate','regular','vip','corporate')"));
    q.exec(QStringLiteral(
        "UPDATE customers SET customer_type='Retail Customer', updated_at=datetime('now','localtime') "
        "WHERE customer_type NOT LIKE '%Wholesale%' AND customer_type NOT LIKE '%Retail%'"));
    // Comes before the retail update, so a type naming both, such as "Retail/Wholesale", ends as
    // wholesale. LIKE ignores case and <> does not, so "wholesale customer" is rewritten too.
    q.exec(QStringLiteral(
        "UPDATE customers SET customer_type='Wholesale Customer', updated_at=datetime('now','localtime') "
        "WHERE customer_type LIKE '%Wholesale%' AND customer_type <> 'Wholesale Customer'"));
    q.exec(QStringLiteral(
        "UPDATE customers SET customer_type='Retail Customer', updated_at=datetime('now','localtime') "
        "WHERE customer_type LIKE '%Retail%' AND customer_type <> 'Retail Customer'"));
}

} // namespace CustomerTypes
