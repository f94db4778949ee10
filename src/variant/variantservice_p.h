#pragma once

// Helpers shared by the variant service's source files; not part of its interface.

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

namespace Variant::Detail {

inline constexpr double kQtyTolerance = 0.0001;

bool fail(QString* err, const QString& message);
// Trimmed text of a record value; never null, since a null binds as SQL NULL and the
// size, colour and code columns hold '' for "none".
QString textOf(const QVariantMap& record, const QString& key);
QString trimmedText(const QString& text);
// Keeps a message that is already there: the first failure is the one worth showing.
void noteFirst(QString* err, const QString& message);

// Every record write except stock changes: refused in All Branches mode and without an
// authorized current branch, always allowed while pulled records are applied.
bool allowVariantWrite(QString* err);
bool remoteApplying();
int currentBranchId();
bool itemAssignedToCurrentBranch(int itemId);

// Upserts the variant's price row for one branch; a key that is absent or null keeps the
// stored price of that field.
bool saveBranchPrices(QSqlDatabase db, int variantId, int branchId, const QVariantMap& record, QString* err);

// Where reads may look. `all` sums over every active branch; otherwise `branchId`.
struct ReadScope
{
    bool allowed = false;
    bool all = false;
    int branchId = 0;
};
ReadScope readScope();
// " AND <alias>.branch_id ..." for the scope, with its values appended to `binds`.
QString scopeBranchClause(const ReadScope& scope, const QString& alias, QVariantList* binds);

} // namespace Variant::Detail
