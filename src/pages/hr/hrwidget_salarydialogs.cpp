// The read-only salary dialogs: one employee's slips, one slip's details and the salary
// ledger of one employee or all.

#include "pages/hr/hrwidget.h"

#include "data/hr/hrpayroll.h"
#include "pages/hr/hrgate.h"
#include "pages/hr/hrkit.h"
#include "printing/htmlescape.h"
#include "ui/columnfit.h"
#include "ui/languagemanager.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Null or non-numeric values read as 0, so an unset figure shows as 0.00 and not as a blank cell.
// 1250.5 comes out as 1250.50, which keeps the decimals of a column alike.
QString salaryDialogMoney(const QVariant& v)
{
    return QString::number(v.toDouble(), 'f', 2);
}

// A stored number in its own plain form: 30000 as 30000, 1250.5 as 1250.5.
QString salaryDialogPlain(const QVariant& v)
{
    // Fifteen significant digits drop trailing zeros and also hide the binary residue of a double:
    // 0.1 + 0.2 reads as 0.3. From 1e15 upwards this format would switch to an exponent.
    return QString::number(v.toDouble(), 'g', 15);
}

// Makes one cell for the tables of these dialogs. The item has no owner until setItem hands it to
// a table, so a caller must place it.
QTableWidgetItem* salaryDialogItem(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    // The tooltip repeats the cell so that a text cut short by a narrow column can still be read
    // in full.
    item->setToolTip(text);
    return item;
}

// Builds an empty table owned by the given parent; the caller sets the row count and fills it. The
// header list alone decides the number of columns, so a caller's cell lists must keep its order
// and length. A negative stretchColumn means that no single column is picked to stretch.
QTableWidget* salaryDialogTable(QWidget* parent, const char* name, const QStringList& headers, int stretchColumn)
{
    auto* table = new QTableWidget(parent);
    table->setObjectName(QLatin1String(name));
    table->setColumnCount(int(headers.size()));
    table->setHorizontalHeaderLabels(headers);
    HrKit::styleTable(table);
    // The figures and months read whole, the stretching column (or, without one, every
    // column) takes the rest: the list never scrolls sideways in the dialog's width.
    ColumnFit::Columns fit;
    // With ten headers and stretchColumn 0, columns 1 to 9 are listed as whole and column 0 is
    // left to stretch. With -1 the list stays empty.
    if (stretchColumn >= 0) {
        for (int c = 0; c < headers.size(); ++c) {
            if (c != stretchColumn)
                fit.whole << c;
        }
    }
    ColumnFit::fit(table, fit);
    return table;
}

// Adds the bottom row with Close at the right end and, when given, one more button to its left.
// The root layout must already belong to the dialog: adding the row to it is what gives the
// buttons their parent and so their owner.
void salaryDialogCloseRow(QDialog* dialog, QVBoxLayout* root, QPushButton* before = nullptr)
{
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    if (before)
        buttons->addWidget(before);
    QPushButton* close = HrKit::makeBtn(QStringLiteral("Close"), QStringLiteral("#64748b"), true, 90);
    close->setObjectName(QStringLiteral("hrSalaryDialogClose"));
    buttons->addWidget(close);
    root->addLayout(buttons);
    // Close ends the dialog as rejected, so a caller that needs to know about another button must
    // track that itself, as the salary dialog does for its ledger button.
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
}

} // namespace

