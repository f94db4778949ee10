/*
 * Lists, shows, creates, changes and deletes purchase invoices for the phone, and works out which
 * of their lines can still be returned. The three writes pass the same gates in the same order:
 * the user's purchase right, the financial branch check, then the data layer. Creating adds a
 * payment test between the last two.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "query/mobilequery.h"
#include "data/databasemanager.h"
#include "data/purchases/purchaseedits.h"
#include "data/returns/returnablelines.h"

namespace {

constexpr double kPurchaseMoneyTolerance = 0.009;
constexpr double kPurchaseQtyTolerance = 0.0001;

const QString kPurchaseNotFound = QStringLiteral("Purchase invoice not found.");

bool mayDoPurchases(const QString& action)
{
    return RoleManager::instance().hasPermission(QStringLiteral("purchase.") + action);
}

} // namespace

QVariantList MobileBridge::purchases(const QString& search, int limit)
{
    return rowsToList(DatabaseManager::instance().getAllPurchases(search, MobileQuery::listLimit(limit), 0));
}

QVariantMap MobileBridge::purchaseDetails(const QString& purchaseId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap record = MobileQuery::withLines(dm.getPurchase(purchaseId), [&] { return dm.getPurchaseLines(purchaseId); });
    // Written on both outcomes, so a purchase that is found also clears an earlier error.
    setError(record.isEmpty() ? kPurchaseNotFound : QString());
    return record;
}

QVariantList MobileBridge::purchaseReturnableLines(const QString& purchaseId)
{
    // Lets the caller tell two empty lists apart: an unknown invoice sets an error, while an
    // invoice with nothing left to return leaves the error empty.
    if (DatabaseManager::instance().getPurchase(purchaseId).isEmpty()) {
        setError(kPurchaseNotFound);
        return {};
    }
    // Earlier returns are shared out over the invoice's lines once, and a quantity is
    // offered only while the branch still holds it.
    QVariantList kept;
    for (QVariantMap line : ReturnableLines::ofPurchase(purchaseId)) {
        // A negative max_qty becomes 0 and is dropped along with remainders up to 0.0001; 3.5 is
        // kept and returned as returnable_qty 3.5.
        const double returnable = qMax(0.0, line.value(QStringLiteral("max_qty")).toDouble());
        if (returnable <= kPurchaseQtyTolerance)
            continue;
        line.insert(QStringLiteral("returnable_qty"), returnable);
        kept.append(line);
    }
    setError(QString());
    return kept;
}

QString MobileBridge::createPurchase(const QVariantMap& header, const QVariantList& lines)
{
    if (!mayDoPurchases(QStringLiteral("create"))) {
        setError(QStringLiteral("You do not have permission to create purchases."));
        return {};
    }
    if (!inFinancialBranch())
        return {};
    DatabaseManager& dm = DatabaseManager::instance();
    const QString method = header.value(QStringLiteral("payment_method")).toString();
    const double paid = header.value(QStringLiteral("paid")).toDouble();
    const int accountId = header.value(QStringLiteral("account_id")).toInt();
    // Without a payment neither the method nor the account is checked, so an unpaid purchase can
    // be saved with account_id 0.
    const bool pays = paid > kPurchaseMoneyTolerance;
    if (pays && (accountId <= 0 || !dm.isPaymentMethodEnabled(method))) {
        setError(QStringLiteral("Select an enabled payment method and its payment account."));
        return {};
    }
    QString error;
    // Checked before the save so that a short account draws no purchase number; the
    // payment inside the save checks again under its own transaction.
    if (pays && !dm.hasSufficientBalance(accountId, paid, &error, 0.0)) {
        setError(error);
        return {};
    }
    // The payment goes out inside the purchase's own transaction: a refused payment leaves
    // no purchase, and the number is always the data layer's own.
    QVariantMap toSave = MobileQuery::withoutControlKeys(header);
    // Inserted after the filter and from the amount and account tested above, so these values
    // replace any the header held under the same names.
    if (pays) {
        toSave.insert(QStringLiteral("_cash_to_post"), paid);
        toSave.insert(QStringLiteral("_cash_account_id"), accountId);
    }
    const QString id = dm.createPurchase(toSave, mobileLines(lines), &error);
    if (id.isEmpty()) {
        setError(error);
        return {};
    }
    setError(QString());
    return id;
}

bool MobileBridge::updatePurchase(const QString& purchaseId, const QVariantMap& header, const QVariantList& lines)
{
    if (!mayDoPurchases(QStringLiteral("edit"))) {
        setError(QStringLiteral("You do not have permission to edit purchases."));
        return false;
    }
    if (!inFinancialBranch())
        return false;
    QString error;
    const bool ok = PurchaseEdits::updatePurchase(purchaseId, header, mobileLines(lines), &error);
    // The error is replaced on both outcomes, so a success leaves no old message behind.
    setError(ok ? QString() : error);
    return ok;
}

bool MobileBridge::deletePurchase(const QString& purchaseId)
{
    if (!mayDoPurchases(QStringLiteral("delete"))) {
        setError(QStringLiteral("You do not have permission to delete purchases."));
        return false;
    }
    // Tested after the right, so a user without the delete right is told about the permission
    // whatever branch is selected.
    if (!inFinancialBranch())
        return false;
    QString error;
    const bool ok = DatabaseManager::instance().deletePurchase(purchaseId, &error);
    setError(ok ? QString() : error);
    return ok;
}
