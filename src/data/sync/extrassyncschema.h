#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// What the sync of the extras (loans, the additional costs of assets, warranty
// registrations, the history and supplier return of RMA cases, customer and supplier due
// payments, the settlements of dues; see ExtrasSync) keeps in a shop file: a random
// `sync_uid` on the rows known by one, a trigger on every table that marks a changed record
// in `extras_sync_pending` inside the writer's own transaction, and what was last sent of
// each record.
//
// It is part of the file's migration at open (DatabaseManager::open): adding the columns
// makes SQLite read the whole schema again per column, a tenth of a second or more on a
// large file, which the window would otherwise wait for at the first push.
namespace ExtrasSyncSchema {

// The record types the marks name, and the table each record lives in.
constexpr const char* kLoans = "loans";
constexpr const char* kAssetCosts = "asset_additional_costs";
constexpr const char* kWarranty = "warranty_registrations";
constexpr const char* kRma = "rma_extras";
constexpr const char* kPartnerDue = "partner_due_payments";
constexpr const char* kDueSettlements = "due_settlements";

// Installs it once per file, in one transaction, with every record already in the file
// marked for the next pass: afterwards the file holds the whole schema or none of it. True
// when it is in place (now or before); false with the reason in `error`.
bool ensure(QSqlDatabase db, QString* error = nullptr);
bool isInstalled(QSqlDatabase db);

// Marks every record of the types (every type when empty) for the next pass, inside the
// caller's transaction.
bool markEverything(QSqlDatabase db, const QStringList& types, QString* error = nullptr);

} // namespace ExtrasSyncSchema
