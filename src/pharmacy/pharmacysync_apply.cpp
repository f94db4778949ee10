// Pulled pharmacy records turned back into local rows: master entries, medicine details
// with their unit setup, batches and batch movements.

#include "pharmacy/pharmacysync.h"

#include "core/money.h"
#include "data/transactionguard.h"
#include "pharmacy/pharmacycatalog.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacysql.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace Pharmacy {

namespace {

// Maps the kind names used in payloads to the catalog's Master values. There is one shared
// instance, which is why applyMaster() may compare an iterator from one call with the end taken
// from another.
const QHash<QString, Master>& kinds()
{
    static const QHash<QString, Master> map = {{QStringLiteral("generic"), Generic},
                                               {QStringLiteral("manufacturer"), Manufacturer},
                                               {QStringLiteral("dosage_form"), DosageForm},
                                               {QStringLiteral("category"), Category},
                                               {QStringLiteral("drug_group"), DrugGroup}};
    return map;
}

// QHash has no fixed order, so this list decides which master is created first and which one an
// error names. Each entry must be a key of kinds(), or the look-up there would fall back to a
// default Master value.
const QStringList kKindOrder = {QStringLiteral("generic"), QStringLiteral("manufacturer"),
                                QStringLiteral("dosage_form"), QStringLiteral("category"),
                                QStringLiteral("drug_group")};
// Any other status in a record is replaced in applyDetail(). Only the first two count as verified
// and let a package be stored.
const QStringList kValidStatuses = {QStringLiteral("Auto Verified"), QStringLiteral("Manual Verified"),
                                    QStringLiteral("Suggested"), QStringLiteral("Unknown")};
const QString kDefaultSource = QStringLiteral("Synchronized mapping");

// Its result is false whatever the text, so a refusal can be written as one return statement.
bool bad(QString* why, const QString& text)
{
    if (why)
        *why = text;
    return false;
}

using PharmacySql::run;

bool isVerified(const QString& status)
{
    return status == QLatin1String("Auto Verified") || status == QLatin1String("Manual Verified");
}

// The unit of that name or short name (any letter case), added when missing; 0 for an
// empty name or on a database error (then `error` says why).
int ensureUnitId(QSqlDatabase db, const QString& name, QString* error)
{
    const QString n = name.trimmed();
    if (n.isEmpty())
        return 0;
    QSqlQuery q(db);
    // One unit's name may equal another's short name; the lowest id wins, so repeated calls pick
    // the same unit. NOCASE folds ASCII letters only: "TABLET" finds "Tablet", but accented
    // letters must match exactly.
    if (!run(q, QStringLiteral("SELECT id FROM units WHERE name=? COLLATE NOCASE OR short_name=? COLLATE NOCASE "
                               "ORDER BY id LIMIT 1"),
             {n, n})) {
        if (error)
            *error = q.lastError().text();
        return 0;
    }
    if (q.next())
        return q.value(0).toInt();
    // The name serves as the short name too. The row belongs to the transaction the caller has
    // open, so a detail refused later takes its new units back with it.
    if (!run(q, QStringLiteral("INSERT INTO units(name,short_name) VALUES(?,?)"), {n, n})) {
        if (error)
            *error = q.lastError().text();
        return 0;
    }
    return q.lastInsertId().toInt();
}

// The unit setup of one medicine detail, applied inside the detail's transaction.
struct UnitSetup
{
    QSqlDatabase db;
    int itemId = 0;
    // Whether the item's base unit may be replaced by the one in the record; applyDetail() works
    // this out from the item's stock and movements.
    bool canChangePrimary = false;
    // The unit the item is counted in once the record is applied: the record's primary unit when
    // it may change, otherwise the current one.
    int activePrimaryId = 0;
    QString mappingSource;
    // The first package switched on, with its rate below; 0 until there is one. applyDetail()
    // copies both to the item.
    int activeSecondaryId = 0;
    double activeRate = 0;

