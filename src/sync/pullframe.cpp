/*
 * Keeps the registries that decide how a pulled row is handled, the per-run caches, and the
 * checked write of one row into a local table. A type key goes through dispatch() to a group, and
 * the group to the function installed for it; resolveBranch() turns the sender's branch into a
 * local id, and upsertBranchScopedRow() then relies on that id. The registries, the run depth and
 * both caches are process-wide state without locks. While a RunScope is held, the branch directory
 * and the table columns are served from the caches; without one they are read from the database
 * again. A table must be registered with setWritableColumns() before a row can be written to it.
 */
#include "sync/pullframe.h"

#include "data/databasemanager.h"
#include "sync/pullmasters.h"
#include "sync/recordtypenames.h"

#include <QDebug>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <map>
#include <optional>

namespace PullFrame {

namespace {

// A function-local static is built on first use, so an applier can be registered from another
// file's static initialiser, whatever order those run in. The other registries here are built the
// same way.
std::map<Applier, ApplyFn>& appliers()
{
    static std::map<Applier, ApplyFn> map;
    return map;
}

QHash<QString, QStringList>& writable()
{
    static QHash<QString, QStringList> map;
    return map;
}

QList<QPair<QString, RunFinishedFn>>& hooks()
{
    static QList<QPair<QString, RunFinishedFn>> list;
    return list;
}

// Counts nested RunScopes, so an inner scope that ends does not drop the caches the outer one
// still uses.
int g_runDepth = 0;
// Holds the object that branchDirectory() returns a reference to, also outside a run, where the
// next call overwrites it.
std::optional<BranchDirectory> g_cached;
// The columns of the tables pulled rows were written to in this run, in table order.
QHash<QString, QStringList> g_pulledTableColumns;

// Reads deleted branches too, because their uuids must still count as known. On a failed query the
// result is empty with `ok` false, which tells it from a business that has no branches.
BranchDirectory readDirectory()
{
    BranchDirectory dir;
    QSqlQuery q(DatabaseManager::instance().database());
    // The main branch sorts first and the rest by id, and the lookups below keep the first branch
    // they meet for a uuid or code. If live branches 3 and 5 share a code, 3 gets it, unless 5 is
    // the main branch.
    if (!q.exec(QStringLiteral("SELECT id, COALESCE(branch_uuid,''), COALESCE(code,''), COALESCE(is_main,0), "
                               "COALESCE(deleted_at,''), COALESCE(status,'') FROM branches ORDER BY is_main DESC, id"))) {
        qWarning() << "[MB-DIAG] branch directory could not be read:" << q.lastError().text();
        return dir;
    }
    dir.ok = true;
    while (q.next()) {
        // NULL texts arrive as empty strings through COALESCE, so the tests for empty below cover
        // both.
        const int id = q.value(0).toInt();
        const QString uuid = q.value(1).toString().trimmed();
        const QString code = q.value(2).toString().trimmed().toLower();
        const bool live = q.value(4).toString().trimmed().isEmpty();
        // Must stand before the test for live branches, or a deleted branch's uuid would be
        // missing from `knownUuids`.
        if (!uuid.isEmpty())
            dir.knownUuids.insert(uuid);
        if (!live || id <= 0)
            continue;
        dir.live << id;
        if (q.value(5).toString() == QLatin1String("Active"))
            ++dir.activeCount;
        if (!uuid.isEmpty() && !dir.liveByUuid.contains(uuid))
            dir.liveByUuid.insert(uuid, id);
        if (!code.isEmpty() && !dir.liveByCode.contains(code))
            dir.liveByCode.insert(code, id);
        // A deleted main branch has been skipped by now, so `mainBranch` stays 0 when no live
        // branch is marked as main.
        if (q.value(3).toInt() == 1 && dir.mainBranch == 0) {
            dir.mainBranch = id;
            dir.mainUuid = q.value(1).toString();
            dir.mainCode = q.value(2).toString();
        }
    }
    return dir;
}

// Lines that name no branch, or have one of 0 or less, stay as they are, and so do elements that
// are not maps: toMap() gives an empty map for them, whose branch reads as 0. With branch 3, lines
// carrying 7, 0 and nothing end as 3, 0 and nothing.
void setLineBranches(QVariantMap& row, int branch)
{
    for (const QString key : {QStringLiteral("lines"), QStringLiteral("items")}) {
        auto it = row.find(key);
        if (it == row.end() || it->typeId() != QMetaType::QVariantList)
            continue;
        // Only a list with a line that names a branch is copied and written back.
        const QVariantList sent = it->toList();
        const auto namesBranch = [](const QVariant& element) {
            return element.toMap().value(QStringLiteral("branch_id")).toInt() > 0;
        };
        if (std::none_of(sent.cbegin(), sent.cend(), namesBranch))
            continue;
        QVariantList list = sent;
        for (QVariant& element : list) {
            if (!namesBranch(element))
                continue;
            // toMap() returns a copy, so the changed line has to be assigned back to its element,
            // and the list back to the row.
            QVariantMap line = element.toMap();
            line.insert(QStringLiteral("branch_id"), branch);
            element = line;
        }
        *it = list;
    }
}

// ---- Branch-owned tables -----------------------------------------------------------------

const QSet<QString>& branchOwnedTables()
{
    static const QSet<QString> set = {
        QStringLiteral("hr_employee_branches"),  QStringLiteral("hr_attendance"),
        QStringLiteral("hr_payroll"),            QStringLiteral("hr_salary_components"),
        QStringLiteral("hr_salary_advances"),    QStringLiteral("hr_payroll_items"),
        QStringLiteral("hr_salary_history"),     QStringLiteral("hr_leaves"),
        QStringLiteral("installment_contracts"), QStringLiteral("installment_schedule"),
        QStringLiteral("installment_payments"),  QStringLiteral("installment_payment_allocations"),
        QStringLiteral("installment_audit_log"), QStringLiteral("installment_agreements"),
        QStringLiteral("installment_agreement_guarantors"),
    };
    return set;
}

// Ties a child table to its parent: the value of `key` in the child's row is looked up in
// `parentColumn` of `parentTable`. The names go into SQL unquoted and unchecked, so they must
// remain literals from the tables below.
struct ParentLink
{
    const char* table;
    const char* key;
    const char* parentTable;
    const char* parentColumn;
};

// Where a row without a branch takes its parent's.
const ParentLink kInherit[] = {
    {"installment_schedule", "contract_id", "installment_contracts", "contract_id"},
    {"installment_payments", "contract_id", "installment_contracts", "contract_id"},
    {"installment_agreements", "contract_id", "installment_contracts", "contract_id"},
    {"installment_payment_allocations", "payment_id", "installment_payments", "payment_id"},
    {"installment_agreement_guarantors", "agreement_id", "installment_agreements", "agreement_id"},
};

// Rows whose parent must exist in the same branch.
const ParentLink kParents[] = {
    {"installment_schedule", "contract_id", "installment_contracts", "contract_id"},
    {"installment_payments", "contract_id", "installment_contracts", "contract_id"},
    {"installment_agreements", "contract_id", "installment_contracts", "contract_id"},
    {"installment_agreement_guarantors", "agreement_id", "installment_agreements", "agreement_id"},
    {"hr_payroll_items", "payroll_id", "hr_payroll", "id"},
    {"hr_salary_history", "payroll_id", "hr_payroll", "id"},
};

// Returns the first match, so a table can have one link per array. A child with two parents needs
// its own check, as installment_payment_allocations has in the writer.
const ParentLink* findLink(const ParentLink* begin, const ParentLink* end, const QString& table)
{
    for (const ParentLink* l = begin; l != end; ++l) {
        if (table == QLatin1String(l->table))
            return l;
    }
    return nullptr;
}

// Accepts ASCII letters, digits and underscores. SQL cannot bind a table or column name as a
// parameter, so names handed in by callers must pass this before they are put into a statement's
// text.
bool isIdentifier(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('_')) || c.unicode() > 127)
            return false;
    }
    return true;
}

