// Reads behind the sales invoice form's pickers: the customer list, a customer's own
// product price and due, the customer's open sale orders, and the account a document
// was last paid into.

#include "data/databasemanager.h"

#include "data/transactionguard.h"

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

QList<QVariantMap> DatabaseManager::getAllCustomers(const QString& search, int limit, int offset)
{
    QList<QVariantMap> rows;
    if (!isOpen())
        return rows;
    QString sql = QStringLiteral("SELECT id, customer_id, name, phone, email, address, customer_type, notes, "
                                 "created_at, updated_at FROM customers WHERE 1=1");
    if (hasColumn(QStringLiteral("customers"), QStringLiteral("deleted_at")))
        sql += QStringLiteral(" AND COALESCE(deleted_at,'')=''");
    QVariantList binds;
    const QString term = search.trimmed();
    if (!term.isEmpty()) {
        QString escaped = term;
        escaped.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('%'), QStringLiteral("\\%"))
            .replace(QLatin1Char('_'), QStringLiteral("\\_"));
        const QString like = QLatin1Char('%') + escaped + QLatin1Char('%');
        sql += QStringLiteral(" AND (name LIKE ? ESCAPE '\\' OR phone LIKE ? ESCAPE '\\' OR customer_id LIKE ? "
                              "ESCAPE '\\' OR address LIKE ? ESCAPE '\\')");
        binds << like << like << like << like;
    }
    sql += QStringLiteral(" ORDER BY id DESC");
    if (limit > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        binds << limit << qMax(0, offset);
    }
    QSqlQuery q(m_db);
    q.prepare(sql);
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    if (!q.exec())
        return rows;
    while (q.next()) {
        QVariantMap row = recordMap(q);
        row.insert(QStringLiteral("customer_type"),
                   normalizeCustomerType(row.value(QStringLiteral("customer_type")).toString()));
        rows.append(row);
    }
    return rows;
}

double DatabaseManager::getCustomerProductPrice(const QString& customerId, int itemId)
{
    if (itemId <= 0)
        return -1.0;
    // One read serves the form and the point of sale's cards alike.
    return posCustomerPrices(customerId, {itemId}).value(itemId, -1.0);
}

QVariantMap DatabaseManager::getCustomerStats(const QString& customerId)
{
    QVariantMap stats;
    stats.insert(QStringLiteral("due_amount"), getCustomerDue(customerId));
    return stats;
}

QList<QVariantMap> DatabaseManager::getOpenSaleOrdersForCustomer(const QString& customerId)
{
    QList<QVariantMap> rows;
    const QString customer = customerId.trimmed();
    if (!isOpen() || customer.isEmpty())
        return rows;
    QVariantList binds{customer};
    const QString predicate = invoiceBranchPredicate(QString(), &binds, remoteApplying());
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
    // The collection and its account entry commit together: a refused posting leaves the
    // due as it was, so the sale never shows money the account does not hold.
    TransactionGuard tx(m_db, QStringLiteral("collect_sale_due_payment"));
    if (!tx.isActive()) {
        if (err)
            *err = tx.error();
        return false;
    }
    const QString customerName = getSale(saleId).value(QStringLiteral("customer_name")).toString();
    if (!collectSaleDue(saleId, amount, paymentMethod, err, discount, 0))
        return false;
    if (amount > 0.009
        && !linkPaymentToAccount(accountId, amount, true, QStringLiteral("Sell"),
                                 QStringLiteral("Due collection — %1 (%2)").arg(customerName, saleId), paymentMethod,
                                 saleId + QStringLiteral("-DUE"), saleId, err, paymentDate))
        return false;
    if (!tx.commit()) {
        if (err)
            *err = tx.error();
        return false;
    }
    return true;
}
