#pragma once

#include <QSqlDatabase>
#include <QString>

// Schema of the expiry-exchange module: exchange documents and lines, the expired-stock
// pool and its movement log. Exchanges, the pool and its log belong to a branch; rows of
// files from before that are given to the main branch once.
namespace Expiry {

// Creates or completes the four tables on `db`; idempotent. False with a message in `err`
// (when given) when the connection is closed or a table cannot be created.
bool ensureSchema(QSqlDatabase db, QString* err = nullptr);

} // namespace Expiry
