// The Reports page of HR: the report tree, one result page per report, the month, year and
// employee pickers, the summary page and the PDF of the report shown.

#include "pages/hr/hrwidget.h"

#include "data/hr/hremployees.h"
#include "data/hr/hrreports.h"
#include "pages/hr/hrgate.h"
#include "pages/hr/hrkit.h"
#include "ui/columnfit.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDate>
#include <QFont>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Marks a category heading in the tree. It sits in the same Qt::UserRole slot that holds a
// report's key, so no report may use this text as its key: onHrReportNavClicked would ignore the
// click.
const char* const kHrReportCategory = "category";

// One report in the tree. The label also becomes the page title when the report is clicked, while
// the key ties the entry to its page, its table and the calls into HrReports.
struct HrReportLeaf
{
    const char* category; // nullptr: at the top of the tree
    const char* label;
    const char* key;
};

// The order here is the order in the tree. Rows with the same category text share one heading,
// made when its first row is reached, so a change in spelling starts a second heading. A new key
// needs a matching entry in HrReports::keys() to get a page, and its prefix (emp_, att_ or sal_)
// picks the subtitle shown with it. The summary row has to stay first because buildReportsPage
// selects the first top-level item as the opening report.
const HrReportLeaf kHrReportLeaves[] = {
    {nullptr, "HR Summary", "hr_summary"},
    {"Employees", "Employee Directory", "emp_directory"},
    {"Employees", "By Department", "emp_by_dept"},
    {"Employees", "By Designation", "emp_by_desig"},
    {"Employees", "Active / Inactive", "emp_status"},
    {"Attendance", "Daily Attendance Log", "att_daily"},
    {"Attendance", "Monthly Attendance Summary", "att_monthly"},
    {"Attendance", "Absent Report", "att_absent"},
    {"Attendance", "Late Report", "att_late"},
    {"Attendance", "Leave Report", "att_leave"},
    {"Salary & Payroll", "Payroll Register", "sal_register"},
    {"Salary & Payroll", "Paid Salaries", "sal_paid"},
    {"Salary & Payroll", "Pending / Ready to Pay", "sal_pending"},
    {"Salary & Payroll", "Absent Deduction Report", "sal_absent_ded"},
    {"Salary & Payroll", "Salary Advances", "sal_advances"},
    {"Salary & Payroll", "Employee Salary Ledger", "sal_ledger"},
};

// Clears just the editable flag, so cells can still be selected. The new item has no owner until
// the caller hands it to setItem, after which the table deletes it.
QTableWidgetItem* hrReportCell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

