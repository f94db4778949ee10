/*
 * Turns the chosen module keys into fresh rows of the sync_outbox table and tells the caller how
 * many local rows each module holds. queueCloudRepair checks the database, the sync tables and the
 * business id before it touches a row, then takes the modules one after another: finished rows go
 * first, then a seeder or a module adapter queues the local ones. One business id is used for the
 * deletes, the seeder, the adapters that take one and the markers, so they must all see the same
 * value. The outbox position is read before the first module and again after the last, because the
 * rows between the two are reported to OwnRecords as requeued.
 */
#include "sync/syncmanager.h"

#include "cloud/firebaseclient.h"
#include "data/databasemanager.h"
#include "data/settings/sessioninfo.h"
#include "data/sync/ownrecords.h"
#include "sync/branchsync.h"
#include "data/stock/warehouserecords.h"
#include "sync/extrassync.h"
#include "sync/mfgsync.h"
#include "sync/restaurantsync.h"
#include "sync/syncmarkers.h"
#include "sync/syncpassstate.h"
#include "sync/syncseeding.h"

#include <QDebug>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

// Cloud Repair: for each chosen module, the finished outbox rows of its record types are
// deleted and every local row of the module is queued again as an upsert, so that the
// next push sends this device's version. It never pushes or pulls itself.

namespace {

// Gives 0 for a query that fails as well as for an empty table, so a caller can't tell the two
// apart.
int countRows(const QString& sql)
{
    QSqlQuery q(DatabaseManager::instance().database());
    return q.exec(sql) && q.next() ? q.value(0).toInt() : 0;
}

// Sums the rows of several tables. The names are pasted into the SQL text, not bound, so they must
// be fixed names from the code and not user input.
int countTables(std::initializer_list<const char*> tables)
{
    int n = 0;
    for (const char* t : tables) {
        // A table this database lacks adds nothing, and no failing query is run for it.
        if (DatabaseManager::instance().tableExists(QLatin1String(t)))
            n += countRows(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(t)));
    }
    return n;
}

// Builds the placeholders of an IN list: marks(3) gives "?,?,?". Both callers return early on an
// empty list, so no IN clause is built without a placeholder.
QString marks(qsizetype n)
{
    QStringList l;
    for (qsizetype i = 0; i < n; ++i)
        l << QStringLiteral("?");
    return l.join(QLatin1Char(','));
}

// Deletes the finished rows of the given types for one business and returns how many went. Rows in
// 'pending' or 'failed' are left alone, since they still wait to be uploaded.
int reopenOutbox(const QStringList& types, const QString& businessId)
{
    if (types.isEmpty())
        return 0;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("DELETE FROM sync_outbox WHERE business_id=? AND status IN ('synced','dead','conflict') "
                             "AND record_type IN (%1)")
                  .arg(marks(types.size())));
    // Positional binding: the business id fills the first placeholder and the types fill the IN
    // list after it, so this order must follow the SQL text.
    q.addBindValue(businessId);
    for (const QString& t : types)
        q.addBindValue(t);
    if (!q.exec()) {
        // A failed delete is logged and counts as 0 rows; the repair goes on to queue the module
        // all the same.
        qWarning() << "[REPAIR] could not re-open outbox:" << q.lastError().text();
        return 0;
    }
    return q.numRowsAffected();
}

// Counts the rows still to be uploaded for these types, including any that waited before the
// repair began. The result is used for the closing log line.
int pendingForTypes(const QStringList& types, const QString& businessId)
{
    if (types.isEmpty())
        return 0;
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE business_id=? AND status IN ('pending','failed') "
                             "AND record_type IN (%1)")
                  .arg(marks(types.size())));
    q.addBindValue(businessId);
    for (const QString& t : types)
        q.addBindValue(t);
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

// The business id comes from the session when it uses the business API, and from the Firebase
// client otherwise. Outbox rows are filtered by this id, so reading it from the wrong source would
// miss them.
QString activeBusiness()
{
    const SessionInfo& session = SessionInfo::current();
    return session.usesBusinessApi() ? session.businessId : FirebaseClient::instance().currentBusinessId();
}

} // namespace

