#include "pages/repairs/jobsheetwidget.h"

#include <utility>

#include "core/csvwriter.h"
#include "data/databasemanager.h"
#include "data/repairs/jobstatuscounts.h"
#include "data/reports/backgroundread.h"
#include "pages/shared/invoicepaymentsdialog.h"
#include "pages/shared/paintedcells.h"
#include "ui/columnfit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/lazyhost.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "core/documentdue.h"

#include <QColor>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr double kJobListMoneyTolerance = 0.009;

struct JobStatusLook
{
    const char* name;
    const char* strong;
    const char* background;
    const char* foreground;
};

// Pipeline order. A text outside the list takes the colours of the first.
constexpr JobStatusLook kJobStatuses[] = {
    {"Received", "#6c757d", "#f1f5f9", "#475569"},      {"Diagnosis", "#007bff", "#dbeafe", "#1d4ed8"},
    {"Waiting Approval", "#fd7e14", "#ffedd5", "#c2410c"}, {"Waiting Parts", "#6f42c1", "#ede9fe", "#6d28d9"},
    {"Repairing", "#fd7e14", "#ffedd5", "#c2410c"},     {"Testing", "#17a2b8", "#cffafe", "#0e7490"},
    {"Ready", "#20c997", "#ccfbf1", "#0f766e"},         {"Delivered", "#28a745", "#dcfce7", "#15803d"},
};

const JobStatusLook& jobStatusLook(const QString& status)
{
    for (const JobStatusLook& look : kJobStatuses) {
        if (status == QLatin1String(look.name))
            return look;
    }
    return kJobStatuses[0];
}

QString jobListText(const QVariantMap& row, const char* key)
{
    return row.value(QLatin1String(key)).toString();
}

// What the customer has paid: the running total once a collection was made, the advance
// before that.
double jobListPaid(const QVariantMap& row)
{
    const double paid = row.value(QStringLiteral("paid_amount")).toDouble();
    return paid > kJobListMoneyTolerance ? paid : row.value(QStringLiteral("advance")).toDouble();
}

QString jobDeviceText(const QVariantMap& row)
{
    return (jobListText(row, "device_brand") + QLatin1Char(' ') + jobListText(row, "device_model")).trimmed();
}

QWidget* jobSummaryCard(const QString& title, const QString& count, const QString& startColour,
                           const QString& countColour, QWidget* parent)
{
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("summaryCard"));
    card->setAttribute(Qt::WA_StyledBackground, true);
    card->setStyleSheet(QStringLiteral("QWidget#summaryCard {  background: qlineargradient(x1:0, y1:0, x2:1, y2:1,"
                                       "    stop:0 %1, stop:1 %2);  border: 1px solid rgba(255,255,255,0.15);"
                                       "  border-radius: 12px;}")
                            .arg(startColour, QColor(startColour).darker(120).name()));
    card->setMinimumHeight(110);
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(18, 14, 18, 14);
    lay->setSpacing(6);
    auto* caption = new QLabel(title, card);
    // A card named after a job's state ("Ready") only shows it.
    caption->setProperty("i18nShownOnly", true);
    caption->setStyleSheet(QStringLiteral(
        "QLabel { color: rgba(255,255,255,0.85); font-size: 12px; font-weight: 600; background: transparent; }"));
    auto* value = new QLabel(count, card);
    value->setObjectName(QStringLiteral("summaryCount"));
    value->setStyleSheet(
        QStringLiteral("QLabel#summaryCount { color: %1; font-size: 32px; font-weight: 900; background: transparent; }")
            .arg(countColour));
    lay->addWidget(caption);
    lay->addWidget(value);
    lay->addStretch();
    return card;
}

void setJobSummaryCount(QWidget* card, int count)
{
    if (!card)
        return;
    if (auto* label = card->findChild<QLabel*>(QStringLiteral("summaryCount")))
        label->setText(QString::number(count));
}

QTableWidgetItem* jobMoneyCell(double amount, const QString& colour, bool bold)
{
    QTableWidgetItem* item = ListPageKit::cell(UiStyle::moneyOrZero(amount, 2), bold);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    item->setForeground(QColor(colour));
    return item;
}

