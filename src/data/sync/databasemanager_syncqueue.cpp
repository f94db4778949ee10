#include "data/databasemanager.h"

#include "core/documentcontent.h"
#include "core/ids.h"
#include "data/branches/branchcontext.h"
#include "data/documents/documentfigures.h"
#include "data/modulehooks.h"
#include "data/parties/walkinname.h"
#include "data/postingreads.h"
#include "data/stock/movementunits.h"
#include "data/stock/salebatchbooking.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"
#include "data/stock/givebacknames.h"
#include "data/sync/codemarks.h"
#include "data/sync/itemrecordbatch.h"
#include "data/sync/itemsyncread.h"
#include "data/sync/movementrecords.h"
#include "data/sync/serverknown.h"
#include "data/sync/syncoutbox.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

// Writers hand every record that other devices must see to queueLocalSyncRecord, on the
// main connection and inside their own transaction: the outbox row then commits or rolls
// back with the change it describes. Applying pulled data queues nothing back.

namespace {

QString newPrefixedUuid(const char* prefix)
{
    return QLatin1String(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The sync identity of a row a posting writes: its index takes the posting's new ids on
// its newest pages.
QString newPrefixedTimeOrderedId(const char* prefix)
{
    return QLatin1String(prefix) + Ids::newTimeOrderedId();
}

DatabaseManager::ItemVariantsPayload& itemVariantsPayload()
{
    static DatabaseManager::ItemVariantsPayload provider;
    return provider;
}

bool isPlaceholderBusiness(const QString& businessId)
{
    return businessId.isEmpty() || businessId == QLatin1String("default")
        || businessId == QLatin1String("default_business");
}

// One master row as getMasterList(table) gives it, read alone.
QVariantMap masterRow(DatabaseManager& dm, const QString& table, int id)
{
    const bool units = table == QLatin1String("units");
    const bool warranties = table == QLatin1String("warranties");
    if (!units && !warranties && table != QLatin1String("categories") && table != QLatin1String("brands"))
        return {};
    QString columns = QStringLiteral("id, name, COALESCE(firestore_id,'')");
    if (units)
        columns += QStringLiteral(", short_name");
    if (warranties)
        columns += QStringLiteral(", duration, duration_type");
    PostingReads::KeptStatement& q = PostingReads::query(dm.database(), QStringLiteral("SELECT %1 FROM %2 WHERE id=?").arg(columns, table));
    q.addBindValue(id);
    if (!q.exec() || !q.next()) {
        q.finish();
        return {};
    }
    QVariantMap row{{QStringLiteral("id"), q.value(0)}, {QStringLiteral("name"), q.value(1)}};
    if (!q.value(2).toString().isEmpty())
        row.insert(QStringLiteral("firestore_id"), q.value(2));
    if (units)
        row.insert(QStringLiteral("short_name"), q.value(3));
    if (warranties) {
        row.insert(QStringLiteral("duration"), q.value(3));
        row.insert(QStringLiteral("duration_type"), q.value(4));
    }
    q.finish();
    if (units) {
        QVariantList conversions;
        for (const QVariantMap& option : dm.getUnitConversions(id)) {
            conversions.append(QVariantMap{{QStringLiteral("secondary_unit_name"), option.value(QStringLiteral("name"))},
                                           {QStringLiteral("secondary_unit_short"),
                                            option.value(QStringLiteral("short_name"))},
                                           {QStringLiteral("rate"), option.value(QStringLiteral("rate"))}});
        }
        row.insert(QStringLiteral("conversions"), conversions);
    }
    return row;
}

// The master records a product brought along, with the outbox row each went out in.
// A sale queues the product of every line, and the product its masters; a master that
// is unchanged and whose row is still in the outbox (waiting or sent) needs no new row.
struct QueuedMaster
{
    QVariantMap row;
    QString outboxId;
};

QHash<QString, QueuedMaster>& queuedMasters()
{
    static QHash<QString, QueuedMaster> masters;
    return masters;
}

QString queuedMasterKey(const QSqlDatabase& db, const QString& type, int id)
{
    return db.databaseName() + QLatin1Char('|') + SessionInfo::current().businessId.trimmed() + QLatin1Char('|')
        + type + QLatin1Char('|') + QString::number(id);
}

bool outboxRowLives(const QSqlDatabase& db, const QString& outboxId)
{
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("SELECT 1 FROM sync_outbox WHERE outbox_id=? AND status IN ('pending','failed','synced')"));
    q.addBindValue(outboxId);
    const bool found = q.exec() && q.next();
    q.finish();
    return found;
}

// The catalogue's records (a product, the masters it names) are written on the server by
// who may change the catalogue. Another role's work touches a product only through its
// stock and units, which travel as movements: a record of the product queued for that work
// would be refused for good and stand in the outbox for ever.
bool mayWriteCatalogue(const QStringList& actions)
{
    // While no role is known (a file prepared before anybody signed in) nothing is held back.
    if (SessionInfo::current().role.trimmed().isEmpty() || !PermissionCheck::isInstalled())
        return true;
    for (const QString& action : actions) {
        if (PermissionCheck::has(QStringLiteral("inventory.") + action))
            return true;
    }
    return false;
}

// The serial numbers getAvailableSerials(itemId) lists, read without the rest of each row.
QVariantList availableSerialNumbers(DatabaseManager& dm, int itemId)
{
    const int branchId = dm.currentBranchId();
    const BranchContext& ctx = BranchContext::instance();
    if (itemId <= 0 || branchId <= 0 || ctx.isAllBranches() || !ctx.canAccessBranch(branchId))
        return {};
    return ItemSyncRead::serialsInStock(PostingReads::query(dm.database(), ItemSyncRead::serialsInStockSql()),
                                        itemId, branchId);
}

} // namespace

void DatabaseManager::setItemVariantsPayload(ItemVariantsPayload provider)
{
    itemVariantsPayload() = std::move(provider);
}

bool DatabaseManager::hasItemVariantsPayload()
{
    return static_cast<bool>(itemVariantsPayload());
}

QString DatabaseManager::newAccountFirestoreId()
{
    return newPrefixedUuid("acc_");
}

QString DatabaseManager::newAccountTransactionSyncId()
{
    return newPrefixedTimeOrderedId("atx_");
}

QString DatabaseManager::newStockMovementSyncId()
{
    return newPrefixedTimeOrderedId("movement_");
}

QString DatabaseManager::normalizeCustomerType(const QString& raw)
{
    return raw.contains(QLatin1String("Wholesale"), Qt::CaseInsensitive)
        ? QStringLiteral("Wholesale Customer")
        : QStringLiteral("Retail Customer");
}

// What an edit may change alone that no local number carries to another device (see
// core/documentcontent.h): the copy says that its lines carry their size, colour and unit, the
// bin named by the writer by its code, and a walk-in's name as it is stored.
namespace {

void addContentKeys(const QSqlDatabase& db, QVariantMap& overlay, const QVariantMap& payload, bool sale)
{
    overlay.insert(QLatin1String(DocumentContent::kContentKeys), 1);
    if (payload.contains(QStringLiteral("warehouse_id"))) {
        QString code;
        if (const int warehouse = payload.value(QStringLiteral("warehouse_id")).toInt(); warehouse > 0) {
            PostingReads::KeptStatement& q =
                PostingReads::query(db, QStringLiteral("SELECT COALESCE(code,'') FROM warehouses WHERE id=?"));
            q.addBindValue(warehouse);
            if (q.exec() && q.next())
                code = q.value(0).toString();
            q.finish();
        }
        overlay.insert(QLatin1String(DocumentContent::kWarehouseCode), code);
    }
    const QString customer = payload.value(QStringLiteral("customer_id")).toString().trimmed();
    if (sale && customer.isEmpty() && payload.contains(QStringLiteral("customer_name")))
        overlay.insert(QLatin1String(DocumentContent::kWalkInName),
                       WalkInName::normalized(payload.value(QStringLiteral("customer_name")).toString().trimmed(), customer));
}

} // namespace

QString DatabaseManager::queueLocalSyncRecord(const QString& recordType, const QString& recordId,
                                              const QString& operation, const QVariantMap& payload,
                                              const QString& businessId)
{
    if (recordType.isEmpty() || recordId.isEmpty() || m_remoteSyncInProgress)
        return QString();

    QString business = businessId.trimmed();
    if (isPlaceholderBusiness(business)) {
        business = SessionInfo::current().businessId.trimmed();
        if (isPlaceholderBusiness(business))
            business.clear();
    }
    QVariantMap overlay;
    if (!business.isEmpty())
        overlay.insert(QStringLiteral("business_id"), business);
    // A sale's or purchase's figures are put right by its records as they stand in the change
    // being queued, and its copy states those (whatever the writer's payload said), with the
    // sums of its records for devices of the version that added them up themselves.
    const bool sale = recordType == QLatin1String("sale");
    if (operation != QLatin1String("delete") && (sale || recordType == QLatin1String("purchase"))) {
        const DocumentFigures::Kind kind = sale ? DocumentFigures::Kind::Sale : DocumentFigures::Kind::Purchase;
        DocumentFigures::Figures figures;
        DocumentFigures::SaleSums sums;
        if (DocumentFigures::recompute(m_db, kind, recordId, &figures, nullptr, nullptr, &sums))
            DocumentFigures::writeFigures(overlay, kind, figures);
        else
            sums = DocumentFigures::documentSums(m_db, kind, recordId);
        DocumentFigures::writeSaleSums(overlay, sums);
        addContentKeys(m_db, overlay, payload, sale);
        // What the sale took from which medicine batch goes with it.
        if (sale) {
            const QVariantList batchLines = SaleBatchBooking::carried(m_db, recordId);
            if (!batchLines.isEmpty())
                overlay.insert(QLatin1String(SaleBatchBooking::kCarriedKey), batchLines);
        }
    }
    const QString queued = SyncOutbox::queueRecord(recordType, recordId, operation, business, payload, overlay, QString());
    // A record with a code made here gets its mark with its first row.
    if (!queued.isEmpty() && operation == QLatin1String("create") && !CodeMarks::noteCreated(m_db, recordType, recordId))
        qWarning() << "The mark of" << recordType << recordId << "could not be kept";
    return queued;
}

QVariantList DatabaseManager::syncLinesVariant(const QList<QVariantMap>& rows)
{
    QVariantList lines;
    lines.reserve(rows.size());
    for (const QVariantMap& row : rows)
        lines.append(row);
    return lines;
}

bool DatabaseManager::queueDocumentDueSync(const QString& recordType, const QString& table,
                                           const QString& keyColumn, const QString& id,
                                           const QVariantMap& header,
                                           const QList<QVariantMap>& lines)
{
    if (header.isEmpty())
        return false;
    QVariantMap payload = header;
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT COALESCE(due_discount,0) FROM %1 WHERE %2=?").arg(table, keyColumn));
    q.addBindValue(id);
    if (q.exec() && q.next())
        payload.insert(QStringLiteral("due_discount"), q.value(0));
    payload.insert(keyColumn, id);
    payload.insert(QStringLiteral("lines"), syncLinesVariant(lines));
    return !queueLocalSyncRecord(recordType, id, QStringLiteral("update"), payload, QString()).isEmpty();
}

bool DatabaseManager::queueSaleDueSync(const QString& saleId)
{
    return queueDocumentDueSync(QStringLiteral("sale"), QStringLiteral("sales"),
                                QStringLiteral("sale_id"), saleId, getSale(saleId),
                                getSaleLines(saleId));
}

bool DatabaseManager::queuePurchaseDueSync(const QString& purchaseId)
{
    return queueDocumentDueSync(QStringLiteral("purchase"), QStringLiteral("purchases"),
                                QStringLiteral("purchase_id"), purchaseId, getPurchase(purchaseId),
                                getPurchaseLines(purchaseId));
}

bool DatabaseManager::queueChildDocumentSync(const QString& recordType, const QString& keyName,
                                             const QString& id, const QString& operation,
                                             const QVariantMap& header,
                                             const QList<QVariantMap>& lines)
{
    QVariantMap payload;
    if (operation != QLatin1String("delete")) {
        if (header.isEmpty())
            return false;
        payload = header;
        payload.insert(QStringLiteral("lines"), syncLinesVariant(lines));
    }
    payload.insert(keyName, id);
    return !queueLocalSyncRecord(recordType, id, operation, payload, QString()).isEmpty();
}

bool DatabaseManager::queueSaleReturnSync(const QString& returnInvoice, const QString& operation)
{
    const bool deleting = operation == QLatin1String("delete");
    const QVariantMap header = deleting ? QVariantMap() : getSaleReturn(returnInvoice);
    QList<QVariantMap> items = deleting ? QList<QVariantMap>() : getSaleReturnItems(returnInvoice);
    // Every device (and the server, which weighs a return against its sale) names a returned
    // line's product as the sale's line names it: by its SKU, the size and colour's for a variant.
    QSqlQuery sku(m_db);
    sku.prepare(QStringLiteral("SELECT COALESCE((SELECT l.sku FROM sale_lines l WHERE l.sale_id=? AND l.item_id=i.id "
                               "AND COALESCE(l.variant_id,0)=? AND COALESCE(l.sku,'')<>'' ORDER BY l.id LIMIT 1), i.sku) "
                               "FROM items i WHERE i.id=?"));
    for (QVariantMap& line : items) {
        if (!line.value(QStringLiteral("sku")).toString().trimmed().isEmpty())
            continue;
        sku.addBindValue(header.value(QStringLiteral("sale_invoice")));
        sku.addBindValue(qMax(0, line.value(QStringLiteral("variant_id")).toInt()));
        sku.addBindValue(line.value(QStringLiteral("item_id")));
        if (sku.exec() && sku.next() && !sku.value(0).toString().trimmed().isEmpty())
            line.insert(QStringLiteral("sku"), sku.value(0).toString());
        sku.finish();
    }
    return queueChildDocumentSync(QStringLiteral("sale_return"), QStringLiteral("return_invoice"), returnInvoice,
                                  operation, header, items);
}

bool DatabaseManager::queuePurchaseReturnSync(const QString& returnInvoice, const QString& operation)
{
    const bool deleting = operation == QLatin1String("delete");
    return queueChildDocumentSync(QStringLiteral("purchase_return"), QStringLiteral("return_invoice"),
                                  returnInvoice, operation,
                                  deleting ? QVariantMap() : getPurchaseReturn(returnInvoice),
                                  deleting ? QList<QVariantMap>() : getPurchaseReturnItems(returnInvoice));
}

bool DatabaseManager::queueStockAdjustmentSync(const QString& adjustmentNo, const QString& operation)
{
    const bool deleting = operation == QLatin1String("delete");
    const QVariantMap header = deleting ? QVariantMap() : getStockAdjustment(adjustmentNo);
    const QList<QVariantMap> lines =
        header.isEmpty() ? QList<QVariantMap>()
                         : getStockAdjustmentLines(header.value(QStringLiteral("id")).toInt());
    return queueChildDocumentSync(QStringLiteral("stock_adjustments"), QStringLiteral("adjustment_no"),
                                  adjustmentNo, operation, header, lines);
}

QString DatabaseManager::masterSyncType(const QString& table)
{
    if (table == QLatin1String("categories"))
        return QStringLiteral("category");
    if (table == QLatin1String("brands"))
        return QStringLiteral("brand");
    if (table == QLatin1String("units"))
        return QStringLiteral("unit");
    if (table == QLatin1String("warranties"))
        return QStringLiteral("warranty");
    return QString();
}

bool DatabaseManager::queueMasterSyncRecord(const QString& table, int id, const QString& operation)
{
    const QString type = masterSyncType(table);
    if (type.isEmpty() || id <= 0)
        return false;
    QVariantMap row = masterRow(*this, table, id);
    // A master travels under its sync identity; its local number means another row on
    // every other device. A row written without one (by a plain insert) gets it here.
    QString recordId = row.value(QStringLiteral("firestore_id")).toString();
    if (!row.isEmpty() && recordId.isEmpty()) {
        const QString fresh = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral("UPDATE %1 SET firestore_id=? WHERE id=? AND COALESCE(firestore_id,'')=''").arg(table));
        q.addBindValue(fresh);
        q.addBindValue(id);
        if (q.exec() && q.numRowsAffected() == 1) {
            recordId = fresh;
            row.insert(QStringLiteral("firestore_id"), fresh);
        }
    }
    if (recordId.isEmpty())
        recordId = QString::number(id);
    if (!row.isEmpty()) {
        const QString outboxId = queueLocalSyncRecord(type, recordId, operation, row, QString());
        if (!outboxId.isEmpty())
            queuedMasters().insert(queuedMasterKey(m_db, type, id), {row, outboxId});
        else
            queuedMasters().remove(queuedMasterKey(m_db, type, id));
        return !outboxId.isEmpty();
    }
    if (operation == QLatin1String("delete"))
        return !queueLocalSyncRecord(type, recordId, operation, {{QStringLiteral("id"), id}}, QString())
                    .isEmpty();
    return false;
}

