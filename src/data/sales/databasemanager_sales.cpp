#include "data/databasemanager.h"

#include "core/documentcents.h"
#include "data/documents/documentfigures.h"

#include "data/settings/actingemployee.h"
#include "data/branches/branchcontext.h"
#include "data/documents/documentday.h"
#include "data/documents/duesettlements.h"
#include "data/documents/numbermarks.h"
#include "data/jsonlists.h"
#include "data/postingreads.h"
#include "data/sales/saleedithelpers.h"
#include "data/stock/salebatchbooking.h"
#include "data/stock/stocksql.h"
#include "data/stock/serialregister.h"
#include "data/stock/unitstanding.h"
#include "data/stock/variantstockhooks.h"
#include "data/sync/editbases.h"
#include "data/sync/pulledrows.h"
#include "data/sync/syncoutbox.h"
#include "data/sales/pulledlinecost.h"
#include "data/transactionguard.h"

#include <QDate>
#include <QScopeGuard>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <cmath>
#include <functional>
#include <map>

// Posting of a sales invoice: header, lines, serials, branch, warehouse, batch, model and
// variant stock, movements, the conversion of a quotation or sale order, the cash and the
// outbox rows all commit in one transaction or not at all.

using namespace StockSql;

namespace {

const QString kInsufficientStock = QStringLiteral("Insufficient stock for %1 (have %2, need %3)");

using SaleEdits::isStockTracked;
using SaleEdits::kMoneyTolerance;
using SaleEdits::number;
using SaleEdits::qtyText;
using SaleEdits::saleTax;
using SaleEdits::saleBaseTax;
using SaleEdits::saleBaseTotal;
using SaleEdits::text;

// A kept statement of the main connection with its values bound; the caller runs and
// reads it at once and finish()es it.
PostingReads::KeptStatement& kept(const QSqlDatabase& db, const QString& sql, const QVariantList& binds)
{
    PostingReads::KeptStatement& q = PostingReads::query(db, sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    return q;
}

// A serial of a local sale: it must be in stock in the sale branch (or reserved for the
// sale order being converted); it is then marked sold to the sale.
bool sellLocalSerial(const QSqlDatabase& db, const QString& saleId, int saleBranch, const QString& sourceOrder,
                     int itemId, const QString& itemName, const QString& serial, QString* err)
{
    PostingReads::KeptStatement& find = sourceOrder.isEmpty()
        ? kept(db,
               QStringLiteral("SELECT id FROM item_serials WHERE item_id=? AND serial_no=? "
                              "AND status='In Stock' AND branch_id=?"),
               {itemId, serial, saleBranch})
        : kept(db,
               QStringLiteral("SELECT id FROM item_serials WHERE item_id=? AND serial_no=? AND branch_id=? "
                              "AND (status='In Stock' OR (status='Reserved' AND ref_note=?))"),
               {itemId, serial, saleBranch, sourceOrder});
    const bool found = find.exec() && find.next();
    find.finish();
    if (!found)
        return fail(err, QStringLiteral("Serial '%1' not available for %2").arg(serial, itemName));
    PostingReads::KeptStatement& sell = kept(db,
                           QStringLiteral("UPDATE item_serials SET status='Sold', sold_at=datetime('now','localtime'), "
                                          "ref_note=? WHERE item_id=? AND serial_no=? AND branch_id=?"),
                           {saleId, itemId, serial, saleBranch});
    const bool sold = sell.exec();
    const QString error = sold ? QString() : errorText(sell, QStringLiteral("Could not update the serial."));
    sell.finish();
    return sold || fail(err, error);
}

// What a line needs of its item. A local sale runs in one accessible branch, where the
// item record's purchase price is the branch's own when the item is assigned there (the
// catalogue price when the branch row holds none) and 0 otherwise; one statement reads
// that with the assignment, whether the item has models, its branch stock and whether it
// has sellable batches there.
struct LineItem
{
    bool found = false;
    QVariant nameValue; // as stored, for the movement record
    QVariant sku;
    QString name;
    QString itemType;
    bool trackSerial = false;
    double purchasePrice = 0.0;
    bool assigned = false;
    bool hasModels = false;
    double branchStock = 0.0;
    bool hasBatches = false;
    bool keptByVariant = false;
};

LineItem readLocalLineItem(const QSqlDatabase& db, int itemId, int branchId)
{
    LineItem item;
    PostingReads::KeptStatement& q = kept(db,
                        QStringLiteral("SELECT i.name, i.item_type, i.track_serial, i.purchase_price, "
                                       "ib.id IS NOT NULL, ib.purchase_price, "
                                       "EXISTS(SELECT 1 FROM item_models m WHERE m.item_id=i.id), "
                                       "(SELECT COALESCE(s.qty,0) FROM item_branch_stock s "
                                       "WHERE s.item_id=i.id AND s.branch_id=?), "
                                       "EXISTS(SELECT 1 FROM item_batches bt WHERE bt.item_id=i.id AND bt.branch_id=? "
                                       "AND bt.qty_remaining>0.000001), i.sku, COALESCE(i.has_variants,0) "
                                       "FROM items i LEFT JOIN item_branches ib ON ib.item_id=i.id AND ib.branch_id=? "
                                       "WHERE i.id=?"),
                        {branchId, branchId, branchId, itemId});
    if (q.exec() && q.next()) {
        item.found = true;
        item.nameValue = q.value(0);
        item.sku = q.value(9);
        item.name = item.nameValue.toString();
        item.itemType = q.value(1).toString();
        item.trackSerial = q.value(2).toInt() != 0;
        item.assigned = q.value(4).toInt() != 0;
        item.purchasePrice = !item.assigned ? 0.0 : q.value(5).isNull() ? q.value(3).toDouble() : q.value(5).toDouble();
        item.hasModels = q.value(6).toInt() != 0;
        item.branchStock = q.value(7).toDouble();
        item.hasBatches = q.value(8).toInt() != 0;
        item.keptByVariant = q.value(10).toInt() == 1;
    }
    q.finish();
    // Nothing of the line changes these before its stock checks and batch draw read them.
    if (item.found) {
        PostingReads::keep(PostingReads::itemAssignmentKey(itemId, branchId), item.assigned);
        PostingReads::keep(PostingReads::itemBatchesKey(itemId, branchId), item.hasBatches);
    }
    return item;
}

// The item of a pulled line from a row of name, type and serials, starting at column `at`.
// What the line cost is the sale's own (PulledLineCost), never read from the item here.
LineItem pulledLineItemOf(const PostingReads::KeptStatement& q, int at)
{
    LineItem item;
    item.found = true;
    item.nameValue = q.value(at);
    item.name = item.nameValue.toString();
    item.itemType = q.value(at + 1).toString();
    item.trackSerial = q.value(at + 2).toInt() != 0;
    return item;
}

LineItem readPulledLineItem(const QSqlDatabase& db, int itemId)
{
    LineItem item;
    PostingReads::KeptStatement& q =
        kept(db, QStringLiteral("SELECT i.name, i.item_type, i.track_serial FROM items i WHERE i.id=? LIMIT 1"), {itemId});
    if (q.exec() && q.next())
        item = pulledLineItemOf(q, 0);
    q.finish();
    return item;
}

// What a pulled line cost: what it carries, else what the device that sold it would have
// costed it at.
double pulledLineCost(const QSqlDatabase& db, const QVariant& carried, int itemId, int variantId, int saleBranch)
{
    if (const std::optional<double> cost = PulledLineCost::carried(carried))
        return *cost;
    return PulledLineCost::byTheSellersRule(db, itemId, variantId, saleBranch);
}

// The fields an import reads of each pulled sale and line, found in one walk of the map
// (its keys are in order) instead of one search of it per field: some twenty of each.
class ImportedFields
{
public:
    // `names` in slot order.
    explicit ImportedFields(std::initializer_list<const char*> names)
    {
        int slot = 0;
        for (const char* name : names)
            m_order.append({QString::fromLatin1(name), slot++});
        std::sort(m_order.begin(), m_order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    // `found[slot]`: the map's value of that field, or nullptr where it has none.
    void find(const QVariantMap& m, const QVariant** found) const
    {
        auto it = m.cbegin();
        const auto end = m.cend();
        for (const auto& [name, slot] : m_order) {
            while (it != end && it.key() < name)
                ++it;
            found[slot] = it != end && it.key() == name ? &it.value() : nullptr;
        }
    }

private:
    QList<std::pair<QString, int>> m_order;
};

// text() and number() of a pulled sale's field found (nullptr: the map has none), as the
// map's value() of it would read.
QString importedText(const QVariant* v)
{
    return v ? v->toString() : QString();
}

double importedNumber(const QVariant* v)
{
    const double d = v ? v->toDouble() : 0.0;
    return std::isfinite(d) ? d : 0.0;
}

int importedInt(const QVariant* v)
{
    return v ? v->toInt() : 0;
}

// What the import of many pulled sales reads per sale, per item and per item and branch,
// read for all of them at once: each key with the statement its own read runs, so what is
// found is what the one-at-a-time reads find (nothing is written before every key was read).
// A read that fails leaves its keys out, and they are read one at a time.
struct PulledSalesReads
{
    QSet<QString> salesHere;
    bool salesRead = false;
    QHash<int, LineItem> items;
    QHash<QPair<int, int>, std::pair<bool, bool>> itemsInBranch; // assigned, has batches
};

PulledSalesReads readPulledSalesAtOnce(const QSqlDatabase& db, const QList<QVariantMap>& headers,
                                       const QList<QList<QVariantMap>>& lines)
{
    PulledSalesReads reads;
    QStringList saleIds;
    QSet<int> itemSeen;
    QList<int> itemIds;
    QHash<int, QList<int>> itemsOfBranch;
    QSet<QPair<int, int>> pairSeen;
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const QString saleId = headers.at(i).value(QStringLiteral("_sync_remote_id")).toString().trimmed();
        if (!saleId.isEmpty())
            saleIds << saleId;
        const int branch = headers.at(i).value(QStringLiteral("branch_id")).toInt();
        for (const QVariantMap& line : lines.at(i)) {
            const int itemId = line.value(QStringLiteral("item_id")).toInt();
            if (itemId < 1)
                continue;
            if (!itemSeen.contains(itemId)) {
                itemSeen.insert(itemId);
                itemIds << itemId;
            }
            if (branch >= 1 && !pairSeen.contains({itemId, branch})) {
                pairSeen.insert({itemId, branch});
                itemsOfBranch[branch] << itemId;
            }
        }
    }
    if (!saleIds.isEmpty()) {
        PostingReads::KeptStatement& q = kept(
            db, QStringLiteral("SELECT j.value FROM json_each(?) j WHERE EXISTS(SELECT 1 FROM sales WHERE sale_id=j.value)"),
            {JsonLists::ofTexts(saleIds)});
        if (q.exec()) {
            reads.salesRead = true;
            while (q.next())
                reads.salesHere.insert(q.value(0).toString());
        }
        q.finish();
    }
    if (!itemIds.isEmpty()) {
        PostingReads::KeptStatement& q =
            kept(db,
                 QStringLiteral("SELECT j.value, i.name, i.item_type, i.track_serial FROM json_each(?) j "
                                "JOIN items i ON i.id=j.value"),
                 {JsonLists::ofNumbers(itemIds)});
        QHash<int, LineItem> found;
        bool ok = q.exec();
        while (ok && q.next()) {
            const int id = q.value(0).toInt();
            if (!found.contains(id))
                found.insert(id, pulledLineItemOf(q, 1));
        }
        q.finish();
        if (ok) {
            // An item not read is not there: as its own read would find.
            for (const int id : std::as_const(itemIds))
                reads.items.insert(id, found.value(id));
        }
    }
    for (auto it = itemsOfBranch.cbegin(); it != itemsOfBranch.cend(); ++it) {
        PostingReads::KeptStatement& q =
            kept(db,
                 QStringLiteral("SELECT j.value, EXISTS(SELECT 1 FROM item_branches WHERE item_id=j.value AND branch_id=?2), "
                                "EXISTS(SELECT 1 FROM item_batches WHERE item_id=j.value AND branch_id=?2 "
                                "AND qty_remaining>0.000001) FROM json_each(?1) j"),
                 {JsonLists::ofNumbers(it.value()), it.key()});
        if (q.exec()) {
            while (q.next())
                reads.itemsInBranch.insert({q.value(0).toInt(), it.key()},
                                           {q.value(1).toInt() != 0, q.value(2).toInt() != 0});
        }
        q.finish();
    }
    return reads;
}

// What a line's goods cost: the cost its caller knows (what a dish's ingredients cost when
// they were consumed, or what the line cost on the device that made the sale), else the
// product's purchase price.
double lineUnitCost(const QVariantMap& line, double purchasePrice)
{
    return PulledLineCost::carried(line.value(QStringLiteral("unit_cost"))).value_or(purchasePrice);
}

// The branch stock of a line's item after the line, written as adjustBranchStock does
// once the line's checks passed: `before` is the stock the line read with its item.
bool writeStockAfterSale(DatabaseManager& dm, int itemId, int branchId, double before, double outQty, QString* err)
{
    constexpr double kStockEpsilon = 0.0000001;
    const double after = before - outQty;
    if (after < -kStockEpsilon)
        return fail(err, QStringLiteral("Insufficient stock."));
    return dm.setBranchStock(itemId, branchId, qMax(0.0, after), 0, err);
}

// The branch as a sale's movement records name it, read with the first movement.
struct MovementBranch
{
    bool read = false;
    QString uuid;
    QVariant code; // invalid when the branch row is missing
};

// The sync record of a movement a line just wrote, as queueStockMovementSyncRecord would read
// it back (the same keys, values and types), kept for the posting so the record is not read
// again.
void keepMovementRecord(const QSqlDatabase& db, MovementBranch& branch, int branchId, const QString& saleId,
                        int movementId, const QString& syncId, int itemId, const QVariant& itemName,
                        const QVariant& itemSku, double qty, double unitCost, const QVariant& createdAt,
                        const QVariant& movementDate)
{
    if (!branch.read) {
        PostingReads::KeptStatement& q =
            kept(db, QStringLiteral("SELECT branch_uuid, COALESCE(code,'') FROM branches WHERE id=?"), {branchId});
        if (q.exec() && q.next()) {
            branch.uuid = q.value(0).toString().trimmed();
            branch.code = q.value(1);
        }
        q.finish();
        branch.read = true;
    }
    QVariantMap record{{QStringLiteral("firestore_id"), syncId},
                       {QStringLiteral("item_id"), qint64(itemId)},
                       {QStringLiteral("item_sku"), itemSku},
                       {QStringLiteral("item_name"), itemName},
                       {QStringLiteral("qty"), qty},
                       {QStringLiteral("unit_cost"), unitCost},
                       {QStringLiteral("movement"), QStringLiteral("OUT")},
                       {QStringLiteral("note"), saleId},
                       {QStringLiteral("created_at"), createdAt},
                       {QStringLiteral("branch_id"), qint64(branchId)},
                       {QStringLiteral("warehouse_id"), qint64(0)},
                       {QStringLiteral("warehouse_code"), QString()}};
    if (!movementDate.isNull())
        record.insert(QStringLiteral("movement_date"), movementDate);
    if (!branch.uuid.isEmpty())
        record.insert(QStringLiteral("branch_uuid"), branch.uuid);
    if (branch.code.isValid())
        record.insert(QStringLiteral("branch_code"), branch.code);
    PostingReads::keep(PostingReads::movementRecordKey(movementId), record);
}

// The sale's lines, written together once every line's stock is taken: one statement for
// up to kLinesPerStatement lines. Each line's row sets off the search index and the kept
// sums; in one statement the index writes one piece for all of them instead of one a line.
struct PendingSaleLines
{
    static constexpr int kColumns = 21;
    static constexpr int kUnitCostColumn = 20;
    static constexpr int kLinesPerStatement = 16;

    // What a line does once its row has an id.
    struct After
    {
        bool batches = false; // drawn from batches by the booking after the lines
        int itemId = 0;
        QString itemName;
        double outQty = 0.0;
        double unitPrice = 0.0;
        int warehouseId = 0;
        QVariant picks;
        int modelId = 0;
        QVariant itemSku; // the product's SKU as the line's item read found it
    };

    QVariantList binds;
    QList<After> after;

    void add(QVariantList row, After a)
    {
        binds.append(std::move(row));
        after.append(std::move(a));
    }

    // The ids of the rows in the order the lines came; false with the driver's text.
    bool write(const QSqlDatabase& db, QList<qint64>* ids, QString* error) const
    {
        const int lines = int(after.size());
        for (int from = 0; from < lines; from += kLinesPerStatement) {
            const int n = std::min(kLinesPerStatement, lines - from);
            QString values;
            for (int i = 0; i < n; ++i)
                values += i == 0 ? QStringLiteral("(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)")
                                 : QStringLiteral(",(?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
            PostingReads::KeptStatement& insert = PostingReads::query(
                db, QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, unit_price, "
                                   "line_total, serial_no, warranty_id, warranty_label, warranty_end, sale_qty, "
                                   "sale_unit_id, conversion_rate, sale_unit_price, sale_unit_short, bonus_qty, "
                                   "variant_id, variant_size, variant_color, unit_cost) VALUES ")
                        + values + QStringLiteral(" RETURNING id"));
            for (int i = from * kColumns; i < (from + n) * kColumns; ++i)
                insert.addBindValue(binds.at(i));
            QList<qint64> written;
            bool ok = insert.exec();
            while (ok && insert.next())
                written.append(insert.value(0).toLongLong());
            if (ok && insert.lastError().isValid())
                ok = false;
            const QString failure =
                ok ? QString() : errorText(insert, QStringLiteral("Could not save the sale line."));
            insert.finish();
            if (!ok || written.size() != n) {
                *error = failure.isEmpty() ? QStringLiteral("Could not save the sale line.") : failure;
                return false;
            }
            // The rows of one statement take consecutive ids in the order of its values.
            std::sort(written.begin(), written.end());
            ids->append(written);
        }
        return true;
    }
};

} // namespace

// Everything one posting carries from step to step.
struct DatabaseManager::SalePosting
{
    QVariantMap header;
    QString saleId;
    bool remote = false;
    int currentBranch = 0;
    int saleBranch = 0;
    QString sourceOrder;   // sale order id whose reserved serials may be sold
    QString sourceKind;    // "quotation" or "sale_order" once converted
    QString sourceId;
    QList<int> movementIds;
    QSet<int> reconciledItems;
    MovementBranch movementBranch;
    QList<SaleBatchBooking::Line> batchLines;
    QList<qint64> lineIds;               // the sale's lines in the order they were handed in
    PendingSaleLines pendingLines;       // their rows, written once every line's stock is taken
    QHash<qint64, double> batchLineCosts; // what a unit of each line sold from batches cost
    std::map<int, QStringList> pulledUnits; // a pulled sale's units on file, settled after its lines
    QString snapshot;                     // the invoice settings snapshot stored with the sale
    QString madeAt;                       // the time the sale was made, stored and sent with it
};

// Every document's variant lines move their stock through the variant module.
bool DatabaseManager::adjustSaleVariantStock(int variantId, double delta, int warehouseId, const QString& note,
                                             double unitCost, QString* err, const QString& movement)
{
    return VariantStockHooks::adjust(variantId, delta, warehouseId, note, unitCost, err, movement);
}

QString DatabaseManager::createSale(const QVariantMap& given, const QList<QVariantMap>& givenLines, QString* err)
{
    // A sale made here is kept to the cent; a pulled one keeps what it carries.
    QVariantMap header = given;
    QList<QVariantMap> lines = givenLines;
    if (!(header.value(QStringLiteral("_sync_remote_import")).toBool() && remoteApplying()))
        DocumentCents::ofInvoice(header, lines);
    if (lines.isEmpty()) {
        fail(err, QStringLiteral("Add at least one line."));
        return {};
    }
    // The branch, the shop switches and the item checks are read once for the whole sale.
    const PostingReads::Scope keptReads;
    SalePosting p;
    // A movement record kept for this sale serves this sale only, whatever scope holds it.
    const auto dropMovementRecords = qScopeGuard([&p] {
        for (int movementId : std::as_const(p.movementIds))
            PostingReads::drop(PostingReads::movementRecordKey(movementId));
    });
    p.header = header;
    p.remote = header.value(QStringLiteral("_sync_remote_import")).toBool() && remoteApplying();
    // A pulled sale writes no movement or money of its own: those come as their own records.
    const DocumentDay::Scope saleDay(p.remote ? QString() : text(header, "sale_date"));
    p.currentBranch = currentBranchId();
    p.saleBranch = p.remote ? header.value(QStringLiteral("branch_id")).toInt() : p.currentBranch;

    if (p.remote && p.saleBranch < 1) {
        QSqlQuery q(m_db);
        if (q.exec(QStringLiteral("SELECT id FROM branches WHERE deleted_at IS NULL OR deleted_at=''"))) {
            QList<int> ids;
            while (q.next())
                ids.append(q.value(0).toInt());
            if (ids.size() == 1)
                p.saleBranch = ids.first();
        }
    }
    if (!p.remote) {
        const BranchContext& ctx = BranchContext::instance();
        const int headerBranch = header.value(QStringLiteral("branch_id")).toInt();
        bool authorised = !ctx.isAllBranches() && p.currentBranch >= 1 && ctx.canAccessBranch(p.currentBranch)
            && !(headerBranch >= 1 && headerBranch != p.currentBranch);
        if (authorised) {
            PostingReads::KeptStatement& q = kept(m_db,
                                                  QStringLiteral("SELECT 1 FROM branches WHERE id=? AND status='Active' "
                                                                 "AND (deleted_at IS NULL OR deleted_at='')"),
                                                  {p.currentBranch});
            authorised = q.exec() && q.next();
            q.finish();
            // The lines' stock writes check the same branch the same way.
            if (authorised)
                PostingReads::keep(PostingReads::activeBranchKey(p.currentBranch), true);
        }
        if (!authorised) {
            fail(err, QStringLiteral("Sale requires an active, authorized current branch."));
            return {};
        }
    }
    if (p.saleBranch < 1) {
        fail(err, QStringLiteral("Sale import is missing a valid branch."));
        return {};
    }

    TransactionGuard tx(m_db);
    if (!tx.isActive()) {
        fail(err, tx.error());
        return {};
    }

    p.saleId = header.value(QStringLiteral("_sync_remote_id")).toString().trimmed();
    if (p.saleId.isEmpty())
        p.saleId = generateSaleId();
    if (p.saleId.isEmpty()) {
        fail(err, numberSeriesFullMessage());
        return {};
    }
    if (!p.remote)
        p.sourceOrder = header.value(QStringLiteral("source_sale_order")).toString().trimmed();

    QString createdBy = text(header, "created_by").trimmed();
    if (createdBy.isEmpty())
        createdBy = ActingEmployee::name();
    p.snapshot = text(header, "invoice_settings_json").trimmed();
    if (p.snapshot.isEmpty() && !p.remote)
        p.snapshot = invoiceSettingsSnapshotJson(p.saleBranch);

    // A pulled sale keeps the time its device made it, and a sale made here sends the time it
    // was made: every device holds one time for it, so that when it is deleted and comes back
    // it is not taken for a later sale under its number.
    p.madeAt = DocumentFigures::madeAt(p.remote ? header.value(QStringLiteral("created_at")) : QVariant());
    {
        PostingReads::KeptStatement& insert = kept(
            m_db,
            QStringLiteral("INSERT INTO sales (sale_id, customer_id, customer_name, customer_phone, sale_date, "
                           "subtotal, discount, total, paid, advance_applied, payment_method, notes, created_by, "
                           "branch_id, invoice_settings_json, tax, base_total, base_tax, due_discount, older_copy_paid, "
                           "older_copy_discount, older_copy_advance, created_at) "
                           "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"),
            {p.saleId, text(header, "customer_id"), text(header, "customer_name"), text(header, "customer_phone"),
             text(header, "sale_date"), number(header, "subtotal"), number(header, "discount"),
             number(header, "total"), number(header, "paid"), number(header, "advance_applied"),
             text(header, "payment_method"), text(header, "notes"), createdBy, p.saleBranch, p.snapshot,
             saleTax(header), p.remote ? saleBaseTotal(header) : number(header, "total"),
             p.remote ? saleBaseTax(header) : saleTax(header),
             // A pulled sale comes with the figures its records here make (sync/pulledfigures.h).
             p.remote ? number(header, "due_discount") : 0.0, p.remote ? number(header, "older_copy_paid") : 0.0,
             p.remote ? number(header, "older_copy_discount") : 0.0,
             p.remote ? number(header, "older_copy_advance") : 0.0, p.madeAt});
        const bool inserted = insert.exec();
        const QString insertError = inserted ? QString() : errorText(insert, QStringLiteral("Could not save the sale."));
        if (inserted)
            NumberMarks::noteInserted(m_db, QStringLiteral("sales"), QStringLiteral("sale_id"), p.saleId,
                                      insert.lastInsertId().toLongLong());
        insert.finish();
        if (!inserted) {
            fail(err, insertError);
            return {};
        }
        // The batch draw of each line asks for the sale's branch.
        PostingReads::keep(PostingReads::saleBranchKey(p.saleId), p.saleBranch);
    }

    for (const QVariantMap& line : lines) {
        if (!postSaleLine(p, line, err))
            return {};
    }
    {
        QList<qint64> ids;
        QString error;
        if (!p.pendingLines.write(m_db, &ids, &error)) {
            fail(err, error);
            return {};
        }
        QSqlQuery q(m_db);
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const qint64 lineId = ids.at(i);
            const PendingSaleLines::After& a = p.pendingLines.after.at(i);
            p.lineIds.append(lineId);
            if (a.batches)
                p.batchLines.append({lineId, a.itemId, a.itemName, a.outQty, a.unitPrice, a.warehouseId,
                                     SaleBatchBooking::picksOf(a.picks)});
            if (a.modelId > 0) {
                run(q,
                    QStringLiteral("UPDATE sale_lines SET model_id=?, model_name=(SELECT name FROM brand_models "
                                   "WHERE id=?) WHERE id=?"),
                    {a.modelId, a.modelId, lineId});
            }
        }
    }
    if (!p.remote) {
        SaleBatchBooking::Request booking{p.saleId, false, p.batchLines};
        booking.lineCosts = &p.batchLineCosts;
        if (!SaleBatchBooking::book(booking, err) || !SaleBatchBooking::writeLineCosts(m_db, p.batchLineCosts, err))
            return {};
    }

    if (!p.remote && !convertSaleSource(p, err))
        return {};

    const bool hasCash = header.contains(QStringLiteral("_cash_to_post"));
    const double cash = number(header, "_cash_to_post");
    const int cashAccount = header.value(QStringLiteral("_cash_account_id")).toInt();
    if (!p.sourceKind.isEmpty() && hasCash) {
        const double expected = qMax(0.0, number(header, "paid") - number(header, "advance_applied"));
        if (std::fabs(cash - expected) > kMoneyTolerance || (cash > kMoneyTolerance && cashAccount < 1)) {
            fail(err, QStringLiteral("Sale payment does not match the applied advance and selected account."));
            return {};
        }
    }
    if (cash > kMoneyTolerance) {
        // The point of sale names its own payments, so the account book tells them apart
        // from those of the invoice form.
        QString label = text(header, "_cash_label").trimmed();
        if (label.isEmpty())
            label = QStringLiteral("Sale payment");
        const QString description =
            QStringLiteral("%1 — %2 (%3)").arg(label, text(header, "customer_name"), p.saleId);
        if (!linkPaymentToAccount(cashAccount, cash, true, QStringLiteral("Sell"), description,
                                  text(header, "payment_method"), p.saleId, p.saleId, err))
            return {};
    }

    if (!p.remote && !recordUnpostedPaid(p, hasCash ? cash : 0.0, err))
        return {};

    if (p.remote) {
        for (const auto& [itemId, units] : p.pulledUnits) {
            if (!UnitStanding::settle(m_db, itemId, units, {p.saleId}, err))
                return {};
        }
        QSqlQuery q(m_db);
        if (!run(q, QStringLiteral("INSERT OR IGNORE INTO synced_sale_imports(sale_id) VALUES(?)"), {p.saleId})) {
            fail(err, errorText(q, QStringLiteral("Could not record the imported sale.")));
            return {};
        }
    } else {
        // The outbox rows ride in the sale's transaction: a rolled-back sale queues nothing.
        // A pulled sale is never queued back.
        for (int movementId : std::as_const(p.movementIds))
            queueSaleStockMovementSyncRecord(movementId);
        if (!isRemoteSyncInProgress())
            EditBases::forget(m_db, QStringLiteral("sale"), p.saleId);
        queueLocalSyncRecord(QStringLiteral("sale"), p.saleId, QStringLiteral("create"), saleSyncPayload(p, lines),
                             QString());
        if (!p.sourceKind.isEmpty())
            queueLocalSyncRecord(p.sourceKind, p.sourceId, QStringLiteral("update"), sourceSyncPayload(p), QString());
    }

    if (!tx.commit()) {
        fail(err, tx.error());
        return {};
    }

    // Only this sale's customer is visited, so the cost stays with the sale. An installment
    // contract's sale takes no advance: the contract's installments ask for what is left of it
    // (it is linked to its contract after this, in the caller's transaction).
    const QString customerId = text(header, "customer_id").trimmed();
    const bool contractSale = text(header, "_paid_source") == QLatin1String(DueSettlements::kDownPayment);
    if (!p.remote && !customerId.isEmpty() && !contractSale) {
        QString advanceErr;
        if (!reconcileCustomerAdvances(&advanceErr, customerId))
            qWarning() << "Could not apply customer advances after saving sale:" << advanceErr;
    }
    return p.saleId;
}

bool DatabaseManager::recordUnpostedPaid(SalePosting& p, double posted, QString* err)
{
    // What the sale says was paid beyond the money posted into an account is a record of its
    // own, so that every device counts it: the applied advance of the order or quotation it
    // was converted from, and the rest (a down payment, what an exchange carried over, cash
    // taken into no account) under the source its writer names.
    const double paid = number(p.header, "paid");
    const double advance = qMax(0.0, qMin(number(p.header, "advance_applied"), paid));
    QList<DueSettlements::Share> shares;
    if (advance > kMoneyTolerance)
        shares.append({p.saleId, advance, 0.0, advance, QString()});
    const double rest = paid - advance - qMax(0.0, posted);
    const QString named = text(p.header, "_paid_source");
    const char* source = named == QLatin1String(DueSettlements::kDownPayment) ? DueSettlements::kDownPayment
        : named == QLatin1String(DueSettlements::kExchange)                  ? DueSettlements::kExchange
                                                                              : DueSettlements::kUnposted;
    if (rest > kMoneyTolerance)
        shares.append({p.saleId, rest, 0.0, 0.0, QString()});
    if (shares.isEmpty())
        return true;
    QString recordError;
    for (const DueSettlements::Share& share : std::as_const(shares)) {
        const char* of = share.advance > 0.0 ? DueSettlements::kOrderAdvance : source;
        if (!DueSettlements::record(m_db, DocumentFigures::Kind::Sale, {share}, of, QString(),
                                    text(p.header, "sale_date").left(10), p.saleBranch, &recordError))
            return fail(err, recordError);
    }
    return true;
}

bool DatabaseManager::postSaleLine(SalePosting& p, const QVariantMap& line, QString* err)
{
    const int itemId = line.value(QStringLiteral("item_id")).toInt();
    const double qty = number(line, "qty");
    const double bonus = qMax(0.0, number(line, "bonus_qty"));
    const double outQty = qty + bonus;

    const QString serialText =
        isSerialTrackingEnabled() ? line.value(QStringLiteral("serial_no")).toString().trimmed() : QString();
    const QStringList serials = serialText.split(QLatin1Char(','), Qt::SkipEmptyParts);

    // A local sale was checked to run in an accessible current branch; a pulled sale reads
    // the item record alone, whatever branch this device looks at.
    LineItem item;
    if (itemId > 0 && !p.remote) {
        item = readLocalLineItem(m_db, itemId, p.currentBranch);
    } else if (itemId > 0) {
        item = readPulledLineItem(m_db, itemId);
    }
    if (!item.found)
        return fail(err, QStringLiteral("Item not found."));
    const QString& itemName = item.name;
    // A negative line would raise stock and leave an invoice that can never be deleted.
    if (qty < 0 || !(outQty > 0))
        return fail(err, QStringLiteral("Quantity for %1 must be greater than zero.").arg(itemName));
    if (!p.remote && !item.assigned)
        return fail(err, QStringLiteral("Product is not assigned to the current branch."));

    const int variantId = line.value(QStringLiteral("variant_id")).toInt();
    const int modelId = line.value(QStringLiteral("model_id")).toInt();
    const bool tracked = isStockTracked(item.itemType);

    if (!p.remote && modelId < 1 && item.hasModels)
        return fail(err, QStringLiteral("Select a Model for '%1'.").arg(text(line, "item_name")));

    double available = 0.0;
    if (!p.remote && tracked) {
        if (variantId > 0) {
            available = VariantStockHooks::stock(variantId, 0);
        } else if (item.keptByVariant) {
            return fail(err, VariantStockHooks::refusalFor(itemName));
        } else {
            available = item.branchStock;
        }
        if (outQty > available) {
            QString label = itemName;
            const QString size = text(line, "variant_size");
            const QString color = text(line, "variant_color");
            if (variantId >= 1 && (!size.isEmpty() || !color.isEmpty()))
                label += QStringLiteral(" (%1 / %2)").arg(size, color);
            return fail(err, kInsufficientStock.arg(label, qtyText(available), qtyText(outQty)));
        }
    }

    if (isSerialTrackingEnabled() && item.trackSerial) {
        if (!p.remote && serialText.isEmpty())
            return fail(err, QStringLiteral("Serial required for %1").arg(itemName));
        const qlonglong whole = static_cast<qlonglong>(qty);
        if (!serials.isEmpty() && serials.size() != whole)
            return fail(err, QStringLiteral("Select %1 serial(s) for %2").arg(whole).arg(itemName));
        QSet<QString> seen;
        for (const QString& raw : serials) {
            const QString serial = raw.trimmed();
            const QString key = serial.toUpper();
            if (serial.isEmpty() || seen.contains(key))
                return fail(err, QStringLiteral("Duplicate or empty serial selected for %1").arg(itemName));
            seen.insert(key);
        }
        QSqlQuery q(m_db);
        for (const QString& raw : serials) {
            QString serial = raw.trimmed();
            if (!p.remote) {
                if (!sellLocalSerial(m_db, p.saleId, p.saleBranch, p.sourceOrder, itemId, itemName, serial, err))
                    return false;
                continue;
            }
            // A pulled sale names the unit in whatever letter case its device wrote: the
            // unit on file is that one, never a second row beside it.
            const SerialRegister::Entry onFile = SerialRegister::find(m_db, itemId, serial);
            if (!onFile.readOk)
                return fail(err, onFile.error.isEmpty() ? QStringLiteral("Could not read the serial.") : onFile.error);
            // A unit on file is the pulled sale's once its lines are written, unless another
            // sale on file holds it (sold on another device apart): settled from the records.
            if (onFile.found) {
                p.pulledUnits[itemId] << onFile.serial;
                continue;
            }
            const bool ok = run(q,
                      QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, ref_note, sold_at, "
                                     "branch_id) VALUES (?,?,'Sold',?,datetime('now','localtime'),?)"),
                      {itemId, serial, p.saleId, p.saleBranch});
            if (!ok)
                return fail(err, errorText(q, QStringLiteral("Could not update the serial.")));
        }
    }

