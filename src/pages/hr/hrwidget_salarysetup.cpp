// The Salary Setup page: the business's salary components and the branch's salary
// advances, with their add dialogs and row deletes.

#include "pages/hr/hrwidget.h"

#include "data/databasemanager.h"
#include "data/hr/hrsalarysetup.h"
#include "pages/hr/hrgate.h"
#include "pages/hr/hrkit.h"
#include "ui/columnfit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Cells of both setup tables are made through this one function, so a change to how they look or
// behave belongs here.
QTableWidgetItem* setupText(const QString& text)
{
    return ListPageKit::cell(text);
}

// "Select Employee", then the branch's active, only-assigned employees by name.
void setupEmployeeChoices(QComboBox* combo)
{
    // The first entry carries an empty id, which is how the input of a dialog shows that no
    // employee was chosen. The others are labelled name, dash, id; addSalaryAdvance cuts the name
    // out of that label again, so the separator must stay the same in both places.
    combo->addItem(QStringLiteral("Select Employee"), QString());
    for (const auto& [id, who] : HrSalaryComponents::employeeChoices())
        combo->addItem(QStringLiteral("%1 — %2").arg(who, id), id);
}

// The Cancel and Save row of a setup dialog. Save runs the dialog's own checks and keeps it
// open with their warning, or accepts it.
void setupDialogButtons(QDialog* d, QFormLayout* form, const QString& saveText, const QString& colour, int width,
                        const std::function<HrWrite::Result()>& check)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = HrKit::makeBtn(QStringLiteral("Cancel"), QStringLiteral("#64748b"), true, 90);
    QPushButton* save = HrKit::makeBtn(saveText, colour, false, width);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    form->addRow(buttons);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    // The check is copied into the connection, yet the callers' checks refer to their local input
    // function and through it to the dialog's fields. Those locals must therefore live until the
    // dialog has ended, which holds as long as the callers run it with exec in the same scope.
    QObject::connect(save, &QPushButton::clicked, d, [d, check] {
        const HrWrite::Result checked = check();
        // Returning before accept leaves the dialog open with its entries untouched, so the user
        // can correct them and save again.
        if (!checked.ok) {
            Dialogs::warning(d, checked.title, checked.text);
            return;
        }
        d->accept();
    });
    HrKit::compactFields(d);
}

// The row's menu offers its Delete too: on a narrow window the Action column may be
// scrolled out of sight.
void setupRowMenu(QTableWidget* table, const std::function<void(int)>& remove)
{
    // Custom policy makes the table send the signal below in place of handling the menu itself.
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(table, &QTableWidget::customContextMenuRequested, table, [table, remove](const QPoint& pos) {
        // The row's id is read from the first cell, where both refresh methods store it. Below the
        // last row rowAt gives -1 and there is no item, so the id stays invalid and no menu opens;
        // the same holds for a row whose first cell carries no id.
        const QTableWidgetItem* first = table->item(table->rowAt(pos.y()), 0);
        const QVariant id = first ? first->data(Qt::UserRole) : QVariant();
        if (!id.isValid())
            return;
        // The menu is shown with popup, which returns at once, so it cannot be a local object; it
        // deletes itself when closed.
        auto* menu = new QMenu(table);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* del = menu->addAction(QStringLiteral("🗑  Delete"));
        // The id is kept, not the row number, since the table may be refilled while the menu is
        // open and the row could then hold another record.
        const int rowId = id.toInt();
        QObject::connect(del, &QAction::triggered, table, [remove, rowId] { remove(rowId); });
        // The signal gives the position in the viewport's coordinates. Mapping it through the
        // table itself would shift the menu by the height of the header.
        menu->popup(table->viewport()->mapToGlobal(pos));
    });
}

// Stands in both tables in place of the "none yet" text, so a role that may not see salaries is
// not told that there are no entries.
QString setupNoSalaryText()
{
    return QStringLiteral("Salary figures are shown to roles that may view salaries.");
}

} // namespace

