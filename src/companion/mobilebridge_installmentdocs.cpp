/*
 * Serves installment invoices, receipts, agreements and due reminders to the companion screens,
 * leaving the data work, HTML and SMS delivery to helper classes. File-local functions hold the
 * shared steps: the visibility test, the due lookup built on it, and the parsing of JSON snapshots
 * into Qt variants. Most failures return an empty value and put the reason in setError, while the
 * reminder preview carries its error inside the returned map. Saving an agreement and sending a
 * reminder also require a sales permission.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "auth/smshelper.h"
#include "data/databasemanager.h"
#include "data/installment/installmentagreements.h"
#include "printing/installmentagreementdocs.h"
#include "printing/installmentdocs.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

// The installment documents, the guarantor agreement and the due reminder as the companion
// screens reach them. Every one first reads the contract or payment through the data
// layer's branch-scoped reads, so a record of a branch the user cannot see is reported
// unavailable before anything is built or sent.

namespace {

const QString kContractUnavailable = QStringLiteral("Contract is unavailable in the selected branch.");
// Given for every due that is not ok, so a contract the user cannot see gets the same answer as an
// installment with nothing owing.
const QString kNoInstallmentDue = QStringLiteral("এই কিস্তিতে কোনো বকেয়া নেই।");

// Text that is not a JSON array gives an empty list, and an element that is not an object becomes
// an empty map, so the list keeps the array's length and order.
QVariantList installmentJsonList(const QString& json)
{
    QVariantList out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json.toUtf8()).array())
        out.append(v.toObject().toVariantMap());
    return out;
}

// Malformed JSON, or JSON whose top level is not an object, gives an empty map.
QVariantMap installmentJsonMap(const QString& json)
{
    return QJsonDocument::fromJson(json.toUtf8()).object().toVariantMap();
}

// A blank id is refused without a read. Trimming serves only that test; the read gets the id as it
// was passed.
bool installmentVisible(const QString& contractId)
{
    return !contractId.trimmed().isEmpty() && !DatabaseManager::instance().getInstallmentContract(contractId).isEmpty();
}

// The due of a contract the user can see; not ok for any other.
SmsHelper::DueInfo visibleDue(const QString& contractId, const QString& scheduleId)
{
    if (!installmentVisible(contractId))
        return {};
    return SmsHelper::findDue(contractId, scheduleId);
}

} // namespace

QString MobileBridge::installmentContractInvoiceHtml(const QString& contractId)
{
    if (!installmentVisible(contractId)) {
        setError(kContractUnavailable);
        return {};
    }
    return InstallmentDocs::contractInvoiceHtml(contractId, InstallmentDocs::Paper::A4);
}

QString MobileBridge::installmentCollectionReceiptHtml(const QString& paymentId)
{
    // Receipts are looked up by payment, so the check reads the payment itself and not its
    // contract.
    if (paymentId.trimmed().isEmpty() || DatabaseManager::instance().getInstallmentPayment(paymentId).isEmpty()) {
        setError(QStringLiteral("Payment is unavailable in the selected branch."));
        return {};
    }
    return InstallmentDocs::collectionReceiptHtml(paymentId, InstallmentDocs::Paper::Thermal80);
}

// Returns one of two shapes, told apart by "exists". Without an agreement, the form is prefilled
// and the product and financial snapshots are built now from the contract; with one, both come
// from the JSON stored in it, so the screen shows what the agreement recorded.
QVariantMap MobileBridge::installmentAgreement(const QString& contractId)
{
    if (!installmentVisible(contractId)) {
        setError(kContractUnavailable);
        return {};
    }
    namespace Db = InstallmentAgreementDb;
    const QVariantMap existing = Db::agreementForContract(contractId);
    QVariantMap view{{QStringLiteral("exists"), !existing.isEmpty()},
                     {QStringLiteral("status"), Db::statusText(Db::statusForContract(contractId))}};
    if (existing.isEmpty()) {
        view.insert(QStringLiteral("agreement"), Db::prefillForContract(contractId));
        view.insert(QStringLiteral("office"), Db::officeDefaults(contractId, {}));
        QString products;
        QString financial;
        QString err;
        if (Db::buildSnapshots(contractId, &products, &financial, &err)) {
            view.insert(QStringLiteral("products"), installmentJsonList(products));
            view.insert(QStringLiteral("financial"), installmentJsonMap(financial));
        } else {
            // The form still opens when the snapshots cannot be built: products is an empty list,
            // "financial" is absent, and the reason travels in the map without going through
            // setError.
            view.insert(QStringLiteral("products"), QVariantList());
            view.insert(QStringLiteral("snapshotError"), err);
        }
        return view;
    }
    view.insert(QStringLiteral("agreement"), existing);
    view.insert(QStringLiteral("office"), Db::officeDefaults(contractId, existing));
    for (const QVariantMap& g : Db::guarantors(existing.value(QStringLiteral("agreement_id")).toString())) {
        // Type 1 fills guarantor1 and any other value fills guarantor2. A guarantor that is not
        // stored leaves its key out of the map.
        const bool first = g.value(QStringLiteral("guarantor_type")).toInt() == 1;
        view.insert(first ? QStringLiteral("guarantor1") : QStringLiteral("guarantor2"), g);
    }
    view.insert(QStringLiteral("products"),
                installmentJsonList(existing.value(QStringLiteral("product_snapshot_json")).toString()));
    view.insert(QStringLiteral("financial"),
                installmentJsonMap(existing.value(QStringLiteral("financial_snapshot_json")).toString()));
    return view;
}

QString MobileBridge::saveInstallmentAgreement(const QString& contractId, const QVariantMap& agreement,
                                               const QVariantMap& guarantor1, const QVariantMap& guarantor2,
                                               bool markCompleted)
{
    if (!inFinancialBranch())
        return {};
    if (!RoleManager::instance().hasPermission(QStringLiteral("sales.create"))) {
        setError(QStringLiteral("You do not have permission to edit installment agreements."));
        return {};
    }
    QVariantMap first = guarantor1;
    QVariantMap second = guarantor2;
    // The position of the argument decides the type, replacing any value the screen sent.
    // installmentAgreement relies on these numbers to put each guarantor back in its place.
    first.insert(QStringLiteral("guarantor_type"), 1);
    second.insert(QStringLiteral("guarantor_type"), 2);
    QString err;
    const QString id = InstallmentAgreementDb::save(contractId, agreement, {first, second}, &err);
    if (id.isEmpty()) {
        setError(err);
        return {};
    }
    // Completing needs the id that save returns, so it comes second. With markCompleted false the
    // completed state is not touched here.
    if (markCompleted && !InstallmentAgreementDb::setCompleted(id, true, &err)) {
        setError(err);
        return {};
    }
    return id;
}

QString MobileBridge::installmentAgreementHtml(const QString& contractId)
{
    if (!installmentVisible(contractId)) {
        setError(kContractUnavailable);
        return {};
    }
    const QString html = InstallmentAgreementDocs::agreementHtml(contractId, 10.0);
    // Visibility was settled above, so empty HTML is reported as an agreement not yet created.
    if (html.isEmpty())
        setError(QStringLiteral("Agreement has not been created yet."));
    return html;
}

// Prepares the reminder for the user to look over; nothing is marked or sent here. The suggested
// text is only a start, since sendInstallmentDueSms takes its message from the caller.
QVariantMap MobileBridge::installmentDueSms(const QString& contractId, const QString& scheduleId)
{
    const SmsHelper::DueInfo d = visibleDue(contractId, scheduleId);
    if (!d.ok)
        return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), kNoInstallmentDue}};
    return {{QStringLiteral("ok"), true},
            {QStringLiteral("schedule_id"), d.scheduleId},
            {QStringLiteral("phone"), d.phone},
            {QStringLiteral("customer_name"), d.customerName},
            {QStringLiteral("due_date"), d.dueDate.left(10)},
            {QStringLiteral("amount_due"), d.amountDue},
            {QStringLiteral("message"), SmsHelper::manualDueText(d)}};
}

bool MobileBridge::sendInstallmentDueSms(const QString& contractId, const QString& scheduleId, const QString& message)
{
    // The message spends the shop's SMS balance and reveals what a customer owes.
    if (!RoleManager::instance().hasPermission(QStringLiteral("sales.edit"))) {
        setError(QStringLiteral("You do not have permission to send installment reminders."));
        return false;
    }
    // The due is looked up again at sending, so an installment settled since the preview is
    // refused, and the phone number comes from this lookup, not from the caller.
    const SmsHelper::DueInfo d = visibleDue(contractId, scheduleId);
    if (!d.ok) {
        setError(kNoInstallmentDue);
        return false;
    }
    if (d.phone.isEmpty()) {
        setError(QStringLiteral("কাস্টমারের ফোন নম্বর নেই।"));
        return false;
    }
    // Marked first: a reminder that could not be marked would go out again with the day's
    // automatic reminders.
    QString previous;
    // Marking uses the schedule id found by the lookup, and previous receives what unmarkDue needs
    // later.
    if (!SmsHelper::markDueSent(d.scheduleId, &previous)) {
        setError(QStringLiteral("The reminder could not be recorded on this device, so it was not sent."));
        return false;
    }
    QString why;
    bool skipped = false;
    if (!SmsHelper::trySend(d.phone, message, QStringLiteral("due_reminder"), d.scheduleId, &why, &skipped)) {
        // Nothing went out, so the earlier mark is put back; otherwise the installment would stay
        // recorded as reminded.
        SmsHelper::unmarkDue(d.scheduleId, previous);
        setError(why.isEmpty() ? QStringLiteral("SMS পাঠানো যায়নি।") : why);
        return false;
    }
    // Clears any message left by an earlier call, so success does not show an old error.
    setError(QString());
    return true;
}
