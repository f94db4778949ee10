// What the opening page shows for its period and the business mode: the captions and
// visibility of the stat cards, their figures, the chart and the latest job sheets.

#include "pages/dashboard/dashboardwidget.h"

#include "data/dashboard/dashboardlists.h"
#include "data/dashboard/dashboardreads.h"
#include "data/databasemanager.h"
#include "data/stock/itemcostrebuild.h"
#include "pages/dashboard/simplebarchart.h"
#include "pages/shared/salesdockit.h"
#include "pharmacy/pharmacydashboard.h"
#include "pharmacy/pharmacyservice.h"
#include "restaurant/restaurantschema.h"
#include "ui/languagemanager.h"
#include "ui/showntext.h"
#include "ui/uistyle.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>

namespace {

const QString kDashboardNoFigure = QStringLiteral("—");

void dashboardSetFigure(QLabel* label, const QString& text)
{
    if (!label)
        return;
    label->setText(text);
    label->setToolTip(QString());
}

void dashboardSetNoFigure(QLabel* label, const QString& reason)
{
    if (!label)
        return;
    label->setText(kDashboardNoFigure);
    label->setToolTip(reason);
}

const QString kFigureUnread = QStringLiteral("This figure could not be read.");

void dashboardSetMoney(QLabel* label, const std::optional<double>& value)
{
    if (value)
        dashboardSetFigure(label, UiStyle::moneyOrZero(*value, 0));
    else
        dashboardSetNoFigure(label, kFigureUnread);
}

void dashboardSetCount(QLabel* label, const std::optional<int>& value)
{
    if (value)
        dashboardSetFigure(label, QString::number(*value));
    else
        dashboardSetNoFigure(label, kFigureUnread);
}

QString jobStatusColor(const QString& status)
{
    if (status == QLatin1String("Delivered") || status == QLatin1String("Ready"))
        return QStringLiteral("#28a745");
    if (status == QLatin1String("Repairing"))
        return QStringLiteral("#fd7e14");
    if (status == QLatin1String("Waiting Parts"))
        return QStringLiteral("#6f42c1");
    if (status == QLatin1String("Diagnosis") || status == QLatin1String("Received"))
        return QStringLiteral("#007bff");
    return QStringLiteral("#6c757d");
}

struct ModeCaptions
{
    const char* sales;
    const char* invoiceDue;
    const char* saleReturn;
    const char* purchase;
    const char* net;
    const char* stockValue;
    const char* lowStock;
    const char* jobs;
};

ModeCaptions captionsFor(Pharmacy::BusinessMode mode)
{
    switch (mode) {
    case Pharmacy::Pharmacy:
        return {"Medicine Sales", "Sales Due", "Sale Return", "Medicine Purchase", "Medicine Profit",
                "Medicine Stock Value", "Low Stock Medicines", "Open Jobs"};
    case Pharmacy::Footwear:
        return {"Today's Sales", "Sales Due", "Sale Return / Exchange", "Purchase", "Net Sales", "Stock Value",
                "Low Stock Sizes", "Pairs Sold"};
    case Pharmacy::Clothing:
        return {"Today's Sales", "Sales Due", "Sale Return / Exchange", "Purchase", "Net Sales", "Stock Value",
                "Low Stock Variants", "Pieces Sold"};
    case Pharmacy::Restaurant:
        // The three figures a restaurant sees on these cards: kitchen items waiting, open
        // tables of the active ones, open orders.
        return {"Today's Orders", "Kitchen Items Waiting", "Cancelled Orders", "Open / Active Tables", "Net Sales",
                "Ingredient Stock Value", "Low Ingredients", "Open Orders"};
    case Pharmacy::Grocery:
        return {"Total Sales", "Invoice Due", "Total Sale Return", "Total Purchase", "Net Sales",
                "Total Stock Value", "Low / Out Stock", "Stock Decrease / Loss"};
    case Pharmacy::General:
    case Pharmacy::Hybrid:
        break;
    }
    return {"Total Sales", "Invoice Due", "Total Sale Return", "Total Purchase", "Net Sales", "Total Stock Value",
            "Low / Out Stock", "Open Jobs"};
}

Pharmacy::BusinessMode dashboardBusinessMode()
{
    Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
    QString err;
    if (!service.initialize(&err))
        return Pharmacy::General;
    return Pharmacy::businessMode(service.db());
}

} // namespace

