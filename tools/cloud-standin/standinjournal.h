#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

namespace Standin {

struct Request;

// Every request the server received, in order, for tests to inspect. It holds bodies and
// headers as they arrived, so it exists only while the control channel is switched on.
// A request is noted as it came (its body shared, not copied) and written out as JSON only
// when the journal is read; past kKeptBodyBytes of bodies the oldest entries keep their
// method, path, query and headers but drop their bodies, so a long upload through a test's
// stand-in does not hold every page it sent.
class Journal
{
public:
    static constexpr qint64 kKeptBodyBytes = 64 * 1024 * 1024;

    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

    void record(const Request& request);
    QJsonArray entries() const;
    void clear();

private:
    struct Entry
    {
        QString method;
        QString path;
        QString query;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // File contents are noted by size only.
        qint64 fileSize = -1;
        bool bodyDropped = false;
        QJsonObject json;
        bool hasJson = false;
    };

    bool m_enabled = false;
    QList<Entry> m_entries;
    qint64 m_bodyBytes = 0;
    // The oldest entry that may still hold its body.
    qsizetype m_firstWithBody = 0;
};

} // namespace Standin
