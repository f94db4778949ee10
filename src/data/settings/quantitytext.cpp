#include "data/settings/quantitytext.h"

#include "core/testhooks.h"
#include "data/settings/businessmode.h"
#include "data/databasemanager.h"

#include <cmath>

namespace QuantityText {

namespace {

QString quantityFixed(double v, int decimals) { return QString::number(v, 'f', decimals); }

QString quantityWithUnit(const QString& number, const QString& unit)
{
    return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

} // namespace

bool groceryBusinessMode()
{
    // Asked for every cell of long lists: remember the answer per database file.
    static QString cachedDatabasePath;
    static int cachedBusinessMode = -1;
    static const bool hooked = [] {
        TestHooks::addReset(TestHooks::kBusinessModeCache, [] {
            cachedDatabasePath.clear();
            cachedBusinessMode = -1;
        });
        return true;
    }();
    Q_UNUSED(hooked);
    DatabaseManager& dm = DatabaseManager::instance();
    const QString databasePath = dm.databasePath();
    if (!databasePath.isEmpty() && databasePath == cachedDatabasePath)
        return cachedBusinessMode == Pharmacy::Grocery;
    QSqlDatabase db = dm.database();
    if (!db.isOpen())
        return false;
    cachedDatabasePath = databasePath;
    cachedBusinessMode = Pharmacy::businessMode(db);
    return cachedBusinessMode == Pharmacy::Grocery;
}

QString qty(double v)
{
    // A grocery weighs to the gram: a fraction keeps three decimals there (0.275 kg), while
    // whole quantities read bare everywhere (2 pcs, not 2.000 pcs).
    const bool grocery = groceryBusinessMode();
    const double whole = std::round(v);
    if (std::fabs(v - whole) <= (grocery ? 5e-7 : 1e-12))
        return std::fabs(whole) < 1e15 ? QString::number(static_cast<qlonglong>(whole)) : quantityFixed(whole, 0);
    return quantityFixed(v, grocery ? 3 : 2);
}

QString qtyFixed(double v, int defaultDecimals)
{
    return quantityFixed(v, groceryBusinessMode() ? 3 : defaultDecimals);
}

QString qtyCompact(double v)
{
    if (groceryBusinessMode())
        return quantityFixed(v, 3);
    return QString::asprintf("%g", v);
}

QString stockQty(double quantity, const QString& primaryUnit, double conversionRate,
                 const QString& secondaryUnit)
{
    if (!std::isfinite(quantity) || !std::isfinite(conversionRate) || quantity < 0
        || conversionRate <= 0 || secondaryUnit.trimmed().isEmpty())
        return quantityWithUnit(qty(quantity), primaryUnit);

    // The nudge keeps 3.9999999999 (a float's version of 4) from showing as 3 and a rest.
    const double wholePrimary = std::floor(quantity + 1e-7);
    double remainder = std::round((quantity - wholePrimary) * conversionRate * 100.0) / 100.0;
    double primary = wholePrimary;
    if (remainder >= conversionRate) {
        primary = wholePrimary + 1;
        remainder = 0;
    }
    QStringList parts;
    if (primary > 0 || remainder <= 0)
        parts << quantityWithUnit(qty(primary), primaryUnit);
    if (remainder > 0)
        parts << qty(remainder) + QLatin1Char(' ') + secondaryUnit;
    return parts.join(QLatin1Char(' '));
}

} // namespace QuantityText
