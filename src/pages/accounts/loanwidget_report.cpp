/*
 * Builds the loan report tab, which lists the loans of a chosen type with all-time figures and
 * with what was paid between two dates. buildReportTab creates the controls and must run before
 * the other two methods, which use them unchecked. refreshReport filters the loaded loans into
 * m_repRows, reads the period's payments into m_repPeriod, writes the totals and calls
 * fillReportPage. Turning a page calls fillReportPage alone, which draws from those two stored
 * results, and the export reads the same pair.
 */
#include "pages/accounts/loanwidget.h"

#include "data/loans/loanservice.h"
#include "pages/accounts/loanpagekit.h"
#include "ui/permissionguard.h"
#include "ui/languagemanager.h"

#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace LoanPageKit;

namespace {

// The order is shared by the header texts and the width list in buildReportTab and by
// reportCsvRow. A column added or moved here has to be added or moved in all three, or values land
// under the wrong heading.
enum ReportColumn {
    kRepColNo = 0,
    kRepColType,
    kRepColLender,
    kRepColDate,
    kRepColAmount,
    kRepColRepaid,
    kRepColOutstanding,
    kRepColInterest,
    kRepColPeriodPrincipal,
    kRepColPeriodInterest,
    kRepColOverdue,
    kRepColStatus,
};

// Builds one export line in the order of ReportColumn. Amounts stay plain numbers instead of going
// through money(), so the export doesn't depend on how the table formats them.
QVariantList reportCsvRow(const QVariantMap& loan, const LoanService::PeriodPaid& period)
{
    return {loan.value(QStringLiteral("loan_no")).toString(),
            loan.value(QStringLiteral("loan_type")).toString(),
            loan.value(QStringLiteral("lender_name")).toString(),
            dateText(loan.value(QStringLiteral("loan_date")).toString()),
            loan.value(QStringLiteral("principal")).toDouble(),
            loan.value(QStringLiteral("paid_principal")).toDouble(),
            loan.value(QStringLiteral("outstanding")).toDouble(),
            loan.value(QStringLiteral("paid_interest")).toDouble(),
            period.principal,
            period.interest,
            loan.value(QStringLiteral("overdue_amount")).toDouble(),
            loan.value(QStringLiteral("status")).toString()};
}

// The all-time figures of one kind of loan in the report.
struct LoanReportSums
{
    // Also decides whether this kind of loan gets a line in the totals.
    int loans = 0;
    double principal = 0.0;
    double repaid = 0.0;
    double outstanding = 0.0;
    double interest = 0.0;
};

} // namespace

