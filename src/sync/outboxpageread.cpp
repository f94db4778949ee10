#include "sync/outboxpageread.h"

#include "data/settings/sessioninfo.h"
#include "sync/readapart.h"

#include <QSqlError>
#include <QSqlQuery>

#include <atomic>

namespace {

std::atomic<bool> g_pageReading{false};

constexpr const char* kPageKeys[] = {"id",        "outbox_id", "record_type", "record_id",  "operation",  "business_id",
                                     "device_id", "payload",   "created_at",  "status",     "retry_count"};

bool readPageOn(QSqlDatabase db, const QString& business, int limit, QList<QVariantMap>* rows, QString* error)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(OutboxPageRead::selectStatement());
    q.addBindValue(business);
    q.addBindValue(limit > 0 ? limit : 100);
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    *rows = OutboxPageRead::rowsOf(q);
    return true;
}

} // namespace

namespace OutboxPageRead {

QString selectStatement()
{
    return QStringLiteral(
        "SELECT id, outbox_id, record_type, record_id, operation, business_id, device_id, payload, "
        "created_at, status, retry_count FROM sync_outbox "
        "WHERE status IN ('pending', 'failed') AND business_id=? "
        "ORDER BY created_at ASC, id ASC LIMIT ?");
}

QList<QVariantMap> rowsOf(QSqlQuery& query)
{
    QList<QVariantMap> rows;
    while (query.next()) {
        QVariantMap row;
        int i = 0;
        for (const char* key : kPageKeys)
            row.insert(QLatin1String(key), query.value(i++));
        rows.append(std::move(row));
    }
    return rows;
}

bool readOn(QSqlDatabase db, const QString& business, int limit, QList<QVariantMap>* rows, QString* error)
{
    return readPageOn(db, business, limit, rows, error);
}

bool read(QSqlDatabase main, const QString& business, int limit, QList<QVariantMap>* rows, QString* error)
{
    rows->clear();
    // Nested in another page's read: read here.
    if (g_pageReading.load())
        return readPageOn(main, business, limit, rows, error);
    const QString path = ReadApart::filePath(main);
    QList<QVariantMap> read;
    g_pageReading.store(true);
    const ReadApart::Outcome outcome = ReadApart::run(
        main,
        [&business, limit, &read](QSqlDatabase db, QString* failure) {
            return readPageOn(db, business, limit, &read, failure);
        },
        error);
    g_pageReading.store(false);
    if (outcome == ReadApart::Outcome::NotApart)
        return readPageOn(main, business, limit, rows, error);
    // What ran meanwhile may have closed the file or switched the business: the page read is
    // not theirs.
    if (ReadApart::filePath(main) != path || SessionInfo::current().businessId != business) {
        if (error)
            *error = QStringLiteral("The database or business changed during the push; it goes on at the next sync.");
        return false;
    }
    if (outcome == ReadApart::Outcome::Failed)
        return readPageOn(main, business, limit, rows, error);
    *rows = std::move(read);
    return true;
}

bool reading()
{
    return g_pageReading.load();
}

} // namespace OutboxPageRead
