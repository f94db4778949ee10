#include "data/loans/loanrules.h"
#include "data/loans/loanservice.h"

#include "data/postingreads.h"

#include <QHash>
#include <QSqlQuery>

#include <sqlite3.h>

#include <algorithm>

// A loan's status, outstanding amount, overdue amount and next installment are never
// stored: they come from the loan's installments and payments at the moment of the read
// and today's date, so a loan turns "Overdue" the day after a due date without a write.
// The list reads the branch's loans in one statement and their installments in one more,
// never a statement per loan.

namespace {

bool loanStatusPasses(const QString& filter, const QString& status)
{
    if (filter.isEmpty())
        return true;
    if (filter == QLatin1String("Open"))
        return status != QLatin1String("Closed");
    return status == filter;
}

// What a loan's installments add up to, in the loan figures' own rule: a remainder at or
// below the settled tolerance is nothing, and no cent rounding comes first.
struct LoanInstallmentFigures
{
    int total = 0;
    int paid = 0;
    double scheduledInterest = 0.0;
    double pendingInterest = 0.0;
    double overdue = 0.0;
    // The first unpaid installment in schedule order, even when its date has passed.
    bool hasNext = false;
    int nextSeq = 0;
    int nextId = 0;
    QString nextDate;
    double nextPrincipal = 0.0;
    double nextInterest = 0.0;
};

// A stored due date "yyyy-MM-dd" as a date; invalid for anything else. The list reads a
// date per open installment, straight from the statement's bytes.
QDate loanDueDate(const unsigned char* text, int size)
{
    if (!text || size != 10 || text[4] != '-' || text[7] != '-')
        return QDate();
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (int k = 0; k < lengths[p]; ++k) {
            const unsigned char c = text[starts[p] + k];
            if (c < '0' || c > '9')
                return QDate();
            parts[p] = parts[p] * 10 + (c - '0');
        }
    }
    return QDate(parts[0], parts[1], parts[2]);
}

using LoanFiguresByLoan = QHash<QPair<int, int>, LoanInstallmentFigures>;

