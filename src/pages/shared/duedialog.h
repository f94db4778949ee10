#pragma once

#include <QString>

class QWidget;

// The one dialog that takes a collection from a customer or a payment to a supplier: the
// amount (at most the due), a discount, the date, the method and the money account the
// method points to. The customer profile, the supplier list and both ledger pages use it.
namespace DueDialog {

// A collection or payment as the user entered it.
struct Entry
{
    double amount = 0;
    double discount = 0;
    QString method;
    int accountId = 0;
    QString date; // yyyy-MM-dd
};

// The modal collect (customer) or pay (supplier) dialog for a due of `maxDue`. True only
// when the user confirmed and the entry passed its checks (each failed check is shown).
bool run(QWidget* page, bool supplier, const QString& title, const QString& partyName, double maxDue, Entry* out);

// The same dialog for another kind of due (a fixed asset's, its extra cost's).
struct Options
{
    QString title;
    QString intro;        // rich text, its data already escaped
    bool paysOut = true;  // money leaves the shop: the account must hold it
    bool discount = true; // a settlement discount may be given
    QString okText;
};
bool run(QWidget* page, const Options& options, double maxDue, Entry* out);

} // namespace DueDialog