QVariantMap DatabaseManager::itemSyncPayload(int id)
{
    if (id <= 0)
        return {};
    QVariantMap payload = getItem(id, true);
    if (payload.isEmpty())
        return {};
    payload = ItemSyncRead::assemble(std::move(payload), branchAssignmentsPayload(id), availableSerialNumbers(*this, id),
                                     id);
    // An empty list is left out rather than sent, so that no device reads "no variants"
    // from a list it was not allowed to see.
    if (payload.value(QStringLiteral("has_variants")).toInt() != 0 && itemVariantsPayload()) {
        const QVariantList variants = itemVariantsPayload()(id);
        if (!variants.isEmpty())
            payload.insert(QStringLiteral("variants"), variants);
    }
    ModuleHooks::addProductParts(m_db, id, &payload);
    return payload;
}

bool DatabaseManager::queueItemRecordRead(QVariantMap payload, const QString& businessId)
{
    const int id = payload.value(QStringLiteral("item_id")).toInt();
    if (m_remoteSyncInProgress || payload.isEmpty() || id <= 0)
        return false;
    if (businessId.isEmpty() && ItemRecordBatch::defer(id))
        return true;
    if (payload.value(QStringLiteral("has_variants")).toInt() != 0 && itemVariantsPayload()) {
        const QVariantList variants = itemVariantsPayload()(id);
        if (!variants.isEmpty())
            payload.insert(QStringLiteral("variants"), variants);
    }
    ModuleHooks::addProductParts(m_db, id, &payload);
    queueItemMasters(payload);
    return queueItemPayload(payload, QStringLiteral("update"), businessId);
}