// Lists the modules with their local row counts. The keys are the strings queueCloudRepair tests
// for, so a key changed here must be changed there too. The counts cover whole tables, without a
// filter on the business.
QList<SyncManager::CloudRepairModule> SyncManager::cloudRepairModules() const
{
    auto module = [](const char* key, const char* label, int count) {
        return CloudRepairModule{QLatin1String(key), QLatin1String(label), count};
    };
    QList<CloudRepairModule> list = {
        module("suppliers", "Suppliers (opening balance / due)", countTables({"suppliers"})),
        module("products", "Products / Items", countTables({"items"})),
        module("masters", "Categories, Brands, Units, Warranties", countTables({"categories", "brands", "units", "warranties"})),
        module("customers", "Customers", countTables({"customers"})),
        module("stock_movements", "Stock movements",
               DatabaseManager::instance().tableExists(QStringLiteral("stock_movements"))
                   ? countRows(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE COALESCE(item_id,0)>0"))
                   : 0),
        module("sales", "Sales + sale returns", countTables({"sales", "sale_returns"})),
        module("purchases", "Purchases + purchase returns", countTables({"purchases", "purchase_returns"})),
        module("orders", "Quotations, Sale orders, Purchase orders", countTables({"quotations", "sale_orders", "purchase_orders"})),
        module("accounts", "Accounts + transactions", countTables({"accounts", "account_transactions"})),
        module("stock_adjustments", "Stock adjustments", countTables({"stock_adjustments"})),
        module("jobs", "Jobs, Devices, Technicians", countTables({"jobsheets", "devices", "technicians"})),
        module("hr", "HR (employees, attendance, payroll ...)",
               countTables({"hr_employees", "hr_attendance", "hr_payroll", "hr_salary_components", "hr_salary_advances",
                            "hr_payroll_items", "hr_salary_history", "hr_holidays", "hr_leaves"})),
        module("installments", "Installments",
               countTables({"installment_contracts", "installment_schedule", "installment_payments",
                            "installment_payment_allocations", "installment_agreements"})),
        module("expenses", "Expenses", countTables({"expenses"})),
        module("loans", "Loans (installments, payments)", countTables({"loans", "loan_installments", "loan_payments"})),
        module("fixed_assets", "Fixed assets (assets, additional costs)", countTables({"assets", "asset_additional_costs"})),
        module("manufacturing", "Manufacturing (raw materials, recipes, production, ledger)",
               countTables({"mfg_raw_materials", "mfg_purchases", "mfg_recipes", "mfg_productions"})),
        module("partner_dues", "Customer / Supplier due payments", countTables({"partner_due_payments"})),
        module("rma_warranty", "RMA + warranty registrations", countTables({"rma_records", "warranty_registrations"})),
        module("stock_transfers", "Stock transfers + product/branch assignments", countTables({"stock_transfers"})),
        module("restaurant", "Restaurant (floors, tables, menu, orders)",
               countTables({"rst_floors", "rst_tables", "rst_menu_recipe", "rst_reservations", "rst_orders"})),
    };
    // The first four entries must stay suppliers, products, masters and customers, since the
    // catalog total is taken by position. With 3, 40, 12 and 25 rows it is 80.
    int catalog = 0;
    for (int i = 0; i < 4; ++i)
        catalog += list.at(i).localCount;
    // Starts from the catalog total and adds the entries from index 4 on: a catalog of 80 and 200
    // rows elsewhere give 280. The two summary entries are appended after both sums, so they are
    // not counted themselves.
    int everything = catalog;
    for (int i = 4; i < list.size(); ++i)
        everything += list.at(i).localCount;
    list << module("full_catalog", "Full catalog (suppliers + products + masters + customers)", catalog)
         << module("everything", "EVERYTHING (all modules above)", everything);
    return list;
}

// Counts the waiting rows of every record type for the active business. Failed rows are included;
// a query that can't run gives 0.
int SyncManager::pendingUploadCount() const
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE business_id=? AND status IN ('pending','failed')"));
    q.addBindValue(activeBusiness().isNull() ? QStringLiteral("") : activeBusiness());
    return q.exec() && q.next() ? q.value(0).toInt() : 0;
}

