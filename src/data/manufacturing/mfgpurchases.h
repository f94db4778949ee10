#pragma once

#include <QList>
#include <QString>

// Material purchases of the manufacturing branch: a Draft changes no stock; posting it
// receives its lines into the raw-material stock ledger ("Purchase" rows under the
// purchase number) and reversing takes exactly those rows out again. Money paid on a
// purchase leaves a money account through the one posting routine, with a payment row and
// the purchase's paid and due figures, and a refund brings it back the same way.
//
// Every write checks the manufacturing right it needs and a writable branch first, and
// runs in one transaction (joining the caller's as a savepoint): a failure anywhere
// leaves nothing of it.
namespace MfgPurchases {

struct Line
{
    QString code;
    double quantity = 0.0;
    QString unit;
    double unitPrice = 0.0;
};

// A purchase as the dialog edits it.
struct Purchase
{
    QString number;
    QString date; // yyyy-MM-dd
    QString supplier;
    QString notes;
    double discount = 0.0;
    double otherCharges = 0.0;
    QList<Line> lines;
};

// A purchase as it is stored.
struct Stored
{
    Purchase purchase;
    QString status;
    QString paymentMethod;
    double subtotal = 0.0;
    double netTotal = 0.0;
    double paid = 0.0;
    double due = 0.0;
    // The account of the purchase's first payment, 0 when none.
    int firstPaymentAccount = 0;
};

double subtotalOf(const QList<Line>& lines);
// max(0, other charges + subtotal - discount).
double netTotalOf(const Purchase& purchase);

// The purchase `number` of `branchId` with its lines in stored order; false when there is
// none.
bool read(const QString& number, int branchId, Stored* stored);

struct Save
{
    Purchase purchase;
    // A purchase not stored yet: its number is inserted, or a fresh one drawn when another
    // dialog took it meanwhile. Otherwise the stored Draft of that number is changed.
    bool isNew = true;
    // The paid amount the user set, when they changed it; otherwise what is stored stays.
    bool paidChanged = false;
    double paid = 0.0;
    QString method;
    int accountId = 0;
    // Post the purchase too, in the same transaction.
    bool post = false;
};

// Saves header and lines of a Draft, moves the difference between the paid amount asked
// for and the one stored (read inside the transaction, so a payment made elsewhere while
// the dialog was open is neither wiped nor paid twice) as one payment or refund, and with
// `post` receives the lines into stock. The header's paid amount is only ever changed by
// the payment itself. False with the reason; nothing is written then. *number gets the
// number stored.
bool save(const Save& request, QString* number = nullptr, QString* err = nullptr);

// Posts a Draft of the manufacturing branch: one "Purchase" ledger row per line, status
// Posted.
bool post(const QString& number, QString* err = nullptr);

// Returns a Posted purchase to Draft, taking its receipt rows out. Refused while the
// purchase has returns, and while a material holds less stock in the branch than the
// purchase brought in (production or another issue used it). Payments stay as they are.
bool reverse(const QString& number, QString* err = nullptr);

// One payment (or, with `isRefund`, money given back) of `amount` (positive) on purchase
// `number` through account `accountId`: the posting, the payment row (minus the amount
// for a refund) and the purchase's paid and due.
bool recordPayment(const QString& number, double amount, const QString& method, int accountId, bool isRefund,
                   QString* err = nullptr);

// Deletes a purchase that is not Posted, after booking back into each account what is
// still paid out of it with each method, all in one transaction; its number is never
// drawn again. *refunded tells whether any money went back.
bool remove(const QString& number, bool* refunded = nullptr, QString* err = nullptr);

} // namespace MfgPurchases
