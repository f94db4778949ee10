// The balance sheet's read on a shop file as it is: the file is opened read-only (as the
// report jobs open it) and BalanceSheetReads::read is run for the whole shop (no branch
// condition), `repeats` times on one connection (its page cache warm after the first), and
// so are the sheet of a day a month back and its two largest parts on their own: the retained earnings (the profit of every
// day to today) and the stock value. Printed: the thread's CPU time and the wall time of
// each, minimum and median, in ms, and the sheet's totals, to hold two builds' figures
// against each other.
//
//   bench_balancesheetread <shop.db> [repeats, default 9]

#include "benchsupport.h"
#include "data/reports/balancesheetreads.h"
#include "data/reports/businesssummaryreads.h"

#include <QCoreApplication>
#include <QDate>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using Bench::threadMs;
using Bench::wallMs;


void timed(const char* label, int repeats, const std::function<void()>& run)
{
    std::vector<double> cpu, wall;
    for (int r = 0; r < repeats; ++r) {
        const double c0 = threadMs();
        const double w0 = wallMs();
        run();
        cpu.push_back(threadMs() - c0);
        wall.push_back(wallMs() - w0);
    }
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    std::printf("%-28s CPU min %7.1f median %7.1f ms; wall min %7.1f median %7.1f ms (%d runs)\n", label,
                cpu.front(), Bench::median(cpu), wall.front(), Bench::median(wall), repeats);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_balancesheetread <shop.db> [repeats]\n");
        return 2;
    }
    Bench::quietLogging();
    if (!Bench::openShopFileReadOnly(QString::fromLocal8Bit(argv[1]), QStringLiteral("balance-sheet-read")))
        return 1;
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("balance-sheet-read"));
    const int repeats = argc > 2 ? std::max(1, atoi(argv[2])) : 9;

    // The whole shop: every branch condition empty, the salary slips all counted.
    BalanceSheetReads::Scope scope;
    for (const QString& alias : BalanceSheetReads::filterAliases())
        scope.filters.insert(alias, QString());
    scope.statements.payroll = QStringLiteral("1=1");

    BalanceSheetReads::Figures figures;
    timed("balance sheet read", repeats, [&] { figures = BalanceSheetReads::read(db, scope); });
    // The sheet of a day a month back: what was posted, returned, paid and moved since is
    // undone on top of the same figures.
    const QString monthBack = QDate::currentDate().addDays(-30).toString(Qt::ISODate);
    BalanceSheetReads::Figures earlier;
    timed("balance sheet read, a month back", repeats,
          [&] { earlier = BalanceSheetReads::read(db, scope, monthBack); });
    const QString today = QDate::currentDate().toString(Qt::ISODate);
    timed("  retained earnings", repeats,
          [&] { BalanceSheetReads::retainedEarnings(db, today, scope.statements); });
    timed("  stock value", repeats, [&] {
        bool ok = false;
        BusinessSummaryReads::stockValue(db, QString(), &ok);
    });
    const BalanceSheetReads::Totals t = BalanceSheetReads::totals(figures);
    std::printf("assets %.2f liabilities %.2f retained %.2f opening equity %.2f capital %.2f\n", t.totalAssets,
                t.totalLiabilities, figures.retainedEarnings(), t.openingBalanceEquity, figures.capital);
    return 0;
}
