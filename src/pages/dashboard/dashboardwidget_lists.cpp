// The opening page's money panels and lists: the account balance strip, today's cash
// flow, and the due, stock alert and expiry tables with their "Load More" buttons.

#include "pages/dashboard/dashboardwidget.h"
#include "ui/combokeys.h"

#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/dashboard/dashboardlists.h"
#include "data/databasemanager.h"
#include "data/money/ledgerreach.h"
#include "data/parties/partyledger.h"
#include "pages/shared/salesdockit.h"
#include "pharmacy/pharmacyservice.h"
#include "pharmacy/pharmacysettings.h"
#include "ui/showntext.h"
#include "ui/uistyle.h"

#include <QDebug>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Rows a table starts with after loadTableData. A list of 7 fits whole and its "Load More" button
// stays hidden, while a list of 8 shows 7 rows and the button.
constexpr int kDashboardRowsPerStep = 7;
const QString kDashboardCashFlowUnread = QStringLiteral("Today's cash flow could not be read.");

// Empties the layout from the front until takeAt returns null. Stretch items carry no widget, so
// for them just the item is deleted.
void dashboardClearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Hiding and detaching take the widget out of its container at once, while deleteLater
            // leaves the deletion to the event loop. Without the detach, old rows would still be
            // children of the container beside the new ones.
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        // takeAt hands the item over to the caller, and deleting it does not delete the widget it
        // wrapped, which is why the widget is dealt with separately above.
        delete item;
    }
}

// Turns dues into the three texts a due table shows: party, reference, amount. The amount has to
// stay last, because populateTable right-aligns the last cell of a row.
QList<QStringList> dashboardDueRows(const QList<DashboardLists::DueRow>& dues)
{
    QList<QStringList> rows;
    for (const DashboardLists::DueRow& d : dues) {
        // Every due reads as money, thousands grouped, as the purchase dues beside it do.
        rows.append({d.party, d.reference, UiStyle::moneyOrZero(d.due, 2)});
    }
    return rows;
}

} // namespace

