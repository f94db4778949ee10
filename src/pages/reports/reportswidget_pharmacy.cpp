// The pharmacy reports: each "ph_" key names one report of the pharmacy's runner, run for
// the chosen period with every row on one page, on the reports job's own connection. Its
// columns become the page's headers and its records the stored rows, so they page and add
// up like every other table report.

#include "pages/reports/reportswidget.h"

#include "core/testhooks.h"
#include "pharmacy/pharmacyreports.h"
#include "pharmacy/pharmacyservice.h"

#include <QDateEdit>
#include <QHash>
#include <QLabel>
#include <QTableWidget>

namespace {

// Holds the one runner that replaces the real pharmacy run. It hands out a reference, so the
// setter and the reset hook both assign through it; while the runner is empty, runPharmacyBlock
// uses the real service.
ReportsWidget::PharmacyRunner& pharmacyRunnerOverride()
{
    static ReportsWidget::PharmacyRunner runner;
    // The initializer of a local static runs once, so the reset hook is added on the first call
    // only, however often the runner is asked for.
    static const bool registered = [] {
        TestHooks::addReset([] { pharmacyRunnerOverride() = nullptr; });
        return true;
    }();
    Q_UNUSED(registered);
    return runner;
}

// The one list that ties a page key to its report: the title lookup and the run both read it. It
// is built once and never changed, so iterators into it stay valid.
const QHash<QString, Pharmacy::ReportId>& pharmacyReportIds()
{
    using Pharmacy::ReportId;
    static const QHash<QString, ReportId> ids = {
        {QStringLiteral("ph_medicine_stock"), ReportId::MedicineStock},
        {QStringLiteral("ph_batch_stock"), ReportId::BatchStock},
        {QStringLiteral("ph_expiry"), ReportId::Expiry},
        {QStringLiteral("ph_near_expiry"), ReportId::NearExpiry},
        {QStringLiteral("ph_expired"), ReportId::ExpiredMedicine},
        {QStringLiteral("ph_medicine_sales"), ReportId::MedicineSales},
        {QStringLiteral("ph_generic_sales"), ReportId::GenericSales},
        {QStringLiteral("ph_brand_sales"), ReportId::BrandSales},
        {QStringLiteral("ph_manufacturer_sales"), ReportId::ManufacturerSales},
        {QStringLiteral("ph_medicine_purchase"), ReportId::MedicinePurchase},
        {QStringLiteral("ph_supplier_purchase"), ReportId::SupplierPurchase},
        {QStringLiteral("ph_free_medicine"), ReportId::FreeMedicine},
        {QStringLiteral("ph_medicine_profit"), ReportId::MedicineProfit},
        {QStringLiteral("ph_fast_moving"), ReportId::FastMoving},
        {QStringLiteral("ph_slow_moving"), ReportId::SlowMoving},
        {QStringLiteral("ph_dead_stock"), ReportId::DeadStock},
        {QStringLiteral("ph_stock_valuation"), ReportId::StockValuation},
        {QStringLiteral("ph_reorder"), ReportId::Reorder},
        {QStringLiteral("ph_sales_return"), ReportId::SalesReturn},
        {QStringLiteral("ph_purchase_return"), ReportId::PurchaseReturn},
    };
    return ids;
}

// A numeric column of an amount of money, by the words its key holds.
bool pharmacyMoneyKey(const QString& key)
{
    // Matches a part of the key in either case, so "net_sales" counts as money through "sale". A
    // new numeric column whose key holds none of these words is shown as a plain number with two
    // decimals.
    for (const char* word : {"value", "price", "profit", "amount", "cost", "sale", "revenue"})
        if (key.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

// A key that is not in the map comes back unchanged as its own title.
QString ReportsWidget::pharmacyReportTitle(const QString& key)
{
    const auto id = pharmacyReportIds().constFind(key);
    return id == pharmacyReportIds().constEnd() ? key : Pharmacy::reportTitle(id.value());
}

// An empty runner brings the real service back.
void ReportsWidget::setPharmacyRunnerForTests(const PharmacyRunner& runner)
{
    pharmacyRunnerOverride() = runner;
}

// Works in two steps: the filter and formatter are taken here from widgets and session, then a job
// reads the rows and hands back a function that fills the page. True means the key belongs to the
// pharmacy, not that a report ran.
bool ReportsWidget::runPharmacyBlock(const QString& key)
{
    if (!key.startsWith(QLatin1String("ph_")))
        return false;
    const auto id = pharmacyReportIds().constFind(key);
    // A "ph_" key without a report or a table is still claimed, but nothing is started for it.
    if (id == pharmacyReportIds().constEnd() || !reportTable(key))
        return true;
    // The job gets its own copy, so a reset of the override while it runs does not change its
    // runner. With a runner set, the service is not initialized at all.
    const PharmacyRunner fake = pharmacyRunnerOverride();
    if (!fake) {
        QString error;
        if (!Pharmacy::PharmacyService::instance().initialize(&error)) {
            // The error takes the place of the rows, as a single cell.
            setReportRows(key, {{error}});
            return true;
        }
    }
    Pharmacy::ReportFilter filter;
    // The dates are read before the job starts, because widgets may be used only on the GUI
    // thread.
    filter.from = dateFrom->date();
    filter.to = dateTo->date();
    filter.page = 1;
    filter.pageSize = 0;
    // The branches are the session's, taken here; the run itself touches no session.
    filter.branches = Pharmacy::ReportBranches::current();
    const Pharmacy::ReportId report = id.value();
    const ReportCells::Formatter fmt = ReportCells::Formatter::current();
    // Until the rows arrive the page says it is reading.
    if (QLabel* label = pageLabels.value(key))
        label->setText(QStringLiteral("Reading rows…"));
    // This part gets the job's connection and must not touch a widget; it captures "this" only to
    // pass it on to the function it returns.
    startStatement([this, key, report, filter, fake, fmt](const QSqlDatabase& db) -> std::function<void()> {
        const Pharmacy::ReportResult r = fake ? fake(report, filter) : Pharmacy::runReport(db, report, filter);
        QList<QStringList> rows;
        // The runner's own totals, of the columns it totals: a count of days or a price is no sum.
        QStringList totals;
        if (r.ok()) {
            // A numeric column is tested for quantity before money, so a key that fits both is
            // shown as a quantity. With neither, 7.5 becomes "7.50". Text columns keep their
            // digits as they are, and a value missing from the record gives an empty cell.
            const auto cellOf = [&fmt](const Pharmacy::ReportColumn& c, const QVariant& v) {
                bool number = false;
                const double d = v.toDouble(&number);
                if (c.numeric && number) {
                    if (Pharmacy::isQuantityColumn(c.key))
                        return UiStyle::qty(d); // as stored: 0.335 tab, 16, -30 days
                    return pharmacyMoneyKey(c.key) ? fmt.money(d) : QString::number(d, 'f', 2);
                }
                return v.toString();
            };
            for (const QVariantMap& record : r.rows) {
                QStringList cells;
                for (const Pharmacy::ReportColumn& c : r.columns)
                    cells.append(cellOf(c, record.value(c.key)));
                rows.append(cells);
            }
            // The totals get one entry for each column, to stay in line with the headers. The
            // first is the caption even if that column has a sum; with three columns and only the
            // second totalled, the row is "Total", the sum, empty.
            for (int i = 0; i < r.columns.size(); ++i) {
                const Pharmacy::ReportColumn& c = r.columns.at(i);
                totals.append(i == 0 ? QStringLiteral("Total")
                                     : c.total && r.totals.contains(c.key) ? cellOf(c, r.totals.value(c.key))
                                                                           : QString());
            }
        }
        // Everything is captured by value, since the job's locals are gone when this runs.
        return [this, key, r, rows, totals] {
            // The table is looked up again, as the answer comes later than the request.
            QTableWidget* table = reportTable(key);
            if (!table)
                return;
            if (!r.ok()) {
                setReportRows(key, {{r.error}});
                return;
            }
            // Another report may have been opened while this one was read; its title must stay.
            if (currentReportKey == key && pageTitleLabel)
                pageTitleLabel->setText(r.title);
            QStringList headers;
            for (const Pharmacy::ReportColumn& c : r.columns)
                headers.append(c.label);
            // The column count comes first: Qt sets header labels only for columns that exist.
            table->setColumnCount(int(headers.size()));
            table->setHorizontalHeaderLabels(headers);
            storeReportRows(key, {rows, totals, false}, {});
        };
    });
    return true;
}
