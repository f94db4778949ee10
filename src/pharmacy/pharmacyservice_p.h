#pragma once

#include <QSqlDatabase>
#include <QString>

// Helpers the pharmacy service's source files share; not for use outside them.
namespace Pharmacy::ServiceDetail {

// The signed-in cloud business, after handing the business API this device's identity.
bool resolveBusiness(qint64* id, QString* err);
// The item's stock in `branchId` that lies in no batch there; never below 0. `takenBySale`:
// what a sale being posted has taken off the item's stock but not yet off its batches.
double unbatchedQty(QSqlDatabase db, int itemId, int branchId, double takenBySale = 0);
// The selected branch; 0 without one or in the All Branches view.
int currentBranch();
QString userName();
QString itemName(int itemId);
// Sets `err` when given; the empty document id every refused posting returns.
QString failWith(QString* err, const QString& text);

constexpr double kMoneyTolerance = 0.009;

} // namespace Pharmacy::ServiceDetail
