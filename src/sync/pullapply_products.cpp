#include "sync/pullapply.h"
#include "sync/pullapply_support.h"

#include "data/databasemanager.h"
#include "data/modulehooks.h"
#include "data/sync/serverknown.h"
#include "data/stock/variantstockhooks.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

// Pulled products. The sender's master and conversion ids mean nothing here: each is
// replaced by the local master of the same name (added when this device has none), and
// the conversion by the local one with the same units and rate. A product is matched by
// its SKU ignoring case (the item code stands in for an empty SKU) and overwritten by the
// pulled copy; a product deleted here is not brought back, and a pulled deletion is applied.

namespace PullApply {

namespace {

using PullFrame::RowContext;
using PullFrame::RowResult;

struct MasterKey
{
    const char* table;
    const char* nameKey;
    const char* idKey;
};

const MasterKey kProductMasters[] = {
    {"categories", "category_name", "category_id"},
    {"brands", "brand_name", "brand_id"},
    {"units", "unit_short", "unit_id"},
    {"units", "secondary_unit_short", "secondary_unit_id"},
    {"warranties", "warranty_name", "warranty_id"},
};

int findMasterByName(const QString& table, const QString& name)
{
    QSqlQuery q(DatabaseManager::instance().database());
    if (table == QLatin1String("units")) {
        q.prepare(QStringLiteral("SELECT id FROM units WHERE LOWER(name)=LOWER(?) OR LOWER(short_name)=LOWER(?) "
                                 "ORDER BY id LIMIT 1"));
        q.addBindValue(name);
        q.addBindValue(name);
    } else {
        // The table name comes from kProductMasters only.
        q.prepare(QStringLiteral("SELECT id FROM %1 WHERE LOWER(name)=LOWER(?) ORDER BY id LIMIT 1").arg(table));
        q.addBindValue(name);
    }
    if (!q.exec() || !q.next())
        return 0;
    return q.value(0).toInt();
}

// The local id of a master named by the pulled row. A name this device lacks is added
// to its list (as a pulled master would be); a row that names no master gets none.
void resolveMaster(QVariantMap& copy, const MasterKey& key)
{
    const QString nameKey = QLatin1String(key.nameKey);
    const QString idKey = QLatin1String(key.idKey);
    if (!copy.contains(nameKey)) {
        // Without a name the sender's id cannot be placed: the local value stays.
        copy.remove(idKey);
        return;
    }
    const QString name = copy.value(nameKey).toString().trimmed();
    if (name.isEmpty()) {
        copy.insert(idKey, 0);
        return;
    }
    const QString table = QLatin1String(key.table);
    int id = findMasterByName(table, name);
    if (id <= 0) {
        QVariantMap master{{QStringLiteral("name"), name}};
        if (table == QLatin1String("units"))
            master.insert(QStringLiteral("short_name"), name);
        QString err;
        id = DatabaseManager::instance().addMaster(table, master, &err);
        if (id <= 0) {
            qWarning().noquote() << "[SYNC PULL] master" << table << name << "could not be added:" << err;
            id = 0;
        }
    }
    copy.insert(idKey, id);
}

void resolveConversion(QVariantMap& copy)
{
    const int unit = copy.value(QStringLiteral("unit_id")).toInt();
    const int secondary = copy.value(QStringLiteral("secondary_unit_id")).toInt();
    const double rate = copy.value(QStringLiteral("conversion_rate")).toDouble();
    if (unit <= 0 || secondary <= 0 || !(rate > 0)) {
        // The sender's conversion id names nothing here: without both units and a rate
        // the product has no conversion (or keeps its own when the units were not sent).
        if (copy.contains(QStringLiteral("unit_conversion_id"))) {
            if (copy.contains(QStringLiteral("unit_id")))
                copy.insert(QStringLiteral("unit_conversion_id"), 0);
            else
                copy.remove(QStringLiteral("unit_conversion_id"));
        }
        return;
    }
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT id FROM unit_conversion_options WHERE base_unit_id=? AND secondary_unit_id=? "
                             "AND ABS(rate-?)<0.0000001 ORDER BY id LIMIT 1"));
    q.addBindValue(unit);
    q.addBindValue(secondary);
    q.addBindValue(rate);
    copy.insert(QStringLiteral("unit_conversion_id"), q.exec() && q.next() ? q.value(0).toInt() : 0);
}

QStringList splitSerials(const QString& text)
{
    return text.split(QRegularExpression(QStringLiteral("[,\\r\\n]")), Qt::SkipEmptyParts);
}

QList<QString> serialList(const QVariantMap& copy)
{
    QList<QString> serials;
    const QVariant given = copy.value(QStringLiteral("serials"));
    if (given.typeId() == QMetaType::QStringList) {
        serials = given.toStringList();
    } else if (given.typeId() == QMetaType::QVariantList) {
        for (const QVariant& v : given.toList())
            serials << v.toString();
    } else if (!given.toString().trimmed().isEmpty()) {
        serials = splitSerials(given.toString());
    }
    if (serials.isEmpty())
        serials = splitSerials(copy.value(QStringLiteral("serial_numbers")).toString().trimmed());
    return serials;
}

// The product's branch assignments, variants and the modules' parts (a medicine's details)
// after the product itself; false with the reason when one of them was refused.
bool applyProductParts(int itemId, const QVariantMap& copy, QString* err)
{
    if (copy.contains(QStringLiteral("branch_assignments")))
        DatabaseManager::instance().applyRemoteBranchAssignments(itemId,
                                                                 copy.value(QStringLiteral("branch_assignments")).toList());
    if (copy.contains(QStringLiteral("variants"))) {
        QString variantError;
        if (!VariantStockHooks::applyRemoteVariants(itemId, copy.value(QStringLiteral("variants")).toList(),
                                                    &variantError)) {
            *err = variantError.isEmpty() ? QStringLiteral("variant apply failed") : variantError;
            return false;
        }
    }
    return ModuleHooks::applyProductParts(DatabaseManager::instance().database(), itemId, copy, err);
}

