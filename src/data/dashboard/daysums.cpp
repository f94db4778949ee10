#include "data/dashboard/daysums.h"

#include "data/transactionguard.h"

#include <QHash>
#include <QSqlQuery>

namespace DocumentDaySums {

namespace {

struct KeptTable
{
    const char* documents; // the documents' table
    const char* dateColumn;
    const char* sums;      // the kept table
    bool dueDiscount;
};

constexpr KeptTable kDaySumTables[] = {
    {"sales", "sale_date", "sale_day_sums", true},
    {"purchases", "purchase_date", "purchase_day_sums", false},
};

QString daySumMicro(const QString& row, const char* column)
{
    return QStringLiteral("CAST(ROUND(COALESCE(%1.%2,0) * 1000000) AS INTEGER)").arg(row, QLatin1String(column));
}

QString daySumKey(const KeptTable& t, const QString& row)
{
    return QStringLiteral("COALESCE(%1.branch_id,0), COALESCE(substr(%1.%2,1,10),'')")
        .arg(row, QLatin1String(t.dateColumn));
}

// Adds (sign 1) or takes off (sign -1) one document's figures from its day.
QString daySumStep(const KeptTable& t, const QString& row, int sign)
{
    const QString discount = t.dueDiscount ? daySumMicro(row, "due_discount") : QStringLiteral("0");
    if (sign > 0)
        return QStringLiteral("INSERT INTO %1 (branch_id, day, total_micro, due_discount_micro, doc_count) "
                              "VALUES (%2, %3, %4, 1) ON CONFLICT(branch_id, day) DO UPDATE SET "
                              "total_micro = total_micro + excluded.total_micro, "
                              "due_discount_micro = due_discount_micro + excluded.due_discount_micro, "
                              "doc_count = doc_count + 1;")
            .arg(QLatin1String(t.sums), daySumKey(t, row), daySumMicro(row, "total"), discount);
    return QStringLiteral("UPDATE %1 SET total_micro = total_micro - %2, due_discount_micro = due_discount_micro - %3, "
                          "doc_count = doc_count - 1 WHERE branch_id = COALESCE(%4.branch_id,0) "
                          "AND day = COALESCE(substr(%4.%5,1,10),'');")
        .arg(QLatin1String(t.sums), daySumMicro(row, "total"), discount, row, QLatin1String(t.dateColumn));
}

struct DaySumObject
{
    QString name;
    QString create;
};

QList<DaySumObject> daySumTriggers(const KeptTable& t)
{
    const QString doc = QLatin1String(t.documents);
    const QString prefix = QStringLiteral("trg_%1_day_sums_").arg(doc);
    QString watched = QStringLiteral("total, branch_id, ") + QLatin1String(t.dateColumn);
    if (t.dueDiscount)
        watched += QStringLiteral(", due_discount");
    return {
        {prefix + QStringLiteral("insert"),
         QStringLiteral("CREATE TRIGGER %1insert AFTER INSERT ON %2 BEGIN %3 END")
             .arg(prefix, doc, daySumStep(t, QStringLiteral("NEW"), 1))},
        {prefix + QStringLiteral("delete"),
         QStringLiteral("CREATE TRIGGER %1delete AFTER DELETE ON %2 BEGIN %3 END")
             .arg(prefix, doc, daySumStep(t, QStringLiteral("OLD"), -1))},
        {prefix + QStringLiteral("update"),
         QStringLiteral("CREATE TRIGGER %1update AFTER UPDATE OF %2 ON %3 BEGIN %4 %5 END")
             .arg(prefix, watched, doc, daySumStep(t, QStringLiteral("OLD"), -1),
                  daySumStep(t, QStringLiteral("NEW"), 1))},
    };
}

bool daySumsInPlace(QSqlDatabase& db, const KeptTable& t, bool* ok)
{
    QSqlQuery q(db);
    QHash<QString, QString> stored;
    if (!q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type IN ('trigger','table') AND "
                               "(name LIKE 'trg\\_%1\\_day\\_sums\\_%' ESCAPE '\\' OR name = '%2')")
                    .arg(QLatin1String(t.documents), QLatin1String(t.sums)))) {
        *ok = false;
        return false;
    }
    while (q.next())
        stored.insert(q.value(0).toString(), q.value(1).toString());
    if (!stored.contains(QLatin1String(t.sums)))
        return false;
    for (const DaySumObject& trigger : daySumTriggers(t)) {
        if (stored.value(trigger.name) != trigger.create)
            return false;
    }
    return true;
}

