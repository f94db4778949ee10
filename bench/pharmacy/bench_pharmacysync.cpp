// Throughput of the pharmacy replication against the loopback cloud stand-in.
//
// Device A holds `movements` (default 50,000) queued batch movements of one medicine batch
// (plus the batch record) and runs one sync cycle: the push sends them in batches of 100.
// Device B, a second database of the same business, runs one cycle that pulls them in pages
// of 200 and applies each through the stock engine (savepoint, stock row, ledger row, item
// cache). Baseline, same run: applying the same movements on B straight from memory, with
// no network and no paging; the ratio shows what the wire adds. Records per second.
//
//   bench_pharmacysync [movements]

#include "benchsupport.h"
#include "cloud/apiclient.h"
#include "auth/authmanager.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacystockengine.h"
#include "pharmacy/pharmacysync.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTextStream>

#include <memory>

namespace {

using namespace Bench;

// The account ties the two devices together: A registers it with this email and password, and B
// later logs in with the same pair to reach the same business.
const QString kEmail = QStringLiteral("bench@pharmacy.test");
const QString kPassword = QStringLiteral("password1");
// This uuid keys the batch record in the outbox, the batch_uuid of each queued movement and the
// baseline movements, so all the quantities land on one batch.
const QString kBatchUuid = QStringLiteral("bench-batch-1");

// First column of the first row as text. A failed query and an empty result both give an empty
// string, which the callers' toInt() turns into 0.
QString scalarText(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(sql, db);
    return q.next() ? q.value(0).toString() : QString();
}

// The owner signed in to the business on an opened database whose main branch carries
// `branchUuid` (empty: keep its own), with the bench medicine and its store.
bool prepareDevice(qint64 business, const QString& branchUuid, QString* uuidOut)
{
    if (!openAsOwner())
        return false;
    QSqlDatabase db = DatabaseManager::instance().database();
    const int branch = BranchContext::instance().branchId();
    // The session carries the business id as text, so the caller must have it from registration
    // before device A is prepared; device B is given the same id.
    AuthManager::instance().setSession({{QStringLiteral("id"), QStringLiteral("owner")}}, QStringLiteral("owner"),
                                       QString::number(business), QStringLiteral("php_api"), false);
    if (branch <= 0)
        return false;
    // Movement payloads name their branch by uuid, not by local id. B's main branch takes over A's
    // uuid here, since otherwise the pulled payloads would name a uuid that B's branch does not
    // carry.
    if (!branchUuid.isEmpty()
        && !exec(db, QStringLiteral("UPDATE branches SET branch_uuid='%1' WHERE id=%2").arg(branchUuid).arg(branch)))
        return false;
    // Read after the possible update, so the caller gets the uuid now in force. A needs it to
    // build its payloads; B passes nullptr because it was given the uuid.
    if (uuidOut)
        *uuidOut = scalarText(db, QStringLiteral("SELECT branch_uuid FROM branches WHERE id=%1").arg(branch));
    // The payloads refer to the warehouse by code and to the medicine by sku, so W-PH and PHSKU-1
    // here must match the texts in queueMovements(). Both devices create these rows themselves,
    // and the chain stops at the first statement that fails.
    return exec(db, QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('business_mode','Pharmacy')"))
           && exec(db, QStringLiteral("INSERT INTO warehouses (code, name, branch_id, is_main) VALUES ('W-PH','Store',%1,0)")
                           .arg(branch))
           && exec(db, QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('PH-1','Medicine','PHSKU-1')"))
           && exec(db, QStringLiteral("INSERT INTO item_branches (item_id, branch_id) SELECT id, %1 FROM items WHERE "
                                      "sku='PHSKU-1'")
                           .arg(branch))
           && exec(db, QStringLiteral("INSERT INTO medicine_details (uuid, item_id) SELECT 'md-bench', id FROM items WHERE "
                                      "sku='PHSKU-1'"));
}

// The movements as device A's engine hands them to the outbox: wire payloads, one batch
// record first.
bool queueMovements(QSqlDatabase db, int movements, const QString& branchUuid)
{
    // This is SQL text, not finished JSON: it is spliced into both inserts below and evaluated by
    // SQLite. json('[]') makes branch_prices an empty array; a bare '[]' would be stored as a
    // string.
    const QString batch = QStringLiteral(
        "json_object('uuid','%1','item_sku','PHSKU-1','batch_no','B1','mfg_date',NULL,'expiry_date','2031-12-31',"
        "'purchase_price',2.5,'mrp',4,'status','Active','notes',NULL,'branch_prices',json('[]'))")
                              .arg(kBatchUuid);
    // The second insert makes one row per number i of the series, keyed mv-1, mv-2 and so on, with
    // the key repeated as movement_uuid. Each adds 1 to the good bucket, so 50,000 movements
    // amount to 50,000 units, and each embeds the whole batch object beside its own fields.
    return exec(db, QStringLiteral("INSERT INTO pharmacy_outbox(record_type,record_key,payload) VALUES("
                                   "'medicine_batch','%1',%2)")
                        .arg(kBatchUuid, batch))
           && exec(db, series(movements) + QStringLiteral(
                           "INSERT INTO pharmacy_outbox(record_type,record_key,payload) SELECT "
                           "'medicine_batch_movement','mv-'||i,json_object('movement_uuid','mv-'||i,'batch_uuid','%1',"
                           "'branch_uuid','%2','item_sku','PHSKU-1','warehouse_code','W-PH','movement_type',"
                           "'ADJUSTMENT','bucket','good','qty_delta',1,'unit_cost',2.5,'unit_price',0,'ref_type',"
                           "'ADJUSTMENT','ref_id','','note','bench','device_id','bench-a','batch',%3) FROM n")
                                               .arg(kBatchUuid, branchUuid, batch));
}

// Converts a count and milliseconds to a rate: 50,001 records in 25,000 ms give about 2,000 per
// second. A time of zero gives 0 instead of a division by zero.
double perSecond(int records, double ms)
{
    return ms > 0 ? records / (ms / 1000.0) : 0;
}

} // namespace

int main(int argc, char** argv)
{
    quietLogging();
    QCoreApplication app(argc, argv);
    const int movements = countArgument(argc, argv, 50000, 10);
    QTextStream out(stdout);

    CloudStandin standin{QStringLiteral(ORVANE_STANDIN_PATH)};
    if (!standin.start()) {
        out << "could not start the stand-in: " << standin.errorString() << "\n";
        return 1;
    }
    // The policy is handed over by address, so this object has to outlive its use; the pointer is
    // taken back at the end of main.
    OwnerPolicy owner;
    BranchContext::setAccessPolicy(&owner);

    // ---- Device A: push ----
    auto env = std::make_unique<TestEnvironment>();
    ApiClient::instance().configure(standin.baseUrl(), 120000, QString());
    if (!ApiClient::instance().registerAccount(QStringLiteral("Owner"), kEmail, kPassword, QStringLiteral("Bench Pharmacy"),
                                               {})) {
        out << "could not register: " << ApiClient::instance().lastError() << "\n";
        return 1;
    }
    // Takes the first business of the account just registered. An empty list would give 0 through
    // the default values, not an error.
    const qint64 business = ApiClient::instance().businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    QString branchUuid;
    QString err;
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    // The order matters: prepareDevice() opens the database and fills branchUuid, which
    // queueMovements() writes into the payloads. Short-circuiting keeps a later step from running
    // after a failed one.
    if (!prepareDevice(business, QString(), &branchUuid) || !service.initialize(&err)
        || !exec(DatabaseManager::instance().database(),
                 QStringLiteral("INSERT OR REPLACE INTO settings(key,value) VALUES('ph_sync_master_push','2999-01-01')"))
        || !queueMovements(DatabaseManager::instance().database(), movements, branchUuid)) {
        out << "could not prepare device A " << err << "\n";
        return 1;
    }
    QElapsedTimer t;
    // The clock starts once the outbox is full, so building the payloads is not part of the push
    // time.
    t.start();
    const bool pushed = service.syncNow(&err);
    const double pushMs = t.nsecsElapsed() / 1e6;
    if (!pushed) {
        out << "push failed: " << err << "\n";
        return 1;
    }
    // The extra record is the batch itself, which travels along with the movements.
    out << "push of " << movements + 1 << " records in batches of 100: " << QString::number(pushMs / 1000.0, 'f', 2)
        << " s = " << qRound64(perSecond(movements + 1, pushMs)) << " records/s\n";
    // Destroys A's environment before B's is built. Without this, the assignment below would
    // construct the new one while the old still existed and only then delete the old.
    env.reset();

    // ---- Device B: pull and apply ----
    env = std::make_unique<TestEnvironment>();
    BranchContext::setAccessPolicy(&owner);
    ApiClient::instance().configure(standin.baseUrl(), 120000, QString());
    // B logs in instead of registering, and passes on A's business id and branch uuid.
    if (!ApiClient::instance().login(kEmail, kPassword) || !prepareDevice(business, branchUuid, nullptr)
        || !service.initialize(&err)) {
        out << "could not prepare device B " << ApiClient::instance().lastError() << err << "\n";
        return 1;
    }
    QSqlDatabase db = DatabaseManager::instance().database();
    t.restart();
    const bool pulled = service.syncNow(&err);
    const double pullMs = t.nsecsElapsed() / 1e6;
    // A cycle that reports success is not enough: the ledger must hold exactly the queued
    // movements, or the rate would be worked out from records that were not applied. The batch
    // record is not a ledger row, hence no + 1. The count runs after the clock is read.
    const int applied = scalarText(db, QStringLiteral("SELECT COUNT(*) FROM medicine_batch_movements")).toInt();
    if (!pulled || applied != movements) {
        out << "pull failed: " << err << " (" << applied << " applied)\n";
        return 1;
    }
    out << "pull and apply of " << movements + 1 << " records in pages of 200: "
        << QString::number(pullMs / 1000.0, 'f', 2) << " s = " << qRound64(perSecond(movements + 1, pullMs))
        << " records/s\n";

    // Baseline: the same kind of movements applied on B from memory.
    const int baseline = std::min(movements, 10000);
    // In-memory movements name the warehouse and branch by local id, so both are looked up before
    // the timer restarts.
    const int wh = scalarText(db, QStringLiteral("SELECT id FROM warehouses WHERE code='W-PH'")).toInt();
    const int branch = BranchContext::instance().branchId();
    Pharmacy::StockEngine engine(db);
    t.restart();
    // Runs after the pull, when the batch is already on B. The base- prefix keeps these uuids
    // apart from the pulled mv- ones, so none repeats a movement already in the ledger. Building
    // the map is part of the measured time.
    for (int i = 1; i <= baseline; ++i) {
        const QVariantMap m{{"movement_uuid", QStringLiteral("base-%1").arg(i)},
                            {"batch_uuid", kBatchUuid},
                            {"warehouse_id", wh},
                            {"branch_id", branch},
                            {"bucket", "good"},
                            {"qty_delta", 1},
                            {"unit_cost", 2.5},
                            {"movement_type", "ADJUSTMENT"},
                            {"ref_type", "ADJUSTMENT"}};
        if (!engine.applyRemoteMovement(m)) {
            out << "baseline failed: " << engine.lastError() << "\n";
            return 1;
        }
    }
    const double baseMs = t.nsecsElapsed() / 1e6;
    const double baseRate = perSecond(baseline, baseMs);
    // The two sides cover different amounts, 50,001 records against 10,000 by default, so rates
    // are compared and not times. A ratio below 1 means the sync cycle is slower per record than
    // applying from memory.
    const double pullRate = perSecond(movements + 1, pullMs);
    out << "baseline, " << baseline << " movements applied from memory: " << qRound64(baseRate) << " records/s\n";
    out << "ratio pull-and-apply / in-memory apply: " << QString::number(ratio(pullRate, baseRate), 'f', 2) << "\n";
    // Drops the pointer before the local policy object goes out of scope.
    BranchContext::setAccessPolicy(nullptr);
    return 0;
}
