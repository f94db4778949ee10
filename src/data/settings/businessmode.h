#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// The kind of shop this business is. Chosen once at setup and locked afterwards; it
// decides which pages, fields and reports exist. The functions keep no state: every
// read goes to the shop-wide `settings` table of the connection handed in.
namespace Pharmacy {

enum BusinessMode : int {
    General = 0,
    Pharmacy = 1,
    Hybrid = 2,
    Footwear = 3,
    Clothing = 4,
    Restaurant = 5,
    Grocery = 6,
};

// Optional features whose visibility depends on the business mode alone.
enum Feature : int {
    MedicineManagement = 0,
    MedicineMasters = 1,
    BatchExpiry = 2,
    PharmacyPos = 3,
    PharmacyReports = 4,
    PharmacyDashboard = 5,
    RepairJobs = 6,
    GeneralPos = 7,
    GeneralProducts = 8,
    VariantProducts = 9,
    SizeColorStock = 10,
    SizeExchange = 11,
    RestaurantPos = 12,
    Tables = 13,
    Kitchen = 14,
    Recipes = 15,
};

QString modeToString(BusinessMode m);
BusinessMode modeFromString(const QString& s);

BusinessMode businessMode(QSqlDatabase db);
// Stores the mode while none is set; once set, only the same mode is accepted (the
// stored text is then rewritten to its canonical name). `err` may be null.
bool setBusinessMode(QSqlDatabase db, BusinessMode m, QString* err);

bool featureVisible(BusinessMode m, Feature f);
bool featureVisible(QSqlDatabase db, Feature f);

QVariant settingValue(QSqlDatabase db, const QString& key, const QVariant& def);
bool setSettingValue(QSqlDatabase db, const QString& key, const QVariant& value);
// True only for a stored "1"; the default applies when the row is missing or NULL.
bool getBool(QSqlDatabase db, const char* k, bool d);

bool isPharmacyMode(BusinessMode m);
bool isHybridMode(BusinessMode m);
bool hasPharmacyFeatures(BusinessMode m);
bool hasRepairFeatures(BusinessMode m);
bool isRestaurantMode(BusinessMode m);
bool hasRestaurantFeatures(BusinessMode m);
bool isGroceryMode(BusinessMode m);
bool isVariantMode(BusinessMode m);
bool isRetailApparelMode(BusinessMode m);
bool isCleanRetailMode(BusinessMode m);

} // namespace Pharmacy