// Escapes nothing: a name with a double quote in it would end the quoting early. Names from
// callers go through isIdentifier() first; the write list comes from the table's own columns.
QString quoted(const QString& name)
{
    return QLatin1Char('"') + name + QLatin1Char('"');
}

} // namespace

// ---- Appliers --------------------------------------------------------------------------

namespace {

std::map<Applier, ApplyManyFn>& manyAppliers()
{
    static std::map<Applier, ApplyManyFn> map;
    return map;
}

} // namespace

void setApplier(Applier group, ApplyFn fn)
{
    // The batch function must write rows just as the single one does, so it goes whenever the
    // single one is replaced or removed. Install the single applier first and the batch one after
    // it.
    manyAppliers().erase(group);
    if (fn)
        appliers()[group] = std::move(fn);
    else
        appliers().erase(group);
}

void setManyApplier(Applier group, ApplyManyFn fn)
{
    // Without a single applier the batch function is dropped silently, since rows it reports as
    // not applied would have nowhere to go. Masters passes this test even with nothing installed,
    // through its built-in applier.
    if (fn && hasApplier(group))
        manyAppliers()[group] = std::move(fn);
    else
        manyAppliers().erase(group);
}

// Returns a copy, so a caller can go on using it after the registry changes; an empty function
// means the group has no batch applier.
ApplyManyFn manyApplier(Applier group)
{
    const auto it = manyAppliers().find(group);
    return it != manyAppliers().end() ? it->second : ApplyManyFn();
}

