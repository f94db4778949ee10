#pragma once

#include <QString>

// The condition a returned line comes back in follows what its reason says: goods
// returned as damaged or expired are not put back on sale unless someone says they are
// good. A reason that says neither leaves the goods in good condition.
namespace ReturnCondition {

inline QString forReason(const QString& reason)
{
    const QString r = reason.trimmed();
    if (r.contains(QLatin1String("damage"), Qt::CaseInsensitive))
        return QStringLiteral("Damaged");
    if (r.contains(QLatin1String("expire"), Qt::CaseInsensitive))
        return QStringLiteral("Expired");
    return QStringLiteral("Good");
}

// A line's own condition when it names one, else the one its reason (or, without one, the
// return's reason) calls for.
inline QString ofLine(const QString& condition, const QString& lineReason, const QString& headerReason)
{
    const QString named = condition.trimmed();
    if (!named.isEmpty())
        return named;
    return forReason(lineReason.trimmed().isEmpty() ? headerReason : lineReason);
}

} // namespace ReturnCondition
