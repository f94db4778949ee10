// A customer's special prices, and the figures of a customer's profile.

#include "data/parties/customerprices.h"

#include "core/documentdue.h"

#include "data/databasemanager.h"
#include "data/stock/stocksql.h"

#include <QSqlQuery>

namespace {

// The three functions below that change a price go through here. True means the statement ran, not
// that it touched a row; on failure the error text is kept in lastError() before q goes out of
// scope.
bool runPriceWrite(const QString& sql, const QVariantList& binds)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlQuery q(dm.database());
    if (StockSql::run(q, sql, binds))
        return true;
    dm.setLastError(StockSql::errorText(q, QStringLiteral("The special price could not be saved.")));
    return false;
}

// One figure of a customer: the first column of the first row, or `fallback` when the
// statement fails or gives no row.
QVariant customerFigure(const QSqlDatabase& db, const QString& sql, const QString& customerId, const QVariant& fallback)
{
    QSqlQuery q(db);
    // next() has to succeed before value() can be read. A COUNT or a SUM without grouping gives
    // one row even for a customer with no records, so for the callers here the fallback mostly
    // stands for a failed statement.
    if (!StockSql::run(q, sql, {customerId}) || !q.next())
        return fallback;
    return q.value(0);
}

} // namespace

QList<QVariantMap> CustomerPrices::getCustomerProductPrices(const QString& customerId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    // An empty list can mean no prices, no customer id, a closed database or a failed read; of
    // these, the failed read alone sets lastError() here.
    if (!dm.isOpen() || customerId.isEmpty())
        return {};
    QSqlQuery q(dm.database());
    // The LEFT JOIN keeps a price whose product row is not found, with the product's fields null.
    // NOCASE sorts "apple" beside "Apple" instead of after every capital letter.
    if (!StockSql::run(q,
                       QStringLiteral("SELECT p.id, p.customer_id, p.item_id, p.price, p.notes, p.created_at, "
                                      "p.updated_at, i.name AS item_name, i.sku, i.item_code, i.sale_price, "
                                      "i.wholesale_price FROM customer_product_prices p "
                                      "LEFT JOIN items i ON i.id=p.item_id WHERE p.customer_id=? "
                                      "ORDER BY i.name COLLATE NOCASE"),
                       {customerId})) {
        dm.setLastError(StockSql::errorText(q, QStringLiteral("The special prices could not be read.")));
        return {};
    }
    return StockSql::allRows(q);
}

bool CustomerPrices::setCustomerProductPrice(const QString& customerId, int itemId, double price, const QString& notes)
{
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen() || customerId.isEmpty() || itemId <= 0) {
        dm.setLastError(QStringLiteral("Invalid customer or product."));
        return false;
    }
    // ON CONFLICT needs a unique key on exactly (customer_id, item_id); SQLite refuses the
    // statement without one. The excluded row is the one that could not be inserted, so a second
    // call with price 90 over a stored 100 leaves one row at 90 with the new notes.
    return runPriceWrite(QStringLiteral("INSERT INTO customer_product_prices (customer_id, item_id, price, notes, "
                                        "updated_at) VALUES (?,?,?,?,datetime('now','localtime')) "
                                        "ON CONFLICT(customer_id, item_id) DO UPDATE SET price=excluded.price, "
                                        "notes=excluded.notes, updated_at=excluded.updated_at"),
                         {customerId, itemId, price, notes});
}

bool CustomerPrices::removeCustomerProductPrice(const QString& customerId, int itemId)
{
    // These refusals leave lastError() as it was, unlike setCustomerProductPrice, which states a
    // reason for the same arguments.
    if (!DatabaseManager::instance().isOpen() || customerId.isEmpty() || itemId <= 0)
        return false;
    return runPriceWrite(QStringLiteral("DELETE FROM customer_product_prices WHERE customer_id=? AND item_id=?"),
                         {customerId, itemId});
}

bool CustomerPrices::clearCustomerProductPrices(const QString& customerId)
{
    if (!DatabaseManager::instance().isOpen() || customerId.isEmpty())
        return false;
    // Clears the customer's prices for every product at once, with no branch condition.
    return runPriceWrite(QStringLiteral("DELETE FROM customer_product_prices WHERE customer_id=?"), {customerId});
}

