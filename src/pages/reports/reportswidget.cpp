/*
 * Builds the frame of the reports page and the parts its reports are made of: a title band, a
 * toolbar of filters and actions, and a navigation tree beside a stack of report pages. The
 * constructor creates five background jobs and the widgets, and selects the first report without
 * computing it. From then on currentReportKey says which report is on screen, and the date fields
 * and employee list hold the filters, read through small getters. Changing the employee or
 * pressing Refresh runs refreshCurrent. The jobs are children of the page, and the destructor
 * stops them all before the page's members go.
 */
#include "pages/reports/reportswidget.h"

#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "data/reports/reportjob.h"
#include "sync/pulledstockrebuild.h"
#include "ui/figurelabel.h"
#include "ui/uistyle.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Made without a parent: adding it to the toolbar's layout gives it one, and with it an owner.
// `background` and `hover` go straight into the style sheet, so they must be colours or gradients
// it can read.
QPushButton* reportActionButton(const QString& caption, const QString& background, const QString& hover)
{
    auto* b = new QPushButton(caption);
    b->setFixedHeight(36);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QStringLiteral("QPushButton { color:white; font-size:12px; font-weight:600; border:none; "
                                    "border-radius:6px; padding:0 16px; background:%1; }"
                                    "QPushButton:hover { background:%2; }")
                         .arg(background, hover));
    return b;
}

QLabel* reportToolbarLabel(const QString& text)
{
    auto* l = new QLabel(text);
    l->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    // The same height as the fields and buttons of the toolbar, so that its text sits level with
    // theirs.
    l->setFixedHeight(36);
    l->setStyleSheet(QStringLiteral("color:#475569; font-size:12px; font-weight:600; background:transparent;"));
    return l;
}

// Set on each combo box of the toolbar itself, because the toolbar lies outside the page stack and
// its style sheet.
const QString kReportComboStyle = QStringLiteral(
    "QComboBox { border:1px solid #cbd5e1; border-radius:6px; font-size:12px; background:white; padding:0 8px; }");
const QString kReportDateStyle = QStringLiteral(
    "QDateEdit { border:1px solid #cbd5e1; border-radius:6px; font-size:12px; background:white; padding:0 8px; }");

// Every report table and pager button of the stack, styled once.
const QString kReportTableStyle = QStringLiteral(
    "QTableWidget { background:white; border:1px solid #e2e8f0; border-radius:10px; font-size:12px; }"
    "QTableWidget::item { padding:6px 10px; }"
    "QTableWidget::item:selected { background:#dbeafe; color:#1e3a8a; }"
    "QHeaderView::section { background:#f1f5f9; color:#334155; font-weight:bold; font-size:11px; border:none; "
    "border-bottom:2px solid #e2e8f0; padding:8px 10px; }");
// These rules match by object name, so a pager button, its label or a failure notice gets this
// look only when it carries the name written here. The hover rule asks for :enabled, which keeps a
// disabled button from lighting up under the pointer.
const QString kReportPagerStyle = QStringLiteral(
    "QPushButton#reportPagerButton { background:#f1f5f9; border:1px solid #e2e8f0; border-radius:6px; "
    "padding:0 14px; font-size:12px; color:#334155; }"
    "QPushButton#reportPagerButton:hover:enabled { background:#e2e8f0; }"
    "QPushButton#reportPagerButton:disabled { color:#cbd5e1; }"
    "QLabel#reportPagerLabel { color:#64748b; font-size:12px; background:transparent; border:none; }"
    "QLabel#reportFailed { color:#92400e; background:#fffbeb; border:1px solid #fde68a; border-radius:8px; "
    "padding:8px 12px; font-size:12px; }");
// The cards and summary boxes of the reports, styled once for the stack rather than a sheet
// on each card, caption and line (the figures keep their own, for their accent colour).
const QString kReportCardStyle = QStringLiteral(
    "QLabel#statCardTitle { color:#64748b; font-size:12px; font-weight:600; border:none; background:transparent; }"
    "QLabel#summaryBoxTitle { font-size:14px; font-weight:700; color:#0f172a; border:none; background:transparent; }"
    "QWidget#summaryBoxRow { background:transparent; border:none; }"
    "QLabel#summaryBoxCaption { color:#64748b; font-size:12px; }"
    "QLabel#summaryBoxFigure { color:#0f172a; }");

} // namespace

