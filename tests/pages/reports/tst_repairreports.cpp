// The repair reports over a few job sheets of one month (statuses, technicians, dues, the
// other branch, the days around the period), the parts that left stock, and the RMA
// report, whose cards are the totals of its supplier table's columns.

#include "reportsfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "ui/uistyle.h"

#include <QLabel>
#include <QTableWidget>
#include <QtTest>

using namespace ReportsFixture;

namespace {

// Row cells keyed by the first cell, the totals row under "Total".
QMap<QString, QStringList> repairRows(const QTableWidget* t)
{
    // A map loses the table's row order and keeps only the last of several rows with the same
    // first cell. Checks of order therefore read the table through reportCell, and size() counts
    // distinct first cells.
    QMap<QString, QStringList> out;
    for (int r = 0; r < t->rowCount(); ++r) {
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c)
            cells.append(reportCell(t, r, c));
        out.insert(cells.value(0), cells);
    }
    return out;
}

// Creates the sheet through the fixture, then sets the columns the reports add up. An invalid
// QVariant is stored as NULL, which differs from an empty text: J-3 has an empty technician name,
// J-4 has none. Returns false if either statement fails.
bool job(const char* id, int branch, const QVariant& status, const char* date, double estimated, double paid,
         const QVariant& technician = QVariant())
{
    return jobSheet(QString::fromLatin1(id), branch, QStringLiteral("x"), QString::fromLatin1(date))
        && exec(QStringLiteral("UPDATE jobsheets SET status=?, estimated_cost=?, paid_amount=?, technician_name=? "
                               "WHERE job_id=?"),
                {status, estimated, paid, technician, QString::fromLatin1(id)});
}

// Adds a case of the main branch, dated inside March unless told otherwise. The customer's status
// and the case's own status are separate columns, and either may be NULL. Every case has the item
// name "Phone", so they share one row in the product table.
bool rmaCase(const char* no, const QVariant& customerStatus, const QVariant& status, const QVariant& supplier,
             const char* date = "2026-03-10")
{
    return exec(QStringLiteral("INSERT INTO rma_records (rma_no, rma_date, item_name, customer_status, status, "
                               "supplier_name, branch_id) VALUES (?, ?, 'Phone', ?, ?, ?, "
                               "(SELECT id FROM branches WHERE is_main=1))"),
                {QString::fromLatin1(no), QString::fromLatin1(date), customerStatus, status, supplier});
}

} // namespace

class TestRepairReports : public QObject
{
    Q_OBJECT

    DashboardSession m_session;

    void show(ReportsWidget& page, const QString& key) { ReportsTestAccess::show(page, key); }

    // Four jobs belong in the main branch's March report, J-1 to J-4; the other two sit just
    // outside it. The estimates of the four add up to 980, the payments to 299.99. A QVERIFY that
    // fails here leaves this helper only, not the test that called it.
    void fillJobs()
    {
        const int main = m_session.biz.mainBranch;
        QVERIFY(job("J-1", main, "Delivered", "2026-03-01 08:00:00", 500, 200, "Rafi"));
        QVERIFY(job("J-2", main, "Cancelled", "2026-03-05 08:00:00", 300, 0, "Rafi"));
        // Late on the last day, so it is found only if the period covers that day to its end.
        // 99.99 paid of 100 leaves a due of one cent.
        QVERIFY(job("J-3", main, QVariant(), "2026-03-31 23:00:00", 100, 99.99, ""));
        QVERIFY(job("J-4", main, "In Repair", "2026-03-08 08:00:00", 80, 0, QVariant()));
        // The first second after the period, which must not be counted.
        QVERIFY(job("J-5", main, "Delivered", "2026-04-01 00:00:00", 999, 0, "Rafi"));
        QVERIFY(job("J-6", m_session.biz.secondBranch, "Delivered", "2026-03-10 08:00:00", 777, 0, "Rafi"));
    }

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init()
    {
        // Also puts the admin back after a test that switched to another role.
        resetAsAdmin(m_session);
        // A fixed today makes the day counts and the overdue check repeatable.
        ReportsWidget::setTodayForTests(QDate(2026, 3, 31));
        exec(QStringLiteral("DELETE FROM rma_supplier_returns"));
        exec(QStringLiteral("DELETE FROM rma_records"));
    }
    void cleanupTestCase() { m_session.env.reset(); }

