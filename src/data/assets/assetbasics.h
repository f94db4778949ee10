#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariantMap>

// The building blocks every fixed-asset read and write shares: the category list (built-in
// and the user's own), the branch scope of asset rows, the per-asset totals of additional
// costs, the next asset code and the asset's sync record.
namespace AssetBasics {

// The ten built-in categories, "Others" last.
QStringList builtinCategories();

// The built-in categories with the user's own (trimmed, sorted without regard to letter
// case) just before "Others"; a user category that differs from a listed one only in letter
// case is left out. The built-in list alone when the table cannot be read.
QStringList allAssetCategories(const QSqlDatabase& db);

// Outcome of adding a category typed by the user.
struct CategoryAdd
{
    bool ok = false;
    bool stored = false; // false when the name was already listed: nothing was written
    QString name;        // the name to select: the listed spelling, or the trimmed new name
    QString error;       // "Category name is required." or the driver's text
};
CategoryAdd addCategory(QSqlDatabase db, const QString& typed);

// The branch asset writes go to: the current branch when it is a real one the user may
// use and All Branches mode is off; otherwise 0 (writes refused).
int currentAssetBranch();

// A fragment for a WHERE clause scoping `column` (a fixed identifier of the caller) to the
// rows the user may see: every branch only for admin-like roles in All Branches mode, the
// writable branch otherwise, no rows when there is none.
QString assetBranchFilter(const QString& column);

// Sum of the additional costs recorded under the asset's own branch, and the sum of their
// positive dues; both in the visible branch scope, 0 for no asset or a failed read.
double additionalCostTotal(const QSqlDatabase& db, int assetId);
double additionalCostDue(const QSqlDatabase& db, int assetId);

// A free asset code carrying the branch prefix and this machine's device tag, so two
// machines of one business never propose the same code. Nothing is reserved: the caller
// stores it with its own insert (the code column is unique). When the numbered series is
// full, an "AST-" code made of a random identity.
QString nextAssetCode(const QSqlDatabase& db);

// Queues the asset stored under `assetCode` for sync (record type "assets", record id the
// code): every column of its row, then `asset_code`, then `extra` laid over, then
// `business_id`. Called after the writer's commit. A blank code queues nothing. Without a
// business id of the session the record is still queued; the outbox adopts business-less
// rows once the business is known. Returns the outbox id, empty when nothing was queued.
QString queueAssetSync(const QSqlDatabase& db, const QString& assetCode, const QString& operation,
                       const QVariantMap& extra = QVariantMap());

} // namespace AssetBasics
