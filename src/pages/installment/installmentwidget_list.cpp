// The contract list (stack page 1): the contracts of the readable branches newest first, a
// page at a time, narrowed by a search and a status chip, each row ending in its action
// cell; and the export of every contract the search and chip match.

#include "pages/installment/installmentwidget.h"

#include "core/csvwriter.h"
#include "data/databasemanager.h"
#include "pages/installment/installmentui.h"
#include "pages/installment/installmentwidget_p.h"
#include "ui/languagemanager.h"
#include "ui/columnfit.h"
#include "ui/dialogs.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The order here is the order on screen. The header labels and the widths array in setupListPage
// are positional and must change with it; kInstListColumns stays last, because its value is the
// number of columns.
enum InstListColumn {
    kInstListSl,
    kInstListContract,
    kInstListDate,
    kInstListCustomer,
    kInstListPhone,
    kInstListSaleTotal,
    kInstListDown,
    kInstListCollected,
    kInstListOutstanding,
    kInstListProgress,
    kInstListNextDue,
    kInstListStatus,
    kInstListAction,
    kInstListColumns
};

// The export reads the matching contracts this many at a time, so a shop of any size is
// written whole without holding one statement's rows for all of them at once.
constexpr int kInstExportChunk = 2000;

// What came in through installments: the contract's paid amount counts its down payment too.
double instCollected(const QVariantMap& row)
{
    // A contract with 5,000 paid of which 2,000 was the down payment gives 3,000. Where the down
    // payment is the larger figure the result is held at zero, so the list and the export never
    // show a negative collection.
    return std::max(0.0, InstPage::number(row, "amount_paid") - InstPage::number(row, "down_payment"));
}

// The bar fills by installments paid, not by money. The text prints both counts as they came,
// while the bar's value is clamped: 3 of 12 fills a quarter.
QWidget* instProgressCell(int paid, int count)
{
    auto* bar = new QProgressBar;
    // The maximum is at least 1, because a QProgressBar with both ends at 0 turns into a moving
    // busy indicator. A contract with no installments shows an empty bar reading "0 / 0".
    bar->setRange(0, std::max(1, count));
    bar->setValue(std::clamp(paid, 0, std::max(1, count)));
    bar->setFormat(QStringLiteral("%1 / %2").arg(paid).arg(count));
    bar->setAlignment(Qt::AlignCenter);
    bar->setFixedHeight(18);
    bar->setStyleSheet(QStringLiteral(
        "QProgressBar { background:#E2E8F0; border:none; border-radius:9px; font-size:10px; font-weight:700; "
        "color:#0F172A; }QProgressBar::chunk { background:#86EFAC; border-radius:9px; }"));
    return InstUi::centered(bar, Qt::AlignVCenter);
}

} // namespace

