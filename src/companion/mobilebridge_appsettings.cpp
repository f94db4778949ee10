/*
 * Reads and writes the shop's settings, logo and payment-method setup for the companion screens.
 * Reads merge the settings table with branch values and the data layer's own switches into plain
 * maps and lists. Writes check the settings.edit right first, then the branch, before anything is
 * stored, and a failed write returns false. The logo goes a way of its own: it is encoded again,
 * written to a folder of its branch, and its path is kept as a branch setting that the two logo
 * getters read back.
 */
#include "companion/mobilebridge.h"

#include "auth/rolemanager.h"
#include "auth/shoplogo.h"
#include "companion/mobilebridge_p.h"
#include "query/mobilequery.h"
#include "core/branchsettingskeys.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/settings/businessmode.h"
#include "data/settings/settingspagestore.h"
#include "data/transactionguard.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>

namespace {

const QString kSerialSwitch = QStringLiteral("serial_tracking");
const QString kWarehouseSwitch = QStringLiteral("warehouse_enabled");
const QString kBonusSwitch = QStringLiteral("bonus_enabled");
const QString kBatchSwitch = QStringLiteral("batch_expiry_enabled");
const QString kExpiryDays = QStringLiteral("expiry_warning_days");

// The logo has its own call (it is a file on this device); its sync copy is the data
// layer's to write.
bool isLogoKey(const QString& key)
{
    return key == QLatin1String("shop_logo") || key == QLatin1String("shop_logo_data");
}

// The logo keys are taken out before the lists are asked, as appSettings has to skip
// shop_logo_data while walking the same lists. Without this a settings save could put any text in
// place of the path that setShopLogo writes.
bool isPageKey(const QString& key)
{
    return !isLogoKey(key)
           && (BranchSettingsKeys::shopKeys().contains(key) || BranchSettingsKeys::regionalKeys().contains(key));
}

// Keys with a typed field or a call of their own in saveAppSettings, unlike page keys, which are
// passed on as text. The expiry days are a number, not a switch, but belong here for the same
// reason.
bool isSwitchKey(const QString& key)
{
    return key == kSerialSwitch || key == kWarehouseSwitch || key == kBonusSwitch || key == kBatchSwitch
           || key == kExpiryDays;
}

// A switch as the screens send it: true, 1, "1" or any text but "", "0" and "false".
bool wantedSwitch(const QVariant& value)
{
    // A real bool is answered directly and anything else is judged by its trimmed text. So the
    // number 0 and " False " are off, "no" is on, and a missing value gives empty text and is off.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    const QString text = value.toString().trimmed();
    return !(text.isEmpty() || text == QLatin1String("0") || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
}

// The one form in which appSettings hands out a switch; wantedSwitch reads both texts back.
QString switchText(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

// One folder per branch, so branch 3 ends in /branch-settings/3. setShopLogo uses a fixed file
// name, and without the number one branch would overwrite the logo of another.
QString logoFolder(int branchId)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/branch-settings/")
           + QString::number(branchId);
}

QString localFile(const QString& pathOrUrl)
{
    const QUrl url(pathOrUrl);
    return url.isLocalFile() ? url.toLocalFile() : pathOrUrl;
}

} // namespace

QVariantMap MobileBridge::appSettings() const
{
    DatabaseManager& data = DatabaseManager::instance();
    QVariantMap out;
    QSqlQuery q(data.database());
    // A failed query is not fatal: the branch values and switches below are still put in the map.
    if (q.exec(QStringLiteral("SELECT key, value FROM settings"))) {
        while (q.next())
            out.insert(q.value(0).toString(), q.value(1));
    }
    // With all branches in view there is no single value to show, so the page keys are present but
    // empty. The order matters: insert replaces, so a branch value wins over a row of the same key
    // read from the settings table.
    const bool allBranches = BranchContext::instance().isAllBranches();
    const QStringList keys = BranchSettingsKeys::shopKeys() + BranchSettingsKeys::regionalKeys();
    for (const QString& key : keys) {
        if (key == QLatin1String("shop_logo_data"))
            continue;
        out.insert(key, allBranches ? QString() : data.branchSetting(key, QString(), 0));
    }
    // Asked of the data layer rather than taken from the raw rows, and inserted last so that they
    // replace any such rows.
    out.insert(kSerialSwitch, switchText(data.isSerialTrackingEnabled()));
    out.insert(kWarehouseSwitch, switchText(data.isWarehouseEnabled()));
    out.insert(kBonusSwitch, switchText(data.isBonusEnabled()));
    out.insert(kBatchSwitch, switchText(data.isBatchExpiryEnabled()));
    out.insert(kExpiryDays, QString::number(data.expiryWarningDays()));
    return out;
}

// Gathers the changes into one page of values for SettingsPageStore::save; only the warehouse
// switch goes another way. Keys missing from the map keep their stored value, so a screen may send
// just what changed.
bool MobileBridge::saveAppSettings(const QVariantMap& settings)
{
    if (!RoleManager::instance().hasPermission(QStringLiteral("settings.edit"))) {
        setError(QStringLiteral("You do not have permission to change settings."));
        return false;
    }
    if (!inFinancialBranch())
        return false;
    // An allow-list: the business mode, the branch choice and every other stored key stay
    // with the screens and services that own them.
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        // The whole map is checked before anything is stored, so one foreign key refuses the save
        // with nothing half done. A map from appSettings is refused too if it holds a logo key or
        // a row that is on neither list.
        if (!isPageKey(it.key()) && !isSwitchKey(it.key())) {
            setError(QStringLiteral("The setting \"%1\" cannot be changed here.").arg(it.key()));
            return false;
        }
    }
    DatabaseManager& data = DatabaseManager::instance();
    // Read before the save, since the comparison at the end needs the earlier value.
    const QString oldCurrency = currency();

