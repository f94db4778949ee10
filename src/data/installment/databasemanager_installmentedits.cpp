// What may still change on a contract once it is in effect (phone, notes, due dates), and
// the removal of a Draft that never moved money. Both write in one transaction with their
// outbox rows; an information edit leaves an audit entry with the dates it moved.

#include "data/databasemanager.h"

#include "core/money.h"
#include "data/installment/installmentsql.h"
#include "data/settings/actingemployee.h"
#include "data/transactionguard.h"

#include <QSqlQuery>

// All dates are checked before the transaction opens, so one bad date refuses the whole edit,
// phone and notes included. Phone and notes are written on each call: a caller that wants to keep
// them passes the current values. An empty `dueDates` leaves the schedule as it is. A return
// before the commit leaves nothing changed.
bool DatabaseManager::updateInstallmentContractInfo(const QString& contractId, const QString& customerPhone,
                                                    const QString& notes, const QMap<int, QString>& dueDates,
                                                    QString* err)
{
    int branch = 0;
    if (!selectedBranchForWrite(&branch, err))
        return false;
    // Holds the contract as it was before the edit; the audit text further down compares the new
    // phone and notes with it.
    QVariantMap contract;
    if (!InstallmentSql::writableContract(*this, contractId, branch, &contract, err))
        return false;
    // The lists, warnings and figures compare due dates as yyyy-MM-dd text: any other form
    // would drop the installment from them or misplace it.
    QMap<int, QString> stored;
    // The map key is the installment's sequence number within the contract, not its schedule id.
    for (auto it = dueDates.cbegin(); it != dueDates.cend(); ++it) {
        const QString day = InstallmentSql::storedDueDate(it.value());
        if (day.isEmpty())
            return InstallmentSql::fail(*this, err, QStringLiteral("Installment %1 has no valid due date.").arg(it.key()));
        stored.insert(it.key(), day);
    }

    TransactionGuard tx(m_db, QStringLiteral("installment_contract_info"));
    if (!tx.isActive())
        return InstallmentSql::fail(*this, err, tx.error());
    QSqlQuery q(m_db);
    // A moved due date changes when the customer is late: the audit keeps what each date was.
    QStringList moved;
    // The old dates are read before the updates below overwrite them; afterwards the audit could
    // no longer tell what moved.
    q.prepare(QStringLiteral("SELECT due_date FROM installment_schedule WHERE contract_id=? AND sequence_no=? "
                             "AND branch_id=?"));
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        q.addBindValue(contractId);
        q.addBindValue(it.key());
        q.addBindValue(branch);
        if (!q.exec())
            return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, QStringLiteral("A schedule row could not be updated.")));
        // Only the date part is compared: a stored "2025-03-05 00:00:00" is cut to "2025-03-05"
        // and does not count as moved when the same day is given. A missing row gives an empty
        // text and is listed as moved, but its update below then touches no row and fails the
        // edit.
        const QString before = q.next() ? q.value(0).toString().left(10) : QString();
        q.finish();
        // Installment 3 going from 5 to 12 March 2025 is noted as "#3 2025-03-05 → 2025-03-12".
        // The map is sorted by key, so the notes follow the installment order.
        if (before != it.value())
            moved << QStringLiteral("#%1 %2 → %3").arg(it.key()).arg(before, it.value());
    }
    // For phone and notes the audit says only whether they changed; neither the old nor the new
    // text is kept there.
    const auto changedText = [](const QString& was, const QString& now) {
        return was == now ? QStringLiteral("unchanged") : QStringLiteral("changed");
    };
    const QString detail =
        QStringLiteral("Phone %1; notes %2; due dates: %3")
            .arg(changedText(contract.value(QStringLiteral("customer_phone")).toString(), customerPhone),
                 changedText(contract.value(QStringLiteral("notes")).toString(), notes),
                 moved.isEmpty() ? QStringLiteral("none moved") : moved.join(QStringLiteral(", ")));
    q.prepare(QStringLiteral("UPDATE installment_contracts SET customer_phone=?, notes=?, "
                             "updated_at=datetime('now','localtime') WHERE contract_id=? AND branch_id=?"));
    q.addBindValue(customerPhone);
    q.addBindValue(notes);
    q.addBindValue(contractId);
    q.addBindValue(branch);
    if (!q.exec())
        return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, QStringLiteral("Contract not found.")));
    q.prepare(QStringLiteral("UPDATE installment_schedule SET due_date=? WHERE contract_id=? AND sequence_no=? "
                             "AND branch_id=?"));
    for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
        q.addBindValue(it.value());
        q.addBindValue(contractId);
        q.addBindValue(it.key());
        q.addBindValue(branch);
        // SQLite counts a matched row even when the date written equals the old one, so an unmoved
        // installment still gives 1. A count of 0 means the contract has no such sequence number
        // in this branch, and the whole edit is refused.
        if (!q.exec() || q.numRowsAffected() != 1)
            return InstallmentSql::fail(*this, err,
                                        InstallmentSql::dbError(q, QStringLiteral("A schedule row could not be updated.")));
    }
    // The entry is written even when nothing differs; its detail then reads "Phone unchanged;
    // notes unchanged; due dates: none moved".
    q.prepare(QStringLiteral("INSERT INTO installment_audit_log (contract_id, action, detail, user_name, branch_id) "
                             "VALUES (?,?,?,?,?)"));
    q.addBindValue(contractId);
    q.addBindValue(QStringLiteral("Info Edit"));
    q.addBindValue(detail);
    q.addBindValue(ActingEmployee::name());
    q.addBindValue(branch);
    if (!q.exec())
        return InstallmentSql::fail(*this, err,
                                    InstallmentSql::dbError(q, QStringLiteral("Could not write contract audit entry.")));
    // Runs after the updates and before the commit: it is handed the contract's id and no new
    // values, and its records must stand or fall with the edit.
    QString queueError;
    if (!InstallmentSql::queueContractAndSchedule(*this, contractId, {}, branch, &queueError))
        return InstallmentSql::fail(*this, err, queueError);
    if (!tx.commit())
        return InstallmentSql::fail(*this, err, tx.error());
    return true;
}