// Builds the widgets but loads no figures; the employees and the first report arrive with
// loadReports. The signals are connected last, after the pickers have their starting values, so
// setting those values starts no refresh.
QWidget* HRWidget::buildReportsPage()
{
    QWidget* page = takeSectionPage();
    auto* root = new QVBoxLayout(page);
    root->setContentsMargins(HrKit::pageMargins());
    root->setSpacing(10);

    auto* header = new QFrame(page);
    header->setObjectName(QStringLiteral("hrReportHeader"));
    header->setStyleSheet(QStringLiteral("QFrame#hrReportHeader { background:qlineargradient(x1:0,y1:0,x2:1,y2:0, "
                                         "stop:0 #0f766e, stop:1 #14b8a6); border-radius:12px; }"));
    auto* headerLay = new QVBoxLayout(header);
    headerLay->setContentsMargins(18, 12, 18, 12);
    headerLay->setSpacing(2);
    hrReportTitle = new QLabel(QStringLiteral("HR Summary"), header);
    hrReportTitle->setObjectName(QStringLiteral("hrReportTitle"));
    hrReportTitle->setStyleSheet(QStringLiteral("QLabel { color:white; font-size:18px; font-weight:700; background:transparent; }"));
    hrReportSubtitle = new QLabel(QStringLiteral("Workforce, attendance and payroll reports"), header);
    hrReportSubtitle->setObjectName(QStringLiteral("hrReportSubtitle"));
    hrReportSubtitle->setStyleSheet(QStringLiteral("QLabel { color:#ccfbf1; font-size:12px; background:transparent; }"));
    headerLay->addWidget(hrReportTitle);
    headerLay->addWidget(hrReportSubtitle);
    root->addWidget(header);

    auto* toolbar = new QFrame(page);
    toolbar->setObjectName(QStringLiteral("hrReportToolbar"));
    toolbar->setStyleSheet(QStringLiteral("QFrame#hrReportToolbar { background:white; border:1px solid #e2e8f0; "
                                          "border-radius:10px; }"));
    auto* bar = new QHBoxLayout(toolbar);
    bar->setContentsMargins(12, 8, 12, 8);
    bar->setSpacing(8);
    const QDate today = QDate::currentDate();
    hrReportMonthCombo = new QComboBox(toolbar);
    hrReportMonthCombo->setObjectName(QStringLiteral("hrReportMonthCombo"));
    // Each entry carries its month number as data, and that number is what refreshHrReport reads.
    // The entries start at 1 while combo indexes start at 0, hence month() - 1 below: March is
    // month 3 at index 2.
    for (int m = 1; m <= 12; ++m)
        hrReportMonthCombo->addItem(QLocale::c().standaloneMonthName(m, QLocale::LongFormat), m);
    hrReportMonthCombo->setCurrentIndex(today.month() - 1);
    hrReportMonthCombo->setMinimumWidth(110);
    hrReportYearCombo = new QComboBox(toolbar);
    hrReportYearCombo->setObjectName(QStringLiteral("hrReportYearCombo"));
    // Seven years, from five back to one ahead. In 2030 the list runs from 2025 to 2031, and the
    // current year is found by its data at index 5.
    for (int y = today.year() - 5; y <= today.year() + 1; ++y)
        hrReportYearCombo->addItem(QString::number(y), y);
    hrReportYearCombo->setCurrentIndex(hrReportYearCombo->findData(today.year()));
    hrReportEmpFilter = new QComboBox(toolbar);
    hrReportEmpFilter->setObjectName(QStringLiteral("hrReportEmpFilter"));
    // The empty string as data stands for no particular employee. refreshHrReport passes it on in
    // the selection as it is.
    hrReportEmpFilter->addItem(QStringLiteral("All Employees"), QString());
    hrReportEmpFilter->setMinimumWidth(160);
    QPushButton* refreshBtn = HrKit::makeBtn(QStringLiteral("Refresh"), QStringLiteral("#0f766e"), false, 90);
    refreshBtn->setObjectName(QStringLiteral("hrReportRefresh"));
    QPushButton* pdfBtn = HrKit::makeBtn(QStringLiteral("Save PDF"), QStringLiteral("#16a34a"), true, 110);
    pdfBtn->setObjectName(QStringLiteral("hrReportSavePdf"));
    bar->addLayout(HrKit::fieldBlock(QStringLiteral("Month"), hrReportMonthCombo));
    bar->addLayout(HrKit::fieldBlock(QStringLiteral("Year"), hrReportYearCombo));
    bar->addLayout(HrKit::fieldBlock(QStringLiteral("Employee"), hrReportEmpFilter), 1);
    bar->addStretch(1);
    bar->addWidget(refreshBtn, 0, Qt::AlignBottom);
    bar->addWidget(pdfBtn, 0, Qt::AlignBottom);
    root->addWidget(toolbar);

    auto* splitter = new QSplitter(Qt::Horizontal, page);
    splitter->setChildrenCollapsible(false);
    splitter->setHandleWidth(8);
    hrReportNav = new QTreeWidget(splitter);
    hrReportNav->setObjectName(QStringLiteral("hrReportNav"));
    hrReportNav->setHeaderHidden(true);
    // Its entries name the reports (their keys are in the items' data): shown in the
    // window's language.
    hrReportNav->setProperty("i18nItems", true);
    hrReportNav->setMinimumWidth(200);
    hrReportNav->setMaximumWidth(260);
    hrReportNav->setIndentation(14);
    hrReportNav->setFocusPolicy(Qt::NoFocus);
    hrReportNav->setStyleSheet(QStringLiteral(
        "QTreeWidget { background:white; border:1px solid #e2e8f0; border-radius:10px; padding:4px; }"
        "QTreeWidget::item { height:30px; color:#334155; }"
        "QTreeWidget::item:selected { background:#ccfbf1; color:#0f766e; }"));
    hrReportStack = new QStackedWidget(splitter);
    hrReportStack->setObjectName(QStringLiteral("hrReportStack"));
    // Order matters: the tree has to be pane 0 and the stack pane 1, because the stretch factor
    // below goes to index 1 and gives the extra width to the reports.
    splitter->addWidget(hrReportNav);
    splitter->addWidget(hrReportStack);
    splitter->setStretchFactor(1, 1);
    root->addWidget(splitter, 1);

    QFont bold = hrReportNav->font();
    bold.setBold(true);
    // Finds the heading already made for a category. "Attendance" is created at its first leaf,
    // Daily Attendance Log, and the four leaves after it are added under the same item.
    QHash<QString, QTreeWidgetItem*> categories;
    for (const HrReportLeaf& leaf : kHrReportLeaves) {
        QTreeWidgetItem* item = nullptr;
        if (!leaf.category) {
            item = new QTreeWidgetItem(hrReportNav, {QString::fromUtf8(leaf.label)});
            item->setFont(0, bold);
        } else {
            const QString cat = QString::fromUtf8(leaf.category);
            QTreeWidgetItem* parent = categories.value(cat);
            if (!parent) {
                parent = new QTreeWidgetItem(hrReportNav, {cat});
                parent->setData(0, Qt::UserRole, QLatin1String(kHrReportCategory));
                parent->setFont(0, bold);
                parent->setExpanded(true);
                categories.insert(cat, parent);
            }
            item = new QTreeWidgetItem(parent, {QString::fromUtf8(leaf.label)});
        }
        item->setData(0, Qt::UserRole, QLatin1String(leaf.key));
    }

    // The summary page, then one table page per report in tree order.
    auto* summaryPage = new QWidget;
    auto* summaryLay = new QVBoxLayout(summaryPage);
    summaryLay->setContentsMargins(0, 0, 0, 0);
    reportSummaryLabel = new QLabel(summaryPage);
    reportSummaryLabel->setObjectName(QStringLiteral("reportSummaryLabel"));
    reportSummaryLabel->setWordWrap(true);
    reportSummaryLabel->setTextFormat(Qt::RichText);
    reportSummaryLabel->setStyleSheet(QStringLiteral("QLabel { background:#f0fdfa; border:1px solid #99f6e4; "
                                                     "border-radius:8px; padding:10px; color:#134e4a; }"));
    reportTable = new QTableWidget(summaryPage);
    reportTable->setObjectName(QStringLiteral("reportTable"));
    reportTable->setColumnCount(4);
    reportTable->setHorizontalHeaderLabels(HrReports::columns(QStringLiteral("hr_summary")));
    HrKit::styleTable(reportTable);
    // The figures read whole; the metric names and notes share what is left, so the list
    // never scrolls sideways.
    ColumnFit::Columns summaryFit;
    summaryFit.whole = {1};
    ColumnFit::fit(reportTable, summaryFit);
    summaryLay->addWidget(reportSummaryLabel);
    summaryLay->addWidget(reportTable, 1);
    // addWidget returns the page's index in the stack, and it is kept under the report's key.
    // Pages are later found through this map, so their order in the stack need not match the tree.
    hrReportPageIndex.insert(QStringLiteral("hr_summary"), hrReportStack->addWidget(summaryPage));
    for (const QString& key : HrReports::keys()) {
        // The summary has its own page already. Building a second one here would overwrite its
        // index in hrReportPageIndex and show a plain table in its place.
        if (key == QLatin1String("hr_summary"))
            continue;
        const QStringList headers = HrReports::columns(key);
        auto* tablePage = new QWidget;
        auto* lay = new QVBoxLayout(tablePage);
        lay->setContentsMargins(0, 0, 0, 0);
        auto* table = new QTableWidget(tablePage);
        table->setObjectName(QStringLiteral("hrReportTable_") + key);
        table->setColumnCount(int(headers.size()));
        table->setHorizontalHeaderLabels(headers);
        HrKit::styleTable(table);
        // Without a section number this sets every column, so it must come before the line that
        // stretches column 0. The other way round, the stretch would be lost.
        table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        if (!headers.isEmpty())
            table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        table->setAlternatingRowColors(true);
        lay->addWidget(table, 1);
        // The summary is never entered in this map. Code that looks up a table by key has to treat
        // hr_summary separately, as saveHrReportPdf does.
        hrReportTables.insert(key, table);
        hrReportPageIndex.insert(key, hrReportStack->addWidget(tablePage));
    }

    connect(hrReportNav, &QTreeWidget::itemClicked, this, &HRWidget::onHrReportNavClicked);
    // The key is read when the button is clicked, not when the lambda is made, so the refresh
    // follows whichever report is current by then. The pickers work the same way.
    connect(refreshBtn, &QPushButton::clicked, this, [this] { refreshHrReport(currentHrReportKey); });
    for (QComboBox* picker : {hrReportMonthCombo, hrReportYearCombo, hrReportEmpFilter})
        connect(picker, &QComboBox::currentIndexChanged, this, [this] { refreshHrReport(currentHrReportKey); });
    connect(pdfBtn, &QPushButton::clicked, this, [this] { saveHrReportPdf(); });
    // Selecting an item from code does not emit itemClicked, so the click handler does not run and
    // the current key has to be set here by hand.
    if (hrReportNav->topLevelItemCount() > 0) {
        hrReportNav->setCurrentItem(hrReportNav->topLevelItem(0));
        currentHrReportKey = QStringLiteral("hr_summary");
    }
    return page;
}

