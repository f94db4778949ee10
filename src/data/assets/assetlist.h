#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

// The asset register as the asset list shows it: the assets of the visible branch scope
// that match a search and the list's filters, counted and valued in the database and read
// one page at a time, newest first.
namespace AssetList {

struct Filter
{
    QString search;   // name, serial or code holding the text; '%' and '_' act as wildcards
    QString category; // empty: any
    QString location; // empty: any
    QString status;   // empty: any
};

struct Summary
{
    bool ok = false;
    int count = 0;
    double total = 0.0; // purchase prices of every matching asset
};

Summary summary(const QSqlDatabase& db, const Filter& filter);
// Every column of the matching assets of one page, highest id first.
QList<QVariantMap> page(const QSqlDatabase& db, const Filter& filter, int limit, int offset);

// The assets bought between `from` and `to` (yyyy-MM-dd, both included), of one category
// and location when given, newest purchase first.
QList<QVariantMap> reportRows(const QSqlDatabase& db, const QString& from, const QString& to, const QString& category,
                              const QString& location);

// One page of the maintenance history of the visible branch scope, newest first: date,
// asset_code, asset_name, cost, account_name (empty when the account is gone), description.
QList<QVariantMap> maintenanceHistory(const QSqlDatabase& db, int limit, int offset);

// One asset's details: its additional costs (newest first), their payments and its
// maintenances, in the visible branch scope.
QList<QVariantMap> additionalCosts(const QSqlDatabase& db, int assetId);
QList<QVariantMap> additionalCostPayments(const QSqlDatabase& db, int assetId);
QList<QVariantMap> maintenances(const QSqlDatabase& db, int assetId);
// The account's name, empty when there is none.
QString accountName(const QSqlDatabase& db, int accountId);

} // namespace AssetList
