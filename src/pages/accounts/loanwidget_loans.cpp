/*
 * Builds the loans list tab and keeps its table in step with the filters, the search field and the
 * pager. Data runs one way: refreshLoans narrows m_loans into m_loanRows, fillLoanPage turns one
 * page of m_loanRows into table rows, and buildLoanRowButtons adds the buttons of each row. The
 * export reads the same m_loanRows, so it covers the whole filtered list and not just the page on
 * screen. Row actions carry a loan id, never a row number, because rows are rebuilt on every
 * refill. buildLoansTab has to run before the two refresh steps, which use its widgets directly.
 */
#include "pages/accounts/loanwidget.h"

#include "data/loans/loanservice.h"
#include "pages/accounts/loanpagekit.h"
#include "pages/shared/tabplace.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "ui/languagemanager.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

using namespace LoanPageKit;

namespace {

// Positions 0 to 10 of the table. The heading list, the width list and the cells of loanCsvRow
// follow this same order by position alone, so a new or moved column has to be changed in all of
// them together.
enum LoanListColumn {
    kLoanColNo = 0,
    kLoanColType,
    kLoanColLender,
    kLoanColDate,
    kLoanColAmount,
    kLoanColRepaid,
    kLoanColOutstanding,
    kLoanColInterest,
    kLoanColNext,
    kLoanColStatus,
    kLoanColAction,
};

// The match is exact and case-sensitive. A loan without a status reads as an empty string and so
// counts as not closed.
bool loanIsClosed(const QVariantMap& loan)
{
    return loan.value(QStringLiteral("status")).toString() == QLatin1String("Closed");
}

QString loanLenderText(const QVariantMap& loan)
{
    QString text = loan.value(QStringLiteral("lender_name")).toString();
    // A missing flag converts to 0 and leaves the name bare; with the flag at 1, "ABC" becomes
    // "ABC  (old)".
    if (loan.value(QStringLiteral("is_old")).toInt() == 1)
        text += QStringLiteral("  (old)");
    return text;
}

QString loanNextText(const QVariantMap& loan)
{
    // Tested before the due date, so a closed loan shows a dash even if its map still holds a next
    // date.
    if (loanIsClosed(loan))
        return QStringLiteral("\u2014");
    const QString next = loan.value(QStringLiteral("next_due_date")).toString();
    if (next.isEmpty())
        return QStringLiteral("Flexible / no schedule");
    // Both values go into one arg() call, which fills the places in a single pass: text put in for
    // %1 is not searched again for %2.
    return QStringLiteral("%1   %2").arg(next, money(loan.value(QStringLiteral("next_due_amount")).toDouble()));
}

// One exported line of the loans list, a cell per column of the table.
QVariantList loanCsvRow(const QVariantMap& loan)
{
    // Amounts go out as plain numbers, not as the money text of the table, so a spreadsheet can
    // add them up. The last, empty cell stands for the Action column and keeps the line as long as
    // the heading row.
    return {loan.value(QStringLiteral("loan_no")).toString(),
            loan.value(QStringLiteral("loan_type")).toString(),
            loanLenderText(loan),
            dateText(loan.value(QStringLiteral("loan_date")).toString()),
            loan.value(QStringLiteral("principal")).toDouble(),
            loan.value(QStringLiteral("paid_principal")).toDouble(),
            loan.value(QStringLiteral("outstanding")).toDouble(),
            loan.value(QStringLiteral("paid_interest")).toDouble(),
            loanNextText(loan),
            loan.value(QStringLiteral("status")).toString(),
            QString()};
}

} // namespace

