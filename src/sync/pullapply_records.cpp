// Pulled RMA records, expiry exchanges, repair jobs, customer devices and technicians.

#include "core/money.h"
#include "data/databasemanager.h"
#include "data/repairs/repairjobs.h"
#include "data/repairs/rmaunits.h"
#include "data/transactionguard.h"
#include "sync/pullapply_support.h"

#include <QDebug>
#include <QPair>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace PullApply {

namespace {

// Local ids of another device's products and accounts name other rows here: a product is
// taken by its SKU, and what cannot be matched is not written (the stored value stays).
void localiseReferences(QVariantMap& row)
{
    // A row that came without an item_id is not given one, even when its SKU would match a product
    // here.
    if (row.contains(QStringLiteral("item_id"))) {
        const int item = findLocalItem(row);
        if (item > 0)
            row.insert(QStringLiteral("item_id"), item);
        else
            row.remove(QStringLiteral("item_id"));
    }
    // These four are dropped without any attempt to match them. A caller that needs one must put
    // the local value back itself, as applyJob does with account_id.
    for (const char* key : {"account_id", "warehouse_id", "variant_id", "expense_id"})
        row.remove(QLatin1String(key));
}

} // namespace

// The case row is written first, because its supplier track, timeline and units all need its local
// id. Everything goes through one transaction that is committed only at the end, so each refusal
// on the way returns before the commit. A row without a number is passed over with no error text.
RowResult applyRma(RowContext& ctx)
{
    QVariantMap row = ctx.row;
    const QString number = text(row, "rma_no");
    if (number.isEmpty())
        return RowResult::PassedOver;
    // A case travels with its supplier track and its timeline; their links name the
    // sender's case row and are set to the local one here.
    const QVariantMap supplier = row.take(QStringLiteral("supplier_return")).toMap();
    // What the case did to its units; a copy of the last release carries none, and the
    // units stay as they are here.
    const bool carriesUnits = row.contains(QStringLiteral("units"));
    // The nested parts are taken out of the row so that only the case's own fields are written to
    // rma_records.
    const QVariantList units = row.take(QStringLiteral("units")).toList();
    // Starts false and lets the stored timeline be replaced only when lineRecords reports the
    // whole list. A partial timeline leaves the stored steps alone.
    bool fullTimeline = false;
    QList<QVariantMap> timeline = lineRecords(row, "histories", &fullTimeline);
    row.remove(QStringLiteral("histories"));
    // The sender's row id must go before the write, or it would be stored as this device's own
    // key.
    row.remove(QStringLiteral("id"));
    localiseReferences(row);
    // This is 0 when the copy names no branch. The case is then looked up by number alone, and its
    // track and steps are not given a branch here.
    const int branch = row.value(QStringLiteral("branch_id")).toInt();

    // The lambda reads ctx.rowError when it is called, so every path must fill that text before
    // returning through it.
    const auto failed = [&] {
        ctx.syncError = QStringLiteral("RMA %1 could not be applied locally: %2").arg(number, ctx.rowError);
        qWarning() << "[SYNC PULL]" << ctx.syncError;
        return RowResult::NotApplied;
    };
    TransactionGuard tx(db());
    if (!tx.isActive()) {
        ctx.rowError = tx.error();
        return failed();
    }
    // A case is its number inside its branch.
    const QVariant existing = branch > 0
        ? scalar(QStringLiteral("SELECT id FROM rma_records WHERE rma_no=? AND branch_id=? LIMIT 1"), {number, branch})
        : scalar(QStringLiteral("SELECT id FROM rma_records WHERE rma_no=? LIMIT 1"), {number});
    // The update goes by the local id and not by rma_no, since two branches may each hold a case
    // with the same number.
    if (existing.isValid()) {
        if (!updateRow(QStringLiteral("rma_records"), row, QStringLiteral("id"), existing, &ctx.rowError))
            return failed();
    } else if (!insertRow(QStringLiteral("rma_records"), row, &ctx.rowError)) {
        return failed();
    }
    // last_insert_rowid() names the latest insert on this connection, so it has to be read here,
    // before the track and the steps add rows of their own.
    const int caseId = existing.isValid() ? existing.toInt()
                                          : scalar(QStringLiteral("SELECT last_insert_rowid()"), {}).toInt();
    // A copy without a supplier track keeps the stored one. Otherwise the stored track is deleted
    // and the pulled one inserted under the local case id, so reading the same copy twice does not
    // leave two.
    if (!supplier.isEmpty()) {
        QVariantMap track = supplier;
        track.remove(QStringLiteral("id"));
        track.insert(QStringLiteral("rma_id"), caseId);
        if (branch > 0)
            track.insert(QStringLiteral("branch_id"), branch);
        if (!run(QStringLiteral("DELETE FROM rma_supplier_returns WHERE rma_id=?"), {caseId}, &ctx.rowError)
            || !insertRow(QStringLiteral("rma_supplier_returns"), track, &ctx.rowError))
            return failed();
    }
    // The steps are replaced as a whole rather than merged, so a case pulled again does not repeat
    // its timeline.
    if (fullTimeline) {
        if (!run(QStringLiteral("DELETE FROM rma_histories WHERE rma_id=?"), {caseId}, &ctx.rowError))
            return failed();
        for (QVariantMap step : timeline) {
            step.remove(QStringLiteral("id"));
            step.insert(QStringLiteral("rma_id"), caseId);
            if (branch > 0)
                step.insert(QStringLiteral("branch_id"), branch);
            if (!insertRow(QStringLiteral("rma_histories"), step, &ctx.rowError))
                return failed();
        }
    }
    // The test is on the key and not on the list: a copy that carries an empty units list still
    // reaches keepPulled, while one without the key does not.
    if (carriesUnits && !RmaUnits::keepPulled(db(), caseId, branch, units, &ctx.rowError))
        return failed();
    if (!tx.commit()) {
        ctx.rowError = tx.error();
        return failed();
    }
    return RowResult::Applied;
}

