// The Account Ledger tab (a cash-flow register over a period, a page at a time, with its
// opening balance and money in and out per activity) and the Payment Account Report tab.

#include "pages/accounts/accountwidget.h"

#include "data/branches/branchcontext.h"
#include "data/reports/backgroundread.h"
#include "data/databasemanager.h"
#include "data/money/financialstatements.h"
#include "data/money/ledgerreach.h"
#include "pages/accounts/accountcategories.h"
#include "pages/accounts/accounttablekit.h"
#include "pages/shared/paintedcells.h"
#include "ui/combokeys.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"
#include "ui/phrasebook.h"
#include "ui/uistyle.h"

#include <QAction>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

using FinancialStatements::LedgerFilter;

// One number serves as the size of a page read, the step of the Previous and Next buttons and the
// divisor that finds the last page, so all three must go on using this constant. Page starts asked
// for by the buttons are therefore multiples of it: 0, 200, 400.
constexpr int kLedgerPageRows = 200;
constexpr int kLedgerSearchDelayMs = 250;

// Repaints the table once, after the whole fill.
struct LedgerUpdGuard
{
    // The constructor stops repainting and the destructor turns it on again without looking at the
    // earlier state, so two guards on one table must not be nested: the inner one would switch
    // painting on too early. The table has to outlive the guard.
    explicit LedgerUpdGuard(QTableWidget* table)
        : t(table)
    {
        t->setUpdatesEnabled(false);
    }
    ~LedgerUpdGuard() { t->setUpdatesEnabled(true); }
    LedgerUpdGuard(const LedgerUpdGuard&) = delete;
    LedgerUpdGuard& operator=(const LedgerUpdGuard&) = delete;
    QTableWidget* t;
};

// The ledger's summary lines are written when their figures arrive, after the page's own
// language pass: they are put in the machine's language as they are made.
QString ledgerSaid(const char* english)
{
    // Callers pass the template with its %1 markers still in it and fill it afterwards, so the
    // lookup sees a fixed phrase and not one that changes with each amount. A translation has to
    // keep the same markers.
    return LanguageManager::currentText(QString::fromUtf8(english));
}

QString ledgerFlowText(const QString& name, double in, double out)
{
    // The four values go into one arg() call, which replaces them in a single pass, so a percent
    // sign inside a translated name is not taken for a marker. In 500 and Out 120 end in a bold
    // 380; an outflow larger than the inflow gives a negative net.
    return ledgerSaid("<b>%1:</b> In %2 &nbsp;/&nbsp; Out %3 &nbsp;=&nbsp; <b>%4</b>")
        .arg(name, UiStyle::money(in), UiStyle::money(out), UiStyle::money(in - out));
}

QLabel* reportFiltersCaption()
{
    auto* caption = new QLabel(QString::fromUtf8("\xF0\x9F\x94\x8D Filters"));
    caption->setStyleSheet(QStringLiteral("color:#0d6efd; font-weight:500;"));
    return caption;
}

// Restarts `timer` on every edit of `edit`: the search runs once the user pauses.
QTimer* delayedSearch(QObject* owner, QLineEdit* edit)
{
    auto* timer = new QTimer(owner);
    timer->setSingleShot(true);
    timer->setInterval(kLedgerSearchDelayMs);
    // qOverload picks the start() without arguments, which uses the interval set above and begins
    // the countdown anew if it is already running. Three letters typed 100 ms apart give one
    // timeout, 250 ms after the third. The caller connects the timeout itself.
    QObject::connect(edit, &QLineEdit::textChanged, timer, qOverload<>(&QTimer::start));
    return timer;
}

// The branch chosen in the ledger's own location filter (0: none, or the filter not offered).
int ledgerLocation(const QComboBox* location)
{
    // isHidden() is asked and not isVisible(), because the latter is also false while the whole
    // tab is in the background, and a chosen branch would then be dropped from the filter.
    return location && !location->isHidden() ? location->currentData().toInt() : 0;
}

// The branch view a ledger read was asked under; its answer is shown only under the same.
QString ledgerBranchView(const QComboBox* location)
{
    const BranchContext& ctx = BranchContext::instance();
    // The four parts are joined into one string so that two views can be compared with a single
    // test. Branch 3, not all branches, administrator-like and no location chosen gives 3|0|1|0; a
    // change in any part makes an answer asked for earlier count as outdated.
    return QStringLiteral("%1|%2|%3|%4")
        .arg(ctx.branchId())
        .arg(ctx.isAllBranches())
        .arg(ctx.isAdminLike())
        .arg(ledgerLocation(location));
}

