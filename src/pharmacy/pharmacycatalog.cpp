// The medicine master lists and the medicine records beside their `items` rows.

#include "pharmacy/pharmacycatalog.h"

#include "pharmacy/pharmacysearchnames.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/parties/recordnumbers.h"
#include "data/stock/sellablestock.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacysql.h"
#include "pharmacy/pharmacysettings.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <cmath>

namespace Pharmacy {

namespace {


using PharmacySql::run;

// `err` may be null: callers who need only the result pass nullptr, as Masters::ensure does, and
// the reason is then dropped.
void setErr(QString* err, const QString& text)
{
    if (err)
        *err = text;
}

// The column of `medicine_details` that points at the given master list. It pairs with
// Masters::table(): a new Master value needs a case in both. Its callers test table() for an empty
// name first, so the empty string returned for an unknown value does not end up in an SQL
// statement.
QString usageColumn(Master m)
{
    switch (m) {
    case Generic:
        return QStringLiteral("generic_id");
    case Manufacturer:
        return QStringLiteral("manufacturer_id");
    case DosageForm:
        return QStringLiteral("dosage_form_id");
    case Category:
        return QStringLiteral("category_id");
    case DrugGroup:
        return QStringLiteral("drug_group_id");
    }
    return {};
}

// Decides which of the optional fields Masters::save may write for a list. A manufacturer takes
// all five, a dosage form its short name and description, the other lists the description alone. A
// field the list does not have is skipped without an error, so one form can send the same record
// shape for any list.
bool hasColumn(Master m, const QString& column)
{
    if (m == Manufacturer)
        return true;
    if (m == DosageForm)
        return column == QLatin1String("short_name") || column == QLatin1String("description");
    return column == QLatin1String("description");
}

// A key missing from the record reads as false. MedicineCatalog::save writes these flags on
// updates too, so a record that leaves out "is_controlled" clears that flag on an existing
// medicine.
bool flag(const QVariantMap& rec, const char* key)
{
    return rec.value(QLatin1String(key)).toBool();
}

} // namespace

// ---- Masters ------------------------------------------------------------------------------------

Masters::Masters(QSqlDatabase db)
    : m_db(std::move(db))
{
}

// The name is placed into the SQL text, since a table name cannot be bound as a value. The methods
// below take an empty result as "no such list" and stop before building a statement.
QString Masters::table(Master m)
{
    switch (m) {
    case Generic:
        return QStringLiteral("medicine_generics");
    case Manufacturer:
        return QStringLiteral("medicine_manufacturers");
    case DosageForm:
        return QStringLiteral("medicine_dosage_forms");
    case Category:
        return QStringLiteral("medicine_categories");
    case DrugGroup:
        return QStringLiteral("medicine_drug_groups");
    }
    return {};
}

QList<QVariantMap> Masters::list(Master m, const QString& search, int page, int pageSize, int* total) const
{
    const QString t = table(m);
    if (t.isEmpty())
        return {};
    // A blank search becomes "%%", which matches every name, so the unfiltered list needs no query
    // of its own.
    const QString pattern = QLatin1Char('%') + search.trimmed() + QLatin1Char('%');
    QSqlQuery q(m_db);
    // `total` is written only when the count succeeds; otherwise it keeps the caller's value. It
    // counts all matches rather than those of the page, so the caller can work out the number of
    // pages.
    if (total && run(q, QStringLiteral("SELECT COUNT(*) FROM %1 WHERE name LIKE ?").arg(t), {pattern}) && q.next())
        *total = q.value(0).toInt();
    // Out-of-range paging is pulled back into range instead of refused. Page 3 with size 20 gives
    // LIMIT 20 OFFSET 40; page 0 or -1 reads the first page, and a size of 0 reads one row.
    const int limit = std::max(1, pageSize);
    const int offset = std::max(0, page - 1) * limit;
    QList<QVariantMap> rows;
    if (!run(q,
             QStringLiteral("SELECT x.*, (SELECT COUNT(*) FROM medicine_details d WHERE d.%2=x.id) AS used_by FROM %1 x "
                            "WHERE x.name LIKE ? ORDER BY x.name COLLATE NOCASE LIMIT ? OFFSET ?")
                 .arg(t, usageColumn(m)),
             {pattern, limit, offset}))
        return {};
    while (q.next())
        rows << PharmacySql::rowMap(q);
    return rows;
}

// Checks the name, gathers the columns the record really carries, then updates or inserts
// depending on `id`. `cols` and `values` grow in step, so the n-th placeholder belongs to the n-th
// value; anything added to one must be added to the other at the same place.
int Masters::save(Master m, const QVariantMap& record, QString* err)
{
    const QString t = table(m);
    if (t.isEmpty()) {
        setErr(err, QStringLiteral("Unknown master list"));
        return 0;
    }
    const QString name = record.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty()) {
        setErr(err, QStringLiteral("Name is required"));
        return 0;
    }
    const int id = record.value(QStringLiteral("id")).toInt();
    QSqlQuery q(m_db);
    // The entry's own row is left out of the comparison, so it can be saved under its unchanged
    // name or with only the letter case altered. Another entry that differs merely in ASCII letter
    // case counts as a duplicate.
    if (run(q, QStringLiteral("SELECT id FROM %1 WHERE name=? COLLATE NOCASE AND id<>?").arg(t), {name, id})
        && q.next()) {
        setErr(err, QStringLiteral("'%1' already exists").arg(name));
        return 0;
    }
    QStringList cols = {QStringLiteral("name")};
    QVariantList values = {name};
    for (const char* optional : {"short_name", "country", "phone", "address", "description"}) {
        const QString col = QLatin1String(optional);
        // The test is whether the key is present, not whether it has a value: an empty phone in
        // the record clears the column, while an absent one leaves the stored phone alone on an
        // update.
        if (record.contains(col) && hasColumn(m, col)) {
            cols << col;
            values << record.value(col);
        }
    }
    if (id != 0) {
        QStringList sets;
        for (const QString& c : std::as_const(cols))
            sets << c + QStringLiteral("=?");
        // The id goes last because its placeholder stands in the WHERE clause, after all those of
        // SET. With a name and a phone the text is "name=?,phone=?" and the values are name,
        // phone, id.
        values << id;
        if (!run(q,
                 QStringLiteral("UPDATE %1 SET %2, updated_at=datetime('now','localtime') WHERE id=?")
                     .arg(t, sets.join(QLatin1Char(','))),
                 values)) {
            setErr(err, q.lastError().text());
            return 0;
        }
        return id;
    }
    // The uuid is given on insert only; the UPDATE branch has already returned, so an entry keeps
    // the same uuid through later changes.
    cols << QStringLiteral("uuid");
    values << newUuid();
    QStringList marks;
    for (int i = 0; i < cols.size(); ++i)
        marks << QStringLiteral("?");
    if (!run(q,
             QStringLiteral("INSERT INTO %1(%2) VALUES(%3)")
                 .arg(t, cols.join(QLatin1Char(',')), marks.join(QLatin1Char(','))),
             values)) {
        setErr(err, q.lastError().text());
        return 0;
    }
    return q.lastInsertId().toInt();
}

