#include "standinjournal.h"

#include "standinserver.h"

namespace Standin {

void Journal::record(const Request& request)
{
    if (!m_enabled)
        return;
    QJsonObject headers;
    for (const auto& h : request.headers)
        headers.insert(QString::fromLatin1(h.first).toLower(), QString::fromUtf8(h.second));
    QJsonObject entry{
        {QStringLiteral("seq"), m_entries.size() + 1},
        {QStringLiteral("method"), request.method},
        {QStringLiteral("path"), request.rawPath},
        {QStringLiteral("query"), request.rawQuery},
        {QStringLiteral("headers"), headers},
        {QStringLiteral("body"), QString::fromUtf8(request.body)},
    };
    // File contents are noted by size only: the journal is for requests, not payloads.
    if (request.header(QByteArrayLiteral("content-type")).startsWith(QByteArrayLiteral("application/zip"))) {
        entry.insert(QStringLiteral("body"), QString());
        entry.insert(QStringLiteral("body_size"), double(request.body.size()));
    }
    if (request.bodyIsObject)
        entry.insert(QStringLiteral("json"), request.json);
    m_entries.append(entry);
}

} // namespace Standin
