/*
 * Takes payments against customer, supplier, sale, purchase and repair job dues for the companion
 * screens. A collector first passes permission and date through entryRefusal, then reads the due
 * from the data layer, checks the request against it, and only then makes the one call that writes
 * the payment. The two supplier-side collectors also test the account's balance before writing,
 * because money leaves the account there. A refusal returns a map holding just an "error" text; a
 * success returns flags, in most cases with the due or document read again after the write.
 */
#include "companion/mobilebridge.h"

#include "core/money.h"

#include "auth/rolemanager.h"
#include "query/mobilequery.h"
#include "data/databasemanager.h"
#include "data/purchases/purchasefigures.h"
#include "data/repairs/repairjobs.h"
#include "core/documentdue.h"

#include <QDate>

namespace {

constexpr double kDueTolerance = 0.009;

const QString kCollectPermission = QStringLiteral("You do not have permission to collect payments.");
const QString kSupplierPermission = QStringLiteral("You do not have permission to pay supplier dues.");
const QString kJobPermission = QStringLiteral("You do not have permission to collect job payments.");
const QString kInvalidDate = QStringLiteral("Enter a valid payment date.");
const QString kInvalidAmount = QStringLiteral("Enter a valid amount and select a payment account.");
const QString kDisabledMethod = QStringLiteral("Select an enabled payment method.");
const QString kInactiveAccount = QStringLiteral("Select an active payment account.");

// The map has no other key, so a caller can tell a refusal from a success by the presence of
// "error".
QVariantMap dueError(const QString& message)
{
    return {{QStringLiteral("error"), message}};
}

bool hasOpenAccount(int accountId)
{
    // The list is read afresh on each call, so an account that has left it since the screen loaded
    // is refused like an id that never existed.
    const QList<QVariantMap> accounts = DatabaseManager::instance().getOpenAccounts();
    return std::any_of(accounts.cbegin(), accounts.cend(), [accountId](const QVariantMap& a) {
        return a.value(QStringLiteral("id")).toInt() == accountId;
    });
}

// The checks every collection shares before anything is written, in the order a screen
// shows them; empty when the request may go to the data layer.
QString collectionRefusal(double amount, double due, bool partyKnown, int accountId, const QString& method,
                          const QStringList& methods)
{
    // Four different faults share one message. With a due of 500, 500.00 passes and 500.01 is
    // refused; with nothing due, even 0.01 is refused. The party test stands first, so the due
    // passed for an unknown party is never weighed.
    if (!partyKnown || amount <= 0 || amount > due + kDueTolerance || accountId < 1)
        return kInvalidAmount;
    // The match is exact and case-sensitive: "cash" does not pass for "Cash".
    if (!methods.contains(method))
        return kDisabledMethod;
    // Left to the end because it queries the accounts, which is wasted work when the plain
    // comparisons have already refused the request.
    if (!hasOpenAccount(accountId))
        return kInactiveAccount;
    return {};
}

// The first two checks every collector makes, in this order: the caller's permission, then
// the payment date. Empty when both pass; the accepted ISO date is left in *date.
QString entryRefusal(const QString& permission, const QString& permissionMessage, const QString& paymentDate,
                     QString* date)
{
    // On this refusal *date is left as the caller had it, so it must not be used unless the
    // returned text is empty.
    if (!RoleManager::instance().hasPermission(permission))
        return permissionMessage;
    *date = MobileBridge::normalizedPaymentDate(paymentDate);
    // An empty result means the date was refused. A blank entry does not end here, since
    // normalizedPaymentDate turns it into today.
    if (date->isEmpty())
        return kInvalidDate;
    return {};
}

} // namespace

// Gives the payment date as ISO text, or an empty string when it is refused. With today at
// 2024-05-17, a blank entry gives "2024-05-17", "2024-05-16" comes back unchanged and "2024-05-18"
// gives an empty string.
QString MobileBridge::normalizedPaymentDate(const QString& value)
{
    const QString text = value.trimmed();
    const QDate today = QDate::currentDate();
    if (text.isEmpty())
        return today.toString(Qt::ISODate);
    // The parsed date is written out again and compared with the entry, so text holding more than
    // the plain date, such as "2024-05-17T10:00", is refused even where Qt can parse it.
    const QDate date = QDate::fromString(text, Qt::ISODate);
    // A collection dated ahead would post money the account does not hold yet.
    if (!date.isValid() || date.toString(Qt::ISODate) != text || date > today)
        return {};
    return text;
}

