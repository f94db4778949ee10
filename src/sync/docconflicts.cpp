#include "sync/docconflicts.h"

#include "auth/authmanager.h"
#include "core/documentcontent.h"
#include "core/recordcodes.h"
#include "core/restaurantordercopy.h"
#include "core/testhooks.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/documents/documentfigures.h"
#include "data/documents/duesettlements.h"
#include "data/documents/numbermarks.h"
#include "data/modulehooks.h"
#include "data/money/linkedparts.h"
#include "data/postingreads.h"
#include "data/returns/returnswithsale.h"
#include "data/returns/sizeexchange.h"
#include "data/settings/permissioncheck.h"
#include "data/settings/sessioninfo.h"
#include "data/stock/linevariant.h"
#include "data/stock/variantstockhooks.h"
#include "data/sync/deletedpostings.h"
#include "data/sync/editbases.h"
#include "data/sync/ownrecords.h"
#include "data/transactionguard.h"
#include "sync/changesofdeleted.h"
#include "sync/codemeetings.h"
#include "sync/conflictentries.h"
#include "sync/conflictmanager.h"
#include "sync/deletionputback.h"
#include "sync/loanmeetings.h"
#include "sync/overpaidsales.h"
#include "sync/pulledstockrebuild.h"
#include "sync/paymeetings.h"
#include "sync/recordmeetings.h"
#include "sync/refusedrecords.h"
#include "sync/remotesyncscope.h"
#include "sync/restaurantmeetings.h"
#include "sync/slipmeetings.h"
#include "sync/syncmanager.h"
#include "sync/syncsupport.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QSqlError>
#include <QSqlQuery>
#include <QSysInfo>
#include <QUuid>

#include <atomic>
#include <cmath>
#include <map>
#include <utility>

