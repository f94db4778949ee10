#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

// Sale orders from before branches existed carry no branch, so no branch's list shows
// them. An administrator lists them and gives one the branch they work in.
namespace LegacySaleOrders {

// The orders without a branch, newest first; empty for a user who is not admin-like.
QList<QVariantMap> getUnassignedSaleOrders();
// Gives the order, its advance postings and its reserved serials without a branch the
// selected branch, in one transaction with their outbox rows; refused whole when a
// linked sale, quotation, advance or serial belongs to another branch.
bool assignLegacySaleOrderBranch(const QString& orderId, int branchId, QString* err = nullptr);

} // namespace LegacySaleOrders
