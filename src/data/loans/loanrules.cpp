/*
 * Supplies what loan reads and writes share: the choice lists, the branch and permission gate, the
 * branch filter for SELECTs, LIKE search clauses, and the spreading of payments over installments.
 * A write starts with openWrite; the helpers that then change rows refuse through refuseLoan,
 * which fills the message and returns false. Filter helpers build SQL text and bind values side by
 * side, so the two must stay in the same order. The connection and the current branch are asked
 * from DatabaseManager at each call, and transactions belong to the caller.
 */
#include "data/loans/loanrules.h"
#include "data/parties/recordnumbers.h"

#include "data/stock/stocksql.h"

#include "core/ids.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/loans/loanservice.h"
#include "data/settings/permissioncheck.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <vector>

namespace LoanService {

// refuseLoanInput accepts a type by exact match with this list, so a type added here becomes
// recordable, and isLoanGiven treats it as a loan taken.
QStringList loanTypes()
{
    using namespace LoanRules;
    return {QLatin1String(kTypeBank), QLatin1String(kTypePersonal), QLatin1String(kTypeGiven)};
}

// buildSchedule tests for None and Reducing by name; another method with a rate above zero gets
// flat interest, as does a One-time loan under Reducing.
QStringList interestMethods()
{
    using namespace LoanRules;
    return {QLatin1String(kMethodNone), QLatin1String(kMethodFlat), QLatin1String(kMethodReducing)};
}

QStringList frequencies()
{
    using namespace LoanRules;
    return {QLatin1String(kFreqMonthly), QLatin1String(kFreqQuarterly), QLatin1String(kFreqWeekly),
            QLatin1String(kFreqOneTime), QLatin1String(kFreqFlexible)};
}

// Returns at once on an open connection. A failed open is logged and not reported to the caller,
// so openWrite still goes on to its branch and permission tests.
void ensureSchema()
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (dm.isOpen())
        return;
    if (!dm.open())
        qWarning().noquote() << "Could not open central loan schema:" << dm.lastError();
}

} // namespace LoanService

