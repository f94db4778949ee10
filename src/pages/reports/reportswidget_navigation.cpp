// The report tree, the choice of a report, its visibility by business mode and
// warehouses, the quick periods, the subtitle and the dispatch of a refresh.

#include "pages/reports/reportswidget.h"

#include "auth/rolemanager.h"
#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "data/settings/businessmode.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QLabel>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

// Data role on column 0 that ties a tree row to its report. buildNavigation() writes the key here,
// a click or showSubPage() reads it back into currentReportKey, and refreshCurrent() picks the
// refresh method from it. Captions could not do this job, since some occur twice: "Expiry Report"
// stands for both stock_expiry and ph_expiry.
constexpr int kReportKeyRole = Qt::UserRole;
// Holds the marker of a group that depends on the business mode. It stays unset on the summary row
// and on groups with a null marker, so refreshData() reads an empty string there and leaves their
// visibility alone.
constexpr int kReportGroupRole = Qt::UserRole + 1;

struct ReportNavEntry
{
    const char* caption;
    // Has to match the strings compared in refreshData(), updateSubtitle() and refreshCurrent(). A
    // key without a branch of its own in refreshCurrent() goes to refreshTableReport().
    const char* key;
};

struct ReportNavGroup
{
    const char* caption;
    const char* marker; // nullptr: shown in every business mode
    // An initializer_list refers to its array without owning a copy, so a group must not outlive
    // the entries it was written with. The static table in reportNavGroups() meets that.
    std::initializer_list<ReportNavEntry> reports;
};

