// The Balance Sheet and Trial Balance tabs of the Accounts page: all-time balances of the
// branch scope, each statement closed by a computed net worth so its two sides agree.

#include "pages/accounts/accountwidget.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/money/financialstatements.h"
#include "data/money/ledgerreach.h"
#include "ui/languagemanager.h"
#include "data/parties/partyledger.h"
#include "data/repairs/rmabooks.h"
#include "data/reports/balancesheetreads.h"
#include "data/reports/reportreads.h"
#include "data/stock/transitstock.h"
#include "pages/accounts/accountcategories.h"
#include "pages/accounts/accounttablekit.h"
#include "ui/uistyle.h"

#include <QDate>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {


// Builds and fills two statement tables, and both tabs follow the same path. A setup method
// creates the table, its badge and its buttons once; the matching refresh method then empties the
// table, reads balances, writes rows and ends by recolouring the badge. Setup has to run first,
// because refresh returns at once while the table pointer is null. Account ids travel in the
// cells' Qt::UserRole data, which is how a double click finds the book to open. The helpers here
// hold what both tabs share: badge styles, one-value SQL reads and the salary advance sum.
const QString kBadgeLook = QStringLiteral(
    "font-size:13px; font-weight:600; padding:8px 12px; border-radius:8px; background:%1; color:%2;");
// True for assets that are still held, despite the name. %1 is the status column; a null or blank
// status counts as 'in use', since NULL NOT IN (...) would otherwise drop the row. ' Sold ' is
// trimmed and lowered to 'sold' and is left out. The trailing space lets the branch filter be
// appended directly.
const QString kRetired = QStringLiteral(
    "lower(COALESCE(NULLIF(TRIM(%1),''), 'in use')) NOT IN "
    "('disposed','sold','written off','write-off','write off','scrapped') ");

// Reads the clock on each call, so a printed statement carries the date of the click on the print
// button.
QString asOfToday()
{
    return QStringLiteral("As of %1").arg(QDate::currentDate().toString(QStringLiteral("dd/MM/yyyy")));
}

// "🔍 Filters", a stretch and the date the statement was opened on.
QHBoxLayout* statementBar()
{
    // The layout and labels are created without a parent; the page layout that receives this bar
    // through addLayout takes them over.
    auto* bar = new QHBoxLayout;
    auto* caption = new QLabel(QString::fromUtf8("\xF0\x9F\x94\x8D Filters"));
    caption->setStyleSheet(QStringLiteral("color:#0d6efd; font-weight:500;"));
    bar->addWidget(caption);
    bar->addStretch();
    auto* asOf = new QLabel(asOfToday());
    asOf->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px;"));
    bar->addWidget(asOf);
    return bar;
}

// Grey until a refresh sets a verdict. Plain text keeps Qt from reading any part of the caption as
// markup.
QLabel* neutralStatementBadge(const QString& objectName)
{
    auto* badge = new QLabel;
    badge->setObjectName(objectName);
    badge->setTextFormat(Qt::PlainText);
    badge->setStyleSheet(kBadgeLook.arg(QStringLiteral("#f1f5f9"), QStringLiteral("#0f172a")));
    return badge;
}

// A statement made of the accounts' balances is not shown to a user whose device cannot add
// them up whole: the table says so, and so does the badge.
bool statementNotShown(QTableWidget* table, QLabel* badge)
{
    // Returns true when the caller must stop; the table and badge are then already in their final
    // state and no figure may be added.
    if (LedgerReach::readsEveryPosting())
        return false;
    // The tooltip line below needs the item that this call places at row 0, column 0.
    AccountTableKit::showEmpty(table, UiStyle::balanceNotShownCaption());
    table->item(0, 0)->setToolTip(UiStyle::balanceNotShownTip());
    badge->setText(LanguageManager::currentText(UiStyle::balanceNotShownCaption()));
    badge->setToolTip(UiStyle::balanceNotShownTip());
    // An earlier refresh may have left the badge green or red, so the neutral colours are put
    // back.
    badge->setStyleSheet(kBadgeLook.arg(QStringLiteral("#f1f5f9"), QStringLiteral("#0f172a")));
    return true;
}