// What a ledger page read hands back: the page, and the posting types when they were asked.
struct LedgerPageAnswer
{
    FinancialStatements::LedgerPage page;
    QStringList types;
    // Tells an empty list of types that was really read apart from a list nobody asked for; in the
    // second case the type filter must be left as it is.
    bool typesRead = false;
};

} // namespace

// Lets the struct travel inside a QVariant from the reading lambda to the one that shows it. The
// macro specialises a Qt template and so has to stand at global scope, after the unnamed namespace
// is closed.
Q_DECLARE_METATYPE(LedgerPageAnswer)

// ---- Account Ledger ---------------------------------------------------------------------

void AccountWidget::setupCashFlowPage(QWidget* page)
{
    auto* lay = new QVBoxLayout(page);
    lay->setSpacing(10);
    lay->setContentsMargins(12, 12, 12, 12);

    auto* card = new QFrame(page);
    card->setObjectName(QStringLiteral("filterCard"));
    card->setStyleSheet(QStringLiteral("QFrame#filterCard { background:#f8fafc; border:1px solid #e2e8f0; "
                                       "border-radius:10px; }QFrame#filterCard QLabel { color:#475569; font-weight:600; }"));
    auto* grid = new QGridLayout(card);
    grid->setContentsMargins(14, 10, 14, 10);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);
    filterAccount = new QComboBox(card);
    filterAccount->setObjectName(QStringLiteral("filterAccount"));
    // The entry's data 0 stands for no restriction: refreshCashFlow() hands it on as the account
    // id, and showCashPage() takes only ids above 0 as a single account.
    filterAccount->addItem(QStringLiteral("All Accounts"), 0);
    filterLocation = new QComboBox(card);
    filterLocation->setObjectName(QStringLiteral("filterLocation"));
    filterLocation->addItem(QStringLiteral("All Branches"), 0);
    for (const QVariantMap& branch : BranchContext::instance().accessibleBranches()) {
        const int id = branch.value(QStringLiteral("id")).toInt();
        const QString name = branch.value(QStringLiteral("name")).toString();
        // Ids below 1 are left out because 0 already means All Branches in this list; a branch
        // without a name would show as a blank entry.
        if (id >= 1 && !name.isEmpty())
            filterLocation->addItem(name, id);
    }
    // The count includes the All Branches entry. With one accessible branch it is 2 and there is
    // nothing to choose, so the box is hidden, and ledgerLocation() then reports 0; from two
    // branches on, it is offered.
    filterLocation->setVisible(filterLocation->count() > 2);
    filterType = new QComboBox(card);
    filterType->setObjectName(QStringLiteral("filterType"));
    ComboKeys::add(filterType, QStringLiteral("All"));
    const QDate today = QDate::currentDate();
    // The period starts as the current month so far: on 17 March it runs from 1 March to 17 March.
    fromDate = new QDateEdit(QDate(today.year(), today.month(), 1), card);
    fromDate->setObjectName(QStringLiteral("ledgerFrom"));
    toDate = new QDateEdit(today, card);
    toDate->setObjectName(QStringLiteral("ledgerTo"));
    for (QDateEdit* d : {fromDate, toDate}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setMinimumWidth(135);
    }
    grid->addWidget(new QLabel(QStringLiteral("Account:"), card), 0, 0);
    grid->addWidget(filterAccount, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Business Location:"), card), 0, 2);
    grid->addWidget(filterLocation, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("Date Range:"), card), 1, 0);
    auto* range = new QHBoxLayout;
    range->setSpacing(8);
    range->addWidget(fromDate);
    range->addWidget(new QLabel(QStringLiteral("to"), card));
    range->addWidget(toDate);
    range->addStretch();
    grid->addLayout(range, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Transaction Type:"), card), 1, 2);
    grid->addWidget(filterType, 1, 3);
    lay->addWidget(card);

    auto* bar = new QHBoxLayout;
    QPushButton* exportBtn = AccountTableKit::exportButton(QStringLiteral("Export"));
    exportBtn->setObjectName(QStringLiteral("ledgerExport"));
    bar->addWidget(exportBtn);
    bar->addStretch();
    cashSearch = new QLineEdit(page);
    cashSearch->setObjectName(QStringLiteral("cashSearch"));
    cashSearch->setPlaceholderText(QStringLiteral("Search description, reference..."));
    cashSearch->setMinimumWidth(260);
    cashSearch->setClearButtonEnabled(true);
    bar->addWidget(cashSearch);
    lay->addLayout(bar);

    // The column positions are a contract with showCashPage(), which writes cells by number: 1 is
    // the account column it may hide, 5 to 7 hold the amounts. Moving a heading means changing the
    // numbers there and in the alignment and width lists below.
    cashTable = AccountTableKit::makeTable({QStringLiteral("Date"), QStringLiteral("Account"), QStringLiteral("Type"),
                                QStringLiteral("Description"), QStringLiteral("Reference"), QStringLiteral("Debit"),
                                QStringLiteral("Credit"), QStringLiteral("Balance")});
    cashTable->setParent(page);
    cashTable->setObjectName(QStringLiteral("cashTable"));
    AccountTableKit::alignHeader(cashTable, {5, 6, 7}, Qt::AlignRight);
    // The description takes what the others leave; at 1280x720 it still gets a readable width.
    AccountTableKit::layoutColumns(cashTable, {140, 120, 100, 0, 100, 90, 90, 130});
    lay->addWidget(cashTable, 1);

    // A long period is read a page at a time.
    auto* pager = new QHBoxLayout;
    cashPageInfo = new QLabel(page);
    cashPageInfo->setObjectName(QStringLiteral("cashPageInfo"));
    cashPageInfo->setStyleSheet(UiStyle::mutedText());
    cashPrev = new QPushButton(QStringLiteral("\u2039 Previous"), page);
    cashPrev->setObjectName(QStringLiteral("cashPrev"));
    cashNext = new QPushButton(QStringLiteral("Next \u203A"), page);
    cashNext->setObjectName(QStringLiteral("cashNext"));
    pager->addWidget(cashPageInfo);
    pager->addStretch();
    pager->addWidget(cashPrev);
    pager->addWidget(cashNext);
    lay->addLayout(pager);

    cashSummary = new QLabel(page);
    cashSummary->setObjectName(QStringLiteral("cashSummary"));
    cashSummary->setTextFormat(Qt::RichText);
    cashSummary->setWordWrap(true);
    cashSummary->setStyleSheet(QStringLiteral("background:#f8fafc; border:1px solid #e2e8f0; border-radius:10px; "
                                              "padding:10px 14px; color:#0f172a; font-size:12px;"));
    lay->addWidget(cashSummary);

    // A changed filter goes back to the first page, since the old offset belongs to another list:
    // offset 400 would point past the end of a result with 30 rows. The Previous and Next buttons
    // call refreshCashFlow() directly for the same reason, as they must keep their offset.
    const auto filterChanged = [this] {
        cashPageStart = 0;
        refreshCashFlow();
    };
    // Whichever column is double-clicked, the cell of column 0 is passed on, because
    // showCashPage() stores the row's account id there.
    connect(cashTable, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { openBookOfCell(cashTable->item(row, 0)); });
    connect(exportBtn, &QPushButton::clicked, this,
            [this] { AccountTableKit::exportTableToCsv(this, cashTable, QStringLiteral("account_ledger")); });
    // The filters are connected after they have been filled and dated: adding the first entry to
    // an empty combo box already changes its index, and each such change would start a read while
    // the page is still being built.
    connect(filterAccount, &QComboBox::currentIndexChanged, this, filterChanged);
    connect(filterLocation, &QComboBox::currentIndexChanged, this, filterChanged);
    connect(filterType, &QComboBox::currentIndexChanged, this, filterChanged);
    connect(fromDate, &QDateEdit::dateChanged, this, filterChanged);
    connect(toDate, &QDateEdit::dateChanged, this, filterChanged);
    connect(delayedSearch(this, cashSearch), &QTimer::timeout, this, filterChanged);
    connect(cashPrev, &QPushButton::clicked, this, [this] {
        cashPageStart = std::max(0, cashPageStart - kLedgerPageRows);
        refreshCashFlow();
    });
    connect(cashNext, &QPushButton::clicked, this, [this] {
        // No upper limit is tested here. showCashPager() disables the button on the last page once
        // the count is known, and if the offset still lands past the end, the count that arrives
        // with the activity split brings the list back.
        cashPageStart += kLedgerPageRows;
        refreshCashFlow();
    });
}

