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
//                  its cost less that total, as its sheet reads it); the Advance holds too
//                  the advance the customer holds now (what the dues count against her:
//                  her quotations' and orders' advances and her payments' shares of
//                  invoices deleted since, less what her invoices and her opening due used);
//   Tax            the tax the invoices still hold (what their returns took back of it is
//                  in Sales Return), so that a row adds up: Sales - Sales Return - Tax +
//                  Repair, less the discounts allowed on the dues, is the Total Revenue.
// Binds: the period's first day and the day after its last, twice (invoices, then jobs);
// the sales filter is read five times more, last, for the advances held.
//
// Supplier summary and supplier-wise purchase, a row per supplier name over the period's
// purchases, with the returns of the period made to the same supplier in the same branch:
//   Total Purchase, Purchase Return, Net Purchase, Paid, Due (after payments, due discounts
//   and returns), Advance (paid beyond it, and what the supplier holds now of his payments'
//   shares of purchases deleted since, less what of it went onto his purchases; the summary
//   only, with a row for a supplier who holds one).
// Binds: the period's bounds three times (the returns by their day and by the day recorded
// when they have none, then the purchases); the summary reads the purchases filter twice
// more, last, for the advances held.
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
               " UNION ALL "
               "SELECT COALESCE(NULLIF(c.name,''),'(Walk-in)'), 0, 0, 0, 0, 0, 0, held_v, 0 FROM ("
               "SELECT held_c, SUM(held_x) AS held_v FROM ("
               "SELECT s.customer_id AS held_c, s.branch_id AS held_b, s.advance_amount AS held_x FROM quotations s "
               "WHERE s.advance_amount <> 0%3 "
               "UNION ALL SELECT s.customer_id, s.branch_id, s.advance_amount FROM sale_orders s "
               "WHERE s.advance_amount <> 0%3 "
               "UNION ALL SELECT s.customer_id, s.branch_id, -s.advance_applied FROM sales s WHERE s.advance_applied <> 0%3 "
               "UNION ALL SELECT s.customer_id, s.branch_id, -s.advance_applied FROM customer_branch_balances s "
               "WHERE s.advance_applied <> 0%3 "
               "UNION ALL SELECT s.partner_id, s.branch_id, -rs.paid_part FROM due_settlements rs "
               "JOIN partner_due_payments s ON s.sync_uid = rs.partner_due_uid WHERE rs.source = 'reversal' "
               "AND rs.partner_due_uid > '' AND rs.document_type = 'sale' AND substr(rs.sync_uid,1,4) IN ('rev-','reb-') "
               "AND s.partner_type = 'customer'%3) GROUP BY held_c, held_b HAVING SUM(held_x) > 0.009) "
               "JOIN customers c ON c.customer_id = held_c"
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
    // What each supplier holds, by the name his purchases carry, in each branch of the view.
    const QString held = QStringLiteral(
        ", adv AS (SELECT COALESCE(NULLIF(TRIM(sp.name),''),'(Unknown)') AS supplier, held_v AS v FROM ("
        "SELECT held_s, SUM(held_x) AS held_v FROM ("
        "SELECT p.partner_id AS held_s, p.branch_id AS held_b, -rs.paid_part AS held_x FROM due_settlements rs "
        "JOIN partner_due_payments p ON p.sync_uid = rs.partner_due_uid WHERE rs.source = 'reversal' "
        "AND rs.partner_due_uid > '' AND rs.document_type = 'purchase' AND substr(rs.sync_uid,1,4) IN ('rev-','reb-') "
        "AND p.partner_type = 'supplier'%1 "
        "UNION ALL SELECT p.supplier_id, p.branch_id, -ads.advance_part FROM due_settlements ads JOIN purchases p "
        "ON p.purchase_id = ads.document_id AND p.branch_id = ads.branch_id WHERE ads.advance_part <> 0 "
        "AND ads.document_type = 'purchase'%1) GROUP BY held_s, held_b HAVING SUM(held_x) > 0.009) "
        "JOIN suppliers sp ON sp.supplier_id = held_s) ")
                             .arg(purchasesFilter);
    QString tables = supplierPeriodTables(purchasesFilter, returnsFilter);
    tables.chop(1); // the trailing space after the last table
    return tables + held
        + QStringLiteral("SELECT supplier, TOTAL(total), TOTAL(amt), TOTAL(total) - TOTAL(amt), TOTAL(paid), "
                         "MAX(0, TOTAL(total) - TOTAL(paid) - TOTAL(dd) - TOTAL(amt)), "
                         "MAX(0, TOTAL(paid) + TOTAL(dd) + TOTAL(amt) - TOTAL(total)) + TOTAL(held) FROM ("
                         "SELECT COALESCE(pur.supplier,'(Unknown)') AS supplier, pur.total AS total, ret.amt AS amt, "
                         "pur.paid AS paid, pur.dd AS dd, 0 AS held FROM pur LEFT JOIN ret ON ret.supplier = pur.supplier "
                         "AND ret.branch = pur.branch "
                         "UNION ALL SELECT supplier, 0, 0, 0, 0, v FROM adv) GROUP BY supplier "
                         "ORDER BY TOTAL(total) DESC, supplier");
}

} // namespace PartySummarySql
