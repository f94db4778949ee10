// The Leave page: leave recorded by date range for an employee of the branch, and the
// branch's leave history.

#include "pages/hr/hrwidget.h"

#include "data/hr/hrattendance.h"
#include "data/hr/hrleaves.h"
#include "pages/hr/hrgate.h"
#include "pages/hr/hrkit.h"
#include "ui/dialogs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>


// Creates the page's widgets and keeps the ones used later in members. The combo and the table get
// no rows here: loadLeavePage fills both, and addLeave reads the input fields back when the button
// is clicked.
QWidget* HRWidget::buildLeavePage()
{
    QVBoxLayout* c = nullptr;
    QFrame* card = nullptr;
    QWidget* page = HrKit::sectionPage(takeSectionPage(), &c, QStringLiteral("✈️"), QStringLiteral("Employee Leave"),
                                       QStringLiteral("Add leave by date range — Attendance Report shows L and daily "
                                                      "entry auto-selects Leave"),
                                       QStringLiteral("#3730a3"), &card);
    auto* addRow = new QHBoxLayout;
    addRow->setSpacing(10);
    leaveEmpCombo = new QComboBox(card);
    leaveEmpCombo->setObjectName(QStringLiteral("leaveEmpCombo"));
    leaveEmpCombo->setMinimumWidth(200);
    // With this policy the combo's size hint comes from the 16 characters set below instead of the
    // longest entry, so one long employee name cannot push the date fields out of the row.
    leaveEmpCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    leaveEmpCombo->setMinimumContentsLength(16);
    leaveFromEdit = HrKit::dateField(QDate::currentDate(), QStringLiteral("leaveFromEdit"), card);
    leaveToEdit = HrKit::dateField(QDate::currentDate(), QStringLiteral("leaveToEdit"), card);
    leaveReasonEdit = new QLineEdit(card);
    leaveReasonEdit->setObjectName(QStringLiteral("leaveReasonEdit"));
    leaveReasonEdit->setPlaceholderText(QStringLiteral("Reason (optional)"));
    // Who and when on one line, why and the button on the next: the five do not fit beside
    // each other on a narrow window.
    addRow->addLayout(HrKit::fieldBlock(QStringLiteral("Employee"), leaveEmpCombo), 1);
    addRow->addLayout(HrKit::fieldBlock(QStringLiteral("From"), leaveFromEdit));
    addRow->addLayout(HrKit::fieldBlock(QStringLiteral("To"), leaveToEdit));
    c->addLayout(addRow);
    auto* reasonRow = new QHBoxLayout;
    reasonRow->setSpacing(10);
    reasonRow->addLayout(HrKit::fieldBlock(QStringLiteral("Reason"), leaveReasonEdit), 1);
    QPushButton* leaveBtn = HrKit::makeBtn(QStringLiteral("+ Add Leave"), QStringLiteral("#3730a3"), false, 120);
    reasonRow->addWidget(leaveBtn, 0, Qt::AlignBottom);
    c->addLayout(reasonRow);
    connect(leaveBtn, &QPushButton::clicked, this, [this] { addLeave(); });

    auto* heading = new QLabel(QStringLiteral("Leave History"), card);
    heading->setStyleSheet(QStringLiteral("color:#3730a3; font-weight:bold; font-size:13px; background:transparent;"));
    c->addWidget(heading);

    leaveTable = new QTableWidget(card);
    leaveTable->setObjectName(QStringLiteral("leaveTable"));
    leaveTable->setColumnCount(6);
    leaveTable->setHorizontalHeaderLabels({QStringLiteral("Emp ID"), QStringLiteral("Name"), QStringLiteral("From"),
                                           QStringLiteral("To"), QStringLiteral("Reason"), QStringLiteral("Action")});
    HrKit::styleTable(leaveTable);
    leaveTable->setMinimumHeight(200);
    QHeaderView* header = leaveTable->horizontalHeader();
    // The last column holds the delete button and stays at 100 pixels. The width left over is
    // shared by Name and Reason, the two columns set to stretch below.
    header->setStretchLastSection(false);
    leaveTable->setColumnWidth(0, 100);
    leaveTable->setColumnWidth(2, 100);
    leaveTable->setColumnWidth(3, 100);
    leaveTable->setColumnWidth(5, 100);
    header->setSectionResizeMode(1, QHeaderView::Stretch);
    header->setSectionResizeMode(4, QHeaderView::Stretch);
    c->addWidget(leaveTable, 1);

    c->addLayout(HrKit::pagerFoot(card, &m_leavePager, QStringLiteral("hrLeavePager"), QStringLiteral("leaves")));
    m_leavePager.wire(this, [this] { loadLeavePage(); });
    return page;
}