// Returns the number of records queued, or -1 with a message in error, which may be null. Keys
// that match no module are ignored, so a result of 0 is not a failure.
int SyncManager::queueCloudRepair(const QStringList& moduleKeys, QString* error)
{
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return -1;
    };
    DatabaseManager& dbm = DatabaseManager::instance();
    if (!dbm.isOpen() && !dbm.open())
        return fail(QStringLiteral("Local database is not open."));
    // The outbox is read and deleted from below, so its tables must be ready first.
    if (!initialize())
        return fail(QStringLiteral("Local sync tables could not be initialized."));
    const bool php = SessionInfo::current().usesBusinessApi();
    const QString bizId = activeBusiness();
    // An empty id or one of the two default names is refused before anything is deleted or queued,
    // so no outbox row is written under an id that stands for no signed-in business.
    if (bizId.isEmpty() || bizId == QLatin1String("default") || bizId == QLatin1String("default_business"))
        return fail(QStringLiteral("No active business. Sign in to the cloud first."));
    // As a set, a key passed twice still runs its module once.
    const QSet<QString> keys(moduleKeys.begin(), moduleKeys.end());
    if (keys.isEmpty())
        return fail(QStringLiteral("Select at least one module."));

    // A module runs when its own key is chosen or when "everything" is.
    const auto on = [&keys](const char* key) {
        return keys.contains(QStringLiteral("everything")) || keys.contains(QLatin1String(key));
    };
    // The four catalog modules also answer to "full_catalog"; the others don't, so that key alone
    // leaves sales or accounts untouched.
    const auto catalogOn = [&](const char* key) { return on(key) || keys.contains(QStringLiteral("full_catalog")); };

    // The repair path of the document store: its next Sync Now reads every deletion
    // tombstone again and uploads the whole business, as its first one did.
    if (!php)
        SyncPassState::reset(dbm.database(), bizId);

    // Every row of a module is queued again, another device's too: the rows so queued make no
    // record this device's own.
    const qint64 rowsBefore = OwnRecords::lastOutboxRow(dbm.database());
    int queued = 0;
    QStringList touchedTypes;
    // Each module block calls this before it queues. Types are matched as exact text, which is why
    // the lists below name both spellings where there are two: 'category' would not match a row
    // stored as 'categories'. The types are also kept for the closing log.
    const auto reopen = [&](const QStringList& types) {
        reopenOutbox(types, bizId);
        touchedTypes << types;
    };
    SyncSeeder seeder(bizId);
    // The seeder keeps one count across calls, so it is reset before each piece of work. If
    // masters queue 12 and customers 25, the total grows by 12 and then 25; without the reset the
    // second reading would be 37 and masters would be counted twice.
    const auto counted = [&](const std::function<void()>& work) {
        seeder.resetCount();
        work();
        queued += seeder.queued();
    };
    // Set by any of the four catalog modules, and read at the end to decide on their shared
    // marker.
    bool catalogRan = false;

    if (catalogOn("masters")) {
        reopen({QStringLiteral("category"), QStringLiteral("categories"), QStringLiteral("brand"), QStringLiteral("brands"),
                QStringLiteral("unit"), QStringLiteral("units"), QStringLiteral("warranty"), QStringLiteral("warranties")});
        counted([&] { seeder.queueMasters(); });
        catalogRan = true;
    }
    if (catalogOn("customers")) {
        reopen({QStringLiteral("customer"), QStringLiteral("customers")});
        counted([&] { seeder.queueCustomers(); });
        catalogRan = true;
    }
    if (catalogOn("suppliers")) {
        reopen({QStringLiteral("supplier"), QStringLiteral("suppliers")});
        counted([&] { seeder.queueSuppliers(); });
        catalogRan = true;
    }
    if (catalogOn("products")) {
        reopen({QStringLiteral("product"), QStringLiteral("products"), QStringLiteral("item"), QStringLiteral("items")});
        // This call returns its own count, so it is added directly and not through counted.
        queued += seeder.queueItems();
        catalogRan = true;
    }
    if (on("stock_movements")) {
        reopen({QStringLiteral("stock_movement"), QStringLiteral("stock_movements")});
        // The ids are read to the end before the first movement is queued, so the table is not
        // being walked while the queueing writes to the same database.
        QList<int> ids;
        QSqlQuery q(dbm.database());
        // Movements with a null or zero item_id are skipped, as in the count shown for this
        // module.
        if (q.exec(QStringLiteral("SELECT id FROM stock_movements WHERE COALESCE(item_id,0)>0 ORDER BY id"))) {
            while (q.next())
                ids << q.value(0).toInt();
        }
        for (int id : ids) {
            dbm.queueStockMovementForSync(id);
            // Counts the calls made; the total does not reflect what each call did.
            ++queued;
        }
    }
    if (on("sales")) {
        reopen({QStringLiteral("sale"), QStringLiteral("sales"), QStringLiteral("sale_return"), QStringLiteral("sale_returns")});
        counted([&] {
            seeder.queueDocuments(QStringLiteral("sale"));
            seeder.queueDocuments(QStringLiteral("sale_returns"));
        });
    }
    if (on("purchases")) {
        reopen({QStringLiteral("purchase"), QStringLiteral("purchases"), QStringLiteral("purchase_return"),
                QStringLiteral("purchase_returns")});
        counted([&] {
            seeder.queueDocuments(QStringLiteral("purchase"));
            seeder.queueDocuments(QStringLiteral("purchase_returns"));
        });
    }
    if (on("orders")) {
        reopen({QStringLiteral("quotation"), QStringLiteral("quotations"), QStringLiteral("sale_order"),
                QStringLiteral("sale_orders"), QStringLiteral("purchase_order"), QStringLiteral("purchase_orders")});
        counted([&] {
            for (const char* t : {"quotation", "sale_order", "purchase_order"})
                seeder.queueDocuments(QLatin1String(t));
        });
    }
    if (on("accounts")) {
        reopen({QStringLiteral("account"), QStringLiteral("accounts"), QStringLiteral("account_transaction"),
                QStringLiteral("account_transactions")});
        // The ledger call reports success or failure instead of a count. On failure the modules
        // before it stay queued, so their rows are still noted as requeued before -1 is returned.
        if (!seeder.queueAccountLedger()) {
            OwnRecords::noteRequeued(dbm.database(), rowsBefore, OwnRecords::lastOutboxRow(dbm.database()));
            return fail(QStringLiteral("Could not queue local account records."));
        }
        // With no count from the seeder, the table sizes stand in: 5 accounts and 120 transactions
        // add 125.
        queued += countRows(QStringLiteral("SELECT COUNT(*) FROM accounts"))
                  + countRows(QStringLiteral("SELECT COUNT(*) FROM account_transactions"));
    }
    if (on("stock_adjustments")) {
        reopen({QStringLiteral("stock_adjustment"), QStringLiteral("stock_adjustments")});
        counted([&] { seeder.queueStockAdjustments(); });
    }
    if (on("jobs")) {
        reopen({QStringLiteral("job"), QStringLiteral("jobsheets"), QStringLiteral("device"), QStringLiteral("devices"),
                QStringLiteral("technician"), QStringLiteral("technicians")});
        counted([&] {
            seeder.queueJobs();
            seeder.queueDevices();
            seeder.queueTechnicians();
        });
    }
    if (on("hr")) {
        // The table names serve as record types here, so one list drives both the delete and the
        // queueing.
        reopen(SyncSeeder::hrTables());
        counted([&] {
            for (const QString& t : SyncSeeder::hrTables())
                seeder.queueHrTable(t);
        });
    }
    if (on("installments")) {
        reopen(SyncSeeder::installmentTables());
        counted([&] {
            for (const QString& t : SyncSeeder::installmentTables())
                seeder.queueInstallmentTable(t, false);
        });
    }
    if (on("expenses")) {
        reopen({QStringLiteral("expense"), QStringLiteral("expenses")});
        counted([&] { seeder.queueExpenses(); });
    }
    if (on("fixed_assets")) {
        reopen({QStringLiteral("asset"), QStringLiteral("assets"), QStringLiteral("asset_additional_costs")});
        counted([&] { seeder.queueAssets(); });
        // The assets were counted through the seeder; the additional costs come from the adapter,
        // whose own return value is added.
        queued += ExtrasSync::requeueAll(bizId, {QStringLiteral("asset_additional_costs")});
    }
    if (on("rma_warranty")) {
        reopen({QStringLiteral("rma_record"), QStringLiteral("rma_records"), QStringLiteral("warranty_registrations"),
                QStringLiteral("rma_extras")});
        counted([&] { seeder.queueRmaRecords(); });
        queued += ExtrasSync::requeueAll(bizId, {QStringLiteral("warranty_registrations"), QStringLiteral("rma_extras")});
    }
    // Loans, partner dues, warranty registrations and asset costs are sent again by their
    // module adapter, as is manufacturing.
    if (on("loans")) {
        reopen({QStringLiteral("loans")});
        queued += ExtrasSync::requeueAll(bizId, {QStringLiteral("loans"), QStringLiteral("loan_payments")});
    }
    if (on("partner_dues")) {
        reopen({QStringLiteral("partner_due_payments"), QStringLiteral("due_settlements")});
        queued += ExtrasSync::requeueAll(bizId, {QStringLiteral("partner_due_payments"), QStringLiteral("due_settlements")});
    }
    if (on("manufacturing")) {
        reopen({QStringLiteral("mfg_raw_materials"), QStringLiteral("mfg_recipes"), QStringLiteral("mfg_purchases"),
                QStringLiteral("mfg_productions"), QStringLiteral("mfg_ledger")});
        queued += MfgSync::requeueAll(bizId);
    }
    if (on("stock_transfers")) {
        reopen({QStringLiteral("stock_transfers"), QStringLiteral("item_branches")});
        queued += BranchSync::requeueAll(bizId);
        // The branch in use's bins go with them.
        queued += WarehouseRecords::queueUnsent(DatabaseManager::instance(), true);
    }
    if (on("restaurant")) {
        reopen({QStringLiteral("rst_floors"), QStringLiteral("rst_tables"), QStringLiteral("rst_menu_recipe"),
                QStringLiteral("rst_reservations"), QStringLiteral("rst_orders")});
        QString restaurantError;
        // A negative result means failure and must not reach the sum, where -1 would take one off
        // the total. It is logged, and the rest of the repair still counts as done.
        const int restaurant = RestaurantSync::requeueAll(&restaurantError);
        if (restaurant < 0)
            qWarning() << "[REPAIR] restaurant records not queued:" << restaurantError;
        else
            queued += restaurant;
    }

    // Markers are set for the business API alone, and after all queueing: the early return of a
    // failed account ledger leaves none of them set.
    if (php) {
        if (catalogRan)
            SyncMarkers::set(SyncMarkers::kCatalogRepair, bizId);
        if (on("accounts"))
            SyncMarkers::set(SyncMarkers::kAccountRepair, bizId);
        if (on("installments"))
            SyncMarkers::set(SyncMarkers::kInstallmentRepair, bizId);
        // Sales, purchases and orders share one marker, so any of the three sets it.
        if (on("sales") || on("purchases") || on("orders"))
            SyncMarkers::set(SyncMarkers::kOrderLinesRepair, bizId);
    }
    // Must follow the last queueing call, or rows added later would fall outside the range that is
    // noted.
    OwnRecords::noteRequeued(dbm.database(), rowsBefore, OwnRecords::lastOutboxRow(dbm.database()));
    // The two numbers can differ: queued adds up what the modules reported, while the pending
    // count reads the outbox, with rows that were already waiting.
    qInfo() << "[REPAIR] queued" << queued << "record(s); pending now" << pendingForTypes(touchedTypes, bizId)
            << "for business" << bizId;
    return queued;
}
