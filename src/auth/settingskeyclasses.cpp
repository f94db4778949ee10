/*
 * Classifies settings keys by exact name, prefix and ending to decide which rows leave this device
 * and which pulled ones may be written. The checks nest: isPulledBusinessWide() first asks
 * isSyncable(), which first asks isDeviceKey(), so a name added to the device list is refused by
 * all three steps. The default checks stand apart and compare a key together with its value. All
 * comparisons are case-sensitive.
 */
#include "auth/settingskeyclasses.h"

#include "core/branchsettingskeys.h"
#include "core/shopsettingskeys.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace SettingsKeyClasses {

bool isDeviceKey(const QString& key)
{
    static const QSet<QString> local = {
        // This machine's own choices.
        QStringLiteral("dark_mode"),         QStringLiteral("shop_logo"),
        QStringLiteral("shop_logo_data"),    QStringLiteral("cash_drawer_enabled"),
        QStringLiteral("cash_drawer_printer"), QStringLiteral("current_branch_id"),
        QStringLiteral("all_branches_mode"), QStringLiteral("stock_branch_override"),
        QStringLiteral("pulled_stock_rebuild"),
        // How far this file's own background work got: taken by another device, it would
        // skip work that device never did, or do again what it did.
        QStringLiteral("branch_stock_backfill_mark"), QStringLiteral("orphan_items_checked_id"),
        QStringLiteral("outbox_long_ids_shortened"),  QStringLiteral("product_sync_key_v2_at"),
        QStringLiteral("ph_sync_cursor"),             QStringLiteral("ph_sync_master_push"),
        QStringLiteral("wac_last_mov_id"),            QStringLiteral("wac_last_mov_count"),
        QStringLiteral("wac_rebuild_total"),
    };
    return local.contains(key) || BranchSettingsKeys::isDeviceLocalOnly(key);
}

bool isSyncable(const QString& key)
{
    static const QStringList localPrefixes = {QStringLiteral("sync"), QStringLiteral("backup"),
                                              QStringLiteral("legacy_"), QStringLiteral("last_"),
                                              QStringLiteral("device")};
    // The pattern is anchored at the end: "stock_v2" matches, but "product_sync_key_v2_at" does
    // not, which is why isDeviceKey() has to list that one by name.
    static const QRegularExpression oneTimeMarker(QStringLiteral("(_version|_v[0-9]+|_seeded)$"));
    if (key.isEmpty() || key.startsWith(QLatin1Char('_')) || isDeviceKey(key))
        return false;
    for (const QString& prefix : localPrefixes) {
        if (key.startsWith(prefix, Qt::CaseSensitive))
            return false;
    }
    return !oneTimeMarker.match(key).hasMatch();
}

bool isPulledBusinessWide(const QString& key, bool branchKeysShopWide)
{
    if (!isSyncable(key))
        return false;
    // Asked before the shop-wide list, so for a branch-scoped key the flag alone decides, even if
    // the key is also in that list or starts with "ph_".
    if (BranchSettingsKeys::isBranchScoped(key))
        return branchKeysShopWide;
    return ShopSettingsKeys::businessWideKeys().contains(key) || key.startsWith(QLatin1String("ph_"), Qt::CaseSensitive);
}

bool isAccountRef(const QString& key)
{
    return key.startsWith(QLatin1String("pay_account_"), Qt::CaseSensitive);
}

bool isFactoryDefault(const QString& key, const QString& value)
{
    return (key == QLatin1String("shop_name") && value == QLatin1String("Kestrova Service Center"))
        || (key == QLatin1String("currency") && value == QString(QChar(0x09F3)))
        || (key == QLatin1String("language") && value == QLatin1String("bn"));
}

bool isNewFileDefault(const QString& key, const QString& value)
{
    // The first entry with this key settles the answer: with a default of "30" for
    // expiry_warning_days, "45" returns false at once. Only keys without an entry reach
    // isFactoryDefault().
    for (const auto& [defaultKey, defaultValue] : ShopSettingsKeys::schemaDefaults()) {
        if (key == defaultKey)
            return value == defaultValue;
    }
    return isFactoryDefault(key, value);
}

bool isBusinessMode(const QString& key)
{
    return key == QLatin1String("business_mode");
}

} // namespace SettingsKeyClasses