// The order of this table is the order of the tree and also the numbering showSubPage() counts by:
// Business Summary is 0, the six Sales reports are 1 to 6, Employee Sales Detail is 7. A row
// inserted in the middle shifts the number of those after it.
const std::initializer_list<ReportNavGroup>& reportNavGroups()
{
    // Some strings carry behaviour: a key starting with wh_ follows the warehouse setting, and
    // stock_expiry gives way when the pharmacy group is shown. A marker needs its own branch in
    // refreshData(), or its group stays visible whatever the mode.
    static const std::initializer_list<ReportNavGroup> groups = {
        {"Sales", nullptr,
         {{"Sales Report", "sales_report"},
          {"Sales Summary", "sales_summary"},
          {"Item-wise Sale Report", "item_wise_sale"},
          {"Customer-wise Sales", "customer_wise_sales"},
          {"Sales Return", "sales_return"},
          {"Employee-wise Sales", "employee_sales"}}},
        {"Employee", nullptr,
         {{"Employee Sales Detail", "employee_sales_detail"},
          {"Employee Purchase Detail", "employee_purchase_detail"},
          {"Employee Sales Summary", "employee_sales_summary"},
          {"Employee Profit", "employee_profit"},
          {"Employee Transactions", "employee_transactions"}}},
        {"Repair", "repair_group",
         {{"Repair / Job Sheet Report", "jobsheet_report"},
          {"Repair Income", "repair_income"},
          {"Repair Parts Usage", "repair_parts"},
          {"Technician Performance", "technician_perf"},
          {"Repair Due", "repair_due"},
          {"Repair Profit", "repair_profit"},
          {"RMA Reports", "rma_report"}}},
        {"Purchase", nullptr,
         {{"Purchase Report", "purchase_report"},
          {"Item-wise Purchase", "item_wise_purchase"},
          {"Supplier-wise Purchase", "supplier_wise_purchase"},
          {"Purchase Summary", "purchase_summary"},
          {"Purchase Return", "purchase_return"}}},
        {"Stock", nullptr,
         {{"Current Stock", "current_stock"},
          {"Stock Movement", "stock_movement"},
          {"Stock Valuation", "stock_valuation"},
          {"Low Stock", "low_stock"},
          {"Expiry Report", "stock_expiry"},
          {"Stock Adjustment", "stock_adjustment"},
          {"Warehouse Stock Report", "wh_stock"},
          {"Warehouse-wise Stock Summary", "wh_summary"},
          {"All Warehouse Stock", "wh_all_stock"},
          {"Product-wise Warehouse Report", "wh_product"},
          {"Warehouse Low Stock", "wh_low_stock"},
          {"Warehouse Out of Stock", "wh_out_stock"},
          {"Stock Transfer Report", "wh_transfer"},
          {"Serial/IMEI Stock Report", "wh_serial"}}},
        {"Size & Colour", "apparel_group",
         {{"Size-wise Stock", "variant_size_stock"},
          {"Colour-wise Stock", "variant_color_stock"},
          {"Variant Stock Matrix", "variant_stock_matrix"},
          {"Low Stock Variants", "variant_low_stock"},
          {"Best Selling Size", "variant_best_size"},
          {"Best Selling Colour", "variant_best_color"},
          {"Size / Colour Sales", "variant_sales"}}},
        {"Manufacturing Reports", "manufacturing_group",
         {{"Manufacturing Report (Production & Consume)", "mfg_daily_report"},
          {"Manufacturing Profit & Loss", "mfg_profit_loss"},
          {"Raw Material Stock Valuation", "mfg_raw_stock"},
          {"Raw Material Stock Ledger", "mfg_raw_ledger"},
          {"Raw Material Purchase Register", "mfg_purchase_register"},
          {"Supplier Due & Payments", "mfg_supplier_due"},
          {"Recipe / BOM Cost", "mfg_recipe_cost"},
          {"Material Consumption", "mfg_consumption"},
          {"Production Register", "mfg_work_orders"},
          {"Production Batch & Cost", "mfg_production_cost"},
          {"Finished Goods Stock", "mfg_finished_stock"},
          {"Waste / Reject Register", "mfg_waste"},
          {"Batch & Expiry", "mfg_expiry"},
          {"Manufacturing Audit Trail", "mfg_audit"}}},
        {"Restaurant", "restaurant_group",
         {{"Daily Order Sales", "rst_daily_sales"},
          {"Orders by Type", "rst_by_type"},
          {"Orders by Waiter", "rst_by_waiter"},
          {"Orders by Table", "rst_by_table"},
          {"Orders by Floor", "rst_by_floor"},
          {"Item-wise Menu Sales", "rst_item_sales"},
          {"Category Menu Sales", "rst_category_sales"},
          {"Hourly Sales", "rst_hourly"},
          {"Cancel / Void Report", "rst_cancel"},
          {"Service Charge & VAT", "rst_charges"},
          {"Kitchen Performance", "rst_kitchen_perf"},
          {"Ingredient Consumption", "rst_ingredient_consume"},
          {"Food Cost % (Dish-wise)", "rst_food_cost"},
          {"Waste Register", "rst_waste"},
          {"Table Turnover", "rst_table_turnover"},
          {"Reservations", "rst_reservations"}}},
        {"Customer", nullptr,
         {{"Customer Summary", "customer_summary"},
          {"Customer Ledger", "customer_ledger"},
          {"Customer Due", "customer_due"}}},
        {"Supplier", nullptr,
         {{"Supplier Summary", "supplier_summary"},
          {"Supplier Ledger", "supplier_ledger"},
          {"Supplier Due", "supplier_due"}}},
        {"Expense", nullptr, {{"Expense Report", "expense_report"}, {"Expense Summary", "expense_summary"}}},
        {"Profit & Loss", "profit_loss_group",
         {{"Profit & Loss", "profit_loss"}, {"Profit Analysis", "profit_analysis"}}},
        {"Balance Sheet", nullptr, {{"Balance Sheet", "balance_sheet"}, {"Trial Balance", "trial_balance"}}},
        {"Cash & Payment", nullptr,
         {{"Payment Summary", "payment_summary"},
          {"Cash Report", "cash_report"},
          {"Payment Method", "payment_method"},
          {"Payment Account Report", "payment_account"}}},
        {"Pharmacy", "pharmacy_group",
         {{"Medicine Stock", "ph_medicine_stock"},
          {"Batch Stock", "ph_batch_stock"},
          {"Expiry Report", "ph_expiry"},
          {"Near Expiry", "ph_near_expiry"},
          {"Expired Medicine", "ph_expired"},
          {"Medicine Sales", "ph_medicine_sales"},
          {"Generic-wise Sales", "ph_generic_sales"},
          {"Brand-wise Sales", "ph_brand_sales"},
          {"Manufacturer Sales", "ph_manufacturer_sales"},
          {"Medicine Purchase", "ph_medicine_purchase"},
          {"Supplier Purchase", "ph_supplier_purchase"},
          {"Free Medicine", "ph_free_medicine"},
          {"Medicine Profit", "ph_medicine_profit"},
          {"Fast Moving", "ph_fast_moving"},
          {"Slow Moving", "ph_slow_moving"},
          {"Dead / Non-Moving", "ph_dead_stock"},
          {"Stock Valuation", "ph_stock_valuation"},
          {"Reorder / Low Stock", "ph_reorder"},
          {"Sales Return", "ph_sales_return"},
          {"Purchase Return", "ph_purchase_return"}}},
    };
    return groups;
}