// A statement of the loan reads on the main connection, run through SQLite itself; every
// value it binds is a branch or loan id.
class LoanRawStatement
{
public:
    LoanRawStatement(const QString& sql, const QVariantList& ids)
    {
        sqlite3* handle = PostingReads::sqliteHandle(LoanRules::db());
        const QByteArray text = sql.toUtf8();
        if (!handle || sqlite3_prepare_v2(handle, text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK) {
            sqlite3_finalize(m_stmt);
            m_stmt = nullptr;
            return;
        }
        for (int i = 0; i < ids.size(); ++i)
            sqlite3_bind_int64(m_stmt, i + 1, ids.at(i).toLongLong());
    }
    ~LoanRawStatement() { sqlite3_finalize(m_stmt); }
    LoanRawStatement(const LoanRawStatement&) = delete;
    LoanRawStatement& operator=(const LoanRawStatement&) = delete;

    bool next()
    {
        m_rc = m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR;
        return m_rc == SQLITE_ROW;
    }
    // True once every row was read.
    bool finished() const { return m_rc == SQLITE_DONE; }
    sqlite3_stmt* handle() const { return m_stmt; }

private:
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_ERROR;
};

struct LoanPaymentSums
{
    double principal = 0.0;
    double interest = 0.0;
};

// The payment sums of every loan of the scope (or of one loan), per loan and branch.
bool readLoanPaymentSums(int onlyId, QHash<QPair<int, int>, LoanPaymentSums>* out)
{
    QVariantList binds;
    QString sql = QStringLiteral("SELECT p.loan_id, p.branch_id, p.principal_amount, p.interest_amount "
                                 "FROM loan_payments p WHERE 1=1")
        + LoanRules::readScope("p", &binds);
    if (onlyId > 0) {
        sql += QStringLiteral(" AND p.loan_id=?");
        binds.append(onlyId);
    }
    LoanRawStatement q(sql, binds);
    while (q.next()) {
        sqlite3_stmt* row = q.handle();
        LoanPaymentSums& sums = (*out)[qMakePair(sqlite3_column_int(row, 0), sqlite3_column_int(row, 1))];
        sums.principal += sqlite3_column_double(row, 2);
        sums.interest += sqlite3_column_double(row, 3);
    }
    return q.finished();
}

// Every installment row of the scope (or of one loan) in one pass, summed per loan and
// branch. Sums do not depend on the order of the rows and the next installment is the
// least (seq, id) among the unpaid ones, so the rows come unsorted. A busy branch has tens
// of thousands of rows: they are read through SQLite itself, without a value object per
// column.
bool readLoanInstallmentFigures(int onlyId, LoanFiguresByLoan* out)
{
    using namespace LoanRules;
    QVariantList binds;
    QString sql = QStringLiteral("SELECT i.loan_id, i.branch_id, i.seq, i.id, i.due_date, i.principal_due, "
                                 "i.interest_due, i.principal_paid, i.interest_paid FROM loan_installments i WHERE 1=1")
        + readScope("i", &binds);
    if (onlyId > 0) {
        sql += QStringLiteral(" AND i.loan_id=?");
        binds.append(onlyId);
    }
    LoanRawStatement q(sql, binds);
    const QDate today = QDate::currentDate();
    while (q.next()) {
        sqlite3_stmt* stmt = q.handle();
        LoanInstallmentFigures& f =
            (*out)[qMakePair(sqlite3_column_int(stmt, 0), sqlite3_column_int(stmt, 1))];
        const double interestDue = sqlite3_column_double(stmt, 6);
        const double remainingPrincipal =
            snap(std::max(0.0, sqlite3_column_double(stmt, 5) - sqlite3_column_double(stmt, 7)));
        const double remainingInterest = snap(std::max(0.0, interestDue - sqlite3_column_double(stmt, 8)));
        ++f.total;
        f.scheduledInterest += interestDue;
        if (remainingPrincipal <= 0.0 && remainingInterest <= 0.0) {
            ++f.paid;
            continue;
        }
        const unsigned char* dueText = sqlite3_column_text(stmt, 4);
        const int dueSize = sqlite3_column_bytes(stmt, 4);
        const QDate due = loanDueDate(dueText, dueSize);
        if (due.isValid() && due <= today && remainingInterest > kLoanEps)
            f.pendingInterest += remainingInterest;
        if (due.isValid() && due < today)
            f.overdue += remainingPrincipal + remainingInterest;
        const int seq = sqlite3_column_int(stmt, 2);
        const int id = sqlite3_column_int(stmt, 3);
        if (!f.hasNext || seq < f.nextSeq || (seq == f.nextSeq && id < f.nextId)) {
            f.hasNext = true;
            f.nextSeq = seq;
            f.nextId = id;
            f.nextDate = dueText ? QString::fromUtf8(reinterpret_cast<const char*>(dueText), dueSize) : QString();
            f.nextPrincipal = remainingPrincipal;
            f.nextInterest = remainingInterest;
        }
    }
    return q.finished();
}

// The derived keys of one loan record.
void finishLoanRecord(QVariantMap& m, const LoanInstallmentFigures& f)
{
    using namespace LoanRules;
    const double principal = m.value(QStringLiteral("principal")).toDouble();
    const double paidPrincipal = m.value(QStringLiteral("paid_principal")).toDouble();
    const double outstanding = std::max(0.0, r2(principal - paidPrincipal));
    m.insert(QStringLiteral("outstanding"), outstanding);
    m.insert(QStringLiteral("installments_total"), f.total);
    m.insert(QStringLiteral("installments_paid"), f.paid);
    m.insert(QStringLiteral("scheduled_interest_total"), r2(f.scheduledInterest));
    m.insert(QStringLiteral("interest_pending"), r2(f.pendingInterest));
    m.insert(QStringLiteral("overdue_amount"), r2(f.overdue));
    m.insert(QStringLiteral("next_due_date"), f.hasNext ? f.nextDate : QString());
    m.insert(QStringLiteral("next_due_amount"), r2(f.nextPrincipal + f.nextInterest));
    m.insert(QStringLiteral("next_due_principal"), r2(f.nextPrincipal));
    m.insert(QStringLiteral("next_due_interest"), r2(f.nextInterest));
    // Principal decides first: a repaid loan is never overdue, and one with principal
    // still owed is never merely "Interest Due".
    QString status;
    if (outstanding <= kLoanEps)
        status = f.pendingInterest > kLoanEps ? QStringLiteral("Interest Due") : QStringLiteral("Closed");
    else
        status = f.overdue > kLoanEps ? QStringLiteral("Overdue") : QStringLiteral("Active");
    m.insert(QStringLiteral("status"), status);
}

// The loans of the scope with their stored columns and account name in one statement, their
// payment sums and installment figures in one pass each.
QList<QVariantMap> queryLoans(int onlyId, const QString& search, const QString& type, const QString& status)
{
    using namespace LoanRules;
    LoanService::ensureSchema();
    QList<QVariantMap> out;
    QVariantList binds;
    QString sql = QStringLiteral("SELECT l.*, COALESCE(a.name,'') AS deposit_account_name FROM loans l "
                                 "LEFT JOIN accounts a ON a.id=l.deposit_account_id AND a.branch_id=l.branch_id "
                                 "WHERE 1=1")
        + readScope("l", &binds);
    if (onlyId > 0) {
        sql += QStringLiteral(" AND l.id=?");
        binds.append(onlyId);
    }
    if (!type.isEmpty()) {
        sql += QStringLiteral(" AND l.loan_type=?");
        binds.append(type);
    }
    sql += searchClause({"l.lender_name", "l.loan_no", "l.loan_account_no", "l.contact", "l.notes"}, search, &binds);
    sql += QStringLiteral(" ORDER BY l.id DESC");

    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        return out;
    QList<QVariantMap> loans = readAllRows(q);

    q.finish();
    if (loans.isEmpty())
        return out;

    QHash<QPair<int, int>, LoanPaymentSums> paid;
    if (!readLoanPaymentSums(onlyId, &paid))
        return out;
    // A failed installment read leaves the figures at nothing: the status then follows
    // the outstanding principal alone.
    LoanFiguresByLoan figures;
    if (!readLoanInstallmentFigures(onlyId, &figures))
        figures.clear();
    const LoanInstallmentFigures none;
    for (QVariantMap& m : loans) {
        const auto key = qMakePair(m.value(QStringLiteral("id")).toInt(), m.value(QStringLiteral("branch_id")).toInt());
        const LoanPaymentSums sums = paid.value(key);
        m.insert(QStringLiteral("paid_principal"), sums.principal);
        m.insert(QStringLiteral("paid_interest"), sums.interest);
        finishLoanRecord(m, figures.value(key, none));
        if (loanStatusPasses(status, m.value(QStringLiteral("status")).toString()))
            out.append(m);
    }
    return out;
}

bool loanTextHas(const QVariantMap& loan, const char* key, const QString& text)
{
    return loan.value(QLatin1String(key)).toString().contains(text, Qt::CaseInsensitive);
}

} // namespace