    const double unitPrice = number(line, "unit_price");
    int warehouseId = 0;
    if (!p.remote && tracked) {
        const bool warehouses = isWarehouseEnabled();
        warehouseId = line.value(QStringLiteral("warehouse_id")).toInt();
        if (warehouseId < 1)
            warehouseId = p.header.value(QStringLiteral("warehouse_id")).toInt();
        if (!warehouses)
            warehouseId = 0;
        else if (warehouseId < 1)
            warehouseId = getMainWarehouseId();
        // Bins are brought up to branch stock for this item only, once per sale.
        if (warehouses && !p.reconciledItems.contains(itemId)) {
            reconcileItemWarehouseBins(p.currentBranch, itemId);
            p.reconciledItems.insert(itemId);
        }
        if (!validateInventoryWrite(itemId, p.currentBranch, warehouseId, true, err))
            return false;
        if (warehouses) {
            // A variant line draws on its own variant's stock in that warehouse.
            const double inBin = variantId > 0 ? VariantStockHooks::stock(variantId, warehouseId)
                                               : getWarehouseStock(itemId, warehouseId);
            if (outQty > inBin)
                return fail(err, QStringLiteral("Insufficient branch stock for %1 (have %2, need %3)")
                                     .arg(itemName, qtyText(inBin), qtyText(outQty)));
        }

        if (variantId < 1) {
            // Without warehouses nothing since the item read moved this item's branch stock
            // (selling a serial does not); bins brought up to it may have, so they read again.
            const double before = warehouses ? branchStock(itemId, p.currentBranch) : item.branchStock;
            if (!applySaleBatches(p.saleId, itemId, itemName, outQty, before, true, err))
                return false;
            // Without warehouses the stock written is the stock read with the item, less the
            // line, as adjustBranchStock would find and write it.
            if (warehouses ? !adjustBranchStock(itemId, p.currentBranch, -outQty, warehouseId, err)
                           : !writeStockAfterSale(*this, itemId, p.currentBranch, before, outQty, err))
                return false;
            // The movement is born with its sync identity, so queuing it after the
            // commit need not write it again.
            int movementId = 0;
            {
                const QString movementSyncId = newStockMovementSyncId();
                const QVariant movementDate = DocumentDay::movementDate();
                PostingReads::KeptStatement& m = kept(m_db,
                                    QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, "
                                                   "unit_cost, movement, note, variant_id, firestore_id, movement_date) "
                                                   "VALUES (?,?,?,?,?,?,?,?,?,?) RETURNING created_at"),
                                    {itemId, p.currentBranch, warehouseId, -outQty, unitPrice, QStringLiteral("OUT"),
                                     p.saleId, 0, movementSyncId, movementDate});
                QVariant createdAt;
                if (m.exec()) {
                    movementId = m.lastInsertId().toInt();
                    if (m.next())
                        createdAt = m.value(0);
                }
                m.finish();
                if (movementId > 0) {
                    SyncOutbox::expectNewRecord(QStringLiteral("stock_movement"), movementSyncId);
                    // Without a warehouse bin everything its sync record says is known here.
                    if (warehouseId == 0 && createdAt.isValid())
                        keepMovementRecord(m_db, p.movementBranch, p.currentBranch, p.saleId, movementId,
                                           movementSyncId, itemId, item.nameValue, item.sku, -outQty, unitPrice,
                                           createdAt, movementDate);
                }
            }
            if (movementId <= 0) {
                QSqlQuery m(m_db);
                if (!run(m,
                         QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, "
                                        "movement, note, movement_date) VALUES (?,?,?,?,?,?,?,?)"),
                         {itemId, p.currentBranch, warehouseId, -outQty, unitPrice, QStringLiteral("OUT"), p.saleId,
                          DocumentDay::movementDate()}))
                    return fail(err, errorText(m, QStringLiteral("Could not save the stock movement.")));
                movementId = m.lastInsertId().toInt();
            }
            p.movementIds.append(movementId);
            if (modelId >= 1 && !applyModelStock(itemId, modelId, -outQty, 0, movementId, err))
                return false;
        } else {
            if (!adjustSaleVariantStock(variantId, -outQty, warehouseId, p.saleId, unitPrice, err,
                                        QStringLiteral("OUT")))
                return false;
        }
    } else if (p.remote && tracked) {
        applySaleBatches(p.saleId, itemId, itemName, qty, 0, false, nullptr);
    }

    QString warrantyLabel = text(line, "warranty_label");
    QString warrantyEndDate;
    const int warrantyId = line.value(QStringLiteral("warranty_id")).toInt();
    QSqlQuery q(m_db);
    if (warrantyId > 0
        && run(q, QStringLiteral("SELECT duration, duration_type, name FROM warranties WHERE id=?"), {warrantyId})
        && q.next()) {
        if (warrantyLabel.isEmpty())
            warrantyLabel = q.value(2).toString();
        warrantyEndDate = SaleEdits::warrantyEnd(text(p.header, "sale_date"), q.value(0).toInt(), q.value(1).toString());
    }

    const double rate = number(line, "conversion_rate") > 0 ? number(line, "conversion_rate") : 1.0;
    const double saleQty = number(line, "sale_qty") > 0 ? number(line, "sale_qty") : qty * rate;
    const double saleUnitPrice =
        number(line, "sale_unit_price") > 0 ? number(line, "sale_unit_price") : unitPrice / rate;
    // A size and colour costs what that variant was bought at here; the product's own price
    // stands in where the variant has none. A cost the caller gives comes first; a pulled
    // line costs what it carries.
    double lineCost = item.purchasePrice;
    if (p.remote) {
        lineCost = pulledLineCost(m_db, line.value(QStringLiteral("unit_cost")), itemId, qMax(0, variantId), p.saleBranch);
    } else if (variantId > 0) {
        const double variantCost = VariantStockHooks::cost(variantId);
        if (variantCost > 0)
            lineCost = variantCost;
    }
    // A line names its product by the product's own SKU when the caller gave none: the
    // other devices find the product by it.
    p.pendingLines.add(
        {p.saleId, itemId, text(line, "item_name"), text(line, "sku").isEmpty() ? item.sku : QVariant(text(line, "sku")),
         qty, unitPrice, number(line, "line_total"), serialText, warrantyId, warrantyLabel, warrantyEndDate, saleQty,
         line.value(QStringLiteral("sale_unit_id")).toInt(), rate, saleUnitPrice, text(line, "sale_unit_short"), bonus,
         qMax(0, variantId), text(line, "variant_size"), text(line, "variant_color"), lineUnitCost(line, lineCost)},
        {!p.remote && tracked && variantId < 1, itemId, itemName, outQty, unitPrice, warehouseId,
         line.value(QLatin1String(SaleBatchBooking::kPicksKey)), modelId, item.sku});
    return true;
}

