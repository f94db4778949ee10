// The customer due report's count and totals on a shop file: read from the open sales' kept
// day sums against the period's open sales read whole, for this month and this year. The
// file given is copied into a private environment (it is not opened itself); its first open
// on this version lists the sums to fill, and until they are filled the report reads the
// documents, so the same page is timed both ways on the same copy: the click until the
// count and totals are in, and the two reads alone. Then the fill itself is timed, the check
// at open, and what the triggers add to a payment on an open and on a settled sale.
//
//   QT_QPA_PLATFORM=offscreen bench_duetotals <shop.db> [repeats]

#include "benchreporttree.h"
#include "benchsupport.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "data/reports/openduesums.h"
#include "data/reports/periodlistfill.h"
#include "data/reports/reportreads.h"
#include "pages/reports/reportswidget.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QScopeGuard>
#include <QTreeWidget>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <tuple>
#include <vector>

namespace {

void print(const QByteArray& what, std::vector<double> ms)
{
    if (ms.empty()) {
        std::printf("%-52s failed\n", what.constData());
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-52s min %8.1f  median %8.1f  max %8.1f ms (%zu runs)\n", what.constData(), ms.front(),
                Bench::median(ms), ms.back(), ms.size());
}

// The CPU time of this thread since the clock was made.
struct CpuClock
{
    timespec start{};
    CpuClock() { clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start); }
    double ms() const
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec - start.tv_sec) * 1000.0 + double(now.tv_nsec - start.tv_nsec) / 1e6;
    }
};