bool rebuildDaySums(QSqlDatabase& db, const KeptTable& t)
{
    // The table, its figures and the triggers go in together, so no write can fall
    // between the fill and the first trigger.
    TransactionGuard tx(db);
    if (!tx.isActive())
        return false;
    QSqlQuery q(db);
    const QString sums = QLatin1String(t.sums);
    QStringList steps{
        QStringLiteral("DROP TABLE IF EXISTS %1").arg(sums),
        QStringLiteral("CREATE TABLE %1 (branch_id INTEGER NOT NULL, day TEXT NOT NULL, "
                       "total_micro INTEGER NOT NULL DEFAULT 0, due_discount_micro INTEGER NOT NULL DEFAULT 0, "
                       "doc_count INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (branch_id, day)) WITHOUT ROWID")
            .arg(sums),
        QStringLiteral("INSERT INTO %1 (branch_id, day, total_micro, due_discount_micro, doc_count) "
                       "SELECT %2, SUM(%3), SUM(%4), COUNT(*) FROM %5 d GROUP BY 1, 2")
            .arg(sums, daySumKey(t, QStringLiteral("d")), daySumMicro(QStringLiteral("d"), "total"),
                 t.dueDiscount ? daySumMicro(QStringLiteral("d"), "due_discount") : QStringLiteral("0"),
                 QLatin1String(t.documents)),
    };
    for (const DaySumObject& trigger : daySumTriggers(t)) {
        steps << QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(trigger.name);
        steps << trigger.create;
    }
    for (const QString& sql : std::as_const(steps)) {
        if (!q.exec(sql))
            return false;
    }
    return tx.commit();
}

QHash<QString, bool>& daySumsReady()
{
    static QHash<QString, bool> ready;
    return ready;
}

} // namespace

bool ensureSchema(QSqlDatabase& db)
{
    bool all = true;
    for (const KeptTable& t : kDaySumTables) {
        bool ok = true;
        bool ready = daySumsInPlace(db, t, &ok);
        if (ok && !ready)
            ready = rebuildDaySums(db, t);
        daySumsReady().insert(db.connectionName() + QLatin1Char('|') + QLatin1String(t.documents), ready);
        all = all && ready;
    }
    return all;
}

std::optional<QMap<QDate, Day>> read(const QSqlDatabase& db, const QString& table, const QDate& from,
                                     const QDate& to, const QString& branchFilter)
{
    const KeptTable* kept = nullptr;
    for (const KeptTable& t : kDaySumTables) {
        if (table == QLatin1String(t.documents))
            kept = &t;
    }
    if (!kept || !daySumsReady().value(db.connectionName() + QLatin1Char('|') + table))
        return std::nullopt;
    QMap<QDate, Day> days;
    if (!from.isValid() || !to.isValid() || from > to)
        return days;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT day, SUM(total_micro), SUM(due_discount_micro), SUM(doc_count) FROM %1 "
                             "WHERE day >= ? AND day <= ?%2 GROUP BY day")
                  .arg(QLatin1String(kept->sums), branchFilter));
    q.addBindValue(from.toString(QStringLiteral("yyyy-MM-dd")));
    q.addBindValue(to.toString(QStringLiteral("yyyy-MM-dd")));
    if (!q.exec())
        return std::nullopt;
    while (q.next()) {
        const QDate day = QDate::fromString(q.value(0).toString(), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid())
            continue;
        Day& d = days[day];
        d.total += double(q.value(1).toLongLong()) / 1000000.0;
        d.dueDiscount += double(q.value(2).toLongLong()) / 1000000.0;
        d.count += q.value(3).toInt();
    }
    return days;
}

} // namespace DocumentDaySums
