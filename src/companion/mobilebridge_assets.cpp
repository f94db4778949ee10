/*
 * Lists, reports on, saves, pays for and deletes fixed assets for the companion screens. Reads use
 * SQL or the AssetList helpers and hand back plain maps. Writes share one course: clear the old
 * error, check the right for the action, check the branch, test the input as far as the screen
 * can, then make one storing call and pass on its failure text. After an empty list the error
 * tells whether the query failed or there was nothing to find.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "query/mobilequery.h"
#include "data/assets/assetcosts.h"
#include "data/assets/assetlist.h"
#include "data/assets/assetsave.h"
#include "data/databasemanager.h"

#include <QDate>

#include <cmath>

// The fixed asset register as the companion screens keep it. Every write goes through the
// data layer's asset routines, which write the register, its account postings and the
// asset's sync record in one transaction; the facade adds the screen's checks and messages.

namespace {

// Differences up to this count as none, so rounding in doubles makes neither a due nor an
// overpayment. On a price of 100, 99.995 paid leaves no due, while 99.99 leaves one of 0.01.
constexpr double kAssetPaidTolerance = 0.009;

const QString kAssetNotFound = QStringLiteral("Asset not found.");

// Completes the name of the right, so "edit" asks for fixed_assets.edit.
bool mayDoAssets(const QString& action)
{
    return RoleManager::instance().hasPermission(QStringLiteral("fixed_assets.") + action);
}

// An asset with the names of its paying account and supplier. The account is named by a
// lookup of its own rather than a join confined to the branch, so an asset paid from no
// account (account 0) stays in the list.
QString assetSelect()
{
    // COALESCE gives an empty name instead of null, and the LEFT JOIN keeps assets without a
    // supplier. The text stops after the join: callers add their own WHERE, with a leading space,
    // and use the alias a.
    return QStringLiteral(
        "SELECT a.*, COALESCE((SELECT ac.name FROM accounts ac WHERE ac.id=a.account_id AND ac.branch_id=a.branch_id), "
        "'') AS account_name, COALESCE(s.name,'') AS supplier_name FROM assets a "
        "LEFT JOIN suppliers s ON s.supplier_id=a.supplier_id");
}

} // namespace

// The methods the asset screens may offer, narrowed to the enabled ones. The three calls that take
// a payment test against this same list, so what is offered and what is accepted cannot drift
// apart.
QStringList MobileBridge::fixedAssetPaymentMethods() const
{
    return DatabaseManager::instance().enabledPaymentMethods(
        {QStringLiteral("Cash"), QStringLiteral("Card"), QStringLiteral("bKash"), QStringLiteral("Nagad"),
         QStringLiteral("Bank"), QStringLiteral("Bank Transfer"), QStringLiteral("Cheque")});
}

QVariantList MobileBridge::fixedAssetRows(const QString& search, const QString& category, const QString& location,
                                          const QString& status, int limit)
{
    setError(QString());
    // WHERE 1=1 lets each condition start with AND, whether or not another came before it. Values
    // are bound by position, so they must be added in the order of their question marks: a search
    // for "lap" with status "Active" binds three patterns, then "Active", then the limit.
    QString sql = assetSelect() + QStringLiteral(" WHERE 1=1");
    QVariantList binds;
    const QString text = search.trimmed();
    if (!text.isEmpty()) {
        // The brackets hold the OR group together; without them the filters added later would
        // apply to the last LIKE alone.
        sql += QStringLiteral(" AND (a.asset_name LIKE ? OR a.serial_number LIKE ? OR a.asset_code LIKE ?)");
        const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
        binds << pattern << pattern << pattern;
    }
    // Filters compare exactly, as the screen's fixed choices are stored.
    const std::pair<const char*, const QString*> filters[] = {
        {" AND a.category=?", &category}, {" AND a.location=?", &location}, {" AND a.status=?", &status}};
    // An empty filter means any value. The conditions are fixed text and the values are bound, so
    // nothing a screen sends becomes part of the SQL.
    for (const auto& [condition, value] : filters) {
        if (value->isEmpty())
            continue;
        sql += QLatin1String(condition);
        binds << *value;
    }
    sql += QStringLiteral(" ORDER BY a.id DESC LIMIT ?");
    binds << MobileQuery::listLimit(limit);
    QString error;
    const QVariantList rows = MobileQuery::queryRows(DatabaseManager::instance().database(), sql, binds, &error);
    if (!error.isEmpty())
        setError(error);
    return rows;
}

QVariantMap MobileBridge::fixedAssetDetails(int assetId)
{
    setError(QString());
    QString error;
    const QVariantList rows = MobileQuery::queryRows(DatabaseManager::instance().database(),
                                                     assetSelect() + QStringLiteral(" WHERE a.id=?"), {assetId}, &error);
    // A failed query and an unknown id both give no rows; the error text tells them apart, and
    // "Asset not found." is used only when the query itself went well.
    if (rows.isEmpty()) {
        setError(error.isEmpty() ? kAssetNotFound : error);
        return {};
    }
    QVariantMap asset = rows.constFirst().toMap();
    // The maintenance history is nested under one key, so the details arrive in a single call.
    asset.insert(QStringLiteral("maintenance"),
                 rowsToList(AssetList::maintenances(DatabaseManager::instance().database(), assetId)));
    return asset;
}

// AssetList picks the rows for the range and filters; the totals are then added up here over those
// same rows, so they agree with what is listed.
QVariantMap MobileBridge::fixedAssetReport(const QString& fromDate, const QString& toDate, const QString& category,
                                           const QString& location)
{
    setError(QString());
    // Both dates must be given in ISO form, and the same day may be both ends. Writing them back
    // as yyyy-MM-dd hands the query one date form whatever spaces came in.
    const QDate from = QDate::fromString(fromDate.trimmed(), Qt::ISODate);
    const QDate to = QDate::fromString(toDate.trimmed(), Qt::ISODate);
    if (!from.isValid() || !to.isValid() || from > to) {
        setError(QStringLiteral("Enter a valid report date range."));
        return {};
    }
    const QList<QVariantMap> stored =
        AssetList::reportRows(DatabaseManager::instance().database(), from.toString(QStringLiteral("yyyy-MM-dd")),
                              to.toString(QStringLiteral("yyyy-MM-dd")), category, location);
    // month_value runs from the first of the current month, not of the chosen range. On 20 May, a
    // listed asset of 500 bought on 3 May adds 500, and one bought on 30 April adds nothing.
    const QDate monthStart(QDate::currentDate().year(), QDate::currentDate().month(), 1);
    QVariantList rows;
    double value = 0.0;
    double monthValue = 0.0;
    int underMaintenance = 0;
    for (const QVariantMap& asset : stored) {
        const double price = asset.value(QStringLiteral("purchase_price")).toDouble();
        const QString state = asset.value(QStringLiteral("status")).toString();
        const QString bought = asset.value(QStringLiteral("purchase_date")).toString();
        value += price;
        if (state == QLatin1String("Maintenance"))
            ++underMaintenance;
        // An asset whose stored date cannot be read still counts in the rows and in value, but not
        // in month_value.
        const QDate day = QDate::fromString(bought, Qt::ISODate);
        if (day.isValid() && day >= monthStart)
            monthValue += price;
        rows.append(QVariantMap{{QStringLiteral("asset_name"), asset.value(QStringLiteral("asset_name"))},
                                {QStringLiteral("purchase_price"), price},
                                {QStringLiteral("location"), asset.value(QStringLiteral("location"))},
                                {QStringLiteral("status"), state},
                                {QStringLiteral("purchase_date"), bought}});
    }
    return {{QStringLiteral("rows"), rows},
            {QStringLiteral("count"), static_cast<int>(rows.size())},
            {QStringLiteral("value"), value},
            {QStringLiteral("under_maintenance"), underMaintenance},
            {QStringLiteral("month_value"), monthValue}};
}

QVariantList MobileBridge::fixedAssetMaintenance(const QString& search, int limit)
{
    setError(QString());
    const QString text = search.trimmed();
    // With an empty search the first test in the WHERE is true and lets the rows through whatever
    // the patterns are, so one SQL text serves both cases. That test needs the bare text, since
    // the pattern is never empty.
    const QString pattern = QLatin1Char('%') + text + QLatin1Char('%');
    QString error;
    // The join also compares the branch, so an entry is listed only with an asset of its own
    // branch. The binds follow the question marks: the text, three patterns, the limit.
    const QVariantList rows = MobileQuery::queryRows(
        DatabaseManager::instance().database(),
        QStringLiteral("SELECT m.*, a.asset_code, a.asset_name, COALESCE((SELECT ac.name FROM accounts ac "
                       "WHERE ac.id=m.account_id AND ac.branch_id=m.branch_id), '') AS account_name "
                       "FROM asset_maintenance m JOIN assets a ON a.id=m.asset_id AND a.branch_id=m.branch_id "
                       "WHERE (?='' OR a.asset_name LIKE ? OR a.asset_code LIKE ? OR m.description LIKE ?) "
                       "ORDER BY m.date DESC, m.id DESC LIMIT ?"),
        {text, pattern, pattern, pattern, MobileQuery::listLimit(limit)}, &error);
    if (!error.isEmpty())
        setError(error);
    return rows;
}

bool MobileBridge::deleteFixedAsset(int assetId)
{
    setError(QString());
    if (!mayDoAssets(QStringLiteral("delete"))) {
        setError(QStringLiteral("You do not have permission to delete fixed assets."));
        return false;
    }
    if (!inFinancialBranch())
        return false;
    // Every posting the asset made is answered by a reversal, and its costs, payments and
    // maintenance go with it, in one transaction with its deletion record.
    QString error;
    // The data layer's text is preferred; the general one makes sure that a failed delete does not
    // leave the error empty.
    if (!DatabaseManager::instance().deleteFixedAsset(assetId, nullptr, &error)) {
        setError(error.isEmpty() ? QStringLiteral("The asset could not be deleted.") : error);
        return false;
    }
    return true;
}

bool MobileBridge::saveFixedAsset(const QVariantMap& data)
{
    setError(QString());
    // A missing, unreadable or negative id becomes 0, which means a new asset. It is read before
    // the permission check because it decides whether the create or the edit right is needed.
    const int assetId = qMax(0, data.value(QStringLiteral("id")).toInt());
    const bool editing = assetId > 0;
    if (!mayDoAssets(editing ? QStringLiteral("edit") : QStringLiteral("create"))) {
        setError(QStringLiteral("You do not have permission to %1 fixed assets.")
                     .arg(editing ? QStringLiteral("edit") : QStringLiteral("create")));
        return false;
    }
    if (!inFinancialBranch())
        return false;

    AssetSave::Input input;
    input.assetId = assetId;
    input.name = data.value(QStringLiteral("asset_name")).toString().trimmed();
    const QDate date = QDate::fromString(data.value(QStringLiteral("purchase_date")).toString().trimmed(), Qt::ISODate);
    bool priceOk = false;
    input.price = data.value(QStringLiteral("purchase_price")).toDouble(&priceOk);
    input.accountId = data.value(QStringLiteral("account_id")).toInt();
    input.method = data.value(QStringLiteral("payment_method")).toString().trimmed();
    // Without paid_amount the asset counts as paid in full. A negative, unreadable or infinite
    // amount becomes 0, so the whole price is then a due and needs a supplier.
    double paid = data.contains(QStringLiteral("paid_amount")) ? data.value(QStringLiteral("paid_amount")).toDouble()
                                                               : input.price;
    if (!std::isfinite(paid) || paid < 0.0)
        paid = 0.0;
    // The price test is written as a negation because NaN fails every comparison: "price <= 0"
    // would let it through. priceOk tells text that is no number from a real 0.
    if (input.name.isEmpty() || !priceOk || !(input.price > 0.0) || !std::isfinite(input.price) || !date.isValid()
        || paid > input.price + kAssetPaidTolerance) {
        setError(QStringLiteral("Enter an asset name, positive purchase price, valid date and a paid amount not above "
                                "the price."));
        return false;
    }
    // The check above lets the paid amount be a hair over the price; this cuts it back, so 100.005
    // on a price of 100 becomes 100.
    input.paid = qMin(paid, input.price);
    input.purchaseDate = date.toString(QStringLiteral("yyyy-MM-dd"));
    input.supplierId = data.value(QStringLiteral("supplier_id")).toString().trimmed();
    // A due must be owed to someone. 400 paid on 1000 leaves 600 and needs a supplier; 1000 paid
    // does not.
    if (input.price - input.paid > kAssetPaidTolerance && input.supplierId.isEmpty()) {
        setError(QStringLiteral("Select a supplier to keep a due balance for this asset."));
        return false;
    }
    if (input.paid > kAssetPaidTolerance) {
        // The method list is asked for at the time of saving, so a method switched off since the
        // form was opened is refused.
        if (input.accountId < 1 || !fixedAssetPaymentMethods().contains(input.method)) {
            setError(QStringLiteral("Select an enabled payment method and paid-from account for the paid amount."));
            return false;
        }
        if (!isOpenPaymentAccount(input.accountId)) {
            setError(QStringLiteral("Select an active payment account."));
            return false;
        }
    } else {
        // Nothing was paid, so an account still selected on the form must not be stored as the
        // paying one. 0 is the "no account" value that assetSelect makes room for.
        input.accountId = 0;
    }
    // The remaining fields are optional: they are trimmed and passed on, and an empty one does not
    // stop the save.
    input.category = data.value(QStringLiteral("category")).toString().trimmed();
    input.brand = data.value(QStringLiteral("brand")).toString().trimmed();
    input.model = data.value(QStringLiteral("model")).toString().trimmed();
    input.serial = data.value(QStringLiteral("serial_number")).toString().trimmed();
    input.location = data.value(QStringLiteral("location")).toString().trimmed();
    input.image = data.value(QStringLiteral("image")).toString().trimmed();
    input.note = data.value(QStringLiteral("note")).toString().trimmed();

    // The code is the data layer's: tagged with this device, so two devices never give one
    // code (the asset's sync identity) to two assets; an edit keeps the stored one.
    const AssetSave::Outcome out = AssetSave::save(input);
    if (!out.ok) {
        setError(out.text.isEmpty() ? QStringLiteral("The asset could not be saved.") : out.text);
        return false;
    }
    return true;
}

bool MobileBridge::payFixedAssetDue(int assetId, double amount, const QString& paymentMethod, int accountId,
                                    const QString& paymentDate)
{
    setError(QString());
    // Paying a due changes an existing asset, so it needs the edit right.
    if (!mayDoAssets(QStringLiteral("edit"))) {
        setError(QStringLiteral("You do not have permission to pay fixed asset dues."));
        return false;
    }
    if (!inFinancialBranch())
        return false;
    if (!fixedAssetPaymentMethods().contains(paymentMethod)) {
        setError(QStringLiteral("Select an enabled payment method."));
        return false;
    }
    QString error;
    // Asset, amount, account and date are handed on as they came; a refusal of any of them comes
    // back through error.
    if (!DatabaseManager::instance().payFixedAssetDue(assetId, amount, paymentMethod, accountId, paymentDate, &error)) {
        setError(error.isEmpty() ? QStringLiteral("The asset due could not be paid.") : error);
        return false;
    }
    return true;
}

bool MobileBridge::addFixedAssetMaintenance(const QVariantMap& data)
{
    setError(QString());
    // A maintenance entry is a new record, so the create right applies even though the asset
    // exists already.
    if (!mayDoAssets(QStringLiteral("create"))) {
        setError(QStringLiteral("You do not have permission to add asset maintenance."));
        return false;
    }
    if (!inFinancialBranch())
        return false;
    AssetCosts::MaintenanceInput input;
    input.assetId = data.value(QStringLiteral("asset_id")).toInt();
    input.accountId = data.value(QStringLiteral("account_id")).toInt();
    input.cost = data.value(QStringLiteral("cost")).toDouble();
    const QDate date = QDate::fromString(data.value(QStringLiteral("date")).toString(), Qt::ISODate);
    input.description = data.value(QStringLiteral("description")).toString().trimmed();
    input.method = data.value(QStringLiteral("payment_method")).toString().trimmed();
    // Unlike a purchase, maintenance has no due: the cost must be above zero, so an account and an
    // enabled method are always needed. The negated comparison turns away NaN as in
    // saveFixedAsset.
    if (input.assetId < 1 || input.accountId < 1 || !(input.cost > 0.0) || !std::isfinite(input.cost)
        || !date.isValid() || !fixedAssetPaymentMethods().contains(input.method)) {
        setError(QStringLiteral("Select an asset and active account, then enter a positive cost and valid date."));
        return false;
    }
    input.date = date.toString(QStringLiteral("yyyy-MM-dd"));
    // Loaded only to see that the asset exists, so that an unknown id is refused before a cost is
    // recorded for it.
    if (AssetSave::load(DatabaseManager::instance().database(), input.assetId).isEmpty()) {
        setError(kAssetNotFound);
        return false;
    }
    // An id above zero is not enough, as the account may be closed; this is asked last, when the
    // rest of the input has passed.
    if (!isOpenPaymentAccount(input.accountId)) {
        setError(QStringLiteral("Select an active payment account."));
        return false;
    }
    const AssetCosts::Outcome out = AssetCosts::addMaintenance(input);
    if (!out.ok) {
        setError(out.text.isEmpty() ? QStringLiteral("The maintenance could not be saved.") : out.text);
        return false;
    }
    return true;
}
