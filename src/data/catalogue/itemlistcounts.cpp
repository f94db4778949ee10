/*
 * Keeps counts and other computed figures for the application's lists, each stamped with the
 * version its list had at the time. Triggers on the underlying tables change that version on a
 * write, so an old figure simply stops matching. A reader takes version() first, looks its key up,
 * and on a miss computes the figure and stores it under that same version. Figures live in two
 * maps in memory, and the Kept functions also save them in list_counts. ensureSchema has to run on
 * an opened database before the rest is useful. The maps have no lock, so calls must not overlap
 * between threads.
 */
#include "data/catalogue/itemlistcounts.h"
#include "data/schema/openschema.h"

#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QDebug>

namespace {

// A count and the version it was taken under. An entry with another version is treated as missing,
// so a changed list needs no clearing.
struct Kept
{
    qint64 version = 0;
    int count = 0;
};

// The same for any other value. It has its own map, so a count and a value under one key do not
// displace each other in memory.
struct KeptValue
{
    qint64 version = 0;
    QVariant value;
};

// On the heap for the same reason as the counts below, since forget() clears both maps together.
QHash<QString, KeptValue>& keptValues()
{
    static auto* values = new QHash<QString, KeptValue>;
    return *values;
}

QHash<QString, Kept>& kept()
{
    // Never destroyed: the data layer forgets the counts when it closes, which may be at
    // exit, after function-local statics are gone.
    static auto* counts = new QHash<QString, Kept>;
    return *counts;
}

// A random value, not a counter: a write rolled back restores the old value, and a later
// change must never land on a value an uncommitted count was kept under.
const char kListVersionBump[] = "UPDATE list_versions SET version=random() WHERE name='%1';";

// The version rows' names.
const char kItemListName[] = "item_list";
// Each name must also be in the insert in ensureSchema. Without a row of that name the triggers
// have nothing to update and version() finds nothing, so the list would not be kept.
const char kSalesListName[] = "sales_list";
const char kCategoryListName[] = "categories";
const char kHrHistoriesName[] = "hr_histories";
const char kPurchaseDuesName[] = "purchase_dues";
const char kInstallmentsName[] = "installments";
const char kCollectionsName[] = "collections";
const char kInvoiceSettingsName[] = "invoice_settings";

// Lists a watch of which could not be made at the last open: their version is not read, so
// nothing is kept for them.
QSet<QString>& unwatchedLists()
{
    static auto* lists = new QSet<QString>;
    return *lists;
}

// One trigger: its name, when it fires, on which table, and the list whose version it changes.
// Entries that name no list belong to the item list.
struct Watch
{
    const char* name;
    const char* event;
    const char* table;
    const char* list = kItemListName;
};

// A table can feed several lists through separate triggers: a new branch changes sales_list,
// item_list, collections and invoice_settings. The column lists after UPDATE OF spare a list from
// changes it does not show. A new qty in item_branch_stock changes collections but not item_list.
// When a kept figure starts to depend on another column or table, it has to be added here, or the
// figure goes stale.
const Watch kWatches[] = {
    {"trg_sales_list_sales_ins", "AFTER INSERT", "sales", kSalesListName},
    {"trg_sales_list_sales_del", "AFTER DELETE", "sales", kSalesListName},
    {"trg_sales_list_sales_upd", "AFTER UPDATE", "sales", kSalesListName},
    {"trg_sales_list_branches_ins", "AFTER INSERT", "branches", kSalesListName},
    {"trg_sales_list_branches_del", "AFTER DELETE", "branches", kSalesListName},
    {"trg_sales_list_branches_upd", "AFTER UPDATE", "branches", kSalesListName},
    {"trg_item_list_items_ins", "AFTER INSERT", "items"},
    {"trg_item_list_items_del", "AFTER DELETE", "items"},
    {"trg_item_list_items_upd", "AFTER UPDATE OF item_type, category_id, brand_id, unit_id, is_active, track_serial",
     "items"},
    {"trg_item_list_ib_ins", "AFTER INSERT", "item_branches"},
    {"trg_item_list_ib_del", "AFTER DELETE", "item_branches"},
    {"trg_item_list_ib_upd", "AFTER UPDATE OF item_id, branch_id", "item_branches"},
    {"trg_item_list_ibs_ins", "AFTER INSERT", "item_branch_stock"},
    {"trg_item_list_ibs_del", "AFTER DELETE", "item_branch_stock"},
    {"trg_item_list_ibs_upd", "AFTER UPDATE OF item_id, branch_id", "item_branch_stock"},
    {"trg_item_list_branches_ins", "AFTER INSERT", "branches"},
    {"trg_item_list_branches_del", "AFTER DELETE", "branches"},
    // The category list itself (names in name order), as the sale screen's category bar
    // shows it.
    {"trg_category_list_ins", "AFTER INSERT", "categories", kCategoryListName},
    {"trg_category_list_del", "AFTER DELETE", "categories", kCategoryListName},
    {"trg_category_list_upd", "AFTER UPDATE OF id, name", "categories", kCategoryListName},
    // The HR histories count the rows of the branch's employees: the rows themselves, and
    // which employees belong to the branch.
    {"trg_hr_histories_leaves_ins", "AFTER INSERT", "hr_leaves", kHrHistoriesName},
    {"trg_hr_histories_leaves_del", "AFTER DELETE", "hr_leaves", kHrHistoriesName},
    {"trg_hr_histories_leaves_upd", "AFTER UPDATE OF employee_id", "hr_leaves", kHrHistoriesName},
    {"trg_hr_histories_advances_ins", "AFTER INSERT", "hr_salary_advances", kHrHistoriesName},
    {"trg_hr_histories_advances_del", "AFTER DELETE", "hr_salary_advances", kHrHistoriesName},
    {"trg_hr_histories_advances_upd", "AFTER UPDATE OF employee_id", "hr_salary_advances", kHrHistoriesName},
    {"trg_hr_histories_assign_ins", "AFTER INSERT", "hr_employee_branches", kHrHistoriesName},
    {"trg_hr_histories_assign_del", "AFTER DELETE", "hr_employee_branches", kHrHistoriesName},
    {"trg_hr_histories_assign_upd", "AFTER UPDATE OF employee_id, branch_id, status", "hr_employee_branches",
     kHrHistoriesName},
    // What the open supplier dues read: every purchase and return, the opening balances
    // and the suppliers' names.
    {"trg_purchase_dues_purchases_ins", "AFTER INSERT", "purchases", kPurchaseDuesName},
    {"trg_purchase_dues_purchases_del", "AFTER DELETE", "purchases", kPurchaseDuesName},
    {"trg_purchase_dues_purchases_upd", "AFTER UPDATE", "purchases", kPurchaseDuesName},
    {"trg_purchase_dues_returns_ins", "AFTER INSERT", "purchase_returns", kPurchaseDuesName},
    {"trg_purchase_dues_returns_del", "AFTER DELETE", "purchase_returns", kPurchaseDuesName},
    {"trg_purchase_dues_returns_upd", "AFTER UPDATE", "purchase_returns", kPurchaseDuesName},
    {"trg_purchase_dues_openings_ins", "AFTER INSERT", "supplier_branch_balances", kPurchaseDuesName},
    {"trg_purchase_dues_openings_del", "AFTER DELETE", "supplier_branch_balances", kPurchaseDuesName},
    {"trg_purchase_dues_openings_upd", "AFTER UPDATE", "supplier_branch_balances", kPurchaseDuesName},
    {"trg_purchase_dues_suppliers_del", "AFTER DELETE", "suppliers", kPurchaseDuesName},
    {"trg_purchase_dues_suppliers_upd", "AFTER UPDATE OF name, supplier_id", "suppliers", kPurchaseDuesName},
    {"trg_installments_contracts_ins", "AFTER INSERT", "installment_contracts", kInstallmentsName},
    {"trg_installments_contracts_del", "AFTER DELETE", "installment_contracts", kInstallmentsName},
    {"trg_installments_contracts_upd", "AFTER UPDATE", "installment_contracts", kInstallmentsName},
    {"trg_installments_schedule_ins", "AFTER INSERT", "installment_schedule", kInstallmentsName},
    {"trg_installments_schedule_del", "AFTER DELETE", "installment_schedule", kInstallmentsName},
    {"trg_installments_schedule_upd", "AFTER UPDATE", "installment_schedule", kInstallmentsName},
    {"trg_installments_payments_ins", "AFTER INSERT", "installment_payments", kInstallmentsName},
    {"trg_installments_payments_del", "AFTER DELETE", "installment_payments", kInstallmentsName},
    {"trg_installments_payments_upd", "AFTER UPDATE", "installment_payments", kInstallmentsName},
    // What the Collections page shows: the products with their branch rows, stock and
    // prices, and their sizes and colours with their stock, in every branch.
    {"trg_collections_items_ins", "AFTER INSERT", "items", kCollectionsName},
    {"trg_collections_items_del", "AFTER DELETE", "items", kCollectionsName},
    {"trg_collections_items_upd", "AFTER UPDATE", "items", kCollectionsName},
    {"trg_collections_ib_ins", "AFTER INSERT", "item_branches", kCollectionsName},
    {"trg_collections_ib_del", "AFTER DELETE", "item_branches", kCollectionsName},
    {"trg_collections_ib_upd", "AFTER UPDATE OF item_id, branch_id, sale_price", "item_branches", kCollectionsName},
    {"trg_collections_ibs_ins", "AFTER INSERT", "item_branch_stock", kCollectionsName},
    {"trg_collections_ibs_del", "AFTER DELETE", "item_branch_stock", kCollectionsName},
    {"trg_collections_ibs_upd", "AFTER UPDATE OF item_id, branch_id, qty", "item_branch_stock", kCollectionsName},
    {"trg_collections_iv_ins", "AFTER INSERT", "item_variants", kCollectionsName},
    {"trg_collections_iv_del", "AFTER DELETE", "item_variants", kCollectionsName},
    {"trg_collections_iv_upd", "AFTER UPDATE", "item_variants", kCollectionsName},
    {"trg_collections_ivs_ins", "AFTER INSERT", "item_variant_stock", kCollectionsName},
    {"trg_collections_ivs_del", "AFTER DELETE", "item_variant_stock", kCollectionsName},
    {"trg_collections_ivs_upd", "AFTER UPDATE OF variant_id, warehouse_id, quantity", "item_variant_stock",
     kCollectionsName},
    {"trg_collections_branches_ins", "AFTER INSERT", "branches", kCollectionsName},
    {"trg_collections_branches_del", "AFTER DELETE", "branches", kCollectionsName},
    // What every invoice's settings snapshot reads: the shop's and the branches' settings and
    // the branch rows (name, code).
    {"trg_invoice_settings_settings_ins", "AFTER INSERT", "settings", kInvoiceSettingsName},
    {"trg_invoice_settings_settings_del", "AFTER DELETE", "settings", kInvoiceSettingsName},
    {"trg_invoice_settings_settings_upd", "AFTER UPDATE", "settings", kInvoiceSettingsName},
    {"trg_invoice_settings_bs_ins", "AFTER INSERT", "branch_settings", kInvoiceSettingsName},
    {"trg_invoice_settings_bs_del", "AFTER DELETE", "branch_settings", kInvoiceSettingsName},
    {"trg_invoice_settings_bs_upd", "AFTER UPDATE", "branch_settings", kInvoiceSettingsName},
    {"trg_invoice_settings_branches_ins", "AFTER INSERT", "branches", kInvoiceSettingsName},
    {"trg_invoice_settings_branches_del", "AFTER DELETE", "branches", kInvoiceSettingsName},
    {"trg_invoice_settings_branches_upd", "AFTER UPDATE", "branches", kInvoiceSettingsName},
};

} // namespace

