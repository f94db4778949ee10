/*
 * Draws case numbers, writes timeline rows, gathers a case from its tables for sending or showing,
 * and deletes cases on request here or on word from another device. Sending runs as a chain:
 * queueCase takes the name from syncRecordId and the contents from loadRmaPayload, and hands both
 * to DatabaseManager's outbox. Both deletions undo the serial states while the case's rows still
 * exist, delete the rows that point at the case before the case row, and commit last. No state is
 * kept between calls; the reason for a refusal is left in DatabaseManager's last error by
 * deleteCase and queueCase.
 */
#include "data/repairs/rmacases.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/parties/recordnumbers.h"
#include "data/repairs/rmastock.h"
#include "data/repairs/rmaunits.h"
#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QDateTime>
#include <QDebug>
#include <QSqlQuery>

namespace RmaCases {

namespace {

// Used for the upsert and for the delete alike; the two must agree, or a deletion would not name
// the record the save sent.
const char kRecordType[] = "rma_records";

// Reads both halves of the sync name at once. The LEFT JOIN keeps a case whose branch row is
// absent, so the number can arrive with an empty uuid; when the case itself is not found, *rmaNo
// stays as the caller set it. Callers test both.
QString caseBranchUuid(QSqlDatabase db, int rmaId, QString* rmaNo)
{
    QSqlQuery q(db);
    if (!StockSql::run(q,
                       QStringLiteral("SELECT r.rma_no, b.branch_uuid FROM rma_records r "
                                      "LEFT JOIN branches b ON b.id = r.branch_id WHERE r.id = ?"),
                       {rmaId})
        || !q.next())
        return QString();
    *rmaNo = q.value(0).toString().trimmed();
    return q.value(1).toString().trimmed();
}

// `columns` goes into the SQL text as it is, so it must be a literal of this code and never typed
// input. A failed read looks the same as a case without a timeline.
QList<QVariantMap> timelineRows(QSqlDatabase db, int rmaId, const QString& columns)
{
    QSqlQuery q(db);
    if (!StockSql::run(q, QStringLiteral("SELECT %1 FROM rma_histories WHERE rma_id = ? ORDER BY id").arg(columns),
                       {rmaId}))
        return {};
    return StockSql::allRows(q);
}

} // namespace

QString nextRmaNo()
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    // The 6 is the number of digits, so a series starts at 000001; the supplier series below
    // passes 5 and starts at 00001.
    return RecordNumbers::draw(db, QStringLiteral("rma_records"), QStringLiteral("rma_no"),
                               RecordNumbers::seriesPrefix(QStringLiteral("RMA")), 6);
}

QString nextSupplierRmaNo()
{
    const QSqlDatabase db = DatabaseManager::instance().database();
    return RecordNumbers::draw(db, QStringLiteral("rma_supplier_returns"), QStringLiteral("supplier_rma_no"),
                               RecordNumbers::seriesPrefix(QStringLiteral("SRMA")), 5);
}

// Writes on the shared connection, so a row added during a save is kept or dropped with that
// save's transaction. The insert does not name created_at, which details() reads back: its value
// comes from the table's own default.
bool appendHistory(int rmaId, const QString& status, const QString& description)
{
    if (rmaId <= 0)
        return false;
    QSqlQuery q(DatabaseManager::instance().database());
    return StockSql::run(q,
                         QStringLiteral("INSERT INTO rma_histories (rma_id, status, description, user_name) "
                                        "VALUES (?,?,?,?)"),
                         {rmaId, status, description, QStringLiteral("Admin")});
}

QString syncRecordId(int rmaId)
{
    QString rmaNo;
    const QString uuid = caseBranchUuid(DatabaseManager::instance().database(), rmaId, &rmaNo);
    if (uuid.isEmpty() || rmaNo.isEmpty())
        return QString();
    // "ab12" and "RMA-X1-000007" give "ab12|RMA-X1-000007". The uuid must stay in front, since
    // deleteRemoteCase cuts at the first bar.
    return uuid + QLatin1Char('|') + rmaNo;
}

