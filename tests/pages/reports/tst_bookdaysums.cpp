// The expenses and job sheets the period statements read, from the sums kept per branch and
// day: after every kind of write they equal what the documents add up to, in the branch view
// and in All Branches; a file that never had them gets them filled, and sums that went wrong
// are made afresh when the file opens; the statements read them, not the documents.

#include "reportsfixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include "data/branches/branchcontext.h"
#include "data/reports/bookdaysums.h"
#include "data/reports/businesssummaryreads.h"
#include "data/reports/statementreads.h"

#include <QtTest>

using namespace ReportsFixture;

namespace BookDaySumsTest {

// The period is half open: kFrom belongs to it, kBefore does not. Dates are compared as text, so
// "2026-03-31 23:59:00" still sorts before "2026-04-01" and counts as March, which an upper bound
// of "2026-03-31" would miss.
const QString kFrom = QStringLiteral("2026-03-01");
const QString kBefore = QStringLiteral("2026-04-01");

// Without a branch (an invalid `branch`) the expense takes the branch default's.
bool expense(const QString& title, const QVariant& category, double amount, const QVariant& date, const QVariant& branch)
{
    // A column default applies only when the column is left out of the INSERT. Binding an empty
    // value to branch_id would store NULL instead, hence the two statements.
    if (!branch.isValid())
        return exec(QStringLiteral("INSERT INTO expenses (title, category, amount, expense_date, payment_method) "
                                   "VALUES (?, ?, ?, ?, 'Cash')"),
                    {title, category, amount, date});
    return exec(QStringLiteral("INSERT INTO expenses (title, category, amount, expense_date, branch_id, payment_method) "
                               "VALUES (?, ?, ?, ?, ?, 'Cash')"),
                {title, category, amount, date, branch});
}

// Adds the one customer that all jobs share before the job itself; OR IGNORE lets every later call
// pass over it. The result speaks for the job's insert alone.
bool job(const QString& id, const QVariant& status, double estimate, double paid, double dueDiscount, const QVariant& date,
         const QVariant& branch)
{
    exec(QStringLiteral("INSERT OR IGNORE INTO customers (customer_id, name, phone) VALUES ('C-1', 'Rahim', '017')"));
    return exec(QStringLiteral("INSERT INTO jobsheets (job_id, customer_id, branch_id, status, estimated_cost, paid_amount, "
                               "due_discount, job_date) VALUES (?, 'C-1', ?, ?, ?, ?, ?, ?)"),
                {id, branch, status, estimate, paid, dueDiscount, date});
}

// Both dates are given because the day of a return is its return date if it has one and otherwise
// the day it was recorded.
bool purchaseReturn(const QString& id, double total, const QVariant& returnDate, const QVariant& createdAt, int branch)
{
    return exec(QStringLiteral("INSERT INTO purchase_returns (return_invoice, purchase_invoice, supplier_name, total_amount, "
                               "return_date, created_at, branch_id) VALUES (?, 'PUR-1', 'Supplier A', ?, ?, ?, ?)"),
                {id, total, returnDate, createdAt, branch});
}

QSqlDatabase db()
{
    return DatabaseManager::instance().database();
}

// The rows of a statement as "key=value" texts, money to the cent, in key order.
QStringList rowsOf(const QString& sql, const QVariantList& binds)
{
    QSqlQuery q(db());
    q.prepare(sql);
    for (const QVariant& v : binds)
        q.addBindValue(v);
    QStringList out;
    // A statement that fails gives its error as the only row. No kept text equals that, so the
    // comparison fails and the log shows the reason.
    if (!q.exec())
        return {QStringLiteral("failed: ") + q.lastError().text()};
    while (q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << q.value(i).toString();
        // Cells are joined with the same separator that keptReading uses, so a row from the
        // documents and one from the kept sums can be compared as plain text.
        out << cells.join(QLatin1Char('|'));
    }
    // The order of grouped rows is up to the database, so both sides are sorted as texts before
    // they are compared.
    out.sort();
    return out;
}

// Two decimals, as printf('%.2f') gives in the documents' statements. Differences far below a
// cent, as sums of doubles produce them, disappear on both sides.
QString inCents(double v)
{
    return QString::number(v, 'f', 2);
}

// What the kept sums give for the period `from` (empty: from the first day) to before April,
// in the same texts as the documents' statements below.
struct Reading
{
    // byLowerCategory counts "Rent" and "rent" as one, byCategory keeps them apart. The lists by
    // category or day are empty when nothing falls in the period, while jobs and returns hold one
    // text each even then.
    QStringList byLowerCategory, byCategory, expenseDays, jobs, jobDays, returns;
    bool operator==(const Reading&) const = default;
};

// Gives nothing at all if any one of the six reads fails, so that sums which cannot be read are
// not mistaken for sums of zero.
std::optional<Reading> keptReading(const QString& from, const QString& filter)
{
    Reading r;
    const auto lower = BookDaySums::expensesByLowerCategory(db(), from, kBefore, filter);
    const auto categories = BookDaySums::expenseCategories(db(), from, kBefore, filter);
    const auto days = BookDaySums::expenseDays(db(), from, kBefore, filter);
    const auto jobs = BookDaySums::jobs(db(), from, kBefore, filter);
    const auto jobDays = BookDaySums::jobDays(db(), from, kBefore, filter);
    const auto returns = BookDaySums::purchaseReturns(db(), from, kBefore, filter);
    if (!lower || !categories || !days || !jobs || !jobDays || !returns)
        return std::nullopt;
    // A single text, count and total: "2|150.00" for March in the main branch. With one entry it
    // needs no sorting below.
    r.returns << QStringLiteral("%1|%2").arg(returns->count).arg(inCents(returns->total));
    for (auto it = lower->cbegin(); it != lower->cend(); ++it)
        r.byLowerCategory << it.key() + QLatin1Char('|') + inCents(it.value());
    // `named` tells an expense without a category from one whose category is an empty text: E3
    // becomes "0||50.50". The last two places are filled in one call, so a percent sign inside a
    // category is not taken for a place marker.
    for (const BookDaySums::Category& c : *categories)
        r.byCategory << QStringLiteral("%1|%2|%3").arg(c.named ? 1 : 0).arg(c.category, inCents(c.amount));
    for (auto it = days->cbegin(); it != days->cend(); ++it)
        r.expenseDays << it.key() + QLatin1Char('|') + inCents(it.value());
    // The first two figures cover all jobs, the last four only those not cancelled. March in the
    // main branch reads "3|850.00|2|1100.00|750.00|50.00": J2 is in the count of 3 and in the 850
    // but in nothing after that.
    const auto jobText = [](const BookDaySums::Jobs& j) {
        return QStringLiteral("%1|%2|%3|%4|%5|%6")
            .arg(j.count)
            .arg(inCents(j.paid))
            .arg(j.liveCount)
            .arg(inCents(j.estimate), inCents(j.livePaid), inCents(j.dueDiscount));
    };
    r.jobs << jobText(*jobs);
    for (auto it = jobDays->cbegin(); it != jobDays->cend(); ++it)
        r.jobDays << it.key() + QLatin1Char('|') + jobText(it.value());
    for (QStringList* l : {&r.byLowerCategory, &r.byCategory, &r.expenseDays, &r.jobs, &r.jobDays})
        l->sort();
    return r;
}

// The same read off the documents themselves.
Reading documentReading(const QString& from, const QString& filter)
{
    // The filter is pasted on as SQL, so it has to be empty or begin with its own AND. The same
    // text is used for all three document tables and for the kept sums.
    const QString expenses = QStringLiteral(" FROM expenses WHERE expense_date >= ? AND expense_date < ?") + filter;
    const QString jobs = QStringLiteral(" FROM jobsheets WHERE job_date >= ? AND job_date < ?") + filter;
    // A job without a status counts as live. Compared directly, NULL <> 'Cancelled' is not true
    // and J3 would drop out.
    const QString live = QStringLiteral("COALESCE(status,'') <> 'Cancelled'");
    // The money a job took: its paid total less the collections' discounts it holds.
    const QString money = QStringLiteral("(COALESCE(paid_amount,0) - COALESCE(due_discount,0))");
    // The six figures in the order of jobText. With no jobs at all TOTAL gives 0.0, but SUM gives
    // NULL, and a NULL joined with || would make the whole text NULL; hence the COALESCE around
    // it.
    const QString jobFigures =
        QStringLiteral("COUNT(*) || '|' || printf('%.2f', TOTAL(%2)) || '|' || COALESCE(SUM(%1),0) || '|' || "
                       "printf('%.2f', TOTAL(CASE WHEN %1 THEN estimated_cost END)) || '|' || "
                       "printf('%.2f', TOTAL(CASE WHEN %1 THEN %2 END)) || '|' || "
                       "printf('%.2f', TOTAL(CASE WHEN %1 THEN due_discount END))")
            .arg(live, money);
    // `from` must not be a null QString: QtSql binds that as NULL, and no date compares with NULL,
    // so the documents would seem to be empty.
    const QVariantList period{from, kBefore};
    Reading r;
    // GROUP BY 1 groups by the first result column, here the category in lower case: 1000.25 and
    // 200 become one "rent" of 1200.25.
    r.byLowerCategory = rowsOf(QStringLiteral("SELECT lower(COALESCE(category,'')), printf('%.2f', TOTAL(amount))") + expenses
                                   + QStringLiteral(" GROUP BY 1"),
                               period);
    // Grouped by the stored category, where NULL forms a group of its own. The leading 1 or 0
    // keeps that group apart from an empty category.
    r.byCategory = rowsOf(QStringLiteral("SELECT category IS NOT NULL, COALESCE(category,''), printf('%.2f', TOTAL(amount))")
                              + expenses + QStringLiteral(" GROUP BY category"),
                          period);
    // The first ten characters are the day, so "2026-03-05" and "2026-03-05 10:00:00" fall on the
    // same one.
    r.expenseDays = rowsOf(QStringLiteral("SELECT substr(expense_date,1,10), printf('%.2f', TOTAL(amount))") + expenses
                               + QStringLiteral(" GROUP BY 1"),
                           period);
    r.jobs = rowsOf(QStringLiteral("SELECT ") + jobFigures + jobs, period);
    r.jobDays = rowsOf(QStringLiteral("SELECT substr(job_date,1,10), ") + jobFigures + jobs + QStringLiteral(" GROUP BY 1"),
                       period);
    // NULLIF turns an empty return date into NULL, so that COALESCE goes on to created_at for both
    // kinds of missing date. P2 is counted on 6 March, the day it was recorded; P4 is dated 2
    // April and stays out although it was recorded in March.
    r.returns = rowsOf(QStringLiteral("SELECT COUNT(*) || '|' || printf('%.2f', TOTAL(total_amount)) FROM purchase_returns "
                                      "WHERE COALESCE(NULLIF(return_date,''), created_at) >= ? "
                                      "AND COALESCE(NULLIF(return_date,''), created_at) < ?")
                           + filter,
                       period);
    return r;
}

} // namespace BookDaySumsTest