void DashboardWidget::applyBusinessModeLabels(Pharmacy::BusinessMode mode)
{
    const bool purePharmacy = mode == Pharmacy::Pharmacy;
    const bool hasPharmacy = purePharmacy || mode == Pharmacy::Hybrid;
    const bool isApparel = mode == Pharmacy::Footwear || mode == Pharmacy::Clothing;
    const bool generalExpiry = mode == Pharmacy::General && DatabaseManager::instance().isBatchExpiryEnabled();

    const ModeCaptions c = captionsFor(mode);
    // A caption whose English is what the label already holds is left alone: the window
    // may show it in Bangla, and a refresh putting the English back would undo that.
    const auto setTitle = [](QLabel* label, const char* text) {
        if (!label)
            return;
        const QString english = QString::fromUtf8(text);
        if (label->property("i18nOriginalText").toString() == english)
            return;
        // A refresh after the window's language pass writes the caption in the machine's
        // language itself, and tells the pass its source so a later switch finds it.
        ShownText::set(label, english);
    };
    setTitle(titleSales, c.sales);
    setTitle(titleInvoiceDue, c.invoiceDue);
    setTitle(titleSaleReturn, c.saleReturn);
    setTitle(titlePurchase, c.purchase);
    setTitle(titlePurchaseDue, "Purchase Due");
    setTitle(titlePurchaseReturn, "Purchase Return");
    setTitle(titleNet, c.net);
    setTitle(titleStockValue, c.stockValue);
    setTitle(titleLowStock, c.lowStock);
    setTitle(titleJobs, c.jobs);

    if (openJobsCard)
        openJobsCard->setVisible(!purePharmacy);
    // What goods cost and what was bought are shown only to a role that may view purchases,
    // as on the sales invoice: the purchases, their dues and returns, the stock's value, a
    // pharmacy's profit, the chart's purchase line and the list of purchase dues. (The
    // restaurant's purchase card counts its tables.)
    const bool costs = SalesDocKit::costShown();
    purchaseCard->setVisible(costs || mode == Pharmacy::Restaurant);
    purchaseDueCard->setVisible(costs);
    purchaseReturnCard->setVisible(costs);
    stockValueCard->setVisible(costs);
    netCard->setVisible(costs || !purePharmacy);
    purchaseDueTableCard->setVisible(costs);
    salesChart->setShowsPurchases(costs);
    setTitle(chartTitle, costs ? "Purchase vs Sales" : "Sales");
    setTitle(titleNearExpiry, generalExpiry ? "Near Expiry Stock" : "Near Expiry");
    setTitle(titleExpired, generalExpiry ? "Expired Stock" : "Expired Medicines");
    if (nearExpiryCard)
        nearExpiryCard->setVisible(hasPharmacy || generalExpiry);
    if (expiredCard)
        expiredCard->setVisible(hasPharmacy || generalExpiry);
    layoutStatCards();
    if (jobsContainer && jobsContainer->parentWidget())
        jobsContainer->parentWidget()->setVisible(!purePharmacy && !isApparel);
}

void DashboardWidget::refresh()
{
    // The mode is read once: the captions and the figures follow the same answer.
    const Pharmacy::BusinessMode mode = dashboardBusinessMode();
    applyBusinessModeLabels(mode);

    fillFigures(mode);
    fillModeFigures(mode);
    refreshAccountBalances();
    loadTableData(mode);
    refreshCashFlow(mode);
    fillLatestJobs();
    m_shown.mark();
}

void DashboardWidget::refreshOnShow()
{
    if (m_shown.unchanged())
        return;
    refresh();
}

void DashboardWidget::refreshFigureCards()
{
    // A mode's own figures take some of the cards over.
    const Pharmacy::BusinessMode mode = dashboardBusinessMode();
    fillFigures(mode);
    fillModeFigures(mode);
}

