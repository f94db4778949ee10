// The period statements: profit and loss, the sales, purchase and payment summaries as
// cards, the expense categories and the daily cash movement as tables. Their figures are
// read on the reports job's own connection, so a year of a busy shop never holds the window.

#include "pages/reports/reportswidget.h"

#include "data/databasemanager.h"
#include "data/reports/reportjob.h"
#include "data/reports/statementreach.h"
#include "data/reports/statementreads.h"
#include "ui/languagemanager.h"
#include "ui/uistyle.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// What a statement read on the job's thread hands back: the writing of its figures, done
// on the interface thread when it arrives.
struct StatementApply
{
    // Empty in a default-made object, which is what value<StatementApply>() gives when a job hands
    // back no result, so it is tested before it is called.
    std::function<void()> apply;
    // The run this result belongs to. startStatement compares it with figuresGeneration, so
    // figures of a period the user has already left are not written over newer ones.
    quint64 generation = 0;
};

// The one place the statements take their branch scope from. Callers read it on the interface
// thread and pass it to the job by value, so a read keeps to the scope that held when it was asked
// for.
StatementReads::Scope statementScope()
{
    return StatementReads::branchViewScope();
}

// Profit as a percentage of revenue with one decimal: 250 on 1000 gives "25.0 %", a loss of 50 on
// 1000 gives "-5.0 %". Revenue of zero or below gives "0.0 %", which avoids a division by zero and
// a margin with a turned sign.
QString statementMargin(double profit, double revenue)
{
    const double m = revenue > 0 ? profit / revenue * 100.0 : 0.0;
    return QString::number(m, 'f', 1) + QStringLiteral(" %");
}

// A figure of a statement, or "—" with the reason where the device is not sent every record
// it is made of.
void putStatementFigure(QLabel* label, bool held, const QString& text)
{
    // Callers look labels up by key in a hash or map of pointers, which gives null for a key that
    // no built page has registered. Such a figure is passed over.
    if (!label)
        return;
    label->setText(held ? text : UiStyle::balanceNotShown());
    // The tip is cleared as well as set: a label that showed "—" at one refresh and a figure at
    // the next would otherwise keep the old reason.
    label->setToolTip(held ? QString() : UiStyle::figureNotShownTip());
}

} // namespace

// Lets the struct travel in a QVariant from the job's thread to the finished handler. The macro
// specialises a Qt template, so it has to stand outside the unnamed namespace and before the first
// fromValue or value call.
Q_DECLARE_METATYPE(StatementApply)

void ReportsWidget::startStatement(const std::function<std::function<void()>(const QSqlDatabase&)>& read)
{
    // Runs `read` on the job's thread and the function it returns on the interface thread. The
    // split is the rule for callers: `read` may touch only the connection it is given and what it
    // captured, while widgets belong in the returned function.
    DatabaseManager& dm = DatabaseManager::instance();
    // With no open database nothing changes: the generation stays, the labels keep their text, and
    // backgroundWorkDone is not emitted.
    if (!dm.isOpen())
        return;
    // Raised before anything else, so results still on their way become stale at once. If run 5 is
    // reading when the user changes the period, this call becomes run 6, and a result that carries
    // 5 is dropped when it arrives.
    const quint64 generation = ++figuresGeneration;
    figuresJob->cancel();
    // Cancelling only asks the job to stop, so it may still be inside a query. Rather than wait
    // for it on the interface thread, the busy job is left to end by itself and a new one takes
    // its place.
    if (figuresJob->isRunning()) {
        ReportJob* old = figuresJob;
        // Cuts the old job off from this widget before it is let go: its finish then neither
        // writes figures nor emits backgroundWorkDone for the run that replaces it.
        old->disconnect(this);
        // The job is its own context object, so this connection does not depend on the widget's
        // slots and frees the job once it has finished.
        connect(old, &ReportJob::finished, old, &QObject::deleteLater);
        figuresJob = new ReportJob(this);
    }
    // Connected before start so that a quick finish cannot be missed. It is single-shot because
    // the same job object serves again when it is idle: a lasting connection would add one more
    // handler with each refresh.
    connect(figuresJob, &ReportJob::finished, this,
            [this](const QVariant& result, bool cancelled) {
                const auto r = result.value<StatementApply>();
                // Three tests, for a cancelled read, a result overtaken by a newer run, and a
                // result without a writing function. In each of these cases the labels stay as
                // they are.
                if (!cancelled && r.generation == figuresGeneration && r.apply)
                    r.apply();
                // Emitted even when the result was dropped, since what has ended is the work,
                // whatever became of its figures.
                emit backgroundWorkDone();
            },
            Qt::SingleShotConnection);
    // The job gets the path, not the open connection, because a Qt SQL connection may be used only
    // in the thread that made it. `read` is captured by value, so it outlives this call.
    const bool started = figuresJob->start(dm.databasePath(), [read, generation](const QSqlDatabase& db,
                                                                                 const ReportJob::Control&) {
        // Only the reading happens here. read(db) returns the writing function, which is packed
        // with its generation and called later by the finished handler.
        return QVariant::fromValue(StatementApply{read(db), generation});
    });
    if (!started) {
        // No file to open a second connection on: read on this thread.
        figuresJob->disconnect(this);
        // The second pair of brackets calls the returned writing function at once, so reading and
        // writing both end before the signal below. No generation test is needed, as nothing can
        // come in between.
        read(dm.database())();
        emit backgroundWorkDone();
    }
}