// Works in two passes: the accounts become rows of plain texts, then frames and labels are built
// from those texts. Anything that should trigger a redraw must be part of the row texts, as they
// are what gets compared with the rows drawn last.
void DashboardWidget::refreshAccountBalances()
{
    // The layout is made on the first call and found again on later ones, so a refresh reuses it.
    auto* layout = qobject_cast<QVBoxLayout*>(accountsContainer->layout());
    if (!layout) {
        layout = new QVBoxLayout(accountsContainer);
        layout->setContentsMargins(0, 0, 0, 0);
    }
    layout->setSpacing(8);

    // The strip's rows as texts first: its frames and labels are made again only when one of
    // them changed, as making them is most of what the strip costs.
    QList<QStringList> rows;
    // A balance row is four texts read by position further down: kind, label, amount, tooltip. If
    // both flags were set, header would win over sub.
    const auto addBalanceRow = [&](const QString& label, double amount, bool isHeader, bool isSub) {
        rows.append({isHeader ? QStringLiteral("header") : isSub ? QStringLiteral("sub") : QStringLiteral("row"), label,
                     UiStyle::moneyOrZero(amount, 2), QString()});
    };
    // An account this user's device cannot add up whole shows a dash, never part of its balance.
    bool someNotShown = false;
    const auto addUnknownRow = [&](const QString& label) {
        rows.append({QStringLiteral("row"), label, UiStyle::balanceNotShown(), UiStyle::balanceNotShownTip()});
        someNotShown = true;
    };

    const QList<QVariantMap> accounts = DatabaseManager::instance().getOpenAccounts();
    // Grouping by name needs both the all-branches choice and an admin-like role; otherwise
    // accounts are listed one by one.
    const bool allBranchesView = BranchContext::instance().isAllBranches() && RoleManager::instance().isAdminLike();
    struct BranchBal
    {
        QString branchName;
        double balance = 0.0;
    };
    // QMap keeps its keys sorted, so nameOrder separately remembers the order in which names were
    // first met, and the strip follows that.
    QMap<QString, QList<BranchBal>> grouped;
    QStringList nameOrder;
    double grandTotal = 0.0;
    const QString separator = QStringLiteral(" – ");
    for (const QVariantMap& account : accounts) {
        // In the all-branches view the part before the first separator is the group name: "Cash –
        // North" and "Cash – South" both become "Cash" and share one header.
        QString name = account.value(QStringLiteral("name")).toString();
        if (allBranchesView && name.contains(separator))
            name = name.section(separator, 0, 0).trimmed();
        const double balance = account.value(QStringLiteral("balance")).toDouble();
        // Summed for all accounts without looking at balance_known; the figure is used solely in
        // the branch below that requires each balance to be known.
        grandTotal += balance;
        if (!grouped.contains(name))
            nameOrder.append(name);
        const QString branch = account.value(QStringLiteral("branch_name")).toString();
        grouped[name].append({branch.isEmpty() ? QStringLiteral("—") : branch, balance});
    }
    // Totals by name and branch only of balances known whole; otherwise one row an account.
    const bool balancesKnown = std::all_of(accounts.cbegin(), accounts.cend(), [](const QVariantMap& account) {
        // An account map without this key converts to false, so it counts as not known and gets a
        // dash rather than a doubtful amount.
        return account.value(QStringLiteral("balance_known")).toBool();
    });
    // With no accounts all_of is true, so an all-branches view enters this branch, adds nothing,
    // and the "empty" row further down takes over.
    if (allBranchesView && balancesKnown) {
        // With Cash at 100 in North and 50 in South this gives a header Cash 150, the sub rows
        // North 100 and South 50, and after the last group the Total of 150.
        for (const QString& name : std::as_const(nameOrder)) {
            const QList<BranchBal>& group = grouped[name];
            double sum = 0.0;
            for (const BranchBal& b : group)
                sum += b.balance;
            addBalanceRow(name, sum, true, false);
            for (const BranchBal& b : group)
                addBalanceRow(QStringLiteral("└ %1").arg(b.branchName), b.balance, false, true);
        }
        if (!nameOrder.isEmpty())
            addBalanceRow(QStringLiteral("Total"), grandTotal, true, false);
    } else {
        // Also reached in the all-branches view when a balance is not known. Accounts then keep
        // their full names and no sum is shown, since a sum would leave part of the money out.
        for (const QVariantMap& account : accounts) {
            QString label = account.value(QStringLiteral("name")).toString();
            const QString branch = account.value(QStringLiteral("branch_name")).toString();
            if (!branch.isEmpty())
                label += separator + branch;
            if (!account.value(QStringLiteral("balance_known")).toBool())
                addUnknownRow(label);
            else
                addBalanceRow(label, account.value(QStringLiteral("balance")).toDouble(), false, false);
        }
    }
    // This row has just two texts and the note row three, so the drawing loop must handle both
    // kinds before it reads the amount at index 2.
    if (rows.isEmpty())
        rows.append({QStringLiteral("empty"), allBranchesView ? QStringLiteral("No active payment accounts across branches")
                                                              : QStringLiteral("No active payment account")});
    if (someNotShown)
        rows.append({QStringLiteral("note"), UiStyle::balanceNotShownCaption(), UiStyle::balanceNotShownTip()});
    // Styles follow from the kind in the first text, so equal rows mean an equal strip. The count
    // check makes sure an empty layout is filled even when the texts match.
    if (layout->count() > 0 && rows == m_accountRowsShown)
        return;
    // Stored before the drawing starts, so the next refresh compares with what is now being put on
    // the page.
    m_accountRowsShown = rows;
    dashboardClearLayout(layout);

    for (const QStringList& row : std::as_const(rows)) {
        if (row.at(0) == QLatin1String("empty")) {
            auto* empty = new QLabel(row.at(1), accountsContainer);
            empty->setObjectName(QStringLiteral("dashboardNoAccounts"));
            empty->setStyleSheet(QStringLiteral("color:#94a3b8; padding:8px;"));
            layout->addWidget(empty);
            continue;
        }
        if (row.at(0) == QLatin1String("note")) {
            auto* note = new QLabel(accountsContainer);
            ShownText::set(note, row.at(1));
            note->setObjectName(QStringLiteral("dashboardBalancesNotShown"));
            note->setTextFormat(Qt::PlainText);
            note->setWordWrap(true);
            note->setToolTip(row.at(2));
            note->setStyleSheet(QStringLiteral("color:#64748b; font-size:12px; padding:4px 8px;"));
            layout->addWidget(note);
            continue;
        }
        const bool isHeader = row.at(0) == QLatin1String("header");
        const bool isSub = row.at(0) == QLatin1String("sub");
        auto* frame = new QFrame(accountsContainer);
        frame->setObjectName(QStringLiteral("dashboardAccountRow"));
        // A sub row shares the background of a plain row; what sets it apart is the larger left
        // margin and the smaller grey name below.
        frame->setStyleSheet(isHeader ? QStringLiteral("QFrame { background:#eef4ff; border-radius:8px; }")
                                      : QStringLiteral("QFrame { background:#f8fbff; border-radius:8px; }"));
        auto* line = new QHBoxLayout(frame);
        const int left = isSub ? 20 : 12;
        const int vertical = isHeader ? 8 : 10;
        line->setContentsMargins(left, vertical, 12, vertical);
        // Account and branch names are the user's own text, never markup.
        auto* name = new QLabel(row.at(1), frame);
        name->setTextFormat(Qt::PlainText);
        name->setStyleSheet(isHeader ? QStringLiteral("color:#1e3a5f; font-size:13px; font-weight:700; border:none; "
                                                      "background:transparent;")
                            : isSub  ? QStringLiteral("color:#64748b; font-size:12px; border:none; "
                                                      "background:transparent;")
                                     : QStringLiteral("color:#26456f; font-size:13px; border:none; "
                                                      "background:transparent;"));
        auto* value = new QLabel(row.at(2), frame);
        value->setObjectName(QStringLiteral("dashboardAccountAmount"));
        value->setTextFormat(Qt::PlainText);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setWordWrap(false);
        value->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        value->setStyleSheet(isHeader ? QStringLiteral("color:#0f2744; font-size:14px; font-weight:800; border:none; "
                                                       "background:transparent;")
                                      : QStringLiteral("color:#163a70; font-size:13px; font-weight:700; border:none; "
                                                       "background:transparent;"));
        // Keeps room for an amount as wide as the sample, so short amounts do not narrow their
        // label. It is a minimum, and a longer amount may still take more.
        value->setMinimumWidth(QFontMetrics(value->font()).horizontalAdvance(QStringLiteral("0,000.000 OMR")));
        // Known balances carry an empty text here, which means no tooltip; a dash row carries the
        // explanation.
        value->setToolTip(row.value(3));
        line->addWidget(name, 1);
        line->addWidget(value, 0);
        layout->addWidget(frame);
    }
    // The stretch takes the spare height and keeps the rows at the top. It was removed with the
    // old rows by dashboardClearLayout, so it has to be added again after each rebuild.
    layout->addStretch();
}