// Builds the page with its two tables, each with its own pager and row menu, and fills it before
// returning. The closing reload has to come last, because it needs both tables, both pagers and
// the finished refresh function.
QWidget* HRWidget::buildSalarySetupPage()
{
    QVBoxLayout* c = nullptr;
    QFrame* card = nullptr;
    // The call hands back the content layout and the card through its pointer arguments, so
    // nothing can be added to the page before it.
    QWidget* page = HrKit::sectionPage(takeSectionPage(), &c, QStringLiteral("⚙️"), QStringLiteral("Salary Setup"),
                                       QStringLiteral("Allowances, deductions, Absent Deduction (per day Fixed/%) & "
                                                      "installment advances"),
                                       QStringLiteral("#7c3aed"), &card);
    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(10);
    QPushButton* addBtn = HrKit::makeBtn(QStringLiteral("+ Salary Component"), QStringLiteral("#7c3aed"), false, 165);
    QPushButton* advanceBtn = HrKit::makeBtn(QStringLiteral("+ Salary Advance"), QStringLiteral("#ea580c"), false, 160);
    QPushButton* refreshBtn = HrKit::makeBtn(QStringLiteral("Refresh"), QStringLiteral("#64748b"), true, 90);
    toolbar->addWidget(addBtn);
    toolbar->addWidget(advanceBtn);
    toolbar->addWidget(refreshBtn);
    toolbar->addStretch(1);
    c->addLayout(toolbar);

    // The columns are addressed by number here and in refreshSalaryComponents; a column added or
    // moved must be changed in both.
    salaryComponentTable = new QTableWidget(card);
    salaryComponentTable->setObjectName(QStringLiteral("salaryComponentTable"));
    salaryComponentTable->setColumnCount(8);
    salaryComponentTable->setHorizontalHeaderLabels(
        {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Calculation"), QStringLiteral("Value"),
         QStringLiteral("Scope"), QStringLiteral("Target"), QStringLiteral("Active"), QStringLiteral("Action")});
    HrKit::styleTable(salaryComponentTable);
    salaryComponentTable->setMinimumHeight(240);
    // This sets the mode of all columns at once, so the special handling of the Action and Name
    // columns has to follow it; the other way round it would be undone.
    salaryComponentTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // A stretched last section would ignore the fixed width that the Action column gets below.
    salaryComponentTable->horizontalHeader()->setStretchLastSection(false);
    salaryComponentTable->horizontalHeader()->setSectionResizeMode(7, QHeaderView::Fixed);
    salaryComponentTable->setColumnWidth(7, 88);
    HrKit::fitColumnToRest(salaryComponentTable, 0, 110);
    // The menu leads to the same method as the row's button, so permission, question and reload
    // are the same by either way.
    setupRowMenu(salaryComponentTable, [this](int id) { deleteSalaryComponent(id); });
    c->addWidget(salaryComponentTable, 1);
    c->addLayout(HrKit::pagerFoot(card, &m_componentPager, QStringLiteral("hrComponentPager"),
                                  QStringLiteral("components")));
    // The pager reloads its own table only; the advances keep their page.
    m_componentPager.wire(this, [this] { refreshSalaryComponents(); });

    // The page's reload is a function held by shared pointer, so its content can be replaced later
    // while holders of the pointer still call the current one. At this point it covers the
    // components alone.
    refreshSetup = std::make_shared<std::function<void()>>([this] { refreshSalaryComponents(); });

    auto* advLabel = new QLabel(QStringLiteral("Salary Advances — Pending / Partial / Applied"), card);
    advLabel->setStyleSheet(QStringLiteral("QLabel { color:#9a3412; font-weight:700; font-size:13px; margin-top:8px; }"));
    c->addWidget(advLabel);
    salaryAdvanceTable = new QTableWidget(card);
    salaryAdvanceTable->setObjectName(QStringLiteral("salaryAdvanceTable"));
    // These nine positions are used again in the column fit below and in refreshAdvances, so a new
    // column shifts the numbers in all three places.
    salaryAdvanceTable->setColumnCount(9);
    salaryAdvanceTable->setHorizontalHeaderLabels(
        {QStringLiteral("Employee"), QStringLiteral("Amount"), QStringLiteral("Remaining"),
         QStringLiteral("Installments"), QStringLiteral("Per Month"), QStringLiteral("Start Month"),
         QStringLiteral("Status"), QStringLiteral("Note"), QStringLiteral("Action")});
    HrKit::styleTable(salaryAdvanceTable);
    salaryAdvanceTable->setMinimumHeight(180);
    // The amounts, the count, the month and the status read whole; the employee and the note
    // share the rest, shortened in the middle, so the list never scrolls sideways and the
    // row's button stays in view at the end.
    salaryAdvanceTable->horizontalHeader()->setMinimumSectionSize(48);
    salaryAdvanceTable->setColumnWidth(8, 92);
    ColumnFit::Columns advanceFit;
    // Columns 0 and 7, Employee and Note, are left out of this list on purpose: they are the ones
    // that give way.
    advanceFit.whole = {1, 2, 3, 4, 5, 6};
    advanceFit.action = 8;
    // Too narrow for them all (English captions are the wider ones here), the note and then
    // the count of installments step aside before anything is cut.
    advanceFit.optional = {7, 3};
    ColumnFit::fit(salaryAdvanceTable, advanceFit);
    setupRowMenu(salaryAdvanceTable, [this](int id) { deleteSalaryAdvance(id); });
    c->addWidget(salaryAdvanceTable, 1);
    c->addLayout(HrKit::pagerFoot(card, &m_advancePager, QStringLiteral("hrAdvancePager"), QStringLiteral("advances")));
    m_advancePager.wire(this, [this] { refreshAdvances(); });

    // From here on the page's reload runs the components, then the advances.
    const std::function<void()> prevRefresh = *refreshSetup;
    *refreshSetup = [this, prevRefresh] {
        prevRefresh();
        refreshAdvances();
    };
    connect(addBtn, &QPushButton::clicked, this, [this] { addSalaryComponent(); });
    connect(advanceBtn, &QPushButton::clicked, this, [this] { addSalaryAdvance(); });
    // The button keeps its own share of the pointer and follows it at each click, so it runs the
    // combined reload and not a copy taken earlier.
    const std::shared_ptr<std::function<void()>> reload = refreshSetup;
    connect(refreshBtn, &QPushButton::clicked, this, [reload] { (*reload)(); });
    (*refreshSetup)();
    return page;
}

