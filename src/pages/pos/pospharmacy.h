#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include <functional>
#include <utility>

class QWidget;

// The point-of-sale page's side of the pharmacy: the pharmacist's confirmation rounds of a
// pharmacy sale.
namespace PosPharmacy {

// How many times one completion calls the pharmacy sale.
inline constexpr int kMaxSaleCalls = 4;

// The question asked for a confirmation code, without the "?"; an unknown code is itself.
QString confirmationText(const QString& code);

// One call of the pharmacy sale with the codes granted so far: the new sale number, or
// an empty text with the reason in `err` ("CONFIRM:" and the missing codes when the
// pharmacist must confirm something first).
using SaleCall = std::function<QString(const QSet<QString>& granted, QString* err)>;

struct RoundsResult
{
    QString saleId;     // set when the sale was saved
    bool declined = false; // the pharmacist answered No: nothing more is said
    QString error;      // why it stopped otherwise
    // The codes granted at the start and in every round answered Yes throughout; a round
    // broken off by a No adds none of its codes.
    QSet<QString> granted;
};

// The question asked for a code, without the "?".
using QuestionText = std::function<QString(const QString& code)>;

// Calls `call` with the codes in `granted`, asks the pharmacist about each code it asks for
// (Yes and No, parented to `parent`, worded by `question`, else by confirmationText) and
// calls again with every granted code, at most kMaxSaleCalls times. When the calls are
// spent and confirmations are still asked for, it stops with a reason instead of asking
// questions that no call would use.
RoundsResult runConfirmationRounds(QWidget* parent, const SaleCall& call, const QSet<QString>& granted = {},
                                   const QuestionText& question = {});

// What the page hands to the pharmacy sale: the cart in base units with the customer, the
// money and the batches the cashier chose.
struct SaleRequestLine
{
    int itemId = 0;
    double qty = 0;       // base units
    double unitPrice = 0; // per base unit
    QList<std::pair<qint64, double>> manualPicks; // empty: earliest expiry first
};

struct SaleRequest
{
    QString customerId;
    QString customerName;
    QString paymentMethod; // "Due" when nothing is paid
    QString notes;
    double discount = 0;
    double paid = 0;
    int accountId = 0;
    QList<SaleRequestLine> lines;
};

// The pharmacy sale behind the page. Until the pharmacy service is part of the program
// the default one saves nothing and says so; tests install their own.
using SaleBackend = std::function<QString(const SaleRequest& request, const QSet<QString>& granted, QString* err)>;
void setSaleBackend(SaleBackend backend); // empty: the default
SaleCall saleCallFor(const SaleRequest& request);

} // namespace PosPharmacy