// Takes whole rows, so a column added to these tables travels without a change here. The case row
// must be readable or the payload is empty; the other parts are added to it.
QVariantMap loadRmaPayload(int rmaId)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    if (!StockSql::run(q, QStringLiteral("SELECT * FROM rma_records WHERE id = ?"), {rmaId}) || !q.next())
        return {};
    QVariantMap payload = StockSql::rowMap(q);
    q.finish();
    if (StockSql::run(q, QStringLiteral("SELECT * FROM rma_supplier_returns WHERE rma_id = ?"), {rmaId}) && q.next())
        payload.insert(QStringLiteral("supplier_return"), StockSql::rowMap(q));
    q.finish();
    // The keys added from here on share one map with the case's own columns, so a column of
    // rma_records with the same name would be overwritten.
    QVariantList histories;
    for (const QVariantMap& row : timelineRows(db, rmaId, QStringLiteral("*")))
        histories.append(row);
    payload.insert(QStringLiteral("histories"), histories);
    payload.insert(QStringLiteral("units"), RmaUnits::unitsOf(db, rmaId));
    return payload;
}

// Reads the case back from the tables instead of taking it from the caller, so it has to follow
// the last write of the save, timeline rows included; what is written later is not in the record.
bool queueCase(int rmaId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    const QString recordId = syncRecordId(rmaId);
    if (recordId.isEmpty()) {
        dm.setLastError(QStringLiteral("The RMA case has no number or branch to be sent under."));
        return false;
    }
    QVariantMap payload = loadRmaPayload(rmaId);
    // Section 0 of "ab12|RMA-X1-000007" is "ab12". The payload's branch_id is a row id of this
    // device's database, so the uuid is what names the branch elsewhere.
    payload.insert(QStringLiteral("branch_uuid"), recordId.section(QLatin1Char('|'), 0, 0));
    return !dm.queueLocalSyncRecord(QLatin1String(kRecordType), recordId, QStringLiteral("upsert"), payload, QString())
                .isEmpty();
}

