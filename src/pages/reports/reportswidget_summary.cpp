// The business summary: twelve cards, the revenue, cost and profit boxes, the day-by-day
// trend and the top items, customers and alert list of the period. The figures are read on
// the reports job's own connection, so a year of a busy shop never holds the window.

#include "pages/reports/reportswidget.h"

#include "data/databasemanager.h"
#include "data/money/ledgerreach.h"
#include "data/parties/partyledger.h"
#include "data/reports/businesssummaryreads.h"
#include "data/reports/periodlistfill.h"
#include "data/reports/periodlistsums.h"
#include "data/reports/reportjob.h"
#include "data/reports/statementreach.h"
#include "data/stock/itemcostrebuild.h"
#include "ui/figurelabel.h"
#include "ui/languagemanager.h"
#include "ui/uistyle.h"
#include "ui/columnfit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

struct BusinessSummaryResult
{
    BusinessSummaryReads::Summary summary;
    quint64 generation = 0;
};

} // namespace

Q_DECLARE_METATYPE(BusinessSummaryResult)

namespace {

QFrame* summaryBoxFrame(const QString& title, QVBoxLayout** body, const QMargins& margins, QWidget* parent)
{
    auto* box = new QFrame(parent);
    box->setObjectName(QStringLiteral("card"));
    auto* l = new QVBoxLayout(box);
    l->setContentsMargins(margins);
    l->setSpacing(6);
    auto* t = new QLabel(title, box);
    t->setObjectName(QStringLiteral("summaryBoxTitle"));
    l->addWidget(t);
    *body = l;
    return box;
}

void fillSummaryTable(QTableWidget* t, const QList<QStringList>& rows)
{
    t->setUpdatesEnabled(false);
    t->clearContents();
    t->setRowCount(0);
    for (const QStringList& cells : rows) {
        const int r = t->rowCount();
        t->insertRow(r);
        for (int c = 0; c < cells.size() && c < t->columnCount(); ++c) {
            auto* it = new QTableWidgetItem(cells.at(c));
            if (c > 0)
                it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            t->setItem(r, c, it);
        }
    }
    t->setUpdatesEnabled(true);
}

} // namespace

