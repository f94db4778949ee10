#include "data/schema/trigramindex.h"

#include "data/schema/openschema.h"
#include "data/schema/triggermarks.h"
#include "data/searchbacklog.h"
#include "data/transactionguard.h"

#include <QDebug>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace TrigramIndex {

QString backlogTable(const QString& index)
{
    return index + QStringLiteral("_backlog");
}

QStringList triggerNames(const QString& index)
{
    QStringList out;
    for (const char* suffix : {"_ai", "_ai_later", "_ad", "_au"})
        out << index + QLatin1String(suffix);
    return out;
}

QStringList statements(const char* index, const char* table, std::initializer_list<const char*> columns)
{
    QStringList cols;
    QStringList newValues;
    QStringList oldValues;
    for (const char* c : columns) {
        cols << QLatin1String(c);
        newValues << QStringLiteral("new.") + QLatin1String(c);
        oldValues << QStringLiteral("old.") + QLatin1String(c);
    }
    const QString name = QLatin1String(index);
    const QString backlog = backlogTable(name);
    const QString list = cols.join(QStringLiteral(", "));
    // A row's index entry is written later, by the backlog (see SearchBacklog), while a
    // writer holds the index back or while the row already waits there: the waiting row
    // says what the index holds of it.
    const auto later = [&](const char* id) {
        return QStringLiteral("(EXISTS (SELECT 1 FROM %1) OR EXISTS (SELECT 1 FROM %2 WHERE id = %3))")
            .arg(QLatin1String(SearchBacklog::kHoldTable), backlog, QLatin1String(id));
    };
    const QString insertNew = QStringLiteral("INSERT INTO %1(rowid, %2) SELECT new.id, %3 WHERE NOT %4;")
                                  .arg(name, list, newValues.join(QStringLiteral(", ")), later("new.id"));
    // A new row's entry is written by one of two triggers, each asking first whether it is
    // its turn: an INSERT ... SELECT into the index would copy its one row into a table of
    // its own at every row written, where plain values go straight in.
    const QString insertNewValues = QStringLiteral("INSERT INTO %1(rowid, %2) VALUES (new.id, %3);")
                                        .arg(name, list, newValues.join(QStringLiteral(", ")));
    const QString newWaitsValues = QStringLiteral("INSERT INTO %1(id, indexed) VALUES (new.id, 0) ON CONFLICT DO NOTHING;")
                                       .arg(backlog);
    const QString deleteOld = QStringLiteral("INSERT INTO %1(%1, rowid, %2) SELECT 'delete', old.id, %3 WHERE NOT %4;")
                                  .arg(name, list, oldValues.join(QStringLiteral(", ")), later("old.id"));
    // A row already waiting keeps what it says (see TriggerMarks for the way it is written).
    const QString newWaits = TriggerMarks::insertOnce(backlog + QStringLiteral("(id, indexed)"),
                                                      QStringLiteral("SELECT new.id, 0 WHERE %1").arg(later("new.id")));
    const QString oldWaits =
        TriggerMarks::insertOnce(backlog + QStringLiteral("(id, indexed, %1)").arg(list),
                                 QStringLiteral("SELECT old.id, 1, %1 WHERE %2")
                                     .arg(oldValues.join(QStringLiteral(", ")), later("old.id")));
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY)")
            .arg(QLatin1String(SearchBacklog::kHoldTable)),
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (id INTEGER PRIMARY KEY, indexed INTEGER NOT NULL, %2)")
            .arg(backlog, list),
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1 USING fts5(%2, content='%3', content_rowid='id', "
                       "tokenize='trigram')")
            .arg(name, list, QLatin1String(table)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_ai AFTER INSERT ON %2 WHEN NOT %3 BEGIN %4 END")
            .arg(name, QLatin1String(table), later("new.id"), insertNewValues),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_ai_later AFTER INSERT ON %2 WHEN %3 BEGIN %4 END")
            .arg(name, QLatin1String(table), later("new.id"), newWaitsValues),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_ad AFTER DELETE ON %2 BEGIN %3 %4 END")
            .arg(name, QLatin1String(table), deleteOld, oldWaits),
        // The old entry goes first and the new one after, each now or later by its own row.
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_au AFTER UPDATE OF id, %2 ON %3 BEGIN %4 %5 %6 %7 END")
            .arg(name, list, QLatin1String(table), deleteOld, insertNew, oldWaits, newWaits),
    };
}

namespace {

// SQLite keeps a trigger's statement as written, less an "IF NOT EXISTS".
QString storedForm(const QString& sql)
{
    QString text = sql;
    text.replace(QStringLiteral("CREATE TRIGGER IF NOT EXISTS "), QStringLiteral("CREATE TRIGGER "));
    return text;
}

} // namespace

