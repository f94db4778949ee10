// The repair reports and the RMA report. Job sheet lists and the parts that left stock are
// paged in the database over the branch's date index; the technician table is grouped. The
// RMA report reads its cards and its two tables on the figures job's thread, and its cards
// count by the same status rules as the table columns, so each card is its column's total.

#include "pages/reports/reportswidget.h"

#include "data/databasemanager.h"
#include "data/stock/stocksql.h"
#include "ui/uistyle.h"

#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Needs the aliases c and j in the statement; a job whose customer is not found shows the bare id.
const QString kRepairCustomer = QStringLiteral("COALESCE(c.name, j.customer_id)");
// A missing amount counts as 0, so an estimate of 500 with nothing paid is 500 due. An overpaid
// job gives a negative figure.
const QString kRepairDue = QStringLiteral("(COALESCE(j.estimated_cost,0)-COALESCE(j.paid_amount,0))");
// The first name found wins: the one written on the job, the technicians table's (alias t), then
// the bare id. An empty name on the job is turned into NULL so that it is passed over. The %1 must
// be filled with an SQL literal, the text for a job without a technician.
const QString kRepairTechnician = QStringLiteral("COALESCE(NULLIF(j.technician_name,''), t.name, j.technician_id, %1)");

// The status rules of the RMA report: the customer-side status, else the case's own.
const QString kRmaPendingWhere =
    QStringLiteral("COALESCE(r.customer_status, r.status, 'Pending') IN ('Pending','Received','Under Inspection')");
// The groups overlap: a 'Replaced' or 'Completed' case counts here and under replaced too, so the
// cards do not add up to the total. A case without a status counts as pending only, since the
// fallback here is an empty text.
const QString kRmaApprovedWhere = QStringLiteral("COALESCE(r.customer_status, r.status, '') IN ('Approved','Replaced','Completed')");
const QString kRmaRejectedWhere = QStringLiteral("COALESCE(r.customer_status, r.status, '') = 'Rejected'");
const QString kRmaReplacedWhere = QStringLiteral("COALESCE(r.customer_status, r.status, '') IN ('Replaced','Completed')");

// TOTAL gives 0 when there is no row, where SUM would give NULL. Its result is a floating-point
// number, so the readers turn it back into a whole one.
QString rmaCountOf(const QString& condition)
{
    return QStringLiteral("TOTAL(CASE WHEN %1 THEN 1 ELSE 0 END)").arg(condition);
}

// Carries the figures by value from the job that reads them to the function that shows them.
struct RmaFigures
{
    // Set when the cards' statement returned its row.
    bool ok = false;
    QList<double> cards;     // total, pending, approved, rejected, replaced (the range)
    double overdue = 0;
    bool overdueOk = false;
    // Seven values to a row: the supplier's name, then six counts.
    QList<QVariantList> suppliers;
    // Five values to a row: the product's name, then four counts.
    QList<QVariantList> products;
};

// Replaces all rows of the table. Each row should hold "width" values, the first a text and the
// others counts, and the table must have that many columns.
void fillRmaTable(QTableWidget* t, const QList<QVariantList>& rows, int width)
{
    // Painting is held back until the last row is in, so the table is not redrawn for each insert.
    t->setUpdatesEnabled(false);
    t->clearContents();
    // Dropping the rows also removes the totals row of the previous run, which would otherwise
    // stay among the data.
    t->setRowCount(0);
    for (const QVariantList& v : rows) {
        const int r = t->rowCount();
        t->insertRow(r);
        for (int c = 0; c < width; ++c) {
            // The counts arrive as floating-point values and are shown whole: 3.0 becomes "3".
            auto* it = new QTableWidgetItem(c == 0 ? v.value(c).toString() : QString::number(v.value(c).toLongLong()));
            if (c > 0)
                it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The table owns the item from here on and deletes it.
            t->setItem(r, c, it);
        }
    }
    t->setUpdatesEnabled(true);
}

} // namespace

