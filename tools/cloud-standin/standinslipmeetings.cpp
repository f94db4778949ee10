/*
 * Decides whether a write to a salary slip, one of its lines or its history collides with a
 * payment or a cancel the server already took. A cancel leaves its making's mark in a table of its
 * own, because the slip's record may since have been deleted or replaced by another making. The
 * weighing first finds the slip a write belongs to, then compares the write's mark with the held
 * slip's and looks in that table and in the earlier refusals. When a meeting is found, the slip,
 * its history and its lines can be gathered for the answer.
 */
#include "standinslipmeetings.h"

#include "standinmeetings.h"
#include "standinserver.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace Standin::SlipMeetings {

namespace {

QString slipText(const QJsonObject& o, const char* key)
{
    // A value that isn't a string goes through QVariant, so a number 12 reads as "12"; a missing
    // key gives an empty string.
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString().trimmed() : v.toVariant().toString().trimmed();
}

bool slipPartPaid(const QJsonObject& o)
{
    return slipText(o, "payment_status").compare(QLatin1String("Paid"), Qt::CaseInsensitive) == 0;
}

// The characters a record id of an HR record keeps (others are "_"), as every device makes it.
QString slipIdSafe(const QString& value)
{
    // Works on a trimmed copy, one character for one: "EMP 7_2024-05" becomes "EMP_7_2024-05".
    // Letters outside ASCII become "_" too.
    QString out = value.trimmed();
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '_' || u == '-'))
            c = QLatin1Char('_');
    }
    return out;
}

// The slip a line belongs to: named by the line, else read from its id (the slip's id, then
// the line's component).
QString slipOfLine(const QString& lineId, const QJsonObject& line)
{
    const QString employee = slipText(line, "payroll_employee_id");
    const QString month = slipText(line, "payroll_month");
    if (!employee.isEmpty() && !month.isEmpty())
        return slipIdSafe(employee + QLatin1Char('_') + month);
    // The lazy match stops at the first "_YYYY-MM_", so "E7_2024-05_basic" gives "E7_2024-05". An
    // id without that shape gives an empty string, which weigh() takes as no slip to meet.
    static const QRegularExpression slipPrefix(QStringLiteral("^(.+?_\\d{4}-\\d{2})_"));
    return slipPrefix.match(lineId).captured(1);
}

} // namespace

bool prepare(Server& server, QString* error)
{
    return server.store().ensureSchema(
        {QStringLiteral("CREATE TABLE IF NOT EXISTS sync_slip_cancelled_makings (business_id INTEGER NOT NULL, "
                        "slip_id TEXT NOT NULL, made_uid TEXT NOT NULL, PRIMARY KEY (business_id, slip_id, made_uid))")},
        error);
}

bool noteCancelled(Store& store, qint64 businessId, const QString& slipId, const QJsonObject& marker)
{
    const QString making = slipText(marker, "made_uid");
    // A marker without a making leaves nothing to record, which counts as success. The same cancel
    // noted twice is ignored by the insert and succeeds as well.
    if (making.isEmpty())
        return true;
    return store
        .run(QStringLiteral("INSERT OR IGNORE INTO sync_slip_cancelled_makings (business_id, slip_id, made_uid) VALUES (?,?,?)"),
             {businessId, slipId, making})
        .isActive();
}

bool isSlipPart(const QString& recordType)
{
    const QString type = recordType.trimmed().toLower();
    return type == QLatin1String("hr_payroll") || type == QLatin1String("hr_payroll_items")
        || type == QLatin1String("hr_salary_history");
}

bool namesMakings(const QString& recordType)
{
    return isSlipPart(recordType) || recordType.trimmed().compare(QLatin1String("hr_leaves"), Qt::CaseInsensitive) == 0;
}

bool deletesAnotherMaking(const QJsonObject& held, const QJsonObject& marker)
{
    // A record not held, or held as deleted, has no other making to protect. Below, a mark missing
    // on either side also answers false: only two known, different marks prove another making.
    if (held.isEmpty() || held.value(QStringLiteral("deleted")).toBool())
        return false;
    const QString named = slipText(marker, "made_uid");
    const QString holds = slipText(held.value(QStringLiteral("payload")).toObject(), "made_uid");
    return !named.isEmpty() && !holds.isEmpty() && named != holds;
}