ReportsWidget::ReportsWidget(QWidget* parent)
    : QWidget(parent)
    , currentReportKey(QStringLiteral("business_summary"))
{
    // Separate jobs let each kind of work be cancelled or waited for alone: the Cancel button, for
    // one, touches exportJob and leaves a report that is still loading to finish. They are made
    // before setupUI(), which connects that button.
    summaryJob = new ReportJob(this);
    exportJob = new ReportJob(this);
    figuresJob = new ReportJob(this);
    listsJob = new ReportJob(this);
    topItemsJob = new ReportJob(this);
    // Only the frame is built here: the main window refreshes the page each time it shows
    // it, so a first opening computes its report once.
    setupUI();
    // The stock a pull left to the background rebuild: a report of stock on screen is read
    // again when that ends (a page not on screen reads it when next shown).
    connect(&PulledStockRebuild::instance(), &PulledStockRebuild::stockRebuilt, this, [this] {
        if (isVisible() && showsStock(currentReportKey))
            refreshCurrent();
    });
}

// As children the jobs would be deleted by the QWidget base destructor, after this class's own
// members are gone. Waiting for each one here means none is still running when those members are
// destroyed. A job added to the constructor needs its line here and in isBusy().
ReportsWidget::~ReportsWidget()
{
    summaryJob->stopAndWait();
    exportJob->stopAndWait();
    figuresJob->stopAndWait();
    listsJob->stopAndWait();
    topItemsJob->stopAndWait();
}

// True while any of the five jobs runs, so an export counts as busy just as a loading report does.
bool ReportsWidget::isBusy() const
{
    return summaryJob->isRunning() || exportJob->isRunning() || figuresJob->isRunning()
        || listsJob->isRunning() || topItemsJob->isRunning();
}