const char* const kJobTableStyle =
    "QTableWidget#jobTable { background:#ffffff; border:1px solid #e2e8f0; border-radius:12px; gridline-color:transparent; }"
    "QTableWidget#jobTable::item { padding:6px 6px; border-bottom:1px solid #f1f5f9; }"
    "QTableWidget#jobTable::item:selected { background:#eff6ff; color:#0f172a; }"
    "QTableWidget#jobTable::item:hover { background:#f8fafc; }"
    "QTableWidget#jobTable QHeaderView::section { background:#f8fafc; color:#475569; font-size:12px; font-weight:bold; "
    "text-transform:uppercase; letter-spacing:0.3px; padding:10px 6px; border:none; border-bottom:1px solid #e2e8f0; }";

} // namespace

JobSheetWidget::JobSheetWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUI();
    applyStyles();
    ListPageKit::compactFields(this);
    refreshList();
}

JobSheetWidget::~JobSheetWidget() = default;

QStringList JobSheetWidget::statusList()
{
    QStringList list;
    for (const JobStatusLook& look : kJobStatuses)
        list << QLatin1String(look.name);
    return list;
}

QString JobSheetWidget::statusColor(const QString& status)
{
    return QLatin1String(jobStatusLook(status).strong);
}

QString JobSheetWidget::statusBg(const QString& status)
{
    return QLatin1String(jobStatusLook(status).background);
}

QString JobSheetWidget::statusFg(const QString& status)
{
    return QLatin1String(jobStatusLook(status).foreground);
}

void JobSheetWidget::setupUI()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    stack = new QStackedWidget(this);
    root->addWidget(stack);
    setupListPage();
    stack->addWidget(listPage);
    // The detail and the entry form are made when first opened: most visits only list.
    m_detailHost = new LazyHost([this](QWidget*) {
        setupDetailPage();
        ListPageKit::compactFields(detailPage);
        return detailPage;
    });
    m_formHost = new LazyHost([this](QWidget*) {
        setupFormPage();
        return formPage;
    });
    stack->addWidget(m_detailHost);
    stack->addWidget(m_formHost);
    stack->setCurrentIndex(0);
}

void JobSheetWidget::applyStyles()
{
    UiStyle::applyPageStyle(this);
}

