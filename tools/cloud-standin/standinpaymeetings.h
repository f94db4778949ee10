#pragma once

// A salary slip paid on two devices while they were apart: the payment the server took first
// is the slip's; another payment of the same slip is refused as a meeting of the slip
// ("paid_twice"), answered with the slip it met, and listed through the conflict entries
// (standinconflicts.h). A re-send of the payment the server holds (under its mark, or the
// time it was paid for a copy of an earlier release) is taken as before.

#include <QJsonObject>
#include <QString>

namespace Standin::PayMeetings {

inline constexpr char kPaidTwice[] = "paid_twice";

bool isSlipType(const QString& recordType);

// Which payment a slip holds: its mark, else (a copy of an earlier release) when it was paid.
// Each payment refused names its meeting by it, so two devices refused over one slip are two
// meetings.
QString paymentMark(const QJsonObject& slip);

// The reference a slip's payment is posted under ("SAL-<month>-<employee>"): the refused
// payment's money is its device's posting under it, as the server holds it.
QString postingReference(const QJsonObject& slip);

// Why a write of a slip is refused (`kPaidTwice`), or empty when it is taken: `held` as the
// server holds the record (payload, deleted, ...), `written` the slip as it would be stored.
QString weighPayment(const QJsonObject& held, const QJsonObject& written);

} // namespace Standin::PayMeetings