// The report's count and totals read off the period's open sales, as the report reads them
// while the kept sums are not there.
QString documentsSql(const QString& filter)
{
    const QString open = QStringLiteral("(COALESCE(sales.total,0) - COALESCE(sales.paid,0) - "
                                        "COALESCE(sales.due_discount,0))");
    return QStringLiteral("SELECT COUNT(*), TOTAL(ROUND(sales.total, 2)), TOTAL(ROUND(sales.paid, 2)), "
                          "TOTAL(ROUND(%1, 2)) FROM sales CROSS JOIN (SELECT ? AS now) AS due_as_of WHERE "
                          "sales.sale_date >= ? AND sales.sale_date < ? AND %1 > 0.01 AND "
                          "(COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0)) > 0.009")
               .arg(open)
        + filter;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_duetotals <shop.db> [repeats]\n");
        return 2;
    }
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    Bench::quietLogging();

    TestEnvironment env;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!Bench::copyShopArgument(argv[1]))
        return 1;
    // The background fill stays held: the sums are filled here, on the spot, once the
    // documents' read has been timed.
    PeriodListFill::instance().holdUntilShown();
    if (!Bench::openAsOwner())
        return 1;
    const int branch = dm.currentBranchId();
    RoleManager::instance().setCurrentEmployee(QStringLiteral("owner"), QStringLiteral("admin"), branch);
    QSqlDatabase db = dm.database();
    std::printf("sums kept after the first open: %s (%lld months listed)\n", OpenDueSums::kept(db) ? "yes" : "no",
                OpenDueSums::fillLeft(db));

    auto page = std::make_unique<ReportsWidget>();
    page->resize(1280, 720);
    page->show();
    QCoreApplication::processEvents();
    QTreeWidget* tree = page->findChild<QTreeWidget*>();
    QComboBox* quick = page->findChild<QComboBox*>(QStringLiteral("reportsQuickDate"));
    QTreeWidgetItem* item = tree ? Bench::reportItem(tree, QStringLiteral("customer_due")) : nullptr;
    if (!quick || !item)
        return 1;
    const QDate today = QDate::currentDate();
    const QString filter = dm.branchFilterSql(QStringLiteral("sales"));
    const QString keptFilter = dm.branchFilterSql(QStringLiteral("d"));
    const QString end = today.addDays(1).toString(Qt::ISODate);
    const auto measure = [&](const char* how) {
        for (const auto& [quickIndex, period, first] :
             {std::tuple{4, "month", QDate(today.year(), today.month(), 1)}, std::tuple{6, "year", QDate(today.year(), 1, 1)}}) {
            quick->setCurrentIndex(quickIndex);
            tree->setCurrentItem(item);
            print(QByteArray("page until its totals are in (") + period + ", " + how + ")",
                  Bench::timeRuns(repeats, [&](int) {
                      QSignalSpy finished(page.get(), &ReportsWidget::backgroundWorkDone);
                      page->onTreeItemClicked(item, 0);
                      while (page->isBusy())
                          finished.wait(120000);
                      return true;
                  }));
            const QString from = first.toString(Qt::ISODate);
            int count = 0;
            std::vector<double> cpu;
            print(QByteArray("totals read alone (") + period + ", " + how + ")", Bench::timeRuns(repeats, [&](int) {
                      const CpuClock clock;
                      const auto timed = qScopeGuard([&] { cpu.push_back(clock.ms()); });
                      if (OpenDueSums::kept(db)) {
                          const auto kept = OpenDueSums::read(db, from, end, keptFilter, 2);
                          count = kept ? kept->count : -1;
                          return bool(kept);
                      }
                      QSqlQuery q(db);
                      if (!ReportReads::run(q, documentsSql(filter), {QStringLiteral("2026-01-01"), from, end}) || !q.next())
                          return false;
                      count = q.value(0).toInt();
                      return true;
                  }));
            print(QByteArray("  the same, thread CPU (") + period + ", " + how + ")", cpu);
            std::printf("  open sales of the %s: %d\n", period, count);
        }
    };
    if (!OpenDueSums::kept(db))
        measure("documents");
    // What the first open on this version adds: the empty table, the triggers and the list.
    print("install at the first open", Bench::timeRuns(repeats, [&](int) { return OpenDueSums::install(db); }));
    QElapsedTimer timer;
    timer.start();
    int months = 0;
    for (int step = OpenDueSums::fillNext(db); step > 0; step = OpenDueSums::fillNext(db))
        ++months;
    std::printf("filled %d months in %.1f ms; kept: %s\n", months, double(timer.nsecsElapsed()) / 1e6,
                OpenDueSums::kept(db) ? "yes" : "no");
    measure("kept sums");
    print("whether the sums are kept (each read asks)", Bench::timeRuns(repeats, [&](int) { return OpenDueSums::kept(db); }));
    print("check of the kept sums at open", Bench::timeRuns(repeats, [&](int) {
              return OpenDueSums::ensureSchema(db) && OpenDueSums::kept(db);
          }));
    // What the triggers add to a write: payments on open sales (each comes off its day and
    // back on) and on settled ones (neither fires), in one transaction rolled back, on the
    // same sales with the triggers and then without them; the least of five rounds.
    const auto pick = [&](const QString& where) {
        std::vector<qint64> rows;
        QSqlQuery ids(db);
        if (ids.exec(QStringLiteral("SELECT rowid FROM sales WHERE %1 ORDER BY random() LIMIT 2000").arg(where)))
            while (ids.next())
                rows.push_back(ids.value(0).toLongLong());
        std::sort(rows.begin(), rows.end());
        return rows;
    };
    const QString openSale = QStringLiteral("(COALESCE(total,0)-COALESCE(paid,0)-COALESCE(due_discount,0)) > 0.01");
    const std::vector<qint64> openRows = pick(openSale);
    const std::vector<qint64> settledRows = pick(QStringLiteral("NOT ") + openSale);
    const auto payments = [&](const char* which, const std::vector<qint64>& rows) {
        QSqlQuery pay(db);
        pay.prepare(QStringLiteral("UPDATE sales SET paid = paid + 0 WHERE rowid = ?"));
        double least = 0;
        for (int round = 0; round < 5; ++round) {
            Bench::exec(db, QStringLiteral("BEGIN"));
            const CpuClock clock;
            for (qint64 id : rows) {
                pay.bindValue(0, id);
                pay.exec();
            }
            const double ms = clock.ms();
            Bench::exec(db, QStringLiteral("ROLLBACK"));
            least = round == 0 ? ms : std::min(least, ms);
        }
        std::printf("%-52s %8.2f us a payment, thread CPU (%zu sales)\n", which,
                    rows.empty() ? 0.0 : least * 1000.0 / double(rows.size()), rows.size());
    };
    payments("payment on an open sale, with the triggers", openRows);
    payments("payment on a settled sale, with the triggers", settledRows);
    for (const char* t : {"trg_ods_sales_insert", "trg_ods_sales_delete", "trg_ods_sales_update"})
        Bench::exec(db, QStringLiteral("DROP TRIGGER %1").arg(QLatin1String(t)));
    payments("payment on an open sale, without them", openRows);
    payments("payment on a settled sale, without them", settledRows);
    // And with them again, so the order the rounds ran in shows.
    if (OpenDueSums::install(db)) {
        payments("payment on an open sale, with the triggers again", openRows);
        payments("payment on a settled sale, with the triggers again", settledRows);
    }
    page.reset();
    dm.close();
    return 0;
}
