#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "query/mobilequery.h"
#include "data/databasemanager.h"

#include <algorithm>

namespace {

constexpr double kReturnMoneyTolerance = 0.009;

// The checks a return makes before the data layer sees it, in the order a screen shows
// them; empty when it may go on.
QString returnRefusal(const QVariantMap& header, const QStringList& methods)
{
    const double total = header.value(QStringLiteral("total_amount")).toDouble();
    const double refund = header.value(QStringLiteral("refund_amount")).toDouble();
    const int accountId = header.value(QStringLiteral("account_id")).toInt();
    const QString method = header.value(QStringLiteral("refund_method")).toString();
    if (!(total > 0) || refund < 0 || refund - total > kReturnMoneyTolerance)
        return QStringLiteral("Enter a valid return total and refund amount.");
    if (refund <= kReturnMoneyTolerance)
        return {};
    if (!methods.contains(method) || accountId <= 0)
        return QStringLiteral("Select an enabled refund method and account.");
    const QList<QVariantMap> accounts = DatabaseManager::instance().getOpenAccounts();
    if (std::none_of(accounts.cbegin(), accounts.cend(), [accountId](const QVariantMap& a) {
            return a.value(QStringLiteral("id")).toInt() == accountId;
        }))
        return QStringLiteral("Select an active refund account.");
    return {};
}

// The refund as the data layer books it. Money counts from above 0.009: a refund at or
// below that is none, and one within that tolerance above the goods is the goods' value,
// so the till never pays out more than what came back.
QVariantMap returnHeaderToBook(const QVariantMap& header)
{
    QVariantMap booked = header;
    const QString refundKey = QStringLiteral("refund_amount");
    const double refund = header.value(refundKey).toDouble();
    const double total = header.value(QStringLiteral("total_amount")).toDouble();
    if (refund <= kReturnMoneyTolerance)
        booked.insert(refundKey, 0.0);
    else if (refund > total)
        booked.insert(refundKey, total);
    return booked;
}

} // namespace

QVariantList MobileBridge::saleReturns(const QString& search, int limit)
{
    return rowsToList(DatabaseManager::instance().getAllSaleReturns(search, MobileQuery::listLimit(limit), 0));
}

QVariantList MobileBridge::purchaseReturns(const QString& search, int limit)
{
    return rowsToList(DatabaseManager::instance().getAllPurchaseReturns(search, MobileQuery::listLimit(limit), 0));
}

QVariantMap MobileBridge::saleReturnDetails(const QString& returnInvoice)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap record = MobileQuery::withLines(dm.getSaleReturn(returnInvoice),
                                                      [&] { return dm.getSaleReturnItems(returnInvoice); });
    setError(record.isEmpty() ? QStringLiteral("Sale return not found.") : QString());
    return record;
}

QVariantMap MobileBridge::purchaseReturnDetails(const QString& returnInvoice)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap record = MobileQuery::withLines(dm.getPurchaseReturn(returnInvoice),
                                                      [&] { return dm.getPurchaseReturnItems(returnInvoice); });
    setError(record.isEmpty() ? QStringLiteral("Purchase return not found.") : QString());
    return record;
}

// The refund is posted by the data layer inside the return's own transaction (money out
// for a sale return, in for a purchase return); the facade only checks the request.
QString MobileBridge::createSaleReturn(const QVariantMap& header, const QVariantList& lines)
{
    if (!RoleManager::instance().hasPermission(QStringLiteral("sales.create"))) {
        setError(QStringLiteral("You do not have permission to process sales returns."));
        return {};
    }
    if (!inFinancialBranch())
        return {};
    if (const QString refusal = returnRefusal(header, customerPaymentMethods()); !refusal.isEmpty()) {
        setError(refusal);
        return {};
    }
    QString error;
    const QString id =
        DatabaseManager::instance().createSaleReturn(returnHeaderToBook(header), mobileLines(lines), &error);
    setError(id.isEmpty() ? error : QString());
    return id;
}

QString MobileBridge::createPurchaseReturn(const QVariantMap& header, const QVariantList& lines)
{
    if (!RoleManager::instance().hasPermission(QStringLiteral("purchase.create"))) {
        setError(QStringLiteral("You do not have permission to process purchase returns."));
        return {};
    }
    if (!inFinancialBranch())
        return {};
    if (const QString refusal = returnRefusal(header, customerPaymentMethods()); !refusal.isEmpty()) {
        setError(refusal);
        return {};
    }
    QString error;
    const QString id = DatabaseManager::instance().createPurchaseReturn(returnHeaderToBook(header),
                                                                        mobileLines(lines), &error);
    setError(id.isEmpty() ? error : QString());
    return id;
}