namespace ItemListCounts {

// Creates the version rows, the table of saved counts and the triggers. It returns false if any
// step failed, but still attempts every trigger.
bool ensureSchema(QSqlDatabase& db)
{
    QSqlQuery q(db);
    // Existing version rows are left alone by OR IGNORE, so counts saved in an earlier session
    // still match while their list is unchanged. New rows get a random start.
    bool ok = q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS list_versions (name TEXT PRIMARY KEY, "
                                    "version INTEGER NOT NULL)"))
              && q.exec(QStringLiteral("INSERT OR IGNORE INTO list_versions (name, version) "
                                       "VALUES ('item_list', random()), ('sales_list', random()), "
                                       "('categories', random()), ('hr_histories', random()), "
                                       "('purchase_dues', random()), ('installments', random()), "
                                       "('collections', random()), ('invoice_settings', random())"))
              && q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS list_counts (key TEXT PRIMARY KEY, "
                                       "version INTEGER NOT NULL, count INTEGER NOT NULL, figure TEXT)"));
    // A watch that cannot be made (its table missing from an odd file) leaves the others;
    // its list keeps nothing.
    unwatchedLists().clear();
    // IF NOT EXISTS goes by the trigger's name. In a file that already has the trigger, a changed
    // event, column list or table in kWatches takes no effect under the same name.
    for (const Watch& w : kWatches) {
        QString error;
        if (!OpenSchema::exec(db,
                              QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1 %2 ON %3 BEGIN %4 END")
                                  .arg(QLatin1String(w.name), QLatin1String(w.event), QLatin1String(w.table),
                                       QString::fromLatin1(kListVersionBump).arg(QLatin1String(w.list))),
                              &error)) {
            qWarning() << "Item list counts:" << w.name << error;
            // One missing trigger rules out the whole list: a write to that table would leave the
            // version as it was, and old counts would pass for current ones.
            unwatchedLists().insert(QLatin1String(w.list));
            ok = false;
        }
    }
    // The keys in memory do not say which database they came from, so figures from one opened
    // earlier must go.
    forget();
    return ok;
}

