#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The chart of money accounts: account types, creating, editing and closing accounts with
// their opening balances, postings straight into an account (deposits, links of payments)
// and the lists the Accounts page shows. Every write runs on the data layer's connection
// in one transaction with its outbox rows, and joins a caller's transaction.
namespace AccountChart {

// Old charts' types moved to the current ones, the sync identity index, the base types.
void ensureAccountChart();
QStringList accountTypeNames();
QList<QPair<int, QString>> accountTypeRows();
bool addAccountType(const QString& name, bool* existed, QString* err = nullptr);
// The type and the current branch's accounts of that type, queued, in one transaction.
bool renameAccountType(int typeId, const QString& oldName, const QString& newName, QString* err = nullptr);
// An open account still carries the type.
bool accountTypeInUse(const QString& name);
bool deleteAccountType(int typeId, const QString& name, QString* err = nullptr);
// The "accounts" record of one account, with its branch's uuid and code. Inside a
// transaction a refused record fails that transaction.
bool queueAccountRecord(int accountId);
// The posting's record, then its account's; false when its account is not of its branch
// or the outbox refused it.
bool queueAccountTransactionSyncRecord(int transactionId, QString* err = nullptr);
// One posting straight into an open account of the current branch with its outbox rows;
// joins a caller's transaction through a savepoint. An empty time is now.
bool addAccountTransaction(int accountId, double debit, double credit, const QString& type,
                           const QString& description, const QString& paymentMethod, const QString& reference,
                           const QString& note, const QString& transactionTime, QString* err = nullptr,
                           int* newId = nullptr);
// Fields: name, account_type, sub_type, account_number, note. The account and its
// "Opening Balance" posting in one transaction; the new id, or 0 with the reason.
int createAccount(const QVariantMap& fields, double opening, QString* err = nullptr);
// The account of the current branch with its fields and "opening" amount; empty if none.
QVariantMap accountForEdit(int accountId);
// Details and, when it moved by more than 0.004, the opening rewritten to one posting.
bool updateAccount(int accountId, const QVariantMap& fields, double newOpening, QString* err = nullptr);
// Refused while the account holds money.
bool closeAccount(int accountId, QString* err = nullptr);
// The part of a sale's ("Sell") or purchase's paid amount taken into (paid out of) no
// account, posted into one: `amount`, at most that part. Its `unposted` record is taken back
// by a record of the opposite sign in the same transaction, so the document's paid amount
// stays what it was and only the account moves. `payRef` (or `invoiceRef`) names the
// document by its number, or a purchase by its bill number. Refused when nothing of it is
// outside an account. The link takes its place among the document's links, so that the same
// part linked on another device apart is linked once (data/money/linkedparts.h).
bool linkPaymentToChosenAccount(const QString& payRef, const QString& invoiceRef, double amount,
                                const QString& payType, const QString& description, int accountId,
                                QString* err = nullptr);
// Open accounts of the list's branch view matching `search`, with "balance_known" (and
// "balance" where it is, see DatabaseManager::getOpenAccounts) and
// "branch_name" (All Branches view only).
QList<QVariantMap> chartOfAccounts(const QString& search);
// Open accounts of the current branch (id, name) by name; none without a writable branch.
QList<QPair<int, QString>> postableAccounts();
QStringList storedAccountTransactionTypes(int accountId);

} // namespace AccountChart
