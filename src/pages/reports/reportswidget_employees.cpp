// The sales reports after "Sales Report" and the employee reports. Lists of documents are
// paged in the database; grouped reports (one row per employee, item or customer) are read
// whole. Every period compares the stored date text with the day bounds so the branch's
// date index serves it. Without the right to see profits, costs and profits stay empty.

#include "pages/reports/reportswidget.h"

#include "data/databasemanager.h"
#include "data/reports/businesssummaryreads.h"
#include "data/reports/periodlistsums.h"

#include <QSqlQuery>
#include <QTableWidget>

#include <memory>
#include <mutex>

namespace {

// SQL text for the employee of a sale. TRIM and NULLIF turn a blank name into NULL and COALESCE
// turns NULL into 'Unknown', so "", "  " and NULL share one group. It names the table sales
// directly, so a statement using it must read sales without an alias.
const QString kEmployeeOfSales = QStringLiteral("COALESCE(NULLIF(TRIM(sales.created_by),''), 'Unknown')");
const QString kEmployeeOfPurchases = QStringLiteral("COALESCE(NULLIF(TRIM(purchases.created_by),''), 'Unknown')");

} // namespace

// Builds the SQL and the binds on the calling thread, then hands them to a paged, grouped or made
// report. It returns false, with nothing started, for a key outside its list, and true once the
// report has been handed on. Marks are positional throughout, so binds must be appended in the
// order their "?" stand in the text.
bool ReportsWidget::runEmployeeBlock(const QString& key)
{
    // The last report below has no test of its own. A key added here without its own branch would
    // therefore run the sales return statement.
    static const QStringList keys = {
        QStringLiteral("employee_sales"),        QStringLiteral("employee_sales_summary"),
        QStringLiteral("employee_sales_detail"), QStringLiteral("employee_purchase_detail"),
        QStringLiteral("employee_profit"),       QStringLiteral("employee_transactions"),
        QStringLiteral("item_wise_sale"),        QStringLiteral("customer_wise_sales"),
        QStringLiteral("sales_return")};
    if (!keys.contains(key))
        return false;

    DatabaseManager& dm = DatabaseManager::instance();
    const QString from = dateFromStr();
    // The upper bound is exclusive. With a last day of 2024-03-31 the bound is 2024-04-01, so a
    // stored "2024-03-31 18:20" still compares as smaller and is counted.
    const QString end = ReportReads::dayAfter(dateToStr());
    const QString employee = employeeFilter();
    const ReportCells::Formatter fmt = ReportCells::Formatter::current();
    const ReportCells::Column t = ReportCells::text();
    const ReportCells::Column m = ReportCells::money();
    const ReportCells::Column n = ReportCells::count();
    const ReportCells::Column qty = ReportCells::quantity(0);
    // Read once here and copied into the jobs, so the SQL order, the column types and the emptied
    // values of one run agree with each other.
    const bool profit = mayViewProfit();
    QTableWidget* table = reportTable(key);

    // Returns the condition and appends its bind in one step, so the two cannot drift apart. Call
    // it at the point where its text joins the statement: after the binds of earlier marks, before
    // those of later ones. An empty filter adds neither text nor bind.
    const auto byEmployee = [&](const QString& alias, QVariantList* binds) {
        if (employee.isEmpty())
            return QString();
        binds->append(employee);
        return QStringLiteral(" AND TRIM(COALESCE(%1.created_by,'')) = ?").arg(alias);
    };
    // A grouped report reads every document of the period: on the reports job's thread.
    const auto grouped = [&](const QString& sql, const QVariantList& binds, int width,
                             const QList<ReportCells::Column>& columns, const GroupedRowsFn& shape) {
        // The job may run after this method has returned, so it captures copies and no references
        // to locals. The formatter too was taken on the calling thread.
        startGroupedReport(key, [sql, binds, width, shape, fmt](const QSqlDatabase& db) {
            const QList<QVariantList> values = ReportReads::allRows(db, sql, binds, width);
            return shape(values, fmt);
        }, columns);
    };
    // Makes a shaping function that formats each value by the column at the same position. The
    // columns are copied into it because it outlives this call. A value beyond the last column
    // gets a default column from value(c) instead of an out-of-range access.
    const auto plainCells = [](const QList<ReportCells::Column>& columns) -> GroupedRowsFn {
        return [columns](const QList<QVariantList>& values, const ReportCells::Formatter& f) {
            QList<QStringList> rows;
            for (const QVariantList& v : values) {
                QStringList cells;
                for (int c = 0; c < v.size(); ++c)
                    cells.append(f.cell(v.at(c), columns.value(c)));
                rows.append(cells);
            }
            return rows;
        };
    };
    // Cost and profit columns shown only to those who may see them.
    const auto gateColumns = [&](std::initializer_list<int> columns) {
        // Sets the state both ways, so columns hidden in an earlier run show again once the right
        // is there. The table may be null and is then left alone.
        if (table)
            for (int c : columns)
                table->setColumnHidden(c, !profit);
    };

    // Both reports run the same statement. They differ in the two cells that the first one appends
    // to each row.
    if (key == QLatin1String("employee_sales") || key == QLatin1String("employee_sales_summary")) {
        QVariantList binds{from, end};
        // A discount given on a due is part of paid but is no money received. With total 1000,
        // paid 950 and due_discount 50, collected is 900 and due is 50. GROUP BY 1 groups by the
        // employee expression. The arg call applies to the literal alone, before the filters are
        // joined on, so a percent sign in a filter is not taken for a place mark.
        const QString sql = QStringLiteral("SELECT %1 AS emp, COUNT(*) AS inv, TOTAL(sales.total) AS sales_total, "
                                           "TOTAL(sales.paid - COALESCE(sales.due_discount,0)) AS collected, "
                                           "TOTAL(sales.total - sales.paid) AS due FROM sales "
                                           "WHERE sales.sale_date >= ? AND sales.sale_date < ?")
                                .arg(kEmployeeOfSales)
            + dm.branchFilterSql(QStringLiteral("sales")) + byEmployee(QStringLiteral("sales"), &binds)
            + QStringLiteral(" GROUP BY 1 ORDER BY sales_total DESC");
        QList<ReportCells::Column> columns{t, n, m, m, m};
        const bool withNet = key == QLatin1String("employee_sales");
        // The read stays five values wide. These two columns belong to the cells appended after
        // the read, and must be added whenever those are.
        if (withNet)
            columns << m << m;
        const GroupedRowsFn cells = plainCells(columns);
        // The rows are taken by value because they are extended here before formatting.
        grouped(sql, binds, 5, columns, [cells, withNet](QList<QVariantList> values, const ReportCells::Formatter& f) {
            if (withNet)
                for (QVariantList& v : values) {
                    // Copied out before the row grows, since appending may move the elements that
                    // a reference from at() points to.
                    const QVariant total = v.at(2);
                    // Fills positions 5 and 6. A row with a sales total of 1200 ends in 0 and
                    // 1200.
                    v << 0.0 << total;
                }
            return cells(values, f);
        });
        return true;
    }

    if (key == QLatin1String("employee_sales_detail")) {
        ReportReads::PagedStatement s;
        // The cells, the columns given to setPagedReport and the positions in summed go together
        // by index. Inserting a cell means shifting the other two as well.
        s.cells = {QStringLiteral("date(sales.sale_date)"), QStringLiteral("sales.sale_id"),
                   QStringLiteral("COALESCE(sales.customer_name,'(Walk-in)')"), QStringLiteral("sales.total"),
                   QStringLiteral("sales.paid"), QStringLiteral("(sales.total-sales.paid)"),
                   QStringLiteral("COALESCE(sales.payment_method,'Cash')"), kEmployeeOfSales};
        // Zero-based positions of total, paid and the open rest.
        s.summed = {3, 4, 5};
        // The period must be in the binds before byEmployee runs below, because the employee's
        // mark stands after the two dates.
        s.binds = {from, end};
        s.fromWhere = QStringLiteral("FROM sales WHERE sales.sale_date >= ? AND sales.sale_date < ?")
            + dm.branchFilterSql(QStringLiteral("sales")) + byEmployee(QStringLiteral("sales"), &s.binds);
        // The id settles the order of sales with the same date. Without it the database could
        // order such rows differently from page to page, and a row could show twice or be missed.
        s.orderBy = QStringLiteral("ORDER BY sales.sale_date DESC, sales.id DESC");
        setPagedReport(key, s, {t, t, t, m, m, m, t, t});
        return true;
    }

    // Built like the sales detail over purchases, with one cell fewer because no payment method is
    // shown.
    if (key == QLatin1String("employee_purchase_detail")) {
        ReportReads::PagedStatement s;
        s.cells = {QStringLiteral("date(purchases.purchase_date)"), QStringLiteral("purchases.purchase_id"),
                   QStringLiteral("COALESCE(purchases.supplier_name,'(Unknown)')"), QStringLiteral("purchases.total"),
                   QStringLiteral("purchases.paid"), QStringLiteral("(purchases.total-purchases.paid)"),
                   kEmployeeOfPurchases};
        s.summed = {3, 4, 5};
        // Same order as the marks: first day, exclusive end, then the employee that byEmployee
        // appends if one is chosen.
        s.binds = {from, end};
        s.fromWhere = QStringLiteral("FROM purchases WHERE purchases.purchase_date >= ? AND purchases.purchase_date < ?")
            + dm.branchFilterSql(QStringLiteral("purchases")) + byEmployee(QStringLiteral("purchases"), &s.binds);
        s.orderBy = QStringLiteral("ORDER BY purchases.purchase_date DESC, purchases.id DESC");
        setPagedReport(key, s, {t, t, t, m, m, m, t});
        return true;
    }

    // The creator condition is handed over once as text, but its bind is supplied twice. With an
    // employee chosen the binds run: from, end, employee, from, end, from, end, employee. Without
    // one they are three plain periods. A change to the marks in employeeProfitSql has to be
    // matched here.
    if (key == QLatin1String("employee_profit")) {
        const QString saleFilter = dm.branchFilterSql(QStringLiteral("s"));
        QVariantList binds{from, end};
        // Called before the later periods are added, so that the first employee bind lands
        // directly after the first period.
        const QString byCreator = byEmployee(QStringLiteral("s"), &binds);
        binds << from << end << from << end;
        if (!employee.isEmpty())
            binds << employee;
        // Without the right the rows are ordered by revenue, since an order by profit would give
        // away the ranking even with the figures left blank.
        const QString sql = BusinessSummaryReads::employeeProfitSql(saleFilter, byCreator)
            + (profit ? QStringLiteral(" ORDER BY profit DESC") : QStringLiteral(" ORDER BY revenue DESC"));
        // Without the right cost and profit become text columns, in keeping with the empty values
        // put into them below.
        const QList<ReportCells::Column> columns{t, m, profit ? m : t, profit ? m : t, n};
        const GroupedRowsFn cells = plainCells(columns);
        grouped(sql, binds, 5, columns, [cells, profit](QList<QVariantList> values, const ReportCells::Formatter& f) {
            // The figures are emptied before they are formatted, so hiding the columns is not the
            // only thing keeping them from view. Positions 2 and 3 exist because the rows are read
            // five values wide.
            if (!profit)
                for (QVariantList& v : values)
                    v[2] = v[3] = QVariant();
            return cells(values, f);
        });
        gateColumns({2, 3});
        return true;
    }

    // Sales and purchases are joined into one derived table, which the paged statement then reads
    // like a plain one. Its binds are from, end and the optional employee, once for each half.
    if (key == QLatin1String("employee_transactions")) {
        ReportReads::PagedStatement s;
        // These names are the aliases of the sales half. In a UNION the first SELECT names the
        // columns, which is why the purchase half needs none but must keep the same order.
        s.cells = {QStringLiteral("dt"), QStringLiteral("typ"), QStringLiteral("ref"), QStringLiteral("party"),
                   QStringLiteral("amt"), QStringLiteral("emp")};
        s.summed = {4};
        s.binds = {from, end};
        const QString salesPart =
            QStringLiteral("SELECT date(sales.sale_date) AS dt, 'Sale' AS typ, sales.sale_id AS ref, "
                           "COALESCE(sales.customer_name,'') AS party, sales.total AS amt, %1 AS emp FROM sales "
                           "WHERE sales.sale_date >= ? AND sales.sale_date < ?")
                .arg(kEmployeeOfSales)
            + dm.branchFilterSql(QStringLiteral("sales")) + byEmployee(QStringLiteral("sales"), &s.binds);
        // Must come after the sales half is built, because that half may have appended its
        // employee bind. Adding both periods first would put a date where the employee belongs.
        s.binds << from << end;
        const QString purchasePart =
            QStringLiteral("SELECT date(purchases.purchase_date), 'Purchase', purchases.purchase_id, "
                           "COALESCE(purchases.supplier_name,''), purchases.total, %1 FROM purchases "
                           "WHERE purchases.purchase_date >= ? AND purchases.purchase_date < ?")
                .arg(kEmployeeOfPurchases)
            + dm.branchFilterSql(QStringLiteral("purchases")) + byEmployee(QStringLiteral("purchases"), &s.binds);
        // UNION ALL keeps rows that happen to be equal. A plain UNION would merge them and lower
        // the sum.
        s.fromWhere = QStringLiteral("FROM (") + salesPart + QStringLiteral(" UNION ALL ") + purchasePart
            + QStringLiteral(") AS transactions_of_period");
        // dt holds the day without a time, so many rows tie on it. In descending order 'Sale'
        // comes before 'Purchase' within a day, and the reference then orders rows of the same
        // kind.
        s.orderBy = QStringLiteral("ORDER BY dt DESC, typ DESC, ref DESC");
        setPagedReport(key, s, {t, t, t, t, m, t});
        return true;
    }

    if (key == QLatin1String("item_wise_sale")) {
        // What was sold and stayed sold: the returns taken off each item by its sale's date.
        // A month of a large shop sells tens of thousands of items: the job keeps their
        // values and totals, the page writes out the twenty it shows.
        const QString sql = BusinessSummaryReads::itemWiseSaleSql(dm.branchFilterSql(QStringLiteral("s")));
        // Twelve columns, which both ways of filling the report below must match. The last three
        // turn into text columns when profits may not be seen.
        const QList<ReportCells::Column> columns{t, t, t, t, qty, qty, m, m, m, profit ? m : t, profit ? m : t,
                                                 profit ? ReportCells::percent() : t};
        // The statement has three date ranges, each with the exclusive end. It is used only when
        // the kept sums give no result.
        const QVariantList binds{from, end, from, end, from, end};
        // The kept sums are asked for with the last day itself, not with the exclusive end used in
        // the SQL.
        const QString to = dateToStr();
        const QString filter = dm.branchFilterSql(QStringLiteral("s"));
        // Fills the result in one of two ways: through functions that work out a cell when asked,
        // or as a finished list of values. Both must give the same twelve columns.
        startMadeReport(key, [sql, binds, profit, from, to, filter](const QSqlDatabase& db, ReportCells::ValueRows* out) {
            // From the sums kept per year and month where the file keeps them (the days that
            // do not fill a month from the documents), else from every line of the period.
            // The kept rows stay as read: a page writes out the twenty it shows. Only the first
            // few pages are put in order on the read; the rest when a row past them is first
            // asked for, and the totals add the rows up as they lie.
            constexpr int orderedFirst = 5 * kPageSize;
            // An empty result leads on to the statement over the documents further down.
            if (auto kept = PeriodListSums::itemWiseRead(db, from, to, filter, PeriodListSums::LineSale::Stored,
                                                         orderedFirst)) {
                // Shared by the functions stored in the result, so the rows live as long as one of
                // them does. A once_flag can be neither copied nor moved, hence the shared pointer
                // around the struct.
                struct Kept
                {
                    PeriodListSums::ItemWiseRead read;
                    std::once_flag rest;
                };
                auto rows = std::make_shared<Kept>();
                rows->read = std::move(*kept);
                // Copied once so that readers compare against a fixed number while another thread
                // may be ordering the rest.
                const int first = rows->read.ordered;
                out->made = int(rows->read.rows.size());
                // Works out one cell from a kept row. The index is the row's place in storage, so
                // callers showing an order must translate it first.
                const auto cell = [profit](const PeriodListSums::ItemWiseRead& read, size_t at, int c) -> QVariant {
                    const PeriodListSums::ItemWiseRead::Row& l = read.rows.at(at);
                    // Quantities and sales are kept as whole millionths: 12500000 stands for 12.5.
                    // The cost is used as it is.
                    const double net = double(l.sale) / 1000000.0;
                    switch (c) {
                    case 0: return l.unnamed ? QVariant() : QVariant(read.text(l.name));
                    case 1: return read.text(l.sku);
                    case 2: return QString::fromUtf8(l.category);
                    case 3: return QString::fromUtf8(l.brand);
                    case 4: return double(l.sold) / 1000000.0;
                    case 5: return double(l.bonus) / 1000000.0;
                    case 6: return net;
                    // The returns are already taken off, so this column is 0 and columns 6 and 8
                    // carry the same net figure, as in the statement's rows below.
                    case 7: return 0.0;
                    case 8: return net;
                    case 9: return profit ? QVariant(l.cost) : QVariant();
                    case 10: return profit ? QVariant(net - l.cost) : QVariant();
                    // Margin in percent of net: net 200 with cost 150 gives 25. A net of zero or
                    // less gives 0, which also avoids a division by zero.
                    case 11: return profit ? QVariant(net > 0 ? (net - l.cost) / net * 100.0 : 0.0) : QVariant();
                    default: return QVariant();
                    }
                };
                // The row is a place in the shown order. With 100 rows ordered at first, row 99 is
                // read at once, while row 100 waits until the rest has been put in order, which
                // happens once even when several threads ask. Rows below the limit skip that wait,
                // so orderRest must leave their entries where they are.
                out->valueAt = [rows, first, cell](int r, int c) -> QVariant {
                    if (r >= first)
                        std::call_once(rows->rest, [&rows] { rows->read.orderRest(); });
                    return cell(rows->read, size_t(rows->read.order.at(size_t(r))), c);
                };
                // Here the row is a place in storage, so going through the rows this way does not
                // set off the ordering.
                out->unorderedAt = [rows, cell](int r, int c) -> QVariant {
                    return cell(rows->read, size_t(r), c);
                };
                // The totals add the figures up as numbers, the values the cells give.
                out->figuresOf = [rows, profit](int c, std::vector<double>* figures) {
                    const std::vector<PeriodListSums::ItemWiseRead::Row>& all = rows->read.rows;
                    // Returns false for columns that give no figures: the four texts, the
                    // percentage, and cost and profit without the right to see them.
                    if (c < 4 || c > 10 || (c >= 9 && !profit))
                        return false;
                    figures->reserve(all.size());
                    for (const PeriodListSums::ItemWiseRead::Row& l : all) {
                        const double net = double(l.sale) / 1000000.0;
                        // These figures have to follow the same formulas as the cells above, or a
                        // total would not match its column. The default covers columns 6 and 8.
                        switch (c) {
                        case 4: figures->push_back(double(l.sold) / 1000000.0); break;
                        case 5: figures->push_back(double(l.bonus) / 1000000.0); break;
                        case 7: figures->push_back(0.0); break;
                        case 9: figures->push_back(l.cost); break;
                        case 10: figures->push_back(net - l.cost); break;
                        default: figures->push_back(net); break;
                        }
                    }
                    return true;
                };
                // Leaves values unset, since the functions now supply the cells.
                return;
            }
            QList<QVariantList> rows = ReportReads::allRows(db, sql, binds, 11);
            for (QVariantList& v : rows) {
                // Net and cost are read out before the row is replaced. The eleven values read
                // become twelve cells: the first six stay, and the rest is worked out from
                // positions 8 and 9.
                const double net = v.at(8).toDouble();
                const double cost = v.at(9).toDouble();
                QVariantList cells = v.mid(0, 6);
                cells << net << 0.0 << net;
                // The empty values keep the row at twelve cells when the figures are withheld.
                if (profit)
                    cells << cost << net - cost << (net > 0 ? (net - cost) / net * 100.0 : 0.0);
                else
                    cells << QVariant() << QVariant() << QVariant();
                v = std::move(cells);
            }
            out->values = std::move(rows);
        }, columns);
        gateColumns({9, 10, 11});
        return true;
    }

    if (key == QLatin1String("customer_wise_sales")) {
        const QString sql = BusinessSummaryReads::customerWiseSalesSql(dm.branchFilterSql(QStringLiteral("s")));
        const QList<ReportCells::Column> columns{t, n, m, m, m, m, m, m, profit ? m : t};
        // The statement takes the period twice and returns nine values a row.
        grouped(sql, {from, end, from, end}, 9, columns, [columns, profit](const QList<QVariantList>& values,
                                                                const ReportCells::Formatter& f) {
            QList<QStringList> rows = f.rowCells(values, columns, 9);
            // Emptied after formatting here, so the cell is replaced by an empty string and not by
            // an empty value.
            if (!profit)
                for (QStringList& r : rows)
                    r[8] = QString();
            return rows;
        });
        gateColumns({8});
        return true;
    }

    // "sales_return": one row per returned line, worth its goods with the VAT they carried;
    // the refund is the return's, so it is shown on its first line only and the column adds
    // up to what was refunded. A return without a return date counts by the day it was
    // recorded.
    ReportReads::PagedStatement s;
    s.cells = {QStringLiteral("date(r.return_date)"),
               QStringLiteral("r.return_invoice"),
               QStringLiteral("r.sale_invoice"),
               QStringLiteral("COALESCE(r.customer_name,'')"),
               QStringLiteral("COALESCE(ri.item_name,'')"),
               QStringLiteral("COALESCE(ri.qty,0)"),
               QStringLiteral("COALESCE(ri.return_amount + COALESCE(ri.tax_amount,0), r.total_amount)"),
               QStringLiteral("CASE WHEN ri.id IS NULL OR ri.id = (SELECT MIN(x.id) FROM sale_return_items x "
                              "WHERE x.return_invoice = r.return_invoice) THEN COALESCE(r.refund_amount,0) ELSE 0 END"),
               QStringLiteral("COALESCE(r.reason,'')")};
    s.summed = {5, 6, 7};
    const QString branch = dm.branchFilterSql(QStringLiteral("r"));
    // The outer brackets make the branch filter apply to both sides of the OR. A NULL or empty
    // return date fails the first range, so the two sides cannot both take the same return.
    s.fromWhere = QStringLiteral("FROM sale_returns r LEFT JOIN sale_return_items ri ON ri.return_invoice = r.return_invoice "
                                 "WHERE ((r.return_date >= ? AND r.return_date < ?) OR "
                                 "(COALESCE(r.return_date,'') = '' AND r.created_at >= ? AND r.created_at < ?))")
        + branch;
    // One period for the return date and one for the day of recording, in the order of the marks.
    s.binds = {from, end, from, end};
    // The line id comes last and ascending, so a return's lines stay together and the one carrying
    // the refund leads.
    s.orderBy = QStringLiteral("ORDER BY r.return_date DESC, r.id DESC, ri.id");
    setPagedReport(key, s, {t, t, t, t, t, qty, m, m, t});
    return true;
}
