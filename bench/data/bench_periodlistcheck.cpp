// What opening a shop file costs with the top lists' kept period sums in place, and how much
// of it is their check at open. The file given is copied into a private environment (it is
// not opened itself); the copy's first open puts the sums in place and they are filled on
// the spot, then the copy is closed and opened again `repeats` times, and the sums' check
// at open is run alone as often on the open file, and so is the background run's check of a
// month against its documents. Printed: minimum, median and maximum in ms.
//
//   bench_periodlistcheck <shop.db> [repeats]

#include "benchsupport.h"
#include "data/databasemanager.h"
#include "data/reports/periodlistsums.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

void print(const char* what, std::vector<double> ms)
{
    if (ms.empty()) {
        std::printf("%-36s failed\n", what);
        return;
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-36s min %9.1f  median %9.1f  max %9.1f ms (%zu runs)\n", what, ms.front(), Bench::median(ms),
                ms.back(), ms.size());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_periodlistcheck <shop.db> [repeats]\n");
        return 2;
    }
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    Bench::quietLogging();

    TestEnvironment env;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!Bench::copyShopArgument(argv[1]))
        return 1;
    QElapsedTimer timer;
    timer.start();
    if (!Bench::openAsOwner())
        return 1;
    std::printf("first open: %.1f s\n", double(timer.elapsed()) / 1000.0);
    {
        QSqlDatabase db = dm.database();
        timer.restart();
        int months = 0;
        for (int step = PeriodListSums::fillNext(db); step > 0; step = PeriodListSums::fillNext(db))
            ++months;
        std::printf("filled %d months in %.1f s; sums kept: %s\n", months, double(timer.elapsed()) / 1000.0,
                    PeriodListSums::kept(db) ? "yes" : "no");
    }
    dm.close();

    print("open", Bench::timeRuns(repeats, [&](int) {
              dm.close();
              return dm.open();
          }));
    print("check of the kept sums alone", Bench::timeRuns(repeats, [&](int) {
              QSqlDatabase db = dm.database();
              return PeriodListSums::ensureSchema(db) && PeriodListSums::kept(db);
          }));
    print("month against its documents (run)", Bench::timeRuns(repeats, [&](int) {
              QSqlDatabase db = dm.database();
              return PeriodListSums::checkMonthAgainstDocuments(db) == 1;
          }));
    dm.close();
    return 0;
}