namespace DocConflicts {

namespace {

constexpr double kMoneyTolerance = 0.005;
constexpr double kQtyTolerance = 0.0005;

QSqlDatabase db()
{
    return DatabaseManager::instance().database();
}

bool ensureColumns()
{
    return ConflictEntries::prepare();
}

QString compact(const QVariantMap& map)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

using ConflictEntries::side;
using SyncSupport::objectMap;

bool sendShared(const QVariantMap& shared, const QString& business)
{
    return !SyncManager::instance()
                .queueRecord(QLatin1String(kRecordType), shared.value(QStringLiteral("conflict_id")).toString(),
                             QStringLiteral("upsert"), business, shared)
                .isEmpty();
}

QString business()
{
    return SessionInfo::current().businessId.trimmed();
}

using SyncSupport::InBranch;

bool isPurchase(const QString& type)
{
    return type == QLatin1String("purchase");
}

// The notes of the document's movements: "SALE_UPDATE <id>", "PURCHASE_DELETE <id>", ...
QString movementNote(const QString& type, const char* change, const QString& id)
{
    return QStringLiteral("%1_%2 %3").arg(isPurchase(type) ? QStringLiteral("PURCHASE") : QStringLiteral("SALE"),
                                          QLatin1String(change), id);
}

int documentBranch(const QString& type, const QString& id)
{
    QSqlQuery q(db());
    q.prepare(isPurchase(type) ? QStringLiteral("SELECT branch_id FROM purchases WHERE purchase_id=?")
                               : QStringLiteral("SELECT branch_id FROM sales WHERE sale_id=?"));
    q.addBindValue(id);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

int saleBranch(const QString& saleId)
{
    return documentBranch(QStringLiteral("sale"), saleId);
}

// A movement of this device's own for the document (`qty` into stock when positive), of the
// size and colour (0: plain stock) and in the bin given, with the branch's stock moved by it;
// it travels. `mayGoShort`: the movement brings back what the server holds (a document's
// units taken again when it comes back), which is stored even where they were sold since,
// as the same movement pulled would be.
bool writeOwnMovement(const QString& type, const QString& id, int item, int variant, int branch, int warehouse,
                      double qty, double cost, QString* err, bool mayGoShort = false)
{
    // A size and colour moves through the variant module, which keeps the product's figure
    // the sum of its sizes (and bins) and writes and queues the movement itself.
    if (variant > 0) {
        const InBranch in(branch);
        if (!mayGoShort)
            return VariantStockHooks::adjust(variant, qty, warehouse, movementNote(type, "CONFLICT", id), cost, err);
        const StockShortfall::Scope shortfall;
        return VariantStockHooks::adjust(variant, qty, warehouse, movementNote(type, "CONFLICT", id), cost, err)
            && SyncSupport::recountShortStock(shortfall, err);
    }
    DatabaseManager& dm = DatabaseManager::instance();
    const bool bins = dm.isWarehouseEnabled();
    const double shortAt = !mayGoShort || qty >= 0 ? 0.0
        : bins          ? (warehouse > 0 ? dm.getWarehouseStock(item, warehouse) : 0.0) + qty
                        : dm.branchStock(item, branch) + qty;
    // A bin below zero is written only from its movements, as their pull on another device
    // writes it: the movement first, then the product's stock there made again from its
    // movements. Refused as short, the meeting could not be taken, and this device alone
    // would list it, under an entry of its own that no other device ever hears of.
    const bool binShort = bins && shortAt < -kQtyTolerance;
    if (binShort) {
        if (!dm.validateInventoryWrite(item, branch, warehouse, true, err))
            return false;
    } else if (shortAt < -kQtyTolerance) {
        // Written below zero as the same movements pulled would count it, checked as any
        // stock write here is but for the floor.
        if (!dm.setBranchStock(item, branch, shortAt, 0, err, true))
            return false;
    } else if (!dm.adjustBranchStock(item, branch, qty, warehouse, err)) {
        return false;
    }
    QSqlQuery ins(db());
    ins.prepare(QStringLiteral("INSERT INTO stock_movements (item_id, branch_id, warehouse_id, qty, unit_cost, "
                               "movement, note) VALUES (?,?,?,?,?,?,?)"));
    ins.addBindValue(item);
    ins.addBindValue(branch);
    ins.addBindValue(warehouse);
    ins.addBindValue(qty);
    ins.addBindValue(cost);
    ins.addBindValue(qty > 0 ? QStringLiteral("IN") : QStringLiteral("OUT"));
    ins.addBindValue(movementNote(type, "CONFLICT", id));
    if (!ins.exec()) {
        if (err)
            *err = ins.lastError().text();
        return false;
    }
    dm.queueSaleStockMovementSyncRecord(ins.lastInsertId().toInt());
    if (binShort && (!PulledStockRebuild::mark(db(), item, branch) || !PulledStockRebuild::rebuildAllNow(db()))) {
        if (err)
            *err = QStringLiteral("The stock of %1 could not be counted again from its movements.").arg(id);
        return false;
    }
    return true;
}

// What the product costs in the branch (its price there, else the shop's), `otherwise` where
// neither is kept.
double takenBackCost(int item, int branch, double otherwise)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT COALESCE(NULLIF((SELECT ib.purchase_price FROM item_branches ib WHERE ib.item_id=i.id "
                             "AND ib.branch_id=?),0), NULLIF(i.purchase_price,0)) FROM items i WHERE i.id=?"));
    q.addBindValue(branch);
    q.addBindValue(item);
    if (q.exec() && q.next() && !q.value(0).isNull())
        return q.value(0).toDouble();
    return otherwise;
}

// The stock movements this device wrote for the document's changes since `mark` (an edit's,
// a deletion's unless `withDeletion` is false) taken back by movements of its own, which
// travel: every device then counts only the stock of the version it holds.
bool reverseOwnMovements(const QString& type, const QString& id, qint64 mark, QString* err, bool withDeletion = true)
{
    // Each size and colour and each bin is taken back where it moved.
    QSqlQuery q(db());
    q.prepare(QStringLiteral(
        "SELECT sm.item_id, sm.branch_id, COALESCE(sm.warehouse_id,0), COALESCE(sm.variant_id,0), SUM(sm.qty), "
        "MAX(COALESCE(sm.unit_cost,0)) FROM stock_movements sm WHERE sm.id>? AND sm.note IN (?,?) "
        "AND (COALESCE(sm.firestore_id,'')='' OR %1) "
        "GROUP BY sm.item_id, sm.branch_id, COALESCE(sm.warehouse_id,0), COALESCE(sm.variant_id,0)")
                  .arg(OwnRecords::madeHere(OwnRecords::Kind::Movement, QStringLiteral("sm.firestore_id"))));
    q.addBindValue(mark);
    q.addBindValue(movementNote(type, "UPDATE", id));
    // A deletion's own movements are taken back by the deletion's put-back (deletionputback.h).
    q.addBindValue(withDeletion ? movementNote(type, "DELETE", id) : movementNote(type, "UPDATE", id));
    if (!q.exec()) {
        if (err)
            *err = q.lastError().text();
        return false;
    }
    struct Move
    {
        int item, branch, warehouse, variant;
        double qty, cost;
    };
    QList<Move> moves;
    while (q.next()) {
        const double qty = q.value(4).toDouble();
        if (std::fabs(qty) > kQtyTolerance)
            moves.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt(), q.value(3).toInt(), qty,
                          q.value(5).toDouble()});
    }
    q.finish();
    for (const Move& m : std::as_const(moves)) {
        // A sale's units coming back into stock come in at what the product costs in the
        // branch, as a deletion's and an edit's do: the movements that took them out carry the
        // price they were sold at, which taken as a cost would move the product's average.
        const double cost = !isPurchase(type) && m.qty < 0 ? takenBackCost(m.item, m.branch, m.cost) : m.cost;
        if (!writeOwnMovement(type, id, m.item, m.variant, m.branch, m.warehouse, -m.qty, cost, err, true))
            return false;
    }
    return true;
}

// The document's figures made again from the records it now has.
bool putRight(const QString& type, const QString& id, QString* err)
{
    return DocumentFigures::recompute(db(), isPurchase(type) ? DocumentFigures::Kind::Purchase
                                                             : DocumentFigures::Kind::Sale,
                                      id, nullptr, nullptr, err);
}

// The settlements a deletion took back, counted again: the document is back with them (the
// records that do it travel, and are one whichever device writes them).
bool putBackSettlements(const QString& type, const QString& id, QString* err)
{
    const DocumentFigures::Kind kind = isPurchase(type) ? DocumentFigures::Kind::Purchase : DocumentFigures::Kind::Sale;
    const int branch = documentBranch(type, id);
    double advanceLeft = 0.0;
    if (kind == DocumentFigures::Kind::Sale) {
        const InBranch in(branch);
        DatabaseManager& dm = DatabaseManager::instance();
        advanceLeft = dm.getCustomerUnappliedAdvance(dm.getSale(id).value(QStringLiteral("customer_id")).toString());
    }
    return DueSettlements::putBackAfterDeletion(db(), kind, id, branch, err, advanceLeft)
        && DocumentFigures::recompute(db(), kind, id, nullptr, nullptr, err);
}

// The postings a deletion took out, posted again through the posting routine (new
// records, which travel; the deleted ones stay deleted everywhere).
bool repostPostings(const QString& type, const QString& id, const QList<QVariantMap>& postings, QString* err)
{
    if (postings.isEmpty())
        return true;
    DatabaseManager& dm = DatabaseManager::instance();
    const InBranch branch(documentBranch(type, id));
    for (const QVariantMap& p : postings) {
        const double credit = p.value(QStringLiteral("credit")).toDouble();
        const double debit = p.value(QStringLiteral("debit")).toDouble();
        const bool incoming = credit > debit;
        const double amount = std::fabs(credit - debit);
        if (amount < kMoneyTolerance)
            continue;
        QString postErr;
        if (!dm.linkPaymentToAccount(p.value(QStringLiteral("account_id")).toInt(), amount, incoming,
                                     p.value(QStringLiteral("type")).toString(),
                                     p.value(QStringLiteral("description")).toString(),
                                     p.value(QStringLiteral("payment_method")).toString(),
                                     p.value(QStringLiteral("reference")).toString(), id, &postErr,
                                     p.value(QStringLiteral("transaction_time")).toString().left(10))) {
            if (err)
                *err = postErr.isEmpty() ? QStringLiteral("A payment of %1 could not be put back.").arg(id) : postErr;
            return false;
        }
    }
    return putRight(type, id, err);
}

// This device's own document under a number another document holds on the server, taken
// back as its deletion takes it back (its stock and postings, by records that travel), with
// no deletion of the record sent: the record on the server is the other document's.
bool takeBackOwnDocument(const QString& type, const QString& id, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    {
        const InBranch branch(documentBranch(type, id));
        // Its units go whatever the stock holds now.
        const StockShortfall::Scope shortfall;
        if (!(isPurchase(type) ? dm.deletePurchase(id, err) : dm.deleteSale(id, err, true))
            || !SyncSupport::recountShortStock(shortfall, err))
            return false;
    }
    QSqlQuery q(db());
    q.prepare(QStringLiteral("DELETE FROM sync_outbox WHERE record_id=? AND record_type IN (?,?) AND operation='delete' "
                             "AND status IN ('pending','failed')"));
    q.addBindValue(id);
    q.addBindValue(type);
    q.addBindValue(isPurchase(type) ? QStringLiteral("purchases") : QStringLiteral("sales"));
    if (!q.exec()) {
        if (err)
            *err = q.lastError().text();
        return false;
    }
    // A deletion kept to weigh against changes made apart has nothing to weigh here.
    EditBases::drop(db(), type, id);
    return true;
}

// The payments and collections this device posted for the document (under its number, or
// its number and a hyphen), as the posting routine takes them again.
QList<QVariantMap> ownPostingsOf(const QString& id)
{
    QList<QVariantMap> out;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT account_id, COALESCE(credit,0), COALESCE(debit,0), COALESCE(type,''), "
                             "COALESCE(description,''), COALESCE(payment_method,''), reference, "
                             "COALESCE(transaction_time,'') FROM account_transactions "
                             "WHERE reference=? OR (reference>=? AND reference<?) ORDER BY id"));
    q.addBindValue(id);
    q.addBindValue(id + QLatin1Char('-'));
    q.addBindValue(id + QLatin1Char('.'));
    if (!q.exec())
        return out;
    while (q.next())
        out.append({{QStringLiteral("account_id"), q.value(0).toInt()},
                    {QStringLiteral("credit"), q.value(1).toDouble()},
                    {QStringLiteral("debit"), q.value(2).toDouble()},
                    {QStringLiteral("type"), q.value(3).toString()},
                    {QStringLiteral("description"), q.value(4).toString()},
                    {QStringLiteral("payment_method"), q.value(5).toString()},
                    {QStringLiteral("reference"), q.value(6).toString()},
                    {QStringLiteral("transaction_time"), q.value(7).toString()}});
    return out;
}