// The single list of keys that need profit.view, shared by refreshData(), onTreeItemClicked() and
// refreshCurrent() so that the three checks agree. An empty or unknown key gives false.
bool isProfitReportKey(const QString& key)
{
    return key == QLatin1String("profit_loss") || key == QLatin1String("profit_analysis")
        || key == QLatin1String("repair_profit") || key == QLatin1String("mfg_profit_loss");
}

} // namespace

// Appends to navTree without clearing it, so a second call would double the rows. Rows start out
// visible; refreshData() hides those that do not fit the mode or the warehouse setting.
void ReportsWidget::buildNavigation()
{
    auto* summary = new QTreeWidgetItem(navTree, QStringList{QStringLiteral("Business Summary")});
    // Unlike the group headings, this top-level row has a real report key. refreshData() and
    // refreshCurrent() search for that key when they need a report to fall back on.
    summary->setData(0, kReportKeyRole, QStringLiteral("business_summary"));
    QFont bold = summary->font(0);
    bold.setBold(true);
    summary->setFont(0, bold);

    for (const ReportNavGroup& g : reportNavGroups()) {
        auto* group = new QTreeWidgetItem(navTree, QStringList{QString::fromUtf8(g.caption)});
        // The word category stands where a report key would be. onTreeItemClicked() and
        // showSubPage() pass over rows that carry it, so a click on a heading leaves the current
        // report in place.
        group->setData(0, kReportKeyRole, QStringLiteral("category"));
        if (g.marker)
            group->setData(0, kReportGroupRole, QString::fromLatin1(g.marker));
        group->setFont(0, bold);
        for (const ReportNavEntry& r : g.reports) {
            auto* item = new QTreeWidgetItem(group, QStringList{QString::fromUtf8(r.caption)});
            item->setData(0, kReportKeyRole, QString::fromLatin1(r.key));
        }
        group->setExpanded(false);
    }
}