void DashboardWidget::fillFigures(Pharmacy::BusinessMode mode)
{
    const DashboardReads::PeriodFigures f = DashboardReads::readPeriod(m_filterFrom, m_filterTo);

    const std::optional<double> sales =
        f.salesByDay ? std::optional<double>(DashboardReads::total(*f.salesByDay)) : std::nullopt;
    const std::optional<double> purchases =
        f.purchasesByDay ? std::optional<double>(DashboardReads::total(*f.purchasesByDay)) : std::nullopt;
    dashboardSetMoney(valSalesToday, sales);
    dashboardSetMoney(valInvoiceDue, f.customerDue);
    dashboardSetMoney(valSaleReturn, f.saleReturns);
    dashboardSetMoney(valPurchase, purchases);
    dashboardSetMoney(valPurchaseReturn, f.purchaseReturns);
    // A return has already written its invoice down, so the sales are net of returns as
    // they stand; taking the returns off here would count them twice.
    dashboardSetMoney(valNet, DashboardReads::netSales(f));
    dashboardSetMoney(valStockValue, f.stockValue);
    m_costsPending = f.costsPending;
    if (m_costsPending)
        showCostsPending(ItemCostRebuild::instance().done(), ItemCostRebuild::instance().total());
    dashboardSetCount(valLowStock, f.lowStock);
    dashboardSetCount(valJobs, f.openJobs);
    dashboardSetMoney(valPurchaseDue, DatabaseManager::instance().getPurchaseInvoiceDueTotal());

    Q_UNUSED(mode);
    salesChart->setData(DashboardReads::chartSeries(f.salesByDay.value_or(DashboardReads::DaySums()), m_filterFrom,
                                                    m_filterTo));
    salesChart->setPurchaseData(salesChart->showsPurchases()
                                    ? DashboardReads::chartSeries(f.purchasesByDay.value_or(DashboardReads::DaySums()),
                                                                  m_filterFrom, m_filterTo)
                                    : SimpleBarChart::Points());
}

void DashboardWidget::showCostsPending(qint64 done, qint64 total)
{
    if (!valStockValue)
        return;
    // Short enough for the card; the tool tip says what is going on.
    const int percent = total > 0 ? int(std::min<qint64>(99, done * 100 / total)) : 0;
    const bool bengali = LanguageManager::bengaliInForce();
    valStockValue->setText((bengali ? QStringLiteral("হালনাগাদ… %1%") : QStringLiteral("Updating… %1%")).arg(percent));
    valStockValue->setToolTip(
        (bengali ? QStringLiteral("পণ্যের গড় ক্রয়মূল্য পেছনে নতুন করে হিসাব হচ্ছে (%2টির মধ্যে %1টি)। শেষ হলে স্টক মূল্য "
                                  "দেখানো হবে।")
                 : QStringLiteral("The products' average costs are being recalculated in the background (%1 of %2 "
                                  "products). The stock value shows once that is done."))
            .arg(QLocale().toString(done), QLocale().toString(total)));
}

