// The Monthly Salary page (its pickers, filters, tiles and list of the month's slips) and
// the salary slip actions: generation, payment, cancellation and the payslip.

#include "pages/hr/hrwidget.h"
#include "ui/languagemanager.h"

#include "data/databasemanager.h"
#include "data/hr/hrpayroll.h"
#include "data/hr/hrscope.h"
#include "pages/hr/hrgate.h"
#include "pages/hr/hrkit.h"
#include "pages/hr/hrpayslip.h"
#include "pages/shared/actionprogress.h"
#include "pages/shared/paintedcells.h"
#include "ui/columnfit.h"
#include "ui/combokeys.h"
#include "ui/dialogs.h"
#include "ui/paymentaccountmapping.h"
#include "ui/permissionguard.h"
#include "ui/phrasebook.h"
#include "ui/uistyle.h"

#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QFormLayout>
#include <QHeaderView>
#include <QSet>
#include <QSignalBlocker>
#include <QTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Builds the Monthly Salary page and carries out the slip actions behind its buttons and row menu.
// payrollPickerMonth turns the pickers into a yyyy-MM key; loadPayroll refills the employee filter
// for that key and calls renderPayrollTable, which fills m_payroll, the page of slips that row
// numbers index into. Paying and cancelling check a copy of the slip, pass its id to HrPayroll and
// call refreshData once it succeeds. Generation runs in slices through m_payrollRun, with
// m_generation alive from the start to the end callback. The payslip's preview, print and PDF
// share the HTML from buildPayslipHtml.
QString payrollRecordText(const QVariantMap& record, const char* key)
{
    return record.value(QLatin1String(key)).toString();
}

// The compare ignores case, so "paid" and "PAID" count too. A record without the key gives an
// empty text and counts as unpaid.
bool payrollIsPaid(const QVariantMap& record)
{
    return payrollRecordText(record, "payment_status").compare(QLatin1String("Paid"), Qt::CaseInsensitive) == 0;
}

} // namespace