    // True means saved or knowingly skipped. False means an impossible rate or a failed query, and
    // makes the caller give up the whole detail.
    bool registerPackage(int primary, int secondary, double rate, const QString& source, const QString& status,
                         bool requestedActive)
    {
        // No unit, a unit packed in itself or a rate of 0 means there is no package here, which is
        // no error. NaN does not equal 0, so it goes on to the next test, where !(rate > 0)
        // refuses it; written as rate <= 0 that test would let it through.
        if (primary <= 0 || secondary <= 0 || primary == secondary || rate == 0)
            return true;
        // A rate beyond any real pack would turn every quantity of the medicine into nonsense.
        if (!(rate > 0) || rate > Money::kMaxConversionRate)
            return false;
        // This comes after the rate check, so a rate of -3 refuses the record even when the
        // package is merely suggested, while a plausible unverified package is skipped without
        // being stored.
        if (!isVerified(status))
            return true;
        const QString src = source.isEmpty() ? mappingSource : source;
        QSqlQuery q(db);
        // Conversions are shared by all items, so the row is added only when the same pair and
        // rate is not there yet. The three values are bound twice, once to insert and once for the
        // check.
        if (!run(q, QStringLiteral("INSERT INTO unit_conversion_options(base_unit_id,secondary_unit_id,rate) SELECT ?,?,? "
                                   "WHERE NOT EXISTS(SELECT 1 FROM unit_conversion_options WHERE base_unit_id=? AND "
                                   "secondary_unit_id=? AND rate=?)"),
                 {primary, secondary, rate, primary, secondary, rate}))
            return false;
        // New rows start inactive and the UPDATE below settles is_active. OR IGNORE leaves a row
        // that clashes on a unique key as it stands, with the verification_status it already had.
        if (!run(q, QStringLiteral("INSERT OR IGNORE INTO medicine_unit_package_options(item_id,primary_unit_id,"
                                   "secondary_unit_id,conversion_rate,source,verification_status,is_active) "
                                   "VALUES(?,?,?,?,?,?,0)"),
                 {itemId, primary, secondary, rate, src, status}))
            return false;
        // A package is switched on only if the sender had it active, the base unit may change, and
        // the package is counted in that base unit. Otherwise its rate would be applied to
        // quantities held in a different unit.
        const bool activate = requestedActive && canChangePrimary && primary == activePrimaryId;
        // Rates are doubles, so they are matched within 0.0000001 and not by equality: a stored 10
        // matches 10.00000005 but not 10.000001.
        if (!run(q, QStringLiteral("UPDATE medicine_unit_package_options SET is_active=? WHERE item_id=? AND "
                                   "primary_unit_id=? AND secondary_unit_id=? AND source=? AND "
                                   "ABS(conversion_rate-?)<=0.0000001"),
                 {activate ? 1 : 0, itemId, primary, secondary, src, rate}))
            return false;
        // The first active package wins. With a box of 10 and then a carton of 100 both active,
        // the item gets the box and the rate 10.
        if (activate && activeSecondaryId == 0) {
            activeSecondaryId = secondary;
            activeRate = rate;
        }
        return true;
    }
};

} // namespace

// A failed query also gives 0, so the callers report the item as not synced yet in that case too.
int PharmacySync::itemIdBySku(const QString& sku) const
{
    QSqlQuery q(m_db);
    if (run(q, QStringLiteral("SELECT id FROM items WHERE sku=?"), {sku}) && q.next())
        return q.value(0).toInt();
    return 0;
}

int PharmacySync::warehouseIdByCode(const QString& code, int branchId, bool create)
{
    if (code.isEmpty() || branchId <= 0)
        return 0;
    QSqlQuery q(m_db);
    // The search is by code alone, so a code owned by another branch is noticed. If W1 belongs to
    // branch 2, a call for branch 3 gets 0 even with `create`, and no second W1 is added.
    if (!run(q, QStringLiteral("SELECT id,branch_id FROM warehouses WHERE code=?"), {code}))
        return 0;
    if (q.next())
        return q.value(1).toInt() == branchId ? q.value(0).toInt() : 0;
    // A new warehouse gets its code as its name, since nothing else is known about it here.
    if (!create || !run(q, QStringLiteral("INSERT INTO warehouses(branch_id,code,name) VALUES(?,?,?)"),
                        {branchId, code, code}))
        return 0;
    return q.lastInsertId().toInt();
}

// The record_key is not read: the handlers find the local row from the identity inside the
// payload.
bool PharmacySync::applyOne(const QVariantMap& record, QString* why)
{
    return applyWire(record.value(QStringLiteral("record_type")).toString(),
                     record.value(QStringLiteral("payload")).toMap(), why);
}