namespace LoanService {

QList<QVariantMap> listLoans(const QString& search, const QString& type, const QString& status)
{
    return queryLoans(0, search, type, status);
}

QList<QVariantMap> filterLoans(const QList<QVariantMap>& loans, const QString& search, const QString& type,
                               const QString& status)
{
    const QString text = search.trimmed();
    QList<QVariantMap> out;
    for (const QVariantMap& loan : loans) {
        if (!type.isEmpty() && loan.value(QStringLiteral("loan_type")).toString() != type)
            continue;
        if (!loanStatusPasses(status, loan.value(QStringLiteral("status")).toString()))
            continue;
        if (!text.isEmpty() && !loanTextHas(loan, "lender_name", text) && !loanTextHas(loan, "loan_no", text)
            && !loanTextHas(loan, "loan_account_no", text) && !loanTextHas(loan, "contact", text)
            && !loanTextHas(loan, "notes", text))
            continue;
        out.append(loan);
    }
    return out;
}

QVariantMap loanById(int loanId)
{
    if (loanId <= 0)
        return {};
    const QList<QVariantMap> rows = queryLoans(loanId, QString(), QString(), QString());
    return rows.isEmpty() ? QVariantMap() : rows.first();
}

QList<QVariantMap> listInstallments(int loanId)
{
    using namespace LoanRules;
    ensureSchema();
    QList<QVariantMap> out;
    const QVariantMap loan = loanById(loanId);
    if (loan.isEmpty())
        return out;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT id, seq, due_date, principal_due, interest_due, principal_paid, interest_paid "
                             "FROM loan_installments WHERE loan_id=? AND branch_id=? ORDER BY seq, id"));
    q.addBindValue(loanId);
    q.addBindValue(loan.value(QStringLiteral("branch_id")));
    if (!q.exec())
        return out;
    const QDate today = QDate::currentDate();
    while (q.next()) {
        const double principalDue = q.value(3).toDouble();
        const double interestDue = q.value(4).toDouble();
        const double principalPaid = q.value(5).toDouble();
        const double interestPaid = q.value(6).toDouble();
        const double remainingPrincipal = snap(std::max(0.0, r2(principalDue - principalPaid)));
        const double remainingInterest = snap(std::max(0.0, r2(interestDue - interestPaid)));
        const QString dueText = q.value(2).toString();
        const QDate due = QDate::fromString(dueText, Qt::ISODate);
        QString status;
        if (remainingPrincipal <= 0.0 && remainingInterest <= 0.0)
            status = QStringLiteral("Paid");
        else if (due.isValid() && due < today)
            status = QStringLiteral("Overdue");
        else if (principalPaid + interestPaid > kLoanEps)
            status = QStringLiteral("Partial");
        else
            status = QStringLiteral("Upcoming");
        out.append({{QStringLiteral("id"), q.value(0).toInt()},
                    {QStringLiteral("seq"), q.value(1)},
                    {QStringLiteral("due_date"), dueText},
                    {QStringLiteral("principal_due"), principalDue},
                    {QStringLiteral("interest_due"), interestDue},
                    {QStringLiteral("total_due"), r2(principalDue + interestDue)},
                    {QStringLiteral("principal_paid"), principalPaid},
                    {QStringLiteral("interest_paid"), interestPaid},
                    {QStringLiteral("total_paid"), r2(principalPaid + interestPaid)},
                    {QStringLiteral("remaining_principal"), remainingPrincipal},
                    {QStringLiteral("remaining_interest"), remainingInterest},
                    {QStringLiteral("remaining"), r2(remainingPrincipal + remainingInterest)},
                    {QStringLiteral("status"), status}});
    }
    return out;
}

