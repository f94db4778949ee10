// Salaries, loans and installment contracts, as commands of the shop device (shopdevice.cpp),
// each through the call its page makes:
//
//   fund <amount>               money brought into the till (an owner's deposit) -> "OK fund"
//   payroll <month>             the Monthly Salary page's Generate for the month  -> "OK payroll <created>"
//   paysalary <employee> <month>  the slip's Pay, from the till in cash          -> "OK paysalary <amount>"
//   slip <employee> <month>     the slip as the salary list shows it, and what its postings paid
//                                                   -> "OK slip <status>|<account>|<net>|<paid>"
//   loan <principal> <months>   a bank loan taken into the till, monthly, no interest
//                                                                        -> "OK loan <loan number>"
//   repay <loan> <principal>    the repayment dialog's save, out of the till (the loan named by its
//                               number or its sync identity)                -> "OK repay"
//   unrepay <loan> <principal>  the repayment history's Delete on the newest repayment of that
//                               principal                                   -> "OK unrepay"
//   loanfig <loan>              what the Loans page shows of it
//                                     -> "OK loanfig <paid>|<outstanding>|<repayments>|<paid by installment,...>"
//   contract <count> <amount>   an installment contract of CUS-1 put into effect, no down payment,
//                               its first installment due in a month         -> "OK contract <contract id>"
//   icollect <contract> <amount>  the Collect page's collection into the till  -> "OK icollect <payment id>"
//   ireverse <payment>          the payment history's Reverse                    -> "OK ireverse"
//   installments <contract>     the contract as the installment page shows it
//                      -> "OK installments <paid>|<outstanding>|<status>|<paid:status of each installment,...>"
//   ipayment <payment>          the collection as the history lists it      -> "OK ipayment <status>|<account>"

#include "shopdevice_modules.h"

#include "data/databasemanager.h"
#include "data/hr/hrpayroll.h"
#include "data/loans/loanservice.h"
#include "devicekit.h"
#include "syncfixture.h"

#include <QDate>
#include <QUuid>

using namespace SyncFixture;
using DeviceKit::data;
using DeviceKit::say;

