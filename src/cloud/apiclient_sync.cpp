// The sync exchange and pharmacy replication and catalogue: records in, acknowledgements,
// conflicts and cursor-paged records out. Nothing here judges a record; the sync engines do.

#include "cloud/apiclient.h"

#include <utility>

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace {

QVariantList toVariantList(const QList<QVariantMap>& records)
{
    QVariantList list;
    list.reserve(records.size());
    for (const QVariantMap& record : records)
        list.append(record);
    return list;
}

// Every element read as a map; one that is not an object becomes an empty map in its place.
void appendMaps(const QVariant& array, QList<QVariantMap>* out)
{
    if (!out)
        return;
    const QVariantList list = array.toList();
    for (const QVariant& element : list)
        out->append(element.toMap());
}

QString encoded(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

bool ApiClient::pushRecords(qint64 businessId, const QList<QVariantMap>& records,
                            QList<QVariantMap>* acknowledgements, QList<QVariantMap>* conflicts,
                            QList<QVariantMap>* refused)
{
    if (acknowledgements)
        acknowledgements->clear();
    if (conflicts)
        conflicts->clear();
    if (refused)
        refused->clear();
    const QVariantMap body{{QStringLiteral("device_uuid"), deviceUuid()},
                           {QStringLiteral("records"), toVariantList(records)}};
    QVariantMap answer;
    // The server acknowledges by outbox id and never applies one twice, so a push may be
    // repeated on the fallback host.
    if (!request(QStringLiteral("POST"), QStringLiteral("/businesses/%1/sync/push").arg(businessId),
                 &body, &answer, QString(), Replay::Safe))
        return false;
    appendMaps(answer.value(QStringLiteral("acked")), acknowledgements);
    appendMaps(answer.value(QStringLiteral("conflicts")), conflicts);
    appendMaps(answer.value(QStringLiteral("refused")), refused);
    return true;
}

bool ApiClient::pushRecordsJson(qint64 businessId, const QByteArray& records, QList<QVariantMap>* acknowledgements,
                                QList<QVariantMap>* conflicts, QList<QVariantMap>* refused)
{
    if (acknowledgements)
        acknowledgements->clear();
    if (conflicts)
        conflicts->clear();
    if (refused)
        refused->clear();
    const QByteArray device = QJsonDocument(QJsonArray{deviceUuid()}).toJson(QJsonDocument::Compact);
    QByteArray payload;
    payload.reserve(records.size() + device.size() + 32);
    payload += "{\"device_uuid\":";
    payload += QByteArrayView(device).sliced(1, device.size() - 2); // the string without the array's brackets
    payload += ",\"records\":";
    payload += records;
    payload += '}';
    QVariantMap answer;
    if (!requestBytes(QStringLiteral("POST"), QStringLiteral("/businesses/%1/sync/push").arg(businessId), payload,
                      nullptr, &answer, QString(), Replay::Safe))
        return false;
    appendMaps(answer.value(QStringLiteral("acked")), acknowledgements);
    appendMaps(answer.value(QStringLiteral("conflicts")), conflicts);
    appendMaps(answer.value(QStringLiteral("refused")), refused);
    return true;
}

QString ApiClient::pullQuery(qint64 cursor, int limit, bool includeOwn)
{
    // The device id is normally a UUID, which encoding leaves as it is; anything else
    // cannot add parameters of its own.
    return QStringLiteral("cursor=") + QString::number(cursor) + QStringLiteral("&limit=") + QString::number(limit)
         + QStringLiteral("&device_uuid=") + encoded(deviceUuid()) + QStringLiteral("&include_own=")
         + (includeOwn ? QLatin1Char('1') : QLatin1Char('0'));
}

void ApiClient::askPullAhead(qint64 businessId, qint64 cursor, int limit, bool includeOwn)
{
    dropPullAhead();
    if (!isConfigured() || businessId <= 0)
        return;
    const QUrl url = requestUrl(QStringLiteral("/businesses/%1/sync/pull").arg(businessId),
                                pullQuery(cursor, limit, includeOwn));
    const QString host = url.host().toLower();
    if (host != QLatin1String("localhost") && host != QLatin1String("127.0.0.1")
        && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return;
    const QString token = m_tokenBaseUrl.isEmpty() || m_tokenBaseUrl == m_baseUrl ? m_token : QString();
    m_ahead = m_network.get(getRequest(url, token));
    m_aheadUrl = url;
    m_aheadToken = token;
}

void ApiClient::dropPullAhead()
{
    if (!m_ahead)
        return;
    QNetworkReply* reply = std::exchange(m_ahead, nullptr);
    reply->abort();
    reply->deleteLater();
    m_aheadUrl.clear();
    m_aheadToken.clear();
}

bool ApiClient::pullRecords(qint64 businessId, qint64 cursor, int limit, QList<QVariantMap>* records,
                            qint64* nextCursor, bool* hasMore, bool includeOwn,
                            qint64* serverMaxVersion)
{
    if (records)
        records->clear();
    QVariantMap answer;
    if (!request(QStringLiteral("GET"), QStringLiteral("/businesses/%1/sync/pull").arg(businessId),
                 nullptr, &answer, pullQuery(cursor, limit, includeOwn)))
        return false;
    appendMaps(answer.value(QStringLiteral("records")), records);
    if (nextCursor)
        *nextCursor = answer.value(QStringLiteral("next_cursor")).toLongLong();
    if (hasMore)
        *hasMore = answer.value(QStringLiteral("has_more")).toBool();
    if (serverMaxVersion)
        *serverMaxVersion = answer.contains(QStringLiteral("server_max_version"))
            ? answer.value(QStringLiteral("server_max_version")).toLongLong()
            : -1;
    return true;
}

bool ApiClient::pharmacyPush(qint64 businessId, const QList<QVariantMap>& records,
                             QList<QVariantMap>* conflicts)
{
    if (replicationHeld())
        return false;
    if (conflicts)
        conflicts->clear();
    const QVariantMap body{{QStringLiteral("device_uuid"), deviceUuid()},
                           {QStringLiteral("records"), toVariantList(records)}};
    QVariantMap answer;
    if (!request(QStringLiteral("POST"),
                 QStringLiteral("/businesses/%1/pharmacy/push").arg(businessId), &body, &answer))
        return false;
    appendMaps(answer.value(QStringLiteral("conflicts")), conflicts);
    return true;
}

bool ApiClient::pharmacyPull(qint64 businessId, qint64 cursor, int limit,
                             QList<QVariantMap>* records, qint64* nextCursor, bool* hasMore)
{
    if (replicationHeld())
        return false;
    if (records)
        records->clear();
    const QString query = QStringLiteral("cursor=") + QString::number(cursor)
        + QStringLiteral("&limit=") + QString::number(limit)
        + QStringLiteral("&device_uuid=") + encoded(deviceUuid());
    QVariantMap answer;
    if (!request(QStringLiteral("GET"),
                 QStringLiteral("/businesses/%1/pharmacy/pull").arg(businessId), nullptr, &answer,
                 query))
        return false;
    appendMaps(answer.value(QStringLiteral("records")), records);
    if (nextCursor)
        *nextCursor = answer.value(QStringLiteral("next_cursor")).toLongLong();
    if (hasMore)
        *hasMore = answer.value(QStringLiteral("has_more")).toBool();
    return true;
}

bool ApiClient::pharmacyCatalogSearch(qint64 businessId, const QString& text,
                                      const QString& category, const QString& useFor, int offset,
                                      int limit, QList<QVariantMap>* items, int* total)
{
    if (items)
        items->clear();
    // Built by concatenation: encoded values hold "%2C" and the like, which a placeholder
    // pass would take for its own.
    const QString query = QStringLiteral("q=") + encoded(text)
        + QStringLiteral("&category=") + encoded(category)
        + QStringLiteral("&use_for=") + encoded(useFor)
        + QStringLiteral("&offset=") + QString::number(offset)
        + QStringLiteral("&limit=") + QString::number(limit);
    QVariantMap answer;
    if (!request(QStringLiteral("GET"),
                 QStringLiteral("/businesses/%1/pharmacy/catalog/search").arg(businessId), nullptr,
                 &answer, query))
        return false;
    appendMaps(answer.value(QStringLiteral("items")), items);
    if (total)
        *total = answer.value(QStringLiteral("total")).toInt();
    return true;
}

bool ApiClient::pharmacyCatalogGet(qint64 businessId, const QStringList& ids, QList<QVariantMap>* items)
{
    if (items)
        items->clear();
    QVariantMap answer;
    if (!request(QStringLiteral("GET"),
                 QStringLiteral("/businesses/%1/pharmacy/catalog/get").arg(businessId), nullptr,
                 &answer, QStringLiteral("ids=") + encoded(ids.join(QLatin1Char(',')))))
        return false;
    appendMaps(answer.value(QStringLiteral("items")), items);
    return true;
}

bool ApiClient::pharmacyCatalogMeta(qint64 businessId, QVariantMap* meta)
{
    QVariantMap answer;
    if (!request(QStringLiteral("GET"),
                 QStringLiteral("/businesses/%1/pharmacy/catalog/meta").arg(businessId), nullptr,
                 &answer))
        return false;
    if (meta)
        *meta = answer;
    return true;
}
