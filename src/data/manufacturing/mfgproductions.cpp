#include "data/manufacturing/mfgproductions.h"

#include "data/databasemanager.h"
#include "data/dataerrors.h"
#include "data/manufacturing/mfgscope.h"
#include "data/parties/recordnumbers.h"
#include "data/transactionguard.h"

#include <QSqlError>
#include <QSqlQuery>

namespace MfgProductions {

bool remove(int id, QString* err)
{
    const int branchId = MfgScope::writeBranch(QStringLiteral("delete"), err);
    if (branchId <= 0)
        return false;
    const QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(status,''), COALESCE(production_no,'') FROM mfg_productions "
                             "WHERE id=? AND branch_id=?"));
    q.addBindValue(id);
    q.addBindValue(branchId);
    if (!q.exec() || !q.next())
        return DataErrors::fail(err, QStringLiteral("Production not found."));
    if (q.value(0).toString().trimmed().compare(QLatin1String("Completed"), Qt::CaseInsensitive) == 0)
        return DataErrors::fail(err, QStringLiteral("Completed production cannot be deleted. Reverse first."));
    const QString number = q.value(1).toString();
    q.finish();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    // The lines have no branch of their own: they go with a header of this branch only.
    for (const char* sql : {"DELETE FROM mfg_production_materials WHERE production_id=?",
                            "DELETE FROM mfg_production_outputs WHERE production_id=?"}) {
        q.prepare(QLatin1String(sql));
        q.addBindValue(id);
        if (!q.exec())
            return DataErrors::fail(err, q.lastError().text());
    }
    q.prepare(QStringLiteral("DELETE FROM mfg_productions WHERE id=? AND branch_id=?"));
    q.addBindValue(id);
    q.addBindValue(branchId);
    if (!q.exec())
        return DataErrors::fail(err, q.lastError().text());
    if (!number.isEmpty() && !RecordNumbers::retire(db, number))
        return DataErrors::fail(err, QStringLiteral("The deleted number could not be kept from being drawn again."));
    return tx.commit() || DataErrors::fail(err, tx.error());
}

} // namespace MfgProductions
