// The Monthly Salary list's rows and row buttons, the Generate Salary dialog for the
// pickers' month, the salary history and the list's PDF.

#include "pages/hr/hrwidget.h"

#include "data/databasemanager.h"
#include "data/hr/hrattendance.h"
#include "data/hr/hrcalendar.h"
#include "data/hr/hremployees.h"
#include "data/hr/hrpayroll.h"
#include "data/hr/hrscope.h"
#include "pages/hr/hrgate.h"
#include "pages/hr/hrkit.h"
#include "pages/shared/paintedcells.h"
#include "ui/languagemanager.h"
#include "ui/phrasebook.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/styleimages.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSqlQuery>
#include <QAbstractTableModel>
#include <QTableView>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Fills the Monthly Salary list and its row menu, and runs the dialogs that generate slips, show
// their history and save the month as a PDF. renderPayrollTable reads one page into m_payroll
// under the current filters, and row numbers from the table and menu are indexes into it until the
// next redraw. openGenerateSalaryDialog joins the register, absent days and existing slips into
// GenerateRows, whose ticked ids go to generateMonthlyPayroll. The history and the PDF read the
// data for themselves and leave m_payroll alone. What may be seen or done is checked before the
// reads.
QString payListText(const QVariantMap& record, const char* key)
{
    return record.value(QLatin1String(key)).toString();
}

// Whatever is not "Paid", in any letter case, counts as unpaid, a missing status included. The
// row's status text and its menu both rest on this test, so they agree with each other.
bool payListPaid(const QVariantMap& record)
{
    return payListText(record, "payment_status").compare(QLatin1String("Paid"), Qt::CaseInsensitive) == 0;
}

// A slip whose payment was reversed is not ready to pay: it is deleted and entered again.
bool payListReversed(const QVariantMap& record)
{
    return payListText(record, "payment_status").compare(QLatin1String("Reversed"), Qt::CaseInsensitive) == 0;
}

// Money as the salary tables show it: two decimals, no currency sign.
QString payListMoney(const QVariantMap& record, const char* key)
{
    // A missing value converts to 0, so the cell shows a zero amount and not an empty one.
    return HrKit::safeMoney(record.value(QLatin1String(key)).toDouble());
}

// Makes a cell that can be selected but not typed into. The caller hands it to a table with
// setItem, and the table owns and frees it from then on.
QTableWidgetItem* payListItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// The Generate Salary dialog's list: a row per active employee of the register, its box
// ticked when a slip of the month can be made for them. The rows are plain values a view
// reads as it paints: a large staff is a thousand rows, and as table items each cell was an
// object made, told to the view and freed again with the dialog.
class GenerateRows : public QAbstractTableModel
{
public:
    // One employee as the dialog shows them. The texts are formatted beforehand, so painting does
    // no conversion. ticked counts only together with selectable, and the methods that change or
    // read the ticks test both.
    struct Row
    {
        QString employeeId;
        QString name;
        QString designation;
        QString basic;
        QString absent;
        QString status;
        QColor colour;
        bool selectable = false;
        bool ticked = false;
    };
    // The numbers are the view's column numbers, from Tick 0 to Status 6, and Columns is their
    // count, 7. m_captions is indexed by them, so a new column needs its caption at the same
    // place, and the loop that sizes the columns runs over this order.
    enum Column { Tick, Name, Id, Designation, Basic, Absent, Status, Columns };

    // Takes the rows by value and moves them in. After that no row is added or removed, which is
    // why the model has no insert or reset signals; what changes is the ticks and the captions.
    GenerateRows(QList<Row> rows, QObject* parent)
        : QAbstractTableModel(parent)
        , m_rows(std::move(rows))
    {
    }

    const QList<Row>& rows() const { return m_rows; }

