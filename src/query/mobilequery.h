#pragma once

// The SQL routines of the companion screens' facades (MobileBridge and the module facades
// such as PharmacyBridge), in a library of their own below all of them. The screens never
// see these, only the facades' methods.

#include <QSet>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

namespace MobileQuery {

// Refusal texts, shown as they are.
inline const QString kSelectBranchFirst = QStringLiteral("Select a branch before viewing business data.");
inline const QString kSelectFinancialBranch =
    QStringLiteral("Select an authorized branch before making financial changes.");
inline const QString kUnscopableQuery = QStringLiteral("This query cannot be limited to the current branch.");

// Runs a SELECT confined by mobileBranchScope() and returns its rows as maps keyed by
// column name (a later column of the same name wins). Empty on refusal or SQL failure, with
// the reason in *error when given; *error is never emptied here. sql and binds are not
// changed.
QVariantList queryRows(QSqlDatabase db, const QString& sql, const QVariantList& binds, QString* error);

// Runs one write statement with positional binds, unscoped and not queued for sync.
bool execSql(QSqlDatabase db, const QString& sql, const QVariantList& binds, QString* err);

// Confines every branch-owned table of a SELECT to the current branch (or, for an
// admin-like user in All Branches mode, to the existing branches) by rewriting *sql and
// *binds in place; the branch id is always a bound value. A statement that names no
// branch-owned table comes back unchanged, and so does everything in a single-branch
// business. False, with *sql and *binds untouched, when no branch may be read or the
// statement has a shape the rewrite cannot confine safely (comma joins, quoted or
// schema-qualified table names, comments, numbered or named parameters).
bool mobileBranchScope(QString* sql, QVariantList* binds, QString* error);

// Queues a change made by the facade's own SQL for sync, under the session's business.
// False for an empty type or id, or when the outbox refused the row. The row is written on
// the data layer's connection, so an open TransactionGuard covers it.
bool queueMobileMutation(const QString& type, const QString& id, const QString& operation, QVariantMap payload);

// The branch a money-changing write may happen in: the current branch when it is a real
// branch the user may reach and All Branches is not shown; otherwise 0 with
// kSelectFinancialBranch in *error (when given).
int financialWriteBranch(QString* error);

// A document header from a screen with every key that begins with '_' dropped. Those keys
// steer the data layer's save (who posts the cash, the number a pulled record keeps,
// whether it is a pulled record at all); only the facade may set them, after its checks.
QVariantMap withoutControlKeys(const QVariantMap& screenHeader);

// A document's header with its lines under "lines", as the detail screens read it; empty,
// and the lines never read, when no document has the id.
QVariantMap withLines(QVariantMap header, const std::function<QList<QVariantMap>()>& readLines);

// The rows a document list of the screens reads at most: what they ask for, never more
// than kMostListRows, and kMostListRows for "every row" (0 or less). A screen pages or
// searches beyond it, and the counts say how many there are.
constexpr int kMostListRows = 1000;
inline int listLimit(int requested)
{
    return requested > 0 && requested < kMostListRows ? requested : kMostListRows;
}

// The tables confined by mobileBranchScope(), lower case.
const QSet<QString>& scopedTables();

} // namespace MobileQuery