// Refills the employee picker, keeps the chosen employee if still listed, then refreshes the
// current report. Returns at once if the picker has not been built yet.
void HRWidget::loadReports()
{
    if (!hrReportEmpFilter)
        return;
    // The choice is remembered by employee id, not by index, since positions can shift when the
    // register changes.
    const QString keep = hrReportEmpFilter->currentData().toString();
    {
        // Clearing, filling and selecting would each emit currentIndexChanged and rerun the report
        // with a half-filled list. The block ends with this scope, and the single refresh comes
        // after it.
        const QSignalBlocker block(hrReportEmpFilter);
        hrReportEmpFilter->clear();
        hrReportEmpFilter->addItem(QStringLiteral("All Employees"), QString());
        // The branch's whole register, not the page of it the Employees list shows.
        const HrEmployees::Summary staff = HrEmployees::registerSummary();
        if (staff.total > 0) {
            for (const QVariantMap& e : HrEmployees::registerPage(staff.total, 0))
                hrReportEmpFilter->addItem(QStringLiteral("%1 — %2").arg(e.value(QStringLiteral("name")).toString(),
                                                                         e.value(QStringLiteral("employee_id")).toString()),
                                           e.value(QStringLiteral("employee_id")));
        }
        // findData gives -1 when the remembered employee is no longer listed, and the picker then
        // falls back to index 0, All Employees.
        const int again = keep.isEmpty() ? -1 : hrReportEmpFilter->findData(keep);
        hrReportEmpFilter->setCurrentIndex(again >= 0 ? again : 0);
    }
    refreshHrReport(currentHrReportKey.isEmpty() ? QStringLiteral("hr_summary") : currentHrReportKey);
}