QWidget* ReportsWidget::createBusinessSummaryPage()
{
    QVBoxLayout* v = nullptr;
    QScrollArea* scroll = makeScrollPage(&v, 14, QMargins(4, 4, 4, 12));
    QWidget* body = v->parentWidget();
    body->setObjectName(QStringLiteral("businessSummaryBody"));
    body->setStyleSheet(QStringLiteral("QWidget#businessSummaryBody { background:transparent; }"));

    // What still waits for a background run of the file (the top lists' kept sums, the
    // average costs); the figures meanwhile are read without it.
    bsWaitNotice = new QLabel(body);
    bsWaitNotice->setObjectName(QStringLiteral("summaryWaitNotice"));
    bsWaitNotice->setWordWrap(true);
    bsWaitNotice->setStyleSheet(QStringLiteral("QLabel#summaryWaitNotice { background:#fffbeb; color:#92400e; "
                                               "border:1px solid #fde68a; border-radius:8px; padding:6px 10px; "
                                               "font-size:12px; }"));
    bsWaitNotice->hide();
    v->addWidget(bsWaitNotice);
    connect(&PeriodListFill::instance(), &BackgroundFileRun::finished, bsWaitNotice, [this] { showSummaryWaits(); });
    // The stock value shown was worked out on the costs before the rebuild.
    connect(&ItemCostRebuild::instance(), &BackgroundFileRun::finished, bsWaitNotice, [this](bool complete) {
        showSummaryWaits();
        if (complete && currentReportKey == QLatin1String("business_summary") && isVisible())
            refreshBusinessSummary();
    });

    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    int cell = 0;
    const auto add = [&](const char* title, QLabel** label, const char* accent) {
        grid->addWidget(makeStatCard(QString::fromUtf8(title), label, QString::fromLatin1(accent), body), cell / 4,
                        cell % 4);
        ++cell;
    };
    add("Total Sales", &bsTotalSales, "#0d6efd");
    add("Total Repair Income", &bsRepairIncome, "#6366f1");
    add("Total Purchase", &bsTotalPurchase, "#8b5cf6");
    add("Total Expense", &bsTotalExpense, "#ef4444");
    add("Total Collection", &bsTotalCollection, "#10b981");
    add("Customer Due", &bsCustomerDue, "#f59e0b");
    add("Supplier Due", &bsSupplierDue, "#f97316");
    add("Gross Profit", &bsGrossProfit, "#22c55e");
    add("Net Profit", &bsNetProfit, "#16a34a");
    add("Stock Value", &bsStockValue, "#0ea5e9");
    add("Expired Stock", &bsExpiredStock, "#dc3545");
    // A restaurant's ingredients and a workshop's materials: the same figure the dashboard's
    // ingredient card and the balance sheet show, apart from the finished goods above.
    add("Raw Materials", &bsRawMaterials, "#a16207");
    add("Cash Balance", &bsCashBalance, "#14b8a6");
    add("Bank Balance", &bsBankBalance, "#06b6d4");
    // Four cards of one width a row, whatever their figures.
    for (int column = 0; column < 4; ++column)
        grid->setColumnStretch(column, 1);
    v->addLayout(grid);

    // The page's parts are made in its body, where they stay.
    const auto makeSummaryBox = [body](const QString& title, const QList<std::pair<QString, QLabel**>>& lines,
                                       QList<QWidget*>* rowsOut) {
        QVBoxLayout* l = nullptr;
        QFrame* box = summaryBoxFrame(title, &l, QMargins(16, 12, 16, 12), body);
        for (const auto& [caption, label] : lines) {
            auto* row = new QWidget(box);
            row->setObjectName(QStringLiteral("summaryBoxRow"));
            auto* h = new QHBoxLayout(row);
            h->setContentsMargins(0, 2, 0, 2);
            // A long caption wraps and a long figure steps its type down, rather than
            // widening the box past the page.
            auto* c = new QLabel(caption, row);
            c->setWordWrap(true);
            c->setObjectName(QStringLiteral("summaryBoxCaption"));
            auto* value = new FigureLabel(13, 10, row, QFont::DemiBold);
            value->setObjectName(QStringLiteral("summaryBoxFigure"));
            value->setText(QStringLiteral("—"));
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            h->addWidget(c);
            h->addStretch();
            h->addWidget(value);
            l->addWidget(row);
            *label = value;
            if (rowsOut)
                rowsOut->append(row);
        }
        l->addStretch();
        return box;
    };
    auto* boxes = new QHBoxLayout;
    boxes->setSpacing(12);
    QList<QWidget*> revenueRows;
    boxes->addWidget(makeSummaryBox(QStringLiteral("Revenue Summary"),
                                    {{QStringLiteral("Sales"), &bsSalesRev},
                                     {QStringLiteral("Repair Revenue"), &bsRepairRev},
                                     {QStringLiteral("Other Income"), &bsOtherInc},
                                     {QStringLiteral("Total Revenue"), &bsTotalRev}},
                                    &revenueRows));
    QList<QWidget*> costRows;
    boxes->addWidget(makeSummaryBox(QStringLiteral("Cost Summary"),
                                    {{QStringLiteral("Product Cost / COGS"), &bsCogs},
                                     {QStringLiteral("Repair Parts Cost"), &bsPartsCost},
                                     {QStringLiteral("Repair Direct Cost"), &bsRepairDirect},
                                     {QStringLiteral("Operating Expense"), &bsOpEx},
                                     {QStringLiteral("Total Cost"), &bsTotalCost}},
                                    &costRows));
    boxes->addWidget(makeSummaryBox(QStringLiteral("Profit Summary"),
                                    {{QStringLiteral("Gross Profit"), &bsGpCalc}, {QStringLiteral("Net Profit"), &bsNpCalc}},
                                    nullptr));
    bsRepairRevenueRow = revenueRows.value(1);
    bsRepairPartsRow = costRows.value(1);
    bsRepairDirectRow = costRows.value(2);
    v->addLayout(boxes);

    {
        QVBoxLayout* l = nullptr;
        QFrame* trend = summaryBoxFrame(QStringLiteral("Sales Trend"), &l, QMargins(14, 12, 14, 12), body);
        bsTrendTable = makeStyledTable({QStringLiteral("Date"), QStringLiteral("Sales"), QStringLiteral("Repair"),
                                        QStringLiteral("Expense"), QStringLiteral("Profit")},
                                       trend);
        l->addWidget(bsTrendTable);
        v->addWidget(trend);
    }
    const auto makeMini = [this, body](const QString& title, QTableWidget** table, const QStringList& headers) {
        QVBoxLayout* l = nullptr;
        QFrame* card = summaryBoxFrame(title, &l, QMargins(14, 12, 14, 12), body);
        *table = makeStyledTable(headers, card);
        (*table)->setMinimumHeight(180);
        l->addWidget(*table);
        return card;
    };
    // One above the other: side by side, a third of the page is too narrow for a name and
    // its nine-digit figures.
    auto* minis = new QVBoxLayout;
    minis->setSpacing(12);
    minis->addWidget(makeMini(QStringLiteral("Top Selling Items"), &bsTopItems,
                              {QStringLiteral("Item"), QStringLiteral("Qty"), QStringLiteral("Sales"), QStringLiteral("Profit")}));
    minis->addWidget(makeMini(QStringLiteral("Top Customers"), &bsTopCustomers,
                              {QStringLiteral("Customer"), QStringLiteral("Sales"), QStringLiteral("Repair"),
                               QStringLiteral("Total"), QStringLiteral("Due")}));
    minis->addWidget(makeMini(QStringLiteral("Low Stock"), &bsLowStockTable,
                              {QStringLiteral("Item"), QStringLiteral("Current"), QStringLiteral("Alert Level")}));
    v->addLayout(minis);
    v->addStretch();
    // Money, counts and dates read whole in these narrow lists; the names give way.
    ColumnFit::fit(bsTrendTable, {0, 1, 2, 3, 4});
    ColumnFit::fit(bsTopItems, {1, 2, 3});
    ColumnFit::fit(bsTopCustomers, {1, 2, 3, 4});
    ColumnFit::fit(bsLowStockTable, {1, 2});
    return scroll;
}