bool PharmacySync::applyWire(const QString& recordType, const QVariantMap& w, QString* why)
{
    if (recordType == QLatin1String("medicine_master"))
        return applyMaster(w, why);
    if (recordType == QLatin1String("medicine_detail"))
        return applyDetail(w, why);
    if (recordType == QLatin1String("medicine_batch") || recordType == QLatin1String("medicine_batch_movement"))
        return applyStock(recordType, w, why);
    // An unknown type is reported as a failure and not passed over, so the caller learns that the
    // record was not applied.
    return bad(why, QStringLiteral("unknown record type ") + recordType);
}

bool PharmacySync::applyMaster(const QVariantMap& w, QString* why)
{
    const auto kind = kinds().constFind(w.value(QStringLiteral("kind")).toString());
    if (kind == kinds().constEnd())
        return bad(why, QStringLiteral("unknown master kind"));
    // Two steps: ensure() gives the local id for the name, then save() writes the remaining fields
    // of the record to that id.
    Masters masters(m_db);
    const int id = masters.ensure(kind.value(), w.value(QStringLiteral("name")).toString());
    if (id == 0)
        return bad(why, QStringLiteral("cannot create master"));
    QVariantMap rec = w;
    // Replaces any id the payload brought along, because row ids differ from device to device.
    rec.insert(QStringLiteral("id"), id);
    QString err;
    if (masters.save(kind.value(), rec, &err) == 0)
        return bad(why, err.isEmpty() ? QStringLiteral("cannot save medicine master") : err);
    return true;
}