    // The model is a flat table: a valid parent is a cell, and cells have no children, so both
    // counts are 0 for it.
    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : Columns; }

    // Answers the view from the stored row. A role or column without an entry here gets an empty
    // value, which tells the view to use its default.
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const Row& r = m_rows.at(index.row());
        if (role == Qt::DisplayRole) {
            switch (index.column()) {
            case Name:
                return r.name;
            case Id:
                return r.employeeId;
            case Designation:
                return r.designation;
            case Basic:
                return r.basic;
            case Absent:
                return r.absent;
            case Status:
                return r.status;
            default:
                return {};
            }
        }
        // Only a row that can be ticked reports a check state. For the others the value stays
        // empty, in line with setData, which refuses them.
        if (role == Qt::CheckStateRole && index.column() == Tick && r.selectable)
            return r.ticked ? Qt::Checked : Qt::Unchecked;
        // The colour marks the status text alone; the other cells keep the style's colour.
        if (role == Qt::ForegroundRole && index.column() == Status)
            return r.colour;
        if (role == Qt::UserRole && index.column() == Tick)
            return r.employeeId;
        return {};
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        // Only the captions across the top are the model's own; row numbers and other roles go to
        // the base class.
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < Columns)
            return m_captions.at(section);
        return QAbstractTableModel::headerData(section, orientation, role);
    }

    // The window's language pass writes the captions in the language shown.
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role) override
    {
        // Both roles are accepted because EditRole is what setHeaderData uses when its caller
        // names none. The section is checked before it indexes the captions.
        if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::EditRole) || section < 0
            || section >= Columns)
            return false;
        m_captions[section] = value.toString();
        // Without this signal the header would go on showing the old caption until something else
        // made it repaint.
        emit headerDataChanged(orientation, section, section);
        return true;
    }

    // Sets what a click can do in each cell. Only the tick column may be checkable, and there only
    // where a slip can be made; the other columns stay enabled, also in a blocked row, so its text
    // is not greyed out.
    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return Qt::NoItemFlags;
        // A row whose slip cannot be made has its box shown off and untickable.
        if (index.column() == Tick)
            return m_rows.at(index.row()).selectable
                       ? Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable
                       : Qt::ItemIsSelectable;
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    }

    // The one way a single tick changes: the view calls it for a click on the box, flip for a
    // click elsewhere. It refuses other roles, other columns and rows that cannot be ticked, so a
    // blocked employee does not get among the ticked ids.
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        if (role != Qt::CheckStateRole || !index.isValid() || index.column() != Tick || index.row() >= m_rows.size()
            || !m_rows.at(index.row()).selectable)
            return false;
        m_rows[index.row()].ticked = value.toInt() == Qt::Checked;
        // The signal repaints the box and also drives the dialog's "selected" counter, so a change
        // of a tick without it would leave the counter behind.
        emit dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }

    // Clicks on a row away from its box flip the box; a row that cannot be ticked stays.
    void flip(int row)
    {
        if (row >= 0 && row < m_rows.size() && m_rows.at(row).selectable)
            setData(index(row, Tick), m_rows.at(row).ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }

    // Sets the rows directly and sends one signal for the whole column. Going through setData
    // would send one per row, and each would count the ticks again: with 1000 employees, 1000
    // counts of 1000 rows.
    void tickAll(bool ticked)
    {
        for (Row& r : m_rows) {
            if (r.selectable)
                r.ticked = ticked;
        }
        // With no rows the last index would be -1 and make an invalid range, so nothing is sent.
        if (!m_rows.isEmpty())
            emit dataChanged(index(0, Tick), index(int(m_rows.size()) - 1, Tick), {Qt::CheckStateRole});
    }

    int tickedCount() const
    {
        return int(std::count_if(m_rows.cbegin(), m_rows.cend(), [](const Row& r) { return r.selectable && r.ticked; }));
    }

    // The ids come in the order of the rows, so the run gets the employees as the dialog listed
    // them.
    QStringList tickedIds() const
    {
        QStringList ids;
        for (const Row& r : m_rows) {
            if (r.selectable && r.ticked)
                ids << r.employeeId;
        }
        return ids;
    }

private:
    QList<Row> m_rows;
    // In the order of Column. The tick column's caption is empty.
    QStringList m_captions{QString(),
                           QStringLiteral("Employee"),
                           QStringLiteral("ID"),
                           QStringLiteral("Designation"),
                           QStringLiteral("Basic"),
                           QStringLiteral("Absent"),
                           QStringLiteral("Status")};
};

} // namespace