// Shows the slips of one employee with their totals, and can lead on to the ledger. A blank id
// returns before the permission is asked for. The id is trimmed only for that test; the lookups
// below use it exactly as passed.
void HRWidget::showEmployeeSalaryDialog(const QString& employeeId)
{
    if (employeeId.trimmed().isEmpty() || !requireModuleAction(this, QStringLiteral("salary"), QStringLiteral("view")))
        return;
    // These fallbacks stand when the id is not in m_employees: the id serves as the name and the
    // basic salary reads 0.00. The slips are fetched by id and not through this list, so the
    // dialog still works.
    QString name = employeeId;
    double basic = 0;
    for (const QVariantMap& e : m_employees) {
        if (e.value(QStringLiteral("employee_id")).toString() == employeeId) {
            name = e.value(QStringLiteral("name")).toString();
            basic = e.value(QStringLiteral("salary")).toDouble();
            break;
        }
    }
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("hrEmployeeSalaryDialog"));
    // Both values go in with one arg call, so a percent sign and digit inside a name is not taken
    // for the next place marker.
    dialog.setWindowTitle(QStringLiteral("Employee Salary — %1 (%2)").arg(name, employeeId));
    dialog.resize(980, 560);
    auto* root = new QVBoxLayout(&dialog);
    // The label is rich text, so name and id are escaped; a < in a name would otherwise be read as
    // markup. Basic here is the employee record's present figure, while the table shows the basic
    // stored with each slip, and the two can differ.
    auto* info = new QLabel(QStringLiteral("<b>%1</b> &nbsp;|&nbsp; ID: %2 &nbsp;|&nbsp; Basic: %3")
                                .arg(HtmlEscape::text(name), HtmlEscape::text(employeeId), QString::number(basic, 'f', 2)),
                            &dialog);
    info->setTextFormat(Qt::RichText);
    info->setStyleSheet(QStringLiteral("QLabel { background:#f5f3ff; border:1px solid #ddd6fe; border-radius:10px; "
                                       "padding:12px; color:#5b21b6; }"));
    root->addWidget(info);
    QTableWidget* table =
        salaryDialogTable(&dialog, "hrEmployeeSalaryTable",
                          {QStringLiteral("Month"), QStringLiteral("Basic"), QStringLiteral("Allowance"),
                           QStringLiteral("Absent"), QStringLiteral("Absent Deduction"), QStringLiteral("Deduction"),
                           QStringLiteral("Advance"), QStringLiteral("Net"), QStringLiteral("Status"),
                           QStringLiteral("Paid At")},
                          0);
    root->addWidget(table, 1);
    double generated = 0;
    double paid = 0;
    const QList<QVariantMap> slips = HrPayroll::employeeSlips(employeeId);
    // The rows must exist before the cells are set, since setItem does nothing for a row outside
    // the table.
    table->setRowCount(int(slips.size()));
    for (int r = 0; r < slips.size(); ++r) {
        const QVariantMap& s = slips.at(r);
        const QString status = s.value(QStringLiteral("payment_status")).toString();
        // The order follows the header list above, position by position. Absent days are shown
        // without decimals, the money columns with two.
        const QStringList cells = {s.value(QStringLiteral("month")).toString(),
                                   salaryDialogMoney(s.value(QStringLiteral("basic_salary"))),
                                   salaryDialogMoney(s.value(QStringLiteral("allowance"))),
                                   QString::number(s.value(QStringLiteral("absent_days")).toDouble(), 'f', 0),
                                   salaryDialogMoney(s.value(QStringLiteral("absent_deduction"))),
                                   salaryDialogMoney(s.value(QStringLiteral("deduction"))),
                                   salaryDialogMoney(s.value(QStringLiteral("advance"))),
                                   salaryDialogMoney(s.value(QStringLiteral("net_salary"))),
                                   status,
                                   s.value(QStringLiteral("paid_at")).toString()};
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(r, c, salaryDialogItem(cells.at(c)));
        // Each slip counts as generated whatever its status, and as paid only when the status is
        // Paid in any letter case. With nets of 20000 (Paid) and 18000 (another status) the line
        // below reads 38000.00 generated and 20000.00 paid. The sums use the stored numbers, not
        // the rounded cell texts.
        const double net = s.value(QStringLiteral("net_salary")).toDouble();
        generated += net;
        if (status.compare(QLatin1String("Paid"), Qt::CaseInsensitive) == 0)
            paid += net;
    }
    auto* totals = new QLabel(QStringLiteral("Total Net Generated: %1 &nbsp;&nbsp; Total Paid: %2")
                                  .arg(QString::number(generated, 'f', 2), QString::number(paid, 'f', 2)),
                              &dialog);
    totals->setObjectName(QStringLiteral("hrEmployeeSalaryTotals"));
    // Rich text is needed for the &nbsp; spacing in the line; the inserted values are formatted
    // numbers, so nothing has to be escaped.
    totals->setTextFormat(Qt::RichText);
    totals->setStyleSheet(QStringLiteral("QLabel { color:#334155; font-weight:600; padding:6px; }"));
    root->addWidget(totals);
    QPushButton* ledger = HrKit::makeBtn(QStringLiteral("Open Ledger"), QStringLiteral("#0f766e"), false, 120);
    ledger->setObjectName(QStringLiteral("hrOpenLedgerBtn"));
    salaryDialogCloseRow(&dialog, root, ledger);
    // The click only sets this flag and ends the dialog; the ledger opens after exec has returned,
    // so the two dialogs are not stacked. Capturing the flag by reference works because the button
    // can be clicked only while this method is still running.
    bool openLedger = false;
    connect(ledger, &QPushButton::clicked, &dialog, [&dialog, &openLedger] {
        openLedger = true;
        dialog.accept();
    });
    Dialogs::exec(&dialog);
    if (openLedger)
        showSalaryLedgerDialog(employeeId);
}