void ReportsWidget::applyRepairVisibility(bool showRepair)
{
    if (bsRepairIncome && bsRepairIncome->parentWidget())
        bsRepairIncome->parentWidget()->setVisible(showRepair);
    for (QWidget* w : {bsRepairRevenueRow, bsRepairPartsRow, bsRepairDirectRow})
        if (w)
            w->setVisible(showRepair);
    for (QTableWidget* t : {bsTrendTable, bsTopCustomers})
        if (t)
            t->setColumnHidden(2, !showRepair);
    if (QLabel* l = summaryLabels.value(QStringLiteral("pay_repair_col")))
        if (l->parentWidget())
            l->parentWidget()->setVisible(showRepair);
}

void ReportsWidget::refreshBusinessSummary()
{
    if (!bsTotalSales)
        return;
    DatabaseManager& dm = DatabaseManager::instance();
    if (!dm.isOpen())
        return;
    // The stock is valued at the average costs as they stand: a few items moved since the
    // last time are worked out again at once, more in the background (the notice says so).
    ItemCostRebuild::instance().bringUpToDate();
    showSummaryWaits();
    const BusinessSummaryReads::Scope scope = BusinessSummaryReads::branchViewScope();
    const QString from = dateFromStr();
    const QString to = dateToStr();

    // Cash and bank as of now, from the kept balances: one look-up per open account.
    BusinessSummaryReads::CashAndBank cashBank;
    QString cashBankError;
    BusinessSummaryReads::cashAndBank(&cashBank, &cashBankError);
    setMoney(bsCashBalance, cashBank.cash);
    setMoney(bsBankBalance, cashBank.bank);
    if (!LedgerReach::readsEveryPosting())
        showBalancesNotShown();

    const quint64 generation = ++figuresGeneration;
    // What the device is sent, read here on the interface thread: a figure made of records it
    // is not sent is shown as a dash that says why.
    const StatementReach::Reach reach = StatementReach::ofUser();
    const auto apply = [this, reach](const BusinessSummaryReads::Summary& s) {
        const BusinessSummaryReads::Figures& f = s.figures;
        const StatementReads::Figures& p = f.period;
        const bool profit = mayViewProfit();
        const auto setHeld = [this](QLabel* l, bool held, double v) {
            if (!l)
                return;
            if (held)
                setMoney(l, v);
            else
                l->setText(UiStyle::balanceNotShown());
            l->setToolTip(held ? QString() : UiStyle::figureNotShownTip());
        };
        const double netSales = p.netSales();
        const double netRepair = p.netRepair();
        const double grossProfit = p.grossProfit();
        const double netProfit = p.netProfit();
        // Money taken on the period's sales and repairs: `paid` holds money only (a due
        // discount is kept apart), and an advance used on a sale was taken before.
        const double collection = p.sales.paid - p.sales.advanceApplied + p.repairPaid;
        const auto setGated = [this, profit, setHeld](QLabel* l, double v, bool held) {
            if (profit)
                setHeld(l, held, v);
            else if (l)
                l->setText(QStringLiteral("—"));
        };
        setHeld(bsTotalSales, reach.salesRevenue(), netSales);
        setHeld(bsRepairIncome, reach.repairRevenue(), netRepair);
        setHeld(bsTotalPurchase, reach.purchases, p.purchases.total);
        setHeld(bsTotalExpense, reach.operatingExpense(), p.operatingExpense());
        setMoney(bsTotalCollection, collection);
        setMoney(bsCustomerDue, p.customerDue());
        setMoney(bsSupplierDue, f.supplierDue);
        setGated(bsGrossProfit, grossProfit, reach.grossProfit());
        setGated(bsNetProfit, netProfit, reach.netProfit());
        setMoney(bsStockValue, f.stockValue);
        setMoney(bsExpiredStock, f.expiredStockValue);
        setMoney(bsRawMaterials, PartyLedger::mfgRawStockValue());
        setHeld(bsSalesRev, reach.salesRevenue(), netSales);
        setHeld(bsRepairRev, reach.repairRevenue(), netRepair);
        setHeld(bsOtherInc, reach.otherIncome(), p.otherIncome());
        setHeld(bsTotalRev, reach.totalRevenue(), p.totalRevenue());
        // What manufacturing rejected is product cost too, as the profit and loss counts it.
        setGated(bsCogs, p.productCost(), reach.directCost());
        setMoney(bsPartsCost, 0);
        setMoney(bsRepairDirect, 0);
        setHeld(bsOpEx, reach.operatingExpense(), p.operatingExpense());
        setGated(bsTotalCost, p.productCost() + p.operatingExpense(), reach.directCost() && reach.operatingExpense());
        setGated(bsGpCalc, grossProfit, reach.grossProfit());
        setGated(bsNpCalc, netProfit, reach.netProfit());

        QList<QStringList> trend;
        for (const BusinessSummaryReads::TrendDay& d : s.trend)
            trend.append({d.day, money(d.sales), money(d.repair), money(d.expense), money(d.profit)});
        fillSummaryTable(bsTrendTable, trend);
        appendTotalsRow(bsTrendTable);
        bsTrendTable->setColumnHidden(4, !profit || !reach.netProfit());
    };
    const auto applyLists = [this](const BusinessSummaryReads::Summary& s) {
        const bool profit = mayViewProfit();
        QList<QStringList> items;
        for (const BusinessSummaryReads::TopItem& i : s.topItems)
            items.append({i.name, UiStyle::qty(i.qty), money(i.sale), profit ? money(i.sale - i.cost) : QString()});
        fillSummaryTable(bsTopItems, items);
        appendTotalsRow(bsTopItems);
        bsTopItems->setColumnHidden(3, !profit);

        QList<QStringList> customers;
        for (const BusinessSummaryReads::TopCustomer& c : s.topCustomers)
            customers.append({c.name, money(c.total), money(0), money(c.total), money(c.due())});
        fillSummaryTable(bsTopCustomers, customers);
        appendTotalsRow(bsTopCustomers);

        QList<QStringList> low;
        for (const BusinessSummaryReads::LowStock& l : s.lowStock)
            low.append({l.name, UiStyle::stockQty(l.qty, l.unit, l.rate, l.secondaryUnit),
                        UiStyle::stockQty(l.minStock, l.unit, l.rate, l.secondaryUnit)});
        fillSummaryTable(bsLowStockTable, low);
    };

    // The figures come first; the lists follow on connections of their own, the top items
    // beside the top customers and low stock, and are shown together once both are in.
    // The page's work is done when all three are in; when another report took the
    // figures' job over meanwhile, when nothing is left running.
    enum class Part { Figures, TopItems, CustomersAndStock };
    const auto pending = std::make_shared<int>(3);
    const auto oneDone = [this, pending]() {
        if (--*pending == 0 || !isBusy())
            emit backgroundWorkDone();
    };
    const auto lists = std::make_shared<BusinessSummaryReads::Summary>();
    const auto listParts = std::make_shared<int>(2);
    const auto listPartIn = [applyLists, lists, listParts](Part part, const BusinessSummaryReads::Summary& s) {
        if (part == Part::TopItems)
            lists->topItems = s.topItems;
        else {
            lists->topCustomers = s.topCustomers;
            lists->lowStock = s.lowStock;
        }
        if (--*listParts == 0)
            applyLists(*lists);
    };
    for (ReportJob** job : {&figuresJob, &topItemsJob, &listsJob}) {
        (*job)->cancel();
        if ((*job)->isRunning()) {
            ReportJob* old = *job;
            old->disconnect(this);
            connect(old, &ReportJob::finished, old, &QObject::deleteLater);
            *job = new ReportJob(this);
        }
    }
    const auto readPart = [](const QSqlDatabase& db, const QString& from, const QString& to,
                             const BusinessSummaryReads::Scope& scope, Part part) {
        BusinessSummaryReads::Summary s;
        if (part == Part::Figures)
            s = BusinessSummaryReads::readFigures(db, from, to, scope);
        else if (part == Part::TopItems)
            BusinessSummaryReads::readTopItems(db, from, to, scope, &s);
        else
            BusinessSummaryReads::readCustomersAndLowStock(db, from, to, scope, &s);
        return s;
    };
    const auto start = [&](ReportJob* job, Part part) {
        connect(job, &ReportJob::finished, this,
                [this, part, apply, listPartIn, oneDone](const QVariant& result, bool cancelled) {
                    const auto r = result.value<BusinessSummaryResult>();
                    if (!cancelled && r.generation == figuresGeneration) {
                        if (part == Part::Figures)
                            apply(r.summary);
                        else
                            listPartIn(part, r.summary);
                    }
                    oneDone();
                },
                Qt::SingleShotConnection);
        const bool started = job->start(dm.databasePath(),
                                        [from, to, scope, generation, part, readPart](const QSqlDatabase& db,
                                                                                      const ReportJob::Control&) {
                                            BusinessSummaryResult r;
                                            r.summary = readPart(db, from, to, scope, part);
                                            r.generation = generation;
                                            return QVariant::fromValue(r);
                                        });
        if (!started) {
            // No file to open a second connection on: read on this thread.
            job->disconnect(this);
            const BusinessSummaryReads::Summary s = readPart(dm.database(), from, to, scope, part);
            if (part == Part::Figures)
                apply(s);
            else
                listPartIn(part, s);
            oneDone();
        }
    };
    start(figuresJob, Part::Figures);
    start(topItemsJob, Part::TopItems);
    start(listsJob, Part::CustomersAndStock);
}