Met weigh(Store& store, qint64 businessId, const QString& device, const QString& recordType, const QString& recordId,
          bool deleting, const QJsonObject& written)
{
    const QString type = recordType.trimmed().toLower();
    QString slip = recordId;
    if (type == QLatin1String("hr_payroll_items")) {
        QJsonObject line = written;
        // A deletion's marker isn't relied on for the employee and month, so they are read from
        // the held line; when none is held, the id's prefix decides.
        if (deleting)
            line = Meetings::heldRecord(store, businessId, type, recordId).value(QStringLiteral("payload")).toObject();
        slip = slipOfLine(recordId, line);
    }
    if (slip.isEmpty())
        return {};
    const QJsonObject held = Meetings::heldRecord(store, businessId, QStringLiteral("hr_payroll"), slip);
    if (held.isEmpty())
        return {};
    const bool heldDeleted = held.value(QStringLiteral("deleted")).toBool();
    const QJsonObject stands = held.value(QStringLiteral("payload")).toObject();
    // A deleted slip counts as holding no making, so a late payment of any marked making differs
    // from it and reaches the lookup below.
    const QString heldMaking = heldDeleted ? QString() : slipText(stands, "made_uid");
    const QString making = slipText(written, "made_uid");
    Met met{QLatin1String(kSlipCancelled), slip, held, QString()};
    // The cancel reached the server first: a payment of the making it took away, whether the
    // slip is gone since or the month was made again (and paid) on the cancelling device.
    if (!deleting && type != QLatin1String("hr_payroll_items") && slipPartPaid(written) && !making.isEmpty()
        && making != heldMaking) {
        // Differing marks alone don't prove a cancel; the making must be in the table. If the
        // server holds "B" and a paid "A" arrives, it is refused as "A|cancelled" only when A's
        // cancel was noted.
        QSqlQuery q = store.run(QStringLiteral("SELECT 1 FROM sync_slip_cancelled_makings WHERE business_id = ? AND "
                                               "slip_id = ? AND made_uid = ?"),
                                {businessId, slip, making});
        const bool cancelled = q.isActive() && q.next();
        q.finish();
        if (cancelled) {
            met.mark = making + QStringLiteral("|cancelled");
            return met;
        }
    }
    if (heldDeleted || !slipPartPaid(stands))
        return {};
    // The payment reached the server first: the cancel of the making it paid, or the month
    // made again after that cancel (a month generated on two devices apart and paid on each is
    // a slip paid twice, weighed as such).
    const bool anotherMaking = !making.isEmpty() && !heldMaking.isEmpty() && making != heldMaking;
    // The held payment is named by its uid, or by its time when it has none, giving a mark such as
    // "A|p1".
    const QString payment = slipText(stands, "payment_uid");
    met.mark = heldMaking + QLatin1Char('|') + (payment.isEmpty() ? slipText(stands, "paid_at") : payment);
    // A deletion naming another making takes nothing from the paid slip, so it is no meeting. One
    // naming the paid making, or none at all, is.
    if (deleting)
        return anotherMaking ? Met() : met;
    // A write of the same making, or one where either mark is missing, can't be told apart from an
    // ordinary update and raises no meeting here.
    if (!anotherMaking)
        return {};
    // A different making is refused only if this device's cancel was already refused against the
    // slip at its present version. A refusal recorded at version 4 no longer counts once the slip
    // is at version 5.
    QSqlQuery q = store.run(QStringLiteral("SELECT 1 FROM sync_refusals WHERE business_id = ? AND device_uuid = ? AND "
                                           "record_kind = 'payroll' AND record_id = ? AND reason = ? AND server_version = ? "
                                           "LIMIT 1"),
                            {businessId, device, slip, QLatin1String(kSlipCancelled),
                             held.value(QStringLiteral("version")).toInteger()});
    const bool cancelMet = q.isActive() && q.next();
    q.finish();
    return cancelMet ? met : Met();
}

QJsonObject heldParts(Store& store, qint64 businessId, const Met& met)
{
    const auto part = [](const QJsonObject& held) {
        return QJsonObject{{QStringLiteral("payload"), held.value(QStringLiteral("payload")).toObject()},
                           {QStringLiteral("deleted"), held.value(QStringLiteral("deleted")).toBool()}};
    };
    QJsonArray lines;
    // The closing "_" keeps out ids that merely begin alike: "E7_2024-05_" takes its 11 characters
    // from "E7_2024-05_basic" but not from "E7_2024-051". An exact substr() is used since "_" is a
    // wildcard in LIKE.
    const QString prefix = met.slip + QLatin1Char('_');
    QSqlQuery q = store.run(QStringLiteral("SELECT record_id, payload, deleted FROM sync_records WHERE business_id = ? AND "
                                           "record_type = 'hr_payroll_items' AND substr(record_id, 1, ?) = ? "
                                           "ORDER BY record_id"),
                            {businessId, prefix.size(), prefix});
    while (q.isActive() && q.next())
        lines.append(QJsonObject{{QStringLiteral("record_id"), q.value(0).toString()},
                                 {QStringLiteral("payload"), parseObject(q.value(1).toString())},
                                 {QStringLiteral("deleted"), q.value(2).toBool()}});
    q.finish();
    return {{QStringLiteral("slip"), part(met.heldSlip)},
            {QStringLiteral("history"),
             part(Meetings::heldRecord(store, businessId, QStringLiteral("hr_salary_history"), met.slip))},
            {QStringLiteral("lines"), lines}};
}

} // namespace Standin::SlipMeetings
