#include "data/databasemanager.h"
#include "data/stock/movementunits.h"
#include "data/stock/serialregister.h"

#include "data/branches/branchcontext.h"
#include "data/catalogue/itemtombstones.h"
#include "data/dataerrors.h"
#include "data/documents/numbermarks.h"
#include "data/modulehooks.h"
#include "data/postingreads.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QDateTime>
#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

// Creating, changing and deleting catalogue items. Each runs in one transaction with its
// outbox records, so a failure leaves neither a half-made item nor a queued record of it.

namespace {

using DataErrors::fail;

enum class Kind { Text, Int, Real };

struct ItemField
{
    const char* key;
    Kind kind;
};

// Catalogue columns an edit may set, in the order they are written.
constexpr ItemField kEditableFields[] = {
    {"name", Kind::Text},           {"sku", Kind::Text},
    {"barcode", Kind::Text},        {"model", Kind::Text},
    {"item_type", Kind::Text},      {"category_id", Kind::Int},
    {"brand_id", Kind::Int},        {"unit_id", Kind::Int},
    {"secondary_unit_id", Kind::Int}, {"conversion_rate", Kind::Real},
    {"unit_conversion_id", Kind::Int}, {"warranty_id", Kind::Int},
    {"track_serial", Kind::Int},    {"purchase_price", Kind::Real},
    {"sale_price", Kind::Real},     {"wholesale_price", Kind::Real},
    {"min_stock", Kind::Real},      {"location", Kind::Text},
    {"description", Kind::Text},    {"image_path", Kind::Text},
    {"is_active", Kind::Int},       {"has_variants", Kind::Int},
    {"gender", Kind::Text},         {"size_system", Kind::Text},
    {"collection", Kind::Text},
};

// The menu fields of a restaurant item.
constexpr ItemField kRestaurantFields[] = {
    {"cooking_time_min", Kind::Int}, {"kitchen_station", Kind::Text}, {"is_veg", Kind::Int},
    {"is_available", Kind::Int},     {"vat_percent", Kind::Real},
};

// An absent text stores no value; absent or unreadable numbers store 0.
QVariant fieldValue(const QVariantMap& data, const ItemField& field)
{
    const QString key = QLatin1String(field.key);
    switch (field.kind) {
    case Kind::Text:
        return data.contains(key) ? QVariant(data.value(key).toString()) : QVariant();
    case Kind::Int:
        return data.value(key).toInt();
    case Kind::Real:
        return data.value(key).toDouble();
    }
    return {};
}

bool isPrice(const char* key)
{
    return qstrcmp(key, "purchase_price") == 0 || qstrcmp(key, "sale_price") == 0
        || qstrcmp(key, "wholesale_price") == 0;
}

DatabaseManager::VariantFlagSwitch& variantFlagSwitch()
{
    static DatabaseManager::VariantFlagSwitch rule;
    return rule;
}

// Moves a product between plain and variant stock through the variant module's rule.
bool switchVariantFlag(QSqlDatabase& db, bool remote, int itemId, bool enabled, QString* err)
{
    if (const DatabaseManager::VariantFlagSwitch& rule = variantFlagSwitch()) {
        QString why;
        if (rule(itemId, enabled, &why))
            return true;
        return fail(err, why.isEmpty() ? QStringLiteral("The product could not be switched to sizes and colours.") : why);
    }
    if (enabled && !remote)
        return fail(err, QStringLiteral("Sizes and colours are not available in this program."));
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE items SET has_variants=?, updated_at=datetime('now','localtime') WHERE id=?"));
    q.addBindValue(enabled ? 1 : 0);
    q.addBindValue(itemId);
    return q.exec() || fail(err, q.lastError().text());
}

} // namespace

void DatabaseManager::setVariantFlagSwitch(VariantFlagSwitch rule)
{
    variantFlagSwitch() = std::move(rule);
}