    SettingsPageStore::Values page;
    // Filled with the present state, so that a switch absent from the map goes into the save
    // unchanged and not with the struct's initial value.
    page.serialTracking = data.isSerialTrackingEnabled();
    page.bonus = data.isBonusEnabled();
    page.batchExpiry = data.isBatchExpiryEnabled();
    page.expiryWarningDays = data.expiryWarningDays();
    for (auto it = settings.cbegin(); it != settings.cend(); ++it) {
        const QString& key = it.key();
        // The warehouse switch matches nothing in this chain, as it is stored by its own call
        // below. Expiry days that are no number come out of toInt as 0: "30" gives 30, "abc" gives
        // 0.
        if (isPageKey(key))
            page.values.append({key, it.value().toString()});
        else if (key == kSerialSwitch)
            page.serialTracking = wantedSwitch(it.value());
        else if (key == kBatchSwitch)
            page.batchExpiry = wantedSwitch(it.value());
        else if (key == kExpiryDays)
            page.expiryWarningDays = it.value().toString().trimmed().toInt();
        else if (key == kBonusSwitch) {
            // Bonus can be switched on only in General mode; in another mode the request turns
            // into off without an error. With the database closed General is assumed, as the mode
            // cannot be read.
            const Pharmacy::BusinessMode mode =
                data.database().isOpen() ? Pharmacy::businessMode(data.database()) : Pharmacy::General;
            page.bonus = wantedSwitch(it.value()) && mode == Pharmacy::General;
        }
    }

    // The warehouse switch runs its own transaction (and a backup before enabling), so it
    // goes first, and is put back when the rest cannot be stored.
    const bool warehouseBefore = data.isWarehouseEnabled();
    // With the key absent, wanted equals before and the setter is not called, so an unrelated save
    // never touches the warehouse setting.
    const bool warehouseAsked = settings.contains(kWarehouseSwitch);
    const bool warehouseWanted = warehouseAsked ? wantedSwitch(settings.value(kWarehouseSwitch)) : warehouseBefore;
    if (warehouseWanted != warehouseBefore) {
        QString err;
        if (!data.setWarehouseEnabled(warehouseWanted, &err)) {
            setError(err.isEmpty() ? QStringLiteral("Could not update warehouse setting.") : err);
            return false;
        }
    }
    QString err;
    if (!SettingsPageStore::save(page, &err)) {
        if (warehouseWanted != warehouseBefore)
            data.setWarehouseEnabled(warehouseBefore, nullptr);
        setError(err);
        return false;
    }
    // Stored here; the other devices hear of them as they do of the desktop's settings.
    setError(MobileSync::queueSettingsWarning(QStringLiteral("Settings saved; cloud sync could not be queued: %1")));
    // The signal goes out only after the save has succeeded, and only for a currency that was
    // given, is not blank and differs from the one read before.
    if (settings.contains(QStringLiteral("currency"))) {
        const QString wanted = settings.value(QStringLiteral("currency")).toString().trimmed();
        if (!wanted.isEmpty() && wanted != oldCurrency)
            emit currencyChanged();
    }
    return true;
}

// Builds the URL from the stored path without opening the file, so a URL can come back for a file
// that is gone.
QString MobileBridge::shopLogoUrl() const
{
    if (BranchContext::instance().isAllBranches())
        return QString();
    const QString path = DatabaseManager::instance().branchSetting(QStringLiteral("shop_logo"), QString(), 0);
    return path.isEmpty() ? QString() : QUrl::fromLocalFile(path).toString();
}

// The picture itself as text, so the reader needs no access to this device's files. All branches
// in view, no logo, an unreadable file and failed encoding give the same empty answer.
QString MobileBridge::shopLogoDataUrl() const
{
    if (BranchContext::instance().isAllBranches())
        return QString();
    const QString path = DatabaseManager::instance().branchSetting(QStringLiteral("shop_logo"), QString(), 0);
    if (path.isEmpty())
        return QString();
    QImage img(path);
    if (img.isNull())
        return QString();
    // Only shrinks, and keeps the shape: 800 x 400 becomes 160 x 80, while 100 x 50 stays as it
    // is.
    if (img.width() > 160 || img.height() > 160)
        img = img.scaled(160, 160, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !img.save(&buffer, "PNG"))
        return QString();
    return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(png.toBase64());
}

