// The page of every report key, in stack order: the summary pages and the table pages
// with their titles and column headers.

#include "pages/reports/reportswidget.h"

#include "ui/lazyhost.h"
#include "ui/uistyle.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Registers a page for every report key on the page stack and looks pages up by key afterwards.
// Plain table pages are declared as data (key, title, headers), while pages with their own builder
// are added between those groups, so the order of calls in buildPages is the order of the stack.
// Each page sits behind a LazyHost, and the lookups share pageIndex and reportHosts, which are
// filled at registration. The tables and failedLabels maps gain a table page's entry only once
// that page is built, so a caller goes through ensureReportPage or reportTable before it relies on
// them. buildPages has to run before any lookup can find a key.
struct ReportPageSpec
{
    // The one name that ties a report together: pageIndex, reportHosts, tables and failedLabels
    // are all keyed by it, and runPartyBlock picks its query by comparing against it. Renaming it
    // here alone leaves a page that nothing fills. It is read as Latin-1, so keep it plain ASCII.
    const char* key;
    // Read as UTF-8, unlike the key, so a title may hold non-ASCII text.
    const char* title;
    // Headers match row cells by position, so adding or moving one means changing the code that
    // writes the rows too. The list refers to its array without owning it. That works for the
    // namespace constants below, whose arrays live as long as the program, but a spec made in a
    // local variable could not be kept after its function returns.
    std::initializer_list<const char*> headers;
};

// Copies the texts into a QStringList that owns them, which is what the delayed page builders
// capture. An empty list gives a table without columns.
QStringList reportHeaderList(std::initializer_list<const char*> headers)
{
    QStringList out;
    for (const char* h : headers)
        out.append(QString::fromUtf8(h));
    return out;
}

// Sales and employee pages after "sales_report".
const std::initializer_list<ReportPageSpec> kReportEmployeePages = {
    {"employee_sales", "Employee-wise Sales",
     {"Employee", "Invoices", "Total Sales", "Collected", "Due", "Returns", "Net Sales"}},
    {"employee_sales_detail", "Employee Sales Detail",
     {"Date", "Invoice No", "Customer", "Total", "Paid", "Due", "Payment", "Employee"}},
    {"employee_purchase_detail", "Employee Purchase Detail",
     {"Date", "Invoice No", "Supplier", "Total", "Paid", "Due", "Employee"}},
    {"employee_sales_summary", "Employee Sales Summary", {"Employee", "Invoices", "Sales Total", "Collected", "Due"}},
    {"employee_profit", "Employee Profit", {"Employee", "Revenue", "Est. COGS", "Gross Profit", "Invoices"}},
    {"employee_transactions", "Employee Transactions", {"Date", "Type", "Reference", "Party", "Amount", "Employee"}},
};

// Kept apart from the employee pages because sales_summary, which has its own builder, stands
// between the two groups in the stack.
const std::initializer_list<ReportPageSpec> kReportSalesDetailPages = {
    {"item_wise_sale", "Item-wise Sale Report",
     {"Item Name", "SKU", "Category", "Brand", "Sold Qty", "Bonus Qty", "Gross Sale", "Discount", "Net Sale", "Cost",
      "Profit", "Margin %"}},
    {"customer_wise_sales", "Customer-wise Sales",
     {"Customer", "Invoice Count", "Total Sales", "Discount", "Return", "Net Sales", "Paid", "Due", "Profit"}},
    {"sales_return", "Sales Return",
     {"Return Date", "Return Invoice", "Original Invoice", "Customer", "Item", "Qty", "Return Amount", "Refunded",
      "Reason"}},
};