// Shows one slip of the payroll list as a breakdown and a table of its component lines. The
// argument is an index into m_payroll, not a slip id, so it must match the list as it is now
// loaded; an index outside it is ignored.
void HRWidget::showPayrollDetailsDialog(int row)
{
    if (row < 0 || row >= m_payroll.size())
        return;
    // The slip is copied, so the dialog keeps its figures even if m_payroll is reloaded while the
    // dialog is open.
    const QVariantMap slip = m_payroll.at(row);
    // A key the slip does not hold gives an empty text, so a missing field leaves a gap in the
    // header and nothing more.
    const auto text = [&slip](const char* key) { return slip.value(QLatin1String(key)).toString(); };
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("hrPayrollDetailsDialog"));
    dialog.setWindowTitle(QStringLiteral("Salary Details — %1 · %2").arg(text("employee_name"), text("month")));
    dialog.resize(720, 520);
    auto* root = new QVBoxLayout(&dialog);
    auto* header = new QLabel(QStringLiteral("<div style='font-size:15px;'><b>%1</b> (%2)</div><div style='color:#64748b;"
                                             "margin-top:4px;'>Month: %3 &nbsp;|&nbsp; Status: %4</div>")
                                  .arg(HtmlEscape::text(text("employee_name")), HtmlEscape::text(text("employee_id")),
                                       HtmlEscape::text(text("month")), HtmlEscape::text(text("payment_status"))),
                              &dialog);
    header->setTextFormat(Qt::RichText);
    header->setStyleSheet(QStringLiteral("QLabel { background:#f8fafc; border:1px solid #e2e8f0; border-radius:10px; "
                                         "padding:14px; }"));
    root->addWidget(header);
    // Makes one line of the breakdown. The style goes into the second marker and the figure into
    // the third, unlike the order of the parameters. Nothing is escaped here, so callers may pass
    // only fixed captions and formatted numbers.
    const auto row2 = [](const QString& caption, const QString& figure, const QString& style) {
        return QStringLiteral("<tr><td>%1</td><td align='right' style='%2'>%3</td></tr>").arg(caption, style, figure);
    };
    // The stored deduction includes the absent deduction. The breakdown shows the two apart, so
    // the absent part is taken off before the rest is listed: a deduction of 1500 with 1000 for
    // absence gives 1000 and 500.00.
    const double deduction = slip.value(QStringLiteral("deduction")).toDouble();
    const double absentDeduction = slip.value(QStringLiteral("absent_deduction")).toDouble();
    QString breakdown = QStringLiteral("<table cellspacing='8' style='font-size:13px;'>");
    breakdown += row2(QStringLiteral("Basic Salary"), salaryDialogPlain(slip.value(QStringLiteral("basic_salary"))),
                      QStringLiteral("font-weight:bold;"));
    breakdown += row2(QStringLiteral("Allowance"), QStringLiteral("+ ") + salaryDialogPlain(slip.value(QStringLiteral("allowance"))),
                      QStringLiteral("color:#16a34a;"));
    breakdown += row2(QStringLiteral("Absent Days"),
                      QString::number(slip.value(QStringLiteral("absent_days")).toDouble(), 'f', 0), QString());
    breakdown += row2(QStringLiteral("Absent Deduction"), QStringLiteral("- ") + salaryDialogPlain(absentDeduction),
                      QStringLiteral("color:#dc2626;"));
    // Fixed decimals are used here because the subtraction may leave a tiny binary remainder,
    // which two decimals round away.
    breakdown += row2(QStringLiteral("Other Deduction"),
                      QStringLiteral("- ") + QString::number(deduction - absentDeduction, 'f', 2),
                      QStringLiteral("color:#dc2626;"));
    breakdown += row2(QStringLiteral("Advance Recovery"),
                      QStringLiteral("- ") + salaryDialogPlain(slip.value(QStringLiteral("advance"))),
                      QStringLiteral("color:#ea580c;"));
    breakdown += QStringLiteral("<tr><td colspan='2'><hr/></td></tr>");
    // The net is the one stored with the slip; it is not added up again from the lines above it.
    breakdown += QStringLiteral("<tr><td><b>Net Salary</b></td><td align='right' style='font-weight:bold;font-size:16px;"
                                "color:#7c3aed;'>%1</td></tr></table>")
                     .arg(salaryDialogPlain(slip.value(QStringLiteral("net_salary"))));
    auto* figures = new QLabel(breakdown, &dialog);
    figures->setObjectName(QStringLiteral("hrPayrollBreakdown"));
    figures->setTextFormat(Qt::RichText);
    root->addWidget(figures);
    auto* caption = new QLabel(QStringLiteral("Component breakdown"), &dialog);
    caption->setStyleSheet(QStringLiteral("QLabel { font-weight:700; color:#334155; margin-top:8px; }"));
    root->addWidget(caption);
    // No column is singled out here, so all five share the width.
    QTableWidget* table = salaryDialogTable(&dialog, "hrPayrollLinesTable",
                                            {QStringLiteral("Name"), QStringLiteral("Type"), QStringLiteral("Calc"),
                                             QStringLiteral("Value"), QStringLiteral("Amount")},
                                            -1);
    // The lines are looked up by the slip's own id. Value is printed as a bare number with two
    // decimals, and the Calc column beside it tells how the component was calculated.
    const QList<QVariantMap> lines = HrPayroll::lines(slip.value(QStringLiteral("id")).toInt());
    table->setRowCount(int(lines.size()));
    for (int r = 0; r < lines.size(); ++r) {
        const QVariantMap& l = lines.at(r);
        const QStringList cells = {l.value(QStringLiteral("component_name")).toString(),
                                   l.value(QStringLiteral("component_type")).toString(),
                                   l.value(QStringLiteral("calculation_type")).toString(),
                                   salaryDialogMoney(l.value(QStringLiteral("value"))),
                                   salaryDialogMoney(l.value(QStringLiteral("amount")))};
        for (int c = 0; c < cells.size(); ++c)
            table->setItem(r, c, salaryDialogItem(cells.at(c)));
    }
    root->addWidget(table, 1);
    salaryDialogCloseRow(&dialog, root);
    Dialogs::exec(&dialog);
}