void ReportsWidget::showSummaryWaits()
{
    if (!bsWaitNotice)
        return;
    DatabaseManager& dm = DatabaseManager::instance();
    QStringList waits;
    // A run that only looks the kept sums over (they are read meanwhile) is no wait.
    if (dm.isOpen() && (PeriodListFill::instance().isPending() || PeriodListSums::fillPending(dm.database()))
        && !PeriodListSums::kept(dm.database()))
        waits << LanguageManager::currentText(QStringLiteral("Top lists are being prepared…"));
    if (dm.isOpen() && ItemCostRebuild::instance().isPending())
        waits << LanguageManager::currentText(QStringLiteral("Stock value is being updated…"));
    bsWaitNotice->setText(waits.join(QLatin1Char(' ')));
    bsWaitNotice->setVisible(!waits.isEmpty());
}

// Cash and bank are the accounts' balances: a dash where this user's device cannot add them
// up whole.
void ReportsWidget::showBalancesNotShown()
{
    for (QLabel* label : {bsCashBalance, bsBankBalance}) {
        if (!label)
            continue;
        label->setText(UiStyle::balanceNotShown());
        label->setToolTip(UiStyle::balanceNotShownTip());
    }
}

void ReportsWidget::setMoney(QLabel* lbl, double v)
{
    if (lbl)
        lbl->setText(money(v));
}

void ReportsWidget::setInt(QLabel* lbl, int v)
{
    if (lbl)
        lbl->setText(QString::number(v));
}
