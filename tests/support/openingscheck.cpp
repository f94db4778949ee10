/*
 * Adds up the openings of a day straight from the stock, account, party and loan tables, and sets
 * the sum against the equity line and balance difference that BalanceSheetReads works out for the
 * same day. recordedOpenings feeds compare; compare feeds disagreements, which walks a range of
 * days once, and Watch, which keeps its last reading of each day and reports the days whose gap
 * text has changed. The branch filter and the cost recalculation come from the DatabaseManager
 * singleton while the figures are read through the connection passed in, so both have to stand on
 * the same shop. Building a Watch takes over stored documents first, so it is not a pure read.
 */
#include "support/openingscheck.h"

#include "data/databasemanager.h"
#include "data/documents/storedfigures.h"
#include "data/transactionguard.h"
#include "data/reports/accountkinds.h"
#include "data/reports/balancesheetreads.h"
#include "data/reports/reportreads.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariantList>

#include <cmath>

namespace OpeningsCheck {

namespace {

// The text is glued straight after a finished WHERE condition, so it has to bring its own leading
// AND. It must hold no placeholder either: the callers bind values for the question marks they
// wrote themselves and no others.
QString inView(const char* alias)
{
    return DatabaseManager::instance().branchFilterSql(QLatin1String(alias));
}

// Binds are positional, in the order of the question marks. A query that cannot be prepared or run
// answers NaN rather than 0: NaN survives every later addition, so the day's total ends as NaN and
// Day::agrees() turns it down instead of passing a sum with a part left out.
double openingsScalar(const QSqlDatabase& db, const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        qWarning().noquote() << "openings check:" << q.lastError().text() << sql.left(160);
        return qQNaN();
    }
    for (const QVariant& v : binds)
        q.addBindValue(v);
    if (!q.exec()) {
        qWarning().noquote() << "openings check:" << q.lastError().text() << sql.left(160);
        return qQNaN();
    }
    // The queries here select TOTAL, which gives 0.0 over no rows where SUM would give NULL, so a
    // shop with no such records simply adds nothing.
    return q.next() ? q.value(0).toDouble() : 0.0;
}

QString openingsMoney(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

// What the shop owned counts as plus and what it owed as minus, so the parts can be summed in any
// order. An old loan taken of 10000 with 4000 of its principal repaid beforehand counts as -6000,
// and the same loan given counts as +6000; the inner MAX(0, ..) keeps an overpaid loan at zero
// instead of letting it change sign.
double recordedOpenings(const QSqlDatabase& db, const QString& day)
{
    // The bound is exclusive. Stamps are compared as text, and one with a time of day sorts after
    // its bare date, so testing `<= day` would lose the day's own rows.
    const QString end = ReportReads::dayAfter(day);
    // A row with no date counts on every day. One arg() call fills both %1, and the outer brackets
    // keep the OR from reaching into the branch filter added behind it.
    const QString dated = QStringLiteral("(COALESCE(%1,'') = '' OR %1 < ?)");
    double total = 0;
    // Opening stock, at the cost recorded with it (the product's cost in the branch when none).
    total += openingsScalar(
        db,
        QStringLiteral("SELECT TOTAL(COALESCE(m.qty,0) * COALESCE(NULLIF(m.unit_cost,0), ib.purchase_price, 0)) "
                       "FROM stock_movements m JOIN items i ON i.id = m.item_id LEFT JOIN item_branches ib "
                       "ON ib.item_id = m.item_id AND ib.branch_id = m.branch_id WHERE lower(COALESCE(m.note,'')) "
                       "LIKE '%opening%' AND COALESCE(m.movement,'') <> 'ADJUST' AND COALESCE(i.item_type,'') != 'Service' "
                       "AND COALESCE(m.movement_date, m.created_at) < ?")
            + inView("m"),
        {end});
    // Stock brought in without being bought (a Stock In of a product or a size): an "IN"
    // movement whose note names no document that writes its own movements (a purchase or a
    // sale by its number, their edits and deletions, a return, a transfer, a production, a
    // batch, an exchange, a meeting's put back), nor a size's first stock; at the cost it
    // came in at.
    {
        // These are LIKE patterns, any one of which rules a movement out. "%opening%" is among
        // them because the query above deals with movements so noted, and counting them here too
        // would double them.
        static const char* const documentNotes[] = {
            "%opening%",         "Transfer IN %",     "Transfer OUT %", "SALE_UPDATE %",   "SALE_DELETE %",
            "PURCHASE_UPDATE %", "PURCHASE_DELETE %", "%_CONFLICT %",   "Sale Return %",   "Purchase Return %",
            "%Manufactur%",      "%MFG%",             "%Production%",   "% | Batch % | %", "%Expiry Exchange%",
            "% (reversed)",
        };
        QStringList notDocument;
        // The COALESCE matters under the NOT (..) below: a null note would make the whole
        // condition null and drop the row, while an empty text matches none of the patterns and
        // the movement is counted.
        for (const char* pattern : documentNotes)
            notDocument << QStringLiteral("COALESCE(m.note,'') LIKE '%1'").arg(QLatin1String(pattern));
        notDocument << QStringLiteral("COALESCE(m.note,'') IN ('Stock set', 'Size \u00D7 Colour stock')");
        // A movement whose note is just a sale or purchase number is recognised by looking that
        // number up. Once a purchase is deleted its row can no longer be found, so the third NOT
        // EXISTS looks for the trace it left: stock noted "P-7" is still left out when another
        // movement is noted "PURCHASE_DELETE P-7".
        total += openingsScalar(
            db,
            QStringLiteral("SELECT TOTAL(m.qty * COALESCE(NULLIF(m.unit_cost,0), ib.purchase_price, 0)) "
                           "FROM stock_movements m JOIN items i ON i.id = m.item_id LEFT JOIN item_branches ib "
                           "ON ib.item_id = m.item_id AND ib.branch_id = m.branch_id "
                           "WHERE UPPER(COALESCE(m.movement,'')) IN ('IN','') AND COALESCE(m.qty,0) > 0 AND NOT (%1) "
                           "AND COALESCE(i.item_type,'') NOT IN ('Service','Menu') "
                           "AND NOT EXISTS (SELECT 1 FROM sales ds WHERE ds.sale_id = m.note) "
                           "AND NOT EXISTS (SELECT 1 FROM purchases dp WHERE dp.purchase_id = m.note) "
                           "AND NOT EXISTS (SELECT 1 FROM stock_movements dm "
                           "WHERE dm.note = 'PURCHASE_DELETE ' || m.note) "
                           "AND COALESCE(m.movement_date, m.created_at) < ?")
                    .arg(notDocument.join(QStringLiteral(" OR ")))
                + inView("m"),
            {end});
    }
    // A decrease of 3 units at 20 counts as -60. Unlike the movements above, a line with no unit
    // cost has no product cost to fall back on and counts as 0.
    total += openingsScalar(
        db,
        QStringLiteral("SELECT TOTAL(CASE WHEN sa.adj_type LIKE '%Decrease%' THEN -1 ELSE 1 END * COALESCE(l.qty,0) "
                       "* COALESCE(l.unit_cost,0)) FROM stock_adjustments sa JOIN stock_adjustment_lines l "
                       "ON l.adjustment_id = sa.id WHERE lower(COALESCE(sa.reason,'')) LIKE '%opening%' "
                       "AND COALESCE(sa.status,'') <> 'Reversed' AND sa.adjustment_date < ?")
            + inView("sa"),
        {end});
    // Asked first because a query on a table that is not there fails to prepare, and its NaN would
    // spoil the whole total.
    if (db.tables().contains(QStringLiteral("mfg_stock_ledger")))
        total += openingsScalar(db,
                                QStringLiteral("SELECT TOTAL(COALESCE(NULLIF(l.total_value,0), COALESCE(l.qty_in,0) * "
                                               "COALESCE(l.unit_cost,0))) FROM mfg_stock_ledger l WHERE "
                                               "l.transaction_type = 'Opening' AND ")
                                    + dated.arg(QStringLiteral("l.transaction_date")) + inView("l"),
                                {end});
    // The money accounts: what their openings and the capital put in brought.
    {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT id, name, account_type, COALESCE(sub_type,''), COALESCE(balance,0), "
                                   "(SELECT COUNT(*) FROM account_transactions t WHERE t.account_id = accounts.id) "
                                   "FROM accounts WHERE is_closed = 0")
                    + inView("accounts")))
            qWarning().noquote() << "openings check:" << q.lastError().text();
        while (q.next()) {
            const AccountKinds::Kind kind =
                AccountKinds::kindOf(q.value(1).toString(), q.value(2).toString(), q.value(3).toString());
            // Kinds with sign 0 are skipped altogether, so an account of any other kind adds
            // nothing, whatever was posted to it.
            const double sign = kind == AccountKinds::LoanLiability ? -1.0
                : (kind == AccountKinds::Cash || kind == AccountKinds::Bank
                   || kind == AccountKinds::PersonalLoanReceivable)
                ? 1.0
                : 0.0;
            if (sign == 0.0)
                continue;
            // The count takes in postings of every type and date, so one later posting is enough
            // to move the account to the dated query below. The stored balance carries no date and
            // therefore counts on every day asked for.
            if (q.value(5).toLongLong() == 0) {
                total += sign * q.value(4).toDouble();
                continue;
            }
            const bool money = kind == AccountKinds::Cash || kind == AccountKinds::Bank;
            // Credit less debit, turned round for a Withdrawal: one with 200 in credit counts as
            // -200. Deposits and withdrawals are taken in for tills and banks only; a loan account
            // brings just its opening posting. The account id is bound before the day, as the
            // question marks stand.
            total += sign
                * openingsScalar(db,
                                 QStringLiteral("SELECT TOTAL(CASE WHEN t.type = 'Withdrawal' THEN -1 ELSE 1 END * "
                                                "(COALESCE(t.credit,0) - COALESCE(t.debit,0))) FROM account_transactions t "
                                                "WHERE t.account_id = ? AND t.transaction_time < ? AND (t.type = "
                                                "'Opening Balance'%1)")
                                         .arg(money ? QStringLiteral(" OR t.type IN ('Deposit','Withdrawal')") : QString())
                                     + inView("t"),
                                 {q.value(0), end});
        }
    }
    // The parties' openings.
    total += openingsScalar(db,
                            QStringLiteral("SELECT TOTAL(COALESCE(b.opening_balance,0)) FROM customer_branch_balances b "
                                           "WHERE ")
                                + dated.arg(QStringLiteral("b.opening_balance_date")) + inView("b"),
                            {end});
    // Taken off because it is owed by the shop: customers' openings of 300 and suppliers' of 120
    // leave 180.
    total -= openingsScalar(db,
                            QStringLiteral("SELECT TOTAL(COALESCE(b.opening_balance,0)) FROM supplier_branch_balances b "
                                           "WHERE ")
                                + dated.arg(QStringLiteral("b.opening_balance_date")) + inView("b"),
                            {end});
    // Loans owed before the program: what was left of their principal.
    if (db.tables().contains(QStringLiteral("loans")))
        total += openingsScalar(
            db,
            QStringLiteral("SELECT TOTAL(CASE WHEN lower(COALESCE(l.loan_type,'')) = 'loan given' THEN 1 ELSE -1 END * "
                           "MAX(0, COALESCE(l.principal,0) - COALESCE((SELECT SUM(COALESCE(p.principal_amount,0)) FROM "
                           "loan_payments p WHERE p.loan_id = l.id AND p.branch_id = l.branch_id AND COALESCE(p.is_opening,0) = 1),0))) "
                           "FROM loans l WHERE COALESCE(l.is_old,0) = 1 AND ")
                + dated.arg(QStringLiteral("l.loan_date")) + inView("l"),
            {end});
    // Rounded to the cent as compare() rounds the equity, so that noise from adding many doubles
    // does not show as a gap. NaN passes through unchanged.
    return std::round(total * 100.0) / 100.0;
}