// collectCustomerDue, collectSaleDue and collectPurchaseDue check against this same list, so a
// screen filled from it offers what they accept.
QStringList MobileBridge::customerPaymentMethods() const
{
    return DatabaseManager::instance().enabledPaymentMethods(DatabaseManager::standardPaymentMethods());
}

QVariantMap MobileBridge::collectCustomerDue(const QString& customerId, double amount, const QString& paymentMethod,
                                             int accountId, const QString& paymentDate)
{
    QString date;
    // The refusal declared in this if lives only inside it, which lets the later check use the
    // same name for its own result.
    if (const QString refusal =
            entryRefusal(QStringLiteral("sales.create"), kCollectPermission, paymentDate, &date);
        !refusal.isEmpty())
        return dueError(refusal);
    DatabaseManager& dm = DatabaseManager::instance();
    // The limit is the due held in the database now, not a figure sent by the screen, so a stale
    // screen cannot collect more than is owed. A blank id is refused in the next step.
    const double due = dm.getCustomerDue(customerId);
    const QString refusal = collectionRefusal(amount, due, !customerId.trimmed().isEmpty(), accountId, paymentMethod,
                                              customerPaymentMethods());
    if (!refusal.isEmpty())
        return dueError(refusal);
    // The due and its account entry commit together, so a refused posting leaves the due
    // as it was and the screen reports the one failure.
    QString error;
    if (!dm.collectCustomerDue(customerId, amount, paymentMethod, &error, 0.0, date, accountId))
        return dueError(error.isEmpty() ? QStringLiteral("Could not collect the customer payment.") : error);
    // The due is read again after the write, so the screen shows what remains without working it
    // out itself.
    return {{QStringLiteral("collected"), true},
            {QStringLiteral("accountLinked"), true},
            {QStringLiteral("due"), dm.getCustomerDue(customerId)}};
}

QVariantMap MobileBridge::collectSupplierDue(const QString& supplierId, double amount, const QString& paymentMethod,
                                             int accountId, const QString& paymentDate)
{
    QString date;
    if (const QString refusal =
            entryRefusal(QStringLiteral("purchase.create"), kSupplierPermission, paymentDate, &date);
        !refusal.isEmpty())
        return dueError(refusal);
    DatabaseManager& dm = DatabaseManager::instance();
    const double due = dm.getSupplierDue(supplierId);
    // The candidates for paying suppliers are fixed here, apart from the standard list that
    // customerPaymentMethods starts from; enabledPaymentMethods then narrows them. The list is
    // static, so it is built once.
    static const QStringList kSupplierMethods{QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("bKash"),
                                              QStringLiteral("Nagad"), QStringLiteral("Bank")};
    const QString refusal = collectionRefusal(amount, due, !supplierId.trimmed().isEmpty(), accountId, paymentMethod,
                                              dm.enabledPaymentMethods(kSupplierMethods));
    if (!refusal.isEmpty())
        return dueError(refusal);
    QString error;
    // Must come after collectionRefusal, which has by then established a positive amount and an
    // open account.
    if (!dm.hasSufficientBalance(accountId, amount, &error, 0))
        return dueError(error);
    if (!dm.collectSupplierDue(supplierId, amount, paymentMethod, &error, 0.0, date, accountId))
        return dueError(error.isEmpty() ? QStringLiteral("Could not pay the supplier due.") : error);
    return {{QStringLiteral("paid"), true},
            {QStringLiteral("accountLinked"), true},
            {QStringLiteral("due"), dm.getSupplierDue(supplierId)}};
}