// Refusals come first (no writable branch, case not in it, unit already exchanged), and only then
// is anything changed. A false return on the way leaves before the commit.
bool deleteCase(int rmaId)
{
    DatabaseManager& dm = DatabaseManager::instance();
    int branchId = 0;
    QString err;
    if (!dm.selectedBranchForWrite(&branchId, &err)) {
        dm.setLastError(err);
        return false;
    }
    QSqlDatabase db = dm.database();
    TransactionGuard tx(db, QStringLiteral("delete_rma_case"));
    if (!tx.isActive()) {
        dm.setLastError(tx.error());
        return false;
    }
    QSqlQuery q(db);
    // The branch is part of the condition, so a case of another branch reads as not found.
    // Everything needed after the rows are gone is fetched here; the supplier number is empty when
    // the case has no track.
    if (!StockSql::run(q,
                       QStringLiteral("SELECT r.rma_no, r.old_serial, COALESCE(r.item_id, 0), b.branch_uuid, "
                                      "(SELECT supplier_rma_no FROM rma_supplier_returns WHERE rma_id = r.id) "
                                      "FROM rma_records r LEFT JOIN branches b ON b.id = r.branch_id "
                                      "WHERE r.id = ? AND r.branch_id = ?"),
                       {rmaId, branchId})
        || !q.next()) {
        dm.setLastError(QStringLiteral("This RMA case is not in the selected branch."));
        return false;
    }
    const QString rmaNo = q.value(0).toString().trimmed();
    const QString oldSerial = q.value(1).toString().trimmed();
    const QString branchUuid = q.value(3).toString().trimmed();
    const QString supplierRmaNo = q.value(4).toString().trimmed();
    q.finish();

    // A case that moved stock or handed a unit over is the only record of that exchange.
    if (RmaStock::hasExchanged(rmaId)) {
        dm.setLastError(QStringLiteral("This RMA case has already exchanged the unit in stock (serial %1), "
                                       "so it cannot be deleted.")
                            .arg(oldSerial));
        return false;
    }
    QString undoError;
    // Gets nothing but the case's id, so it has to run before the deletes below take away the rows
    // that id leads to.
    if (!RmaStock::undoStates(rmaId, &undoError)) {
        dm.setLastError(undoError);
        return false;
    }

    // The case row goes last, so no statement leaves a row pointing at a missing case. Each
    // statement takes the id as its single bind, which the loop relies on.
    const char* const deletes[] = {"DELETE FROM rma_histories WHERE rma_id = ?",
                                   "DELETE FROM rma_supplier_returns WHERE rma_id = ?",
                                   "DELETE FROM rma_stock_movements WHERE rma_id = ?",
                                   "DELETE FROM rma_records WHERE id = ?"};
    for (const char* sql : deletes) {
        if (!StockSql::run(q, QLatin1String(sql), {rmaId})) {
            dm.setLastError(StockSql::errorText(q, QStringLiteral("Delete failed.")));
            return false;
        }
    }
    // A case that was never sent may have no supplier number; an empty one is skipped, while a
    // number that cannot be retired stops the deletion.
    for (const QString& number : {rmaNo, supplierRmaNo}) {
        if (!number.isEmpty() && !RecordNumbers::retire(db, number)) {
            dm.setLastError(QStringLiteral("Delete failed."));
            return false;
        }
    }
    // The name is built from the values read earlier, because syncRecordId can no longer find the
    // case. Without a number or a branch uuid nothing is queued, and queueCase refuses to send
    // such a case too.
    if (!rmaNo.isEmpty() && !branchUuid.isEmpty())
        dm.queueLocalSyncRecord(QLatin1String(kRecordType), branchUuid + QLatin1Char('|') + rmaNo,
                                QStringLiteral("delete"),
                                {{QStringLiteral("rma_no"), rmaNo},
                                 {QStringLiteral("branch_uuid"), branchUuid},
                                 {QStringLiteral("deleted_at"),
                                  QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))}},
                                QString());
    if (!tx.commit()) {
        dm.setLastError(tx.error());
        return false;
    }
    return true;
}

bool deleteRemoteCase(const QString& recordId, bool* branchKnown)
{
    *branchKnown = false;
    // In "ab12|RMA-X1-000007" the bar is at 4, so left(4) is the uuid and mid(5) the number. No
    // bar gives -1 and a leading bar 0; both are refused below, with *branchKnown still false.
    const qsizetype bar = recordId.indexOf(QLatin1Char('|'));
    const QString uuid = recordId.left(bar).trimmed();
    const QString rmaNo = recordId.mid(bar + 1).trimmed();
    if (bar <= 0 || uuid.isEmpty() || rmaNo.isEmpty())
        return false;
    QSqlDatabase db = DatabaseManager::instance().database();
    QSqlQuery q(db);
    // Uuids are compared without regard to letter case, so "AB12" and "ab12" name one branch.
    if (!StockSql::run(q, QStringLiteral("SELECT id FROM branches WHERE lower(branch_uuid) = lower(?)"), {uuid})
        || !q.next())
        return false;
    *branchKnown = true;
    const int branchId = q.value(0).toInt();
    q.finish();
    TransactionGuard tx(db, QStringLiteral("delete_remote_rma_case"));
    if (!tx.isActive())
        return false;
    // Serves alone and as the subquery of the deletes, so each statement takes the same two binds
    // in the same order: number, then branch.
    const QString cases = QStringLiteral("SELECT id FROM rma_records WHERE rma_no = ? AND branch_id = ?");
    // The serial states the case set go back as its own device put them back.
    QList<int> held;
    if (!StockSql::run(q, cases, {rmaNo, branchId}))
        return false;
    // The ids are collected and the query finished before undoStates writes anything. When no case
    // has the number, the list stays empty, the deletes touch nothing and the commit still answers
    // true, so a repeated deletion succeeds.
    while (q.next())
        held << q.value(0).toInt();
    q.finish();
    for (int caseId : std::as_const(held)) {
        QString why;
        if (!RmaStock::undoStates(caseId, &why)) {
            qWarning().noquote() << "The serials of RMA case" << rmaNo << "could not be put back:" << why;
            return false;
        }
    }
    // The case rows must go last: the first two statements find their rows through them and would
    // match nothing afterwards.
    const QString deletes[] = {
        QStringLiteral("DELETE FROM rma_histories WHERE rma_id IN (%1)").arg(cases),
        QStringLiteral("DELETE FROM rma_supplier_returns WHERE rma_id IN (%1)").arg(cases),
        QStringLiteral("DELETE FROM rma_records WHERE rma_no = ? AND branch_id = ?"),
    };
    for (const QString& sql : deletes) {
        if (!StockSql::run(q, sql, {rmaNo, branchId}))
            return false;
    }
    return tx.commit();
}