void DashboardWidget::fillLatestJobs()
{
    auto* layout = qobject_cast<QVBoxLayout*>(jobsContainer->layout());
    if (!layout)
        return;
    const std::optional<QList<DashboardReads::JobRow>> jobs = DashboardReads::latestJobs();
    // The rows are made again only when one of them changed: making them is most of what a
    // refresh of the page costs, and a write elsewhere seldom touches the newest job sheets.
    QList<QStringList> shown;
    if (jobs) {
        for (const DashboardReads::JobRow& job : *jobs)
            shown.append({job.jobId, job.status, job.jobDate, job.customerName, job.deviceName, job.technicianName});
    }
    if (layout->count() > 0 && m_jobRowsShown && *m_jobRowsShown == shown)
        return;
    m_jobRowsShown = shown;
    while (QLayoutItem* item = layout->takeAt(0)) {
        // Taken out of the page at once, so nothing finds the old rows before they go.
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
    const auto textCell = [](const QString& text, const QString& extra, QWidget* parent) {
        auto* label = new QLabel(text, parent);
        label->setTextFormat(Qt::PlainText);
        label->setStyleSheet(
            QStringLiteral("color:#212529; font-size:13px; border:none; background:transparent; %1").arg(extra));
        return label;
    };
    if (!jobs || jobs->isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("No job sheets yet"), jobsContainer);
        empty->setObjectName(QStringLiteral("dashboardNoJobs"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setStyleSheet(QStringLiteral("color:#adb5bd; padding:24px; border:none; background:transparent;"));
        layout->addWidget(empty);
        return;
    }
    for (const DashboardReads::JobRow& job : *jobs) {
        auto* row = new QWidget(jobsContainer);
        row->setObjectName(QStringLiteral("dashboardJobRow"));
        row->setFixedHeight(48);
        row->setStyleSheet(QStringLiteral("border-bottom: 1px solid #f1f3f5;"));
        auto* cells = new QHBoxLayout(row);
        cells->setContentsMargins(20, 0, 20, 0);
        cells->addWidget(textCell(job.jobId, QStringLiteral("font-weight:600; color:#007bff;"), row), 2);
        cells->addWidget(textCell(job.customerName, QString(), row), 3);
        cells->addWidget(textCell(job.deviceName, QString(), row), 3);
        auto* badge = new QLabel(job.status, row);
        badge->setObjectName(QStringLiteral("dashboardJobStatus"));
        badge->setTextFormat(Qt::PlainText);
        badge->setAlignment(Qt::AlignCenter);
        badge->setFixedHeight(26);
        badge->setStyleSheet(QStringLiteral("background:%1; color:white; border-radius:8px; font-size:11px; "
                                            "font-weight:600; padding:0 10px;")
                                 .arg(jobStatusColor(job.status)));
        cells->addWidget(badge, 2);
        cells->addWidget(textCell(job.technicianName, QString(), row), 2);
        cells->addWidget(textCell(job.jobDate.left(10), QStringLiteral("color:#6c757d;"), row), 2);
        layout->addWidget(row);
    }
}

void DashboardWidget::readPharmacyFigures(Pharmacy::BusinessMode mode)
{
    // The pharmacy's own figures for the period; a pharmacy's expiry cards count its
    // medicine batches, in Hybrid mode too. The branches are those of the user now.
    const Pharmacy::ReportBranches branches = Pharmacy::ReportBranches::current();
    const QDate from = m_filterFrom;
    const QDate to = m_filterTo;
    const QString shownFor = QStringLiteral("%1|%2|%3").arg(int(mode)).arg(from.toString(Qt::ISODate), to.toString(Qt::ISODate));
    // Until the new ones are in, the cards keep what they showed for the same period; a card
    // that has none for it says it is being read rather than show another figure.
    if (shownFor == m_pharmacyShownFor) {
        showPharmacyFigures(mode, m_pharmacyShown);
    } else {
        const QString reading = LanguageManager::currentText(QStringLiteral("Reading the pharmacy's figures…"));
        if (mode == Pharmacy::Pharmacy) {
            for (QLabel* label : {valSalesToday, valPurchase, valNet, valStockValue, valSaleReturn, valPurchaseDue,
                                  valLowStock})
                dashboardSetNoFigure(label, reading);
        }
        dashboardSetNoFigure(valNearExpiry, reading);
        dashboardSetNoFigure(valExpired, reading);
    }
    m_pharmacyRead.run(
        [branches, from, to](const QSqlDatabase& db) {
            return QVariant::fromValue(Pharmacy::pharmacyDashboard(db, QDate::currentDate(), from, to,
                                                                   Pharmacy::MoverLists::Skip, branches)
                                           .byKey());
        },
        [this, mode, shownFor](const QVariant& result) {
            m_pharmacyShown = result.value<QMap<QString, double>>();
            m_pharmacyShownFor = shownFor;
            showPharmacyFigures(mode, m_pharmacyShown);
        });
}

void DashboardWidget::showPharmacyFigures(Pharmacy::BusinessMode mode, const QMap<QString, double>& ph)
{
    const auto count = [&ph](const char* key) { return QString::number(qint64(ph.value(QLatin1String(key)))); };
    if (mode == Pharmacy::Pharmacy) {
        const std::pair<QLabel*, const char*> money[] = {
            {valSalesToday, "today_sales"}, {valPurchase, "today_purchase"}, {valNet, "today_profit"},
            {valStockValue, "stock_value"}, {valSaleReturn, "today_return"}, {valPurchaseDue, "supplier_due"}};
        for (const auto& [label, key] : money)
            dashboardSetFigure(label, UiStyle::moneyOrZero(ph.value(QLatin1String(key)), 0));
        dashboardSetFigure(valLowStock, count("low_stock"));
    }
    dashboardSetFigure(valNearExpiry, count("near_expiry"));
    dashboardSetFigure(valExpired, count("expired"));
}

void DashboardWidget::fillModeFigures(Pharmacy::BusinessMode mode)
{
    DatabaseManager& db = DatabaseManager::instance();
    const QString fromStr = m_filterFrom.toString(QStringLiteral("yyyy-MM-dd"));
    const QString toStr = m_filterTo.toString(QStringLiteral("yyyy-MM-dd"));
    switch (mode) {
    case Pharmacy::Grocery: {
        const QVariantMap summary = db.getStockAdjustmentSummary(fromStr, toStr);
        const QString decrease = QString::number(summary.value(QStringLiteral("decrease")).toInt());
        const QString loss = UiStyle::moneyOrZero(summary.value(QStringLiteral("loss_value")).toDouble(), -1);
        // Written at each refresh, after the page's language pass.
        valJobs->setText(LanguageManager::currentText(QStringLiteral("↓ %1\nLoss %2")).arg(decrease, loss));
        valJobs->setToolTip(LanguageManager::currentText(QStringLiteral("Stock Adjustment (selected period)\nStock "
                                                                        "Decrease documents: %1\nLoss Value (decrease "
                                                                        "total): %2"))
                                .arg(decrease, loss));
        break;
    }
    case Pharmacy::Restaurant: {
        // Today's floor, whatever period the page shows (its tables are made when the file opens).
        const DashboardLists::RestaurantFigures r = DashboardLists::restaurantFigures();
        dashboardSetMoney(valSalesToday, r.todaySales);
        dashboardSetCount(valJobs, r.openOrders);
        dashboardSetCount(valLowStock, r.lowIngredients);
        // Which ingredients, and by how much (the card's count alone names none).
        valLowStock->setToolTip(r.lowIngredientLines.join(QLatin1Char('\n')));
        dashboardSetMoney(valStockValue, r.ingredientValue);
        dashboardSetCount(valSaleReturn, r.cancelledToday);
        if (r.openTables && r.totalTables)
            dashboardSetFigure(valPurchase, QStringLiteral("%1 / %2").arg(*r.openTables).arg(*r.totalTables));
        else
            dashboardSetNoFigure(valPurchase, kFigureUnread);
        dashboardSetCount(valInvoiceDue, r.kitchenWait);
        break;
    }
    case Pharmacy::Footwear:
    case Pharmacy::Clothing: {
        const DashboardLists::ApparelFigures a = DashboardLists::apparelFigures(m_filterFrom, m_filterTo);
        if (a.unitsSold && a.variantUnits)
            dashboardSetCount(valJobs, *a.variantUnits > 0 ? a.variantUnits : a.unitsSold);
        else
            dashboardSetNoFigure(valJobs, kFigureUnread);
        dashboardSetCount(valLowStock, a.lowVariants);
        break;
    }
    case Pharmacy::Pharmacy:
    case Pharmacy::Hybrid:
        readPharmacyFigures(mode);
        break;
    case Pharmacy::General:
        break;
    }
    if (mode != Pharmacy::Pharmacy && mode != Pharmacy::Hybrid && db.isBatchExpiryEnabled()) {
        if (const auto counts = DashboardLists::generalExpiryCounts(db.expiryWarningDays())) {
            dashboardSetCount(valNearExpiry, counts->nearExpiry);
            dashboardSetCount(valExpired, counts->expired);
        } else {
            qWarning().noquote() << "Could not load general expiry dashboard totals.";
            dashboardSetNoFigure(valNearExpiry, kFigureUnread);
            dashboardSetNoFigure(valExpired, kFigureUnread);
        }
    }
}
