#include "sync/outboxpageread.h"

#include "data/settings/sessioninfo.h"
#include "sync/readapart.h"

#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>

#include <atomic>
#include <utility>

namespace {

std::atomic<bool> g_pageReading{false};

// What the last page read apart told of its payloads (interface thread only).
QHash<QString, bool>& pagePayloadForms()
{
    static QHash<QString, bool> forms;
    return forms;
}

QHash<QString, bool> payloadFormsOf(const QList<QVariantMap>& rows)
{
    QHash<QString, bool> forms;
    forms.reserve(rows.size());
    for (const QVariantMap& row : rows) {
        forms.insert(row.value(QStringLiteral("outbox_id")).toString(),
                     QJsonDocument::fromJson(row.value(QStringLiteral("payload")).toString().toUtf8()).isObject());
    }
    return forms;
}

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
    pagePayloadForms().clear();
    // Nested in another page's read: read here.
    if (g_pageReading.load())
        return readPageOn(main, business, limit, rows, error);
    const QString path = ReadApart::filePath(main);
    QList<QVariantMap> read;
    QHash<QString, bool> forms;
    g_pageReading.store(true);
    const ReadApart::Outcome outcome = ReadApart::run(
        main,
        [&business, limit, &read, &forms](QSqlDatabase db, QString* failure) {
            if (!readPageOn(db, business, limit, &read, failure))
                return false;
            forms = payloadFormsOf(read);
            return true;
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
    pagePayloadForms() = std::move(forms);
    return true;
}

QHash<QString, bool> takePayloadForms()
{
    return std::exchange(pagePayloadForms(), {});
}

bool reading()
{
    return g_pageReading.load();
}

} // namespace OutboxPageRead
