#pragma once

// Shared set-up of the purchase posting and deletion tests: the sale fixture (two
// branches, the main one current, an admin signed in, accounts) with the purchase side
// emptied between test functions, and builders for purchase records.

#include "salefixture.h"


namespace PurchaseFixture {

using namespace SaleFixture;

struct PurchaseSession : SaleSession
{
    void reset()
    {
        SaleSession::reset();
        for (const char* table : {"synced_purchase_imports", "supplier_branch_balances", "rma_records",
                                  "purchase_documents", "partner_due_payments", "assets", "asset_additional_costs"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        exec(QStringLiteral("UPDATE branches SET code='NORTH' WHERE id=?"), {biz.secondBranch});
    }
};

inline QVariantMap purchaseHeader(double total, double paid = 0)
{
    return {{QStringLiteral("supplier_id"), QStringLiteral("SUP-0001")},
            {QStringLiteral("supplier_name"), QStringLiteral("Rahim Traders")},
            {QStringLiteral("supplier_phone"), QStringLiteral("01811000000")},
            {QStringLiteral("purchase_date"), QStringLiteral("2026-03-10")},
            {QStringLiteral("invoice_no"), QStringLiteral("RT-77")},
            {QStringLiteral("subtotal"), total},
            {QStringLiteral("discount"), 0},
            {QStringLiteral("total"), total},
            {QStringLiteral("paid"), paid},
            {QStringLiteral("payment_method"), QStringLiteral("Cash")}};
}

inline QVariantMap purchaseLine(int itemId, double qty, double cost, const QStringList& serials = {},
                                double bonus = 0)
{
    return {{QStringLiteral("item_id"), itemId},
            {QStringLiteral("item_name"), scalar(QStringLiteral("SELECT name FROM items WHERE id=?"), {itemId})},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("unit_cost"), cost},
            {QStringLiteral("line_total"), qty * cost},
            {QStringLiteral("serials"), serials},
            {QStringLiteral("bonus_qty"), bonus}};
}

// Posts a purchase; empty (with the reason in the log) when it is refused.
inline QString postPurchase(const QVariantMap& header, const QList<QVariantMap>& lines)
{
    QString err;
    const QString id = dm().createPurchase(header, lines, &err);
    if (id.isEmpty())
        qWarning() << "postPurchase:" << err;
    return id;
}

// An account of the current branch holding `balance` through a deposit.
inline int depositedAccount(const QString& name, double balance)
{
    const int id = account(name, dm().currentBranchId());
    QString err;
    if (balance > 0
        && !dm().linkPaymentToAccount(id, balance, true, QStringLiteral("Deposit"), QStringLiteral("opening funds"),
                                      QStringLiteral("Cash"), QStringLiteral("DEP-") + name, QString(), &err))
        qWarning() << "depositedAccount:" << err;
    return id;
}

using FixtureBasics::rows;

} // namespace PurchaseFixture
