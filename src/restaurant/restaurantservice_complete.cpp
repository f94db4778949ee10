#include "restaurant/restaurantservice.h"

#include "core/money.h"

#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"
#include "data/transactionguard.h"
#include "restaurant/restaurantservice_p.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

// Billing an order. The sale, the money received, the ingredients of what was sold and the
// closed order are one change: the sale posting joins this transaction and posts the money
// itself (its one posting routine), so a failed account posting takes the sale back with
// it, and an order is never left open beside its own sale (which would let it be billed
// twice).

namespace Restaurant {

using namespace ServiceDetail;

namespace {

// A bill is made to the cent by money's one rounding.
double cents(double value)
{
    return Money::cents(value);
}

QString customerPhone(const QSqlDatabase& db, const QString& customerId)
{
    if (customerId.isEmpty())
        return QStringLiteral("");
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT phone FROM customers WHERE customer_id=?"));
    q.addBindValue(customerId);
    return q.exec() && q.next() ? q.value(0).toString() : QStringLiteral("");
}

} // namespace

QString RestaurantService::completeOrder(int orderId, double paid, const QString& paymentMethod, QString* err,
                                         int accountId)
{
    const QVariantMap existing = orderRow(orderId);
    if (existing.isEmpty()) {
        refuse(err, QStringLiteral("Order not found."));
        return {};
    }
    const QString status = existing.value(QStringLiteral("status")).toString();
    if (status == kCompleted)
        return existing.value(QStringLiteral("sale_id")).toString();
    if (status == kCancelled) {
        refuse(err, QStringLiteral("Order is cancelled."));
        return {};
    }
    if (!std::isfinite(paid) || paid < 0.0) {
        refuse(err, QStringLiteral("The amount paid cannot be negative."));
        return {};
    }
    QVariantMap order;
    if (!beginOrderWrite(orderId, {QStringLiteral("sales.create")}, QStringLiteral("Order is cancelled."), &order, err))
        return {};

    const QString method = paymentMethod.trimmed().isEmpty() ? QStringLiteral("Cash") : paymentMethod.trimmed();
    const double grandTotal = cents(order.value(QStringLiteral("grand_total")).toDouble());
    const double received = qMin(cents(paid), grandTotal);
    DatabaseManager& dm = DatabaseManager::instance();
    int account = accountId;
    if (received > kMoneyTolerance && account <= 0)
        account = dm.mappedAccountForPayment(method);
    if (received > kMoneyTolerance && account <= 0) {
        refuse(err, QStringLiteral("Select a payment account for the %1 payment.").arg(method));
        return {};
    }

    const QSqlDatabase connection = db();
    TransactionGuard tx(connection, QStringLiteral("rst_complete_order"));
    if (!tx.isActive()) {
        refuse(err, tx.error());
        return {};
    }

    // What is billed was sold: every live line whose ingredients are not out of stock yet
    // (the kitchen never accepted it, it was split off before it did, the order was placed
    // and billed at once, or the shop takes ingredients at billing) takes them now, once.
    QString warning;
    {
        QSqlQuery q(connection);
        q.prepare(QStringLiteral("SELECT id FROM rst_order_items WHERE order_id=? AND kitchen_status IS NOT "
                                 "'Cancelled' AND COALESCE(ingredient_consumed,0)=0 ORDER BY id"));
        q.addBindValue(orderId);
        QList<int> waiting;
        if (q.exec()) {
            while (q.next())
                waiting.append(q.value(0).toInt());
        }
        for (const int id : std::as_const(waiting)) {
            QString why;
            if (!consumeForOrderItem(id, &why) && !warning.contains(why)) {
                if (!warning.isEmpty())
                    warning.append(QLatin1Char('\n'));
                warning.append(why);
            }
        }
    }

    QList<QVariantMap> lines;
    {
        QSqlQuery q(connection);
        q.prepare(QStringLiteral("SELECT item_id, name, qty, unit_price, COALESCE(ingredient_consumed,0), "
                                 "COALESCE(cost_snapshot,0) FROM rst_order_items WHERE order_id=? "
                                 "AND kitchen_status IS NOT 'Cancelled' ORDER BY id"));
        q.addBindValue(orderId);
        if (!q.exec()) {
            refuse(err, q.lastError().text());
            return {};
        }
        while (q.next()) {
            const double qty = q.value(2).toDouble();
            const double price = q.value(3).toDouble();
            QVariantMap line{{QStringLiteral("item_id"), q.value(0).toInt()},
                             {QStringLiteral("item_name"), q.value(1).toString()},
                             {QStringLiteral("qty"), qty},
                             {QStringLiteral("unit_price"), price},
                             {QStringLiteral("line_total"), qty * price},
                             {QStringLiteral("discount"), 0.0}};
            // A dish whose ingredients were consumed cost what they cost: that is its cost of
            // goods, not a price set on the menu item.
            if (q.value(4).toInt() != 0 && qty > 0)
                line.insert(QStringLiteral("unit_cost"), q.value(5).toDouble() / qty);
            lines.append(line);
        }
    }
    if (lines.isEmpty()) {
        refuse(err, QStringLiteral("No billable items."));
        return {};
    }

    const QString orderNotes = order.value(QStringLiteral("notes")).toString();
    const QString chargeNote = QStringLiteral("Service charge: %1 | Table: %2 | Waiter: %3 | Order: %4")
                                   .arg(QString::number(order.value(QStringLiteral("service_charge")).toDouble(), 'f', 2),
                                        order.value(QStringLiteral("table_name")).toString(),
                                        order.value(QStringLiteral("waiter_name")).toString(),
                                        order.value(QStringLiteral("order_no")).toString());
    const QString customerId = order.value(QStringLiteral("customer_id")).toString();
    QVariantMap header{
        {QStringLiteral("customer_id"), customerId},
        {QStringLiteral("customer_name"), order.value(QStringLiteral("customer_name")).toString()},
        {QStringLiteral("customer_phone"), customerPhone(connection, customerId)},
        {QStringLiteral("sale_date"), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))},
        {QStringLiteral("subtotal"), order.value(QStringLiteral("subtotal")).toDouble()},
        {QStringLiteral("total"), grandTotal},
        {QStringLiteral("discount"), order.value(QStringLiteral("discount")).toDouble()},
        // The VAT collected is owed on, kept with the sale apart from its income.
        {QStringLiteral("tax"), cents(order.value(QStringLiteral("vat")).toDouble())},
        {QStringLiteral("paid"), received},
        {QStringLiteral("payment_method"), method},
        {QStringLiteral("notes"), orderNotes.isEmpty() ? chargeNote : orderNotes + QStringLiteral(" | ") + chargeNote},
        {QStringLiteral("created_by"), order.value(QStringLiteral("created_by")).toString()},
    };
    if (received > kMoneyTolerance) {
        header.insert(QStringLiteral("_cash_to_post"), received);
        header.insert(QStringLiteral("_cash_account_id"), account);
        header.insert(QStringLiteral("_cash_label"), QStringLiteral("Restaurant payment"));
    }
    QString saleErr;
    const QString saleId = dm.createSale(header, lines, &saleErr);
    if (saleId.isEmpty()) {
        refuse(err, saleErr.isEmpty() ? QStringLiteral("Failed to create sale.") : saleErr);
        return {};
    }

    QSqlQuery q(connection);
    q.prepare(QStringLiteral("UPDATE rst_orders SET status='Completed', completed_at=datetime('now','localtime'), "
                             "sale_id=?, paid_amount=?, payment_method=?, paid_device=?, "
                             "updated_at=datetime('now','localtime') WHERE id=? AND status NOT IN ('Completed','Cancelled')"));
    q.addBindValue(saleId);
    q.addBindValue(paid);
    q.addBindValue(method);
    q.addBindValue(SessionInfo::current().deviceId);
    q.addBindValue(orderId);
    if (!q.exec() || q.numRowsAffected() != 1) {
        refuse(err, q.lastError().text().isEmpty() ? QStringLiteral("The order could not be closed.")
                                                   : q.lastError().text());
        return {};
    }
    if (!queueOrder(orderId, err))
        return {};
    if (!tx.commit()) {
        refuse(err, tx.error());
        return {};
    }
    if (err)
        *err = warning;
    emit orderChanged(orderId);
    return saleId;
}

} // namespace Restaurant