void JobSheetWidget::setupListPage()
{
    listPage = new QWidget(stack);
    auto* lay = new QVBoxLayout(listPage);
    lay->setContentsMargins(24, 20, 24, 20);
    lay->setSpacing(12);

    countLabel = ListPageKit::addTitleRow(lay, listPage, QStringLiteral("Job Sheets"), QStringLiteral("jobCount"),
                                          QStringLiteral("0 jobs"));

    dashboardWidget = new QWidget(listPage);
    dashboardWidget->setObjectName(QStringLiteral("dashboardSummary"));
    auto* grid = new QGridLayout(dashboardWidget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    const QString white = QStringLiteral("#ffffff");
    // The cards are made in their places, so each is styled once.
    summaryTotal = jobSummaryCard(QStringLiteral("Total Jobs"), QStringLiteral("0"), QStringLiteral("#6366f1"), white,
                                  dashboardWidget);
    summaryInProgress = jobSummaryCard(QStringLiteral("In Progress"), QStringLiteral("0"), QStringLiteral("#f59e0b"),
                                       white, dashboardWidget);
    summaryReady = jobSummaryCard(QStringLiteral("Ready"), QStringLiteral("0"), QStringLiteral("#10b981"), white,
                                  dashboardWidget);
    summaryDelivered = jobSummaryCard(QStringLiteral("Delivered"), QStringLiteral("0"), QStringLiteral("#3b82f6"),
                                      white, dashboardWidget);
    int column = 0;
    for (QWidget* card : {summaryTotal, summaryInProgress, summaryReady, summaryDelivered}) {
        grid->addWidget(card, 0, column);
        grid->setColumnStretch(column, 1);
        ++column;
    }
    lay->addWidget(dashboardWidget);

    const ListPageKit::Toolbar toolbar = ListPageKit::addToolbar(
        lay, listPage, QStringLiteral("jobSearch"), QStringLiteral("Search job ID, customer, serial, device..."));
    searchEdit = toolbar.search;
    QHBoxLayout* tools = toolbar.tools;
    filterStatus = new QComboBox(toolbar.frame);
    filterStatus->setObjectName(QStringLiteral("jobStatusFilter"));
    // Filtered by the state each entry carries, whatever it shows.
    ComboKeys::add(filterStatus, QStringLiteral("All"), QStringLiteral("All Status"));
    ComboKeys::addAll(filterStatus, statusList());
    filterStatus->setMinimumWidth(160);
    tools->addWidget(filterStatus);
    btnExport = ListPageKit::addExportButton(toolbar, QStringLiteral("repair"));
    btnAdd = ListPageKit::addNewButton(toolbar, QStringLiteral("+ New Job"), QStringLiteral("repair"));

    table = new QTableWidget(listPage);
    table->setObjectName(QStringLiteral("jobTable"));
    ListPageKit::setUpTable(table,
                            {QStringLiteral("SL"), QStringLiteral("Job ID"), QStringLiteral("Customer"),
                             QStringLiteral("Device"), QStringLiteral("Status"), QStringLiteral("Date"),
                             QStringLiteral("Total"), QStringLiteral("Paid"), QStringLiteral("Due"),
                             QStringLiteral("Action")},
                            // The badge column fits "Waiting Approval"; the money and date columns are
                            // narrow enough that the stretching ones stay readable at 1280 pixels.
                            {44, 100, 0, 0, 140, 100, 95, 90, 90, 106}, 2, 9);
    table->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
    table->horizontalHeader()->setHighlightSections(false);
    table->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    table->setColumnWidth(9, 106);
    table->setStyleSheet(QLatin1String(kJobTableStyle));
    // Job numbers, dates and amounts whole; customer and device share the rest.
    ColumnFit::fit(table, {0, 1, 5, 6, 7, 8}, {4, 9});
    // The status pill and the row's actions are painted, not made as widgets for each row.
    table->setItemDelegateForColumn(4, new PaintedCells::PillDelegate(PaintedCells::PillShape::Word, table));
    PaintedCells::RowActions::install(table, 9, [this](QMenu* menu, int row) { fillRowMenu(menu, row); });
    lay->addWidget(table, 1);

    m_pager.bar = ListPageKit::buildPageBar(listPage, QStringLiteral("jobPageBar"));
    m_pager.countLabel = countLabel;
    m_pager.noun = QStringLiteral("jobs");
    lay->addWidget(m_pager.bar.frame);

    // A keystroke waits for the pause; the cards ignore the search, so only the rows reload.
    m_searchPause = ListPageKit::searchPause(this);
    connect(m_searchPause, &QTimer::timeout, this, &JobSheetWidget::reloadRows);
    connect(searchEdit, &QLineEdit::textChanged, this, &JobSheetWidget::onSearchChanged);
    connect(filterStatus, &QComboBox::currentTextChanged, this, [this] {
        m_pager.page = 0;
        reloadRows();
    });
    connect(btnExport, &QPushButton::clicked, this, &JobSheetWidget::onExport);
    connect(btnAdd, &QPushButton::clicked, this, [this] { showFormPage(QString()); });
    connect(m_pager.bar.prev, &QPushButton::clicked, this, &JobSheetWidget::onPagePrev);
    connect(m_pager.bar.next, &QPushButton::clicked, this, &JobSheetWidget::onPageNext);
    connect(m_pager.bar.pageSize, &QComboBox::currentIndexChanged, this, &JobSheetWidget::onPageSizeChanged);
    ListPageKit::openRowsOnDoubleClick(table, this, [this](const QString& id) { showDetailPage(id); });
}

void JobSheetWidget::fillRowMenu(QMenu* menu, int row)
{
    const QString id = ListPageKit::idAt(table, row);
    const QTableWidgetItem* actions = table->item(row, 9);
    if (id.isEmpty() || !actions)
        return;
    const QString repair = QStringLiteral("repair");
    menu->addAction(QStringLiteral("Details"), this, [this, id] { showDetailPage(id); });
    gateAction(menu->addAction(QStringLiteral("Edit"), this, [this, id] { showFormPage(id); }), repair,
               QStringLiteral("edit"));
    gateAction(menu->addAction(QStringLiteral("🖨 Invoice"), this, [this, id] { printJobInvoiceHtml(id); }), repair,
               QStringLiteral("print"));
    gateAction(menu->addAction(QStringLiteral("🏷 Product Label"), this, [this, id] { printJobProductLabel(id); }),
               repair, QStringLiteral("print"));
    if (actions->data(Qt::UserRole).toBool()) {
        gateAction(menu->addAction(QStringLiteral("৳ Collect Due"), this,
                                   [this, id] {
                                       currentDetailId = id;
                                       onCollectDue();
                                   }),
                   repair, QStringLiteral("edit"));
    }
    gateAction(menu->addAction(QStringLiteral("View payments"), this, [this, id] { showPayments(id); }), repair,
               QStringLiteral("view"));
    menu->addSeparator();
    gateAction(menu->addAction(QStringLiteral("Delete"), this, [this, id] { deleteJob(id); }), repair,
               QStringLiteral("delete"));
}

void JobSheetWidget::refreshList()
{
    // Shown again or changed here: a kept search count may be out of date.
    m_keptCount = {};
    updateDashboardSummary();
    reloadRows();
}

void JobSheetWidget::reloadRows()
{
    ListPageKit::clearForReload(table, m_searchPause);
    if (m_countRead)
        m_countRead->cancel();
    DatabaseManager& db = DatabaseManager::instance();
    const QString search = searchEdit ? searchEdit->text() : QString();
    const QString status = filterStatus ? filterStatus->currentData().toString() : QStringLiteral("All");
    // A search's first page is read before its count: counting the matches walks every job
    // of the branch, so a keystroke shows its page at once and the count follows.
    const bool kept = m_keptCount.total >= 0 && m_keptCount.search == search && m_keptCount.status == status;
    const bool countLater = !search.trimmed().isEmpty() && m_pager.page == 0 && !kept;
    if (!countLater)
        updatePaginationBar(kept && !search.trimmed().isEmpty() ? m_keptCount.total : countMatches(search, status));
    const int offset = m_pager.offset();
    const QList<QVariantMap> rows = db.getAllJobs(search, status, m_pager.pageSize, offset);
    if (countLater) {
        if (rows.size() < m_pager.pageSize) {
            // A page that is not full is every match.
            m_keptCount = {search, status, int(rows.size())};
            updatePaginationBar(int(rows.size()));
        } else {
            m_pager.showAtLeast(int(rows.size()));
            countSearchLater(search, status);
        }
    }
    if (rows.isEmpty()) {
        ListPageKit::showEmptyRow(table, QStringLiteral("No job sheets found"));
        return;
    }
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        const QString id = jobListText(row, "job_id");
        const double total = row.value(QStringLiteral("estimated_cost")).toDouble();
        const double paid = jobListPaid(row);
        const double due = DocumentDue::ofJob(total, row.value(QStringLiteral("paid_amount")).toDouble(),
                                              row.value(QStringLiteral("advance")).toDouble());
        ListPageKit::putNumberAndId(table, r, offset + r + 1, id);
        table->setItem(r, 2, ListPageKit::cell(jobListText(row, "customer_name")));
        const QString device = jobDeviceText(row);
        table->setItem(r, 3, ListPageKit::cell(device.isEmpty() ? jobListText(row, "device_id") : device));
        const QString status = jobListText(row, "status");
        table->setItem(r, 4, PaintedCells::pillItem(status, statusBg(status), statusFg(status)));
        table->setItem(r, 5, ListPageKit::cell(jobListText(row, "job_date").left(10)));
        table->setItem(r, 6, jobMoneyCell(total, QStringLiteral("#334155"), true));
        table->setItem(r, 7, jobMoneyCell(paid, QStringLiteral("#059669"), false));
        const bool owes = due > kJobListMoneyTolerance;
        table->setItem(r, 8, jobMoneyCell(due, owes ? QStringLiteral("#DC2626") : QStringLiteral("#059669"), true));
        auto* actions = new QTableWidgetItem;
        actions->setData(Qt::UserRole, owes);
        table->setItem(r, 9, actions);
        table->setRowHeight(r, 46);
    }
}

