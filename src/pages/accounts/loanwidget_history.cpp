/*
 * Builds the repayment history tab, fills it a page at a time and deletes single repayments. A
 * changed filter goes through refreshTab, which leads to refreshHistory when the tab has to be
 * rebuilt; that reads the totals over all matching payments and then calls fillHistoryPage for the
 * rows. Turning a page calls fillHistoryPage alone and relies on the count kept in m_histSums, so
 * the totals have to be read first. The totals, the rows and the export all take their filters
 * from historyFilter, which keeps them in agreement.
 */
#include "pages/accounts/loanwidget.h"

#include "data/loans/loanservice.h"
#include "pages/accounts/loanpagekit.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/languagemanager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace LoanPageKit;

namespace {

// The order has to match the header list and the widths in buildHistoryTab, and the cells of
// paymentCsvRow. A new column means a change in all of them.
enum HistoryColumn {
    kHistColDate = 0,
    kHistColLoanNo,
    kHistColLender,
    kHistColTotal,
    kHistColPrincipal,
    kHistColInterest,
    kHistColAccount,
    kHistColReference,
    kHistColNote,
    kHistColAction,
};

// An opening payment is an amount entered as already paid before the program. It has no account
// and cannot be deleted from the list.
bool paymentIsOpening(const QVariantMap& payment)
{
    return payment.value(QStringLiteral("is_opening")).toInt() == 1;
}

QString paymentAccountText(const QVariantMap& payment)
{
    return paymentIsOpening(payment) ? QStringLiteral("(before software)")
                                     : payment.value(QStringLiteral("account_name")).toString();
}

// One cell per table column, in the same order. The amounts stay doubles so that the export gets
// numbers, and the empty last cell holds the place of the Action column, which the export leaves
// out.
QVariantList paymentCsvRow(const QVariantMap& p)
{
    return {dateText(p.value(QStringLiteral("pay_date")).toString()),
            p.value(QStringLiteral("loan_no")).toString(),
            p.value(QStringLiteral("lender_name")).toString(),
            p.value(QStringLiteral("total_amount")).toDouble(),
            p.value(QStringLiteral("principal_amount")).toDouble(),
            p.value(QStringLiteral("interest_amount")).toDouble(),
            paymentAccountText(p),
            p.value(QStringLiteral("reference")).toString(),
            p.value(QStringLiteral("note")).toString(),
            QString()};
}

// The colours depend on the number of payments, not on the amounts: with no payments every figure
// is in the neutral dark colour.
QString historyTotalsText(const LoanService::PaymentTotals& sums)
{
    const bool none = sums.count == 0;
    return QStringList{loanStat(QStringLiteral("Payments"), QString::number(sums.count), QStringLiteral("#0f172a")),
                       loanStat(QStringLiteral("Total paid"), money(sums.total),
                                none ? QStringLiteral("#0f172a") : QStringLiteral("#1d4ed8")),
                       loanStat(QStringLiteral("Principal"), money(sums.principal),
                                none ? QStringLiteral("#0f172a") : QStringLiteral("#15803d")),
                       loanStat(QStringLiteral("Interest/Fee"), money(sums.interest),
                                none ? QStringLiteral("#0f172a") : QStringLiteral("#b45309"))}
        .join(kStatSep());
}

} // namespace