QWidget* LoanWidget::buildLoansTab()
{
    QVBoxLayout* v = nullptr;
    // Made in the tab widget's page stack, where addTab puts it, so it is styled once.
    QWidget* place = tabPlace(m_tabs);
    QWidget* page = tabPage(&v, place);

    QGridLayout* grid = nullptr;
    QFrame* filters = makeFilterCard(&grid, page);
    m_filterType = new QComboBox(filters);
    m_filterType->setObjectName(QStringLiteral("loanFilterType"));
    m_filterType->setMinimumWidth(180);
    // Each entry pairs the words shown with a key kept as item data. refreshLoans passes only the
    // key on, so a label such as "Open (not closed)" can be reworded while its key "Open" has to
    // stay.
    m_filterType->addItem(QStringLiteral("All Types"), QString());
    for (const QString& type : LoanService::loanTypes())
        m_filterType->addItem(type, type);
    m_filterStatus = new QComboBox(filters);
    m_filterStatus->setObjectName(QStringLiteral("loanFilterStatus"));
    m_filterStatus->setMinimumWidth(180);
    m_filterStatus->addItem(QStringLiteral("All Status"), QString());
    m_filterStatus->addItem(QStringLiteral("Open (not closed)"), QStringLiteral("Open"));
    m_filterStatus->addItem(QStringLiteral("Overdue"), QStringLiteral("Overdue"));
    m_filterStatus->addItem(QStringLiteral("Closed"), QStringLiteral("Closed"));
    grid->addWidget(new QLabel(QStringLiteral("Loan Type:"), filters), 0, 0);
    grid->addWidget(m_filterType, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Status:"), filters), 0, 2);
    grid->addWidget(m_filterStatus, 0, 3);
    // The two combo columns share the spare width equally, and the label columns keep their own
    // size.
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    v->addWidget(filters);

    auto* bar = new QHBoxLayout;
    QPushButton* exportBtn = exportButton(QStringLiteral("Export"));
    exportBtn->setObjectName(QStringLiteral("loanExport"));
    gateWidget(exportBtn, QStringLiteral("accounts"), QStringLiteral("export"));
    m_loanCount = new QLabel(page);
    m_loanCount->setObjectName(QStringLiteral("loanCount"));
    m_loanCount->setStyleSheet(UiStyle::mutedText());
    m_search = new QLineEdit(page);
    m_search->setObjectName(QStringLiteral("loanSearch"));
    m_search->setPlaceholderText(QStringLiteral("Search lender, loan no, account no..."));
    m_search->setMinimumWidth(280);
    m_search->setClearButtonEnabled(true);
    auto* add = new QPushButton(QStringLiteral("+ Add Loan"), page);
    add->setObjectName(QStringLiteral("btnPrimary"));
    add->setCursor(Qt::PointingHandCursor);
    gateWidget(add, QStringLiteral("accounts"), QStringLiteral("create"));
    bar->addWidget(exportBtn);
    bar->addStretch();
    bar->addWidget(m_loanCount);
    bar->addSpacing(8);
    bar->addWidget(m_search);
    bar->addWidget(add);
    v->addLayout(bar);

    m_loanTable = makeTable({QStringLiteral("Loan No"), QStringLiteral("Type"), QStringLiteral("Bank / Lender"),
                             QStringLiteral("Loan Date"), QStringLiteral("Loan Amount"),
                             QStringLiteral("Principal Repaid"), QStringLiteral("Outstanding"),
                             QStringLiteral("Interest/Fee Paid"), QStringLiteral("Next Installment"),
                             QStringLiteral("Status"), QStringLiteral("Action")},
                            page);
    m_loanTable->setObjectName(QStringLiteral("loanTable"));
    // Added to the sheet the table already has, since setStyleSheet replaces the old one. The
    // selectors find the row buttons by the object names that buildLoanRowButtons gives them, so a
    // name has to change in both places.
    m_loanTable->setStyleSheet(m_loanTable->styleSheet()
                               + pillStyle(QStringLiteral("QPushButton#loanPay"), QStringLiteral("#16a34a"),
                                           QStringLiteral("#ffffff"))
                               + actionsButtonStyle(QStringLiteral("QPushButton#loanActions")));
    alignHeader(m_loanTable, {kLoanColAmount, kLoanColRepaid, kLoanColOutstanding, kLoanColInterest}, Qt::AlignRight);
    alignHeader(m_loanTable, {kLoanColStatus, kLoanColAction}, Qt::AlignHCenter);
    // One width per column in enum order. The 0 belongs to the lender column, which gets its room
    // from the stretchWithFloor call below.
    layoutColumns(m_loanTable, {78, 118, 0, 92, 112, 125, 112, 128, 172, 82, 195});
    m_loanTable->horizontalHeader()->setSectionResizeMode(kLoanColStatus, QHeaderView::Fixed);
    m_loanTable->horizontalHeader()->setSectionResizeMode(kLoanColAction, QHeaderView::Fixed);
    stretchWithFloor(m_loanTable, kLoanColLender, 150, {kLoanColInterest, kLoanColRepaid, kLoanColType, kLoanColDate});
    v->addWidget(m_loanTable, 1);

    m_loanPager.bar = ListPageKit::buildPageBar(page, QStringLiteral("loanPageBar"));
    m_loanPager.pageSize = kLoanPageRows;
    v->addWidget(m_loanPager.bar.frame);
    // Turning a page only refills from m_loanRows; the filters are not run again.
    m_loanPager.wire(this, [this] { fillLoanPage(); });

    // A busy branch keeps thousands of loans: a keystroke waits for the pause, a filter
    // narrows the list the refresh read, and only one page of rows is built.
    m_searchPause = ListPageKit::searchPause(this);
    connect(m_searchPause, &QTimer::timeout, this, [this] {
        // Back to the first page, because the narrowed list may end before the page now shown.
        m_loanPager.page = 0;
        refreshLoans();
    });
    // Every change restarts the running timer, so the timeout comes only after a full interval
    // without typing. The empty qOverload picks the start() that takes no interval.
    connect(m_search, &QLineEdit::textChanged, m_searchPause, qOverload<>(&QTimer::start));
    // Connected after the items went in: the first addItem moves the current index from -1 to 0,
    // and that signal would run refreshLoans too early. A filter choice is a single event, so it
    // skips the pause.
    for (QComboBox* filter : {m_filterType, m_filterStatus}) {
        connect(filter, &QComboBox::currentIndexChanged, this, [this] {
            m_loanPager.page = 0;
            refreshLoans();
        });
    }
    connect(add, &QPushButton::clicked, this, [this] { showLoanDialog(); });
    connect(exportBtn, &QPushButton::clicked, this, [this] {
        // The rows are collected when exportTable calls the function, so they follow the filters
        // in force at that moment.
        exportTable(m_loanTable, QStringLiteral("Loans"), QStringLiteral("loans.csv"), [this] {
            QList<QVariantList> rows;
            rows.reserve(m_loanRows.size());
            // as_const keeps the loop from detaching the shared list, which could copy it.
            for (const QVariantMap& loan : std::as_const(m_loanRows))
                rows << loanCsvRow(loan);
            return rows;
        });
    });
    connect(m_loanTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        // The row number counts within the page, so the loan is found by the id stored in its
        // number cell. A row without that cell or id gives 0 and opens nothing.
        const QTableWidgetItem* item = m_loanTable->item(row, kLoanColNo);
        const int id = item ? item->data(Qt::UserRole).toInt() : 0;
        if (id > 0)
            showLoanDetails(id);
    });
    return page;
}

