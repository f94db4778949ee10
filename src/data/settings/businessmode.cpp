/*
 * Keeps the shop's business mode as text in the settings table and derives from it which features
 * show. Reads pass through settingValue and modeFromString, so a missing, NULL or unknown text
 * ends as General. Writes pass through setBusinessMode, which looks at the stored text first and
 * refuses a different mode.
 */
#include "data/settings/businessmode.h"

#include <QSqlQuery>

namespace Pharmacy {

namespace {

const QString kModeKey = QStringLiteral("business_mode");

struct ModeName
{
    BusinessMode mode;
    const char* name;
    const char* synonyms[4]; // unused slots stay null
};

// Searched in this order; the first synonym that matches wins. Inner blanks count, so
// "super shop" is Grocery while "supershop" is not.
const ModeName kModes[] = {
    {Pharmacy, "Pharmacy", {"pharmacy"}},
    {Hybrid, "Hybrid", {"hybrid"}},
    {Footwear, "Footwear", {"footwear"}},
    {Clothing, "Clothing", {"clothing", "fashion"}},
    {Restaurant, "Restaurant", {"restaurant", "food", "food business"}},
    {Grocery, "Grocery", {"grocery", "super shop", "supermarket", "kirana"}},
};

} // namespace

QString modeToString(BusinessMode m)
{
    for (const ModeName& entry : kModes) {
        if (entry.mode == m)
            return QString::fromLatin1(entry.name);
    }
    // General has no row in kModes, so it and any value outside the enum end here. Read back,
    // "General" matches no synonym and gives General again.
    return QStringLiteral("General");
}

BusinessMode modeFromString(const QString& s)
{
    // Case and outer blanks don't count: " Fashion " becomes "fashion" and gives Clothing, which
    // modeToString then names "Clothing".
    const QString v = s.trimmed().toLower();
    for (const ModeName& entry : kModes) {
        for (const char* synonym : entry.synonyms) {
            if (synonym && v == QLatin1String(synonym))
                return entry.mode;
        }
    }
    return General;
}

QVariant settingValue(QSqlDatabase db, const QString& key, const QVariant& def)
{
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("SELECT value FROM settings WHERE key=?")))
        return def;
    q.addBindValue(key);
    // A stored empty text is not NULL and is returned as it is, not replaced by the default.
    if (!q.exec() || !q.next() || q.value(0).isNull())
        return def;
    return q.value(0);
}

bool setSettingValue(QSqlDatabase db, const QString& key, const QVariant& value)
{
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES(?,?)")))
        return false;
    q.addBindValue(key);
    // Values are stored as text, so a flag meant for getBool has to be passed as 1 or "1": a bool
    // true would be stored as "true" and read back as false.
    q.addBindValue(value.toString());
    return q.exec();
}

bool getBool(QSqlDatabase db, const char* k, bool d)
{
    const QString key = QString::fromLatin1(k);
    // The default takes the same comparison as a stored value: true becomes 1, then "1".
    return settingValue(db, key, QVariant(d ? 1 : 0)).toString() == QLatin1String("1");
}

BusinessMode businessMode(QSqlDatabase db)
{
    return modeFromString(settingValue(db, kModeKey, QVariant()).toString());
}

bool setBusinessMode(QSqlDatabase db, BusinessMode m, QString* err)
{
    const QString stored = settingValue(db, kModeKey, QVariant()).toString().trimmed();
    // Modes are compared, not texts: a stored "fashion" accepts Clothing. A stored text that names
    // no mode counts as General, so only General is accepted over it, while a blank one leaves the
    // choice open.
    if (!stored.isEmpty() && modeFromString(stored) != m) {
        if (err)
            *err = QStringLiteral("Business mode is locked after setup and cannot be changed.");
        return false;
    }
    if (!setSettingValue(db, kModeKey, modeToString(m))) {
        if (err)
            *err = QStringLiteral("Cannot save business mode");
        return false;
    }
    return true;
}

bool isPharmacyMode(BusinessMode m) { return m == Pharmacy; }
bool isHybridMode(BusinessMode m) { return m == Hybrid; }
bool hasPharmacyFeatures(BusinessMode m) { return m == Pharmacy || m == Hybrid; }
bool hasRepairFeatures(BusinessMode m) { return m == General || m == Hybrid; }
bool isRestaurantMode(BusinessMode m) { return m == Restaurant; }
bool hasRestaurantFeatures(BusinessMode m) { return m == Restaurant; }
bool isGroceryMode(BusinessMode m) { return m == Grocery; }
bool isVariantMode(BusinessMode m) { return m == Footwear || m == Clothing; }
bool isRetailApparelMode(BusinessMode m) { return m == Footwear || m == Clothing; }
bool isCleanRetailMode(BusinessMode m) { return m == Footwear || m == Clothing || m == Grocery; }

bool featureVisible(BusinessMode m, Feature f)
{
    switch (f) {
    case MedicineManagement:
    case MedicineMasters:
    case BatchExpiry:
    case PharmacyPos:
    case PharmacyReports:
    case PharmacyDashboard:
        return hasPharmacyFeatures(m);
    case RepairJobs:
        return hasRepairFeatures(m);
    case GeneralPos:
    case GeneralProducts:
        // Hybrid passes here as well as in the medicine cases, so it shows both sets.
        return m != Pharmacy;
    case VariantProducts:
    case SizeColorStock:
    case SizeExchange:
        return isVariantMode(m);
    case RestaurantPos:
    case Tables:
    case Kitchen:
    case Recipes:
        return hasRestaurantFeatures(m);
    }
    // The switch has no default: a feature without a case of its own is visible in every mode.
    return true;
}

bool featureVisible(QSqlDatabase db, Feature f)
{
    // Each call queries the settings table; for several features, read the mode once and use the
    // other overload.
    return featureVisible(businessMode(db), f);
}

} // namespace Pharmacy