using namespace BookDaySumsTest;

// The tests write documents straight into the tables and then call agree, which reads the same
// figures twice, from the kept sums and from the documents. The session is opened once and shared;
// init clears the books before each test.
class TestBookDaySums : public QObject
{
    Q_OBJECT

    DashboardSession m_session;

    // The kept sums of March and of everything before April against the documents.
    bool agree(const QString& step)
    {
        // Asked for on each call, so the comparison follows the branch mode the test has set by
        // then.
        const QString filter = StatementReads::branchViewScope().daySums;
        // March alone would not show a sum left behind on an earlier day, so the whole time before
        // April is compared too. The null QString stands for no first day.
        for (const QString& from : {kFrom, QString()}) {
            const auto kept = keptReading(from, filter);
            // An empty first day reads the documents from '' on: every stored date.
            const Reading documents = documentReading(from.isEmpty() ? QStringLiteral("") : from, filter);
            if (!kept || !(*kept == documents)) {
                qWarning().noquote() << step << (from.isEmpty() ? "to date" : "March") << "\nkept"
                                     << (kept ? (kept->byLowerCategory + kept->byCategory + kept->expenseDays + kept->jobs
                                                 + kept->jobDays + kept->returns)
                                                    .join(QLatin1Char(' '))
                                              : QStringLiteral("(not read)"))
                                     << "\ndocuments"
                                     << (documents.byLowerCategory + documents.byCategory + documents.expenseDays
                                         + documents.jobs + documents.jobDays + documents.returns)
                                            .join(QLatin1Char(' '));
                return false;
            }
        }
        return true;
    }