// This device's document, taken back under a number another document holds on the server,
// entered again under a number of its own in its branch: its lines, and the payments it took
// into the accounts they went into (what it says was paid beyond them as before). The new
// number is this device's next, above `largestHeld`, the largest the server holds under the
// same prefix. Empty, with the reason, when it cannot be made.
QString enterAgain(const QString& type, const QString& id, const QVariantMap& copy, const QList<QVariantMap>& postings,
                   int branch, const QString& largestHeld, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const bool purchase = isPurchase(type);
    if (!NumberMarks::noteGivenElsewhere(db(), purchase ? QStringLiteral("purchases") : QStringLiteral("sales"),
                                         purchase ? QStringLiteral("purchase_id") : QStringLiteral("sale_id"), largestHeld)) {
        if (err)
            *err = QStringLiteral("The numbers the server holds could not be noted.");
        return {};
    }
    QVariantMap header = RecordMeetings::headerOf(copy);
    for (const char* key : {"sale_id", "purchase_id", "_sync_remote_id", "_sync_remote_import", "_cash_to_post"})
        header.remove(QLatin1String(key));
    double posted = 0.0;
    for (const QVariantMap& p : postings)
        posted += (purchase ? -1.0 : 1.0) * (p.value(QStringLiteral("credit")).toDouble() - p.value(QStringLiteral("debit")).toDouble());
    header.insert(QStringLiteral("paid"), std::max(0.0, copy.value(QStringLiteral("paid")).toDouble() - posted));
    QList<QVariantMap> lines = RecordMeetings::linesHere(copy, QString(), err);
    if (lines.isEmpty())
        return {};
    for (QVariantMap& line : lines)
        line.remove(QStringLiteral("purchase_id"));
    const InBranch in(branch);
    const QString again = purchase ? dm.createPurchase(header, lines, err) : dm.createSale(header, lines, err);
    if (again.isEmpty())
        return {};
    QList<QVariantMap> moved;
    for (QVariantMap p : postings) {
        p.insert(QStringLiteral("reference"), again + p.value(QStringLiteral("reference")).toString().mid(id.size()));
        p.insert(QStringLiteral("description"), p.value(QStringLiteral("description")).toString().replace(id, again));
        moved << p;
    }
    if (!repostPostings(type, again, moved, err))
        return {};
    return again;
}

// The copy every device holds, written here as a pulled copy is (its stock and money come
// as records of their own).
bool applyCopy(const QString& type, const QString& id, const QVariantMap& copy, QString* err)
{
    const RemoteSyncScope remote;
    return SyncManager::instance().applyChosenCloudVersion(type, id, copy, err);
}

bool queueCopy(const QString& type, const QString& id)
{
    DatabaseManager& dm = DatabaseManager::instance();
    return isPurchase(type) ? dm.queuePurchaseDueSync(id) : dm.queueSaleDueSync(id);
}

bool queueSaleCopy(const QString& saleId)
{
    return queueCopy(QStringLiteral("sale"), saleId);
}

// A deletion of the document that waits among the pulled records would take away what
// every device now holds.
void dropWaitingDeletion(const QString& apiType, const QString& recordId)
{
    QSqlQuery q(db());
    q.prepare(QStringLiteral("DELETE FROM sync_pull_quarantine WHERE record_id=? AND record_type IN (?, ?) "
                             "AND (COALESCE(json_extract(payload, '$.deleted'), 0) IN (1, 'true') "
                             "OR json_extract(payload, '$.tombstone') IS NOT NULL)"));
    q.addBindValue(recordId);
    q.addBindValue(apiType);
    q.addBindValue(EditBases::documentType(apiType));
    q.exec();
}

// The notes of the document's movements here: its posting's, its edits', its deletion's and
// those of the conflicts over it.
QStringList documentNotes(const QString& type, const QString& id)
{
    return {id, movementNote(type, "UPDATE", id), movementNote(type, "DELETE", id), movementNote(type, "CONFLICT", id)};
}

using StockKey = std::pair<int, int>; // the product, and its size and colour (0: plain stock)

// The document's lines by product and by size and colour, as this device knows them: what a
// sale takes out of stock, or a purchase brings in. `idsLocal`: the lines name this device's
// own variants (lines stored here, a copy made here); another device's name theirs.
std::map<StockKey, double> stockQtyByLine(const QString& type, const QString& id, const QVariantList& lines,
                                          bool idsLocal)
{
    std::map<StockKey, double> out;
    const QStringList notes{id, movementNote(type, "UPDATE", id)};
    for (const QVariant& v : lines) {
        const QVariantMap line = v.toMap();
        QSqlQuery q(db());
        int item = 0;
        const QString sku = line.value(QStringLiteral("sku")).toString().trimmed();
        if (!sku.isEmpty()) {
            // A size and colour sold under its own SKU names its product by it.
            item = LineVariant::productOfSku(db(), sku);
            if (item <= 0) {
                q.prepare(QStringLiteral("SELECT id FROM items WHERE LOWER(sku)=LOWER(?) LIMIT 1"));
                q.addBindValue(sku);
                if (q.exec() && q.next())
                    item = q.value(0).toInt();
            }
        }
        if (item <= 0) {
            q.prepare(QStringLiteral("SELECT id FROM items WHERE LOWER(name)=LOWER(?) LIMIT 1"));
            q.addBindValue(line.value(QStringLiteral("item_name")).toString().trimmed());
            if (q.exec() && q.next())
                item = q.value(0).toInt();
        }
        if (item <= 0)
            item = line.value(QStringLiteral("item_id")).toInt();
        if (item <= 0)
            continue;
        const StockKey key{item, LineVariant::of(db(), item, line, idsLocal, notes)};
        if (isPurchase(type)) {
            out[key] += line.value(QStringLiteral("qty")).toDouble()
                + std::max(0.0, line.value(QStringLiteral("bonus_qty")).toDouble());
            continue;
        }
        const double rate = line.value(QStringLiteral("conversion_rate")).toDouble() > 0
            ? line.value(QStringLiteral("conversion_rate")).toDouble()
            : 1.0;
        const double base = line.value(QStringLiteral("sale_qty")).toDouble() > 0
            ? line.value(QStringLiteral("sale_qty")).toDouble()
            : line.value(QStringLiteral("qty")).toDouble() * rate;
        out[key] += base + std::max(0.0, line.value(QStringLiteral("bonus_qty")).toDouble()) * rate;
    }
    return out;
}

// The stock of the document moved from the lines it had to the lines it has now, by
// movements of this device's own, each size and colour in the bin the document's stock of it
// lies in (the main store for one it never had, where the shop keeps bins).
bool moveStockBetween(const QString& type, const QString& id, const QVariantList& before, const QVariantList& after,
                      bool afterIdsLocal, QString* err)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const int branch = documentBranch(type, id);
    const std::map<StockKey, double> was = stockQtyByLine(type, id, before, true);
    std::map<StockKey, double> now = stockQtyByLine(type, id, after, afterIdsLocal);
    for (const auto& [key, qty] : was)
        now.try_emplace(key, 0.0);
    const QStringList notes = documentNotes(type, id);
    for (const auto& [key, qty] : now) {
        const auto& [item, variant] = key;
        const auto w = was.find(key);
        // Into stock: what a sale no longer takes, what a purchase brings more.
        const double before = w == was.end() ? 0.0 : w->second;
        const double back = isPurchase(type) ? qty - before : before - qty;
        if (std::fabs(back) < kQtyTolerance)
            continue;
        const QVariantMap stock = dm.getItem(item, false);
        if (!ModuleHooks::isStockTracked(stock.value(QStringLiteral("item_type")).toString()))
            continue;
        int bin = LineVariant::binOf(db(), item, variant, branch, notes);
        if (bin <= 0 && dm.isWarehouseEnabled()) {
            const InBranch in(branch);
            bin = std::max(0, dm.getMainWarehouseId());
        }
        if (!writeOwnMovement(type, id, item, variant, branch, bin, back,
                              stock.value(QStringLiteral("purchase_price")).toDouble(), err))
            return false;
    }
    return true;
}

