/*
 * Weighs a pushed loan or repayment against the store and only reads from it. weigh works out
 * which loan the write concerns and fetches it with Meetings::heldRecord. For a deletion it asks
 * heldRepayments what would be left behind; for any other write the held loan's deleted flag alone
 * decides.
 */
#include "standinloanmeetings.h"

#include "standinmeetings.h"
#include "standinserver.h"

#include <QSqlQuery>

namespace Standin::LoanMeetings {

namespace {

// A reference sent as a JSON number is turned into text too, so 12 and "12" name the same loan; a
// missing key gives an empty text.
QString loanText(const QJsonObject& o, const char* key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isString() ? v.toString().trimmed() : v.toVariant().toString().trimmed();
}

// Whether the server holds a repayment of the loan that the page does not delete with it.
bool heldRepayments(Store& store, qint64 businessId, const QString& loan, const QJsonArray& page)
{
    QSqlQuery q = store.run(QStringLiteral("SELECT record_id, payload FROM sync_records WHERE business_id = ? AND "
                                           "record_type = 'loan_payments' AND deleted = 0 AND "
                                           "json_extract(payload, '$.loan_ref') = ?"),
                            {businessId, loan});
    QStringList held;
    while (q.isActive() && q.next()) {
        const QJsonObject payment = parseObject(q.value(1).toString());
        // Opening repayments never block the deletion. Read through a variant, so 1, "1" and true
        // all count as the mark.
        if (payment.value(QStringLiteral("is_opening")).toVariant().toInt() != 1)
            held << q.value(0).toString();
    }
    q.finish();
    // With P1 and P2 held and a page that deletes only P1, P2 stays in the list and the loan's
    // deletion is refused.
    for (const QJsonValue& v : page) {
        const QJsonObject rec = v.toObject();
        if (rec.value(QStringLiteral("record_type")).toString().trimmed().toLower() == QLatin1String("loan_payments")
            && rec.value(QStringLiteral("operation")).toString() == QLatin1String("delete"))
            held.removeAll(rec.value(QStringLiteral("record_id")).toString());
    }
    return !held.isEmpty();
}

} // namespace

bool isLoanRecord(const QString& recordType)
{
    const QString type = recordType.trimmed().toLower();
    return type == QLatin1String("loans") || type == QLatin1String("loan_payments");
}

Met weigh(Store& store, qint64 businessId, const QString& recordType, const QString& recordId, bool deleting,
          const QJsonObject& written, const QJsonArray& page)
{
    const QString type = recordType.trimmed().toLower();
    const QString loan = type == QLatin1String("loans") ? recordId : loanText(written, "loan_ref");
    // Deleting a repayment is taken whatever state its loan is in, and so is a repayment that
    // names no loan.
    if (loan.isEmpty() || (type == QLatin1String("loan_payments") && deleting))
        return {};
    // A loan the server has no row for cannot be met; a deleted one still has its row, and that is
    // what refuses later writes.
    const QJsonObject held = Meetings::heldRecord(store, businessId, QStringLiteral("loans"), loan);
    if (held.isEmpty())
        return {};
    const bool heldDeleted = held.value(QStringLiteral("deleted")).toBool();
    // A deletion made without the repayments another device made apart, or a copy or a
    // repayment made without the deletion another device made apart.
    const bool met = deleting ? !heldDeleted && heldRepayments(store, businessId, loan, page) : heldDeleted;
    if (!met)
        return {};
    return {QLatin1String(kLoanDeleted), loan, held};
}

} // namespace Standin::LoanMeetings
