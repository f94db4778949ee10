/*
 * Builds a trial balance from sums kept per account and day. Three grouped reads fill one record
 * per account id, then the read of open accounts turns each record into a row with opening, period
 * and closing figures on their debit or credit side. The rows can then be added up by column, and
 * the totals yield one extra row that evens out the columns. The scope's conditions are pasted
 * into the queries, so their aliases must match the ones used there.
 */
#include "data/reports/trialbalancereads.h"

#include "data/reports/accountkinds.h"
#include "data/reports/reportreads.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"

#include <QHash>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace TrialBalanceReads {

namespace {

// The kept sums are whole millionths: 2500000 reads as 2.5.
constexpr double kMicro = 1000000.0;

// One account's kept figures, already divided down from millionths. The zero defaults matter: an
// account absent from one of the reads simply has nothing there.
struct Kept
{
    double net = 0;   // every posting: credits less debits
    qint64 count = 0;
    double since = 0; // from the first day on
    double periodIn = 0, periodOut = 0;
    double after = 0; // after the last day
    // Transfers: before the first day and in the period.
    double transferInBefore = 0, transferOutBefore = 0, transferIn = 0, transferOut = 0;
};

// Writes both columns, so exactly one can be nonzero. A till at -50 is not credit by nature and is
// below zero, so it gets credit 50 and debit 0.
void put(double natural, bool creditSide, double* debit, double* credit)
{
    // A balance on its own side, or on the other when it went below nothing.
    const bool onCredit = creditSide ? natural >= 0 : natural < 0;
    (onCredit ? *credit : *debit) = std::abs(natural);
    (onCredit ? *debit : *credit) = 0;
}

} // namespace

Scope branchViewScope()
{
    const DatabaseManager& dm = DatabaseManager::instance();
    const BranchContext& ctx = BranchContext::instance();
    Scope s;
    s.accounts = dm.branchFilterSql(QStringLiteral("a"));
    s.sums = dm.branchFilterSql(QStringLiteral("k"));
    s.days = dm.branchFilterSql(QStringLiteral("d"));
    s.transfers = dm.branchFilterSql(QStringLiteral("x"));
    // Branch names need both the All Branches view and an admin-like user; otherwise the rows
    // carry an empty name.
    s.withBranchNames = ctx.isAllBranches() && ctx.isAdminLike();
    return s;
}