// Turns the filter widgets into a LedgerFilter and starts a background read, then returns with the
// table still showing the old rows. The answer goes to showCashPage(), which fills the table and
// starts the second read for the split per activity. withTypes asks for the entries of the type
// filter to be read along with the page.
void AccountWidget::refreshCashFlow(bool withTypes)
{
    if (!cashTable)
        return;
    const BranchContext& ctx = BranchContext::instance();

    LedgerFilter f;
    f.accountId = filterAccount ? filterAccount->currentData().toInt() : 0;
    f.type = filterType ? ComboKeys::key(filterType) : QStringLiteral("All");
    f.search = cashSearch ? cashSearch->text().trimmed() : QString();
    f.from = fromDate->date();
    f.to = toDate->date();
    const bool allBranches = ctx.isAllBranches();
    int branch = ctx.branchId();
    // A location chosen in the filter takes precedence over the branch of the context: with branch
    // 3 current and location 7 chosen, 7 is read. Without a location, and outside the all-branches
    // view, the context must supply a valid branch the user can access, otherwise the table is
    // emptied and no read starts.
    const int location = ledgerLocation(filterLocation);
    if (location > 0)
        branch = location;
    if (!allBranches && location <= 0 && (branch < 1 || !ctx.canAccessBranch(branch))) {
        // Nothing may be listed: what is still being read for an earlier view is not shown.
        if (m_cashPageRead)
            m_cashPageRead->cancel();
        if (m_cashFlowRead)
            m_cashFlowRead->cancel();
        AccountTableKit::beginFill(cashTable);
        cashTable->setRowCount(0);
        return;
    }
    // Both conditions are needed: in the all-branches view with location 7 chosen, the flag is
    // false and the read is limited to branch 7.
    f.everyBranch = allBranches && location <= 0;
    f.branchId = branch;
    const LedgerFilter scoped = FinancialStatements::withBranchScope(f);

    // The page, its opening and the count from the kept day sums (and, when asked, the
    // posting types the filter offers) are read on a connection of their own; the table
    // keeps what it shows until they are in. A newer request drops the answer of an older
    // one, and the older page's split per activity is no longer wanted either.
    m_cashTypesWanted = m_cashTypesWanted || withTypes;
    const bool types = m_cashTypesWanted;
    const int typesBranch = DatabaseManager::instance().currentBranchId();
    const int asked = cashPageStart;
    // Taken at the time of asking and compared again when the answer comes, so that a branch
    // switch in between is noticed.
    const QString view = ledgerBranchView(filterLocation);
    if (m_cashFlowRead)
        m_cashFlowRead->cancel();
    if (!m_cashPageRead)
        m_cashPageRead = std::make_unique<BackgroundRead>(this);
    // The first lambda works on copies and on the connection it is given, touching neither widgets
    // nor members; whatever it needs from the page has to be captured by value beforehand. The
    // second lambda is the one that may use the widgets.
    m_cashPageRead->run(
        [scoped, asked, types, typesBranch](const QSqlDatabase& db) -> QVariant {
            LedgerPageAnswer answer;
            answer.page = FinancialStatements::readLedgerPage(db, scoped, asked, kLedgerPageRows);
            if (types)
                answer.types = FinancialStatements::ledgerTypes(db, 0, typesBranch);
            answer.typesRead = types;
            return QVariant::fromValue(answer);
        },
        [this, scoped, view](const QVariant& result) {
            // Read for a branch view that has changed since: its rows are not shown here.
            if (view != ledgerBranchView(filterLocation))
                return;
            const auto answer = result.value<LedgerPageAnswer>();
            if (answer.typesRead) {
                m_cashTypesWanted = false;
                AccountCategories::fillTypeCombo(filterType, answer.types);
                // The chosen type is no longer offered: the list is read again under "All".
                if (ComboKeys::key(filterType) != scoped.type) {
                    // This second call does not loop: the wish for types was cleared above, so its
                    // answer comes without types and goes straight to showCashPage(). The offset
                    // is reset because it was counted under the type that is gone.
                    cashPageStart = 0;
                    refreshCashFlow();
                    return;
                }
            }
            showCashPage(scoped, answer.page);
        });
}