// The document's returns deleted as a person deletes them, each with its refund and stock.
bool takeBackReturnsFrom(const QString& type, const QString& id, QString* err, int depth)
{
    QSqlQuery q(db());
    q.prepare(isPurchase(type) ? QStringLiteral("SELECT return_invoice FROM purchase_returns WHERE purchase_invoice=? "
                                                "ORDER BY id")
                               : QStringLiteral("SELECT return_invoice FROM sale_returns WHERE sale_invoice=? ORDER BY id"));
    q.addBindValue(id);
    if (!q.exec()) {
        if (err)
            *err = q.lastError().text();
        return false;
    }
    QStringList numbers;
    while (q.next())
        numbers << q.value(0).toString();
    q.finish();
    DatabaseManager& dm = DatabaseManager::instance();
    for (const QString& number : std::as_const(numbers)) {
        // An exchange goes whole: its new sale (after that sale's own returns, an exchange of
        // it too) and what it carried off the invoice, with its return.
        if (!isPurchase(type)) {
            const QString newSale = SizeExchange::newSaleOf(number);
            if (!newSale.isEmpty() && depth < 16) {
                if (!takeBackReturnsFrom(type, newSale, err, depth + 1) || !SizeExchange::takeBack(number, err))
                    return false;
                continue;
            }
        }
        if (!(isPurchase(type) ? dm.deletePurchaseReturn(number, err) : dm.deleteSaleReturn(number, err)))
            return false;
    }
    return true;
}

struct OpenRow
{
    bool found = false;
    QString type, id, reason, inForce, status;
    QVariantMap local, remote;
};

OpenRow readRow(const QString& conflictId)
{
    OpenRow r;
    if (!ensureColumns())
        return r;
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT record_type, record_id, COALESCE(reason,''), COALESCE(in_force,''), "
                             "local_payload, remote_payload, status FROM sync_conflicts WHERE conflict_id=?"));
    q.addBindValue(conflictId);
    if (!q.exec() || !q.next())
        return r;
    r.found = true;
    r.type = q.value(0).toString();
    r.id = q.value(1).toString();
    r.reason = q.value(2).toString();
    r.inForce = q.value(3).toString();
    r.local = objectMap(q.value(4).toString());
    r.remote = objectMap(q.value(5).toString());
    r.status = q.value(6).toString();
    return r;
}

QVariantMap sharedOf(const QString& conflictId, const OpenRow& row)
{
    const bool localHeld = row.inForce != QLatin1String("remote");
    return {{QStringLiteral("conflict_id"), conflictId},
            {QStringLiteral("business_id"), business()},
            {QStringLiteral("record_type"), row.type},
            {QStringLiteral("record_id"), row.id},
            {QStringLiteral("reason"), row.reason},
            {QStringLiteral("status"), row.status},
            {QStringLiteral("in_force"), localHeld ? row.local : row.remote},
            {QStringLiteral("set_aside"), localHeld ? row.remote : row.local}};
}

} // namespace

bool takeBackReturns(const QString& type, const QString& id, QString* error)
{
    const ReturnsWithSale::Scope saleGoes(isPurchase(type) ? QString() : id); // its returns give no sale units
    return takeBackReturnsFrom(type, id, error, 0);
}

QByteArray pushFields(QSqlDatabase d, const QString& businessId, const QString& recordType, const QString& recordId,
                      const QString& operation)
{
    if (EditBases::documentType(recordType).isEmpty())
        return CodeMeetings::pushFields(d, recordType, recordId, operation);
    const EditBases::Base kept = EditBases::base(d, recordType, recordId);
    // An edit waiting here names the version it was made from: a newer copy pulled while it
    // waited was not applied over it, so the version noted since does not speak for it; and so
    // does the owner's choice, made on what was shown then. (A deletion's base outlives its
    // push and is weighed by the sums it names.)
    const bool chosen =
        kept.valid && (kept.kind == QLatin1String("chosen") || kept.kind == QLatin1String("chosen_delete"));
    const bool madeFromKept = kept.valid && (kept.kind == QLatin1String("edit") || chosen) && kept.version > 0;
    const qint64 base = madeFromKept ? kept.version : EditBases::version(d, businessId, recordType, recordId);
    const bool deleting = operation == QLatin1String("delete");
    if (base <= 0) {
        // A document made here that the server has not held yet: its mark tells the server
        // whether the record it holds under this number is this document or another's (its
        // deletion names it too: a backup restored here sends the document again as made).
        const QString mark = EditBases::createdMark(d, recordType, recordId);
        return mark.isEmpty() ? QByteArray() : QByteArrayLiteral(",\"creates\":\"") + mark.toLatin1() + '"';
    }
    const bool figuresOnly = !deleting && !kept.valid;
    QByteArray fields = QByteArrayLiteral(",\"base_version\":") + QByteArray::number(base)
        + QByteArrayLiteral(",\"figures_only\":") + (figuresOnly ? QByteArrayLiteral("true") : QByteArrayLiteral("false"));
    // A deletion names the sums of the records it held: a copy on the server made from the
    // same records does not stop it.
    if (deleting && kept.valid) {
        QVariantMap sums;
        for (auto it = kept.copy.constBegin(); it != kept.copy.constEnd(); ++it) {
            if (it.key().startsWith(QLatin1String("figures_")))
                sums.insert(it.key(), it.value());
        }
        fields += QByteArrayLiteral(",\"figures\":") + compact(sums).toUtf8();
    }
    return fields;
}

void noteAcknowledged(QSqlDatabase d, const QString& businessId, const QList<EditBases::Taken>& taken)
{
    EditBases::noteTaken(d, businessId, taken);
    // A change of this device's own may have paid the sale beyond its total as well: weighed
    // as on the devices that pull it.
    QStringList sales;
    for (const EditBases::Taken& t : taken) {
        if (EditBases::documentType(t.recordType) == QLatin1String("sale"))
            sales << t.recordId;
    }
    if (!sales.isEmpty())
        OverpaidSales::note(sales);
}

// Whether this device made a record of the sale's money (a posting naming it, a return of
// it, a collection's share of it: a payment spread over the customer's invoices names the
// sale by a settlement alone) since it came to hold the server's version: a copy re-sent
// without one only restates what other devices' records made.
bool ownRecordsSince(const QString& businessId, const QString& type, const QString& id)
{
    const QString since = EditBases::notedAt(db(), businessId, type, id);
    // The document's own postings, returns and collections' settlements, read through their
    // references, each asked whether it was made (queued) here since.
    const bool purchase = isPurchase(type);
    QSqlQuery q(db());
    q.prepare(QStringLiteral("SELECT 1 FROM account_transactions t WHERE (t.reference=? OR (t.reference>=? "
                             "AND t.reference<?)) AND %1 UNION ALL SELECT 1 FROM %2 r WHERE r.%3=? AND %4 "
                             "UNION ALL SELECT 1 FROM due_settlements s WHERE s.document_id=? AND s.document_type=? "
                             "AND s.source IN ('%5','%6') AND %7 LIMIT 1")
                  .arg(OwnRecords::madeHereSince(OwnRecords::Kind::Posting, QStringLiteral("t.firestore_id")),
                       purchase ? QStringLiteral("purchase_returns") : QStringLiteral("sale_returns"),
                       purchase ? QStringLiteral("purchase_invoice") : QStringLiteral("sale_invoice"),
                       OwnRecords::madeHereSince(purchase ? OwnRecords::Kind::PurchaseReturn
                                                          : OwnRecords::Kind::SaleReturn,
                                                 QStringLiteral("r.return_invoice")),
                       QLatin1String(DueSettlements::kCollection), QLatin1String(DueSettlements::kPartnerCollection),
                       OwnRecords::madeHereSince(OwnRecords::Kind::Settlement, QStringLiteral("s.sync_uid"))));
    q.addBindValue(id);
    q.addBindValue(id + QLatin1Char('-'));
    q.addBindValue(id + QLatin1Char('.'));
    q.addBindValue(since);
    q.addBindValue(since);
    q.addBindValue(id);
    q.addBindValue(since);
    q.addBindValue(since);
    q.addBindValue(id);
    q.addBindValue(purchase ? QStringLiteral("purchase") : QStringLiteral("sale"));
    q.addBindValue(since);
    q.addBindValue(since);
    return q.exec() && q.next();
}