namespace {

// The joins and conditions of a payment listing, shared by the list, its page and its
// totals, so the three always agree on which payments a filter keeps.
QString loanPaymentFilter(int loanId, const QDate& from, const QDate& to, const QString& search, QVariantList* binds,
                          bool withAccount = true)
{
    using namespace LoanRules;
    // The account's name is only shown, never filtered on: a count or a sum goes without it.
    QString sql = QStringLiteral(" FROM loan_payments p JOIN loans l ON l.id=p.loan_id AND l.branch_id=p.branch_id")
        + (withAccount ? QStringLiteral(" LEFT JOIN accounts a ON a.id=p.account_id AND a.branch_id=p.branch_id")
                       : QString())
        + QStringLiteral(" WHERE 1=1") + readScope("p", binds);
    if (loanId > 0) {
        sql += QStringLiteral(" AND p.loan_id=?");
        binds->append(loanId);
    }
    if (from.isValid()) {
        sql += QStringLiteral(" AND p.pay_date>=?");
        binds->append(iso(from));
    }
    if (to.isValid()) {
        sql += QStringLiteral(" AND p.pay_date<=?");
        binds->append(iso(to));
    }
    sql += searchClause({"l.lender_name", "l.loan_no", "p.reference", "p.note"}, search, binds);
    return sql;
}

QList<QVariantMap> readLoanPayments(const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(LoanRules::db());
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        return {};
    return LoanRules::readAllRows(q);
}

const char kLoanPaymentColumns[] =
    "SELECT p.*, l.loan_no, l.lender_name, l.loan_type, COALESCE(a.name,'') AS account_name";
const char kLoanPaymentOrder[] = " ORDER BY p.pay_date DESC, p.id DESC";

} // namespace

