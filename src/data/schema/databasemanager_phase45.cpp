// Phase 4/5 of the branch schema: the HR and installment tables become branch-aware.
// It creates the employee-to-branch assignment table, gives fifteen tables a branch
// column with an index, adds the approval, reversal and idempotency columns, makes the
// payroll key branch-scoped and enforces unique HR sync identities. Existing rows keep
// branch 0 here; their ownership is settled by the branch ownership steps.

#include "data/databasemanager.h"
#include "data/schema/versionedphase.h"

#include <QDebug>

namespace {

// Runs the branch migration of the HR and installment tables step by step instead of through
// runOnce, because it has a second mode: repairing a file whose marker is set but whose tables are
// not there. The marker and two probes choose between returning at once, a first migration and a
// repair. Both modes then take the same path of table, columns, keys, indexes, marker and commit.
// They differ in failure: a first migration returns false, while a repair logs the error and
// returns true.
constexpr char kPhase45Marker[] = "phase45_branch_schema_version";

constexpr VersionedPhase::Messages kPhase45Messages = {
    "Could not read Phase 4/5 schema version: %1",
    "Verified backup is required before the Phase 4/5 schema migration: %1",
    "Could not start Phase 4/5 schema migration: %1",
    "Could not record Phase 4/5 schema version: %1",
    "Could not commit Phase 4/5 schema migration: %1",
};

// An employee may work in several branches but has one assignment in each, and department,
// designation and salary are kept per assignment. Both halves of that key are NOT NULL, so no row
// escapes it. The updated_at default applies on insert only, so an update has to set the column
// itself.
constexpr char kCreateAssignments[] =
    "CREATE TABLE IF NOT EXISTS hr_employee_branches ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "assignment_id TEXT NOT NULL UNIQUE,"
    "employee_id TEXT NOT NULL,"
    "branch_id INTEGER NOT NULL DEFAULT 0,"
    "department TEXT,"
    "designation TEXT,"
    "joining_date TEXT,"
    "salary REAL NOT NULL DEFAULT 0,"
    "status TEXT NOT NULL DEFAULT 'Active',"
    "created_at TEXT DEFAULT (datetime('now','localtime')),"
    "updated_at TEXT DEFAULT (datetime('now','localtime')),"
    "UNIQUE(employee_id, branch_id),"
    "FOREIGN KEY(employee_id) REFERENCES hr_employees(employee_id))";

// This list is used twice, first to add the branch column and later to build one index per table,
// so a table added here gets both. The assignment table is in it too, which covers a file where
// that table exists without the column.
constexpr const char* kPhase45BranchTables[] = {
    "hr_employee_branches",   "hr_attendance",
    "hr_payroll",             "hr_salary_components",
    "hr_salary_advances",     "hr_payroll_items",
    "hr_salary_history",      "hr_leaves",
    "installment_contracts",  "installment_schedule",
    "installment_payments",   "installment_payment_allocations",
    "installment_audit_log",  "installment_agreements",
    "installment_agreement_guarantors",
};

constexpr VersionedPhase::Column kPhase45AdditiveColumns[] = {
    {"hr_leaves", "status TEXT NOT NULL DEFAULT 'Pending'"},
    {"hr_leaves", "approved_by TEXT"},
    {"hr_leaves", "approved_at TEXT"},
    {"hr_payroll", "payment_reversed_at TEXT"},
    {"hr_payroll", "payment_reversal_reference TEXT"},
    {"hr_salary_advances", "account_id INTEGER DEFAULT 0"},
    {"hr_salary_advances", "payment_method TEXT DEFAULT 'Cash'"},
    {"hr_salary_advances", "payment_reference TEXT"},
    {"hr_salary_advances", "disbursement_status TEXT DEFAULT 'Pending'"},
    {"hr_salary_advances", "paid_at TEXT"},
    {"hr_salary_advances", "reversed_at TEXT"},
    {"installment_payments", "idempotency_key TEXT"},
    {"installment_payments", "reversed_at TEXT"},
    {"installment_payments", "reversal_reference TEXT"},
};

// Rows that already break one of these keys are kept as they are: the key is not
// created and the whole phase rolls back, so nothing is deleted to make it fit.
constexpr const char* kHrSyncIndexes[] = {
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_hr_attendance_employee_date_branch "
    "ON hr_attendance(employee_id, attendance_date, branch_id) "
    "WHERE branch_id > 0 AND attendance_date IS NOT NULL",
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_hr_attendance_sync_id ON hr_attendance(firestore_id) "
    "WHERE COALESCE(firestore_id,'')<>''",
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_hr_payroll_sync_id ON hr_payroll(firestore_id) "
    "WHERE COALESCE(firestore_id,'')<>''",
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_hr_salary_components_sync_id ON hr_salary_components(firestore_id) "
    "WHERE COALESCE(firestore_id,'')<>''",
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_hr_salary_advances_sync_id ON hr_salary_advances(firestore_id) "
    "WHERE COALESCE(firestore_id,'')<>''",
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_hr_payroll_items_sync_id ON hr_payroll_items(firestore_id) "
    "WHERE COALESCE(firestore_id,'')<>''",
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_hr_salary_history_sync_id ON hr_salary_history(firestore_id) "
    "WHERE COALESCE(firestore_id,'')<>''",
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_hr_leaves_sync_id ON hr_leaves(firestore_id) "
    "WHERE COALESCE(firestore_id,'')<>''",
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_hr_leaves_employee_dates_branch "
    "ON hr_leaves(employee_id, from_date, to_date, branch_id) WHERE branch_id > 0",
    "CREATE INDEX IF NOT EXISTS idx_hr_employee_branches_employee "
    "ON hr_employee_branches(employee_id, branch_id, status)",
    "CREATE UNIQUE INDEX IF NOT EXISTS uq_installment_payment_idempotency "
    "ON installment_payments(idempotency_key) WHERE COALESCE(idempotency_key,'')<>''",
};

} // namespace