// Turns a plain read function and a writer of its figures into the two steps startStatement wants.
// Callers name Figures in angle brackets, because the compiler cannot deduce it from a lambda
// passed as a std::function.
template<class Figures>
void ReportsWidget::startPeriodStatement(Figures (*read)(const QSqlDatabase&, const QString&, const QString&,
                                                         const StatementReads::Scope&),
                                         std::function<void(const Figures&)> apply)
{
    // Dates and scope are taken here, on the interface thread, and captured by value, so the job
    // never reads the widget's fields. The last day is passed as it stands, not as the day after,
    // and the read function deals with the end of the period.
    const QString from = dateFromStr();
    const QString to = dateToStr();
    const StatementReads::Scope scope = statementScope();
    startStatement([read, apply, from, to, scope](const QSqlDatabase& db) -> std::function<void()> {
        // Runs on the job's thread, where the queries are made.
        const Figures figures = read(db, from, to, scope);
        // The figures are copied into the writing function, so they outlive the connection they
        // were read on.
        return [apply, figures] { apply(figures); };
    });
}

// Builds the statement from a table of sections and lines and registers each value label in
// plLabels under its line's key. refreshProfitLoss finds the labels by the same keys, so a key
// changed on one side only leaves its line at "—" with no error.
QWidget* ReportsWidget::createProfitLossPage()
{
    QVBoxLayout* v = nullptr;
    QScrollArea* scroll = makeScrollPage(&v, 14, QMargins(8, 8, 8, 12));
    // The widget inside the scroll area that carries the layout: cards made as its children scroll
    // with the page.
    QWidget* body = v->parentWidget();
    struct Line
    {
        const char* caption;
        const char* key;
    };
    struct Section
    {
        const char* title;
        std::initializer_list<Line> lines;
    };
    // The order here is the order on the page. The totals are lines like the others: nothing is
    // summed from this table, and each figure comes ready from the read.
    const std::initializer_list<Section> sections = {
        {"Revenue",
         {{"Sales", "pl_sales_rev"}, {"Repair Revenue", "pl_repair_rev"}, {"Other Income", "pl_other_inc"},
          {"Total Revenue", "pl_total_rev"}}},
        {"Direct Cost",
         {{"Sales COGS", "pl_cogs"}, {"Repair Parts Cost", "pl_parts"}, {"Repair Direct Labor/Cost", "pl_labor"},
          {"Food Waste (cancelled after cooking)", "pl_food_waste"},
          {"Stock Written Off (damaged)", "pl_written_off"}, {"Total Direct Cost", "pl_total_direct"}}},
        {"Gross Profit", {{"Gross Profit", "pl_gross"}, {"Gross Margin %", "pl_gross_m"}}},
        {"Operating Expense",
         {{"Rent", "pl_rent"}, {"Salary", "pl_salary"}, {"Electricity", "pl_elec"}, {"Internet", "pl_internet_exp"},
          {"Transport", "pl_trans"}, {"Marketing", "pl_mkt"}, {"Office / Other", "pl_office"},
          {"Asset Maintenance", "pl_asset_maint"}, {"Labour Put Into Finished Goods", "pl_mfg_labour"},
          {"Total Operating Expense", "pl_opex"}}},
        {"Net Profit", {{"Net Profit", "pl_net"}, {"Net Profit Margin %", "pl_net_m"}}},
    };
    // Said above the statement when some of its figures are not the device's to add up.
    auto* notShown = new QLabel(body);
    notShown->setObjectName(QStringLiteral("plNotShown"));
    notShown->setTextFormat(Qt::PlainText);
    notShown->setWordWrap(true);
    notShown->setStyleSheet(QStringLiteral("color:#b45309; font-size:12px;"));
    // Hidden until a refresh finds that net profit cannot be shown, so a user who is sent
    // everything never sees it.
    notShown->hide();
    v->addWidget(notShown);
    // Kept among the value labels although it is no figure, so that the refresh can reach it
    // without a member of its own.
    plLabels.insert(QStringLiteral("pl_not_shown"), notShown);
    for (const Section& s : sections) {
        auto* card = new QFrame(body);
        card->setObjectName(QStringLiteral("card"));
        card->setStyleSheet(UiStyle::card());
        auto* cl = new QVBoxLayout(card);
        cl->setContentsMargins(18, 14, 18, 14);
        auto* title = new QLabel(QString::fromUtf8(s.title), card);
        title->setStyleSheet(QStringLiteral("font-weight:700; font-size:15px; border:none;"));
        cl->addWidget(title);
        for (const Line& line : s.lines) {
            // Made without a parent: addLayout below hands it to the card's layout, which then
            // owns it.
            auto* row = new QHBoxLayout;
            auto* caption = new QLabel(QString::fromUtf8(line.caption), card);
            caption->setStyleSheet(QStringLiteral("color:#64748b; font-size:13px; border:none;"));
            // The dash stands until the first read arrives, so a page still loading does not look
            // like a statement of zeros.
            auto* value = new QLabel(QStringLiteral("—"), card);
            value->setTextFormat(Qt::PlainText);
            value->setStyleSheet(QStringLiteral("font-weight:600; font-size:14px; border:none;"));
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            row->addWidget(caption);
            row->addStretch();
            row->addWidget(value);
            cl->addLayout(row);
            plLabels.insert(QString::fromLatin1(line.key), value);
        }
        v->addWidget(card);
    }
    // Takes up the spare height, so in a tall window the cards keep their own height.
    v->addStretch();
    return scroll;
}