bool DatabaseManager::convertSaleSource(SalePosting& p, QString* err)
{
    const QString quotation = text(p.header, "source_quotation").trimmed();
    const QString order = text(p.header, "source_sale_order").trimmed();
    if (quotation.isEmpty() && order.isEmpty())
        return true;
    if (!quotation.isEmpty() && !order.isEmpty())
        return fail(err, QStringLiteral("A sale cannot be converted from both a quotation and a sale order."));
    const bool isQuotation = !quotation.isEmpty();
    const QString sourceId = isQuotation ? quotation : order;

    QSqlQuery q(m_db);
    const bool found = run(q,
                           isQuotation ? QStringLiteral("SELECT status, customer_id, advance_amount, branch_id "
                                                        "FROM quotations WHERE quotation_id=?")
                                       : QStringLiteral("SELECT status, customer_id, advance_amount, branch_id "
                                                        "FROM sale_orders WHERE order_id=?"),
                           {sourceId})
        && q.next();
    const QString changed = QStringLiteral("The source document or its advance changed. Reload it and try again.");
    if (!found)
        return fail(err, changed);
    const QString status = q.value(0).toString();
    const QString sourceCustomer = q.value(1).toString();
    const double advance = q.value(2).toDouble();
    // A document of another branch is not this sale's to convert, nor are its serials.
    if (q.value(3).toInt() != p.saleBranch
        || status.compare(QLatin1String("Converted"), Qt::CaseInsensitive) == 0
        || text(p.header, "customer_id") != sourceCustomer
        || std::fabs(qMin(advance, number(p.header, "total")) - number(p.header, "advance_applied")) > kMoneyTolerance)
        return fail(err, changed);
    q.finish();

    if (!markSourceRow(isQuotation, sourceId, p.saleId, p.saleBranch,
                       QStringLiteral("The source document was already converted."), err))
        return false;
    if (!isQuotation
        && !run(q,
                QStringLiteral("UPDATE item_serials SET status='In Stock', ref_note=NULL WHERE status='Reserved' "
                               "AND ref_note=? AND branch_id=?"),
                {sourceId, p.saleBranch}))
        return fail(err, errorText(q, QStringLiteral("Could not release the reserved serials.")));
    p.sourceKind = isQuotation ? QStringLiteral("quotation") : QStringLiteral("sale_order");
    p.sourceId = sourceId;
    return true;
}

