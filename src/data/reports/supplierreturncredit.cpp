/*
 * Measures, as of a given day, how far each supplier's purchase returns exceed what the shop still
 * owes him. One query yields the three figures per supplier: it is either run into a map whose
 * entries are then added up, or wrapped as a SQL term with its own binds. The cut at zero is
 * therefore written once in C++ and once in SQL, and the two must stay alike.
 */
#include "data/reports/supplierreturncredit.h"

#include "data/parties/duehelpers.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

namespace SupplierReturnCredit {

namespace {

// Each supplier's returns, purchases and openings before the day `?1`: the returns first,
// grouped by their supplier (few), then each one's purchases and opening balances through
// his own rows (the purchases of no supplier, NULL or empty, are the returns of none's).
QString returnedSuppliersSql(const Filters& filters)
{
    // The cut at zero is per purchase: one overpaid by 30 counts as 0 and does not shrink what
    // another still owes. A purchase with no date compares as '' and so falls before the day.
    const QString open = QStringLiteral(
        "(SELECT TOTAL(MAX(0, COALESCE(p.total,0) - COALESCE(p.paid,0) - COALESCE(p.due_discount,0))) "
        "FROM purchases p WHERE %1 AND COALESCE(substr(p.purchase_date,1,10),'') < ?1%2)");
    // Payments from the day on are added back to the opening balance: 500 with 300 paid, 100 of it
    // later, stood at 500 - 300 + 100 = 300. Purchases with a NULL supplier need their own sum,
    // since NULL does not equal ''.
    return QStringLiteral(
               "SELECT g.sid AS sid, g.ret AS ret, %2 + CASE WHEN g.sid = '' THEN %3 ELSE 0 END AS open, "
               "(SELECT TOTAL(MAX(0, COALESCE(b.opening_balance,0) - COALESCE(b.opening_balance_paid,0) + "
               "(SELECT TOTAL(MIN(COALESCE(pdp.amount,0) + COALESCE(pdp.discount,0), COALESCE(pdp.opening_applied,0))) "
               "FROM partner_due_payments pdp WHERE pdp.partner_type = 'supplier' AND pdp.partner_id = b.supplier_id "
               "AND pdp.branch_id = b.branch_id AND pdp.payment_date >= ?1))) FROM supplier_branch_balances b "
               "WHERE b.supplier_id = g.sid AND (COALESCE(b.opening_balance_date,'') = '' OR b.opening_balance_date < ?1)%4) "
               "AS opening FROM (SELECT COALESCE(pr.supplier_id,'') AS sid, TOTAL(COALESCE(pr.total_amount,0)) AS ret "
               "FROM purchase_returns pr WHERE COALESCE(NULLIF(pr.return_date,''), pr.created_at) < ?1%1 GROUP BY 1) g")
        .arg(filters.returns, open.arg(QStringLiteral("p.supplier_id = g.sid"), filters.purchases),
             open.arg(QStringLiteral("p.supplier_id IS NULL"), filters.purchases),
             QString(filters.openings).replace(QStringLiteral("supplier_branch_balances."), QStringLiteral("b.")));
}

} // namespace

double Supplier::credit() const
{
    return qMax(0.0, returned - open - opening);
}

QHash<QString, Supplier> suppliers(const QSqlDatabase& db, const Filters& filters, const QString& end)
{
    QHash<QString, Supplier> out;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!Dues::prepareNumbered(q, returnedSuppliersSql(filters), {end}) || !q.exec()) {
        qWarning().noquote() << "[SupplierReturnCredit] the suppliers' returns could not be read:" << q.lastError().text();
        return out;
    }
    while (q.next()) {
        Supplier& s = out[q.value(0).toString()];
        s.returned = q.value(1).toDouble();
        s.open = q.value(2).toDouble();
        s.opening = q.value(3).toDouble();
    }
    return out;
}

double credit(const QHash<QString, Supplier>& suppliers)
{
    double total = 0;
    // Each supplier is cut at zero before adding: 60 beyond one's dues and 200 short of another's
    // give 60, not 0.
    for (const Supplier& s : suppliers)
        total += s.credit();
    return total;
}

QString creditTerm(const Filters& filters, const QString& end, QVariantList* binds)
{
    QString sql = QStringLiteral("SELECT TOTAL(MAX(0, c.ret - c.open - c.opening)) FROM (%1) c")
                      .arg(returnedSuppliersSql(filters));
    const QString mark = QStringLiteral("?1");
    // Plain marks take one value each, so `end` is appended once per replaced mark, five times for
    // the query's own text. The caller must place these values where the term stands in its
    // statement.
    for (qsizetype at = sql.indexOf(mark); at >= 0; at = sql.indexOf(mark, at + 1)) {
        sql.replace(at, mark.size(), QStringLiteral("?"));
        binds->append(end);
    }
    return sql;
}

} // namespace SupplierReturnCredit