QWidget* LoanWidget::buildReportTab()
{
    QVBoxLayout* v = nullptr;
    QWidget* page = tabPage(&v);

    QGridLayout* grid = nullptr;
    QFrame* filters = makeFilterCard(&grid);
    const QDate today = QDate::currentDate();
    // The period starts as the current year up to today, so on 15 March it covers 1 January to 15
    // March.
    m_repFrom = makeDateEdit(QDate(today.year(), 1, 1), 135);
    m_repFrom->setObjectName(QStringLiteral("repFrom"));
    m_repTo = makeDateEdit(today, 135);
    m_repTo->setObjectName(QStringLiteral("repTo"));
    auto* dates = new QHBoxLayout;
    dates->setSpacing(8);
    dates->addWidget(m_repFrom);
    dates->addWidget(new QLabel(QStringLiteral("to"), filters));
    dates->addWidget(m_repTo);
    dates->addStretch();
    m_repType = new QComboBox(filters);
    m_repType->setObjectName(QStringLiteral("repType"));
    m_repType->setMinimumWidth(180);
    // The item data, not the shown text, is what refreshReport passes to the filter, so the
    // wording of an entry can differ from the value it stands for.
    m_repType->addItem(QStringLiteral("All Types"), QString());
    for (const QString& type : LoanService::loanTypes())
        m_repType->addItem(type, type);
    grid->addWidget(new QLabel(QStringLiteral("Paid Between:"), filters), 0, 0);
    grid->addLayout(dates, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Loan Type:"), filters), 0, 2);
    grid->addWidget(m_repType, 0, 3);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    v->addWidget(filters);

    auto* bar = new QHBoxLayout;
    QPushButton* exportBtn = exportButton(QStringLiteral("Export"));
    exportBtn->setObjectName(QStringLiteral("repExport"));
    // Ties the export button to the export right of the accounts module, apart from the right to
    // see the report.
    gateWidget(exportBtn, QStringLiteral("accounts"), QStringLiteral("export"));
    // The page bar shares the export's row: the two totals lines need the width under the table.
    m_repPager.bar = ListPageKit::buildPageBar(page, QStringLiteral("repPageBar"));
    m_repPager.pageSize = kLoanPageRows;
    // A page change redraws the table and nothing else; the loans, the period's sums and the
    // totals are the same on every page.
    m_repPager.wire(this, [this] { fillReportPage(); });
    bar->addWidget(exportBtn);
    bar->addStretch();
    bar->addWidget(m_repPager.bar.frame);
    v->addLayout(bar);

    m_repTable = makeTable({QStringLiteral("Loan No"), QStringLiteral("Type"), QStringLiteral("Bank / Lender"),
                            QStringLiteral("Loan Date"), QStringLiteral("Loan Amount"), QStringLiteral("Principal Repaid"),
                            QStringLiteral("Outstanding"), QStringLiteral("Interest/Fee Paid"),
                            QStringLiteral("Principal (Period)"), QStringLiteral("Interest/Fee (Period)"),
                            QStringLiteral("Overdue"), QStringLiteral("Status")});
    m_repTable->setParent(page);
    m_repTable->setObjectName(QStringLiteral("repTable"));
    // One width for each column, in ReportColumn order. The lender's is 0 because the next call
    // makes that column stretch, with 140 as its floor.
    layoutColumns(m_repTable, {78, 118, 0, 92, 108, 128, 108, 128, 136, 154, 104, 86});
    stretchWithFloor(m_repTable, kRepColLender, 140,
                     {kRepColType, kRepColDate, kRepColRepaid, kRepColInterest, kRepColAmount});
    alignHeader(m_repTable,
                {kRepColAmount, kRepColRepaid, kRepColOutstanding, kRepColInterest, kRepColPeriodPrincipal,
                 kRepColPeriodInterest, kRepColOverdue},
                Qt::AlignRight);
    alignHeader(m_repTable, {kRepColStatus}, Qt::AlignHCenter);
    v->addWidget(m_repTable, 1);

    m_repTotals = makeSummaryLabel();
    m_repTotals->setParent(page);
    m_repTotals->setObjectName(QStringLiteral("repTotals"));
    v->addWidget(m_repTotals);

    auto filterChanged = [this] {
        // A new filter may leave fewer pages than before, so the list goes back to the first one
        // instead of staying on a page that may no longer exist.
        m_repPager.page = 0;
        refreshTab(ReportTab);
    };
    // Connected after the dates and the types are set, so building the tab doesn't start a
    // refresh.
    connect(m_repFrom, &QDateEdit::dateChanged, this, filterChanged);
    connect(m_repTo, &QDateEdit::dateChanged, this, filterChanged);
    connect(m_repType, &QComboBox::currentIndexChanged, this, filterChanged);
    connect(exportBtn, &QPushButton::clicked, this, [this] {
        exportTable(m_repTable, QStringLiteral("Loan Report"), QStringLiteral("loan_report.csv"), [this] {
            // The rows come from m_repRows rather than from the table, so the export holds the
            // whole filtered list and not just the page on screen. It uses the period sums of the
            // last refresh, which match the totals shown.
            QList<QVariantList> rows;
            rows.reserve(m_repRows.size());
            for (const QVariantMap& loan : std::as_const(m_repRows))
                rows << reportCsvRow(loan, m_repPeriod.value(loan.value(QStringLiteral("id")).toInt()));
            return rows;
        });
    });
    return page;
}

void LoanWidget::refreshReport()
{
    const QDate from = m_repFrom->date();
    const QDate to = m_repTo->date();
    // The dates play no part in choosing loans. A loan with no payment in the period is still
    // listed, and the range affects just its period columns and the period totals.
    m_repRows = LoanService::filterLoans(m_loans, QString(), m_repType->currentData().toString(), QString());
    // The sums are keyed by loan id and not narrowed by type here; the loop below picks out those
    // of the loans in the report.
    m_repPeriod = LoanService::periodPaymentSums(from, to);

    // With no loans the totals shrink to a zero count. fillReportPage still has to run, or the
    // rows of the previous filter would stay in the table.
    if (m_repRows.isEmpty()) {
        m_repTotals->setText(loanStat(QStringLiteral("Loans"), QStringLiteral("0"), QStringLiteral("#0f172a")));
        fillReportPage();
        return;
    }
    // Loans taken and loans given are summed apart: what the shop borrowed is a debt, what
    // it lent is owed to it, and one figure of both would be neither.
    LoanReportSums taken;
    LoanReportSums given;
    double periodPrincipal = 0.0;
    double periodInterest = 0.0;
    double overdue = 0.0;
    for (const QVariantMap& loan : std::as_const(m_repRows)) {
        // The reference picks the set of sums this loan is added to. A borrowed loan of 1000 and a
        // lent one of 500 end up as Borrowed 1000 and Lent 500, never as 1500.
        LoanReportSums& sums = LoanService::isLoanGiven(loan.value(QStringLiteral("loan_type")).toString()) ? given : taken;
        ++sums.loans;
        sums.principal += loan.value(QStringLiteral("principal")).toDouble();
        sums.repaid += loan.value(QStringLiteral("paid_principal")).toDouble();
        sums.outstanding += loan.value(QStringLiteral("outstanding")).toDouble();
        sums.interest += loan.value(QStringLiteral("paid_interest")).toDouble();
        // A loan without payments in the period has no entry, and value() then returns a default
        // PeriodPaid without adding one to the map.
        const LoanService::PeriodPaid period = m_repPeriod.value(loan.value(QStringLiteral("id")).toInt());
        periodPrincipal += period.principal;
        periodInterest += period.interest;
        overdue += loan.value(QStringLiteral("overdue_amount")).toDouble();
    }
    // Each entry is one finished line of the label, its figures already joined into a single
    // string.
    QStringList lines;
    // A report of lent loans alone, say 0 taken and 3 given, skips this line so that it doesn't
    // show a row of zeros for borrowing.
    if (taken.loans > 0 || given.loans == 0)
        lines << QStringList{loanStat(QStringLiteral("Loans"), QString::number(taken.loans), QStringLiteral("#0f172a")),
                             loanStat(QStringLiteral("Borrowed"), money(taken.principal), QStringLiteral("#1d4ed8")),
                             loanStat(QStringLiteral("Principal repaid"), money(taken.repaid), QStringLiteral("#15803d")),
                             loanStat(QStringLiteral("Outstanding"), money(taken.outstanding), QStringLiteral("#b91c1c")),
                             loanStat(QStringLiteral("Interest/Fee paid (all time)"), money(taken.interest),
                                      QStringLiteral("#b45309"))}
                     .join(kStatSep());
    // Lent loans use their own wording, since their outstanding figure is money to come in and not
    // a debt.
    if (given.loans > 0)
        lines << QStringList{loanStat(QStringLiteral("Loans given"), QString::number(given.loans),
                                      QStringLiteral("#0f172a")),
                             loanStat(QStringLiteral("Lent"), money(given.principal), QStringLiteral("#1d4ed8")),
                             loanStat(QStringLiteral("Principal collected"), money(given.repaid), QStringLiteral("#15803d")),
                             loanStat(QStringLiteral("Due from borrowers"), money(given.outstanding),
                                      QStringLiteral("#b91c1c")),
                             loanStat(QStringLiteral("Interest received (all time)"), money(given.interest),
                                      QStringLiteral("#b45309"))}
                     .join(kStatSep());
    // The sentence is translated with its placeholders still in it and the dates are put in
    // afterwards, because a text that already held dates would not match a fixed translation
    // entry. The result is escaped before it goes into the span, so a translation can't be read as
    // markup.
    lines << QStringList{QStringLiteral("<span style='color:#64748b;'>%1</span>")
                             .arg(LanguageManager::currentText(QStringLiteral("Paid between %1 and %2 \u2192"))
                                      .arg(from.toString(QStringLiteral("yyyy-MM-dd")), to.toString(QStringLiteral("yyyy-MM-dd")))
                                      .toHtmlEscaped()),
                         loanStat(QStringLiteral("Principal"), money(periodPrincipal), QStringLiteral("#0f172a")),
                         loanStat(QStringLiteral("Interest/Fee"), money(periodInterest), QStringLiteral("#b45309")),
                         loanStat(QStringLiteral("Total"), money(periodPrincipal + periodInterest),
                                  QStringLiteral("#1d4ed8")),
                         loanStat(QStringLiteral("Overdue now"), money(overdue),
                                  overdue > kLoanEps ? QStringLiteral("#dc2626") : QStringLiteral("#0f172a"))}
                 .join(QStringLiteral("&nbsp;&nbsp;&nbsp;"));
    // The lines are HTML, so they are parted by a break tag and not by a newline, which rich text
    // would show as a space.
    m_repTotals->setText(lines.join(QStringLiteral("<br>")));
    // Comes last because the page is drawn from m_repRows and m_repPeriod, which both have to be
    // those of the new filter.
    fillReportPage();
}

void LoanWidget::fillReportPage()
{
    // The pager gets the row count first, even when it is zero, so that its bar fits the current
    // list before offset() is read from it.
    m_repPager.show(int(m_repRows.size()));
    beginFill(m_repTable);
    // The empty notice takes the place of the rows, and returning here keeps the row count below
    // from undoing it.
    if (m_repRows.isEmpty()) {
        showEmpty(m_repTable, LanguageManager::currentText(QStringLiteral("No loans to report.")));
        return;
    }
    const int first = m_repPager.offset();
    // The last page may be short. With 45 loans, a page size of 20 and an offset of 40, this gives
    // 45 rather than 60, and the table gets five rows.
    const int last = std::min(int(m_repRows.size()), first + m_repPager.pageSize);
    m_repTable->setRowCount(last - first);
    for (int i = first; i < last; ++i) {
        const QVariantMap& loan = m_repRows.at(i);
        // The table holds one page, so its rows start again at 0: at an offset of 40, loan 42 of
        // the list goes into row 2.
        const int r = i - first;
        // Looked up as in refreshReport, so the period cells add up to the totals over all pages.
        const LoanService::PeriodPaid period = m_repPeriod.value(loan.value(QStringLiteral("id")).toInt());
        const double overdue = loan.value(QStringLiteral("overdue_amount")).toDouble();
        m_repTable->setRowHeight(r, 40);
        m_repTable->setItem(r, kRepColNo, textCell(loan.value(QStringLiteral("loan_no")).toString()));
        m_repTable->setItem(r, kRepColType, textCell(loan.value(QStringLiteral("loan_type")).toString()));
        m_repTable->setItem(r, kRepColLender, textCell(loan.value(QStringLiteral("lender_name")).toString(),
                                                       Qt::AlignLeft | Qt::AlignVCenter, true));
        m_repTable->setItem(r, kRepColDate, textCell(dateText(loan.value(QStringLiteral("loan_date")).toString())));
        m_repTable->setItem(r, kRepColAmount, moneyCell(loan.value(QStringLiteral("principal")).toDouble()));
        m_repTable->setItem(r, kRepColRepaid, moneyCell(loan.value(QStringLiteral("paid_principal")).toDouble()));
        m_repTable->setItem(r, kRepColOutstanding, moneyCell(loan.value(QStringLiteral("outstanding")).toDouble(), true));
        m_repTable->setItem(r, kRepColInterest, moneyCell(loan.value(QStringLiteral("paid_interest")).toDouble()));
        m_repTable->setItem(r, kRepColPeriodPrincipal, moneyCell(period.principal));
        m_repTable->setItem(r, kRepColPeriodInterest, moneyCell(period.interest));
        // Red starts above kLoanEps, the same limit as the overdue total, so a tiny rounding
        // remainder isn't marked as a late payment.
        m_repTable->setItem(r, kRepColOverdue, moneyCell(overdue, false, overdue > kLoanEps ? kRed() : QColor()));
        m_repTable->setItem(r, kRepColStatus, statusCell(loan.value(QStringLiteral("status")).toString()));
    }
}
