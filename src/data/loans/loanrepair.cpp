#include "data/branches/branchcontext.h"
#include "data/loans/loanrules.h"
#include "data/loans/loanservice.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

// Copies of one loan (a file restored over itself, a record brought in twice) show the
// same loan twice. The repair keeps one of each group and removes the others only where
// that moves no money: a copy with repayments, or with a disbursement posting of its own,
// is left for the user to undo through its repayments and the loan's deletion.

namespace LoanService {

bool removeDuplicateLoans(int* removed, int* skipped, QString* err)
{
    using namespace LoanRules;
    const auto fail = [err](const QString& message) { return refuseLoan(err, message); };
    if (removed)
        *removed = 0;
    if (skipped)
        *skipped = 0;
    if (!openWrite("delete", err))
        return false;
    if (!BranchContext::instance().isAdminLike())
        return fail(QStringLiteral("Only the owner or an administrator can remove duplicate loans."));
    const int branch = activeBranchId();

    // Within each group the loan with the most payments stays, the oldest among equals.
    // Rows without a loan number are not known to be copies and are never merged.
    QSqlQuery q(db());
    q.prepare(QStringLiteral(
        "WITH counted AS (SELECT l.id, l.loan_no, l.loan_type, l.lender_name, ROUND(l.principal,2) AS p2, "
        "IFNULL(l.loan_date,'') AS d, "
        "(SELECT COUNT(*) FROM loan_payments p WHERE p.loan_id=l.id AND p.branch_id=l.branch_id) AS pc, "
        "(SELECT COUNT(*) FROM loan_payments p WHERE p.loan_id=l.id AND p.branch_id=l.branch_id "
        "AND p.is_opening=0) AS repayments "
        "FROM loans l WHERE l.branch_id=? AND COALESCE(l.loan_no,'')<>''), "
        "ranked AS (SELECT id, repayments, ROW_NUMBER() OVER (PARTITION BY loan_no, loan_type, lender_name, p2, d "
        "ORDER BY pc DESC, id ASC) AS rn, "
        "FIRST_VALUE(id) OVER (PARTITION BY loan_no, loan_type, lender_name, p2, d ORDER BY pc DESC, id ASC) AS keeper "
        "FROM counted) "
        "SELECT id, keeper, repayments FROM ranked WHERE rn>1 ORDER BY id"));
    q.addBindValue(branch);
    if (!q.exec())
        return fail(q.lastError().text());
    struct LoanCopy
    {
        int id;
        int keeper;
        int repayments;
    };
    QList<LoanCopy> copies;
    while (q.next())
        copies.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt()});
    q.finish();
    if (copies.isEmpty())
        return true;

    TransactionGuard tx(db());
    if (!tx.isActive())
        return fail(QStringLiteral("Unable to start database transaction: %1").arg(tx.error()));
    int gone = 0;
    int kept = 0;
    QList<QPair<int, int>> removedPairs;
    for (const LoanCopy& copy : copies) {
        if (copy.repayments > 0) {
            ++kept;
            continue;
        }
        // The copy's own disbursement: "LOAN-<id>", stored with "-<posting id>" when dated.
        q.prepare(QStringLiteral("SELECT COUNT(*) FROM account_transactions WHERE branch_id=? "
                                 "AND type IN ('Loan Received','Loan Given') "
                                 "AND (reference=? OR reference LIKE ? ESCAPE '\\')"));
        q.addBindValue(branch);
        q.addBindValue(QStringLiteral("LOAN-%1").arg(copy.id));
        q.addBindValue(QStringLiteral("LOAN-%1-%").arg(copy.id));
        if (!q.exec() || !q.next())
            return fail(q.lastError().text());
        if (q.value(0).toInt() > 0) {
            ++kept;
            continue;
        }
        if (!deleteLoanRows(copy.id, branch, err))
            return false;
        removedPairs.append({copy.id, copy.keeper});
        ++gone;
    }
    if (!tx.commit())
        return fail(tx.error());
    for (const auto& pair : removedPairs)
        qWarning() << "LoanService: removed duplicate loan row" << pair.first << "(kept" << pair.second << ")";
    if (removed)
        *removed = gone;
    if (skipped)
        *skipped = kept;
    return true;
}

} // namespace LoanService
