/*
 * Picks the fault a request meets and uses it up. Rules are tried in the order they were added,
 * and the first to pass every test is returned.
 */
#include "standinfaults.h"

namespace Standin {

namespace {
bool pathMatches(const QString& pattern, const QString& path)
{
    if (pattern.isEmpty())
        return true;
    if (pattern.endsWith(QLatin1Char('*')))
        return path.startsWith(pattern.left(pattern.size() - 1));
    return path == pattern;
}
} // namespace

QJsonObject Faults::take(const QStringList& kinds, const QString& method, const QString& path,
                         const std::function<bool(const QJsonObject&)>& accept)
{
    for (int i = 0; i < m_rules.size(); ++i) {
        QJsonObject rule = m_rules.at(i);
        if (!kinds.contains(rule.value(QStringLiteral("kind")).toString()))
            continue;
        const QString ruleMethod = rule.value(QStringLiteral("method")).toString();
        if (!ruleMethod.isEmpty() && ruleMethod.compare(method, Qt::CaseInsensitive) != 0)
            continue;
        if (!pathMatches(rule.value(QStringLiteral("path")).toString(), path))
            continue;
        // Asked before any counting, so a rule turned down here keeps its skip and times.
        if (accept && !accept(rule))
            continue;
        // With skip 2 the third match hits; meanwhile a later rule may take the request.
        if (const int skip = rule.value(QStringLiteral("skip")).toInt(); skip > 0) {
            rule.insert(QStringLiteral("skip"), skip - 1);
            m_rules[i] = rule;
            continue;
        }
        const int times = rule.value(QStringLiteral("times")).toInt(1);
        if (times > 1) {
            rule.insert(QStringLiteral("times"), times - 1);
            m_rules[i] = rule;
        } else if (times >= 0) {
            // Removing inside the loop is sound because the function returns straight after.
            m_rules.removeAt(i);
        }
        return rule;
    }
    return {};
}

} // namespace Standin
