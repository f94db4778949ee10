// Cost of the sales list's search on a large shop: the count and the first page for a
// search text, as the list runs them after a pause in typing, on a database with a given
// number of sales (default 1,000,000) of 20,000 customers. Reported per text: the median
// through the text index and, as the same-run baseline, the plain LIKE scan over the three
// columns, with their ratio. Texts under three characters have no trigram and scan.
// Run by hand: ./bench_salesearch [sales] [repeats]

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QSqlQuery>

#include <cstdio>
#include <memory>

namespace {

using namespace Bench;

constexpr int kCustomers = 20000;

bool fill(QSqlDatabase db, int branch, int sales)
{
    bool ok = exec(db, QStringLiteral("BEGIN"));
    ok = ok && fillCustomers(db, kCustomers);
    ok = ok && exec(db, series(sales) + QStringLiteral(
        "INSERT INTO sales (sale_id, customer_id, customer_name, customer_phone, total, paid, branch_id, sale_date) "
        "SELECT 'D-INV-' || printf('%07d', i), 'C' || (i % %1), 'Customer ' || (i % %1), "
        "'017' || printf('%08d', (i % %1) * 7919 % 100000000), 100, 100, %2, "
        "datetime('2024-01-01', '+' || (i / 1400) || ' hours') FROM n").arg(kCustomers).arg(branch));
    ok = ok && exec(db, QStringLiteral("COMMIT"));
    return ok;
}

int scanCount(QSqlDatabase db, int branch, const QString& text)
{
    const QString p = QLatin1Char('%') + text + QLatin1Char('%');
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT COUNT(*) FROM sales WHERE branch_id=? AND (sale_id LIKE ? ESCAPE '\\' OR "
                             "customer_name LIKE ? ESCAPE '\\' OR customer_phone LIKE ? ESCAPE '\\')"));
    q.addBindValue(branch);
    q.addBindValue(p);
    q.addBindValue(p);
    q.addBindValue(p);
    return q.exec() && q.next() ? q.value(0).toInt() : -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    quietLogging();
    const int sales = countArgument(argc, argv, 1000000, 100);
    const int repeats = repeatsArgument(argc, argv, 5);
    auto env = std::make_unique<TestEnvironment>();
    if (!openAsOwner())
        return 1;
    DatabaseManager& dm = DatabaseManager::instance();
    QSqlDatabase db = dm.database();
    const int branch = dm.currentBranchId();
    std::printf("filling %d sales of %d customers...\n", sales, kCustomers);
    std::fflush(stdout);
    if (!fill(db, branch, sales))
        return 1;

    std::printf("%-22s %8s %12s %12s %8s\n", "search", "matches", "index ms", "scan ms", "ratio");
    for (const char* t : {"Customer 12345", "D-INV-0999", "01700079", "ustomer 1999", "zzz", "12"}) {
        const QString text = QString::fromUtf8(t);
        int matches = -1;
        const double indexed = timeMedian(repeats, [&] {
            matches = dm.countSales(text);
            dm.getAllSales(text, 25, 0, QStringLiteral("id"), false);
        });
        int scanned = -1;
        const double scan = timeMedian(repeats, [&] { scanned = scanCount(db, branch, text); });
        std::printf("%-22s %8d %12.2f %12.2f %8.3f%s\n", t, matches, indexed, scan, ratio(indexed, scan),
                    matches == scanned ? "" : "  MISMATCH");
    }
    const double page = timeMedian(repeats, [&] {
        dm.countSales(QString());
        dm.getAllSales(QString(), 25, 0, QStringLiteral("id"), false);
    });
    std::printf("unsearched count + first page: %.2f ms\n", page);
    return 0;
}
