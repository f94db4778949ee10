#pragma once

#include <QJsonArray>
#include <QJsonObject>

namespace Standin {

struct Request;

// Every request the server received, in order, for tests to inspect. It holds bodies and
// headers as they arrived, so it exists only while the control channel is switched on.
class Journal
{
public:
    void setEnabled(bool enabled) { m_enabled = enabled; }
    bool isEnabled() const { return m_enabled; }

    void record(const Request& request);
    QJsonArray entries() const { return m_entries; }
    void clear() { m_entries = QJsonArray(); }

private:
    bool m_enabled = false;
    QJsonArray m_entries;
};

} // namespace Standin
