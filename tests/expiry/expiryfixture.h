/*
 * Writes the starting rows of an expiry test straight into the tables and reads the outcome back
 * the same way, so a test needs neither the selling code nor the returns code. A test calls
 * ExpirySession::reset() first, takes an id from stockedProduct(), passes it to sold() or
 * returned(), and hands the maps of exchangeHeader() and exchangeLine() to the exchange service.
 * Sales and returns made here leave branch stock alone: a product stocked at 10 with 5 sold still
 * has 10. stockOf(), poolQty() and poolValue() then read the two stocks apart, fresh goods and
 * expired ones.
 */
#pragma once

// Shared set-up of the expiry exchange tests: the stock fixture (two branches, the main
// one current, an admin signed in) with the exchange tables emptied, and builders for
// products with branch stock and for customers' sales.

#include "../stock/stockfixture.h"

#include "auth/rolemanager.h"
#include "data/settings/permissioncheck.h"
#include "expiry/expiryservice.h"

namespace ExpiryFixture {

using namespace StockFixture;

struct ExpirySession : StockSession
{
    void reset()
    {
        StockSession::reset();
        // Exchange lines go before their headers and variant stock before its variants, an order
        // that also holds with foreign keys enforced.
        for (const char* table : {"expiry_exchange_items", "expiry_exchanges", "expired_stock", "expired_stock_log",
                                  "expenses", "customers", "item_variant_stock", "item_variants"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("admin"), biz.mainBranch);
        // Installed again at each reset, so a narrower check left by one test ends with it.
        PermissionCheck::install([](const QString& key) { return RoleManager::instance().hasPermission(key); });
    }
};

// A product of the current branch with `stock` in the branch and a branch cost of `cost`.
inline int stockedProduct(const QString& name, double cost, double stock, int branchId)
{
    const int id = newItem(name, cost);
    // With newItem() failing there is no stock row, and its id of 0 or less goes back to the
    // caller.
    if (id > 0)
        exec(QStringLiteral("INSERT OR REPLACE INTO item_branch_stock (item_id, branch_id, qty) VALUES (?,?,?)"),
             {id, branchId, stock});
    return id;
}

inline double stockOf(int itemId, int branchId)
{
    return scalar(QStringLiteral("SELECT COALESCE(SUM(qty),0) FROM item_branch_stock WHERE item_id=? AND branch_id=?"),
                  {itemId, branchId})
        .toDouble();
}

struct SoldLine
{
    // {milk, 5} fills the first two fields and leaves a price of 10 and variant 0, the plain
    // product.
    int itemId = 0;
    double qty = 0;
    double price = 10;
    int variantId = 0;
};

// A sale of the branch to the customer, dated `date` ("yyyy-MM-dd HH:mm:ss"), with its lines.
inline bool sold(const QString& invoice, const QString& customerId, int branchId, const QString& date,
                 const QList<SoldLine>& lines)
{
    // Total and paid stay 0; the money stands on the lines alone.
    if (!exec(QStringLiteral("INSERT INTO sales (sale_id, customer_id, customer_name, branch_id, sale_date, total, paid) "
                             "VALUES (?,?,?,?,?,0,0)"),
              {invoice, customerId, QStringLiteral("Customer ") + customerId, branchId, date}))
        return false;
    for (const SoldLine& line : lines) {
        const QString name = scalar(QStringLiteral("SELECT name FROM items WHERE id=?"), {line.itemId}).toString();
        if (!exec(QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, unit_price, line_total, "
                                 "variant_id) VALUES (?,?,?,?,?,?,?,?)"),
                  {invoice, line.itemId, name, QStringLiteral("SKU-%1").arg(line.itemId), line.qty, line.price,
                   line.qty * line.price, line.variantId}))
            return false;
    }
    return true;
}

// A return of `qty` of the product against the invoice.
inline bool returned(const QString& returnNo, const QString& invoice, int itemId, double qty, int branchId)
{
    // The header goes first, and && skips the line when it fails.
    return exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, branch_id, total_amount) "
                               "VALUES (?,?,?,0)"),
                {returnNo, invoice, branchId})
        && exec(QStringLiteral("INSERT INTO sale_return_items (return_invoice, item_id, qty) VALUES (?,?,?)"),
                {returnNo, itemId, qty});
}

inline QVariantMap exchangeLine(int itemId, const QString& invoice, double qty, double newQty = -1, double unitCost = 0)
{
    QVariantMap line{{QStringLiteral("item_id"), itemId},
                     {QStringLiteral("sale_id"), invoice},
                     {QStringLiteral("qty"), qty},
                     {QStringLiteral("unit_cost"), unitCost},
                     {QStringLiteral("item_name"),
                      scalar(QStringLiteral("SELECT name FROM items WHERE id=?"), {itemId}).toString()}};
    // With the default -1 the key is left out, and the service then hands out as many as came
    // back. An explicit 0 is a take-back only.
    if (newQty >= 0)
        line.insert(QStringLiteral("new_qty"), newQty);
    return line;
}

inline QVariantMap exchangeHeader(const QString& customerId, const QString& date = QStringLiteral("2026-03-10"))
{
    // The name is put together as in sold(), so both records of a customer agree.
    return {{QStringLiteral("customer_id"), customerId},
            {QStringLiteral("customer_name"), QStringLiteral("Customer ") + customerId},
            {QStringLiteral("customer_phone"), QStringLiteral("01700000000")},
            {QStringLiteral("exchange_date"), date},
            {QStringLiteral("reason"), QStringLiteral("Expired Product")},
            {QStringLiteral("created_by"), QStringLiteral("Rahim")}};
}

inline double poolQty(int itemId, int branchId, int variantId = 0)
{
    // The variant must match exactly: 0 reads the plain product's row, not the sum over its
    // variants.
    return scalar(QStringLiteral("SELECT COALESCE(SUM(qty),0) FROM expired_stock WHERE item_id=? AND branch_id=? "
                                 "AND variant_id=?"),
                  {itemId, branchId, variantId})
        .toDouble();
}

inline double poolValue(int itemId, int branchId, int variantId = 0)
{
    return scalar(QStringLiteral("SELECT COALESCE(SUM(cost_value),0) FROM expired_stock WHERE item_id=? AND branch_id=? "
                                 "AND variant_id=?"),
                  {itemId, branchId, variantId})
        .toDouble();
}

} // namespace ExpiryFixture