// Refills the current page of the components table. The buttons and stored ids of the old rows are
// replaced with it, so nothing should hold on to a row number across this call.
void HRWidget::refreshSalaryComponents()
{
    // Without a table there is nothing to fill, so a call made before the page is built ends here.
    if (!salaryComponentTable)
        return;
    // For a role that may not see salaries the count is passed as 0 and the empty text explains
    // why, so no figure reaches the table.
    const bool shown = hrCanSeeSalaries();
    // The loop below sets cells without setting a row count, so it relies on loadPage to have
    // sized the table for the rows it returns.
    const QList<QVariantMap> rows =
        HrKit::loadPage(salaryComponentTable, &m_componentPager, shown ? HrSalaryComponents::count() : 0,
                        &HrSalaryComponents::page,
                        shown ? QStringLiteral("No salary components yet.") : setupNoSalaryText());
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        const QString calc = row.value(QStringLiteral("calculation_type")).toString();
        const QString scope = row.value(QStringLiteral("scope_type")).toString();
        const double value = row.value(QStringLiteral("value")).toDouble();
        salaryComponentTable->setItem(r, 0, setupText(row.value(QStringLiteral("name")).toString()));
        // The row menu finds the record through this id. The item has to be in the table first, as
        // the line reads it back from there.
        salaryComponentTable->item(r, 0)->setData(Qt::UserRole, row.value(QStringLiteral("id")));
        salaryComponentTable->setItem(r, 1, setupText(row.value(QStringLiteral("component_type")).toString()));
        salaryComponentTable->setItem(r, 2, setupText(calc));
        // A calculation that begins with Percent, in any letter case, shows its value as a rate, 5
        // as 5.00%; any other is shown as money.
        salaryComponentTable->setItem(r, 3,
                                      setupText(calc.startsWith(QLatin1String("Percent"), Qt::CaseInsensitive)
                                                    ? QString::number(value, 'f', 2) + QLatin1Char('%')
                                                    : UiStyle::moneyOrZero(value, 2)));
        salaryComponentTable->setItem(r, 4, setupText(scope));
        // The target depends on the scope: an employee component shows the employee's id, any
        // other scope shows whatever the designation field holds, which may be nothing.
        salaryComponentTable->setItem(r, 5,
                                      setupText(scope.compare(QLatin1String("Employee"), Qt::CaseInsensitive) == 0
                                                    ? row.value(QStringLiteral("employee_id")).toString()
                                                    : row.value(QStringLiteral("designation")).toString()));
        // A missing flag reads as 0 and so shows as No.
        salaryComponentTable->setItem(r, 6,
                                      setupText(row.value(QStringLiteral("is_active")).toInt() != 0 ? QStringLiteral("Yes")
                                                                                                    : QStringLiteral("No")));
        QPushButton* del = HrKit::rowDeleteButton(true);
        del->setObjectName(QStringLiteral("hrComponentDelete"));
        // The button captures the record's id and not its row, because rows move when the table is
        // reloaded or paged.
        const int id = row.value(QStringLiteral("id")).toInt();
        connect(del, &QPushButton::clicked, this, [this, id] { deleteSalaryComponent(id); });
        salaryComponentTable->setCellWidget(r, 7, HrKit::rowButtonCell(del, QMargins(3, 2, 3, 2)));
    }
}

