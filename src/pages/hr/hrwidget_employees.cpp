// The Employees page: the figure tiles, the register of the branch's assignments a page at
// a time, its row menu, the profile and the deactivation of an assignment.

#include "pages/hr/hrwidget.h"

#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/hr/hrpayroll.h"
#include "pages/hr/hrgate.h"
#include "pages/hr/hrkit.h"
#include "pages/shared/paintedbutton.h"
#include "pages/shared/paintedcells.h"
#include "ui/columnfit.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QDate>
#include <QDebug>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// These positions must match the header labels set in buildEmployeesPage. Columns 0 to 5 are plain
// numbers there and in renderEmployeeTable, so inserting a column means changing the labels, the
// fit lists, the item calls and these constants together.
constexpr int kHrSalaryColumn = 6;
constexpr int kHrStatusColumn = 7;
constexpr int kHrActionColumn = 8;

// The word the status pill shows ("Active" or "Inactive"); the cell's own text stays the
// stored status, for reading and printing the table.
constexpr int kHrPillWordRole = Qt::UserRole + 62;

// The status cell painted as its pill, without a widget a row.
class HrStatusPillDelegate : public PaintedCells::PillDelegate
{
public:
    // A view does not take ownership of its delegate, so the parent passed here is what frees it.
    explicit HrStatusPillDelegate(QObject* parent)
        : PaintedCells::PillDelegate(PaintedCells::PillShape::Word, parent)
    {
    }

    // Paints in two layers: the style draws the ordinary cell without its text, then the pill goes
    // on top from the item's roles. Selection and hover backgrounds therefore still look like
    // those of the neighbouring cells.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The option arrives const, and initStyleOption has to write the index's text, font and
        // state into it, hence the copy.
        QStyleOptionViewItem base(option);
        initStyleOption(&base, index);
        // The item's text is the stored status. Left in place, it would be drawn by the style and
        // show around and under the pill.
        base.text.clear();
        const QWidget* widget = option.widget;
        // The option may carry no widget, and then the application's style has to do the drawing.
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &base, painter, widget);
        // An item without the pill roles yields an empty string here, which makes an invalid
        // colour. The test below then leaves the cell blank instead of painting a pill without a
        // word or colour.
        const QColor background(index.data(PaintedCells::PillBackgroundRole).toString());
        if (index.data(kHrPillWordRole).toString().isEmpty() || !background.isValid())
            return;
        // In the window's language, as the badge's label was.
        const QString word = LanguageManager::currentText(index.data(kHrPillWordRole).toString());
        // The same font is measured and later given to the painter; if the two differed, the pill
        // would no longer fit its word.
        QFont font = option.font;
        font.setPixelSize(11);
        font.setBold(true);
        const QFontMetrics fm(font);
        // The 20 extra pixels leave 10 on each side of the centred word. A word 34 wide in a font
        // 14 high gives a pill of 54 by 20, and in a row 40 high it starts (40 - 20) / 2 = 10
        // below the row's top.
        const int width = fm.horizontalAdvance(word) + 20;
        const int height = fm.height() + 6;
        // The width is capped at the cell's width less 8, which is 82 in the 90 pixel status
        // column, so a long translation cannot paint into the next column.
        const QRect r(option.rect.x() + 6, option.rect.y() + (option.rect.height() - height) / 2,
                      std::min(width, option.rect.width() - 8), height);
        // The view uses one painter for many cells. Without save and restore, the antialiasing,
        // font and pen set here would carry over to the cells painted next.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(r), 9, 9);
        painter->fillPath(path, background);
        painter->setFont(font);
        painter->setPen(QColor(index.data(PaintedCells::PillForegroundRole).toString()));
        // Eliding only takes effect when the cap above applied; otherwise the pill is 20 pixels
        // wider than its word.
        painter->drawText(r, Qt::AlignCenter, fm.elidedText(word, Qt::ElideRight, r.width()));
        painter->restore();
    }
};

// A missing key or a null value comes back as an empty string, so callers test for emptiness and
// need no separate check that the key exists.
QString hrRecordText(const QVariantMap& record, const char* key)
{
    return record.value(QLatin1String(key)).toString();
}