    void jobSheetReports()
    {
        fillJobs();
        ReportsWidget page;
        QTableWidget* list = page.reportTable(QStringLiteral("jobsheet_report"));
        show(page, QStringLiteral("jobsheet_report"));
        QMap<QString, QStringList> rows = repairRows(list);
        QCOMPARE(rows.size(), 5); // four jobs and the totals
        QCOMPARE(reportCell(list, 0, 0), QStringLiteral("J-3")); // newest first
        // The job was stored without a status, and the list shows it as "Received".
        QCOMPARE(rows.value(QStringLiteral("J-3")).value(7), QStringLiteral("Received"));
        QCOMPARE(rows.value(QStringLiteral("J-3")).value(2), QStringLiteral("Rahim"));
        // 980 less 299.99 gives 680.01; the cancelled J-2 and its 300 are part of this total.
        QCOMPARE(rows.value(QStringLiteral("Total")).value(11), page.money(500 + 300 + 100 + 80 - 200 - 99.99));

        QTableWidget* income = page.reportTable(QStringLiteral("repair_income"));
        show(page, QStringLiteral("repair_income"));
        rows = repairRows(income);
        QVERIFY(!rows.contains(QStringLiteral("J-2")));
        // Without the cancelled 300, the income is 980 - 300 = 680.
        QCOMPARE(rows.value(QStringLiteral("Total")).value(8), page.money(680));

        // Due above a cent only, cancelled ones too; days from the job's day to today.
        QTableWidget* due = page.reportTable(QStringLiteral("repair_due"));
        show(page, QStringLiteral("repair_due"));
        rows = repairRows(due);
        // J-3 is left out because it owes just one cent. The keys come sorted from the map, so the
        // table's own order is checked separately on the next line.
        QCOMPARE(QStringList(rows.keys()), QStringList({"J-1", "J-2", "J-4", "Total"}));
        // J-1 and J-2 owe 300 each and J-4 owes 80, which puts it third.
        QCOMPARE(reportCell(due, 2, 0), QStringLiteral("J-4")); // largest due first
        // From 1 March to the fixed today, 31 March.
        QCOMPARE(rows.value(QStringLiteral("J-1")).value(7), QStringLiteral("30"));
        QCOMPARE(rows.value(QStringLiteral("Total")).value(7), QString()); // days do not add up

        QTableWidget* profit = page.reportTable(QStringLiteral("repair_profit"));
        show(page, QStringLiteral("repair_profit"));
        rows = repairRows(profit);
        // No cost is recorded against the job, so all of its 80 is profit; for the same reason the
        // total profit equals the income of 680.
        QCOMPARE(rows.value(QStringLiteral("J-4")).value(8), QStringLiteral("100%"));
        QCOMPARE(rows.value(QStringLiteral("Total")).value(7), page.money(680));
    }