// Reads and draws one page of the month's slips. It is called on a new filter, a page change and a
// reload, and it replaces m_payroll, so a row number taken before the call may mean another slip
// after it.
void HRWidget::renderPayrollTable()
{
    if (!payrollTable)
        return;
    // The page shown is read, counted with the same filter; the tiles sum the whole month
    // on their own (refreshSummaryCards).
    HrPayroll::SlipFilter filter;
    filter.month = payrollPickerMonth();
    filter.search = payrollSearchEdit ? payrollSearchEdit->text() : QString();
    filter.employeeId = payrollFilterEmployee ? payrollFilterEmployee->currentData().toString() : QString();
    // The key is the English word. "All Status" matches neither case below, and filter.status then
    // keeps the value it was made with.
    const QString statusFilter = payrollFilterStatus ? ComboKeys::key(payrollFilterStatus) : QStringLiteral("All Status");
    if (statusFilter == QLatin1String("Paid"))
        filter.status = HrPayroll::SlipFilter::Status::Paid;
    else if (statusFilter == QLatin1String("Ready"))
        filter.status = HrPayroll::SlipFilter::Status::Ready;
    // Without the right to see salaries, the count is given as 0 and m_payroll is emptied, so no
    // slip read earlier stays behind the table.
    const bool visible = hrCanSeeSalaries();
    // The pager gets the count first, because its total and offset are used for the read that
    // follows. The same filter serves both, so the page numbers fit the rows.
    m_payrollPager.show(visible ? HrPayroll::slipCount(filter) : 0);
    m_payroll = visible && m_payrollPager.total > 0
                    ? HrPayroll::slipPage(filter, m_payrollPager.pageSize, m_payrollPager.offset())
                    : QList<QVariantMap>();

    const int shownRows = int(m_payroll.size());
    // Painting is held until the rows are in, so the table is drawn once and not after each cell.
    // It has to be turned on again below, and the code between has no early return.
    payrollTable->setUpdatesEnabled(false);
    payrollTable->clearContents();
    payrollTable->setRowCount(shownRows);
    for (int row = 0; row < shownRows; ++row) {
        const QVariantMap& r = m_payroll.at(row);
        const QString name = payListText(r, "employee_name").trimmed();
        const QString id = payListText(r, "employee_id");
        // Name and id where both exist, as in "Name (E7)"; with one of them missing the other
        // stands alone, without empty brackets.
        const QString shown = name.isEmpty() ? id : (id.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name, id));
        QTableWidgetItem* first = payListItem(shown);
        // showPayslipDialog reads this index back to find the slip of the current row, so the
        // first cell has to carry it.
        first->setData(Qt::UserRole, row);
        first->setToolTip(QStringLiteral("%1 — %2").arg(name, id));
        first->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        payrollTable->setItem(row, 0, first);
        payrollTable->setItem(row, 1, payListItem(payListText(r, "month")));
        payrollTable->setItem(row, 2, payListItem(payListMoney(r, "basic_salary")));
        payrollTable->setItem(row, 3, payListItem(payListMoney(r, "allowance")));
        payrollTable->setItem(row, 4, payListItem(QString::number(r.value(QStringLiteral("absent_days")).toDouble(), 'f', 0)));
        payrollTable->setItem(row, 5, payListItem(payListMoney(r, "deduction")));
        payrollTable->setItem(row, 6, payListItem(payListMoney(r, "advance")));
        payrollTable->setItem(row, 7, payListItem(payListMoney(r, "net_salary")));
        const bool paid = payListPaid(r);
        // The statuses are tested in order: paid, then reversed. What is neither shows as "Ready",
        // also when the slip has no status at all.
        const bool reversed = !paid && payListReversed(r);
        // The slip's state in the window's language (the list is filled after its pass).
        payrollTable->setItem(row, 8, payListItem(Phrasebook::shownOnlyText(
                                          paid ? QStringLiteral("Paid")
                                               : reversed ? QStringLiteral("Reversed") : QStringLiteral("Ready"))));
        // The row's actions are painted by the column's delegate; its menu is made on a click.
        auto* actions = new QTableWidgetItem;
        // The cell has no text of its own, but it has to be enabled so that the actions button
        // painted on it can be used.
        actions->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        payrollTable->setItem(row, 9, actions);
    }
    payrollTable->setUpdatesEnabled(true);
    // There is always a current row when the page has slips, and the payslip dialog takes its
    // first proposal from it.
    if (shownRows > 0)
        payrollTable->selectRow(0);
}

