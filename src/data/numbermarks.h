#pragma once

class QSqlDatabase;

// The delete and renumbering triggers behind the kept largest document numbers. Made at
// open, outside any transaction, for the numbers drawn most (sales, products, purchases,
// quotations, sale orders), so that drawing a number inside a posting never looks for
// them in the schema again.
namespace NumberMarks {

void prepare(const QSqlDatabase& db);

} // namespace NumberMarks
