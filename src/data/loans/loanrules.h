#pragma once

#include "core/money.h"

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <initializer_list>

class QSqlQuery;

// The rules every loan read and write shares. Internal to the loan service's sources (and
// their tests); pages use loanservice.h.
namespace LoanRules {

inline constexpr char kTypeBank[] = "Bank Loan";
inline constexpr char kTypePersonal[] = "Personal Loan";
inline constexpr char kTypeGiven[] = "Loan Given";
inline constexpr char kMethodNone[] = "None";
inline constexpr char kMethodFlat[] = "Flat";
inline constexpr char kMethodReducing[] = "Reducing";
inline constexpr char kFreqMonthly[] = "Monthly";
inline constexpr char kFreqQuarterly[] = "Quarterly";
inline constexpr char kFreqWeekly[] = "Weekly";
inline constexpr char kFreqOneTime[] = "One-time";
inline constexpr char kFreqFlexible[] = "Flexible";

// An amount at or below this counts as none; a limit is exceeded only beyond it.
inline constexpr double kLoanEps = 0.005;
// A remainder at or below this counts as settled in the loan figures.
inline constexpr double kLoanSettled = 0.011;

inline double snap(double v)
{
    return v <= kLoanSettled ? 0.0 : v;
}
inline double r2(double v)
{
    return Money::round2(v);
}
inline QString iso(const QDate& d)
{
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

QSqlDatabase db();
int activeBranchId();

// A loan changes only inside one branch the user may work in: false with "Select a
// branch before changing loans." in All Branches mode, without a branch or in a branch
// the user may not use.
bool canWriteBranch(QString* err);
// The user's right "accounts.<action>"; false with the refusal in `err`.
bool hasRight(const char* action, QString* err);
// What every loan write checks first: the database, the branch, then the right.
bool openWrite(const char* action, QString* err);
// Puts `message` into `err` (when given) and returns false.
bool refuseLoan(QString* err, const QString& message);
// Deletes one loan row with its installments and payments, all of one branch. Inside
// the caller's transaction; false with the driver's text.
bool deleteLoanRows(int loanId, int branchId, QString* err);

// " AND <alias>.branch_id..." for loan reads: every real branch for an owner or admin in
// All Branches mode, the active branch when the user may use it (its id appended to
// `binds`), nothing otherwise.
QString readScope(const char* alias, QVariantList* binds);

// Every remaining row of a run query as records; the column names are read once.
QList<QVariantMap> readAllRows(QSqlQuery& q);

// "Mobile Banking", "Bank Transfer" or "Cash", from the account's type, sub type and name.
QString methodForAccount(int accountId);
// An open money account (not income, not expense) of the current writable branch.
bool accountIsOpenPayment(int accountId);

// Spreads the loan's payments over its installments afresh (principal and interest on two
// tracks, opening payments first, then by date and id). Runs inside the caller's
// transaction; false with a message, and the caller rolls back.
bool reallocate(int loanId, QString* err);
// The same for a loan of the branch given, whichever branch is current (payments written by
// the sync).
bool reallocateInBranch(int loanId, int branchId, QString* err);

// LIKE pattern of a search text; % and _ typed by the user are matched as themselves
// (the statement says ESCAPE '\').
QString likeContains(const QString& text);
// " AND (<column> LIKE ? ESCAPE '\' OR ...)" over fixed columns of the caller, with the
// pattern of the trimmed text bound once a column; empty for a blank text.
QString searchClause(std::initializer_list<const char*> columns, const QString& text, QVariantList* binds);

// The sync identities the loan rows carry: unique across the devices of a business.
QString newLoanSyncId();
QString newLoanPaymentSyncId();

} // namespace LoanRules
