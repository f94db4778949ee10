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
              "quotation_lines", "sale_orders", "sale_order_lines", "synced_sale_imports", "customers", "due_settlements",
              "document_numbers_given", "retired_documents"})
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

// A line selling `pieces` pieces of a carton of `perCarton`, at `piecePrice` a piece.
inline QVariantMap pieceLine(int itemId, double pieces, double piecePrice, double perCarton = 12)
{
    QVariantMap l = line(itemId, pieces / perCarton, piecePrice * perCarton);
    l.insert(QStringLiteral("line_total"), pieces * piecePrice);
    l.insert(QStringLiteral("sale_qty"), pieces);
    l.insert(QStringLiteral("conversion_rate"), perCarton);
    l.insert(QStringLiteral("sale_unit_price"), piecePrice);
    l.insert(QStringLiteral("sale_unit_short"), QStringLiteral("pcs"));
    return l;
}

// Makes the item kept in cartons ("ctn") of twelve pieces ("pcs"), as the product form does.
inline void keptInCartonsOfTwelve(int itemId)
{
    exec(QStringLiteral("INSERT OR IGNORE INTO units (name, short_name) VALUES ('Carton', 'ctn'), ('Pieces', 'pcs')"));
    exec(QStringLiteral("UPDATE items SET unit_id=(SELECT id FROM units WHERE name='Carton'), "
                        "secondary_unit_id=(SELECT id FROM units WHERE name='Pieces'), conversion_rate=12 WHERE id=?"),
         {itemId});
}

inline double stockOf(int itemId)
{
    return dm().branchStock(itemId, dm().currentBranchId());
}

// What the item's movements in the current branch add up to.
inline double movementSum(int itemId)
{
    return scalar(QStringLiteral("SELECT COALESCE(SUM(qty),0) FROM stock_movements WHERE item_id=? AND branch_id=?"),
                  {itemId, dm().currentBranchId()})
        .toDouble();
}

// A movement another device wrote for one of its documents, as a pull stores it: the row
// with its sync identity, and the branch stock the movements now make (what the pull's
// stock rebuild leaves).
inline void pulledMovement(int itemId, double qty, const QString& note, const QString& syncId, int warehouseId = 0)
{
    exec(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, movement, note, "
                        "firestore_id) VALUES (?,?,?,?,0,?,?,?)"),
         {itemId, dm().currentBranchId(), warehouseId, qty, qty < 0 ? QStringLiteral("OUT") : QStringLiteral("IN"), note,
          syncId});
    QString err;
    if (!dm().adjustBranchStock(itemId, dm().currentBranchId(), qty, warehouseId, &err))
        qWarning() << "pulledMovement:" << err;
}

} // namespace SaleFixture