// Gathers the figures with one small query apiece, so that a statement that fails leaves its own
// figure at the fallback and the others still count.
QVariantMap DatabaseManager::getCustomerStats(const QString& customerId)
{
    // These five keys are present whatever happens later. repair_due is not among them: it is
    // added when the repair query below gives its row.
    QVariantMap stats{{QStringLiteral("total_jobs"), 0},
                      {QStringLiteral("warranty_jobs"), 0},
                      {QStringLiteral("paid_amount"), 0.0},
                      {QStringLiteral("due_amount"), 0.0},
                      {QStringLiteral("total_devices"), 0}};
    if (!isOpen())
        return stats;
    // Each figure reads the customer's own rows through (customer_id, branch_id) indexes,
    // so a profile costs the customer's jobs and sales, not the shop's.
    const QString jobScope = branchFilterSql(QStringLiteral("jobsheets"));
    stats.insert(QStringLiteral("total_jobs"),
                 customerFigure(m_db, QStringLiteral("SELECT COUNT(*) FROM jobsheets WHERE customer_id=?") + jobScope,
                                customerId, 0)
                     .toInt());
    // "non-warranty" also contains "warranty", so the second LIKE takes those jobs out again. An
    // empty or null repair_type matches neither pattern and is not counted.
    stats.insert(QStringLiteral("warranty_jobs"),
                 customerFigure(m_db,
                                QStringLiteral("SELECT COUNT(*) FROM jobsheets WHERE customer_id=? "
                                               "AND LOWER(COALESCE(repair_type,'')) LIKE '%warranty%' "
                                               "AND LOWER(COALESCE(repair_type,'')) NOT LIKE '%non-warranty%'")
                                    + jobScope,
                                customerId, 0)
                     .toInt());
    // A device counts when this customer has a job for it in the branches read. The filter is on
    // the job (j), inside EXISTS, which is why the closing bracket comes after it.
    stats.insert(QStringLiteral("total_devices"),
                 customerFigure(m_db,
                                QStringLiteral("SELECT COUNT(*) FROM devices d WHERE d.customer_id=? AND EXISTS "
                                               "(SELECT 1 FROM jobsheets j WHERE j.device_id=d.device_id "
                                               "AND j.customer_id=d.customer_id")
                                    + branchFilterSql(QStringLiteral("j")) + QLatin1Char(')'),
                                customerId, 0)
                     .toInt());
    // The paid amount is built from three sources: invoices here, then the opening balance, then
    // repair jobs. COALESCE turns the null sum of a customer without invoices into 0.
    double paid = customerFigure(m_db,
                                 QStringLiteral("SELECT COALESCE(SUM(paid),0) FROM sales WHERE customer_id=?")
                                     + branchFilterSql(QStringLiteral("sales")),
                                 customerId, 0.0)
                      .toDouble();
    paid += customerFigure(m_db,
                           QStringLiteral("SELECT COALESCE(SUM(opening_balance_paid),0) FROM customer_branch_balances "
                                          "WHERE customer_id=?")
                               + branchFilterSql(QStringLiteral("customer_branch_balances")),
                           customerId, 0.0)
                .toDouble();
    double repairDue = 0.0;
    QSqlQuery q(m_db);
    if (StockSql::run(q,
                      // Each job paid as its sheet reads it (its paid total holds its
                      // collections' discounts).
                      QStringLiteral("SELECT COALESCE(SUM(COALESCE(estimated_cost,0)),0), COALESCE(SUM(%1),0) "
                                     "FROM jobsheets WHERE customer_id=? AND COALESCE(status,'')<>'Cancelled'")
                              .arg(DocumentDue::jobPaidSql(QStringLiteral("jobsheets")))
                          + jobScope,
                      {customerId})
        && q.next()) {
        const double estimated = q.value(0).toDouble();
        const double jobPaid = q.value(1).toDouble();
        paid += jobPaid;
        // The jobs are summed first and floored afterwards: jobs of 500 and 200 with 300 and 200
        // paid give 700 - 500 = 200. More paid than estimated in total gives 0.
        repairDue = qMax(0.0, estimated - jobPaid);
        stats.insert(QStringLiteral("repair_due"), repairDue);
    }
    stats.insert(QStringLiteral("paid_amount"), paid);
    // getCustomerDue covers invoices and opening balance less advances and knows nothing of repair
    // jobs, so their due is added here.
    stats.insert(QStringLiteral("due_amount"), getCustomerDue(customerId) + repairDue);
    return stats;
}
