/*
 * Finds a posting by sync identity, else by the caller's query, and cuts a trailing number off its
 * reference.
 */
#include "data/money/postingorigin.h"

#include <QSqlQuery>

namespace PostingOrigin {

namespace {

QString postingBaseOf(const QString& reference)
{
    const QString trimmed = reference.trimmed();
    const qsizetype hyphen = trimmed.lastIndexOf(QLatin1Char('-'));
    // A lone hyphen belongs to the base: "LNP-5" stays whole, "LNP-5-77" gives "LNP-5",
    // "LNP-5-DEL" is kept.
    if (hyphen <= 0 || trimmed.indexOf(QLatin1Char('-')) == hyphen)
        return trimmed;
    bool number = false;
    trimmed.mid(hyphen + 1).toLongLong(&number);
    return number ? trimmed.left(hyphen) : trimmed;
}

} // namespace

QString baseReference(QSqlDatabase db, const QString& identity, const QString& matchSql, const QVariantList& binds)
{
    QSqlQuery q(db);
    if (!identity.isEmpty()) {
        q.prepare(QStringLiteral("SELECT COALESCE(reference,'') FROM account_transactions WHERE firestore_id=? LIMIT 1"));
        q.addBindValue(identity);
        // A posting found here settles it, even with an empty reference; matchSql is then not
        // tried.
        if (q.exec() && q.next())
            return postingBaseOf(q.value(0).toString());
        q.finish();
    }
    if (matchSql.isEmpty() || !q.prepare(matchSql))
        return {};
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec() || !q.next())
        return {};
    const QString found = q.value(0).toString();
    // A second row makes the match ambiguous, so the result is empty.
    return q.next() ? QString() : postingBaseOf(found);
}

bool exists(QSqlDatabase db, const QString& identity)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT 1 FROM account_transactions WHERE firestore_id=? LIMIT 1"));
    q.addBindValue(identity);
    // A failed query also answers false.
    return q.exec() && q.next();
}

} // namespace PostingOrigin