// Reads the period's profit and loss in the background and writes it line by line, each line with
// its own test of whether the device holds all the records behind it.
void ReportsWidget::refreshProfitLoss()
{
    // What the device is sent, read here on the interface thread.
    const StatementReach::Reach reach = StatementReach::ofUser();
    // `reach` is captured by value, so the figures are judged by what the user could see when the
    // refresh began.
    startPeriodStatement<StatementReads::ProfitLoss>(StatementReads::profitLoss, [this, reach](const StatementReads::ProfitLoss& p) {
        const auto put = [this](const char* key, bool held, double v) {
            putStatementFigure(plLabels.value(QString::fromLatin1(key)), held, money(v));
        };
        // For lines that are not money: the margins arrive as finished percentage text and must
        // not go through money().
        const auto putText = [this](const char* key, bool held, const QString& text) {
            putStatementFigure(plLabels.value(QString::fromLatin1(key)), held, text);
        };
        put("pl_sales_rev", reach.salesRevenue(), p.salesRevenue());
        put("pl_repair_rev", reach.repairRevenue(), p.repairRevenue());
        put("pl_other_inc", reach.otherIncome(), p.otherIncome());
        put("pl_total_rev", reach.totalRevenue(), p.totalRevenue());
        put("pl_cogs", reach.cogs(), p.cogs());
        put("pl_parts", true, 0);
        put("pl_labor", true, 0);
        put("pl_food_waste", reach.foodWaste(), p.foodWaste());
        put("pl_written_off", reach.writtenOff(), p.writtenOff());
        put("pl_total_direct", reach.directCost(), p.totalDirectCost());
        put("pl_gross", reach.grossProfit(), p.grossProfit());
        // The margin follows the reach of the profit it is made from, so a hidden gross profit
        // cannot be worked back from its percentage. Both margins are taken on total revenue, not
        // on sales alone.
        putText("pl_gross_m", reach.grossProfit(), statementMargin(p.grossProfit(), p.totalRevenue()));
        put("pl_rent", reach.expenseHeads(), p.f.buckets[StatementReads::Rent]);
        put("pl_salary", reach.salary(), p.f.buckets[StatementReads::Salary]);
        put("pl_elec", reach.expenseHeads(), p.f.buckets[StatementReads::Electricity]);
        put("pl_internet_exp", reach.expenseHeads(), p.f.buckets[StatementReads::Internet]);
        put("pl_trans", reach.expenseHeads(), p.f.buckets[StatementReads::Transport]);
        put("pl_mkt", reach.expenseHeads(), p.f.buckets[StatementReads::Marketing]);
        put("pl_office", reach.expenseHeads(), p.f.buckets[StatementReads::OfficeOther]);
        put("pl_asset_maint", reach.assetMaintenance(), p.assetMaintenance());
        // Shown with its sign turned, as labour that went into goods is taken off the expenses:
        // 300 is written as -300. Subtracting from 0.0 rather than negating keeps an empty period
        // at 0, not at negative zero.
        put("pl_mfg_labour", reach.productionLabour(), 0.0 - p.productionLabour());
        put("pl_opex", reach.operatingExpense(), p.expenses());
        put("pl_net", reach.netProfit(), p.netProfit());
        putText("pl_net_m", reach.netProfit(), statementMargin(p.netProfit(), p.totalRevenue()));
        if (QLabel* note = plLabels.value(QStringLiteral("pl_not_shown"))) {
            // The text is fetched at each refresh, not when the page is built, so it follows the
            // language in use at that moment.
            note->setText(LanguageManager::currentText(
                QStringLiteral("Figures shown as — are not available to your role: this device is not sent every record "
                               "they are made of.")));
            // Net profit alone decides: the note stays hidden while that figure can be shown.
            note->setVisible(!reach.netProfit());
        }
    });
}

