// The account reports: the movement of every money account over the period and the trial
// balance. What stood before the period is the account's kept sum (account_branch_sums,
// kept by the posting triggers) less what came after: both read the sums kept per account,
// branch and day (account_day_sums, with the transfers apart), never an account's whole
// ledger. A posting counts once: one dated before the period stands in the opening, one in
// the period in its own column.

#include "pages/reports/reportswidget.h"

#include "data/databasemanager.h"
#include "data/reports/trialbalancereads.h"

#include <QSqlQuery>

namespace {

QString accountsMoneySide(const char* column)
{
    return QStringLiteral("COALESCE(t.%1,0)").arg(QLatin1String(column));
}

} // namespace

bool ReportsWidget::runAccountBlock(const QString& key)
{
    const bool movement = key == QLatin1String("payment_account");
    if (!movement && key != QLatin1String("trial_balance"))
        return false;

    DatabaseManager& dm = DatabaseManager::instance();
    const QString from = dateFromStr();
    const QString end = ReportReads::dayAfter(dateToStr());
    const ReportCells::Formatter fmt = ReportCells::Formatter::current();
    const ReportCells::Column t = ReportCells::text();
    const ReportCells::Column m = ReportCells::money();
    const QString credit = accountsMoneySide("credit");
    const QString debit = accountsMoneySide("debit");

    if (movement) {
        // Each account's own branch only. Opening: what stood before the first day plus the
        // "Opening Balance" postings of the period; received and paid leave out transfers
        // and opening postings (a posting without a type is an ordinary one).
        // From the kept day sums of each account and branch: what moved since the first day
        // (taken off the kept balance for the opening), what came in and went out over the
        // period, the transfers among them; the few opening postings of the period by the
        // type index.
        const QString sql =
            QStringLiteral(
                "WITH moved AS (SELECT d.account_id AS acc, d.branch_id AS br, TOTAL(d.net_micro) AS since, "
                "TOTAL(CASE WHEN d.day <= ? THEN d.credit_micro END) AS cr, "
                "TOTAL(CASE WHEN d.day <= ? THEN d.debit_micro END) AS dr FROM account_day_sums d "
                "WHERE d.day >= ?%1 GROUP BY d.account_id, d.branch_id), "
                "moves AS (SELECT x.account_id AS acc, x.branch_id AS br, TOTAL(x.credit_micro) AS tin, "
                "TOTAL(x.debit_micro) AS tout FROM account_day_transfer_sums x WHERE x.day >= ? AND x.day <= ?%2 "
                "GROUP BY x.account_id, x.branch_id), "
                "openings AS (SELECT t.account_id AS acc, t.branch_id AS br, TOTAL(%3) AS oin, TOTAL(%4) AS oout "
                "FROM account_transactions t WHERE t.type = 'Opening Balance' AND t.transaction_time >= ? "
                "AND t.transaction_time < ?%5 GROUP BY t.account_id, t.branch_id) "
                "SELECT a.name, (COALESCE(s.net_micro,0) - COALESCE(m.since,0)) / 1000000.0 "
                "+ COALESCE(o.oin,0) - COALESCE(o.oout,0), "
                "(COALESCE(m.cr,0) - COALESCE(x.tin,0)) / 1000000.0 - COALESCE(o.oin,0), "
                "(COALESCE(m.dr,0) - COALESCE(x.tout,0)) / 1000000.0 - COALESCE(o.oout,0), "
                "COALESCE(x.tin,0) / 1000000.0, COALESCE(x.tout,0) / 1000000.0 FROM accounts a "
                "LEFT JOIN account_branch_sums s ON s.account_id = a.id AND s.branch_id = a.branch_id "
                "LEFT JOIN moved m ON m.acc = a.id AND m.br = a.branch_id "
                "LEFT JOIN moves x ON x.acc = a.id AND x.br = a.branch_id "
                "LEFT JOIN openings o ON o.acc = a.id AND o.br = a.branch_id WHERE a.is_closed = 0%6 ORDER BY a.name")
                .arg(dm.branchFilterSql(QStringLiteral("d")), dm.branchFilterSql(QStringLiteral("x")), credit, debit,
                     dm.branchFilterSql(QStringLiteral("t")), dm.branchFilterSql(QStringLiteral("a")));
        const QString to = dateToStr();
        const QVariantList binds{to, to, from, from, to, from, end};
        // A file whose accounts carry no branch yet shows the stored balances.
        const QString fallback = QStringLiteral("SELECT name, 0, 0, 0, 0, balance FROM accounts WHERE is_closed = 0")
            + dm.branchFilterSql(QStringLiteral("accounts")) + QStringLiteral(" ORDER BY name");
        startGroupedReport(key, [sql, binds, fallback, fmt](const QSqlDatabase& db) {
            QList<QStringList> rows;
            QSqlQuery q(db);
            const bool read = ReportReads::run(q, sql, binds);
            if (!read && !ReportReads::run(q, fallback, {}))
                return rows;
            while (q.next()) {
                const double opening = q.value(1).toDouble();
                const double in = q.value(2).toDouble();
                const double out = q.value(3).toDouble();
                const double tin = q.value(4).toDouble();
                const double tout = q.value(5).toDouble();
                const double closing = read ? opening + in - out + tin - tout : q.value(5).toDouble();
                rows.append({q.value(0).toString(), fmt.money(opening), fmt.money(in), fmt.money(out),
                             fmt.money(read ? tin : 0.0), fmt.money(read ? tout : 0.0), fmt.money(closing)});
            }
            return rows;
        }, {t, ReportCells::money(false), m, m, m, m, ReportCells::money(false)});
        return true;
    }

    // The trial balance: every open account on its natural side at the opening, over the
    // period and at the close, from the kept day sums; one calculated line takes the books'
    // other side, so the columns agree.
    const TrialBalanceReads::Scope scope = TrialBalanceReads::branchViewScope();
    const QString to = dateToStr();
    startGroupedReport(key, [from, to, scope, fmt](const QSqlDatabase& db) {
        QList<QStringList> rows;
        bool read = false;
        const QList<TrialBalanceReads::Row> accounts = TrialBalanceReads::read(db, from, to, scope, &read);
        if (!read)
            return rows;
        const auto add = [&rows, &fmt](const TrialBalanceReads::Row& r) {
            const QString name = r.branchName.isEmpty() ? r.name : r.name + QStringLiteral(" \u2013 ") + r.branchName;
            rows.append({name, r.type, fmt.money(r.openingDebit), fmt.money(r.openingCredit), fmt.money(r.periodDebit),
                         fmt.money(r.periodCredit), fmt.money(r.closingDebit), fmt.money(r.closingCredit)});
        };
        for (const TrialBalanceReads::Row& r : accounts)
            add(r);
        for (const TrialBalanceReads::Row& r : TrialBalanceReads::balancingRow(TrialBalanceReads::totals(accounts)))
            add(r);
        return rows;
    }, {t, t, m, m, m, m, m, m});
    return true;
}
