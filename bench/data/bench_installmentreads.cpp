// The installment page's reads at a small shop and at a large one: 500 and 50,000
// contracts of twelve installments each (a quarter of them running, a twentieth stored
// "Overdue"), ten collections a contract, a tenth of it all in another branch. Each read
// is timed as the page calls it. The baseline of the same run is the plain form of the same
// read on the same rows, before this build's indexes exist: the display status as a
// correlated test per contract, due and payment dates compared through date(), the
// history counted over its join, on a file with statistics. The reads themselves do not
// need statistics to take their indexes (the installment tests check their plans on a
// file without any).
//
// Run by hand: ./bench_installmentreads [repeats]

#include "benchsupport.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>
#include <memory>

namespace {

using namespace Bench;

// Contract c's stored status, as the fill writes it.
const char* const kBenchContractStatus =
    "CASE WHEN %1 % 4 = 0 THEN 'Active' WHEN %1 % 20 = 1 THEN 'Overdue' WHEN %1 % 500 = 2 THEN 'Draft' "
    "ELSE 'Completed' END";

// The CASE picks the first match: contract 4 is Active, 21 is Overdue, 502 is Draft and 3 is
// Completed. The argument is SQL text placed before "%", which binds tighter than "+", so a
// compound expression has to come in its own parentheses.
QString benchStatusOf(const QString& c)
{
    return QString::fromLatin1(kBenchContractStatus).arg(c);
}

// A tenth of the rows belong to another branch, which the reads must pass over.
QString benchBranchOf(const QString& c, int main)
{
    // Contract 20 goes to branch main + 1000 and contract 21 to main. The blank after each modulo
    // sign matters: arg() takes "%10" for a place marker but leaves "% 10" alone, and that holds
    // for the expressions passed in as well.
    return QStringLiteral("CASE WHEN %1 % 10 = 0 THEN %2 ELSE %3 END").arg(c).arg(main + 1000).arg(main);
}

// Writes contracts, schedule and payments in one transaction over a connection of its own. The
// tables must already exist, so the database has to have been opened once before. All three
// inserts derive status and branch from the contract number with the same helpers, which keeps the
// rows of one contract consistent without reading any back.
bool fillInstallmentShop(const QString& path, int contracts, int mainBranch)
{
    const QString name = QStringLiteral("bench_installment_reads_fill");
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ok = db.open() && exec(db, QStringLiteral("BEGIN"));
        // Named slots are filled with replace() because arg() can read the printf formats "%06d"
        // and "%08d" as place markers. The first due date is today less (i % 1000) days, the same
        // day the schedule below gives installment 0.
        ok = ok && exec(db, series(contracts) + QStringLiteral(
            "INSERT INTO installment_contracts (contract_id, contract_no, customer_id, customer_name, customer_phone, "
            "sale_total, financed_principal, installment_count, total_obligation, amount_paid, outstanding, status, "
            "first_due_date, branch_id) SELECT 'IC-' || i, 'D-EMI-202601-' || printf('%06d', i), 'C' || (i % 20000), "
            "'Customer ' || i, '017' || printf('%08d', i), 12000, 12000, 12, 12000, 6000, 6000, {status}, "
            "date('now','localtime','-' || (i % 1000) || ' days'), {branch} FROM n")
                                 .replace(QStringLiteral("{status}"), benchStatusOf(QStringLiteral("i")))
                                 .replace(QStringLiteral("{branch}"), benchBranchOf(QStringLiteral("i"), mainBranch)));
        // Installment k of contract c falls due 30 days after installment k-1; a running
        // contract has paid what fell due more than (c % 3) months ago.
        const QString c = QStringLiteral("((i - 1) / 12 + 1)");
        // Row i of the schedule belongs to contract c and counts from k = 0: row 30 gives c = 29 /
        // 12 + 1 = 3 and k = 29 % 12 = 5, stored as sequence number 6.
        const QString k = QStringLiteral("((i - 1) % 12)");
        // Contract 104 starts 104 days ago, so its installments fall due 104, 74, 44 and 14 days
        // ago, then 16 days from now, and so on.
        const QString due = QStringLiteral("date('now','localtime','-' || (%1 % 1000) || ' days','+' || (%2 * 30) || ' days')")
                                .arg(c, k);
        // Completed contracts have paid everything and drafts nothing. For a running one the
        // cutoff moves with c % 3: contract 104 has 2, so what fell due more than 60 days ago (104
        // and 74 days) is paid, while 44 and 14 days ago stay open and late. Contract 84 has 0, so
        // nothing due before today is open. This is what leaves some stored "Active" contracts
        // late and others not.
        const QString paid = QStringLiteral("(%1 = 'Completed' OR (%1 IN ('Active','Overdue') AND %2 < "
                                            "date('now','localtime','-' || ((%3 % 3) * 30) || ' days')))")
                                 .arg(benchStatusOf(c), due, c);
        // The branch comes from the contract number, not from the row number: the reads join on
        // contract and branch together, and an installment in another branch than its contract
        // would drop out of them. The five texts go in with a single arg() call, so inserted text
        // is not searched for markers again.
        ok = ok && exec(db, series(contracts * 12) + QStringLiteral(
            "INSERT INTO installment_schedule (schedule_id, contract_id, sequence_no, due_date, amount_due, amount_paid, "
            "status, branch_id) SELECT 'IS-' || i, 'IC-' || %1, %2 + 1, %3, 1000, CASE WHEN %4 THEN 1000 ELSE 0 END, "
            "CASE WHEN %4 THEN 'Paid' ELSE 'Pending' END, %5 FROM n")
                                 .arg(c, k, due, paid, benchBranchOf(c, mainBranch)));
        // Wraps the row number round to 1..contracts, so the payments spread evenly at ten a
        // contract. With 500 contracts, row 499 goes to IC-500 and row 500 to IC-1.
        const QString pc = QStringLiteral("(i % %1 + 1)").arg(contracts);
        ok = ok && exec(db, series(contracts * 10) + QStringLiteral(
            "INSERT INTO installment_payments (payment_id, contract_id, receipt_no, payment_date, amount, account_id, "
            "status, branch_id) SELECT 'IP-' || i, 'IC-' || {contract}, 'D-EMIR-202601-' || printf('%07d', i), "
            "datetime('now','localtime','-' || (i % 1000) || ' days'), 1000, 1, "
            "CASE WHEN i % 50 = 0 THEN 'Reversed' ELSE 'Posted' END, {branch} FROM n")
                                 .replace(QStringLiteral("{contract}"), pc)
                                 .replace(QStringLiteral("{branch}"), benchBranchOf(pc, mainBranch)));
        // Reached only if every insert worked. After a failure the transaction is still open, and
        // closing the connection drops its rows.
        ok = ok && exec(db, QStringLiteral("COMMIT"));
        db.close();
    }
    // The inner block has ended by now, so no QSqlDatabase handle refers to the connection; Qt
    // warns and breaks remaining queries if one is still in use when it is removed.
    QSqlDatabase::removeDatabase(name);
    return ok;
}