// The use count comes before the delete so that no medicine is left pointing at an entry that is
// gone. Inactive medicines count as well, since their details rows still hold the id.
bool Masters::remove(Master m, int id, QString* err)
{
    const QString t = table(m);
    if (t.isEmpty()) {
        setErr(err, QStringLiteral("Unknown master list"));
        return false;
    }
    QSqlQuery q(m_db);
    if (run(q, QStringLiteral("SELECT COUNT(*) FROM medicine_details WHERE %1=?").arg(usageColumn(m)), {id})
        && q.next() && q.value(0).toInt() > 0) {
        setErr(err, QStringLiteral("Used by %1 medicine(s). Deactivate it instead of deleting").arg(q.value(0).toInt()));
        return false;
    }
    if (!run(q, QStringLiteral("DELETE FROM %1 WHERE id=?").arg(t), {id})) {
        setErr(err, q.lastError().text());
        return false;
    }
    return true;
}

// Changes the flag alone, with no check for use: medicines keep pointing at an inactive entry, and
// list() and ensure() still find it.
bool Masters::setActive(Master m, int id, bool active)
{
    const QString t = table(m);
    if (t.isEmpty())
        return false;
    QSqlQuery q(m_db);
    return run(q, QStringLiteral("UPDATE %1 SET is_active=?, updated_at=datetime('now','localtime') WHERE id=?").arg(t),
               {active ? 1 : 0, id});
}