void DatabaseManager::queueItemMasters(const QVariantMap& item)
{
    if (item.isEmpty() || !mayWriteCatalogue({QStringLiteral("create"), QStringLiteral("edit")}))
        return;
    // Masters go ahead of what refers to them, so that a device applying a product or a
    // movement already knows its category, brand, unit and warranty.
    static const std::pair<const char*, const char*> masters[] = {
        {"categories", "category_id"},
        {"brands", "brand_id"},
        {"units", "unit_id"},
        {"warranties", "warranty_id"},
    };
    for (const auto& [table, key] : masters) {
        const int masterId = item.value(QLatin1String(key)).toInt();
        if (masterId <= 0)
            continue;
        const QString tableName = QLatin1String(table);
        const QString type = masterSyncType(tableName);
        const auto it = queuedMasters().constFind(queuedMasterKey(m_db, type, masterId));
        if (!m_remoteSyncInProgress && it != queuedMasters().cend() && outboxRowLives(m_db, it->outboxId)
            && masterRow(*this, tableName, masterId) == it->row)
            continue;
        queueMasterSyncRecord(tableName, masterId, QStringLiteral("upsert"));
    }
}

bool DatabaseManager::queueItemPayload(const QVariantMap& payload, const QString& operation,
                                       const QString& businessId)
{
    if (!mayWriteCatalogue({operation == QLatin1String("create") ? QStringLiteral("create") : QStringLiteral("edit")}))
        return true;
    QString recordId = payload.value(QStringLiteral("item_code")).toString().trimmed();
    if (recordId.isEmpty())
        recordId = payload.value(QStringLiteral("sku")).toString().trimmed();
    if (recordId.isEmpty())
        recordId = payload.value(QStringLiteral("item_id")).toString();
    return !queueLocalSyncRecord(QStringLiteral("product"), recordId, operation, payload, businessId)
                .isEmpty();
}