// Lays the cards out row by row and registers each value label in summaryLabels as prefix plus
// key. The prefix keeps pages apart that use the same key, such as "discount" in both the sales
// and the purchase summary. `columns` must be above zero, as it divides the card's index.
QWidget* ReportsWidget::createCardGridPage(const QString& prefix, const QList<std::pair<QString, QString>>& cards,
                                           const QStringList& accents, int columns)
{
    auto* page = new QWidget(m_pagePlace);
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(12);
    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    for (int i = 0; i < cards.size(); ++i) {
        QLabel* value = nullptr;
        // With four columns, card 6 goes to row 1, column 2, both counted from zero. A card beyond
        // the end of the accent list takes the first accent, so a page in one colour needs to pass
        // only one.
        grid->addWidget(makeStatCard(cards.at(i).first, &value, accents.value(i, accents.value(0))), i / columns,
                        i % columns);
        summaryLabels.insert(prefix + cards.at(i).second, value);
    }
    // Equal shares for the columns, so the cards keep one width whatever the length of their
    // captions.
    for (int column = 0; column < columns; ++column)
        grid->setColumnStretch(column, 1);
    v->addLayout(grid);
    // No stretch is added here, because the sales page still puts a caption under the grid. Each
    // caller adds its own at the end.
    return page;
}