// Pairs a call on the manager with the statement it is measured against. The cases are
// brace-initialised by position, so the order of the fields counts.
struct ReadCase
{
    const char* label;
    std::function<void(DatabaseManager&)> run;
    QString plain; // the baseline statement (empty: none)
};

// The baselines carry the branch as a literal and have no bound values, so they can run on a bare
// connection without the manager. For a fair comparison the caller must select the same branch
// before it runs the reads.
QList<ReadCase> installmentReadCases(int branch)
{
    const QString b = QString::number(branch);
    // A running contract shows as Overdue once an installment due before today is still open;
    // otherwise the stored status stands. The margin of 0.009 absorbs rounding in the amounts:
    // with 1000 due and 999.995 paid, 1000 is not above 1000.004, so the installment counts as
    // settled.
    const QString effStatus = QStringLiteral(
        "CASE WHEN c.status IN ('Active','Overdue') AND EXISTS (SELECT 1 FROM installment_schedule sx "
        "WHERE sx.contract_id=c.contract_id AND sx.branch_id=c.branch_id AND sx.status IN ('Pending','Partial','Overdue') "
        "AND sx.amount_due>sx.amount_paid+0.009 AND date(sx.due_date)<date('now','localtime')) THEN 'Overdue' ELSE c.status END");
    const QString listFrom = QStringLiteral(" FROM installment_contracts c WHERE (c.deleted_at IS NULL OR c.deleted_at='') "
                                            "AND c.branch_id=") + b;
    // The branch is appended with "+" so that the remaining %1, the row limit, can be filled per
    // case. Contract 104 has two late installments of 1000, which makes 2000 overdue and level
    // Overdue; its next one, 16 days ahead, lies outside the seven days.
    const QString plainWarnings = QStringLiteral(
        "SELECT c.contract_id, SUM(CASE WHEN date(s.due_date)<date('now','localtime') THEN MAX(0,s.amount_due-s.amount_paid) "
        "ELSE 0 END) AS overdue_amount, CASE WHEN SUM(CASE WHEN date(s.due_date)<date('now','localtime') THEN "
        "MAX(0,s.amount_due-s.amount_paid) ELSE 0 END)>0.009 THEN 'Overdue' ELSE 'Due Soon' END AS level "
        "FROM installment_contracts c JOIN installment_schedule s ON s.contract_id=c.contract_id AND s.branch_id=c.branch_id "
        "WHERE c.status IN ('Active','Overdue') AND (c.deleted_at IS NULL OR c.deleted_at='') "
        "AND s.status IN ('Pending','Partial','Overdue') AND s.amount_due>s.amount_paid+0.009 "
        "AND date(s.due_date)<=date('now','localtime','+7 days') AND c.branch_id=") + b
        + QStringLiteral(" GROUP BY c.contract_id ORDER BY CASE level WHEN 'Overdue' THEN 0 ELSE 2 END, MIN(s.due_date) LIMIT %1");
    // Four independent subqueries in one row: running contracts, amount due today, amount
    // collected today and number of late installments. One arg() call fills every %1 with the
    // branch.
    const QString plainDashboard = QStringLiteral(
        "SELECT (SELECT COUNT(*) FROM installment_contracts WHERE status IN ('Active','Overdue') AND branch_id=%1), "
        "(SELECT COALESCE(SUM(s.amount_due-s.amount_paid),0) FROM installment_schedule s JOIN installment_contracts c "
        "ON c.contract_id=s.contract_id AND c.branch_id=s.branch_id WHERE c.status IN ('Active','Overdue') AND "
        "s.status IN ('Pending','Partial','Overdue') AND date(s.due_date)=date('now','localtime') AND c.branch_id=%1), "
        "(SELECT COALESCE(SUM(amount),0) FROM installment_payments WHERE status='Posted' AND "
        "date(payment_date)=date('now','localtime') AND branch_id=%1), "
        "(SELECT COUNT(*) FROM installment_schedule s JOIN installment_contracts c ON c.contract_id=s.contract_id "
        "AND c.branch_id=s.branch_id WHERE c.status IN ('Active','Overdue') AND s.status IN ('Pending','Partial','Overdue') "
        "AND date(s.due_date)<date('now','localtime') AND s.amount_due>s.amount_paid+0.009 AND c.branch_id=%1)")
                                         .arg(b);
    // Ends at the branch number so that the searched case can append its conditions. That search
    // needs the joined contract for its number, name and phone.
    const QString plainHistory = QStringLiteral(
        "SELECT COUNT(*) FROM installment_payments p JOIN installment_contracts c ON c.contract_id=p.contract_id "
        "AND c.branch_id=p.branch_id WHERE p.status='Posted' AND p.branch_id=") + b;
    // The position in this list ties a case to its times and its label, and sets the order of the
    // printed lines. The search text also matches longer names: at 500 contracts "Customer 12"
    // fits 12 and 120 to 129, 11 in all; at 50,000 it fits 1,111, before branch and status narrow
    // them.
    return {
        {"count under \"Overdue\"", [](DatabaseManager& dm) { dm.countInstallmentContractList(QString(), QStringLiteral("Overdue")); },
         QStringLiteral("SELECT COUNT(*)") + listFrom + QStringLiteral(" AND (") + effStatus + QStringLiteral(")='Overdue'")},
        {"count under \"Active\"", [](DatabaseManager& dm) { dm.countInstallmentContractList(QString(), QStringLiteral("Active")); },
         QStringLiteral("SELECT COUNT(*)") + listFrom + QStringLiteral(" AND (") + effStatus + QStringLiteral(")='Active'")},
        {"page of 25 under \"Overdue\"",
         [](DatabaseManager& dm) { dm.getInstallmentContractList(QString(), QStringLiteral("Overdue"), 25, 0); },
         QStringLiteral("SELECT c.*, ") + effStatus + QStringLiteral(" AS eff_status") + listFrom + QStringLiteral(" AND (")
             + effStatus + QStringLiteral(")='Overdue' ORDER BY c.id DESC LIMIT 25")},
        {"page of 25, every contract", [](DatabaseManager& dm) { dm.getInstallmentContractList(QString(), QString(), 25, 0); },
         QString()},
        {"warnings, limit 5000", [](DatabaseManager& dm) { dm.getInstallmentWarnings(QString(), QString(), 7, 5000); },
         plainWarnings.arg(5000)},
        {"warnings, first 6 (dashboard)", [](DatabaseManager& dm) { dm.getInstallmentWarnings(QString(), QString(), 7, 6); },
         plainWarnings.arg(6)},
        {"warning counts by level", [](DatabaseManager& dm) { dm.countInstallmentWarnings(QString(), 7); }, QString()},
        {"due list, first 100", [](DatabaseManager& dm) { dm.getDueInstallments(QString(), false, 100); },
         QStringLiteral("SELECT s.* FROM installment_schedule s JOIN installment_contracts c ON c.contract_id=s.contract_id "
                        "AND c.branch_id=s.branch_id WHERE c.status IN ('Active','Overdue') AND s.status IN "
                        "('Pending','Partial','Overdue') AND c.branch_id=") + b
             + QStringLiteral(" AND (s.amount_due-s.amount_paid)>0.009 AND date(s.due_date)<=date('now','localtime') "
                              "ORDER BY s.due_date, s.sequence_no LIMIT 100")},
        {"dashboard figures", [](DatabaseManager& dm) { dm.getInstallmentDashboardStats(); }, plainDashboard},
        {"history count", [](DatabaseManager& dm) { dm.countInstallmentPaymentHistory(QString()); }, plainHistory},
        {"history count, searched", [](DatabaseManager& dm) { dm.countInstallmentPaymentHistory(QStringLiteral("Customer 12")); },
         plainHistory + QStringLiteral(" AND (p.receipt_no LIKE '%Customer 12%' OR c.contract_no LIKE '%Customer 12%' OR "
                                       "c.customer_name LIKE '%Customer 12%' OR c.customer_phone LIKE '%Customer 12%' OR "
                                       "p.reference_no LIKE '%Customer 12%')")},
        {"history page of 25", [](DatabaseManager& dm) { dm.getInstallmentPaymentHistory(QString(), 25, 0); }, QString()},
    };
}

