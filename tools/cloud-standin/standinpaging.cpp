/*
 * Validates a feed's query, then turns a version-ordered select into one page of records and the
 * cursor the next request should carry.
 */
#include "standinpaging.h"

#include "standinserver.h"

namespace Standin {

bool readFeedQuery(const Request& request, FeedQuery* query, Reply* refusal)
{
    query->device = request.query.queryItemValue(QStringLiteral("device_uuid"), QUrl::FullyDecoded);
    bool cursorOk = false;
    bool limitOk = false;
    query->cursor = queryInt(request, QStringLiteral("cursor"), 0, &cursorOk);
    query->limit = queryInt(request, QStringLiteral("limit"), 200, &limitOk);
    if (!cursorOk || query->cursor < 0) {
        *refusal = Reply::error(422, QStringLiteral("cursor must be a number of 0 or more."));
        return false;
    }
    if (!limitOk || query->limit < 1 || query->limit > 1000) {
        *refusal = Reply::error(422, QStringLiteral("limit must be between 1 and 1000."));
        return false;
    }
    return true;
}

bool readPage(Store& store, const QString& sql, QVariantList values, qint64 cursor, qint64 limit,
              qint64 maxVersion, int versionColumn,
              const std::function<QJsonObject(const QSqlQuery&)>& toJson, Page* page)
{
    // The extra row only tells whether more follow: at limit 200, a 201st row sets hasMore and is
    // not added. Being appended last, it must match the final placeholder of the sql.
    values.append(limit + 1);
    QSqlQuery q = store.run(sql, values);
    if (!q.isActive())
        return false;
    qint64 last = cursor;
    while (q.next()) {
        if (page->records.size() == limit) {
            page->hasMore = true;
            break;
        }
        last = q.value(versionColumn).toLongLong();
        page->records.append(toJson(q));
    }
    // A cut page resumes after its last record, so the row held back comes next. Otherwise qMax
    // keeps the cursor from going back: cursor 40 with maxVersion 38 stays 40.
    page->nextCursor = page->hasMore ? last : qMax(cursor, maxVersion);
    return true;
}

} // namespace Standin
