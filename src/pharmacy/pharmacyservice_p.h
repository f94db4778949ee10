#pragma once

#include <QSqlDatabase>
#include <QString>

// Helpers the pharmacy service's source files share; not for use outside them.
namespace Pharmacy::ServiceDetail {

// The signed-in cloud business, after handing the business API this device's identity.
bool resolveBusiness(qint64* id, QString* err);
// The item's stock in `branchId` that lies in no batch there; never below 0.
double unbatchedQty(QSqlDatabase db, int itemId, int branchId);
// The selected branch; 0 without one or in the All Branches view.
int currentBranch();

} // namespace Pharmacy::ServiceDetail
