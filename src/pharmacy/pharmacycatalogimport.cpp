// Catalogue entries become medicines: masters, shop category, unit hints and the link back
// to the catalogue, one entry at a time.

#include "pharmacy/pharmacycatalogimport.h"

#include "core/figurelimits.h"
#include "data/transactionguard.h"
#include "pharmacy/medicineunitdetection.h"
#include "pharmacy/pharmacycatalog.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

namespace Pharmacy {

namespace {

QString catalogSku(const QString& cid)
{
    return QStringLiteral("CAT-") + cid;
}

// The unit hints stored for the catalogue entry by a detection run, or fresh ones from the
// dosage form when none are stored.
void putUnitHints(QSqlDatabase db, const QString& cid, const QString& dosageForm, QVariantMap* rec)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT primary_unit_id,secondary_unit_id,status,source FROM "
                             "medicine_catalog_unit_suggestions WHERE catalog_id=?"));
    q.addBindValue(cid);
    if (q.exec() && q.next()) {
        rec->insert(QStringLiteral("unit_id"), q.value(0).toInt());
        rec->insert(QStringLiteral("suggested_secondary_unit_id"), q.value(1).toInt());
        rec->insert(QStringLiteral("unit_mapping_status"), q.value(2).toString());
        rec->insert(QStringLiteral("unit_mapping_source"), q.value(3).toString());
        return;
    }
    const UnitSuggestion s = MedicineUnitDetection::suggest(db, dosageForm, nullptr);
    rec->insert(QStringLiteral("unit_id"), s.primaryUnitId);
    rec->insert(QStringLiteral("suggested_secondary_unit_id"), s.secondaryUnitId);
    rec->insert(QStringLiteral("unit_mapping_status"), s.status);
    rec->insert(QStringLiteral("unit_mapping_source"), catalogUnitSource());
}

// The shop category named after the dosage form (else the catalogue category, else
// "Medicine"), added when missing; 0 when it can be neither found nor added.
int shopCategory(QSqlDatabase db, const QString& dosageForm, const QString& category)
{
    const QString name = !dosageForm.isEmpty() ? dosageForm
                         : !category.isEmpty() ? category
                                               : QStringLiteral("Medicine");
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM categories WHERE name=? COLLATE NOCASE LIMIT 1"));
    q.addBindValue(name);
    if (q.exec() && q.next())
        return q.value(0).toInt();
    q.prepare(QStringLiteral("INSERT INTO categories(name) VALUES(?)"));
    q.addBindValue(name);
    return q.exec() ? q.lastInsertId().toInt() : 0;
}

// The longest name or text of a catalogue entry a medicine takes, as a product's name.
constexpr int kLongestCatalogText = 255;

// The entry's brand as a line of the import's report shows it: a name far too long to be
// one is cut, not copied whole into the report.
QString shownCatalogName(const QString& brand)
{
    return brand.size() > 60 ? brand.left(60) + QStringLiteral("…") : brand;
}

// Why an entry's texts are too long to become a medicine, or empty.
QString overlongCatalogText(const QVariantMap& entry)
{
    static const std::pair<const char*, const char*> fields[] = {
        {"brand_name", "Name"},          {"generic_name", "Generic name"}, {"strength", "Strength"},
        {"dosage_form", "Dosage form"},  {"manufacturer", "Manufacturer"}, {"category", "Category"},
        {"cid", "Catalogue id"},
    };
    for (const auto& [key, label] : fields) {
        if (entry.value(QLatin1String(key)).toString().trimmed().size() > kLongestCatalogText)
            return QStringLiteral("%1 is longer than %2 characters.").arg(QLatin1String(label)).arg(kLongestCatalogText);
    }
    return QString();
}

enum class EntryOutcome { Added, AlreadyThere, Failed };