// Gives the menu that a click on the row's button would open, made by the delegate through
// fillPayrollRowMenu. Null when the table is not built or has no such delegate, so callers have to
// check.
QMenu* HRWidget::payrollRowMenu(int row)
{
    const auto* delegate = payrollTable ? PaintedCells::RowActions::of(payrollTable, 9) : nullptr;
    return delegate ? delegate->menuFor(row) : nullptr;
}

// Fills an empty menu for one row at the moment it is opened, so the entries follow the slip as it
// was last read. Details is offered for each slip, Pay is disabled where the status forbids it,
// and Cancel is left out for a paid slip.
void HRWidget::fillPayrollRowMenu(QMenu* menu, int row)
{
    if (row < 0 || row >= m_payroll.size())
        return;
    const QVariantMap& r = m_payroll.at(row);
    const bool paid = payListPaid(r);
    const bool reversed = !paid && payListReversed(r);
    QAction* details = menu->addAction(QStringLiteral("Details"));
    details->setObjectName(QStringLiteral("payrollDetailsAction"));
    // The action keeps the row number and not the slip. The method it calls looks the slip up in
    // m_payroll again.
    connect(details, &QAction::triggered, this, [this, row] { showPayrollDetailsDialog(row); });
    QAction* pay = menu->addAction(paid ? QStringLiteral("Paid") : QStringLiteral("Pay"));
    pay->setObjectName(QStringLiteral("payrollPayAction"));
    // A paid slip's entry is spent; a reversed one's says why it cannot be paid.
    pay->setEnabled(!paid && !reversed);
    if (reversed)
        pay->setToolTip(HrPayroll::payStatusRefusal(r).text);
    connect(pay, &QAction::triggered, this, [this, row] { payPayrollRow(row); });
    // A reversed slip keeps its Cancel entry: deleting it is the way to a new slip for that month.
    if (!paid) {
        menu->addSeparator();
        QAction* cancel = menu->addAction(QStringLiteral("Cancel"));
        cancel->setObjectName(QStringLiteral("payrollCancelAction"));
        cancel->setData(QStringLiteral("danger"));
        connect(cancel, &QAction::triggered, this, [this, row] { cancelPayrollRow(row); });
    }
}