// Answers false for a key that is not its own. The paged reports differ only in the statement they
// fill in, while the technician table runs a grouped one. The last key has no test of its own, so
// a key added to the list without a branch would run as "repair_profit".
bool ReportsWidget::runRepairBlock(const QString& key)
{
    static const QStringList keys = {QStringLiteral("jobsheet_report"), QStringLiteral("repair_income"),
                                     QStringLiteral("repair_parts"),    QStringLiteral("technician_perf"),
                                     QStringLiteral("repair_due"),      QStringLiteral("repair_profit")};
    if (!keys.contains(key))
        return false;
    DatabaseManager& dm = DatabaseManager::instance();
    const QString from = dateFromStr();
    // The period is half open: from the first day up to, but not including, the day after the
    // last. A job stored at 18:20 on the last day therefore still counts.
    const QString end = ReportReads::dayAfter(dateToStr());
    const ReportCells::Column t = ReportCells::text();
    const ReportCells::Column m = ReportCells::money();
    const ReportCells::Column n = ReportCells::count();
    // Starts with a blank and holds two placeholders, first day then end, so it goes right behind
    // a WHERE or an AND. The branch filter is joined on without a word between, and the statement
    // must name jobsheets j.
    const QString period = QStringLiteral(" j.job_date >= ? AND j.job_date < ?") + dm.branchFilterSql(QStringLiteral("j"));
    const QString withCustomer =
        QStringLiteral("FROM jobsheets j LEFT JOIN customers c ON c.customer_id = j.customer_id ");
    // Keeps the estimates of cancelled jobs out of the income and profit sums. The job sheet list
    // and the due list do not use it.
    const QString notCancelled = QStringLiteral(" AND COALESCE(j.status,'') NOT IN ('Cancelled')");

    ReportReads::PagedStatement s;
    // The binds follow the order of the placeholders in the statement; a branch with other
    // placeholders must replace them.
    s.binds = {from, end};
    // The id settles the order of jobs with the same date. Without it, a row could show up on two
    // pages or on none.
    s.orderBy = QStringLiteral("ORDER BY j.job_date DESC, j.id DESC");

    if (key == QLatin1String("jobsheet_report")) {
        // Cells, column formats and sum positions go together by index, so a cell added in the
        // middle shifts the other two lists. In the serial cell the sold serial wins; otherwise a
        // device with serial A1 and IMEI B2 shows "A1 / B2", and one with the same text in both
        // shows it once.
        s.cells = {QStringLiteral("j.job_id"),
                   QStringLiteral("date(j.job_date)"),
                   kRepairCustomer,
                   // A warranty job names the sold product; a customer's own device its
                   // brand and model, and its serial and IMEI, whichever it has.
                   QStringLiteral("COALESCE(NULLIF(TRIM(j.product_name),''), "
                                  "NULLIF(TRIM(COALESCE(d.brand,'') || ' ' || COALESCE(d.model,'')),''), '')"),
                   QStringLiteral("COALESCE(NULLIF(TRIM(j.sale_serial),''), CASE WHEN COALESCE(d.serial_number,'')<>'' "
                                  "AND COALESCE(d.imei,'')<>'' AND d.imei<>d.serial_number "
                                  "THEN d.serial_number || ' / ' || d.imei END, NULLIF(d.serial_number,''), "
                                  "NULLIF(d.imei,''), '')"),
                   kRepairTechnician.arg(QStringLiteral("''")),
                   QStringLiteral("COALESCE(j.problem,'')"),
                   QStringLiteral("COALESCE(j.status,'Received')"),
                   QStringLiteral("j.estimated_cost"),
                   QStringLiteral("j.estimated_cost"),
                   QStringLiteral("COALESCE(j.paid_amount,0)"),
                   kRepairDue,
                   QStringLiteral("COALESCE(j.delivery_date,'')")};
        // Positions count from 0: these are the four money cells, from the first estimate to the
        // amount due.
        s.summed = {8, 9, 10, 11};
        // Left joins keep a job in the list even when its customer, device or technician has no
        // record.
        s.fromWhere = withCustomer
            + QStringLiteral("LEFT JOIN devices d ON d.device_id = j.device_id "
                             "LEFT JOIN technicians t ON t.employee_id = j.technician_id WHERE")
            + period;
        setPagedReport(key, s, {t, t, t, t, t, t, t, t, m, m, m, m, t});
        return true;
    }

    if (key == QLatin1String("repair_income")) {
        s.cells = {QStringLiteral("j.job_id"), kRepairCustomer, QStringLiteral("date(j.job_date)"),
                   QStringLiteral("COALESCE(j.estimated_cost,0)"), QStringLiteral("0"), QStringLiteral("0"),
                   QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("COALESCE(j.estimated_cost,0)"),
                   QStringLiteral("COALESCE(j.paid_amount,0)"), kRepairDue};
        s.summed = {3, 4, 5, 6, 7, 8, 9, 10};
        s.fromWhere = withCustomer + QStringLiteral("WHERE") + period + notCancelled;
        setPagedReport(key, s, {t, t, t, m, m, m, m, m, m, m, m});
        return true;
    }

    if (key == QLatin1String("repair_parts")) {
        // Each part on the day it counts at (a sale entered after its date on that date).
        const QString at = StockSql::movementTimeSql(QStringLiteral("sm"));
        // ABS makes the quantity positive whichever sign the movement was stored with: a qty of -2
        // at a unit cost of 150 shows 2, 150 and 300. The two empty texts hold the places of the
        // second and third columns.
        s.cells = {QStringLiteral("date(%1)").arg(at), QStringLiteral("''"), QStringLiteral("''"),
                   QStringLiteral("i.name"), QStringLiteral("i.sku"), QStringLiteral("ABS(sm.qty)"),
                   QStringLiteral("sm.unit_cost"), QStringLiteral("ABS(sm.qty)*sm.unit_cost"), QStringLiteral("sm.note")};
        // Quantity and line cost are added up; the unit cost between them is left out, as a sum of
        // unit prices means nothing.
        s.summed = {5, 7};
        // The inner join drops movements whose item no longer exists. Movements noted as a
        // transfer out are skipped, as that stock was moved and not used in a repair.
        s.fromWhere = QStringLiteral("FROM stock_movements sm JOIN items i ON i.id = sm.item_id "
                                     "WHERE sm.movement IN ('OUT','REPAIR') AND sm.note NOT LIKE 'Transfer OUT %' AND ")
            + StockSql::movementPeriodSql(QStringLiteral("sm")) + dm.branchFilterSql(QStringLiteral("sm"))
            + stockMovementOwnershipSql(QStringLiteral("sm"));
        // Sorts by the same time expression that gives the date cell, so the order agrees with the
        // dates shown.
        s.orderBy = QStringLiteral("ORDER BY %1 DESC, sm.id DESC").arg(at);
        // Replaces the two binds set above: this statement takes the period twice.
        s.binds = {from, end, from, end};
        setPagedReport(key, s, {t, t, t, t, t, ReportCells::quantity(0), ReportCells::money(false), m, t});
        return true;
    }

    if (key == QLatin1String("technician_perf")) {
        // The same expression is selected and grouped by, so each shown name is one row. Jobs with
        // neither a name nor an id gather under 'Unassigned', and two technicians with the same
        // name share a row.
        const QString who = kRepairTechnician.arg(QStringLiteral("'Unassigned'"));
        // A job may count in several columns. Three jobs that are 'Delivered', 'Ready' and 'In
        // Repair' give 3 in all, 2 done, 1 open, 1 delivered and 0 cancelled. A status named in
        // none of the lists counts in the total only.
        const QString sql =
            QStringLiteral("SELECT %1, COUNT(*), "
                           "TOTAL(CASE WHEN j.status IN ('Delivered','Completed','Ready') THEN 1 ELSE 0 END), "
                           "TOTAL(CASE WHEN j.status IN ('Received','Inspection','In Repair','Waiting for Parts',"
                           "'Waiting for Approval') THEN 1 ELSE 0 END), "
                           "TOTAL(CASE WHEN j.status = 'Delivered' THEN 1 ELSE 0 END), "
                           "TOTAL(CASE WHEN j.status = 'Cancelled' THEN 1 ELSE 0 END), 0, "
                           "TOTAL(COALESCE(j.estimated_cost,0)), TOTAL(COALESCE(j.estimated_cost,0)), "
                           "TOTAL(COALESCE(j.estimated_cost,0)) FROM jobsheets j "
                           "LEFT JOIN technicians t ON t.employee_id = j.technician_id WHERE")
                .arg(who)
            + period + QStringLiteral(" GROUP BY %1 ORDER BY COUNT(*) DESC").arg(who);
        // The permission is asked here and its answer copied into the job, so the cleared values
        // and the hidden column follow the same answer.
        const bool profit = mayViewProfit();
        const QList<ReportCells::Column> columns{t, n, n, n, n, n, n, m, m, profit ? m : t};
        const ReportCells::Formatter fmt = ReportCells::Formatter::current();
        const QVariantList binds{from, end};
        startGroupedReport(key, [sql, binds, columns, fmt, profit](const QSqlDatabase& db) {
            QList<QVariantList> values = ReportReads::allRows(db, sql, binds, 10);
            // Hiding a column leaves its cells in the table, so without the permission the amount
            // itself is removed before the cells are made.
            if (!profit)
                for (QVariantList& v : values)
                    v[9] = QVariant();
            return fmt.rowCells(values, columns, 10);
        }, columns);
        // Set on each run in both directions, so the column comes back once the permission is
        // there.
        if (QTableWidget* table = reportTable(key))
            table->setColumnHidden(9, !profit);
        return true;
    }

    if (key == QLatin1String("repair_due")) {
        // Whole calendar days since the job's day, counted from the reports' today.
        const QString today = ReportsWidget::today().toString(QStringLiteral("yyyy-MM-dd"));
        s.cells = {QStringLiteral("j.job_id"),
                   QStringLiteral("date(j.job_date)"),
                   kRepairCustomer,
                   QStringLiteral("COALESCE(j.product_name, '')"),
                   QStringLiteral("COALESCE(j.estimated_cost,0)"),
                   QStringLiteral("COALESCE(j.paid_amount,0)"),
                   kRepairDue,
                   QStringLiteral("CAST(julianday('%1') - julianday(date(j.job_date)) AS INT)").arg(today),
                   QStringLiteral("COALESCE(j.status,'')")};
        // Only the three amounts are added up; a sum of days would say nothing.
        s.summed = {4, 5, 6};
        // Compared in cents: 100 − 99.99 is a hair above 0.01 in floating point.
        s.fromWhere = withCustomer + QStringLiteral("WHERE ROUND(%1, 2) > 0.01 AND").arg(kRepairDue) + period;
        // The largest debt comes first, and equal debts go by id so that the pages stay stable.
        s.orderBy = QStringLiteral("ORDER BY %1 DESC, j.id DESC").arg(kRepairDue);
        setPagedReport(key, s, {t, t, t, t, m, m, m, ReportCells::count(false), t});
        return true;
    }

    // "repair_profit": every job's revenue counts as its profit; no costs are kept per job.
    s.cells = {QStringLiteral("j.job_id"), kRepairCustomer, QStringLiteral("COALESCE(j.estimated_cost,0)"),
               QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("0"),
               QStringLiteral("COALESCE(j.estimated_cost,0)"), QStringLiteral("'100%'")};
    // The last cell is a fixed text, so it is formatted as text and left out of the sums.
    s.summed = {2, 3, 4, 5, 6, 7};
    s.fromWhere = withCustomer + QStringLiteral("WHERE") + period + notCancelled;
    setPagedReport(key, s, {t, t, m, m, m, m, m, m, t});
    return true;
}