// A caption and its value in the profile's grid; stored values stay plain text.
void hrProfileRow(QGridLayout* grid, int row, const QString& caption, const QString& value)
{
    // Both labels are made without a parent. They get one when the grid is added to the dialog's
    // layout, and from then on the dialog frees them.
    auto* cap = new QLabel(caption + QLatin1Char(':'));
    cap->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; font-weight:bold; background:transparent;"));
    auto* val = new QLabel(value);
    val->setObjectName(QStringLiteral("hrProfileValue"));
    // By default a label guesses whether its text is rich, so a stored value containing tags would
    // be rendered as markup rather than shown as typed.
    val->setTextFormat(Qt::PlainText);
    val->setTextInteractionFlags(Qt::TextSelectableByMouse);
    val->setStyleSheet(QStringLiteral("color:#0f172a; font-size:13px; background:transparent;"));
    grid->addWidget(cap, row, 0);
    grid->addWidget(val, row, 1);
}

} // namespace

// Builds the widgets once and reads nothing from the register. loadEmployees fills the table later
// and refreshSummaryCards the tiles, so until both have run the page shows zeros and an empty
// table.
QWidget* HRWidget::buildEmployeesPage()
{
    QWidget* page = takeSectionPage();
    auto* root = new QVBoxLayout(page);
    root->setContentsMargins(HrKit::pageMargins());
    root->setSpacing(14);
    // makeSection hands back the card's inner layout through this pointer; everything on the page
    // below is added to it.
    QVBoxLayout* c = nullptr;
    QFrame* card = HrKit::makeSection(&c, QStringLiteral("👥"), QStringLiteral("Employees"),
                                      QStringLiteral("Workforce overview and employee directory"),
                                      QStringLiteral("#2563eb"));

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    // The zeros are starting values. refreshSummaryCards later replaces the whole text of a tile,
    // so captions and colours have to be kept the same in both places.
    employeesSummaryLabel = new QLabel(HrKit::kvBig(QStringLiteral("Total Employees"), QStringLiteral("0"),
                                                    QStringLiteral("#0f172a")));
    employeesSummaryLabel->setObjectName(QStringLiteral("employeesSummaryLabel"));
    employeesActiveLabel =
        new QLabel(HrKit::kvBig(QStringLiteral("Active"), QStringLiteral("0"), QStringLiteral("#16a34a")));
    employeesActiveLabel->setObjectName(QStringLiteral("employeesActiveLabel"));
    employeesPayrollLabel = new QLabel(HrKit::kvBig(QStringLiteral("Monthly Payroll"), UiStyle::moneyOrZero(0, -1),
                                                    QStringLiteral("#2563eb")));
    employeesPayrollLabel->setObjectName(QStringLiteral("employeesPayrollLabel"));
    // Equal stretch factors give the three tiles the same share of the width.
    for (QLabel* tile : {employeesSummaryLabel, employeesActiveLabel, employeesPayrollLabel})
        tiles->addWidget(HrKit::infoTile(tile), 1);
    c->addLayout(tiles);

    auto* toolbar = new QHBoxLayout;
    auto* count = new QLabel(QStringLiteral("0 employees"), card);
    count->setObjectName(QStringLiteral("hrEmployeeCount"));
    count->setStyleSheet(QStringLiteral("color:#64748b; font-size:12.5px; background:transparent;"));
    toolbar->addWidget(count);
    toolbar->addStretch(1);
    QPushButton* newEmployeeBtn = HrKit::makeBtn(QStringLiteral("+  New Employee"), QStringLiteral("#16a34a"), false, 150);
    newEmployeeBtn->setObjectName(QStringLiteral("newEmployeeBtn"));
    toolbar->addWidget(newEmployeeBtn);
    c->addLayout(toolbar);
    // An empty id asks the dialog for a new employee; the row menu's edit entry calls the same
    // method with the id of the row.
    connect(newEmployeeBtn, &QPushButton::clicked, this, [this] { showEmployeeDialog(QString()); });

    employeeTable = new QTableWidget(card);
    employeeTable->setObjectName(QStringLiteral("employeeTable"));
    employeeTable->setColumnCount(9);
    employeeTable->setHorizontalHeaderLabels({QStringLiteral("Employee ID"), QStringLiteral("Name"),
                                              QStringLiteral("Phone"), QStringLiteral("Department"),
                                              QStringLiteral("Designation"), QStringLiteral("Joining Date"),
                                              QStringLiteral("Salary"), QStringLiteral("Status"),
                                              QStringLiteral("Action")});
    HrKit::styleTable(employeeTable);
    employeeTable->setSelectionMode(QAbstractItemView::SingleSelection);
    employeeTable->setMinimumHeight(340);
    // Ids, phones, dates and salaries read whole; the name, department and designation share
    // the rest, shortened in the middle. Where even that leaves too little, the phone, then
    // the designation, then the department step aside, so the list never scrolls sideways
    // and the row's button stays in view.
    employeeTable->horizontalHeader()->setMinimumSectionSize(48);
    // The status width bounds the pill's size in the delegate, and the action width has to hold
    // the 36 pixel button set up below.
    employeeTable->setColumnWidth(kHrStatusColumn, 90);
    employeeTable->setColumnWidth(kHrActionColumn, 56);
    ColumnFit::Columns fit;
    // The indexes are id, phone, joining date and salary. Columns 1, 3 and 4 appear neither here
    // nor as fixed, and are the ones that share what is left.
    fit.whole = {0, 2, 5, kHrSalaryColumn};
    fit.fixed = {kHrStatusColumn};
    fit.action = kHrActionColumn;
    // The order carries meaning: 2, 4, 3 is phone, designation, department, the sequence in which
    // they give way. Sorting the list would hide the department before the designation.
    fit.optional = {2, 4, 3};
    ColumnFit::fit(employeeTable, fit);
    // The status pill and the row's "⋯" button are painted by the table, not made as widgets
    // a row; the row's menu is made when it is opened, from the row as it is then.
    employeeTable->setItemDelegateForColumn(kHrStatusColumn,
                                            new HrStatusPillDelegate(employeeTable));
    PaintedButton::Look more;
    more.text = QStringLiteral("⋯");
    more.background = QColor(QStringLiteral("#ffffff"));
    more.hover = QColor(QStringLiteral("#eff6ff"));
    more.border = QColor(QStringLiteral("#cbd5e1"));
    more.foreground = QColor(QStringLiteral("#0f172a"));
    more.width = 36;
    more.height = 28;
    // The callback receives a table row and uses it as an index into m_employees. In the message
    // row of an empty table there is no record for it, so employeeRowMenu returns null and no menu
    // opens.
    PaintedButton::install(employeeTable, kHrActionColumn, more, [this](int row) {
        QMenu* menu = employeeRowMenu(row);
        if (!menu)
            return;
        // popup returns at once, so the menu must live on the heap. Deleting it on close keeps
        // each opening from leaving another menu behind as a child of the table.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // visualRect answers in viewport coordinates, so the mapping to the screen goes through
        // the viewport and not the table, whose origin also includes the headers. The menu hangs
        // from the cell's lower left corner.
        const QRect cell = employeeTable->visualRect(employeeTable->model()->index(row, kHrActionColumn));
        menu->popup(employeeTable->viewport()->mapToGlobal(cell.bottomLeft()));
    });
    // The row menu also opens on the row itself, and a double click shows the profile: on a
    // narrow window the menu's column may be scrolled out of sight.
    employeeTable->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(employeeTable, &QTableWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // rowAt gives -1 below the last row. The message row of an empty table has index 0 while
        // m_employees has size 0, so the second half of the test stops that case. Past this test
        // employeeRowMenu has a record and returns a menu.
        const int row = employeeTable->rowAt(pos.y());
        if (row < 0 || row >= m_employees.size())
            return;
        QMenu* menu = employeeRowMenu(row);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(employeeTable->viewport()->mapToGlobal(pos));
    });
    // The branch travels with the id because a row stands for an assignment, and with all branches
    // shown the id alone need not tell which assignment was clicked.
    connect(employeeTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 0 && row < m_employees.size())
            showEmployeeProfileDialog(m_employees.at(row).value(QStringLiteral("employee_id")).toString(),
                                      m_employees.at(row).value(QStringLiteral("branch_id")).toInt());
    });
    c->addWidget(employeeTable);

    // The toolbar's count label is shared with the pager. Its callback is loadEmployees because
    // m_employees holds one page only, so another page has to be read again.
    m_employeePager.bar = ListPageKit::buildPageBar(card, QStringLiteral("hrEmployeePager"));
    m_employeePager.countLabel = count;
    m_employeePager.noun = QStringLiteral("employees");
    m_employeePager.wire(this, [this] { loadEmployees(); });
    c->addWidget(m_employeePager.bar.frame);

    // The card keeps its natural height and the stretch below it takes the spare space, so the
    // card stays at the top of a tall window.
    root->addWidget(card, 0);
    root->addStretch(1);
    return page;
}