namespace {

// The products whose update records wait for the running batch; null when none runs.
QList<int>* g_batchedItems = nullptr;

} // namespace

ItemRecordBatch::ItemRecordBatch()
{
    if (!g_batchedItems) {
        g_batchedItems = new QList<int>;
        m_outer = true;
    }
}

ItemRecordBatch::~ItemRecordBatch()
{
    if (!m_outer)
        return;
    const QList<int> items = *g_batchedItems;
    delete g_batchedItems;
    g_batchedItems = nullptr;
    for (int itemId : items)
        DatabaseManager::instance().queueItemForSync(itemId, QString());
}

bool ItemRecordBatch::defer(int itemId)
{
    if (!g_batchedItems || itemId <= 0)
        return false;
    if (!g_batchedItems->contains(itemId))
        g_batchedItems->append(itemId);
    return true;
}

bool DatabaseManager::queueItemSyncRecord(int id, const QString& operation, const QString& businessId)
{
    // A record just pulled is never queued back, so it is not written out as one either
    // (the outbox would refuse it below, after the whole product was read and serialised).
    if (m_remoteSyncInProgress)
        return false;
    if (operation == QLatin1String("update") && businessId.isEmpty() && ItemRecordBatch::defer(id))
        return true;
    const QVariantMap payload = itemSyncPayload(id);
    if (payload.isEmpty())
        return false;
    queueItemMasters(payload);
    return queueItemPayload(payload, operation, businessId);
}