// The combos are filled and set to their first values before the signals are connected at the end,
// so building the page sets off no read of slips. Keep that order when adding a picker or filter:
// connected earlier, its first addItem would already call a handler while payrollTable may not
// exist yet.
QWidget* HRWidget::buildMonthlySalaryPage()
{
    // sectionPage hands back two things through these pointers: the layout the rows below are
    // added to, in the order they appear, and the card that parents the widgets.
    QVBoxLayout* c = nullptr;
    QFrame* card = nullptr;
    QWidget* page = HrKit::sectionPage(takeSectionPage(), &c, QStringLiteral("💰"), QStringLiteral("Monthly Salary"),
                                       QStringLiteral("Select month → choose employees → generate · pay from Cash / Bank"),
                                       QStringLiteral("#7c3aed"), &card);

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    // Takes the address of the member label, so the label made here is the one the member points
    // to afterwards. The figures start at zero until the summary is refreshed, and the equal
    // stretch of 1 gives the four tiles the same share of the row.
    const auto tile = [&tiles](QLabel** label, const char* name, const QString& caption, const QString& colour) {
        *label = new QLabel(HrKit::kvBig(caption, UiStyle::moneyOrZero(0, 2), colour));
        (*label)->setObjectName(QLatin1String(name));
        tiles->addWidget(HrKit::infoTile(*label), 1);
    };
    tile(&payrollSummaryLabel, "payrollSummaryLabel", QStringLiteral("Total Payroll"), QStringLiteral("#2563eb"));
    tile(&payrollDueLabel, "payrollDueLabel", QStringLiteral("Due"), QStringLiteral("#1d4ed8"));
    tile(&payrollPaidLabel, "payrollPaidLabel", QStringLiteral("Paid"), QStringLiteral("#16a34a"));
    tile(&payrollPendingLabel, "payrollPendingLabel", QStringLiteral("Ready to pay"), QStringLiteral("#2563eb"));

    const QDate today = QDate::currentDate();
    payrollMonthCombo = new QComboBox(card);
    payrollMonthCombo->setObjectName(QStringLiteral("payrollMonthCombo"));
    // The month number travels as the item's data, and payrollPickerMonth reads that and not the
    // text. The names come from the C locale, so they are the English ones whatever the system's
    // language.
    for (int m = 1; m <= 12; ++m)
        payrollMonthCombo->addItem(QLocale::c().standaloneMonthName(m, QLocale::LongFormat), m);
    // Entries start at index 0 and months at 1: in March, month 3, index 2 is chosen.
    payrollMonthCombo->setCurrentIndex(today.month() - 1);
    payrollYearCombo = new QComboBox(card);
    payrollYearCombo->setObjectName(QStringLiteral("payrollYearCombo"));
    // Five years back to one year ahead, seven entries: in 2025 the list runs from 2020 to 2026.
    // The current year is then looked up by its data, so changing the range does not shift the
    // choice.
    for (int y = today.year() - 5; y <= today.year() + 1; ++y)
        payrollYearCombo->addItem(QString::number(y), y);
    payrollYearCombo->setCurrentIndex(payrollYearCombo->findData(today.year()));

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(6);
    payrollMonthCombo->setMinimumWidth(110);
    payrollYearCombo->setMinimumWidth(80);
    toolbar->addLayout(HrKit::fieldBlock(QStringLiteral("Month"), payrollMonthCombo));
    toolbar->addLayout(HrKit::fieldBlock(QStringLiteral("Year"), payrollYearCombo));
    QPushButton* generateBtn = HrKit::makeBtn(QStringLiteral("Generate Salary"), QStringLiteral("#7c3aed"), false, 140);
    generateBtn->setObjectName(QStringLiteral("payrollGenerateBtn"));
    // Kept as a member because generateMonthlyPayroll hands this button to the run, which uses it
    // as its Cancel button.
    payrollGenerateBtn = generateBtn;
    toolbar->addWidget(generateBtn, 0, Qt::AlignBottom);
    toolbar->addStretch(1);
    QPushButton* ledgerBtn = HrKit::makeBtn(QStringLiteral("Ledger"), QStringLiteral("#0f766e"), true, 72);
    ledgerBtn->setObjectName(QStringLiteral("payrollLedgerBtn"));
    QPushButton* historyBtn = HrKit::makeBtn(QStringLiteral("History"), QStringLiteral("#0f766e"), true, 72);
    historyBtn->setObjectName(QStringLiteral("payrollHistoryBtn"));
    QPushButton* payslipBtn = HrKit::makeBtn(QStringLiteral("Payslip"), QStringLiteral("#2563eb"), true, 72);
    payslipBtn->setObjectName(QStringLiteral("payrollPayslipBtn"));
    QPushButton* exportBtn = HrKit::makeBtn(QStringLiteral("Save PDF"), QStringLiteral("#64748b"), true, 72);
    exportBtn->setObjectName(QStringLiteral("payrollExportBtn"));
    // At 1280 pixels the page leaves the card about 690: Save PDF goes to the filter row.
    for (QPushButton* b : {ledgerBtn, historyBtn, payslipBtn})
        toolbar->addWidget(b, 0, Qt::AlignBottom);
    c->addLayout(toolbar);
    // How far a salary run is, on a line of its own under the toolbar while it runs.
    auto* runLine = new QLabel(card);
    runLine->setObjectName(QStringLiteral("payrollRunProgress"));
    runLine->setStyleSheet(QStringLiteral("QLabel { color:#5b21b6; font-weight:600; }"));
    c->addWidget(runLine);
    // The run object lives as long as the widget and is used by the Generate button's handler and
    // by generateMonthlyPayroll, so this page has to be built before either is called.
    m_payrollRun = new SlicedAction(runLine, this);

    auto* filters = new QHBoxLayout;
    filters->setSpacing(8);
    payrollSearchEdit = new QLineEdit(card);
    payrollSearchEdit->setObjectName(QStringLiteral("payrollSearchEdit"));
    payrollSearchEdit->setPlaceholderText(QStringLiteral("Search name / ID…"));
    payrollSearchEdit->setClearButtonEnabled(true);
    payrollFilterEmployee = new QComboBox(card);
    payrollFilterEmployee->setObjectName(QStringLiteral("payrollFilterEmployee"));
    // The empty data means no employee filter. loadPayroll counts on this entry standing first
    // with empty data when it compares the list with a new one.
    payrollFilterEmployee->addItem(QStringLiteral("All Employees"), QString());
    payrollFilterStatus = new QComboBox(card);
    payrollFilterStatus->setObjectName(QStringLiteral("payrollFilterStatus"));
    // Keyed: the filter reads the English word whatever the entry shows ("Ready" is only
    // shown in Bengali here, the kitchen's word too).
    ComboKeys::add(payrollFilterStatus, QStringLiteral("All Status"));
    ComboKeys::add(payrollFilterStatus, QStringLiteral("Ready"), Phrasebook::shownOnlyText(QStringLiteral("Ready")));
    ComboKeys::add(payrollFilterStatus, QStringLiteral("Paid"));
    QPushButton* filterApply = HrKit::makeBtn(QStringLiteral("Apply"), QStringLiteral("#64748b"), true, 80);
    filters->addLayout(HrKit::fieldBlock(QStringLiteral("Search"), payrollSearchEdit), 2);
    filters->addLayout(HrKit::fieldBlock(QStringLiteral("Employee"), payrollFilterEmployee), 1);
    filters->addLayout(HrKit::fieldBlock(QStringLiteral("Status"), payrollFilterStatus), 1);
    filters->addWidget(filterApply, 0, Qt::AlignBottom);
    filters->addWidget(exportBtn, 0, Qt::AlignBottom);
    c->addLayout(filters);
    c->addLayout(tiles);

    payrollTable = new QTableWidget(card);
    payrollTable->setObjectName(QStringLiteral("payrollTable"));
    // The column numbers are shared by hand: the header captions, the width and fit lists below,
    // the actions column 9 and the cells set in renderPayrollTable follow this order. A column put
    // in the middle has to be moved through all of them, and through payrollRowMenu.
    payrollTable->setColumnCount(10);
    payrollTable->setHorizontalHeaderLabels({QStringLiteral("Employee"), QStringLiteral("Month"), QStringLiteral("Basic"),
                                             QStringLiteral("Allowance"), QStringLiteral("Absent"), QStringLiteral("Deduction"),
                                             QStringLiteral("Advance"), QStringLiteral("Net"), QStringLiteral("Status"),
                                             QStringLiteral("Action")});
    HrKit::styleTable(payrollTable);
    payrollTable->horizontalHeader()->setMinimumSectionSize(48);
    // Amounts, the month and the status read whole, the name takes the rest; the row's
    // actions button stays in view at any width. Where the page is too narrow for every
    // amount, the absent days, the advance, the allowance and the deduction step aside (the
    // slip's details show them), so Basic, Net and Status are read without scrolling.
    payrollTable->setColumnWidth(9, 110);
    ColumnFit::Columns fit;
    // Column 0, the employee, is in none of these lists and so takes the width that is left. The
    // optional columns are named in the order the note above gives: absent 4, advance 6, allowance
    // 3, deduction 5.
    fit.whole = {1, 2, 3, 4, 5, 6, 7, 8};
    fit.action = 9;
    fit.optional = {4, 6, 3, 5};
    ColumnFit::fit(payrollTable, fit);
    payrollTable->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Details, Pay and Cancel are a painted button's menu, made from the row when it is
    // opened: a page of rows makes no widgets for them.
    PaintedCells::RowActions::install(payrollTable, 9, [this](QMenu* menu, int row) { fillPayrollRowMenu(menu, row); });
    c->addWidget(payrollTable, 1);
    c->addLayout(HrKit::pagerFoot(card, &m_payrollPager, QStringLiteral("hrPayrollPager"), QStringLiteral("slips")));
    // Paging redraws straight away and keeps the page number, unlike the filters below, which go
    // back to page 0.
    m_payrollPager.wire(this, [this] { renderPayrollTable(); });

    // Typing waits for a pause before the list is redrawn, so a burst of keys draws it once.
    payrollSearchPause = new QTimer(this);
    // Starting a running single-shot timer begins its interval again. Keys at 0, 100 and 200 ms
    // therefore give one redraw, at about 500 ms.
    payrollSearchPause->setSingleShot(true);
    payrollSearchPause->setInterval(300);
    // A new filter shows its first page.
    const auto filtered = [this] {
        // Pages count from 0. A reader on page 4 who narrows the list to a handful of slips would
        // otherwise ask for rows beyond the end of the result.
        m_payrollPager.page = 0;
        renderPayrollTable();
    };
    connect(payrollSearchPause, &QTimer::timeout, this, filtered);
    // QTimer::start is overloaded, so the version without arguments has to be picked by name; the
    // text the signal carries is dropped, and the handler reads the edit itself.
    connect(payrollSearchEdit, &QLineEdit::textChanged, payrollSearchPause, qOverload<>(&QTimer::start));
    connect(payrollFilterEmployee, &QComboBox::currentIndexChanged, this, filtered);
    connect(payrollFilterStatus, &QComboBox::currentIndexChanged, this, filtered);
    connect(filterApply, &QPushButton::clicked, this, filtered);
    connect(generateBtn, &QPushButton::clicked, this, [this] {
        // One button does both jobs: while a run goes on, a click cancels it, otherwise it opens
        // the dialog that picks the employees.
        if (m_payrollRun->isRunning())
            m_payrollRun->cancel();
        else
            openGenerateSalaryDialog();
    });
    connect(historyBtn, &QPushButton::clicked, this, [this] { showSalaryHistoryDialog(); });
    connect(exportBtn, &QPushButton::clicked, this, [this] { savePayrollReportPdf(); });
    connect(payslipBtn, &QPushButton::clicked, this, [this] { showPayslipDialog(); });
    connect(ledgerBtn, &QPushButton::clicked, this, [this] { showSalaryLedgerDialog(QString()); });
    // The list holds the pickers' month: a month is what the salary screens work on.
    connect(payrollMonthCombo, &QComboBox::currentIndexChanged, this, [this] { loadPayroll(); });
    connect(payrollYearCombo, &QComboBox::currentIndexChanged, this, [this] { loadPayroll(); });
    return page;
}