// Times of one case in one shop, in milliseconds. An empty plain list means that the case has no
// baseline.
struct ShopTimes
{
    std::vector<double> read;
    std::vector<double> plain;
};

// The indexes the reads are written for; dropped for the baseline, made again by the open.
const char* const kInstallmentReadIndexes[] = {"idx_is_open_due",        "idx_ic_status_figures",
                                               "idx_ip_branch_status",   "idx_ip_branch_status_date",
                                               "idx_is_contract_branch", "idx_ip_contract_branch",
                                               "idx_ipa_payment_branch", "idx_ic_status_branch"};

// Opens a new shop of `contracts` contracts and times every read in it.
bool timeInstallmentShop(int contracts, int repeats, std::vector<ShopTimes>* times, QStringList* labels)
{
    auto env = std::make_unique<TestEnvironment>();
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.open()) {
        std::fprintf(stderr, "first open failed: %s\n", qPrintable(dm.lastError()));
        return false;
    }
    // Branch and path are read while the manager is open; the fill and the baselines then work on
    // the closed shop through their own connections.
    const int main = dm.mainBranchId();
    const QString path = dm.databasePath();
    dm.close();
    if (!fillInstallmentShop(path, contracts, main))
        return false;
    const QList<ReadCase> cases = installmentReadCases(main);
    // Sized before any timing because the baselines and the reads fill the same entries in two
    // separate passes. Both output lists start afresh on each call.
    times->assign(cases.size(), ShopTimes());
    labels->clear();
    {
        const QString name = QStringLiteral("bench_installment_reads_plain");
        bool ok = true;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            ok = db.open();
            for (const char* index : kInstallmentReadIndexes)
                ok = ok && exec(db, QStringLiteral("DROP INDEX IF EXISTS %1").arg(QLatin1String(index)));
            // Without statistics the plain display-status test walks every installment of the
            // branch once per contract (hours at the large size); with them it takes the
            // contract's index, as on a file SQLite has analysed.
            ok = ok && exec(db, QStringLiteral("ANALYZE"));
            // The baselines have to run before the manager opens the file again, since that open
            // brings the dropped indexes back.
            for (int i = 0; ok && i < cases.size(); ++i) {
                if (cases[i].plain.isEmpty())
                    continue;
                // A plain read that takes seconds is timed fewer times: its median would
                // say nothing more.
                double spent = 0;
                // The first run is made whatever it costs. A statement of 1.2 s gets three runs:
                // 1.2 and 2.4 s spent are below the limit, 3.6 s is not.
                for (int r = 0; r < repeats && (r == 0 || spent < 3000); ++r) {
                    const std::vector<double> one = timeRuns(1, [&](int) {
                        // A new query each time, so preparing the statement is part of the
                        // measured time.
                        QSqlQuery q(db);
                        q.prepare(cases[i].plain);
                        return drainRows(q);
                    });
                    if (one.empty())
                        break;
                    spent += one.front();
                    (*times)[i].plain.push_back(one.front());
                }
                // A later run that fails just ends the repeats and keeps the times so far; the
                // shop is given up only when a baseline has no time at all.
                if ((*times)[i].plain.empty()) {
                    std::fprintf(stderr, "baseline of \"%s\" failed\n", cases[i].label);
                    ok = false;
                }
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        if (!ok)
            return false;
    }
    if (!openAsOwner())
        return false;
    // The baselines name the main branch in their text. Reading all branches, or another one,
    // would compare different sets of rows.
    BranchContext::instance().setAllBranchesMode(false);
    if (!BranchContext::instance().setCurrentBranch(main)) {
        std::fprintf(stderr, "main branch %d cannot be selected\n", main);
        return false;
    }
    for (int i = 0; i < cases.size(); ++i) {
        labels->append(QLatin1String(cases[i].label));
        cases[i].run(dm); // warm the statement and the pages it reads
        (*times)[i].read = timeRuns(repeats, [&](int) {
            cases[i].run(dm);
            return true;
        });
    }
    // One collection and its reversal on a running contract of the branch (a new one each
    // run: IC-4, IC-24, ...): they touch one contract, whatever the shop holds.
    {
        QSqlQuery q(dm.database());
        q.prepare(QStringLiteral("INSERT INTO accounts (name, account_type, account_number, balance, is_closed, branch_id) "
                                 "VALUES ('Bench till', 'Asset', 'AC-BENCH', 0, 0, ?)"));
        q.addBindValue(main);
        if (!q.exec())
            return false;
        // The new account's id must be taken before the query runs anything else; every collection
        // below is booked to it.
        const int till = q.lastInsertId().toInt();
        // Collection r stores its payment id at position r and reversal r takes it from there, so
        // both loops need the same number of runs and this order.
        QStringList payments;
        ShopTimes collect, reverse;
        collect.read = timeRuns(repeats, [&](int r) {
            QString err, id;
            // 20 * r + 4 is a multiple of 4 but never of 10, so the contract is stored as Active
            // and lies in the main branch. In the shop of 500 these numbers last up to r = 24,
            // contract 484.
            const bool ok = dm.collectInstallmentPayment(QStringLiteral("IC-%1").arg(20 * r + 4), 500, QString(), till,
                                                         QString(), QString(), &err, &id,
                                                         QStringLiteral("bench-%1").arg(r));
            if (!ok)
                std::fprintf(stderr, "collection failed: %s\n", qPrintable(err));
            payments << id;
            return ok;
        });
        reverse.read = timeRuns(repeats, [&](int r) {
            QString err;
            const bool ok = dm.reverseInstallmentPayment(payments.value(r), &err);
            if (!ok)
                std::fprintf(stderr, "reversal failed: %s\n", qPrintable(err));
            return ok;
        });
        if (collect.read.empty() || reverse.read.empty())
            return false;
        // Labels and times grow by the same two entries in the same order, since the report pairs
        // them by index. Neither has a baseline.
        labels->append(QStringLiteral("a collection"));
        labels->append(QStringLiteral("its reversal"));
        times->push_back(collect);
        times->push_back(reverse);
    }
    // The running count covers the main branch, while installments and collections are totals over
    // both. As filled, 500 contracts hold 125 Active and 25 Overdue; 25 of the Active ones are
    // multiples of 20 and belong to the other branch, which leaves 125 running.
    std::printf("%d contracts: %d running, %d installments, %d collections; warnings in 7 days: %d, overdue: %d\n",
                contracts, dm.countInstallmentContractList(QString(), QStringLiteral("Active"))
                               + dm.countInstallmentContractList(QString(), QStringLiteral("Overdue")),
                contracts * 12, contracts * 10, dm.countInstallmentWarnings(QString(), 7).value("All").toInt(),
                dm.countInstallmentContractList(QString(), QStringLiteral("Overdue")));
    // Both shops go through the same manager instance, so it is closed before this shop's
    // environment ends and the next call opens its own.
    dm.close();
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int repeats = countArgument(argc, argv, 7, 1);
    quietLogging();

    std::vector<ShopTimes> small, large;
    QStringList labels;
    // The second call clears and refills the labels. Both calls build the same cases, so one list
    // of labels serves both sets of times.
    if (!timeInstallmentShop(500, repeats, &small, &labels) || !timeInstallmentShop(50000, repeats, &large, &labels))
        return 1;

    std::printf("\nmedians of %d, ms: read at 500 -> at 50,000 contracts | plain read, landed indexes, at 500 -> at 50,000\n", repeats);
    for (int i = 0; i < labels.size(); ++i) {
        std::printf("%-32s %8.2f -> %8.2f", qPrintable(labels[i]), median(small[i].read), median(large[i].read));
        // Checking the large shop is enough: a case has a baseline in both shops or in neither,
        // because a baseline without times would have ended the program above.
        if (!large[i].plain.empty())
            std::printf("   | %8.2f -> %8.2f   plain / read at 50,000: %.1f", median(small[i].plain),
                        median(large[i].plain), ratio(median(large[i].plain), median(large[i].read)));
        std::printf("\n");
    }
    return 0;
}