// Shows slips and advances together for a range of months, for one employee or, with an empty id,
// for all. It asks for the permission itself, so it does not rely on its caller having done so.
void HRWidget::showSalaryLedgerDialog(const QString& employeeId)
{
    if (!requireModuleAction(this, QStringLiteral("salary"), QStringLiteral("view")))
        return;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("hrSalaryLedgerDialog"));
    dialog.setWindowTitle(employeeId.isEmpty() ? QStringLiteral("Full Salary Ledger — All Employees")
                                               : QStringLiteral("Salary Ledger — %1").arg(employeeId));
    // Wide enough for a year of slips with their amounts whole (the screen bounds it).
    dialog.resize(1240, 600);
    auto* root = new QVBoxLayout(&dialog);
    auto* filters = new QHBoxLayout;
    auto* employeeCombo = new QComboBox(&dialog);
    employeeCombo->setObjectName(QStringLiteral("hrLedgerEmployee"));
    // The first entry carries an empty id, which load hands on as the choice of all employees. The
    // other entries carry the employee id, so the label can change without touching the query.
    employeeCombo->addItem(QStringLiteral("All Employees"), QString());
    for (const QVariantMap& e : m_employees)
        employeeCombo->addItem(QStringLiteral("%1 — %2").arg(e.value(QStringLiteral("name")).toString(),
                                                             e.value(QStringLiteral("employee_id")).toString()),
                               e.value(QStringLiteral("employee_id")).toString());
    // An empty id skips the search and gives -1, which leaves the combo on its first entry, All
    // Employees.
    const int listed = employeeId.isEmpty() ? -1 : employeeCombo->findData(employeeId);
    if (listed >= 0)
        employeeCombo->setCurrentIndex(listed);
    const QDate today = QDate::currentDate();
    // The editor holds a full date, but only its year and month are shown and used.
    const auto monthField = [&dialog](const QDate& d, const char* name) {
        auto* edit = new QDateEdit(d, &dialog);
        edit->setObjectName(QLatin1String(name));
        edit->setDisplayFormat(QStringLiteral("yyyy-MM"));
        edit->setCalendarPopup(true);
        // The month whole beside its drop-down arrow.
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QStringLiteral("0000-00")) + 72);
        return edit;
    };
    // Going back 11 months makes twelve with the current one: opened in 2024-06, the range runs
    // from 2023-07 to 2024-06.
    QDateEdit* fromEdit = monthField(today.addMonths(-11), "hrLedgerFrom");
    QDateEdit* toEdit = monthField(today, "hrLedgerTo");
    QPushButton* show = HrKit::makeBtn(QStringLiteral("Show"), QStringLiteral("#0f766e"), false, 90);
    show->setObjectName(QStringLiteral("hrLedgerShow"));
    filters->addLayout(HrKit::fieldBlock(QStringLiteral("Employee"), employeeCombo));
    filters->addLayout(HrKit::fieldBlock(QStringLiteral("From"), fromEdit));
    filters->addLayout(HrKit::fieldBlock(QStringLiteral("To"), toEdit));
    filters->addWidget(show, 0, Qt::AlignBottom);
    filters->addStretch(1);
    root->addLayout(filters);
    QTableWidget* table =
        salaryDialogTable(&dialog, "hrLedgerTable",
                          {QStringLiteral("Date/Month"), QStringLiteral("Payment Date"), QStringLiteral("Employee"),
                           QStringLiteral("Type"), QStringLiteral("Basic"), QStringLiteral("Allowance"),
                           QStringLiteral("Absent Deduction"), QStringLiteral("Deduction"), QStringLiteral("Advance"),
                           QStringLiteral("Net / Amount"), QStringLiteral("Status"), QStringLiteral("Note")},
                          2);
    root->addWidget(table, 1);
    auto* summary = new QLabel(&dialog);
    summary->setObjectName(QStringLiteral("hrLedgerSummary"));
    summary->setStyleSheet(QStringLiteral("QLabel { background:#f0fdfa; border:1px solid #99f6e4; border-radius:8px; "
                                          "padding:10px; color:#134e4a; font-weight:600; }"));
    root->addWidget(summary);
    salaryDialogCloseRow(&dialog, root);
    HrKit::compactFields(&dialog);

    // Reads the filters and refills the table and the summary. It runs once before the dialog
    // appears and again on each click of Show; changing a filter alone reloads nothing. The
    // pointers are captured by value and stay valid as long as the dialog that owns the widgets.
    const auto load = [table, summary, employeeCombo, fromEdit, toEdit] {
        table->setRowCount(0);
        const HrPayroll::Ledger ledger =
            HrPayroll::ledger(employeeCombo->currentData().toString(), fromEdit->date().toString(QStringLiteral("yyyy-MM")),
                              toEdit->date().toString(QStringLiteral("yyyy-MM")));
        // One row for each slip and each advance, slips first: 12 slips and 2 advances fill rows 0
        // to 11 and 12 to 13. The two loops below must call put exactly this many times.
        table->setRowCount(int(ledger.slips.size() + ledger.advances.size()));
        int r = 0;
        // Writes one row and moves on to the next. The counter is shared by reference, so the
        // advances continue where the slips ended.
        const auto put = [table, &r](const QStringList& cells) {
            for (int c = 0; c < cells.size(); ++c)
                table->setItem(r, c, salaryDialogItem(cells.at(c)));
            ++r;
        };
        // Only the first ten characters of paid_at are kept, the date in a text such as 2024-06-05
        // 14:30:00. A slip without a payment time leaves the cell empty.
        for (const QVariantMap& s : ledger.slips)
            put({s.value(QStringLiteral("month")).toString(), s.value(QStringLiteral("paid_at")).toString().left(10),
                 QStringLiteral("%1 (%2)").arg(s.value(QStringLiteral("employee_name")).toString(),
                                               s.value(QStringLiteral("employee_id")).toString()),
                 QStringLiteral("Salary"), salaryDialogMoney(s.value(QStringLiteral("basic_salary"))),
                 salaryDialogMoney(s.value(QStringLiteral("allowance"))),
                 salaryDialogMoney(s.value(QStringLiteral("absent_deduction"))),
                 salaryDialogMoney(s.value(QStringLiteral("deduction"))), salaryDialogMoney(s.value(QStringLiteral("advance"))),
                 salaryDialogMoney(s.value(QStringLiteral("net_salary"))), s.value(QStringLiteral("payment_status")).toString(),
                 QString()});
        // An advance has no basic, allowance or deductions, so those four columns get a dash. Its
        // amount stands under Advance, what is still to be recovered under Net / Amount, and its
        // creation date under Payment Date.
        const QString dash = QStringLiteral("—");
        for (const QVariantMap& a : ledger.advances) {
            const QString id = a.value(QStringLiteral("employee_id")).toString();
            const QString name = a.value(QStringLiteral("name")).toString();
            put({a.value(QStringLiteral("apply_month")).toString(), a.value(QStringLiteral("created_at")).toString().left(10),
                 name.isEmpty() ? id : QStringLiteral("%1 (%2)").arg(name, id), QStringLiteral("Advance"), dash, dash, dash,
                 dash, salaryDialogMoney(a.value(QStringLiteral("amount"))),
                 QStringLiteral("Remain %1").arg(UiStyle::moneyOrZero(a.value(QStringLiteral("remaining")).toDouble(), -1)),
                 a.value(QStringLiteral("status")).toString(), a.value(QStringLiteral("note")).toString()});
        }
        // The pattern is looked up with its markers still in it and the figures go in afterwards;
        // with the figures already inside, the text would differ on each load and find no
        // translation. The totals come from the ledger result, not from the cells.
        summary->setText(LanguageManager::currentText(
                             QStringLiteral("Salary Net: %1  ·  Paid: %2  ·  Absent Deductions: %3  ·  Advances Issued: %4"))
                             .arg(QString::number(ledger.salaryNet, 'f', 2), QString::number(ledger.paid, 'f', 2),
                                  QString::number(ledger.absentDeductions, 'f', 2),
                                  QString::number(ledger.advancesIssued, 'f', 2)));
    };
    connect(show, &QPushButton::clicked, &dialog, load);
    load();
    Dialogs::exec(&dialog);
}
