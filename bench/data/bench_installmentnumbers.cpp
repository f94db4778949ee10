// The first contract and receipt numbers drawn after a start (and in every new month):
// 20,000 contracts and 500,000 installment payments over 25 months, 20,000 of them in the
// current month. Each run closes and opens the database, so nothing is kept between runs.
// The baseline is the read of every row that the draw made before its number index.

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>

namespace {

using namespace Bench;

constexpr int kContracts = 20000;
constexpr int kPayments = 500000;
constexpr int kMonths = 25;

bool fillInstallments(const QString& path)
{
    const QString name = QStringLiteral("bench_installment_fill");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open() && exec(db, QStringLiteral("BEGIN"));
        // Month k of the series: k months before the current one, k = 0 being this month.
        const QString month = QStringLiteral("strftime('%Y%m', 'now', 'localtime', 'start of month', "
                                             "'-' || (i % %1) || ' months')")
                                  .arg(kMonths);
        ok = ok && exec(db, series(kContracts) + QStringLiteral(
            "INSERT INTO installment_contracts (contract_id, contract_no, customer_name, status) "
            "SELECT 'IC-' || i, 'D-EMI-' || %1 || '-' || printf('%04d', i / %2 + 1), 'Customer ' || i, 'Active' "
            "FROM n").arg(month).arg(kMonths));
        ok = ok && exec(db, series(kPayments) + QStringLiteral(
            "INSERT INTO installment_payments (payment_id, contract_id, receipt_no, payment_date, amount) "
            "SELECT 'IP-' || i, 'IC-' || (i % %1 + 1), 'D-EMIR-' || %2 || '-' || printf('%05d', i / %3 + 1), "
            "'2026-01-01 10:00:00', 100 FROM n").arg(kContracts).arg(month).arg(kMonths));
        ok = ok && exec(db, QStringLiteral("COMMIT"));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repeats = countArgument(argc, argv, 7, 1);
    quietLogging();

    TestEnvironment env;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.open()) {
        std::fprintf(stderr, "first open failed: %s\n", qPrintable(dm.lastError()));
        return 1;
    }
    const QString path = dm.databasePath();
    dm.close();
    if (!fillInstallments(path))
        return 1;
    // The open that makes the number indexes over the new rows, once per file.
    if (!openAsOwner())
        return 1;

    const QString ym = QDate::currentDate().toString(QStringLiteral("yyyyMM"));
    // Each run opens the file again, so the draw finds nothing kept; only the draw is timed.
    const auto firstDraw = [&](const std::function<QString()>& draw, const QString& expected) {
        std::vector<double> ms;
        for (int r = 0; r < repeats; ++r) {
            dm.close();
            if (!openAsOwner())
                return std::vector<double>();
            QElapsedTimer t;
            t.start();
            const QString number = draw();
            ms.push_back(msSince(t));
            if (number != expected) {
                std::fprintf(stderr, "drew %s, expected %s\n", qPrintable(number), qPrintable(expected));
                return std::vector<double>();
            }
        }
        return ms;
    };
    const std::vector<double> receiptMs = firstDraw(
        [&] { return dm.generateInstallmentReceiptNo(); },
        QStringLiteral("D-EMIR-%1-%2").arg(ym).arg(kPayments / kMonths + 2, 4, 10, QLatin1Char('0')));
    const std::vector<double> contractMs = firstDraw(
        [&] { return dm.generateContractNo(); },
        QStringLiteral("D-EMI-%1-%2").arg(ym).arg(kContracts / kMonths + 2, 4, 10, QLatin1Char('0')));
    if (receiptMs.empty() || contractMs.empty()) {
        std::fprintf(stderr, "a draw failed or gave an unexpected number\n");
        return 1;
    }

    const std::vector<double> scanMs = timeRuns(repeats, [&](int) {
        QSqlQuery q(dm.database());
        q.prepare(QStringLiteral("SELECT COALESCE(MAX(CAST(SUBSTR(receipt_no, ?) AS INTEGER)), 0) "
                                 "FROM installment_payments WHERE receipt_no LIKE ?"));
        const QString prefix = QStringLiteral("D-EMIR-%1-").arg(ym);
        q.addBindValue(prefix.size() + 1);
        q.addBindValue(prefix + QLatin1Char('%'));
        return q.exec() && q.next() && q.value(0).toInt() == kPayments / kMonths + 1;
    });
    dm.close();

    const double receipt = median(receiptMs);
    const double contract = median(contractMs);
    std::printf("%d contracts, %d payments over %d months; medians of %d\n", kContracts, kPayments, kMonths, repeats);
    std::printf("first receipt number after a start: %.2f ms\n", receipt);
    std::printf("first contract number after a start: %.2f ms\n", contract);
    std::printf("baseline, read of every payment for the receipt prefix: %.2f ms\n", median(scanMs));
    std::printf("ratio baseline / receipt draw: %.1f\n", ratio(median(scanMs), receipt));
    return 0;
}