namespace {

// The pool movements an exchange of another device carried take the place of those it
// brought before, and each pool row they touch becomes what its movements add up to (the
// pool's own rule, as the device that made the exchange keeps it). The device that made it
// holds its own movements, and reads the exchange back whenever another device's records
// came between its push and its pull: its pool is already whole.
bool applyExchangePool(const QString& number, int branch, const QList<QVariantMap>& pool, QString* error)
{
    // Holds the (item, variant) pairs of both the old and the new movements. If the earlier copy
    // moved item 5 and this one moves only item 7, both must be recalculated, or the pool of item
    // 5 would still count a movement that is gone.
    QSet<QPair<int, int>> touched;
    {
        // A movement with a NULL pulled mark counts as this device's own. One such row under this
        // number ends the work with success and leaves the log and the pool as they are.
        QSqlQuery own(db());
        own.prepare(QStringLiteral("SELECT 1 FROM expired_stock_log WHERE ref_no=? AND COALESCE(pulled,0)=0 LIMIT 1"));
        own.addBindValue(number);
        if (!own.exec()) {
            *error = own.lastError().text();
            return false;
        }
        if (own.next())
            return true;
    }
    {
        // The old pairs have to be read before the delete below, which removes the only record of
        // which pool rows they affected.
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT item_id, variant_id FROM expired_stock_log WHERE ref_no=? AND pulled=1"));
        q.addBindValue(number);
        if (!q.exec()) {
            *error = q.lastError().text();
            return false;
        }
        while (q.next())
            touched.insert({q.value(0).toInt(), q.value(1).toInt()});
    }
    if (!run(QStringLiteral("DELETE FROM expired_stock_log WHERE ref_no=? AND pulled=1"), {number}, error))
        return false;
    for (const QVariantMap& entry : pool) {
        const int item = entry.value(QStringLiteral("item_id")).toInt();
        // A missing or negative variant becomes 0, the value used for a product without one. The
        // pool is matched with variant_id=?, which a NULL would never satisfy.
        const int variant = std::max(0, entry.value(QStringLiteral("variant_id")).toInt());
        // The trailing 1 marks the movement as pulled. That mark lets a later copy of the exchange
        // find and replace it, and keeps the check for own movements from mistaking it for one.
        if (!run(QStringLiteral("INSERT INTO expired_stock_log (item_id, variant_id, qty, unit_cost, log_type, ref_no, "
                                "note, branch_id, pulled) VALUES (?,?,?,?,?,?,?,?,1)"),
                 {item, variant, entry.value(QStringLiteral("qty")).toDouble(),
                  entry.value(QStringLiteral("unit_cost")).toDouble(), text(entry, "log_type"), number,
                  text(entry, "note"), branch},
                 error))
            return false;
        touched.insert({item, variant});
    }
    // A missing pool row is first added with zeros, then quantity and value are set from the sum
    // of the log, not adjusted by a difference, so repeating this gives the same result. The sum
    // covers every exchange of that branch, item and variant. Movements of 5 and -2 at a cost of
    // 20 give a quantity of 3 and a value of 60; a sum below zero is stored as 0.
    for (const auto& [item, variant] : std::as_const(touched)) {
        if (!run(QStringLiteral("INSERT INTO expired_stock (branch_id, item_id, variant_id, item_name, qty, cost_value, "
                                "updated_at) SELECT ?, ?, ?, (SELECT name FROM items WHERE id=?), 0, 0, "
                                "datetime('now','localtime') WHERE NOT EXISTS (SELECT 1 FROM expired_stock WHERE "
                                "branch_id=? AND item_id=? AND variant_id=?)"),
                 {branch, item, variant, item, branch, item, variant}, error)
            || !run(QStringLiteral("UPDATE expired_stock SET qty=MAX(0,COALESCE((SELECT SUM(l.qty) FROM expired_stock_log l "
                                   "WHERE l.branch_id=expired_stock.branch_id AND l.item_id=expired_stock.item_id AND "
                                   "l.variant_id=expired_stock.variant_id),0)), cost_value=MAX(0,COALESCE((SELECT "
                                   "SUM(l.qty*l.unit_cost) FROM expired_stock_log l WHERE l.branch_id=expired_stock.branch_id "
                                   "AND l.item_id=expired_stock.item_id AND l.variant_id=expired_stock.variant_id),0)), "
                                   "updated_at=datetime('now','localtime') WHERE branch_id=? AND item_id=? AND variant_id=?"),
                    {branch, item, variant}, error))
            return false;
    }
    return true;
}

} // namespace