    // Expenses and jobs of March in both branches, one of each on each side of the month and
    // one without a date.
    void fillMarch()
    {
        const int main = m_session.biz.mainBranch;
        const int other = m_session.biz.secondBranch;
        // E1 and E2 differ in the case of the category and in the time of day, yet are one day
        // and, in lower case, one category.
        QVERIFY(expense("E1", "Rent", 1000.25, "2026-03-05", main));
        QVERIFY(expense("E2", "rent", 200, "2026-03-05 10:00:00", main));
        QVERIFY(expense("E3", QVariant(), 50.5, "2026-03-10", main));
        // The last minute of the month still belongs to it.
        QVERIFY(expense("E4", "Fuel", 75, "2026-03-31 23:59:00", main));
        // Seen only in All Branches, where it lifts the rent from 1200.25 to 2199.25.
        QVERIFY(expense("E5", "Rent", 999, "2026-03-05", other));
        // Dated on kBefore itself, the first day outside both periods.
        QVERIFY(expense("E6", "Office", 10, "2026-04-01", main));
        // Without a date an expense belongs to no day and is in neither reading, until a later
        // step gives it one.
        QVERIFY(expense("E7", "Office", 5, QVariant(), main));
        // Before March, so it counts only in the figures to date: 1337.75 + 30 = 1367.75.
        QVERIFY(expense("E8", "Internet", 30, "2026-02-27", main));
        // Without a branch: the current one's, as the branch default gives it.
        QVERIFY(expense("E9", "Internet", 12, "2026-03-20", QVariant()));
        QVERIFY(job("J1", "Delivered", 900, 800, 50, "2026-03-02 09:00:00", main));
        // Cancelled, so its estimate of 300 is no income, but the 100 taken on it still counts as
        // collected.
        QVERIFY(job("J2", "Cancelled", 300, 100, 0, "2026-03-02 11:00:00", main));
        QVERIFY(job("J3", QVariant(), 200, 0, 0, "2026-03-20", main));
        QVERIFY(job("J4", "Delivered", 700, 700, 0, "2026-03-02", other));
        QVERIFY(job("J5", "Received", 100, 10, 0, QVariant(), main));
        QVERIFY(job("J6", "Delivered", 40, 40, 0, "2026-02-10", main));
        QVERIFY(purchaseReturn("P1", 120, "2026-03-04", "2026-03-04 10:00:00", main));
        // Without a return date: the day it was recorded.
        QVERIFY(purchaseReturn("P2", 30, "", "2026-03-06 10:00:00", main));
        QVERIFY(purchaseReturn("P3", 500, "2026-03-04", "2026-03-04 10:00:00", other));
        // The return date goes before the day of recording, which keeps this one out of March.
        QVERIFY(purchaseReturn("P4", 7, "2026-04-02", "2026-03-30 10:00:00", main));
        QVERIFY(purchaseReturn("P5", 9, QVariant(), "2026-02-20 10:00:00", main));
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        resetWithoutTrading(m_session);
        // The branch mode belongs to a shared instance and outlives a test. One that ended in All
        // Branches would otherwise change what the next one reads.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void keptSumsFollowEveryWrite_data()
    {
        QTest::addColumn<bool>("allBranches");
        // The figures of March as the statements show them, worked out by hand.
        QTest::addColumn<double>("rent");
        QTest::addColumn<double>("expenses");
        QTest::addColumn<double>("repairIncome");
        QTest::addColumn<double>("repairPaid");
        // Differs from repairPaid by what cancelled jobs took: 850 against 750, the 100 of J2.
        QTest::addColumn<double>("repairCollected");
        QTest::addColumn<double>("returned");
        QTest::addColumn<int>("returns");
        // Rent 1000.25 + 200, no category 50.5, fuel 75, internet 12; jobs J1 and J3 (J2 was
        // cancelled, but its 100 was taken all the same; J1's paid total of 800 holds the 50
        // let go on it, no money); the returns P1 and P2.
        QTest::newRow("branch view") << false << 1200.25 << 1337.75 << 1100.0 << 750.0 << 850.0 << 150.0 << 2;
        // The second branch adds E5 with 999, J4 with an estimate and a payment of 700, and P3
        // with 500, for instance 1337.75 + 999 = 2336.75.
        QTest::newRow("all branches") << true << 2199.25 << 2336.75 << 1800.0 << 1450.0 << 1550.0 << 650.0 << 3;
    }
    void keptSumsFollowEveryWrite()
    {
        QFETCH(bool, allBranches);
        QFETCH(double, rent);
        QFETCH(double, expenses);
        QFETCH(double, repairIncome);
        QFETCH(double, repairPaid);
        QFETCH(double, repairCollected);
        QFETCH(double, returned);
        QFETCH(int, returns);
        fillMarch();
        // The view is switched after the documents are written, so both rows start from the same
        // ones, written in the single-branch view that init set.
        QVERIFY(BranchContext::instance().setAllBranchesMode(allBranches));
        QVERIFY(agree(QStringLiteral("written")));

        const StatementReads::Scope scope = StatementReads::branchViewScope();
        // The last day is given as part of the period here, unlike kBefore, which is the day after
        // it.
        const StatementReads::Figures f = StatementReads::figures(db(), kFrom, QStringLiteral("2026-03-31"), scope);
        QVERIFY(f.complete);
        // Buckets gather several categories: "Rent" and "rent" come together, the fuel goes under
        // transport, and the expense without a category under office and other.
        QCOMPARE(f.buckets[StatementReads::Rent], rent);
        QCOMPARE(f.buckets[StatementReads::Transport], 75.0);
        QCOMPARE(f.buckets[StatementReads::Internet], 12.0);
        QCOMPARE(f.buckets[StatementReads::OfficeOther], 50.5);
        QCOMPARE(f.expenses, expenses);
        QCOMPARE(f.repairIncome, repairIncome);
        QCOMPARE(f.repairPaid, repairPaid);
        QCOMPARE(f.repairDiscount, 50.0);
        QCOMPARE(StatementReads::paymentSummary(db(), kFrom, QStringLiteral("2026-03-31"), scope).repair, repairCollected);
        QCOMPARE(f.purchaseReturns, returned);
        const StatementReads::PurchaseSummary bought =
            StatementReads::purchaseSummary(db(), kFrom, QStringLiteral("2026-03-31"), scope);
        QCOMPARE(bought.returns, returned);
        QCOMPARE(bought.returnCount, returns);

        const int other = m_session.biz.secondBranch;
        // The steps run one after another on the same documents, so their order matters. E1 loses
        // its date and so leaves its day; when it is deleted later, nothing may be taken off
        // again. P1 without a return date falls back to 4 March and leaves the month only when
        // created_at is moved. E5 changes amount, category, day and branch at once, so the old
        // entry has to shrink and the new one grow in a single write.
        const QStringList steps = {
            QStringLiteral("UPDATE expenses SET amount = 300 WHERE title = 'E1'"),
            QStringLiteral("UPDATE expenses SET category = 'Electricity' WHERE title = 'E2'"),
            QStringLiteral("UPDATE expenses SET category = NULL WHERE title = 'E4'"),
            QStringLiteral("UPDATE expenses SET category = 'Rent' WHERE title = 'E3'"),
            QStringLiteral("UPDATE expenses SET expense_date = '2026-03-12 08:00:00' WHERE title = 'E3'"),
            QStringLiteral("UPDATE expenses SET expense_date = NULL WHERE title = 'E1'"),
            QStringLiteral("UPDATE expenses SET expense_date = '2026-03-09' WHERE title = 'E7'"),
            QStringLiteral("UPDATE expenses SET expense_date = '2026-04-02' WHERE title = 'E2'"),
            QStringLiteral("UPDATE expenses SET branch_id = %1 WHERE title = 'E4'").arg(other),
            QStringLiteral("UPDATE expenses SET amount = 1, category = 'Fuel', expense_date = '2026-03-01', "
                           "branch_id = %1 WHERE title = 'E5'").arg(m_session.biz.mainBranch),
            QStringLiteral("DELETE FROM expenses WHERE title = 'E3'"),
            QStringLiteral("DELETE FROM expenses WHERE title = 'E1'"),
            QStringLiteral("UPDATE jobsheets SET paid_amount = 850 WHERE job_id = 'J1'"),
            QStringLiteral("UPDATE jobsheets SET status = 'Cancelled' WHERE job_id = 'J3'"),
            QStringLiteral("UPDATE jobsheets SET status = 'Delivered' WHERE job_id = 'J2'"),
            QStringLiteral("UPDATE jobsheets SET estimated_cost = 950, due_discount = 20 WHERE job_id = 'J1'"),
            QStringLiteral("UPDATE jobsheets SET job_date = '2026-04-02 10:00:00' WHERE job_id = 'J1'"),
            QStringLiteral("UPDATE jobsheets SET job_date = '2026-03-15' WHERE job_id = 'J5'"),
            QStringLiteral("UPDATE jobsheets SET status = NULL, branch_id = %1 WHERE job_id = 'J3'").arg(other),
            QStringLiteral("UPDATE jobsheets SET job_date = NULL WHERE job_id = 'J4'"),
            QStringLiteral("DELETE FROM jobsheets WHERE job_id = 'J2'"),
            QStringLiteral("UPDATE purchase_returns SET total_amount = 125.5 WHERE return_invoice = 'P1'"),
            QStringLiteral("UPDATE purchase_returns SET return_date = '' WHERE return_invoice = 'P1'"),
            QStringLiteral("UPDATE purchase_returns SET created_at = '2026-04-05 09:00:00' WHERE return_invoice = 'P1'"),
            QStringLiteral("UPDATE purchase_returns SET return_date = '2026-03-09' WHERE return_invoice = 'P2'"),
            QStringLiteral("UPDATE purchase_returns SET return_date = NULL, created_at = NULL WHERE return_invoice = 'P4'"),
            QStringLiteral("UPDATE purchase_returns SET created_at = '2026-03-01' WHERE return_invoice = 'P4'"),
            QStringLiteral("UPDATE purchase_returns SET branch_id = %1 WHERE return_invoice = 'P3'")
                .arg(m_session.biz.mainBranch),
            QStringLiteral("DELETE FROM purchase_returns WHERE return_invoice = 'P2'"),
            QStringLiteral("DELETE FROM purchase_returns"),
            QStringLiteral("DELETE FROM expenses"),
            QStringLiteral("DELETE FROM jobsheets"),
        };
        // Compared after every step, not once at the end, where two errors could cancel out. The
        // failing statement is named. The last three steps delete whole tables, which still has to
        // take every row's share out of the sums.
        for (const QString& step : steps) {
            QVERIFY2(exec(step), qPrintable(step));
            QVERIFY2(agree(step), qPrintable(step));
        }
    }

    // A file made before the sums were kept gets them filled from its documents when it
    // opens; a file whose sums were wrong, or whose trigger is worded otherwise, gets them
    // made afresh; a file whose sums agree is left as it is.
    void aFileWithoutTheSumsGetsThemFilledWhenItOpens()
    {
        fillMarch();
        QSqlDatabase conn = db();
        QVERIFY(exec(QStringLiteral("DROP TABLE expense_day_sums")));
        QVERIFY(exec(QStringLiteral("DROP TABLE job_day_sums")));
        QVERIFY(exec(QStringLiteral("DROP TABLE purchase_return_day_sums")));
        // Three triggers on each of the three tables. They belong to the document tables and so
        // outlive the dropped sums; they have to go too before documents are written as in a file
        // that never had them.
        for (const char* table : {"expenses", "jobsheets", "purchase_returns"}) {
            for (const char* write : {"insert", "delete", "update"})
                QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_%1_book_day_%2").arg(QLatin1String(table), QLatin1String(write))));
        }
        // Written while there are neither sums nor triggers, so these three can reach the sums
        // only by being read from the documents.
        QVERIFY(expense("E10", "Transport", 44, "2026-03-07", m_session.biz.mainBranch));
        QVERIFY(job("J7", "Delivered", 60, 60, 5, "2026-03-07", m_session.biz.mainBranch));
        QVERIFY(purchaseReturn("P6", 15, "", "2026-03-07 12:00:00", m_session.biz.mainBranch));
        QVERIFY(BookDaySums::ensureSchema(conn));
        QVERIFY(agree(QStringLiteral("filled")));
        // The second branch is compared as well. The view stays on All Branches for the rest of
        // this test.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(agree(QStringLiteral("filled, all branches")));

        {
            // Each counter lives in its own block and counts only the statements run there. The
            // check that it is attached matters, since a counter that hears nothing would also
            // report zero.
            StatementCounter counter(conn);
            QVERIFY(counter.isAttached());
            QVERIFY(BookDaySums::ensureSchema(conn));
            // No table dropped means nothing was made again: sums that agree are kept as they are.
            QCOMPARE(counter.count(QStringLiteral("DROP TABLE IF EXISTS")), 0);
        }
        // Sums that drifted on the latest day, and a trigger in other words.
        QVERIFY(exec(QStringLiteral("UPDATE expense_day_sums SET amount_micro = amount_micro + 1 WHERE day = "
                                    "(SELECT MAX(day) FROM expense_day_sums)")));
        QVERIFY(exec(QStringLiteral("DROP TRIGGER trg_jobsheets_book_day_delete")));
        // The replacement has the expected name but does nothing, so looking for the trigger by
        // name alone would not find it out.
        QVERIFY(exec(QStringLiteral("CREATE TRIGGER trg_jobsheets_book_day_delete AFTER DELETE ON jobsheets BEGIN SELECT 1; END")));
        // Deleted under the idle trigger, so the job sums still hold J1. They come right only if
        // they are made again from the documents.
        QVERIFY(exec(QStringLiteral("DELETE FROM jobsheets WHERE job_id = 'J1'")));
        {
            StatementCounter counter(conn);
            QVERIFY(BookDaySums::ensureSchema(conn));
            // One unit of drift in a single row is enough for the whole table to be made again.
            QCOMPARE(counter.count(QStringLiteral("DROP TABLE IF EXISTS expense_day_sums")), 1);
            QCOMPARE(counter.count(QStringLiteral("DROP TABLE IF EXISTS job_day_sums")), 1);
        }
        QVERIFY(agree(QStringLiteral("made afresh")));
        // A further delete shows that the working trigger is back, not only that the sums were
        // right at that moment.
        QVERIFY(exec(QStringLiteral("DELETE FROM jobsheets WHERE job_id = 'J3'")));
        QVERIFY(agree(QStringLiteral("deleted after")));
    }

    // The statements read the kept days through their key, never the expenses or the jobs;
    // where the sums cannot be read they read the documents, to the same figures.
    void theStatementsReadTheKeptDays()
    {
        fillMarch();
        const QSqlDatabase conn = db();
        const StatementReads::Scope scope = StatementReads::branchViewScope();
        const BusinessSummaryReads::Scope summaryScope = BusinessSummaryReads::branchViewScope();
        const QString last = QStringLiteral("2026-03-31");
        // Puts everything the statements report into one list of texts, so that two ways of
        // reading can be compared whole. The positions are fixed: ten figures, then the
        // categories, then the days of the trend. The checks with mid() below rely on that order.
        const auto readAll = [&] {
            const StatementReads::Figures f = StatementReads::figures(conn, kFrom, last, scope);
            const StatementReads::Figures toDate = StatementReads::figures(conn, QString(), last, scope);
            QStringList out{inCents(f.expenses), inCents(f.buckets[StatementReads::Rent]), inCents(f.repairIncome),
                            inCents(f.repairPaid), inCents(f.repairDiscount), inCents(toDate.expenses), inCents(toDate.repairIncome),
                            inCents(StatementReads::paymentSummary(conn, kFrom, last, scope).repair),
                            inCents(f.purchaseReturns),
                            QString::number(StatementReads::purchaseSummary(conn, kFrom, last, scope).returnCount)};
            for (const StatementReads::ExpenseCategory& c : StatementReads::expenseCategories(conn, kFrom, last, scope))
                out << c.category + QLatin1Char('=') + inCents(c.amount);
            for (const BusinessSummaryReads::TrendDay& d :
                 BusinessSummaryReads::readFigures(conn, kFrom, last, summaryScope).trend)
                out << QStringLiteral("%1:%2/%3/%4").arg(d.day, inCents(d.repair), inCents(d.expense), inCents(d.profit));
            return out;
        };
        // Declared outside the counter's block because it is compared again at the end, after the
        // sums have been dropped and made anew.
        QStringList kept;
        {
            StatementCounter counter(conn);
            QVERIFY(counter.isAttached());
            kept = readAll();
            // The longer text for the returns matches a read by the day of return, the kind that
            // would add up the documents of a period.
            for (const char* documents : {"FROM expenses", "FROM jobsheets", "FROM purchase_returns WHERE COALESCE"})
                QVERIFY2(counter.count(QLatin1String(documents)) == 0,
                         qPrintable(counter.statements().filter(QLatin1String(documents)).join(QLatin1Char('\n'))));
            for (const char* sums : {"FROM expense_day_sums", "FROM job_day_sums", "FROM purchase_return_day_sums"}) {
                const QString plan = counter.plans(conn, QLatin1String(sums));
                // The wanted plan goes straight to one branch and a range of days in the key
                // instead of walking the whole table. SQLite prints > in a plan for >= as well, so
                // this does not say whether the first day is included. It holds in the
                // single-branch view that init set.
                QVERIFY2(plan.contains(QLatin1String("USING PRIMARY KEY (branch_id=? AND day>? AND day<?)")), qPrintable(plan));
            }
        }
        // By hand: the rent 1200.25, everything 1337.75 (and February's internet to date), the
        // jobs J1 and J3 (the money J1 took is its 800 less the 50 let go on it), the returns
        // P1 and P2, the trend's days; the list largest first, "Other" for no category.
        QCOMPARE(kept.mid(0, 10), (QStringList{"1337.75", "1200.25", "1100.00", "750.00", "50.00", "1367.75", "1140.00",
                                               "850.00", "150.00", "2"}));
        // This list keeps categories as they were written, so "Rent" and "rent" are two entries
        // here, although the bucket above has them as one.
        QCOMPARE(kept.mid(10, 5),
                 (QStringList{"Rent=1000.25", "rent=200.00", "Fuel=75.00", "Other=50.50", "Internet=12.00"}));
        // Each day reads repair, expense, profit. The repair figure is the estimate less the
        // discount of live jobs: J1 gives 900 - 50 = 850, and the cancelled J2 adds nothing.
        QVERIFY2(kept.contains(QStringLiteral("2026-03-02:850.00/0.00/850.00")), qPrintable(kept.join(QLatin1Char(' '))));
        QVERIFY2(kept.contains(QStringLiteral("2026-03-05:0.00/1200.25/-1200.25")), qPrintable(kept.join(QLatin1Char(' '))));
        // Nothing has been paid on J3, yet its estimate of 200 counts on its day; less the 12 for
        // internet that leaves 188.
        QVERIFY2(kept.contains(QStringLiteral("2026-03-20:200.00/12.00/188.00")), qPrintable(kept.join(QLatin1Char(' '))));

        // Another connection to the file (a report job's) reads the same kept sums.
        {
            // A clone is a connection of its own under its own name, so it finds the sums in the
            // file and not in anything held by the first connection.
            QSqlDatabase job = QSqlDatabase::cloneDatabase(conn, QStringLiteral("book-day-sums-job"));
            QVERIFY(job.open());
            QVERIFY(BookDaySums::kept(job, BookDaySums::Book::Expenses));
            QVERIFY(BookDaySums::kept(job, BookDaySums::Book::Jobs));
            const auto jobs = BookDaySums::jobs(job, kFrom, kBefore, scope.daySums);
            QVERIFY(jobs);
            QCOMPARE(jobs->estimate, 1100.0);
            job.close();
        }
        // Comes after the block, once the handle `job` is gone: Qt complains if a connection is
        // removed while a QSqlDatabase still refers to it.
        QSqlDatabase::removeDatabase(QStringLiteral("book-day-sums-job"));

        // Sums that cannot be read: the documents give the same figures (and the next open
        // makes the sums again).
        QVERIFY(exec(QStringLiteral("DROP TABLE expense_day_sums")));
        QVERIFY(exec(QStringLiteral("DROP TABLE job_day_sums")));
        QVERIFY(exec(QStringLiteral("DROP TABLE purchase_return_day_sums")));
        // With all three tables of sums gone, the same reads have to come from the documents.
        const QStringList documents = readAll();
        QSqlDatabase writable = db();
        // The sums are made again before anything is compared. A failing QCOMPARE leaves the
        // function at once, and the shared session would be left without its tables.
        QVERIFY(BookDaySums::ensureSchema(writable));
        QCOMPARE(documents, kept);
        QCOMPARE(readAll(), kept);
    }
};

// No widgets are used here, so the test runs without a GUI application.
ORVANE_TEST_GUILESS_MAIN(TestBookDaySums)
#include "tst_bookdaysums.moc"
