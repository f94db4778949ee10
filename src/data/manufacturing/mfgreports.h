#pragma once

#include "data/manufacturing/mfglists.h"

#include <QStringList>

// The six reports of the manufacturing page over one branch's whole history: "stock"
// (raw-material stock), "purchase" (material purchases), "production" (every run with its
// outputs, consumed materials and status), "finished" (what Completed runs made, per
// product and unit), "cost" (the cost split of Completed runs) and "waste" (Completed
// runs with rejects, valued at the run's unit cost). Any other key is the waste report.
// The branch is bound, never written into the statement.
namespace MfgReports {

struct Report
{
    QString key;
    QString title;
    MfgLists::Statement statement;
    // How many rows the statement gives, without building them.
    MfgLists::Statement count;
    // The statement's column names, in its order.
    QStringList columns;
};

Report report(const QString& key, int branchId);

// A column's header: its name with each '_' a blank and the first letter of every word
// upper-cased ("opening_stock" is "Opening Stock").
QString headerOf(const QString& columnName);

} // namespace MfgReports
