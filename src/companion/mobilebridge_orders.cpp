/*
 * Puts quotations, sale orders and purchase orders within reach of the companion screen: lists,
 * single records with their lines, saves, deletes and conversions. A change passes the user's
 * right first and, for most quotation and sale order work, the inFinancialBranch check next; then
 * the lines go through mobileLines where there are any, and the data layer does the work. An empty
 * id or false means failure, with the reason passed to setError where this code has one. Most
 * calls also clear the last error on success, so an old message does not linger.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "query/mobilequery.h"
#include "data/databasemanager.h"
#include "data/purchases/purchaseorders.h"

namespace {

// One place for the question each change asks before it touches data; the callers set their own
// refusal text.
bool mayDoOrders(const QString& permission)
{
    return RoleManager::instance().hasPermission(permission);
}

// Shared by several methods, so that a create, a save and a conversion ask for the same right and
// refuse in the same words.
const QString kSalesCreateRight = QStringLiteral("sales.create");
const QString kSalesEditRight = QStringLiteral("sales.edit");
const QString kSalesDeleteRight = QStringLiteral("sales.delete");
const QString kQuotationSaveRefused = QStringLiteral("You do not have permission to save this quotation.");
const QString kSaleOrderSaveRefused = QStringLiteral("You do not have permission to save this sale order.");
const QString kSaleInvoiceRefused = QStringLiteral("You do not have permission to create a sale invoice.");

// The header of a saved quotation or sale order names its author: the signed-in user
// unless the screen named one.
QVariantMap headerWithAuthor(const QVariantMap& header, const QString& displayName)
{
    // Works on a copy, so the screen's header stays as it was. A created_by made of blanks counts
    // as missing: with the display name " Counter 1 " the header gets "Counter 1", and with a
    // blank display name it gets "Admin".
    QVariantMap copy = header;
    if (copy.value(QStringLiteral("created_by")).toString().trimmed().isEmpty()) {
        const QString name = displayName.trimmed();
        copy.insert(QStringLiteral("created_by"), name.isEmpty() ? QStringLiteral("Admin") : name);
    }
    return copy;
}

// The screen's payment for a sale made from a quotation or order. The conversion copies
// the header into the sale save, where '_' keys would choose the sale number or mark the
// sale as a pulled one; the payment account is the one key of that kind a screen sends.
QVariantMap conversionSaleHeader(const QVariantMap& screen)
{
    // Stripping comes first and the one wanted value is put back afterwards. It has to be read
    // from screen, because header has lost its control keys by then.
    QVariantMap header = MobileQuery::withoutControlKeys(screen);
    const QString cashAccount = QStringLiteral("_cash_account_id");
    // The account goes in under account_id and replaces one the screen sent by that name:
    // _cash_account_id 3 beside account_id 1 gives 3. Without the control key, account_id is left
    // alone.
    if (screen.contains(cashAccount))
        header.insert(QStringLiteral("account_id"), screen.value(cashAccount));
    return header;
}

} // namespace

// Reads from offset 0, so the screen gets the first rows up to the limit; there is no paging here.
// The limit passes through listLimit and is not used as the screen sent it. The two lists below
// work the same way.
QVariantList MobileBridge::quotations(const QString& search, int limit)
{
    return rowsToList(DatabaseManager::instance().getAllQuotations(search, MobileQuery::listLimit(limit), 0));
}

QVariantList MobileBridge::saleOrders(const QString& search, int limit)
{
    return rowsToList(DatabaseManager::instance().getAllSaleOrders(search, MobileQuery::listLimit(limit), 0));
}

// Purchase order lists and changes go through PurchaseOrders, while purchaseOrderDetails reads
// through DatabaseManager; a change to how orders are stored has to look at both.
QVariantList MobileBridge::purchaseOrders(const QString& search, int limit)
{
    return rowsToList(PurchaseOrders::getAllPurchaseOrders(search, MobileQuery::listLimit(limit), 0));
}

// The lines are handed over as a function, so withLines decides whether and when they are read. An
// empty record means not found; a found one clears the last error. The other two detail methods
// follow the same pattern.
QVariantMap MobileBridge::quotationDetails(const QString& quotationId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap record = MobileQuery::withLines(dm.getQuotation(quotationId),
                                                      [&] { return dm.getQuotationLines(quotationId); });
    setError(record.isEmpty() ? QStringLiteral("Quotation not found.") : QString());
    return record;
}

QVariantMap MobileBridge::saleOrderDetails(const QString& orderId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap record = MobileQuery::withLines(dm.getSaleOrder(orderId),
                                                      [&] { return dm.getSaleOrderLines(orderId); });
    setError(record.isEmpty() ? QStringLiteral("Sale order not found.") : QString());
    return record;
}

QVariantMap MobileBridge::purchaseOrderDetails(const QString& orderId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap record = MobileQuery::withLines(dm.getPurchaseOrder(orderId),
                                                      [&] { return dm.getPurchaseOrderLines(orderId); });
    setError(record.isEmpty() ? QStringLiteral("Purchase order not found.") : QString());
    return record;
}

// Passes the header on as the screen gave it, without filling in an author as saveQuotation does.
// The last error is set on failure alone, so a success leaves an earlier message in place; callers
// should go by the returned id.
QString MobileBridge::createQuotation(const QVariantMap& header, const QVariantList& lines)
{
    if (!mayDoOrders(kSalesCreateRight)) {
        setError(kQuotationSaveRefused);
        return {};
    }
    if (!inFinancialBranch())
        return {};
    QString error;
    const QString id = DatabaseManager::instance().createQuotation(header, mobileLines(lines), &error);
    if (id.isEmpty())
        setError(error);
    return id;
}

// The sale order's twin of createQuotation, with the same rules for the header, the error and the
// returned id.
QString MobileBridge::createSaleOrder(const QVariantMap& header, const QVariantList& lines)
{
    if (!mayDoOrders(kSalesCreateRight)) {
        setError(kSaleOrderSaveRefused);
        return {};
    }
    if (!inFinancialBranch())
        return {};
    QString error;
    const QString id = DatabaseManager::instance().createSaleOrder(header, mobileLines(lines), &error);
    if (id.isEmpty())
        setError(error);
    return id;
}

// One entry for both new and edited quotations: an id that is empty or blank creates, any other id
// edits. The right follows that choice, so a user who may create but not edit is refused on an
// existing quotation.
QString MobileBridge::saveQuotation(const QString& quotationId, const QVariantMap& header, const QVariantList& lines)
{
    const bool editing = !quotationId.trimmed().isEmpty();
    if (!mayDoOrders(editing ? kSalesEditRight : kSalesCreateRight)) {
        setError(kQuotationSaveRefused);
        return {};
    }
    if (!inFinancialBranch())
        return {};
    DatabaseManager& dm = DatabaseManager::instance();
    QString error;
    QString id;
    // The update answers with a bool and the create with an id. Both are brought to one form here,
    // an id or an empty string, so the error handling below serves both. An edit returns the id
    // just as the caller gave it.
    if (editing)
        id = dm.updateQuotation(quotationId, headerWithAuthor(header, displayName()), mobileLines(lines), &error) ? quotationId : QString();
    else
        id = dm.createQuotation(headerWithAuthor(header, displayName()), mobileLines(lines), &error);
    // Three outcomes in one line: success clears the error, failure without a reason gets the
    // general text, and failure with a reason shows it.
    setError(!id.isEmpty() ? QString() : error.isEmpty() ? QStringLiteral("Could not save quotation.") : error);
    return id;
}

// Follows saveQuotation step for step, on sale orders; a rule changed in one usually has to change
// in the other.
QString MobileBridge::saveSaleOrder(const QString& orderId, const QVariantMap& header, const QVariantList& lines)
{
    const bool editing = !orderId.trimmed().isEmpty();
    if (!mayDoOrders(editing ? kSalesEditRight : kSalesCreateRight)) {
        setError(kSaleOrderSaveRefused);
        return {};
    }
    if (!inFinancialBranch())
        return {};
    DatabaseManager& dm = DatabaseManager::instance();
    QString error;
    QString id;
    if (editing)
        id = dm.updateSaleOrder(orderId, headerWithAuthor(header, displayName()), mobileLines(lines), &error) ? orderId : QString();
    else
        id = dm.createSaleOrder(headerWithAuthor(header, displayName()), mobileLines(lines), &error);
    setError(!id.isEmpty() ? QString() : error.isEmpty() ? QStringLiteral("Could not save sale order.") : error);
    return id;
}

// Asks for the delete right, which is separate from create and edit. The data layer's reason is
// passed on unchanged when it refuses.
bool MobileBridge::deleteQuotation(const QString& quotationId)
{
    if (!mayDoOrders(kSalesDeleteRight)) {
        setError(QStringLiteral("You do not have permission to delete quotations."));
        return false;
    }
    if (!inFinancialBranch())
        return false;
    QString error;
    const bool ok = DatabaseManager::instance().deleteQuotation(quotationId, &error);
    setError(ok ? QString() : error);
    return ok;
}

bool MobileBridge::deleteSaleOrder(const QString& orderId)
{
    if (!mayDoOrders(kSalesDeleteRight)) {
        setError(QStringLiteral("You do not have permission to delete sale orders."));
        return false;
    }
    if (!inFinancialBranch())
        return false;
    QString error;
    const bool ok = DatabaseManager::instance().deleteSaleOrder(orderId, &error);
    setError(ok ? QString() : error);
    return ok;
}

// Takes both ids from the caller and returns just success. convertQuotationToSaleOrder, by
// contrast, needs the quotation alone and returns the order's id.
bool MobileBridge::markQuotationConvertedToSaleOrder(const QString& quotationId, const QString& orderId)
{
    if (!mayDoOrders(kSalesCreateRight)) {
        setError(QStringLiteral("You do not have permission to convert quotations."));
        return false;
    }
    QString error;
    const bool ok = DatabaseManager::instance().markQuotationConvertedToSaleOrder(quotationId, orderId, &error);
    setError(ok ? QString() : error);
    return ok;
}

// Asks for the right to create and not to edit, because the outcome is a new sale order.
QString MobileBridge::convertQuotationToSaleOrder(const QString& quotationId)
{
    if (!mayDoOrders(kSalesCreateRight)) {
        setError(QStringLiteral("You do not have permission to create a sale order."));
        return {};
    }
    if (!inFinancialBranch())
        return {};
    QString error;
    const QString id = DatabaseManager::instance().convertQuotationToSaleOrder(quotationId, &error);
    setError(id.isEmpty() ? error : QString());
    return id;
}

// The sale's header passes through conversionSaleHeader before it reaches the data layer; handing
// over saleHeader directly would let the screen's control keys into the sale save. Returns the
// sale's id, or an empty string on failure.
QString MobileBridge::convertQuotationToSale(const QString& quotationId, const QVariantMap& saleHeader)
{
    if (!mayDoOrders(kSalesCreateRight)) {
        setError(kSaleInvoiceRefused);
        return {};
    }
    if (!inFinancialBranch())
        return {};
    QString error;
    const QString id = DatabaseManager::instance().convertQuotationToSale(quotationId, conversionSaleHeader(saleHeader), &error);
    setError(id.isEmpty() ? error : QString());
    return id;
}

// Differs from convertQuotationToSale in its source record alone, and must clean the header in the
// same way.
QString MobileBridge::convertSaleOrderToSale(const QString& orderId, const QVariantMap& saleHeader)
{
    if (!mayDoOrders(kSalesCreateRight)) {
        setError(kSaleInvoiceRefused);
        return {};
    }
    if (!inFinancialBranch())
        return {};
    QString error;
    const QString id = DatabaseManager::instance().convertSaleOrderToSale(orderId, conversionSaleHeader(saleHeader), &error);
    setError(id.isEmpty() ? error : QString());
    return id;
}

// The header goes on as the screen gave it, with no author filled in here. Success clears the last
// error and returns the order's id.
QString MobileBridge::createPurchaseOrder(const QVariantMap& header, const QVariantList& lines)
{
    if (!mayDoOrders(QStringLiteral("purchase.create"))) {
        setError(QStringLiteral("You do not have permission to create purchase orders."));
        return {};
    }
    QString error;
    const QString id = PurchaseOrders::createPurchaseOrder(header, mobileLines(lines), &error);
    setError(id.isEmpty() ? error : QString());
    return id;
}

// Creating and updating are separate calls for purchase orders, each with its own right, where
// saveQuotation chooses by the id.
bool MobileBridge::updatePurchaseOrder(const QString& orderId, const QVariantMap& header, const QVariantList& lines)
{
    if (!mayDoOrders(QStringLiteral("purchase.edit"))) {
        setError(QStringLiteral("You do not have permission to edit purchase orders."));
        return false;
    }
    QString error;
    const bool ok = PurchaseOrders::updatePurchaseOrder(orderId, header, mobileLines(lines), &error);
    setError(ok ? QString() : error);
    return ok;
}

bool MobileBridge::deletePurchaseOrder(const QString& orderId)
{
    if (!mayDoOrders(QStringLiteral("purchase.delete"))) {
        setError(QStringLiteral("You do not have permission to delete purchase orders."));
        return false;
    }
    QString error;
    const bool ok = PurchaseOrders::deletePurchaseOrder(orderId, &error);
    setError(ok ? QString() : error);
    return ok;
}

// Asks for purchase.create, not purchase.edit, although it is an order that gets marked: the step
// belongs to receiving the goods as a purchase. The purchase's id comes from the caller, so that
// purchase has to be saved first.
bool MobileBridge::markPurchaseOrderConverted(const QString& orderId, const QString& purchaseId)
{
    if (!mayDoOrders(QStringLiteral("purchase.create"))) {
        setError(QStringLiteral("You do not have permission to receive purchase orders."));
        return false;
    }
    QString error;
    const bool ok = PurchaseOrders::markPurchaseOrderConverted(orderId, purchaseId, &error);
    setError(ok ? QString() : error);
    return ok;
}