namespace {

// The sync record of a stored movement, read back (a movement without a sync id gets one).
bool readStockMovementRecord(const QSqlDatabase& db, int movementId, QString* syncIdOut, int* itemIdOut,
                             QVariantMap* payloadOut)
{
    PostingReads::KeptStatement& q = PostingReads::query(db, QStringLiteral(
        "SELECT sm.firestore_id, sm.item_id, i.sku, i.name, sm.qty, sm.unit_cost, sm.movement, "
        "sm.note, sm.created_at, sm.branch_id, sm.warehouse_id, b.branch_uuid, "
        "COALESCE(sm.variant_id,0), v.sku, w.code, b.id, COALESCE(b.code,''), sm.movement_date, sm.serials_json, "
        "sm.unit_status FROM stock_movements sm "
        "JOIN items i ON i.id=sm.item_id "
        "LEFT JOIN item_variants v ON v.id=sm.variant_id "
        "LEFT JOIN branches b ON b.id=sm.branch_id "
        "LEFT JOIN warehouses w ON w.id=sm.warehouse_id AND w.branch_id=sm.branch_id "
        "WHERE sm.id=?"));
    q.addBindValue(movementId);
    if (!q.exec() || !q.next()) {
        qWarning() << "Could not load stock movement for sync:" << q.lastError().text();
        q.finish();
        return false;
    }

    QString syncId = q.value(0).toString().trimmed();
    if (syncId.isEmpty()) {
        // A deletion's give-back is named by what it undoes: another device's deletion of the
        // same document writes the same record.
        const QString note = q.value(7).toString();
        if (GiveBackNames::isDeletionNote(note)) {
            syncId = GiveBackNames::giveBackOf(db, note, q.value(1).toInt(), q.value(12).toInt(), movementId);
            if (GiveBackNames::held(db, syncId))
                syncId.clear();
        }
        if (syncId.isEmpty())
            syncId = DatabaseManager::newStockMovementSyncId();
        QSqlQuery assign(db);
        assign.prepare(QStringLiteral("UPDATE stock_movements SET firestore_id=? WHERE id=?"));
        assign.addBindValue(syncId);
        assign.addBindValue(movementId);
        if (!assign.exec()) {
            qWarning() << "Could not assign stock movement sync ID:" << assign.lastError().text();
            q.finish();
            return false;
        }
    }

    *syncIdOut = syncId;
    *itemIdOut = q.value(1).toInt();
    QVariantMap& payload = *payloadOut;
    payload.insert(QStringLiteral("firestore_id"), syncId);
    // Columns 1 to 10 of the select, as stored.
    static const QString stored[] = {
        QStringLiteral("item_id"),  QStringLiteral("item_sku"), QStringLiteral("item_name"),  QStringLiteral("qty"),
        QStringLiteral("unit_cost"), QStringLiteral("movement"), QStringLiteral("note"),      QStringLiteral("created_at"),
        QStringLiteral("branch_id"), QStringLiteral("warehouse_id")};
    for (int i = 0; i < 10; ++i)
        payload.insert(stored[i], q.value(i + 1));

    const QString branchUuid = q.value(11).toString().trimmed();
    if (!branchUuid.isEmpty())
        payload.insert(QStringLiteral("branch_uuid"), branchUuid);
    if (q.value(12).toInt() > 0)
        payload.insert(QStringLiteral("variant_sku"), q.value(13).toString());
    payload.insert(QStringLiteral("warehouse_code"), q.value(14).toString());
    if (!q.value(15).isNull())
        payload.insert(QStringLiteral("branch_code"), q.value(16));
    // Only a movement with a day of its own says so; a device that does not know the field
    // reads the movement at its created_at, as every movement was read before.
    if (!q.value(17).isNull())
        payload.insert(QStringLiteral("movement_date"), q.value(17));
    // The units behind the stock, for the devices of the branch that are not sent the
    // document that moved them.
    const QStringList units = MovementUnits::fromValue(q.value(18));
    if (!units.isEmpty())
        payload.insert(QStringLiteral("serials"), units);
    // The state a repair case's step left the unit in, on its movements only.
    if (!units.isEmpty() && !q.value(19).toString().isEmpty())
        payload.insert(QStringLiteral("unit_status"), q.value(19).toString());
    q.finish();

    return true;
}

} // namespace