// The track's columns are selected under a t_ prefix because r.* holds columns of the same names,
// and in one map keyed by name they would collide.
QVariantMap details(int rmaId)
{
    QSqlDatabase db = DatabaseManager::instance().database();
    BranchContext& ctx = BranchContext::instance();
    QSqlQuery q(db);
    // Binds follow the order of the placeholders: the id first, then those of the branch filter,
    // which is appended to the end of the statement.
    QVariantList binds{rmaId};
    binds += ctx.branchFilterBindValues();
    if (!StockSql::run(q,
                       QStringLiteral("SELECT r.*, s.id AS track_id, s.supplier_name AS t_supplier_name, "
                                      "s.purchase_invoice AS t_purchase_invoice, s.supplier_rma_no AS t_supplier_rma_no, "
                                      "s.supplier_status AS t_supplier_status, s.decision AS t_decision, "
                                      "s.sent_date AS t_sent_date, s.expected_return_date AS t_expected_return_date, "
                                      "s.received_date AS t_received_date, s.replacement_serial AS t_replacement_serial "
                                      "FROM rma_records r LEFT JOIN rma_supplier_returns s ON s.rma_id = r.id "
                                      "WHERE r.id = ? ")
                           + ctx.branchFilterSql(QStringLiteral("r.branch_id")),
                       binds)
        || !q.next())
        return {};
    QVariantMap d = StockSql::rowMap(q);
    q.finish();
    // The supplier track wins wherever it holds a value; the case row's older copy fills in.
    const std::pair<const char*, const char*> track[] = {
        {"supplier_name", "t_supplier_name"},
        {"purchase_invoice", "t_purchase_invoice"},
        {"supplier_rma_no", "t_supplier_rma_no"},
        {"supplier_status", "t_supplier_status"},
        {"supplier_decision", "t_decision"},
        {"sent_date", "t_sent_date"},
        {"expected_return_date", "t_expected_return_date"},
        {"received_date", "t_received_date"},
        {"replacement_serial", "t_replacement_serial"},
    };
    // take() removes the t_ key whether or not it is used, so only the case row's names remain.
    // The test is for null: an empty text on the track is a value and replaces the case row's
    // copy.
    for (const auto& [column, trackColumn] : track) {
        const QVariant value = d.take(QLatin1String(trackColumn));
        if (!value.isNull())
            d.insert(QLatin1String(column), value);
    }
    d.remove(QStringLiteral("track_id"));
    QVariantList timeline;
    for (const QVariantMap& row : timelineRows(db, rmaId, QStringLiteral("status, description, created_at")))
        timeline.append(row);
    d.insert(QStringLiteral("timeline"), timeline);
    return d;
}

} // namespace RmaCases