// Gives the key that slips are read and written by. Its form is fixed as yyyy-MM, and the other
// methods pass it on as it is.
QString HRWidget::payrollPickerMonth() const
{
    // Before the page is built there are no pickers, and callers get the current month in the same
    // form.
    if (!payrollMonthCombo || !payrollYearCombo)
        return QDate::currentDate().toString(QStringLiteral("yyyy-MM"));
    // The month is padded to two digits with a zero: year 2025 and month 3 give "2025-03". Without
    // the padding the text would be "2025-3", which matches no key of the yyyy-MM form.
    return QStringLiteral("%1-%2")
        .arg(payrollYearCombo->currentData().toInt())
        .arg(payrollMonthCombo->currentData().toInt(), 2, 10, QLatin1Char('0'));
}

// Reloads for the pickers' month in two steps: first the employee filter, then the table. The
// table's read takes its employee from that filter, so the order matters.
void HRWidget::loadPayroll()
{
    // The chosen month only, a page of it at a time (renderPayrollTable); the employee
    // filter lists the month's employees, from a read of their ids and names alone.
    if (payrollFilterEmployee) {
        QList<QPair<QString, QString>> entries; // id, text, after "All Employees"
        // Without the right to see salaries the entries stay empty, so a list filled earlier
        // shrinks back to "All Employees" and no names remain in it.
        if (hrCanSeeSalaries()) {
            for (const auto& [id, name] : HrPayroll::slipEmployees(payrollPickerMonth()))
                entries.append({id, QStringLiteral("%1 — %2").arg(name, id)});
        }
        // A reload that finds the same employees keeps the list as it is: refilled, a list
        // of the whole staff is measured again for its width at the next layout.
        bool same = payrollFilterEmployee->count() == entries.size() + 1
                    && payrollFilterEmployee->itemData(0).toString().isEmpty();
        for (qsizetype i = 0; same && i < entries.size(); ++i)
            same = payrollFilterEmployee->itemData(int(i) + 1).toString() == entries.at(i).first
                   && payrollFilterEmployee->itemText(int(i) + 1) == entries.at(i).second;
        if (!same) {
            // The chosen id is remembered before the clear, which drops the selection.
            const QString keep = payrollFilterEmployee->currentData().toString();
            // Clearing and refilling change the current index, and each change would run the
            // filter handler: it would go back to page 0 and redraw the table from a half-filled
            // list. The block ends with this scope, before the single redraw below.
            const QSignalBlocker block(payrollFilterEmployee);
            payrollFilterEmployee->clear();
            payrollFilterEmployee->addItem(QStringLiteral("All Employees"), QString());
            for (const auto& [id, text] : std::as_const(entries))
                payrollFilterEmployee->addItem(text, id);
            // An employee without a slip in the new month is no longer found, and the filter falls
            // back to "All Employees". An empty id finds that first entry by itself.
            const int again = payrollFilterEmployee->findData(keep);
            payrollFilterEmployee->setCurrentIndex(again >= 0 ? again : 0);
        }
    }
    renderPayrollTable();
}