// Reads the summary and one page of rows, then redraws the table. It does not touch the tiles:
// refreshSummaryCards shows the summary stored here, so it has to run afterwards to be up to date.
void HRWidget::loadEmployees()
{
    // Cleared first because the page read below is skipped when the total is zero; old rows would
    // otherwise stay and be drawn again.
    m_employees.clear();
    // Runs before both reads so that the totals and the rows see the register as this call leaves
    // it.
    HrEmployees::adoptLegacyEmployees();
    m_employeeSummary = HrEmployees::registerSummary();
    // The pager gets the new total before its offset is asked for below, so the offset belongs to
    // the register as just counted and not to the previous load.
    m_employeePager.show(m_employeeSummary.total);
    if (m_employeeSummary.total > 0)
        m_employees = HrEmployees::registerPage(m_employeePager.pageSize, m_employeePager.offset());
    qInfo().nospace() << "HRWidget::loadEmployees branchId=" << DatabaseManager::instance().currentBranchId()
                      << " allBranches=" << BranchContext::instance().isAllBranches() << " rows=" << m_employees.size()
                      << " of " << m_employeeSummary.total;
    renderEmployeeTable();
}

// Rebuilds the table from m_employees. Table row n must stay record n of that list, since the row
// menu and the double click look records up by row number; sorting the table on its own would open
// the wrong employee.
void HRWidget::renderEmployeeTable()
{
    if (!employeeTable)
        return;
    // Spans belong to the view and not to the items, so one left from an earlier fill is dropped
    // before it can cover cells of the new rows.
    employeeTable->clearSpans();
    employeeTable->setRowCount(0);
    // Decided on each redraw, so a change in the right to see salaries shows with the next load.
    employeeTable->setColumnHidden(kHrSalaryColumn, !hrCanSeeSalaries());
    if (m_employees.isEmpty()) {
        ListPageKit::showEmptyRow(employeeTable, BranchContext::instance().isAllBranches()
                                                     ? QStringLiteral("No employees yet.")
                                                     : QStringLiteral("No employees in this branch yet."));
        return;
    }
    // The rows have to exist first, because setItem places nothing in a row beyond the count.
    employeeTable->setRowCount(int(m_employees.size()));
    for (int row = 0; row < m_employees.size(); ++row) {
        const QVariantMap& record = m_employees.at(row);
        const QString employeeId = hrRecordText(record, "employee_id");
        employeeTable->setItem(row, 0, ListPageKit::cell(employeeId));
        employeeTable->setItem(row, 1, ListPageKit::cell(hrRecordText(record, "name")));
        employeeTable->setItem(row, 2, ListPageKit::cell(hrRecordText(record, "mobile")));
        employeeTable->setItem(row, 3, ListPageKit::cell(hrRecordText(record, "department")));
        employeeTable->setItem(row, 4, ListPageKit::cell(hrRecordText(record, "designation")));
        employeeTable->setItem(row, 5, ListPageKit::cell(hrRecordText(record, "joining_date")));
        employeeTable->setItem(row, kHrSalaryColumn, ListPageKit::cell(record.value(QStringLiteral("salary")).toString()));
        const QString status = hrRecordText(record, "status");
        // The pill reads the stored text exactly: only "Active" is green.
        const bool active = status == QLatin1String("Active");
        // A stored "active" in lower case, or an empty status, gets the word "Inactive" in red,
        // while the item's own text remains exactly what was stored.
        QTableWidgetItem* pill = ListPageKit::cell(status);
        // The word is kept untranslated; the delegate translates it while painting, so a change of
        // language needs a repaint and no new data.
        pill->setData(kHrPillWordRole, active ? QStringLiteral("Active") : QStringLiteral("Inactive"));
        pill->setData(PaintedCells::PillBackgroundRole, active ? QStringLiteral("#dcfce7") : QStringLiteral("#fee2e2"));
        pill->setData(PaintedCells::PillForegroundRole, active ? QStringLiteral("#166534") : QStringLiteral("#991b1b"));
        employeeTable->setItem(row, kHrStatusColumn, pill);
        // The item has no text, since the button is painted over it. It exists to carry the
        // tooltip, and its flags leave out the editable one that a new item has by default.
        auto* more = new QTableWidgetItem;
        more->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        more->setToolTip(QStringLiteral("Actions"));
        employeeTable->setItem(row, kHrActionColumn, more);
    }
}

