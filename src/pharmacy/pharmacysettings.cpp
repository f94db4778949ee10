#include "pharmacy/pharmacysettings.h"

#include "auth/settingskeyclasses.h"
#include "data/databasemanager.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QThread>

namespace Pharmacy {

namespace {

const char kEnabled[] = "ph_enabled";
const char kBatchTracking[] = "ph_batch_tracking";
const char kExpiryTracking[] = "ph_expiry_tracking";
const char kFefo[] = "ph_fefo";
const char kWarningDays[] = "ph_expiry_warning_days";
const char kBlockExpired[] = "ph_block_expired";
const char kAntibiotic[] = "ph_antibiotic_control";
const char kControlled[] = "ph_controlled_rules";
const char kRxConfirm[] = "ph_rx_confirm";
const char kDefaultUnit[] = "ph_default_unit";
const char kBatchSelection[] = "ph_batch_selection";
const char kMrpEnforce[] = "ph_mrp_enforce";
const char kName[] = "ph_name";
const char kAddress[] = "ph_address";
const char kPhone[] = "ph_phone";
const char kLicenseNo[] = "ph_license_no";
const char kLicenseHolder[] = "ph_license_holder";
const char kLicenseExpiry[] = "ph_license_expiry";
const char kInvoiceFooter[] = "ph_invoice_footer";
const char kInvoiceGeneric[] = "ph_inv_generic";
const char kInvoiceBatch[] = "ph_inv_batch";

const char kManual[] = "Manual";
const char kAuto[] = "Auto";

QString text(QSqlDatabase db, const char* key, const QString& def = QString())
{
    return settingValue(db, QLatin1String(key), def).toString();
}

QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// The shop's own detail where the pharmacy has none of its own yet: a new pharmacy's
// settings start from the name, address and phone given at sign-up (the branch's, else the
// shop-wide value; never the placeholder a new file holds before setup).
QString pharmacyShopDetail(QSqlDatabase db, const char* key)
{
    const QString k = QLatin1String(key);
    // The facade reads the branch's value on its own connection, which only its own thread
    // may use: a report's worker reads the settings on the connection it was given.
    DatabaseManager& dm = DatabaseManager::instance();
    QString value;
    if (QThread::currentThread() == dm.thread() && db.connectionName() == dm.database().connectionName())
        value = dm.branchSetting(k).trimmed();
    if (value.isEmpty())
        value = settingValue(db, k, QString()).toString().trimmed();
    return SettingsKeyClasses::isFactoryDefault(k, value) ? QString() : value;
}

// Only a pharmacy, whose settings panel is offered, starts from the shop's details: in any
// other mode the record stays as stored.
QString pharmacyOwnOrShop(QSqlDatabase db, const char* ownKey, const char* shopKey)
{
    const QString own = text(db, ownKey);
    return own.trimmed().isEmpty() && isPharmacyMode(businessMode(db)) ? pharmacyShopDetail(db, shopKey) : own;
}

bool refuse(QString* err, const char* message)
{
    if (err)
        *err = QLatin1String(message);
    return false;
}

} // namespace

Config loadConfig(QSqlDatabase db)
{
    const Config d;
    Config c;
    c.pharmacyEnabled = getBool(db, kEnabled, d.pharmacyEnabled);
    c.batchTracking = getBool(db, kBatchTracking, d.batchTracking);
    c.expiryTracking = getBool(db, kExpiryTracking, d.expiryTracking);
    c.fefoSelling = getBool(db, kFefo, d.fefoSelling);
    c.expiryWarningDays = settingValue(db, QLatin1String(kWarningDays), d.expiryWarningDays).toInt();
    c.blockExpired = getBool(db, kBlockExpired, d.blockExpired);
    c.antibioticControl = getBool(db, kAntibiotic, d.antibioticControl);
    c.controlledRules = getBool(db, kControlled, d.controlledRules);
    c.prescriptionConfirm = getBool(db, kRxConfirm, d.prescriptionConfirm);
    c.defaultUnit = text(db, kDefaultUnit, d.defaultUnit);
    c.manualBatchSelection = text(db, kBatchSelection, QLatin1String(kAuto)) == QLatin1String(kManual);
    c.mrpEnforcement = getBool(db, kMrpEnforce, d.mrpEnforcement);
    c.pharmacyName = pharmacyOwnOrShop(db, kName, "shop_name");
    c.address = pharmacyOwnOrShop(db, kAddress, "shop_address");
    c.phone = pharmacyOwnOrShop(db, kPhone, "shop_phone");
    c.drugLicenseNo = text(db, kLicenseNo);
    c.drugLicenseHolder = text(db, kLicenseHolder);
    c.drugLicenseExpiry = text(db, kLicenseExpiry);
    c.invoiceFooter = text(db, kInvoiceFooter);
    c.showGenericOnInvoice = getBool(db, kInvoiceGeneric, d.showGenericOnInvoice);
    c.showBatchOnInvoice = getBool(db, kInvoiceBatch, d.showBatchOnInvoice);
    return c;
}

bool validateConfig(const Config& c, BusinessMode mode, QString* err)
{
    if (!hasPharmacyFeatures(mode))
        return true;
    // 180 is offered by every settings screen although the message names three values.
    if (c.expiryWarningDays != 30 && c.expiryWarningDays != 60 && c.expiryWarningDays != 90
        && c.expiryWarningDays != 180)
        return refuse(err, "Expiry warning days must be 30, 60 or 90");
    if (c.expiryTracking && !c.batchTracking)
        return refuse(err, "Expiry tracking requires batch tracking");
    if (c.fefoSelling && !c.expiryTracking)
        return refuse(err, "FEFO selling requires expiry tracking");
    if (c.pharmacyName.trimmed().isEmpty())
        return refuse(err, "Pharmacy name is required");
    if (c.drugLicenseNo.trimmed().isEmpty())
        return refuse(err, "Drug licence number is required for pharmacy invoices");
    if (c.drugLicenseExpiry.isEmpty())
        return true;
    const QDate expiry = QDate::fromString(c.drugLicenseExpiry, Qt::ISODate);
    if (!expiry.isValid())
        return refuse(err, "Drug licence expiry must be a valid date (YYYY-MM-DD)");
    if (expiry < QDate::currentDate())
        return refuse(err, "Drug licence has expired");
    return true;
}

bool saveConfig(QSqlDatabase db, const Config& c, QString* err)
{
    if (!validateConfig(c, businessMode(db), err))
        return false;

    const QList<QPair<const char*, QString>> rows = {
        {kEnabled, flag(c.pharmacyEnabled)},
        {kBatchTracking, flag(c.batchTracking)},
        {kExpiryTracking, flag(c.expiryTracking)},
        {kFefo, flag(c.fefoSelling)},
        {kWarningDays, QString::number(c.expiryWarningDays)},
        {kBlockExpired, flag(c.blockExpired)},
        {kAntibiotic, flag(c.antibioticControl)},
        {kControlled, flag(c.controlledRules)},
        {kRxConfirm, flag(c.prescriptionConfirm)},
        {kDefaultUnit, c.defaultUnit},
        {kBatchSelection, QLatin1String(c.manualBatchSelection ? kManual : kAuto)},
        {kMrpEnforce, flag(c.mrpEnforcement)},
        {kName, c.pharmacyName},
        {kAddress, c.address},
        {kPhone, c.phone},
        {kLicenseNo, c.drugLicenseNo},
        {kLicenseHolder, c.drugLicenseHolder},
        {kLicenseExpiry, c.drugLicenseExpiry},
        {kInvoiceFooter, c.invoiceFooter},
        {kInvoiceGeneric, flag(c.showGenericOnInvoice)},
        {kInvoiceBatch, flag(c.showBatchOnInvoice)},
    };
    // All keys or none: a half-written record would mix the old settings with the new.
    TransactionGuard tx(db, QStringLiteral("ph_settings"));
    if (!tx.isActive())
        return refuse(err, "Failed to save pharmacy settings");
    for (const auto& [key, value] : rows) {
        // An empty text is stored as '' so that it loads back as empty, not as the default.
        const QString stored = value.isNull() ? QStringLiteral("") : value;
        if (!setSettingValue(db, QLatin1String(key), stored)) {
            tx.rollback();
            return refuse(err, "Failed to save pharmacy settings");
        }
    }
    if (!tx.commit())
        return refuse(err, "Failed to save pharmacy settings");
    return true;
}

} // namespace Pharmacy
