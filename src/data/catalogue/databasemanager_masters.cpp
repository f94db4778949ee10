/*
 * Reads and writes the master lists and the unit conversion options through the connection in
 * m_db. Table names are checked against a fixed list before they are pasted into SQL, while values
 * are bound. Each writer opens a TransactionGuard, makes its checks and changes, queues its sync
 * records and commits last, so an early return leaves the change uncommitted. Editing a conversion
 * queues an update of its base unit, and a new rate is also copied to the items that use the
 * conversion.
 */
#include "data/databasemanager.h"

#include "data/dataerrors.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

#include <cmath>

// The four master lists (categories, brands, units, warranties) and the conversion
// options of units. Every change and its outbox record commit together; a unit's
// conversion options travel inside the unit's own record.

namespace {

// SQL cannot bind a table name, so callers insert it with arg(); this check has to come first. The
// match is exact and case-sensitive: "Units" is refused. A further master table would also need
// its branch in masterColumns(), masterValues() and deleteMaster().
bool isAllowedMasterTable(const QString& table)
{
    return table == QLatin1String("categories") || table == QLatin1String("brands")
        || table == QLatin1String("units") || table == QLatin1String("warranties");
}

using DataErrors::fail;

// Rates equal within this count as the same conversion.
constexpr double kRateTolerance = 0.0000001;

const QString kConversionInUse =
    QStringLiteral("This conversion is assigned to products. Change those products before deleting it.");

} // namespace

// An empty list can mean an unknown table, a failed query or a table without rows; the caller gets
// no error text to tell them apart.
QList<QVariantMap> DatabaseManager::getMasterList(const QString& table)
{
    QList<QVariantMap> rows;
    if (!isAllowedMasterTable(table))
        return rows;
    const bool units = table == QLatin1String("units");
    const bool warranties = table == QLatin1String("warranties");
    QString columns = QStringLiteral("id, name");
    // Extra columns go after id and name, so they start at index 2 in the reads below. At most one
    // of the two branches applies, which is why both can use that index.
    if (units)
        columns += QStringLiteral(", short_name");
    if (warranties)
        columns += QStringLiteral(", duration, duration_type");
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT %1 FROM %2 ORDER BY name COLLATE NOCASE").arg(columns, table)))
        return rows;
    while (q.next()) {
        QVariantMap row{{QStringLiteral("id"), q.value(0)}, {QStringLiteral("name"), q.value(1)}};
        if (units) {
            row.insert(QStringLiteral("short_name"), q.value(2));
            QVariantList conversions;
            // Runs one more query per unit while q is still being stepped through. That works
            // because getUnitConversions() uses a QSqlQuery of its own. The keys are renamed here
            // and the option's ids and base unit are left out.
            for (const QVariantMap& option : getUnitConversions(q.value(0).toInt())) {
                conversions.append(QVariantMap{
                    {QStringLiteral("secondary_unit_name"), option.value(QStringLiteral("name"))},
                    {QStringLiteral("secondary_unit_short"), option.value(QStringLiteral("short_name"))},
                    {QStringLiteral("rate"), option.value(QStringLiteral("rate"))}});
            }
            row.insert(QStringLiteral("conversions"), conversions);
        }
        if (warranties) {
            row.insert(QStringLiteral("duration"), q.value(2));
            row.insert(QStringLiteral("duration_type"), q.value(3));
        }
        rows.append(row);
    }
    return rows;
}