void AccountWidget::showCashPage(const FinancialStatements::LedgerFilter& f, const FinancialStatements::LedgerPage& page)
{
    // The offset the page reports becomes the current one, in place of the one asked for, so the
    // pager text and the buttons match the rows really shown.
    cashPageStart = page.offset;
    AccountTableKit::beginFill(cashTable);
    LedgerUpdGuard guard(cashTable);
    // The branch names are shown only where every branch is listed to an administrator.
    const bool branchSuffix = f.everyBranch && BranchContext::instance().isAdminLike();
    // With one account chosen the column would repeat the same name, so it is hidden. Its cells
    // are still filled below and the other column numbers stay the same.
    cashTable->setColumnHidden(1, f.accountId > 0);

    // The count and the totals come from the kept day sums where they can answer; the split
    // per activity (and, under a type or a search, everything) is summed from the postings
    // on a connection of its own and written when it arrives.
    const double opening = page.opening;
    // The running balance of a later page has to start where the page before it ended. With an
    // opening of 1,000 and a net of -250 before this page, it starts at 750, and a first row with
    // a credit of 100 shows 850.
    double running = opening + page.netBefore;
    // The postings are listed as this device holds them; the balances they would run to are
    // not, where the user is not served every posting of the accounts.
    const bool balancesShown = LedgerReach::readsEveryPosting();
    const auto balanceItem = [balancesShown](double balance) {
        return balancesShown ? AccountTableKit::moneyItem(balance, false, QColor(), true)
                             : AccountTableKit::balanceNotShownItem(true);
    };
    // The opening row appears on the first page only, and not for amounts up to half a cent, which
    // would show as zero. The absolute value lets an overdrawn opening such as -12 through. This
    // row is no posting: it is left out of shownRows and of the pager's numbers.
    if (cashPageStart == 0 && std::fabs(opening) > 0.005) {
        cashTable->insertRow(0);
        cashTable->setRowHeight(0, 38);
        // Each cell gets a blank item first; the date, caption and balance then replace three of
        // them. The table owns its items and deletes the one being replaced.
        for (int c = 0; c < 8; ++c)
            cashTable->setItem(0, c, AccountTableKit::textItem(QString()));
        cashTable->setItem(0, 0, AccountTableKit::textItem(f.from.toString(QStringLiteral("dd/MM/yyyy"))));
        QTableWidgetItem* caption = AccountTableKit::textItem(ledgerSaid("Balance brought forward"));
        caption->setForeground(AccountTableKit::muted());
        cashTable->setItem(0, 3, caption);
        cashTable->setItem(0, 7, balanceItem(opening));
    }
    for (const QVariantMap& row : page.rows) {
        const int r = cashTable->rowCount();
        cashTable->insertRow(r);
        cashTable->setRowHeight(r, AccountTableKit::kRowH);
        const double debit = row.value(QStringLiteral("debit")).toDouble();
        const double credit = row.value(QStringLiteral("credit")).toDouble();
        // Credit raises the balance and debit lowers it: from 500, a debit of 120 gives 380 and a
        // following credit of 50 gives 430. The result depends on the order of page.rows, so rows
        // must not be sorted or skipped inside this loop.
        running += credit - debit;
        QTableWidgetItem* date = AccountTableKit::textItem(AccountTableKit::fmtDate(row.value(QStringLiteral("transaction_time")).toString()));
        date->setData(Qt::UserRole, row.value(QStringLiteral("account_id")).toInt());
        cashTable->setItem(r, 0, date);
        QString account = row.value(QStringLiteral("account_name")).toString();
        const QString branchName = row.value(QStringLiteral("branch_name")).toString();
        if (branchSuffix && !branchName.isEmpty())
            account += QStringLiteral(" \u2013 ") + branchName;
        cashTable->setItem(r, 1, AccountTableKit::textItem(account));
        // The type is stored as its English word; the row shows it as the filter offers it.
        cashTable->setItem(r, 2, AccountTableKit::textItem(Phrasebook::shownOnlyText(row.value(QStringLiteral("type")).toString())));
        const QString description = row.value(QStringLiteral("description")).toString();
        // A description of several lines is cut to its first one to fit the row height; the
        // tooltip carries the full text.
        QTableWidgetItem* desc = AccountTableKit::textItem(description.section(QLatin1Char('\n'), 0, 0));
        desc->setToolTip(description);
        cashTable->setItem(r, 3, desc);
        cashTable->setItem(r, 4, AccountTableKit::textItem(row.value(QStringLiteral("reference")).toString()));
        cashTable->setItem(r, 5, AccountTableKit::moneyItem(debit, true, AccountTableKit::red()));
        cashTable->setItem(r, 6, AccountTableKit::moneyItem(credit, true, AccountTableKit::green()));
        cashTable->setItem(r, 7, balanceItem(running));
    }
    if (cashTable->rowCount() == 0)
        AccountTableKit::showEmpty(cashTable, ledgerSaid("No transactions found for the selected filters"));

    const int shownRows = int(page.rows.size());
    // If the page brought kept totals, the summary shows them at once and leaves dots for the
    // activities; if not, the totals are dots as well. The pager gets -1 for a count not known
    // yet. Both are called again when the second read answers.
    showCashSummary(opening, page.kept ? &*page.kept : nullptr, false);
    showCashPager(page.kept ? page.kept->count : -1, shownRows);

    if (!m_cashFlowRead)
        m_cashFlowRead = std::make_unique<BackgroundRead>(this);
    const FinancialStatements::LedgerFlowsRead read = FinancialStatements::ledgerFlowsRead(f);
    const int pageStart = cashPageStart;
    m_cashFlowRead->run(
        [read](const QSqlDatabase& db) -> QVariant {
            const FinancialStatements::LedgerFlows flows = FinancialStatements::runLedgerFlows(db, read);
            // The figures travel as a flat list of seven: the count, three inflows, three
            // outflows. The receiving side relies on these positions, so in[2] is at index 3 and
            // out[0] at index 4. A shorter list, as from an empty result, is ignored and the first
            // summary stays.
            return QVariantList{flows.count, flows.in[0], flows.in[1], flows.in[2], flows.out[0], flows.out[1],
                                flows.out[2]};
        },
        [this, opening, shownRows, pageStart](const QVariant& result) {
            const QVariantList v = result.toList();
            if (v.size() < 7)
                return;
            FinancialStatements::LedgerFlows flows;
            flows.count = v.at(0).toInt();
            for (int k = 0; k < 3; ++k) {
                flows.in[k] = v.at(1 + k).toDouble();
                flows.out[k] = v.at(4 + k).toDouble();
            }
            // A page past the end (postings removed since): back to the last page.
            if (pageStart > 0 && pageStart >= flows.count) {
                // Integer division finds the start of the last page: 401 postings give 400 / 200 *
                // 200 = 400, while exactly 400 give 399 / 200 * 200 = 200. Without the minus one,
                // 400 postings would lead to an empty page. With none left, the result is 0.
                cashPageStart = std::max(0, (flows.count - 1) / kLedgerPageRows * kLedgerPageRows);
                refreshCashFlow();
                return;
            }
            showCashSummary(opening, &flows, true);
            showCashPager(flows.count, shownRows);
        });
}