QVariantMap MobileBridge::collectSaleDue(const QString& saleId, double amount, const QString& paymentMethod,
                                         int accountId, const QString& paymentDate)
{
    QString date;
    if (const QString refusal =
            entryRefusal(QStringLiteral("sales.create"), kCollectPermission, paymentDate, &date);
        !refusal.isEmpty())
        return dueError(refusal);
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap sale = dm.getSale(saleId);
    // An unknown sale gives an empty map. Its due is still computed here but has no effect,
    // because the check below refuses on the empty map first.
    const double due = DocumentDue::of(sale);
    const QString refusal =
        collectionRefusal(amount, due, !sale.isEmpty(), accountId, paymentMethod, customerPaymentMethods());
    if (!refusal.isEmpty())
        return dueError(refusal);
    QString error;
    if (!dm.collectSaleDueWithPayment(saleId, amount, paymentMethod, 0.0, accountId, date, &error))
        return dueError(error.isEmpty() ? QStringLiteral("Could not collect the invoice payment.") : error);
    return {{QStringLiteral("collected"), true},
            {QStringLiteral("accountLinked"), true},
            {QStringLiteral("sale"), dm.getSale(saleId)}};
}

QVariantMap MobileBridge::collectPurchaseDue(const QString& purchaseId, double amount, const QString& paymentMethod,
                                             int accountId, const QString& paymentDate)
{
    QString date;
    if (const QString refusal =
            entryRefusal(QStringLiteral("purchase.create"), kSupplierPermission, paymentDate, &date);
        !refusal.isEmpty())
        return dueError(refusal);
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap purchase = dm.getPurchase(purchaseId);
    // Unlike a sale's due, this needs the database connection as well as the document's row.
    const double due = PurchaseFigures::due(dm.database(), purchase);
    const QString refusal =
        collectionRefusal(amount, due, !purchase.isEmpty(), accountId, paymentMethod, customerPaymentMethods());
    if (!refusal.isEmpty())
        return dueError(refusal);
    QString error;
    // Paying a purchase takes money out of the account, so the balance is tested before anything
    // is recorded.
    if (!dm.hasSufficientBalance(accountId, amount, &error, 0))
        return dueError(error);
    if (!dm.collectPurchaseDue(purchaseId, amount, paymentMethod, &error, 0.0, accountId))
        return dueError(error.isEmpty() ? QStringLiteral("Could not record the supplier payment.") : error);
    return {{QStringLiteral("collected"), true},
            {QStringLiteral("accountLinked"), true},
            {QStringLiteral("purchase"), dm.getPurchase(purchaseId)}};
}

QVariantMap MobileBridge::collectJobDue(const QString& jobId, double givenAmount, const QString& paymentMethod,
                                        int accountId, const QString& paymentDate)
{
    // Checked to the cent, as the collection is kept.
    const double amount = Money::cents(givenAmount);
    QString date;
    if (const QString refusal =
            entryRefusal(QStringLiteral("repair.create"), kJobPermission, paymentDate, &date);
        !refusal.isEmpty())
        return dueError(refusal);
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap job = dm.getJob(jobId);
    const double due = DocumentDue::ofJob(job.value(QStringLiteral("estimated_cost")).toDouble(),
                                          job.value(QStringLiteral("paid_amount")).toDouble(),
                                          job.value(QStringLiteral("advance")).toDouble());
    // The same bounds as in collectionRefusal, written out here because the job screen has its own
    // messages.
    if (job.isEmpty() || amount <= 0 || amount > due + kDueTolerance)
        return dueError(QStringLiteral("Enter an amount within the outstanding jobsheet due."));
    if (accountId < 1 || !dm.isPaymentMethodEnabled(paymentMethod))
        return dueError(QStringLiteral("Select an enabled payment method and account."));
    QString error;
    if (!RepairJobs::collectJobPayment(jobId, amount, paymentMethod, accountId, &error, 0.0, date))
        return dueError(error.isEmpty() ? QStringLiteral("Payment collection failed.") : error);
    // The other collectors here report through their result map alone; this one also clears the
    // bridge's last error, so text from an earlier failure does not linger.
    setError(QString());
    return {{QStringLiteral("ok"), true}};
}