bool MobileBridge::setShopLogo(const QString& pathOrUrl)
{
    if (!RoleManager::instance().hasPermission(QStringLiteral("settings.edit"))) {
        setError(QStringLiteral("You do not have permission to change settings."));
        return false;
    }
    QString guardError;
    // Fixed once and used for both the folder and the setting, so the file and its path cannot end
    // up under different branches. Zero or less means the write is refused, with the reason in
    // guardError.
    const int branch = MobileQuery::financialWriteBranch(&guardError);
    if (branch <= 0) {
        setError(guardError);
        return false;
    }
    DatabaseManager& data = DatabaseManager::instance();
    const QString given = pathOrUrl.trimmed();
    QString err;
    // Clearing empties only the setting; the image file stays in its folder until the next logo
    // replaces it.
    if (given.isEmpty()) {
        const bool ok = data.setBranchSetting(QStringLiteral("shop_logo"), QString(), &err, branch);
        setError(ok ? QString() : err);
        return ok;
    }
    QFile source(localFile(given));
    // A phone photo would otherwise become a multi-megabyte sync record on every device.
    const QByteArray png = source.open(QIODevice::ReadOnly) ? ShopLogo::encodeLogoPng(source.readAll()) : QByteArray();
    // A file that cannot be opened and one that cannot be encoded both arrive as an empty array.
    // The test comes before the folder is made, so a bad choice leaves the old logo alone.
    if (png.isEmpty()) {
        setError(QStringLiteral("The selected logo cannot be read as a local image file."));
        return false;
    }
    const QString folder = logoFolder(branch);
    if (!QDir().mkpath(folder)) {
        setError(QStringLiteral("Could not create the branch logo folder."));
        return false;
    }
    const QString target = folder + QStringLiteral("/shop-logo.png");
    QSaveFile out(target);
    // QSaveFile replaces the target only on commit, so a short write or a full disk leaves the
    // previous logo whole.
    if (!out.open(QIODevice::WriteOnly) || out.write(png) != png.size() || !out.commit()) {
        setError(QStringLiteral("Could not save the branch logo locally."));
        return false;
    }
    const bool ok = data.setBranchSetting(QStringLiteral("shop_logo"), QFileInfo(target).absoluteFilePath(), &err, branch);
    setError(ok ? QString() : err);
    return ok;
}

bool MobileBridge::clearShopLogo()
{
    return setShopLogo(QString());
}

// Lists the disabled methods too, so that a screen can switch them on again. The keys are those
// savePaymentMethodSettings reads back.
QVariantList MobileBridge::paymentMethodSettings() const
{
    DatabaseManager& data = DatabaseManager::instance();
    QVariantList out;
    for (const QString& method : DatabaseManager::standardPaymentMethods()) {
        out.append(QVariantMap{{QStringLiteral("method"), method},
                               {QStringLiteral("enabled"), data.isPaymentMethodEnabled(method)},
                               {QStringLiteral("accountId"), data.mappedAccountForPayment(method)}});
    }
    return out;
}

bool MobileBridge::savePaymentMethodSettings(const QVariantList& settings)
{
    if (!RoleManager::instance().hasPermission(QStringLiteral("settings.edit"))) {
        setError(QStringLiteral("You do not have permission to change payment settings."));
        return false;
    }
    if (!inFinancialBranch())
        return false;
    DatabaseManager& data = DatabaseManager::instance();
    const QStringList standard = DatabaseManager::standardPaymentMethods();
    // All entries in one transaction: a method whose account is refused half-way through
    // must not leave the methods before it switched and those after it as they were.
    TransactionGuard tx(data.database(), QStringLiteral("companion_payment_methods"));
    if (!tx.isActive()) {
        setError(tx.error());
        return false;
    }
    for (const QVariant& entry : settings) {
        const QVariantMap row = entry.toMap();
        const QString method = row.value(QStringLiteral("method")).toString();
        // A name that is not a standard method is passed over without an error and never reaches
        // the setters.
        if (!standard.contains(method))
            continue;
        QString error;
        // A row must be complete: without "enabled" the method is switched off, and without
        // "accountId" account 0 is passed on. The first setter that fails stops the test, so error
        // holds its reason.
        if (!data.setPaymentMethodEnabled(method, wantedSwitch(row.value(QStringLiteral("enabled"))), &error)
            || !data.setMappedAccountForPayment(method, row.value(QStringLiteral("accountId")).toInt(), &error)) {
            tx.rollback();
            setError(QStringLiteral("%1: %2").arg(method, error));
            return false;
        }
    }
    if (!tx.commit()) {
        setError(tx.error());
        return false;
    }
    setError(QString());
    return true;
}