// Works in three stages: flows null shows the opening with dots, flows without split adds the
// totals, and flows with split fills the activities too. Passing split as true requires flows to
// be non-null, because the activity texts then read it directly.
void AccountWidget::showCashSummary(double opening, const FinancialStatements::LedgerFlows* flows, bool split)
{
    if (!LedgerReach::readsEveryPosting()) {
        // Its opening, totals and closing would be sums of part of the postings.
        cashSummary->setText(LanguageManager::currentText(UiStyle::balanceNotShownCaption()).toHtmlEscaped());
        cashSummary->setToolTip(UiStyle::balanceNotShownTip());
        // An invalid QVariant removes a dynamic property, so no figure from an earlier summary can
        // still be read from the label while balances are withheld.
        cashSummary->setProperty("opening", QVariant());
        cashSummary->setProperty("closing", QVariant());
        cashSummary->setProperty("netCashFlow", QVariant());
        cashSummary->setProperty("flowsRead", split);
        return;
    }
    cashSummary->setToolTip(QString());
    const QString pending = QStringLiteral("\u2026");
    const QString sep = QStringLiteral(" &nbsp;&nbsp;|&nbsp;&nbsp; ");
    const double totalIn = flows ? flows->in[0] + flows->in[1] + flows->in[2] : 0.0;
    const double totalOut = flows ? flows->out[0] + flows->out[1] + flows->out[2] : 0.0;
    // With an opening of 1,000, 700 in and 450 out, the closing is 1,250 and the net cash flow
    // 250. When flows is null these sums are mere placeholders: the money lambda below prints dots
    // in their place and the properties are left unset.
    const double closing = opening + totalIn - totalOut;
    const auto money = [&](double value) { return flows ? UiStyle::money(value) : pending; };
    // The kind is the index into the in and out arrays: 0 for operating, 1 for investing, 2 for
    // financing, as the calls below pass it.
    const auto flowText = [&](const QString& name, int kind) {
        if (split)
            return ledgerFlowText(name, flows->in[kind], flows->out[kind]);
        return ledgerSaid("<b>%1:</b> In %2 &nbsp;/&nbsp; Out %3 &nbsp;=&nbsp; <b>%4</b>").arg(name, pending, pending, pending);
    };
    // Total Debit takes the money going out and Total Credit the money coming in, matching the
    // debit and credit columns of the table. The separator %5 is used three times, and all nine
    // values are filled in one arg() call, so their order here must follow the marker numbers.
    cashSummary->setText(
        QStringLiteral("<b>%6</b> %1%5<b>%7</b> <span style='color:#dc2626'>%2</span>%5"
                       "<b>%8</b> <span style='color:#15803d'>%3</span>%5<b>%9</b> %4<br>")
            .arg(UiStyle::money(opening), money(totalOut), money(totalIn), money(closing), sep, ledgerSaid("Opening:"),
                 ledgerSaid("Total Debit:"), ledgerSaid("Total Credit:"), ledgerSaid("Closing:"))
        + flowText(ledgerSaid("Operating"), 0) + sep + flowText(ledgerSaid("Investing"), 1) + sep
        + flowText(ledgerSaid("Financing"), 2) + sep
        + ledgerSaid("<b>Net Cash Flow: %1</b>").arg(money(totalIn - totalOut)));
    cashSummary->setProperty("opening", opening);
    cashSummary->setProperty("closing", flows ? QVariant(closing) : QVariant());
    cashSummary->setProperty("netCashFlow", flows ? QVariant(totalIn - totalOut) : QVariant());
    // Whether the split per activity is there yet (the summary is then as it stays).
    cashSummary->setProperty("flowsRead", split);
}