// A true result does not prove that the schema is complete, since a failed repair also returns
// true with m_lastError filled. Callers go by the return value and not by whether m_lastError is
// empty.
bool DatabaseManager::ensurePhase45BranchSchema()
{
    VersionedPhase phase(m_db, kPhase45Marker, 2, kPhase45Messages);
    int marker = 0;
    if (!phase.readMarker(&marker)) {
        m_lastError = phase.error();
        return false;
    }

    bool repairOnly = false;
    // Any positive marker counts as migrated, so from here only the two probes decide whether the
    // steps run again. They stand for the whole phase: one looks for the table it creates, the
    // other for a branch column it adds.
    if (marker > 0) {
        // A failing probe counts as missing.
        if (tableExists(QStringLiteral("hr_employee_branches"))
            && hasColumn(QStringLiteral("hr_attendance"), QStringLiteral("branch_id")))
            return true;
        qWarning().noquote() << "Phase 4/5 marker is set but hr_employee_branches/branch_id is missing; "
                                "re-running the branch schema migration.";
        repairOnly = true;
    }

    // A repair must never keep the file from opening: its failures are logged and the
    // open goes on, with the schema as it was.
    if (!phase.begin()) {
        m_lastError = phase.error();
        if (repairOnly) {
            qWarning().noquote() << "Phase 4/5 repair skipped:" << m_lastError;
            return true;
        }
        return false;
    }

    // The common exit for the steps between begin and commit. It gives the message to the phase,
    // keeps it in m_lastError and returns the value the whole method must return, which is true
    // during a repair.
    auto failMigration = [&](const QString& message) {
        phase.fail(message);
        m_lastError = message;
        if (repairOnly) {
            qWarning().noquote() << "Phase 4/5 repair failed (app continues):" << message;
            return true;
        }
        return false;
    };

    QString driverError;
    if (!phase.exec(QLatin1String(kCreateAssignments), &driverError))
        return failMigration(QStringLiteral("Could not create employee branch assignments: %1").arg(driverError));
    // The assignment table has to exist by now because it is among the branch tables. The keys and
    // indexes below name branch_id and idempotency_key, so they can only follow this step.
    if (!phase.ensureBranchColumns(*this, kPhase45BranchTables, VersionedPhase::kColumnFailure)
        || !phase.ensureColumns(*this, kPhase45AdditiveColumns, VersionedPhase::kColumnFailure))
        return failMigration(phase.error());

    // The same employee and month may now appear once in branch 1 and once in branch 2, but not
    // twice in either. This key has no WHERE clause, so rows still on branch 0 are held to it as
    // well.
    if (!phase.exec(QStringLiteral("DROP INDEX IF EXISTS idx_hr_payroll_employee_month"), &driverError)
        || !phase.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS idx_hr_payroll_employee_month_branch "
                                      "ON hr_payroll(employee_id, month, branch_id)"),
                       &driverError))
        return failMigration(QStringLiteral("Could not create branch-scoped payroll uniqueness: %1").arg(driverError));

    for (const char* table : kPhase45BranchTables) {
        const QString name = QLatin1String(table);
        // Both %1 marks are replaced by the one argument: hr_leaves gives idx_hr_leaves_branch ON
        // hr_leaves(branch_id).
        if (!phase.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_branch ON %1(branch_id)").arg(name),
                        &driverError))
            return failMigration(QStringLiteral("Could not index %1.branch_id: %2").arg(name, driverError));
    }

    // Rows with a blank or NULL sync id fall outside the sync keys, so many of them can coexist,
    // while two rows with the same filled id make the step fail.
    if (!phase.execAll(kHrSyncIndexes, "Could not enforce unique HR sync identity (existing conflicting rows "
                                       "were preserved): %1"))
        return failMigration(phase.error());

    // Written before the commit, so that the marker and the schema it vouches for reach the file
    // together.
    if (!phase.writeMarker())
        return failMigration(phase.error());

    if (!phase.commit()) {
        m_lastError = phase.error();
        if (repairOnly) {
            qWarning().noquote() << "Phase 4/5 repair commit failed (app continues):" << m_lastError;
            return true;
        }
        return false;
    }
    // Clears a message that an earlier, tolerated failure may have left behind.
    m_lastError.clear();
    if (repairOnly)
        qInfo().noquote() << "Phase 4/5 branch schema repaired (hr_employee_branches recreated).";
    return true;
}