// Builds the page and wires its signals, but reads no contracts: the table stays empty and the
// count says "0 contracts" until refreshList runs. The members set here (searchEdit, listTable,
// listPager, listSearchPause) are what refreshList and exportList work from.
void InstallmentWidget::setupListPage()
{
    listPage = InstPage::newPage();
    auto* root = new QVBoxLayout(listPage);
    // Narrower side margins than the other pages': the room goes to the amounts and dates.
    root->setContentsMargins(12, 14, 12, 14);
    root->setSpacing(10);

    auto* head = new QHBoxLayout;
    head->addWidget(InstPage::pageTitle(QStringLiteral("Installment Contracts")));
    head->addStretch(1);
    listCountLabel = new QLabel(QStringLiteral("0 contracts"), listPage);
    listCountLabel->setObjectName(QStringLiteral("instListCount"));
    listCountLabel->setStyleSheet(UiStyle::mutedText());
    head->addWidget(listCountLabel);
    root->addLayout(head);

    QFrame* bar = InstPage::toolbarFrame(QStringLiteral("instListBar"));
    auto* tools = new QHBoxLayout(bar);
    tools->setContentsMargins(12, 10, 12, 10);
    tools->setSpacing(8);
    searchEdit = new QLineEdit(bar);
    searchEdit->setObjectName(QStringLiteral("instListSearch"));
    searchEdit->setPlaceholderText(QStringLiteral("Search contract, customer name, phone, invoice..."));
    searchEdit->setClearButtonEnabled(true);
    InstUi::styleField(searchEdit);
    tools->addWidget(searchEdit, 1);
    statusChips = new QButtonGroup(this);
    // Exclusive, so one chip stays checked and the list has one status filter at a time.
    statusChips->setExclusive(true);
    const QStringList chips = {QStringLiteral("All"), QStringLiteral("Active"), QStringLiteral("Overdue"),
                               QStringLiteral("Completed"), QStringLiteral("Draft")};
    for (int id = 0; id < chips.size(); ++id) {
        QPushButton* chip = InstUi::chipButton(chips.at(id));
        chip->setParent(bar);
        // The filter value travels in the "status" property, apart from the chip's caption. The
        // first chip, "All", carries an empty string, which is the value refreshList passes on
        // when no status is chosen.
        chip->setProperty("status", id == 0 ? QString() : chips.at(id));
        chip->setChecked(id == 0);
        statusChips->addButton(chip, id);
        tools->addWidget(chip);
    }
    btnExport = InstUi::outlineButton(QStringLiteral("⬇ Export"), QStringLiteral("#0f766e"), QStringLiteral("#99f6e4"),
                                      QStringLiteral("#f0fdfa"));
    btnExport->setObjectName(QStringLiteral("instListExport"));
    btnExport->setParent(bar);
    // The same module and action are asked for again in exportList, so the export itself does not
    // rest on the state of this button.
    gateWidget(btnExport, QStringLiteral("sales"), QStringLiteral("export"));
    tools->addWidget(btnExport);
    btnNew = InstUi::primaryButton(QStringLiteral("+ New Installment"), 150);
    btnNew->setObjectName(QStringLiteral("instListNew"));
    btnNew->setParent(bar);
    tools->addWidget(btnNew);
    root->addWidget(bar);

    listTable = new QTableWidget(listPage);
    listTable->setColumnCount(kInstListColumns);
    listTable->setHorizontalHeaderLabels({QStringLiteral("SL"), QStringLiteral("Contract"), QStringLiteral("Date"),
                                          QStringLiteral("Customer"), QStringLiteral("Phone"),
                                          QStringLiteral("Sale Total"), QStringLiteral("Down"),
                                          QStringLiteral("Collected"), QStringLiteral("Outstanding"),
                                          QStringLiteral("Progress"), QStringLiteral("Next Due"),
                                          QStringLiteral("Status"), QStringLiteral("Action")});
    InstUi::styleListTable(listTable, QStringLiteral("instListTable"), 52);
    // Starting widths in enum order, one for each column. The status and action widths are
    // replaced by measured ones once refreshList has rows.
    const int widths[kInstListColumns] = {46, 128, 92, 170, 112, 104, 92, 104, 108, 112, 98, 108, 214};
    for (int c = 0; c < kInstListColumns; ++c)
        listTable->setColumnWidth(c, widths[c]);
    // Numbers, dates and amounts are read whole and the customer's name takes the rest; in
    // a narrow window the phone, the down payment, the progress bar and then what was
    // collected (the sale total less the outstanding) step aside first, and Collect and
    // Actions are never pushed out of sight.
    ColumnFit::Columns fit;
    // The customer column is in none of the fixed, whole or action groups, which leaves it as the
    // one to stretch. The order of the optional list matters too: it is the order in which columns
    // give way.
    fit.whole = {kInstListSl,        kInstListContract,  kInstListDate,        kInstListPhone, kInstListSaleTotal,
                 kInstListDown,      kInstListCollected, kInstListOutstanding, kInstListNextDue};
    fit.fixed = {kInstListProgress, kInstListStatus};
    fit.action = kInstListAction;
    fit.optional = {kInstListPhone, kInstListDown, kInstListProgress, kInstListCollected};
    ColumnFit::fit(listTable, fit);
    // Set after the fit call, so these columns start from known widths. The progress column keeps
    // this one, as refreshList measures only the status and action columns.
    listTable->setColumnWidth(kInstListProgress, 96);
    listTable->setColumnWidth(kInstListStatus, 108);
    listTable->setColumnWidth(kInstListAction, 214);
    root->addWidget(listTable, 1);

    listPager.bar = InstPage::pagerBar(listPage);
    root->addWidget(listPager.bar.frame);

    // Typing does not query at once: each change restarts this timer, and refreshList runs when it
    // times out. A quick run of keystrokes so costs one read instead of one per letter.
    listSearchPause = ListPageKit::searchPause(listPage);
    connect(listSearchPause, &QTimer::timeout, this, &InstallmentWidget::refreshList);
    connect(searchEdit, &QLineEdit::textChanged, this, [this] {
        // A new search starts from the first page, since the page reached under the old text means
        // nothing for the new matches.
        listPager.page = 0;
        listSearchPause->start();
    });
    // buttonClicked comes from a user's click and not from setChecked, so code that checks a chip
    // must also set listStatus and refresh the list itself.
    connect(statusChips, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* chip) {
        listStatus = chip->property("status").toString();
        listPager.page = 0;
        refreshList();
    });
    // Changes made in the pager bar come back through this callback, so paging takes the same path
    // as a search or a chip.
    listPager.wire(this, [this] { refreshList(); });
    connect(btnNew, &QPushButton::clicked, this, &InstallmentWidget::onNewContract);
    connect(btnExport, &QPushButton::clicked, this, &InstallmentWidget::exportList);
    // The contract is found through the id stored on the row's Contract item, not through the row
    // number. A row without that id, such as the "No installment contracts found" message, opens
    // nothing.
    connect(listTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QTableWidgetItem* item = listTable->item(row, kInstListContract);
        const QString id = item ? item->data(Qt::UserRole).toString() : QString();
        if (!id.isEmpty())
            viewContract(id);
    });
}

