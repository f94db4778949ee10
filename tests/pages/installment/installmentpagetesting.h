#pragma once

// What the installment page tests share: the sale fixture (two branches, the main one
// current, an admin signed in, stocked items) with the installment tables emptied too, and
// contracts with installments written straight into the tables, as other devices' rows
// and older files hold them.

#include "../../data/salefixture.h"

#include "auth/rolemanager.h"
#include "pages/installment/installmentwidget.h"
#include "pages/shared/placeholderpage.h"

#include <QDate>

namespace InstPageTest {

namespace Sf = SaleFixture;

struct InstPageSession : Sf::SaleSession
{
    void reset()
    {
        Sf::SaleSession::reset();
        for (const char* table : {"installment_payment_allocations", "installment_payments", "installment_schedule",
                                  "installment_audit_log", "installment_contracts", "customer_product_prices"})
            Sf::exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("admin"), biz.mainBranch);
    }
};

inline QString instDay(int offset)
{
    return QDate::currentDate().addDays(offset).toString(QStringLiteral("yyyy-MM-dd"));
}

// A contract of the current branch stored with `status`.
inline bool instContract(const QString& id, const QString& status = QStringLiteral("Active"),
                         const QString& customer = QStringLiteral("Karim"))
{
    return Sf::exec(QStringLiteral("INSERT INTO installment_contracts (contract_id, contract_no, customer_name, "
                                   "customer_phone, status, total_obligation, outstanding, installment_count) "
                                   "VALUES (?,?,?,'01711000000',?,1000,1000,1)"),
                    {id, QStringLiteral("NO-") + id, customer, status});
}

// One installment of `amount`, due `dueInDays` from today, of which `paid` is paid.
inline bool instInstallment(const QString& contractId, int sequence, int dueInDays, double amount = 1000,
                            double paid = 0, const QString& status = QStringLiteral("Pending"))
{
    return Sf::exec(QStringLiteral("INSERT INTO installment_schedule (schedule_id, contract_id, sequence_no, due_date, "
                                   "amount_due, amount_paid, status) VALUES (?,?,?,?,?,?,?)"),
                    {QStringLiteral("%1-S%2").arg(contractId).arg(sequence), contractId, sequence, instDay(dueInDays),
                     amount, paid, status});
}

inline bool instCustomer(const QString& id, const QString& name, const QString& phone,
                         const QString& type = QStringLiteral("Retail Customer"))
{
    return Sf::exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, customer_type) VALUES (?,?,?,?)"),
                    {id, name, phone.isNull() ? QStringLiteral("") : phone, type});
}

// The calls the page handed to parts that are not built yet, e.g. "addCartLine(7||3|1|1)".
inline QStringList instHandedOver(const InstallmentWidget& page)
{
    return PlaceholderPage::calls(&page);
}

} // namespace InstPageTest