const std::initializer_list<ReportPageSpec> kReportRepairPages = {
    {"jobsheet_report", "Repair / Job Sheet Report",
     {"Job Sheet No", "Date", "Customer", "Device / Product", "Serial / IMEI", "Technician", "Problem", "Status",
      "Estimated", "Final Amount", "Paid", "Due", "Delivery Date"}},
    {"repair_income", "Repair Income",
     {"Job Sheet", "Customer", "Date", "Labor", "Parts", "Service", "Other", "Discount", "Total", "Paid", "Due"}},
    {"repair_parts", "Repair Parts Usage",
     {"Date", "Job Sheet", "Customer", "Part Name", "SKU", "Qty", "Unit Cost", "Total Cost", "Technician"}},
    {"technician_perf", "Technician Performance",
     {"Technician", "Total Jobs", "Completed", "Pending", "Delivered", "Cancelled", "Parts Used", "Labor Revenue",
      "Total Revenue", "Profit"}},
    {"repair_due", "Repair Due",
     {"Job Sheet", "Date", "Customer", "Device", "Total", "Paid", "Due", "Due Days", "Status"}},
    {"repair_profit", "Repair Profit",
     {"Job Sheet", "Customer", "Revenue", "Parts Cost", "Labor Cost", "Other Cost", "Total Cost", "Profit",
      "Margin %"}},
};

// runPartyBlock fills these by position: purchase_report and item_wise_purchase supply ten cells
// for ten headers, supplier_wise_purchase seven for seven.
const std::initializer_list<ReportPageSpec> kReportPurchasePages = {
    {"purchase_report", "Purchase Report",
     {"Date", "Purchase Invoice", "Supplier", "Subtotal", "Discount", "Total", "Paid", "Due", "Payment Method",
      "Status"}},
    {"item_wise_purchase", "Item-wise Purchase",
     {"Item", "SKU", "Category", "Brand", "Purchase Qty", "Bonus Qty", "Gross Purchase", "Discount", "Net Purchase",
      "Average Cost"}},
    {"supplier_wise_purchase", "Supplier-wise Purchase",
     {"Supplier", "Invoice Count", "Total Purchase", "Return", "Net Purchase", "Paid", "Due"}},
};

// A group of one, since purchase_summary comes between it and the other purchase pages. Its rows
// are returned lines, and the Refund column is filled on the first line of each return only, so
// that a return of three lines does not count its refund three times.
const std::initializer_list<ReportPageSpec> kReportPurchaseReturnPages = {
    {"purchase_return", "Purchase Return",
     {"Date", "Return No", "Original Invoice", "Supplier", "Item", "Qty", "Return Amount", "Refund", "Reason"}},
};

// The click handling in buildPages relies on the layout of mfg_daily_report: column 0 must hold
// the production number and the last column must be "Details". New columns belong between those
// two.
const std::initializer_list<ReportPageSpec> kReportManufacturingPages = {
    {"mfg_daily_report", "Manufacturing Report (Production & Consume)",
     {"Production No", "Date", "Status", "Recipe", "Finished Products", "Output Items", "Consume Items",
      "Material Cost", "Labour", "Others", "Grand Total", "Details"}},
    {"mfg_profit_loss", "Manufacturing Profit & Loss + Stock Summary", {"Metric", "Amount"}},
    {"mfg_raw_stock", "Raw Material Stock Valuation",
     {"Code", "Raw Material", "Warehouse", "Qty", "Unit", "Average Cost", "Stock Value", "Reorder Level", "Status"}},
    {"mfg_raw_ledger", "Raw Material Stock Ledger",
     {"Date", "Material Code", "Transaction", "Reference", "IN", "OUT", "Balance", "Unit Cost", "Value", "Warehouse",
      "Batch", "Expiry"}},
    {"mfg_purchase_register", "Raw Material Purchase Register",
     {"Date", "Purchase No", "Supplier", "Notes", "Total", "Paid", "Due", "Status", "Payment Method"}},
    {"mfg_supplier_due", "Manufacturing Supplier Due & Payments",
     {"Supplier", "Purchase No", "Date", "Total", "Paid", "Due", "Payment Method", "Status"}},
    {"mfg_recipe_cost", "Recipe / BOM Cost",
     {"Recipe", "Code", "Finished Product", "Batch Size", "Expected Output", "Material Cost", "Status"}},
    {"mfg_consumption", "Manufacturing Material Consumption",
     {"Date", "Work Order", "Batch", "Material Code", "Qty Issued", "Qty Returned", "Net Used", "Unit Cost",
      "Net Cost"}},
    {"mfg_work_orders", "Manufacturing Production Register",
     {"Production No", "Date", "Finished Product", "Recipe", "Planned Qty", "Status", "Notes"}},
    {"mfg_production_cost", "Manufacturing Production Batch & Cost",
     {"Date", "Work Order", "Batch", "Finished Product ID", "Expected", "Actual", "Accepted", "Rejected", "Waste",
      "Material Cost", "Labour", "Overhead", "Total Cost", "Unit Cost", "QC", "Status"}},
    {"mfg_finished_stock", "Manufacturing Finished Goods Stock",
     {"Item", "SKU", "Qty", "Unit Cost", "Stock Value", "Active"}},
    {"mfg_waste", "Manufacturing Waste / Reject Register",
     {"Date", "Batch", "Work Order", "Material/Product", "Qty", "Unit", "Reason", "Value", "Approval"}},
    {"mfg_expiry", "Manufacturing Batch & Expiry",
     {"Batch", "Type", "Code", "Manufacture Date", "Expiry Date", "Qty", "Warehouse", "Status"}},
    {"mfg_audit", "Manufacturing Audit Trail", {"Date", "User", "Action", "Entity", "Record ID", "Details"}},
};

