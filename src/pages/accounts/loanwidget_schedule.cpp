/*
 * Builds the installment tab of the loan page, fills it for the loan chosen in its picker, and
 * opens it for a given loan. The tab's builder creates the picker, table and totals line as
 * members, so it has to run before the other two methods touch them. The picker is the one place
 * that holds the current loan: the fill, the repayment button and the export all read the id from
 * its current data, and an id of 0 or less means that no loan is chosen. The export asks
 * LoanService for the installments again and does not read the table cells.
 */
#include "pages/accounts/loanwidget.h"

#include "data/loans/loanservice.h"
#include "pages/accounts/loanpagekit.h"
#include "ui/permissionguard.h"
#include "ui/languagemanager.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace LoanPageKit;

namespace {

// The eight values stand in the same order as the headings of m_schedTable, so a column moved
// there has to move here too. Money stays a plain double instead of the text that money() makes
// for the screen, and a key absent from the map gives 0 or an empty text.
QVariantList installmentCsvRow(const QVariantMap& i)
{
    return {QString::number(i.value(QStringLiteral("seq")).toInt()),
            dateText(i.value(QStringLiteral("due_date")).toString()),
            i.value(QStringLiteral("principal_due")).toDouble(),
            i.value(QStringLiteral("interest_due")).toDouble(),
            i.value(QStringLiteral("total_due")).toDouble(),
            i.value(QStringLiteral("total_paid")).toDouble(),
            i.value(QStringLiteral("remaining")).toDouble(),
            i.value(QStringLiteral("status")).toString()};
}

} // namespace

QWidget* LoanWidget::buildScheduleTab()
{
    // tabPage hands back the page and, through the pointer, the layout that everything below is
    // added to.
    QVBoxLayout* v = nullptr;
    QWidget* page = tabPage(&v);

    QGridLayout* grid = nullptr;
    QFrame* filters = makeFilterCard(&grid);
    m_schedLoan = new QComboBox(filters);
    m_schedLoan->setObjectName(QStringLiteral("schedLoan"));
    m_schedLoan->setMinimumWidth(320);
    grid->addWidget(new QLabel(QStringLiteral("Loan:"), filters), 0, 0);
    grid->addWidget(m_schedLoan, 0, 1);
    m_schedInfo = new QLabel(filters);
    m_schedInfo->setObjectName(QStringLiteral("schedInfo"));
    // The line shows the loan type and status as stored; plain text keeps characters such as < in
    // them from being read as markup.
    m_schedInfo->setTextFormat(Qt::PlainText);
    m_schedInfo->setWordWrap(true);
    m_schedInfo->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; font-weight:500;"));
    grid->addWidget(m_schedInfo, 1, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    v->addWidget(filters);

    auto* bar = new QHBoxLayout;
    QPushButton* exportBtn = exportButton(QStringLiteral("Export"));
    exportBtn->setObjectName(QStringLiteral("schedExport"));
    gateWidget(exportBtn, QStringLiteral("accounts"), QStringLiteral("export"));
    auto* repay = new QPushButton(QStringLiteral("+ Add Repayment"), page);
    repay->setObjectName(QStringLiteral("btnPrimary"));
    // The button shares its object name btnPrimary with the style, so this property is what tells
    // it apart from other primary buttons.
    repay->setProperty("scheduleRepay", true);
    repay->setCursor(Qt::PointingHandCursor);
    gateWidget(repay, QStringLiteral("accounts"), QStringLiteral("create"));
    bar->addWidget(exportBtn);
    bar->addStretch();
    bar->addWidget(repay);
    v->addLayout(bar);

    m_schedTable = makeTable({QStringLiteral("No"), QStringLiteral("Due Date"), QStringLiteral("Principal"),
                              QStringLiteral("Interest/Fee"), QStringLiteral("Installment"), QStringLiteral("Paid"),
                              QStringLiteral("Remaining"), QStringLiteral("Status")});
    m_schedTable->setParent(page);
    m_schedTable->setObjectName(QStringLiteral("schedTable"));
    layoutColumns(m_schedTable, {64, 130, 0, 0, 0, 0, 0, 115});
    // Comes after layoutColumns so that this mode is the one that stays on the number column.
    m_schedTable->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    alignHeader(m_schedTable, {0, 7}, Qt::AlignHCenter);
    // Columns 2 to 6 are the five money columns; 0 and 7 hold the number and the status.
    alignHeader(m_schedTable, {2, 3, 4, 5, 6}, Qt::AlignRight);
    v->addWidget(m_schedTable, 1);
    m_schedTotals = makeSummaryLabel();
    m_schedTotals->setParent(page);
    m_schedTotals->setObjectName(QStringLiteral("schedTotals"));
    v->addWidget(m_schedTotals);

    // A selection that changes while m_loading is set starts no refresh, so code that fills the
    // picker under that flag does not reload the tab for each step.
    connect(m_schedLoan, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_loading)
            refreshTab(ScheduleTab);
    });
    // An empty picker has no current data, which toInt() turns into 0, so the click then does
    // nothing.
    connect(repay, &QPushButton::clicked, this, [this] {
        const int loanId = m_schedLoan->currentData().toInt();
        if (loanId > 0)
            showRepaymentDialog(loanId);
    });
    connect(exportBtn, &QPushButton::clicked, this, [this] {
        // The rows come from a function, so the installments are read for the loan chosen at the
        // moment it is called. Without a loan it returns an empty list.
        exportTable(m_schedTable, QStringLiteral("Installment Schedule"), QStringLiteral("loan_schedule.csv"), [this] {
            QList<QVariantList> rows;
            const int loanId = m_schedLoan->currentData().toInt();
            if (loanId > 0) {
                for (const QVariantMap& i : LoanService::listInstallments(loanId))
                    rows << installmentCsvRow(i);
            }
            return rows;
        });
    });
    return page;
}