QWidget* ReportsWidget::createSalesSummaryPage()
{
    const QList<std::pair<QString, QString>> cards = {
        {QStringLiteral("Gross Sales"), QStringLiteral("gross_sales")},
        {QStringLiteral("Discount"), QStringLiteral("discount")},
        {QStringLiteral("Sales Return"), QStringLiteral("sales_return")},
        {QStringLiteral("Tax"), QStringLiteral("tax")},
        {QStringLiteral("Net Sales"), QStringLiteral("net_sales")},
        {QStringLiteral("COGS"), QStringLiteral("cogs")},
        {QStringLiteral("Gross Profit"), QStringLiteral("gross_profit")},
        {QStringLiteral("Total Invoices"), QStringLiteral("total_invoices")},
        {QStringLiteral("Paid Invoices"), QStringLiteral("paid_inv")},
        {QStringLiteral("Partial Invoices"), QStringLiteral("partial_inv")},
        {QStringLiteral("Due Invoices"), QStringLiteral("due_inv")},
        {QStringLiteral("Cancelled"), QStringLiteral("cancelled_inv")},
        {QStringLiteral("Returned"), QStringLiteral("returned_inv")},
    };
    QStringList accents;
    // The green accent goes by position: index 6 is Gross Profit. A card put in before it shifts
    // the colour to another card unless the number moves too.
    for (int i = 0; i < cards.size(); ++i)
        accents.append(i == 6 ? QStringLiteral("#22c55e") : QStringLiteral("#0d6efd"));
    QWidget* page = createCardGridPage(QStringLiteral("ss_"), cards, accents, 4);
    auto* caption = new QLabel(QStringLiteral("Period Comparison will appear after refresh."), page);
    caption->setStyleSheet(UiStyle::mutedText());
    summaryLabels.insert(QStringLiteral("ss_comparison"), caption);
    // The cast holds only because createCardGridPage gives its page a QVBoxLayout. The same goes
    // for the purchase and payment pages.
    auto* v = static_cast<QVBoxLayout*>(page->layout());
    v->addWidget(caption);
    v->addStretch();
    return page;
}

QWidget* ReportsWidget::createPurchaseSummaryPage()
{
    const QList<std::pair<QString, QString>> cards = {
        {QStringLiteral("Gross Purchase"), QStringLiteral("gross")},
        {QStringLiteral("Discount"), QStringLiteral("discount")},
        {QStringLiteral("Purchase Return"), QStringLiteral("ret")},
        {QStringLiteral("Tax"), QStringLiteral("tax")},
        {QStringLiteral("Net Purchase"), QStringLiteral("net")},
        {QStringLiteral("Paid"), QStringLiteral("paid")},
        {QStringLiteral("Due"), QStringLiteral("due")},
        {QStringLiteral("Invoice Count"), QStringLiteral("inv_count")},
        {QStringLiteral("Return Count"), QStringLiteral("ret_count")},
    };
    // Nine cards in three columns fill three rows, and the single accent serves them all.
    QWidget* page = createCardGridPage(QStringLiteral("ps_"), cards, {QStringLiteral("#8b5cf6")}, 3);
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    return page;
}

QWidget* ReportsWidget::createPaymentSummaryPage()
{
    const QList<std::pair<QString, QString>> cards = {
        // What was paid on the period's documents; then everything the tills and banks took
        // in and paid out (due collections, materials, production costs, installments, loans
        // and transfers as well): the net cash flow is their movement, Money In - Money Out.
        {QStringLiteral("Sales Collection"), QStringLiteral("sales_col")},
        {QStringLiteral("Repair Collection"), QStringLiteral("repair_col")},
        {QStringLiteral("Supplier Payment"), QStringLiteral("supp_pay")},
        {QStringLiteral("Expense Payment"), QStringLiteral("exp_pay")},
        {QStringLiteral("Money In"), QStringLiteral("money_in")},
        {QStringLiteral("Money Out"), QStringLiteral("money_out")},
        {QStringLiteral("Net Cash Flow"), QStringLiteral("net")},
    };
    const QString in = QStringLiteral("#10b981");
    const QString out = QStringLiteral("#ef4444");
    // The accents are matched to the cards by position: green for money taken in, red for money
    // paid out, blue for the net. A card added or moved above needs the same change here.
    QWidget* page =
        createCardGridPage(QStringLiteral("pay_"), cards, {in, in, out, out, in, out, QStringLiteral("#0d6efd")}, 4);
    static_cast<QVBoxLayout*>(page->layout())->addStretch();
    return page;
}