// Visibility is settled before anything is computed: if the row of the current report turns out
// hidden, the summary takes its place, and refreshCurrent() at the end then works on a report the
// tree still offers.
void ReportsWidget::refreshData()
{
    DatabaseManager& dm = DatabaseManager::instance();
    // With the database closed the mode falls back on General and warehouses count as off: the
    // repair and manufacturing groups show, while the pharmacy, apparel and restaurant groups and
    // the wh_ rows are hidden.
    const Pharmacy::BusinessMode mode = dm.isOpen() ? Pharmacy::businessMode(dm.database()) : Pharmacy::General;
    // Hybrid satisfies both showPh and showRepair, so it shows the pharmacy and repair groups side
    // by side. As pharmacyOnly stays false for it, it keeps Profit & Loss too.
    const bool showPh = mode == Pharmacy::Pharmacy || mode == Pharmacy::Hybrid;
    const bool pharmacyOnly = mode == Pharmacy::Pharmacy;
    const bool showRepair = mode == Pharmacy::General || mode == Pharmacy::Hybrid;
    const bool warehouseEnabled = dm.isOpen() && dm.isWarehouseEnabled();

    bool currentHidden = false;
    QTreeWidgetItem* summaryItem = nullptr;
    for (int i = 0; i < navTree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = navTree->topLevelItem(i);
        const QString marker = top->data(0, kReportGroupRole).toString();
        // In Restaurant mode showPh and showRepair are both false: Pharmacy, Repair and Size &
        // Colour are hidden, while Restaurant, Manufacturing Reports and Profit & Loss show. Each
        // branch sets the flag both ways, so a group hidden earlier comes back when the mode
        // changes.
        if (marker == QLatin1String("pharmacy_group"))
            top->setHidden(!showPh);
        else if (marker == QLatin1String("repair_group"))
            top->setHidden(!showRepair);
        else if (marker == QLatin1String("manufacturing_group"))
            top->setHidden(!(showRepair || mode == Pharmacy::Restaurant));
        else if (marker == QLatin1String("apparel_group"))
            top->setHidden(!(mode == Pharmacy::Footwear || mode == Pharmacy::Clothing));
        else if (marker == QLatin1String("restaurant_group"))
            top->setHidden(mode != Pharmacy::Restaurant);
        else if (marker == QLatin1String("profit_loss_group"))
            top->setHidden(pharmacyOnly);

        for (int c = 0; c < top->childCount(); ++c) {
            QTreeWidgetItem* child = top->child(c);
            const QString key = child->data(0, kReportKeyRole).toString();
            if (key.startsWith(QLatin1String("wh_"))) {
                child->setHidden(!warehouseEnabled);
                if (!warehouseEnabled && key == currentReportKey)
                    currentHidden = true;
            }
            // Both modes that show the pharmacy group have its ph_expiry row under the same
            // caption, so this one is hidden there to leave a single Expiry Report.
            if (key == QLatin1String("stock_expiry")) {
                child->setHidden(showPh);
                if (showPh && key == currentReportKey)
                    currentHidden = true;
            }
            // Hiding a group does not set the hidden flag of its children, so the parent has to be
            // asked as well. This relies on the group's own visibility having been set above.
            if (top->isHidden() && key == currentReportKey)
                currentHidden = true;
        }
        if (top->data(0, kReportKeyRole).toString() == QLatin1String("business_summary"))
            summaryItem = top;
    }
    // A profit report chosen before the right was withdrawn is not shown again either.
    if (isProfitReportKey(currentReportKey) && !RoleManager::instance().hasPermission(QStringLiteral("profit.view")))
        currentHidden = true;

    // Key, title, selected row and page change together here, because other methods read them
    // separately: updateSubtitle() takes its text from the selected row, printing takes its title
    // from the label.
    if (currentHidden && summaryItem) {
        currentReportKey = QStringLiteral("business_summary");
        pageTitleLabel->setText(summaryItem->text(0));
        // Keeps setCurrentItem() from reaching slots connected to navTree, which could start
        // another change of report in the middle of this one. The block ends with this scope,
        // before refreshCurrent() runs.
        const QSignalBlocker block(navTree);
        navTree->setCurrentItem(summaryItem);
        showReportPage(currentReportKey);
    }
    m_showRepair = showRepair;
    applyRepairVisibility(showRepair);
    fillEmployees();
    refreshCurrent();
}

