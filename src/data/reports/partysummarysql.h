#pragma once

// The customer and supplier summaries, one statement each for the desktop page and the
// companion, so both show the same figures.
//
// Customer summary, a row per customer name over the period's invoices and job sheets:
//   Sales          what the invoices were sold for, before their returns (an invoice's
//                  total is written down by its returns, so that is its total plus what
//                  its returns took off);
//   Sales Return   what those returns took off;
//   Repair         the job sheets' value less the discounts allowed on their dues;
//   Total Revenue  the sales after their returns, less the discounts allowed on their dues
//                  and the tax collected with them (owed on, never income), and the repairs:
//                  over all customers, the net sales of the business summary plus its
//                  repair income;
//   Paid, Due, Advance  the money taken on the invoices and jobs, what each left open after
//                  its due discount, and what was paid beyond its total (a job's paid total
//                  holds its collections' discounts: its money is that less them, its due
//                  its cost less that total, as its sheet reads it);
//   Tax            the tax the invoices still hold (what their returns took back of it is
//                  in Sales Return), so that a row adds up: Sales - Sales Return - Tax +
//                  Repair, less the discounts allowed on the dues, is the Total Revenue.
// Binds: the period's first day and the day after its last, twice (invoices, then jobs).
//
// Supplier summary and supplier-wise purchase, a row per supplier name over the period's
// purchases, with the returns of the period made to the same supplier in the same branch:
//   Total Purchase, Purchase Return, Net Purchase, Paid, Due (after payments, due discounts
//   and returns), Advance (paid beyond it; the summary only).
// Binds: the period's bounds three times (the returns by their day and by the day recorded
// when they have none, then the purchases).
//
// The filters are branch conditions as DatabaseManager::branchFilterSql gives them, on the
// aliases "s" (sales), "j" (job sheets), "r" (purchase returns) and "p" (purchases).

#include "core/documentdue.h"

#include <QString>

namespace PartySummarySql {

inline QString customerSummary(const QString& salesFilter, const QString& jobsFilter)
{
    const QString lowered = QStringLiteral("(SELECT TOTAL(r.sale_total_lowered) FROM sale_returns r INDEXED BY idx_sr_sale "
                                           "WHERE r.sale_invoice = s.sale_id AND r.branch_id = s.branch_id)");
    const QString jobValue = QStringLiteral("(COALESCE(j.estimated_cost,0) - COALESCE(j.due_discount,0))");
    return QStringLiteral(
               "SELECT name, TOTAL(sold), TOTAL(returned), TOTAL(repair), TOTAL(revenue), TOTAL(paid), TOTAL(due), "
               "TOTAL(advance), TOTAL(tax) FROM ("
               "SELECT COALESCE(NULLIF(s.customer_name,''),'(Walk-in)') AS name, COALESCE(s.total,0) + %1 AS sold, "
               "%1 AS returned, 0 AS repair, "
               "COALESCE(s.total,0) - COALESCE(s.due_discount,0) - COALESCE(s.tax,0) AS revenue, "
               "COALESCE(s.paid,0) AS paid, "
               "MAX(0, COALESCE(s.total,0) - COALESCE(s.paid,0) - COALESCE(s.due_discount,0)) AS due, "
               "MAX(0, COALESCE(s.paid,0) - COALESCE(s.total,0)) AS advance, COALESCE(s.tax,0) AS tax "
               "FROM sales s WHERE s.sale_date >= ? AND s.sale_date < ?%3 "
               "UNION ALL "
               "SELECT COALESCE(NULLIF((SELECT c.name FROM customers c WHERE c.customer_id = j.customer_id), ''), "
               "'(Walk-in)'), 0, 0, %2, %2, %5 - COALESCE(j.due_discount,0), "
               "MAX(0, COALESCE(j.estimated_cost,0) - %5), MAX(0, %5 - COALESCE(j.estimated_cost,0)), 0 "
               "FROM jobsheets j WHERE j.job_date >= ? AND j.job_date < ? AND COALESCE(j.status,'') <> 'Cancelled'%4"
               ") GROUP BY name ORDER BY TOTAL(sold) + TOTAL(repair) DESC, name")
        .arg(lowered, jobValue, salesFilter, jobsFilter, DocumentDue::jobPaidSql(QStringLiteral("j")));
}

// The period's purchases ("pur": supplier, branch, n, total, paid, dd) and its returns
// ("ret": supplier, branch, amt) per supplier name and branch, and their join, as the
// supplier reports read them: a return meets its own supplier's purchases of its own branch.
// `total` is a purchase's total as the reader counts it (the companion's stands in the
// lines' sum for a purchase stored without one).
inline QString supplierPeriodTables(const QString& purchasesFilter, const QString& returnsFilter,
                                    const QString& total = QStringLiteral("p.total"))
{
    return QStringLiteral(
               "WITH ret AS (SELECT r.supplier_name AS supplier, r.branch_id AS branch, TOTAL(r.total_amount) AS amt "
               "FROM purchase_returns r WHERE ((r.return_date >= ? AND r.return_date < ?) OR "
               "(COALESCE(r.return_date,'') = '' AND r.created_at >= ? AND r.created_at < ?))%2 GROUP BY 1, 2), "
               "pur AS (SELECT p.supplier_name AS supplier, p.branch_id AS branch, COUNT(*) AS n, TOTAL(%3) AS total, "
               "TOTAL(p.paid) AS paid, TOTAL(COALESCE(p.due_discount,0)) AS dd FROM purchases p "
               "WHERE p.purchase_date >= ? AND p.purchase_date < ?%1 GROUP BY 1, 2) ")
        .arg(purchasesFilter, returnsFilter, total);
}

inline QString supplierPeriodJoin()
{
    return QStringLiteral(" FROM pur LEFT JOIN ret ON ret.supplier = pur.supplier AND ret.branch = pur.branch "
                          "GROUP BY pur.supplier ORDER BY SUM(pur.total) DESC");
}

// Supplier-wise purchase: Supplier, Invoice Count, Total Purchase, Return, Net Purchase,
// Paid, Due (after payments, due discounts and returns, never below 0).
inline QString supplierWisePurchase(const QString& purchasesFilter, const QString& returnsFilter,
                                    const QString& total = QStringLiteral("p.total"))
{
    return supplierPeriodTables(purchasesFilter, returnsFilter, total)
        + QStringLiteral("SELECT COALESCE(pur.supplier,'(Unknown)'), SUM(pur.n), SUM(pur.total), "
                         "TOTAL(ret.amt), SUM(pur.total) - TOTAL(ret.amt), SUM(pur.paid), "
                         "MAX(0, SUM(pur.total) - SUM(pur.paid) - SUM(pur.dd) - TOTAL(ret.amt))")
        + supplierPeriodJoin();
}

inline QString supplierSummary(const QString& purchasesFilter, const QString& returnsFilter)
{
    return supplierPeriodTables(purchasesFilter, returnsFilter)
        + QStringLiteral("SELECT COALESCE(pur.supplier,'(Unknown)'), SUM(pur.total), TOTAL(ret.amt), "
                         "SUM(pur.total) - TOTAL(ret.amt), SUM(pur.paid), "
                         "MAX(0, SUM(pur.total) - SUM(pur.paid) - SUM(pur.dd) - TOTAL(ret.amt)), "
                         "MAX(0, SUM(pur.paid) + SUM(pur.dd) + TOTAL(ret.amt) - SUM(pur.total))")
        + supplierPeriodJoin();
}

} // namespace PartySummarySql