namespace LoanRules {

QSqlDatabase db()
{
    return DatabaseManager::instance().database();
}

int activeBranchId()
{
    return DatabaseManager::instance().currentBranchId();
}

bool canWriteBranch(QString* err)
{
    const BranchContext& ctx = BranchContext::instance();
    const int branch = activeBranchId();
    if (ctx.isAllBranches() || branch <= 0 || !ctx.canAccessBranch(branch)) {
        if (err)
            *err = QStringLiteral("Select a branch before changing loans.");
        return false;
    }
    return true;
}

bool hasRight(const char* action, QString* err)
{
    if (PermissionCheck::has(QStringLiteral("accounts.") + QLatin1String(action)))
        return true;
    if (err)
        *err = QStringLiteral("You do not have permission to %1 in the accounts module.").arg(QLatin1String(action));
    return false;
}

bool openWrite(const char* action, QString* err)
{
    LoanService::ensureSchema();
    // Stops at the first refusal: when both tests would fail, err holds the branch message.
    return canWriteBranch(err) && hasRight(action, err);
}

bool refuseLoan(QString* err, const QString& message)
{
    if (err)
        *err = message;
    return false;
}

// The order matters: installments and payments go first, the number is read while the loan row
// still exists, and the loan row goes last. A failure midway leaves the earlier deletes done, so
// the caller must roll back.
bool deleteLoanRows(int loanId, int branchId, QString* err)
{
    QSqlQuery q(db());
    for (const char* table : {"loan_installments", "loan_payments"}) {
        q.prepare(QStringLiteral("DELETE FROM %1 WHERE loan_id=? AND branch_id=?").arg(QLatin1String(table)));
        q.addBindValue(loanId);
        q.addBindValue(branchId);
        if (!q.exec())
            return refuseLoan(err, q.lastError().text());
    }
    // The deleted loan's number is not given to a later one.
    q.prepare(QStringLiteral("SELECT IFNULL(loan_no,'') FROM loans WHERE id=? AND branch_id=?"));
    q.addBindValue(loanId);
    q.addBindValue(branchId);
    if (!q.exec())
        return refuseLoan(err, q.lastError().text());
    const QString loanNo = q.next() ? q.value(0).toString() : QString();
    if (!RecordNumbers::retire(db(), loanNo))
        return refuseLoan(err, QStringLiteral("The deleted loan's number could not be kept."));
    q.prepare(QStringLiteral("DELETE FROM loans WHERE id=? AND branch_id=?"));
    q.addBindValue(loanId);
    q.addBindValue(branchId);
    if (!q.exec())
        return refuseLoan(err, q.lastError().text());
    return true;
}

QString readScope(const char* alias, QVariantList* binds)
{
    const BranchContext& ctx = BranchContext::instance();
    const QString column = QLatin1String(alias) + QStringLiteral(".branch_id");
    // This clause has no placeholder, so nothing is appended to binds. A user in All Branches mode
    // who is not admin-like falls through to the single-branch test.
    if (ctx.isAllBranches() && ctx.isAdminLike())
        return QStringLiteral(" AND %1>0 ").arg(column);
    const int branch = activeBranchId();
    if (branch >= 1 && ctx.canAccessBranch(branch)) {
        // One ? and one value go together: the caller must place the clause where this value's
        // position in the list expects it.
        binds->append(branch);
        return QStringLiteral(" AND %1=? ").arg(column);
    }
    // A condition no row meets keeps the statement valid and its result empty.
    return QStringLiteral(" AND 0=1 ");
}

QList<QVariantMap> readAllRows(QSqlQuery& q)
{
    return StockSql::allRows(q);
}

QString methodForAccount(int accountId)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT COALESCE(account_type,''), COALESCE(sub_type,''), COALESCE(name,'') "
                             "FROM accounts WHERE id=?"));
    q.addBindValue(accountId);
    // A failed query or an unknown account falls back to Cash rather than stopping the posting
    // that asks.
    if (!q.exec() || !q.next())
        return QStringLiteral("Cash");
    const QString words =
        (q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString() + QLatin1Char(' ') + q.value(2).toString())
            .toLower();
    // Mobile names are tested before "bank": an account named "Mobile Banking" contains both words
    // and would otherwise come out as Bank Transfer.
    for (const char* mobile : {"bkash", "nagad", "rocket", "mobile"}) {
        if (words.contains(QLatin1String(mobile)))
            return QStringLiteral("Mobile Banking");
    }
    if (words.contains(QLatin1String("bank")))
        return QStringLiteral("Bank Transfer");
    return QStringLiteral("Cash");
}

bool accountIsOpenPayment(int accountId)
{
    if (accountId <= 0)
        return false;
    const BranchContext& ctx = BranchContext::instance();
    const int branch = activeBranchId();
    if (branch < 1 || ctx.isAllBranches() || !ctx.canAccessBranch(branch))
        return false;
    // The same rows getOpenPaymentAccounts lists, asked for one account alone.
    QSqlQuery q(db());
    // COALESCE keeps accounts whose type is NULL, since NULL NOT IN (...) is not true and would
    // drop the row. A failed query counts as not open.
    q.prepare(QStringLiteral("SELECT 1 FROM accounts WHERE id=? AND is_closed=0 AND branch_id=? "
                             "AND LOWER(TRIM(COALESCE(account_type,''))) NOT IN ('income','expense')"));
    q.addBindValue(accountId);
    q.addBindValue(branch);
    return q.exec() && q.next();
}

bool reallocate(int loanId, QString* err)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT branch_id FROM loans WHERE id=? AND branch_id=?"));
    q.addBindValue(loanId);
    q.addBindValue(activeBranchId());
    if (!q.exec() || !q.next())
        return refuseLoan(err, QStringLiteral("Loan does not belong to the current branch."));
    return reallocateInBranch(loanId, q.value(0).toInt(), err);
}