// Items and pool entries are matched and checked before the transaction opens, and the first one
// that fails refuses the whole exchange. Header, items and pool movements are then committed
// together, so the pool cannot change without the exchange that explains it.
RowResult applyExpiryExchange(RowContext& ctx)
{
    QVariantMap row = ctx.row;
    const QString number = text(row, "exchange_no");
    if (number.isEmpty())
        return RowResult::PassedOver;
    bool complete = false;
    QList<QVariantMap> lines = lineRecords(row, "lines", &complete);
    // An incomplete item list is treated as no list: the header is still applied and the stored
    // items stay. An incomplete pool, in contrast, refuses the exchange further down.
    if (!complete)
        lines.clear();
    row.remove(QStringLiteral("lines"));
    // What the exchange put into the expired-stock pool (a copy of an earlier release carries
    // nothing of it).
    const bool carriesPool = row.contains(QStringLiteral("pool"));
    QList<QVariantMap> pool = lineRecords(row, "pool", nullptr);
    // Compares the entries that could be read with those that were sent, so it must run before the
    // pool is removed from the row. Three sent and two read makes it false; a copy with no pool
    // compares 0 with 0.
    const bool poolComplete = pool.size() == row.value(QStringLiteral("pool")).toList().size();
    row.remove(QStringLiteral("pool"));
    localiseReferences(row);

    const auto failed = [&] {
        ctx.syncError = QStringLiteral("Expiry exchange %1 could not be applied locally: %2").arg(number, ctx.rowError);
        qWarning() << "[SYNC PULL]" << ctx.syncError;
        return RowResult::NotApplied;
    };
    // The loop takes each line by reference, since the local ids set here are what the inserts
    // below write.
    for (QVariantMap& line : lines) {
        const int item = findLocalItem(line);
        if (item < 1) {
            ctx.rowError = QStringLiteral("item '%1' (SKU '%2') is not known on this device yet")
                               .arg(text(line, "item_name"), text(line, "sku"));
            return failed();
        }
        line.insert(QStringLiteral("item_id"), item);
        line.remove(QStringLiteral("id"));
        line.remove(QStringLiteral("warehouse_id"));
        placeLineVariant(line);
        // Items hang on the exchange number and not on a row id, so the link can be set before the
        // header is written.
        line.insert(QStringLiteral("exchange_no"), number);
    }
    if (carriesPool && !poolComplete) {
        ctx.rowError = QStringLiteral("its expired-stock pool arrived incomplete");
        return failed();
    }
    for (QVariantMap& entry : pool) {
        const int item = findLocalItem(entry);
        const double qty = entry.value(QStringLiteral("qty")).toDouble();
        const double cost = entry.value(QStringLiteral("unit_cost")).toDouble();
        const QString type = text(entry, "log_type");
        if (item < 1) {
            ctx.rowError = QStringLiteral("item '%1' (SKU '%2') is not known on this device yet")
                               .arg(text(entry, "item_name"), text(entry, "sku"));
            return failed();
        }
        // The quantity may have either sign within the limit, but the cost must lie between 0 and
        // the limit. The isfinite tests are needed because NaN compares false with every bound and
        // would pass the range checks. A quantity of -2 at a cost of 15 is accepted; a cost of -1
        // is not.
        if (!std::isfinite(qty) || std::fabs(qty) > Money::kMaxQuantity || !std::isfinite(cost) || cost < 0
            || cost > Money::kMaxQuantity || (type != QLatin1String("EXCHANGE_IN") && type != QLatin1String("CANCEL"))) {
            ctx.rowError = QStringLiteral("its expired-stock pool holds a figure a shop cannot have");
            return failed();
        }
        entry.insert(QStringLiteral("item_id"), item);
        // Clears the sender's variant id first, so it cannot stay in the entry if placeLineVariant
        // sets nothing.
        entry.insert(QStringLiteral("variant_id"), 0);
        placeLineVariant(entry);
    }

    TransactionGuard tx(db());
    if (!tx.isActive()) {
        ctx.rowError = tx.error();
        return failed();
    }
    if (!upsert(QStringLiteral("expiry_exchanges"), QStringLiteral("exchange_no"), number, row, &ctx.rowError))
        return failed();
    // Items are written through the table's own columns only; a copy without items keeps
    // the stored ones.
    if (!lines.isEmpty()) {
        // The old items are deleted in the same transaction as the inserts, so a line that fails
        // does not leave the exchange committed with only some of its items.
        if (!run(QStringLiteral("DELETE FROM expiry_exchange_items WHERE exchange_no=?"), {number}, &ctx.rowError))
            return failed();
        for (const QVariantMap& line : lines) {
            if (!insertRow(QStringLiteral("expiry_exchange_items"), line, &ctx.rowError))
                return failed();
        }
    }
    // A pool that is present but empty still goes through here: it withdraws the movements an
    // earlier copy brought and recalculates their pool rows.
    if (carriesPool && !applyExchangePool(number, row.value(QStringLiteral("branch_id")).toInt(), pool, &ctx.rowError))
        return failed();
    if (!tx.commit()) {
        ctx.rowError = tx.error();
        return failed();
    }
    return RowResult::Applied;
}