// Looks the name up with the same comparison that save() uses for duplicates, so an existing
// "Tablet" is returned for " tablet " instead of being refused as a second one.
int Masters::ensure(Master m, const QString& name)
{
    const QString trimmed = name.trimmed();
    const QString t = table(m);
    if (trimmed.isEmpty() || t.isEmpty())
        return 0;
    QSqlQuery q(m_db);
    if (run(q, QStringLiteral("SELECT id FROM %1 WHERE name=? COLLATE NOCASE").arg(t), {trimmed}) && q.next())
        return q.value(0).toInt();
    // Only the name is passed on, so the optional columns take whatever the table gives them by
    // default.
    return save(m, {{QStringLiteral("name"), trimmed}}, nullptr);
}

// ---- Medicine records ----------------------------------------------------------------------------

MedicineCatalog::MedicineCatalog(QSqlDatabase db)
    : m_db(std::move(db))
{
}

// Runs in two stages. The checks come first and leave through `refuse`, with nothing written. From
// the savepoint on, the brand, the `items` row, the details row and the branch assignment stand or
// fall together, so every failure there must leave through `rollback`; a plain `refuse` would keep
// the savepoint open and the partial rows in place. Apart from the unit fields, a value missing
// from the record is generally written as its default, so an update should carry the whole
// medicine.
int MedicineCatalog::save(const QVariantMap& r, QString* err)
{
    auto refuse = [err](const QString& text) {
        setErr(err, text);
        return 0;
    };
    const QString name = r.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty())
        return refuse(QStringLiteral("Medicine name is required"));
    const double salePrice = r.value(QStringLiteral("sale_price")).toDouble();
    const double mrp = r.value(QStringLiteral("mrp")).toDouble();
    // The default of 1 applies only when the key is absent. A present 0, or text that is not a
    // number, becomes 0 and is refused below.
    const double stripsPerBox = r.value(QStringLiteral("strips_per_box"), 1).toDouble();
    const double unitsPerStrip = r.value(QStringLiteral("units_per_strip"), 1).toDouble();
    // Written as "not greater than zero" so that NaN is refused too; a test for "<= 0" would let
    // it through.
    if (!(stripsPerBox > 0) || !(unitsPerStrip > 0))
        return refuse(QStringLiteral("Pack conversion (strips per box / units per strip) must be positive"));
    const double purchasePrice = r.value(QStringLiteral("purchase_price")).toDouble();
    if (purchasePrice < 0 || salePrice < 0 || mrp < 0)
        return refuse(QStringLiteral("Prices cannot be negative"));
    const Config cfg = loadConfig(m_db);
    // An MRP of 0 means none is set and skips the check. The small margin absorbs floating-point
    // rounding: with an MRP of 50, a price of 50.00005 passes and 50.01 is refused.
    if (cfg.mrpEnforcement && mrp > 0 && salePrice > mrp + 0.0001)
        return refuse(QStringLiteral("Sale price cannot exceed MRP"));
    int itemId = r.value(QStringLiteral("item_id")).toInt();
    // Fixed here because `itemId` is filled in after the insert; later steps could no longer tell
    // a new medicine from a changed one by looking at it.
    const bool creating = itemId == 0;
    // A new medicine belongs to the branch it is made in, as a product made on the product
    // form does: it is bought and sold there.
    const BranchContext& branches = BranchContext::instance();
    // The branch assignment and the sync queue go through DatabaseManager and are not handed
    // `m_db`. They are used only when this catalogue works on the manager's own connection, so
    // that they concern the same database as the rows written here.
    const bool onShopConnection = m_db.connectionName() == DatabaseManager::instance().database().connectionName();
    // Stays 0, meaning no assignment, for a change to an existing medicine, in the All Branches
    // view, without a current branch, or when the user has no access to that branch.
    const int homeBranch = creating && onShopConnection && !branches.isAllBranches() && branches.branchId() > 0
                                   && branches.canAccessBranch(branches.branchId())
                               ? branches.branchId()
                               : 0;
    const QString barcode = r.value(QStringLiteral("barcode")).toString().trimmed();
    QSqlQuery q(m_db);
    // Blank barcodes are not compared, so any number of products may go without one. The search
    // covers all of `items`, not just medicines, and leaves out the medicine being saved.
    if (!barcode.isEmpty() && run(q, QStringLiteral("SELECT id FROM items WHERE barcode=? AND id<>?"), {barcode, itemId})
        && q.next())
        return refuse(QStringLiteral("Barcode already used by another product"));
    const QString strength = r.value(QStringLiteral("strength")).toString().trimmed();
    const int dosageFormId = r.value(QStringLiteral("dosage_form_id")).toInt();
    const int manufacturerId = r.value(QStringLiteral("manufacturer_id")).toInt();
    // The same name may exist in several strengths, forms or makes: Paracetamol 250 mg and 500 mg
    // tablets of one manufacturer can stand side by side, but a second 500 mg one is refused. A
    // missing strength is compared as an empty string, and a form or manufacturer left out as 0.
    if (run(q,
            QStringLiteral("SELECT i.id FROM items i JOIN medicine_details md ON md.item_id=i.id WHERE i.name=? COLLATE "
                           "NOCASE AND COALESCE(md.strength,'')=? AND md.dosage_form_id=? AND md.manufacturer_id=? AND "
                           "i.id<>?"),
            {name, strength, dosageFormId, manufacturerId, itemId})
        && q.next())
        return refuse(QStringLiteral("This medicine (name + strength + form + manufacturer) already exists"));

    // A savepoint works both on its own and inside a transaction the caller has already opened,
    // where a failure takes back this medicine without undoing the caller's earlier work.
    if (!q.exec(QStringLiteral("SAVEPOINT ph_med")))
        return refuse(QStringLiteral("Cannot start save"));
    // ROLLBACK TO undoes the changes but leaves the savepoint itself open; the RELEASE after it
    // closes it.
    auto rollback = [this, &refuse](const QString& text) {
        QSqlQuery undo(m_db);
        undo.exec(QStringLiteral("ROLLBACK TO ph_med"));
        undo.exec(QStringLiteral("RELEASE ph_med"));
        return refuse(text);
    };

    // A given id wins; otherwise the brand is found by name, `item_brand_name` before
    // `brand_name`, and added when missing. This happens inside the savepoint, so a brand added
    // for a medicine that then fails to save disappears with it. With no name at all the product
    // has no brand.
    int brandId = r.value(QStringLiteral("brand_id")).toInt();
    if (brandId <= 0) {
        QString brandName = r.value(QStringLiteral("item_brand_name")).toString().trimmed();
        if (brandName.isEmpty())
            brandName = r.value(QStringLiteral("brand_name")).toString().trimmed();
        if (!brandName.isEmpty()) {
            if (run(q, QStringLiteral("SELECT id FROM brands WHERE name=? COLLATE NOCASE LIMIT 1"), {brandName})
                && q.next())
                brandId = q.value(0).toInt();
            else if (run(q, QStringLiteral("INSERT INTO brands(name) VALUES(?)"), {brandName}))
                brandId = q.lastInsertId().toInt();
        }
    }

    // An update whose record does not mention the units must not wipe them, so the stored values
    // are read first as fallbacks. For a new medicine they stay 0.
    QVariant curUnit = 0;
    QVariant curSecondary = 0;
    QVariant curRate = 0;
    QVariant curConversion = 0;
    if (itemId > 0
        && run(q, QStringLiteral("SELECT unit_id,secondary_unit_id,conversion_rate,unit_conversion_id FROM items WHERE id=?"),
               {itemId})
        && q.next()) {
        curUnit = q.value(0);
        curSecondary = q.value(1);
        curRate = q.value(2);
        curConversion = q.value(3);
    }
    // The unit is settled in steps: the one given; else, on an update that leaves out the key, the
    // stored one; else the lowest-id unit with one of the usual names. An explicit `unit_id` of 0
    // therefore skips the stored unit and gets the default. A mapping status of "Unknown" blocks
    // that last step, so an undecided unit is not replaced by a guess.
    int unitId = r.value(QStringLiteral("unit_id")).toInt();
    if (unitId <= 0 && itemId > 0 && !r.contains(QStringLiteral("unit_id")))
        unitId = curUnit.toInt();
    if (unitId <= 0 && r.value(QStringLiteral("unit_mapping_status")).toString() != QLatin1String("Unknown")
        && run(q, QStringLiteral("SELECT id FROM units WHERE name COLLATE NOCASE IN ('Tablet','Piece','Pcs','Unit') "
                                 "ORDER BY id LIMIT 1"))
        && q.next())
        unitId = q.value(0).toInt();
    // The stored value is used only when the key is absent; a present 0 overwrites it and so
    // removes the secondary unit.
    const QVariant secondary = r.value(QStringLiteral("secondary_unit_id"), curSecondary);
    const QVariant rate = r.value(QStringLiteral("conversion_rate"), curRate);
    const QVariant conversion = r.value(QStringLiteral("unit_conversion_id"), curConversion);
    const int categoryId = r.value(QStringLiteral("category_id")).toInt();
    // The product's category and the medicine's category are kept apart. With `item_category_id` 7
    // and `category_id` 3, the `items` row gets 7 and the details row 3; without the first key
    // both get 3.
    const int itemCategory =
        r.contains(QStringLiteral("item_category_id")) ? r.value(QStringLiteral("item_category_id")).toInt() : categoryId;
    // Left out of the record, the purchase price is 0 like the other prices.
    const QVariantList common = {itemCategory,
                                 brandId,
                                 unitId,
                                 secondary,
                                 rate,
                                 conversion,
                                 purchasePrice,
                                 salePrice,
                                 r.value(QStringLiteral("wholesale_price"), 0),
                                 r.value(QStringLiteral("min_stock"), 0)};

    // The ten values of `common` are bound by position, so their order must match the column lists
    // of both the UPDATE and the INSERT. The update leaves the item code, SKU and active flag
    // alone, which keeps the product's identity and does not bring back a deactivated medicine. It
    // also marks the row as a medicine, so an ordinary product saved here becomes one.
    if (itemId != 0) {
        QVariantList binds = {name, barcode};
        binds << common << itemId;
        if (!run(q,
                 QStringLiteral("UPDATE items SET name=?,barcode=?,category_id=?,brand_id=?,unit_id=?,secondary_unit_id=?,"
                                "conversion_rate=?,unit_conversion_id=?,purchase_price=?,sale_price=?,wholesale_price=?,"
                                "min_stock=?,item_type='Medicine',is_medicine=1,updated_at=datetime('now','localtime') "
                                "WHERE id=?"),
                 binds))
            return rollback(q.lastError().text());
    } else {
        // The code is the product's identity on every device (and its SKU when none is
        // typed): drawn as the numbering rules draw what travels, "MED-", the branch's
        // numbering prefix, this machine's device code, "-" and a counter, whatever the
        // number of branches; a deleted medicine's code is not drawn again. A code given
        // keeps its form.
        QString code = r.value(QStringLiteral("item_code")).toString().trimmed();
        if (code.isEmpty())
            code = RecordNumbers::draw(m_db, QStringLiteral("items"), QStringLiteral("item_code"),
                                       QStringLiteral("MED-") + DatabaseManager::instance().branchNumberingPrefix()
                                           + DatabaseManager::numberingDeviceTag() + QLatin1Char('-'),
                                       6);
        // Without a code there is no insert; the rollback also takes back a brand added above.
        if (code.isEmpty())
            return rollback(DatabaseManager::numberSeriesFullMessage());
        QString sku = r.value(QStringLiteral("sku")).toString();
        if (sku.isEmpty())
            sku = code;
        QVariantList binds = {code, name, sku, barcode};
        binds << common;
        if (!run(q,
                 QStringLiteral("INSERT INTO items(item_code,name,sku,barcode,item_type,category_id,brand_id,unit_id,"
                                "secondary_unit_id,conversion_rate,unit_conversion_id,purchase_price,sale_price,"
                                "wholesale_price,min_stock,is_medicine,is_active) "
                                "VALUES(?,?,?,?,'Medicine',?,?,?,?,?,?,?,?,?,?,1,1)"),
                 binds))
            return rollback(q.lastError().text());
        // Read before `q` runs the next statement, because the details row and the branch
        // assignment need the new id.
        itemId = q.lastInsertId().toInt();
    }

    // This is the text kept with the medicine, separate from the `brands` row found earlier. When
    // it is empty the medicine's name is stored in its place, without creating a brand of that
    // name.
    const QString brandName = r.value(QStringLiteral("brand_name")).toString();
    // One statement serves new and existing medicines, and also a product that had no details row
    // yet. It depends on `item_id` being unique in `medicine_details`. The uuid is missing from
    // the update list on purpose: on a conflict the fresh one is discarded and the row keeps its
    // own. A new column has to be added to the insert list, the values and the update list alike.
    if (!run(q,
             QStringLiteral(
                 "INSERT INTO medicine_details(uuid,item_id,generic_id,manufacturer_id,dosage_form_id,category_id,"
                 "drug_group_id,brand_name,strength,pack_size_label,strips_per_box,units_per_strip,prescription_required,"
                 "is_antibiotic,is_controlled,storage_condition,mrp) VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) "
                 "ON CONFLICT(item_id) DO UPDATE SET generic_id=excluded.generic_id,"
                 "manufacturer_id=excluded.manufacturer_id,dosage_form_id=excluded.dosage_form_id,"
                 "category_id=excluded.category_id,drug_group_id=excluded.drug_group_id,brand_name=excluded.brand_name,"
                 "strength=excluded.strength,pack_size_label=excluded.pack_size_label,"
                 "strips_per_box=excluded.strips_per_box,units_per_strip=excluded.units_per_strip,"
                 "prescription_required=excluded.prescription_required,is_antibiotic=excluded.is_antibiotic,"
                 "is_controlled=excluded.is_controlled,storage_condition=excluded.storage_condition,mrp=excluded.mrp,"
                 "updated_at=datetime('now','localtime')"),
             {newUuid(), itemId, r.value(QStringLiteral("generic_id")).toInt(), manufacturerId, dosageFormId, categoryId,
              r.value(QStringLiteral("drug_group_id")).toInt(), brandName.isEmpty() ? name : brandName, strength,
              r.value(QStringLiteral("pack_size_label")).toString(), stripsPerBox, unitsPerStrip,
              flag(r, "prescription_required") ? 1 : 0, flag(r, "is_antibiotic") ? 1 : 0,
              flag(r, "is_controlled") ? 1 : 0,
              r.value(QStringLiteral("storage_condition"), QStringLiteral("Normal")).toString(), mrp}))
        return rollback(q.lastError().text());

    // Comes after both rows are written, since both calls take the item's id, and before the
    // RELEASE, so that a failed assignment can still undo the new medicine.
    if (onShopConnection) {
        DatabaseManager& data = DatabaseManager::instance();
        if (homeBranch > 0
            && !data.assignItemToBranch(itemId, homeBranch,
                                        {{QStringLiteral("purchase_price"), purchasePrice},
                                         {QStringLiteral("sale_price"), salePrice},
                                         {QStringLiteral("wholesale_price"), r.value(QStringLiteral("wholesale_price"), 0)}},
                                        0, false))
            return rollback(QStringLiteral("Could not assign the new medicine to its branch."));
        // The shop's other devices know a medicine by its product record; its pharmacy
        // details follow through the pharmacy's own records.
        data.queueItemSyncRecord(itemId, creating ? QStringLiteral("create") : QStringLiteral("update"), QString());
    }

    // When the caller has a transaction open, this only merges the changes into it, and they last
    // only if the caller commits. Otherwise it commits them.
    if (!q.exec(QStringLiteral("RELEASE ph_med")))
        return rollback(QStringLiteral("Cannot commit save"));
    return itemId;
}

