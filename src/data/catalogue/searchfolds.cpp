#include "data/catalogue/searchfolds.h"
#include "data/schema/openschema.h"

#include "data/stock/stocksql.h"
#include "data/transactionguard.h"

#include <QCoreApplication>
#include <QList>
#include <QPair>
#include <QSqlQuery>
#include <QThread>

namespace SearchFolds {

namespace {

struct FoldTable
{
    const char* table;  // the folded names
    const char* source; // the table whose `id` and `name` they follow
    const char* key;    // the column naming the source row
};

const FoldTable kItemFolds{"item_search_folds", "items", "item_id"};
const FoldTable kCustomerFolds{"customer_search_folds", "customers", "customer_row_id"};

const FoldTable& foldTableOf(Kind kind)
{
    return kind == Kind::Items ? kItemFolds : kCustomerFolds;
}

QStringList foldSchemaOf(const FoldTable& t)
{
    const QString table = QLatin1String(t.table);
    const QString source = QLatin1String(t.source);
    const QString key = QLatin1String(t.key);
    // An upsert, never "OR REPLACE": a firing statement's own conflict clause would
    // override that one.
    const QString mark = QStringLiteral("INSERT INTO %1(%2,folded,stale) VALUES(NEW.id,'',1) "
                                        "ON CONFLICT(%2) DO UPDATE SET folded='', stale=1")
                             .arg(table, key);
    return {
        QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2 INTEGER PRIMARY KEY, folded TEXT NOT NULL DEFAULT '', "
                       "stale INTEGER NOT NULL DEFAULT 1)")
            .arg(table, key),
        QStringLiteral("CREATE INDEX IF NOT EXISTS idx_%1_stale ON %1(%2) WHERE stale<>0").arg(table, key),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_%1_ai AFTER INSERT ON %2 BEGIN %3; END").arg(table, source, mark),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_%1_au AFTER UPDATE OF name ON %2 BEGIN %3; END")
            .arg(table, source, mark),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_%1_ad AFTER DELETE ON %2 BEGIN DELETE FROM %1 WHERE %3=OLD.id; "
                       "END")
            .arg(table, source, key),
    };
}

// Rows of the source without a folded name (a file from before the folds, or one a tool
// wrote with the triggers away) are marked stale, then folded.
bool foldsBackfill(QSqlDatabase& db, const FoldTable& t)
{
    const QString table = QLatin1String(t.table);
    const QString source = QLatin1String(t.source);
    const QString key = QLatin1String(t.key);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT 1 FROM %1 s WHERE NOT EXISTS(SELECT 1 FROM %2 f WHERE f.%3=s.id) LIMIT 1")
                    .arg(source, table, key)))
        return false;
    if (!q.next())
        return true;
    q.finish();
    return q.exec(QStringLiteral("INSERT OR IGNORE INTO %2(%3,folded,stale) SELECT s.id,'',1 FROM %1 s "
                                 "WHERE NOT EXISTS(SELECT 1 FROM %2 f WHERE f.%3=s.id)")
                      .arg(source, table, key));
}

} // namespace

QString fold(const QString& text)
{
    return text.trimmed().toCaseFolded();
}

bool needsFold(const QString& term)
{
    for (const QChar c : term) {
        if (c.unicode() > 0x7f)
            return true;
    }
    return false;
}

bool ensure(QSqlDatabase& db)
{
    bool ok = true;
    QSqlQuery q(db);
    for (const FoldTable* t : {&kItemFolds, &kCustomerFolds}) {
        for (const QString& statement : foldSchemaOf(*t)) {
            // A trigger whose words changed is made again.
            if (statement.startsWith(QLatin1String("CREATE TRIGGER IF NOT EXISTS "))) {
                const QString name = statement.section(QLatin1Char(' '), 5, 5);
                const QString wanted = QString(statement).replace(QLatin1String("IF NOT EXISTS "), QString());
                const std::optional<QList<OpenSchema::Object>> stored = OpenSchema::named(db, "trigger", {name});
                if (stored && !stored->isEmpty() && stored->first().sql != wanted)
                    ok = q.exec(QStringLiteral("DROP TRIGGER IF EXISTS %1").arg(name)) && ok;
            }
            // Within the open, what its read of the schema knows is there is not made again.
            ok = OpenSchema::exec(db, statement) && ok;
        }
    }
    // The file's own mark that every row has its folded name (the triggers keep them from
    // then on): a later open reads no catalogue to find that out.
    const QString mark = QStringLiteral("_search_folds_v1");
    q.prepare(QStringLiteral("SELECT 1 FROM settings WHERE key=?"));
    q.addBindValue(mark);
    if (ok && q.exec() && q.next())
        return true;
    q.finish();
    for (const FoldTable* t : {&kItemFolds, &kCustomerFolds})
        ok = foldsBackfill(db, *t) && ok;
    ok = refresh(db, Kind::Items) && refresh(db, Kind::Customers) && ok;
    if (ok) {
        q.prepare(QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES(?,'1')"));
        q.addBindValue(mark);
        ok = q.exec();
    }
    return ok;
}

bool refresh(QSqlDatabase& db, Kind kind)
{
    const FoldTable& t = foldTableOf(kind);
    const QString table = QLatin1String(t.table);
    const QString key = QLatin1String(t.key);
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT f.%2, s.name FROM %1 f JOIN %3 s ON s.id=f.%2 WHERE f.stale<>0")
                    .arg(table, key, QLatin1String(t.source))))
        return false;
    QList<QPair<qint64, QString>> stale;
    while (q.next())
        stale.append({q.value(0).toLongLong(), q.value(1).toString()});
    q.finish();
    if (stale.isEmpty())
        return true;
    TransactionGuard tx(db, QStringLiteral("search_folds"));
    if (!tx.isActive())
        return false;
    QSqlQuery write(db);
    if (!write.prepare(QStringLiteral("UPDATE %1 SET folded=?, stale=0 WHERE %2=?").arg(table, key)))
        return false;
    for (const auto& [id, name] : std::as_const(stale)) {
        write.addBindValue(fold(name));
        write.addBindValue(id);
        if (!write.exec())
            return false;
    }
    return tx.commit();
}

QString orFoldedName(QSqlDatabase& db, Kind kind, const QString& alias, const QString& term, QVariantList* binds)
{
    if (!needsFold(term))
        return QString();
    // The names are written on the interface thread, whose connection this is; a read on a
    // thread of its own (a report's, a count's) matches what is stored.
    const QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread())
        refresh(db, kind);
    const FoldTable& t = foldTableOf(kind);
    *binds << StockSql::likeContains(fold(term));
    // One look-up by key for each row the search reads, off the table's primary key.
    return QStringLiteral(" OR EXISTS(SELECT 1 FROM %1 sf WHERE sf.%2=%3.id AND sf.folded LIKE ? ESCAPE '\\')")
        .arg(QLatin1String(t.table), QLatin1String(t.key), alias);
}

} // namespace SearchFolds