bool ensure(QSqlDatabase& db, const char* index, const char* table, std::initializer_list<const char*> columns)
{
    QSqlQuery q(db);
    const QString name = QLatin1String(index);
    const QString backlog = backlogTable(name);
    const QString hold = QLatin1String(SearchBacklog::kHoldTable);
    const QString on = QLatin1String(table);
    QHash<QString, QString> stored;
    const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::select(
        db,
        QStringLiteral("SELECT name, sql FROM sqlite_master WHERE name IN ('%1', '%2', '%3') "
                       "OR (type = 'trigger' AND tbl_name = '%4')")
            .arg(name, backlog, hold, on),
        [&](const OpenSchema::Object& o) {
            return o.name == name || o.name == backlog || o.name == hold
                || (o.type == QLatin1String("trigger") && o.table == on);
        });
    if (!rows)
        return false;
    for (const OpenSchema::Object& o : *rows)
        stored.insert(o.name, o.sql);
    const bool existed = stored.contains(name);

    const QStringList steps = statements(index, table, columns);
    // Triggers in other words (an older version's, which wrote every entry at once) are
    // made again; the entries they wrote are all there.
    QStringList replace;
    for (const QString& sql : steps) {
        if (!sql.startsWith(QLatin1String("CREATE TRIGGER")))
            continue;
        const QString trigger = sql.section(QLatin1Char(' '), 5, 5);
        const auto it = stored.constFind(trigger);
        if (it != stored.cend() && it.value() != storedForm(sql))
            replace << trigger;
    }
    bool whole = existed && replace.isEmpty() && stored.contains(backlogTable(name))
        && stored.contains(QLatin1String(SearchBacklog::kHoldTable));
    for (const QString& trigger : triggerNames(name))
        whole = whole && stored.contains(trigger);
    if (whole) {
        SearchBacklog::registerIndex(name, QLatin1String(table), columns);
        return true;
    }
    // The write lock is taken at the start, waiting for another writer's: a transaction that
    // read first could not take it once another connection had written meanwhile (the
    // run that makes an index after the window shows, beside the interface's writes).
    TransactionGuard tx(db);
    if (!tx.isActive())
        return false;
    for (const QString& trigger : std::as_const(replace)) {
        if (!q.exec(QStringLiteral("DROP TRIGGER IF EXISTS \"%1\"").arg(trigger))) {
            return false;
        }
    }
    for (const QString& sql : steps) {
        if (!q.exec(sql)) {
            qWarning().noquote() << "Search index" << name << "unavailable:" << q.lastError().text();
            return false;
        }
    }
    // Rows written before the index existed; nothing waits for an index built anew.
    if (!existed
        && (!q.exec(QStringLiteral("INSERT INTO %1(%1) VALUES('rebuild')").arg(name))
            || !q.exec(QStringLiteral("DELETE FROM %1").arg(backlogTable(name))))) {
        qWarning().noquote() << "Search index" << name << "not built:" << q.lastError().text();
        return false;
    }
    if (!tx.commit())
        return false;
    SearchBacklog::registerIndex(name, QLatin1String(table), columns);
    return true;
}

bool answers(const QString& text)
{
    return text.toUcs4().size() >= 3;
}

QString phrase(const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool hasWaiting(const QSqlDatabase& db, const QString& index)
{
    QSqlQuery q(db);
    return q.exec(QStringLiteral("SELECT 1 FROM %1 LIMIT 1").arg(backlogTable(index))) && q.next();
}

QString matchingIds(const QSqlDatabase& db, const QString& index, const QString& match, const QStringList& texts,
                    QVariantList* binds, const QStringList& columns)
{
    QString table;
    QStringList indexed;
    const QString backlog = backlogTable(index);
    const bool waiting = !texts.isEmpty() && SearchBacklog::describe(index, &table, &indexed) && hasWaiting(db, index);
    *binds << match;
    if (!waiting)
        return QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ?").arg(index);
    QStringList likes;
    for (const QString& column : columns.isEmpty() ? indexed : columns) {
        for (const QString& text : texts) {
            QString pattern = text;
            pattern.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            pattern.replace(QLatin1Char('%'), QLatin1String("\\%"));
            pattern.replace(QLatin1Char('_'), QLatin1String("\\_"));
            likes << QStringLiteral("t.%1 LIKE ? ESCAPE '\\'").arg(column);
            *binds << QLatin1Char('%') + pattern + QLatin1Char('%');
        }
    }
    // The waiting rows are read one by one from the backlog (see SearchBacklog's writes).
    return QStringLiteral("SELECT rowid FROM %1 WHERE %1 MATCH ? AND rowid NOT IN (SELECT id FROM %2) "
                          "UNION ALL SELECT t.id FROM %2 b CROSS JOIN %3 t ON t.id = b.id WHERE %4")
        .arg(index, backlog, table, likes.join(QStringLiteral(" OR ")));
}

} // namespace TrigramIndex
