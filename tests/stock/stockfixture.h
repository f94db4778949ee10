#pragma once

// Shared set-up of the stock tests: the item catalogue fixture (two branches, the main
// one current, an admin signed in) plus the stock tables it does not empty, and small
// builders for items, documents and movements.

#include "../items/itemfixture.h"

#include <QDate>

namespace StockFixture {

using namespace ItemFixture;

struct StockSession : Session
{
    void reset()
    {
        Session::reset();
        for (const char* table : {"item_batches", "item_batch_sales", "purchases", "sale_returns",
                                  "sale_return_items", "purchase_returns", "purchase_return_items",
                                  "stock_cost_changes", "stock_cost_checkpoints", "stock_cost_rebuild", "suppliers",
                                  "document_numbers_given", "retired_documents",
                                  "medicine_details"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        exec(QStringLiteral("DELETE FROM settings WHERE key IN ('wac_last_mov_id','wac_last_mov_count','wac_rebuild_total')"));
        exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('batch_expiry_enabled','0')"));
    }
};

// A product assigned to the current branch, its branch cost `cost`.
inline int newItem(const QString& name, double cost = 80, bool trackSerial = false)
{
    QVariantMap data = product(name);
    data.insert(QStringLiteral("purchase_price"), cost);
    data.insert(QStringLiteral("track_serial"), trackSerial ? 1 : 0);
    QString err;
    const int id = DatabaseManager::instance().addItem(data, {}, &err);
    if (id <= 0)
        qWarning() << "newItem:" << err;
    return id;
}

inline double branchCost(int itemId, int branchId)
{
    return scalar(QStringLiteral("SELECT purchase_price FROM item_branches WHERE item_id=? AND branch_id=?"),
                  {itemId, branchId})
        .toDouble();
}

// A movement at a given moment, so that replays see a fixed order.
inline bool movement(int itemId, int branchId, double qty, double unitCost, const QString& type,
                     const QString& note, const QString& createdAt)
{
    return exec(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, qty, unit_cost, movement, note, "
                               "created_at) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                {itemId, branchId, qty, unitCost, type, note, createdAt});
}

inline bool sale(const QString& saleId, int branchId, const QString& customer = QString())
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name, sale_date, total, paid) "
                               "VALUES (?, ?, ?, '2026-01-05 10:00:00', 100, 0)"),
                {saleId, branchId, customer});
}

inline bool purchase(const QString& purchaseId, int branchId)
{
    return exec(QStringLiteral("INSERT INTO purchases (purchase_id, branch_id, supplier_name, purchase_date, total, "
                               "paid) VALUES (?, ?, 'Supplier A', '2026-01-02 09:00:00', 100, 100)"),
                {purchaseId, branchId});
}

inline QString inDays(int days)
{
    return QDate::currentDate().addDays(days).toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace StockFixture
