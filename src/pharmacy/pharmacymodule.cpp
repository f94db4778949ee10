#include "pharmacy/pharmacymodule.h"

#include "data/modulehooks.h"
#include "data/postingreads.h"
#include "pharmacy/pharmacyschema.h"
#include "pharmacy/pharmacysync.h"

#include <QSqlQuery>

namespace Pharmacy {

namespace {

// Pharmacy 10, variants 20, expiry 30: the later modules' tables use the pharmacy's.
constexpr int kSchemaRank = 10;

QVariant medicinePartOf(const QSqlDatabase& db, int itemId)
{
    if (!tableExists(db, QStringLiteral("medicine_details")))
        return {};
    // Every product record asks: one kept look-up for a product that is no medicine.
    PostingReads::KeptStatement& probe =
        PostingReads::query(db, QStringLiteral("SELECT 1 FROM medicine_details WHERE item_id=?"));
    probe.addBindValue(itemId);
    const bool medicine = probe.exec() && probe.next();
    probe.finish();
    if (!medicine)
        return {};
    const QVariantMap record = PharmacySync(db, nullptr).medicineDetailRecord(itemId);
    return record.isEmpty() ? QVariant() : QVariant(record);
}

bool applyMedicinePart(const QSqlDatabase& db, int itemId, const QVariant& part, QString* err)
{
    QVariantMap record = part.toMap();
    if (record.isEmpty() || !tableExists(db, QStringLiteral("medicine_details")))
        return true;
    // The product was matched here by its code; the details are this product's, whatever
    // letter case the sender's copy gave its SKU.
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT sku FROM items WHERE id=?"));
    q.addBindValue(itemId);
    if (!q.exec() || !q.next())
        return true;
    record.insert(QStringLiteral("item_sku"), q.value(0));
    return PharmacySync(db, nullptr).applyWire(QStringLiteral("medicine_detail"), record, err);
}

} // namespace

void registerModule()
{
    ModuleHooks::addSchemaStep({ModuleHooks::SchemaPoint::Modules, kSchemaRank, QStringLiteral("Pharmacy schema"),
                                [](QSqlDatabase db, QString* err) { return ensureSchema(db, err); },
                                QLatin1String(kSchemaMarker), kSchemaVersion});
    // A medicine's details travel with its product: the device that takes the product sells
    // it as a medicine at once, not only after the pharmacy's own pull brings them.
    ModuleHooks::setProductPart(QStringLiteral("medicine"), {medicinePartOf, applyMedicinePart});
}

} // namespace Pharmacy
