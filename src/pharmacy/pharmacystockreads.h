#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

#include <functional>

// What the pharmacy stock pages read: the batch rows of the user's branch, paged and
// filtered in SQL, the figures of their cards over the whole branch, the movements of one
// batch and the stock and expiry alerts. Every read is scoped by the branch filter; the
// pages never load a whole branch into memory.
namespace Pharmacy::StockReads {

// The user's branch as these reads scope it, taken on the interface thread (the branch
// context and the facade answer there only), so that a read on a thread of its own scopes
// the same way.
struct Scope
{
    QString stockRows;     // condition on batch_warehouse_stock s
    QString warehouses;    // on warehouses w
    QString movements;     // on medicine_batch_movements m
    QString alertStock;    // a medicine's stock where the user looks, over items i
    QString alertAssigned; // the medicines that stock alerts cover, over items i
    static Scope current();
};

// While it lives, the reads on this thread scope by `scope` instead of asking the branch
// context.
class UseScope
{
public:
    explicit UseScope(const Scope& scope);
    ~UseScope();
    UseScope(const UseScope&) = delete;
    UseScope& operator=(const UseScope&) = delete;

private:
    const Scope* m_previous;
};

// A whole list handed over a chunk of rows at a time; false stops the read (not a failure).
using RowChunk = std::function<bool(const QList<QVariantMap>& rows)>;

// ---- Batch rows: one per batch in one warehouse that holds any stock ----
struct BatchFilter
{
    QString search;          // medicine, generic or batch number contains it; barcode equals it
    bool searchBatchNo = true;
    QString state;           // "", "Expired", "Near Expiry", "Valid"
    QString status;          // "", "Active", "Quarantine", "Damaged", "Blocked"
    int warehouseId = 0;     // below 1: every warehouse
    int windowDays = 0;      // above 0: 0 <= days left <= window
    int stock = 0;           // 1: has sellable stock, 2: none, 0: any
    int warnDays = 90;
};

struct BatchTotals
{
    int rows = 0;
    int expired = 0;
    int nearExpiry = 0;
    int valid = 0;
    int unvalued = 0;
    double worth = 0;      // sellable units (good, batch not expired) × branch cost of the valued rows
    double costAtRisk = 0; // the expired batches' good units × branch cost
};

// The sellable units (good units of batches not expired) of each of `itemIds` that is a
// medicine, in the user's branch view over every warehouse: what a medicine's card on the
// point of sale says is in stock. Items that are no medicine are left out.
QHash<int, double> sellableByItem(const QSqlDatabase& db, const QList<int>& itemIds);

// The near-expiry window in days from the pharmacy settings; 90 when none is set.
int warningDays(const QSqlDatabase& db);

// Keys: batch_id, item_id, medicine, barcode, strength, generic, batch_no, mfg_date,
// expiry_date, status, purchase_price, mrp (null = unvalued), warehouse_id, warehouse,
// qty_good, qty_quarantine, qty_damaged, days_left (null for a date that is not one), state.
// Ordered by expiry date, then batch.
bool batchPage(const QSqlDatabase& db, const BatchFilter& filter, int offset, int limit, QList<QVariantMap>* rows,
               QString* err = nullptr);
// Every row the filters keep, in the page's order, read by one statement and handed to
// `each` `chunkRows` at a time (the last chunk may be shorter).
bool batchRows(const QSqlDatabase& db, const BatchFilter& filter, int chunkRows, const RowChunk& each,
               QString* err = nullptr);
bool batchCount(const QSqlDatabase& db, const BatchFilter& filter, int* count, QString* err = nullptr);
// Over every stocked row of the branch, whatever the filters.
bool batchTotals(const QSqlDatabase& db, int warnDays, BatchTotals* totals, QString* err = nullptr);

// The active warehouses of the current branch by name: (id, name).
QList<QPair<int, QString>> branchWarehouses(const QSqlDatabase& db);

// The newest `limit` movements of the batch in the user's branch, newest first. Keys:
// created_at, movement_type, bucket, qty_delta, ref_type, ref_id, note.
QList<QVariantMap> batchMovements(const QSqlDatabase& db, qint64 batchId, int limit);

// ---- Every batch of the medicines the branch stocks, in one warehouse ----
struct BranchBatchFilter
{
    QString search;                  // medicine, batch number or generic contains it
    QString key = QStringLiteral("all"); // "all", "active", "near", "expired", "zero", "hold"
    int branchId = 0;
    int warehouseId = 0;             // the branch's main warehouse
    int warnDays = 90;
};

struct BranchBatchStats
{
    int shown = 0;
    int activeSellable = 0;
    int nearExpiry = 0;
    double nearValue = 0;
    int expired = 0;
    double expiredValue = 0;
    int zero = 0;
    int hold = 0;
    double goodValue = 0;
    int unvalued = 0;
};

// Keys: batch_id, medicine, generic, batch_no, expiry_date, status, qty_good,
// qty_quarantine, qty_damaged (0 without a stock row), cost, mrp (null = unresolved),
// warehouse_id, state ("Valid", "Near Expiry", "Expired"; a date that is not one is
// expired). Ordered by expiry date, then medicine name.
bool branchBatchPage(const QSqlDatabase& db, const BranchBatchFilter& filter, int offset, int limit,
                     QList<QVariantMap>* rows, QString* err = nullptr);
// The figures over every row the filter keeps.
bool branchBatchStats(const QSqlDatabase& db, const BranchBatchFilter& filter, BranchBatchStats* stats,
                      QString* err = nullptr);

// ---- Stock and expiry alerts ----
struct AlertFilter
{
    QString search;   // medicine or batch number contains it
    QString type;     // "", "Expired", "Expiring Soon", "Near Expiry", "Low Stock", "Out of Stock"
    QString severity; // "", "High", "Medium"
    int warnDays = 90;
};

struct AlertTotals
{
    int expired = 0;
    int expiringSoon = 0;
    int nearExpiry = 0;
    int lowStock = 0;
    int outOfStock = 0;
    double valueAtRisk = 0; // expired and expiring within 30 days
    int total() const { return expired + expiringSoon + nearExpiry + lowStock + outOfStock; }
};

// Keys: type, severity, medicine, strength, batch_no, expiry, days (null for a stock
// alert), qty, min_stock, risk, action. High before Medium; within a severity the expiry
// alerts by expiry date, then the stock alerts by stock and name.
bool alertPage(const QSqlDatabase& db, const AlertFilter& filter, int offset, int limit, QList<QVariantMap>* rows,
               QString* err = nullptr);
// Every alert the filters keep, in the page's order, `chunkRows` at a time.
bool alertRows(const QSqlDatabase& db, const AlertFilter& filter, int chunkRows, const RowChunk& each,
               QString* err = nullptr);
bool alertCount(const QSqlDatabase& db, const AlertFilter& filter, int* count, QString* err = nullptr);
bool alertTotals(const QSqlDatabase& db, int warnDays, AlertTotals* totals, QString* err = nullptr);

} // namespace Pharmacy::StockReads