// Clears the tooltip as well, because statementNotShown may have left its explanation on the same
// badge.
void setStatementBadge(QLabel* badge, const QString& text, bool balanced)
{
    badge->setToolTip(QString());
    badge->setText(text);
    badge->setStyleSheet(balanced ? kBadgeLook.arg(QStringLiteral("#ecfdf5"), QStringLiteral("#166534"))
                                  : kBadgeLook.arg(QStringLiteral("#fef2f2"), QStringLiteral("#991b1b")));
}

// "Export", a stretch and "Print / PDF"; the print button is returned.
QPushButton* exportPrintBar(QVBoxLayout* lay, QPushButton** exportOut)
{
    // exportOut is written without a check, so callers must pass a valid pointer. Each caller then
    // gives the buttons its own names and connections.
    auto* bar = new QHBoxLayout;
    QPushButton* exportBtn = AccountTableKit::exportButton(QStringLiteral("Export"));
    bar->addWidget(exportBtn);
    bar->addStretch();
    auto* print = new QPushButton(QStringLiteral("Print / PDF"));
    print->setObjectName(QStringLiteral("btnPrimary"));
    bar->addWidget(print);
    lay->addLayout(bar);
    *exportOut = exportBtn;
    return print;
}

// For queries that yield one number and need no bound values. A failed query, an empty result and
// a NULL all come back as 0.0.
double statementScalar(const QString& sql)
{
    QSqlQuery q(DatabaseManager::instance().database());
    return q.exec(sql) && q.next() ? q.value(0).toDouble() : 0.0;
}

// What the view's open RMA cases hold out of stock today: units still the shop's, at the
// cost they left the stock at, as the balance sheet reads them.
double unitsOutForRepair()
{
    // The same day limit is bound to both positional placeholders below, and the branch filter is
    // built for the alias rc, which the query has to use.
    const QString end = ReportReads::dayAfter(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(RmaBooks::heldValueSql(DatabaseManager::instance().branchFilterSql(QStringLiteral("rc"))));
    q.addBindValue(end);
    q.addBindValue(end);
    return q.exec() && q.next() ? q.value(0).toDouble() : 0.0;
}

// Sums what is still owed on advances paid out of an account in the branch scope; one with no
// payment account is not counted. A null remaining_amount falls back to the full amount, and a
// negative one counts as 0. Three advances of 5000 with remaining 1200, null and -50 give 1200 +
// 5000 + 0 = 6200.
double salaryAdvances()
{
    return statementScalar(QStringLiteral("SELECT COALESCE(SUM(MAX(0, IFNULL(remaining_amount, amount))), 0) FROM hr_salary_advances "
                                 "WHERE COALESCE(payment_account_id,0) > 0 AND payment_account_id IN "
                                 "(SELECT id FROM accounts WHERE 1=1 ")
                  + DatabaseManager::instance().branchFilterSql(QStringLiteral("accounts")) + QStringLiteral(")"));
}

// One caption and amount pair on either side of the balance sheet. Lines are collected in lists
// first, because the two sides differ in length and the totals are known only after the last
// account.
struct SheetLine
{
    QString label;
    double amount = 0.0;
    // Above 0 only for a real account, which makes the line open a book and keeps its label
    // untranslated. Computed lines use -1 or 0.
    int accountId = 0;
    int kind = 0; // 0 detail, 1 heading, 2 section total, 3 grand total
    // Tells a true zero from a heading or "(none)" line, whose amount cell stays blank.
    bool hasAmount = false;
};

// Writes two cells, labelCol and the one to its right. A null ln is padding for the shorter side
// and yields two blank, unstyled cells, so each cell of the row still holds an item.
void putSheetLine(QTableWidget* t, int row, int labelCol, const SheetLine* ln)
{
    const int kind = ln ? ln->kind : 0;
    const bool bold = kind != 0;
    QColor background;
    if (kind == 1)
        background = QColor(QStringLiteral("#eef2ff"));
    else if (kind == 2)
        background = QColor(QStringLiteral("#f1f5f9"));
    else if (kind == 3)
        background = QColor(QStringLiteral("#dbeafe"));
    // The statement's own lines in the machine's language, their indent kept; an account's
    // line is its name, as stored.
    QString caption = ln ? ln->label : QString();
    // The caption is looked up without its indent, which is then put back. "    (none)" has 10
    // characters and 6 once trimmed, so the indent is 4. The sum also counts trailing blanks, so
    // labels must not end in any.
    if (ln && ln->accountId <= 0) {
        const qsizetype indent = caption.size() - QStringView(caption).trimmed().size();
        caption = caption.left(indent) + LanguageManager::currentText(caption.mid(indent));
    }
    QTableWidgetItem* label = AccountTableKit::textItem(caption, Qt::AlignLeft | Qt::AlignVCenter, bold);
    QTableWidgetItem* amount = nullptr;
    // Bold follows the line kind, while red marks a negative amount on any kind of line.
    if (ln && ln->hasAmount)
        amount = AccountTableKit::moneyItem(ln->amount, false, ln->amount < 0 ? AccountTableKit::red() : QColor(), bold);
    else
        amount = AccountTableKit::textItem(QString(), Qt::AlignRight | Qt::AlignVCenter, bold);
    // Headings turn blue. The muted branch is for detail lines without an amount, such as
    // "(none)".
    if (kind == 1)
        label->setForeground(QColor(QStringLiteral("#1d4ed8")));
    else if (ln && kind == 0 && !ln->hasAmount)
        label->setForeground(AccountTableKit::muted());
    // Only the label cell carries the id, so double-click handlers must read the label column and
    // not the amount.
    if (ln && ln->accountId > 0)
        label->setData(Qt::UserRole, ln->accountId);
    // Both cells are painted, so a heading or total reads as one band across caption and amount.
    if (background.isValid()) {
        label->setBackground(background);
        amount->setBackground(background);
    }
    t->setItem(row, labelCol, label);
    t->setItem(row, labelCol + 1, amount);
}

} // namespace