bool Day::agrees() const
{
    // Half a cent lets rounding noise pass but not a difference of 0.01. Any NaN makes the test
    // false, so a day that could not be read is reported as disagreeing.
    return std::isfinite(openings) && std::fabs(openings - equity) < 0.005 && std::fabs(difference) < 0.005;
}

Day compare(const QSqlDatabase& db, const QString& day)
{
    Day d;
    d.day = day;
    d.openings = recordedOpenings(db, day);
    const BalanceSheetReads::Figures f = BalanceSheetReads::read(db, BalanceSheetReads::branchViewScope(), day);
    const BalanceSheetReads::Totals t = BalanceSheetReads::totals(f);
    d.equity = std::round(t.openingBalanceEquity * 100.0) / 100.0;
    d.difference = t.difference;
    d.todayOnly = f.todayOnly;
    return d;
}

// Both ends are included. A `from` later than `to` gives an empty list without reading anything,
// which looks the same as a range that agrees.
QStringList disagreements(const QSqlDatabase& db, const QDate& from, const QDate& to)
{
    QStringList out;
    for (QDate day = from; day <= to; day = day.addDays(1)) {
        const Day d = compare(db, day.toString(QStringLiteral("yyyy-MM-dd")));
        if (d.agrees())
            continue;
        QString text = QStringLiteral("%1: equity %2, openings %3").arg(d.day, openingsMoney(d.equity), openingsMoney(d.openings));
        if (std::fabs(d.difference) >= 0.005)
            text += QStringLiteral(", sheet off by %1").arg(openingsMoney(d.difference));
        if (!d.todayOnly.isEmpty())
            text += QStringLiteral(" (read as today: %1)").arg(d.todayOnly.join(QStringLiteral("; ")));
        out << text;
    }
    return out;
}

