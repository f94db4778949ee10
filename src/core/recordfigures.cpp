#include "core/recordfigures.h"

#include <algorithm>
#include <cmath>

namespace RecordFigures {

double cents(double v)
{
    return std::round(v * 100.0) / 100.0;
}

Figures fromRecords(bool sale, const Stated& stated, const Sums& sums)
{
    Figures f;
    // A sale stated before its base was kept: its total is after its returns (a purchase's
    // returns leave its total alone).
    f.baseTotal = cents(stated.baseKnown ? stated.baseTotal : stated.total + (sale ? sums.returnedTotal : 0.0));
    f.baseTax = sale ? cents(stated.baseKnown ? stated.baseTax : stated.tax + sums.returnedTax) : 0.0;
    f.total = sale ? cents(f.baseTotal - sums.returnedTotal) : f.baseTotal;
    f.tax = sale ? cents(f.baseTax - sums.returnedTax) : 0.0;
    // Every refund counts whole: two returns made apart may together give back more than the
    // document was paid, and what they gave beyond it is owed back (the sale's due), never
    // lost from the books.
    f.paid = cents(sums.posted + sums.settledPaid + stated.olderPaid - std::max(0.0, sums.returnedPaid));
    f.dueDiscount = cents(sums.settledDiscount + stated.olderDiscount);
    f.advanceApplied = sale ? cents(sums.settledAdvance + stated.olderAdvance) : 0.0;
    return f;
}

void writeSums(QJsonObject& copy, const Sums& sums)
{
    copy.insert(QLatin1String(kFiguresPosted), cents(sums.posted));
    copy.insert(QLatin1String(kFiguresReturnedTotal), cents(sums.returnedTotal));
    copy.insert(QLatin1String(kFiguresReturnedPaid), cents(sums.returnedPaid));
    copy.insert(QLatin1String(kFiguresReturnedTax), cents(sums.returnedTax));
    copy.insert(QLatin1String(kFiguresRecords), sums.records);
    copy.insert(QLatin1String(kFiguresSettledPaid), cents(sums.settledPaid));
    copy.insert(QLatin1String(kFiguresSettledDiscount), cents(sums.settledDiscount));
    copy.insert(QLatin1String(kFiguresSettledAdvance), cents(sums.settledAdvance));
}

void writeFigures(QJsonObject& copy, bool sale, const Figures& f)
{
    copy.insert(QStringLiteral("total"), f.total);
    copy.insert(QStringLiteral("paid"), f.paid);
    copy.insert(QStringLiteral("due_discount"), f.dueDiscount);
    if (!sale)
        return;
    copy.insert(QStringLiteral("tax"), f.tax);
    copy.insert(QStringLiteral("advance_applied"), f.advanceApplied);
    copy.insert(QLatin1String(kBaseTotal), f.baseTotal);
    copy.insert(QLatin1String(kBaseTax), f.baseTax);
}

} // namespace RecordFigures