// Makes the widgets and wires them, but reads no payments. The filter signals are connected last,
// so the starting values set here do not set off a refresh.
QWidget* LoanWidget::buildHistoryTab()
{
    QVBoxLayout* v = nullptr;
    QWidget* page = tabPage(&v);

    QGridLayout* grid = nullptr;
    QFrame* filters = makeFilterCard(&grid);
    m_histLoan = new QComboBox(filters);
    m_histLoan->setObjectName(QStringLiteral("histLoan"));
    m_histLoan->setMinimumWidth(260);
    grid->addWidget(new QLabel(QStringLiteral("Loan:"), filters), 0, 0);
    grid->addWidget(m_histLoan, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Date Range:"), filters), 1, 0);
    auto* dates = new QHBoxLayout;
    dates->setSpacing(8);
    m_histUseDates = new QCheckBox(QStringLiteral("Filter by date"), filters);
    m_histUseDates->setObjectName(QStringLiteral("histUseDates"));
    const QDate today = QDate::currentDate();
    // addMonths keeps to the month's last day: 31 March gives the end of February.
    m_histFrom = makeDateEdit(today.addMonths(-1), 135);
    m_histFrom->setObjectName(QStringLiteral("histFrom"));
    m_histTo = makeDateEdit(today, 135);
    m_histTo->setObjectName(QStringLiteral("histTo"));
    // The date boxes start disabled to match the unticked check box, and historyFilter ignores
    // their dates until it is ticked.
    m_histFrom->setEnabled(false);
    m_histTo->setEnabled(false);
    dates->addWidget(m_histUseDates);
    dates->addSpacing(6);
    dates->addWidget(m_histFrom);
    dates->addWidget(new QLabel(QStringLiteral("to"), filters));
    dates->addWidget(m_histTo);
    dates->addStretch();
    grid->addLayout(dates, 1, 1);
    grid->setColumnStretch(1, 1);
    v->addWidget(filters);

    auto* bar = new QHBoxLayout;
    QPushButton* exportBtn = exportButton(QStringLiteral("Export"));
    exportBtn->setObjectName(QStringLiteral("histExport"));
    gateWidget(exportBtn, QStringLiteral("accounts"), QStringLiteral("export"));
    m_histSearch = new QLineEdit(page);
    m_histSearch->setObjectName(QStringLiteral("histSearch"));
    m_histSearch->setPlaceholderText(QStringLiteral("Search reference, note..."));
    m_histSearch->setMinimumWidth(280);
    m_histSearch->setClearButtonEnabled(true);
    bar->addWidget(exportBtn);
    bar->addStretch();
    bar->addWidget(m_histSearch);
    v->addLayout(bar);

    m_histTable = makeTable({QStringLiteral("Date"), QStringLiteral("Loan No"), QStringLiteral("Bank / Lender"),
                             QStringLiteral("Total Paid"), QStringLiteral("Principal"), QStringLiteral("Interest/Fee"),
                             QStringLiteral("Paid From"), QStringLiteral("Reference"), QStringLiteral("Note"),
                             QStringLiteral("Action")});
    m_histTable->setParent(page);
    m_histTable->setObjectName(QStringLiteral("histTable"));
    // setStyleSheet replaces the whole sheet, so the existing one is put in front of the added
    // rule. The rule finds the buttons by the object name histDelete, which fillHistoryPage gives
    // them.
    m_histTable->setStyleSheet(m_histTable->styleSheet()
                               + pillStyle(QStringLiteral("QPushButton#histDelete"), QStringLiteral("#dc2626"),
                                           QStringLiteral("#ffffff")));
    // The action column has room for "Delete" in either language.
    layoutColumns(m_histTable, {100, 84, 0, 115, 110, 110, 150, 120, 0, 124});
    // Fixed keeps the user from dragging this column narrower than its button.
    m_histTable->horizontalHeader()->setSectionResizeMode(kHistColAction, QHeaderView::Fixed);
    // The note shares the lender's room: it gives way first on a narrow window.
    m_histTable->horizontalHeader()->setSectionResizeMode(kHistColNote, QHeaderView::Interactive);
    // Interactive mode sets no width of its own, so the note column, listed with 0 above, gets its
    // starting width here.
    m_histTable->setColumnWidth(kHistColNote, 140);
    stretchWithFloor(m_histTable, kHistColLender, 140, {kHistColNote, kHistColReference, kHistColLoanNo});
    alignHeader(m_histTable, {kHistColTotal, kHistColPrincipal, kHistColInterest}, Qt::AlignRight);
    alignHeader(m_histTable, {kHistColAction}, Qt::AlignHCenter);
    v->addWidget(m_histTable, 1);

    m_histTotals = makeSummaryLabel();
    m_histTotals->setParent(page);
    m_histTotals->setObjectName(QStringLiteral("histTotals"));
    m_histPager.bar = ListPageKit::buildPageBar(page, QStringLiteral("histPageBar"));
    m_histPager.pageSize = kLoanPageRows;
    // Another page has the same totals, so only the rows are read again.
    m_histPager.wire(this, [this] { fillHistoryPage(); });
    auto* under = new QHBoxLayout;
    under->setSpacing(10);
    under->addWidget(m_histTotals, 1);
    under->addWidget(m_histPager.bar.frame);
    v->addLayout(under);

    // The old page number belongs to the old result, so a new filter starts at the first page.
    // refreshTab, unlike a direct call of refreshHistory, puts the work off while the tab is out
    // of view.
    auto filterChanged = [this] {
        m_histPager.page = 0;
        refreshTab(HistoryTab);
    };
    // While m_loading is set, the selection is changing through code and not by the user, so no
    // refresh follows.
    connect(m_histLoan, &QComboBox::currentIndexChanged, this, [this, filterChanged] {
        if (!m_loading)
            filterChanged();
    });
    connect(m_histUseDates, &QCheckBox::toggled, this, [this, filterChanged](bool on) {
        m_histFrom->setEnabled(on);
        m_histTo->setEnabled(on);
        filterChanged();
    });
    connect(m_histFrom, &QDateEdit::dateChanged, this, filterChanged);
    connect(m_histTo, &QDateEdit::dateChanged, this, filterChanged);
    m_histSearchPause = ListPageKit::searchPause(this);
    connect(m_histSearchPause, &QTimer::timeout, this, filterChanged);
    // Each keystroke starts the timer again, so the search runs once typing pauses and not for
    // every letter. The empty qOverload picks the start without an interval, which keeps the one
    // already set.
    connect(m_histSearch, &QLineEdit::textChanged, m_histSearchPause, qOverload<>(&QTimer::start));
    connect(exportBtn, &QPushButton::clicked, this, [this] {
        exportTable(m_histTable, QStringLiteral("Loan Repayment History"), QStringLiteral("loan_repayments.csv"), [this] {
            // The filters are read when the rows are asked for, after the file was chosen, and
            // listPayments returns every match, not just the page in view.
            const HistoryFilter f = historyFilter();
            QList<QVariantList> rows;
            for (const QVariantMap& p : LoanService::listPayments(f.loanId, f.from, f.to, f.search))
                rows << paymentCsvRow(p);
            return rows;
        });
    });
    return page;
}

// A combo box with no selection gives an invalid value that converts to 0, which stands for all
// loans. Without the check box the two dates stay null, which means no limit by date.
LoanWidget::HistoryFilter LoanWidget::historyFilter() const
{
    HistoryFilter f;
    f.loanId = m_histLoan->currentData().toInt();
    if (m_histUseDates->isChecked()) {
        f.from = m_histFrom->date();
        f.to = m_histTo->date();
    }
    f.search = m_histSearch->text();
    return f;
}

void LoanWidget::refreshHistory()
{
    // The search text is read just below, so a timer still running would only repeat this refresh
    // and throw the user back to the first page.
    if (m_histSearchPause)
        m_histSearchPause->stop();
    const HistoryFilter f = historyFilter();
    // With 120 matching payments, the count and sums here cover all 120, while the table shows one
    // page of them.
    m_histSums = LoanService::paymentTotals(f.loanId, f.from, f.to, f.search);
    m_histTotals->setText(historyTotalsText(m_histSums));
    fillHistoryPage();
}

// Needs m_histSums from refreshHistory for the same filters; it does not count the payments
// itself.
void LoanWidget::fillHistoryPage()
{
    // The pager learns the count before its offset is used for the query below.
    m_histPager.show(m_histSums.count);
    beginFill(m_histTable);
    // With nothing to list, the message takes the place of the rows and no page is read.
    if (m_histSums.count == 0) {
        showEmpty(m_histTable, LanguageManager::currentText(QStringLiteral("No repayments found.")));
        return;
    }
    const HistoryFilter f = historyFilter();
    const QList<QVariantMap> rows =
        LoanService::listPaymentsPage(f.loanId, f.from, f.to, f.search, m_histPager.offset(), m_histPager.pageSize);
    // The number of rows comes from what was returned, not from the page size, since the last page
    // may be shorter.
    m_histTable->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& p = rows.at(r);
        const bool opening = paymentIsOpening(p);
        m_histTable->setRowHeight(r, kRowH);
        m_histTable->setItem(r, kHistColDate, textCell(dateText(p.value(QStringLiteral("pay_date")).toString())));
        m_histTable->setItem(r, kHistColLoanNo, textCell(p.value(QStringLiteral("loan_no")).toString()));
        m_histTable->setItem(r, kHistColLender,
                             textCell(p.value(QStringLiteral("lender_name")).toString(), Qt::AlignLeft | Qt::AlignVCenter,
                                      true));
        m_histTable->setItem(r, kHistColTotal, moneyCell(p.value(QStringLiteral("total_amount")).toDouble(), true));
        m_histTable->setItem(r, kHistColPrincipal, moneyCell(p.value(QStringLiteral("principal_amount")).toDouble()));
        m_histTable->setItem(r, kHistColInterest, moneyCell(p.value(QStringLiteral("interest_amount")).toDouble()));
        QTableWidgetItem* account = textCell(paymentAccountText(p));
        // The muted colour marks "(before software)" as a remark, not the name of an account.
        if (opening)
            account->setForeground(QBrush(kMuted()));
        m_histTable->setItem(r, kHistColAccount, account);
        m_histTable->setItem(r, kHistColReference, textCell(p.value(QStringLiteral("reference")).toString()));
        m_histTable->setItem(r, kHistColNote, textCell(p.value(QStringLiteral("note")).toString()));
        if (opening) {
            // Amounts entered as already paid before the program: not a payment to undo.
            QTableWidgetItem* dash = textCell(QStringLiteral("\u2014"), Qt::AlignCenter);
            dash->setForeground(QBrush(kMuted()));
            m_histTable->setItem(r, kHistColAction, dash);
            // Skips the button code, so an opening row offers no way to delete it.
            continue;
        }
        // Copied into a local for the click handler to capture by value; the list and its maps are
        // gone by the time the button is pressed.
        const int paymentId = p.value(QStringLiteral("id")).toInt();
        QWidget* holder = wrapRow({});
        // The holder joins the table before the button goes in, so the button enters a widget that
        // already takes the table's style sheet.
        holder->setParent(m_histTable->viewport());
        QPushButton* remove =
            pillButton(QStringLiteral("Delete"), QStringLiteral("#dc2626"), QStringLiteral("#ffffff"), 30, 70, false);
        remove->setObjectName(QStringLiteral("histDelete"));
        gateWidget(remove, QStringLiteral("accounts"), QStringLiteral("delete"));
        connect(remove, &QPushButton::clicked, this, [this, paymentId] { deleteRepayment(paymentId); });
        holder->layout()->addWidget(remove);
        // The table owns a cell widget and the holder owns the button, so both go away when the
        // row is removed or refilled.
        m_histTable->setCellWidget(r, kHistColAction, holder);
    }
}