// Makes the clicked report current, sets title and subtitle, then refreshes. The key is stored as
// well as passed on, because the Refresh button, the pickers and the PDF read it later.
void HRWidget::onHrReportNavClicked(QTreeWidgetItem* item, int)
{
    if (!item)
        return;
    const QString key = item->data(0, Qt::UserRole).toString();
    // Headings carry the category marker and open no report; clicking one leaves the current
    // report and its title as they were.
    if (key.isEmpty() || key == QLatin1String(kHrReportCategory))
        return;
    currentHrReportKey = key;
    // Taken from the item rather than from kHrReportLeaves, so the title matches the tree even
    // when its entries are shown in another language. saveHrReportPdf reuses this text as the
    // PDF's title.
    hrReportTitle->setText(item->text(0));
    const auto said = [](const char* english) { return LanguageManager::currentText(QString::fromUtf8(english)); };
    if (key.startsWith(QLatin1String("emp_")))
        hrReportSubtitle->setText(said("Employee workforce reports"));
    else if (key.startsWith(QLatin1String("att_")))
        hrReportSubtitle->setText(said("Attendance & leave reports (month-based)"));
    else if (key.startsWith(QLatin1String("sal_")))
        hrReportSubtitle->setText(said("Salary, payroll & advance reports"));
    else
        hrReportSubtitle->setText(said("Workforce, attendance and payroll overview"));
    refreshHrReport(key);
}