// Works as refreshSalaryComponents does, on the advances table and with its own pager, including
// the zero count for roles that may not see salaries.
void HRWidget::refreshAdvances()
{
    if (!salaryAdvanceTable)
        return;
    const bool shown = hrCanSeeSalaries();
    const QList<QVariantMap> rows =
        HrKit::loadPage(salaryAdvanceTable, &m_advancePager, shown ? HrSalaryAdvances::count() : 0,
                        &HrSalaryAdvances::page, shown ? QStringLiteral("No salary advances yet.") : setupNoSalaryText());
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        const QString employeeId = row.value(QStringLiteral("employee_id")).toString();
        const QString name = row.value(QStringLiteral("name")).toString();
        // When no name comes with the advance the id stands alone, so the cell never starts with a
        // bare dash.
        salaryAdvanceTable->setItem(r, 0, setupText(name.isEmpty() ? employeeId
                                                                   : QStringLiteral("%1 — %2").arg(name, employeeId)));
        salaryAdvanceTable->item(r, 0)->setData(Qt::UserRole, row.value(QStringLiteral("id")));
        salaryAdvanceTable->setItem(r, 1, setupText(HrKit::safeMoney(row.value(QStringLiteral("amount")).toDouble())));
        // The keys remain, ic and ia are the names HrSalaryAdvances::page gives its fields; here
        // they fill Remaining, Installments and Per Month. A key that is misspelt raises no error,
        // it just reads as 0.
        salaryAdvanceTable->setItem(r, 2, setupText(HrKit::safeMoney(row.value(QStringLiteral("remain")).toDouble())));
        salaryAdvanceTable->setItem(r, 3, setupText(QString::number(row.value(QStringLiteral("ic")).toInt())));
        salaryAdvanceTable->setItem(r, 4, setupText(HrKit::safeMoney(row.value(QStringLiteral("ia")).toDouble())));
        salaryAdvanceTable->setItem(r, 5, setupText(row.value(QStringLiteral("apply_month")).toString()));
        salaryAdvanceTable->setItem(r, 6, setupText(row.value(QStringLiteral("status")).toString()));
        salaryAdvanceTable->setItem(r, 7, setupText(row.value(QStringLiteral("note")).toString()));
        QPushButton* del = HrKit::makeBtn(QStringLiteral("Delete"), QStringLiteral("#dc2626"), true, 70);
        del->setObjectName(QStringLiteral("hrAdvanceDelete"));
        const int id = row.value(QStringLiteral("id")).toInt();
        connect(del, &QPushButton::clicked, this, [this, id] { deleteSalaryAdvance(id); });
        salaryAdvanceTable->setCellWidget(r, 8, HrKit::rowButtonCell(del, QMargins(2, 2, 2, 2)));
    }
}