// Opens the n-th report, counted from 0 in tree order without the headings. Hidden rows count too,
// so a number means the same report in every business mode. A negative or too large n changes
// nothing.
void ReportsWidget::showSubPage(int n)
{
    int seen = 0;
    for (QTreeWidgetItemIterator it(navTree); *it; ++it) {
        const QString key = (*it)->data(0, kReportKeyRole).toString();
        if (key.isEmpty() || key == QLatin1String("category"))
            continue;
        if (seen++ == n) {
            if ((*it)->parent())
                (*it)->parent()->setExpanded(true);
            navTree->setCurrentItem(*it);
            // Selecting a row from code does not emit itemClicked, so the handler is called
            // directly; it also applies the profit.view check to this way in.
            onTreeItemClicked(*it, 0);
            return;
        }
    }
}

void ReportsWidget::onTreeItemClicked(QTreeWidgetItem* item, int column)
{
    Q_UNUSED(column);
    if (!item)
        return;
    const QString key = item->data(0, kReportKeyRole).toString();
    // Checked before anything is changed, so a refusal leaves currentReportKey, the title and the
    // page as they were.
    if (isProfitReportKey(key) && !RoleManager::instance().hasPermission(QStringLiteral("profit.view"))) {
        Dialogs::warning(this, QStringLiteral("Permission denied"),
                         QStringLiteral("You do not have permission to view profit reports (profit.view)."));
        return;
    }
    if (key.isEmpty() || key == QLatin1String("category"))
        return;
    // Set first, because updateSubtitle() and refreshCurrent() read the key as a member instead of
    // taking it as an argument.
    currentReportKey = key;
    pageTitleLabel->setText(item->text(0));
    updateSubtitle();
    showReportPage(key);
    refreshCurrent();
}

namespace {

// Returns a reference so that the setter and the reset hook write the very date today() reads. A
// default QDate is invalid, which stands for "no override".
QDate& reportsTodayOverride()
{
    static QDate day;
    // A static initialiser runs once, so the reset hook is registered on the first call and not
    // again on later ones.
    static const bool registered = [] {
        TestHooks::addReset([] { reportsTodayOverride() = QDate(); });
        return true;
    }();
    Q_UNUSED(registered);
    return day;
}

} // namespace

// The date that the quick periods, the stock_expiry subtitle and the PDF file name count from. An
// invalid override gives the system date, so passing QDate() to setTodayForTests() also lifts an
// earlier override.
QDate ReportsWidget::today()
{
    const QDate set = reportsTodayOverride();
    return set.isValid() ? set : QDate::currentDate();
}

void ReportsWidget::setTodayForTests(const QDate& day)
{
    reportsTodayOverride() = day;
}

bool ReportsWidget::mayViewProfit()
{
    return RoleManager::instance().hasPermission(QStringLiteral("profit.view"));
}

// Turns the chosen entry into a date range with both ends included, then recomputes the report on
// show.
void ReportsWidget::onQuickDate(int index)
{
    const QDate today = ReportsWidget::today();
    QDate from;
    QDate to = today;
    switch (index) {
    case 1:
        from = today;
        break;
    case 2:
        from = to = today.addDays(-1);
        break;
    case 3:
        // dayOfWeek() is 1 for Monday and 7 for Sunday, so the week starts on Monday: a Thursday
        // is 4 and goes back 3 days, a Monday goes back 0.
        from = today.addDays(-(today.dayOfWeek() - 1));
        break;
    case 4:
        from = QDate(today.year(), today.month(), 1);
        break;
    case 5: {
        // addMonths() clamps the day and carries the year: 31 March gives the last day of
        // February, and 15 January gives 15 December of the year before. Only year and month are
        // used, so the range runs from the 1st to daysInMonth().
        const QDate last = today.addMonths(-1);
        from = QDate(last.year(), last.month(), 1);
        to = QDate(last.year(), last.month(), last.daysInMonth());
        break;
    }
    case 6:
        from = QDate(today.year(), 1, 1);
        break;
    // Index 0 and unknown indexes leave the dates as they are and trigger no refresh.
    default:
        return;
    }
    dateFrom->setDate(from);
    dateTo->setDate(to);
    updateSubtitle();
    refreshCurrent();
}

