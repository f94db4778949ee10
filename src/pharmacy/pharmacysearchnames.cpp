/*
 * Folds medicine names with Qt: stale rows are read, folded in memory and written back in one
 * transaction, and searches then compare against the SQL expression built here.
 */
#include "pharmacy/pharmacysearchnames.h"

#include "data/transactionguard.h"
#include "pharmacy/pharmacyschema.h"

#include <QList>
#include <QPair>
#include <QSqlQuery>

namespace Pharmacy::SearchNames {

QString fold(const QString& text)
{
    // Only the outer spaces go: " ÉCLAIR  Forte " becomes "éclair  forte".
    return text.trimmed().toCaseFolded();
}

bool refresh(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT n.item_id, i.name FROM medicine_search_names n JOIN items i ON i.id=n.item_id "
                               "WHERE n.stale<>0")))
        return false;
    QList<QPair<int, QString>> stale;
    while (q.next())
        stale.append({q.value(0).toInt(), q.value(1).toString()});
    // Ends the read before the same table is updated below.
    q.finish();
    // With nothing stale no transaction is opened, so a read-only connection also gets true here.
    if (stale.isEmpty())
        return true;
    TransactionGuard tx(db, QStringLiteral("ph_search_names"));
    if (!tx.isActive())
        return false;
    QSqlQuery write(db);
    if (!write.prepare(QStringLiteral("UPDATE medicine_search_names SET folded=?, stale=0 WHERE item_id=?")))
        return false;
    for (const auto& [itemId, name] : std::as_const(stale)) {
        write.addBindValue(fold(name));
        write.addBindValue(itemId);
        if (!write.exec())
            return false;
    }
    return tx.commit();
}

QString foldedNameSql(const QString& itemAlias, const QString& namesAlias)
{
    // A medicine without a joined row has a NULL stale, which fails the =0 test, so ELSE lowers
    // its name.
    return QStringLiteral("(CASE WHEN %2.stale=0 THEN %2.folded ELSE lower(%1.name) END)").arg(itemAlias, namesAlias);
}

} // namespace Pharmacy::SearchNames