// Asks for the create permission, collects the input in a dialog, stores it and reloads the page.
// The input is tested by check on Save, while the dialog is still open, and the result of add is
// looked at separately afterwards.
void HRWidget::addSalaryComponent()
{
    if (!hrRequireModuleAction(this, QStringLiteral("create")))
        return;
    QDialog d(this);
    d.setObjectName(QStringLiteral("hrComponentDialog"));
    d.setWindowTitle(QStringLiteral("Add Salary Component"));
    d.setMinimumWidth(460);
    auto* form = new QFormLayout(&d);
    form->setContentsMargins(18, 18, 18, 18);
    auto* name = new QLineEdit(&d);
    name->setObjectName(QStringLiteral("hrComponentName"));
    auto* type = new QComboBox(&d);
    type->setObjectName(QStringLiteral("hrComponentType"));
    type->addItems(HrSalaryComponents::types());
    auto* calc = new QComboBox(&d);
    calc->setObjectName(QStringLiteral("hrComponentCalculation"));
    calc->addItems(HrSalaryComponents::calculations());
    auto* value = new QDoubleSpinBox(&d);
    value->setObjectName(QStringLiteral("hrComponentValue"));
    // The box holds its value between 0 and the maximum, so a negative amount cannot be typed.
    value->setRange(0, HrSalaryComponents::kMaxValue);
    value->setDecimals(2);
    auto* scope = new QComboBox(&d);
    scope->setObjectName(QStringLiteral("hrComponentScope"));
    scope->addItems(HrSalaryComponents::scopes());
    auto* designation = new QComboBox(&d);
    designation->setObjectName(QStringLiteral("hrComponentDesignation"));
    // As with the employees, the first entry carries no data, so leaving it selected yields an
    // empty designation.
    designation->addItem(QStringLiteral("Select Designation"), QString());
    for (const QString& item : HrSalaryComponents::designationChoices())
        designation->addItem(item, item);
    auto* employee = new QComboBox(&d);
    employee->setObjectName(QStringLiteral("hrComponentEmployee"));
    setupEmployeeChoices(employee);
    // The scope combo was filled before the connection below exists, so its first selection sends
    // nothing here; the starting state has to be set by hand.
    designation->setEnabled(false);
    employee->setEnabled(false);
    // The visible text may be translated, so it is turned back into its English form before it is
    // compared. At most one of the two combos is open at a time, and both are closed for any other
    // scope.
    connect(scope, &QComboBox::currentTextChanged, &d, [designation, employee](const QString& text) {
        designation->setEnabled(ComboKeys::english(text) == QLatin1String("Designation"));
        employee->setEnabled(ComboKeys::english(text) == QLatin1String("Employee"));
    });
    form->addRow(QStringLiteral("Name"), name);
    form->addRow(QStringLiteral("Type"), type);
    form->addRow(QStringLiteral("Calculation"), calc);
    form->addRow(QStringLiteral("Value"), value);
    form->addRow(QStringLiteral("Applies To"), scope);
    form->addRow(QStringLiteral("Designation"), designation);
    form->addRow(QStringLiteral("Employee"), employee);

    // Reads the fields afresh at each call: once for every press of Save and once more for add. A
    // disabled combo keeps its selection, so designation and employee id may both be filled, and
    // the scope tells which one was meant.
    const auto input = [&] {
        HrSalaryComponents::Input in;
        in.name = name->text();
        in.type = ComboKeys::key(type);
        in.calculation = ComboKeys::key(calc);
        in.value = value->value();
        in.scope = ComboKeys::key(scope);
        in.designation = designation->currentData().toString();
        in.employeeId = employee->currentData().toString();
        return in;
    };
    setupDialogButtons(&d, form, QStringLiteral("Save"), QStringLiteral("#7c3aed"), 100,
                       [&input] { return HrSalaryComponents::check(input()); });
    // Cancel, or closing the window, leaves without storing or reloading anything.
    if (Dialogs::exec(&d) != QDialog::Accepted)
        return;
    // A dialog accepted by check can still be refused here, for instance when storing fails. The
    // dialog has ended by then, so the warning belongs to the page and the entries are gone.
    const HrWrite::Result added = HrSalaryComponents::add(input());
    if (!added.ok) {
        Dialogs::warning(this, added.title, added.text);
        return;
    }
    (*refreshSetup)();
}