// The steps build on each other: choose the visible rows, read the day, fold hidden rows into the
// other movements, dash out what this user is not served, then show the net.
void DashboardWidget::refreshCashFlow(Pharmacy::BusinessMode mode)
{
    // Taken once, so the date label and the figures belong to the same day even if midnight passes
    // during the refresh.
    const QDate today = QDate::currentDate();
    const bool purePharmacy = mode == Pharmacy::Pharmacy;
    // A pharmacy has no repair row; the purchases' rows are for a role that may view them.
    const bool costs = SalesDocKit::costShown();
    // The same test decides which cells are visible and which amounts are folded below. Were the
    // two to differ, money could vanish from the page or be counted in a row nobody sees.
    const auto rowShown = [purePharmacy, costs](int row) {
        if (row == DashboardLists::CashRepairCollection)
            return !purePharmacy;
        if (row == DashboardLists::CashPurchasePayment || row == DashboardLists::CashPurchaseDuePayment
            || row == DashboardLists::CashPurchaseReturnRefund)
            return costs;
        return true;
    };
    for (int row = 0; row < kCashFlowRows; ++row) {
        // A slot in the cell array may be null and is then skipped.
        for (QWidget* cell : cashFlowCells[size_t(row)]) {
            if (cell)
                cell->setVisible(rowShown(row));
        }
    }
    lblCashFlowDate->setText(today.toString(QStringLiteral("dd MMM yyyy")));

    // The sign is put on by hand and the amount formatted without it. The -0.5 limit keeps a tiny
    // negative from reading as minus zero: -0.3 gets no sign, -12 gets one.
    const auto money = [](double amount) {
        return (amount < -0.5 ? QStringLiteral("-") : QString()) + UiStyle::moneyOrZero(std::abs(amount), 0);
    };
    const std::optional<DashboardLists::CashFlow> flow = DashboardLists::cashFlow(today);
    if (!flow) {
        // A day that could not be read is not shown as a quiet, balanced day.
        for (QLabel* label : valCashFlow) {
            label->setText(QStringLiteral("—"));
            label->setToolTip(kDashboardCashFlowUnread);
        }
        valCashBalance->setText(QStringLiteral("—"));
        valCashBalance->setToolTip(kDashboardCashFlowUnread);
        // No colour is given, so the red or green of an earlier successful refresh does not stay
        // on the dash.
        valCashBalance->setStyleSheet(
            QStringLiteral("font-size:16px; font-weight:800; border:none; background:transparent;"));
        return;
    }
    // A working copy, because the loop below moves amounts between rows.
    DashboardLists::CashFlow v = *flow;
    // Whatever was posted under a hidden row still moved money, so it is counted with the
    // other movements (a net row, money in less money out).
    for (int row = 0; row < kCashFlowRows; ++row) {
        // rowShown is true for the other movements row itself, so it is never folded into itself
        // and then zeroed.
        if (rowShown(row))
            continue;
        // A hidden row with direction Out holding 30 adds -30 to the other movements; one that is
        // not Out adds +30.
        const double moved = v[size_t(row)];
        v[DashboardLists::CashOtherMovement] +=
            DashboardLists::cashRowDirection(row) == DashboardLists::CashDirection::Out ? -moved : moved;
        // Zeroed so that netCashFlow does not count the folded amount a second time.
        v[size_t(row)] = 0.0;
    }
    // A row of postings this user is not served (an expense, a salary advance on a cashier's
    // till) reads as a dash, and so do the other movements and the day's net unless every
    // posting is served: their sums here would be part of the day's.
    const bool everyPosting = LedgerReach::readsEveryPosting();
    const auto rowServed = [everyPosting](int row) {
        if (everyPosting)
            return true;
        // A row without a list of posting types cannot be checked type by type, so it counts as
        // not served unless the user reads every posting.
        const QStringList types = DashboardLists::cashRowTypes(row);
        return !types.isEmpty() && LedgerReach::readsPostingsOf(types);
    };
    // Labels of hidden rows are written too; they hold the zero left by the folding and stay
    // invisible.
    for (size_t i = 0; i < v.size(); ++i) {
        const bool served = rowServed(int(i));
        valCashFlow[i]->setText(served ? money(v[i]) : UiStyle::balanceNotShown());
        valCashFlow[i]->setToolTip(served ? QString() : UiStyle::balanceNotShownTip());
    }
    const double balance = DashboardLists::netCashFlow(v);
    // The neutral style matters here as well: a red or green dash would give away whether the
    // withheld net is negative.
    if (!everyPosting) {
        valCashBalance->setText(UiStyle::balanceNotShown());
        valCashBalance->setToolTip(UiStyle::balanceNotShownTip());
        valCashBalance->setStyleSheet(
            QStringLiteral("font-size:16px; font-weight:800; border:none; background:transparent;"));
        return;
    }
    valCashBalance->setText(money(balance));
    valCashBalance->setToolTip(QString());
    // The colour follows the unrounded balance, and an exact zero counts as green.
    valCashBalance->setStyleSheet(
        QStringLiteral("color:%1; font-size:16px; font-weight:800; border:none; background:transparent;")
            .arg(balance < 0 ? QStringLiteral("#b91c1c") : QStringLiteral("#15803d")));
}