// Writes one card as money or as a whole number. A key without a label is passed over, so a
// refresh does no harm while its page is not built.
void ReportsWidget::writeSummaryCard(const QString& key, double v, bool count)
{
    if (QLabel* l = summaryLabels.value(key)) {
        if (count)
            setInt(l, int(v));
        else
            setMoney(l, v);
    }
}

// Takes money and counts as two lists because the cards format them differently. An int passes
// through the double parameter and back without loss.
void ReportsWidget::writeSummaryCards(const QString& prefix, std::initializer_list<std::pair<const char*, double>> money,
                                      std::initializer_list<std::pair<const char*, int>> counts)
{
    for (const auto& [key, v] : money)
        writeSummaryCard(prefix + QLatin1String(key), v);
    for (const auto& [key, v] : counts)
        writeSummaryCard(prefix + QLatin1String(key), v, true);
}

// Each key written here must match a card of createSalesSummaryPage once the "ss_" prefix is put
// before it.
void ReportsWidget::refreshSalesSummary()
{
    startPeriodStatement<StatementReads::SalesSummary>(StatementReads::salesSummary, [this](const StatementReads::SalesSummary& s) {
        const QString prefix = QStringLiteral("ss_");
        // As invoiced, less what came back and the tax collected for others: Gross Sales -
        // Sales Return - Tax - the due discounts (inside Discount with the invoices' own) is
        // Net Sales.
        writeSummaryCards(prefix, {{"gross_sales", s.gross()}, {"discount", s.discount()}, {"sales_return", s.returns()},
                                   {"tax", s.tax()}, {"net_sales", s.netSales()}});
        // Costs and profits only for those who may see them.
        if (mayViewProfit()) {
            // The right is asked when the figures arrive, not when the read starts, so the answer
            // that counts is the one at the moment of writing.
            writeSummaryCards(prefix, {{"cogs", s.cogs()}, {"gross_profit", s.grossProfit()}});
        } else {
            // The dash is written each time, not just left from the start, so a cost or profit
            // shown by an earlier refresh does not stay on the card.
            for (const char* key : {"ss_cogs", "ss_gross_profit"})
                if (QLabel* l = summaryLabels.value(QString::fromLatin1(key)))
                    l->setText(QStringLiteral("—"));
        }
        // The empty list stands for the money figures: counts are the third argument, and these
        // cards hold nothing else.
        writeSummaryCards(prefix, {},
                          {{"total_invoices", s.sales.count}, {"paid_inv", s.sales.settled},
                           {"partial_inv", s.sales.partial}, {"due_inv", s.sales.unpaid}, {"cancelled_inv", 0},
                           {"returned_inv", s.returnedInvoices}});
    });
}

void ReportsWidget::refreshPurchaseSummary()
{
    startPeriodStatement<StatementReads::PurchaseSummary>(StatementReads::purchaseSummary,
                                                          [this](const StatementReads::PurchaseSummary& p) {
        // Amounts and counts go in one call under "ps_", and the keys are those of
        // createPurchaseSummaryPage.
        writeSummaryCards(QStringLiteral("ps_"),
                          {{"gross", p.gross()}, {"discount", p.discount()}, {"ret", p.returns}, {"tax", 0},
                           {"net", p.net()}, {"paid", p.purchases.paid}, {"due", p.due()}},
                          {{"inv_count", p.purchases.count}, {"ret_count", p.returnCount}});
    });
}