// Starts a run that makes slips for the given employees and returns at once; the outcome arrives
// in the end callback. month is a yyyy-MM key, and openGenerateSalaryDialog passes the one its
// dialog showed, not a fresh read of the pickers.
void HRWidget::generateMonthlyPayroll(const QString& month, const QStringList& employeeIds)
{
    // A second call during a run stops here. Past this point m_generation is replaced, which would
    // destroy the job that the running callbacks still use.
    if (!hrRequireModuleAction(this, QStringLiteral("create")) || month.trimmed().isEmpty()
        || m_payrollRun->isRunning())
        return;
    // Held by the widget and not by this function, because the step and progress callbacks use it
    // long after the function has returned.
    m_generation = std::make_unique<HrPayroll::Generation>(month, employeeIds);
    // Makes the progress line's text. It reads m_generation and so is valid only until the end
    // callback resets it.
    const auto told = [this] {
        const QLocale locale;
        // With no total to count against, the line says only that the run has begun; later it
        // reads like "12 of 40", with the digits of the current locale.
        if (m_generation->total() <= 0)
            return LanguageManager::currentText(QStringLiteral("Generating salaries…"));
        return LanguageManager::currentText(QStringLiteral("Generating salaries: %1 of %2 employee(s)…"))
            .arg(locale.toString(m_generation->done()), locale.toString(m_generation->total()));
    };
    // The step callback works for about the given milliseconds and returns, so the window keeps
    // answering between slices, the Cancel button included.
    m_payrollRun->start(
        payrollGenerateBtn, tr("Cancel"), [this](int ms) { return m_generation->step(ms); }, told,
        [this](SlicedJob::End end) {
            // A run that did not reach its end is told to stop before its result is read, and told
            // whether the reason was End::Moved or another one. A finished run needs no stop.
            if (end != SlicedJob::End::Done)
                m_generation->stop(end == SlicedJob::End::Moved);
            // The result is copied out first, since the reset on the next line destroys the object
            // it comes from.
            const HrPayroll::Generated run = m_generation->result();
            m_generation.reset();
            if (!run.ok) {
                Dialogs::warning(this, run.title, run.text);
                return;
            }
            // The list is brought up to date before the message opens, so the new slips already
            // stand behind it.
            refreshData();
            Dialogs::information(this, run.title, run.text);
        },
        {payrollMonthCombo, payrollYearCombo});
}

