/*
 * Turns pulled master rows into local entries. applyRow handles one row: it picks the list from
 * the type key, looks for the entry by sync identity and edits it, otherwise by name, where the
 * local entry takes over the identity, and adds a new entry when neither matches. unitsPrePass
 * takes a whole batch of unit rows, creates the missing units and then reconciles conversions,
 * which link units by local id and so need both units in place. Outcomes travel back through the
 * return values and the row context's error fields; everything lasting is kept in the database.
 */
#include "sync/pullmasters.h"

#include "data/databasemanager.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

namespace PullMasters {

namespace {

// Names only: the full master list would also read every unit's conversions for each
// pulled row.
bool hasMaster(const QString& table, const QString& name)
{
    // A table name cannot be a bound value, so it goes into the SQL text, and only these four
    // names get that far. Any other name is answered as "no such master".
    static const QSet<QString> tables{QStringLiteral("categories"), QStringLiteral("brands"),
                                      QStringLiteral("units"), QStringLiteral("warranties")};
    if (!tables.contains(table))
        return false;
    QSqlQuery q(DatabaseManager::instance().database());
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT name FROM %1").arg(table)))
        return false;
    while (q.next()) {
        // The stored name is trimmed here but `name` is not, so callers pass it trimmed: a stored
        // " Box " matches "box". Comparing in Qt also folds letters outside ASCII, which SQLite's
        // built-in LOWER leaves alone.
        if (q.value(0).toString().trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// `table` comes from masterList() below, never from a pulled row.
bool hasMasterIdentity(const QString& table, const QString& syncId)
{
    // A query that fails reads as "identity unknown", which sends applyRow on to match by name.
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE firestore_id=? LIMIT 1").arg(table));
    q.addBindValue(syncId);
    return q.exec() && q.next();
}

// A master known here by its identity takes the sender's edit: its name (and a unit's
// short name, a warranty's term) as sent. A name another entry of the list already has is
// left as it is here, so the list keeps one entry a name.
bool applyMasterEdit(const QString& table, const QString& syncId, const QVariantMap& row, QString* error)
{
    const QString name = row.value(QStringLiteral("name")).toString().trimmed();
    QSqlQuery q(DatabaseManager::instance().database());
    // An entry without an identity counts as another entry, since COALESCE turns its NULL into ''.
    // Say the row renames identity A to "Box" and a local "box" has no identity: the name is
    // taken, and A keeps its present name while its other columns are still updated.
    q.prepare(QStringLiteral("SELECT 1 FROM %1 WHERE LOWER(TRIM(name))=LOWER(?) AND COALESCE(firestore_id,'')<>? "
                             "LIMIT 1")
                  .arg(table));
    q.addBindValue(name);
    q.addBindValue(syncId);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    const bool nameTaken = q.next();
    q.finish();
    // `sets` and `binds` grow in step, because the placeholders are filled by position. A warranty
    // with all its fields gives "name=?,duration=?,duration_type=?", and the identity for the
    // WHERE clause is bound last.
    QStringList sets;
    QVariantList binds;
    if (!nameTaken) {
        sets << QStringLiteral("name=?");
        binds << name;
    }
    // A column the sender left out stays as it is here; only a key present in the row is written,
    // even when its value is null.
    const auto carry = [&](const char* column) {
        const QString key = QLatin1String(column);
        if (!row.contains(key))
            return;
        sets << key + QStringLiteral("=?");
        binds << row.value(key);
    };
    if (table == QLatin1String("units")) {
        // A blank short name is not carried over, so the local one survives it.
        if (!row.value(QStringLiteral("short_name")).toString().trimmed().isEmpty())
            carry("short_name");
    } else if (table == QLatin1String("warranties")) {
        carry("duration");
        carry("duration_type");
    }
    // Reached when the name is taken and no other column came along, as for a category or brand.
    // Nothing to write counts as success.
    if (sets.isEmpty())
        return true;
    q.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE firestore_id=?").arg(table, sets.join(QLatin1Char(','))));
    for (const QVariant& v : std::as_const(binds))
        q.addBindValue(v);
    q.addBindValue(syncId);
    if (!q.exec()) {
        *error = q.lastError().text();
        return false;
    }
    return true;
}

void adoptMasterIdentity(const QString& table, const QString& name, const QString& syncId)
{
    // Only a blank identity is filled in; an entry already tied to a different identity keeps its
    // own, and the update then touches no row.
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("UPDATE %1 SET firestore_id=? WHERE LOWER(TRIM(name))=LOWER(?) "
                             "AND COALESCE(firestore_id,'')=''")
                  .arg(table));
    q.addBindValue(syncId);
    q.addBindValue(name);
    q.exec();
}

// The unit whose name or short name is one of the texts, ignoring case; 0 when none.
int findUnit(const QString& name, const QString& shortName)
{
    // When several units match, the lowest id wins, so the same text resolves to the same unit on
    // each call as long as the units do not change.
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT id FROM units WHERE LOWER(name)=LOWER(?) OR LOWER(short_name)=LOWER(?) "
                             "ORDER BY id LIMIT 1"));
    q.addBindValue(name);
    q.addBindValue(shortName);
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

QString conversionKey(int secondaryUnit, double rate)
{
    // Text key for comparing conversions by unit and rate. Fifteen significant digits hide the
    // last-bit noise of doubles: unit 7 with a rate of 0.1+0.2 gives "7:0.3", the same as a stored
    // 0.3.
    return QStringLiteral("%1:%2").arg(secondaryUnit).arg(QString::number(rate, 'g', 15));
}

QString masterList(const QString& typeKey)
{
    // Matches on a fragment, so singular and plural keys both work: "category" and "categories"
    // contain "categor". The match is case-sensitive, and an empty result makes applyRow pass the
    // row over.
    if (typeKey.contains(QLatin1String("categor")))
        return QStringLiteral("categories");
    if (typeKey.contains(QLatin1String("brand")))
        return QStringLiteral("brands");
    if (typeKey.contains(QLatin1String("unit")))
        return QStringLiteral("units");
    if (typeKey.contains(QLatin1String("warrant")))
        return QStringLiteral("warranties");
    return QString();
}

} // namespace

PullFrame::RowResult applyRow(PullFrame::RowContext& ctx)
{
    using PullFrame::RowResult;
    const QString list = masterList(ctx.typeKey);
    const QString name = ctx.row.value(QStringLiteral("name")).toString().trimmed();
    if (list.isEmpty() || name.isEmpty())
        return RowResult::PassedOver;
    QVariantMap row = ctx.row;
    row.insert(QStringLiteral("name"), name);
    const QString syncId = row.value(QStringLiteral("firestore_id")).toString().trimmed();
    // Identity is tried before name, because a renamed master no longer matches by name and would
    // otherwise be added a second time.
    if (!syncId.isEmpty() && hasMasterIdentity(list, syncId)) {
        if (applyMasterEdit(list, syncId, row, &ctx.rowError))
            return RowResult::Applied;
        ctx.syncError = QStringLiteral("Could not apply a remote edit of %1 \"%2\": %3").arg(list, name, ctx.rowError);
        return RowResult::NotApplied;
    }
    if (hasMaster(list, name)) {
        // The same entry made on two devices: this one's takes the pulled identity when it
        // has none of its own yet.
        if (!syncId.isEmpty())
            adoptMasterIdentity(list, name, syncId);
        return RowResult::Applied;
    }
    // Drops a key that is blank or only spaces, so that no such identity is handed on with the new
    // entry.
    if (syncId.isEmpty())
        row.remove(QStringLiteral("firestore_id"));
    QString err;
    if (DatabaseManager::instance().addMaster(list, row, &err) > 0)
        return RowResult::Applied;
    // A category that could not be added still counts as applied if one of that name is in the
    // list by now. Otherwise the failure is also reported through `syncError`, which the other
    // lists leave unset at this point.
    if (list == QLatin1String("categories")) {
        if (hasMaster(list, name))
            return RowResult::Applied;
        ctx.syncError = QStringLiteral("Could not save a remote category locally: %1")
                            .arg(err.isEmpty() ? QStringLiteral("unknown SQLite error") : err);
        qWarning().noquote() << ctx.syncError;
    }
    ctx.rowError = err;
    return RowResult::NotApplied;
}

bool unitsPrePass(const QList<QVariantMap>& rows)
{
    DatabaseManager& dbm = DatabaseManager::instance();
    bool ok = true;
    // All units are created before any conversion is read, since a row may convert to a unit that
    // comes later in the batch, such as "Box" listed ahead of "Piece". The names are read again
    // for each row, so a repeated name is added once.
    for (const QVariantMap& row : rows) {
        const QString name = row.value(QStringLiteral("name")).toString().trimmed();
        if (name.isEmpty() || hasMaster(QStringLiteral("units"), name))
            continue;
        QVariantMap unit = row;
        unit.insert(QStringLiteral("name"), name);
        QString err;
        if (dbm.addMaster(QStringLiteral("units"), unit, &err) < 1) {
            ok = false;
            qWarning() << "[SYNC PULL] Could not create unit" << name << err;
        }
    }
    for (const QVariantMap& row : rows) {
        const QString name = row.value(QStringLiteral("name")).toString().trimmed();
        // A row without the `conversions` key leaves the local conversions alone, whereas an empty
        // list removes every one that can be deleted.
        if (name.isEmpty() || !row.contains(QStringLiteral("conversions")))
            continue;
        const int base = findUnit(name, name);
        if (base <= 0) {
            ok = false;
            qWarning() << "[SYNC PULL] Could not resolve base unit for conversions:" << name;
            continue;
        }
        QSet<QString> keep;
        for (const QVariant& v : row.value(QStringLiteral("conversions")).toList()) {
            const QVariantMap c = v.toMap();
            const QString secondaryName = c.value(QStringLiteral("secondary_unit_name")).toString().trimmed();
            const QString secondaryShort = c.value(QStringLiteral("secondary_unit_short")).toString().trimmed();
            const int secondary = secondaryName.isEmpty() ? 0 : findUnit(secondaryName, secondaryShort);
            if (secondary <= 0) {
                ok = false;
                qWarning() << "[SYNC PULL] Could not resolve secondary unit for conversion:" << name << secondaryName;
                continue;
            }
            const double rate = c.value(QStringLiteral("rate")).toDouble();
            // Noted before the save, so a local conversion with this unit and rate is not deleted
            // below even if the save fails.
            keep.insert(conversionKey(secondary, rate));
            QString err;
            if (!dbm.saveUnitConversion(base, secondary, rate, &err)) {
                ok = false;
                qWarning() << "[SYNC PULL] Invalid unit conversion:" << name << secondaryName << err;
            }
        }
        for (const QVariantMap& local : dbm.getUnitConversions(base)) {
            const QString key = conversionKey(local.value(QStringLiteral("secondary_unit_id")).toInt(),
                                              local.value(QStringLiteral("rate")).toDouble());
            if (keep.contains(key))
                continue;
            QString err;
            // A conversion that cannot be deleted stays and is only logged; it does not turn the
            // result to false.
            if (!dbm.deleteUnitConversionById(local.value(QStringLiteral("conversion_id")).toInt(), &err))
                qWarning() << "[SYNC PULL] Retaining referenced unit conversion:" << err;
        }
    }
    return ok;
}

} // namespace PullMasters