EntryOutcome importEntry(QSqlDatabase db, Masters& masters, MedicineCatalog& medicines, const QVariantMap& entry,
                         const QString& cid, const QString& brand, QString* why)
{
    const QString category = entry.value(QStringLiteral("category")).toString();
    const QString useFor = entry.contains(QStringLiteral("use_for")) ? entry.value(QStringLiteral("use_for")).toString()
                                                                     : QStringLiteral("Human");
    const QString manufacturer = entry.value(QStringLiteral("manufacturer")).toString().trimmed();
    const QString dosageForm = entry.value(QStringLiteral("dosage_form")).toString().trimmed();
    const QString generic = entry.value(QStringLiteral("generic_name")).toString().trimmed();

    QVariantMap rec{{QStringLiteral("name"), brand},
                    {QStringLiteral("brand_name"), brand},
                    {QStringLiteral("item_brand_name"), manufacturer},
                    {QStringLiteral("sku"), catalogSku(cid)},
                    {QStringLiteral("strength"), entry.value(QStringLiteral("strength")).toString()}};
    rec.insert(QStringLiteral("generic_id"), generic.isEmpty() ? 0 : masters.ensure(Generic, generic));
    rec.insert(QStringLiteral("manufacturer_id"), manufacturer.isEmpty() ? 0 : masters.ensure(Manufacturer, manufacturer));
    rec.insert(QStringLiteral("dosage_form_id"), dosageForm.isEmpty() ? 0 : masters.ensure(DosageForm, dosageForm));
    // Veterinary medicines are filed apart from the human ones of the same category.
    const QString categoryName =
        useFor == QLatin1String("Veterinary") ? category + QStringLiteral(" (Veterinary)") : category;
    rec.insert(QStringLiteral("category_id"), category.isEmpty() ? 0 : masters.ensure(Category, categoryName));
    putUnitHints(db, cid, dosageForm, &rec);
    if (const int shopCategoryId = shopCategory(db, dosageForm, category); shopCategoryId > 0)
        rec.insert(QStringLiteral("item_category_id"), shopCategoryId);
    rec.insert(QStringLiteral("strips_per_box"), 1);
    rec.insert(QStringLiteral("units_per_strip"), 1);
    for (const char* price : {"purchase_price", "sale_price", "wholesale_price", "mrp", "min_stock"})
        rec.insert(QLatin1String(price), 0);

    QString saveErr;
    const int itemId = medicines.save(rec, &saveErr);
    if (itemId <= 0) {
        if (saveErr.contains(QStringLiteral("already exists")))
            return EntryOutcome::AlreadyThere;
        *why = brand + QStringLiteral(": ") + saveErr;
        return EntryOutcome::Failed;
    }
    const QString status = rec.value(QStringLiteral("unit_mapping_status"), QStringLiteral("Unknown")).toString();
    QSqlQuery q(db);
    q.prepare(QStringLiteral(
        "INSERT INTO medicine_unit_mappings(item_id,suggested_primary_unit_id,suggested_secondary_unit_id,status,"
        "source,verification_status) VALUES(?,?,?,?,?,?) ON CONFLICT(item_id) DO UPDATE SET "
        "suggested_primary_unit_id=excluded.suggested_primary_unit_id,"
        "suggested_secondary_unit_id=excluded.suggested_secondary_unit_id,status=excluded.status,"
        "source=excluded.source,verification_status=excluded.verification_status,"
        "updated_at=datetime('now','localtime')"));
    for (const QVariant& v : {QVariant(itemId), QVariant(rec.value(QStringLiteral("unit_id")).toInt()),
                              QVariant(rec.value(QStringLiteral("suggested_secondary_unit_id")).toInt()),
                              QVariant(status),
                              rec.value(QStringLiteral("unit_mapping_source"), catalogUnitSource()),
                              QVariant(status)})
        q.addBindValue(v);
    if (!q.exec()) {
        *why = brand + QStringLiteral(": unit suggestion could not be saved: ") + q.lastError().text();
        return EntryOutcome::Failed;
    }
    double price = 0.0;
    readCatalogPrice(entry.value(QStringLiteral("ref_price")), &price);
    q.prepare(QStringLiteral("UPDATE medicine_details SET catalog_id=?,catalog_price=?,use_for=? WHERE item_id=?"));
    q.addBindValue(cid);
    q.addBindValue(price > 0 ? QVariant(price) : QVariant(QMetaType::fromType<double>()));
    q.addBindValue(useFor);
    q.addBindValue(itemId);
    // Without its link the medicine would count as imported while the catalogue cannot find it.
    if (!q.exec() || q.numRowsAffected() != 1) {
        *why = brand + QStringLiteral(": catalogue link could not be saved: ") + q.lastError().text();
        return EntryOutcome::Failed;
    }
    return EntryOutcome::Added;
}

} // namespace

