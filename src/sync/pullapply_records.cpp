// Pulled RMA records, expiry exchanges, repair jobs, customer devices and technicians.

#include "data/databasemanager.h"
#include "data/repairs/repairjobs.h"
#include "data/transactionguard.h"
#include "sync/pullapply_support.h"

#include <QDebug>
#include <QSqlQuery>

namespace PullApply {

namespace {

// Local ids of another device's products and accounts name other rows here: a product is
// taken by its SKU, and what cannot be matched is not written (the stored value stays).
void localiseReferences(QVariantMap& row)
{
    if (row.contains(QStringLiteral("item_id"))) {
        const int item = findLocalItem(row);
        if (item > 0)
            row.insert(QStringLiteral("item_id"), item);
        else
            row.remove(QStringLiteral("item_id"));
    }
    for (const char* key : {"account_id", "warehouse_id", "variant_id", "expense_id"})
        row.remove(QLatin1String(key));
}

} // namespace

RowResult applyRma(RowContext& ctx)
{
    QVariantMap row = ctx.row;
    const QString number = text(row, "rma_no");
    if (number.isEmpty())
        return RowResult::PassedOver;
    // A case travels with its supplier track and its timeline; their links name the
    // sender's case row and are set to the local one here.
    const QVariantMap supplier = row.take(QStringLiteral("supplier_return")).toMap();
    bool fullTimeline = false;
    QList<QVariantMap> timeline = lineRecords(row, "histories", &fullTimeline);
    row.remove(QStringLiteral("histories"));
    row.remove(QStringLiteral("id"));
    localiseReferences(row);
    const int branch = row.value(QStringLiteral("branch_id")).toInt();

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
    if (existing.isValid()) {
        if (!updateRow(QStringLiteral("rma_records"), row, QStringLiteral("id"), existing, &ctx.rowError))
            return failed();
    } else if (!insertRow(QStringLiteral("rma_records"), row, &ctx.rowError)) {
        return failed();
    }
    const int caseId = existing.isValid() ? existing.toInt()
                                          : scalar(QStringLiteral("SELECT last_insert_rowid()"), {}).toInt();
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
    if (!tx.commit()) {
        ctx.rowError = tx.error();
        return failed();
    }
    return RowResult::Applied;
}

RowResult applyExpiryExchange(RowContext& ctx)
{
    QVariantMap row = ctx.row;
    const QString number = text(row, "exchange_no");
    if (number.isEmpty())
        return RowResult::PassedOver;
    bool complete = false;
    QList<QVariantMap> lines = lineRecords(row, "lines", &complete);
    if (!complete)
        lines.clear();
    row.remove(QStringLiteral("lines"));
    localiseReferences(row);

    const auto failed = [&] {
        ctx.syncError = QStringLiteral("Expiry exchange %1 could not be applied locally: %2").arg(number, ctx.rowError);
        qWarning() << "[SYNC PULL]" << ctx.syncError;
        return RowResult::NotApplied;
    };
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
        line.insert(QStringLiteral("exchange_no"), number);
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
        if (!run(QStringLiteral("DELETE FROM expiry_exchange_items WHERE exchange_no=?"), {number}, &ctx.rowError))
            return failed();
        for (const QVariantMap& line : lines) {
            if (!insertRow(QStringLiteral("expiry_exchange_items"), line, &ctx.rowError))
                return failed();
        }
    }
    if (!tx.commit()) {
        ctx.rowError = tx.error();
        return failed();
    }
    return RowResult::Applied;
}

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
    q.prepare(QStringLiteral("SELECT COALESCE(branch_id,0) FROM jobsheets WHERE job_id=? LIMIT 1"));
    q.addBindValue(jobId);
    const bool exists = q.exec() && q.next();
    const int localBranch = exists ? q.value(0).toInt() : 0;
    if (!exists && text(row, "customer_id").isEmpty()) {
        qWarning() << "[SYNC PULL] jobsheet" << jobId << "missing customer_id; skipping incomplete remote row";
        return RowResult::PassedOver;
    }
    localiseReferences(row);
    const int rowBranch = row.value(QStringLiteral("branch_id")).toInt();
    if (exists) {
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
    ctx.syncError = QStringLiteral("Repair job %1 could not be applied locally: %2")
                        .arg(jobId, DatabaseManager::instance().lastError());
    return RowResult::NotApplied;
}

namespace {

template<typename Get, typename Add, typename Update>
RowResult applyKeyed(RowContext& ctx, const char* key, const char* label, Get get, Add add, Update update)
{
    QVariantMap row = ctx.row;
    QString id = text(row, key);
    if (id.isEmpty())
        id = text(row, "firestore_id");
    if (id.isEmpty())
        return RowResult::PassedOver;
    row.insert(QLatin1String(key), id);
    const bool ok = get(id).isEmpty() ? !add(row).isEmpty() : update(id, row);
    if (ok)
        return RowResult::Applied;
    ctx.syncError = QStringLiteral("%1 %2 could not be applied locally: %3")
                        .arg(QLatin1String(label), id, DatabaseManager::instance().lastError());
    return RowResult::NotApplied;
}

} // namespace

RowResult applyDevice(RowContext& ctx)
{
    DatabaseManager& dm = DatabaseManager::instance();
    return applyKeyed(
        ctx, "device_id", "Device", [&dm](const QString& id) { return dm.getDevice(id); },
        [&dm](const QVariantMap& r) { return dm.addDevice(r); },
        [&dm](const QString& id, const QVariantMap& r) { return dm.updateDevice(id, r); });
}

RowResult applyTechnician(RowContext& ctx)
{
    DatabaseManager& dm = DatabaseManager::instance();
    return applyKeyed(
        ctx, "employee_id", "Technician", [&dm](const QString& id) { return dm.getTechnician(id); },
        [&dm](const QVariantMap& r) { return dm.addTechnician(r); },
        [&dm](const QString& id, const QVariantMap& r) { return dm.updateTechnician(id, r); });
}

} // namespace PullApply