QVariantMap DatabaseManager::saleSyncPayload(const SalePosting& p, const QList<QVariantMap>& lines)
{
    QVariantMap payload = p.header;
    for (const char* key : {"_cash_to_post", "_cash_account_id", "_cash_label", "source_quotation", "source_sale_order",
                            "_paid_source"})
        payload.remove(QLatin1String(key));
    payload.insert(QStringLiteral("sale_id"), p.saleId);
    payload.insert(QStringLiteral("branch_id"), p.saleBranch);
    payload.insert(QStringLiteral("created_at"), p.madeAt);
    // The invoice's heading goes with it: another device prints the sale as it was sold,
    // under the shop details of the branch that sold it.
    // It is the snapshot the header row was just given.
    if (payload.value(QStringLiteral("invoice_settings_json")).toString().trimmed().isEmpty()
        && !p.snapshot.trimmed().isEmpty())
        payload.insert(QStringLiteral("invoice_settings_json"), p.snapshot);
    PostingReads::KeptStatement& q = kept(
        m_db, QStringLiteral("SELECT branch_uuid FROM branches WHERE id=? AND (deleted_at IS NULL OR deleted_at='')"),
        {p.saleBranch});
    if (q.exec() && q.next())
        payload.insert(QStringLiteral("branch_uuid"), q.value(0));
    q.finish();
    QVariantList lineList;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QVariantMap line = lines.at(i);
        line.remove(QLatin1String(SaleBatchBooking::kPicksKey));
        // A line travels with what it cost here (a line sold from batches with what its
        // batches cost): the other devices read the sale's cost as it was sold, not from what
        // they hold of the product when it reaches them.
        if (const auto cost = p.batchLineCosts.constFind(p.lineIds.value(i)); cost != p.batchLineCosts.cend())
            line.insert(QStringLiteral("unit_cost"), *cost);
        else if (const qsizetype at = i * PendingSaleLines::kColumns + PendingSaleLines::kUnitCostColumn;
                 at < p.pendingLines.binds.size())
            line.insert(QStringLiteral("unit_cost"), p.pendingLines.binds.at(at));
        // The other devices find a line's product by its SKU: a line handed in without one
        // travels with the SKU its product has here (as the line's item read found it, and
        // nothing of the posting writes it), as the stored line does.
        if (line.value(QStringLiteral("sku")).toString().trimmed().isEmpty() && i < p.pendingLines.after.size())
            line.insert(QStringLiteral("sku"), p.pendingLines.after.at(i).itemSku);
        lineList.append(line);
    }
    payload.insert(QStringLiteral("lines"), lineList);
    return payload;
}