// Turns a row number into its record. A null result means that the row has no employee behind it,
// and the painted button's callback relies on that.
QMenu* HRWidget::employeeRowMenu(int row)
{
    if (!employeeTable || row < 0 || row >= m_employees.size())
        return nullptr;
    return employeeRowMenu(employeeTable, m_employees.at(row));
}

// Builds the menu from a record alone, without looking at the table's rows. The parent owns the
// menu; the callers above add deletion on close.
QMenu* HRWidget::employeeRowMenu(QWidget* parent, const QVariantMap& record)
{
    const QString employeeId = hrRecordText(record, "employee_id");
    const QString name = hrRecordText(record, "name");
    const int branchId = record.value(QStringLiteral("branch_id")).toInt();
    auto* menu = new QMenu(parent);
    // This entry has no gate below. The profile itself leaves out the salary for users who may not
    // see it.
    QAction* profile = menu->addAction(QStringLiteral("👁  View profile"));
    QAction* edit = menu->addAction(QStringLiteral("✎  Edit employee"));
    QAction* salary = menu->addAction(QStringLiteral("💰  Employee Salary"));
    QAction* ledger = menu->addAction(QStringLiteral("📒  Salary Ledger"));
    menu->addSeparator();
    QAction* remove = menu->addAction(QStringLiteral("🗑  Delete"));
    remove->setData(QStringLiteral("danger"));
    // The gate is given the entry's words without the icon, so rewording an entry means rewording
    // its gate too. The two salary entries are gated by the "salary" module's view right, not by
    // "hr".
    gateMenuText(menu, QStringLiteral("Edit employee"), QStringLiteral("hr"), QStringLiteral("edit"));
    gateMenuText(menu, QStringLiteral("Delete"), QStringLiteral("hr"), QStringLiteral("delete"));
    gateMenuText(menu, QStringLiteral("Employee Salary"), QStringLiteral("salary"), QStringLiteral("view"));
    gateMenuText(menu, QStringLiteral("Salary Ledger"), QStringLiteral("salary"), QStringLiteral("view"));
    // The handlers hold copies of the id, branch and name. The register may be reloaded while the
    // menu is open, and a reference into m_employees would then point to a record that is gone.
    connect(profile, &QAction::triggered, this,
            [this, employeeId, branchId] { showEmployeeProfileDialog(employeeId, branchId); });
    connect(edit, &QAction::triggered, this, [this, employeeId] { showEmployeeDialog(employeeId); });
    connect(salary, &QAction::triggered, this, [this, employeeId] { showEmployeeSalaryDialog(employeeId); });
    connect(ledger, &QAction::triggered, this, [this, employeeId] { showSalaryLedgerDialog(employeeId); });
    // Although the entry reads "Delete", it leads to a deactivation that keeps the employee and
    // the related records.
    connect(remove, &QAction::triggered, this, [this, employeeId, name] { deactivateEmployee(employeeId, name); });
    return menu;
}