void AccountWidget::openBookOfCell(const QTableWidgetItem* cell)
{
    if (!cell)
        return;
    // A cell with no stored id gives 0 here, so headings, totals and computed lines are ignored.
    const int id = cell->data(Qt::UserRole).toInt();
    if (id <= 0)
        return;
    // The name is read again by id because the cell text may carry an indent and a branch suffix.
    // An account that no longer exists opens nothing.
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT name FROM accounts WHERE id = ?"));
    q.addBindValue(id);
    if (q.exec() && q.next())
        showAccountBookDialog(id, q.value(0).toString());
}

// ---- Balance Sheet ----------------------------------------------------------------------

void AccountWidget::setupBalancePage(QWidget* page)
{
    auto* lay = new QVBoxLayout(page);
    lay->setSpacing(10);
    lay->setContentsMargins(12, 12, 12, 12);
    lay->addLayout(statementBar());
    balanceTotal = neutralStatementBadge(QStringLiteral("balanceTotal"));
    lay->addWidget(balanceTotal);
    balanceTable = AccountTableKit::makeTable({QStringLiteral("Liabilities & Equity"), QStringLiteral("Amount"),
                                   QStringLiteral("Assets"), QStringLiteral("Amount")});
    balanceTable->setParent(page);
    balanceTable->setObjectName(QStringLiteral("balanceTable"));
    AccountTableKit::alignHeader(balanceTable, {1, 3}, Qt::AlignRight);
    AccountTableKit::layoutColumns(balanceTable, {0, 160, 0, 160});
    lay->addWidget(balanceTable, 1);
    // Filled in by exportPrintBar through the pointer, so it may be used only after that call.
    QPushButton* exportBtn = nullptr;
    QPushButton* print = exportPrintBar(lay, &exportBtn);
    exportBtn->setObjectName(QStringLiteral("balanceExport"));
    print->setProperty("balancePrint", true);

    // The clicked column does not matter. The asset label in column 2 is tried first; if it holds
    // no account id, as on "Total Assets" or padding, the label in column 0 is used.
    connect(balanceTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QTableWidgetItem* assets = balanceTable->item(row, 2);
        if (!assets || assets->data(Qt::UserRole).toInt() < 1)
            assets = balanceTable->item(row, 0);
        openBookOfCell(assets);
    });
    connect(exportBtn, &QPushButton::clicked, this,
            [this] { AccountTableKit::exportTableToCsv(this, balanceTable, QStringLiteral("balance_sheet")); });
    connect(print, &QPushButton::clicked, this, [this] {
        AccountTableKit::printTableAsPdf(this, balanceTable, QStringLiteral("Balance Sheet"), asOfToday(),
                             QStringLiteral("balance_sheet"));
    });
}

