#pragma once

class QSqlDatabase;

// Every customer is a retail or a wholesale customer: the older kinds ("Regular", "VIP",
// "Corporate", empty) are mended at open. Internal to src/data.
namespace CustomerTypes {

// Whether a customer of another kind is left to mend (true when the file cannot be read).
bool anyToMend(const QSqlDatabase& db);
// Gives every customer of another kind the one its old kind stands for.
void mend(const QSqlDatabase& db);

} // namespace CustomerTypes
