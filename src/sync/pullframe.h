#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

// The shared frame of applying pulled rows: which code applies a record type (the
// appliers register themselves here), which collection a type is read from, the branch
// directory pulled branch ids are resolved against, and the one writer of identity-keyed
// rows that checks branches and writes only the columns its table allows.
//
// Everything runs on the GUI thread inside SyncManager::pullRemoteRecords, which holds
// the remote-sync scope and the remote-apply guard while rows are applied.
namespace PullFrame {

// The appliers of pulled rows, one per group of record types. The group of a type key
// is fixed by dispatch() below; the code of a group is installed with setApplier().
enum class Applier {
    Roles,          // "branch_roles"
    BranchSettings, // "branch_settings"
    Settings,       // "settings"
    Customers,
    Suppliers,
    Products,
    StockMovements,
    Masters, // categories, brands, units, warranties (built in)
    Quotations,
    SaleOrders,
    PurchaseOrders,
    SaleReturns,
    PurchaseReturns,
    StockAdjustments,
    Purchases,
    Sales,
    AccountTransactions,
    Accounts,
    Hr,
    Installments,
    Expenses,
    Assets,
    Rma,
    ExpiryExchanges,
    Jobs,
    Devices,
    Technicians,
    Warehouses,
};

// How an applier ended one row.
enum class RowResult {
    Applied,    // written, or knowingly left as it is (an older copy, an equal master)
    NotApplied, // must be tried again later; the reason is in the row error or sync error
    PassedOver, // neither applied nor failed (for example a master without a name)
    Abandon,    // the pull of this call cannot go on (a transaction could not start)
};

struct RowContext
{
    QVariantMap& row;        // branch ids already resolved to local ones
    const QString& typeKey;  // normalised record type
    const QString& businessId;
    QString& rowError;       // why the row failed; quoted by the applier's own message
    QString& syncError;      // the sync manager's last error text
};

using ApplyFn = std::function<RowResult(RowContext&)>;

// The applier of a group; an empty function removes it. Rows of a group without an
// applier are not applied and say so (they wait for a version that applies them).
void setApplier(Applier group, ApplyFn fn);
bool hasApplier(Applier group);
ApplyFn applier(Applier group);

// Rows of one group written together, each as the group's applier would write it alone;
// only rows that passed every check of the pull reach it. Says per row whether it was
// applied; the rows it did not apply go to the group's applier one at a time (from the
// pulled records: the rows handed in are the applier's, to read or take apart). Installing
// an applier drops the group's applier of many rows, which belongs to the one before.
using ApplyManyFn = std::function<QList<bool>(QList<QVariantMap>& rows, const QString& businessId)>;
void setManyApplier(Applier group, ApplyManyFn fn);
ApplyManyFn manyApplier(Applier group);

// Names what the installed appliers can apply; it changes when an applier is installed
// or removed, so records that waited for one are tried again.
QString capabilityMark();

// The group of a type key; false when no group takes it.
bool dispatch(const QString& typeKey, Applier* group);
// The document-store collection read for a type key without handed-in rows; empty when
// the type is not read from the store.
QString fetchCollection(const QString& typeKey);
// A readable name of a group, for the "not applied by this version" message.
QString applierName(Applier group);

// ---- Branch directory ------------------------------------------------------------------

struct BranchDirectory
{
    QHash<QString, int> liveByUuid;
    QHash<QString, int> liveByCode; // code lower-cased
    QSet<QString> knownUuids;       // live or deleted
    QList<int> live;
    int activeCount = 0; // live branches whose status is "Active"
    int mainBranch = 0;
    QString mainUuid;
    QString mainCode;
    bool ok = false;
};

// The local branches as the pull resolves them. Inside a RunScope the directory is read
// once and kept until invalidated (after the branch list was merged); outside one it is
// read on every call.
const BranchDirectory& branchDirectory();
void invalidateBranchDirectory();

// True while a RunScope is held: a pull run is applying what it fetched.
bool inRun();

class RunScope
{
public:
    RunScope();
    ~RunScope();
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;
};

// How a pulled row's branch ownership resolved.
enum class BranchResolution {
    Resolved,  // branch_id now holds the local branch
    NoBranch,  // the row names no branch (a business-wide record, or legacy untagged)
    Unresolved // the row names a branch this device does not know (yet)
};
// Resolves a row's branch by its `branch_uuid`, then its `branch_code`; a bare remote
// `branch_id` is only taken over in a business with exactly one live branch. Positive
// `branch_id`s of its `lines` and `items` follow the row.
BranchResolution resolveBranch(QVariantMap& row, const BranchDirectory& dir);

// ---- Identity-keyed writer -------------------------------------------------------------

// The columns a pulled row may write into `table`; the applier of the table registers
// them. `id`, `business_id`, `balance` and `deleted_at` are never written from a pulled row
// (local ids, the business, kept sums and deletions have their own ways), even when listed.
void setWritableColumns(const QString& table, const QStringList& columns);
QStringList writableColumns(const QString& table);

// The columns of `table` in table order (empty when it has none or cannot be read; `ok`
// tells which). Inside a RunScope they are read once per table and kept for the run.
QStringList tableColumns(const QString& table, bool* ok = nullptr);

// Finds the local row of `table` whose `identityColumn` equals `identityValue` and updates
// it, or inserts a new one, writing only allowed columns the row carries. Branch-owned
// tables (HR and installment rows) need a resolved branch, an existing row of the same
// branch and a parent of the same branch. False with the reason in `error`.
// What the row already here must still say for the pulled row to be written over it:
// `refusal` is given the stored values of `columns` (read with the row's identity, in the
// same statement) and says why not, or nothing to go on. A refused write fails with that
// reason in `error` and `refused` set.
struct ExistingRowCheck
{
    QStringList columns;
    std::function<QString(const QVariantMap& stored)> refusal;
};
bool upsertBranchScopedRow(const QString& table, const QString& identityColumn, const QString& identityValue,
                           QVariantMap row, QString* error, const ExistingRowCheck* check = nullptr,
                           bool* refused = nullptr);

// ---- Run hooks ---------------------------------------------------------------------------

// Called once after a pull run applied its records (also a run that brought nothing),
// before its cursor is saved; `fullRepull` is true when the run pulled from the beginning.
// Stock and other derived figures that pulled records change are brought up to date here.
using RunFinishedFn = std::function<void(bool fullRepull)>;
void addRunFinishedHook(const QString& name, RunFinishedFn fn);
void removeRunFinishedHook(const QString& name);
void runFinishedHooks(bool fullRepull);

} // namespace PullFrame
