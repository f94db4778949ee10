/*
 * Lists, shows, creates and reverses stock adjustments for the bridge's client, while
 * DatabaseManager does the reading and saving. Creating and reversing first clear the last error
 * and check the permission; they report failure as an empty number or false, with the reason left
 * through setError. Creation checks the header, then rebuilds the lines from the stored items, so
 * that a caller decides just the products and quantities.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "data/databasemanager.h"

#include <QDate>
#include <QSet>

#include <cmath>

namespace {

constexpr int kMostAdjustmentRows = 200;

// The allowed reasons depend on the direction: "Expired" passes for a decrease and is refused for
// an increase, while "Other" passes for both. The lists are static because a reference is
// returned, and that includes the empty one for an unknown type.
const QStringList& adjustmentReasons(const QString& type)
{
    static const QStringList decrease{QStringLiteral("Damaged"),      QStringLiteral("Expired"),
                                      QStringLiteral("Lost"),         QStringLiteral("Theft"),
                                      QStringLiteral("Broken"),       QStringLiteral("Internal Use"),
                                      QStringLiteral("Sample"),       QStringLiteral("Physical Count Shortage"),
                                      QStringLiteral("Stock Correction"), QStringLiteral("Other")};
    static const QStringList increase{QStringLiteral("Stock Found"),      QStringLiteral("Physical Count Excess"),
                                      QStringLiteral("Opening Stock Correction"), QStringLiteral("Bonus / Free Stock"),
                                      QStringLiteral("Stock Correction"), QStringLiteral("Other")};
    static const QStringList none;
    if (type == QLatin1String("Stock Decrease"))
        return decrease;
    if (type == QLatin1String("Stock Increase"))
        return increase;
    return none;
}

// One permission covers both creating and reversing, so a change here affects the two together.
bool mayCreateAdjustments()
{
    return RoleManager::instance().hasPermission(QStringLiteral("inventory.create"));
}

} // namespace

// A limit of 0 gives a page of one row and 500 gives 200; a negative offset starts at the first
// row. stockAdjustmentCount takes the same filters without the paging.
QVariantList MobileBridge::stockAdjustments(const QString& search, const QString& type, const QString& reason,
                                            const QString& fromDate, const QString& toDate, int limit, int offset)
{
    return rowsToList(DatabaseManager::instance().getStockAdjustments(search.trimmed(), type, reason, fromDate, toDate,
                                                                      qBound(1, limit, kMostAdjustmentRows),
                                                                      qMax(0, offset)));
}

int MobileBridge::stockAdjustmentCount(const QString& search, const QString& type, const QString& reason,
                                       const QString& fromDate, const QString& toDate)
{
    return DatabaseManager::instance().countStockAdjustments(search.trimmed(), type, reason, fromDate, toDate);
}

QVariantMap MobileBridge::stockAdjustmentSummary(const QString& fromDate, const QString& toDate)
{
    return DatabaseManager::instance().getStockAdjustmentSummary(fromDate, toDate);
}

QVariantMap MobileBridge::stockAdjustmentDetails(const QString& adjustmentNo)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QVariantMap adjustment = dm.getStockAdjustment(adjustmentNo.trimmed());
    if (adjustment.isEmpty()) {
        setError(QStringLiteral("Adjustment not found."));
        return {};
    }
    // The lines are looked up by the adjustment's numeric id, not by its number, so the header has
    // to be read first.
    adjustment.insert(QStringLiteral("lines"),
                      rowsToList(dm.getStockAdjustmentLines(adjustment.value(QStringLiteral("id")).toInt())));
    return adjustment;
}

QString MobileBridge::createStockAdjustment(const QVariantMap& header, const QVariantList& lines)
{
    setError(QString());
    if (!mayCreateAdjustments()) {
        setError(QStringLiteral("You do not have permission to create stock adjustments."));
        return {};
    }
    const QString type = header.value(QStringLiteral("adj_type")).toString();
    if (type != QLatin1String("Stock Increase") && type != QLatin1String("Stock Decrease")) {
        setError(QStringLiteral("Choose Stock Increase or Stock Decrease."));
        return {};
    }
    if (!adjustmentReasons(type).contains(header.value(QStringLiteral("reason")).toString().trimmed())) {
        setError(QStringLiteral("Choose a valid reason for this adjustment type."));
        return {};
    }
    const QString dateText = header.value(QStringLiteral("adjustment_date")).toString();
    const QDate date = QDate::fromString(dateText, Qt::ISODate);
    // The text must equal the date written back in ISO form. This refuses input that the parser
    // accepts leniently, so the header goes on with one fixed date format.
    if (!date.isValid() || date.toString(Qt::ISODate) != dateText) {
        setError(QStringLiteral("Enter a valid adjustment date."));
        return {};
    }
    if (lines.isEmpty()) {
        setError(QStringLiteral("Add at least one product."));
        return {};
    }
    DatabaseManager& dm = DatabaseManager::instance();
    const bool serialsTracked = dm.isSerialTrackingEnabled();
    QList<QVariantMap> rebuilt;
    QSet<int> seen;
    for (const QVariant& element : lines) {
        const QVariantMap line = element.toMap();
        const int itemId = line.value(QStringLiteral("item_id")).toInt();
        const double qty = line.value(QStringLiteral("qty")).toDouble();
        // Missing or unreadable values become 0 and fail here. NaN needs the finite test because
        // comparing it with 0 is false. The same product twice is refused, not added up.
        if (itemId < 1 || !std::isfinite(qty) || qty <= 0 || seen.contains(itemId)) {
            setError(QStringLiteral("Each product must be unique and have a quantity greater than zero."));
            return {};
        }
        const QVariantMap item = dm.getItem(itemId, false);
        if (item.isEmpty()) {
            setError(QStringLiteral("A selected product could not be found."));
            return {};
        }
        // An adjustment carries no serial numbers, so it would move the quantity of a
        // serial-tracked product away from its serial book.
        if (serialsTracked && item.value(QStringLiteral("track_serial")).toInt() != 0) {
            setError(QStringLiteral("%1 is tracked by serial number: adjust its stock through its serial numbers.")
                         .arg(item.value(QStringLiteral("name")).toString()));
            return {};
        }
        // The cost comes from the stored item; a cost sent with the line is ignored. Zero is
        // allowed, and 3 pieces at 12.5 give a line_value of 37.5.
        const double unitCost = item.value(QStringLiteral("purchase_price")).toDouble();
        if (!std::isfinite(unitCost) || unitCost < 0) {
            setError(QStringLiteral("A product has an invalid purchase cost."));
            return {};
        }
        rebuilt.append({{QStringLiteral("item_id"), itemId},
                        {QStringLiteral("qty"), qty},
                        {QStringLiteral("unit_cost"), unitCost},
                        {QStringLiteral("line_value"), qty * unitCost}});
        seen.insert(itemId);
    }
    // The insert replaces a created_by sent in the header, so the author is the bridge's
    // displayName, or "Admin" when that is blank. Saving waits until the loop has passed all
    // lines, so one bad line stops the whole adjustment before it is handed over.
    QVariantMap stamped = header;
    const QString author = displayName().trimmed();
    stamped.insert(QStringLiteral("created_by"), author.isEmpty() ? QStringLiteral("Admin") : author);
    QString error;
    const QString number = dm.createStockAdjustment(stamped, rebuilt, &error);
    if (number.isEmpty()) {
        setError(error.isEmpty() ? QStringLiteral("Failed to save the stock adjustment.") : error);
        return {};
    }
    return number;
}

// The database's own message is preferred on failure, and the general text fills in when it gives
// none.
bool MobileBridge::reverseStockAdjustment(const QString& adjustmentNo)
{
    setError(QString());
    if (!mayCreateAdjustments()) {
        setError(QStringLiteral("You do not have permission to reverse stock adjustments."));
        return false;
    }
    QString error;
    if (!DatabaseManager::instance().reverseStockAdjustment(adjustmentNo.trimmed(), &error)) {
        setError(error.isEmpty() ? QStringLiteral("Failed to reverse the stock adjustment.") : error);
        return false;
    }
    return true;
}