const std::initializer_list<ReportPageSpec> kReportRestaurantPages = {
    {"rst_daily_sales", "Restaurant Daily Order Sales",
     {"Date", "Orders", "Completed", "Cancelled", "Subtotal", "Discount", "VAT", "Service Charge", "Grand Total"}},
    {"rst_by_type", "Orders by Type", {"Order Type", "Orders", "Grand Total", "Avg Ticket"}},
    {"rst_by_waiter", "Orders by Waiter", {"Waiter", "Orders", "Grand Total", "Avg Ticket"}},
    {"rst_by_table", "Orders by Table", {"Table", "Orders", "Persons", "Grand Total"}},
    {"rst_by_floor", "Orders by Floor", {"Floor", "Orders", "Grand Total"}},
    {"rst_item_sales", "Item-wise Menu Sales", {"Item", "Qty", "Sales", "Food Cost", "Profit", "Food Cost %"}},
    {"rst_category_sales", "Category Menu Sales", {"Category", "Qty", "Sales"}},
    {"rst_hourly", "Hourly Sales", {"Hour", "Orders", "Grand Total"}},
    {"rst_cancel", "Cancel / Void Report", {"Date", "Order No", "Item", "Qty", "Reason", "Status"}},
    {"rst_charges", "Service Charge & VAT", {"Date", "Order No", "Subtotal", "VAT", "Service Charge", "Grand Total"}},
    {"rst_kitchen_perf", "Kitchen Performance", {"Station", "Items", "Avg Cook Min", "Ready", "Rejected"}},
    {"rst_ingredient_consume", "Ingredient Consumption", {"Date", "Material", "Qty Out", "Value", "Reference"}},
    {"rst_food_cost", "Food Cost % (Dish-wise)",
     {"Item", "Sold Qty", "Sales", "Recipe Cost", "Food Cost %", "Profit"}},
    {"rst_waste", "Waste Register", {"Date", "Material", "Qty", "Value", "Reference", "Notes"}},
    {"rst_table_turnover", "Table Turnover", {"Table", "Orders", "Total Persons", "Avg Persons", "Revenue"}},
    {"rst_reservations", "Reservations", {"Date/Time", "Name", "Phone", "Persons", "Table", "Status", "Note"}},
};