// Reloads the visible page from the database: count, settle the page, read its rows, rebuild the
// table, then fit the columns. It does nothing before setupListPage has made the table, so it can
// be called early.
void InstallmentWidget::refreshList()
{
    if (!listTable)
        return;
    // A search still waiting on the timer is covered by this read, as the text is taken from the
    // box just below. Left running, the timer would load the same page a second time.
    listSearchPause->stop();
    DatabaseManager& dm = DatabaseManager::instance();
    const QString search = searchEdit->text().trimmed();
    // Counted first: a page left beyond the end (after a deletion or a narrower search) is
    // pulled back before its rows are read.
    updateListPager(dm.countInstallmentContractList(search, listStatus));
    // Must be read after updateListPager, which may have moved the page. Taken earlier, the offset
    // could point past the last row and show an empty list although contracts match.
    const int offset = listPager.offset();
    const QList<QVariantMap> rows = dm.getInstallmentContractList(search, listStatus, listPager.pageSize, offset);

    // Spans belong to the table and not to its items, so any left from a message row are dropped
    // before contract rows are laid out. Setting the row count to zero then removes the old items
    // and cell widgets.
    listTable->clearSpans();
    listTable->setRowCount(0);
    if (rows.isEmpty()) {
        // With no rows there is nothing to measure, so the columns keep the widths they had.
        ListPageKit::showEmptyRow(listTable, QStringLiteral("No installment contracts found"));
        return;
    }
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    listTable->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        const QString id = InstPage::text(row, "contract_id");
        const QString effStatus = InstPage::text(row, "eff_status");
        const double outstanding = InstPage::number(row, "outstanding");
        const bool overdue = effStatus == QLatin1String("Overdue");

        // The serial number runs on across pages: with an offset of 25 the first row shows 26. It
        // is a position in the current result, not something that identifies the contract.
        listTable->setItem(r, kInstListSl, InstPage::cell(QString::number(offset + r + 1), true, Qt::AlignCenter));
        QTableWidgetItem* contract =
            InstPage::cell(InstPage::text(row, "contract_no"), true, left, QStringLiteral("#1E3A8A"));
        // The cell shows the contract number, but the id kept under Qt::UserRole is what the
        // double click handler opens.
        contract->setData(Qt::UserRole, id);
        if (const QString sale = InstPage::text(row, "sale_id"); !sale.isEmpty())
            contract->setToolTip(QStringLiteral("Sale invoice: ") + sale);
        listTable->setItem(r, kInstListContract, contract);
        listTable->setItem(r, kInstListDate, InstPage::cell(InstPage::text(row, "contract_start_date").left(10), false, left));
        listTable->setItem(r, kInstListCustomer, InstPage::cell(InstPage::text(row, "customer_name"), true, left));
        listTable->setItem(r, kInstListPhone, InstPage::cell(InstPage::text(row, "customer_phone"), false, left));
        listTable->setItem(r, kInstListSaleTotal,
                           InstPage::cell(InstPage::moneyZero(InstPage::number(row, "sale_total")), true, right));
        listTable->setItem(r, kInstListDown,
                           InstPage::cell(InstPage::moneyZero(InstPage::number(row, "down_payment")), false, right));
        listTable->setItem(r, kInstListCollected, InstPage::cell(InstPage::moneyZero(instCollected(row)), false, right,
                                                                 QStringLiteral("#15803D")));
        // The same tolerance as in isCollectable decides the colour, so a remainder of 0.004 shows
        // as settled in green and not as a red 0.00.
        listTable->setItem(r, kInstListOutstanding,
                           InstPage::cell(InstPage::moneyZero(outstanding), true, right,
                                          outstanding > InstPage::kMoneyEps ? QStringLiteral("#DC2626")
                                                                            : QStringLiteral("#15803D")));
        // The item is left without text because the bar is laid over it; text here would be
        // painted behind the widget. The status and action cells do the same.
        listTable->setItem(r, kInstListProgress, new QTableWidgetItem);
        listTable->setCellWidget(r, kInstListProgress,
                                 instProgressCell(row.value(QStringLiteral("paid_count")).toInt(),
                                                  row.value(QStringLiteral("installment_count")).toInt()));
        const QString nextDue = InstPage::text(row, "next_due_date").left(10);
        // The red follows the contract's effective status, not a comparison of this date with
        // today, so it agrees with the status pill. A contract with no next due date gets a dash.
        listTable->setItem(r, kInstListNextDue,
                           InstPage::cell(nextDue.isEmpty() ? QStringLiteral("—") : nextDue, false, left,
                                          overdue ? QStringLiteral("#DC2626") : QString()));
        listTable->setItem(r, kInstListStatus, new QTableWidgetItem);
        listTable->setCellWidget(r, kInstListStatus, InstUi::statusPill(effStatus));
        listTable->setItem(r, kInstListAction, new QTableWidgetItem);
        // The action cell is given the status and outstanding read for this row, so what it offers
        // rests on the same figures the row shows. A change to the contract needs refreshList to
        // rebuild it.
        listTable->setCellWidget(r, kInstListAction, makeActionCell(id, effStatus, outstanding, listTable, true));
        listTable->setRowHeight(r, 52);
    }
    // The pill and the row's buttons take the width they need in the language shown, no
    // more: what they leave goes to the dates and the amounts, which are read whole.
    int statusWidth = 0;
    int actionWidth = 0;
    // Measured in a pass of its own once every row exists, since the column must suit the widest
    // cell of the page.
    for (int r = 0; r < listTable->rowCount(); ++r) {
        if (const QWidget* pill = listTable->cellWidget(r, kInstListStatus))
            statusWidth = std::max(statusWidth, pill->sizeHint().width());
        if (const QWidget* actions = listTable->cellWidget(r, kInstListAction))
            actionWidth = std::max(actionWidth, actions->sizeHint().width());
    }
    const QHeaderView* header = listTable->horizontalHeader();
    // A widest pill of 90 pixels gives 90 + 16 = 106, unless the header needs more. The header's
    // size hint is the floor, so a page of short statuses does not cut off the column title.
    listTable->setColumnWidth(kInstListStatus, std::max(statusWidth + 16, header->sectionSizeHint(kInstListStatus)));
    listTable->setColumnWidth(kInstListAction, std::max(actionWidth + 8, header->sectionSizeHint(kInstListAction)));
    // Comes last, because the space left for the other columns depends on the two widths just set.
    ColumnFit::refit(listTable);
}