    void technicianCounts()
    {
        fillJobs();
        exec(QStringLiteral("INSERT INTO technicians (employee_id, name) VALUES ('T-9', 'Nadia')"));
        // J-3 has an empty technician name, so its row can only be named "Nadia" through the id
        // and the technicians table.
        exec(QStringLiteral("UPDATE jobsheets SET technician_id='T-9' WHERE job_id='J-3'"));
        ReportsWidget page;
        QTableWidget* t = page.reportTable(QStringLiteral("technician_perf"));
        show(page, QStringLiteral("technician_perf"));
        const QMap<QString, QStringList> rows = repairRows(t);
        // Total, Completed, Pending, Delivered, Cancelled
        QCOMPARE(rows.value(QStringLiteral("Rafi")).mid(1, 5), QStringList({"2", "1", "0", "1", "1"}));
        // A job without a status is in the total but in none of the other four columns, although
        // the job sheet list calls it "Received".
        QCOMPARE(rows.value(QStringLiteral("Nadia")).mid(1, 5), QStringList({"1", "0", "0", "0", "0"})); // no status
        QCOMPARE(rows.value(QStringLiteral("Unassigned")).mid(1, 5), QStringList({"1", "0", "1", "0", "0"}));
        // Rafi's 2 and one each for Nadia and "Unassigned".
        QCOMPARE(rows.value(QStringLiteral("Total")).value(1), QStringLiteral("4"));
        QVERIFY(!t->isColumnHidden(9));

        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-2"), QStringLiteral("viewer"),
                                                   m_session.biz.mainBranch);
        // The page was filled for the admin, so the report is shown again for the new role to take
        // effect.
        show(page, QStringLiteral("technician_perf"));
        QVERIFY(t->isColumnHidden(9));
        // Hiding the column is not enough: the cell must be empty too, so the figure is not left
        // in the table.
        QCOMPARE(repairRows(t).value(QStringLiteral("Rafi")).value(9), QString());
    }

    void partsThatLeftStock()
    {
        const int main = m_session.biz.mainBranch;
        const int part = stockedItem(QStringLiteral("Screen"), 0);
        // Clears earlier movements, so that the report sees only the five made below.
        exec(QStringLiteral("DELETE FROM stock_movements"));
        // Every movement has a unit cost of 40; a negative quantity is stock going out.
        const auto move = [&](const char* at, double qty, const char* type, const QVariant& note) {
            return exec(QStringLiteral("INSERT INTO stock_movements (item_id, qty, unit_cost, movement, note, created_at, "
                                       "branch_id) VALUES (?, ?, 40, ?, ?, ?, ?)"),
                        {part, qty, QString::fromLatin1(type), note, QString::fromLatin1(at), main});
        };
        QVERIFY(move("2026-03-02 10:00:00", -2, "REPAIR", QStringLiteral("J-1")));
        QVERIFY(move("2026-03-03 10:00:00", -1, "OUT", QStringLiteral("Transfer OUT to North")));
        QVERIFY(move("2026-03-04 10:00:00", -1, "OUT", QVariant()));
        QVERIFY(move("2026-03-05 10:00:00", 3, "IN", QStringLiteral("x")));
        // Dated the day before the period begins.
        QVERIFY(move("2026-02-28 10:00:00", -1, "REPAIR", QStringLiteral("old")));
        ReportsWidget page;
        QTableWidget* t = page.reportTable(QStringLiteral("repair_parts"));
        show(page, QStringLiteral("repair_parts"));
        // Of the five movements, the incoming one and the one from February are among those left
        // out. The first row is the repair for J-1: the stored -2 is shown as 2, worth 2 × 40 =
        // 80.
        QCOMPARE(t->rowCount(), 2);
        QCOMPARE(reportCell(t, 0, 3), QStringLiteral("Screen"));
        QCOMPARE(reportCell(t, 0, 5), UiStyle::qtyFixed(2, 0));
        QCOMPARE(reportCell(t, 0, 7), page.money(80));
        QCOMPARE(reportCell(t, 0, 8), QStringLiteral("J-1"));
    }

    void rmaCardsAreTheColumnTotals()
    {
        QVERIFY(rmaCase("R-1", QVariant(), QVariant(), "Acme"));              // no status: pending
        QVERIFY(rmaCase("R-2", "Under Inspection", "Pending", "Acme"));
        QVERIFY(rmaCase("R-3", "Replaced", "Pending", "Acme"));
        QVERIFY(rmaCase("R-4", QVariant(), "Rejected", QVariant()));
        QVERIFY(rmaCase("R-5", "Approved", QVariant(), "Zen"));
        QVERIFY(rmaCase("R-6", "Completed", QVariant(), "Zen"));
        QVERIFY(rmaCase("R-7", "Pending", QVariant(), "Zen", "2026-02-01")); // before the period
        // Both were sent and due back on 20 March, before the fixed today. R-7 is dated before the
        // period but still has to count as overdue.
        exec(QStringLiteral("UPDATE rma_records SET supplier_status='Sent to Supplier', expected_return_date='2026-03-20' "
                            "WHERE rma_no IN ('R-7','R-2')"));
        // This one is past its date as well, but it was never marked as sent, so it must stay out
        // of the overdue count.
        exec(QStringLiteral("UPDATE rma_records SET supplier_status=NULL, expected_return_date='2026-03-01' "
                            "WHERE rma_no='R-3'"));
        ReportsWidget page;
        show(page, QStringLiteral("rma_report"));
        // The macro keeps the event loop running until the card shows the figure, so the tables
        // are read only after that. R-7 is outside the period, hence 6.
        QTRY_COMPARE(page.valRmaTotal->text(), QStringLiteral("6"));
        const QMap<QString, QStringList> suppliers = repairRows(page.supplierRmaTable);
        const QStringList totals = suppliers.value(QStringLiteral("Total"));
        QCOMPARE(totals.mid(1, 5), QStringList({page.valRmaTotal->text(), page.valRmaPending->text(),
                                                page.valRmaApproved->text(), page.valRmaRejected->text(),
                                                page.valRmaReplaced->text()}));
        // Pending, approved and rejected split the cases: 2 + 3 + 1 = 6. The 2 replaced are
        // counted again in a column of their own. Both pending cases are Acme's, so the approved
        // ones are Acme's third and the two of Zen.
        QCOMPARE(totals.mid(1, 6), QStringList({"6", "2", "3", "1", "2", "0"}));
        // R-4, the rejected case, has no supplier and is grouped under "(None)".
        QCOMPARE(suppliers.value(QStringLiteral("(None)")).value(4), QStringLiteral("1"));
        QCOMPARE(suppliers.value(QStringLiteral("Acme")).value(2), QStringLiteral("2"));
        // Overdue whatever the period: sent, due back before today, not yet back.
        QCOMPARE(page.valRmaOverdue->text(), QStringLiteral("2"));
        const QMap<QString, QStringList> products = repairRows(page.productRmaTable);
        QCOMPARE(products.value(QStringLiteral("Phone")).mid(1, 4), QStringList({"6", "6", "2", "1"}));

        // An empty period: no rows, no totals row.
        exec(QStringLiteral("DELETE FROM rma_records"));
        // The same page is used again, so the rows of the first run have to be cleared away.
        show(page, QStringLiteral("rma_report"));
        QTRY_COMPARE(page.valRmaTotal->text(), QStringLiteral("0"));
        QCOMPARE(page.supplierRmaTable->rowCount(), 0);
    }
};

// Supplies the entry point; the moc file has to follow because the Q_OBJECT class is defined in
// this source file.
ORVANE_TEST_MAIN(TestRepairReports)
#include "tst_repairreports.moc"