// Reads the lists in full as ready-made texts, then draws the first step of each. The member lists
// keep the rows that are not drawn yet, and the shown counters say how far each table has got.
void DashboardWidget::loadTableData(Pharmacy::BusinessMode mode)
{
    // Cleared before the read, so a failed read leaves an empty table instead of rows from an
    // earlier load. The other lists follow the same order.
    m_salesDueAll.clear();
    if (const auto dues = DashboardLists::salesDues())
        m_salesDueAll = dashboardDueRows(*dues);

    m_purchaseDueAll.clear();
    if (const auto dues = DashboardLists::purchaseDues())
        m_purchaseDueAll = dashboardDueRows(*dues);
    // Then the raw-material purchases with a due, largest first.
    for (const QVariantMap& due : PartyLedger::mfgDuePurchases(100)) {
        // The same three cells as dashboardDueRows makes. The combined list is not sorted again,
        // so these rows stay below the other purchase dues whatever their size.
        m_purchaseDueAll.append({due.value(QStringLiteral("supplier")).toString(),
                                 due.value(QStringLiteral("purchase_no")).toString(),
                                 UiStyle::moneyOrZero(due.value(QStringLiteral("due")).toDouble(), 2)});
    }

    m_stockAlertAll.clear();
    if (const auto alerts = DashboardLists::stockAlerts()) {
        for (const DashboardLists::StockAlertRow& a : *alerts) {
            // Four cells: name, code, quantity, status. The medicine batches below must keep to
            // the same four, with "Batch …" in the place of the code, because they share this
            // table.
            m_stockAlertAll.append({a.name, a.sku, UiStyle::stockQty(a.stock, a.unit, a.conversionRate, a.secondaryUnit),
                                    a.outOfStock ? QStringLiteral("Out of Stock") : QStringLiteral("Low Stock")});
        }
    }
    if (mode != Pharmacy::General) {
        Pharmacy::PharmacyService& service = Pharmacy::PharmacyService::instance();
        // A configured value of 0 or less would leave no warning period, so it is replaced by 90
        // days.
        int warn = Pharmacy::loadConfig(service.db()).expiryWarningDays;
        if (warn < 1)
            warn = 90;
        if (const auto batches = DashboardLists::medicineBatchAlerts(warn)) {
            for (const DashboardLists::BatchAlertRow& b : *batches) {
                m_stockAlertAll.append({b.name, QStringLiteral("Batch %1").arg(b.batchNo), UiStyle::qty(b.qty),
                                        (b.expired ? QStringLiteral("Expired") : QStringLiteral("Near Expiry"))
                                            + QStringLiteral(" · ") + b.expiryDate});
            }
        }
    }

    m_expiryAll.clear();
    DatabaseManager& db = DatabaseManager::instance();
    // This list is read in every mode and takes its warning days from the database manager, not
    // from the pharmacy setting used above, so the two tables can cover different periods.
    for (const QVariantMap& batch : db.expiryAlertBatches(db.expiryWarningDays(), 200)) {
        const bool expired = batch.value(QStringLiteral("status")).toString() == QLatin1String("Expired");
        const int daysLeft = batch.value(QStringLiteral("days_left")).toInt();
        // The status has to stay the fifth cell, as colorExpiryRows looks for it in column 4. One
        // day left reads "Near Expiry (1 day)", five read "Near Expiry (5 days)".
        m_expiryAll.append({batch.value(QStringLiteral("name")).toString(),
                            batch.value(QStringLiteral("batch_no")).toString(),
                            UiStyle::qty(batch.value(QStringLiteral("qty")).toDouble()),
                            batch.value(QStringLiteral("expiry_date")).toString(),
                            expired ? QStringLiteral("Expired")
                                    : QStringLiteral("Near Expiry (%1 day%2)")
                                          .arg(daysLeft)
                                          .arg(daysLeft == 1 ? QString() : QStringLiteral("s"))});
    }

    // A reload takes every table back to its first step, also one the user had extended. A counter
    // may exceed its list, since populateTable caps it.
    m_salesDueShown = m_purchaseDueShown = m_stockAlertShown = m_expiryShown = kDashboardRowsPerStep;
    populateTable(salesDueTable, m_salesDueAll, m_salesDueShown);
    populateTable(purchaseDueTable, m_purchaseDueAll, m_purchaseDueShown);
    populateTable(stockAlertTable, m_stockAlertAll, m_stockAlertShown);
    populateTable(expiryTable, m_expiryAll, m_expiryShown);
    // Has to follow populateTable for the expiry table, which creates fresh items without colour
    // or bold.
    colorExpiryRows();
    btnSalesDueMore->setVisible(m_salesDueShown < m_salesDueAll.size());
    btnPurchaseDueMore->setVisible(m_purchaseDueShown < m_purchaseDueAll.size());
    btnStockAlertMore->setVisible(m_stockAlertShown < m_stockAlertAll.size());
    btnExpiryMore->setVisible(m_expiryShown < m_expiryAll.size());
}