// A job is known by job_id, or by firestore_id when that is empty. It is written through
// RepairJobs: updated when the id exists here, added otherwise. A clash of branches is reported as
// NotApplied with a message, while a row that cannot be identified is only passed over.
RowResult applyJob(RowContext& ctx)
{
    QVariantMap row = ctx.row;
    QString jobId = text(row, "job_id");
    if (jobId.isEmpty())
        jobId = text(row, "firestore_id");
    if (jobId.isEmpty())
        return RowResult::PassedOver;
    row.insert(QStringLiteral("job_id"), jobId);
    QSqlQuery q(db());
    // A job stored without a branch reads as 0, which the clash test below takes as unknown and
    // not as a different branch.
    q.prepare(QStringLiteral("SELECT COALESCE(branch_id,0) FROM jobsheets WHERE job_id=? LIMIT 1"));
    q.addBindValue(jobId);
    const bool exists = q.exec() && q.next();
    const int localBranch = exists ? q.value(0).toInt() : 0;
    // Only a new job must name its customer. A copy for a job already here may lack it and is
    // still applied.
    if (!exists && text(row, "customer_id").isEmpty()) {
        qWarning() << "[SYNC PULL] jobsheet" << jobId << "missing customer_id; skipping incomplete remote row";
        return RowResult::PassedOver;
    }
    localiseReferences(row);
    const int rowBranch = row.value(QStringLiteral("branch_id")).toInt();
    if (exists) {
        // Both branches must be known for a clash: 2 here and 3 pulled is refused, while 0 on
        // either side goes on to the update.
        if (rowBranch >= 1 && localBranch >= 1 && rowBranch != localBranch) {
            // Another branch's job under a number this branch already uses: kept parked, so
            // the clash is seen rather than the other job silently lost.
            qWarning() << "[SYNC PULL] jobsheet" << jobId << "id clash between branch" << localBranch << "and" << rowBranch
                       << "- skipped";
            ctx.syncError = QStringLiteral("Repair job %1 clashes with a job of another branch on this device (branch "
                                           "%2 here, branch %3 pulled); both are kept apart until it is resolved.")
                                .arg(jobId)
                                .arg(localBranch)
                                .arg(rowBranch);
            return RowResult::NotApplied;
        }
        // Keeps the stored branch when the copy names none. If the stored one is 0, the branch in
        // the copy, if any, is left to be written.
        if (localBranch >= 1)
            row.insert(QStringLiteral("branch_id"), localBranch);
        // The job is written whole: the account it was paid into here stays as it is.
        row.insert(QStringLiteral("account_id"),
                   scalar(QStringLiteral("SELECT COALESCE(account_id,0) FROM jobsheets WHERE job_id=?"), {jobId}).toInt());
        if (RepairJobs::updateJob(jobId, row))
            return RowResult::Applied;
    } else if (!RepairJobs::addJob(row).isEmpty()) {
        return RowResult::Applied;
    }
    // Reached by a failed update and a failed add alike. Neither call hands back a reason, so the
    // text comes from the database manager's last error.
    ctx.syncError = QStringLiteral("Repair job %1 could not be applied locally: %2")
                        .arg(jobId, DatabaseManager::instance().lastError());
    return RowResult::NotApplied;
}