// Gathers the pickers into one selection, then takes one of two paths: the summary is put together
// here as rows in m_reports, while any other report gets its rows from HrReports::rows and goes to
// fillTable.
void HRWidget::refreshHrReport(const QString& key)
{
    if (key.isEmpty())
        return;
    const QDate today = QDate::currentDate();
    // The salary right is asked for on each refresh and travels in the selection, so a change in
    // it takes effect the next time a report is loaded.
    const HrReports::Selection s = HrReports::Selection::of(
        hrReportYearCombo ? hrReportYearCombo->currentData().toInt() : today.year(),
        hrReportMonthCombo ? hrReportMonthCombo->currentData().toInt() : today.month(),
        hrReportEmpFilter ? hrReportEmpFilter->currentData().toString() : QString(), hrCanSeeSalaries());

    if (key == QLatin1String("hr_summary")) {
        m_reports.clear();
        // The names used here are the ones renderReportTable looks up; a renamed key would leave
        // its column blank.
        const auto add = [this](const QString& t, const QString& v, const QString& st, const QString& n) {
            m_reports.append({{QStringLiteral("title"), t}, {QStringLiteral("total"), v}, {QStringLiteral("status"), st},
                              {QStringLiteral("notes"), n}});
        };
        const HrReports::Summary sum = HrReports::summary(s);
        // With 40 present, 5 late, 3 absent and 2 on leave this is 50, shown as "50 marks" beside
        // "P 40 · L 5 · A 3 · Lv 2".
        const int marks = sum.present + sum.late + sum.absent + sum.leave;
        // Without the salary right the salary figures are not shown at all.
        const auto money = [&s](double v, int decimals) { return s.salaries ? UiStyle::moneyOrZero(v, decimals) : QStringLiteral("—"); };
        add(QStringLiteral("Active Employees"), QString::number(sum.active), QStringLiteral("%1 total").arg(sum.employees),
            QStringLiteral("Total basic %1").arg(money(sum.totalBasic, -1)));
        add(QStringLiteral("Attendance (month)"), QStringLiteral("%1 marks").arg(marks),
            QStringLiteral("P %1 · L %2 · A %3 · Lv %4").arg(sum.present).arg(sum.late).arg(sum.absent).arg(sum.leave),
            s.monthKey);
        // The slip count adds paid and pending: 12 and 3 give "15 slips". Counts stay visible
        // without the salary right; just the amounts turn into a dash.
        add(QStringLiteral("Payroll Generated"), money(sum.payrollTotal, 2),
            QStringLiteral("%1 slips").arg(sum.paidSlips + sum.pendingSlips), s.monthKey);
        add(QStringLiteral("Paid Salaries"), money(sum.paidAmount, 2), QStringLiteral("%1 paid").arg(sum.paidSlips), s.monthKey);
        add(QStringLiteral("Ready to Pay"), money(sum.pendingAmount, 2), QStringLiteral("%1 pending").arg(sum.pendingSlips),
            s.monthKey);
        // The text is translated while it still holds its %1 to %4 markers, and the values go in
        // afterwards. Translating the finished text would mean looking up a different string for
        // each month and figure. A translation has to keep all four markers.
        reportSummaryLabel->setText(
            LanguageManager::currentText(
                QStringLiteral("<b>%1</b> &nbsp;|&nbsp; Active employees: <b>%2</b> &nbsp;|&nbsp; Attendance marks: <b>%3</b> "
                               "&nbsp;|&nbsp; Payroll net: <b>%4</b>"))
                .arg(s.monthKey)
                .arg(sum.active)
                .arg(marks)
                .arg(s.salaries ? HrKit::safeMoney(sum.payrollTotal) : QStringLiteral("—")));
        renderReportTable();
        hrReportStack->setCurrentIndex(hrReportPageIndex.value(key));
        return;
    }
    // The check is needed because value() returns 0 for an unknown key, which is the index of the
    // summary page. With it, an unknown key leaves the present page showing.
    if (hrReportPageIndex.contains(key))
        hrReportStack->setCurrentIndex(hrReportPageIndex.value(key));
    // Stops before the rows are fetched when there is no table to put them in.
    if (!hrReportTables.value(key))
        return;
    fillTable(key, HrReports::rows(key, s));
}

