#include "data/manufacturing/mfgstock.h"

#include "data/postingreads.h"

#include <algorithm>

namespace {

constexpr double kMfgNoStock = 0.0001;

} // namespace

namespace MfgStock {

double onHand(const QSqlDatabase& db, const QString& code, int branchId)
{
    if (branchId <= 0)
        return 0.0;
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("SELECT net_micro FROM mfg_stock_sums WHERE material_code=? AND branch_id=?"));
    q.addBindValue(code);
    q.addBindValue(branchId);
    const double stock = q.exec() && q.next() ? double(q.value(0).toLongLong()) / 1000000.0 : 0.0;
    q.finish();
    return stock;
}

double movingAverageCost(const QSqlDatabase& db, const QString& code, int branchId)
{
    if (branchId <= 0)
        return 0.0;
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("SELECT qty_in, qty_out, unit_cost FROM mfg_stock_ledger "
                           "WHERE material_code=? AND branch_id=? ORDER BY id"));
    q.addBindValue(code);
    q.addBindValue(branchId);
    if (!q.exec()) {
        q.finish();
        return 0.0;
    }
    double stock = 0.0;
    double value = 0.0;
    while (q.next()) {
        const double in = q.value(0).toDouble();
        const double out = q.value(1).toDouble();
        if (in > 0.0) {
            stock += in;
            value += in * q.value(2).toDouble();
        }
        if (out > 0.0) {
            const double average = stock > kMfgNoStock ? value / stock : 0.0;
            stock = std::max(0.0, stock - out);
            value = std::max(0.0, value - out * average);
        }
    }
    q.finish();
    return stock > kMfgNoStock ? value / stock : 0.0;
}

} // namespace MfgStock
