// The item-wise sale's read from the kept sums on a shop file as it is: the file is opened
// read-only (as the report jobs open it) and PeriodListSums::itemWiseRead is run for the
// period given, the first 100 rows put in order as the Reports page asks, `repeats` times
// on one connection (its page cache warm after the first). Printed: the rows, and the
// thread's CPU time and the wall time, minimum and median, in ms. The file must hold the
// kept sums (a copy of a shop the program has opened and filled).
//
//   bench_itemwiseread <shop.db> [from yyyy-MM-dd] [to yyyy-MM-dd] [repeats, default 9]
//
// The period defaults to the month of the file's last sale up to that sale's day.

#include "benchsupport.h"
#include "data/reports/periodlistsums.h"

#include <QCoreApplication>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

double wallMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_itemwiseread <shop.db> [from] [to] [repeats]\n");
        return 2;
    }
    Bench::quietLogging();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("itemwise-read"));
    db.setDatabaseName(QString::fromLocal8Bit(argv[1]));
    db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
    if (!db.open()) {
        std::fprintf(stderr, "could not open %s\n", argv[1]);
        return 1;
    }
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA cache_size = -65536"));
    QString from = argc > 2 ? QString::fromLatin1(argv[2]) : QString();
    QString to = argc > 3 ? QString::fromLatin1(argv[3]) : QString();
    const int repeats = argc > 4 ? std::max(1, atoi(argv[4])) : 9;
    if (from.isEmpty() || to.isEmpty()) {
        if (!q.exec(QStringLiteral("SELECT substr(MAX(sale_date),1,10) FROM sales")) || !q.next()) {
            std::fprintf(stderr, "no sales to take a month from\n");
            return 1;
        }
        const QDate last = QDate::fromString(q.value(0).toString(), Qt::ISODate);
        from = QDate(last.year(), last.month(), 1).toString(Qt::ISODate);
        to = last.toString(Qt::ISODate);
    }
    std::vector<double> cpu, wall;
    size_t rows = 0;
    for (int r = 0; r < repeats; ++r) {
        const double c0 = threadMs();
        const double w0 = wallMs();
        const auto read = PeriodListSums::itemWiseRead(db, from, to, QString(), PeriodListSums::LineSale::Stored, 100);
        cpu.push_back(threadMs() - c0);
        wall.push_back(wallMs() - w0);
        if (!read) {
            std::fprintf(stderr, "the kept sums could not be read (not kept in this file?)\n");
            return 1;
        }
        rows = read->rows.size();
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    std::printf("item-wise sale %s..%s: %zu rows; CPU min %.1f median %.1f ms; wall min %.1f median %.1f ms (%d runs)\n",
                qPrintable(from), qPrintable(to), rows, cpu.front(), Bench::median(cpu), wall.front(),
                Bench::median(wall), repeats);
    return 0;
}