void AccountWidget::refreshBalance()
{
    // Allows a refresh before the tab has been built.
    if (!balanceTable)
        return;
    DatabaseManager& dm = DatabaseManager::instance();
    // Has to come before any row is written: the rows below are inserted from index 0, which
    // assumes an empty table.
    AccountTableKit::beginFill(balanceTable);
    if (statementNotShown(balanceTable, balanceTotal))
        return;
    QList<SheetLine> assetLines;
    QList<SheetLine> liabilityLines;
    QList<SheetLine> equityLines;
    double totalAsset = 0.0;
    double totalLiability = 0.0;
    double totalEquity = 0.0;

    // Both conditions are needed; any other user falls back to the ordinary branch filter.
    const bool allBranchesView = BranchContext::instance().isAllBranches() && RoleManager::instance().isAdminLike();
    QSqlQuery q(dm.database());
    // Both queries return id, name, type and branch in the same positions, so one loop reads
    // either. The second supplies an empty branch name. The first skips accounts whose branch_id
    // has no row in branches.
    const QString sql = allBranchesView
        ? QStringLiteral("SELECT a.id, a.name, a.account_type, COALESCE(b.name,'') FROM accounts a "
                         "LEFT JOIN branches b ON b.id = a.branch_id WHERE a.is_closed=0 "
                         "AND a.branch_id IN (SELECT id FROM branches) ORDER BY a.name, b.name")
        : QStringLiteral("SELECT id, name, account_type, '' FROM accounts WHERE is_closed=0")
            + dm.branchFilterSql(QStringLiteral("accounts")) + QStringLiteral(" ORDER BY name");
    if (q.prepare(sql) && q.exec()) {
        while (q.next()) {
            const int id = q.value(0).toInt();
            QString name = q.value(1).toString();
            const QString branch = q.value(3).toString();
            // Accounts of the same name in different branches would otherwise look alike.
            if (allBranchesView && !branch.isEmpty())
                name += QStringLiteral(" \u2013 ") + branch;
            // The stored type is reduced to a category first. Accounts outside Asset, Liability
            // and Equity get no line and enter no total.
            const QString category = AccountCategories::normalizeAccountCategory(q.value(2).toString());
            const double balance = FinancialStatements::accountBalanceForReport(id);
            // The four leading spaces are the indent that sets accounts under their section
            // heading; the id makes the line open its book.
            const SheetLine line{QStringLiteral("    ") + name, balance, id, 0, true};
            if (category == QLatin1String("Asset")) {
                totalAsset += balance;
                assetLines.append(line);
            } else if (category == QLatin1String("Liability")) {
                totalLiability += balance;
                liabilityLines.append(line);
            } else if (category == QLatin1String("Equity")) {
                totalEquity += balance;
                equityLines.append(line);
            }
        }
    }

    // Used only when no account landed in any section. Each sale counts what is left after payment
    // and discount, never below zero: total 1000, paid 700, discount 50 gives 250, while an
    // overpaid sale gives 0 and does not reduce the others. Unpaid customer opening balances are
    // added by the same rule.
    if (assetLines.isEmpty() && liabilityLines.isEmpty() && equityLines.isEmpty()) {
        const double receivable =
            statementScalar(QStringLiteral("SELECT COALESCE((SELECT SUM(CASE WHEN total-paid-COALESCE(due_discount,0)>0 "
                                  "THEN total-paid-COALESCE(due_discount,0) ELSE 0 END) FROM sales WHERE 1=1 ")
                   + dm.branchFilterSql(QStringLiteral("sales"))
                   + QStringLiteral("),0) + COALESCE((SELECT SUM(CASE WHEN opening_balance-opening_balance_paid>0 "
                                    "THEN opening_balance-opening_balance_paid ELSE 0 END) FROM customer_branch_balances "
                                    "WHERE 1=1 ")
                   + dm.branchFilterSql(QStringLiteral("customer_branch_balances")) + QStringLiteral("),0)"));
        totalAsset += receivable;
        // Added even when the amount is 0, so the Assets section has a line under its heading.
        assetLines.append(SheetLine{QStringLiteral("    Customer Receivable"), receivable, -1, 0, true});
    }
    // Runs after the fallback test above, so an advance on its own does not hide the receivable
    // line. Amounts up to half a hundredth are dropped.
    const double advances = salaryAdvances();
    if (advances > 0.005) {
        totalAsset += advances;
        assetLines.append(SheetLine{QStringLiteral("    Employee Salary Advances (Receivable)"), advances, -1, 0, true});
    }

    // Net worth is what assets leave after liabilities and the equity accounts. With assets
    // 100000, liabilities 30000 and equity 20000 it is 50000; total equity becomes 70000, and
    // 30000 + 70000 meets the 100000 of assets. It goes negative when the other side is larger.
    const double netWorth = totalAsset - totalLiability - totalEquity;
    const double totalEquityAll = totalEquity + netWorth;
    const double totalLiabilityAndEquity = totalLiability + totalEquityAll;

    QList<SheetLine> left;
    left.append(SheetLine{QStringLiteral("Liabilities"), 0.0, 0, 1, false});
    // Equity needs no such placeholder, because its net worth line is always present.
    if (liabilityLines.isEmpty())
        left.append(SheetLine{QStringLiteral("    (none)"), 0.0, 0, 0, false});
    left += liabilityLines;
    left.append(SheetLine{QStringLiteral("Total Liabilities"), totalLiability, 0, 2, true});
    left.append(SheetLine{QStringLiteral("Owner's Equity"), 0.0, 0, 1, false});
    left += equityLines;
    left.append(SheetLine{QStringLiteral("    Net Worth (calculated)"), netWorth, -1, 0, true});
    left.append(SheetLine{QStringLiteral("Total Owner's Equity"), totalEquityAll, 0, 2, true});
    QList<SheetLine> right;
    right.append(SheetLine{QStringLiteral("Assets"), 0.0, 0, 1, false});
    right += assetLines;
    right.append(SheetLine{QStringLiteral("Total Assets"), totalAsset, 0, 2, true});

    // The longer side sets the row count and the shorter one is padded with null lines. With 7
    // lines on the left and 5 on the right, the right cells of rows 5 and 6 stay blank.
    const int rows = int(std::max(left.size(), right.size()));
    for (int i = 0; i < rows; ++i) {
        balanceTable->insertRow(i);
        balanceTable->setRowHeight(i, 38);
        putSheetLine(balanceTable, i, 0, i < left.size() ? &left.at(i) : nullptr);
        putSheetLine(balanceTable, i, 2, i < right.size() ? &right.at(i) : nullptr);
    }
    // The section totals can fall on different rows, so both grand totals go on one extra row
    // where they face each other.
    const SheetLine grandLeft{QStringLiteral("Total Liabilities + Equity"), totalLiabilityAndEquity, 0, 3, true};
    const SheetLine grandRight{QStringLiteral("Total Assets"), totalAsset, 0, 3, true};
    balanceTable->insertRow(rows);
    balanceTable->setRowHeight(rows, 40);
    putSheetLine(balanceTable, rows, 0, &grandLeft);
    putSheetLine(balanceTable, rows, 2, &grandRight);

    // The tolerance absorbs the rounding left by adding many doubles.
    const bool balanced = std::fabs(totalAsset - totalLiabilityAndEquity) < 0.01;
    // The template is translated before the figures go in, so the lookup text stays constant. All
    // three values are passed to one arg call, which never rescans inserted text for place
    // markers.
    setStatementBadge(balanceTotal,
             LanguageManager::currentText(QStringLiteral("Assets: %1   |   Liabilities + Equity: %2   |   %3"))
                 .arg(UiStyle::money(totalAsset), UiStyle::money(totalLiabilityAndEquity),
                      LanguageManager::currentText(balanced ? QStringLiteral("\u2713 Balanced")
                                                            : QStringLiteral("\u26A0 Unbalanced"))),
             balanced);
}

