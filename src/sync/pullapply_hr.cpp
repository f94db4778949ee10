// Pulled HR and installment records. HR rows travel under ids every device derives from the
// row's natural key; the parent payroll of a payroll item or salary history row is looked up
// again here by its employee and month, because the sender's payroll row id names another
// row (or none) on this device. Installment rows carry their own ids.

#include "core/recordrights.h"
#include "data/databasemanager.h"
#include "data/hr/hrsyncid.h"
#include "data/installment/installmentfigures.h"
#include "data/settings/permissioncheck.h"
#include "sync/hrtombstones.h"
#include "sync/pullapply_support.h"
#include "sync/syncsupport.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>

namespace PullApply {

namespace {

const QString kFirestoreId = QStringLiteral("firestore_id");

// Puts into `column` the row of `table` here whose sync id the pulled row carries under
// `ref`, in place of the sender's own row number, which names another row here (or none);
// nothing while that row is not here.
void nameLocalRow(QVariantMap& row, const char* column, const char* ref, const char* table)
{
    row.remove(QLatin1String(column));
    const QString identity = text(row, ref);
    const int local = identity.isEmpty()
        ? 0
        : scalar(QStringLiteral("SELECT id FROM %1 WHERE firestore_id=? LIMIT 1").arg(QLatin1String(table)), {identity})
              .toInt();
    if (local > 0)
        row.insert(QLatin1String(column), local);
}

// Gives the local row that records the same thing as the pulled one the pulled identity, so
// the write updates it instead of adding a second row.
void adoptLocalRow(const QString& table, const QVariantMap& row, const QString& canonical)
{
    const QString employee = text(row, "employee_id");
    const int branch = row.value(QStringLiteral("branch_id")).toInt();
    if (branch <= 0)
        return;
    const QString differs = QStringLiteral("(firestore_id IS NULL OR firestore_id<>?)");
    if (table == QLatin1String("hr_attendance"))
        run(QStringLiteral("UPDATE hr_attendance SET firestore_id=? WHERE employee_id=? AND branch_id=? "
                           "AND substr(attendance_date,1,10)=? AND %1")
                .arg(differs),
            {canonical, employee, branch, row.value(QStringLiteral("attendance_date")).toString().left(10), canonical});
    else if (table == QLatin1String("hr_payroll") || table == QLatin1String("hr_salary_history"))
        run(QStringLiteral("UPDATE %1 SET firestore_id=? WHERE employee_id=? AND month=? AND branch_id=? AND %2")
                .arg(table, differs),
            {canonical, employee, row.value(QStringLiteral("month")).toString(), branch, canonical});
    else if (table == QLatin1String("hr_leaves"))
        run(QStringLiteral("UPDATE hr_leaves SET firestore_id=? WHERE employee_id=? AND from_date=? AND to_date=? "
                           "AND branch_id=? AND %1")
                .arg(differs),
            {canonical, employee, row.value(QStringLiteral("from_date")).toString(),
             row.value(QStringLiteral("to_date")).toString(), branch, canonical});
}

QVariant localPayroll(const QString& employee, const QString& month, int branch)
{
    return scalar(QStringLiteral("SELECT id FROM hr_payroll WHERE employee_id=? AND month=? AND branch_id=? LIMIT 1"),
                  {employee, month, branch});
}

bool tombstoned(const QString& collection, const QString& id)
{
    return HrTombstones::set().contains(HrTombstones::key(collection, id));
}

// A record whose sync id was deleted here stays deleted unless the copy is of another making
// (generated or recorded again since): that one is a record of its own, and the deletion of
// the one before no longer stands in its way.
bool deletedHere(const QString& collection, const QString& id, const QVariantMap& row)
{
    const QString key = HrTombstones::key(collection, id);
    if (!HrTombstones::set().contains(key))
        return false;
    if (HrTombstones::swallows(key, row.value(QStringLiteral("made_uid")).toString()))
        return true;
    HrTombstones::forget(db(), key);
    return false;
}

// The contracts whose figures a pull put right, to send again once it is over.
struct RederivedContract
{
    int branch = 0;
    bool byRecord = false;  // a payment record moved them
    int statedRecords = -1; // the records the copies pulled counted, the most of them
};

QHash<QString, RederivedContract>& rederivedContracts()
{
    static QHash<QString, RederivedContract> contracts;
    return contracts;
}

// How many contracts queueRederivedInstallments() sent again since this was last asked.
int& rederivedCopiesQueued()
{
    static int count = 0;
    return count;
}

void noteRederived(const QString& contract, int branch, int statedRecords)
{
    RederivedContract& c = rederivedContracts()[contract];
    c.branch = branch;
    if (statedRecords < 0)
        c.byRecord = true;
    else
        c.statedRecords = std::max(c.statedRecords, statedRecords);
}

} // namespace

RowResult applyHr(RowContext& ctx)
{
    QVariantMap row = ctx.row;
    const QString type = ctx.typeKey;
    QString recordId = text(row, "firestore_id");
    const QString employee = text(row, "employee_id");
    const int branch = row.value(QStringLiteral("branch_id")).toInt();

    if (!employee.isEmpty() && type != QLatin1String("hr_employees") && tombstoned(QStringLiteral("hr_employees"), employee))
        return RowResult::PassedOver;
    if (type == QLatin1String("hr_attendance") || type == QLatin1String("hr_payroll")
        || type == QLatin1String("hr_salary_history") || type == QLatin1String("hr_leaves")) {
        const QString canonical = HrSync::idFor(type, row);
        if (!canonical.isEmpty()) {
            row.insert(kFirestoreId, canonical);
            recordId = canonical;
            adoptLocalRow(type, row, canonical);
        }
    }
    if (!recordId.isEmpty() && deletedHere(type, recordId, row))
        return RowResult::PassedOver;
    if (type == QLatin1String("hr_payroll")
        && text(row, "payment_status").compare(QLatin1String("Paid"), Qt::CaseInsensitive) != 0) {
        const QString stored = scalar(QStringLiteral("SELECT payment_status FROM hr_payroll WHERE employee_id=? "
                                                     "AND month=? AND branch_id=? LIMIT 1"),
                                      {employee, text(row, "month"), branch})
                                   .toString();
        if (stored.compare(QLatin1String("Paid"), Qt::CaseInsensitive) == 0)
            return RowResult::PassedOver;
    }

    QString table = type;
    QString identity = kFirestoreId;
    const auto fallback = [&](const QString& value) {
        if (recordId.isEmpty() && !value.isEmpty()) {
            recordId = value;
            row.insert(kFirestoreId, value);
        }
    };
    if (type == QLatin1String("hr_employees")) {
        identity = QStringLiteral("employee_id");
        recordId = employee;
    } else if (type == QLatin1String("hr_employee_branches")) {
        identity = QStringLiteral("assignment_id");
        recordId = text(row, "assignment_id");
    } else if (type == QLatin1String("hr_attendance")) {
        if (!employee.isEmpty() && !text(row, "attendance_date").isEmpty())
            fallback(employee + QLatin1Char('_') + text(row, "attendance_date"));
    } else if (type == QLatin1String("hr_payroll") || type == QLatin1String("hr_salary_history")) {
        if (!employee.isEmpty() && !text(row, "month").isEmpty())
            fallback(employee + QLatin1Char('_') + text(row, "month"));
    } else if (type == QLatin1String("hr_holidays") || type == QLatin1String("hr_holiday")) {
        table = QStringLiteral("hr_holidays");
        fallback(text(row, "holiday_date"));
    } else if (type == QLatin1String("hr_leaves") || type == QLatin1String("hr_leave")) {
        table = QStringLiteral("hr_leaves");
        if (!employee.isEmpty() && !text(row, "from_date").isEmpty())
            fallback(employee + QLatin1Char('_') + text(row, "from_date") + QLatin1Char('_') + text(row, "to_date"));
    }
    // Salary components and advances, and a payroll item, only travel under a sync id: the
    // sender's own row id names another row here.
    if (type == QLatin1String("hr_salary_advances")) {
        // The account it was paid from, by the account's identity. Unknown here yet, the row
        // keeps what it holds; its deletion then finds the account through the advance's
        // posting.
        nameLocalRow(row, "payment_account_id", "payment_account_ref", "accounts");
    }

    if (type == QLatin1String("hr_payroll_items")) {
        const QString canonical = HrSync::idFor(type, row);
        if (!canonical.isEmpty()) {
            row.insert(kFirestoreId, canonical);
            recordId = canonical;
            if (deletedHere(QStringLiteral("hr_payroll_items"), canonical, row))
                return RowResult::PassedOver;
        }
        const QString payrollEmployee = text(row, "payroll_employee_id");
        const QString payrollMonth = text(row, "payroll_month");
        const QVariant parent = payrollEmployee.isEmpty() || payrollMonth.isEmpty()
            ? QVariant()
            : localPayroll(payrollEmployee, payrollMonth, branch);
        if (!parent.isValid()) {
            qWarning().noquote() << "[HR SYNC] Skipping payroll item because its parent could not be resolved; employee="
                                 << payrollEmployee << "month=" << payrollMonth << "remote payroll_id="
                                 << row.value(QStringLiteral("payroll_id")).toString();
            ctx.syncError = QStringLiteral("HR payroll item %1 is waiting for its payroll (%2, %3) to arrive; will retry.")
                                .arg(recordId, payrollEmployee, payrollMonth);
            return RowResult::NotApplied;
        }
        row.insert(QStringLiteral("payroll_id"), parent.toInt());
        // The item of the same component in the same payroll is the same line, whatever its
        // amount was when its id was made. An advance line is that of its advance: a slip
        // recovering two advances holds two lines of one name, and the second must not take
        // the first one's place (a sender that names no advance is matched by name alone).
        const QString recovers = text(row, "advance_uid");
        if (!recordId.isEmpty())
            run(QStringLiteral("UPDATE hr_payroll_items SET firestore_id=? WHERE payroll_id=? AND component_type=? "
                               "AND component_name=? AND (firestore_id IS NULL OR firestore_id<>?) "
                               "AND (? = '' OR COALESCE(advance_uid,'') = ?) "
                               "AND NOT EXISTS (SELECT 1 FROM hr_payroll_items WHERE firestore_id=?)"),
                {recordId, parent.toInt(), row.value(QStringLiteral("component_type")).toString(),
                 row.value(QStringLiteral("component_name")).toString(), recordId, recovers, recovers, recordId});
        // A component is known here by its own sync id: an advance line names the advance
        // here it recovers, or none until that arrives (its arrival names it then).
        nameLocalRow(row, "component_id", "advance_uid", "hr_salary_advances");
    } else if (type == QLatin1String("hr_salary_history")) {
        const QString payrollEmployee = row.value(QStringLiteral("payroll_employee_id")).toString();
        const QVariant parent = payrollEmployee.isEmpty()
            ? QVariant()
            : localPayroll(payrollEmployee, row.value(QStringLiteral("payroll_month")).toString(), branch);
        if (parent.isValid())
            row.insert(QStringLiteral("payroll_id"), parent.toInt());
        else
            row.remove(QStringLiteral("payroll_id"));
    }

    if (recordId.isEmpty()) {
        if (type == QLatin1String("hr_employees") || type == QLatin1String("hr_employee_branches"))
            return RowResult::PassedOver;
        ctx.syncError = QStringLiteral("A pulled %1 record carries no sync identity; it cannot be matched on this device.")
                            .arg(table);
        return RowResult::NotApplied;
    }
    if (upsert(table, identity, recordId, row, &ctx.rowError)) {
        // The slips' lines that recover this advance and came before it name it now.
        if (type == QLatin1String("hr_salary_advances")
            && !run(QStringLiteral("UPDATE hr_payroll_items SET component_id = (SELECT id FROM hr_salary_advances WHERE "
                                   "firestore_id=? LIMIT 1) WHERE advance_uid=? AND COALESCE(component_id,0) = 0"),
                    {recordId, recordId}, &ctx.rowError)) {
            ctx.syncError = QStringLiteral("%1 could not be applied locally.").arg(table);
            return RowResult::NotApplied;
        }
        return RowResult::Applied;
    }
    ctx.syncError = QStringLiteral("%1 could not be applied locally.").arg(table);
    return RowResult::NotApplied;
}

RowResult applyInstallment(RowContext& ctx)
{
    const QString type = ctx.typeKey;
    struct Kind
    {
        const char* table;
        const char* identity;
        const char* label;
    };
    static const Kind kinds[] = {
        {"installment_contracts", "contract_id", "contract"},
        {"installment_agreements", "agreement_id", "agreement"},
        {"installment_agreement_guarantors", "guarantor_id", "guarantor"},
        {"installment_schedule", "schedule_id", "schedule"},
        {"installment_payments", "payment_id", "payment"},
        {"installment_payment_allocations", "allocation_id", "allocation"},
    };
    const Kind* kind = nullptr;
    for (const Kind& k : kinds) {
        const QString table = QLatin1String(k.table);
        if (type == table || (table.endsWith(QLatin1Char('s')) && type == table.left(table.size() - 1))) {
            kind = &k;
            break;
        }
    }
    if (!kind)
        return RowResult::NotApplied;
    const QString table = QLatin1String(kind->table);
    const QString identity = text(ctx.row, kind->identity);
    if (identity.isEmpty())
        return RowResult::Applied;
    const auto failed = [&] {
        ctx.syncError = QStringLiteral("Installment %1 could not be synchronized: %2")
                            .arg(QLatin1String(kind->label), ctx.rowError);
        return RowResult::NotApplied;
    };
    const int branch = ctx.row.value(QStringLiteral("branch_id")).toInt();
    if (table == QLatin1String("installment_agreements")) {
        QString error;
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT agreement_id FROM installment_agreements WHERE contract_id=? AND branch_id=? "
                                 "AND agreement_id<>? LIMIT 1"));
        q.addBindValue(text(ctx.row, "contract_id"));
        q.addBindValue(branch);
        q.addBindValue(identity);
        if (!q.exec()) {
            ctx.rowError = q.lastError().text();
            return failed();
        }
        if (q.next()) {
            ctx.rowError = QStringLiteral("A different agreement already exists for this branch and contract; sync "
                                          "conflict rejected.");
            return failed();
        }
    } else if (table == QLatin1String("installment_agreement_guarantors")) {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT guarantor_id FROM installment_agreement_guarantors WHERE agreement_id=? "
                                 "AND guarantor_type=? AND branch_id=? AND guarantor_id<>? LIMIT 1"));
        q.addBindValue(ctx.row.value(QStringLiteral("agreement_id")).toString());
        q.addBindValue(ctx.row.value(QStringLiteral("guarantor_type")).toInt());
        q.addBindValue(branch);
        q.addBindValue(identity);
        if (!q.exec()) {
            ctx.rowError = q.lastError().text();
            return failed();
        }
        if (q.next()) {
            ctx.rowError = QStringLiteral("A different guarantor already occupies this agreement slot; sync conflict "
                                          "rejected.");
            return failed();
        }
    }
    QVariantMap row = ctx.row;
    if (table == QLatin1String("installment_payments")) {
        // The account it was collected into, by the account's identity: the sender's own
        // number names another account here (or none). Unknown here yet, the row keeps what
        // it holds; its reversal then finds the account through the collection's posting.
        row.remove(QStringLiteral("account_id"));
        const QString account = text(row, "account_ref");
        const int local = account.isEmpty()
            ? 0
            : scalar(QStringLiteral("SELECT id FROM accounts WHERE firestore_id=? LIMIT 1"), {account}).toInt();
        if (local > 0)
            row.insert(QStringLiteral("account_id"), local);
    }
    if (!upsert(table, QLatin1String(kind->identity), identity, row, &ctx.rowError))
        return failed();
    // The contract's paid amount and outstanding, and what each installment received, are
    // what its payment records here add up to, never the figures of the last copy pulled.
    QString contract;
    if (table == QLatin1String("installment_contracts"))
        contract = identity;
    else if (table == QLatin1String("installment_schedule") || table == QLatin1String("installment_payments"))
        contract = text(ctx.row, "contract_id");
    else if (table == QLatin1String("installment_payment_allocations"))
        contract = scalar(QStringLiteral("SELECT contract_id FROM installment_payments WHERE payment_id=? LIMIT 1"),
                          {text(ctx.row, "payment_id")})
                       .toString();
    if (!contract.isEmpty()) {
        const int contractBranch =
            scalar(QStringLiteral("SELECT branch_id FROM installment_contracts WHERE contract_id=? LIMIT 1"), {contract})
                .toInt();
        bool changed = false;
        if (contractBranch > 0
            && !InstallmentFigures::rederive(db(), contract, contractBranch, &ctx.rowError, &changed))
            return failed();
        // A copy that states other figures than the records here make, or a record that moved
        // them: the server's copies are sent again after the pull.
        if (changed) {
            const bool copy = table == QLatin1String("installment_contracts")
                              || table == QLatin1String("installment_schedule");
            noteRederived(contract, contractBranch,
                          copy ? ctx.row.value(QLatin1String(InstallmentFigures::kRecordCountKey)).toInt() : -1);
        }
    }
    return RowResult::Applied;
}