void AccountWidget::showCashPager(int count, int shownRows)
{
    // count < 0: not read yet; a full page may have more after it.
    const bool known = count >= 0;
    // With a known count, paging starts above 200 postings, so exactly 200 need no pager. Without
    // it, a later page or a full one is taken as a sign of more; the controls may then disappear
    // again when the real count arrives.
    const bool paged = known ? count > kLedgerPageRows : cashPageStart > 0 || shownRows >= kLedgerPageRows;
    cashPageInfo->setText(paged ? ledgerSaid("Showing %1\u2013%2 of %3 transactions")
                                      .arg(cashPageStart + 1)
                                      .arg(cashPageStart + shownRows)
                                      .arg(known ? QString::number(count) : QStringLiteral("\u2026"))
                                : QString());
    cashPrev->setVisible(paged);
    cashNext->setVisible(paged);
    cashPrev->setEnabled(cashPageStart > 0);
    // For 450 postings at offset 400, the text reads 401–450 of 450 and Next is off, since 400 +
    // 200 is not below 450. While the count is unknown, a full page leaves Next enabled.
    cashNext->setEnabled(known ? cashPageStart + kLedgerPageRows < count : shownRows >= kLedgerPageRows);
}

// ---- Payment Account Report -------------------------------------------------------------

void AccountWidget::setupReportPage(QWidget* page)
{
    auto* lay = new QVBoxLayout(page);
    lay->setSpacing(10);
    lay->setContentsMargins(12, 12, 12, 12);
    auto* top = new QHBoxLayout;
    top->addWidget(reportFiltersCaption());
    top->addStretch();
    lay->addLayout(top);
    auto* bar = new QHBoxLayout;
    QPushButton* exportBtn = AccountTableKit::exportButton(QStringLiteral("Export"));
    exportBtn->setObjectName(QStringLiteral("reportExport"));
    bar->addWidget(exportBtn);
    bar->addStretch();
    reportSearch = new QLineEdit(page);
    reportSearch->setObjectName(QStringLiteral("reportSearch"));
    reportSearch->setPlaceholderText(QStringLiteral("Search reference, invoice, account..."));
    reportSearch->setMinimumWidth(280);
    reportSearch->setClearButtonEnabled(true);
    bar->addWidget(reportSearch);
    lay->addLayout(bar);
    reportTable = AccountTableKit::makeTable({QStringLiteral("Date"), QStringLiteral("Payment Ref No."),
                                  QStringLiteral("Invoice No./Ref. No."), QStringLiteral("Amount"),
                                  QStringLiteral("Payment Type"), QStringLiteral("Account"), QStringLiteral("Description"),
                                  QStringLiteral("Action")});
    reportTable->setParent(page);
    reportTable->setObjectName(QStringLiteral("reportTable"));
    AccountTableKit::alignHeader(reportTable, {3}, Qt::AlignRight);
    AccountTableKit::alignHeader(reportTable, {7}, Qt::AlignHCenter);
    // Account and description share what the others leave, readable at 1280x720.
    AccountTableKit::layoutColumns(reportTable, {130, 115, 130, 95, 110, 0, 0, 100});
    reportTable->horizontalHeader()->setSectionResizeMode(7, QHeaderView::Fixed);
    // The report lists some 230 payments: the row's actions are painted and its menu made
    // when opened, not a button and a menu for each row.
    PaintedCells::RowActions::install(reportTable, 7, [this](QMenu* menu, int row) { fillReportRowMenu(menu, row); },
                                      96);
    lay->addWidget(reportTable, 1);
    connect(delayedSearch(this, reportSearch), &QTimer::timeout, this, &AccountWidget::refreshReport);
    connect(exportBtn, &QPushButton::clicked, this,
            [this] { AccountTableKit::exportTableToCsv(this, reportTable, QStringLiteral("payment_account_report")); });
}

