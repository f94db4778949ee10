#pragma once

#include <QString>

// Which rows of the local `settings` table travel between the devices of one business.
namespace SettingsKeyClasses {

// A key that other devices receive. Kept on this device: empty keys and local bookkeeping
// ("_" prefix); per-machine keys (theme, logo path and data, cash drawer, the selected
// branch and its mode, the stock override, see isDeviceKey); sync, backup, legacy and "last_" state and
// "device" keys; and one-time markers of this file's upgrades ("..._version", "..._v1",
// "..._seeded"). The business mode is not a setting at all (see isBusinessMode).
bool isSyncable(const QString& key);

// The one list of keys kept on this machine by name, which neither the queue sends nor a
// pull or a cloud map applies: this machine's own choices and the marks of this file's own
// background work (how far a back-fill, a check or the pharmacy's sync got).
bool isDeviceKey(const QString& key);

// A key a pulled shop setting may write: a syncable key that is one of the shop's own
// switches or a pharmacy setting. The shop, regional and payment keys belong to a branch
// where branches keep their own settings (they travel as branch settings then); they are
// taken from a pulled shop setting only when `branchKeysShopWide`, i.e. when this device
// keeps them shop-wide too (a business of one branch). Role definitions, markers and
// anything this program does not know stay as they are.
bool isPulledBusinessWide(const QString& key, bool branchKeysShopWide);

// "pay_account_<method>": the local id of the money account mapped to a payment method;
// it travels with the account's sync identity and is mapped back on arrival.
bool isAccountRef(const QString& key);

// The values a new database holds before setup: shop_name "Kestrova Service Center",
// currency "৳" and language "bn" (exact).
bool isFactoryDefault(const QString& key, const QString& value);
// Those, and the feature switches every new file's schema writes (warehouse_enabled,
// bonus_enabled and batch_expiry_enabled "0", expiry_warning_days "30"): what every device
// holds alike before anybody chose (exact).
bool isNewFileDefault(const QString& key, const QString& value);

bool isBusinessMode(const QString& key);

} // namespace SettingsKeyClasses