bool MovementRecords::read(const QSqlDatabase& db, int movementId, QString* syncId, int* itemId, QVariantMap* payload)
{
    return readStockMovementRecord(db, movementId, syncId, itemId, payload);
}

namespace {

// The sync record of a movement: the one the posting that wrote it kept, else read back.
bool movementRecordOf(const QSqlDatabase& db, int movementId, QString* syncId, int* itemId, QVariantMap* payload)
{
    if (movementId <= 0)
        return false;
    if (const QVariant* known = PostingReads::find(PostingReads::movementRecordKey(movementId))) {
        *payload = known->toMap();
        *syncId = payload->value(QStringLiteral("firestore_id")).toString();
        *itemId = payload->value(QStringLiteral("item_id")).toInt();
        return true;
    }
    return readStockMovementRecord(db, movementId, syncId, itemId, payload);
}

// Whether a record of the product is in the outbox, waiting or already sent (a row that
// was given up on does not count).
bool productRecordGoneOut(const QSqlDatabase& db, int itemId)
{
    SyncOutbox::prepare(db);
    // Every line of a sale asks: the product's record id, whether the server sent the
    // product (then it is out there already) and whether a row of it is in the outbox,
    // waiting or sent (a row that was given up on does not count), in one statement.
    static const QString withServerList = QStringLiteral(
        "SELECT r.id, EXISTS(SELECT 1 FROM sync_server_known WHERE record_type='product' AND record_id=r.id), "
        "EXISTS(SELECT 1 FROM sync_outbox WHERE record_type='product' AND record_id=r.id AND status<>'dead') "
        "FROM (SELECT COALESCE(NULLIF(TRIM(item_code),''), NULLIF(TRIM(sku),''), CAST(id AS TEXT)) AS id "
        "FROM items WHERE id=?) r");
    // Without the list of records the server sent, none is known to have come from it.
    static const QString withoutServerList = QStringLiteral(
        "SELECT r.id, 0, "
        "EXISTS(SELECT 1 FROM sync_outbox WHERE record_type='product' AND record_id=r.id AND status<>'dead') "
        "FROM (SELECT COALESCE(NULLIF(TRIM(item_code),''), NULLIF(TRIM(sku),''), CAST(id AS TEXT)) AS id "
        "FROM items WHERE id=?) r");
    PostingReads::KeptStatement& q =
        PostingReads::query(db, ServerKnown::prepare(db) ? withServerList : withoutServerList);
    q.addBindValue(itemId);
    const bool row = q.exec() && q.next();
    const QString recordId = row ? q.value(0).toString() : QString();
    const bool goneOut = row && (q.value(1).toInt() != 0 || q.value(2).toInt() != 0);
    q.finish();
    if (recordId.isEmpty())
        return false;
    // No row of it at all, so none waits: the product queued next needs no look-up for one.
    if (!goneOut)
        SyncOutbox::expectNewRecord(QStringLiteral("product"), recordId);
    return goneOut;
}

} // namespace

