#include "data/settings/quantitytext.h"

#include "core/testhooks.h"
#include "data/settings/businessmode.h"
#include "data/databasemanager.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <QStringList>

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
    // A quantity as it was stored, in every business: up to three decimals (a gram of a
    // kilogram, a split strip of tablets), trailing zeros dropped (2 pcs, 1.335 tab,
    // 12.255 kg), never rounded to two places.
    if (!std::isfinite(v))
        return QString::number(v);
    QString text = quantityFixed(v, 3);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(QLatin1Char('.')))
            text.chop(1);
    }
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text;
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

QString unitTotals(const QList<UnitQuantity>& parts)
{
    struct Group
    {
        UnitQuantity sum;
        bool oneConversion = true;
    };
    QList<Group> groups; // in the order the units first appear: a handful at most
    for (const UnitQuantity& p : parts) {
        if (!std::isfinite(p.qty))
            continue;
        const QString unit = p.unit.trimmed();
        auto g = std::find_if(groups.begin(), groups.end(), [&unit](const Group& x) { return x.sum.unit == unit; });
        if (g == groups.end()) {
            groups.append({{0.0, unit, p.conversionRate, p.secondaryUnit.trimmed()}, true});
            g = std::prev(groups.end());
        } else if (!qFuzzyCompare(1.0 + g->sum.conversionRate, 1.0 + p.conversionRate)
                   || g->sum.secondaryUnit != p.secondaryUnit.trimmed()) {
            g->oneConversion = false;
        }
        g->sum.qty += p.qty;
    }
    QStringList texts;
    for (const Group& g : std::as_const(groups)) {
        if (std::fabs(g.sum.qty) < 5e-7)
            continue;
        if (g.oneConversion) {
            texts << stockQty(g.sum.qty, g.sum.unit, g.sum.conversionRate, g.sum.secondaryUnit);
            continue;
        }
        // Cartons of 12 and of 24 still add up as cartons, to the third decimal (5.583 ctn).
        const double whole = std::round(g.sum.qty);
        const QString number = std::fabs(g.sum.qty - whole) < 5e-7 ? qty(whole) : quantityFixed(g.sum.qty, 3);
        texts << quantityWithUnit(number, g.sum.unit);
    }
    return texts.isEmpty() ? QStringLiteral("0") : texts.join(QStringLiteral(" \u00B7 "));
}

} // namespace QuantityText