QList<QVariantMap> listPayments(int loanId, const QDate& from, const QDate& to, const QString& search)
{
    ensureSchema();
    QVariantList binds;
    const QString sql = QLatin1String(kLoanPaymentColumns) + loanPaymentFilter(loanId, from, to, search, &binds)
        + QLatin1String(kLoanPaymentOrder);
    return readLoanPayments(sql, binds);
}

QList<QVariantMap> listPaymentsPage(int loanId, const QDate& from, const QDate& to, const QString& search, int offset,
                                    int limit)
{
    ensureSchema();
    QVariantList binds;
    const QString sql = QLatin1String(kLoanPaymentColumns) + loanPaymentFilter(loanId, from, to, search, &binds)
        + QLatin1String(kLoanPaymentOrder) + QStringLiteral(" LIMIT ? OFFSET ?");
    binds << std::max(0, limit) << std::max(0, offset);
    return readLoanPayments(sql, binds);
}

PaymentTotals paymentTotals(int loanId, const QDate& from, const QDate& to, const QString& search)
{
    ensureSchema();
    PaymentTotals totals;
    QVariantList binds;
    const QString sql = QStringLiteral("SELECT COUNT(*), COALESCE(SUM(p.total_amount),0), "
                                       "COALESCE(SUM(p.principal_amount),0), COALESCE(SUM(p.interest_amount),0)")
        + loanPaymentFilter(loanId, from, to, search, &binds, false);
    QSqlQuery q(LoanRules::db());
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return totals;
    totals.count = q.value(0).toInt();
    totals.total = LoanRules::r2(q.value(1).toDouble());
    totals.principal = LoanRules::r2(q.value(2).toDouble());
    totals.interest = LoanRules::r2(q.value(3).toDouble());
    return totals;
}

QHash<int, PeriodPaid> periodPaymentSums(const QDate& from, const QDate& to)
{
    using namespace LoanRules;
    ensureSchema();
    QHash<int, PeriodPaid> out;
    // An invalid bound would drop it and widen the period to all time: a period needs both.
    if (!from.isValid() || !to.isValid())
        return out;
    QVariantList binds;
    QString sql = QStringLiteral("SELECT p.loan_id, SUM(p.principal_amount), SUM(p.interest_amount) FROM loan_payments p "
                                 "JOIN loans l ON l.id=p.loan_id AND l.branch_id=p.branch_id WHERE 1=1")
        + readScope("p", &binds);
    sql += QStringLiteral(" AND p.pay_date>=? AND p.pay_date<=? AND COALESCE(p.is_opening,0)<>1 GROUP BY p.loan_id");
    binds << iso(from) << iso(to);
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        return out;
    while (q.next())
        out.insert(q.value(0).toInt(), {r2(q.value(1).toDouble()), r2(q.value(2).toDouble())});
    return out;
}

} // namespace LoanService
