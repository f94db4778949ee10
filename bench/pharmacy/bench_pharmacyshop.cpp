// A pharmacy on disk, for pictures of its pages at their real size: the stock benchmarks'
// medicines (ten batches each, so 50,000 medicines hold 500,000 batches) and, for the
// counter, the returns and the purchase page, one medicine held in two batches (one expiring
// within the month), a customer, a supplier, a till and a few sales of it through the
// pharmacy. The file is the program's own schema, filled through SQL and the pharmacy
// service, opened once more and written with VACUUM INTO.
// Run by hand: ./bench_pharmacyshop <out.db> [medicines, 0 for a new pharmacy]; then
// ORVANE_SCREENSHOT_DB=<out.db> ORVANE_SCREENSHOT_SIZE=1280x720 ORVANE_SCREENSHOT_PAGE=<n> bash scripts/screenshot

#include "stockbenchfill.h"

#include "data/databasemanager.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacysettings.h"
#include "pharmacy/pharmacystockengine.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <cstdio>

using namespace Bench;

namespace {

QString inDays(int days)
{
    return QDate::currentDate().addDays(days).toString(Qt::ISODate);
}

// The counter's medicine: two batches of 100, the first expiring in 25 days; its item id.
int stockCounterMedicine(QSqlDatabase db, int branch, int store)
{
    DatabaseManager& dm = DatabaseManager::instance();
    QString err;
    const int id = dm.addItem({{QStringLiteral("name"), QStringLiteral("Napa Extend 665 mg Tablet")},
                               {QStringLiteral("sku"), QStringLiteral("NAPA-665")},
                               {QStringLiteral("item_type"), QStringLiteral("Medicine")},
                               {QStringLiteral("purchase_price"), 1.2},
                               {QStringLiteral("sale_price"), 1.6},
                               {QStringLiteral("min_stock"), 50},
                               {QStringLiteral("is_active"), 1},
                               {QStringLiteral("opening_qty"), 200},
                               {QStringLiteral("opening_cost"), 1.2}},
                              {}, &err);
    if (id <= 0) {
        std::fprintf(stderr, "medicine: %s\n", qPrintable(err));
        return 0;
    }
    if (!exec(db, QStringLiteral("INSERT INTO medicine_generics (uuid, name) VALUES ('bench-gen-para', 'Paracetamol')"))
        || !exec(db, QStringLiteral("INSERT INTO medicine_details (uuid, item_id, generic_id, brand_name, strength, mrp) "
                                    "VALUES ('bench-napa', %1, (SELECT id FROM medicine_generics WHERE "
                                    "uuid='bench-gen-para'), 'Napa Extend', '665 mg', 1.8)")
                         .arg(id)))
        return 0;
    const std::unique_ptr<Pharmacy::StockEngine> engine = Pharmacy::PharmacyService::instance().makeEngine(false);
    if (!engine->openingStock(id, store, 100, 1.2, 1.8, QStringLiteral("NAP-A"), inDays(25))
        || !engine->openingStock(id, store, 100, 1.2, 1.8, QStringLiteral("NAP-B"), inDays(400))) {
        std::fprintf(stderr, "batches: %s\n", qPrintable(engine->lastError()));
        return 0;
    }
    Q_UNUSED(branch);
    return id;
}

bool fillCounter(QSqlDatabase db, int branch, int store)
{
    Pharmacy::Config config = Pharmacy::loadConfig(db);
    config.pharmacyName = QStringLiteral("Shifa Pharmacy");
    config.drugLicenseNo = QStringLiteral("DL-2026-0147");
    config.address = QStringLiteral("House 12, Road 5, Dhanmondi, Dhaka");
    QString err;
    if (!Pharmacy::saveConfig(db, config, &err)) {
        std::fprintf(stderr, "settings: %s\n", qPrintable(err));
        return false;
    }
    const int napa = stockCounterMedicine(db, branch, store);
    if (napa <= 0)
        return false;
    if (!exec(db, QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-KARIM', 'Karim Uddin', "
                                 "'01711000001')"))
        || !exec(db, QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES ('S-SQUARE', 'Square "
                                    "Pharmaceuticals Ltd', '01711000099')"))
        || !exec(db, QStringLiteral("INSERT INTO accounts (name, account_type, branch_id) VALUES ('Cash Till', 'Cash', %1)")
                         .arg(branch)))
        return false;
    // Three sales of the counter's medicine, all out of the first batch: both keep stock, so
    // a line of 120 at the counter spans them.
    for (double qty : {10.0, 15.0, 20.0}) {
        Pharmacy::SaleIn in;
        in.customerId = QStringLiteral("C-KARIM");
        in.customerName = QStringLiteral("Karim Uddin");
        in.paymentMethod = QStringLiteral("Due");
        in.lines << Pharmacy::SaleLineIn{napa, qty, 1.6, {}, {}};
        if (Pharmacy::PharmacyService::instance().sale(in, &err).isEmpty()) {
            std::fprintf(stderr, "sale: %s\n", qPrintable(err));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_pharmacyshop <out.db> [medicines]\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const int medicines = argc > 2 ? std::max(0, QByteArray(argv[2]).toInt()) : 50000;
    quietLogging();
    TestEnvironment env;
    int branch = 0;
    int store = 0;
    if (!openStockBenchPharmacy(&branch, &store))
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    QElapsedTimer t;
    t.start();
    if (medicines > 0 && !fillStockMedicines(dm.database(), branch, store, 1, medicines))
        return 1;
    if (!fillCounter(dm.database(), branch, store))
        return 1;
    // Opened again as the program opens it: the kept sums and the search indexes are made.
    dm.close();
    if (!openAsOwner())
        return 1;
    QSqlQuery copy(dm.database());
    copy.prepare(QStringLiteral("VACUUM INTO ?"));
    copy.addBindValue(out);
    if (!copy.exec()) {
        std::fprintf(stderr, "could not write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("pharmacy of %d medicines (%d batches) written to %s in %.1f s\n", medicines + 1,
                medicines * kStockBenchBatches + 2, qPrintable(out), msSince(t) / 1000.0);
    return 0;
}
