// The companion's monthly salary: a month generated for the branch's active staff and a
// generated slip paid out of a money account. Both go through the desktop's payroll
// routines (HrPayroll), so a slip made or paid here has the same lines, history, advance
// recoveries, posting and sync records as one made at the counter.

#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "companion/mobilequery.h"
#include "data/hr/hrpayroll.h"

#include <QRegularExpression>

namespace {

// The write branch when the user may do `action` there; 0 with the refusal in *why.
int payrollBridgeEntry(const QString& action, const QString& refusal, QString* why)
{
    const int branch = MobileQuery::financialWriteBranch(why);
    if (branch > 0 && !RoleManager::instance().hasPermission(QStringLiteral("hr.") + action)) {
        *why = refusal;
        return 0;
    }
    return branch;
}

bool payrollBridgeMonth(const QString& month)
{
    static const QRegularExpression form(QStringLiteral("^\\d{4}-(0[1-9]|1[0-2])$"));
    return form.match(month).hasMatch();
}

} // namespace

QVariantMap MobileBridge::generateMonthlyPayroll(const QString& month)
{
    const auto refuse = [this](const QString& why) {
        setError(why);
        return QVariantMap{{QStringLiteral("error"), why}};
    };
    QString why;
    if (payrollBridgeEntry(QStringLiteral("create"), QStringLiteral("You do not have permission to generate payroll."),
                           &why)
        <= 0)
        return refuse(why);
    const QString trimmed = month.trimmed();
    if (!payrollBridgeMonth(trimmed))
        return refuse(QStringLiteral("Enter the payroll month in YYYY-MM format."));

    const HrPayroll::Generated run = HrPayroll::generate(trimmed);
    if (!run.ok)
        return refuse(run.text);
    // Each employee's slip is stored whole or not at all; the ones that were stored stay, and
    // the screen is told which could not be, rather than a count that hides them.
    if (!run.failed.isEmpty())
        return refuse(QStringLiteral("Payroll created for %1 employee(s); not saved (%2): %3")
                          .arg(run.created)
                          .arg(run.failed.size())
                          .arg(run.failed.join(QStringLiteral("; "))));
    setError(QString());
    return {{QStringLiteral("created"), run.created}, {QStringLiteral("skipped"), run.skipped}};
}

bool MobileBridge::payPayroll(int payrollId, int accountId, const QString& paymentMethod, const QString& reference)
{
    QString why;
    if (payrollBridgeEntry(QStringLiteral("edit"), QStringLiteral("You do not have permission to update payroll."), &why)
        <= 0) {
        setError(why);
        return false;
    }
    if (!inFinancialBranch())
        return false;
    if (payrollId < 1 || accountId < 1 || !expensePaymentMethods().contains(paymentMethod)) {
        setError(QStringLiteral("Select a valid payroll record, payment account, and enabled method."));
        return false;
    }
    if (HrPayroll::slip(payrollId).isEmpty()) {
        setError(QStringLiteral("Payroll record not found."));
        return false;
    }
    if (!isOpenPaymentAccount(accountId)) {
        setError(QStringLiteral("Select an open payment account."));
        return false;
    }
    HrPayroll::Payment payment;
    payment.slipId = payrollId;
    payment.accountId = accountId;
    payment.method = paymentMethod;
    payment.reference = reference.trimmed();
    const HrPayroll::Paid paid = HrPayroll::pay(payment);
    if (!paid.ok) {
        setError(paid.text);
        return false;
    }
    setError(QString());
    return true;
}