// The refusals come first and write nothing. Inside the transaction the order matters: collect the
// schedule ids, delete the rows, queue the deletions, commit.
bool DatabaseManager::deleteInstallmentContract(const QString& contractId, QString* err)
{
    int branch = 0;
    if (!selectedBranchForWrite(&branch, err))
        return false;
    QVariantMap contract;
    if (!InstallmentSql::writableContract(*this, contractId, branch, &contract, err))
        return false;
    if (contract.value(QStringLiteral("status")).toString() != QLatin1String("Draft"))
        return InstallmentSql::fail(*this, err, QStringLiteral("Only Draft contracts without financial history can be deleted."));
    // The amount decides, not the posted flag: a Draft's down payment is money the customer
    // handed over, whether or not it reached an account yet.
    if (contract.value(QStringLiteral("down_payment")).toDouble() > Money::kTolerance)
        return InstallmentSql::fail(*this, err, QStringLiteral("A contract with a posted down payment cannot be deleted."));

    QSqlQuery q(m_db);
    // `sql` needs two placeholders, contract first and branch second. A failed query returns false
    // instead of a count, so an unreadable table is not taken for one without rows.
    const auto countOf = [&](const char* sql, int* n) {
        q.prepare(QLatin1String(sql));
        q.addBindValue(contractId);
        q.addBindValue(branch);
        if (!q.exec() || !q.next())
            return false;
        *n = q.value(0).toInt();
        q.finish();
        return true;
    };
    int payments = 0;
    // The status is not filtered, so a reversed collection counts too: a contract whose only
    // payment was reversed gives 1 and stays.
    if (!countOf("SELECT COUNT(*) FROM installment_payments WHERE contract_id=? AND branch_id=?", &payments))
        return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, QStringLiteral("Contract not found.")));
    if (payments > 0)
        return InstallmentSql::fail(*this, err, QStringLiteral("A contract with collections cannot be deleted."));
    // Soft-deleted agreements count too: their history names the contract.
    int agreements = 0;
    if (!countOf("SELECT COUNT(*) FROM installment_agreements WHERE contract_id=? AND branch_id=?", &agreements))
        return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, QStringLiteral("Contract not found.")));
    if (agreements > 0)
        return InstallmentSql::fail(*this, err, QStringLiteral("A contract with an agreement cannot be deleted."));

    TransactionGuard tx(m_db, QStringLiteral("installment_contract_delete"));
    if (!tx.isActive())
        return InstallmentSql::fail(*this, err, tx.error());
    // Collected before the delete, because the sync deletions need these ids and the rows that
    // hold them are about to go.
    QStringList scheduleIds;
    q.prepare(QStringLiteral("SELECT schedule_id FROM installment_schedule WHERE contract_id=? AND branch_id=?"));
    q.addBindValue(contractId);
    q.addBindValue(branch);
    if (!q.exec())
        return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, QStringLiteral("Contract not found.")));
    while (q.next()) {
        // A row with a blank id cannot be named in a sync record, so it is left out of the list;
        // the delete below still removes it by contract and branch.
        if (!q.value(0).toString().isEmpty())
            scheduleIds << q.value(0).toString();
    }
    // Installments go before the contract they belong to. The number of rows is not checked, since
    // a contract without a schedule may be deleted as well.
    q.prepare(QStringLiteral("DELETE FROM installment_schedule WHERE contract_id=? AND branch_id=?"));
    q.addBindValue(contractId);
    q.addBindValue(branch);
    if (!q.exec())
        return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, QStringLiteral("The contract could not be deleted.")));
    q.prepare(QStringLiteral("DELETE FROM installment_contracts WHERE contract_id=? AND branch_id=?"));
    q.addBindValue(contractId);
    q.addBindValue(branch);
    // Exactly one contract must go. If none matches any more, the schedule rows deleted just above
    // come back with the rollback.
    if (!q.exec() || q.numRowsAffected() != 1)
        return InstallmentSql::fail(*this, err, InstallmentSql::dbError(q, QStringLiteral("The contract could not be deleted.")));

    // The schedule rows go out as deletes too, or other devices would keep them with no
    // contract above them.
    const QString failed = QStringLiteral("The deletion could not be queued for sync; nothing was deleted.");
    QString queueError;
    // The payload is built from the ids at hand because the contract row is already gone. If
    // either step is refused, the return before the commit undoes both deletes, which is what lets
    // the message say that nothing was deleted.
    if (!InstallmentSql::queue(*this, InstallmentSql::contractType(), contractId, QStringLiteral("delete"),
                               {{QStringLiteral("contract_id"), contractId}, {QStringLiteral("branch_id"), branch}})
        || !InstallmentSql::queueSchedule(*this, contractId, scheduleIds, branch, &queueError))
        return InstallmentSql::fail(*this, err, failed);
    // Success is reported only after the commit, which can still fail when each statement before
    // it went through.
    if (!tx.commit())
        return InstallmentSql::fail(*this, err, tx.error());
    return true;
}