// Filters the loans already held in m_loans and shows the result. The page is left as it is, so a
// caller that narrows the list sets it to 0 first.
void LoanWidget::refreshLoans()
{
    // A search typed but not yet paused for is taken now: the list follows the field.
    if (m_searchPause)
        m_searchPause->stop();
    m_loanRows = LoanService::filterLoans(m_loans, m_search->text(), m_filterType->currentData().toString(),
                                          m_filterStatus->currentData().toString());
    // Counts the loans that match on all pages, not the rows of the page shown.
    m_loanCount->setText(QStringLiteral("%1 loan(s)").arg(m_loanRows.size()));
    fillLoanPage();
}

// Rebuilds the visible page from m_loanRows without filtering, which is why the pager can call it
// directly.
void LoanWidget::fillLoanPage()
{
    // The pager learns the total before offset() is read, so the page and the rows below refer to
    // the same list.
    m_loanPager.show(int(m_loanRows.size()));
    beginFill(m_loanTable);
    if (m_loanRows.isEmpty()) {
        showEmpty(m_loanTable, LanguageManager::currentText(QStringLiteral("No loans found.  Click  \u201C+ Add Loan\u201D  to record one.")));
        return;
    }
    // With 120 loans, a page size of 50 and an offset of 100, last is min(120, 150) = 120 and the
    // page gets 20 rows.
    const int first = m_loanPager.offset();
    const int last = std::min(int(m_loanRows.size()), first + m_loanPager.pageSize);
    // The rows have to exist before the loop, as setItem does not add any.
    m_loanTable->setRowCount(last - first);
    for (int i = first; i < last; ++i) {
        const QVariantMap& loan = m_loanRows.at(i);
        // i runs over the whole list and row over the page: with an offset of 100, loan 103 lands
        // in row 3.
        const int row = i - first;
        const bool closed = loanIsClosed(loan);
        const QString status = loan.value(QStringLiteral("status")).toString();
        m_loanTable->setRowHeight(row, kRowH);
        QTableWidgetItem* no = textCell(loan.value(QStringLiteral("loan_no")).toString());
        // The hidden id is what the double click reads back.
        no->setData(Qt::UserRole, loan.value(QStringLiteral("id")).toInt());
        m_loanTable->setItem(row, kLoanColNo, no);
        m_loanTable->setItem(row, kLoanColType, textCell(loan.value(QStringLiteral("loan_type")).toString()));
        m_loanTable->setItem(row, kLoanColLender, textCell(loanLenderText(loan), Qt::AlignLeft | Qt::AlignVCenter, true));
        m_loanTable->setItem(row, kLoanColDate, textCell(dateText(loan.value(QStringLiteral("loan_date")).toString())));
        m_loanTable->setItem(row, kLoanColAmount, moneyCell(loan.value(QStringLiteral("principal")).toDouble()));
        m_loanTable->setItem(row, kLoanColRepaid, moneyCell(loan.value(QStringLiteral("paid_principal")).toDouble()));
        m_loanTable->setItem(row, kLoanColOutstanding,
                             moneyCell(loan.value(QStringLiteral("outstanding")).toDouble(), true,
                                       closed ? QColor() : QColor(QStringLiteral("#b91c1c"))));
        m_loanTable->setItem(row, kLoanColInterest, moneyCell(loan.value(QStringLiteral("paid_interest")).toDouble()));
        QTableWidgetItem* next = textCell(loanNextText(loan));
        // Overdue is tested first, so red wins even when the loan has no next date; grey is for
        // closed loans and those without a schedule.
        if (status == QLatin1String("Overdue"))
            next->setForeground(QBrush(kRed()));
        else if (closed || loan.value(QStringLiteral("next_due_date")).toString().isEmpty())
            next->setForeground(QBrush(kMuted()));
        m_loanTable->setItem(row, kLoanColNext, next);
        m_loanTable->setItem(row, kLoanColStatus, statusCell(status));
        buildLoanRowButtons(row, loan);
    }
}