// The inner join on `medicine_details` is what makes an ordinary product come back empty. The
// master lists, units and unit mapping are left joins, so a medicine without a generic or a
// secondary unit still loads, with those names null. The mapping status is returned under the key
// that save() reads when it picks a unit.
QVariantMap MedicineCatalog::load(int itemId) const
{
    QSqlQuery q(m_db);
    if (!run(q,
             QStringLiteral(
                 "SELECT i.*, md.generic_id,md.manufacturer_id,md.dosage_form_id,md.category_id,md.drug_group_id,"
                 "md.brand_name,md.strength,md.pack_size_label,md.strips_per_box,md.units_per_strip,"
                 "md.prescription_required,md.is_antibiotic,md.is_controlled,md.storage_condition,md.mrp,"
                 "g.name AS generic_name,mf.name AS manufacturer_name,df.name AS dosage_form_name,"
                 "um.status AS unit_mapping_status,um.source AS unit_mapping_source,pu.name AS primary_unit_name,"
                 "su.name AS secondary_unit_name FROM items i JOIN medicine_details md ON md.item_id=i.id "
                 "LEFT JOIN medicine_generics g ON g.id=md.generic_id "
                 "LEFT JOIN medicine_manufacturers mf ON mf.id=md.manufacturer_id "
                 "LEFT JOIN medicine_dosage_forms df ON df.id=md.dosage_form_id "
                 "LEFT JOIN medicine_unit_mappings um ON um.item_id=i.id LEFT JOIN units pu ON pu.id=i.unit_id "
                 "LEFT JOIN units su ON su.id=i.secondary_unit_id WHERE i.id=?"),
             {itemId})
        || !q.next())
        return {};
    return PharmacySql::rowMap(q);
}