namespace {

// A List value without its own branch here ends up as the item list, so a new one needs a line
// here as well as a name and triggers.
const char* listName(List list)
{
    return list == List::Sales ? kSalesListName
        : list == List::Categories        ? kCategoryListName
        : list == List::HrHistories       ? kHrHistoriesName
        : list == List::PurchaseDues      ? kPurchaseDuesName
        : list == List::Installments      ? kInstallmentsName
        : list == List::Collections       ? kCollectionsName
        : list == List::InvoiceSettings   ? kInvoiceSettingsName
                                          : kItemListName;
}

} // namespace

// Reports the outcome of the last ensureSchema. Before the first one the set is empty, so the
// answer is true.
bool watched(List list)
{
    return !unwatchedLists().contains(QLatin1String(listName(list)));
}

// Read from the database on each call, since the triggers live there and a write by another
// connection changes the version too. No value means that nothing may be kept or looked up: the
// list is unwatched, its row is missing or the read failed.
std::optional<qint64> version(QSqlDatabase& db, List list)
{
    const char* name = listName(list);
    if (unwatchedLists().contains(QLatin1String(name)))
        return std::nullopt;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT version FROM list_versions WHERE name=?"));
    q.addBindValue(QLatin1String(name));
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

// Looks in memory only. An entry of another version stays where it is until its key is stored
// again or the map is cleared.
std::optional<int> lookup(const QString& key, qint64 version)
{
    const auto it = kept().constFind(key);
    if (it == kept().cend() || it->version != version)
        return std::nullopt;
    return it->count;
}

void store(const QString& key, qint64 version, int count)
{
    // A handful of filters are in use at a time; older versions' counts are dead anyway.
    if (kept().size() >= 64)
        kept().clear();
    // The map is emptied at 64 entries before this insert, so it does not grow past 64. A cleared
    // count costs one new read.
    kept().insert(key, Kept{version, count});
}

// Memory first, then the saved row, which is copied to memory so that the next call needs no
// query. This lets the first look after a start use a count from the last session. On a miss the
// caller counts and passes the result to storeKept.
std::optional<int> lookupKept(QSqlDatabase& db, const QString& key, qint64 version)
{
    if (const std::optional<int> count = lookup(key, version))
        return count;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The version is part of the condition because a saved row can be older than the list.
    q.prepare(QStringLiteral("SELECT count FROM list_counts WHERE key=? AND version=?"));
    q.addBindValue(key);
    q.addBindValue(version);
    if (!q.exec() || !q.next())
        return std::nullopt;
    const int count = q.value(0).toInt();
    store(key, version, count);
    return count;
}

namespace {

// A kept row of the file: the older versions of the same list (named by the key's part up
// to its first '|') are dropped with it, so only the current one's stay.
void writeKept(QSqlDatabase& db, const QString& key, qint64 version, int count, const QString& figure)
{
    // A file that cannot be written (or is mid-restore) only loses the head start.
    const QString list = key.section(QLatin1Char('|'), 0, 0) + QLatin1Char('|');
    QSqlQuery q(db);
    // A key starting "item_list|" is matched on its first 10 characters. The bar is included so
    // that a list name that begins like another does not match it. A LIKE pattern would read the
    // underscore as a wildcard.
    q.prepare(QStringLiteral("DELETE FROM list_counts WHERE version<>? AND substr(key,1,?)=?"));
    q.addBindValue(version);
    q.addBindValue(list.size());
    q.addBindValue(list);
    if (!q.exec())
        return;
    // key is the primary key, so a count and a text saved under the same key replace each other
    // here, though not in memory. Each key should serve one of the two.
    q.prepare(QStringLiteral("INSERT OR REPLACE INTO list_counts (key, version, count, figure) VALUES (?, ?, ?, ?)"));
    q.addBindValue(key);
    q.addBindValue(version);
    q.addBindValue(count);
    // SQL NULL marks a row that holds a count and no text, which lookupKeptText then passes over.
    q.addBindValue(figure.isNull() ? QVariant() : QVariant(figure));
    q.exec();
}

} // namespace

// The version must be the one read before counting. Memory has the count even when the file cannot
// be written.
void storeKept(QSqlDatabase& db, const QString& key, qint64 version, int count)
{
    store(key, version, count);
    writeKept(db, key, version, count, QString());
}

// Works like lookupKept, but through the map of values. A kept text without characters is still a
// hit; only the absence of a value means a miss.
std::optional<QString> lookupKeptText(QSqlDatabase& db, const QString& key, qint64 version)
{
    if (const std::optional<QVariant> kept = lookupValue(key, version))
        return kept->toString();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // Rows written by storeKept have no figure, and without this condition they would come back as
    // a blank text.
    q.prepare(QStringLiteral("SELECT figure FROM list_counts WHERE key=? AND version=? AND figure IS NOT NULL"));
    q.addBindValue(key);
    q.addBindValue(version);
    if (!q.exec() || !q.next())
        return std::nullopt;
    const QString text = q.value(0).toString();
    storeValue(key, version, text);
    return text;
}

void storeKeptText(QSqlDatabase& db, const QString& key, qint64 version, const QString& text)
{
    storeValue(key, version, text);
    // A null text is replaced by one that is not null, as it would otherwise be saved as SQL NULL
    // and not be found again. The 0 just fills the count column, which may not be null.
    writeKept(db, key, version, 0, text.isNull() ? QStringLiteral("") : text);
}

// An invalid QVariant can be a kept value, so callers must test the optional and not the value
// inside it.
std::optional<QVariant> lookupValue(const QString& key, qint64 version)
{
    const auto it = keptValues().constFind(key);
    if (it == keptValues().cend() || it->version != version)
        return std::nullopt;
    return it->value;
}

// Kept in memory alone, so it lasts until forget() or a full map. storeKeptText adds the saved
// copy for texts.
void storeValue(const QString& key, qint64 version, const QVariant& value)
{
    if (keptValues().size() >= 64)
        keptValues().clear();
    keptValues().insert(key, KeptValue{version, value});
}

// Gives the kept value, or runs read and keeps what it returns. For a list without a version, read
// runs on every call and nothing is stored. The result is kept whatever it is, an invalid QVariant
// included, until the version changes.
QVariant keptOr(QSqlDatabase& db, List list, const QString& key, const std::function<QVariant()>& read)
{
    // Taken before read() on purpose. If a write lands in between, the value is stored under the
    // old version and merely read again next time. Taken afterwards, the version could make older
    // data look current.
    const std::optional<qint64> current = version(db, list);
    if (current) {
        if (const std::optional<QVariant> kept = lookupValue(key, *current))
            return *kept;
    }
    const QVariant value = read();
    if (current)
        storeValue(key, *current, value);
    return value;
}

// Clears memory only. Rows in list_counts stay, and lookupKept and lookupKeptText find them again
// while their version still matches.
void forget()
{
    kept().clear();
    keptValues().clear();
}

} // namespace ItemListCounts