namespace {

// Binds the columns a master table stores, in the order of masterColumns().
QStringList masterColumns(const QString& table)
{
    // Order and count must match masterValues(), since the placeholders are filled by position.
    if (table == QLatin1String("units"))
        return {QStringLiteral("name"), QStringLiteral("short_name")};
    if (table == QLatin1String("warranties"))
        return {QStringLiteral("name"), QStringLiteral("duration"), QStringLiteral("duration_type")};
    return {QStringLiteral("name")};
}

// Turns the caller's map into bind values, one for each entry of masterColumns(). For warranties,
// a name of " Gold " and a duration of "12" without a type give "Gold", 12 and "Month".
QVariantList masterValues(const QString& table, const QVariantMap& data)
{
    // An absent name gives an invalid QVariant, which is bound as SQL NULL rather than as text.
    const QVariant name = data.contains(QStringLiteral("name"))
        ? QVariant(data.value(QStringLiteral("name")).toString().trimmed())
        : QVariant();
    if (table == QLatin1String("units"))
        return {name, data.value(QStringLiteral("short_name")).toString().trimmed()};
    // A missing or non-numeric duration becomes 0, which warrantyLabel() shows as "No Warranty".
    if (table == QLatin1String("warranties"))
        return {name, data.value(QStringLiteral("duration")).toInt(),
                data.contains(QStringLiteral("duration_type"))
                    ? data.value(QStringLiteral("duration_type")).toString()
                    : QStringLiteral("Month")}; // the column's own default
    return {name};
}

} // namespace