bool hasApplier(Applier group)
{
    return bool(applier(group));
}

ApplyFn applier(Applier group)
{
    const auto it = appliers().find(group);
    if (it != appliers().end())
        return it->second;
    // Removing an installed Masters applier brings the built-in one back, so this group is never
    // without one.
    if (group == Applier::Masters)
        return &PullMasters::applyRow;
    return {};
}

// Gives one character per group in enum order, so with nothing installed only the eighth, Masters,
// is '1'. The loop runs from Roles to Warehouses: a new group has to stand between them to be
// counted, and adding or moving one changes the mark. Replacing one applier by another leaves it
// the same.
QString capabilityMark()
{
    QString mark;
    for (int g = int(Applier::Roles); g <= int(Applier::Warehouses); ++g)
        mark += hasApplier(Applier(g)) ? QLatin1Char('1') : QLatin1Char('0');
    return mark;
}

// The first matching test wins, so order is part of the rule. Narrow names come before the wider
// ones they contain: "purchase_return" before "purchase", "account_transaction" before "account".
// "items" is matched whole, so "sale_items" passes that test and ends at Sales. Matching is
// case-sensitive and expects a normalised lower-case key. Before adding a substring test, check
// which existing keys contain it.
bool dispatch(const QString& k, Applier* group)
{
    const auto has = [&k](const char* part) { return k.contains(QLatin1String(part)); };
    const auto is = [&k](std::initializer_list<const char*> names) {
        for (const char* n : names) {
            if (k == QLatin1String(n))
                return true;
        }
        return false;
    };
    // Has no value until a branch below sets it; the last else returns first, so an unset group is
    // never stored.
    Applier g;
    if (is({"branch_roles"}))
        g = Applier::Roles;
    else if (is({"branch_settings"}))
        g = Applier::BranchSettings;
    else if (is({"settings"}))
        g = Applier::Settings;
    else if (has("customer"))
        g = Applier::Customers;
    else if (has("supplier"))
        g = Applier::Suppliers;
    else if (is({"product", "products", "item", "items"}))
        g = Applier::Products;
    else if (has("stock_movement"))
        g = Applier::StockMovements;
    else if (is({"warehouses", "warehouse"}))
        g = Applier::Warehouses;
    else if (has("categor") || has("brand") || has("unit") || has("warrant"))
        g = Applier::Masters;
    else if (has("quotation") || has("estimate"))
        g = Applier::Quotations;
    else if (has("sale_order") || has("sales_order"))
        g = Applier::SaleOrders;
    else if (has("purchase_order") || has("purchases_order"))
        g = Applier::PurchaseOrders;
    else if (has("sale_return"))
        g = Applier::SaleReturns;
    else if (has("purchase_return"))
        g = Applier::PurchaseReturns;
    else if (has("stock_adjustment"))
        g = Applier::StockAdjustments;
    else if (has("purchase"))
        g = Applier::Purchases;
    else if (has("sale"))
        g = Applier::Sales;
    else if (has("account_transaction"))
        g = Applier::AccountTransactions;
    else if (has("account"))
        g = Applier::Accounts;
    else if (k.startsWith(QLatin1String("hr_")))
        g = Applier::Hr;
    else if (is({"installment_contracts", "installment_contract", "installment_agreements", "installment_agreement",
                 "installment_agreement_guarantors", "installment_agreement_guarantor", "installment_schedule",
                 "installment_payments", "installment_payment", "installment_payment_allocations",
                 "installment_payment_allocation"}))
        g = Applier::Installments;
    else if (has("expense"))
        g = Applier::Expenses;
    else if (has("asset"))
        g = Applier::Assets;
    else if (has("rma"))
        g = Applier::Rma;
    else if (has("expiry_exchange"))
        g = Applier::ExpiryExchanges;
    else if (has("job") || has("repair") || has("jobsheet"))
        g = Applier::Jobs;
    else if (has("device"))
        g = Applier::Devices;
    else if (has("technician"))
        g = Applier::Technicians;
    else
        return false;
    // A null `group` is allowed for callers that only ask whether the type is taken. When the
    // answer is false, the caller's variable keeps its old value.
    if (group)
        *group = g;
    return true;
}