// Pays the slip in the given table row. The refusals come first, from the cheapest to the most
// specific, then the dialog asks for method and account, and HrPayroll::pay has the last word,
// since the slip may have changed while the dialog was open.
void HRWidget::payPayrollRow(int row)
{
    if (!hrRequireModuleAction(this, QStringLiteral("edit")) || row < 0 || row >= m_payroll.size())
        return;
    // A copy and not a reference: renderPayrollTable assigns m_payroll anew, and a redraw while
    // the dialog is open would leave a reference pointing into the old list.
    const QVariantMap slip = m_payroll.at(row);
    const QString employeeId = payrollRecordText(slip, "employee_id");
    const QString title = QStringLiteral("Salary Payment");
    if (!HrScope::hrEmployeeAssignedToCurrentBranch(employeeId, false)) {
        Dialogs::warning(this, title, QStringLiteral("This employee is not assigned to the selected branch."));
        return;
    }
    // A paid slip's menu entry is disabled already, so this stop needs no message.
    if (payrollIsPaid(slip))
        return;
    // Asked for an account first, the user would learn only after choosing it that a
    // reversed slip is never paid again.
    const HrWrite::Result byStatus = HrPayroll::payStatusRefusal(slip);
    if (!byStatus.ok) {
        Dialogs::warning(this, byStatus.title, byStatus.text);
        return;
    }
    const double amount = slip.value(QStringLiteral("net_salary")).toDouble();
    // The small margin treats leftovers of floating-point sums as zero: a net of 0.00005 is
    // refused like 0 and like a negative net, while 0.01 passes.
    if (amount <= 0.0001) {
        Dialogs::warning(this, title, QStringLiteral("Net salary must be greater than zero."));
        return;
    }

    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("hrPaySalaryDialog"));
    dialog.setWindowTitle(QStringLiteral("Pay Salary — %1").arg(payrollRecordText(slip, "employee_name")));
    dialog.setMinimumWidth(470);
    auto* form = new QFormLayout(&dialog);
    form->setContentsMargins(20, 20, 20, 20);
    form->setVerticalSpacing(12);
    auto* amountLabel = new QLabel(UiStyle::moneyOrZero(amount, 2), &dialog);
    amountLabel->setStyleSheet(QStringLiteral("QLabel { font-size:18px; font-weight:700; color:#7c3aed; }"));
    form->addRow(QStringLiteral("Net Salary"), amountLabel);
    auto* methodCombo = new QComboBox(&dialog);
    methodCombo->setObjectName(QStringLiteral("hrPayMethod"));
    // The six names are passed to enabledPaymentMethods, and the combo lists what comes back. The
    // entries are keyed, so the method is stored by its English word whatever language is shown.
    ComboKeys::addAll(methodCombo, DatabaseManager::instance().enabledPaymentMethods(
        {QStringLiteral("Cash"), QStringLiteral("Bank"), QStringLiteral("bKash"), QStringLiteral("Nagad"),
         QStringLiteral("Card"), QStringLiteral("Other")}));
    const QString slipMethod = payrollRecordText(slip, "payment_method").trimmed();
    // The slip's own method is preselected, or Cash where it has none. If that method is not in
    // the list, the index is -1 and the combo keeps its first entry.
    const int methodIndex = ComboKeys::indexOf(methodCombo, slipMethod.isEmpty() ? QStringLiteral("Cash") : slipMethod);
    if (methodIndex >= 0)
        methodCombo->setCurrentIndex(methodIndex);
    form->addRow(QStringLiteral("Payment Method"), methodCombo);
    auto* accountCombo = new QComboBox(&dialog);
    accountCombo->setObjectName(QStringLiteral("hrPayAccount"));
    for (const QVariantMap& account : DatabaseManager::instance().getOpenPaymentAccounts()) {
        // An account whose balance is not known is left to the shared helper, so it is not shown
        // with a figure that may be wrong. The others read as name and balance, with the account's
        // id as data.
        if (!account.value(QStringLiteral("balance_known")).toBool()) {
            UiStyle::addAccountChoice(accountCombo, account);
            continue;
        }
        accountCombo->addItem(QStringLiteral("%1 — %2").arg(account.value(QStringLiteral("name")).toString(),
                                                            UiStyle::moneyOrZero(account.value(QStringLiteral("balance")).toDouble(), -1)),
                              account.value(QStringLiteral("id")).toInt());
    }
    if (accountCombo->count() > 0) {
        form->addRow(QStringLiteral("Pay From Account"), accountCombo);
        const int slipAccount = slip.value(QStringLiteral("payment_account_id")).toInt();
        // Ids count from 1, so a missing account, read as 0, is not looked up. If the slip names
        // account 4 and it is open, 4 is chosen; if not, the account mapped to the method is.
        const int listed = slipAccount >= 1 ? accountCombo->findData(slipAccount) : -1;
        if (listed >= 0)
            accountCombo->setCurrentIndex(listed);
        else
            applyPaymentAccountMapping(accountCombo, ComboKeys::key(methodCombo));
        // Connected after the first choices are made, so preselecting the method does not replace
        // the slip's own account. From here on a new method moves the account to its mapped one.
        // The signal carries the shown text, which is turned back into the English key first.
        connect(methodCombo, &QComboBox::currentTextChanged, accountCombo,
                [accountCombo](const QString& method) { applyPaymentAccountMapping(accountCombo, ComboKeys::english(method)); });
    } else {
        accountCombo->hide();
        form->addRow(QStringLiteral("Account"),
                     new QLabel(QStringLiteral("No open account found. Create a Cash/Bank account first."), &dialog));
    }
    auto* referenceEdit = new QLineEdit(&dialog);
    referenceEdit->setObjectName(QStringLiteral("hrPayReference"));
    referenceEdit->setPlaceholderText(QStringLiteral("Optional: transaction/reference number"));
    form->addRow(QStringLiteral("Reference"), referenceEdit);
    auto* noteEdit = new QLineEdit(&dialog);
    noteEdit->setPlaceholderText(QStringLiteral("Optional note"));
    form->addRow(QStringLiteral("Note"), noteEdit);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton* cancel = HrKit::makeBtn(QStringLiteral("Cancel"), QStringLiteral("#64748b"), true, 100);
    QPushButton* confirm = HrKit::makeBtn(QStringLiteral("Confirm Payment"), QStringLiteral("#16a34a"), false, 150);
    confirm->setObjectName(QStringLiteral("hrPayConfirm"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    form->addRow(buttons);
    HrKit::compactFields(&dialog);
    connect(cancel, &QPushButton::clicked, &dialog, &QDialog::reject);
    // The check runs on the click and leaves the dialog open when it fails, so what was typed is
    // kept. With no open account the combo is empty and the dialog can only be cancelled.
    connect(confirm, &QPushButton::clicked, &dialog, [&dialog, accountCombo] {
        if (accountCombo->count() == 0 || accountCombo->currentData().toInt() <= 0) {
            Dialogs::warning(&dialog, QStringLiteral("Payment"),
                             QStringLiteral("Select the account from which salary will be paid."));
            return;
        }
        dialog.accept();
    });
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;

    // The dialog's widgets are read after it has closed; they are its children and live until this
    // function returns. The slip goes by its id and no amount is set here, so the figure shown
    // above is for the reader.
    HrPayroll::Payment payment;
    payment.slipId = slip.value(QStringLiteral("id")).toInt();
    payment.accountId = accountCombo->currentData().toInt();
    payment.method = ComboKeys::key(methodCombo);
    payment.reference = referenceEdit->text();
    const HrPayroll::Paid paid = HrPayroll::pay(payment);
    if (!paid.ok) {
        Dialogs::warning(this, paid.title, paid.text);
        // A slip paid meanwhile shows as paid after the reload.
        refreshData();
        return;
    }
    refreshData();
    Dialogs::information(this, paid.title, paid.text);
}

// Deletes an unpaid slip after a question, which makes its employee selectable again in the
// Generate Salary dialog. The checks of branch and status come before the question, so the user is
// not asked about something that would be refused.
void HRWidget::cancelPayrollRow(int row)
{
    if (row < 0 || row >= m_payroll.size() || !hrRequireModuleAction(this, QStringLiteral("delete")))
        return;
    // Copied, because the question box lets events run and the list may be filled again before the
    // answer comes.
    const QVariantMap slip = m_payroll.at(row);
    const QString title = QStringLiteral("Cancel Salary");
    if (!HrScope::hrEmployeeAssignedToCurrentBranch(payrollRecordText(slip, "employee_id"), false)) {
        Dialogs::warning(this, title,
                         QStringLiteral("This salary slip is not associated with an assignment in the selected branch."));
        return;
    }
    if (payrollIsPaid(slip)) {
        Dialogs::warning(this, title, QStringLiteral("Paid salary cannot be cancelled. Create an adjustment instead."));
        return;
    }
    // The message boxes show plain text, so the name stands as typed.
    if (Dialogs::question(this, title,
                          QStringLiteral("Cancel pending salary for %1 (%2)?\nThis deletes the slip so you can regenerate "
                                         "or edit attendance and generate again.")
                              .arg(payrollRecordText(slip, "employee_name"), payrollRecordText(slip, "month")),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    // Reached only on a plain Yes: No is the default button, so Enter keeps the slip, and so does
    // closing the box.
    const HrWrite::Result result = HrPayroll::cancel(slip.value(QStringLiteral("id")).toInt());
    if (!result.ok) {
        Dialogs::warning(this, result.title, result.text);
        return;
    }
    refreshData();
    Dialogs::information(this, result.title, result.text);
}

// Joins the slip's record with its lines, which are read by the slip's id, and stamps the present
// time. Each call reads the lines again, so the callers build the text once and use it for the
// whole output.
QString HRWidget::buildPayslipHtml(const QVariantMap& record) const
{
    return HrPayslip::html(record, HrPayroll::lines(record.value(QStringLiteral("id")).toInt()),
                           QDateTime::currentDateTime());
}

// Prints the slip of a table row without the month and employee dialog. The text is built before
// the print dialog opens, so a redraw of the list meanwhile does not change which slip is printed.
void HRWidget::printPayslipForRow(int row)
{
    if (row < 0 || row >= m_payroll.size())
        return;
    const QString html = buildPayslipHtml(m_payroll.at(row));
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    dialog.setWindowTitle(QStringLiteral("Print Payslip"));
    if (Dialogs::exec(&dialog) != QDialog::Accepted)
        return;
    // The printer now carries the choices made in the dialog, which was given its address, so
    // rendering has to come after the dialog is accepted.
    HrPayslip::render(printer, html);
}

// Lets the user choose a month and an employee and then preview, print or save that payslip. The
// dialog stays open after each output, so several slips can be done in a row.
void HRWidget::showPayslipDialog()
{
    if (!requireModuleAction(this, QStringLiteral("salary"), QStringLiteral("view")))
        return;
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("hrPayslipDialog"));
    dialog.setWindowTitle(QStringLiteral("Print Payslip"));
    dialog.setMinimumWidth(480);
    auto* root = new QVBoxLayout(&dialog);
    root->setContentsMargins(16, 16, 16, 16);
    root->setSpacing(12);
    auto* hint = new QLabel(QStringLiteral("Select salary month and employee to generate a professional payslip."), &dialog);
    hint->setStyleSheet(QStringLiteral("QLabel { color:#475569; font-size:13px; }"));
    root->addWidget(hint);
    auto* form = new QFormLayout;
    auto* monthCombo = new QComboBox(&dialog);
    monthCombo->setObjectName(QStringLiteral("hrPayslipMonth"));
    auto* employeeCombo = new QComboBox(&dialog);
    employeeCombo->setObjectName(QStringLiteral("hrPayslipEmployee"));
    form->addRow(QStringLiteral("Salary Month"), monthCombo);
    form->addRow(QStringLiteral("Employee"), employeeCombo);
    root->addLayout(form);

    // The empty data stands for no particular month, and it is passed on as an empty month to both
    // the employee read and the slip read.
    monthCombo->addItem(QStringLiteral("All months in list"), QString());
    for (const QString& month : HrPayroll::months())
        monthCombo->addItem(HrPayslip::monthLabel(month), month);
    // Refills the employees for the chosen month and keeps the chosen one if they have a slip
    // there too. With no earlier choice, or an employee missing from that month, the "Select
    // employee…" entry stays current.
    const auto fillEmployees = [monthCombo, employeeCombo] {
        const QString keep = employeeCombo->currentData().toString();
        employeeCombo->clear();
        employeeCombo->addItem(QStringLiteral("Select employee…"), QString());
        for (const auto& [id, name] : HrPayroll::slipEmployees(monthCombo->currentData().toString()))
            employeeCombo->addItem(QStringLiteral("%1 — %2").arg(name, id), id);
        const int again = keep.isEmpty() ? -1 : employeeCombo->findData(keep);
        if (again >= 0)
            employeeCombo->setCurrentIndex(again);
    };
    // The month of the pickers is proposed first; a month that has no slips is not in the list,
    // and then "All months in list" stays.
    const int pickerMonth = monthCombo->findData(payrollPickerMonth());
    if (pickerMonth >= 0)
        monthCombo->setCurrentIndex(pickerMonth);
    fillEmployees();
    // The current row of the list overrides that proposal. renderPayrollTable selects row 0
    // whenever it has rows, so the dialog usually opens on the first slip shown even if nobody
    // clicked one.
    if (payrollTable && payrollTable->currentRow() >= 0) {
        const QTableWidgetItem* first = payrollTable->item(payrollTable->currentRow(), 0);
        // The first cell holds its index into m_payroll, stored by renderPayrollTable. The range
        // is checked before the index is used.
        const int index = first ? first->data(Qt::UserRole).toInt() : payrollTable->currentRow();
        if (index >= 0 && index < m_payroll.size()) {
            const int month = monthCombo->findData(payrollRecordText(m_payroll.at(index), "month"));
            if (month >= 0)
                monthCombo->setCurrentIndex(month);
            // The month signal is not connected yet, so the employees are refilled by hand here.
            // Otherwise the search for the employee would run on the previous month's list.
            fillEmployees();
            const int employee = employeeCombo->findData(payrollRecordText(m_payroll.at(index), "employee_id"));
            if (employee >= 0)
                employeeCombo->setCurrentIndex(employee);
        }
    }
    // Connected only now, after the preselection: from here on the user's change of month refills
    // the employees.
    connect(monthCombo, &QComboBox::currentIndexChanged, &dialog, [fillEmployees] { fillEmployees(); });

    auto* buttons = new QHBoxLayout;
    QPushButton* previewBtn = HrKit::makeBtn(QStringLiteral("Preview"), QStringLiteral("#0f766e"), true, 100);
    QPushButton* closeBtn = HrKit::makeBtn(QStringLiteral("Close"), QStringLiteral("#64748b"), true, 90);
    QPushButton* pdfBtn = HrKit::makeBtn(QStringLiteral("Save PDF"), QStringLiteral("#7c3aed"), false, 110);
    pdfBtn->setObjectName(QStringLiteral("hrPayslipSavePdf"));
    QPushButton* printBtn = HrKit::makeBtn(QStringLiteral("Print"), QStringLiteral("#2563eb"), false, 100);
    buttons->addWidget(previewBtn);
    buttons->addStretch(1);
    buttons->addWidget(closeBtn);
    buttons->addWidget(pdfBtn);
    buttons->addWidget(printBtn);
    root->addLayout(buttons);
    HrKit::compactFields(&dialog);

    // The chosen slip, read afresh: one paid while the dialog is open prints as paid.
    const auto chosen = [&dialog, monthCombo, employeeCombo]() -> QVariantMap {
        const QVariantMap found = HrPayroll::slipFor(employeeCombo->currentData().toString(),
                                                     monthCombo->currentData().toString());
        if (found.isEmpty())
            Dialogs::warning(&dialog, QStringLiteral("Payslip"),
                             QStringLiteral("Select an employee who has a generated salary for that month."));
        return found;
    };
    connect(closeBtn, &QPushButton::clicked, &dialog, &QDialog::reject);
    connect(previewBtn, &QPushButton::clicked, &dialog, [this, chosen] {
        const QVariantMap slip = chosen();
        if (slip.isEmpty())
            return;
        const QString html = buildPayslipHtml(slip);
        QPrinter printer(QPrinter::HighResolution);
        QPrintPreviewDialog preview(&printer, this);
        preview.setWindowTitle(QStringLiteral("Payslip Preview"));
        preview.resize(900, 700);
        // The preview asks for painting again when its page setup changes, so the text is captured
        // by value and rendered afresh onto the printer it hands over.
        connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                [html](QPrinter* target) { HrPayslip::render(*target, html); });
        Dialogs::exec(&preview);
    });
    connect(printBtn, &QPushButton::clicked, &dialog, [this, chosen] {
        const QVariantMap slip = chosen();
        if (slip.isEmpty())
            return;
        const QString html = buildPayslipHtml(slip);
        QPrinter printer(QPrinter::HighResolution);
        QPrintDialog print(&printer, this);
        print.setWindowTitle(QStringLiteral("Print Payslip"));
        // Leaving the print dialog without accepting prints nothing, and the payslip dialog is
        // still there.
        if (Dialogs::exec(&print) == QDialog::Accepted)
            HrPayslip::render(printer, html);
    });
    connect(pdfBtn, &QPushButton::clicked, &dialog, [this, chosen] {
        const QVariantMap slip = chosen();
        if (slip.isEmpty())
            return;
        const QString html = buildPayslipHtml(slip);
        // The proposed name is made from the employee's name, the id and the slip's own month,
        // which also holds when "All months in list" is chosen. An empty path means that no file
        // was chosen, and nothing is written.
        const QString path = HrKit::askPdfPath(this, QStringLiteral("Save Payslip PDF"),
                                               HrPayslip::proposedFileName(payrollRecordText(slip, "employee_name"),
                                                                           payrollRecordText(slip, "employee_id"),
                                                                           payrollRecordText(slip, "month")));
        if (path.isEmpty())
            return;
        QString error;
        // On failure the reason comes back through error and is shown as it is; the message that
        // names the path appears only after a successful save.
        if (!HrPayslip::savePdf(html, path, &error)) {
            Dialogs::warning(this, QStringLiteral("Payslip"), error);
            return;
        }
        Dialogs::information(this, QStringLiteral("Payslip"), QStringLiteral("Payslip saved:\n%1").arg(path));
    });
    Dialogs::exec(&dialog);
}
