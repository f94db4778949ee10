#pragma once

#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <utility>

// Reads caption and value pairs (a totals box, a summary table) out of printed HTML. Each
// document's own row markup is the test's pattern; the pairs are read the same way.
namespace HtmlProbe {

using Pairs = QList<std::pair<QString, QString>>;

// The two captures (caption, value) of every match of `row`, in the order of the page.
inline Pairs capturedPairs(const QString& html, const QRegularExpression& row)
{
    Pairs out;
    for (auto it = row.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        out.append({m.captured(1), m.captured(2)});
    }
    return out;
}

inline QStringList labels(const Pairs& pairs)
{
    QStringList l;
    for (const auto& p : pairs)
        l << p.first;
    return l;
}

// The value of the first pair with that caption; "<absent>" when there is none.
inline QString valueOf(const Pairs& pairs, const QString& label)
{
    for (const auto& p : pairs) {
        if (p.first == label)
            return p.second;
    }
    return QStringLiteral("<absent>");
}

} // namespace HtmlProbe
