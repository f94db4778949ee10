/*
 * Adds up what the returns of one invoice took off its figures, either by running a query at once
 * or by building a subquery for a larger statement. Both match invoice number and branch together,
 * and give zeros when nothing matches.
 */
#include "data/sales/salereturnedsums.h"

#include <QSqlQuery>
#include <QVariant>

namespace SaleReturnedSums {

Sums of(const QSqlDatabase& db, const QString& saleId, int branchId)
{
    Sums s;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT TOTAL(COALESCE(sale_total_lowered,0)), TOTAL(COALESCE(sale_tax_lowered,0)), "
                             "TOTAL(COALESCE(sale_paid_lowered,0)) FROM sale_returns WHERE sale_invoice=? AND branch_id=?"));
    q.addBindValue(saleId);
    q.addBindValue(branchId);
    if (q.exec() && q.next()) {
        s.total = q.value(0).toDouble();
        s.tax = q.value(1).toDouble();
        s.paid = q.value(2).toDouble();
    }
    return s;
}

QString sql(Part part, const QString& saleId, const QString& branchId)
{
    const char* column = part == Part::Total ? "sale_total_lowered" : part == Part::Tax ? "sale_tax_lowered" : "sale_paid_lowered";
    // Both expressions are pasted in as text, not bound, and must not use the alias `r`, which the
    // subquery would capture.
    return QStringLiteral("COALESCE((SELECT TOTAL(r.%1) FROM sale_returns r WHERE r.sale_invoice=%2 AND r.branch_id=%3),0)")
        .arg(QLatin1String(column), saleId, branchId);
}

} // namespace SaleReturnedSums