int DatabaseManager::addItem(const QVariantMap& data, const QList<QString>& serials, QString* err)
{
    const bool remote = remoteApplying();
    const int branch = currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    if (!remote && (branch < 1 || ctx.isAllBranches() || !ctx.canAccessBranch(branch))) {
        fail(err, QStringLiteral("Select an authorized branch before creating a product."));
        return 0;
    }

    QString sku = data.value(QStringLiteral("sku")).toString().trimmed();
    const QString name = data.value(QStringLiteral("name")).toString().trimmed();
    if (name.isEmpty()) {
        fail(err, QStringLiteral("Name is required."));
        return 0;
    }
    const int categoryId = data.value(QStringLiteral("category_id")).toInt();
    if (sku.isEmpty())
        sku = generateSku(categoryId);
    if (sku.isEmpty()) {
        fail(err, numberSeriesFullMessage());
        return 0;
    }

    const QString barcode = remote ? QString() : data.value(QStringLiteral("barcode")).toString();
    if (const int existing = findItemIdByIdentity(sku, barcode, 0); existing > 0) {
        const QVariantMap found = getItem(existing, true);
        QString message = QStringLiteral("This product already exists in the global catalog (%1, SKU %2).")
                              .arg(found.value(QStringLiteral("name")).toString(),
                                   found.value(QStringLiteral("sku")).toString());
        if (!remote && branch >= 1 && !isItemAssignedToBranch(existing, branch))
            message += QStringLiteral(" It is not assigned to this branch yet - ask an admin to assign it "
                                      "instead of creating a duplicate.");
        fail(err, message);
        return 0;
    }

    const bool tracked = isSerialTrackingEnabled() && data.value(QStringLiteral("track_serial")).toInt() != 0;
    const double openingQty = data.value(QStringLiteral("opening_qty")).toDouble();
    if (!std::isfinite(openingQty) || openingQty < 0) {
        fail(err, QStringLiteral("Opening stock quantity must be a valid non-negative number."));
        return 0;
    }
    const qlonglong serialCount = qlonglong(std::floor(openingQty));
    if (tracked && openingQty > 0 && serials.size() != serialCount) {
        fail(err, QStringLiteral("Serial count must be %1.").arg(serialCount));
        return 0;
    }
    const double openingCost = data.value(QStringLiteral("opening_cost")).toDouble();

    TransactionGuard guard(m_db);
    if (!guard.isActive()) {
        fail(err, guard.error());
        return 0;
    }

    QString itemCode;
    if (remote) {
        const QString given = data.value(QStringLiteral("item_code")).toString().trimmed();
        if (!given.isEmpty()) {
            QSqlQuery taken(m_db);
            taken.prepare(QStringLiteral("SELECT 1 FROM items WHERE item_code=? LIMIT 1"));
            taken.addBindValue(given);
            if (taken.exec() && !taken.next())
                itemCode = given;
        }
    }
    if (itemCode.isEmpty())
        itemCode = generateItemCode();
    if (itemCode.isEmpty()) {
        fail(err, numberSeriesFullMessage());
        return 0;
    }

    QStringList columns{QStringLiteral("item_code"), QStringLiteral("stock")};
    QVariantList values{itemCode, 0.0};
    for (const ItemField& field : kEditableFields) {
        columns << QLatin1String(field.key);
        if (qstrcmp(field.key, "name") == 0)
            values << name;
        else if (qstrcmp(field.key, "sku") == 0)
            values << sku;
        else if (qstrcmp(field.key, "track_serial") == 0)
            values << (tracked ? 1 : 0);
        else if (qstrcmp(field.key, "has_variants") == 0)
            values << 0; // switched below, once the opening stock is in
        else
            values << fieldValue(data, field);
    }
    for (const ItemField& field : kRestaurantFields) {
        columns << QLatin1String(field.key);
        if (qstrcmp(field.key, "is_available") == 0 && !data.contains(QStringLiteral("is_available")))
            values << 1;
        else
            values << fieldValue(data, field);
    }
    QStringList marks;
    for (int i = 0; i < columns.size(); ++i)
        marks << QStringLiteral("?");
    PostingReads::KeptStatement& insert = PostingReads::query(m_db, QStringLiteral("INSERT INTO items (%1) VALUES (%2)")
                                                      .arg(columns.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    for (const QVariant& v : std::as_const(values))
        insert.addBindValue(v);
    if (!insert.exec()) {
        fail(err, insert.lastError().text());
        insert.finish();
        return 0;
    }
    const int id = insert.lastInsertId().toInt();
    insert.finish();
    // The next product's code is drawn from here on, not by reading back the codes of the
    // products added since the last one was drawn (every product of an import).
    NumberMarks::noteInserted(m_db, QStringLiteral("items"), QStringLiteral("item_code"), itemCode, id);

    auto openingWarehouse = [&] {
        if (!isWarehouseEnabled())
            return 0;
        const int chosen = data.value(QStringLiteral("warehouse_id")).toInt();
        return chosen > 0 ? chosen : getMainWarehouseId();
    };

    int movementId = 0;
    if (!remote) {
        QVariantMap prices;
        for (const char* key : {"purchase_price", "sale_price", "wholesale_price"})
            prices.insert(QLatin1String(key), data.value(QLatin1String(key)).toDouble());
        if (!assignItemToBranch(id, branch, prices, 0, false)) {
            fail(err, QStringLiteral("Could not assign the new product to its creating branch."));
            return 0;
        }
        if (openingQty > 0) {
            const int warehouse = openingWarehouse();
            if (openingQty > 1e-6) {
                QString stockError;
                if (!adjustBranchStock(id, branch, openingQty, warehouse, &stockError)) {
                    fail(err, stockError);
                    return 0;
                }
            }
            PostingReads::KeptStatement& movement = PostingReads::query(m_db, QStringLiteral(
                "INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, movement, note) "
                "VALUES (?, ?, ?, ?, ?, 'IN', 'Opening stock')"));
            movement.addBindValue(id);
            movement.addBindValue(branch);
            movement.addBindValue(warehouse);
            movement.addBindValue(openingQty);
            movement.addBindValue(openingCost);
            if (!movement.exec()) {
                fail(err, movement.lastError().text());
                movement.finish();
                return 0;
            }
            movementId = movement.lastInsertId().toInt();
            movement.finish();

            if (tracked) {
                QSqlQuery serial(m_db);
                serial.prepare(QStringLiteral(
                    "INSERT INTO item_serials (item_id, serial_no, status, purchase_date, purchase_cost, "
                    "ref_note, branch_id) VALUES (?, ?, 'In Stock', ?, ?, 'Opening', ?)"));
                const QString today = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
                for (const QString& number : serials) {
                    // Two spellings of one number in the list are one unit.
                    if (const QString refusal = SerialRegister::newUnitRefusal(
                            m_db, id, number, data.value(QStringLiteral("name")).toString());
                        !refusal.isEmpty()) {
                        fail(err, refusal);
                        return 0;
                    }
                    serial.addBindValue(id);
                    serial.addBindValue(number.trimmed());
                    serial.addBindValue(today);
                    serial.addBindValue(openingCost);
                    serial.addBindValue(branch);
                    if (!serial.exec()) {
                        fail(err, QStringLiteral("Serial '%1': %2").arg(number, serial.lastError().text()));
                        return 0;
                    }
                }
                if (!MovementUnits::keep(m_db, movementId, serials, err))
                    return 0;
            }
        }
    }

    if (data.value(QStringLiteral("has_variants")).toInt() != 0 && !switchVariantFlag(m_db, remote, id, true, err))
        return 0;
    ModuleHooks::itemSaved(*this, id, data);
    if (!remote)
        clearProductTombstone(sku);
    queueItemSyncRecord(id, QStringLiteral("create"), QString());
    // The product's record, read after its opening stock and serials were in, carries them:
    // the movement goes out alone, not with the product read and queued a second time.
    queueStockMovementRecordOnly(movementId);
    if (!guard.commit()) {
        fail(err, guard.error());
        return 0;
    }
    return id;
}

bool DatabaseManager::updateItem(int id, const QVariantMap& data, QString* err)
{
    if (id < 1)
        return false;
    const bool remote = remoteApplying();
    const BranchContext& ctx = BranchContext::instance();
    if (!remote && ctx.isAllBranches())
        return fail(err, QStringLiteral("Write requires an authorized current branch; All Branches mode is read-only."));

    TransactionGuard guard(m_db);
    if (!guard.isActive())
        return fail(err, guard.error());

    if (data.contains(QStringLiteral("sku"))) {
        QSqlQuery dup(m_db);
        dup.prepare(QStringLiteral("SELECT 1 FROM items WHERE LOWER(sku)=LOWER(?) AND id<>? LIMIT 1"));
        dup.addBindValue(data.value(QStringLiteral("sku")).toString().trimmed());
        dup.addBindValue(id);
        if (dup.exec() && dup.next())
            return fail(err, QStringLiteral("SKU already used by another item."));
    }

    // Only a pulled record of a business with one active branch may rewrite the catalogue
    // prices; every other edit prices the current branch.
    const bool writeCataloguePrices = remote && activeBranchCount() <= 1;
    QStringList sets;
    QVariantList values;
    for (const ItemField& field : kEditableFields) {
        const QString key = QLatin1String(field.key);
        if (!data.contains(key) || (isPrice(field.key) && !writeCataloguePrices)
            || qstrcmp(field.key, "has_variants") == 0)
            continue;
        sets << key + QStringLiteral("=?");
        if (key == QLatin1String("name") || key == QLatin1String("sku"))
            values << data.value(key).toString().trimmed();
        else
            values << fieldValue(data, field);
    }
    for (const ItemField& field : kRestaurantFields) {
        const QString key = QLatin1String(field.key);
        if (!data.contains(key))
            continue;
        sets << key + QStringLiteral("=?");
        values << fieldValue(data, field);
    }
    sets << QStringLiteral("updated_at=datetime('now','localtime')");

    // Kept prepared by its columns: compiling it compiles every item trigger, and the edits
    // of one form or one import name the same columns each time.
    PostingReads::KeptStatement& update =
        PostingReads::query(m_db, QStringLiteral("UPDATE items SET %1 WHERE id=?").arg(sets.join(QLatin1Char(','))));
    for (const QVariant& v : std::as_const(values))
        update.addBindValue(v);
    update.addBindValue(id);
    const bool ran = update.exec();
    const QString updateError = ran ? QString() : update.lastError().text();
    const int changed = ran ? update.numRowsAffected() : 0;
    update.finish();
    if (!ran)
        return fail(err, updateError);
    if (changed <= 0)
        return false;

    if (data.contains(QStringLiteral("has_variants"))) {
        QSqlQuery flag(m_db);
        flag.prepare(QStringLiteral("SELECT COALESCE(has_variants,0) FROM items WHERE id=?"));
        flag.addBindValue(id);
        if (!flag.exec() || !flag.next())
            return fail(err, flag.lastError().text());
        const bool wanted = data.value(QStringLiteral("has_variants")).toInt() != 0;
        const bool stored = flag.value(0).toInt() != 0;
        flag.finish();
        if (wanted != stored && !switchVariantFlag(m_db, remote, id, wanted, err))
            return false;
    }

    const int branch = currentBranchId();
    if (!remote && branch >= 1 && !ctx.isAllBranches() && data.contains(QStringLiteral("sale_price"))
        && isItemAssignedToBranch(id, branch)) {
        // Prices the edit does not name keep the branch's own value (or the catalogue's,
        // where the branch has none).
        const QVariantMap current = getItem(id, false);
        auto price = [&](const char* key) {
            const QString k = QLatin1String(key);
            return data.contains(k) ? data.value(k).toDouble() : current.value(k).toDouble();
        };
        setItemBranchPrices(id, branch, price("purchase_price"), price("sale_price"), price("wholesale_price"));
    }
    ModuleHooks::itemSaved(*this, id, data);
    queueItemSyncRecord(id, QStringLiteral("update"), QString());
    return guard.commit() || fail(err, guard.error());
}

bool DatabaseManager::isProductTombstoned(const QString& sku)
{
    const QString key = sku.trimmed();
    if (key.isEmpty())
        return false;
    ItemTombstones::ensureTables(m_db);
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT 1 FROM sync_deleted_products WHERE item_key=? LIMIT 1"));
    q.addBindValue(key);
    return q.exec() && q.next();
}

void DatabaseManager::clearProductTombstone(const QString& sku)
{
    const QString key = sku.trimmed();
    if (key.isEmpty())
        return;
    ItemTombstones::ensureTables(m_db);
    PostingReads::KeptStatement& q = PostingReads::query(m_db, QStringLiteral("DELETE FROM sync_deleted_products WHERE item_key=?"));
    q.addBindValue(key);
    q.exec();
    q.finish();
}

bool DatabaseManager::deleteItem(int id, QString* err)
{
    if (id < 1)
        return false;
    ItemTombstones::ensureTables(m_db);
    TransactionGuard guard(m_db);
    if (!guard.isActive())
        return fail(err, guard.error());

    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COALESCE(sku,''), COALESCE(item_code,'') FROM items WHERE id=?"));
    q.addBindValue(id);
    if (!q.exec())
        return fail(err, q.lastError().text());
    if (!q.next())
        return fail(err, QStringLiteral("Product was not found."));
    const QString sku = q.value(0).toString().trimmed();
    const QString itemCode = q.value(1).toString().trimmed();
    const QStringList keys = ItemTombstones::keysOf(sku, itemCode);

    // Movements and document lines are the item's history; deleting the item would leave
    // them pointing at nothing and the stock figures unexplained.
    q.prepare(QStringLiteral("SELECT EXISTS(SELECT 1 FROM stock_movements WHERE item_id=?) "
                             "OR EXISTS(SELECT 1 FROM sale_lines WHERE item_id=?) "
                             "OR EXISTS(SELECT 1 FROM purchase_lines WHERE item_id=?)"));
    q.addBindValue(id);
    q.addBindValue(id);
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return fail(err, q.lastError().text());
    if (q.value(0).toInt() != 0)
        return fail(err, QStringLiteral("This product has stock movements, sales or purchases — cannot delete."));

    q.prepare(QStringLiteral("DELETE FROM item_serials WHERE item_id=?"));
    q.addBindValue(id);
    if (!q.exec())
        return fail(err, q.lastError().text());
    q.prepare(QStringLiteral("DELETE FROM items WHERE id=?"));
    q.addBindValue(id);
    if (!q.exec())
        return fail(err, q.lastError().text());

    q.prepare(QStringLiteral("INSERT OR REPLACE INTO sync_deleted_products (item_key, deleted_at) "
                             "VALUES (?, datetime('now','localtime'))"));
    for (const QString& key : keys) {
        q.addBindValue(key);
        if (!q.exec())
            return fail(err, q.lastError().text());
    }

    const QString recordId = !itemCode.isEmpty() ? itemCode : !sku.isEmpty() ? sku : QString::number(id);
    const QVariantMap payload{
        {QStringLiteral("id"), id},
        {QStringLiteral("item_id"), id},
        {QStringLiteral("deleted_at"), QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))},
    };
    queueLocalSyncRecord(QStringLiteral("product"), recordId, QStringLiteral("delete"), payload, QString());
    return guard.commit() || fail(err, guard.error());
}