// Starts from zero instead of adding to the stored figures, so a second run gives the same result
// and a removed payment leaves no trace.
bool reallocateInBranch(int loanId, int branch, QString* err)
{
    const auto refuse = [err](const QString& message) { return refuseLoan(err, message); };
    QSqlQuery q(db());

    struct Inst
    {
        int id = 0;
        double principalDue = 0.0;
        double interestDue = 0.0;
        double principalPaid = 0.0;
        double interestPaid = 0.0;
    };
    std::vector<Inst> plan;
    q.prepare(QStringLiteral("SELECT id, principal_due, interest_due FROM loan_installments "
                             "WHERE loan_id=? AND branch_id=? ORDER BY seq, id"));
    q.addBindValue(loanId);
    q.addBindValue(branch);
    if (!q.exec())
        return refuse(q.lastError().text());
    while (q.next())
        plan.push_back({q.value(0).toInt(), q.value(1).toDouble(), q.value(2).toDouble(), 0.0, 0.0});
    // A Flexible loan has no installments; its payments stand alone and this is no failure.
    if (plan.empty())
        return true;

    q.prepare(QStringLiteral("SELECT principal_amount, interest_amount FROM loan_payments "
                             "WHERE loan_id=? AND branch_id=? ORDER BY is_opening DESC, pay_date, id"));
    q.addBindValue(loanId);
    q.addBindValue(branch);
    if (!q.exec())
        return refuse(q.lastError().text());
    // Principal and interest run on separate tracks; what is left after the last
    // installment stays on the payment alone.
    const auto spread = [&plan](double amount, double Inst::*due, double Inst::*paid) {
        double remaining = amount;
        for (Inst& inst : plan) {
            // A rest of half a cent or less is not carried to the next installment; a zero or
            // negative amount spreads nothing.
            if (remaining <= kLoanEps)
                break;
            // Takes no more than the installment still lacks. With three installments of 1000, a
            // payment of 1500 fills the first and puts 500 on the second; a following 700 adds 500
            // there and 200 on the third.
            const double take = std::min(remaining, std::max(0.0, inst.*due - inst.*paid));
            inst.*paid += take;
            remaining -= take;
        }
    };
    while (q.next()) {
        spread(q.value(0).toDouble(), &Inst::principalDue, &Inst::principalPaid);
        spread(q.value(1).toDouble(), &Inst::interestDue, &Inst::interestPaid);
    }

    q.prepare(QStringLiteral("UPDATE loan_installments SET principal_paid=?, interest_paid=? WHERE id=? AND branch_id=?"));
    // Installments left at zero are written too, which clears amounts of payments since removed.
    // The statement is prepared once; its positional binds start over after each exec.
    for (const Inst& inst : plan) {
        q.addBindValue(r2(inst.principalPaid));
        q.addBindValue(r2(inst.interestPaid));
        q.addBindValue(inst.id);
        q.addBindValue(branch);
        if (!q.exec())
            return refuse(q.lastError().text());
    }
    return true;
}

QString likeContains(const QString& text)
{
    QString escaped = text;
    // The backslash is doubled first; done last, it would double the ones added before % and _. A
    // typed 50%_a becomes %50\%\_a%.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('%'), QLatin1String("\\%"));
    escaped.replace(QLatin1Char('_'), QLatin1String("\\_"));
    return QLatin1Char('%') + escaped + QLatin1Char('%');
}

QString searchClause(std::initializer_list<const char*> columns, const QString& text, QVariantList* binds)
{
    const QString trimmed = text.trimmed();
    // Blank text adds neither clause nor binds, so the statement and its list stay in step.
    if (trimmed.isEmpty())
        return QString();
    QStringList likes;
    // Column names enter the SQL as they are, so they must be the caller's constants, not user
    // text.
    for (const char* column : columns) {
        likes << QLatin1String(column) + QStringLiteral(" LIKE ? ESCAPE '\\'");
        binds->append(likeContains(trimmed));
    }
    return QStringLiteral(" AND (") + likes.join(QStringLiteral(" OR ")) + QLatin1Char(')');
}

// createLoan stores this in firestore_id; the loan's postings are named by sync_uid, a different
// column.
QString newLoanSyncId()
{
    return QStringLiteral("loan_") + Ids::newUuid();
}

QString newLoanPaymentSyncId()
{
    return QStringLiteral("lnpay_") + Ids::newUuid();
}

} // namespace LoanRules
