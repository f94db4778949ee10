#pragma once

#include <QString>

// Money spent on an asset after its purchase: additional costs (capital, raising the
// asset's value, with a part paid at entry and a due owed to a supplier) and maintenance
// (an expense that marks the asset under maintenance). Each write runs in one transaction
// with its account posting and the asset's sync record, all on the current writable branch.
namespace AssetCosts {

struct Outcome
{
    bool ok = false;
    QString title; // the refusal's kind ("Validation", "Insufficient Balance", "Account", "Error")
    QString text;
    int id = 0;    // the new cost, payment or maintenance row
};

struct CostInput
{
    int assetId = 0;
    QString date; // yyyy-MM-dd
    QString type = QStringLiteral("Improvement");
    double amount = 0.0;
    double paid = 0.0; // capped at the amount
    QString method = QStringLiteral("Cash");
    int accountId = 0;
    QString supplierId;
    QString note;
    QString attachment;
};
Outcome addCost(const CostInput& input);

// Pays all or part of one cost's due from an account.
Outcome payCostDue(int costId, double amount, int accountId, const QString& method, const QString& date);

struct MaintenanceInput
{
    int assetId = 0;
    QString date; // yyyy-MM-dd
    double cost = 0.0;
    QString method = QStringLiteral("Cash");
    int accountId = 0;
    QString description;
};
Outcome addMaintenance(const MaintenanceInput& input);

// The payment reference of a maintenance: the asset, the day and the maintenance row, so
// two maintenances of one day never share it.
QString maintenanceReference(int assetId, const QString& date, int maintenanceId);

} // namespace AssetCosts
