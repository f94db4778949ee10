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
// A loan's repayments (and its opening payment) are records of their own as well, known by
// their sync identity (`firestore_id`), so the repayments made on two devices apart are both
// kept; the loan's record still lists them, for the devices of the last release.
constexpr const char* kLoanPayments = "loan_payments";

// Installs it once per file, in one transaction, with every record already in the file
// marked for the next pass: afterwards the file holds the whole schema or none of it. True
// when it is in place (now or before); false with the reason in `error`.
bool ensure(QSqlDatabase db, QString* error = nullptr);
bool isInstalled(QSqlDatabase db);

// Marks every record of the types (every type when empty) for the next pass, inside the
// caller's transaction.
bool markEverything(QSqlDatabase db, const QStringList& types, QString* error = nullptr);

// The sync identity of a loan payment: its own when it has one ("lnpay_..."), else (a payment
// written by an earlier release under its device's row number) one every device derives alike
// from the loan's identity and what the payment is, so the same payment read from the loan's
// record on two devices is one record.
QString loanPaymentIdentity(const QString& loanUid, const QString& storedId, const QString& payDate, double total,
                            double principal, double interest, bool opening);

} // namespace ExtrasSyncSchema