// ---- Trial Balance ----------------------------------------------------------------------

void AccountWidget::setupTrialPage(QWidget* page)
{
    auto* lay = new QVBoxLayout(page);
    lay->setSpacing(10);
    lay->setContentsMargins(12, 12, 12, 12);
    lay->addLayout(statementBar());
    trialTotal = neutralStatementBadge(QStringLiteral("trialTotal"));
    lay->addWidget(trialTotal);
    trialTable = AccountTableKit::makeTable({QStringLiteral("Code"), QStringLiteral("Account"), QStringLiteral("Type"),
                                 QStringLiteral("Debit"), QStringLiteral("Credit")});
    trialTable->setParent(page);
    trialTable->setObjectName(QStringLiteral("trialTable"));
    AccountTableKit::alignHeader(trialTable, {3, 4}, Qt::AlignRight);
    AccountTableKit::layoutColumns(trialTable, {170, 0, 190, 150, 150});
    lay->addWidget(trialTable, 1);
    QPushButton* exportBtn = nullptr;
    QPushButton* print = exportPrintBar(lay, &exportBtn);
    exportBtn->setObjectName(QStringLiteral("trialExport"));
    print->setProperty("trialPrint", true);

    // Column 1 holds the account name and its id. Computed rows and the total row carry no id, so
    // a double click there does nothing.
    connect(trialTable, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { openBookOfCell(trialTable->item(row, 1)); });
    connect(exportBtn, &QPushButton::clicked, this,
            [this] { AccountTableKit::exportTableToCsv(this, trialTable, QStringLiteral("trial_balance")); });
    connect(print, &QPushButton::clicked, this, [this] {
        AccountTableKit::printTableAsPdf(this, trialTable, QStringLiteral("Trial Balance"), asOfToday(),
                             QStringLiteral("trial_balance"));
    });
}

