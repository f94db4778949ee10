#pragma once

#include <QSqlDatabase>

// The trigram indexes the return pages' history search reads: the sale returns' numbers,
// invoice, customer and phone, and the purchase returns' numbers, invoice, supplier and
// phone, so a search of three characters or more reads the returns that hold it, not every
// return. Internal to src/data.
namespace ReturnSearch {

// Makes both indexes with their triggers (filled from the rows there when new). Run when the
// file opens.
void ensure(QSqlDatabase& db);
// Whether the index of `table` ("sale_returns" or "purchase_returns") is kept on the file.
bool indexed(const QSqlDatabase& db, const QString& table);

} // namespace ReturnSearch
