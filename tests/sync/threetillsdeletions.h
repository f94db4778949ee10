#pragma once

// Deletions the three-till runs draw against work made apart on other devices, as
// threetillsrun.h declares them: an exchange's new sale exchanged again while a device that
// has not pulled the first exchange deletes the sale it was made of, and a customer's payment
// spread over her invoices while another device deletes one of them.

#include "threetillsrun.h"

namespace ThreeTills {

// A device besides `dev` whose role may delete, every device holding the same first; nullptr
// when the server is down or none may (or, with the reason in `error`, when they could not be
// brought to hold the same).
inline Device* Run::deletingApart(Device& dev, QRandomGenerator& rng, QString* error)
{
    if (m_down || m_deviceCount < 2)
        return nullptr;
    Device* deleting = pick(Step::DeleteSale, rng, &dev);
    return deleting && allHoldTheSame(error) ? deleting : nullptr;
}

// A device exchanges a size of a sale and syncs; another device takes the exchange and
// exchanges its new sale again; a device whose role may delete, not pulled since, deletes the
// first sale: its deletion meets the exchange, and is listed.
inline bool Run::exchangeAgainDeleted(Device& dev, QRandomGenerator& rng, QString* error)
{
    Device* deleting = deletingApart(dev, rng, error);
    if (!deleting)
        return error->isEmpty();
    const QStringList line = variantLine(*dev.till, rng);
    if (line.isEmpty())
        return true;
    const QString sale = line.value(0);
    const QString newSale =
        tryOn(*dev.till, QStringLiteral("exchange %1 %2").arg(sale, otherSize(line.value(1)))).section(QLatin1Char(' '), 3, 3);
    if (newSale.isEmpty())
        return true;
    if (!syncOn(dev, error))
        return false;
    // The exchange again, on the third device when there is one, else where it was made.
    Device* again = &dev;
    for (Device& d : m_devices) {
        if (&d != &dev && &d != deleting)
            again = &d;
    }
    if (again != &dev && !syncOn(*again, error))
        return false;
    tryOn(*again->till, QStringLiteral("exchange %1 SHIRT-%2-BLUE").arg(newSale, line.value(1)));
    const bool deleted = !tryOn(*deleting->till, QStringLiteral("deletesale ") + sale).isEmpty();
    return changedApart(deleted, sale, dev, *deleting, rng, error);
}

// A device takes a customer's payment spread over her open invoices, oldest first, while the
// server is out of its reach; another, whose role may, deletes one of those invoices. Either
// reaches the server first: the payment's share of that invoice, when it had one, meets the
// deletion, and is listed.
inline bool Run::paymentAgainstDelete(Device& dev, QRandomGenerator& rng, QString* error)
{
    Device* deleting = deletingApart(dev, rng, error);
    if (!deleting)
        return error->isEmpty();
    const QString who = customer(rng);
    const QString open =
        QStringLiteral("FROM sales WHERE customer_id='%1' AND total-paid-COALESCE(due_discount,0)>1").arg(who);
    if (scalarOn(*dev.till, QStringLiteral("SELECT COUNT(*) ") + open) < 2)
        return true;
    const QStringList invoice = anyRow(*dev.till, QStringLiteral("SELECT sale_id ") + open + QStringLiteral(" ORDER BY sale_id"), rng);
    const double owed = scalarOn(*dev.till, QStringLiteral("SELECT SUM(total-paid-COALESCE(due_discount,0)) ") + open);
    const double amount = std::floor(owed * (rng.bounded(2) ? 0.6 : 1.0));
    if (invoice.isEmpty() || amount < 2)
        return true;
    const QString paid = QStringLiteral("SELECT paid FROM sales WHERE sale_id='%1'").arg(invoice.value(0));
    const double before = scalarOn(*dev.till, paid);
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}});
    tryOn(*dev.till, QStringLiteral("collectcustomer %1 %2 %3").arg(who).arg(amount).arg(rng.bounded(2) ? 1 : 0));
    // The payment's share of the invoice, when it had one, meets the deletion.
    const bool shared = scalarOn(*dev.till, paid) > before + 0.005;
    tryOn(*dev.till, QStringLiteral("sync"));
    m_standin.clearFaults();
    const bool deleted = !tryOn(*deleting->till, QStringLiteral("deletesale ") + invoice.value(0)).isEmpty();
    return changedApart(shared && deleted, invoice.value(0), dev, *deleting, rng, error);
}

} // namespace ThreeTills