// Shows the active employees for the pickers' month, ticks those who can get a slip and starts the
// run for the ones still ticked on accept. The month is fixed when the dialog opens, and the same
// key serves the reads, the captions and the run.
void HRWidget::openGenerateSalaryDialog()
{
    if (!hrRequireModuleAction(this, QStringLiteral("create")))
        return;
    const QDate today = QDate::currentDate();
    int monthNum = payrollMonthCombo ? payrollMonthCombo->currentData().toInt() : today.month();
    int yearNum = payrollYearCombo ? payrollYearCombo->currentData().toInt() : today.year();
    // A combo without a current entry gives 0, which is no month. The current month, and below the
    // current year, then take its place.
    if (monthNum < 1 || monthNum > 12)
        monthNum = today.month();
    if (yearNum < 2000)
        yearNum = today.year();
    // The same form as payrollPickerMonth gives, so the slips found here match the ones the list
    // shows: 2025 and 3 make "2025-03".
    const QString monthKey = QStringLiteral("%1-%2").arg(yearNum).arg(monthNum, 2, 10, QLatin1Char('0'));
    // The dialog is built in the window's language: its month's name too.
    const QString monthLabel =
        QStringLiteral("%1 %2").arg(LanguageManager::currentText(QLocale::c().monthName(monthNum, QLocale::LongFormat))).arg(yearNum);

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("hrGenerateSalaryDialog"));
    dialog.setWindowTitle(LanguageManager::currentText(QStringLiteral("Generate Salary — %1")).arg(monthLabel));
    dialog.resize(880, 560);
    auto* root = new QVBoxLayout(&dialog);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(10);
    auto* note = new QLabel(
        LanguageManager::currentText(
            QStringLiteral("Select employees to generate salary for <b>%1</b>.<br>Absent deduction applies only on pure Absent days "
                           "(Leave / Weekend / Holiday excluded).<br><span style='color:#b45309;'>Salary can be generated only "
                           "once per month. To redo, Cancel the pending slip in Monthly Salary first.</span>"))
            .arg(monthLabel.toHtmlEscaped()),
        &dialog);
    note->setTextFormat(Qt::RichText);
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("QLabel { background:#f5f3ff; border:1px solid #ddd6fe; border-radius:10px; "
                                       "padding:12px; color:#5b21b6; }"));
    root->addWidget(note);

    auto* selection = new QHBoxLayout;
    QPushButton* selectAll = HrKit::makeBtn(QStringLiteral("Select All"), QStringLiteral("#0f766e"), true, 100);
    QPushButton* clear = HrKit::makeBtn(QStringLiteral("Clear"), QStringLiteral("#64748b"), true, 80);
    auto* counter = new QLabel(LanguageManager::currentText(QStringLiteral("%1 selected")).arg(0), &dialog);
    counter->setObjectName(QStringLiteral("hrGenerateCount"));
    counter->setStyleSheet(QStringLiteral("QLabel { font-weight:700; color:#334155; }"));
    selection->addWidget(selectAll);
    selection->addWidget(clear);
    selection->addStretch(1);
    selection->addWidget(counter);
    root->addLayout(selection);

    auto* table = new QTableView(&dialog);
    table->setObjectName(QStringLiteral("hrGenerateTable"));
    HrKit::styleTable(table, QStringLiteral("QTableView::indicator { width:18px; height:18px; }"
                                            "QTableView::indicator:unchecked { border:2px solid #94a3b8; border-radius:4px; "
                                            "background:#fff; }QTableView::indicator:checked { border:2px solid #0f766e; "
                                            "border-radius:4px; background:#0f766e; }")
                                 + StyleImages::tickRule(QStringLiteral("QTableView")));
    // Neither editing nor row selection is wanted here: the ticks are the choice, and a
    // highlighted row beside them would look like a second one.
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->verticalHeader()->setDefaultSectionSize(38);
    root->addWidget(table, 1);

    const int workingDays = HrCalendar::countWorkingDaysInMonth(monthKey);
    // The branch's whole register, its absent days and the month's slips are each read once:
    // a read per employee would make the dialog wait on a large staff.
    const HrEmployees::Summary summary = HrEmployees::registerSummary();
    // One page as large as the register reads it whole. With an empty register the size is still
    // 1, so a page of size 0 is not asked for.
    const QList<QVariantMap> staff = HrEmployees::registerPage(std::max(1, summary.total), 0);
    const QHash<QString, int> absent = HrAttendance::absentDaysByEmployee(monthKey);
    // The status of each employee's slip by employee id. The first slip met wins and records
    // without a valid id are passed over, so someone with two slips in the month is listed once,
    // by the first.
    QHash<QString, QString> slipOf;
    const QList<QVariantMap> monthSlips = HrPayroll::slips(monthKey);
    for (const QVariantMap& s : monthSlips) {
        const QString id = payListText(s, "employee_id");
        if (!slipOf.contains(id) && s.value(QStringLiteral("id")).toInt() >= 1)
            slipOf.insert(id, payListText(s, "payment_status"));
    }
    // Each listed employee has an assignment here: unique unless they have another one.
    const QSet<QString> shared = HrScope::employeesWithSharedAssignments();
    QList<GenerateRows::Row> rows;
    rows.reserve(staff.size());
    for (const QVariantMap& e : staff) {
        // The status is trimmed and compared without regard to case, so " active" is listed. The
        // others get no row at all, not a blocked one.
        if (payListText(e, "status").trimmed().compare(QLatin1String("Active"), Qt::CaseInsensitive) != 0)
            continue;
        GenerateRows::Row row;
        row.employeeId = payListText(e, "employee_id");
        row.name = payListText(e, "name");
        row.designation = payListText(e, "designation");
        row.basic = UiStyle::moneyOrZero(e.value(QStringLiteral("salary")).toDouble(), 2);
        // An employee missing from the absent days has none, and the cell shows 0.
        row.absent = QString::number(absent.value(row.employeeId, 0));
        const auto slip = slipOf.constFind(row.employeeId);
        const bool hasSlip = slip != slipOf.constEnd();
        const bool paid = hasSlip && slip->compare(QLatin1String("Paid"), Qt::CaseInsensitive) == 0;
        // An employee without an id, or with an assignment in another branch as well, cannot be
        // given a slip here.
        const bool safe = !row.employeeId.trimmed().isEmpty() && !shared.contains(row.employeeId);
        // Both conditions are needed: no slip yet in this month, and an assignment to one branch
        // alone. Such rows start ticked, so accepting at once generates for everybody who can get
        // a slip.
        row.selectable = !hasSlip && safe;
        row.ticked = row.selectable;
        row.status = QStringLiteral("Not generated");
        row.colour = QColor(QStringLiteral("#166534"));
        // The block is tested before the slip: an employee with a shared assignment and a paid
        // slip reads "Blocked", not "Paid". The paid case keeps the green set above, and the other
        // two turn amber.
        if (!safe) {
            row.status = QStringLiteral("Blocked — assignment must be unique to one branch");
            row.colour = QColor(QStringLiteral("#b45309"));
        } else if (paid) {
            row.status = QStringLiteral("Paid — locked");
        } else if (hasSlip) {
            row.status = QStringLiteral("Already generated — Cancel slip first");
            row.colour = QColor(QStringLiteral("#b45309"));
        }
        rows << std::move(row);
    }
    // The rows are moved into the model, so the local list is not to be used after this line. The
    // table owns the model, which lives as long as the dialog.
    auto* model = new GenerateRows(std::move(rows), table);
    table->setModel(model);
    // The columns other than the name are sized below from their distinct texts: sized to
    // their contents by the header, each would ask every row's cell through the style sheet.
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // The name takes whatever width the other columns leave, which is why the sizing below skips
    // it.
    table->horizontalHeader()->setSectionResizeMode(GenerateRows::Name, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(GenerateRows::Tick, QHeaderView::Fixed);
    table->setColumnWidth(GenerateRows::Tick, 44);
    {
        // As wide as the widest text and the caption. Of a column's distinct texts only the
        // longest few are measured (the ids and amounts of a large staff differ in their
        // digits: the widest is among the longest, and those are about as wide), each once.
        QList<QSet<QString>> columnTexts(GenerateRows::Columns);
        for (const GenerateRows::Row& r : model->rows()) {
            columnTexts[GenerateRows::Id].insert(r.employeeId);
            columnTexts[GenerateRows::Designation].insert(r.designation);
            columnTexts[GenerateRows::Basic].insert(r.basic);
            columnTexts[GenerateRows::Absent].insert(r.absent);
            columnTexts[GenerateRows::Status].insert(r.status);
        }
        // The style sheet's font is applied to the widget by now and not at its first show, so the
        // metrics below measure the font that will be painted.
        table->ensurePolished();
        const QFontMetrics metrics(table->font());
        QHeaderView* header = table->horizontalHeader();
        constexpr int kCellPadding = 2 * 10 + 8;
        constexpr qsizetype kMostMeasured = 16;
        // Starts at Id, after Tick with its fixed width and Name with its stretch. The sets of
        // those two stay empty.
        for (int c = GenerateRows::Id; c < GenerateRows::Columns; ++c) {
            QStringList texts(columnTexts[c].cbegin(), columnTexts[c].cend());
            const auto longer = [](const QString& a, const QString& b) { return a.size() > b.size(); };
            // nth_element puts the 16 longest texts in front without sorting the rest, and resize
            // drops what follows. Of 900 different ids 16 are measured; a column with 5 different
            // texts is measured whole.
            if (texts.size() > kMostMeasured) {
                std::nth_element(texts.begin(), texts.begin() + kMostMeasured, texts.end(), longer);
                texts.resize(kMostMeasured);
            }
            // The caption's own width is the lower limit, so a column of short texts does not cut
            // its heading.
            int width = header->sectionSizeHint(c);
            for (const QString& text : std::as_const(texts))
                width = std::max(width, metrics.horizontalAdvance(text) + kCellPadding);
            header->resizeSection(c, width);
        }
    }

    // Counts the ticks in the model afresh, so the number cannot drift from what will be
    // generated.
    const auto updateCount = [model, counter] {
        counter->setText(LanguageManager::currentText(QStringLiteral("%1 selected")).arg(model->tickedCount()));
    };
    // Called once by hand, because the first ticks came with the rows and no dataChanged was sent
    // for them.
    updateCount();
    // Covers the three ways a tick can change, the box, the row and the two buttons, since they
    // all end in this signal.
    connect(model, &QAbstractItemModel::dataChanged, &dialog, [updateCount] { updateCount(); });
    // A click on the box itself is toggled by the view already; flipping it again here
    // would leave it as it was. Clicks elsewhere on the row flip it once.
    connect(table, &QTableView::clicked, &dialog, [model](const QModelIndex& index) {
        if (index.isValid() && index.column() != GenerateRows::Tick)
            model->flip(index.row());
    });
    connect(selectAll, &QPushButton::clicked, &dialog, [model] { model->tickAll(true); });
    connect(clear, &QPushButton::clicked, &dialog, [model] { model->tickAll(false); });

    // The working days are shown for information; neither the rows nor the run take them from
    // here.
    auto* hint = new QLabel(LanguageManager::currentText(QStringLiteral("Working days in %1: %2 (weekly off / public holidays excluded)"))
                                .arg(monthLabel)
                                .arg(workingDays),
                            &dialog);
    hint->setObjectName(QStringLiteral("hrGenerateHint"));
    hint->setStyleSheet(QStringLiteral("QLabel { color:#64748b; font-size:12px; }"));
    root->addWidget(hint);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = HrKit::makeBtn(QStringLiteral("Cancel"), QStringLiteral("#64748b"), true, 90);
    QPushButton* generate = HrKit::makeBtn(QStringLiteral("Generate Selected"), QStringLiteral("#7c3aed"), false, 150);
    generate->setObjectName(QStringLiteral("hrGenerateConfirm"));
    buttons->addWidget(cancel);
    buttons->addWidget(generate);
    root->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(generate, &QPushButton::clicked, &dialog, &QDialog::accept);

    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    // The model belongs to the table inside the dialog, which is still alive here although it has
    // closed, so the ticks can be read now.
    const QStringList ids = model->tickedIds();
    // An empty list stops here and does not reach the run, so "none" cannot be taken there for
    // something else.
    if (ids.isEmpty()) {
        Dialogs::information(this, QStringLiteral("Generate Salary"), QStringLiteral("No employee selected."));
        return;
    }
    generateMonthlyPayroll(monthKey, ids);
}

