#include "data/schema/trigramindex.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

namespace TrigramIndex {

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
    const QString list = cols.join(QStringLiteral(", "));
    const QString insertNew = QStringLiteral("INSERT INTO %1(rowid, %2) VALUES (new.id, %3);")
                                  .arg(name, list, newValues.join(QStringLiteral(", ")));
    const QString deleteOld = QStringLiteral("INSERT INTO %1(%1, rowid, %2) VALUES ('delete', old.id, %3);")
                                  .arg(name, list, oldValues.join(QStringLiteral(", ")));
    return {
        QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS %1 USING fts5(%2, content='%3', content_rowid='id', "
                       "tokenize='trigram')")
            .arg(name, list, QLatin1String(table)),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_ai AFTER INSERT ON %2 BEGIN %3 END")
            .arg(name, QLatin1String(table), insertNew),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_ad AFTER DELETE ON %2 BEGIN %3 END")
            .arg(name, QLatin1String(table), deleteOld),
        QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_au AFTER UPDATE OF id, %2 ON %3 BEGIN %4 %5 END")
            .arg(name, list, QLatin1String(table), deleteOld, insertNew),
    };
}

bool ensure(QSqlDatabase& db, const char* index, const char* table, std::initializer_list<const char*> columns)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=?"));
    q.addBindValue(QLatin1String(index));
    if (!q.exec())
        return false;
    const bool existed = q.next();
    q.finish();

    const QString name = QLatin1String(index);
    const QStringList steps = statements(index, table, columns);
    if (!db.transaction())
        return false;
    for (const QString& sql : steps) {
        if (!q.exec(sql)) {
            qWarning().noquote() << "Search index" << name << "unavailable:" << q.lastError().text();
            db.rollback();
            return false;
        }
    }
    // Rows written before the index existed.
    if (!existed && !q.exec(QStringLiteral("INSERT INTO %1(%1) VALUES('rebuild')").arg(name))) {
        qWarning().noquote() << "Search index" << name << "not built:" << q.lastError().text();
        db.rollback();
        return false;
    }
    return db.commit();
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

} // namespace TrigramIndex
