// The size of a pulled page's slices, per record type, from the time the type's slices
// took so far: a type not met yet starts small, a slice that ran long makes the next one
// smaller at once, a fast one lets it grow back, never more than twice as large at a time,
// and always between the fewest and the most records a slice holds. The times are handed
// in; nothing here is timed.

#include "data/sync/pulledrows.h"
#include "support/testmain.h"
#include "sync/pullslicepace.h"

#include <QtTest>

#include <utility>

namespace {

constexpr qint64 kMs = 1000000; // nanoseconds

// Slices applied one after the other: records, milliseconds.
using Slices = QList<QPair<int, int>>;

} // namespace

class TestPullSlicePace : public QObject
{
    Q_OBJECT

private slots:
    void sizes_data();
    void sizes();
    void typesKeepTheirOwnPace();
    void keptLengths();
};

// Each case: the first size, then the slices applied (records, ms) of one type, and the
// size asked for after them.
void TestPullSlicePace::sizes_data()
{
    QTest::addColumn<int>("first");
    QTest::addColumn<Slices>("slices");
    QTest::addColumn<int>("expected");

    QTest::newRow("a type not met yet starts at the first size") << 8 << Slices{} << 8;
    QTest::newRow("the first size is at least the fewest") << 1 << Slices{} << int(PullSlicePace::kLeast);
    QTest::newRow("the first size is at most the most") << 5000 << Slices{} << int(PullSlicePace::kMost);
    // 8 records in 120 ms: 15 ms a record, 2 fit in 30 ms; a slice holds at least the fewest.
    QTest::newRow("a long slice shrinks the next to the fewest") << 8 << Slices{{8, 120}} << int(PullSlicePace::kLeast);
    // 40 in 300 ms: 7.5 ms a record, 4 fit.
    QTest::newRow("a long slice shrinks the next to what fits") << 40 << Slices{{40, 300}} << 4;
    // 40 in 80 ms: 2 ms a record, 15 fit: 12, a length the statements are kept for.
    QTest::newRow("a slice over the budget shrinks the next") << 40 << Slices{{40, 80}} << 12;
    // 8 in 2 ms: 0.25 ms a record, 120 would fit; the next is at most twice as large.
    QTest::newRow("a fast slice at most doubles the next") << 8 << Slices{{8, 2}} << 16;
    QTest::newRow("fast slices grow it step by step") << 8 << Slices{{8, 2}, {16, 4}, {32, 8}} << 64;
    QTest::newRow("fast slices stop at the most") << 300 << Slices{{300, 3}} << int(PullSlicePace::kMost);
    // After 10 ms a record, a slice at 1 ms a record counts by half: 5.5 ms, 5 fit (4).
    QTest::newRow("after a slow slice a fast one counts by half") << 10 << Slices{{10, 100}, {4, 4}} << 4;
    // After 1 ms a record, one at 0.5 ms counts by half: 0.75 ms, 40 fit (32; 48 had it
    // counted at once).
    QTest::newRow("a faster slice counts by half") << 64 << Slices{{64, 64}, {64, 32}} << 32;
    // A slow slice after fast ones counts at once: 2 ms a record, 15 fit (12).
    QTest::newRow("a slow slice after fast ones counts at once") << 8 << Slices{{8, 2}, {16, 4}, {32, 64}} << 12;
    // Every size is a length the statements are kept for: 0.25 ms a record, 120 fit (96).
    QTest::newRow("a size is a kept length") << 64 << Slices{{64, 16}} << 96;
    QTest::newRow("an empty slice tells nothing") << 8 << Slices{{0, 500}} << 8;
}

void TestPullSlicePace::sizes()
{
    QFETCH(int, first);
    QFETCH(Slices, slices);
    QFETCH(int, expected);
    PullSlicePace pace(first);
    for (const auto& [records, ms] : std::as_const(slices))
        pace.took(QStringLiteral("sales"), records, ms * kMs);
    QCOMPARE(pace.size(QStringLiteral("sales")), qsizetype(expected));
}

// A customer's pace says nothing of a sale's.
void TestPullSlicePace::typesKeepTheirOwnPace()
{
    PullSlicePace pace(8);
    pace.took(QStringLiteral("customers"), 8, 1 * kMs);
    pace.took(QStringLiteral("sales"), 8, 60 * kMs);
    QCOMPARE(pace.size(QStringLiteral("customers")), qsizetype(16));
    QCOMPARE(pace.size(QStringLiteral("sales")), qsizetype(PullSlicePace::kLeast));
    QCOMPARE(pace.size(QStringLiteral("products")), qsizetype(8));
}

// The lengths statements are kept for: powers of two and half as much again, the largest
// at most the number asked for.
void TestPullSlicePace::keptLengths()
{
    const QList<std::pair<int, int>> cases{{0, 1},   {1, 1},   {2, 2},   {3, 3},     {5, 4},     {7, 6},
                                           {11, 8},  {12, 12}, {50, 48}, {200, 192}, {400, 384}, {1000, 768}};
    for (const auto& [rows, length] : cases)
        QCOMPARE(PulledRows::keptLength(rows), qsizetype(length));
}

ORVANE_TEST_GUILESS_MAIN(TestPullSlicePace)
#include "tst_pullslicepace.moc"
