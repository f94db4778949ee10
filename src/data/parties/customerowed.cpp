#include "data/parties/customerowed.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace CustomerOwed {

namespace {

// Per invoice: what its records paid (less what a copy of an older device stated beyond
// them) beyond its total, less what its returns left as her credit on purpose; never below
// nothing. Read through the customer's own invoices.
const QString kOwedSql = QStringLiteral(
    "SELECT TOTAL(MAX(0, COALESCE(s.paid,0) - COALESCE(s.older_copy_paid,0) - COALESCE(s.total,0) "
    "- COALESCE((SELECT TOTAL(MAX(COALESCE(r.sale_total_lowered,0) - COALESCE(r.sale_paid_lowered,0) "
    "- MAX(COALESCE(r.due_adjust,0),0), 0)) FROM sale_returns r WHERE r.sale_invoice=s.sale_id),0))) "
    "FROM sales s WHERE s.customer_id=? AND %1");

} // namespace

double inBranch(const QString& customerId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (customerId.trimmed().isEmpty() || !dm.isOpen())
        return 0.0;
    const BranchContext& ctx = BranchContext::instance();
    QSqlQuery q(dm.database());
    if (ctx.isAllBranches()) {
        if (!ctx.isAdminLike())
            return 0.0;
        q.prepare(kOwedSql.arg(QStringLiteral("s.branch_id IN (SELECT id FROM branches)")));
        q.addBindValue(customerId);
    } else {
        const int branch = dm.currentBranchId();
        if (branch < 1 || !ctx.canAccessBranch(branch))
            return 0.0;
        q.prepare(kOwedSql.arg(QStringLiteral("s.branch_id=?")));
        q.addBindValue(customerId);
        q.addBindValue(branch);
    }
    if (!q.exec() || !q.next()) {
        qWarning().noquote() << "Could not read what the customer is owed:" << q.lastError().text();
        return 0.0;
    }
    return std::round(q.value(0).toDouble() * 100.0) / 100.0;
}

} // namespace CustomerOwed