// Redraws the table from the start with the first `shown` rows. Fewer rows than that is fine, and
// a null table is ignored.
void DashboardWidget::populateTable(QTableWidget* table, const QList<QStringList>& rows, int shown)
{
    if (!table)
        return;
    // Going through zero rows deletes the old items, so no colour, font or leftover cell survives
    // into the new rows.
    table->setRowCount(0);
    // The two counts differ in type, so the comparison is made in qsizetype: shown 7 with 3 rows
    // gives 3.
    const int n = int(std::min<qsizetype>(shown, rows.size()));
    table->setRowCount(n);
    for (int r = 0; r < n; ++r) {
        const QStringList& cells = rows.at(r);
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells.at(c));
            // The last cell is judged by the row's own length, not by the table's columns. That
            // right-aligns the amount in the due tables and the status in the other two.
            if (c == cells.size() - 1)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            table->setItem(r, c, item);
        }
    }
}

// Works on the drawn items rather than on m_expiryAll, so it must run again whenever the expiry
// table is redrawn.
void DashboardWidget::colorExpiryRows()
{
    if (!expiryTable)
        return;
    for (int r = 0; r < expiryTable->rowCount(); ++r) {
        QTableWidgetItem* status = expiryTable->item(r, 4);
        if (!status)
            continue;
        // The match is on the whole text. "Expired" gives red, while "Near Expiry (5 days)" does
        // not match and gives amber.
        const QColor color(ComboKeys::english(status->text()) == QLatin1String("Expired") ? QStringLiteral("#dc2626")
                                                                      : QStringLiteral("#d97706"));
        for (int c = 0; c < expiryTable->columnCount(); ++c) {
            if (QTableWidgetItem* item = expiryTable->item(r, c))
                item->setForeground(color);
        }
        QFont bold = status->font();
        bold.setBold(true);
        status->setFont(bold);
    }
}