const std::initializer_list<ReportPageSpec> kReportStockPages = {
    {"current_stock", "Current Stock",
     {"Item", "SKU", "Category", "Warehouse", "Current Qty", "Unit Cost", "Stock Value", "Min Stock", "Status"}},
    {"stock_movement", "Stock Movement",
     {"Date", "Item", "SKU", "Reference", "In", "Out", "Balance", "Unit Cost", "Note"}},
    {"stock_valuation", "Stock Valuation",
     {"Item", "SKU", "Qty", "Average Cost", "Stock Cost Value", "Selling Value", "Potential Profit"}},
    {"low_stock", "Low Stock",
     {"Item", "SKU", "Current Qty", "Minimum Qty", "Shortage", "Suggested Purchase Qty", "Unit Cost"}},
    {"variant_size_stock", "Size-wise Stock", {"Product", "SKU", "Size", "Total Qty", "Variants", "Min Stock"}},
    {"variant_color_stock", "Colour-wise Stock", {"Product", "SKU", "Colour", "Total Qty", "Variants", "Min Stock"}},
    {"variant_stock_matrix", "Variant Stock Matrix",
     {"Product", "Size", "Colour", "SKU", "Barcode", "Qty", "Min Stock", "Sale Price", "Purchase Price"}},
    {"variant_low_stock", "Low Stock Variants", {"Product", "Size", "Colour", "SKU", "Qty", "Min Stock", "Shortage"}},
    {"variant_best_size", "Best Selling Size", {"Size", "Qty Sold", "Lines", "Sales Amount"}},
    {"variant_best_color", "Best Selling Colour", {"Colour", "Qty Sold", "Lines", "Sales Amount"}},
    {"variant_sales", "Size / Colour Sales",
     {"Date", "Invoice", "Product", "Size", "Colour", "Qty", "Unit Price", "Line Total"}},
    {"stock_expiry", "Expiry Report",
     {"Item", "SKU", "Batch No", "Expiry Date", "Remaining Qty", "Status", "Days Left"}},
    {"stock_adjustment", "Stock Adjustment",
     {"Adjustment No", "Date", "Type", "Reason", "Total Qty", "Total Value", "Status", "Created By", "Reference"}},
    {"wh_stock", "Warehouse Stock Report",
     {"Warehouse", "Product", "SKU", "Qty", "Unit Cost", "Stock Value", "Min Stock", "Status"}},
    {"wh_summary", "Warehouse-wise Stock Summary", {"Warehouse", "Code", "Products", "Total Qty", "Stock Value"}},
    {"wh_all_stock", "All Warehouse Stock", {"Product", "SKU", "Warehouse", "Qty", "Unit Cost", "Stock Value"}},
    {"wh_product", "Product-wise Warehouse Report", {"Product", "SKU", "Warehouse", "Qty", "Total Stock"}},
    {"wh_low_stock", "Warehouse Low Stock", {"Warehouse", "Product", "SKU", "Qty", "Min Stock", "Shortage"}},
    {"wh_out_stock", "Warehouse Out of Stock", {"Warehouse", "Product", "SKU", "Min Stock"}},
    {"wh_transfer", "Stock Transfer Report", {"Transfer No", "Date", "From", "To", "Status", "Notes", "Created By"}},
    {"wh_serial", "Serial/IMEI Stock Report",
     {"Serial/IMEI", "Product", "SKU", "Warehouse", "Status", "Purchase Date", "Cost"}},
};

// The two ledger pages also get a party box when they are built. Their rows are written cell by
// cell in runPartyBlock, six for a customer and eight for a supplier, so these header lists must
// keep those lengths and that order.
const std::initializer_list<ReportPageSpec> kReportPartyPages = {
    {"customer_summary", "Customer Summary",
     {"Customer", "Sales", "Sales Return", "Repair", "Total Revenue", "Paid", "Due", "Advance", "Tax"}},
    {"customer_ledger", "Customer Ledger", {"Date", "Reference", "Description", "Debit", "Credit", "Balance"}},
    {"customer_due", "Customer Due",
     {"Customer", "Invoice / Job Sheet", "Total", "Paid", "Due", "Due Date", "Due Days", "Status"}},
    {"supplier_summary", "Supplier Summary",
     {"Supplier", "Total Purchase", "Purchase Return", "Net Purchase", "Paid", "Due", "Advance"}},
    {"supplier_ledger", "Supplier Ledger",
     {"Date", "Reference", "Purchase", "Payment", "Return", "Debit", "Credit", "Balance"}},
    {"supplier_due", "Supplier Due",
     {"Supplier", "Invoice", "Purchase Date", "Total", "Paid", "Due", "Due Days", "Status"}},
    {"expense_report", "Expense Report",
     {"Date", "Expense No", "Category", "Description", "Amount", "Payment Method", "Account", "User"}},
};

