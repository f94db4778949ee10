#include "data/parties/partydocuments.h"

#include "data/databasemanager.h"
#include "data/purchases/purchasedues.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QList<QVariantMap> partyDocRows(const QString& sql, const QString& partyId)
{
    QList<QVariantMap> rows;
    if (partyId.isEmpty())
        return rows;
    QSqlQuery q(DatabaseManager::instance().database());
    if (!q.prepare(sql))
        return rows;
    q.addBindValue(partyId);
    if (!q.exec())
        return rows;
    while (q.next()) {
        const QSqlRecord rec = q.record();
        QVariantMap row;
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i), q.value(i));
        rows.append(row);
    }
    return rows;
}

bool partyDocFail(QString* err, const QString& text)
{
    if (err)
        *err = text;
    return false;
}

} // namespace

QList<QVariantMap> PartyDocuments::customerSales(const QString& customerId)
{
    // The party first: the (customer_id, branch_id) index finds the customer's sales, so
    // the cost is the customer's, never the whole sales book.
    return partyDocRows(
        QStringLiteral("SELECT id, sale_id, customer_id, COALESCE(customer_name,'') AS customer_name, "
                       "COALESCE(customer_phone,'') AS customer_phone, sale_date, COALESCE(total,0) AS total, "
                       "COALESCE(paid,0) AS paid, COALESCE(due_discount,0) AS due_discount, "
                       "COALESCE(advance_applied,0) AS advance_applied, COALESCE(payment_method,'') AS payment_method, "
                       "COALESCE(notes,'') AS notes FROM sales WHERE customer_id=?")
            + DatabaseManager::instance().branchFilterSql() + QStringLiteral(" ORDER BY sale_date DESC, id DESC"),
        customerId);
}

QList<QVariantMap> PartyDocuments::supplierPurchases(const QString& supplierId)
{
    return partyDocRows(
        QStringLiteral("SELECT id, purchase_id, supplier_id, COALESCE(supplier_name,'') AS supplier_name, "
                       "COALESCE(supplier_phone,'') AS supplier_phone, purchase_date, COALESCE(invoice_no,'') AS "
                       "invoice_no, COALESCE(total,0) AS total, COALESCE(paid,0) AS paid, "
                       "COALESCE(due_discount,0) AS due_discount, COALESCE(payment_method,'') AS payment_method, "
                       "COALESCE(notes,'') AS notes FROM purchases WHERE supplier_id=?")
            + DatabaseManager::instance().branchFilterSql() + QStringLiteral(" ORDER BY id DESC"),
        supplierId);
}

QHash<QString, double> PartyDocuments::supplierReturnsByDocument(const QString& supplierId)
{
    QHash<QString, double> sums;
    const QList<QVariantMap> rows = partyDocRows(
        QStringLiteral("SELECT TRIM(purchase_invoice) AS doc, COALESCE(SUM(total_amount),0) AS amount "
                       "FROM purchase_returns WHERE supplier_id=?")
            + DatabaseManager::instance().branchFilterSql() + QStringLiteral(" GROUP BY TRIM(purchase_invoice)"),
        supplierId);
    for (const QVariantMap& row : rows) {
        const QString doc = row.value(QStringLiteral("doc")).toString().trimmed();
        if (!doc.isEmpty())
            sums[doc] += row.value(QStringLiteral("amount")).toDouble();
    }
    return sums;
}

QList<QVariantMap> PartyDocuments::customerSaleReturns(const QString& customerId)
{
    return partyDocRows(
        QStringLiteral("SELECT id, return_invoice, sale_invoice, customer_id, customer_name, customer_phone, "
                       "return_date, reason, refund_method, COALESCE(refund_amount,0) AS refund_amount, "
                       "COALESCE(total_amount,0) AS total_amount, COALESCE(store_credit,0) AS store_credit, "
                       "COALESCE(due_adjust,0) AS due_adjust, notes, created_at, branch_id FROM sale_returns "
                       "WHERE customer_id=?")
            + DatabaseManager::instance().branchFilterSql() + QStringLiteral(" ORDER BY id DESC"),
        customerId);
}

bool PartyDocuments::payPurchaseDue(const QString& purchaseId, double amount, const QString& method, double discount,
                                    int accountId, const QString& paymentDate, const QString& description,
                                    QString* err)
{
    if (amount > 0.009 && accountId < 1)
        return partyDocFail(err, QStringLiteral("Select a valid account and amount."));
    return PurchaseDues::settlePurchaseDue(purchaseId, amount, method, discount, accountId, paymentDate, description,
                                           err);
}
