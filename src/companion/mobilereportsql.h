#pragma once

// The statements of the companion's report tables that are the facade's own (the
// summaries, the statements and the balance sheet come from the desktop reports' reads).
// Internal to orvane_companion; the tests read their plans.
//
// Every period statement compares the stored date text with the two day bounds
// (`col >= from AND col < the day after`), so the branch's date index narrows it to the
// period; a function on the column would read the branch's whole history per figure.

#include <QList>
#include <QString>
#include <QVariant>

namespace MobileReportSql {

// The amount of one sale line "sl".
QString saleLineTotal();
// The total of one sale "s": the stored total (after its returns), else, for a sale that
// stored neither a total nor a subtotal, its lines.
QString saleTotal();
// The total of one purchase "p", built the same way.
QString purchaseTotal();

// The RMA records "r" of the period that meet `condition` (every one when it is empty),
// counted; binds the period's two bounds.
QString rmaPeriodCount(const QString& condition);

} // namespace MobileReportSql

// The shapes the companion's report records share.
namespace MobileReportKit {

// The amount with two decimals, thousands grouped, after the shop's currency sign. The
// desktop's money text lives in the widget library, which the facade does not link.
QString moneyText(double v);
// {label, value}.
QVariantMap metric(const QString& label, const QString& value);
// One row record: "cell_0".."cell_<n-1>" and "_columnCount".
QVariantMap rowRecord(const QVariantList& cells);
// The rows of a statement confined to the branch view; empty, with the reason in *error,
// when it is refused or fails (an earlier reason is kept only when this one succeeds).
QList<QVariantList> scopedRows(const QString& statement, const QVariantList& binds, QString* error);
// The same for a statement that already confines itself to the branch view.
QList<QVariantList> unscopedRows(const QString& statement, const QVariantList& binds, QString* error);
// Whether the branch scoper would read the branch view at all (else the reason in *error):
// where it does, the data layer's branch filter confines a read to the same branches.
bool branchViewReadable(QString* error);

} // namespace MobileReportKit
