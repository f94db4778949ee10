// The sync exchange and pharmacy replication and catalogue: records in, acknowledgements,
// conflicts and cursor-paged records out. Nothing here judges a record; the sync engines do.

#include "cloud/apiclient.h"

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QThread>
#include <QTimer>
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

// The page asked for ahead, read into records on a thread of its own as soon as it has
// arrived, while the page before it is still being applied: a page of a thousand sales is a
// megabyte of JSON, some twenty milliseconds to read, which the pull otherwise waited for
// between two pages. Only an answer in order (2xx, a JSON object) is read so; any other is
// asked for again the ordinary way, which reports it.
struct AheadRead
{
    quint64 number = 0;             // which page asked ahead it reads
    QNetworkReply* reply = nullptr; // that page's reply (never touched off the interface thread)
    std::thread thread;
    std::atomic<bool> done{false};
    // Set by the thread, read once done.
    bool ok = false;
    QList<QVariantMap> records;
    qint64 nextCursor = 0;
    bool hasMore = false;
    qint64 serverMax = -1;
    QVariantList waiting;
    bool waitingTold = false;
    QVariantMap servedAs;

    ~AheadRead()
    {
        if (thread.joinable())
            thread.join();
    }
};

// At most one page is asked ahead (interface thread only).
std::shared_ptr<AheadRead>& aheadRead()
{
    static std::shared_ptr<AheadRead> read;
    return read;
}

void readPullAnswer(AheadRead* read, const QByteArray& data)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error == QJsonParseError::NoError && document.isObject()) {
        const QJsonObject answer = document.object();
        const QJsonArray records = answer.value(QStringLiteral("records")).toArray();
        read->records.reserve(records.size());
        for (const QJsonValue& record : records)
            read->records.append(record.toObject().toVariantMap());
        read->nextCursor = answer.value(QStringLiteral("next_cursor")).toVariant().toLongLong();
        read->hasMore = answer.value(QStringLiteral("has_more")).toVariant().toBool();
        read->serverMax = answer.contains(QStringLiteral("server_max_version"))
            ? answer.value(QStringLiteral("server_max_version")).toVariant().toLongLong()
            : -1;
        read->waitingTold = answer.value(QStringLiteral("waiting_elsewhere")).isArray();
        read->waiting = answer.value(QStringLiteral("waiting_elsewhere")).toArray().toVariantList();
        read->servedAs = answer.value(QStringLiteral("served_as")).toObject().toVariantMap();
        read->ok = true;
    }
    read->done.store(true);
}

// Runs the interface thread's events (not the user's input) until the page has arrived and
// been read apart; false when that took longer than `timeoutMs`.
bool waitForAheadRead(const AheadRead& read, int timeoutMs)
{
    if (read.done.load())
        return true;
    QElapsedTimer waited;
    waited.start();
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (read.done.load() || waited.elapsed() > timeoutMs)
            loop.quit();
    });
    poll.start();
    if (!read.done.load())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return read.done.load();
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
    QVariantMap body{{QStringLiteral("device_uuid"), deviceUuid()}, {QStringLiteral("records"), toVariantList(records)}};
    if (m_unsentReport >= 0)
        body.insert(QStringLiteral("unsent"), m_unsentReport);
    QVariantMap answer;
    // The server acknowledges by outbox id and never applies one twice, so a push may be
    // repeated on the fallback host.
    if (!request(QStringLiteral("POST"), QStringLiteral("/businesses/%1/sync/push").arg(businessId),
                 &body, &answer, QString(), Replay::Safe))
        return false;
    appendMaps(answer.value(QStringLiteral("acked")), acknowledgements);
    appendMaps(answer.value(QStringLiteral("conflicts")), conflicts);
    appendMaps(answer.value(QStringLiteral("refused")), refused);
    m_servedAs = answer.value(QStringLiteral("served_as")).toMap();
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
    if (m_unsentReport >= 0) {
        payload += ",\"unsent\":";
        payload += QByteArray::number(m_unsentReport);
    }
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
    m_servedAs = answer.value(QStringLiteral("served_as")).toMap();
    return true;
}

