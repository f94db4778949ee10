/*
 * Lists the serial numbers of a product in the current branch and corrects one that was mistyped.
 * Both methods work on a single branch the user may access and refuse the All Branches mode. A
 * correction finds the unit's row, checks that the new number is free, then updates the row and
 * queues the product's sync record in one transaction.
 */
#include "data/databasemanager.h"
#include "data/transactionguard.h"

#include "data/branches/branchcontext.h"
#include "data/dataerrors.h"
#include "data/stock/serialregister.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

using DataErrors::fail;

} // namespace

QList<QVariantMap> DatabaseManager::getItemSerials(int itemId)
{
    QList<QVariantMap> rows;
    const int branch = currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    // A refused branch, a failed query and a product without serials all come back as the same
    // empty list.
    if (itemId < 1 || branch < 1 || ctx.isAllBranches() || !ctx.canAccessBranch(branch))
        return rows;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT id, item_id, serial_no, status, purchase_date, purchase_cost, ref_note, sold_at, "
                             "created_at FROM item_serials WHERE item_id=? AND branch_id=? ORDER BY id"));
    q.addBindValue(itemId);
    q.addBindValue(branch);
    if (!q.exec())
        return rows;
    // The column names become the keys of each row, so a column added to the SELECT reaches the
    // callers without further code.
    const QSqlRecord record = q.record();
    while (q.next()) {
        QVariantMap row;
        for (int i = 0; i < record.count(); ++i)
            row.insert(record.fieldName(i), q.value(i));
        rows << row;
    }
    return rows;
}

// Corrects a mistyped number of a unit still on hand. The row and its outbox record commit
// together: a correction that cannot be queued is not kept.
bool DatabaseManager::updateItemSerial(int itemId, const QString& oldSerialNo, const QString& newSerialNo,
                                       QString* err)
{
    const int branch = currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    if (branch < 1 || ctx.isAllBranches() || !ctx.canAccessBranch(branch) || !isItemAssignedToBranch(itemId, branch))
        return fail(err, QStringLiteral("Serial changes require an assigned product in the authorized current branch."));
    const QString oldNo = oldSerialNo.trimmed();
    const QString newNo = newSerialNo.trimmed();
    if (oldNo.isEmpty() || newNo.isEmpty())
        return fail(err, QStringLiteral("Serial number is required."));
    if (const QString refusal = SerialRegister::separatorRefusal(newNo); !refusal.isEmpty())
        return fail(err, refusal);
    // Numbers that differ only in letter case count as equal, so nothing is written or queued:
    // "sn-1" to "SN-1" returns true and the stored text stays.
    if (oldNo.compare(newNo, Qt::CaseInsensitive) == 0)
        return true;

    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT id, status FROM item_serials WHERE item_id=? AND serial_no=? AND branch_id=? "
                             "LIMIT 1"));
    q.addBindValue(itemId);
    q.addBindValue(oldNo);
    q.addBindValue(branch);
    if (!q.exec() || !q.next())
        return fail(err, QStringLiteral("Serial number was not found for this product."));
    const qlonglong rowId = q.value(0).toLongLong();
    if (q.value(1).toString() != QLatin1String("In Stock"))
        return fail(err, QStringLiteral("Only In Stock serial numbers can be corrected."));

    // A number in another letter case is the same number.
    q.prepare(QStringLiteral("SELECT 1 FROM item_serials WHERE serial_no=? COLLATE NOCASE AND +item_id=? AND id<>? "
                             "LIMIT 1"));
    // The unary plus in +item_id keeps SQLite from using an index on that column for this term.
    // id<>? leaves out the row being corrected. There is no branch condition, so a unit of this
    // product in another branch blocks the number as well.
    q.addBindValue(newNo);
    q.addBindValue(itemId);
    q.addBindValue(rowId);
    if (q.exec() && q.next())
        return fail(err, QStringLiteral("That serial number is already recorded for this product."));

    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, tx.error());
    // Status and branch are tested again because the row was read before the transaction began: a
    // unit sold or moved since then matches nothing and the correction is refused.
    q.prepare(QStringLiteral("UPDATE item_serials SET serial_no=? WHERE id=? AND item_id=? AND status='In Stock' "
                             "AND branch_id=?"));
    q.addBindValue(newNo);
    q.addBindValue(rowId);
    q.addBindValue(itemId);
    q.addBindValue(branch);
    if (!q.exec() || q.numRowsAffected() < 1) {
        // An update that matches no row is not an SQL error, so the text is blank and the general
        // message is used.
        const QString text = q.lastError().text();
        return fail(err, text.trimmed().isEmpty() ? QStringLiteral("Could not update serial number.") : text);
    }
    // The product's record carries its serial numbers: without it the other devices would
    // keep the old number for good.
    if (!queueItemSyncRecord(itemId, QStringLiteral("update"), QString()) && !isRemoteSyncInProgress())
        return fail(err, tx.error().isEmpty()
                             ? QStringLiteral("The change could not be queued for sync: the product's record could "
                                              "not be read.")
                             : tx.error());
    // Reached without a queued record only while a remote sync is in progress; otherwise a failed
    // queuing has already returned.
    if (!tx.commit())
        return fail(err, tx.error());
    return true;
}
