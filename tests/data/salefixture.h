#pragma once

// Shared set-up of the sale posting tests: the stock fixture (two branches, the main one
// current, an admin signed in) plus money accounts, quotations, sale orders and the sale
// tables emptied between test functions, and builders for stocked items and sale records.

#include "../stock/stockfixture.h"

namespace SaleFixture {

using namespace StockFixture;

using FixtureBasics::dm;

struct SaleSession : StockSession
{
    void reset()
    {
        StockSession::reset();
        for (const char* table :
             {"account_transactions", "accounts", "payment_links", "account_branch_sums", "quotations",
              "quotation_lines", "sale_orders", "sale_order_lines", "synced_sale_imports", "customers", "due_settlements"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        exec(QStringLiteral("UPDATE branches SET code='MAIN', invoice_prefix=NULL WHERE id=?"), {biz.mainBranch});
        exec(QStringLiteral("DELETE FROM branch_settings"));
    }
};

// An item of the current branch received through stock-in, so its stock is the sum of
// its movements; a serial item gets the serials `serials`.
inline int stockedItem(const QString& name, double qty, const QStringList& serials = {}, double cost = 50)
{
    const int id = newItem(name, cost, !serials.isEmpty());
    QString err;
    if (id > 0 && qty > 0 && !dm().stockIn(id, qty, cost, QStringLiteral("opening"), serials, &err, QString()))
        qWarning() << "stockedItem:" << err;
    return id;
}

// A batch-tracked item: its whole stock lies in one batch expiring in `days` days.
inline int batchItem(const QString& name, double qty, int days)
{
    const int id = stockedItem(name, qty);
    if (!dm().addItemBatch(id, QStringLiteral("B-") + name, inDays(days), qty, QStringLiteral("opening"),
                           QStringLiteral("OPEN-") + name))
        qWarning() << "batchItem: batch not added";
    return id;
}

inline int account(const QString& name, int branchId)
{
    exec(QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, branch_id) "
                        "VALUES (?, 'Asset', ?, 0, 0, ?)"),
         {name, QStringLiteral("AC-") + name, branchId});
    return scalar(QStringLiteral("SELECT id FROM accounts WHERE name=?"), {name}).toInt();
}

// One line of a sale return: `qty` of the item back at `price` each.
inline QVariantMap returnLine(int itemId, double qty, double price, const QString& serial = QString())
{
    return {{QStringLiteral("item_id"), itemId},
            {QStringLiteral("item_name"), scalar(QStringLiteral("SELECT name FROM items WHERE id=?"), {itemId})},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("unit_price"), price},
            {QStringLiteral("return_amount"), qty * price},
            {QStringLiteral("serial_no"), serial}};
}

inline QVariantMap header(double total, const QString& customerId = QString())
{
    return {{QStringLiteral("customer_id"), customerId},
            {QStringLiteral("customer_name"), QStringLiteral("Karim")},
            {QStringLiteral("customer_phone"), QStringLiteral("01711000000")},
            {QStringLiteral("sale_date"), QStringLiteral("2026-03-10 10:00:00")},
            {QStringLiteral("subtotal"), total},
            {QStringLiteral("discount"), 0},
            {QStringLiteral("total"), total},
            {QStringLiteral("paid"), total},
            {QStringLiteral("payment_method"), QStringLiteral("Cash")}};
}

inline QVariantMap line(int itemId, double qty, double price, const QString& serials = QString())
{
    return {{QStringLiteral("item_id"), itemId},
            {QStringLiteral("item_name"), scalar(QStringLiteral("SELECT name FROM items WHERE id=?"), {itemId})},
            {QStringLiteral("qty"), qty},
            {QStringLiteral("unit_price"), price},
            {QStringLiteral("line_total"), qty * price},
            {QStringLiteral("serial_no"), serials}};
}

inline double stockOf(int itemId)
{
    return dm().branchStock(itemId, dm().currentBranchId());
}

} // namespace SaleFixture