// The order of the steps counts: the filters are filled before their signals are connected, and
// the tree and the pages are built before the first report is selected at the end.
void ReportsWidget::setupUI()
{
    setObjectName(QStringLiteral("reportsRoot"));
    // A subclass of QWidget does not paint a style sheet's background without this attribute. The
    // rule below names the page by its object name, so the grey does not spread to the widgets
    // inside it.
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral("QWidget#reportsRoot { background:#f4f6fa; }"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 14, 16, 14);
    root->setSpacing(12);

    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("reportsHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#reportsHeader { background:qlineargradient(x1:0, y1:0, x2:1, y2:0, "
                                         "stop:0 #1e3a8a, stop:1 #3b82f6); border-radius:12px; }"));
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(20, 14, 20, 14);
    headerLayout->setSpacing(2);
    pageTitleLabel = new QLabel(QStringLiteral("Business Summary"), header);
    // A label left on automatic would treat a text that looks like markup as rich text; plain text
    // shows it as written.
    pageTitleLabel->setTextFormat(Qt::PlainText);
    pageTitleLabel->setStyleSheet(
        QStringLiteral("color:white; font-size:21px; font-weight:700; background:transparent;"));
    pageSubtitleLabel = new QLabel(QStringLiteral("Overview of your business performance"), header);
    pageSubtitleLabel->setTextFormat(Qt::PlainText);
    pageSubtitleLabel->setStyleSheet(QStringLiteral("color:#dbeafe; font-size:12px; background:transparent;"));
    headerLayout->addWidget(pageTitleLabel);
    headerLayout->addWidget(pageSubtitleLabel);
    root->addWidget(header);

    auto* toolbar = new QFrame(this);
    toolbar->setObjectName(QStringLiteral("reportsToolbar"));
    toolbar->setStyleSheet(QStringLiteral(
        "QFrame#reportsToolbar { background:white; border:1px solid #e2e8f0; border-radius:10px; }"));
    // Filters on the left, the actions on the right; on a narrow window the actions move
    // to a line of their own (see resizeEvent) rather than squeezing the fields.
    toolbarLayout = new QBoxLayout(QBoxLayout::LeftToRight, toolbar);
    toolbarLayout->setContentsMargins(14, 8, 14, 8);
    toolbarLayout->setSpacing(8);
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(8);
    auto* actions = new QHBoxLayout;
    actions->setContentsMargins(0, 0, 0, 0);
    actions->setSpacing(8);
    // The filters take the spare width through the stretch of 1, which pushes the actions to the
    // right edge while both share a line.
    toolbarLayout->addLayout(bar, 1);
    toolbarLayout->addLayout(actions);

    quickDateCombo = new QComboBox(toolbar);
    quickDateCombo->setObjectName(QStringLiteral("reportsQuickDate"));
    quickDateCombo->setFixedHeight(36);
    quickDateCombo->setMinimumWidth(118);
    quickDateCombo->setStyleSheet(kReportComboStyle);
    quickDateCombo->addItems({QStringLiteral("Custom"), QStringLiteral("Today"), QStringLiteral("Yesterday"),
                              QStringLiteral("This Week"), QStringLiteral("This Month"), QStringLiteral("Last Month"),
                              QStringLiteral("This Year")});
    // The class name is needed: inside its own initializer a plain `today` already means the new
    // variable, which hides the method.
    const QDate today = ReportsWidget::today();
    // The range starts as the past month. addMonths() falls back to the last day of a shorter
    // month, so on 31 May the From date is 30 April.
    dateFrom = new QDateEdit(today.addMonths(-1), toolbar);
    dateTo = new QDateEdit(today, toolbar);
    for (QDateEdit* d : {dateFrom, dateTo}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd-MMM-yyyy"));
        d->setFixedHeight(36);
        d->setMinimumWidth(128);
        d->setStyleSheet(kReportDateStyle);
    }
    comboEmployee = new QComboBox(toolbar);
    comboEmployee->setObjectName(QStringLiteral("reportsEmployee"));
    comboEmployee->setFixedHeight(36);
    comboEmployee->setMinimumWidth(140);
    comboEmployee->setStyleSheet(kReportComboStyle);
    // The item's data, not its text, is the filter. Empty data stands for everyone, so the caption
    // can be translated without changing what employeeFilter() returns.
    comboEmployee->addItem(QStringLiteral("All Employees"), QString());

    bar->addWidget(reportToolbarLabel(QStringLiteral("Quick:")));
    bar->addWidget(quickDateCombo);
    bar->addWidget(reportToolbarLabel(QStringLiteral("From")));
    bar->addWidget(dateFrom);
    bar->addWidget(reportToolbarLabel(QStringLiteral("To")));
    bar->addWidget(dateTo);
    bar->addWidget(reportToolbarLabel(QStringLiteral("Employee")));
    bar->addWidget(comboEmployee);
    bar->addStretch();
    QPushButton* refreshBtn = reportActionButton(QStringLiteral("⟳  Refresh"), QStringLiteral("#3b82f6"),
                                                 QStringLiteral("#2563eb"));
    refreshBtn->setObjectName(QStringLiteral("btnPrimary"));
    QPushButton* excelBtn = reportActionButton(QStringLiteral("⬇  Excel"), QStringLiteral("#16a34a"),
                                               QStringLiteral("#15803d"));
    QPushButton* printBtn = reportActionButton(QStringLiteral("🖶  Print"), QStringLiteral("#334155"),
                                               QStringLiteral("#1e293b"));
    QPushButton* pdfBtn = reportActionButton(QStringLiteral("⬇  Save PDF"), QStringLiteral("#7c3aed"),
                                             QStringLiteral("#6d28d9"));
    cancelButton = reportActionButton(QStringLiteral("✕  Cancel export"), QStringLiteral("#dc2626"),
                                      QStringLiteral("#b91c1c"));
    // Hidden from the start, as no export is running yet.
    cancelButton->hide();
    connect(cancelButton, &QPushButton::clicked, this, [this] { exportJob->cancel(); });
    // Keeps the buttons at the right edge when resizeEvent() gives them a line of their own.
    actions->addStretch();
    for (QPushButton* b : {refreshBtn, excelBtn, printBtn, pdfBtn, cancelButton})
        actions->addWidget(b);
    root->addWidget(toolbar);

    // Connected only after the lists are filled: adding the first item moves a combo box from
    // index -1 to 0 and emits this signal, which would have called for a report before the page
    // stack exists.
    connect(quickDateCombo, &QComboBox::currentIndexChanged, this, &ReportsWidget::onQuickDate);
    connect(comboEmployee, &QComboBox::currentIndexChanged, this, [this] { refreshCurrent(); });
    connect(refreshBtn, &QPushButton::clicked, this, &ReportsWidget::refreshCurrent);
    connect(excelBtn, &QPushButton::clicked, this, &ReportsWidget::exportCurrent);
    connect(printBtn, &QPushButton::clicked, this, &ReportsWidget::printCurrent);
    connect(pdfBtn, &QPushButton::clicked, this, &ReportsWidget::saveCurrentPdf);

    auto* splitter = new QSplitter(Qt::Horizontal, this);
    // Neither side can be dragged shut, so the navigation stays in reach at any window width.
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(10);
    splitter->setStyleSheet(QStringLiteral("QSplitter::handle { background:transparent; }"));
    navTree = new QTreeWidget(splitter);
    navTree->setHeaderHidden(true);
    navTree->setMinimumWidth(220);
    navTree->setMaximumWidth(280);
    navTree->setIndentation(16);
    // Without keyboard focus the tree is worked by clicks, which is what itemClicked below
    // reports; a selection moved by arrow keys would not emit it.
    navTree->setFocusPolicy(Qt::NoFocus);
    // Its sections and reports are names of the page, shown in the window's language.
    navTree->setProperty("i18nItems", true);
    navTree->setStyleSheet(QStringLiteral(
        "QTreeWidget { background:white; border:1px solid #e2e8f0; border-radius:10px; font-size:13px; }"
        "QTreeWidget::item { height:32px; border-radius:6px; }"
        "QTreeWidget::item:selected { background:#3b82f6; color:white; }"
        "QTreeWidget::item:hover:!selected { background:#eff6ff; }"));
    buildNavigation();
    connect(navTree, &QTreeWidget::itemClicked, this, &ReportsWidget::onTreeItemClicked);

    stack = new QStackedWidget(splitter);
    // One sheet on the stack reaches every widget inside it, so tables, pagers and cards made
    // later are styled by being placed there.
    stack->setStyleSheet(QStringLiteral("QStackedWidget { background:transparent; }") + kReportTableStyle
                         + kReportPagerStyle + UiStyle::card() + kReportCardStyle);
    buildPages();
    splitter->addWidget(navTree);
    splitter->addWidget(stack);
    // Index 1 is the stack: a widened window gives its extra room to the report, while the tree
    // stays within 220 to 280 pixels.
    splitter->setStretchFactor(1, 1);
    root->addWidget(splitter, 1);

    // The first report is chosen without running it: the page's show runs it.
    if (QTreeWidgetItem* first = navTree->topLevelItem(0)) {
        // Signals are blocked so that choosing the item in code is not taken for the user's
        // choice. The item's UserRole data is the report key and replaces the one set in the
        // constructor, so the first top-level entry of the tree must be a report and not a bare
        // section. With an empty tree the constructor's key stays.
        const QSignalBlocker block(navTree);
        navTree->setCurrentItem(first);
        currentReportKey = first->data(0, Qt::UserRole).toString();
        pageTitleLabel->setText(first->text(0));
        showReportPage(currentReportKey);
    }
}

void ReportsWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A resize may arrive before setupUI() has made the layout, hence the test. The width is that
    // of the whole page, not of the toolbar, and exactly kOneLineToolbarWidth still keeps one
    // line.
    if (toolbarLayout)
        toolbarLayout->setDirection(width() < kOneLineToolbarWidth ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// Rebuilds the list from two sources, the creators of stored documents first and then the staff,
// and puts the earlier choice back. The choice is read at the top because clear() below would lose
// it.
void ReportsWidget::fillEmployees()
{
    // Rebuilt on every show, keeping the choice, so a cashier's first sale or a new
    // employee can be picked without restarting the program.
    const QString chosen = employeeFilter();
    DatabaseManager& dm = DatabaseManager::instance();
    QStringList names;
    // With the database closed the list is still built, from the staff alone.
    if (dm.isOpen())
        names = ReportReads::documentCreators(dm.database(), dm.branchFilterSql(QStringLiteral("sales")),
                                              dm.branchFilterSql(QStringLiteral("purchases")));
    const QList<QVariantMap> staff = RoleManager::instance().employees(false, false, 0);
    for (const QVariantMap& e : staff)
        names.append(e.value(QStringLiteral("name")).toString().trimmed());

    // clear(), the first addItem() and setCurrentIndex() would each emit currentIndexChanged and
    // so run refreshCurrent. Blocked, the rebuild starts no report; a caller that wants one has to
    // ask for it.
    const QSignalBlocker block(comboEmployee);
    comboEmployee->clear();
    comboEmployee->addItem(QStringLiteral("All Employees"), QString());
    QSet<QString> seen;
    for (const QString& n : names) {
        // Empty names are dropped, since empty data already means all employees. Someone who is
        // both a creator and on the staff is listed once, at the first place found; the comparison
        // is exact, so "Sam" and "sam" stay two entries.
        if (n.isEmpty() || seen.contains(n))
            continue;
        seen.insert(n);
        comboEmployee->addItem(n, n);
    }
    // Index 0 is "All Employees", used when nothing was chosen. Otherwise the name is looked up by
    // its data: with A and B listed at 1 and 2 and C chosen before, findData() gives -1, C is
    // appended and its index is 4 - 1 = 3.
    int keep = chosen.isEmpty() ? 0 : comboEmployee->findData(chosen);
    if (keep < 0) {
        // A name that has left the list stays chosen until the user picks another.
        comboEmployee->addItem(chosen, chosen);
        keep = comboEmployee->count() - 1;
    }
    comboEmployee->setCurrentIndex(keep);
}

// Empty means no filter by employee, which is also the answer before the toolbar has been built.
QString ReportsWidget::employeeFilter() const
{
    return comboEmployee ? comboEmployee->currentData().toString().trimmed() : QString();
}

// Gives back two things: the scroll area, which is the page to place, and through `column` the
// layout to fill with its content. `column` is written without a test, so it must not be null. The
// scroll area owns the body and the body owns the layout; a caller deletes neither.
QScrollArea* ReportsWidget::makeScrollPage(QVBoxLayout** column, int spacing, const QMargins& margins) const
{
    auto* scroll = new QScrollArea(m_pagePlace);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the body follow the width of the view; without it the body would keep its own size and
    // leave the page unfilled or cut off.
    scroll->setWidgetResizable(true);
    auto* body = new QWidget;
    scroll->setWidget(body);
    *column = new QVBoxLayout(body);
    (*column)->setSpacing(spacing);
    (*column)->setContentsMargins(margins);
    return scroll;
}

// The figure's label is handed back through `valueLabel` so that its text can be set once the
// numbers are known. A null pointer is allowed for a card whose figure is not changed later. The
// label belongs to the card, so the pointer is good only as long as the card lives.
QFrame* ReportsWidget::makeStatCard(const QString& title, QLabel** valueLabel, const QString& accent, QWidget* parent)
{
    auto* card = new QFrame(parent);
    card->setObjectName(QStringLiteral("card"));
    // Cards of a row share its width equally, whatever their figures.
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(16, 12, 16, 12);
    l->setSpacing(4);
    // A caption too long for the card (a Bangla one, say) goes onto a second line; the
    // figure is never cut for it: its type steps down instead, so a large shop's
    // nine-digit totals are read whole on a 1280-wide window.
    auto* t = new QLabel(title, card);
    t->setObjectName(QStringLiteral("statCardTitle"));
    t->setWordWrap(true);
    auto* v = new FigureLabel(20, 11, card);
    v->setObjectName(QStringLiteral("statCardFigure"));
    // A dash until a figure is set, so a card still waiting for its numbers is not read as zero.
    v->setText(QStringLiteral("—"));
    v->setStyleSheet(QStringLiteral("color:%1; border:none; background:transparent;").arg(accent));
    l->addWidget(t);
    // The figures of a row of cards line up when one caption takes two lines.
    l->addStretch(1);
    l->addWidget(v);
    if (valueLabel)
        *valueLabel = v;
    return card;
}

QTableWidget* ReportsWidget::makeStyledTable(const QStringList& headers, QWidget* parent)
{
    auto* t = new QTableWidget(parent);
    // The column count has to come first: setHorizontalHeaderLabels() fills only columns that
    // exist, and a new table has none.
    t->setColumnCount(headers.size());
    t->setHorizontalHeaderLabels(headers);
    styleTable(t);
    return t;
}

// Sets how a report table behaves, apart from makeStyledTable() so that a table made in another
// way can be given the same manner.
void ReportsWidget::styleTable(QTableWidget* t)
{
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->setAlternatingRowColors(true);
    t->setShowGrid(false);
    t->setFocusPolicy(Qt::NoFocus);
    // With sorting on, a row could move as soon as a cell is set, and the rest of its cells would
    // land in another row.
    t->setSortingEnabled(false);
    t->verticalHeader()->setVisible(false);
    // The vertical header is hidden but still sets the row height: 32 pixels for each row, without
    // measuring its content.
    t->verticalHeader()->setDefaultSectionSize(32);
    // The user can drag the columns to size, and the last one takes up what is left of the width.
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    t->horizontalHeader()->setStretchLastSection(true);
    t->horizontalHeader()->setMinimumHeight(38);
    t->setMinimumHeight(220);
    // The look comes from the page stack's style sheet (kReportTableStyle): parsed once for
    // all the report tables instead of once per table.
}

// Two decimals are fixed here, the same number ReportCells::money() gives a money column, so cards
// and tables agree.
QString ReportsWidget::money(double v) const
{
    return UiStyle::moneyOrZero(v, 2);
}

// Year first and padded with zeros, so that comparing two of these texts as strings orders them as
// dates; the field itself shows dd-MMM-yyyy, which would not.
QString ReportsWidget::dateFromStr() const
{
    return dateFrom->date().toString(QStringLiteral("yyyy-MM-dd"));
}

// The same form as dateFromStr(), so the two ends of the range can be compared with the same
// stored text.
QString ReportsWidget::dateToStr() const
{
    return dateTo->date().toString(QStringLiteral("yyyy-MM-dd"));
}
