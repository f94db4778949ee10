#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// Purchase orders: what the shop means to buy from a supplier. They post nothing; each
// belongs to the branch that wrote it and is read within the branch scope. Writes need a
// writable current branch and commit with their outbox rows; a converted order is final.
namespace PurchaseOrders {

// The new order number ("Draft" without a status), or empty with the reason.
QString createPurchaseOrder(const QVariantMap& header, const QList<QVariantMap>& lines, QString* err = nullptr);
// Header and lines replaced whole; a missing status keeps the stored one.
bool updatePurchaseOrder(const QString& orderId, const QVariantMap& header, const QList<QVariantMap>& lines,
                         QString* err = nullptr);
bool deletePurchaseOrder(const QString& orderId, QString* err = nullptr);
// Newest first; a non-blank search matches number, supplier name, phone or status;
// limit <= 0 gives every row.
QList<QVariantMap> getAllPurchaseOrders(const QString& search, int limit, int offset);
int countPurchaseOrders(const QString& search);
// The supplier's orders that are neither converted nor cancelled, newest first.
QList<QVariantMap> getOpenPurchaseOrdersForSupplier(const QString& supplierId);
// Marks an open order as made into `purchaseId`; an order is marked once.
bool markPurchaseOrderConverted(const QString& orderId, const QString& purchaseId, QString* err = nullptr);
// Posts the order as a purchase (the caller's header gives date, payment and the rest)
// and marks it converted in the purchase's own transaction. The purchase number, or empty.
QString convertPurchaseOrderToPurchase(const QString& orderId, const QVariantMap& purchaseHeader,
                                       QString* err = nullptr);

// The guarded marking of an open order of `branchId` with its outbox row, inside the
// caller's transaction (a purchase posting names its order as `_source_purchase_order`).
bool markOrderRow(const QString& orderId, const QString& purchaseId, int branchId, QString* err);

} // namespace PurchaseOrders
