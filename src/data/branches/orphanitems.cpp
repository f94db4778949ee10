#include "data/branches/orphanitems.h"

#include "data/schema/triggermarks.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <algorithm>

namespace OrphanItems {

std::optional<Pass> begin(QSqlDatabase& db)
{
    Pass pass;
    int live = 0;
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT id FROM branches WHERE deleted_at IS NULL OR deleted_at=''")))
            return std::nullopt;
        while (q.next()) {
            ++live;
            pass.branchId = q.value(0).toInt();
        }
    }
    if (live != 1 || pass.branchId <= 0)
        return std::nullopt;
    QSqlQuery q(db);
    pass.tracked =
        q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS item_assignment_losses (item_id INTEGER PRIMARY KEY)"))
        && TriggerMarks::dropStale(db, QStringLiteral("trg_item_assignment_lost"))
        && q.exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_item_assignment_lost AFTER DELETE ON item_branches BEGIN ")
                  + TriggerMarks::insertOnce(QStringLiteral("item_assignment_losses (item_id)"),
                                             QStringLiteral("VALUES (OLD.item_id)"))
                  + QStringLiteral(" END"));
    if (pass.tracked && q.exec(QStringLiteral("SELECT value FROM settings WHERE key='orphan_items_checked_id'"))
        && q.next())
        pass.at = q.value(0).toLongLong();
    pass.top = q.exec(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM items")) && q.next() ? q.value(0).toLongLong()
                                                                                           : -1;
    // Without the losses kept, every product is looked at.
    if (!pass.tracked)
        pass.at = -1;
    return pass;
}

namespace {

bool assignWhere(QSqlDatabase& db, int branchId, const QString& where, const QVariantList& binds)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
                  "INSERT OR IGNORE INTO item_branches (item_id, branch_id, purchase_price, sale_price, wholesale_price) "
                  "SELECT i.id, ?, i.purchase_price, i.sale_price, i.wholesale_price FROM items i WHERE (%1) AND "
                  "NOT EXISTS (SELECT 1 FROM item_branches ib WHERE ib.item_id=i.id)")
                  .arg(where));
    q.addBindValue(branchId);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (q.exec())
        return true;
    qWarning() << "adoptOrphanRowsIfSingleBranch: item assignment failed:" << q.lastError().text();
    return false;
}

bool markCheckedUpTo(QSqlDatabase& db, qint64 id)
{
    QSqlQuery mark(db);
    mark.prepare(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('orphan_items_checked_id', ?)"));
    mark.addBindValue(QString::number(id));
    return mark.exec();
}

} // namespace

int step(QSqlDatabase& db, Pass& pass, qint64 ids)
{
    if (!pass.tracked) {
        // A file that cannot keep the losses is looked at whole each time.
        return assignWhere(db, pass.branchId, QStringLiteral("1"), {}) ? 0 : -1;
    }
    if (!pass.lossesDone) {
        // The products whose assignment was removed, noted by the trigger since the last
        // pass; a few at most. What this transaction gives is no longer a loss.
        if (!assignWhere(db, pass.branchId, QStringLiteral("i.id IN (SELECT item_id FROM item_assignment_losses)"), {}))
            return -1;
        // Emptied only when it holds any: clearing an empty table still writes its page.
        QSqlQuery clear(db);
        if (!clear.exec(QStringLiteral("SELECT EXISTS (SELECT 1 FROM item_assignment_losses)")) || !clear.next())
            return -1;
        const bool any = clear.value(0).toBool();
        clear.finish();
        if (any && !clear.exec(QStringLiteral("DELETE FROM item_assignment_losses")))
            return -1;
        pass.lossesDone = true;
    }
    if (pass.top < 0 || pass.at >= pass.top)
        return 0;
    const qint64 upTo = ids > 0 ? std::min(pass.top, pass.at + ids) : pass.top;
    if (!assignWhere(db, pass.branchId, QStringLiteral("i.id>? AND i.id<=?"), {pass.at, upTo}))
        return -1;
    // The mark moves with each range, so a pass cut short goes on where it stopped.
    if (!markCheckedUpTo(db, upTo))
        return -1;
    pass.at = upTo;
    return pass.at >= pass.top ? 0 : 1;
}

} // namespace OrphanItems