// The steps run from permission to removable, question and removal. Asking removable first spares
// the user a question about a component that cannot be deleted anyway.
void HRWidget::deleteSalaryComponent(int id)
{
    if (!hrRequireModuleAction(this, QStringLiteral("delete")))
        return;
    const HrWrite::Result allowed = HrSalaryComponents::removable(id);
    if (!allowed.ok) {
        Dialogs::warning(this, allowed.title, allowed.text);
        return;
    }
    // Anything other than Yes, including closing the question, keeps the component.
    if (Dialogs::question(this, QStringLiteral("Salary Component"), QStringLiteral("Delete this salary component?"),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // The result is tested again although removable agreed, since removal can fail on its own. The
    // reload that follows runs in both cases, so the table shows what is really stored.
    const HrWrite::Result removed = HrSalaryComponents::remove(id);
    if (!removed.ok)
        Dialogs::warning(this, removed.title, removed.text);
    (*refreshSetup)();
}

// Records an advance paid to an employee from a payment account, to be recovered in monthly
// installments. It follows addSalaryComponent in its steps, but add returns a result whose text is
// also shown on success.
void HRWidget::addSalaryAdvance()
{
    if (!hrRequireModuleAction(this, QStringLiteral("create")))
        return;
    DatabaseManager& dm = DatabaseManager::instance();
    QDialog d(this);
    d.setObjectName(QStringLiteral("hrAdvanceDialog"));
    d.setWindowTitle(QStringLiteral("Add Salary Advance"));
    d.setMinimumWidth(480);
    auto* form = new QFormLayout(&d);
    form->setContentsMargins(18, 18, 18, 18);
    form->setSpacing(10);
    auto* employee = new QComboBox(&d);
    employee->setObjectName(QStringLiteral("hrAdvanceEmployee"));
    setupEmployeeChoices(employee);
    // The advance amount and the monthly recovery share this setup, so both have the same limits
    // and the same two decimals.
    const auto moneySpin = [&d](const QString& objectName) {
        auto* spin = new QDoubleSpinBox(&d);
        spin->setObjectName(objectName);
        spin->setRange(0, HrSalaryAdvances::kMaxAmount);
        spin->setDecimals(2);
        UiStyle::applyMoneySpin(spin);
        return spin;
    };
    QDoubleSpinBox* amount = moneySpin(QStringLiteral("hrAdvanceAmount"));
    // Only month and year are shown, but the field holds a full date that starts as today, and the
    // whole date is passed on as startMonth.
    auto* month = new QDateEdit(QDate::currentDate(), &d);
    month->setObjectName(QStringLiteral("hrAdvanceMonth"));
    month->setDisplayFormat(QStringLiteral("MMMM yyyy"));
    month->setCalendarPopup(true);
    auto* installments = new QSpinBox(&d);
    installments->setObjectName(QStringLiteral("hrAdvanceInstallments"));
    // The count starts at 1, so an advance recovered in one go is one installment and the division
    // below never meets a zero.
    installments->setRange(1, HrSalaryAdvances::kMaxInstallments);
    installments->setValue(1);
    QDoubleSpinBox* perMonth = moneySpin(QStringLiteral("hrAdvancePerMonth"));
    auto* method = new QComboBox(&d);
    method->setObjectName(QStringLiteral("hrAdvanceMethod"));
    ComboKeys::addAll(method, dm.enabledPaymentMethods({QStringLiteral("Cash"), QStringLiteral("Bank"), QStringLiteral("bKash"),
                                               QStringLiteral("Nagad"), QStringLiteral("Card"), QStringLiteral("Other")}));
    auto* account = new QComboBox(&d);
    account->setObjectName(QStringLiteral("hrAdvanceAccount"));
    // The value 0 marks that no account was picked; it reaches the input as accountId 0.
    account->addItem(QStringLiteral("— Select Account —"), 0);
    for (const QVariantMap& acc : dm.getOpenPaymentAccounts())
        UiStyle::addAccountChoice(account, acc);
    followPaymentMethod(method, account);
    auto* note = new QLineEdit(&d);
    note->setObjectName(QStringLiteral("hrAdvanceNote"));
    note->setPlaceholderText(QStringLiteral("Optional note / reason"));
    auto* hint = new QLabel(QStringLiteral("The advance amount is deducted from this account and shown in the account "
                                           "ledger, Transaction Report and Balance Sheet (as Employee Advance "
                                           "receivable)."),
                            &d);
    hint->setWordWrap(true);
    hint->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px;"));
    form->addRow(QStringLiteral("Employee"), employee);
    form->addRow(QStringLiteral("Advance Amount"), amount);
    form->addRow(QStringLiteral("Start Deduct Month"), month);
    form->addRow(QStringLiteral("Installments (months)"), installments);
    form->addRow(QStringLiteral("Per Month Recovery"), perMonth);
    form->addRow(QStringLiteral("Payment Method"), method);
    form->addRow(QStringLiteral("🏦 Pay From Account *"), account);
    form->addRow(QStringLiteral("Note"), note);
    form->addRow(hint);

    // The suggestion follows the amount and the count; the user may overwrite it.
    const auto syncInst = [amount, installments, perMonth] {
        // 10000 over 3 installments gives 3333.333..., which the box rounds to 3333.33. The lower
        // bound of 1 repeats the limit of the count box, so the division does not depend on that
        // setting alone.
        perMonth->setValue(amount->value() / std::max(1, installments->value()));
    };
    // Each change of amount or count writes the suggestion again and replaces a figure typed by
    // hand, so an own figure has to be entered last. The monthly box itself is not connected, so
    // changing it does not alter the other two.
    connect(amount, &QDoubleSpinBox::valueChanged, &d, syncInst);
    connect(installments, &QSpinBox::valueChanged, &d, syncInst);

    const auto input = [&] {
        HrSalaryAdvances::Input in;
        in.employeeId = employee->currentData().toString();
        // The name is the part of the label before the first separator: "Name — E12" gives "Name".
        // It relies on the label built by setupEmployeeChoices.
        in.employeeName = employee->currentText().section(QStringLiteral(" — "), 0, 0);
        in.amount = amount->value();
        in.startMonth = month->date();
        in.installments = installments->value();
        in.perMonth = perMonth->value();
        in.method = ComboKeys::key(method);
        in.accountId = account->currentData().toInt();
        in.note = note->text();
        return in;
    };
    // The check captures input by reference, so each press of Save tests what the fields hold at
    // that moment.
    setupDialogButtons(&d, form, QStringLiteral("Save Advance"), QStringLiteral("#ea580c"), 130,
                       [&input] { return HrSalaryAdvances::check(input()); });
    if (Dialogs::exec(&d) != QDialog::Accepted)
        return;
    // On a refusal the method ends before the reload, with the title and text of the result as the
    // warning.
    const HrSalaryAdvances::Paid paid = HrSalaryAdvances::add(input());
    if (!paid.ok) {
        Dialogs::warning(this, paid.title, paid.text);
        return;
    }
    (*refreshSetup)();
    // The message comes after the reload, so the new advance is already in the table behind it.
    Dialogs::information(this, paid.title, paid.text);
}

// Unlike a component, an advance is not tested beforehand: a refusal comes from remove itself,
// after the user has confirmed.
void HRWidget::deleteSalaryAdvance(int id)
{
    if (!hrRequireModuleAction(this, QStringLiteral("delete")))
        return;
    if (Dialogs::question(this, QStringLiteral("Advance"), QStringLiteral("Delete this advance record?"),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    const HrWrite::Result removed = HrSalaryAdvances::remove(id);
    if (!removed.ok)
        Dialogs::warning(this, removed.title, removed.text);
    // Components are not affected by an advance, so only this table is reloaded. It is reloaded
    // after a failed removal too, which brings it back in line with the stored records.
    refreshAdvances();
}