// Inserts the row, gives it its sync identity, queues the record and commits, in that order.
// Returns the new row id, or 0 on failure with the reason passed to err.
int DatabaseManager::addMaster(const QString& table, const QVariantMap& data, QString* err)
{
    if (!isAllowedMasterTable(table)) {
        fail(err, QStringLiteral("Invalid table"));
        return 0;
    }
    TransactionGuard guard(m_db);
    if (!guard.isActive()) {
        fail(err, guard.error());
        return 0;
    }
    const QStringList columns = masterColumns(table);
    // One placeholder per column; for units the statement becomes INSERT INTO units
    // (name,short_name) VALUES (?,?).
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                  .arg(table, columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    for (const QVariant& v : masterValues(table, data))
        q.addBindValue(v);
    if (!q.exec()) {
        fail(err, q.lastError().text());
        return 0;
    }
    const int id = q.lastInsertId().toInt();
    // Its identity on every device: the one a pulled master brings, else a new one.
    QString syncId = data.value(QStringLiteral("firestore_id")).toString().trimmed();
    if (syncId.isEmpty())
        syncId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Written before the record is queued, because the sync identity is read from the row.
    QSqlQuery identity(m_db);
    identity.prepare(QStringLiteral("UPDATE %1 SET firestore_id=? WHERE id=?").arg(table));
    identity.addBindValue(syncId);
    identity.addBindValue(id);
    if (!identity.exec()) {
        fail(err, identity.lastError().text());
        return 0;
    }
    queueMasterSyncRecord(table, id, QStringLiteral("create"));
    // The id is handed out only after the commit, so a caller never holds the id of a row that was
    // not kept.
    if (!guard.commit()) {
        fail(err, guard.error());
        return 0;
    }
    return id;
}

// Writes every column from masterColumns(), not just the keys present in data. A warranty passed
// without its duration and type is stored with 0 and "Month", so callers need to pass the complete
// row. The sync identity stays untouched.
bool DatabaseManager::updateMaster(const QString& table, int id, const QVariantMap& data, QString* err)
{
    if (!isAllowedMasterTable(table) || id <= 0)
        return fail(err, QStringLiteral("Invalid"));
    TransactionGuard guard(m_db);
    if (!guard.isActive())
        return fail(err, guard.error());
    QStringList sets;
    for (const QString& column : masterColumns(table))
        sets << column + QStringLiteral("=?");
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE id=?").arg(table, sets.join(QLatin1Char(','))));
    for (const QVariant& v : masterValues(table, data))
        q.addBindValue(v);
    // Bound last because the WHERE placeholder follows those of the SET list.
    q.addBindValue(id);
    if (!q.exec())
        return fail(err, q.lastError().text());
    // SQLite counts matched rows even if their values stay the same, so zero means no row has this
    // id. Nothing is queued then, yet the call still returns true.
    if (q.numRowsAffected() > 0)
        queueMasterSyncRecord(table, id, QStringLiteral("update"));
    return guard.commit() || fail(err, guard.error());
}

// Refuses while items refer to the entry. An id that has no row queues nothing and still counts as
// success.
bool DatabaseManager::deleteMaster(const QString& table, int id, QString* err)
{
    if (!isAllowedMasterTable(table) || id <= 0)
        return fail(err, QStringLiteral("Invalid"));
    // A unit is in use wherever an item names it, as its base or as its second unit.
    QString usage;
    // The last branch can only be warranties, since the table check above lets no other name
    // through.
    if (table == QLatin1String("categories"))
        usage = QStringLiteral("category_id=?");
    else if (table == QLatin1String("brands"))
        usage = QStringLiteral("brand_id=?");
    else if (table == QLatin1String("units"))
        usage = QStringLiteral("(unit_id=? OR secondary_unit_id=?)");
    else
        usage = QStringLiteral("warranty_id=?");

    TransactionGuard guard(m_db);
    if (!guard.isActive())
        return fail(err, guard.error());
    QSqlQuery count(m_db);
    count.prepare(QStringLiteral("SELECT COUNT(*) FROM items WHERE ") + usage);
    count.addBindValue(id);
    // The units condition holds two placeholders, so the same id is bound twice.
    if (table == QLatin1String("units"))
        count.addBindValue(id);
    // Without a count nobody knows whether items still point here: refuse.
    if (!count.exec() || !count.next())
        return fail(err, count.lastError().text());
    if (count.value(0).toInt() > 0)
        return fail(err, QStringLiteral("This entry is used by items — cannot delete."));

    // The deletion travels under the row's sync identity, so it is queued while the row is
    // still there to read it from; a failed delete rolls the record back with it.
    QSqlQuery exists(m_db);
    exists.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE id=?").arg(table));
    exists.addBindValue(id);
    if (!exists.exec())
        return fail(err, exists.lastError().text());
    if (exists.next())
        queueMasterSyncRecord(table, id, QStringLiteral("delete"));
    QSqlQuery del(m_db);
    del.prepare(QStringLiteral("DELETE FROM %1 WHERE id=?").arg(table));
    del.addBindValue(id);
    if (!del.exec())
        return fail(err, del.lastError().text());
    return guard.commit() || fail(err, guard.error());
}

// Any type other than exactly "Day" or "Year" counts as months, in line with the default in
// masterValues(). So 1 with "Day" gives "1 Day", and 12 with an empty type gives "12 Months".
QString DatabaseManager::warrantyLabel(int duration, const QString& durationType)
{
    if (duration <= 0)
        return QStringLiteral("No Warranty");
    QString unit;
    if (durationType == QLatin1String("Day"))
        unit = duration == 1 ? QStringLiteral("Day") : QStringLiteral("Days");
    else if (durationType == QLatin1String("Year"))
        unit = duration == 1 ? QStringLiteral("Year") : QStringLiteral("Years");
    else
        unit = duration == 1 ? QStringLiteral("Month") : QStringLiteral("Months");
    return QStringLiteral("%1 %2").arg(duration).arg(unit);
}

QList<QVariantMap> DatabaseManager::getUnitConversions(int baseUnitId)
{
    QList<QVariantMap> rows;
    if (baseUnitId <= 0)
        return rows;
    QSqlQuery q(m_db);
    // The inner join leaves out options whose second unit has no row in units. One pair may have
    // several rates, so rate and id settle the order among equal names.
    q.prepare(QStringLiteral(
        "SELECT o.id, o.base_unit_id, o.secondary_unit_id, o.rate, u.name, u.short_name "
        "FROM unit_conversion_options o JOIN units u ON u.id=o.secondary_unit_id "
        "WHERE o.base_unit_id=? ORDER BY u.name COLLATE NOCASE, o.rate, o.id"));
    q.addBindValue(baseUnitId);
    if (!q.exec()) {
        qWarning() << "getUnitConversions failed:" << q.lastError().text();
        return rows;
    }
    while (q.next()) {
        rows.append(QVariantMap{{QStringLiteral("conversion_id"), q.value(0)},
                                {QStringLiteral("base_unit_id"), q.value(1)},
                                {QStringLiteral("secondary_unit_id"), q.value(2)},
                                {QStringLiteral("rate"), q.value(3)},
                                {QStringLiteral("name"), q.value(4)},
                                {QStringLiteral("short_name"), q.value(5)}});
    }
    return rows;
}

// Saving the same pair and rate again returns the existing option instead of adding one. A clearly
// different rate for the same pair becomes an option of its own.
bool DatabaseManager::saveUnitConversion(int baseUnitId, int secondaryUnitId, double rate, QString* err,
                                         int* conversionId)
{
    // The isfinite() test is needed besides the comparison: NaN <= 0 is false, so NaN would
    // otherwise pass.
    if (baseUnitId <= 0 || secondaryUnitId <= 0 || baseUnitId == secondaryUnitId || !std::isfinite(rate)
        || rate <= 0)
        return fail(err, QStringLiteral("Choose two different units and enter a conversion rate greater than zero."));
    TransactionGuard guard(m_db);
    if (!guard.isActive())
        return fail(err, guard.error());
    // A rate within the tolerance of a stored option is that option: looked up first, so
    // that 12 and 12.00000001 never become two options of one pair.
    auto findOption = [&](QSqlQuery& q) {
        // MIN(id) yields one row even without a match, with NULL in it, so isNull() is the test
        // for "not found". If several options match, the lowest id wins.
        q.prepare(QStringLiteral("SELECT MIN(id) FROM unit_conversion_options WHERE base_unit_id=? "
                                 "AND secondary_unit_id=? AND ABS(rate-?)<?"));
        q.addBindValue(baseUnitId);
        q.addBindValue(secondaryUnitId);
        q.addBindValue(rate);
        q.addBindValue(kRateTolerance);
        return q.exec() && q.next() && !q.value(0).isNull();
    };
    QSqlQuery q(m_db);
    if (!findOption(q)) {
        // Tells the two false results apart: a query that failed to run is inactive, while one
        // that ran without a match stays active and leads on to the insert.
        if (!q.isActive())
            return fail(err, q.lastError().text());
        q.prepare(QStringLiteral(
            "INSERT OR IGNORE INTO unit_conversion_options (base_unit_id, secondary_unit_id, rate) VALUES (?,?,?)"));
        q.addBindValue(baseUnitId);
        q.addBindValue(secondaryUnitId);
        q.addBindValue(rate);
        if (!q.exec())
            return fail(err, q.lastError().text());
        // Looked up again instead of using lastInsertId(), because an ignored insert adds no row
        // whose id could be read.
        if (!findOption(q))
            return fail(err, q.lastError().text());
    }
    const int id = q.value(0).toInt();
    queueMasterSyncRecord(QStringLiteral("units"), baseUnitId, QStringLiteral("update"));
    if (!guard.commit())
        return fail(err, guard.error());
    // Set only after the commit; callers that don't need the id may pass null.
    if (conversionId)
        *conversionId = id;
    return true;
}

// Changes the rate in place, so the option keeps its id and the items pointing to it stay linked.
bool DatabaseManager::updateUnitConversion(int conversionId, double rate, QString* err)
{
    if (conversionId < 1 || !std::isfinite(rate) || rate <= 0)
        return fail(err, QStringLiteral("Enter a conversion rate greater than zero."));
    TransactionGuard guard(m_db);
    if (!guard.isActive())
        return fail(err, guard.error());
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT base_unit_id, secondary_unit_id FROM unit_conversion_options WHERE id=?"));
    q.addBindValue(conversionId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    // Deleted meanwhile, on this machine or by a pulled record.
    if (!q.next())
        return fail(err, QStringLiteral("This unit conversion no longer exists."));
    // Both ids are copied out before q is prepared again, which discards the current row.
    const int baseUnitId = q.value(0).toInt();
    const int secondaryUnitId = q.value(1).toInt();

    QSqlQuery sibling(m_db);
    // Excluding the option's own id lets a rate be saved unchanged. With options of 12 and 24 for
    // one pair, changing 24 to 12.00000001 is refused.
    sibling.prepare(QStringLiteral("SELECT 1 FROM unit_conversion_options WHERE base_unit_id=? "
                                   "AND secondary_unit_id=? AND id<>? AND ABS(rate-?)<? LIMIT 1"));
    sibling.addBindValue(baseUnitId);
    sibling.addBindValue(secondaryUnitId);
    sibling.addBindValue(conversionId);
    sibling.addBindValue(rate);
    sibling.addBindValue(kRateTolerance);
    if (sibling.exec() && sibling.next())
        return fail(err, QStringLiteral("This unit pair already has a conversion with that rate."));

    q.prepare(QStringLiteral("UPDATE unit_conversion_options SET rate=? WHERE id=?"));
    q.addBindValue(rate);
    q.addBindValue(conversionId);
    if (!q.exec())
        return fail(err, q.lastError().text());

    // The ids are collected before q is reused, as they are needed after the update to queue a
    // record for each item.
    QList<int> items;
    q.prepare(QStringLiteral("SELECT id FROM items WHERE unit_conversion_id=? ORDER BY id"));
    q.addBindValue(conversionId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    while (q.next())
        items.append(q.value(0).toInt());
    if (!items.isEmpty()) {
        // Items keep their own copy of the rate, so it has to change in the same transaction as
        // the option.
        q.prepare(QStringLiteral("UPDATE items SET conversion_rate=?, updated_at=datetime('now','localtime') "
                                 "WHERE unit_conversion_id=?"));
        q.addBindValue(rate);
        q.addBindValue(conversionId);
        if (!q.exec())
            return fail(err, q.lastError().text());
    }
    // Queued after the update, when the items already hold the new rate. std::as_const keeps the
    // loop from detaching the Qt list.
    for (int itemId : std::as_const(items))
        queueItemSyncRecord(itemId, QStringLiteral("update"), QString());
    queueMasterSyncRecord(QStringLiteral("units"), baseUnitId, QStringLiteral("update"));
    return guard.commit() || fail(err, guard.error());
}

// Removes a single option and leaves other rates of the same pair alone. Use is judged by the
// items' unit_conversion_id.
bool DatabaseManager::deleteUnitConversionById(int conversionId, QString* err)
{
    TransactionGuard guard(m_db);
    if (!guard.isActive())
        return fail(err, guard.error());
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM items WHERE unit_conversion_id=?"));
    q.addBindValue(conversionId);
    if (!q.exec() || !q.next())
        return fail(err, q.lastError().text());
    if (q.value(0).toInt() > 0)
        return fail(err, kConversionInUse);
    // The base unit is read before the delete, since its id is needed for the sync record and is
    // found here only through this row.
    q.prepare(QStringLiteral("SELECT base_unit_id FROM unit_conversion_options WHERE id=?"));
    q.addBindValue(conversionId);
    if (!q.exec() || !q.next())
        return fail(err, q.lastError().text());
    const int baseUnitId = q.value(0).toInt();
    q.prepare(QStringLiteral("DELETE FROM unit_conversion_options WHERE id=?"));
    q.addBindValue(conversionId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    queueMasterSyncRecord(QStringLiteral("units"), baseUnitId, QStringLiteral("update"));
    return guard.commit() || fail(err, guard.error());
}

// Removes all rates stored for the pair, in this direction only. Use is judged by the items' two
// units rather than by unit_conversion_id, so one item with this pair blocks the whole deletion.
bool DatabaseManager::deleteUnitConversion(int baseUnitId, int secondaryUnitId, QString* err)
{
    TransactionGuard guard(m_db);
    if (!guard.isActive())
        return fail(err, guard.error());
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM items WHERE unit_id=? AND secondary_unit_id=?"));
    q.addBindValue(baseUnitId);
    q.addBindValue(secondaryUnitId);
    if (!q.exec() || !q.next())
        return fail(err, q.lastError().text());
    if (q.value(0).toInt() > 0)
        return fail(err, kConversionInUse);
    q.prepare(QStringLiteral("DELETE FROM unit_conversion_options WHERE base_unit_id=? AND secondary_unit_id=?"));
    q.addBindValue(baseUnitId);
    q.addBindValue(secondaryUnitId);
    if (!q.exec())
        return fail(err, q.lastError().text());
    // A pair without options queues nothing and still returns true.
    if (q.numRowsAffected() > 0)
        queueMasterSyncRecord(QStringLiteral("units"), baseUnitId, QStringLiteral("update"));
    return guard.commit() || fail(err, guard.error());
}
