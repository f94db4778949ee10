#include "data/reports/installmentmoney.h"

#include "data/documents/duesettlements.h"
#include "data/parties/duehelpers.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

#include <algorithm>

namespace InstallmentMoney {

Held asOf(const QSqlDatabase& db, const QString& contracts, const QString& end)
{
    Held out;
    const QStringList tables = db.tables();
    if (!tables.contains(QStringLiteral("installment_contracts")) || !tables.contains(QStringLiteral("installment_payments")))
        return out;
    // What the linked sale records as paid that no posting of its own names, dated by the
    // day (the sale too): a down payment named as such, and paid taken into no account.
    const QString saleHolds = QStringLiteral(
        "(SELECT TOTAL(ds.paid_part) FROM due_settlements ds JOIN sales s ON s.sale_id = ds.document_id "
        "AND s.branch_id = ds.branch_id WHERE ds.document_type = 'sale' AND ds.document_id = TRIM(c.sale_id) "
        "AND ds.branch_id = c.branch_id AND ds.source IN (%1) AND ds.settled_on < ?1 "
        "AND COALESCE(substr(s.sale_date,1,10),'') < ?1)");
    const QString quoted = QStringLiteral("'%1'");
    const QString named = saleHolds.arg(quoted.arg(QLatin1String(DueSettlements::kDownPayment)));
    const QString unposted = saleHolds.arg(quoted.arg(QLatin1String(DueSettlements::kUnposted)) + QLatin1Char(',')
                                           + quoted.arg(QLatin1String(DueSettlements::kCollection)));
    // The down payment once posted, from the day the contract was confirmed; the collections
    // from the day each was taken until the day it was reversed.
    const QString sql =
        QStringLiteral(
            "SELECT CASE WHEN COALESCE(c.down_payment_posted,0) = 1 AND COALESCE(NULLIF(c.confirmed_at,''), "
            "c.updated_at, '') < ?1 THEN COALESCE(c.down_payment,0) ELSE 0 END, TRIM(COALESCE(c.sale_id,'')) <> '', "
            "(SELECT TOTAL(ip.amount) FROM installment_payments ip WHERE ip.contract_id = c.contract_id "
            "AND ip.branch_id = c.branch_id AND ip.payment_date < ?1 AND (ip.status = 'Posted' "
            "OR (ip.status = 'Reversed' AND COALESCE(ip.reversed_at,'') >= ?1))), %1, %2 "
            "FROM installment_contracts c WHERE (COALESCE(c.down_payment_posted,0) = 1 OR c.status <> 'Draft')")
            .arg(named, unposted)
        + contracts;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Dues::prepareNumbered(q, sql, {end}) || !q.exec()) {
        qWarning().noquote() << "[BalanceSheet] the installment contracts could not be read:" << q.lastError().text();
        return out;
    }
    while (q.next()) {
        const double down = q.value(0).toDouble();
        if (!q.value(1).toBool()) {
            out.advances += down + q.value(2).toDouble();
            continue;
        }
        // The sale holds the down payment as far as it records it; its collections are its own.
        const double namedHeld = q.value(3).toDouble();
        const double unpostedHeld = q.value(4).toDouble();
        const double carried = std::min(down, namedHeld + unpostedHeld);
        out.advances += down - carried;
        out.downPaymentsPosted += std::clamp(down - namedHeld, 0.0, unpostedHeld);
    }
    return out;
}

} // namespace InstallmentMoney
