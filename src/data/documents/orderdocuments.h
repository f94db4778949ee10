#pragma once

// What quotations and sale orders share: the advance rules, the line values both store
// and the messages the two writers give in the same words. Internal to src/data.

#include "data/sales/saleedithelpers.h"

#include <QSqlDatabase>
#include <QVariantList>
#include <QVariantMap>

namespace OrderDocuments {

using SaleEdits::kMoneyTolerance;
using SaleEdits::number;
using SaleEdits::text;

inline constexpr double kLargestAdvance = 1e9;

inline QString invalidAdvanceMessage()
{
    return QStringLiteral("Advance amount is invalid.");
}

inline QString advanceNeedsPayerMessage()
{
    return QStringLiteral("Select a registered customer, payment method, and account for the advance.");
}

inline QString alreadyConvertedEditMessage()
{
    return QStringLiteral("Already converted — cannot edit.");
}

inline bool isConverted(const QVariantMap& document, Qt::CaseSensitivity cs)
{
    return text(document, "status").compare(QLatin1String("Converted"), cs) == 0;
}

// The advance a header asks for, each field falling back to the stored document when the
// header leaves it out (a new document has nothing stored).
struct Advance
{
    double amount = 0;
    int accountId = 0;
    QString method;
    QString reference;

    static Advance of(const QVariantMap& header, const QVariantMap& stored = {})
    {
        const auto pick = [&](const char* key) {
            return header.contains(QLatin1String(key)) ? header.value(QLatin1String(key))
                                                       : stored.value(QLatin1String(key));
        };
        Advance a;
        const double amount = pick("advance_amount").toDouble();
        a.amount = std::isfinite(amount) ? amount : -1;
        a.accountId = pick("advance_account_id").toInt();
        a.method = pick("advance_payment_method").toString().trimmed();
        a.reference = pick("advance_reference").toString().trimmed();
        return a;
    }

    bool recorded() const { return amount > kMoneyTolerance; }
};

// An advance (or the rise of one) above the tolerance needs somebody to have paid it and
// somewhere for the money to go.
inline bool advanceHasPayer(const QString& customerId, const Advance& a)
{
    return !customerId.trimmed().isEmpty() && a.accountId >= 1 && !a.method.isEmpty();
}

// A text column's value: NULL when the caller left the key out.
inline QVariant textValue(const QVariantMap& m, const char* key)
{
    const QVariant v = m.value(QLatin1String(key));
    return v.isValid() ? QVariant(v.toString()) : QVariant(QMetaType(QMetaType::QString));
}

// Why a new document's advance cannot be saved; empty when it can.
inline QString newAdvanceRefusal(const QVariantMap& header, const Advance& a)
{
    if (a.amount < 0 || a.amount > kLargestAdvance)
        return invalidAdvanceMessage();
    if (a.recorded() && !advanceHasPayer(text(header, "customer_id"), a))
        return advanceNeedsPayerMessage();
    return {};
}

// Why an edit's advance cannot be saved; empty when it can. On success *a holds what to
// store and *rise what to post. A fall within the tolerance is not stored: the money
// posted stays the advance, and repeated small falls would otherwise wear it away unseen.
inline QString editedAdvanceRefusal(const QVariantMap& header, const QVariantMap& stored, Advance* a, double* rise)
{
    const double old = number(stored, "advance_amount");
    *a = Advance::of(header, stored);
    if (a->amount < old - kMoneyTolerance || a->amount < 0 || a->amount > kLargestAdvance)
        return QStringLiteral("A recorded advance cannot be reduced or removed while editing.");
    if (old > kMoneyTolerance && text(header, "customer_id") != text(stored, "customer_id"))
        return QStringLiteral("The customer cannot be changed after an advance is received.");
    *rise = qMax(0.0, a->amount - old);
    if (*rise > kMoneyTolerance && !advanceHasPayer(text(header, "customer_id"), *a))
        return advanceNeedsPayerMessage();
    a->amount = qMax(old, a->amount);
    return {};
}

// The eleven values after the document number, in the column order of the line tables:
// item_id, item_name, sku, qty, unit_price, line_total, serial_no, sale_unit_id,
// conversion_rate, sale_unit_short, bonus_qty.
inline constexpr char kLineColumns[] = "item_id, item_name, sku, qty, unit_price, line_total, serial_no, "
                                       "sale_unit_id, conversion_rate, sale_unit_short, bonus_qty";

inline QVariantList lineValues(const QVariantMap& line, const QVariant& serialText)
{
    const double rate = number(line, "conversion_rate");
    return {line.value(QStringLiteral("item_id")).toInt(), textValue(line, "item_name"), textValue(line, "sku"),
            number(line, "qty"), number(line, "unit_price"), number(line, "line_total"), serialText,
            line.value(QStringLiteral("sale_unit_id")).toInt(), rate > 0 ? rate : 1.0,
            textValue(line, "sale_unit_short"), number(line, "bonus_qty")};
}

// The header columns that set a quotation apart from a sale order.
struct HeaderTable
{
    const char* table;       // "quotations" or "sale_orders"
    const char* number;      // its number column
    const char* date;        // the document's date column
    const char* until;       // valid_until or delivery_date
    bool sourceQuotation;    // sale orders keep the quotation they came from
    const char* failure;     // the message when the row cannot be written
};

// Writes a new document's header numbered `number` in `branchId`, with the advance asked for,
// the header's status ("Draft" when it gives none) and its invoice settings (the branch's
// now when it gives none), and notes the number for the next one drawn. False with the
// reason in *err.
bool insertHeader(const QSqlDatabase& db, const HeaderTable& kind, const QString& number, const QVariantMap& header,
                  const Advance& advance, int branchId, const QString& branchSnapshot, QString* err);

} // namespace OrderDocuments
