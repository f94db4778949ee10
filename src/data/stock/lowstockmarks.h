#pragma once

#include <QSqlDatabase>

// The products at or under their minimum in each branch, as the business summary lists
// them: a product assigned to the branch with a minimum above 0 and its stock there (none
// counts as 0) at or below it, whatever its type, services included. Kept in
// `low_stock_marks` (branch, product and that stock) by triggers in the very statements
// that change a product's branch stock, its branch assignment, its minimum or the product
// itself, so the list is read off an index in stock order however large the catalogue is.
// Opening a file trusts the marks when the table and every trigger are in place word for
// word and the marks of a stretch of products picked at random equal what their rows say;
// otherwise they are made afresh (one pass). Internal to src/data.
namespace LowStockMarks {

// `agreementKnown`: the sums were found to agree with the documents apart from this open (see
// KeptSumsVouch); only their tables and triggers are looked at.
bool ensureSchema(QSqlDatabase& db, bool agreementKnown = false);
// Whether the file keeps the marks word for word and those of a stretch of products agree
// with their rows; reads only.
bool sound(QSqlDatabase& db);

// Whether the marks are kept on the file `db` is open on, by any connection to it.
bool kept(const QSqlDatabase& db);

// The marks as the rows now stand, every one of them: the statement the kept ones are
// checked against (and the tests compare with). Columns: branch_id, item_id, qty.
QString freshMarksSql();

} // namespace LowStockMarks