namespace {

// The sales and purchases a test put in by hand, with no kept base, taken over as the program
// takes them over when they are next touched (or the file is next opened): what they hold
// that no record carries is recorded before the watch begins, not by the step that touches
// them.
void takeOverStoredDocuments(const QSqlDatabase& db)
{
    const struct
    {
        DocumentFigures::Kind kind;
        const char* sql;
    } books[] = {{DocumentFigures::Kind::Sale, "SELECT sale_id FROM sales WHERE base_total IS NULL"},
                 {DocumentFigures::Kind::Purchase, "SELECT purchase_id FROM purchases WHERE base_total IS NULL"}};
    for (const auto& book : books) {
        QSqlQuery q(db);
        // The ids are read out in full before the first adopt(), so the documents are not worked
        // on while the SELECT over their table is still being stepped.
        QStringList ids;
        if (q.exec(QLatin1String(book.sql)))
            while (q.next())
                ids << q.value(0).toString();
        if (ids.isEmpty())
            continue;
        // One transaction covers all the documents of a kind. One that fails is named in the
        // warning, the loop goes on, and the commit still runs for the others.
        TransactionGuard tx(db);
        QString error;
        for (const QString& id : std::as_const(ids))
            if (!StoredFigures::adopt(db, book.kind, id, &error))
                qWarning().noquote() << "openings check: could not take over" << id << error;
        tx.commit();
    }
}

} // namespace