// Stock counts only from active batches that have not expired; a batch expiring today still
// counts. Dates are compared as ISO text, which sorts in date order. With `warehouseId` 4 the sum
// is limited to that warehouse, while 0 makes the first half of the condition true for all of
// them. A medicine without such stock is still listed, with a quantity of 0.
QList<QVariantMap> MedicineCatalog::search(const QString& text, int warehouseId, int limit) const
{
    const QString needle = text.trimmed();
    if (needle.isEmpty())
        return {};
    // Sellable stock is the current branch's; without a branch (or in the All Branches
    // view) nothing counts as sellable here.
    const BranchContext& ctx = BranchContext::instance();
    const int branch = ctx.isAllBranches() ? 0 : ctx.branchId();
    const QString pattern = QLatin1Char('%') + needle + QLatin1Char('%');
    // Names are compared folded to one case, the non-ASCII letters too.
    SearchNames::refresh(m_db);
    // Only the product name is compared with the folded pattern, against names that the refresh
    // above has just brought up to date. Brand and generic use the plain pattern, where SQLite's
    // LIKE ignores case for ASCII letters only.
    const QString folded = QLatin1Char('%') + SearchNames::fold(needle) + QLatin1Char('%');
    // The matches are ranked and cut to the page first; the sellable stock (a sum over each
    // medicine's batches) is read for the page's rows alone, not for every match the sort
    // passed over.
    QSqlQuery q(m_db);
    // Values are bound by position across the joined pieces of text: the needle twice (rank, then
    // filter), the folded pattern, the plain one twice, the limit, today, the branch and the
    // warehouse twice. A placeholder added or moved in any piece shifts all that follow. The sort
    // is repeated at the end because the joins do not promise to keep the order of `page`; without
    // it, exact barcode matches could lose their place at the top.
    if (!run(q,
             QStringLiteral(
                 "WITH page AS (SELECT i.id AS item_id, CASE WHEN i.barcode=? THEN 0 ELSE 1 END AS barcode_rank, "
                 "i.name AS sort_name FROM items i JOIN medicine_details md ON md.item_id=i.id "
                 "LEFT JOIN medicine_generics g ON g.id=md.generic_id "
                 "LEFT JOIN medicine_search_names sn ON sn.item_id=i.id "
                 "WHERE i.is_active=1 AND (i.barcode=? OR ")
                 + SearchNames::foldedNameSql(QStringLiteral("i"), QStringLiteral("sn"))
                 + QStringLiteral(" LIKE ? OR md.brand_name LIKE ? OR g.name LIKE ?) "
                 "ORDER BY barcode_rank, i.name COLLATE NOCASE LIMIT ?) "
                 "SELECT i.id AS item_id,i.name,i.barcode,i.sale_price,i.min_stock,i.unit_id,"
                 "COALESCE(u.name,'') AS primary_unit_name,um.status AS unit_mapping_status,"
                 "um.source AS unit_mapping_source,md.brand_name,md.strength,md.mrp,md.strips_per_box,"
                 "md.units_per_strip,md.prescription_required,md.is_antibiotic,md.is_controlled,"
                 "g.name AS generic_name,mf.name AS manufacturer_name,df.name AS dosage_form,"
                 "COALESCE((SELECT SUM(")
                 + SellableStock::heldQty()
                 + QStringLiteral(") FROM batch_warehouse_stock s JOIN medicine_batches b ON "
                 "b.id=s.batch_id WHERE b.item_id=i.id AND b.status='Active' AND b.expiry_date>=? AND s.branch_id=? "
                 "AND (?=0 OR s.warehouse_id=?)),0) AS sellable_qty "
                 "FROM page JOIN items i ON i.id=page.item_id JOIN medicine_details md ON md.item_id=i.id "
                 "LEFT JOIN medicine_generics g ON g.id=md.generic_id "
                 "LEFT JOIN medicine_manufacturers mf ON mf.id=md.manufacturer_id "
                 "LEFT JOIN medicine_dosage_forms df ON df.id=md.dosage_form_id LEFT JOIN units u ON u.id=i.unit_id "
                 "LEFT JOIN medicine_unit_mappings um ON um.item_id=i.id "
                 "ORDER BY page.barcode_rank, page.sort_name COLLATE NOCASE"),
             {needle, needle, folded, pattern, pattern, std::max(1, limit), QDate::currentDate().toString(Qt::ISODate),
              branch, warehouseId, warehouseId}))
        return {};
    QList<QVariantMap> rows;
    while (q.next())
        rows << PharmacySql::rowMap(q);
    return rows;
}

// Deactivating keeps the medicine's rows: search() leaves it out, while load() still returns it.
bool MedicineCatalog::setActive(int itemId, bool active)
{
    QSqlQuery q(m_db);
    return run(q, QStringLiteral("UPDATE items SET is_active=?, updated_at=datetime('now','localtime') WHERE id=?"),
               {active ? 1 : 0, itemId});
}

} // namespace Pharmacy
