// The employee add and edit dialog: a new person with a first assignment in this branch, or
// new terms for the employee's assignment in this branch. Name and phone belong to the
// person, shared by every branch, and are read-only when editing.

#include "pages/hr/hrwidget.h"

#include "auth/authmanager.h"
#include "data/databasemanager.h"
#include "data/hr/hroptionlists.h"
#include "pages/hr/hrgate.h"
#include "pages/hr/hrkit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QDebug>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Stores a list and hands the business settings to sync; a list that was written stays
// written when the queueing fails (it is only logged, and goes with the next settings pass).
bool hrSaveOptionList(const QString& key, const QStringList& values)
{
    // A list that could not be written is not queued either, and the caller gets false. From here
    // on the answer is true, whatever the queueing does.
    if (!HrOptionLists::save(key, values))
        return false;
    AuthManager& auth = AuthManager::instance();
    if (!auth.queueCurrentBusinessSettings(false))
        qWarning().noquote() << "Could not queue HR settings for sync:" << auth.lastError();
    return true;
}

// An editable drop-down of a stored list with its "+" button, which asks for a new name and
// stores it at once.
QWidget* hrOptionField(QDialog* dialog, QComboBox* combo, const QString& label, const QString& key,
                       const QStringList& fallback)
{
    // The combo comes from the caller, who reads it after the dialog closes; this function only
    // lays it out beside the button.
    auto* row = new QWidget(dialog);
    auto* lay = new QHBoxLayout(row);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(6);
    lay->addWidget(combo, 1);
    auto* add = new QPushButton(QStringLiteral("+"), row);
    add->setObjectName(QStringLiteral("hrAddOption"));
    add->setCursor(Qt::PointingHandCursor);
    add->setToolTip(QStringLiteral("Add %1").arg(label.toLower()));
    add->setFixedSize(30, 30);
    add->setStyleSheet(QStringLiteral("QPushButton { background:#2563eb; color:#ffffff; font-size:18px; "
                                      "font-weight:bold; border:none; border-radius:6px; }"
                                      "QPushButton:hover { background:#1d4ed8; }"));
    lay->addWidget(add);
    // The values are captured by copy because the click comes long after this function has
    // returned. With the dialog as context the connection ends with it.
    QObject::connect(add, &QPushButton::clicked, dialog, [dialog, combo, label, key, fallback] {
        bool ok = false;
        const QString typed = Dialogs::getText(dialog, QStringLiteral("Add %1").arg(label),
                                               QStringLiteral("%1 name:").arg(label), QLineEdit::Normal, QString(), &ok)
                                  .trimmed();
        if (!ok || typed.isEmpty())
            return;
        // The comparison is exact, so "sales" is not found when the list has "Sales". A name
        // already listed is just selected and nothing is written.
        const int listed = combo->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (listed >= 0) {
            combo->setCurrentIndex(listed);
            return;
        }
        // The stored list is read afresh and not taken from the combo, so entries saved since the
        // dialog opened are kept. The combo is changed only after the write succeeded; on failure
        // it still shows what it did before.
        if (!hrSaveOptionList(key, HrOptionLists::merge(HrOptionLists::load(key, fallback), typed, fallback))) {
            Dialogs::warning(dialog, QStringLiteral("Save failed"),
                             QStringLiteral("Could not save the new %1. Please try again.").arg(label.toLower()));
            return;
        }
        combo->addItem(typed);
        combo->setCurrentText(typed);
    });
    return row;
}

// The stored value selected, appended first when the list lacks it in exactly that spelling.
// A built-in name ("General") is shown in the window's language and stored in English: it is
// found by either.
void hrPreselect(QComboBox* combo, const QString& value)
{
    // Without a value, as for a new employee, the combo keeps the entry it shows.
    if (value.isEmpty())
        return;
    // The exact spelling goes first, so a stored value that is in the list as it stands is never
    // taken for another entry by the wider lookup. If both fail, the value is appended, in a list
    // of three at index 3, so that opening and saving the dialog does not replace it.
    int at = combo->findText(value, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at < 0)
        at = ComboKeys::indexOf(combo, value);
    if (at < 0) {
        combo->addItem(value);
        at = combo->count() - 1;
    }
    combo->setCurrentIndex(at);
}

} // namespace

