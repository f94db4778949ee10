#pragma once

#include <QJsonObject>
#include <QList>

#include <functional>

namespace Standin {

// Faults that a test arms before a call. A rule is a JSON object:
//   "kind"    "respond" (status with "json", "raw" or no body, "content_type", "headers"),
//             "stall" (never answer), "drop" (close the connection), or a kind that a
//             route module reads itself ("conflict", "reject_type", ...)
//   "method"  optional, e.g. "POST"
//   "path"    optional; the whole request path, or a prefix when it ends in "*"
//   "times"   how many requests it hits (default 1; -1 for every one)
//   "skip"    optional; how many matching requests pass untouched before it hits
// plus whatever fields the kind needs.
class Faults
{
public:
    void add(const QJsonObject& rule) { m_rules.append(rule); }
    void clear() { m_rules.clear(); }
    int count() const { return int(m_rules.size()); }

    // The first armed rule of one of the kinds that matches the request, used up by one;
    // an empty object when none does. `accept` may look at the rule's own fields.
    QJsonObject take(const QStringList& kinds, const QString& method, const QString& path,
                     const std::function<bool(const QJsonObject&)>& accept = {});

private:
    QList<QJsonObject> m_rules;
};

} // namespace Standin