QString applierName(Applier group)
{
    // There is no default label, so a compiler can warn when a new group has no name here. A value
    // outside the enum gives an empty name.
    switch (group) {
    case Applier::Roles: return QStringLiteral("branch roles");
    case Applier::BranchSettings: return QStringLiteral("branch settings");
    case Applier::Settings: return QStringLiteral("shop settings");
    case Applier::Customers: return QStringLiteral("customers");
    case Applier::Suppliers: return QStringLiteral("suppliers");
    case Applier::Products: return QStringLiteral("products");
    case Applier::StockMovements: return QStringLiteral("stock movements");
    case Applier::Masters: return QStringLiteral("master lists");
    case Applier::Quotations: return QStringLiteral("quotations");
    case Applier::SaleOrders: return QStringLiteral("sale orders");
    case Applier::PurchaseOrders: return QStringLiteral("purchase orders");
    case Applier::SaleReturns: return QStringLiteral("sale returns");
    case Applier::PurchaseReturns: return QStringLiteral("purchase returns");
    case Applier::StockAdjustments: return QStringLiteral("stock adjustments");
    case Applier::Purchases: return QStringLiteral("purchases");
    case Applier::Sales: return QStringLiteral("sales");
    case Applier::AccountTransactions: return QStringLiteral("account transactions");
    case Applier::Accounts: return QStringLiteral("accounts");
    case Applier::Hr: return QStringLiteral("HR records");
    case Applier::Installments: return QStringLiteral("installment records");
    case Applier::Expenses: return QStringLiteral("expenses");
    case Applier::Assets: return QStringLiteral("assets");
    case Applier::Rma: return QStringLiteral("RMA records");
    case Applier::ExpiryExchanges: return QStringLiteral("expiry exchanges");
    case Applier::Jobs: return QStringLiteral("repair jobs");
    case Applier::Devices: return QStringLiteral("devices");
    case Applier::Technicians: return QStringLiteral("technicians");
    case Applier::Warehouses: return QStringLiteral("warehouses");
    }
    return QString();
}