bool PharmacySync::applyDetail(const QVariantMap& w, QString* why)
{
    // Looked up before the transaction opens, so a detail that arrives ahead of its product is
    // refused with nothing to undo.
    const int item = itemIdBySku(w.value(QStringLiteral("item_sku")).toString());
    if (item == 0)
        return bad(why, QStringLiteral("item not synced yet"));
    // Masters, units, the detail, its mapping, its packages and the item row change together or
    // not at all. Without this, a refusal near the end would leave a medicine with half its unit
    // setup.
    TransactionGuard tx(m_db, QStringLiteral("ph_detail"));
    if (!tx.isActive())
        return bad(why, tx.error());
    // Refusals up to the commit go through here. The text is built before the call, so an error
    // read from `q` is that of the failed statement and not of the rollback.
    auto detailFail = [&tx, why](const QString& text) {
        tx.rollback();
        return bad(why, text);
    };

    Masters masters(m_db);
    QHash<QString, int> ids;
    for (const QString& kind : kKindOrder)
        ids.insert(kind, masters.ensure(kinds().value(kind), w.value(kind).toString()));
    for (const QString& kind : kKindOrder) {
        // A blank name is a medicine without that master and passes. A name that was given but has
        // no id means ensure() failed, and saving would lose the link.
        if (!w.value(kind).toString().trimmed().isEmpty() && ids.value(kind) <= 0)
            return detailFail(QStringLiteral("Cannot create or find medicine master: ") + kind);
    }

    QSqlQuery q(m_db);
    // Missing and null values take the default, but text that is no number becomes 0:
    // units_per_strip "abc" gives 0 and is refused below, while null gives 1.
    const auto num = [&w](const char* key, double def) {
        const QVariant v = w.value(QLatin1String(key));
        return v.isValid() && !v.isNull() ? v.toDouble() : def;
    };
    // Pack sizes and the price are figures of a real medicine or the record is refused.
    for (const char* key : {"strips_per_box", "units_per_strip"}) {
        const double v = num(key, 1);
        // isfinite() is needed beside the bounds because NaN compares false with both of them and
        // would pass.
        if (!std::isfinite(v) || v <= 0 || v > Money::kMaxConversionRate)
            return detailFail(QStringLiteral("Medicine detail has an invalid %1").arg(QLatin1String(key)));
    }
    // A price of 0 is allowed and is also what a missing mrp becomes; -1 is refused.
    if (const double mrp = num("mrp", 0); !std::isfinite(mrp) || mrp < 0 || mrp > Money::kMaxQuantity)
        return detailFail(QStringLiteral("Medicine detail has an invalid MRP"));
    // The record is the full state and not a patch: a field it lacks overwrites the stored one
    // with NULL or with the default bound here. The uuid is missing from the update list, so an
    // existing detail keeps its own and newUuid() counts only for a new row. ON CONFLICT needs a
    // unique index on item_id.
    if (!run(q,
             QStringLiteral("INSERT INTO medicine_details(uuid,item_id,generic_id,manufacturer_id,dosage_form_id,"
                            "category_id,drug_group_id,brand_name,strength,pack_size_label,strips_per_box,"
                            "units_per_strip,prescription_required,is_antibiotic,is_controlled,storage_condition,mrp) "
                            "VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) ON CONFLICT(item_id) DO UPDATE SET "
                            "generic_id=excluded.generic_id,manufacturer_id=excluded.manufacturer_id,"
                            "dosage_form_id=excluded.dosage_form_id,category_id=excluded.category_id,"
                            "drug_group_id=excluded.drug_group_id,brand_name=excluded.brand_name,"
                            "strength=excluded.strength,pack_size_label=excluded.pack_size_label,"
                            "strips_per_box=excluded.strips_per_box,units_per_strip=excluded.units_per_strip,"
                            "prescription_required=excluded.prescription_required,"
                            "is_antibiotic=excluded.is_antibiotic,is_controlled=excluded.is_controlled,"
                            "storage_condition=excluded.storage_condition,mrp=excluded.mrp"),
             {newUuid(), item, ids.value(QStringLiteral("generic")), ids.value(QStringLiteral("manufacturer")),
              ids.value(QStringLiteral("dosage_form")), ids.value(QStringLiteral("category")),
              ids.value(QStringLiteral("drug_group")), w.value(QStringLiteral("brand_name")),
              w.value(QStringLiteral("strength")), w.value(QStringLiteral("pack_size_label")), num("strips_per_box", 1),
              num("units_per_strip", 1), num("prescription_required", 0), num("is_antibiotic", 0),
              num("is_controlled", 0), w.value(QStringLiteral("storage_condition"), QStringLiteral("Normal")),
              num("mrp", 0)}))
        return detailFail(q.lastError().text());
    if (!run(q, QStringLiteral("UPDATE items SET is_medicine=1,item_type='Medicine' WHERE id=?"), {item}))
        return detailFail(q.lastError().text());

    // A record with neither key says nothing about units, and the item's units, mapping and
    // packages stay as they are. A key that is present with a blank name still enters.
    if (w.contains(QStringLiteral("primary_unit_name")) || w.contains(QStringLiteral("unit_mapping_status"))) {
        QString unitErr;
        // Stores the unit id in `out` and gives back an empty text when all is well. A blank name
        // is well too and leaves the id at 0; only a name without an id is an error.
        const auto unit = [&](const char* key, const QString& prefix, int* out) {
            const QString name = w.value(QLatin1String(key)).toString().trimmed();
            *out = ensureUnitId(m_db, name, &unitErr);
            return name.isEmpty() || *out >= 1 ? QString() : prefix + unitErr;
        };
        int primary = 0;
        int suggestedPrimary = 0;
        int secondary = 0;
        int suggestedSecondary = 0;
        // The braced list is evaluated in order and in full before the loop looks at the first
        // result, so all four ids are set by then. If one failed, the rollback also removes units
        // the others added.
        for (const QString& e :
             {unit("primary_unit_name", QStringLiteral("Cannot create or find primary unit: "), &primary),
              unit("suggested_primary_unit_name", QStringLiteral("Cannot create or find suggested primary unit: "),
                   &suggestedPrimary),
              unit("secondary_unit_name", QStringLiteral("Cannot create or find secondary unit: "), &secondary),
              unit("suggested_secondary_unit_name", QStringLiteral("Cannot create or find suggested secondary unit: "),
                   &suggestedSecondary)}) {
            if (!e.isEmpty())
                return detailFail(e);
        }
        // Without a suggestion of its own, the mapping suggests the actual unit.
        if (suggestedPrimary < 1)
            suggestedPrimary = primary;
        if (suggestedSecondary < 1)
            suggestedSecondary = secondary;

        if (!run(q, QStringLiteral("SELECT unit_id,stock,EXISTS(SELECT 1 FROM stock_movements WHERE item_id=?),"
                                   "EXISTS(SELECT 1 FROM medicine_batch_movements WHERE item_id=?) FROM items WHERE id=?"),
                 {item, item, item})
            || !q.next())
            return detailFail(q.lastError().text());
        const int currentUnit = q.value(0).toInt();
        // Stock of 0 is not enough. A product that was bought and sold out has stock 0, but its
        // movements hold quantities in the old unit, and a new base unit would change what they
        // mean.
        const bool untouched = q.value(1).toDouble() == 0 && !q.value(2).toBool() && !q.value(3).toBool();

        UnitSetup setup;
        setup.db = m_db;
        setup.itemId = item;
        // The base unit may change when none is set, when it is already the wanted one, or when
        // nothing was ever counted in it. For an item with 30 tablets in stock and a record that
        // says Strip, this is false: the item stays in tablets and the strip is kept as a
        // suggestion.
        setup.canChangePrimary = primary > 0 && (currentUnit <= 0 || currentUnit == primary || untouched);
        setup.activePrimaryId = setup.canChangePrimary ? primary : currentUnit;
        QString status = w.value(QStringLiteral("unit_mapping_status")).toString();
        if (!kValidStatuses.contains(status))
            status = primary > 0 ? QStringLiteral("Suggested") : QStringLiteral("Unknown");
        // A primary unit the item did not take over is only a proposal, whatever the sender had
        // verified. The lowered status also reaches the single-conversion step further down, where
        // registerPackage() then stores nothing.
        if (!setup.canChangePrimary && primary != currentUnit)
            status = QStringLiteral("Suggested");
        setup.mappingSource = w.value(QStringLiteral("unit_mapping_source")).toString().trimmed();
        if (setup.mappingSource.isEmpty())
            setup.mappingSource = kDefaultSource;

        // Written even when the item keeps its unit, so the proposal is not lost. The same status
        // goes into both status columns.
        if (!run(q,
                 QStringLiteral("INSERT INTO medicine_unit_mappings(item_id,suggested_primary_unit_id,"
                                "suggested_secondary_unit_id,status,source,verification_status) VALUES(?,?,?,?,?,?) "
                                "ON CONFLICT(item_id) DO UPDATE SET suggested_primary_unit_id=excluded.suggested_primary_unit_id,"
                                "suggested_secondary_unit_id=excluded.suggested_secondary_unit_id,status=excluded.status,"
                                "source=excluded.source,verification_status=excluded.verification_status,"
                                "updated_at=datetime('now','localtime')"),
                 {item, suggestedPrimary, suggestedSecondary, status, setup.mappingSource, status}))
            return detailFail(q.lastError().text());
        // All packages go off first and the loop switches on those the record marks active.
        // Otherwise a package the sender no longer lists would stay active beside the new one.
        if (setup.canChangePrimary
            && !run(q, QStringLiteral("UPDATE medicine_unit_package_options SET is_active=0 WHERE item_id=?"), {item}))
            return detailFail(q.lastError().text());
        for (const QVariant& entry : w.value(QStringLiteral("unit_packages")).toList()) {
            const QVariantMap pkg = entry.toMap();
            int packageUnit = 0;
            const QString e = [&] {
                const QString name = pkg.value(QStringLiteral("secondary_unit_name")).toString().trimmed();
                packageUnit = ensureUnitId(m_db, name, &unitErr);
                return name.isEmpty() || packageUnit >= 1 ? QString()
                                                          : QStringLiteral("Cannot create or find package unit: ") + unitErr;
            }();
            if (!e.isEmpty())
                return detailFail(e);
            // Rates count from the record's primary unit, not from the one the item keeps; when
            // the two differ, registerPackage() does not switch the package on. A blank unit name
            // arrives as 0 and is skipped there.
            if (!setup.registerPackage(primary, packageUnit, pkg.value(QStringLiteral("conversion_rate")).toDouble(),
                                       pkg.value(QStringLiteral("source")).toString(),
                                       pkg.value(QStringLiteral("verification_status")).toString(),
                                       pkg.value(QStringLiteral("is_active")).toInt() != 0))
                return detailFail(QStringLiteral("Cannot save synchronized medicine package conversion (the rate "
                                                 "must be above 0 and at most %1).")
                                      .arg(Money::kMaxConversionRate, 0, 'g', 10));
        }
        // Used when no listed package became active, as with a record that gives only a primary
        // unit, a secondary unit and one rate. It is switched on only if the status is still
        // verified after the lowering above.
        if (setup.activeSecondaryId == 0 && secondary >= 1
            && !setup.registerPackage(primary, secondary, w.value(QStringLiteral("primary_conversion_rate")).toDouble(),
                                      setup.mappingSource, status, isVerified(status)))
            return detailFail(QStringLiteral("Cannot save synchronized medicine conversion (the rate must be above 0 "
                                             "and at most %1).")
                                  .arg(Money::kMaxConversionRate, 0, 'g', 10));
        // An item that must keep its base unit also keeps its secondary unit and rate. If the unit
        // may change but no package is active, the secondary unit, the rate and the option are all
        // set to 0.
        if (primary > 0 && setup.canChangePrimary) {
            QVariant optionId = 0;
            if (setup.activeSecondaryId != 0) {
                // registerPackage() has just made sure that this conversion exists; the lowest id
                // is taken if several rates lie within the tolerance. MIN() gives one row holding
                // NULL when nothing matches, so next() alone would not notice.
                if (!run(q, QStringLiteral("SELECT MIN(id) FROM unit_conversion_options WHERE base_unit_id=? AND "
                                           "secondary_unit_id=? AND ABS(rate-?)<=0.0000001"),
                         {setup.activePrimaryId, setup.activeSecondaryId, setup.activeRate})
                    || !q.next() || q.value(0).isNull())
                    return detailFail(q.lastError().text());
                optionId = q.value(0);
            }
            if (!run(q, QStringLiteral("UPDATE items SET unit_id=?,secondary_unit_id=?,conversion_rate=?,"
                                       "unit_conversion_id=?,updated_at=datetime('now','localtime') WHERE id=?"),
                     {setup.activePrimaryId, setup.activeSecondaryId, setup.activeRate, optionId, item}))
                return detailFail(q.lastError().text());
        }
    }
    if (!tx.commit())
        return bad(why, tx.error());
    return true;
}

