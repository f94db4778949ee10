#pragma once

#include <QString>
#include <QVariantMap>

// A salary slip paid on one device while another cancelled it apart (and perhaps generated the
// month again, or paid that). A slip is paid or cancelled once: the server takes whichever
// reached it first and refuses the other as a meeting of the slip ("slip_cancelled", the
// entry's kind "payroll"), answered with the slip, its history and its lines as it holds them.
// The refused device makes the slip what the server holds (put back paid, or gone, or the
// month's other making), gives back its own payment's money into the account it left (a
// posting named by the payment, made once wherever it is made), and sets the employee's
// advances to what the slips standing here recovered. It keeps both sides in the meeting's
// entry and sends it (conflictentries.h), so every device lists the meeting once.
namespace SlipMeetings {

inline constexpr char kSlipCancelled[] = "slip_cancelled";

bool isMeetingReason(const QString& reason);

// A conflict the server answered for a pushed slip, line or history record; false when it is
// not one of a slip's meetings or could not be taken (the row is then tried at the next push).
bool takeRefusal(const QVariantMap& conflict, const QString& businessId);

// The owner's choice. The payment in force stands: a paid salary is not cancelled by a choice
// (false with what to do instead); keeping it closes the meeting. The cancel in force stands
// unless the payment set aside is kept: the month is then generated again for the employee
// where it has no slip here and its slip paid from the account the payment left, as the
// salary list would, in the choice's transaction.
bool choose(bool keepsInForce, const QVariantMap& inForce, const QVariantMap& setAside, QString* error);

} // namespace SlipMeetings