// Updates tiles of both the Employees page and the salary page. Each label is tested first, so the
// method also works while one page's labels are absent. The employee figures come from memory, the
// salary figures are fetched anew.
void HRWidget::refreshSummaryCards()
{
    // The register is read a page at a time: its tiles count every assignment listed, from
    // the one grouped read of loadEmployees.
    if (employeesSummaryLabel)
        employeesSummaryLabel->setText(HrKit::kvBig(QStringLiteral("Total Employees"),
                                                    QString::number(m_employeeSummary.total),
                                                    QStringLiteral("#0f172a")));
    if (employeesActiveLabel)
        employeesActiveLabel->setText(HrKit::kvBig(QStringLiteral("Active"), QString::number(m_employeeSummary.active),
                                                   QStringLiteral("#16a34a")));
    // Without the right to see salaries the tile shows a dash and not a zero, which would read as
    // a payroll of nothing.
    if (employeesPayrollLabel)
        employeesPayrollLabel->setText(HrKit::kvBig(QStringLiteral("Monthly Payroll"),
                                                    hrCanSeeSalaries()
                                                        ? UiStyle::moneyOrZero(m_employeeSummary.activeSalary, 2)
                                                        : QStringLiteral("—"),
                                                    QStringLiteral("#2563eb")));

    // The salary tiles count this month's slips by the computer's clock, whatever month the
    // Monthly Salary pickers show; "Due" and "Ready to pay" are what is still unpaid.
    if (!payrollSummaryLabel)
        return;
    // Without the right, the month is not read at all. Default figures take its place and never
    // reach the screen, because the money helper below returns a dash for every amount.
    const bool visible = hrCanSeeSalaries();
    const HrPayroll::MonthFigures month =
        visible ? HrPayroll::monthFigures(QDate::currentDate().toString(QStringLiteral("yyyy-MM"))) : HrPayroll::MonthFigures();
    const auto money = [visible](double v) { return visible ? UiStyle::moneyOrZero(v, 2) : QStringLiteral("—"); };
    payrollSummaryLabel->setText(HrKit::kvBig(QStringLiteral("Total Payroll"), money(month.total), QStringLiteral("#2563eb")));
    if (payrollDueLabel)
        payrollDueLabel->setText(HrKit::kvBig(QStringLiteral("Due"), money(month.unpaid), QStringLiteral("#1d4ed8")));
    if (payrollPaidLabel)
        payrollPaidLabel->setText(HrKit::kvBig(QStringLiteral("Paid"), money(month.paid), QStringLiteral("#16a34a")));
    if (payrollPendingLabel)
        payrollPendingLabel->setText(
            HrKit::kvBig(QStringLiteral("Ready to pay"), money(month.unpaid), QStringLiteral("#2563eb")));
}