// Fills the Action cell of one row. The slots copy the id and not the loan, since the reference
// points into m_loanRows, which the next refresh replaces.
void LoanWidget::buildLoanRowButtons(int row, const QVariantMap& loan)
{
    const int id = loan.value(QStringLiteral("id")).toInt();
    const bool given = LoanService::isLoanGiven(loan.value(QStringLiteral("loan_type")).toString());
    // Built inside the table from the start: a widget re-parented into a styled view is
    // polished again, which cost more than the rest of a row.
    QWidget* holder = wrapRow({});
    holder->setParent(m_loanTable->viewport());
    QPushButton* pay = pillButton(given ? QStringLiteral("Collect") : QStringLiteral("Repay"), QStringLiteral("#16a34a"),
                                  QStringLiteral("#ffffff"), kBtnH, 64, false);
    pay->setObjectName(QStringLiteral("loanPay"));
    // A closed loan takes no payment whatever the role says, so its button is never gated
    // (a later grant would enable it again).
    if (loanIsClosed(loan))
        pay->setEnabled(false);
    else
        gateWidget(pay, QStringLiteral("accounts"), QStringLiteral("create"));
    connect(pay, &QPushButton::clicked, this, [this, id] { showRepaymentDialog(id); });
    QPushButton* actions = actionsButton(nullptr, false);
    actions->setObjectName(QStringLiteral("loanActions"));
    // The menu is made when it is opened: a page of rows does not build a menu each.
    connect(actions, &QPushButton::clicked, this, [this, id, actions] {
        QMenu* menu = loanRowMenu(id, actions);
        // popup() returns at once, so the menu has to outlive this slot. It opens at the lower
        // left corner of the button.
        menu->popup(actions->mapToGlobal(QPoint(0, actions->height())));
    });
    // The layout makes the holder the parent of both buttons, and setCellWidget hands the holder
    // to the table, so they are deleted along with the cell.
    holder->layout()->addWidget(pay);
    holder->layout()->addWidget(actions);
    m_loanTable->setCellWidget(row, kLoanColAction, holder);
}

// Makes the menu of one loan. It belongs to the button and deletes itself on closing, so the
// caller must neither delete it nor keep the pointer for a second use.
QMenu* LoanWidget::loanRowMenu(int id, QWidget* button)
{
    auto* menu = new QMenu(button);
    menu->setObjectName(QStringLiteral("loanRowMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    styleMenu(menu);
    connect(menu->addAction(QStringLiteral("View Details")), &QAction::triggered, this,
            [this, id] { showLoanDetails(id); });
    connect(menu->addAction(QStringLiteral("Installment Schedule")), &QAction::triggered, this,
            [this, id] { openSchedule(id); });
    connect(menu->addAction(QStringLiteral("Repayment History")), &QAction::triggered, this,
            [this, id] { openHistory(id); });
    menu->addSeparator();
    // Changing and deleting are tied to their own permissions, while the three viewing entries
    // above are open to whoever sees the list.
    QAction* edit = menu->addAction(QStringLiteral("Edit Info"));
    gateAction(edit, QStringLiteral("accounts"), QStringLiteral("edit"));
    connect(edit, &QAction::triggered, this, [this, id] { showEditInfoDialog(id); });
    QAction* remove = menu->addAction(QStringLiteral("Delete Loan"));
    gateAction(remove, QStringLiteral("accounts"), QStringLiteral("delete"));
    connect(remove, &QAction::triggered, this, [this, id] { deleteLoan(id); });
    return menu;
}
