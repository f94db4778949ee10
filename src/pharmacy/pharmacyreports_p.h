#pragma once

#include <QDate>

#include "pharmacy/pharmacyreports.h"

#include <QVariantList>

// The report engine's own definition of one report run. Internal to src/pharmacy.
namespace Pharmacy::ReportEngine {

struct Definition
{
    QString title;
    QList<ReportColumn> cols;
    QString sql;          // the report's rows in their order
    QVariantList params;
    // Grouped and stock reports are worked out once per run into a scratch table, which
    // the count, the totals and the page then read, instead of three times.
    bool once = false;
    // When set, the row count (first column) and the totals (named by column key) come
    // from this one statement instead of from `sql`: a report whose rows are cheap to count
    // but dear to list, or that the period's lines alone can sum.
    QString summarySql;
    QVariantList summaryParams;
    // When set, the page comes from this statement, whose "{LIMIT}" marks where the page's
    // limit goes (its values follow `pageParams`): the page's rows are picked first and only
    // they are joined to their names.
    QString pageSql;
    QVariantList pageParams;
    // When set, `sql` yields an "item_id" column besides the report's own, and the page's
    // stock columns are read for the page's medicines only.
    bool pageStock = false;
    int warehouseId = 0;
};

Definition build(ReportId id, const ReportFilter& f, const QDate& today, int warnDays);

// Fills `good`, `quar` and `dmg` of rows carrying "item_id", then drops that key. False
// with `err` set when the read failed.
bool fillPageStock(QSqlDatabase db, QList<QVariantMap>& rows, int warehouseId, const ReportBranches& branches,
                   const QDate& today, QString* err);

} // namespace Pharmacy::ReportEngine
