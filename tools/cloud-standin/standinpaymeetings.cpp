/*
 * Decides whether a written salary slip carries a different payment from the one already held, and
 * derives the mark and posting reference that identify a slip's payment. Nothing is stored here:
 * each function works only from the values passed in.
 */
#include "standinpaymeetings.h"

namespace Standin::PayMeetings {

namespace {

bool slipIsPaid(const QJsonObject& slip)
{
    return slip.value(QStringLiteral("payment_status")).toString().trimmed().compare(QLatin1String("Paid"),
                                                                                     Qt::CaseInsensitive)
        == 0;
}

} // namespace

QString paymentMark(const QJsonObject& slip)
{
    const QString mark = slip.value(QStringLiteral("payment_uid")).toString().trimmed();
    return mark.isEmpty() ? slip.value(QStringLiteral("paid_at")).toString().trimmed() : mark;
}

QString postingReference(const QJsonObject& slip)
{
    const QString month = slip.value(QStringLiteral("month")).toString().trimmed();
    const QString employee = slip.value(QStringLiteral("employee_id")).toString().trimmed();
    // Without both parts there is no reference. Month "2024-05" and employee "7" give
    // "SAL-2024-05-7".
    return month.isEmpty() || employee.isEmpty() ? QString() : QStringLiteral("SAL-%1-%2").arg(month, employee);
}

bool isSlipType(const QString& recordType)
{
    return recordType.trimmed().compare(QLatin1String("hr_payroll"), Qt::CaseInsensitive) == 0;
}

QString weighPayment(const QJsonObject& held, const QJsonObject& written)
{
    if (held.isEmpty() || held.value(QStringLiteral("deleted")).toBool())
        return {};
    const QJsonObject stored = held.value(QStringLiteral("payload")).toObject();
    // Two payments can meet only when both copies are paid, so an unpaid copy on either side ends
    // the check with no refusal.
    if (!slipIsPaid(stored) || !slipIsPaid(written))
        return {};
    // Both name their payment the same way: a copy that names a mark against one that names
    // only its time is the same payment re-sent by a device of an earlier release when the
    // times agree.
    const QString heldMark = stored.value(QStringLiteral("payment_uid")).toString().trimmed();
    const QString writtenMark = written.value(QStringLiteral("payment_uid")).toString().trimmed();
    const bool byMark = !heldMark.isEmpty() && !writtenMark.isEmpty();
    const QString one = byMark ? heldMark : stored.value(QStringLiteral("paid_at")).toString().trimmed();
    const QString other = byMark ? writtenMark : written.value(QStringLiteral("paid_at")).toString().trimmed();
    // A missing value proves no second payment, so the write is taken. With a mark on one side
    // only, equal paid_at texts pass, while "10:00" against "10:05" is refused.
    if (one.isEmpty() || other.isEmpty() || one == other)
        return {};
    return QLatin1String(kPaidTwice);
}

} // namespace Standin::PayMeetings
