#pragma once

#include "data/databasemanager.h"
#include "data/stock/stocksql.h"

#include <QSqlQuery>

// The stored job as one outbox record. Another device applies a "job" record through the
// full update, which clears every column the record lacks, so a write that changes only
// some columns (status, a collection) still sends the whole job. Internal to src/data.
namespace JobRecord {

inline bool queueWholeJob(DatabaseManager& dm, const QString& jobId, int branchId, const QString& operation)
{
    QSqlQuery q(dm.database());
    if (!StockSql::run(q,
                       QStringLiteral("SELECT job_id, customer_id, device_id, problem, diagnosis, technician_id, "
                                      "technician_name, priority, status, estimated_cost, advance, delivery_date, "
                                      "job_date, notes, repair_type, sale_invoice, sale_serial, product_name, "
                                      "warranty_status, paid_amount, payment_method, account_id, due_discount, "
                                      "created_by, branch_id FROM jobsheets WHERE job_id=? AND branch_id=?"),
                       {jobId, branchId})
        || !q.next()) {
        dm.setLastError(StockSql::errorText(q, QStringLiteral("Job not found.")));
        return false;
    }
    const QVariantMap payload = StockSql::rowMap(q);
    q.finish();
    // An outbox row that cannot be written fails the caller's transaction at its commit.
    dm.queueLocalSyncRecord(QStringLiteral("job"), jobId, operation, payload, QString());
    return true;
}

} // namespace JobRecord
