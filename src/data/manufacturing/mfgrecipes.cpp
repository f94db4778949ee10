#include "data/manufacturing/mfgrecipes.h"

#include "data/databasemanager.h"
#include "data/dataerrors.h"
#include "data/manufacturing/mfgscope.h"
#include "data/parties/recordnumbers.h"
#include "data/transactionguard.h"

#include <QSqlError>
#include <QSqlQuery>

namespace MfgRecipes {

bool remove(const QString& recipeCode, QString* err)
{
    if (MfgScope::writeBranch(QStringLiteral("delete"), err) <= 0)
        return false;
    const QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT EXISTS(SELECT 1 FROM mfg_recipes WHERE recipe_code=?), "
                             "EXISTS(SELECT 1 FROM mfg_productions WHERE recipe_code=?)"));
    q.addBindValue(recipeCode);
    q.addBindValue(recipeCode);
    if (!q.exec() || !q.next())
        return DataErrors::fail(err, q.lastError().text());
    if (!q.value(0).toBool())
        return DataErrors::fail(err, QStringLiteral("Recipe not found."));
    // Productions keep their recipe's code; the recipe stays while one names it.
    if (q.value(1).toBool())
        return DataErrors::fail(err, QStringLiteral("Recipe %1 is used by productions and cannot be deleted. Set it to "
                                                 "Inactive instead.")
                                      .arg(recipeCode));
    q.finish();
    TransactionGuard tx(db);
    if (!tx.isActive())
        return DataErrors::fail(err, tx.error());
    for (const char* sql : {"DELETE FROM mfg_recipe_items WHERE recipe_code=?",
                            "DELETE FROM mfg_recipe_outputs WHERE recipe_code=?",
                            "DELETE FROM mfg_recipes WHERE recipe_code=?"}) {
        q.prepare(QLatin1String(sql));
        q.addBindValue(recipeCode);
        if (!q.exec())
            return DataErrors::fail(err, q.lastError().text());
    }
    if (!RecordNumbers::retire(db, recipeCode))
        return DataErrors::fail(err, QStringLiteral("The deleted code could not be kept from being drawn again."));
    return tx.commit() || DataErrors::fail(err, tx.error());
}

} // namespace MfgRecipes