// Builds the page and sets the label and table members that refreshRmaReport writes to, so it must
// run before the first refresh. The caller gets the outer scroll area, which holds all the rest.
QWidget* ReportsWidget::createRmaReportPage()
{
    QVBoxLayout* v = nullptr;
    QScrollArea* scroll = makeScrollPage(&v, 12, QMargins(4, 4, 4, 8));
    // The widget that carries the layout; the table cards are made as its children.
    QWidget* body = v->parentWidget();

    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    struct RmaCard
    {
        const char* title;
        const char* accent;
        // The address of a member pointer, through which makeStatCard hands back the label it
        // creates.
        QLabel** label;
    };
    // The order here is only the order on the page, from left to right; the refresh finds each
    // label by its member.
    const RmaCard cards[] = {{"Total RMA", "#0ea5e9", &valRmaTotal},
                             {"Pending", "#f59e0b", &valRmaPending},
                             {"Approved / Replaced", "#22c55e", &valRmaApproved},
                             {"Rejected", "#ef4444", &valRmaRejected},
                             {"Replaced", "#6366f1", &valRmaReplaced},
                             {"Overdue", "#dc2626", &valRmaOverdue}};
    int column = 0;
    for (const RmaCard& c : cards)
        grid->addWidget(makeStatCard(QString::fromUtf8(c.title), c.label, QString::fromLatin1(c.accent)), 0, column++);
    // By now "column" holds the number of cards, and equal stretch gives them equal width.
    for (int c = 0; c < column; ++c)
        grid->setColumnStretch(c, 1);
    v->addLayout(grid);

    // Builds a captioned card with a table, adds it to the page and returns the table for the
    // member. The references it captures are enough, as it is called only within this method.
    const auto tableCard = [&](const QString& caption, const QStringList& headers) {
        auto* card = new QFrame(body);
        card->setObjectName(QStringLiteral("card"));
        card->setStyleSheet(UiStyle::card());
        auto* l = new QVBoxLayout(card);
        l->setContentsMargins(14, 12, 14, 12);
        l->addWidget(new QLabel(caption, card));
        QTableWidget* t = makeStyledTable(headers);
        // Makes the table a child of its card, which then deletes it.
        t->setParent(card);
        // A few short columns: shared out over the card's width, every header readable.
        t->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
        t->setMinimumHeight(180);
        l->addWidget(t);
        v->addWidget(card);
        return t;
    };
    // The seven headers match, in order, the seven values of the supplier statement and the width
    // given to fillRmaTable.
    supplierRmaTable = tableCard(QStringLiteral("Supplier-wise RMA"),
                                 {QStringLiteral("Supplier"), QStringLiteral("Total RMA"), QStringLiteral("Pending"),
                                  QStringLiteral("Approved"), QStringLiteral("Rejected"), QStringLiteral("Replaced"),
                                  QStringLiteral("Returned")});
    // Five headers for the five values of the product statement, in the same order.
    productRmaTable = tableCard(QStringLiteral("Product-wise RMA"),
                                {QStringLiteral("Product"), QStringLiteral("Total RMA"), QStringLiteral("Failure Count"),
                                 QStringLiteral("Replacement Count"), QStringLiteral("Rejected Count")});
    // Takes up the spare height at the bottom, so the cards stay together at the top.
    v->addStretch(1);
    return scroll;
}