void AccountWidget::fillReportRowMenu(QMenu* menu, int row)
{
    // A row without a payment in this cell, such as the notice of an empty table, yields a list
    // shorter than six, and the menu stays empty.
    const QTableWidgetItem* actions = reportTable->item(row, 7);
    const QVariantList payment = actions ? actions->data(Qt::UserRole).toList() : QVariantList();
    if (payment.size() < 6)
        return;
    AccountTableKit::styleMenu(menu);
    const bool linked = payment.at(5).toBool();
    QAction* link = menu->addAction(QStringLiteral("Link Account"));
    // A payment that is already linked shows the entry greyed out and stops there, with neither
    // the permission gate nor a handler attached.
    link->setEnabled(!linked);
    if (linked)
        return;
    gateAction(link, QStringLiteral("accounts"), QStringLiteral("edit"));
    // The values are copied out of the cell and captured by value, because a refresh can delete
    // the table's items while the menu or the dialog is still open.
    const QString payRef = payment.at(0).toString();
    const QString invRef = payment.at(1).toString();
    const double amount = payment.at(2).toDouble();
    const QString payType = payment.at(3).toString();
    const QString description = payment.at(4).toString();
    connect(link, &QAction::triggered, this, [this, payRef, invRef, amount, payType, description] {
        showLinkAccountDialog(payRef, invRef, amount, payType, description);
    });
}

