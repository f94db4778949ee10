/*
 * Builds the units a medicine can be entered in from up to three database reads: the item's own
 * unit first, then the conversion stored on the item, then the packages listed for it. The list
 * starts with the primary unit at rate 1, and the combo box and the package text both rely on that
 * position. Without a usable primary unit the list is empty, since the pack rates would have
 * nothing to count in. The rate travels with the combo item, so reading it back needs no further
 * query.
 */
#include "pages/pharmacy/pharmacyentryunits.h"

#include "pages/pharmacy/pharmacytablekit.h"
#include "pharmacy/pharmacyservice.h"

#include <QComboBox>
#include <QSqlQuery>
#include <QVariant>

#include <cmath>

namespace PharmacyEntryUnits {

namespace {

// A unit's display name in SQL: the trimmed short name when it has one, else the name.
QString unitLabelSql(const QString& alias)
{
    // A short name of spaces trims to '', which NULLIF turns into NULL so that the full name is
    // taken. The last '' covers a unit row that the join did not find. The alias goes into the SQL
    // as text, so it must be a fixed name from the code.
    return QStringLiteral("COALESCE(NULLIF(TRIM(%1.short_name),''),%1.name,'')").arg(alias);
}

// Both pack queries use this list, so a state added here opens the item's own conversion and its
// package options alike.
const QString kVerifiedUnitStates = QStringLiteral("('Auto Verified','Manual Verified')");

void offerUnit(QList<EntryUnitOption>& list, int unitId, const QString& name, double rate)
{
    if (unitId <= 0 || name.isEmpty() || !std::isfinite(rate) || !(rate > 0))
        return;
    // Only the same unit at the same rate is a duplicate: a strip of 10 and a strip of 15 both
    // stay. The tolerance absorbs rounding in stored rates.
    for (const EntryUnitOption& o : std::as_const(list)) {
        if (o.unitId == unitId && std::fabs(o.rate - rate) < 0.0000001)
            return;
    }
    list.append({unitId, name, rate});
}

} // namespace

QList<EntryUnitOption> entryUnitOptions(int itemId)
{
    const QSqlDatabase db = Pharmacy::PharmacyService::instance().db();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT i.unit_id, %1 FROM items i LEFT JOIN units u ON u.id=i.unit_id WHERE i.id=?")
                  .arg(unitLabelSql(QStringLiteral("u"))));
    q.addBindValue(itemId);
    if (!q.exec() || !q.next())
        return {};
    const int primary = q.value(0).toInt();
    const QString primaryName = q.value(1).toString();
    if (primary <= 0 || primaryName.isEmpty())
        return {};
    QList<EntryUnitOption> list{{primary, primaryName, 1.0}};

    QSqlQuery own(db);
    // Matching i.unit_id against the primary unit read above keeps the rate tied to that unit. A
    // failed read or no row only leaves this pack out.
    own.prepare(QStringLiteral("SELECT i.secondary_unit_id, i.conversion_rate, %1 FROM items i "
                               "JOIN units s ON s.id=i.secondary_unit_id "
                               "JOIN medicine_unit_mappings m ON m.item_id=i.id "
                               "WHERE i.id=? AND i.unit_id=? AND i.secondary_unit_id>0 AND i.conversion_rate>0 "
                               "AND m.status IN %2")
                    .arg(unitLabelSql(QStringLiteral("s")), kVerifiedUnitStates));
    own.addBindValue(itemId);
    own.addBindValue(primary);
    if (own.exec() && own.next())
        offerUnit(list, own.value(0).toInt(), own.value(2).toString(), own.value(1).toDouble());

    QSqlQuery packs(db);
    // Packages counted in another primary unit are left out, because their rate would not fit the
    // first entry of the list.
    packs.prepare(QStringLiteral("SELECT p.secondary_unit_id, p.conversion_rate, %1 FROM medicine_unit_package_options p "
                                 "JOIN units s ON s.id=p.secondary_unit_id WHERE p.item_id=? AND p.primary_unit_id=? "
                                 "AND p.is_active=1 AND p.verification_status IN %2 ORDER BY p.id")
                      .arg(unitLabelSql(QStringLiteral("s")), kVerifiedUnitStates));
    packs.addBindValue(itemId);
    packs.addBindValue(primary);
    if (packs.exec()) {
        while (packs.next())
            offerUnit(list, packs.value(0).toInt(), packs.value(2).toString(), packs.value(1).toDouble());
    }
    return list;
}

void populateEntryUnits(QComboBox* combo, int itemId)
{
    if (!combo)
        return;
    combo->clear();
    for (const EntryUnitOption& o : entryUnitOptions(itemId)) {
        combo->addItem(o.name, o.unitId);
        combo->setItemData(combo->count() - 1, o.rate, Qt::UserRole + 1);
    }
    if (combo->count() > 0)
        combo->setCurrentIndex(0);
}

double selectedUnitRate(const QComboBox* combo)
{
    if (!combo || combo->currentIndex() < 0)
        return 0;
    // An item without a stored rate leaves ok false and so gives 0, the same answer as no
    // selection.
    bool ok = false;
    const double rate = combo->currentData(Qt::UserRole + 1).toDouble(&ok);
    return ok && std::isfinite(rate) && rate > 0 ? rate : 0;
}

QString primaryUnitName(int itemId)
{
    QSqlQuery q(Pharmacy::PharmacyService::instance().db());
    q.prepare(QStringLiteral("SELECT %1 FROM items i JOIN units u ON u.id=i.unit_id WHERE i.id=?")
                  .arg(unitLabelSql(QStringLiteral("u"))));
    q.addBindValue(itemId);
    if (!q.exec() || !q.next())
        return QString();
    return q.value(0).toString();
}

QString packageOptionsText(int itemId)
{
    const QList<EntryUnitOption> options = entryUnitOptions(itemId);
    if (options.size() <= 1)
        return QString();
    QStringList parts;
    // Starts at 1 to pass over the primary unit, which appears only inside the brackets.
    for (qsizetype i = 1; i < options.size(); ++i) {
        parts << QStringLiteral("%1 (%2 %3)").arg(options.at(i).name, PharmacyTableKit::fmt(options.at(i).rate),
                                                   primaryUnitName(itemId));
    }
    return parts.join(QStringLiteral(", "));
}

} // namespace PharmacyEntryUnits