QString fetchCollection(const QString& k)
{
    // A type is read from the store only when some applier takes it; its collection is the
    // one its records are pushed to.
    Applier group;
    // Asks whether the key belongs to a group, not whether an applier is installed for it;
    // hasApplier() answers that.
    if (!dispatch(k, &group))
        return QString();
    return RecordTypeNames::documentStoreCollection(k);
}

// ---- Branch directory ------------------------------------------------------------------

const BranchDirectory& branchDirectory()
{
    // The reference points into the cache: invalidateBranchDirectory(), the start or end of the
    // outermost RunScope, or another call outside a run ends or changes what it shows. Copy the
    // directory if it must outlive these. Inside a run a failed read is kept as well, so look at
    // `ok`.
    if (g_runDepth > 0 && g_cached)
        return *g_cached;
    g_cached = readDirectory();
    return *g_cached;
}

void invalidateBranchDirectory()
{
    g_cached.reset();
}

bool inRun()
{
    return g_runDepth > 0;
}

RunScope::RunScope()
{
    // Only the outermost scope clears, so a run starts without figures read before it, while a
    // nested scope keeps what the run has already read.
    if (g_runDepth++ == 0) {
        g_cached.reset();
        g_pulledTableColumns.clear();
    }
}

RunScope::~RunScope()
{
    // Clearing at the end too keeps column lists from outliving the run, so a later change to a
    // table's layout is seen.
    if (--g_runDepth == 0) {
        g_cached.reset();
        g_pulledTableColumns.clear();
    }
}

// Changes the row only when the result is Resolved; otherwise its branch fields stay as sent and
// can be resolved again later.
BranchResolution resolveBranch(QVariantMap& row, const BranchDirectory& dir)
{
    // Trimmed, and the code lower-cased, just as readDirectory() builds its keys; if one side
    // changed alone, lookups would miss.
    const QString uuid = row.value(QStringLiteral("branch_uuid")).toString().trimmed();
    const QString code = row.value(QStringLiteral("branch_code")).toString().trimmed().toLower();
    const bool sentId = row.value(QStringLiteral("branch_id")).toInt() > 0;
    int local = 0;
    if (!uuid.isEmpty())
        local = dir.liveByUuid.value(uuid);
    // The code is also tried when a uuid was sent but matches no live branch, so a row can still
    // find its branch by code.
    if (local <= 0 && !code.isEmpty())
        local = dir.liveByCode.value(code);
    if (local <= 0) {
        // A named but unknown branch is not replaced by a guess, even if there is just one branch
        // here. Only a row with neither uuid nor code goes on to the bare number.
        if (!uuid.isEmpty() || !code.isEmpty())
            return BranchResolution::Unresolved;
        if (!sentId)
            return BranchResolution::NoBranch;
        // Another device's bare branch number means nothing here: it names its branch so only
        // while its business had one branch, and the server reads such a record as the main
        // branch's. So does this device.
        local = dir.live.size() == 1 ? dir.live.first() : dir.mainBranch;
        // Catches a directory with no live branch, or with several and no live main one. For a
        // bare branch_id of 7, live branches 3 and 5 with 3 as main give 3; without a main branch
        // the row stays unresolved.
        if (local <= 0 || !dir.live.contains(local))
            return BranchResolution::Unresolved;
    }
    row.insert(QStringLiteral("branch_id"), local);
    setLineBranches(row, local);
    return BranchResolution::Resolved;
}

// ---- Identity-keyed writer -------------------------------------------------------------

void setWritableColumns(const QString& table, const QStringList& columns)
{
    // Replaces the table's earlier list instead of adding to it.
    writable().insert(table, columns);
}