QString ApiClient::pullQuery(qint64 cursor, int limit, bool includeOwn)
{
    // The device id is normally a UUID, which encoding leaves as it is; anything else
    // cannot add parameters of its own.
    return QStringLiteral("cursor=") + QString::number(cursor) + QStringLiteral("&limit=") + QString::number(limit)
         + QStringLiteral("&device_uuid=") + encoded(deviceUuid()) + QStringLiteral("&include_own=")
         + (includeOwn ? QLatin1Char('1') : QLatin1Char('0'))
         + (m_unsentReport >= 0 ? QStringLiteral("&parked=") + QString::number(m_unsentReport) : QString());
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
    // Read as soon as it is in (on the interface thread, where the reply lives), apart.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() != app->thread())
        return;
    static quint64 asked = 0;
    auto read = std::make_shared<AheadRead>();
    read->number = ++asked;
    read->reply = m_ahead;
    aheadRead() = std::move(read);
    QNetworkReply* reply = m_ahead;
    connect(reply, &QNetworkReply::finished, this, [reply, number = asked] {
        // Dropped, or taken by an ordinary request, meanwhile.
        AheadRead* reading = aheadRead().get();
        if (!reading || reading->number != number || reading->thread.joinable())
            return;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299 || !reply->isOpen()) {
            reading->done.store(true);
            return;
        }
        reading->thread = std::thread(readPullAnswer, reading, reply->readAll());
    });
}

void ApiClient::dropPullAhead()
{
    aheadRead().reset();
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
    // The page asked for ahead and already read apart.
    const QString path = QStringLiteral("/businesses/%1/sync/pull").arg(businessId);
    const QString query = pullQuery(cursor, limit, includeOwn);
    std::shared_ptr<AheadRead> read = aheadRead();
    if (read && m_ahead && read->reply == m_ahead && m_aheadUrl == requestUrl(path, query)
        && m_aheadToken == (m_tokenBaseUrl.isEmpty() || m_tokenBaseUrl == m_baseUrl ? m_token : QString())) {
        // Left in its place while it is waited for: the reply's end finds it there.
        const bool arrived = waitForAheadRead(*read, m_timeoutMs);
        // Dropped meanwhile (by what ran in the events): asked for the ordinary way.
        if (aheadRead() != read || m_ahead != read->reply) {
            read.reset();
        } else if (!arrived) {
            dropPullAhead();
            m_lastError = QStringLiteral("Request timed out");
            m_lastStatus = 0;
            m_lastNonJson = false;
            return false;
        } else {
            aheadRead().reset();
            if (read->thread.joinable())
                read->thread.join();
        }
        if (read && read->ok) {
            QNetworkReply* reply = std::exchange(m_ahead, nullptr);
            m_lastError.clear();
            m_lastStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            m_lastNonJson = false;
            reply->deleteLater();
            m_aheadUrl.clear();
            m_aheadToken.clear();
            if (records)
                *records = std::move(read->records);
            if (nextCursor)
                *nextCursor = read->nextCursor;
            if (hasMore)
                *hasMore = read->hasMore;
            if (serverMaxVersion)
                *serverMaxVersion = read->serverMax;
            m_waitingTold = read->waitingTold;
            m_waitingElsewhere = std::move(read->waiting);
            m_servedAs = std::move(read->servedAs);
            return true;
        }
        // Not an answer in order after all: asked for again below, and reported as such.
        if (read)
            dropPullAhead();
    }
    read.reset();
    QVariantMap answer;
    if (!request(QStringLiteral("GET"), path, nullptr, &answer, query))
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
    m_waitingTold = answer.value(QStringLiteral("waiting_elsewhere")).typeId() == QMetaType::QVariantList;
    m_waitingElsewhere = answer.value(QStringLiteral("waiting_elsewhere")).toList();
    m_servedAs = answer.value(QStringLiteral("served_as")).toMap();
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
