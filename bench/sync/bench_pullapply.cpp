// Cost of applying pulled records in a large shop.
//
// Fills a file with `transactions` account postings (every one with its sync id but a few
// thousand saved before they had one), 50,000 products and 20,000 customers, then applies
// pulled records one at a time as the business-API pull does: new postings, postings
// pulled again, new sales and sales pulled again. Each cost per record is set against a
// bare indexed look-up of a posting by its sync id; the figures should not move when the
// book grows from 10,000 to 1,000,000 postings.
//
//   bench_pullapply [transactions]

#include "benchsupport.h"
#include "support/testenvironment.h"
#include "sync/pullapply_documents.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

namespace {

// Shared by the pulls and the bare look-ups: it is both the loop length and the divisor, so the
// printed figures stay comparable per record. Raising it also widens the range of ids, SKUs and
// customers derived from n below.
const int kRecords = 200;

// The same n gives the same record, so a second run over 0..199 pulls ids the first run already
// applied. The atx_new_ prefix keeps these ids apart from the filled ones, which are atx_ and a
// number.
QVariantMap posting(int n)
{
    // acc_cash is the sync id main gives the one account it inserts, so the two have to change
    // together.
    return {{QStringLiteral("firestore_id"), QStringLiteral("atx_new_%1").arg(n)},
            {QStringLiteral("account_firestore_id"), QStringLiteral("acc_cash")},
            {QStringLiteral("account_name"), QStringLiteral("Cash")},
            {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
            {QStringLiteral("type"), QStringLiteral("Sale")},
            {QStringLiteral("reference"), QStringLiteral("INV-NEW-%1").arg(n)},
            {QStringLiteral("debit"), 100.0 + n},
            {QStringLiteral("transaction_time"), QStringLiteral("2026-12-01 10:00:00")}};
}

// As with posting(), the sale id depends on n alone, which is what makes the second run a repeat
// of the same sales.
QVariantMap sale(int n)
{
    // The factor 211 spreads the sales over the products: n = 3 takes SKU633 and n = 199 takes
    // SKU41989, so with 200 records the remainder never wraps and no two sales share a product.
    const QVariantMap line{{QStringLiteral("sku"), QStringLiteral("SKU%1").arg(n * 211 % 50000)},
                           {QStringLiteral("item_name"), QStringLiteral("Product")},
                           {QStringLiteral("qty"), 1},
                           {QStringLiteral("unit_price"), 10},
                           {QStringLiteral("line_total"), 10}};
    // Total, paid and the single line are all 10, so each sale is paid in full. Customers are
    // spread like the products, up to C19303 for n = 199.
    return {{QStringLiteral("sale_id"), QStringLiteral("S-PULL-%1").arg(n)},
            {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
            {QStringLiteral("customer_id"), QStringLiteral("C%1").arg(n * 97 % 20000)},
            {QStringLiteral("customer_phone"), QStringLiteral("01700000000")},
            {QStringLiteral("customer_name"), QStringLiteral("Customer")},
            {QStringLiteral("sale_date"), QStringLiteral("2026-12-01 10:00:00")},
            {QStringLiteral("total"), 10},
            {QStringLiteral("paid"), 10},
            {QStringLiteral("lines"), QVariantList{line}}};
}

// Milliseconds per record of applying `make(0..kRecords-1)` one record per call.
double perRecord(const QString& type, const std::function<QVariantMap(int)>& make, bool* ok)
{
    SyncManager& sync = SyncManager::instance();
    QElapsedTimer t;
    t.start();
    // One record per call, so whatever a pull costs once per call is counted in full for each
    // record. Building the map is inside the timing too.
    for (int n = 0; n < kRecords; ++n) {
        const QList<QVariantMap> rows{make(n)};
        if (!sync.pullRemoteRecords(type, QStringLiteral("biz1"), &rows)) {
            QTextStream(stderr) << type << " " << n << ": " << sync.lastSyncError() << "\n";
            *ok = false;
            return 0;
        }
    }
    return Bench::msSince(t) / kRecords;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int transactions = Bench::countArgument(argc, argv, 1000000, 1000);
    TestEnvironment env;
    Bench::quietLogging();
    if (SyncFixture::open().mainBranch <= 0)
        return 1;
    SessionInfo::current().provider = QStringLiteral("php_api");
    SyncManager::instance().initialize();
    installPullAppliersDocuments();
    QSqlDatabase db = DatabaseManager::instance().database();
    const int main = DatabaseManager::instance().mainBranchId();

    QElapsedTimer fill;
    fill.start();
    // The order matters: the postings look up the account by its sync id, and the branch rows are
    // selected from the items. ANALYZE comes last so the planner's statistics describe the filled
    // tables. The first failure skips the rest.
    bool filled = Bench::exec(db, QStringLiteral("INSERT INTO accounts (name, account_type, firestore_id, branch_id) "
                                                 "VALUES ('Cash', 'Cash', 'acc_cash', %1)")
                                      .arg(main))
        && Bench::exec(db, Bench::series(transactions)
                               + QStringLiteral(" INSERT INTO account_transactions (account_id, transaction_time, type, "
                                                "reference, debit, credit, branch_id, firestore_id) SELECT "
                                                "(SELECT id FROM accounts WHERE firestore_id='acc_cash'), "
                                                "'2025-01-01 09:00:00', 'Sale', 'INV-' || i, i % 500, 0, %1, "
                                                "CASE WHEN i % 400 = 0 THEN NULL ELSE 'atx_' || i END FROM n")
                                     .arg(main))
        && Bench::exec(db, Bench::series(50000)
                               + QStringLiteral(" INSERT INTO items (item_code, name, sku, sale_price) SELECT "
                                                "'IC' || i, 'Product ' || i, 'SKU' || i, 10 FROM n"))
        && Bench::exec(db, Bench::series(50000)
                               + QStringLiteral(" INSERT INTO item_branches (item_id, branch_id) SELECT id, %1 FROM items")
                                     .arg(main))
        && Bench::fillCustomers(db, 20000) && Bench::exec(db, QStringLiteral("ANALYZE"));
    if (!filled)
        return 1;
    QTextStream out(stdout);
    out << "filled " << transactions << " postings, 50000 products, 20000 customers in " << Bench::msSince(fill)
        << " ms\n";

    // Prepared once outside the timing, so the floor holds binding and stepping but not parsing
    // the SQL.
    QSqlQuery lookup(db);
    lookup.prepare(QStringLiteral("SELECT id FROM account_transactions WHERE firestore_id=?"));
    const double floor = Bench::timeMedian(5, [&] {
        for (int n = 0; n < kRecords; ++n) {
            // Every 400th filled posting has no sync id, and this step misses them all: n = 199
            // asks for atx_7364, while the first clash would be n = 227 with atx_8400. A fill
            // smaller than 7364 postings would turn the later look-ups into misses.
            lookup.addBindValue(QStringLiteral("atx_%1").arg(n * 37 + 1));
            lookup.exec();
            lookup.next();
        }
    }) / kRecords;

    bool ok = true;
    // Each kind runs twice in this order: the first run has to create the records for the second
    // to find them.
    const double newPostings = perRecord(QStringLiteral("account_transactions"), posting, &ok);
    const double repulledPostings = perRecord(QStringLiteral("account_transactions"), posting, &ok);
    const double newSales = perRecord(QStringLiteral("sales"), sale, &ok);
    const double repulledSales = perRecord(QStringLiteral("sales"), sale, &ok);
    // A failed run returns 0, which would otherwise print as a very fast pull.
    if (!ok)
        return 1;
    out << "per record, ms: new posting " << newPostings << ", posting pulled again " << repulledPostings
        << ", new sale " << newSales << ", sale pulled again " << repulledSales << "\n";
    out << "indexed look-up by sync id, ms: " << floor << "\n";
    out << "ratio posting pulled again / look-up: " << Bench::ratio(repulledPostings, floor) << "\n";
    return 0;
}