namespace {

// The copies go out as changes of the contract the server holds: a device whose role may not
// change contracts (a viewer) leaves them to a device that may.
bool maySendContractCopies(const QString& contractId)
{
    RecordRights::RecordWrite copy;
    copy.recordType = QStringLiteral("installment_contracts");
    copy.recordId = contractId;
    copy.exists = true;
    copy.written = {{QStringLiteral("contract_id"), contractId}};
    return PermissionCheck::maySend(copy);
}

} // namespace

int queueRederivedInstallments()
{
    QHash<QString, RederivedContract> noted;
    noted.swap(rederivedContracts());
    DatabaseManager& dm = DatabaseManager::instance();
    if (noted.isEmpty() || dm.isRemoteSyncInProgress())
        return 0;
    int queued = 0;
    for (auto it = noted.cbegin(); it != noted.cend(); ++it) {
        const RederivedContract& c = it.value();
        // A device that holds fewer of the contract's records than the copy it pulled never
        // sends its figures back over that copy's: it waits for the records instead.
        if (!c.byRecord && InstallmentFigures::recordCount(db(), it.key(), c.branch) <= c.statedRecords)
            continue;
        const SyncSupport::InBranch branch(c.branch);
        if (dm.currentBranchId() != c.branch || !maySendContractCopies(it.key()))
            continue;
        QString error;
        if (InstallmentFigures::queueCopies(it.key(), c.branch, &error))
            ++queued;
        else
            qWarning().noquote() << "[SYNC] the installment contract" << it.key() << "could not be sent again:" << error;
    }
    rederivedCopiesQueued() += queued;
    return queued;
}

int takeQueuedInstallmentCount()
{
    const int count = rederivedCopiesQueued();
    rederivedCopiesQueued() = 0;
    return count;
}

} // namespace PullApply
