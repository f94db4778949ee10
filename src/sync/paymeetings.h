#pragma once

#include <QString>
#include <QVariantMap>

// One month's salary slip paid on two devices while they were apart. The slip is paid once:
// the server takes the payment that reached it first and refuses the other as a meeting of
// the slip ("paid_twice"). The refused device takes its payment's money back into the account
// it left (a reversing posting, which travels), holds the payment in force on its slip, keeps
// its own payment whole in the meeting's entry with the postings it made, and sends the entry
// (conflictentries.h), so every device lists the meeting once. The owner's choice of the
// payment set aside keeps its money paid out as well (posted again from its account, on
// whichever device the choice is made, and a cost of the month's salary in the books);
// choosing the payment in force closes the meeting.
namespace PayMeetings {

inline constexpr char kPaidTwice[] = "paid_twice";
inline constexpr char kEntryType[] = "payroll";

bool isMeetingReason(const QString& reason);

// A conflict the server answered for a pushed salary slip; false when it is not one of a
// slip's meetings or could not be taken (the caller then parks the row as before).
bool takeRefusal(const QVariantMap& conflict, const QString& businessId);

// The owner keeps the payment set aside too: its money goes out again from the account it
// left, as a person's payment that travels. `setAside` is the entry's side ({"copy",
// "postings", ...}).
bool keepSetAside(const QVariantMap& setAside, QString* error);

// What a side of a slip's entry says: the slip's month, its net salary, what the side paid
// and from which account.
struct SideFigures
{
    QString employee;
    QString month;
    double net = 0.0;
    double paid = 0.0;
    QString account;
    QString method;
};
SideFigures sideFigures(const QVariantMap& side);

} // namespace PayMeetings