// Reads the assignment again by id and branch instead of using the table's record, so it shows the
// current data, and an assignment that has since gone ends in the warning.
void HRWidget::showEmployeeProfileDialog(const QString& employeeId, int branchId)
{
    const QVariantMap employee = HrEmployees::assignment(employeeId, branchId);
    if (employee.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Employee"), QStringLiteral("Employee profile not found."));
        return;
    }
    const QString name = hrRecordText(employee, "name");
    const QString status = hrRecordText(employee, "status");

    // The dialog lives on the stack and is run modally at the end of the method; its child widgets
    // go with it on return.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("hrEmployeeProfile"));
    dialog.setWindowTitle(QStringLiteral("Employee Profile"));
    dialog.setMinimumWidth(520);
    // The selector names the dialog, so the background is not inherited by the widgets inside it.
    dialog.setStyleSheet(QStringLiteral("QDialog#hrEmployeeProfile { background:#f8fafc; }"));
    auto* lay = new QVBoxLayout(&dialog);
    lay->setContentsMargins(18, 16, 18, 18);
    lay->setSpacing(14);

    auto* head = new QFrame(&dialog);
    head->setObjectName(QStringLiteral("hrProfileHead"));
    head->setStyleSheet(
        QStringLiteral("QFrame#hrProfileHead { background:#eff6ff; border:1px solid #bfdbfe; border-radius:12px; }"));
    auto* headLay = new QHBoxLayout(head);
    headLay->setContentsMargins(16, 14, 16, 14);
    headLay->setSpacing(16);
    // The first letter in upper case stands in for a picture: a name starting with "k" shows "K",
    // and an empty name leaves the circle blank.
    auto* avatar = new QLabel(name.left(1).toUpper(), head);
    avatar->setObjectName(QStringLiteral("hrProfileAvatar"));
    avatar->setTextFormat(Qt::PlainText);
    // The radius of 32 in the style is half of this size, which makes the square a circle; change
    // the two together.
    avatar->setFixedSize(64, 64);
    avatar->setAlignment(Qt::AlignCenter);
    avatar->setStyleSheet(QStringLiteral("background:#2563eb; color:#ffffff; border-radius:32px; font-size:26px; "
                                         "font-weight:bold;"));
    headLay->addWidget(avatar);
    auto* who = new QVBoxLayout;
    who->setSpacing(4);
    auto* nameLabel = new QLabel(name, head);
    nameLabel->setObjectName(QStringLiteral("hrProfileName"));
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setStyleSheet(QStringLiteral("font-size:20px; font-weight:bold; color:#0f172a; background:transparent;"));
    auto* idLabel = new QLabel(QStringLiteral("Employee ID: %1").arg(hrRecordText(employee, "employee_id")), head);
    idLabel->setTextFormat(Qt::PlainText);
    idLabel->setStyleSheet(QStringLiteral("color:#475569; background:transparent;"));
    auto* pill = new QLabel(status, head);
    pill->setObjectName(QStringLiteral("hrProfileStatus"));
    pill->setTextFormat(Qt::PlainText);
    pill->setStyleSheet(QStringLiteral("background:#dcfce7; color:#166534; border-radius:9px; padding:3px 10px; "
                                       "font-size:11px; font-weight:bold;"));
    who->addWidget(nameLabel);
    who->addWidget(idLabel);
    // Left alignment keeps the pill as wide as its text; without it the layout would stretch it
    // across the column.
    who->addWidget(pill, 0, Qt::AlignLeft);
    headLay->addLayout(who, 1);
    lay->addWidget(head);

    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    const QString department = hrRecordText(employee, "department");
    const QString designation = hrRecordText(employee, "designation");
    // A running counter is used because the salary row is optional: the status lands in grid row 5
    // with it and in row 4 without it.
    int row = 0;
    hrProfileRow(grid, row++, QStringLiteral("Phone"), hrRecordText(employee, "phone"));
    // "General" here and "Team Member" below are display words for empty fields; nothing is
    // written back.
    hrProfileRow(grid, row++, QStringLiteral("Department"), department.isEmpty() ? QStringLiteral("General") : department);
    hrProfileRow(grid, row++, QStringLiteral("Designation"),
                 designation.isEmpty() ? QStringLiteral("Team Member") : designation);
    hrProfileRow(grid, row++, QStringLiteral("Joining Date"), hrRecordText(employee, "joining_date"));
    if (hrCanSeeSalaries())
        hrProfileRow(grid, row++, QStringLiteral("Salary"),
                     UiStyle::moneyOrZero(employee.value(QStringLiteral("salary")).toDouble(), 2));
    hrProfileRow(grid, row++, QStringLiteral("Status"), status);
    lay->addLayout(grid);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* close = HrKit::makeBtn(QStringLiteral("Close"), QStringLiteral("#2563eb"), false, 100);
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    buttons->addWidget(close);
    lay->addLayout(buttons);
    Dialogs::exec(&dialog);
}

// Runs in a fixed order: right, confirmation, write, refresh, message. Leaving at either of the
// first two steps changes nothing.
void HRWidget::deactivateEmployee(const QString& employeeId, const QString& name)
{
    // The right is asked for here as well as in the menu, so the method does not depend on how it
    // was called.
    if (!hrRequireModuleAction(this, QStringLiteral("delete")))
        return;
    // "No" is the default button, so pressing Enter by habit changes nothing. Filling both places
    // in one arg call matters too: with two chained calls, a name containing "%2" would itself be
    // filled with the id.
    if (Dialogs::question(this, QStringLiteral("Deactivate Assignment"),
                          QStringLiteral("Deactivate '%1' (%2) in this branch? The global employee and all related "
                                         "records will be retained.")
                              .arg(name, employeeId),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    const HrEmployees::Outcome outcome = HrEmployees::deactivate(employeeId);
    // A refusal carries its own title and text, and the page stays as it was because nothing needs
    // reloading.
    if (!outcome.ok) {
        Dialogs::warning(this, outcome.title, outcome.text);
        return;
    }
    // Refreshed before the message, which blocks until it is closed, so the register behind it
    // already shows the new state.
    refreshData();
    Dialogs::information(this, outcome.title, outcome.text);
}