const std::initializer_list<ReportPageSpec> kReportAccountPages = {
    {"trial_balance", "Trial Balance",
     {"Account", "Account Type", "Opening Debit", "Opening Credit", "Period Debit", "Period Credit", "Closing Debit",
      "Closing Credit"}},
    {"profit_analysis", "Profit Analysis", {"Item / Source", "Sales Qty", "Sales / Revenue", "Cost", "Profit", "Margin %"}},
};

const std::initializer_list<ReportPageSpec> kReportPaymentPages = {
    {"payment_method", "Payment Method", {"Payment Method", "Received", "Paid", "Net"}},
    {"payment_account", "Payment Account Report",
     {"Account Name", "Opening Balance", "Total Received", "Total Paid", "Transfer In", "Transfer Out",
      "Closing Balance"}},
};

// Only keys are listed: the title of each comes from pharmacyReportTitle, and all of them start
// with the same numbered placeholder columns.
const char* const kPharmacyReportKeys[] = {
    "ph_medicine_stock",  "ph_batch_stock",     "ph_expiry",       "ph_near_expiry",     "ph_expired",
    "ph_medicine_sales",  "ph_generic_sales",   "ph_brand_sales",  "ph_manufacturer_sales", "ph_medicine_purchase",
    "ph_supplier_purchase", "ph_free_medicine", "ph_medicine_profit", "ph_fast_moving",  "ph_slow_moving",
    "ph_dead_stock",      "ph_stock_valuation", "ph_reorder",      "ph_sales_return",    "ph_purchase_return",
};

// Makes the message line that createTablePage puts under the heading and files in failedLabels,
// through which it can be found and shown later. The parent owns it.
QLabel* reportFailedLine(QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QStringLiteral("reportFailed"));
    l->setWordWrap(true);
    // Styled by the page stack's style sheet.
    l->setText(QStringLiteral("This report could not be run: no report reads this page."));
    // A hidden widget takes no room in a box layout, so the page looks as if the line were not
    // there until it is shown.
    l->hide();
    return l;
}

} // namespace

