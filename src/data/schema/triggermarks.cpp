/*
 * Finds triggers whose stored text uses an overridable conflict clause, drops them and writes them
 * again. dropStale() reads the schema, tests each text with usesOverriddenClause() and hands back
 * the dropped names, which recreate() can take to pick the statements to run. Neither opens a
 * transaction, so a failure halfway leaves the earlier drops or creations to the caller's own.
 */
#include "data/schema/triggermarks.h"

#include "data/schema/openschema.h"

#include <QDebug>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace TriggerMarks {

QString insertOnce(const QString& into, const QString& rows)
{
    // Both values go in with one arg() call, so a "%1" inside `into` is not filled in again.
    return QStringLiteral("INSERT INTO %1 %2 ON CONFLICT DO NOTHING;").arg(into, rows);
}

bool usesOverriddenClause(const QString& triggerSql)
{
    static const QRegularExpression clause(QStringLiteral("\\b(INSERT|UPDATE)\\s+OR\\s+(IGNORE|REPLACE|ABORT|FAIL|ROLLBACK)\\b"),
                                           QRegularExpression::CaseInsensitiveOption);
    // The search starts at the first BEGIN; text without one counts as not overridden.
    const qsizetype body = triggerSql.indexOf(QStringLiteral("BEGIN"), 0, Qt::CaseInsensitive);
    return body >= 0 && clause.match(triggerSql, body).hasMatch();
}

bool dropStale(const QSqlDatabase& db, const QString& nameGlob, QStringList* dropped)
{
    QSqlQuery q(db);
    QStringList stale;
    // One trigger by its name (a pattern without wildcards matches its own letters only),
    // within the open: its one read of the schema answers.
    const bool oneName = !nameGlob.contains(QLatin1Char('*')) && !nameGlob.contains(QLatin1Char('?'))
        && !nameGlob.contains(QLatin1Char('['));
    // Empty for a pattern with wildcards and also when the look-up failed; the next branch then
    // asks with the pattern.
    if (const std::optional<QList<OpenSchema::Object>> known =
            oneName ? OpenSchema::named(db, "trigger", {nameGlob}) : std::nullopt) {
        for (const OpenSchema::Object& o : *known) {
            if (usesOverriddenClause(o.sql))
                stale << o.name;
        }
    } else if (!nameGlob.contains(QLatin1Char('['))) {
        const std::optional<QList<OpenSchema::Object>> rows = OpenSchema::select(
            db, QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='trigger' AND name GLOB ?"),
            [&](const OpenSchema::Object& o) {
                // Must pick the same rows as the WHERE above, since either may supply the answer.
                return o.type == QLatin1String("trigger") && OpenSchema::glob(nameGlob, o.name);
            },
            {nameGlob});
        if (!rows) {
            qWarning().noquote() << "Triggers could not be read:" << db.lastError().text();
            return false;
        }
        for (const OpenSchema::Object& o : *rows) {
            if (usesOverriddenClause(o.sql))
                stale << o.name;
        }
    } else {
        // OpenSchema::glob() knows no '[' sets, so SQLite does this matching itself.
        q.prepare(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='trigger' AND name GLOB ?"));
        q.addBindValue(nameGlob);
        if (!q.exec()) {
            qWarning().noquote() << "Triggers could not be read:" << q.lastError().text();
            return false;
        }
        while (q.next()) {
            if (usesOverriddenClause(q.value(1).toString()))
                stale << q.value(0).toString();
        }
        q.finish();
    }
    // Dropping starts only after the whole list is read, so the schema does not change under the
    // read.
    for (const QString& name : std::as_const(stale)) {
        // The name comes from the file's own schema and matched the caller's fixed pattern.
        if (!q.exec(QStringLiteral("DROP TRIGGER IF EXISTS \"%1\"").arg(name))) {
            qWarning().noquote() << "Trigger" << name << "could not be replaced:" << q.lastError().text();
            return false;
        }
    }
    // Appended only when every drop succeeded, so one list can gather the names of several calls.
    if (dropped)
        *dropped += stale;
    return true;
}

bool recreate(const QSqlDatabase& db, const QStringList& names, const QStringList& statements)
{
    if (names.isEmpty())
        return true;
    // "CREATE TRIGGER IF NOT EXISTS a_ai AFTER ..." captures a_ai; a quoted name does not match,
    // and its statement is skipped.
    static const QRegularExpression head(QStringLiteral("^\\s*CREATE\\s+TRIGGER\\s+(?:IF\\s+NOT\\s+EXISTS\\s+)?(\\w+)\\s"),
                                         QRegularExpression::CaseInsensitiveOption);
    QSqlQuery q(db);
    for (const QString& sql : statements) {
        const QRegularExpressionMatch m = head.match(sql);
        // Names compare letter for letter, case included.
        if (!m.hasMatch() || !names.contains(m.captured(1)))
            continue;
        if (!q.exec(sql)) {
            qWarning().noquote() << "Trigger" << m.captured(1) << "could not be written:" << q.lastError().text();
            return false;
        }
    }
    return true;
}

} // namespace TriggerMarks