void AccountWidget::refreshTrial()
{
    if (!trialTable)
        return;
    DatabaseManager& dm = DatabaseManager::instance();
    // addRow appends at rowCount, so leftover rows would stay above the new ones.
    AccountTableKit::beginFill(trialTable);
    if (statementNotShown(trialTable, trialTotal))
        return;
    double totalDebit = 0.0;
    double totalCredit = 0.0;
    // Adds a row and its amounts to the running totals in one step, so each figure in the
    // statement has to pass through here to be counted. An accountId of 0 marks a row with no book
    // to open.
    const auto addRow = [&](const QString& code, const QString& name, const QString& type, double debit, double credit,
                            int accountId) {
        const int r = trialTable->rowCount();
        trialTable->insertRow(r);
        trialTable->setRowHeight(r, 38);
        QTableWidgetItem* codeItem = AccountTableKit::textItem(code);
        QTableWidgetItem* nameItem = AccountTableKit::textItem(name);
        if (accountId > 0) {
            codeItem->setData(Qt::UserRole, accountId);
            nameItem->setData(Qt::UserRole, accountId);
        }
        trialTable->setItem(r, 0, codeItem);
        trialTable->setItem(r, 1, nameItem);
        trialTable->setItem(r, 2, AccountTableKit::textItem(type));
        trialTable->setItem(r, 3, AccountTableKit::moneyItem(debit, true));
        trialTable->setItem(r, 4, AccountTableKit::moneyItem(credit, true));
        totalDebit += debit;
        totalCredit += credit;
    };

    QSqlQuery q(dm.database());
    if (q.prepare(QStringLiteral("SELECT id, name, account_type, account_number FROM accounts WHERE is_closed=0")
                  + dm.branchFilterSql(QStringLiteral("accounts")) + QStringLiteral(" ORDER BY name"))
        && q.exec()) {
        while (q.next()) {
            const int id = q.value(0).toInt();
            const QString number = q.value(3).toString();
            const QString type = q.value(2).toString();
            const QString category = AccountCategories::normalizeAccountCategory(type);
            const double balance = FinancialStatements::accountBalanceForReport(id);
            // Assets and expenses normally stand in debit; every other category, including an
            // unrecognised one, normally stands in credit.
            const bool debitNature = category == QLatin1String("Asset") || category == QLatin1String("Expense");
            double debit = 0.0;
            double credit = 0.0;
            // A balance with its normal sign goes to its normal side and a reversed one to the
            // other, always as a positive figure. Asset 500 is debit 500 and asset -200 is credit
            // 200; liability 300 is credit 300 and liability -50 is debit 50.
            if ((balance >= 0) == debitNature)
                debit = std::fabs(balance);
            else
                credit = std::fabs(balance);
            // An account without a number shows its id in the Code column.
            addRow(number.isEmpty() ? QString::number(id) : number, q.value(1).toString(),
                   type.isEmpty() ? LanguageManager::currentText(QStringLiteral("Uncategorized")) : type, debit, credit, id);
        }
    }

    const QString dash = QStringLiteral("\u2014");
    // Adds a figure that no account row carries. Zero, negative and sub-half-hundredth values are
    // skipped, so such a line appears only when it has something to show.
    const auto computed = [&](const QString& caption, const QString& type, double value, bool debitSide) {
        if (value > 0.005)
            addRow(dash, LanguageManager::currentText(caption), type, debitSide ? value : 0.0, debitSide ? 0.0 : value, 0);
    };
    const double finished = FinancialStatements::inventoryValue();
    // Goods sent between two places of the view and not received yet: out of the source's
    // stock, in nobody's, still the shop's, at what they cost.
    const double inTransit = TransitStock::inView(dm.database(), TransitStock::branchView()).value;
    const double rawMaterials = PartyLedger::mfgRawStockValue();
    computed(QStringLiteral("Inventory (Finished Goods)"), QStringLiteral("Asset"), finished, true);
    computed(QStringLiteral("Goods in Transit"), QStringLiteral("Asset"), inTransit, true);
    computed(QStringLiteral("Raw Material Inventory"), QStringLiteral("Asset"), rawMaterials, true);
    // The caption comes from the balance sheet reads, so the same line keeps one name in both
    // places.
    computed(QLatin1String(BalanceSheetReads::kOutForRepairLine), QStringLiteral("Asset"), unitsOutForRepair(), true);
    computed(QStringLiteral("Accounts Receivable"), QStringLiteral("Asset"), FinancialStatements::customerReceivable(),
             true);
    computed(QStringLiteral("Employee Salary Advances (Receivable)"), QStringLiteral("Asset"), salaryAdvances(), true);
    // Purchase prices plus additional costs of assets still held. A cost is joined on both asset
    // id and branch, so it counts only beside its own asset and drops out when that asset is
    // retired.
    const double assetCost =
        statementScalar(QStringLiteral("SELECT COALESCE(SUM(COALESCE(purchase_price,0)), 0) FROM assets WHERE ")
               + kRetired.arg(QStringLiteral("status")) + dm.branchFilterSql(QStringLiteral("assets")))
        + statementScalar(QStringLiteral("SELECT COALESCE(SUM(COALESCE(c.amount,0)), 0) FROM asset_additional_costs c "
                                "JOIN assets a ON a.id=c.asset_id AND a.branch_id=c.branch_id WHERE ")
                 + kRetired.arg(QStringLiteral("a.status")) + dm.branchFilterSql(QStringLiteral("c")));
    computed(QStringLiteral("Fixed Assets"), QStringLiteral("Asset"), assetCost, true);
    // Covers the same assets and costs as above, but sums what is still due. Negative dues count
    // as 0 row by row, so one overpayment cannot lower another debt.
    const double assetPayable =
        statementScalar(QStringLiteral("SELECT COALESCE(SUM(CASE WHEN COALESCE(due_amount,0) > 0 THEN due_amount ELSE 0 END), 0) "
                              "FROM assets WHERE ")
               + kRetired.arg(QStringLiteral("status")) + dm.branchFilterSql(QStringLiteral("assets")))
        + statementScalar(QStringLiteral("SELECT COALESCE(SUM(CASE WHEN COALESCE(c.due_amount,0) > 0 THEN c.due_amount ELSE 0 END), 0) "
                                "FROM asset_additional_costs c JOIN assets a ON a.id=c.asset_id AND a.branch_id=c.branch_id "
                                "WHERE ")
                 + kRetired.arg(QStringLiteral("a.status")) + dm.branchFilterSql(QStringLiteral("c")));
    const double apTotal = FinancialStatements::supplierPayable() + PartyLedger::mfgUnlinkedSupplierDue();
    // Asset dues are taken out of the supplier total because they get their own line next. With
    // 9000 owed in all and 2500 of it for assets, the lines read 6500 and 2500. The floor at 0
    // covers asset dues larger than the total.
    computed(QStringLiteral("Accounts Payable"), QStringLiteral("Liability"), std::max(0.0, apTotal - assetPayable), false);
    computed(QStringLiteral("Fixed Asset Payable"), QStringLiteral("Liability"), assetPayable, false);

    // Must follow every other row, as it closes whatever gap they leave. Debits of 80000 against
    // credits of 50000 give 30000, entered as credit; a negative gap is entered as debit. Going
    // through addRow brings both totals level before they are shown.
    const double diff = totalDebit - totalCredit;
    if (std::fabs(diff) >= 0.005)
        addRow(dash, LanguageManager::currentText(QStringLiteral("Owner's Equity (Net Worth \u2014 calculated)")), QStringLiteral("Equity"),
               diff < 0 ? -diff : 0.0, diff > 0 ? diff : 0.0, 0);

    // With no open account and no computed figure there is nothing to total, and the table shows
    // its empty caption.
    if (trialTable->rowCount() > 0) {
        const int r = trialTable->rowCount();
        trialTable->insertRow(r);
        trialTable->setRowHeight(r, 40);
        const QColor total(QStringLiteral("#dbeafe"));
        // These cells are set directly and not through addRow, which would add the totals to
        // themselves.
        QTableWidgetItem* cells[5] = {AccountTableKit::textItem(QString(), Qt::AlignLeft | Qt::AlignVCenter, true),
                                      AccountTableKit::textItem(LanguageManager::currentText(QStringLiteral("Total")),
                                                                Qt::AlignLeft | Qt::AlignVCenter, true),
                                      AccountTableKit::textItem(QString(), Qt::AlignLeft | Qt::AlignVCenter, true),
                                      AccountTableKit::moneyItem(totalDebit, false, QColor(), true),
                                      AccountTableKit::moneyItem(totalCredit, false, QColor(), true)};
        for (int c = 0; c < 5; ++c) {
            cells[c]->setBackground(total);
            trialTable->setItem(r, c, cells[c]);
        }
    } else {
        AccountTableKit::showEmpty(trialTable, QStringLiteral("No accounts to show"));
    }
    const bool balanced = std::fabs(totalDebit - totalCredit) < 0.01;
    setStatementBadge(trialTotal,
             LanguageManager::currentText(QStringLiteral("Debit Total: %1   |   Credit Total: %2   |   %3"))
                 .arg(UiStyle::money(totalDebit), UiStyle::money(totalCredit),
                      LanguageManager::currentText(balanced ? QStringLiteral("\u2713 Balanced")
                                                            : QStringLiteral("\u26A0 Unbalanced"))),
             balanced);
}
