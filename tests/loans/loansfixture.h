#pragma once

// Shared set-up of the loan tests: the money accounts fixture (owner of "B1", the main
// branch and "DHK"), plus empty loan and expense tables between test functions and a few
// builders of loans as the new loan dialog fills them in.

#include "data/accountsfixture.h"
#include "data/loans/loanservice.h"

#include <QDate>

namespace LoanFixture {

// Empties the money tables (AccountsFixture::reset) and the loan and expense tables; the
// row ids of the loan tables start again at 1.
inline bool resetLoanWorld()
{
    if (!AccountsFixture::reset())
        return false;
    return SqlTest::execAll({QStringLiteral("DELETE FROM loans"), QStringLiteral("DELETE FROM loan_installments"),
                             QStringLiteral("DELETE FROM loan_payments"), QStringLiteral("DELETE FROM expenses"),
                             QStringLiteral("DELETE FROM sqlite_sequence WHERE name IN ('loans','loan_installments',"
                                            "'loan_payments','expenses','account_transactions')")});
}

// A cash account of the main branch holding `opening` through one opening posting.
inline int cashAccount(double opening, const QString& name = QStringLiteral("Cash"))
{
    const int id = AccountsFixture::addAccount(name);
    if (id > 0 && opening > 0.0) {
        AccountsFixture::Posting p;
        p.account = id;
        p.credit = opening;
        p.type = QStringLiteral("Opening");
        p.reference = QStringLiteral("OPEN-%1").arg(id);
        AccountsFixture::addPosting(p);
    }
    return id;
}

// A new bank loan received into `account`, dated today, with monthly installments that
// start a month from now.
inline LoanService::LoanInput bankLoanInput(int account, double principal = 12000.0, double rate = 12.0,
                                            int months = 12, const QString& method = QStringLiteral("Flat"))
{
    LoanService::LoanInput in;
    in.loanType = QStringLiteral("Bank Loan");
    in.lenderName = QStringLiteral("City Bank");
    in.contact = QStringLiteral("Motijheel");
    in.loanAccountNo = QStringLiteral("CB-778");
    in.principal = principal;
    in.interestRate = rate;
    in.interestMethod = method;
    in.tenureMonths = months;
    in.frequency = QStringLiteral("Monthly");
    in.loanDate = QDate::currentDate();
    in.depositAccountId = account;
    return in;
}

inline LoanService::LoanInput givenLoanInput(int account, double principal)
{
    LoanService::LoanInput in = bankLoanInput(account, principal, 0.0, 0, QStringLiteral("None"));
    in.loanType = QStringLiteral("Loan Given");
    in.lenderName = QStringLiteral("Karim");
    in.frequency = QStringLiteral("Flexible");
    return in;
}

inline int createLoanOrZero(const LoanService::LoanInput& in)
{
    int id = 0;
    QString err;
    if (!LoanService::createLoan(in, &id, &err))
        qWarning().noquote() << "createLoan failed:" << err;
    return id;
}

inline LoanService::RepaymentInput repaymentOf(int loanId, int account, double principal, double interest)
{
    LoanService::RepaymentInput in;
    in.loanId = loanId;
    in.accountId = account;
    in.principal = principal;
    in.interest = interest;
    in.total = principal + interest;
    in.date = QDate::currentDate();
    in.reference = QStringLiteral("CHQ-1");
    return in;
}

inline int loanRows(const char* table)
{
    return SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))).toInt();
}

} // namespace LoanFixture
