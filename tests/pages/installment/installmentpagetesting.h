#pragma once

// What the installment page tests share: the sale fixture (two branches, the main one
// current, an admin signed in, stocked items) with the installment tables emptied too, and
// contracts with installments written straight into the tables, as other devices' rows
// and older files hold them.

#include "../../data/salefixture.h"
#include "data/catalogue/itemlistcounts.h"

#include "auth/rolemanager.h"
#include "pages/installment/installmentwidget.h"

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
        // Each case starts as a new session does: nothing read by an earlier one is kept
        // (emptying an empty table changes no version).
        ItemListCounts::forget();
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

// A product of the current branch with its SKU and sale price, `stock` of it received
// (with `serials` for a serial-tracked one), `extra` fields over the defaults; 0 when it
// could not be made.
inline int instItem(const QString& name, const QString& sku, double sale, double stock,
                    const QStringList& serials = {}, const QString& type = QStringLiteral("Product"),
                    const QVariantMap& extra = {})
{
    QVariantMap data = ItemFixture::product(name, sku, sale);
    data.insert(extra);
    data.insert(QStringLiteral("track_serial"), serials.isEmpty() ? 0 : 1);
    data.insert(QStringLiteral("item_type"), type);
    QString err;
    const int id = Sf::dm().addItem(data, {}, &err);
    if (id <= 0) {
        qWarning() << "instItem:" << err;
        return 0;
    }
    if (stock > 0 && !Sf::dm().stockIn(id, stock, 50, QStringLiteral("opening"), serials, &err, QString()))
        qWarning() << "instItem stock:" << err;
    return id;
}

inline int instUnit(const QString& name)
{
    Sf::exec(QStringLiteral("INSERT INTO units (name, short_name) VALUES (?,?)"), {name, name});
    return Sf::scalar(QStringLiteral("SELECT id FROM units WHERE name=?"), {name}).toInt();
}

// `itemId` sold in `secondary` besides its base unit `base`, `rate` of them to a base unit.
inline bool instSecondUnit(int itemId, int base, int secondary, double rate)
{
    return Sf::exec(QStringLiteral("UPDATE items SET unit_id=?, secondary_unit_id=?, conversion_rate=? WHERE id=?"),
                    {base, secondary, rate, itemId});
}

} // namespace InstPageTest