void ReportsWidget::refreshPaymentSummary()
{
    // Read on the interface thread before the job starts, as in refreshProfitLoss, and carried
    // along with the writing.
    const StatementReach::Reach reach = StatementReach::ofUser();
    startPeriodStatement<StatementReads::PaymentSummary>(StatementReads::paymentSummary,
                                                         [this, reach](const StatementReads::PaymentSummary& p) {
        // Used in place of writeSummaryCard because a payment figure may have to give way to "—"
        // with its reason, which that method cannot write.
        const auto put = [this](const char* key, bool held, double v) {
            putStatementFigure(summaryLabels.value(QStringLiteral("pay_") + QLatin1String(key)), held, money(v));
        };
        put("sales_col", reach.sales, p.sales);
        put("repair_col", reach.repairs, p.repair);
        put("supp_pay", reach.purchases, p.supplier);
        // Expenses, maintenance and the salaries paid out.
        put("exp_pay", reach.operatingExpense(), p.expense);
        // The three cash figures share one test, so they are shown or hidden together: a net
        // beside one hidden side would give that side away.
        put("money_in", reach.moneyMoved(), p.moneyIn);
        put("money_out", reach.moneyMoved(), p.moneyOut);
        put("net", reach.moneyMoved(), p.net());
    });
}

// The table counterpart of startPeriodStatement: period and scope are fixed here in the same way,
// but the result is rows for startGroupedReport instead of labels to write.
void ReportsWidget::startPeriodRows(const QString& key, const PeriodRowsFn& read,
                                    const QList<ReportCells::Column>& columns)
{
    const QString from = dateFromStr();
    const QString to = dateToStr();
    const StatementReads::Scope scope = statementScope();
    // The formatter is taken once on the interface thread and copied into the job, so rows are
    // turned into text there without asking for the current settings.
    const ReportCells::Formatter fmt = ReportCells::Formatter::current();
    startGroupedReport(key, [read, from, to, scope, fmt](const QSqlDatabase& db) {
        return read(db, from, to, scope, fmt);
    }, columns);
}

void ReportsWidget::refreshExpenseSummary()
{
    startPeriodRows(QStringLiteral("expense_summary"),
                    [](const QSqlDatabase& db, const QString& from, const QString& to,
                       const StatementReads::Scope& scope, const ReportCells::Formatter& fmt) {
        // Stays empty when the period has no expenses, so the table then gets no rows.
        QList<QStringList> rows;
        // The rows keep the order expenseCategories returns, and each has two cells to match the
        // two columns given below.
        for (const StatementReads::ExpenseCategory& c : StatementReads::expenseCategories(db, from, to, scope))
            rows.append({c.category, fmt.money(c.amount)});
        return rows;
    }, {ReportCells::text(), ReportCells::money()});
}

void ReportsWidget::refreshCashReport()
{
    // The tills stand on every posting made into them: not shown to a user whose device is
    // not sent them all, as the balance sheet.
    if (!StatementReach::ofUser().moneyMoved()) {
        // One row takes the place of the table: the caption, then a dash for each of the four
        // amounts. The columns are text here, so the dashes are not taken for money and nothing is
        // totalled.
        setReportRows(QStringLiteral("cash_report"),
                      {{LanguageManager::currentText(UiStyle::balanceNotShownCaption()), UiStyle::balanceNotShown(),
                        UiStyle::balanceNotShown(), UiStyle::balanceNotShown(), UiStyle::balanceNotShown()}},
                      {ReportCells::text(), ReportCells::text(), ReportCells::text(), ReportCells::text(),
                       ReportCells::text()});
        // Leaves before any read is started, so the tills' figures are not even fetched for this
        // user.
        return;
    }
    // The tills day by day, from what stood in them before the first day: an opening or
    // closing balance does not add up over days, so only the movements are totalled.
    startPeriodRows(QStringLiteral("cash_report"),
                    [](const QSqlDatabase& db, const QString& from, const QString& to,
                       const StatementReads::Scope& scope, const ReportCells::Formatter& fmt) {
        QList<QStringList> rows;
        // Five cells a day, in the order of the columns below. Opening and closing use
        // money(false), which keeps them out of the totals: openings of 100 and 130 on two days
        // would add up to 230, a sum that never stood in the tills.
        for (const StatementReads::CashDay& d : StatementReads::cashDays(db, from, to, scope))
            rows.append({d.day, fmt.money(d.opening), fmt.money(d.in), fmt.money(d.out), fmt.money(d.closing())});
        return rows;
    }, {ReportCells::text(), ReportCells::money(false), ReportCells::money(), ReportCells::money(), ReportCells::money(false)});
}