// Refills the employee combo and the current page of the history. The pager calls it on a page
// change, and addLeave and deleteLeave call it after a write.
void HRWidget::loadLeavePage()
{
    if (leaveEmpCombo) {
        // The choice is remembered by employee ID, not by index, because the list may have
        // changed: if someone new sorts in ahead of index 3, the same employee is found again at
        // index 4.
        const QString remembered = leaveEmpCombo->currentData().toString();
        // Clearing and refilling would otherwise announce a change of selection for a list that is
        // only being rebuilt. The blocker ends with this if block.
        const QSignalBlocker block(leaveEmpCombo);
        leaveEmpCombo->clear();
        for (const HrAttendance::Employee& e : HrAttendance::sheetEmployees(-1, 0))
            leaveEmpCombo->addItem(QStringLiteral("%1 — %2").arg(e.employeeId, e.name), e.employeeId);
        // findData gives -1 when the remembered employee is no longer listed. The combo then stays
        // on its first entry, which Qt selects when an item is added to an empty combo.
        const int at = leaveEmpCombo->findData(remembered);
        if (at >= 0)
            leaveEmpCombo->setCurrentIndex(at);
    }
    if (!leaveTable)
        return;
    // loadPage has to give the table its rows before the loop below, since setItem has no effect
    // on a row that does not exist.
    const QList<QVariantMap> rows = HrKit::loadPage(leaveTable, &m_leavePager, HrLeaves::count(), &HrLeaves::page,
                                                    QStringLiteral("No leave recorded yet."));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        int col = 0;
        // The keys stand in the order of columns 0 to 4, as col moves along with them. Column 5 is
        // left for the button.
        for (const char* key : {"employee_id", "employee_name", "from_date", "to_date", "reason"})
            leaveTable->setItem(r, col++, ListPageKit::cell(row.value(QLatin1String(key)).toString()));
        QPushButton* del = HrKit::rowDeleteButton();
        del->setObjectName(QStringLiteral("hrLeaveDelete"));
        leaveTable->setCellWidget(r, 5, HrKit::rowButtonCell(del, QMargins(3, 2, 3, 2)));
        // The ID is copied into the click handler because row refers to a list that is gone once
        // this method returns.
        const int id = row.value(QStringLiteral("id")).toInt();
        connect(del, &QPushButton::clicked, this, [this, id] { deleteLeave(id); });
    }
}

// Records the leave, then refreshes what depends on it. A refusal leaves the dates and the reason
// as typed, so they can be corrected and sent again.
void HRWidget::addLeave()
{
    if (!hrRequireModuleAction(this, QStringLiteral("create")) || !leaveEmpCombo)
        return;
    // An empty combo has no current data, which turns into an empty string and so ends in the same
    // warning as a blank ID.
    const QString employeeId = leaveEmpCombo->currentData().toString().trimmed();
    if (employeeId.isEmpty()) {
        Dialogs::warning(this, QStringLiteral("Leave"), QStringLiteral("Select an employee."));
        return;
    }
    const HrLeaves::Recorded recorded =
        HrLeaves::add(employeeId, leaveFromEdit->date(), leaveToEdit->date(), leaveReasonEdit->text());
    if (!recorded.ok) {
        Dialogs::warning(this, recorded.title, recorded.text);
        return;
    }
    // Only the reason is cleared; the employee and the dates stay for a further entry.
    leaveReasonEdit->clear();
    loadLeavePage();
    // Leave shows as a code in the attendance sheets too, so both are brought up to date before
    // the closing message.
    monthlySheetChanged();
    loadDailySheet();
    if (!recorded.kept.isEmpty())
        Dialogs::information(this, QStringLiteral("Leave"), QStringLiteral("Leave saved; ") + recorded.kept.join(QLatin1Char('\n')));
}

void HRWidget::deleteLeave(int id)
{
    if (!hrRequireModuleAction(this, QStringLiteral("delete")))
        return;
    const HrWrite::Result removed = HrLeaves::remove(id);
    if (!removed.ok)
        Dialogs::warning(this, removed.title, removed.text);
    // Unlike in addLeave, a failure does not return early: the pages are read again either way and
    // show what is really stored.
    loadLeavePage();
    monthlySheetChanged();
    loadDailySheet();
}

bool HRWidget::isEmployeeOnLeave(const QString& employeeId, const QDate& d, QString* reason) const
{
    return HrLeaves::isOnLeave(employeeId, d, reason);
}