// Shows the salary history of one year, for employees with an assignment that the branch scope
// accepts. It is a plain view: the table is filled once before the dialog opens and has no
// actions.
void HRWidget::showSalaryHistoryDialog()
{
    if (!requireModuleAction(this, QStringLiteral("salary"), QStringLiteral("view")))
        return;
    // The pickers' year: the history of a shop's every year at once would grow with it.
    const int year = payrollYearCombo ? payrollYearCombo->currentData().toInt() : QDate::currentDate().year();
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("hrSalaryHistoryDialog"));
    dialog.setWindowTitle(QStringLiteral("Salary History"));
    dialog.resize(900, 520);
    auto* root = new QVBoxLayout(&dialog);
    auto* caption = new QLabel(LanguageManager::currentText(QStringLiteral("Year %1")).arg(year), &dialog);
    caption->setStyleSheet(QStringLiteral("QLabel { color:#475569; font-weight:600; }"));
    root->addWidget(caption);
    auto* table = new QTableWidget(&dialog);
    table->setObjectName(QStringLiteral("hrSalaryHistoryTable"));
    table->setColumnCount(9);
    table->setHorizontalHeaderLabels({QStringLiteral("Month"), QStringLiteral("Employee"), QStringLiteral("Basic"),
                                      QStringLiteral("Gross"), QStringLiteral("Allowance"), QStringLiteral("Deduction"),
                                      QStringLiteral("Advance"), QStringLiteral("Net"), QStringLiteral("Payment")});
    HrKit::styleTable(table);
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    root->addWidget(table, 1);
    QSqlQuery q(DatabaseManager::instance().database());
    // The rows are read once from first to last, so the driver need not keep the ones already
    // passed.
    q.setForwardOnly(true);
    // The scope condition is SQL text and is put in place of %1, while the two month limits are
    // bound as values. The order of the selected columns is the order of the table's first eight
    // columns, so the two have to change together.
    q.prepare(QStringLiteral("SELECT month,employee_id,basic_salary,gross_salary,allowance,deduction,advance,net_salary,"
                             "payment_status,payment_method,payment_account FROM hr_salary_history WHERE month>=? AND "
                             "month<=? AND %1 ORDER BY month DESC,id DESC")
                  .arg(HrScope::hrAssignmentExists(QStringLiteral("hr_salary_history.employee_id"), false)));
    // Months are compared as text, which works because yyyy-MM sorts like the dates: "2025-07"
    // lies between "2025-01" and "2025-12", and "2024-12" falls before them. Bound in the order of
    // the question marks, the lower limit first.
    q.addBindValue(QStringLiteral("%1-01").arg(year));
    q.addBindValue(QStringLiteral("%1-12").arg(year));
    // If the query fails, the dialog opens with an empty table.
    if (q.exec()) {
        while (q.next()) {
            const int row = table->rowCount();
            table->insertRow(row);
            table->setItem(row, 0, payListItem(q.value(0).toString()));
            table->setItem(row, 1, payListItem(q.value(1).toString()));
            // Columns 2 to 7 are the six amounts, from basic to net, and stand at the same numbers
            // in the query and the table.
            for (int col = 2; col <= 7; ++col)
                table->setItem(row, col, payListItem(HrKit::safeMoney(q.value(col).toDouble())));
            // Status, method and account share the last column, as in "Paid / Cash / Main". An
            // empty part leaves its slashes in place, so the positions stay readable.
            table->setItem(row, 8, payListItem(QStringLiteral("%1 / %2 / %3")
                                                   .arg(q.value(8).toString(), q.value(9).toString(), q.value(10).toString())));
        }
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* close = HrKit::makeBtn(QStringLiteral("Close"), QStringLiteral("#2563eb"), false, 90);
    buttons->addWidget(close);
    root->addLayout(buttons);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    Dialogs::exec(&dialog);
}