bool DatabaseManager::queueSaleStockMovementSyncRecord(int movementId)
{
    if (movementId <= 0)
        return false;
    int itemId = 0;
    if (const QVariant* known = PostingReads::find(PostingReads::movementRecordKey(movementId))) {
        itemId = known->toMap().value(QStringLiteral("item_id")).toInt();
    } else {
        PostingReads::KeptStatement& q =
            PostingReads::query(m_db, QStringLiteral("SELECT item_id FROM stock_movements WHERE id=?"));
        q.addBindValue(movementId);
        itemId = q.exec() && q.next() ? q.value(0).toInt() : 0;
        q.finish();
    }
    if (itemId <= 0 || !productRecordGoneOut(m_db, itemId))
        return queueStockMovementSyncRecord(movementId);
    return queueStockMovementRecordOnly(movementId);
}

bool DatabaseManager::queueSaleItemSyncRecord(int itemId)
{
    if (itemId <= 0 || productRecordGoneOut(m_db, itemId))
        return true;
    return queueItemSyncRecord(itemId, QStringLiteral("update"), QString());
}

bool DatabaseManager::queueStockMovementRecordOnly(int movementId)
{
    QString syncId;
    int itemId = 0;
    QVariantMap payload;
    if (!movementRecordOf(m_db, movementId, &syncId, &itemId, &payload))
        return false;
    return !queueLocalSyncRecord(QStringLiteral("stock_movement"), syncId, QStringLiteral("upsert"), payload,
                                 QString())
                .isEmpty();
}

bool DatabaseManager::queueStockMovementSyncRecord(int movementId)
{
    QString syncId;
    int itemId = 0;
    QVariantMap payload;
    if (!movementRecordOf(m_db, movementId, &syncId, &itemId, &payload))
        return false;

    // The push keeps queue order: the item's masters, the movement, then its product (in a
    // batch, the product with its masters once, after all the batch's records).
    // While pulled records are applied nothing goes out, so the product is not read for it.
    const QVariantMap item =
        m_remoteSyncInProgress || ItemRecordBatch::defer(itemId) ? QVariantMap() : itemSyncPayload(itemId);
    queueItemMasters(item);
    const bool queued = !queueLocalSyncRecord(QStringLiteral("stock_movement"), syncId,
                                              QStringLiteral("upsert"), payload, QString())
                             .isEmpty();
    if (!item.isEmpty())
        queueItemPayload(item, QStringLiteral("update"), QString());
    return queued;
}

bool DatabaseManager::queueStockMovementForSync(int movementId)
{
    return queueStockMovementSyncRecord(movementId);
}

bool DatabaseManager::queueItemForSync(int itemId, const QString& businessId)
{
    return queueItemSyncRecord(itemId, QStringLiteral("update"), businessId);
}