// Goes through the keys once, adding an empty host for each and storing how to build its page. A
// second call would append another set of hosts to the stack and point both maps at the new ones.
void ReportsWidget::buildPages()
{
    // A shop opens a handful of its reports in a session: each page (about thirty widgets)
    // is made the first time its report is shown, not all hundred and more with the page.
    const auto add = [this](const QString& key, std::function<QWidget*()> build) {
        // The builder is captured by value because it runs long after this function has returned.
        auto* host = new LazyHost([this, build](QWidget* place) {
            // The page builders take no parent argument; they read it from this member, so it has
            // to be set before build() runs.
            m_pagePlace = place;
            QWidget* page = build();
            // The place is valid only while a page is being built. Builds must not nest: if one
            // builder caused another page to be built, this line would clear the place for the
            // rest of the outer build.
            m_pagePlace = nullptr;
            return page;
        });
        // Repair visibility may have changed while the page did not exist yet, so the current
        // setting is applied as soon as it does. m_showRepair is read at that moment, not at
        // registration.
        host->onBuilt([this] { applyRepairVisibility(m_showRepair); });
        // addWidget returns the position it gave the host and makes the stack its owner. The
        // stored number stays right only as long as no widget is later removed from, or inserted
        // before it in, the stack.
        pageIndex.insert(key, stack->addWidget(host));
        reportHosts.insert(key, host);
        return host;
    };
    // The outer lambda may hold add by reference since it is called only within this function. The
    // inner one is stored for later, so it carries its own copies of key, title and headers.
    const auto reg = [this, &add](const QString& key, const QString& title, const QStringList& headers) {
        return add(key, [this, key, title, headers] { return createTablePage(title, headers, key); });
    };
    // Registers a group in the order it is written, turning the literals into Qt strings at once.
    // Only the strings are made here; the widgets still wait for the first request.
    const auto regAll = [&reg](const std::initializer_list<ReportPageSpec>& specs) {
        for (const ReportPageSpec& s : specs)
            reg(QString::fromLatin1(s.key), QString::fromUtf8(s.title), reportHeaderList(s.headers));
    };
    add(QStringLiteral("business_summary"), [this] { return createBusinessSummaryPage(); });
    reg(QStringLiteral("sales_report"), QStringLiteral("Sales Report"),
        {QStringLiteral("Date"), QStringLiteral("Invoice No"), QStringLiteral("Customer"), QStringLiteral("Subtotal"),
         QStringLiteral("Discount"), QStringLiteral("Tax"), QStringLiteral("Returned"), QStringLiteral("Total"),
         QStringLiteral("Paid"),
         QStringLiteral("Due"), QStringLiteral("Payment Method"), QStringLiteral("Status")});
    regAll(kReportEmployeePages);
    add(QStringLiteral("sales_summary"), [this] { return createSalesSummaryPage(); });
    regAll(kReportSalesDetailPages);
    regAll(kReportRepairPages);
    add(QStringLiteral("rma_report"), [this] { return createRmaReportPage(); });
    regAll(kReportPurchasePages);
    add(QStringLiteral("purchase_summary"), [this] { return createPurchaseSummaryPage(); });
    regAll(kReportPurchaseReturnPages);
    regAll(kReportManufacturingPages);
    // Has to follow the manufacturing group, since the host is looked up by key and a missing one
    // would silently leave the rows without click handling.
    if (LazyHost* host = reportHosts.value(QStringLiteral("mfg_daily_report"))) {
        // The table does not exist until the page is built, so the signals are connected from
        // here. The visibility call from add is repeated so that it happens whether or not this
        // callback takes the place of the earlier one.
        host->onBuilt([this] {
            applyRepairVisibility(m_showRepair);
            QTableWidget* lt = tables.value(QStringLiteral("mfg_daily_report"));
            if (!lt)
                return;
            // A production row opens its document: a double click anywhere on it, or a click
            // on its last column ("Details", where the report writes "View").
            const auto openRow = [this, lt](int row) {
                // A cell that was never given an item returns null, as in a row that is only
                // partly filled.
                const QTableWidgetItem* first = lt->item(row, 0);
                if (!first)
                    return;
                const QString productionNo = first->text().trimmed();
                // Summary rows have no document to open. After trimming, "Total" or "TOTAL (12)"
                // is skipped whatever its case, and so is an empty cell, while a number such as
                // "P-0012" goes on to showMfgDetail. A production number must therefore not begin
                // with "total".
                if (productionNo.isEmpty() || productionNo.startsWith(QLatin1String("TOTAL"), Qt::CaseInsensitive))
                    return;
                showMfgDetail(productionNo);
            };
            connect(lt, &QTableWidget::cellDoubleClicked, this, [openRow](int row, int) { openRow(row); });
            connect(lt, &QTableWidget::cellClicked, this, [openRow, lt](int row, int column) {
                // The column count is read at the click: with the twelve headers above, only
                // column 11 opens the row, and a single click elsewhere just selects.
                if (column == lt->columnCount() - 1)
                    openRow(row);
            });
        });
    }
    regAll(kReportRestaurantPages);
    regAll(kReportStockPages);
    regAll(kReportPartyPages);
    add(QStringLiteral("expense_summary"), [this] { return createExpenseSummaryPage(); });
    add(QStringLiteral("profit_loss"), [this] { return createProfitLossPage(); });
    add(QStringLiteral("balance_sheet"), [this] { return createBalanceSheetPage(); });
    regAll(kReportAccountPages);
    add(QStringLiteral("payment_summary"), [this] { return createPaymentSummaryPage(); });
    add(QStringLiteral("cash_report"), [this] { return createCashReportPage(); });
    regAll(kReportPaymentPages);
    QStringList placeholderColumns;
    // Runs from 1 to 12 inclusive, giving "Col1" to "Col12", and all the pharmacy pages share the
    // list.
    for (int c = 1; c <= 12; ++c)
        placeholderColumns.append(QStringLiteral("Col%1").arg(c));
    for (const char* key : kPharmacyReportKeys)
        reg(QString::fromLatin1(key), pharmacyReportTitle(QString::fromLatin1(key)), placeholderColumns);
    // Must come after the party group is registered, as the hosts are looked up here, and before
    // either ledger page is built, or its signal would already have passed.
    for (const QString key : {QStringLiteral("customer_ledger"), QStringLiteral("supplier_ledger")}) {
        if (LazyHost* host = reportHosts.value(key)) {
            // Uses the signal rather than onBuilt, which leaves the callback set in add as it is
            // and hands over the finished page. buildLedgerChooser inserts its row at layout
            // position 1, so the box lands between the heading and the failure line that
            // createTablePage laid out.
            connect(host, &LazyHost::contentBuilt, this, [this, key](QWidget* page) { buildLedgerChooser(key, page); });
        }
    }
}