void ReportsWidget::updateSubtitle()
{
    // Lets the method be called while the label or the tree does not exist yet. The date edits are
    // not tested and must exist by then.
    if (!pageSubtitleLabel || !navTree)
        return;
    QString crumb = pageTitleLabel ? pageTitleLabel->text() : QString();
    if (QTreeWidgetItem* item = navTree->currentItem()) {
        // The selected row wins over the title label, as it can name its group: "Stock  •  Expiry
        // Report". A top-level row such as Business Summary gives just its own text.
        crumb = item->parent() ? item->parent()->text(0) + QStringLiteral("  •  ") + item->text(0) : item->text(0);
    }
    const auto day = [](const QDate& d) { return LanguageManager::dayText(d); };
    QString text;
    // Two reports do not cover a period, so the range is replaced: stock_expiry shows today's date
    // and balance_sheet the end date alone. In both, the date goes in after
    // LanguageManager::currentText() returns, so that text has to keep its %1.
    if (currentReportKey == QLatin1String("stock_expiry"))
        text = QStringLiteral("%1     |     %2").arg(crumb, LanguageManager::currentText(
                   QStringLiteral("Current remaining batch stock (date range not applied) as of %1"))
                                                       .arg(day(ReportsWidget::today())));
    else if (currentReportKey == QLatin1String("balance_sheet"))
        text = QStringLiteral("%1     |     %2")
                   .arg(crumb, LanguageManager::currentText(QStringLiteral("As on %1")).arg(day(dateTo->date())));
    else
        text = QStringLiteral("%1     |     %2 – %3").arg(crumb, day(dateFrom->date()), day(dateTo->date()));
    pageSubtitleLabel->setText(text);
}

// Takes no key, so callers set currentReportKey first. Reports with a method of their own are
// listed below; the rest share refreshTableReport(), so a new table report needs no branch here.
void ReportsWidget::refreshCurrent()
{
    // The right is asked again on every refresh: the Refresh button and the page's show
    // recompute the report on screen, and a right withdrawn meanwhile must stop it.
    if (isProfitReportKey(currentReportKey) && !RoleManager::instance().hasPermission(QStringLiteral("profit.view"))) {
        for (int i = 0; i < navTree->topLevelItemCount(); ++i) {
            QTreeWidgetItem* top = navTree->topLevelItem(i);
            if (top->data(0, kReportKeyRole).toString() != QLatin1String("business_summary"))
                continue;
            currentReportKey = QStringLiteral("business_summary");
            pageTitleLabel->setText(top->text(0));
            const QSignalBlocker block(navTree);
            navTree->setCurrentItem(top);
            showReportPage(currentReportKey);
            break;
        }
    }
    // Comes after the check above, since that may have changed the key: subtitle, page and figures
    // then belong to the same report. The page is ensured before the refresh method is called.
    updateSubtitle();
    ensureReportPage(currentReportKey);
    if (currentReportKey == QLatin1String("business_summary"))
        refreshBusinessSummary();
    else if (currentReportKey == QLatin1String("profit_loss"))
        refreshProfitLoss();
    else if (currentReportKey == QLatin1String("sales_summary"))
        refreshSalesSummary();
    else if (currentReportKey == QLatin1String("purchase_summary"))
        refreshPurchaseSummary();
    else if (currentReportKey == QLatin1String("expense_summary"))
        refreshExpenseSummary();
    else if (currentReportKey == QLatin1String("payment_summary"))
        refreshPaymentSummary();
    else if (currentReportKey == QLatin1String("cash_report"))
        refreshCashReport();
    else if (currentReportKey == QLatin1String("balance_sheet"))
        refreshBalanceSheet();
    else if (currentReportKey == QLatin1String("rma_report"))
        refreshRmaReport();
    else
        refreshTableReport(currentReportKey);
}
