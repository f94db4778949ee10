#pragma once

#include <QString>
#include <QVariantMap>

// A loan deleted on one device while another repaid it (or changed it) apart. The server takes
// whichever reached it first and refuses the other as a meeting of the loan ("loan_deleted",
// the entry's kind "loan"). The refused device takes its own work back: its repayments' money
// given back and the loan gone with the deletion, or the loan put back as the server holds it
// (with every repayment) and the deletion's money taken back into the account it left; each
// posting of that work is named by what it undoes, so it is made once wherever it is made.
// The device keeps both sides in the meeting's entry and sends it (conflictentries.h), so
// every device lists the meeting once. The side in force stands: a choice closes the entry.
namespace LoanMeetings {

inline constexpr char kLoanDeleted[] = "loan_deleted";

bool isMeetingReason(const QString& reason);

// A conflict the server answered for a pushed loan or repayment; false when it is not one of
// a loan's meetings or could not be taken (the caller then parks the row as before).
bool takeRefusal(const QVariantMap& conflict, const QString& businessId);

// The owner's choice: the side in force stands, and keeping it closes the meeting; the side
// set aside is not made again by a choice (false with what to do instead).
bool choose(bool keepsInForce, const QVariantMap& inForce, QString* error);

// What a side of the entry says: the loan's number, whether it deleted the loan, what it
// repaid.
struct SideFigures
{
    QString loan;
    QString lender;
    bool deleted = false;
    double principal = 0.0;
    double repaid = 0.0;
};
SideFigures sideFigures(const QVariantMap& side);

} // namespace LoanMeetings
