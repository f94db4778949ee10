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

} // namespace AssetList