namespace {

// Shared path for records with a text id. An empty result from get means the record is unknown
// here and leads to add, whose empty result means failure; otherwise update reports success as a
// bool. The key names the id field, and the label is used only in the error text.
template<typename Get, typename Add, typename Update>
RowResult applyKeyed(RowContext& ctx, const char* key, const char* label, Get get, Add add, Update update)
{
    QVariantMap row = ctx.row;
    QString id = text(row, key);
    if (id.isEmpty())
        id = text(row, "firestore_id");
    if (id.isEmpty())
        return RowResult::PassedOver;
    // Writes the chosen id back, so a row that came with only firestore_id "D7" reaches add or
    // update with "D7" under its own key as well.
    row.insert(QLatin1String(key), id);
    const bool ok = get(id).isEmpty() ? !add(row).isEmpty() : update(id, row);
    if (ok)
        return RowResult::Applied;
    ctx.syncError = QStringLiteral("%1 %2 could not be applied locally: %3")
                        .arg(QLatin1String(label), id, DatabaseManager::instance().lastError());
    return RowResult::NotApplied;
}

} // namespace

// Supplies applyKeyed with the device calls. The lambdas hold the manager by reference, which is
// sound because they are used only before this function returns.
RowResult applyDevice(RowContext& ctx)
{
    DatabaseManager& dm = DatabaseManager::instance();
    return applyKeyed(
        ctx, "device_id", "Device", [&dm](const QString& id) { return dm.getDevice(id); },
        [&dm](const QVariantMap& r) { return dm.addDevice(r); },
        [&dm](const QString& id, const QVariantMap& r) { return dm.updateDevice(id, r); });
}

// Same path as devices, but keyed by employee_id; a row with neither that nor a firestore_id is
// passed over.
RowResult applyTechnician(RowContext& ctx)
{
    DatabaseManager& dm = DatabaseManager::instance();
    return applyKeyed(
        ctx, "employee_id", "Technician", [&dm](const QString& id) { return dm.getTechnician(id); },
        [&dm](const QVariantMap& r) { return dm.addTechnician(r); },
        [&dm](const QString& id, const QVariantMap& r) { return dm.updateTechnician(id, r); });
}

} // namespace PullApply