// With no dates the watch covers today, and with only `from` it covers that single day. m_to falls
// back on m_from, which works because m_from is declared before it and so is set first.
Watch::Watch(const QSqlDatabase& db, const QDate& from, const QDate& to)
    : m_db(db)
    , m_from(from.isValid() ? from : QDate::currentDate())
    , m_to(to.isValid() ? to : m_from)
{
    takeOverStoredDocuments(m_db);
    m_days = read();
}

QList<Watch::DayRead> Watch::read() const
{
    // Done once, before the first day, so all the days of one reading rest on the same costs.
    DatabaseManager::instance().recalculateChangedItemWeightedAverageCosts();
    // To the cent, a zero as zero whatever its sign.
    const auto cents = [](double v) { return openingsMoney(std::round(v * 100.0) / 100.0 + 0.0); };
    QList<DayRead> out;
    for (QDate day = m_from; day <= m_to; day = day.addDays(1)) {
        const QString text = day.toString(QStringLiteral("yyyy-MM-dd"));
        const Day d = compare(m_db, text);
        DayRead r;
        // This text is what moved() compares, so it holds only the day and amounts in cents. A
        // difference of -0.001 rounds to minus zero and is written "0.00", not "-0.00", which
        // would otherwise read as a move.
        r.gap = QStringLiteral("%1: equity - openings %2, sheet off by %3")
                    .arg(d.day, cents(d.equity - d.openings), cents(d.difference));
        // compare() hands back totals only, so the sheet is read again for its lines.
        const BalanceSheetReads::Figures f = BalanceSheetReads::read(m_db, BalanceSheetReads::branchViewScope(), text);
        r.rows = BalanceSheetReads::statementRows(f, cents);
        r.rows.append({QStringLiteral("(openings recorded)"), cents(d.openings)});
        out << r;
    }
    return out;
}

QStringList Watch::moved()
{
    const QList<DayRead> now = read();
    QStringList out;
    for (qsizetype i = 0; i < now.size(); ++i) {
        // Both lists run over the same fixed days, so equal positions mean the same day.
        const DayRead was = m_days.value(i);
        // Only the gap decides. When a step raises equity and openings both by 200, the gap is
        // unchanged and the day is passed over, though its lines did move.
        if (was.gap == now.at(i).gap)
            continue;
        QString text = QStringLiteral("was %1; now %2").arg(was.gap, now.at(i).gap);
        for (qsizetype k = 0; k < now.at(i).rows.size(); ++k) {
            const QStringList row = now.at(i).rows.at(k);
            const QStringList before = was.rows.value(k);
            // Rows are paired by position and must carry the same label. When a line appears or
            // goes, those after it shift and are left out rather than set against a different
            // line.
            if (before.value(0) == row.value(0) && before.value(1) != row.value(1))
                text += QStringLiteral("\n    %1: %2 -> %3").arg(row.value(0), before.value(1), row.value(1));
        }
        out << text;
    }
    // Replaced whether or not anything moved, so each step is reported once and a second call with
    // nothing done in between returns an empty list.
    m_days = now;
    return out;
}

} // namespace OpeningsCheck