void JobSheetWidget::countSearchLater(const QString& search, const QString& status)
{
    const DatabaseManager::ListCountRead read = DatabaseManager::instance().jobCountRead(search, status);
    if (!m_countRead)
        m_countRead = std::make_unique<BackgroundRead>(this);
    m_countRead->run([read](const QSqlDatabase& on) -> QVariant { return DatabaseManager::runListCount(on, read); },
                     [this, search, status](const QVariant& result) {
                         m_keptCount = {search, status, result.toInt()};
                         updatePaginationBar(result.toInt());
                     });
}

int JobSheetWidget::countMatches(const QString& search, const QString& status)
{
    const bool readByRefresh = std::exchange(m_refreshCountsValid, false);
    if (!search.trimmed().isEmpty())
        return DatabaseManager::instance().countJobs(search, status);
    // Without a search the total is the grouped count per status, read off its index:
    // counting the joined list would walk every job of the branch.
    bool ok = readByRefresh;
    const QHash<QString, int> counts = ok ? m_refreshCounts : JobStatusCounts::byStatus(&ok);
    if (!ok)
        return DatabaseManager::instance().countJobs(search, status);
    const QString st = status.trimmed();
    if (!st.isEmpty() && st != QLatin1String("All"))
        return counts.value(st);
    return JobStatusCounts::summarize(counts).total;
}

