#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "auth/smshelper.h"
#include "query/mobilequery.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/returns/returnablelines.h"

#include <QSqlQuery>

namespace {

constexpr double kSaleMoneyTolerance = 0.009;
constexpr double kSaleQtyTolerance = 0.0001;

const QString kSaleNotFound = QStringLiteral("Sale invoice not found.");
const QString kSaleIdMissing = QStringLiteral("Sale invoice id is missing.");

bool mayDoSales(const QString& action)
{
    return RoleManager::instance().hasPermission(QStringLiteral("sales.") + action);
}

// The screen's header as the sale save may see it. Keys beginning with '_' steer the save
// (who posts the cash, whether the record is a pulled one); a screen must never set them,
// so they are dropped and the cash of a new sale is named here, where the payment fields
// have been checked.
QVariantMap saleHeaderFromScreen(const QVariantMap& screen, double cash, int accountId)
{
    QVariantMap header = MobileQuery::withoutControlKeys(screen);
    header.insert(QStringLiteral("_cash_to_post"), cash);
    header.insert(QStringLiteral("_cash_account_id"), accountId);
    header.insert(QStringLiteral("_cash_label"), QStringLiteral("POS payment"));
    return header;
}

} // namespace

QList<QVariantMap> MobileBridge::mobileLines(const QVariantList& lines)
{
    QList<QVariantMap> out;
    out.reserve(lines.size());
    for (const QVariant& line : lines)
        out.append(line.toMap());
    return out;
}

QVariantList MobileBridge::sales(const QString& search, int limit)
{
    return rowsToList(DatabaseManager::instance().getAllSales(search, limit > 0 ? limit : 0, 0,
                                                              QStringLiteral("id"), false));
}

QVariantList MobileBridge::customerSales(const QString& customerId)
{
    if (customerId.trimmed().isEmpty())
        return {};
    // The customer's own sales through the per-customer index: the cost of one customer's
    // history, never of the whole sale book.
    QString ignored;
    return MobileQuery::queryRows(DatabaseManager::instance().database(),
                                  QStringLiteral("SELECT * FROM sales WHERE customer_id=? "
                                                 "ORDER BY sale_date DESC, id DESC"),
                                  {customerId}, &ignored);
}

QVariantMap MobileBridge::saleDetails(const QString& saleId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap record = MobileQuery::withLines(dm.getSale(saleId), [&] { return dm.getSaleLines(saleId); });
    setError(record.isEmpty() ? kSaleNotFound : QString());
    return record;
}

QVariantList MobileBridge::saleReturnableLines(const QString& saleId)
{
    if (DatabaseManager::instance().getSale(saleId).isEmpty()) {
        setError(kSaleNotFound);
        return {};
    }
    // The invoice's earlier returns are shared out over its lines once, so two lines of
    // the same item do not each count the whole returned quantity.
    QVariantList kept;
    for (QVariantMap line : ReturnableLines::ofSale(saleId)) {
        const double returnable = qMax(0.0, line.value(QStringLiteral("max_qty")).toDouble());
        if (returnable <= kSaleQtyTolerance)
            continue;
        line.insert(QStringLiteral("returnable_qty"), returnable);
        kept.append(line);
    }
    setError(QString());
    return kept;
}

QString MobileBridge::createSale(const QVariantMap& header, const QVariantList& lines)
{
    if (!mayDoSales(QStringLiteral("create"))) {
        setError(QStringLiteral("You do not have permission to create sales."));
        return {};
    }
    if (!inFinancialBranch())
        return {};
    DatabaseManager& dm = DatabaseManager::instance();
    const QString method = header.value(QStringLiteral("payment_method")).toString();
    const double paid = header.value(QStringLiteral("paid")).toDouble();
    const int accountId = header.value(QStringLiteral("account_id")).toInt();
    if (paid > kSaleMoneyTolerance && (accountId < 1 || !dm.isPaymentMethodEnabled(method))) {
        setError(QStringLiteral("Select an enabled payment method and its payment account."));
        return {};
    }
    // The cash is posted by the sale save inside the sale's own transaction: a refused
    // posting leaves no invoice behind, so the screen may simply try again. A sale made
    // from a quotation or order has part of its payment already taken as the advance.
    const double cash = qMax(0.0, paid - header.value(QStringLiteral("advance_applied")).toDouble());
    QString error;
    const QString id = dm.createSale(saleHeaderFromScreen(header, cash > kSaleMoneyTolerance ? cash : 0.0, accountId),
                                     mobileLines(lines), &error);
    if (id.isEmpty()) {
        setError(error);
        return {};
    }
    // Best effort: a message that cannot go out is skipped and never fails the sale.
    SmsHelper::notifySaleSaved(header.value(QStringLiteral("customer_phone")).toString(),
                               header.value(QStringLiteral("customer_name")).toString(), id,
                               header.value(QStringLiteral("total")).toDouble(), paid);
    setError(QString());
    return id;
}

bool MobileBridge::updateSaleHeader(const QString& saleId, const QVariantMap& header)
{
    if (!mayDoSales(QStringLiteral("edit"))) {
        setError(QStringLiteral("You do not have permission to edit sales."));
        return false;
    }
    if (!inFinancialBranch())
        return false;
    QString error;
    if (!DatabaseManager::instance().updateSaleHeader(saleId, header, &error)) {
        setError(error.isEmpty() ? QStringLiteral("Could not update the sale invoice.") : error);
        return false;
    }
    setError(QString());
    return true;
}

bool MobileBridge::updateSale(const QString& saleId, const QVariantMap& header, const QVariantList& lines)
{
    if (!mayDoSales(QStringLiteral("edit"))) {
        setError(QStringLiteral("You do not have permission to edit sales."));
        return false;
    }
    if (!inFinancialBranch())
        return false;
    const QString id = saleId.trimmed();
    if (id.isEmpty()) {
        setError(kSaleIdMissing);
        return false;
    }
    if (lines.isEmpty()) {
        setError(QStringLiteral("Add at least one product line."));
        return false;
    }
    QString error;
    if (!DatabaseManager::instance().updateSale(id, header, mobileLines(lines), &error)) {
        setError(error.isEmpty() ? QStringLiteral("Could not update the sale invoice.") : error);
        return false;
    }
    setError(QString());
    return true;
}

bool MobileBridge::deleteSale(const QString& saleId)
{
    if (!mayDoSales(QStringLiteral("delete"))) {
        setError(QStringLiteral("You do not have permission to delete sales."));
        return false;
    }
    if (!inFinancialBranch())
        return false;
    QString id = saleId.trimmed();
    if (id.isEmpty()) {
        setError(kSaleIdMissing);
        return false;
    }
    DatabaseManager& dm = DatabaseManager::instance();
    bool numeric = false;
    const qlonglong rowId = id.toLongLong(&numeric);
    if (dm.getSale(id).isEmpty() && numeric && rowId > 0) {
        QSqlQuery q(dm.database());
        q.prepare(QStringLiteral("SELECT sale_id FROM sales WHERE id=? AND branch_id=? LIMIT 1"));
        q.addBindValue(rowId);
        q.addBindValue(BranchContext::instance().branchId());
        if (q.exec() && q.next())
            id = q.value(0).toString().trimmed();
    }
    if (id.isEmpty() || dm.getSale(id).isEmpty()) {
        setError(kSaleNotFound);
        return false;
    }
    QString error;
    if (!dm.deleteSale(id, &error, false, nullptr)) {
        setError(error.isEmpty() ? QStringLiteral("Could not delete the sale invoice.") : error);
        return false;
    }
    setError(QString());
    return true;
}