// An empty id creates, any other edits. The permission is checked before anything is shown, the
// fields are checked while the dialog is open, and the store is written after it has closed.
void HRWidget::showEmployeeDialog(const QString& employeeId)
{
    const bool editing = !employeeId.isEmpty();
    if (!hrRequireModuleAction(this, editing ? QStringLiteral("edit") : QStringLiteral("create")))
        return;
    // Stays empty for a new employee. Each lookup below then yields a blank, which gives empty
    // fields, a salary of 0, today's date and the status Active without a branch of its own.
    QVariantMap employee;
    if (editing) {
        // Looked up for this branch alone: someone employed only elsewhere has no terms to edit
        // here, and no dialog opens.
        employee = HrEmployees::assignment(employeeId, hrWritableBranchId(this, false));
        if (employee.isEmpty()) {
            Dialogs::warning(this, QStringLiteral("Employee"),
                             QStringLiteral("This employee has no assignment in the selected branch."));
            return;
        }
    }
    // Without the right to see salaries an edit neither shows nor changes the stored one.
    const bool salaryShown = !editing || hrCanSeeSalaries();

    // The dialog lives on the stack until this function returns, so its fields can still be read
    // after it has closed.
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("hrEmployeeDialog"));
    dialog.setWindowTitle(editing ? QStringLiteral("Edit Employee") : QStringLiteral("Create Employee"));
    dialog.setMinimumWidth(520);
    dialog.setStyleSheet(QStringLiteral("QDialog#hrEmployeeDialog { background:#f8fafc; }"));
    auto* lay = new QVBoxLayout(&dialog);
    lay->setContentsMargins(16, 16, 16, 16);
    lay->setSpacing(12);
    QVBoxLayout* c = nullptr;
    QFrame* card = HrKit::makeSection(&c, QStringLiteral("👤"),
                                      editing ? QStringLiteral("Edit Employee") : QStringLiteral("New Employee"),
                                      QStringLiteral("Fill in the employee details"), QStringLiteral("#2563eb"));
    card->setMaximumWidth(QWIDGETSIZE_MAX);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(10);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);

    auto* nameEdit = new QLineEdit(employee.value(QStringLiteral("name")).toString(), &dialog);
    nameEdit->setObjectName(QStringLiteral("hrEmployeeName"));
    nameEdit->setPlaceholderText(QStringLiteral("Full name"));
    auto* phoneEdit = new QLineEdit(employee.value(QStringLiteral("phone")).toString(), &dialog);
    phoneEdit->setObjectName(QStringLiteral("hrEmployeePhone"));
    phoneEdit->setPlaceholderText(QStringLiteral("01XXXXXXXXX"));
    if (editing) {
        nameEdit->setReadOnly(true);
        nameEdit->setToolTip(QStringLiteral("Name belongs to the global employee master and is read-only here."));
        phoneEdit->setReadOnly(true);
        phoneEdit->setToolTip(QStringLiteral("Phone belongs to the global employee master and is read-only here."));
    }

    // The business mode chooses the built-in departments and designations, which serve as fallback
    // for the lists shown and for the "+" buttons.
    const Pharmacy::BusinessMode mode = Pharmacy::businessMode(DatabaseManager::instance().database());
    const QStringList departments = HrOptionLists::defaultDepartments(mode);
    const QStringList designations = HrOptionLists::defaultDesignations(mode);
    auto* departmentCombo = new QComboBox(&dialog);
    departmentCombo->setObjectName(QStringLiteral("hrEmployeeDepartment"));
    departmentCombo->setEditable(true);
    departmentCombo->addItems(HrOptionLists::load(HrOptionLists::departmentsKey(), departments));
    auto* designationCombo = new QComboBox(&dialog);
    designationCombo->setObjectName(QStringLiteral("hrEmployeeDesignation"));
    designationCombo->setEditable(true);
    designationCombo->addItems(HrOptionLists::load(HrOptionLists::designationsKey(), designations));
    // Follows the filling of both lists: on an empty combo every stored value would be appended
    // and then appear twice.
    hrPreselect(departmentCombo, employee.value(QStringLiteral("department")).toString());
    hrPreselect(designationCombo, employee.value(QStringLiteral("designation")).toString());

    auto* salarySpin = new QDoubleSpinBox(&dialog);
    salarySpin->setObjectName(QStringLiteral("hrEmployeeSalary"));
    // The range has to precede the value. A spin box cuts a value to its range, which ends at
    // 99.99 by default, so 25000 set first would become 99.99.
    salarySpin->setRange(0, 100000000);
    salarySpin->setDecimals(2);
    // A salary the user may not see does not get into the field at all. The 0 put there instead is
    // marked by keepSalary further down.
    salarySpin->setValue(salaryShown ? employee.value(QStringLiteral("salary")).toDouble() : 0.0);
    auto* joiningEdit = new QDateEdit(&dialog);
    joiningEdit->setObjectName(QStringLiteral("hrEmployeeJoining"));
    joiningEdit->setCalendarPopup(true);
    joiningEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    const QDate stored =
        QDate::fromString(employee.value(QStringLiteral("joining_date")).toString(), QStringLiteral("yyyy-MM-dd"));
    // A missing or unreadable date becomes today, and that date is then saved with the rest.
    // Reading and writing use the same yyyy-MM-dd form.
    joiningEdit->setDate(stored.isValid() ? stored : QDate::currentDate());
    auto* statusCombo = new QComboBox(&dialog);
    statusCombo->setObjectName(QStringLiteral("hrEmployeeStatus"));
    statusCombo->addItems({QStringLiteral("Active"), QStringLiteral("Inactive")});
    const int storedStatus = ComboKeys::indexOf(statusCombo, employee.value(QStringLiteral("status")).toString());
    // A status that is neither of the two, or none at all, shows as Active.
    statusCombo->setCurrentIndex(storedStatus >= 0 ? storedStatus : 0);

    grid->addLayout(HrKit::fieldBlock(QStringLiteral("Name"), nameEdit), 0, 0);
    grid->addLayout(HrKit::fieldBlock(QStringLiteral("Phone"), phoneEdit), 0, 1);
    grid->addLayout(HrKit::fieldBlock(QStringLiteral("Department"),
                                      hrOptionField(&dialog, departmentCombo, QStringLiteral("Department"),
                                                    HrOptionLists::departmentsKey(), departments)),
                    1, 0);
    grid->addLayout(HrKit::fieldBlock(QStringLiteral("Designation"),
                                      hrOptionField(&dialog, designationCombo, QStringLiteral("Designation"),
                                                    HrOptionLists::designationsKey(), designations)),
                    1, 1);
    // With the salary, row 2 holds salary and joining date and the status moves to row 3; without
    // it, joining date and status share row 2. The unused field is hidden because it is still a
    // child of the dialog and would otherwise appear outside the layout.
    if (salaryShown)
        grid->addLayout(HrKit::fieldBlock(QStringLiteral("Salary"), salarySpin), 2, 0);
    else
        salarySpin->hide();
    grid->addLayout(HrKit::fieldBlock(QStringLiteral("Joining date"), joiningEdit), 2, salaryShown ? 1 : 0);
    grid->addLayout(HrKit::fieldBlock(QStringLiteral("Status"), statusCombo), salaryShown ? 3 : 2, salaryShown ? 0 : 1);
    c->addLayout(grid);
    lay->addWidget(card);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = HrKit::makeBtn(QStringLiteral("Cancel"), QStringLiteral("#dc2626"), true, 100);
    QPushButton* save = HrKit::makeBtn(editing ? QStringLiteral("Update") : QStringLiteral("Create"),
                                       QStringLiteral("#16a34a"), false, 120);
    save->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(save);
    lay->addLayout(buttons);
    // Comes before the read-only look, which is appended to whatever style sheet the fields have
    // by then.
    HrKit::compactFields(&dialog);
    // The person's own fields, when editing, look as read-only as they are.
    for (QLineEdit* personal : {nameEdit, phoneEdit})
        personal->setStyleSheet(personal->styleSheet()
                                + QStringLiteral("QLineEdit:read-only { background:#eef2f7; color:#475569; }"));
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // Save goes through these checks and not straight to accept, so a failed one leaves the dialog
    // open with everything typed still in it. Spaces alone count as empty.
    connect(save, &QPushButton::clicked, &dialog, [&dialog, nameEdit, phoneEdit, editing] {
        // Name and phone are the person's: a new employee needs both, an edit changes neither.
        if (!editing && nameEdit->text().trimmed().isEmpty()) {
            Dialogs::warning(&dialog, QStringLiteral("Validation"), QStringLiteral("Employee name is required."));
            nameEdit->setFocus();
            return;
        }
        if (!editing && phoneEdit->text().trimmed().isEmpty()) {
            Dialogs::warning(&dialog, QStringLiteral("Validation"), QStringLiteral("Phone number is required."));
            phoneEdit->setFocus();
            return;
        }
        dialog.accept();
    });
    // Cancelling drops the form, but names added with "+" are already stored and stay.
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;

    HrEmployees::Terms terms;
    // The key is used and not the text on show, since a built-in name may be displayed in another
    // language than the one it is stored in.
    terms.department = ComboKeys::key(departmentCombo).trimmed();
    terms.designation = ComboKeys::key(designationCombo).trimmed();
    terms.salary = salarySpin->value();
    // Goes with the 0 put into the hidden field: it marks that number as no salary to store.
    // Without the flag an edit by someone who may not see salaries would pass 0 as the new one.
    terms.keepSalary = !salaryShown;
    terms.joiningDate = joiningEdit->date().toString(QStringLiteral("yyyy-MM-dd"));
    terms.status = ComboKeys::key(statusCombo);

    // A name typed into a list joins it, whatever becomes of the save.
    if (!terms.department.isEmpty())
        hrSaveOptionList(HrOptionLists::departmentsKey(),
                         HrOptionLists::merge(HrOptionLists::load(HrOptionLists::departmentsKey(),
                                                                  {QStringLiteral("General"), QStringLiteral("Management")}),
                                              terms.department, {QStringLiteral("General"), QStringLiteral("Management")}));
    // An empty name is not added. The result of the write is not looked at, so a list that could
    // not be saved does not hold back the employee.
    if (!terms.designation.isEmpty())
        hrSaveOptionList(HrOptionLists::designationsKey(),
                         HrOptionLists::merge(HrOptionLists::load(HrOptionLists::designationsKey(),
                                                                  {QStringLiteral("Team Member")}),
                                              terms.designation, {QStringLiteral("Team Member")}));

    // Without a branch to write to, the employee is not saved; the two lists above have been
    // stored by then.
    if (hrWritableBranchId(this, true) <= 0)
        return;
    // An edit passes on the id and the terms only, so the name and phone cannot change this way. A
    // new employee's name and phone go out as typed; the trimming above was for the check alone.
    const HrEmployees::Outcome outcome = editing
        ? HrEmployees::updateTerms(employeeId, terms)
        : HrEmployees::create(nameEdit->text(), phoneEdit->text(), terms);
    // The dialog has closed by now, so the message appears over the page, which is not reloaded as
    // there is nothing new to show.
    if (!outcome.ok) {
        Dialogs::warning(this, outcome.title, outcome.text);
        return;
    }
    Dialogs::information(this, outcome.title, outcome.text);
    refreshData();
}