QVariantMap DatabaseManager::sourceSyncPayload(const SalePosting& p)
{
    return orderDocumentPayload(p.sourceKind == QLatin1String("quotation"), p.sourceId);
}

bool DatabaseManager::importPulledSales(const QList<QVariantMap>& headers, const QList<QList<QVariantMap>>& lines,
                                        QList<bool>* taken, QString* err)
{
    taken->clear();
    for (qsizetype i = 0; i < headers.size(); ++i)
        taken->append(false);
    if (!remoteApplying() || lines.size() != headers.size())
        return fail(err, QStringLiteral("Pulled sales are written only while a pull applies them."));
    const PostingReads::Scope keptReads;
    const bool serials = isSerialTrackingEnabled();
    PulledSalesReads atOnce = readPulledSalesAtOnce(m_db, headers, lines);
    QHash<int, LineItem>& items = atOnce.items;
    QHash<int, bool> readableBranches;
    QHash<QPair<int, int>, std::pair<bool, bool>>& itemsInBranch = atOnce.itemsInBranch; // assigned, has batches
    QSet<QString> seen;
    QString actingName;
    bool actingRead = false;

    // The fields read of each sale and of each line, by slot.
    enum SaleField {
        SRemoteId, SBranchId, SRemoteImport, SCashToPost, SCreatedBy, SCustomerId, SCustomerName, SCustomerPhone,
        SSaleDate, SSubtotal, SDiscount, STotal, SPaid, SAdvanceApplied, SPaymentMethod, SNotes, SInvoiceSettings,
        SCreatedAt, SaleFieldCount
    };
    static const ImportedFields saleFields{"_sync_remote_id", "branch_id", "_sync_remote_import", "_cash_to_post",
                                           "created_by", "customer_id", "customer_name", "customer_phone",
                                           "sale_date", "subtotal", "discount", "total", "paid", "advance_applied",
                                           "payment_method", "notes", "invoice_settings_json", "created_at"};
    enum LineField {
        LItemId, LQty, LBonusQty, LVariantId, LModelId, LWarrantyId, LUnitPrice, LConversionRate, LSaleQty,
        LSaleUnitPrice, LSerialNo, LSku, LItemName, LLineTotal, LWarrantyLabel, LSaleUnitId, LSaleUnitShort,
        LVariantSize, LVariantColor, LUnitCost, LineFieldCount
    };
    static const ImportedFields lineFields{"item_id", "qty", "bonus_qty", "variant_id", "model_id", "warranty_id",
                                           "unit_price", "conversion_rate", "sale_qty", "sale_unit_price",
                                           "serial_no", "sku", "item_name", "line_total", "warranty_label",
                                           "sale_unit_id", "sale_unit_short", "variant_size", "variant_color",
                                           "unit_cost"};
    const QVariant* h[SaleFieldCount];
    const QVariant* f[LineFieldCount];

    QList<QVariantList> saleRows;
    QList<QVariantList> lineRows;
    QList<QVariantList> importRows;
    QList<qsizetype> written;
    saleRows.reserve(headers.size());
    lineRows.reserve(headers.size());
    importRows.reserve(headers.size());
    written.reserve(headers.size());
    for (qsizetype i = 0; i < headers.size(); ++i) {
        const QVariantMap& header = headers.at(i);
        const QList<QVariantMap>& saleLines = lines.at(i);
        saleFields.find(header, h);
        const QString saleId = importedText(h[SRemoteId]).trimmed();
        const int branch = importedInt(h[SBranchId]);
        // What needs more than plain rows goes through createSale, as does a sale seen
        // twice (its second copy is an update of the first).
        if (saleId.isEmpty() || branch < 1 || saleLines.isEmpty() || seen.contains(saleId)
            || !(h[SRemoteImport] && h[SRemoteImport]->toBool()) || importedNumber(h[SCashToPost]) > kMoneyTolerance)
            continue;
        seen.insert(saleId);
        if (atOnce.salesRead) {
            if (atOnce.salesHere.contains(saleId))
                continue;
        } else {
            PostingReads::KeptStatement& q = kept(m_db, QStringLiteral("SELECT 1 FROM sales WHERE sale_id=?"), {saleId});
            const bool here = q.exec() && q.next();
            q.finish();
            if (here)
                continue;
        }
        QList<QVariantList> rowsOfSale;
        rowsOfSale.reserve(saleLines.size());
        bool plain = true;
        for (const QVariantMap& line : saleLines) {
            lineFields.find(line, f);
            const int itemId = importedInt(f[LItemId]);
            const double qty = importedNumber(f[LQty]);
            const double bonus = qMax(0.0, importedNumber(f[LBonusQty]));
            if (itemId < 1 || qty < 0 || !(qty + bonus > 0) || importedInt(f[LVariantId]) > 0
                || importedInt(f[LModelId]) > 0 || importedInt(f[LWarrantyId]) > 0) {
                plain = false;
                break;
            }
            auto found = items.constFind(itemId);
            if (found == items.cend())
                found = items.insert(itemId, readPulledLineItem(m_db, itemId));
            const LineItem& item = *found;
            if (!item.found || (serials && item.trackSerial)) {
                plain = false;
                break;
            }
            // The pull assigns an item to the sale's branch before createSale, and a batch
            // draw is createSale's: either leaves the sale to them.
            auto readable = readableBranches.constFind(branch);
            if (readable == readableBranches.cend())
                readable = readableBranches.insert(
                    branch, branch == currentBranchId() || BranchContext::instance().canAccessBranch(branch));
            const QPair<int, int> key{itemId, branch};
            auto inBranch = itemsInBranch.constFind(key);
            if (inBranch == itemsInBranch.cend()) {
                PostingReads::KeptStatement& q =
                    kept(m_db,
                         QStringLiteral("SELECT EXISTS(SELECT 1 FROM item_branches WHERE item_id=? AND branch_id=?), "
                                        "EXISTS(SELECT 1 FROM item_batches WHERE item_id=? AND branch_id=? "
                                        "AND qty_remaining>0.000001)"),
                         {itemId, branch, itemId, branch});
                const bool read = q.exec() && q.next();
                inBranch = itemsInBranch.insert(key, {read && q.value(0).toInt() != 0, !read || q.value(1).toInt() != 0});
                q.finish();
            }
            if (!*readable || !inBranch->first || (isStockTracked(item.itemType) && inBranch->second)) {
                plain = false;
                break;
            }
            // Each field of the line is looked up once.
            const double unitPrice = importedNumber(f[LUnitPrice]);
            const double givenRate = importedNumber(f[LConversionRate]);
            const double rate = givenRate > 0 ? givenRate : 1.0;
            const double givenSaleQty = importedNumber(f[LSaleQty]);
            const double saleQty = givenSaleQty > 0 ? givenSaleQty : qty * rate;
            const double givenSaleUnitPrice = importedNumber(f[LSaleUnitPrice]);
            const double saleUnitPrice = givenSaleUnitPrice > 0 ? givenSaleUnitPrice : unitPrice / rate;
            const QString serialText = serials ? importedText(f[LSerialNo]).trimmed() : QString();
            const QString sku = importedText(f[LSku]);
            rowsOfSale.append({saleId, itemId, importedText(f[LItemName]), sku.isEmpty() ? item.sku : QVariant(sku), qty,
                               unitPrice, importedNumber(f[LLineTotal]), serialText, 0, importedText(f[LWarrantyLabel]),
                               QString(), saleQty, importedInt(f[LSaleUnitId]), rate, saleUnitPrice,
                               importedText(f[LSaleUnitShort]), bonus, 0, importedText(f[LVariantSize]),
                               importedText(f[LVariantColor]),
                               pulledLineCost(m_db, f[LUnitCost] ? *f[LUnitCost] : QVariant(), itemId, 0, branch)});
        }
        if (!plain)
            continue;
        QString createdBy = importedText(h[SCreatedBy]).trimmed();
        if (createdBy.isEmpty()) {
            if (!actingRead)
                actingName = ActingEmployee::name();
            actingRead = true;
            createdBy = actingName;
        }
        saleRows.append({saleId, importedText(h[SCustomerId]), importedText(h[SCustomerName]),
                         importedText(h[SCustomerPhone]), importedText(h[SSaleDate]), importedNumber(h[SSubtotal]),
                         importedNumber(h[SDiscount]), importedNumber(h[STotal]), importedNumber(h[SPaid]),
                         importedNumber(h[SAdvanceApplied]), importedText(h[SPaymentMethod]), importedText(h[SNotes]),
                         createdBy, branch, importedText(h[SInvoiceSettings]).trimmed(), saleTax(header),
                         saleBaseTotal(header), saleBaseTax(header), number(header, "due_discount"),
                         number(header, "older_copy_paid"), number(header, "older_copy_discount"),
                         number(header, "older_copy_advance"),
                         DocumentFigures::madeAt(h[SCreatedAt] ? *h[SCreatedAt] : QVariant())});
        lineRows.append(std::move(rowsOfSale));
        importRows.append({saleId});
        written.append(i);
    }
    if (written.isEmpty())
        return true;

    TransactionGuard tx(m_db);
    if (!tx.isActive())
        return fail(err, tx.error());
    QList<std::pair<qlonglong, QString>> numbered;
    // The sales go in before their lines: a line's profit lands in its sale's day.
    const bool ok =
        PulledRows::insert(m_db,
                         QStringLiteral("INSERT INTO sales (sale_id, customer_id, customer_name, customer_phone, "
                                        "sale_date, subtotal, discount, total, paid, advance_applied, payment_method, "
                                        "notes, created_by, branch_id, invoice_settings_json, tax, base_total, "
                                        "base_tax, due_discount, older_copy_paid, older_copy_discount, "
                                        "older_copy_advance, created_at) VALUES "),
                         23, QStringLiteral(" RETURNING id, sale_id"), saleRows,
                         [&numbered](PostingReads::KeptStatement& q) {
                             numbered.append({q.value(0).toLongLong(), q.value(1).toString()});
                         },
                         err)
        && PulledRows::insert(m_db,
                            QStringLiteral("INSERT INTO sale_lines (sale_id, item_id, item_name, sku, qty, unit_price, "
                                           "line_total, serial_no, warranty_id, warranty_label, warranty_end, sale_qty, "
                                           "sale_unit_id, conversion_rate, sale_unit_price, sale_unit_short, bonus_qty, "
                                           "variant_id, variant_size, variant_color, unit_cost) VALUES "),
                            21, QString(), lineRows, {}, err)
        && PulledRows::insert(m_db, QStringLiteral("INSERT OR IGNORE INTO synced_sale_imports(sale_id) VALUES "), 1,
                            QString(), importRows, {}, err);
    if (!ok)
        return false;
    for (const auto& [rowid, saleId] : std::as_const(numbered))
        NumberMarks::noteInserted(m_db, QStringLiteral("sales"), QStringLiteral("sale_id"), saleId, rowid);
    if (!tx.commit())
        return fail(err, tx.error());
    for (const qsizetype i : std::as_const(written))
        (*taken)[i] = true;
    return true;
}
