/*
 * Answers quantity, value and average cost of a material from its one row of kept sums, not by
 * adding up the ledger. The C++ readers share one lookup, and the SQL builders state the same
 * arithmetic for set queries, so a change to one form belongs in the other too.
 */
#include "data/manufacturing/mfgstock.h"

#include "data/postingreads.h"

namespace {

constexpr double kMfgNoStock = 0.0001;
// 0.0001 * 1000000 = 100; the two constants must change together.
constexpr int kMfgNoStockMicro = 100; // kMfgNoStock in the kept sums' millionths

// The kept quantity and value of one material in one branch.
struct MfgHeld
{
    double qty = 0.0;
    double value = 0.0;
};

MfgHeld mfgHeld(const QSqlDatabase& db, const QString& code, int branchId)
{
    MfgHeld held;
    if (branchId <= 0)
        return held;
    PostingReads::KeptStatement& q = PostingReads::query(
        db, QStringLiteral("SELECT net_micro, value_micro - issue_micro FROM mfg_stock_sums "
                           "WHERE material_code=? AND branch_id=?"));
    q.addBindValue(code);
    q.addBindValue(branchId);
    if (q.exec() && q.next()) {
        held.qty = double(q.value(0).toLongLong()) / 1000000.0;
        held.value = double(q.value(1).toLongLong()) / 1000000.0;
    }
    q.finish();
    return held;
}

} // namespace

namespace MfgStock {

double onHand(const QSqlDatabase& db, const QString& code, int branchId)
{
    return mfgHeld(db, code, branchId).qty;
}

double heldValue(const QSqlDatabase& db, const QString& code, int branchId)
{
    return mfgHeld(db, code, branchId).value;
}

double movingAverageCost(const QSqlDatabase& db, const QString& code, int branchId)
{
    const MfgHeld held = mfgHeld(db, code, branchId);
    // 10 units at 2.00 plus 10 at 3.00 hold 50 over 20, so 2.50; negative stock gives 0.
    return held.qty > kMfgNoStock ? held.value / held.qty : 0.0;
}

QString rowValueSql(const QString& l)
{
    // An issue of 4 at 2.50 yields -10; null or negative quantities count as 0.
    return QStringLiteral("(CASE WHEN COALESCE(%1.qty_in,0) > 0 THEN %1.qty_in ELSE 0 END - CASE WHEN "
                          "COALESCE(%1.qty_out,0) > 0 THEN %1.qty_out ELSE 0 END) * COALESCE(%1.unit_cost,0)")
        .arg(l);
}

QString keptValueSql(const QString& s)
{
    return QStringLiteral("(COALESCE(%1.value_micro - %1.issue_micro,0) / 1000000.0)").arg(s);
}

QString keptAverageSql(const QString& s)
{
    // The millionths cancel out, but without the cast SQLite would divide integers and turn 2.50
    // into 2.
    return QStringLiteral("(CASE WHEN COALESCE(%1.net_micro,0) > %2 THEN CAST(%1.value_micro - %1.issue_micro AS REAL) "
                          "/ %1.net_micro ELSE 0.0 END)")
        .arg(s)
        .arg(kMfgNoStockMicro);
}

} // namespace MfgStock
