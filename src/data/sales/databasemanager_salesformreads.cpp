// Reads behind the sales invoice form's pickers: the customer's open sale orders, and the
// account a document was last paid into. The customer list and the
// customers' own prices are the shared ones (databasemanager_customerlist.cpp).

#include "data/databasemanager.h"


#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QVariantMap recordMap(const QSqlQuery& q)
{
    const QSqlRecord rec = q.record();
    QVariantMap row;
    for (int i = 0; i < rec.count(); ++i)
        row.insert(rec.fieldName(i), q.value(i));
    return row;
}

} // namespace

QList<QVariantMap> DatabaseManager::getOpenSaleOrdersForCustomer(const QString& customerId)
{
    QList<QVariantMap> rows;
    const QString customer = customerId.trimmed();
    if (!isOpen() || customer.isEmpty())
        return rows;
    QVariantList binds{customer};
    // Passed on untrimmed: the stored id is matched exactly.
    binds.first() = customerId;
    const QString predicate = orderDocumentScope(QStringLiteral("branch_id"), true, &binds);
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT order_id, order_date, delivery_date, total, status FROM sale_orders "
                             "WHERE customer_id=? AND COALESCE(status,'') NOT IN ('Converted','Cancelled')")
              + predicate + QStringLiteral(" ORDER BY id DESC"));
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (!q.exec())
        return rows;
    while (q.next())
        rows.append(recordMap(q));
    return rows;
}

bool DatabaseManager::collectSaleDueWithPayment(const QString& saleId, double amount, const QString& paymentMethod,
                                                double discount, int accountId, const QString& paymentDate,
                                                QString* err)
{
    // The collection and its account entry commit together, the sale queued after both: a
    // refused posting leaves the due as it was, and the copy that goes out states the
    // figures the posting makes, so no device counts the money twice.
    if (amount > 0.009 && accountId <= 0) {
        if (err)
            *err = QStringLiteral("Select a valid account and amount.");
        return false;
    }
    const QString customerName = getSale(saleId).value(QStringLiteral("customer_name")).toString();
    return collectSaleDueInto(saleId, amount, paymentMethod, err, discount, accountId,
                              QStringLiteral("Due collection — %1 (%2)").arg(customerName, saleId), paymentDate);
}
