/*
 * Looks for the ranking index and creates it, at once or only when the sales table is small enough
 * to walk during an open. A lookup that fails counts as absent, which ensure tolerates because it
 * creates the index only if missing.
 */
#include "data/reports/opendueranking.h"
#include "data/schema/openschema.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace OpenDueRanking {

namespace {

// Files with fewer sales than this make the index as they open.
constexpr int kBuiltAtOpen = 50000;

} // namespace

bool present(const QSqlDatabase& db)
{
    // Within the open, its one read of the schema answers.
    if (const std::optional<bool> known = OpenSchema::has(db, "index", QLatin1String(kIndexName)))
        return *known;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"));
    q.addBindValue(QLatin1String(kIndexName));
    return q.exec() && q.next();
}

bool ensure(QSqlDatabase& db)
{
    QSqlQuery q(db);
    // SQLite matches an index on an expression only to queries that spell it the same way. A sale
    // of 100 with 60 paid and 5 discounted ranks at 35; a settled one has no entry.
    if (!q.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS %1 ON sales("
                               "(COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0)) DESC, id, sale_date, "
                               "branch_id) WHERE (COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0)) > 0.009")
                    .arg(QLatin1String(kIndexName)))) {
        qWarning().noquote() << "The customer due ranking could not be made:" << q.lastError().text();
        return false;
    }
    return true;
}

bool ensureIfSmall(QSqlDatabase& db)
{
    if (present(db))
        return true;
    QSqlQuery q(db);
    // The inner LIMIT stops the count at 50000 rows however large the table: 49999 sales build
    // now, 50000 do not.
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM (SELECT 1 FROM sales LIMIT %1)").arg(kBuiltAtOpen)) || !q.next()
        || q.value(0).toInt() >= kBuiltAtOpen)
        return false;
    q.finish();
    return ensure(db);
}

} // namespace OpenDueRanking
