/*
 * Plays the part of the installment form towards MobileBridge. The input from previewInput() goes
 * to the bridge for a schedule, draftFromPreview() turns input and schedule into the header and
 * lines to save, and activeContract() runs the whole path up to a confirmed contract. The form
 * calculates nothing itself: amounts are carried over from the input or the preview, so a wrong
 * figure in the preview also shows up in the saved draft.
 */
#pragma once

// The installment contract form of the companion screens as the facade's tests fill it:
// the preview's input, and the header and lines the form sends back on save, copied from
// the preview under the data layer's keys.

#include "companion/mobilebridge.h"

#include <QDate>
#include <QDebug>
#include <QVariantList>
#include <QVariantMap>

namespace MobileInstallmentForm {

// Fixed at one item of 12,000, whatever sale total a test passes; it agrees with the total
// activeContract() uses.
inline const QString kItemsJson =
    QStringLiteral("[{\"item_name\":\"TV\",\"qty\":1,\"unit_price\":12000,\"line_total\":12000}]");

// The rate is 12 for every method, "None" included, so a test can see whether the method alone
// decides about interest. The first due date is counted from the day of the run and so never slips
// into the past as the tests age.
inline QVariantMap previewInput(double sale, double down, int count, const QString& method = QStringLiteral("Flat"))
{
    return {{QStringLiteral("saleTotal"), sale},
            {QStringLiteral("downPayment"), down},
            {QStringLiteral("interestMethod"), method},
            {QStringLiteral("annualRate"), 12},
            {QStringLiteral("installmentCount"), count},
            {QStringLiteral("paymentFrequency"), QStringLiteral("Monthly")},
            {QStringLiteral("firstDueDate"), QDate::currentDate().addDays(30).toString(Qt::ISODate)}};
}

// What the contract form sends on save: the header with the preview's figures and the
// preview's lines under the data layer's keys.
struct DraftForm
{
    // Keys are the data layer's snake_case names, while input and preview use camelCase.
    QVariantMap header;
    QVariantList lines;
};

inline DraftForm draftFromPreview(const QVariantMap& input, const QVariantMap& preview, int accountId,
                           const QString& phone = QStringLiteral("01711000000"))
{
    DraftForm f;
    // The customer's choices come from the input and the calculated figures from the preview. The
    // method is the preview's own, so the draft stores what the schedule was really calculated
    // with. A key missing from either map gives an invalid value instead of an error, so a
    // misspelt key shows only in what is saved.
    f.header = {{QStringLiteral("customer_id"), QStringLiteral("C1")},
                {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                {QStringLiteral("customer_phone"), phone},
                {QStringLiteral("sale_total"), input.value(QStringLiteral("saleTotal"))},
                {QStringLiteral("down_payment"), input.value(QStringLiteral("downPayment"))},
                {QStringLiteral("interest_method"), preview.value(QStringLiteral("method"))},
                {QStringLiteral("annual_rate"), input.value(QStringLiteral("annualRate"))},
                {QStringLiteral("installment_count"), input.value(QStringLiteral("installmentCount"))},
                {QStringLiteral("payment_frequency"), input.value(QStringLiteral("paymentFrequency"))},
                {QStringLiteral("first_due_date"), input.value(QStringLiteral("firstDueDate"))},
                {QStringLiteral("contract_start_date"), QDate::currentDate().toString(Qt::ISODate)},
                {QStringLiteral("financed_principal"), preview.value(QStringLiteral("financedPrincipal"))},
                {QStringLiteral("total_interest"), preview.value(QStringLiteral("totalInterest"))},
                {QStringLiteral("total_obligation"), preview.value(QStringLiteral("totalPayable"))},
                {QStringLiteral("down_payment_method"), QStringLiteral("Cash")},
                {QStringLiteral("down_payment_account_id"), accountId},
                {QStringLiteral("items_json"), kItemsJson},
                {QStringLiteral("status"), QStringLiteral("Draft")}};
    // One saved line for each preview line, in the same order, with nothing paid yet. A preview
    // without "lines" gives a draft with an empty list.
    for (const QVariant& v : preview.value(QStringLiteral("lines")).toList()) {
        const QVariantMap l = v.toMap();
        f.lines.append(QVariantMap{{QStringLiteral("sequence_no"), l.value(QStringLiteral("sequence"))},
                                   {QStringLiteral("due_date"), l.value(QStringLiteral("dueDate"))},
                                   {QStringLiteral("opening_principal"), l.value(QStringLiteral("openingPrincipal"))},
                                   {QStringLiteral("principal_due"), l.value(QStringLiteral("principalDue"))},
                                   {QStringLiteral("interest_due"), l.value(QStringLiteral("interestDue"))},
                                   {QStringLiteral("amount_due"), l.value(QStringLiteral("amountDue"))},
                                   {QStringLiteral("closing_principal"), l.value(QStringLiteral("closingPrincipal"))},
                                   {QStringLiteral("amount_paid"), 0},
                                   {QStringLiteral("status"), QStringLiteral("Pending")}});
    }
    return f;
}

// A running contract of 12,000 over ten interest-free installments of 1,200; empty (with
// the reason in the warning log) when a step failed.
inline QString activeContract(MobileBridge& bridge, int accountId, const QString& phone = QStringLiteral("01711000000"))
{
    const QVariantMap input = previewInput(12000, 0, 10, QStringLiteral("None"));
    // The same input must go to both calls, or the header would describe other terms than the
    // lines.
    const DraftForm form = draftFromPreview(input, bridge.calculateEmiSchedule(input), accountId, phone);
    const QString id = bridge.createInstallmentContract(form.header, form.lines);
    // The contract is created as a draft and becomes active only by the confirmation. An empty id
    // ends the test before confirming, and lastError() is read right away, before another bridge
    // call can change it.
    if (id.isEmpty() || !bridge.confirmInstallmentContract(id)) {
        qWarning().noquote() << "activeContract:" << bridge.lastError();
        return QString();
    }
    return id;
}

} // namespace MobileInstallmentForm