// Gives code a way to reach a row's menu without a click. The result is null when no action
// delegate is installed on the column.
QMenu* AccountWidget::reportRowMenu(int row) const
{
    const auto* delegate = PaintedCells::RowActions::of(reportTable, 7);
    return delegate ? delegate->menuFor(row) : nullptr;
}

// Unlike the ledger, this read runs directly on the calling thread and lists all matches at once,
// without pages. The search text is taken from the box at the moment of the call, so the method
// can be called at any time to bring the table up to date.
void AccountWidget::refreshReport()
{
    if (!reportTable)
        return;
    AccountTableKit::beginFill(reportTable);
    LedgerUpdGuard guard(reportTable);
    const QString search = reportSearch ? reportSearch->text().trimmed() : QString();
    const QList<FinancialStatements::PaymentRow> rows = FinancialStatements::paymentReport(search);
    for (const FinancialStatements::PaymentRow& row : rows) {
        const int r = reportTable->rowCount();
        reportTable->insertRow(r);
        reportTable->setRowHeight(r, AccountTableKit::kRowH);
        reportTable->setItem(r, 0, AccountTableKit::textItem(AccountTableKit::fmtDate(row.date)));
        reportTable->setItem(r, 1, AccountTableKit::textItem(row.payRef));
        QTableWidgetItem* invoice = AccountTableKit::textItem(row.invRef);
        invoice->setForeground(QColor(QStringLiteral("#0d6efd")));
        reportTable->setItem(r, 2, invoice);
        reportTable->setItem(r, 3, AccountTableKit::moneyItem(row.amount, false, QColor(), true));
        QTableWidgetItem* type = AccountTableKit::textItem(Phrasebook::shownOnlyText(row.payType), Qt::AlignLeft | Qt::AlignVCenter, true);
        // The colour is decided on the stored word and not on the text shown, which may be
        // translated; comparing the shown text would lose the green in other languages.
        type->setForeground(row.payType == QLatin1String("Sell") ? AccountTableKit::green() : QColor(QStringLiteral("#c2410c")));
        reportTable->setItem(r, 4, type);
        QTableWidgetItem* account = AccountTableKit::textItem(row.linked ? row.account : QStringLiteral("Not linked"));
        if (!row.linked)
            account->setForeground(AccountTableKit::muted());
        reportTable->setItem(r, 5, account);
        reportTable->setItem(r, 6, AccountTableKit::textItem(row.description));

        auto* actions = new QTableWidgetItem;
        // Linking posts only what was taken into no account; the rest is in an account already.
        actions->setData(Qt::UserRole, QVariantList{row.payRef, row.invRef, row.unposted, row.payType, row.description,
                                                    row.linked});
        reportTable->setItem(r, 7, actions);
    }
    if (rows.isEmpty())
        AccountTableKit::showEmpty(reportTable, search.isEmpty() ? QStringLiteral("No payments found")
                                                     : QStringLiteral("No payments match your search"));
}