// A product this device made up for a pulled line that came before the product itself was
// given a code of its own here. The pulled product carries the code every other device and
// its branch assignments know it by: it takes that code, unless the code it holds here was
// ever queued to be sent (then the server knows the product under it) or another product
// here holds the carried one.
void takeCarriedItemCode(QSqlDatabase db, int itemId, const QString& carried)
{
    if (carried.isEmpty())
        return;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COALESCE(item_code,'') FROM items WHERE id=?"));
    q.addBindValue(itemId);
    if (!q.exec() || !q.next())
        return;
    const QString held = q.value(0).toString().trimmed();
    q.finish();
    if (held == carried)
        return;
    if (!held.isEmpty()) {
        q.prepare(QStringLiteral("SELECT 1 FROM sync_outbox WHERE record_type IN ('product','products') AND record_id=? "
                                 "LIMIT 1"));
        q.addBindValue(held);
        if (!q.exec() || q.next())
            return;
        q.finish();
    }
    q.prepare(QStringLiteral("SELECT 1 FROM items WHERE item_code=? AND id<>? LIMIT 1"));
    q.addBindValue(carried);
    q.addBindValue(itemId);
    if (!q.exec() || q.next())
        return;
    q.finish();
    q.prepare(QStringLiteral("UPDATE items SET item_code=? WHERE id=?"));
    q.addBindValue(carried);
    q.addBindValue(itemId);
    if (!q.exec())
        qWarning() << "[SYNC PULL] product" << held << "kept its code here:" << q.lastError().text();
}

} // namespace

RowResult applyProduct(RowContext& ctx)
{
    ctx.rowError.clear();
    QVariantMap copy = ctx.row;
    if (copy.isEmpty())
        return RowResult::PassedOver;
    DatabaseManager& data = DatabaseManager::instance();
    DatabaseManager::RemoteApplyGuard guard;

    for (const MasterKey& key : kProductMasters) {
        if (qstrcmp(key.table, "warranties") == 0)
            resolveConversion(copy); // the units are resolved by now
        resolveMaster(copy, key);
    }

    QString sku = copy.value(QStringLiteral("sku")).toString().trimmed();
    const QString itemCode = copy.value(QStringLiteral("item_code")).toString().trimmed();
    if (sku.isEmpty()) {
        sku = itemCode;
        copy.insert(QStringLiteral("sku"), sku);
    }
    if (sku.isEmpty()) {
        ctx.syncError = QStringLiteral("Product has no SKU or item_code; it was skipped.");
        qWarning() << "[SYNC PULL] Product could not be applied:" << ctx.row;
        return RowResult::PassedOver;
    }
    const bool deletion = !copy.value(QStringLiteral("deleted_at")).toString().trimmed().isEmpty();
    // A product another device made of a variant's SKU is that variant here, never a
    // product of its own.
    if (copy.value(QStringLiteral("variants")).toList().isEmpty() && findVariantBySku(sku) > 0) {
        qInfo() << "[SYNC PULL] product" << sku << "names a size and colour of another product; not made here.";
        return RowResult::Applied;
    }
    const int id = findItemBySku(sku);
    QString err;

    if (id > 0 && deletion) {
        // A product with history cannot be removed; it is retired so nobody sells it here.
        if (data.deleteItem(id, &err) || data.updateItem(id, {{QStringLiteral("is_active"), 0}}, &err))
            return RowResult::Applied;
        ctx.syncError = QStringLiteral("Product %1 could not be deleted locally: %2")
                            .arg(sku, err.isEmpty() ? QStringLiteral("unknown local database error") : err);
        qWarning().noquote() << "[SYNC PULL]" << ctx.syncError;
        return RowResult::NotApplied;
    }
    // What the server sent is known there: a sale made here need not send it back.
    const QString recordId = itemCode.isEmpty() ? sku : itemCode;
    if (id > 0) {
        takeCarriedItemCode(data.database(), id, itemCode);
        bool applied = data.updateItem(id, copy, &err);
        if (applied && !applyProductParts(id, copy, &err))
            applied = false;
        if (applied) {
            ServerKnown::mark(data.database(), QStringLiteral("product"), recordId);
            return RowResult::Applied;
        }
        ctx.syncError = QStringLiteral("Product %1 could not be updated locally: %2")
                            .arg(sku, err.isEmpty() ? QStringLiteral("unknown local database error") : err);
        qWarning().noquote() << "[SYNC PULL]" << ctx.syncError;
        return RowResult::NotApplied;
    }

    if (deletion)
        return RowResult::Applied; // deleted elsewhere and not here: nothing to do
    if (data.isProductTombstoned(sku) || data.isProductTombstoned(itemCode)) {
        qInfo() << "[SYNC PULL] product" << sku << "was deleted on this device; not re-creating it.";
        return RowResult::Applied;
    }
    const int newId = data.addItem(copy, serialList(copy), &err);
    if (newId > 0 && applyProductParts(newId, copy, &err)) {
        ServerKnown::mark(data.database(), QStringLiteral("product"), recordId);
        return RowResult::Applied;
    }
    ctx.syncError = QStringLiteral("Product %1 could not be applied: %2")
                        .arg(sku, err.isEmpty() ? QStringLiteral("unknown local database error") : err);
    qWarning().noquote() << "[SYNC PULL]" << ctx.syncError;
    return RowResult::NotApplied;
}

} // namespace PullApply