// Replaces the contents of one report's table. Cells beyond the table's columns are dropped, and a
// row with too few cells leaves the rest of its columns empty.
void HRWidget::fillTable(const QString& key, const QList<QStringList>& rows)
{
    QTableWidget* table = hrReportTables.value(key);
    if (!table)
        return;
    table->setUpdatesEnabled(false);
    // Going through zero deletes the old items. Otherwise a new row with fewer cells than the old
    // one would still show the old text in its last columns.
    table->setRowCount(0);
    table->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList& cells = rows.at(r);
        for (int c = 0; c < cells.size() && c < table->columnCount(); ++c)
            table->setItem(r, c, hrReportCell(cells.at(c)));
    }
    table->setUpdatesEnabled(true);
}

// Shows m_reports in the summary table. The rows need no clearing first, because all four cells of
// each are set again and setItem deletes the item it replaces.
void HRWidget::renderReportTable()
{
    if (!reportTable)
        return;
    reportTable->setRowCount(int(m_reports.size()));
    for (int r = 0; r < m_reports.size(); ++r) {
        const QVariantMap& rec = m_reports.at(r);
        int c = 0;
        // This order decides which column each value lands in, so it has to match the headers from
        // HrReports::columns for hr_summary.
        for (const char* key : {"title", "total", "status", "notes"})
            reportTable->setItem(r, c++, hrReportCell(rec.value(QLatin1String(key)).toString()));
    }
}

// Saves what the current table holds, without loading the report again.
void HRWidget::saveHrReportPdf()
{
    QTableWidget* table =
        currentHrReportKey == QLatin1String("hr_summary") ? reportTable : hrReportTables.value(currentHrReportKey);
    if (!table || table->rowCount() == 0) {
        Dialogs::information(this, QStringLiteral("Save PDF"), QStringLiteral("There are no rows to save."));
        return;
    }
    // The suggested name joins the report key and today's date: Paid Salaries gives "hr_sal_paid_"
    // followed by eight digits.
    const QString path = HrKit::askPdfPath(
        this, QStringLiteral("Save HR Report as PDF"),
        QStringLiteral("hr_%1_%2.pdf").arg(currentHrReportKey, QDate::currentDate().toString(QStringLiteral("yyyyMMdd"))));
    // An empty path ends the save quietly, with no message.
    if (path.isEmpty())
        return;
    // The three values go in with one arg call, so a percent sign followed by a digit in an
    // employee's entry is not mistaken for a marker.
    const QString subtitle = QStringLiteral("Month: %1 %2 | Employee: %3")
                                 .arg(hrReportMonthCombo ? hrReportMonthCombo->currentText() : QString(),
                                      hrReportYearCombo ? hrReportYearCombo->currentText() : QString(),
                                      hrReportEmpFilter ? hrReportEmpFilter->currentText() : QString());
    const QString title = hrReportTitle ? hrReportTitle->text() : QStringLiteral("HR Report");
    QString error;
    if (!HrKit::saveTablePdf(HrKit::pdfTableOf(table, title, subtitle), path, QPageSize::A4, QPageLayout::Landscape, &error)) {
        Dialogs::warning(this, QStringLiteral("Save PDF"), QStringLiteral("Unable to save the HR report PDF."));
        return;
    }
    Dialogs::information(this, QStringLiteral("Save PDF"), QStringLiteral("PDF saved:\n%1").arg(path));
}