// Builds four statements from the page's dates and the branch, runs them in one job and shows the
// results together. The cards and both tables share the same period text and the same binds, which
// is what keeps their counts in agreement.
void ReportsWidget::refreshRmaReport()
{
    DatabaseManager& dm = DatabaseManager::instance();
    // Written for the alias r, which each of the statements must therefore give to rma_records.
    const QString branch = dm.branchFilterSql(QStringLiteral("r"));
    // A case falls in the period by its RMA date, or by the day it was recorded without one.
    const QString inPeriod =
        QStringLiteral(" FROM rma_records r WHERE COALESCE(r.rma_date, r.created_at) >= ? "
                       "AND COALESCE(r.rma_date, r.created_at) < ?")
        + branch;
    const QVariantList binds = ReportReads::period(dateFromStr(), dateToStr());
    // The order of the columns is the order of the cards list, and of the labels filled from it
    // below.
    const QString cardsSql = QStringLiteral("SELECT COUNT(*), %1, %2, %3, %4").arg(rmaCountOf(kRmaPendingWhere),
                                                                                    rmaCountOf(kRmaApprovedWhere),
                                                                                    rmaCountOf(kRmaRejectedWhere),
                                                                                    rmaCountOf(kRmaReplacedWhere))
        + inPeriod;
    // Overdue whatever the period: each supplier return past its expected date and still out.
    const QString overdueSql =
        QStringLiteral("SELECT COUNT(*) FROM rma_records r LEFT JOIN rma_supplier_returns s ON s.rma_id = r.id "
                       "WHERE date(COALESCE(s.expected_return_date, r.expected_return_date)) < ? "
                       "AND COALESCE(s.supplier_status, r.supplier_status, 'Not Sent') NOT IN "
                       "('Not Sent','Returned to Us','Completed','Rejected')")
        + branch;
    // The overdue statement's only bind. The comparison is strict, so a return expected today is
    // not yet overdue; one without an expected date is not counted, and a missing supplier status
    // reads as 'Not Sent', which is left out.
    const QString today = ReportsWidget::today().toString(QStringLiteral("yyyy-MM-dd"));
    // Cases without a supplier form one group, shown as '(None)'. Suppliers with equal counts are
    // sorted by name, the first column, so their order does not change between runs.
    const QString supplierSql = QStringLiteral("SELECT COALESCE(r.supplier_name,'(None)'), COUNT(*), %1, %2, %3, %4, 0")
                                    .arg(rmaCountOf(kRmaPendingWhere), rmaCountOf(kRmaApprovedWhere), rmaCountOf(kRmaRejectedWhere),
                                         rmaCountOf(kRmaReplacedWhere))
        + inPeriod + QStringLiteral(" GROUP BY r.supplier_name ORDER BY COUNT(*) DESC, 1");
    const QString productSql = QStringLiteral("SELECT COALESCE(r.item_name,'(Unknown)'), COUNT(*), COUNT(*), %1, %2")
                                   .arg(rmaCountOf(kRmaReplacedWhere), rmaCountOf(kRmaRejectedWhere))
        + inPeriod + QStringLiteral(" GROUP BY r.item_name ORDER BY COUNT(*) DESC, 1");

    // The statements and binds are copied into the job, because this method has returned by the
    // time they are used.
    startStatement([=, this](const QSqlDatabase& db) -> std::function<void()> {
        RmaFigures f;
        const QList<QVariantList> cards = ReportReads::allRows(db, cardsSql, binds, 5);
        // A count without GROUP BY gives one row even when no case matches, so an empty list means
        // the read itself did not succeed. The cards list is then filled with five zeros, to keep
        // its length.
        f.ok = !cards.isEmpty();
        for (int c = 0; c < 5; ++c)
            f.cards.append(f.ok ? cards.first().value(c).toDouble() : 0.0);
        double overdue = 0;
        f.overdueOk = ReportReads::firstRow(db, overdueSql, {today}, {&overdue});
        f.overdue = overdue;
        f.suppliers = ReportReads::allRows(db, supplierSql, binds, 7);
        f.products = ReportReads::allRows(db, productSql, binds, 5);
        // Back on the page: the figures are held by value, as the job's own copy ends with it.
        return [this, f] {
            // The same order as the columns of the cards' statement; changing one means changing
            // the other.
            QLabel* labels[] = {valRmaTotal, valRmaPending, valRmaApproved, valRmaRejected, valRmaReplaced};
            for (int c = 0; c < 5; ++c)
                setInt(labels[c], int(f.cards.value(c)));
            setInt(valRmaOverdue, int(f.overdue));
            fillRmaTable(supplierRmaTable, f.suppliers, 7);
            // The totals come after the fill, which empties the table first and would wipe out a
            // row added earlier.
            appendTotalsRow(supplierRmaTable);
            fillRmaTable(productRmaTable, f.products, 5);
            appendTotalsRow(productRmaTable);
        };
    });
}
