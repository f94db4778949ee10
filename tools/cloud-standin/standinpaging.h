#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QSqlQuery>
#include <QVariantList>

#include <functional>

namespace Standin {

class Store;
struct Request;
struct Reply;

// Cursor paging over a growing version number, shared by every replication feed.
struct Page
{
    QJsonArray records;
    qint64 nextCursor = 0;
    bool hasMore = false;
};

// Reads "cursor" (default 0), "limit" (default 200, at most 1000) and "device_uuid" from the
// query; false with a 422 reply when the cursor or the limit is not usable.
struct FeedQuery
{
    qint64 cursor = 0;
    qint64 limit = 200;
    QString device;
};
bool readFeedQuery(const Request& request, FeedQuery* query, Reply* refusal);

// Runs sql, which selects rows with a version above the cursor in version order and ends in
// "LIMIT ?" (bound here to limit + 1). The version is read from versionColumn; toJson turns a
// row into a record. On the last page the cursor moves to maxVersion, past rows the query
// left out (for example the caller's own).
bool readPage(Store& store, const QString& sql, QVariantList values, qint64 cursor, qint64 limit,
              qint64 maxVersion, int versionColumn,
              const std::function<QJsonObject(const QSqlQuery&)>& toJson, Page* page);

} // namespace Standin