void JobSheetWidget::applyGlobalSearch(const QString& text)
{
    if (!searchEdit || searchEdit->text() == text)
        return;
    searchEdit->setText(text);
    // A picked result is shown at once, not after the typing pause.
    reloadRows();
}

void JobSheetWidget::onSearchChanged(const QString&)
{
    m_pager.page = 0;
    m_searchPause->start();
}

void JobSheetWidget::onPagePrev()
{
    if (m_pager.back())
        reloadRows();
}

void JobSheetWidget::onPageNext()
{
    if (m_pager.forward())
        reloadRows();
}

void JobSheetWidget::onPageSizeChanged(int)
{
    if (!m_pager.bar.pageSize)
        return;
    m_pager.resize();
    reloadRows();
}

void JobSheetWidget::updatePaginationBar(int totalRows)
{
    m_pager.show(totalRows);
}

void JobSheetWidget::updateDashboardSummary()
{
    bool ok = false;
    m_refreshCounts = JobStatusCounts::byStatus(&ok);
    m_refreshCountsValid = ok;
    const JobStatusCounts::Summary s = JobStatusCounts::summarize(m_refreshCounts);
    setJobSummaryCount(summaryTotal, s.total);
    setJobSummaryCount(summaryInProgress, s.inProgress);
    setJobSummaryCount(summaryReady, s.ready);
    setJobSummaryCount(summaryDelivered, s.delivered);
}

void JobSheetWidget::showPayments(const QString& jobId)
{
    InvoicePaymentsDialog dialog(QStringLiteral("job"), jobId, this, [this, jobId] {
        currentDetailId = jobId;
        onCollectDue();
    });
    Dialogs::exec(&dialog);
    refreshList();
}

void JobSheetWidget::onExport()
{
    if (!requireModuleAction(this, QStringLiteral("repair"), QStringLiteral("export")))
        return;
    const QString search = searchEdit ? searchEdit->text() : QString();
    const QString status = filterStatus ? filterStatus->currentData().toString() : QStringLiteral("All");
    const QList<QVariantMap> rows = DatabaseManager::instance().getAllJobs(search, status, -1, 0);
    if (rows.isEmpty()) {
        Dialogs::information(this, QStringLiteral("Export"), QStringLiteral("No jobs to export."));
        return;
    }
    const QString path = ListPageKit::askExportPath(this, QStringLiteral("Export Jobs"),
                                                    ListPageKit::stampedFileName(QStringLiteral("jobs_export_%1.csv")));
    if (path.isEmpty())
        return;
    CsvWriter csv(ListPageKit::csvOptions());
    csv.row({QStringLiteral("SL"), QStringLiteral("Job ID"), QStringLiteral("Customer"), QStringLiteral("Device"),
             QStringLiteral("Problem"), QStringLiteral("Status"), QStringLiteral("Priority"),
             QStringLiteral("Technician"), QStringLiteral("Date")});
    int sl = 0;
    for (const QVariantMap& row : rows) {
        csv.integer(++sl)
            .text(jobListText(row, "job_id"))
            .text(jobListText(row, "customer_name"))
            .text(jobDeviceText(row))
            .text(jobListText(row, "problem"))
            .text(jobListText(row, "status"))
            .text(jobListText(row, "priority"))
            .text(jobListText(row, "technician_name"))
            .text(jobListText(row, "job_date").left(10))
            .endRow();
    }
    if (!csv.save(path)) {
        Dialogs::warning(this, QStringLiteral("Export failed"), QStringLiteral("Could not write file."));
        return;
    }
    Dialogs::information(this, QStringLiteral("Export complete"),
                         QStringLiteral("Exported %1 job(s) to:\n%2").arg(rows.size()).arg(path));
}

void JobSheetWidget::showListPage()
{
    stack->setCurrentIndex(0);
}

void JobSheetWidget::showSubPage(int index)
{
    if (index == 2) {
        showFormPage(QString());
        return;
    }
    const QString newest = index == 1 ? ListPageKit::idAt(table, 0) : QString();
    if (newest.isEmpty())
        showListPage();
    else
        showDetailPage(newest);
}