// Ends in one of three states: no loan chosen, a loan without installments (treated as flexible),
// or a filled table with totals. The first two set the info line, show a message in the table and
// return early.
void LoanWidget::refreshSchedule()
{
    const int loanId = m_schedLoan->currentData().toInt();
    beginFill(m_schedTable);
    // Cleared and hidden before the early returns, so the totals of the loan shown before cannot
    // stay under an empty table.
    m_schedTotals->clear();
    m_schedTotals->setVisible(false);
    if (loanId <= 0) {
        m_schedInfo->setText(LanguageManager::currentText(QStringLiteral("No loans yet. Add a loan to see its installments.")));
        showEmpty(m_schedTable, LanguageManager::currentText(QStringLiteral("No loan selected.")));
        return;
    }
    const QVariantMap loan = LoanService::loanById(loanId);
    const QList<QVariantMap> rows = LoanService::listInstallments(loanId);
    // The outstanding amount comes from the loan record, not from adding up the remaining column,
    // so it is there for a flexible loan too.
    const double outstanding = loan.value(QStringLiteral("outstanding")).toDouble();
    if (rows.isEmpty()) {
        m_schedInfo->setText(
            LanguageManager::currentText(QStringLiteral("Flexible loan \u2014 no fixed installments. Repay any amount at any time; outstanding: %1"))
                .arg(money(outstanding)));
        showEmpty(m_schedTable, LanguageManager::currentText(QStringLiteral("This is a flexible loan \u2014 there is no installment schedule.")));
        return;
    }
    // All five texts go into a single arg() call, which fills the places in one pass; a loan type
    // that itself contains %2 is therefore left as it is. The paid and total counts come from the
    // loan record, not from counting rows.
    m_schedInfo->setText(QStringLiteral("%1  \u00B7  %2  \u00B7  Outstanding %3  \u00B7  %4 of %5 installments paid")
                             .arg(loan.value(QStringLiteral("loan_type")).toString(),
                                  loan.value(QStringLiteral("status")).toString(), money(outstanding),
                                  QString::number(loan.value(QStringLiteral("installments_paid")).toInt()),
                                  QString::number(loan.value(QStringLiteral("installments_total")).toInt())));
    // Each column is summed by itself. Two installments with principal 100 and 150 and interest 10
    // and 5 give 250 and 15; Total payable shows 265 only because their total_due values are 110
    // and 155, not because the two sums are added.
    double principal = 0.0;
    double interest = 0.0;
    double due = 0.0;
    double paid = 0.0;
    double remaining = 0.0;
    // The rows must exist before the loop, because setItem has no effect on a row outside the
    // table.
    m_schedTable->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& i = rows.at(r);
        const QString status = i.value(QStringLiteral("status")).toString();
        m_schedTable->setRowHeight(r, 40);
        m_schedTable->setItem(r, 0, textCell(QString::number(i.value(QStringLiteral("seq")).toInt()), Qt::AlignCenter));
        m_schedTable->setItem(r, 1, textCell(dateText(i.value(QStringLiteral("due_date")).toString())));
        m_schedTable->setItem(r, 2, moneyCell(i.value(QStringLiteral("principal_due")).toDouble()));
        m_schedTable->setItem(r, 3, moneyCell(i.value(QStringLiteral("interest_due")).toDouble()));
        m_schedTable->setItem(r, 4, moneyCell(i.value(QStringLiteral("total_due")).toDouble(), true));
        m_schedTable->setItem(r, 5, moneyCell(i.value(QStringLiteral("total_paid")).toDouble()));
        // The remaining amount turns red only when the stored status is exactly "Overdue"; other
        // rows pass an invalid QColor, meaning no colour of their own.
        m_schedTable->setItem(r, 6, moneyCell(i.value(QStringLiteral("remaining")).toDouble(), true,
                                              status == QLatin1String("Overdue") ? kRed() : QColor()));
        m_schedTable->setItem(r, 7, statusCell(status));
        principal += i.value(QStringLiteral("principal_due")).toDouble();
        interest += i.value(QStringLiteral("interest_due")).toDouble();
        due += i.value(QStringLiteral("total_due")).toDouble();
        paid += i.value(QStringLiteral("total_paid")).toDouble();
        remaining += i.value(QStringLiteral("remaining")).toDouble();
    }
    m_schedTotals->setText(QStringList{loanStat(QStringLiteral("Principal"), money(principal), QStringLiteral("#0f172a")),
                                       loanStat(QStringLiteral("Interest/Fee"), money(interest), QStringLiteral("#b45309")),
                                       loanStat(QStringLiteral("Total payable"), money(due), QStringLiteral("#1d4ed8")),
                                       loanStat(QStringLiteral("Paid"), money(paid), QStringLiteral("#15803d")),
                                       loanStat(QStringLiteral("Remaining"), money(remaining), QStringLiteral("#b91c1c"))}
                               .join(kStatSep()));
    m_schedTotals->setVisible(true);
}

// The order matters: the tab has to be built before m_schedLoan can be used, and the picker has to
// hold its loans before findData can look for the id.
void LoanWidget::openSchedule(int loanId)
{
    builtTab(ScheduleTab);
    ensureLoanPickers();
    // findData gives -1 for a loan that is not in the picker; the selection then stays as it was
    // and the tab is opened all the same. Choosing a different entry triggers the refresh
    // connected in buildScheduleTab, while choosing the current one again sends no signal.
    const int index = m_schedLoan->findData(loanId);
    if (index >= 0)
        m_schedLoan->setCurrentIndex(index);
    m_tabs->setCurrentIndex(ScheduleTab);
}