// Asking the host for its content is what builds the page the first time; later calls get the same
// page back. An unknown key gives null.
QWidget* ReportsWidget::ensureReportPage(const QString& key)
{
    LazyHost* host = reportHosts.value(key);
    return host ? host->content() : nullptr;
}

QTableWidget* ReportsWidget::reportTable(const QString& key)
{
    // The build is what puts the table in the map, so without this call a report that had not been
    // opened yet would look as if it had no table. The result is still null for an unknown key, or
    // for a page that files no table under its key.
    ensureReportPage(key);
    return tables.value(key);
}

void ReportsWidget::showReportPage(const QString& key)
{
    // Without this check an unknown key would read as index 0 and jump to the first page; as it
    // is, the current page stays.
    if (!pageIndex.contains(key))
        return;
    // Built before the switch, so the stack never turns to a host that is still empty.
    ensureReportPage(key);
    stack->setCurrentIndex(pageIndex.value(key));
}

// Reports what is on show without creating anything. Null means no stack, an empty stack, or a
// host whose page has not been built, so callers must check the result.
QWidget* ReportsWidget::currentReportPage() const
{
    QWidget* current = stack ? stack->currentWidget() : nullptr;
    // isBuilt is asked first because content() would build the page. A stack widget that is not a
    // LazyHost is returned as it is.
    if (auto* host = qobject_cast<LazyHost*>(current))
        return host->isBuilt() ? host->content() : nullptr;
    return current;
}

// Shared by the specs above and by pages such as the expense summary and cash report. reportKey
// must be the key the page was registered under, or reportTable would build the page and then fail
// to find its table.
QWidget* ReportsWidget::createTablePage(const QString& title, const QStringList& headers, const QString& reportKey)
{
    // The parent is the host's place, which is set only while add's builder is running; called at
    // any other time, this would make a page without a parent.
    auto* page = new QWidget(m_pagePlace);
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(4, 4, 4, 4);
    l->setSpacing(8);
    auto* heading = new QLabel(title, page);
    heading->setStyleSheet(UiStyle::sectionTitle());
    l->addWidget(heading);
    QLabel* failed = reportFailedLine(page);
    // Filed by report, so that a failed run can show its message on its own page.
    failedLabels.insert(reportKey, failed);
    l->addWidget(failed);
    QTableWidget* table = makeStyledTable(headers);
    tables.insert(reportKey, table);
    // What goes into the layout is the wrapper returned for the table, not the table itself. Its
    // stretch of 1 gives it all the spare height, while the heading and the failure line keep
    // their own.
    l->addWidget(wrapTableWithPagination(table, reportKey), 1);
    return page;
}

// A plain two-column table page, filed under the same key that buildPages registers it with, so
// reportTable finds it like any page made from a spec.
QWidget* ReportsWidget::createExpenseSummaryPage()
{
    QWidget* page = createTablePage(QStringLiteral("Category-wise Expense"),
                                    {QStringLiteral("Category"), QStringLiteral("Amount")},
                                    QStringLiteral("expense_summary"));
    return page;
}

QWidget* ReportsWidget::createCashReportPage()
{
    return createTablePage(QStringLiteral("Daily Cash Movement"),
                           {QStringLiteral("Date"), QStringLiteral("Opening Cash"), QStringLiteral("Cash In"),
                            QStringLiteral("Cash Out"), QStringLiteral("Closing Cash")},
                           QStringLiteral("cash_report"));
}