QList<Row> read(const QSqlDatabase& db, const QString& from, const QString& to, const Scope& scope, bool* ok)
{
    // Set to false first, so each early return below reports failure; no row is added before the
    // last query has run, so a failed read gives an empty list.
    if (ok)
        *ok = false;
    QList<Row> rows;
    // Days are compared as text, and this sorts before any real "yyyy-MM-dd" day, so every kept
    // day counts as from the first day on.
    const QString first = from.isEmpty() ? QStringLiteral("0000-00-00") : from;
    QHash<qint64, Kept> kept;
    {
        QSqlQuery q(db);
        if (!ReportReads::run(q,
                              QStringLiteral("SELECT k.account_id, TOTAL(k.net_micro), TOTAL(k.posting_count) FROM "
                                             "account_branch_sums k WHERE 1=1%1 GROUP BY k.account_id")
                                  .arg(scope.sums),
                              {}))
            return rows;
        while (q.next()) {
            Kept& k = kept[q.value(0).toLongLong()];
            k.net = q.value(1).toDouble() / kMicro;
            k.count = q.value(2).toLongLong();
        }
        // Only the days from the first one on: what stood before is the kept balance less them.
        if (!ReportReads::run(q,
                              QStringLiteral("SELECT d.account_id, TOTAL(d.net_micro), "
                                             "TOTAL(CASE WHEN d.day <= ? THEN d.credit_micro END), "
                                             "TOTAL(CASE WHEN d.day <= ? THEN d.debit_micro END), "
                                             "TOTAL(CASE WHEN d.day > ? THEN d.net_micro END) FROM account_day_sums d "
                                             "WHERE d.day >= ?%1 GROUP BY d.account_id")
                                  .arg(scope.days),
                              {to, to, to, first}))
            return rows;
        // The net runs past the last day on purpose, because the kept balance does too. With a
        // balance of 900 and 400 since the first day, 100 of it after the period, the opening is
        // 900 - 400 = 500.
        while (q.next()) {
            Kept& k = kept[q.value(0).toLongLong()];
            k.since = q.value(1).toDouble() / kMicro;
            k.periodIn = q.value(2).toDouble() / kMicro;
            k.periodOut = q.value(3).toDouble() / kMicro;
            k.after = q.value(4).toDouble() / kMicro;
        }
        // Unlike the day sums, this has no lower bound: transfers before the first day are needed
        // to correct the opening of capital and loan accounts. The seven values follow the marks
        // in order.
        if (!ReportReads::run(q,
                              QStringLiteral("SELECT x.account_id, TOTAL(CASE WHEN x.day < ? THEN x.credit_micro END), "
                                             "TOTAL(CASE WHEN x.day < ? THEN x.debit_micro END), "
                                             "TOTAL(CASE WHEN x.day >= ? AND x.day <= ? THEN x.credit_micro END), "
                                             "TOTAL(CASE WHEN x.day >= ? AND x.day <= ? THEN x.debit_micro END) "
                                             "FROM account_day_transfer_sums x WHERE x.day <= ?%1 GROUP BY x.account_id")
                                  .arg(scope.transfers),
                              {first, first, first, to, first, to, to}))
            return rows;
        while (q.next()) {
            Kept& k = kept[q.value(0).toLongLong()];
            k.transferInBefore = q.value(1).toDouble() / kMicro;
            k.transferOutBefore = q.value(2).toDouble() / kMicro;
            k.transferIn = q.value(3).toDouble() / kMicro;
            k.transferOut = q.value(4).toDouble() / kMicro;
        }
    }
    QSqlQuery q(db);
    // Closed accounts get no row, whatever was kept for them above. The left join keeps an account
    // whose branch is not found, with an empty branch name.
    if (!ReportReads::run(q,
                          QStringLiteral("SELECT a.id, a.name, COALESCE(a.account_type,''), COALESCE(a.sub_type,''), "
                                         "COALESCE(a.balance,0), COALESCE(b.name,'') FROM accounts a LEFT JOIN branches b "
                                         "ON b.id = a.branch_id WHERE COALESCE(a.is_closed,0) = 0%1 "
                                         "ORDER BY a.account_type, a.name, b.name")
                              .arg(scope.accounts),
                          {}))
        return rows;
    while (q.next()) {
        Row r;
        r.id = q.value(0).toLongLong();
        r.name = q.value(1).toString();
        r.type = q.value(2).toString();
        const QString sub = q.value(3).toString();
        r.branchName = scope.withBranchNames ? q.value(5).toString() : QString();
        r.creditByNature = AccountKinds::creditByNature(r.name, r.type, sub);
        // An id with no kept sums yields a default record, whose count of 0 leads to the stored
        // balance below.
        const Kept k = kept.value(r.id);
        double opening = 0, in = 0, out = 0;
        if (k.count <= 0) {
            // Never posted to: it stands at its stored balance throughout.
            opening = q.value(4).toDouble();
        } else if (!r.creditByNature) {
            opening = k.net - k.since;
            in = k.periodIn;
            out = k.periodOut;
        } else {
            // Money into a capital or loan account adds to it, money out of it takes off;
            // a transfer counts the other way round.
            opening = (k.net - k.since) - 2.0 * (k.transferInBefore - k.transferOutBefore);
            in = k.periodIn - k.transferIn + k.transferOut;
            // Transfers swap sides: with 500 in, 100 of it transferred, and 80 out, 30 of it
            // transferred, in becomes 500 - 100 + 30 = 430 and out 80 - 30 + 100 = 150. The
            // opening takes the transfers' net off twice, once to remove it and once to count it
            // reversed: a net of 1000 that includes 200 transferred out becomes 1000 + 400 = 1400.
            out = k.periodOut - k.transferOut + k.transferIn;
        }
        // Derived from the row's own figures instead of read, so opening, period and closing agree
        // for each account.
        const double closing = opening + in - out;
        put(opening, r.creditByNature, &r.openingDebit, &r.openingCredit);
        put(closing, r.creditByNature, &r.closingDebit, &r.closingCredit);
        // The period on the books' sides: a till's money in is a debit, a capital's a credit.
        r.periodDebit = r.creditByNature ? out : in;
        // The period is not netted as the balances are: a till with 300 in and 100 out shows debit
        // 300 and credit 100.
        r.periodCredit = r.creditByNature ? in : out;
        rows.append(r);
    }
    if (ok)
        *ok = true;
    return rows;
}

// Adds each column by itself without setting debits against credits; the balancing row needs both
// sides whole to find their difference.
Totals totals(const QList<Row>& rows)
{
    Totals t;
    for (const Row& r : rows) {
        t.openingDebit += r.openingDebit;
        t.openingCredit += r.openingCredit;
        t.periodDebit += r.periodDebit;
        t.periodCredit += r.periodCredit;
        t.closingDebit += r.closingDebit;
        t.closingCredit += r.closingCredit;
    }
    return t;
}

QList<Row> balancingRow(const Totals& t)
{
    Row r;
    r.name = QStringLiteral("Owner's Equity (Net Worth \u2014 calculated)");
    r.type = QStringLiteral("Equity");
    // The row is an equity one, so a gap filled on the credit side reads as a positive balance.
    // Its id stays 0, as no account stands behind it.
    r.creditByNature = true;
    const auto side = [](double debit, double credit, double* d, double* c) {
        const double diff = debit - credit;
        *c = std::max(0.0, diff);
        *d = std::max(0.0, -diff);
    };
    // The gap goes to the smaller column: debits of 1000 against credits of 700 put 300 in credit,
    // and the other way round in debit. Each pair is settled on its own.
    side(t.openingDebit, t.openingCredit, &r.openingDebit, &r.openingCredit);
    side(t.periodDebit, t.periodCredit, &r.periodDebit, &r.periodCredit);
    side(t.closingDebit, t.closingCredit, &r.closingDebit, &r.closingCredit);
    // Compared in tenths of a cent: a sum of many balances carries float noise on either side
    // of the half cent.
    const bool needed = std::round(std::max({r.openingDebit, r.openingCredit, r.periodDebit, r.periodCredit,
                                             r.closingDebit, r.closingCredit})
                                   * 1000.0)
        >= 5.0;
    // One pair out of balance is enough to return the row with all three. A largest gap of 0.0044
    // rounds to 4 and gives no row; 0.006 gives 6 and does.
    return needed ? QList<Row>{r} : QList<Row>{};
}

} // namespace TrialBalanceReads
