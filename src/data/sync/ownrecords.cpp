#include "data/sync/ownrecords.h"

#include "data/schema/openschema.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace OwnRecords {

namespace {

// The names each kind travels by in the outbox, and the one its mark keeps.
struct KindNames
{
    const char* mark;
    const char* outboxTypes; // SQL list
};

KindNames namesOf(Kind kind)
{
    switch (kind) {
    case Kind::Movement:
        return {"movement", "'stock_movement'"};
    case Kind::Posting:
        return {"posting", "'account_transactions','account_transaction'"};
    case Kind::SaleReturn:
        return {"sale_return", "'sale_return','sale_returns'"};
    case Kind::PurchaseReturn:
        return {"purchase_return", "'purchase_return','purchase_returns'"};
    case Kind::Settlement:
        return {"settlement", "'due_settlements'"};
    }
    return {"", "''"};
}

const char* const kCreateOwnRecords =
    "CREATE TABLE IF NOT EXISTS sync_own_records (kind TEXT NOT NULL, record_id TEXT NOT NULL, queued_at TEXT, "
    "PRIMARY KEY (kind, record_id)) WITHOUT ROWID";
// The stretches of outbox rows a cloud repair queued again (a few rows, one a repair).
const char* const kCreateRequeued =
    "CREATE TABLE IF NOT EXISTS sync_outbox_requeued (first_id INTEGER NOT NULL, last_id INTEGER NOT NULL)";

// A row of this device's upload that goes (sent long ago, thrown away by a repair) leaves its
// record marked as made here, with the time it was last queued. A deletion queued here says
// nothing of who made the record.
const char* const kKeepOwnRecords =
    "CREATE TRIGGER IF NOT EXISTS trg_sync_outbox_own_record_kept AFTER DELETE ON sync_outbox "
    "WHEN old.operation<>'delete' AND old.record_type IN ('stock_movement','account_transactions',"
    "'account_transaction','sale_return','sale_returns','purchase_return','purchase_returns') "
    "AND NOT EXISTS (SELECT 1 FROM sync_outbox_requeued r WHERE old.id BETWEEN r.first_id AND r.last_id) BEGIN "
    "INSERT INTO sync_own_records (kind, record_id, queued_at) VALUES (CASE old.record_type "
    "WHEN 'stock_movement' THEN 'movement' WHEN 'sale_return' THEN 'sale_return' "
    "WHEN 'sale_returns' THEN 'sale_return' WHEN 'purchase_return' THEN 'purchase_return' "
    "WHEN 'purchase_returns' THEN 'purchase_return' ELSE 'posting' END, old.record_id, old.created_at) "
    "ON CONFLICT(kind, record_id) DO UPDATE SET queued_at=MAX(COALESCE(queued_at,''), "
    "COALESCE(excluded.queued_at,'')); END";

// The same for a due settlement's row (a trigger of its own, so that files holding the first
// one get it too).
const char* const kKeepOwnSettlements =
    "CREATE TRIGGER IF NOT EXISTS trg_sync_outbox_own_settlement_kept AFTER DELETE ON sync_outbox "
    "WHEN old.operation<>'delete' AND old.record_type='due_settlements' "
    "AND NOT EXISTS (SELECT 1 FROM sync_outbox_requeued r WHERE old.id BETWEEN r.first_id AND r.last_id) BEGIN "
    "INSERT INTO sync_own_records (kind, record_id, queued_at) VALUES ('settlement', old.record_id, old.created_at) "
    "ON CONFLICT(kind, record_id) DO UPDATE SET queued_at=MAX(COALESCE(queued_at,''), "
    "COALESCE(excluded.queued_at,'')); END";

QString condition(Kind kind, const QString& idExpr, bool since)
{
    const KindNames names = namesOf(kind);
    return QStringLiteral("(EXISTS (SELECT 1 FROM sync_outbox o WHERE o.record_type IN (%1) AND o.record_id=%2 "
                          "AND o.operation<>'delete'%3 AND NOT EXISTS (SELECT 1 FROM sync_outbox_requeued r "
                          "WHERE o.id BETWEEN r.first_id AND r.last_id)) OR EXISTS (SELECT 1 FROM sync_own_records k "
                          "WHERE k.kind='%4' AND k.record_id=%2%5))")
        .arg(QLatin1String(names.outboxTypes), idExpr,
             since ? QStringLiteral(" AND o.created_at>=?") : QString(), QLatin1String(names.mark),
             since ? QStringLiteral(" AND k.queued_at>=?") : QString());
}

} // namespace

bool prepare(const QSqlDatabase& db, QString* error)
{
    QString why;
    if (OpenSchema::exec(db, QLatin1String(kCreateOwnRecords), &why)
        && OpenSchema::exec(db, QLatin1String(kCreateRequeued), &why)
        && OpenSchema::exec(db, QLatin1String(kKeepOwnRecords), &why)
        && OpenSchema::exec(db, QLatin1String(kKeepOwnSettlements), &why))
        return true;
    qWarning().noquote() << "The mark of this device's own records could not be prepared:" << why;
    if (error)
        *error = why;
    return false;
}

qint64 lastOutboxRow(const QSqlDatabase& db)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT COALESCE(MAX(id),0) FROM sync_outbox")) && q.next() ? q.value(0).toLongLong()
                                                                                             : 0;
}

bool noteRequeued(const QSqlDatabase& db, qint64 before, qint64 last)
{
    if (last <= before)
        return true;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO sync_outbox_requeued (first_id, last_id) VALUES (?,?)"));
    q.addBindValue(before + 1);
    q.addBindValue(last);
    if (q.exec())
        return true;
    qWarning().noquote() << "The rows a repair queued again were not noted:" << q.lastError().text();
    return false;
}

QString madeHere(Kind kind, const QString& idExpr)
{
    return condition(kind, idExpr, false);
}

QString madeHereSince(Kind kind, const QString& idExpr)
{
    return condition(kind, idExpr, true);
}

} // namespace OwnRecords