int importedItemId(QSqlDatabase db, const QString& cid)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT id FROM items WHERE sku=?"));
    q.addBindValue(catalogSku(cid));
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

double parseCatalogPrice(const QVariant& value)
{
    double price = 0.0;
    return readCatalogPrice(value, &price) ? price : 0.0;
}

bool readCatalogPrice(const QVariant& value, double* price)
{
    *price = 0.0;
    const int type = value.typeId();
    if ((type == QMetaType::Double || type == QMetaType::Float) && !std::isfinite(value.toDouble()))
        return false;
    const QString text = value.toString();
    // "1e300", "2.5E+3": a figure no price list writes, and its first digit is no price.
    static const QRegularExpression exponent(QStringLiteral("[0-9.]\\s*[eE]\\s*[-+]?[0-9]"));
    if (exponent.match(text).hasMatch())
        return false;
    // Digits grouped by commas ("1,250.00", "1,25,000") are one number; a minus sign is
    // never part of it.
    static const QRegularExpression number(QStringLiteral("[0-9]+(?:,[0-9]{2,3})*(?:\\.[0-9]+)?"));
    const QRegularExpressionMatch m = number.match(text);
    if (!m.hasMatch())
        return true;
    const double read = m.captured(0).remove(QLatin1Char(',')).toDouble();
    if (!std::isfinite(read) || read > FigureLimits::kLargestAmount)
        return false;
    *price = read;
    return true;
}

ImportResult importCatalogEntries(QSqlDatabase db, const QList<QVariantMap>& entries)
{
    ImportResult result;
    Masters masters(db);
    MedicineCatalog medicines(db);
    int line = 0;
    for (const QVariantMap& entry : entries) {
        ++line;
        const QString cid = entry.value(QStringLiteral("cid")).toString();
        const QString brand = entry.value(QStringLiteral("brand_name")).toString().trimmed();
        if (cid.isEmpty() || brand.isEmpty()) {
            result.failed << (brand.isEmpty() ? QStringLiteral("(no name)") : shownCatalogName(brand))
                                 + QStringLiteral(": invalid catalog row");
            continue;
        }
        if (const QString tooLong = overlongCatalogText(entry); !tooLong.isEmpty()) {
            result.failed << shownCatalogName(brand) + QStringLiteral(": ") + tooLong;
            continue;
        }
        // A price that is none is refused with the entry and the field it came in, never read
        // as another figure.
        if (double price = 0.0; !readCatalogPrice(entry.value(QStringLiteral("ref_price")), &price)) {
            result.failed << shownCatalogName(brand)
                                 + QStringLiteral(": line %1, column ref_price: \"%2\" is not a price.")
                                       .arg(line)
                                       .arg(entry.value(QStringLiteral("ref_price")).toString());
            continue;
        }
        if (importedItemId(db, cid) > 0) {
            ++result.alreadyThere;
            continue;
        }
        // One entry is one unit of work: an entry that fails half way would otherwise count
        // as imported on every later run while its unit hints and link stay missing.
        TransactionGuard tx(db, QStringLiteral("ph_import_entry"));
        if (!tx.isActive()) {
            result.failed << brand + QStringLiteral(": ") + tx.error();
            continue;
        }
        QString why;
        switch (importEntry(db, masters, medicines, entry, cid, brand, &why)) {
        case EntryOutcome::Added:
            if (tx.commit())
                ++result.added;
            else
                result.failed << brand + QStringLiteral(": ") + tx.error();
            break;
        case EntryOutcome::AlreadyThere:
            // The medicine was refused before anything of it was written; the masters and
            // the category found on the way are the shop's to keep.
            tx.commit();
            ++result.alreadyThere;
            break;
        case EntryOutcome::Failed:
            tx.rollback();
            result.failed << why;
            break;
        }
    }
    return result;
}

} // namespace Pharmacy
