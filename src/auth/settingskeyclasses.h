#pragma once

#include <QString>

// Which rows of the local `settings` table travel between the devices of one business.
namespace SettingsKeyClasses {

// A key that other devices receive. Kept on this device: empty keys and local bookkeeping
// ("_" prefix); per-machine keys (theme, logo path and data, cash drawer, the selected
// branch and its mode, the stock override); sync, backup, legacy and "last_" state and
// "device" keys; and one-time markers of this file's upgrades ("..._version", "..._v1",
// "..._seeded"). The business mode is not a setting at all (see isBusinessMode).
bool isSyncable(const QString& key);

// A key a pulled shop setting may write: a syncable key that is one of the business-wide
// settings (shop, regional and payment keys, the feature switches, the pharmacy settings).
// Role definitions, markers and anything this program does not know stay as they are.
bool isPulledBusinessWide(const QString& key);

// "pay_account_<method>": the local id of the money account mapped to a payment method;
// it travels with the account's sync identity and is mapped back on arrival.
bool isAccountRef(const QString& key);

// The values a new database holds before setup: shop_name "Kestrova Service Center",
// currency "৳" and language "bn" (exact).
bool isFactoryDefault(const QString& key, const QString& value);

bool isBusinessMode(const QString& key);

} // namespace SettingsKeyClasses