QStringList writableColumns(const QString& table)
{
    // Gives an empty list both for an unregistered table and for one registered with no columns;
    // the writer looks the table up itself to tell them apart.
    return writable().value(table);
}

QStringList tableColumns(const QString& table, bool* ok)
{
    // Read once per table and run: a run writes thousands of rows into a few tables.
    if (g_runDepth > 0) {
        const auto known = g_pulledTableColumns.constFind(table);
        if (known != g_pulledTableColumns.cend()) {
            if (ok)
                *ok = true;
            return known.value();
        }
    }
    QStringList columns;
    QSqlQuery q(DatabaseManager::instance().database());
    const bool read = isIdentifier(table) && q.exec(QStringLiteral("PRAGMA table_info(%1)").arg(quoted(table)));
    // Field 1 of each table_info row is the column's name.
    while (read && q.next())
        columns << q.value(1).toString();
    if (ok)
        *ok = read;
    // SQLite reports an unknown table as no rows, not as an error, so the list is empty with `ok`
    // true. That is not cached, so a table created later in the run is still found.
    if (read && g_runDepth > 0 && !columns.isEmpty())
        g_pulledTableColumns.insert(table, columns);
    return columns;
}

// Settles the branch, builds the write list, reads the existing row, checks the parents and writes
// last, so a failed check leaves the database untouched. It opens no transaction, so writing
// several rows as one unit is up to the caller. `row` is taken by value because a branch found
// here is put into it.
bool upsertBranchScopedRow(const QString& table, const QString& identityColumn, const QString& identityValue,
                           QVariantMap row, QString* error, const ExistingRowCheck* check, bool* refused)
{
    // Cleared before any early return, so a true value afterwards means that the check's refusal
    // stopped this very write.
    if (refused)
        *refused = false;
    const auto fail = [error](const QString& text) {
        if (error)
            *error = text;
        return false;
    };
    if (error)
        error->clear();
    if (identityValue.isEmpty())
        return fail(QStringLiteral("identity value is empty"));
    if (!isIdentifier(table) || !isIdentifier(identityColumn))
        return fail(QStringLiteral("table %1 takes no pulled rows").arg(table));
    const auto allowedIt = writable().constFind(table);
    // Being unregistered is what fails here. A table registered with an empty list passes and can
    // still have its identity, and its branch if it is branch-owned, written.
    if (allowedIt == writable().cend())
        return fail(QStringLiteral("table %1 takes no pulled rows in this version").arg(table));

    QSqlDatabase db = DatabaseManager::instance().database();
    const bool owned = branchOwnedTables().contains(table);
    int branch = row.value(QStringLiteral("branch_id")).toInt();
    if (owned) {
        // A positive branch_id is taken as already local, so resolveBranch() must have run on the
        // row before. The fallbacks below are for rows without one: first the single live branch,
        // then the parent's branch.
        if (branch < 1) {
            const BranchDirectory& dir = branchDirectory();
            if (dir.live.size() == 1 && dir.live.first() > 0) {
                branch = dir.live.first();
                row.insert(QStringLiteral("branch_id"), branch);
            }
        }
        if (branch < 1) {
            // An installment payment without a branch takes the one of the contract its
            // contract_id names. A parent that is absent or has no positive branch leaves the row
            // unresolved, and the test below fails it.
            if (const ParentLink* link = findLink(std::begin(kInherit), std::end(kInherit), table)) {
                const QString key = row.value(QLatin1String(link->key)).toString();
                if (!key.isEmpty()) {
                    QSqlQuery q(db);
                    q.prepare(QStringLiteral("SELECT branch_id FROM %1 WHERE %2=? AND branch_id>0 LIMIT 1")
                                  .arg(QLatin1String(link->parentTable), QLatin1String(link->parentColumn)));
                    q.addBindValue(key);
                    if (q.exec() && q.next()) {
                        branch = q.value(0).toInt();
                        row.insert(QStringLiteral("branch_id"), branch);
                    }
                }
            }
        }
        // From here on `branch` is at least 1 for an owned table, which lets the later comparisons
        // treat a stored 0 or NULL as a mismatch.
        if (!row.contains(QStringLiteral("branch_id")) || branch < 1)
            return fail(QStringLiteral("%1 sync row has no resolved branch ownership").arg(table));
    }

    // The write list: the table's columns, in table order, that the table's applier allows
    // and the row carries.
    static const QSet<QString> never = {QStringLiteral("id"), QStringLiteral("business_id"),
                                        QStringLiteral("balance"), QStringLiteral("deleted_at")};
    const QSet<QString> allowed(allowedIt->cbegin(), allowedIt->cend());
    QStringList columns;
    bool identityWritten = false;
    {
        bool read = false;
        const QStringList tableColumns = PullFrame::tableColumns(table, &read);
        if (!read)
            return fail(QStringLiteral("the columns of %1 could not be read").arg(table));
        for (const QString& column : std::as_const(tableColumns)) {
            if (!row.contains(column))
                continue;
            // Tested ahead of the two lists, so the identity column is written even if the applier
            // did not register it.
            if (column == identityColumn) {
                identityWritten = true;
                columns << column;
                continue;
            }
            // Columns that are not allowed are skipped without an error, so a sender with extra
            // fields does not make the row fail.
            if (never.contains(column) || !allowed.contains(column))
                continue;
            if (owned && column == QLatin1String("branch_id")) {
                columns << column;
                continue;
            }
            columns << column;
        }
    }
    // An owned row gets its branch written even when the applier did not list branch_id; in other
    // tables the column is written only if listed.
    if (owned && !columns.contains(QStringLiteral("branch_id")))
        columns << QStringLiteral("branch_id");
    // The row must carry the identity column itself, although the value written comes from
    // `identityValue`. It also fails here if the table has no such column.
    if (!identityWritten)
        return fail(QStringLiteral("table %1 is missing identity column %2").arg(table, identityColumn));

    qint64 existingId = 0;
    int existingBranch = 0;
    bool exists = false;
    {
        QStringList read{QStringLiteral("id")};
        if (owned)
            read << QStringLiteral("COALESCE(branch_id,0)");
        // Marks where the check's columns begin in the result: at 2 for an owned table, after id
        // and branch, and at 1 otherwise. Anything selected ahead of them must be added before
        // this line.
        const qsizetype checkedFrom = read.size();
        if (check) {
            for (const QString& column : check->columns) {
                if (!isIdentifier(column))
                    return fail(QStringLiteral("column %1 cannot be read").arg(column));
                read << quoted(column);
            }
        }
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE %3=? LIMIT 1")
                      .arg(read.join(QLatin1Char(',')), quoted(table), quoted(identityColumn)));
        q.addBindValue(identityValue);
        if (!q.exec())
            return fail(q.lastError().text());
        if (q.next()) {
            exists = true;
            existingId = q.value(0).toLongLong();
            existingBranch = owned ? q.value(1).toInt() : 0;
            // Asked only when a row is already here, so an insert cannot be refused. It comes
            // before the branch comparison, so a refusal is reported even if the stored row
            // belongs to another branch.
            if (check && check->refusal) {
                QVariantMap stored;
                for (qsizetype i = 0; i < check->columns.size(); ++i)
                    stored.insert(check->columns.at(i), q.value(int(checkedFrom + i)));
                if (const QString refusal = check->refusal(stored); !refusal.isEmpty()) {
                    if (refused)
                        *refused = true;
                    return fail(refusal);
                }
            }
        }
    }
    // A pulled row cannot move a record between branches. A stored row without a branch reads as 0
    // and is turned down too.
    if (owned && exists && existingBranch != branch)
        return fail(QStringLiteral("%1 identity belongs to a different branch").arg(table));

    if (table == QLatin1String("hr_employee_branches")) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT 1 FROM hr_employees WHERE employee_id=? LIMIT 1"));
        q.addBindValue(row.value(QStringLiteral("employee_id")).toString());
        if (!q.exec() || !q.next())
            return fail(QStringLiteral("Employee branch assignment has no global employee master."));
    }
    // An allocation has two parents, a payment and a schedule entry, which one ParentLink cannot
    // express. Both must exist and carry this row's branch: with branch 3, a payment in 3 and a
    // schedule entry in 5 fail.
    if (table == QLatin1String("installment_payment_allocations")) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT p.branch_id, s.branch_id FROM installment_payments p, installment_schedule s "
                                 "WHERE p.payment_id=? AND s.schedule_id=? LIMIT 1"));
        q.addBindValue(row.value(QStringLiteral("payment_id")).toString());
        q.addBindValue(row.value(QStringLiteral("schedule_id")).toString());
        if (!q.exec() || !q.next() || q.value(0).toInt() != branch || q.value(1).toInt() != branch)
            return fail(QStringLiteral("Installment allocation parents are missing or belong to a different branch"));
    }
    if (const ParentLink* link = findLink(std::begin(kParents), std::end(kParents), table)) {
        const QString key = row.value(QLatin1String(link->key)).toString();
        // A row with an empty parent key passes without a parent; one that names a parent needs it
        // here already, so parents have to be applied before their children.
        if (!key.isEmpty()) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT branch_id FROM %1 WHERE %2=? LIMIT 1")
                          .arg(QLatin1String(link->parentTable), QLatin1String(link->parentColumn)));
            q.addBindValue(key);
            if (!q.exec() || !q.next() || q.value(0).toInt() != branch)
                return fail(QStringLiteral("%1 parent is missing or belongs to a different branch").arg(table));
        }
    }

    QSqlQuery write(db);
    if (exists) {
        QStringList sets;
        for (const QString& c : columns)
            sets << quoted(c) + QStringLiteral("=?");
        // Updates by the local id found above. Columns the row did not carry are not in the list
        // and keep their stored values.
        write.prepare(QStringLiteral("UPDATE %1 SET %2 WHERE id=?").arg(quoted(table), sets.join(QLatin1Char(','))));
    } else {
        QStringList names;
        QStringList marks;
        for (const QString& c : columns) {
            names << quoted(c);
            marks << QStringLiteral("?");
        }
        write.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                          .arg(quoted(table), names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
    }
    // Binds in the order in which `columns` made the placeholders, so both loops must walk the
    // same list. Identity and branch come from the checked values, not from what the row holds.
    for (const QString& c : columns) {
        if (c == identityColumn)
            write.addBindValue(identityValue);
        else if (owned && c == QLatin1String("branch_id"))
            write.addBindValue(branch);
        else
            write.addBindValue(row.value(c));
    }
    // The id belongs to the WHERE placeholder, which stands after the SET ones, so it has to be
    // bound last.
    if (exists)
        write.addBindValue(existingId);
    if (!write.exec())
        return fail(write.lastError().text());
    return true;
}

// ---- Run hooks ---------------------------------------------------------------------------

void addRunFinishedHook(const QString& name, RunFinishedFn fn)
{
    // Removing first keeps one hook per name. Adding a name again moves it to the end of the
    // calling order, and an empty function just removes it.
    removeRunFinishedHook(name);
    if (fn)
        hooks().append({name, std::move(fn)});
}

void removeRunFinishedHook(const QString& name)
{
    auto& list = hooks();
    // Walks backwards so that a removal does not shift entries still to be looked at.
    for (int i = list.size() - 1; i >= 0; --i) {
        if (list.at(i).first == name)
            list.removeAt(i);
    }
}

void runFinishedHooks(bool fullRepull)
{
    // Works on a copy, so a hook may add or remove hooks while it runs; such changes count from
    // the next call on. Hooks run in the order they were added.
    const auto list = hooks();
    for (const auto& hook : list)
        hook.second(fullRepull);
}

} // namespace PullFrame
