#include "standinjournal.h"

#include "standinserver.h"

namespace Standin {

void Journal::record(const Request& request)
{
    if (!m_enabled)
        return;
    Entry entry;
    entry.method = request.method;
    entry.path = request.rawPath;
    entry.query = request.rawQuery;
    entry.headers = request.headers;
    // File contents are noted by size only: the journal is for requests, not payloads.
    if (request.header(QByteArrayLiteral("content-type")).startsWith(QByteArrayLiteral("application/zip")))
        entry.fileSize = request.body.size();
    else
        entry.body = request.body;
    entry.hasJson = request.bodyIsObject;
    if (request.bodyIsObject)
        entry.json = request.json;
    m_bodyBytes += entry.body.size();
    m_entries.append(std::move(entry));
    while (m_bodyBytes > kKeptBodyBytes && m_firstWithBody < m_entries.size() - 1) {
        Entry& old = m_entries[m_firstWithBody++];
        m_bodyBytes -= old.body.size();
        old.bodyDropped = !old.body.isEmpty() || old.hasJson;
        old.body.clear();
        old.json = QJsonObject();
        old.hasJson = false;
    }
}

QJsonArray Journal::entries() const
{
    QJsonArray out;
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        const Entry& e = m_entries.at(i);
        QJsonObject headers;
        for (const auto& h : e.headers)
            headers.insert(QString::fromLatin1(h.first).toLower(), QString::fromUtf8(h.second));
        QJsonObject entry{
            {QStringLiteral("seq"), double(i + 1)},
            {QStringLiteral("method"), e.method},
            {QStringLiteral("path"), e.path},
            {QStringLiteral("query"), e.query},
            {QStringLiteral("headers"), headers},
            {QStringLiteral("body"), QString::fromUtf8(e.body)},
        };
        if (e.fileSize >= 0)
            entry.insert(QStringLiteral("body_size"), double(e.fileSize));
        if (e.bodyDropped)
            entry.insert(QStringLiteral("body_dropped"), true);
        if (e.hasJson)
            entry.insert(QStringLiteral("json"), e.json);
        out.append(entry);
    }
    return out;
}

void Journal::clear()
{
    m_entries.clear();
    m_bodyBytes = 0;
    m_firstWithBody = 0;
}

} // namespace Standin