namespace ModuleDay {

namespace {

int moduleTill()
{
    const int mapped = data().mappedAccountForPayment(QStringLiteral("Cash"));
    if (mapped > 0)
        return mapped;
    return scalar(QStringLiteral("SELECT id FROM accounts WHERE branch_id=? AND name LIKE '%Cash%' ORDER BY id LIMIT 1"),
                  {BranchContext::instance().branchId()})
        .toInt();
}

QString moduleMoney(double v)
{
    return QString::number(v, 'f', 2);
}

void fund(const QStringList& w)
{
    QString err;
    const bool done = data().linkPaymentToAccount(moduleTill(), w.value(1).toDouble(), true, QStringLiteral("Deposit"),
                                                  QStringLiteral("Owner's deposit"), QStringLiteral("Cash"),
                                                  QStringLiteral("DEP-%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8)),
                                                  QString(), &err);
    say(done ? QStringLiteral("OK fund") : QStringLiteral("ERROR fund ") + err);
}

void payroll(const QStringList& w)
{
    const HrPayroll::Generated run = HrPayroll::generate(w.value(1));
    if (!run.ok && run.created == 0) {
        say(QStringLiteral("ERROR payroll ") + run.title + QLatin1Char(' ') + run.text);
        return;
    }
    say(QStringLiteral("OK payroll %1").arg(run.created));
}

QVariantMap slipOf(const QString& employee, const QString& month)
{
    for (const QVariantMap& s : HrPayroll::slips(month))
        if (s.value(QStringLiteral("employee_id")).toString() == employee)
            return s;
    return {};
}

void paySalary(const QStringList& w)
{
    const QVariantMap s = slipOf(w.value(1), w.value(2));
    if (s.isEmpty()) {
        say(QStringLiteral("ERROR paysalary no slip of ") + w.value(1) + QLatin1Char(' ') + w.value(2));
        return;
    }
    HrPayroll::Payment payment;
    payment.slipId = s.value(QStringLiteral("id")).toInt();
    payment.accountId = moduleTill();
    payment.method = QStringLiteral("Cash");
    const HrPayroll::Paid paid = HrPayroll::pay(payment);
    say(paid.ok ? QStringLiteral("OK paysalary ") + moduleMoney(paid.amount)
                : QStringLiteral("ERROR paysalary ") + paid.title + QLatin1Char(' ') + paid.text);
}

// What the slip's own postings paid out: its payments, less what was given back.
void slipLine(const QStringList& w)
{
    const QVariantMap s = slipOf(w.value(1), w.value(2));
    if (s.isEmpty()) {
        say(QStringLiteral("OK slip none"));
        return;
    }
    const QString reference = HrPayroll::postingReference(w.value(2), w.value(1));
    const double paid =
        scalar(QStringLiteral("SELECT TOTAL(CASE WHEN type='Salary Payment' THEN debit-credit "
                              "WHEN type='Salary Payment Reversal' THEN debit-credit ELSE 0 END) FROM account_transactions "
                              "WHERE reference=? OR (reference>=? AND reference<?)"),
               {reference, reference + QLatin1Char('-'), reference + QLatin1Char('.')})
            .toDouble();
    say(QStringLiteral("OK slip %1|%2|%3|%4")
            .arg(s.value(QStringLiteral("payment_status")).toString(), s.value(QStringLiteral("payment_account")).toString(),
                 moduleMoney(s.value(QStringLiteral("net_salary")).toDouble()), moduleMoney(paid)));
}

// The loan of that number as the Loans page lists it, or the one of that sync identity (the
// randomized run names a loan by it: two devices apart may give two loans one number).
int loanByNumber(const QString& number)
{
    const int byIdentity = scalar(QStringLiteral("SELECT id FROM loans WHERE sync_uid=?"), {number}).toInt();
    if (byIdentity > 0)
        return byIdentity;
    for (const QVariantMap& loan : LoanService::listLoans())
        if (loan.value(QStringLiteral("loan_no")).toString() == number)
            return loan.value(QStringLiteral("id")).toInt();
    return 0;
}

void loan(const QStringList& w)
{
    LoanService::LoanInput in;
    in.loanType = QStringLiteral("Bank Loan");
    in.lenderName = QStringLiteral("Sonali Bank");
    in.principal = w.value(1).toDouble();
    in.tenureMonths = w.value(2).toInt();
    in.frequency = QStringLiteral("Monthly");
    in.loanDate = QDate::currentDate();
    in.depositAccountId = moduleTill();
    int id = 0;
    QString err;
    if (!LoanService::createLoan(in, &id, &err)) {
        say(QStringLiteral("ERROR loan ") + err);
        return;
    }
    say(QStringLiteral("OK loan ") + LoanService::loanById(id).value(QStringLiteral("loan_no")).toString());
}

void repay(const QStringList& w)
{
    LoanService::RepaymentInput in;
    in.loanId = loanByNumber(w.value(1));
    in.accountId = moduleTill();
    in.principal = w.value(2).toDouble();
    in.total = in.principal;
    in.date = QDate::currentDate();
    QString err;
    say(in.loanId > 0 && LoanService::addRepayment(in, nullptr, &err) ? QStringLiteral("OK repay")
                                                                     : QStringLiteral("ERROR repay ") + err);
}

void unrepay(const QStringList& w)
{
    const int loanId = loanByNumber(w.value(1));
    int payment = 0;
    for (const QVariantMap& p : LoanService::listPayments(loanId)) {
        if (std::abs(p.value(QStringLiteral("principal_amount")).toDouble() - w.value(2).toDouble()) < 0.005
            && p.value(QStringLiteral("id")).toInt() > payment)
            payment = p.value(QStringLiteral("id")).toInt();
    }
    QString err;
    say(payment > 0 && LoanService::deleteRepayment(payment, &err) ? QStringLiteral("OK unrepay")
                                                                   : QStringLiteral("ERROR unrepay ") + err);
}

void loanFigures(const QStringList& w)
{
    const int loanId = loanByNumber(w.value(1));
    const QVariantMap loan = LoanService::loanById(loanId);
    if (loan.isEmpty()) {
        say(QStringLiteral("OK loanfig none"));
        return;
    }
    QStringList installments;
    for (const QVariantMap& i : LoanService::listInstallments(loanId))
        installments << moduleMoney(i.value(QStringLiteral("principal_paid")).toDouble());
    say(QStringLiteral("OK loanfig %1|%2|%3|%4")
            .arg(moduleMoney(loan.value(QStringLiteral("paid_principal")).toDouble()),
                 moduleMoney(loan.value(QStringLiteral("outstanding")).toDouble()))
            .arg(LoanService::listPayments(loanId).size())
            .arg(installments.join(QLatin1Char(','))));
}

// Interest-free installments of the amount, monthly from a month ahead, as the installment
// page's calculator lays them out.
void contract(const QStringList& w)
{
    const int count = w.value(1).toInt();
    const double amount = w.value(2).toDouble();
    const double financed = count * amount;
    const QDate first = QDate::currentDate().addMonths(1);
    QVariantMap header{{QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                       {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                       {QStringLiteral("customer_phone"), QStringLiteral("01911000000")},
                       {QStringLiteral("sale_total"), financed},
                       {QStringLiteral("down_payment"), 0},
                       {QStringLiteral("financed_principal"), financed},
                       {QStringLiteral("interest_method"), QStringLiteral("None")},
                       {QStringLiteral("annual_rate"), 0},
                       {QStringLiteral("installment_count"), count},
                       {QStringLiteral("payment_frequency"), QStringLiteral("Monthly")},
                       {QStringLiteral("total_interest"), 0},
                       {QStringLiteral("total_obligation"), financed},
                       {QStringLiteral("outstanding"), financed},
                       {QStringLiteral("amount_paid"), 0},
                       {QStringLiteral("contract_start_date"), QDate::currentDate().toString(Qt::ISODate)},
                       {QStringLiteral("first_due_date"), first.toString(Qt::ISODate)},
                       {QStringLiteral("created_by"), QStringLiteral("Owner")},
                       {QStringLiteral("down_payment_method"), QStringLiteral("Cash")},
                       {QStringLiteral("down_payment_account_id"), moduleTill()},
                       {QStringLiteral("items_json"), QStringLiteral("[{\"item\":\"TV\"}]")}};
    QList<QVariantMap> lines;
    double opening = financed;
    for (int k = 0; k < count; ++k) {
        lines.append({{QStringLiteral("sequence_no"), k + 1},
                      {QStringLiteral("due_date"), first.addMonths(k).toString(Qt::ISODate)},
                      {QStringLiteral("opening_principal"), opening},
                      {QStringLiteral("principal_due"), amount},
                      {QStringLiteral("interest_due"), 0},
                      {QStringLiteral("amount_due"), amount},
                      {QStringLiteral("closing_principal"), opening - amount}});
        opening -= amount;
    }
    QString err;
    const QString id = data().createInstallmentContract(header, lines, &err);
    if (id.isEmpty() || !data().confirmInstallmentContract(id, &err)) {
        say(QStringLiteral("ERROR contract ") + err);
        return;
    }
    say(QStringLiteral("OK contract ") + id);
}

void collect(const QStringList& w)
{
    QString err;
    QString payment;
    if (!data().collectInstallmentPayment(w.value(1), w.value(2).toDouble(), QStringLiteral("Cash"), moduleTill(),
                                          QString(), QString(), &err, &payment,
                                          QUuid::createUuid().toString(QUuid::WithoutBraces))) {
        say(QStringLiteral("ERROR icollect ") + err);
        return;
    }
    say(QStringLiteral("OK icollect ") + payment);
}

void reverse(const QStringList& w)
{
    QString err;
    say(data().reverseInstallmentPayment(w.value(1), &err) ? QStringLiteral("OK ireverse")
                                                            : QStringLiteral("ERROR ireverse ") + err);
}

void installments(const QStringList& w)
{
    const QVariantMap c = data().getInstallmentContract(w.value(1));
    if (c.isEmpty()) {
        say(QStringLiteral("OK installments none"));
        return;
    }
    QStringList rows;
    for (const QVariantMap& s : data().getInstallmentSchedule(w.value(1)))
        rows << QStringLiteral("%1:%2").arg(moduleMoney(s.value(QStringLiteral("amount_paid")).toDouble()),
                                           s.value(QStringLiteral("status")).toString());
    say(QStringLiteral("OK installments %1|%2|%3|%4")
            .arg(moduleMoney(c.value(QStringLiteral("amount_paid")).toDouble()),
                 moduleMoney(c.value(QStringLiteral("outstanding")).toDouble()), c.value(QStringLiteral("status")).toString(),
                 rows.join(QLatin1Char(','))));
}

void payment(const QStringList& w)
{
    const QVariantMap p = data().getInstallmentPayment(w.value(1));
    const QString account =
        scalar(QStringLiteral("SELECT name FROM accounts WHERE id=?"), {p.value(QStringLiteral("account_id"))}).toString();
    say(QStringLiteral("OK ipayment %1|%2").arg(p.value(QStringLiteral("status")).toString(), account));
}

} // namespace

bool handle(const QStringList& w)
{
    const QString command = w.value(0);
    if (command == QLatin1String("fund"))
        fund(w);
    else if (command == QLatin1String("payroll"))
        payroll(w);
    else if (command == QLatin1String("paysalary"))
        paySalary(w);
    else if (command == QLatin1String("slip"))
        slipLine(w);
    else if (command == QLatin1String("loan"))
        loan(w);
    else if (command == QLatin1String("repay"))
        repay(w);
    else if (command == QLatin1String("unrepay"))
        unrepay(w);
    else if (command == QLatin1String("loanfig"))
        loanFigures(w);
    else if (command == QLatin1String("contract"))
        contract(w);
    else if (command == QLatin1String("icollect"))
        collect(w);
    else if (command == QLatin1String("ireverse"))
        reverse(w);
    else if (command == QLatin1String("installments"))
        installments(w);
    else if (command == QLatin1String("ipayment"))
        payment(w);
    else
        return false;
    return true;
}

} // namespace ModuleDay