bool PharmacySync::applyStock(const QString& recordType, const QVariantMap& w, QString* why)
{
    if (!m_applyEngine) {
        m_applyEngine = std::make_unique<StockEngine>(m_db);
        // The document a pulled movement belongs to brings its own item-level movements by
        // the shop's sync (a manual batch action's, its device's log row): one written here
        // as well would count the stock twice, and go out to every other device.
        m_applyEngine->setLegacyMovementLog(false);
    }
    StockEngine& engine = *m_applyEngine;
    const bool movement = recordType == QLatin1String("medicine_batch_movement");
    // A movement carries its batch inside, while a batch record is the batch itself; from here
    // both take the same path.
    QVariantMap batch = movement ? w.value(QStringLiteral("batch")).toMap() : w;
    // The batch goes first, so that the movement finds it locally, and a batch that fails stops
    // the movement. A movement with an empty snapshot skips this step.
    if (!batch.isEmpty()) {
        const int item = itemIdBySku(batch.value(QStringLiteral("item_sku")).toString());
        if (item == 0)
            return bad(why, QStringLiteral("item not synced yet"));
        // toWire() took the sender's item_id out; this device's id for the SKU goes in its place.
        batch.insert(QStringLiteral("item_id"), item);
        if (!engine.applyRemoteBatch(batch, nullptr))
            return bad(why, engine.lastError());
    }
    if (!movement)
        return true;
    const QString branchUuid = w.value(QStringLiteral("branch_uuid")).toString().trimmed();
    QSqlQuery q(m_db);
    int branchId = 0;
    // The same test for an active, not deleted branch that toWire() makes when sending. A failed
    // query leaves branchId at 0 and reads as an unknown branch.
    if (!branchUuid.isEmpty()
        && run(q, QStringLiteral("SELECT id FROM branches WHERE branch_uuid=? AND status='Active' AND "
                                 "(deleted_at IS NULL OR deleted_at='')"),
               {branchUuid})
        && q.next())
        branchId = q.value(0).toInt();
    if (branchId <= 0)
        return bad(why, QStringLiteral("movement references an unknown branch"));
    // A warehouse is made on its own branch's device and arrives by sync; a code nobody
    // knows here is parked until it does, never made up from the record.
    const int wh = warehouseIdByCode(w.value(QStringLiteral("warehouse_code")).toString(), branchId, false);
    // 0 also stands for a code that belongs to another branch here, so stock is not booked to a
    // warehouse outside the movement's branch.
    if (wh == 0)
        return bad(why, QStringLiteral("movement references an unknown warehouse"));
    // Works on a copy and gives it this device's warehouse and branch ids, the ones toWire()
    // removed on the sending side.
    QVariantMap local = w;
    local.insert(QStringLiteral("warehouse_id"), wh);
    local.insert(QStringLiteral("branch_id"), branchId);
    if (!engine.applyRemoteMovement(local))
        return bad(why, engine.lastError());
    return true;
}

} // namespace Pharmacy
