#include "data/loans/loanrules.h"
#include "data/loans/loanservice.h"

#include <QSqlQuery>

#include <algorithm>

// A loan's status, outstanding amount, overdue amount and next installment are never
// stored: they come from the loan's installments and payments at the moment of the read
// and today's date, so a loan turns "Overdue" the day after a due date without a write.
// The list reads every figure of every loan of the branch in one grouped statement.

namespace {

bool loanStatusPasses(const QString& filter, const QString& status)
{
    if (filter.isEmpty())
        return true;
    if (filter == QLatin1String("Open"))
        return status != QLatin1String("Closed");
    return status == filter;
}

// The figures the statement reads raw, turned into the record's rounded keys and status.
void finishLoanRecord(QVariantMap& m)
{
    using namespace LoanRules;
    const double principal = m.value(QStringLiteral("principal")).toDouble();
    const double paidPrincipal = m.value(QStringLiteral("paid_principal")).toDouble();
    const double outstanding = std::max(0.0, r2(principal - paidPrincipal));
    const double pending = m.value(QStringLiteral("interest_pending")).toDouble();
    const double overdue = m.value(QStringLiteral("overdue_amount")).toDouble();
    const double nextPrincipal = m.value(QStringLiteral("next_due_principal")).toDouble();
    const double nextInterest = m.value(QStringLiteral("next_due_interest")).toDouble();
    m.insert(QStringLiteral("outstanding"), outstanding);
    m.insert(QStringLiteral("installments_total"), m.value(QStringLiteral("installments_total")).toInt());
    m.insert(QStringLiteral("installments_paid"), m.value(QStringLiteral("installments_paid")).toInt());
    m.insert(QStringLiteral("scheduled_interest_total"),
             r2(m.value(QStringLiteral("scheduled_interest_total")).toDouble()));
    m.insert(QStringLiteral("interest_pending"), r2(pending));
    m.insert(QStringLiteral("overdue_amount"), r2(overdue));
    m.insert(QStringLiteral("next_due_date"), m.value(QStringLiteral("next_due_date")).toString());
    m.insert(QStringLiteral("next_due_amount"), r2(nextPrincipal + nextInterest));
    m.insert(QStringLiteral("next_due_principal"), r2(nextPrincipal));
    m.insert(QStringLiteral("next_due_interest"), r2(nextInterest));
    m.insert(QStringLiteral("paid_principal"), paidPrincipal);
    m.insert(QStringLiteral("paid_interest"), m.value(QStringLiteral("paid_interest")).toDouble());
    // Principal decides first: a repaid loan is never overdue, and one with principal
    // still owed is never merely "Interest Due".
    QString status;
    if (outstanding <= kLoanEps)
        status = pending > kLoanEps ? QStringLiteral("Interest Due") : QStringLiteral("Closed");
    else
        status = overdue > kLoanEps ? QStringLiteral("Overdue") : QStringLiteral("Active");
    m.insert(QStringLiteral("status"), status);
}

// The remainders of an installment as the loan figures count them: at or below the settled
// tolerance it is nothing.
const char* const kLoanRemainders =
    "CASE WHEN COALESCE(i.principal_due,0)-COALESCE(i.principal_paid,0) > 0.011 "
    "THEN COALESCE(i.principal_due,0)-COALESCE(i.principal_paid,0) ELSE 0 END AS rp, "
    "CASE WHEN COALESCE(i.interest_due,0)-COALESCE(i.interest_paid,0) > 0.011 "
    "THEN COALESCE(i.interest_due,0)-COALESCE(i.interest_paid,0) ELSE 0 END AS ri";

QList<QVariantMap> queryLoans(int onlyId, const QString& search, const QString& type, const QString& status)
{
    using namespace LoanRules;
    LoanService::ensureSchema();
    QList<QVariantMap> out;
    QVariantList binds;
    const QString today = iso(QDate::currentDate());

    QString instWhere = readScope("i", &binds);
    if (onlyId > 0) {
        instWhere += QStringLiteral(" AND i.loan_id=?");
        binds.append(onlyId);
    }
    // A due date counts only when it is a real calendar day: shifting by no days turns
    // 2025-02-30 into another day, while date() alone would take it as it is.
    QString sql = QStringLiteral(
        "WITH inst AS (SELECT i.loan_id, i.branch_id, i.seq, i.id, i.due_date, COALESCE(i.interest_due,0) AS idue, ")
        + QLatin1String(kLoanRemainders)
        + QStringLiteral(", COALESCE(date(i.due_date,'+0 days')=i.due_date, 0) AS dated "
                         "FROM loan_installments i WHERE 1=1")
        + instWhere
        + QStringLiteral("), "
                         "open_inst AS (SELECT loan_id, branch_id, due_date, rp, ri, "
                         "ROW_NUMBER() OVER (PARTITION BY loan_id, branch_id ORDER BY seq, id) AS rn "
                         "FROM inst WHERE rp>0 OR ri>0), "
                         "inst_sums AS (SELECT loan_id, branch_id, COUNT(*) AS n_total, SUM(rp=0 AND ri=0) AS n_paid, "
                         "SUM(idue) AS sched, "
                         "SUM(CASE WHEN (rp>0 OR ri>0) AND dated AND due_date<=? AND ri>0.005 THEN ri ELSE 0 END) AS pending, "
                         "SUM(CASE WHEN (rp>0 OR ri>0) AND dated AND due_date<? THEN rp+ri ELSE 0 END) AS overdue "
                         "FROM inst GROUP BY loan_id, branch_id), ");
    binds.append(today);
    binds.append(today);
    QString payWhere = readScope("p", &binds);
    if (onlyId > 0) {
        payWhere += QStringLiteral(" AND p.loan_id=?");
        binds.append(onlyId);
    }
    sql += QStringLiteral("pay_sums AS (SELECT p.loan_id, p.branch_id, SUM(p.principal_amount) AS pp, "
                          "SUM(p.interest_amount) AS pi FROM loan_payments p WHERE 1=1")
        + payWhere
        + QStringLiteral(" GROUP BY p.loan_id, p.branch_id) "
                         "SELECT l.*, COALESCE(a.name,'') AS deposit_account_name, "
                         "COALESCE(ps.pp,0) AS paid_principal, COALESCE(ps.pi,0) AS paid_interest, "
                         "COALESCE(s.n_total,0) AS installments_total, COALESCE(s.n_paid,0) AS installments_paid, "
                         "COALESCE(s.sched,0) AS scheduled_interest_total, COALESCE(s.pending,0) AS interest_pending, "
                         "COALESCE(s.overdue,0) AS overdue_amount, COALESCE(o.due_date,'') AS next_due_date, "
                         "COALESCE(o.rp,0) AS next_due_principal, COALESCE(o.ri,0) AS next_due_interest "
                         "FROM loans l "
                         "LEFT JOIN accounts a ON a.id=l.deposit_account_id AND a.branch_id=l.branch_id "
                         "LEFT JOIN pay_sums ps ON ps.loan_id=l.id AND ps.branch_id=l.branch_id "
                         "LEFT JOIN inst_sums s ON s.loan_id=l.id AND s.branch_id=l.branch_id "
                         "LEFT JOIN open_inst o ON o.loan_id=l.id AND o.branch_id=l.branch_id AND o.rn=1 "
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
    const QString text = search.trimmed();
    if (!text.isEmpty()) {
        sql += QStringLiteral(" AND (l.lender_name LIKE ? ESCAPE '\\' OR l.loan_no LIKE ? ESCAPE '\\' "
                              "OR l.loan_account_no LIKE ? ESCAPE '\\' OR l.contact LIKE ? ESCAPE '\\' "
                              "OR l.notes LIKE ? ESCAPE '\\')");
        for (int i = 0; i < 5; ++i)
            binds.append(likeContains(text));
    }
    sql += QStringLiteral(" ORDER BY l.id DESC");

    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        return out;
    while (q.next()) {
        QVariantMap m = rowToMap(q);
        finishLoanRecord(m);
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

QList<QVariantMap> listPayments(int loanId, const QDate& from, const QDate& to, const QString& search)
{
    using namespace LoanRules;
    ensureSchema();
    QList<QVariantMap> out;
    QVariantList binds;
    QString sql = QStringLiteral("SELECT p.*, l.loan_no, l.lender_name, l.loan_type, COALESCE(a.name,'') AS account_name "
                                 "FROM loan_payments p JOIN loans l ON l.id=p.loan_id AND l.branch_id=p.branch_id "
                                 "LEFT JOIN accounts a ON a.id=p.account_id AND a.branch_id=p.branch_id WHERE 1=1")
        + readScope("p", &binds);
    if (loanId > 0) {
        sql += QStringLiteral(" AND p.loan_id=?");
        binds.append(loanId);
    }
    if (from.isValid()) {
        sql += QStringLiteral(" AND p.pay_date>=?");
        binds.append(iso(from));
    }
    if (to.isValid()) {
        sql += QStringLiteral(" AND p.pay_date<=?");
        binds.append(iso(to));
    }
    const QString text = search.trimmed();
    if (!text.isEmpty()) {
        sql += QStringLiteral(" AND (l.lender_name LIKE ? ESCAPE '\\' OR l.loan_no LIKE ? ESCAPE '\\' "
                              "OR p.reference LIKE ? ESCAPE '\\' OR p.note LIKE ? ESCAPE '\\')");
        for (int i = 0; i < 4; ++i)
            binds.append(likeContains(text));
    }
    sql += QStringLiteral(" ORDER BY p.pay_date DESC, p.id DESC");
    QSqlQuery q(db());
    q.setForwardOnly(true);
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec())
        return out;
    while (q.next())
        out.append(rowToMap(q));
    return out;
}

} // namespace LoanService