// The order matters: the combo box does not exist before the tab is built, and findData can find
// the loan only once the pickers are filled. The loan is chosen before the tab comes to the front,
// so a hidden tab is not first filled for another loan.
void LoanWidget::openHistory(int loanId)
{
    builtTab(HistoryTab);
    ensureLoanPickers();
    const int index = m_histLoan->findData(loanId);
    // A loan missing from the picker leaves the earlier selection, and the tab still opens. The
    // date and search filters stay as they were in either case.
    if (index >= 0)
        m_histLoan->setCurrentIndex(index);
    m_tabs->setCurrentIndex(HistoryTab);
}

// Works from the payment id alone and does not read the payment first, so the question describes
// the effects without naming amounts.
void LoanWidget::deleteRepayment(int paymentId)
{
    if (!requireModuleAction(this, QStringLiteral("accounts"), QStringLiteral("delete")))
        return;
    // No is the default answer, so Enter alone does not undo a payment.
    if (Dialogs::question(this, QStringLiteral("Confirm"),
                          QStringLiteral("Delete this repayment?\n\nThe money goes back to the account, the loan "
                                         "outstanding increases again and the interest/fee expense is removed."),
                          QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString err;
    // On a refusal the service's message is shown, and neither the signal nor the refresh follows.
    if (!LoanService::deleteRepayment(paymentId, &err)) {
        Dialogs::warning(this, QStringLiteral("Cannot delete repayment"), err);
        return;
    }
    // The whole page is refreshed, not just this tab, because the loan's outstanding amount and
    // the summary cards change with the deleted payment.
    emit accountsChanged();
    refreshData();
}
