#pragma once

// Shared set-up of the opening page's tests: the sale fixture (two branches, the main one
// current, an admin signed in) with the job, opening balance and return tables emptied,
// and builders for dated sales, purchases, returns and job sheets.

#include "data/salefixture.h"

namespace DashboardFixture {

using namespace SaleFixture;

struct DashboardSession : SaleSession
{
    void reset()
    {
        // Job sheets and devices first: they name customers the sale fixture removes.
        for (const char* table : {"jobsheets", "customer_branch_balances", "devices", "technicians"})
            exec(QStringLiteral("DELETE FROM %1").arg(QLatin1String(table)));
        SaleSession::reset();
        exec(QStringLiteral("DELETE FROM settings WHERE key IN ('business_mode','batch_expiry_enabled')"));
    }
};

inline bool datedSale(const QString& saleId, int branchId, const QString& date, double total, double paid,
                      const QString& customerId = QString())
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_id, customer_name, sale_date, "
                               "subtotal, total, paid) VALUES (?, ?, ?, 'Karim', ?, ?, ?, ?)"),
                {saleId, branchId, customerId, date, total, total, paid});
}

inline bool datedPurchase(const QString& purchaseId, int branchId, const QString& date, double total)
{
    return exec(QStringLiteral("INSERT INTO purchases (purchase_id, branch_id, supplier_name, purchase_date, "
                               "subtotal, total, paid) VALUES (?, ?, 'Supplier A', ?, ?, ?, ?)"),
                {purchaseId, branchId, date, total, total, total});
}

inline bool datedSaleReturn(const QString& returnId, int branchId, const QString& date, double amount)
{
    return exec(QStringLiteral("INSERT INTO sale_returns (return_invoice, sale_invoice, branch_id, return_date, "
                               "total_amount) VALUES (?, 'INV-X', ?, ?, ?)"),
                {returnId, branchId, date, amount});
}

inline bool jobSheet(const QString& jobId, int branchId, const QString& status, const QString& date = QString())
{
    exec(QStringLiteral("INSERT OR IGNORE INTO customers (customer_id, name, phone) VALUES ('C-1', 'Rahim', '017')"));
    return exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, branch_id, status, job_date) "
                               "VALUES (?, 'C-1', ?, ?, ?)"),
                {jobId, branchId, status, date.isEmpty() ? QStringLiteral("2026-03-10 09:30:00") : date});
}

inline QString day(const QDate& d, const char* time = "10:00:00")
{
    return d.toString(QStringLiteral("yyyy-MM-dd ")) + QLatin1String(time);
}

} // namespace DashboardFixture