// Hands the match count to the pager and then shows the total the pager holds. refreshList relies
// on this call to bring the page back into range before it works out the offset.
void InstallmentWidget::updateListPager(int total)
{
    listPager.show(total);
    // The text is looked up for translation with %1 still in it and the number goes in afterwards;
    // a text with the number already in place would match no entry. Only a total of exactly 1
    // takes the singular, so zero reads "0 contracts".
    listCountLabel->setText(LanguageManager::currentText(listPager.total == 1 ? QStringLiteral("%1 contract")
                                                                              : QStringLiteral("%1 contracts"))
                                .arg(listPager.total));
}

// Writes every contract that matches, not just the page on screen. The steps run in order:
// permission, file name, rows gathered in the CSV writer, then one save. Leaving at either of the
// first two steps reads no contracts and writes nothing.
void InstallmentWidget::exportList()
{
    // The list holds every customer's phone and balance: it leaves the program only for a
    // user who may export sales.
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("export")))
        return;
    const QString path = ListPageKit::askExportPath(this, QStringLiteral("Export installment contracts"),
                                                    QStringLiteral("installment_contracts.csv"));
    if (path.isEmpty())
        return;
    // Taken from the box as it stands now, so text typed a moment ago counts even if the list has
    // not caught up with it. Both filters are fixed before the loop, so each chunk is cut from the
    // same query.
    const QString search = searchEdit->text().trimmed();
    const QString status = listStatus;

    // Amounts with two fixed decimals, a name or phone that a spreadsheet would run as a
    // formula kept as text, and the file written whole or not at all.
    CsvWriter csv(ListPageKit::csvOptions());
    // These twelve headings must stay in step with the chain of calls for each row below; the
    // writer gets the values by position.
    csv.row({QStringLiteral("Contract"), QStringLiteral("Date"), QStringLiteral("Customer"), QStringLiteral("Phone"),
             QStringLiteral("Sale Total"), QStringLiteral("Down Payment"), QStringLiteral("Collected"),
             QStringLiteral("Outstanding"), QStringLiteral("Installments"), QStringLiteral("Paid"),
             QStringLiteral("Next Due"), QStringLiteral("Status")});
    DatabaseManager& dm = DatabaseManager::instance();
    // Override cursors stack, so this call is paired with one restore after the save. A return
    // added in between would leave the wait cursor on the whole program.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Every page of the list in its order, however many there are.
    for (int offset = 0;; offset += kInstExportChunk) {
        // For 4,500 matches the reads start at 0, 2000 and 4000 and bring 2000, 2000 and 500 rows.
        const QList<QVariantMap> rows = dm.getInstallmentContractList(search, status, kInstExportChunk, offset);
        for (const QVariantMap& row : rows) {
            // The values pass through the same helpers as the table's cells, so the file agrees
            // with the list. Amounts go out as plain numbers without the currency prefix, and
            // dates are cut to their first ten characters.
            csv.text(InstPage::text(row, "contract_no"))
                .text(InstPage::text(row, "contract_start_date").left(10))
                .text(InstPage::text(row, "customer_name"))
                .text(InstPage::text(row, "customer_phone"))
                .number(InstPage::number(row, "sale_total"), 2)
                .number(InstPage::number(row, "down_payment"), 2)
                .number(instCollected(row), 2)
                .number(InstPage::number(row, "outstanding"), 2)
                .integer(row.value(QStringLiteral("installment_count")).toLongLong())
                .integer(row.value(QStringLiteral("paid_count")).toLongLong())
                .text(InstPage::text(row, "next_due_date").left(10))
                .text(InstPage::text(row, "eff_status"))
                .endRow();
        }
        // A short chunk is the last one. When the total is an exact multiple, such as 4000, a
        // third read returns no rows and ends the loop, so no separate count is needed.
        if (rows.size() < kInstExportChunk)
            break;
    }
    const bool saved = csv.save(path);
    // Restored before either message box, which would otherwise open under the wait cursor.
    QApplication::restoreOverrideCursor();
    if (!saved) {
        Dialogs::warning(this, QStringLiteral("Export"), QStringLiteral("Cannot write the file."));
        return;
    }
    Dialogs::information(this, QStringLiteral("Export"), QStringLiteral("Exported successfully."));
}