// Saves the slips of the pickers' month as a table. The search, employee and status filters are
// not applied, which is what the report's subtitle says.
void HRWidget::savePayrollReportPdf()
{
    // The month's every slip, read when asked: the list holds only the page shown.
    const QList<QVariantMap> all = hrCanSeeSalaries() ? HrPayroll::slips(payrollPickerMonth()) : QList<QVariantMap>();
    // Without the right to see salaries the list is empty as well, so that case ends with the same
    // message and no file is asked for.
    if (all.isEmpty()) {
        Dialogs::information(this, QStringLiteral("Save PDF"), QStringLiteral("There are no payroll records to save."));
        return;
    }
    // The table is put together in memory first and written once a path is known.
    HrKit::PdfTable pdf;
    pdf.title = QStringLiteral("Payroll Report");
    pdf.subtitle = QStringLiteral("All payroll records of %1").arg(payrollPickerMonth());
    pdf.headers = {QStringLiteral("Employee"),       QStringLiteral("Month"),          QStringLiteral("Basic Salary"),
                   QStringLiteral("Allowance"),      QStringLiteral("Deduction"),      QStringLiteral("Advance"),
                   QStringLiteral("Net Salary"),     QStringLiteral("Payment Status"), QStringLiteral("Payment Method"),
                   QStringLiteral("Payment Account"), QStringLiteral("Payment Date")};
    // The eleven cells of a row follow the order of the eleven headers. The payment date is the
    // first ten characters of paid_at: "2025-03-31 10:15:00" gives "2025-03-31", and an unpaid
    // slip with no time gives an empty cell.
    for (const QVariantMap& r : all)
        pdf.rows.append({QStringLiteral("%1 (%2)").arg(payListText(r, "employee_name"), payListText(r, "employee_id")),
                         payListText(r, "month"), payListMoney(r, "basic_salary"), payListMoney(r, "allowance"),
                         payListMoney(r, "deduction"), payListMoney(r, "advance"), payListMoney(r, "net_salary"),
                         payListText(r, "payment_status"), payListText(r, "payment_method"),
                         payListText(r, "payment_account"), payListText(r, "paid_at").left(10)});
    const QString path = HrKit::askPdfPath(this, QStringLiteral("Save Payroll Report as PDF"), QStringLiteral("payroll_report.pdf"));
    // An empty path means that no file was chosen: nothing is written and no message is shown.
    if (path.isEmpty())
        return;
    QString error;
    // Landscape gives the eleven columns more width than an upright A4 page would.
    if (!HrKit::saveTablePdf(pdf, path, QPageSize::A4, QPageLayout::Landscape, &error)) {
        Dialogs::warning(this, QStringLiteral("Save PDF"), QStringLiteral("Unable to save the payroll report PDF."));
        return;
    }
    Dialogs::information(this, QStringLiteral("Save PDF"), QStringLiteral("PDF saved:\n%1").arg(path));
}