bool onlyRestates(const QString& businessId, const QString& type, const QString& id)
{
    return !EditBases::base(db(), type, id).valid && !ownRecordsSince(businessId, type, id);
}

bool takeRefusal(const QVariantMap& conflict, const QString& businessId)
{
    // A return, a collection or an edit's movement of a document the server holds deleted.
    if (ChangesOfDeleted::isChange(conflict))
        return ChangesOfDeleted::takeRefusal(conflict, businessId);
    // A return or a sale that met another device's record over the same goods.
    if (RecordMeetings::isMeetingReason(conflict.value(QStringLiteral("reason")).toString()))
        return RecordMeetings::takeRefusal(conflict, businessId);
    // A customer, a product, a job sheet, ... made here under a code another record holds.
    if (CodeMeetings::isCodedType(conflict.value(QStringLiteral("record_type")).toString()))
        return CodeMeetings::takeRefusal(conflict, businessId);
    // A salary slip paid on another device first.
    if (PayMeetings::isMeetingReason(conflict.value(QStringLiteral("reason")).toString()))
        return PayMeetings::takeRefusal(conflict, businessId);
    // A loan deleted on one device while another repaid it.
    if (LoanMeetings::isMeetingReason(conflict.value(QStringLiteral("reason")).toString()))
        return LoanMeetings::takeRefusal(conflict, businessId);
    // A salary slip paid on one device while another cancelled it.
    if (SlipMeetings::isMeetingReason(conflict.value(QStringLiteral("reason")).toString()))
        return SlipMeetings::takeRefusal(conflict, businessId);
    const QString apiType = conflict.value(QStringLiteral("record_type")).toString();
    const QString type = EditBases::documentType(apiType);
    const QString reason = conflict.value(QStringLiteral("reason")).toString();
    const QString outboxId = conflict.value(QStringLiteral("outbox_id")).toString();
    if (type.isEmpty() || reason.isEmpty() || outboxId.isEmpty() || !ensureColumns())
        return false;
    QSqlDatabase d = db();
    QSqlQuery read(d);
    read.prepare(QStringLiteral("SELECT record_id, payload, operation FROM sync_outbox WHERE outbox_id=?"));
    read.addBindValue(outboxId);
    if (!read.exec() || !read.next())
        return false;
    const QString id = read.value(0).toString();
    const QVariantMap mine = objectMap(read.value(1).toString());
    const bool deleting = read.value(2).toString() == QLatin1String("delete");
    read.finish();

    const QVariantMap theirs = conflict.value(QStringLiteral("payload")).toMap();
    const bool theirsDeleted = conflict.value(QStringLiteral("deleted")).toBool();
    const qint64 serverVersion = conflict.value(QStringLiteral("version")).toLongLong();
    const EditBases::Base base = EditBases::base(d, type, id);
    // The meeting's entry, as the server names it (or as it would: the write refused, and
    // the server's copy it met).
    QString conflictId = conflict.value(QStringLiteral("conflict_id")).toString();
    if (conflictId.isEmpty())
        conflictId = DocumentContent::meetingId(
            type, id, reason, conflict.value(QStringLiteral("base_version"), -1).toLongLong(), serverVersion);
    DatabaseManager& dm = DatabaseManager::instance();
    // A copy that restates figures other devices' records made decides nothing against a
    // deletion: the deletion stands, and reaches this device with the pull.
    const bool restated = reason == QLatin1String("deleted") && !deleting && !base.valid && !ownRecordsSince(businessId, type, id);

    TransactionGuard tx(d, QStringLiteral("document_conflict"));
    if (!tx.isActive())
        return false;
    // Nothing of this change is sent again: its version is kept in the conflict store.
    QSqlQuery settle(d);
    settle.prepare(QStringLiteral("UPDATE sync_outbox SET status='synced', last_error=?, "
                                  "updated_at=datetime('now','localtime') WHERE outbox_id=?"));
    settle.addBindValue(QStringLiteral("Changed on another device meanwhile; both versions are in Sync Conflicts."));
    settle.addBindValue(outboxId);
    if (!settle.exec())
        return false;
    // The same write refused again for the same reason: the meeting is listed already, and
    // this device took it then; nothing is done or sent again for it.
    if (ConflictEntries::exists(conflictId)) {
        if (!tx.commit())
            return false;
        qInfo() << "[SYNC]" << type << id << "was refused again for the same meeting (" << reason << "); not sent again";
        return true;
    }

    const QVariantMap mineCopy =
        deleting ? (base.valid ? base.copy : QVariantMap{{isPurchase(type) ? QStringLiteral("purchase_id") : QStringLiteral("sale_id"), id}})
                 : mine;
    if (restated) {
        EditBases::noteVersion(d, businessId, type, id, serverVersion);
        if (!tx.commit())
            return false;
        qInfo() << "[SYNC]" << type << id << "was deleted on another device; this device's copy only restated its figures";
        return true;
    }
    QVariantMap mineSide = side(mineCopy, deleting, ConflictEntries::thisDevice(), ConflictEntries::thisDeviceName(), ConflictEntries::thisPerson());
    QVariantMap theirSide = side(theirs, theirsDeleted, conflict.value(QStringLiteral("device_uuid")).toString(),
                                 QString(), QString());
    QString err;
    bool ok = true;
    bool mineHeld = false;
    QString enteredAs; // the number this device's document is entered again under
    if (reason == QLatin1String("deleted")) {
        // A change met another device's deletion: the sale with every payment made on it is
        // what every device holds, so it goes back to the server, and this device puts back
        // what the deletion took out once its records arrive, unless the server says the
        // deleting device does (one of the last release puts back by itself).
        mineHeld = true;
        mineSide.insert(QStringLiteral("puts_back"), conflict.value(QStringLiteral("puts_back"), true).toBool());
        if (!deleting) {
            EditBases::noteVersion(d, businessId, type, id, serverVersion);
            // The edit (or the chosen copy) goes back as made from the deletion's version, which
            // the server then takes: named from the version it was made from, it would be
            // refused again.
            if (base.valid && (base.kind == QLatin1String("edit") || base.kind == QLatin1String("chosen")))
                EditBases::rebaseEdit(d, type, id, serverVersion);
            dropWaitingDeletion(apiType, id);
            ok = queueCopy(type, id);
            // What the deletion took out here already (its movements pulled while this change
            // waited to go) comes back now, queued behind the copy: the document and all it
            // moves go in this push, and every device pulls them as one.
            if (ok && mineSide.value(QStringLiteral("puts_back")).toBool() && documentBranch(type, id) > 0)
                ok = DeletionPutBack::putBack(type, id, &err);
        }
    } else if (reason == QLatin1String("taken")) {
        // Another document holds this number on the server (this device gave the number
        // again): that one is what every device holds under it, written here in its place as
        // a pulled copy is; the other's record on the server is left alone. This device's
        // document leaves nothing of the books: it is taken back under the number given twice
        // and entered again under its own next number, with its lines and its money, in one
        // transaction; the entry names both.
        const int branch = documentBranch(type, id);
        const QList<QVariantMap> postings = ownPostingsOf(id);
        ok = takeBackOwnDocument(type, id, &err) && applyCopy(type, id, theirs, &err);
        if (ok) {
            EditBases::noteVersion(d, businessId, type, id, serverVersion);
            EditBases::drop(d, type, id);
            EditBases::dropCreatedMark(d, type, id);
            enteredAs = enterAgain(type, id, mine, postings, branch,
                                   conflict.value(QStringLiteral("largest")).toString(), &err);
            ok = !enteredAs.isEmpty();
        }
    } else {
        // The server's copy is in force: this device's change is taken back with its stock,
        // and for a deletion the sale comes back with the money it held.
        ok = applyCopy(type, id, theirs, &err);
        if (ok && base.valid)
            ok = reverseOwnMovements(type, id, base.movementMark, &err, !deleting);
        // A deletion refused comes back with all it took out, as the other devices take it.
        if (ok && deleting) {
            if (base.valid) {
                for (const QVariantMap& p : base.postings)
                    DeletedPostings::keep(d, type, id, p.value(QStringLiteral("firestore_id")).toString(), p);
            }
            ok = DeletionPutBack::putBack(type, id, &err, nullptr, base.valid ? base.movementMark : -1);
        }
        if (ok) {
            EditBases::noteVersion(d, businessId, type, id, serverVersion);
            EditBases::drop(d, type, id);
        }
    }
    if (!ok) {
        qWarning() << "[SYNC] the conflict over" << type << id << "could not be taken:" << err << dm.lastError();
        return false;
    }
    // This device's document under the number it is entered again under.
    if (!enteredAs.isEmpty())
        mineSide.insert(QStringLiteral("entered_as"), enteredAs);
    const QVariantMap shared{{QStringLiteral("conflict_id"), conflictId},
                             {QStringLiteral("business_id"), businessId.trimmed()},
                             {QStringLiteral("record_type"), type},
                             {QStringLiteral("record_id"), id},
                             {QStringLiteral("reason"), reason},
                             {QStringLiteral("status"), QStringLiteral("open")},
                             {QStringLiteral("created_at"),
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                             {QStringLiteral("in_force"), mineHeld ? mineSide : theirSide},
                             {QStringLiteral("set_aside"), mineHeld ? theirSide : mineSide}};
    if (!ConflictEntries::storeOwn(shared, businessId) || !sendShared(shared, businessId) || !tx.commit())
        return false;
    emit ConflictManager::instance().conflictRecorded(shared.value(QStringLiteral("conflict_id")).toString(), type, id);
    qInfo() << "[SYNC]" << type << id << "was changed on two devices apart (" << reason << "); listed in Sync Conflicts";
    return true;
}

// Whether two copies are of one document: of the same date and time, as far as both say (the
// time a device stored its row differs from device to device).
bool sameDocument(const QVariantMap& one, const QVariantMap& other)
{
    for (const char* key : {"sale_date", "purchase_date"}) {
        const QString a = one.value(QLatin1String(key)).toString().trimmed();
        const QString b = other.value(QLatin1String(key)).toString().trimmed();
        if (!a.isEmpty() && !b.isEmpty() && a != b)
            return false;
    }
    return true;
}

bool deletionWaits(QSqlDatabase d, const QString& apiType, const QString& recordId)
{
    const QString type = EditBases::documentType(apiType);
    if (type.isEmpty() || recordId.isEmpty())
        return false;
    // Asked for every document a pull applies: the statement stays prepared.
    static const QString waiting = QStringLiteral("SELECT 1 FROM sync_outbox WHERE record_type=? AND record_id=? AND "
                                                  "operation='delete' AND %1 LIMIT 1")
                                       .arg(RefusedRecords::stillGoesSql());
    PostingReads::KeptStatement& q = PostingReads::query(d, waiting);
    q.addBindValue(type);
    q.addBindValue(recordId);
    const bool waits = q.exec() && q.next();
    q.finish();
    return waits;
}

void notePulled(QSqlDatabase d, const QString& businessId, const QString& apiType, const QString& recordId,
                qint64 version, bool deleted, bool existedBefore, const QVariantMap& copy)
{
    const QString type = EditBases::documentType(apiType);
    if (type.isEmpty() || (!deleted && deletionWaits(d, apiType, recordId)))
        return;
    EditBases::noteVersion(d, businessId, type, recordId, version);
    if (deleted || existedBefore)
        return;
    // A sale this device deleted has come back: a change made apart met the deletion.
    const EditBases::Base b = EditBases::base(d, type, recordId);
    if (!b.valid || b.kind != QLatin1String("delete") || b.version >= version)
        return;
    if (sameDocument(b.copy, copy))
        EditBases::markReturned(d, type, recordId);
    else
        EditBases::drop(d, type, recordId);
}

bool applyShared(const QString& recordId, const QVariantMap& payload, bool deleted, QString* error)
{
    // Only the server drops an entry: a repeat of a meeting listed under another entry.
    if (deleted) {
        ConflictEntries::dropPulled(recordId);
        return true;
    }
    QVariantMap shared = payload;
    // The entry is the record it travels as.
    shared.insert(QStringLiteral("conflict_id"), recordId);
    if (!ConflictEntries::storePulled(shared, business())) {
        if (error)
            *error = QStringLiteral("The conflict %1 could not be stored on this device.").arg(recordId);
        return false;
    }
    const QString type = shared.value(QStringLiteral("record_type")).toString();
    const QString id = shared.value(QStringLiteral("record_id")).toString();
    if (shared.value(QStringLiteral("status")).toString() == QLatin1String("resolved")) {
        const EditBases::Base b = EditBases::base(db(), type, id);
        if (b.valid && b.kind == QLatin1String("delete"))
            EditBases::drop(db(), type, id);
    }
    return true;
}

void notePulledMoney(const QString& wireType, const QString& recordId, const QVariantMap& payload)
{
    QString sale;
    if (wireType == QLatin1String("account_transactions") || wireType == QLatin1String("account_transaction"))
        sale = DocumentFigures::saleOfPosting(db(), payload.value(QStringLiteral("reference")).toString(),
                                              payload.value(QStringLiteral("type")).toString());
    else if (wireType == QLatin1String("due_settlements") || wireType == QLatin1String("due_settlement"))
        sale = payload.value(QStringLiteral("document_type")).toString() == QLatin1String("sale")
            ? payload.value(QStringLiteral("document_id")).toString()
            : QString();
    else if (wireType == QLatin1String("sale_returns") || wireType == QLatin1String("sale_return"))
        sale = payload.value(QStringLiteral("sale_invoice")).toString();
    else if (EditBases::documentType(wireType) == QLatin1String("sale"))
        sale = recordId;
    if (!sale.isEmpty())
        OverpaidSales::note(sale);
}

int takePutBacksWritten()
{
    return DeletionPutBack::takeWritten();
}

bool afterPull(const QString& businessId, const std::function<bool()>& giveWay)
{
    // A bill that met this device's cancel of its order.
    RestaurantMeetings::afterPull(businessId);
    QSqlDatabase d = db();
    // A deletion made here whose document came back has served once its meeting is here: the
    // device whose change met it puts back what it took out, and this one has that with the
    // pull; or this one puts back (below).
    for (const auto& [type, id] : EditBases::returnedDeletions(d)) {
        if (documentBranch(type, id) <= 0 || !DeletionPutBack::servedElsewhere(type, id))
            continue;
        TransactionGuard tx(d, QStringLiteral("deletion_came_back"));
        if (!tx.isActive())
            continue;
        DeletedPostings::dropDocument(d, type, id);
        EditBases::drop(d, type, id);
        if (!tx.commit())
            qWarning() << "[SYNC] the deletion of" << type << id << "that came back was not settled:" << tx.error();
    }
    for (const auto& [type, id] : DeletionPutBack::standing()) {
        TransactionGuard tx(d, QStringLiteral("deletion_put_back"));
        QString err;
        if (!tx.isActive() || !DeletionPutBack::putBack(type, id, &err)) {
            qWarning() << "[SYNC] what the deletion of" << type << id << "took out could not be put back yet:" << err;
            continue;
        }
        if (!tx.commit())
            qWarning() << "[SYNC] the put-back of" << type << id << "was not saved:" << tx.error();
    }
    return OverpaidSales::weighNoted(businessId, giveWay);
}

void setWeighSliceSteps(int steps, int salesPerRead)
{
    OverpaidSales::setSliceSteps(steps, salesPerRead);
}

bool isDocumentConflict(const QString& conflictId)
{
    const OpenRow row = readRow(conflictId);
    return row.found && !row.reason.isEmpty()
        && (!EditBases::documentType(row.type).isEmpty() || CodeMeetings::isCodedType(row.type)
            || PayMeetings::isMeetingReason(row.reason) || RestaurantMeetings::isMeetingReason(row.reason)
            || LoanMeetings::isMeetingReason(row.reason) || SlipMeetings::isMeetingReason(row.reason));
}

bool resolve(const QString& conflictId, bool keepLocal, QString* error)
{
    // The choice is the owner's, made with the right to change the shop's settings; the
    // server takes it from nobody else.
    if (const std::optional<RecordRights::Keys> keys = PermissionCheck::heldKeys();
        keys && !keys->holds(QStringLiteral("settings.edit"))) {
        if (error)
            *error = QStringLiteral("Your role does not allow this change (settings.edit is needed).");
        return false;
    }
    OpenRow row = readRow(conflictId);
    if (!row.found || row.status != QLatin1String("open")) {
        if (error)
            *error = QStringLiteral("The conflict is no longer open.");
        return false;
    }
    QSqlDatabase d = db();
    TransactionGuard tx(d, QStringLiteral("resolve_document_conflict"));
    if (!tx.isActive()) {
        if (error)
            *error = tx.error();
        return false;
    }
    QString err;
    bool ok = true;
    const QString businessId = business();
    if (row.reason == QLatin1String("overpaid")) {
        ok = OverpaidSales::resolve(row.id, keepLocal, &err);
    } else if (PayMeetings::isMeetingReason(row.reason)) {
        // The payment in force stands; keeping the other as well pays its money out again.
        const bool localHeld = row.inForce != QLatin1String("remote");
        if (keepLocal != localHeld)
            ok = PayMeetings::keepSetAside(localHeld ? row.remote : row.local, &err);
    } else if (SlipMeetings::isMeetingReason(row.reason)) {
        // The side in force stands unless the payment set aside is kept, which pays the month.
        const bool localHeld = row.inForce != QLatin1String("remote");
        ok = SlipMeetings::choose(keepLocal == localHeld, localHeld ? row.local : row.remote,
                                  localHeld ? row.remote : row.local, &err);
    } else if (RestaurantMeetings::isMeetingReason(row.reason)) {
        // The bill stands: keeping it closes the meeting, a cancel is not kept over it.
        const bool localHeld = row.inForce != QLatin1String("remote");
        ok = RestaurantMeetings::choose(row.reason, keepLocal == localHeld, localHeld ? row.local : row.remote,
                                        localHeld ? row.remote : row.local, &err);
    } else if (LoanMeetings::isMeetingReason(row.reason)) {
        // The side in force stands: keeping it closes the meeting.
        const bool localHeld = row.inForce != QLatin1String("remote");
        ok = LoanMeetings::choose(keepLocal == localHeld, localHeld ? row.local : row.remote, &err);
    } else if (RecordMeetings::isMeetingReason(row.reason)) {
        // The record in force stands unless the owner keeps the other, which then takes its
        // place with its money and stock.
        const bool localHeld = row.inForce != QLatin1String("remote");
        if (keepLocal != localHeld)
            ok = RecordMeetings::keepSetAside(row.reason, row.id, localHeld ? row.local : row.remote,
                                              localHeld ? row.remote : row.local, &err);
    } else {
        const bool localHeld = row.inForce != QLatin1String("remote");
        const QVariantMap chosen = keepLocal ? row.local : row.remote;
        // Two documents under one number: the one set aside was entered again under a number
        // of its own, so both stand whichever is chosen, and the choice only closes the entry.
        // One set aside by an earlier release (taken back, kept in the entry only) cannot
        // take the other's record.
        const bool enteredAgain =
            !(localHeld ? row.remote : row.local).value(QStringLiteral("entered_as")).toString().isEmpty();
        const bool bothStand = row.reason == QLatin1String("taken") && enteredAgain;
        if (row.reason == QLatin1String("taken") && !enteredAgain && keepLocal != localHeld) {
            if (error)
                *error = QStringLiteral("%1 is another document on the other devices. Enter this one again as a new "
                                        "invoice to keep it; its lines and payment are shown in the list.")
                             .arg(row.id);
            return false;
        }
        // Whatever is chosen, what this device kept of the document before its change has
        // served: the choice is the document's next state everywhere.
        EditBases::drop(d, row.type, row.id);
        // The document kept after its deletion met a change: it stands with all it had, here
        // too, before its entry closes.
        const bool deletionMet = row.reason == QLatin1String("deleted") || row.reason == QLatin1String("changed");
        if (deletionMet && keepLocal == localHeld && DeletionPutBack::keepsWhatIsTakenOut(row.type, row.id))
            ok = DeletionPutBack::putBack(row.type, row.id, &err);
        if (keepLocal != localHeld && !bothStand) {
            // The version set aside is chosen: this device makes it, as a person's change
            // with its stock and money, and sends it.
            DatabaseManager& dm = DatabaseManager::instance();
            if (chosen.value(QStringLiteral("deleted")).toBool()) {
                // The deletion kept takes the document back whole: its returns (their refunds
                // and stock) first, then the document with its payments and stock.
                const InBranch branch(documentBranch(row.type, row.id));
                const StockShortfall::Scope shortfall;
                // Named to the server by the records it was chosen on, its returns among them.
                QVariantMap chosenOn;
                DocumentFigures::writeSaleSums(chosenOn, isPurchase(row.type)
                                                             ? DocumentFigures::documentSums(d, DocumentFigures::Kind::Purchase, row.id)
                                                             : DocumentFigures::saleSums(d, row.id));
                ok = takeBackReturns(row.type, row.id, &err)
                    && (isPurchase(row.type) ? dm.deletePurchase(row.id, &err) : dm.deleteSale(row.id, &err, true))
                    && SyncSupport::recountShortStock(shortfall, &err);
                if (ok)
                    EditBases::keepChosenSums(d, row.type, row.id, chosenOn);
            } else {
                const QVariantMap copy = chosen.value(QStringLiteral("copy")).toMap();
                QVariantList before;
                for (const QVariantMap& line : isPurchase(row.type) ? dm.getPurchaseLines(row.id) : dm.getSaleLines(row.id))
                    before << line;
                // A copy made here names this device's variants; another device's, its own.
                const QString madeBy = chosen.value(QStringLiteral("device_id")).toString();
                const bool idsLocal = !madeBy.isEmpty() && madeBy == ConflictEntries::thisDevice();
                ok = applyCopy(row.type, row.id, copy, &err)
                    && moveStockBetween(row.type, row.id, before, copy.value(QStringLiteral("lines")).toList(),
                                        idsLocal, &err)
                    && putBackSettlements(row.type, row.id, &err) && queueCopy(row.type, row.id);
            }
            if (ok)
                EditBases::keepChosen(d, row.type, row.id, chosen.value(QStringLiteral("deleted")).toBool());
        }
    }
    if (!ok) {
        if (error)
            *error = err.isEmpty() ? QStringLiteral("The chosen version of %1 could not be saved.").arg(row.id) : err;
        return false;
    }
    row.status = QStringLiteral("resolved");
    QSqlQuery mark(d);
    mark.prepare(QStringLiteral("UPDATE sync_conflicts SET status='resolved', resolved_at=datetime('now','localtime') "
                                "WHERE conflict_id=? AND status='open'"));
    mark.addBindValue(conflictId);
    if (!mark.exec() || mark.numRowsAffected() != 1) {
        if (error)
            *error = mark.lastError().text();
        return false;
    }
    ConflictEntries::closeRepeats(conflictId);
    // An overpayment's entry closes everywhere with the records; the others travel closed.
    if (row.reason != QLatin1String("overpaid")) {
        QVariantMap shared = sharedOf(conflictId, row);
        shared.insert(QStringLiteral("kept"), keepLocal == (row.inForce != QLatin1String("remote"))
                                                  ? QStringLiteral("in_force")
                                                  : QStringLiteral("set_aside"));
        if (!sendShared(shared, businessId)) {
            if (error)
                *error = QStringLiteral("The choice could not be queued for the other devices.");
            return false;
        }
    }
    if (!tx.commit()) {
        if (error)
            *error = tx.error();
        return false;
    }
    return true;
}

Entry describe(const QVariantMap& conflictRow, bool* valid)
{
    Entry e;
    *valid = false;
    const QString recordType = conflictRow.value(QStringLiteral("record_type")).toString();
    // A record with a code met under it reads as a document's meeting does: its code is its number.
    const QString coded = CodeMeetings::isCodedType(recordType) ? RecordCodes::kind(recordType) : QString();
    const OpenRow row = readRow(conflictRow.value(QStringLiteral("conflict_id")).toString());
    const bool slip = row.found && (PayMeetings::isMeetingReason(row.reason) || SlipMeetings::isMeetingReason(row.reason));
    const bool order = row.found && RestaurantMeetings::isMeetingReason(row.reason);
    const bool loan = row.found && LoanMeetings::isMeetingReason(row.reason);
    const QString type = slip            ? QString::fromLatin1(PayMeetings::kEntryType)
                         : order          ? QString::fromLatin1(RestaurantOrderCopy::kMeetingKind)
                         : loan           ? QString::fromLatin1(DocumentContent::kLoanMeetingKind)
                         : !coded.isEmpty() ? coded
                                            : EditBases::documentType(recordType);
    if (type.isEmpty() || !row.found || row.reason.isEmpty())
        return e;
    *valid = true;
    e.conflictId = conflictRow.value(QStringLiteral("conflict_id")).toString();
    e.recordType = type;
    e.recordId = row.id;
    e.reason = row.reason;
    e.createdAt = conflictRow.value(QStringLiteral("created_at")).toString();
    const auto fill = [&](const QVariantMap& s, bool local) {
        Side out;
        const QString device = s.value(QStringLiteral("device_id")).toString();
        out.device = local && (device.isEmpty() || device == ConflictEntries::thisDevice()) && row.reason != QLatin1String("overpaid")
            ? QString()
            : s.value(QStringLiteral("device_name")).toString();
        out.who = s.value(QStringLiteral("who")).toString();
        out.deleted = s.value(QStringLiteral("deleted")).toBool();
        out.collected = s.value(QStringLiteral("collected")).toDouble();
        out.enteredAs = s.value(QStringLiteral("entered_as")).toString();
        const QVariantMap copy = s.value(QStringLiteral("copy")).toMap();
        if (slip) {
            // A slip's side is the payment it made: the month, the salary and the account.
            const PayMeetings::SideFigures f = PayMeetings::sideFigures(s);
            out.number = f.month;
            out.total = f.net;
            out.paid = f.paid;
            out.lines << f.employee;
            if (!f.account.isEmpty())
                out.lines << f.account;
            out.inForce = (row.inForce != QLatin1String("remote")) == local;
            return out;
        }
        if (loan) {
            // A loan's side is its deletion, or the loan as it held it and what it repaid.
            const LoanMeetings::SideFigures f = LoanMeetings::sideFigures(s);
            out.number = f.loan;
            out.total = f.principal;
            out.paid = f.repaid;
            out.deleted = f.deleted;
            if (!f.lender.isEmpty())
                out.lines << f.lender;
            out.inForce = (row.inForce != QLatin1String("remote")) == local;
            return out;
        }
        if (order) {
            // An order's side is its bill (the sale first, then its dishes), or the cancel that
            // met it (why, then what it cancelled).
            const RestaurantMeetings::SideFigures f = RestaurantMeetings::sideFigures(s);
            out.number = f.order;
            out.total = f.total;
            out.paid = f.paidAmount;
            out.deleted = !f.paid;
            out.lines = QStringList{f.paid ? f.sale : f.reason} + f.dishes;
            out.inForce = (row.inForce != QLatin1String("remote")) == local;
            return out;
        }
        // A return's side is worth what it took back, and paid out its refund.
        const bool returnSide = copy.contains(QStringLiteral("return_invoice"));
        out.number = copy.value(!coded.isEmpty() ? RecordCodes::codeField(coded)
                                : returnSide      ? QStringLiteral("return_invoice")
                                                  : QStringLiteral("sale_id"))
                         .toString();
        if (!coded.isEmpty()) {
            const QString name = RecordCodes::nameOf(coded, QJsonObject::fromVariantMap(copy));
            if (!name.isEmpty())
                out.lines << name;
        }
        out.total = copy.value(returnSide ? QStringLiteral("total_amount") : QStringLiteral("total")).toDouble();
        out.paid = copy.value(returnSide ? QStringLiteral("refund_amount") : QStringLiteral("paid")).toDouble();
        // A link's side is the account it went into and what it moved; a side of several links
        // names each.
        if (row.reason == QLatin1String("linked")) {
            out.number = copy.value(QStringLiteral("reference")).toString();
            const auto accountName = [](const QVariantMap& piece) {
                QSqlQuery named(db());
                named.prepare(QStringLiteral("SELECT name FROM accounts WHERE firestore_id=?"));
                named.addBindValue(piece.value(QStringLiteral("account_firestore_id")).toString());
                return named.exec() && named.next() ? named.value(0).toString()
                                                    : piece.value(QStringLiteral("account_name")).toString();
            };
            const QList<QVariantMap> pieces = LinkedParts::piecesOf(s);
            out.paid = 0.0;
            for (const QVariantMap& piece : pieces) {
                out.paid += LinkedParts::amountOf(piece);
                if (pieces.size() > 1)
                    out.lines << QStringLiteral("%1 %2").arg(accountName(piece), QString::number(LinkedParts::amountOf(piece), 'f', 2));
            }
            out.account = pieces.isEmpty() ? QString() : accountName(pieces.first());
        }
        for (const QVariant& v : copy.value(QStringLiteral("lines")).toList()) {
            const QVariantMap line = v.toMap();
            const double qty = line.value(QStringLiteral("qty")).toDouble();
            out.qty += qty;
            out.lines << QStringLiteral("%1 × %2")
                             .arg(QString::number(qty, 'g', 6), line.value(QStringLiteral("item_name")).toString());
            const QString serial = line.value(QStringLiteral("serial_no")).toString().trimmed();
            if (!serial.isEmpty())
                out.serials << serial;
        }
        out.inForce = (row.inForce != QLatin1String("remote")) == local;
        if (row.reason == QLatin1String("overpaid"))
            e.owed = s.value(QStringLiteral("owed")).toDouble();
        return out;
    };
    e.local = fill(row.local, true);
    e.remote = fill(row.remote, false);
    return e;
}

} // namespace DocConflicts
