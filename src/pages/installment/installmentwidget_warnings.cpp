// The warnings (stack page 2): the running contracts with an installment overdue, due today
// or due within the chosen window, counted by level on three cards and listed a page at a
// time, each row ending in the contract's action cell; and the due reminder by SMS.

#include "pages/installment/installmentwidget.h"

#include "data/databasemanager.h"
#include "pages/installment/installmentui.h"
#include "pages/installment/installmentwidget_p.h"
#include "auth/smshelper.h"
#include "pages/shared/smsprompt.h"
#include "ui/languagemanager.h"
#include "ui/columnfit.h"
#include "ui/dialogs.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The order is the order on screen: the header labels and the widths array in setupWarningPage are
// listed by position and must change along with it. The last entry is the number of columns, 10,
// and no column itself.
enum InstWarnColumn {
    kInstWarnSl,
    kInstWarnContract,
    kInstWarnCustomer,
    kInstWarnPhone,
    kInstWarnInstallment,
    kInstWarnDueDate,
    kInstWarnStatus,
    kInstWarnDueAmount,
    kInstWarnOutstanding,
    kInstWarnAction,
    kInstWarnColumns
};

// "Overdue · 3 days", "Due in 1 day" or "Due Today", in the window's language.
QString instWarnStatusText(const QString& level, int daysDiff)
{
    // Overdue days arrive negative and are shown positive: -3 gives "Overdue · 3 days" and -1 the
    // singular. The text is put into the language before the number is filled in, so the lookup
    // sees the pattern with %1 and not a different text for each number.
    if (level == QLatin1String("Overdue"))
        return LanguageManager::currentText(daysDiff == -1 ? QStringLiteral("Overdue · %1 day")
                                                           : QStringLiteral("Overdue · %1 days"))
            .arg(-daysDiff);
    // Days ahead are positive: 1 gives "Due in 1 day", 5 gives "Due in 5 days". Any other level,
    // such as "Due Today", is shown without a number.
    if (level == QLatin1String("Due Soon"))
        return LanguageManager::currentText(daysDiff == 1 ? QStringLiteral("Due in %1 day") : QStringLiteral("Due in %1 days"))
            .arg(daysDiff);
    return LanguageManager::currentText(level);
}

} // namespace

// Builds the page from top to bottom and then connects the search, the chips, the window box, the
// pager and the double click. All the filters lead to refreshWarnings, which reads the widgets and
// members set here.
void InstallmentWidget::setupWarningPage()
{
    warnPage = InstPage::newPage();
    auto* root = new QVBoxLayout(warnPage);
    // Narrower side margins than the other pages': the room goes to the amounts and dates.
    root->setContentsMargins(12, 14, 12, 14);
    root->setSpacing(10);
    root->addWidget(InstPage::pageTitle(QStringLiteral("⚠  Installment Warning")));

    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    // statCard fills in the two label pointers passed by address. refreshWarnings writes to them
    // without a check, so all three cards must be created here.
    cards->addWidget(InstUi::statCard(QStringLiteral("⛔"), QStringLiteral("Overdue"), QStringLiteral("#DC2626"),
                                      QStringLiteral("#FEE2E2"), &warnOverdueVal, &warnOverdueSub));
    cards->addWidget(InstUi::statCard(QStringLiteral("⏰"), QStringLiteral("Due Today"), QStringLiteral("#B45309"),
                                      QStringLiteral("#FEF3C7"), &warnTodayVal, &warnTodaySub));
    cards->addWidget(InstUi::statCard(QStringLiteral("🔔"), QStringLiteral("Due Soon"), QStringLiteral("#0369A1"),
                                      QStringLiteral("#E0F2FE"), &warnSoonVal, &warnSoonSub));
    root->addLayout(cards);

    QFrame* bar = InstPage::toolbarFrame(QStringLiteral("instWarnBar"));
    auto* tools = new QHBoxLayout(bar);
    tools->setContentsMargins(12, 10, 12, 10);
    tools->setSpacing(8);
    warnSearch = new QLineEdit(bar);
    warnSearch->setObjectName(QStringLiteral("instWarnSearch"));
    warnSearch->setPlaceholderText(QStringLiteral("Search contract, customer, phone..."));
    warnSearch->setClearButtonEnabled(true);
    InstUi::styleField(warnSearch);
    tools->addWidget(warnSearch, 1);
    warnChips = new QButtonGroup(this);
    warnChips->setExclusive(true);
    const QStringList levels = {QStringLiteral("All"), QStringLiteral("Overdue"), QStringLiteral("Due Today"),
                                QStringLiteral("Due Soon")};
    // Chip 0 stands for all levels and carries an empty one, which is how warnLevel expresses no
    // filter. The level is kept in a property apart from the caption, so the filter does not
    // depend on the text shown on the chip.
    for (int id = 0; id < levels.size(); ++id) {
        QPushButton* chip = InstUi::chipButton(levels.at(id));
        chip->setParent(bar);
        chip->setProperty("level", id == 0 ? QString() : levels.at(id));
        chip->setChecked(id == 0);
        warnChips->addButton(chip, id);
        tools->addWidget(chip);
    }
    auto* windowLabel = new QLabel(QStringLiteral("Upcoming window:"), bar);
    windowLabel->setStyleSheet(
        QStringLiteral("QLabel { color:#64748b; font-size:12px; background:transparent; border:none; }"));
    tools->addWidget(windowLabel);
    warnWindowCombo = new QComboBox(bar);
    warnWindowCombo->setObjectName(QStringLiteral("instWarnWindow"));
    // The number of days is stored as the entry's data, and refreshWarnings reads that rather than
    // the caption.
    for (int days : {3, 7, 15, 30})
        warnWindowCombo->addItem(QStringLiteral("%1 days").arg(days), days);
    // Index 1 is 7 days. It is set before the box's signal is connected below, so choosing the
    // default does not start a refresh.
    warnWindowCombo->setCurrentIndex(1);
    InstUi::styleField(warnWindowCombo);
    warnWindowCombo->setFixedWidth(100);
    tools->addWidget(warnWindowCombo);
    root->addWidget(bar);

    warnTable = new QTableWidget(warnPage);
    warnTable->setColumnCount(kInstWarnColumns);
    warnTable->setHorizontalHeaderLabels({QStringLiteral("SL"), QStringLiteral("Contract"), QStringLiteral("Customer"),
                                          QStringLiteral("Phone"), QStringLiteral("Installment"),
                                          QStringLiteral("Due Date"), QStringLiteral("Status"),
                                          QStringLiteral("Due Amount"), QStringLiteral("Outstanding"),
                                          QStringLiteral("Action")});
    InstUi::styleListTable(warnTable, QStringLiteral("instWarnTable"), 52);
    // Starting widths, one per column in enum order. refreshWarnings later replaces those of the
    // status and action columns with measured ones.
    const int widths[kInstWarnColumns] = {46, 128, 180, 118, 100, 100, 150, 112, 112, 214};
    for (int c = 0; c < kInstWarnColumns; ++c)
        warnTable->setColumnWidth(c, widths[c]);
    // As the list: figures read whole, the customer's name takes the rest and gives way
    // first; in a narrow window the phone and then the installment's number step aside, and
    // the row's buttons stay in view.
    warnTable->setColumnWidth(kInstWarnStatus, 150);
    warnTable->setColumnWidth(kInstWarnAction, 214);
    // Tells the fitting how each column may behave. Phone and installment appear twice on purpose:
    // they are read whole while shown, and they are the ones that may be hidden. The customer
    // column is in no group, as it takes what is left.
    ColumnFit::Columns fit;
    fit.whole = {kInstWarnSl,     kInstWarnContract,  kInstWarnPhone,      kInstWarnInstallment,
                 kInstWarnDueDate, kInstWarnDueAmount, kInstWarnOutstanding};
    fit.fixed = {kInstWarnStatus};
    fit.action = kInstWarnAction;
    fit.optional = {kInstWarnPhone, kInstWarnInstallment};
    ColumnFit::fit(warnTable, fit);
    root->addWidget(warnTable, 1);

    // A shop late on thousands of contracts still draws one page of rows and cell widgets.
    warnPager.bar = InstPage::pagerBar(warnPage);
    root->addWidget(warnPager.bar.frame);

    warnSearchPause = ListPageKit::searchPause(warnPage);
    connect(warnSearchPause, &QTimer::timeout, this, &InstallmentWidget::refreshWarnings);
    // Starting a running timer begins its wait anew, so a burst of typing leads to one query after
    // the last key instead of one for each letter.
    connect(warnSearch, &QLineEdit::textChanged, this, [this] {
        // A changed filter goes back to the first page, since the page open before may lie past
        // the end of a shorter result. The chips and the window box do the same.
        warnPager.page = 0;
        warnSearchPause->start();
    });
    // Unlike typing, a click is a finished choice, so the list is refreshed at once.
    connect(warnChips, &QButtonGroup::buttonClicked, this, [this](QAbstractButton* chip) {
        warnLevel = chip->property("level").toString();
        warnPager.page = 0;
        refreshWarnings();
    });
    connect(warnWindowCombo, &QComboBox::currentIndexChanged, this, [this] {
        warnPager.page = 0;
        refreshWarnings();
    });
    warnPager.wire(this, [this] { refreshWarnings(); });
    // The contract id sits in the contract column's item, whichever column was clicked. A row
    // without that item or without an id, such as the notice shown for an empty list, opens
    // nothing.
    connect(warnTable, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        const QTableWidgetItem* item = warnTable->item(row, kInstWarnContract);
        const QString id = item ? item->data(Qt::UserRole).toString() : QString();
        if (!id.isEmpty())
            viewContract(id);
    });
}

// Reads the filters, updates the cards, sets the pager to the count of the chosen level, then
// loads and draws that one page and fits the columns. It rebuilds the rows each time, so nothing
// kept in the table outlives a refresh.
void InstallmentWidget::refreshWarnings()
{
    // The table stands for the whole page: while it does not exist nothing is done, and the other
    // widgets are used below without a check.
    if (!warnTable)
        return;
    // A chip clicked during the typing pause already picks up the new search text; without the
    // stop, the timer would run the same queries a second time.
    warnSearchPause->stop();
    DatabaseManager& dm = DatabaseManager::instance();
    const int days = warnWindowCombo->currentData().toInt();
    const QString search = warnSearch->text().trimmed();

    // The cards follow the search and the window, not the chip; they count every contract.
    const QVariantMap counts = dm.countInstallmentWarnings(search, days);
    // The three counts are stored under the level names and the amounts under keys of their own. A
    // missing key reads as 0, so the cards show zero rather than stay at old figures.
    warnOverdueVal->setText(QString::number(counts.value(QStringLiteral("Overdue")).toInt()));
    // Built from figures, so put into the language here.
    warnOverdueSub->setText(LanguageManager::currentText(QStringLiteral("%1 overdue"))
                                .arg(InstPage::moneyZero(counts.value(QStringLiteral("overdue_amount")).toDouble())));
    warnTodayVal->setText(QString::number(counts.value(QStringLiteral("Due Today")).toInt()));
    warnTodaySub->setText(LanguageManager::currentText(QStringLiteral("%1 due today"))
                              .arg(InstPage::moneyZero(counts.value(QStringLiteral("today_amount")).toDouble())));
    warnSoonVal->setText(QString::number(counts.value(QStringLiteral("Due Soon")).toInt()));
    warnSoonSub->setText(LanguageManager::currentText(QStringLiteral("%1 in next %2 days"))
                             .arg(InstPage::moneyZero(counts.value(QStringLiteral("soon_amount")).toDouble()))
                             .arg(days));

    // The pager gets the total before its offset is read for the query. That total must be the one
    // for the chosen level: with the card total of "All", a filtered list would offer pages that
    // have no rows.
    warnPager.show(counts.value(warnLevel.isEmpty() ? QStringLiteral("All") : warnLevel).toInt());
    const int offset = warnPager.offset();
    const QList<QVariantMap> rows = dm.getInstallmentWarnings(search, warnLevel, days, warnPager.pageSize, offset);

    // The empty notice may have left a span behind, which would otherwise lie over the new rows.
    // Setting the count to 0 also removes the old cell widgets before new ones are placed.
    warnTable->clearSpans();
    warnTable->setRowCount(0);
    // With no rows there is nothing to measure, so the columns keep the widths they had.
    if (rows.isEmpty()) {
        ListPageKit::showEmptyRow(warnTable, QStringLiteral("🎉  No installment warnings"));
        return;
    }
    const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    warnTable->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QVariantMap& row = rows.at(r);
        const QString id = InstPage::text(row, "contract_id");
        const QString level = InstPage::text(row, "level");
        const bool overdue = level == QLatin1String("Overdue");
        // What should have been paid by today: 2000 overdue and 1000 due today make 3000. Amounts
        // that fall due later are not part of it.
        const double dueNow = InstPage::number(row, "overdue_amount") + InstPage::number(row, "today_amount");
        const double outstanding = InstPage::number(row, "outstanding");

        // Numbering runs on across pages: with an offset of 50 the first row is 51.
        warnTable->setItem(r, kInstWarnSl, InstPage::cell(QString::number(offset + r + 1), true, Qt::AlignCenter));
        QTableWidgetItem* contract =
            InstPage::cell(InstPage::text(row, "contract_no"), true, left, QStringLiteral("#1E3A8A"));
        // The id travels with this item for the double click, because the visible text is the
        // contract number and not the id.
        contract->setData(Qt::UserRole, id);
        warnTable->setItem(r, kInstWarnContract, contract);
        warnTable->setItem(r, kInstWarnCustomer, InstPage::cell(InstPage::text(row, "customer_name"), true, left));
        warnTable->setItem(r, kInstWarnPhone, InstPage::cell(InstPage::text(row, "customer_phone"), false, left));
        // Names the installment by its place in the plan: first_seq 3 in a contract of 12 reads
        // "#3 of 12".
        warnTable->setItem(r, kInstWarnInstallment,
                           InstPage::cell(QStringLiteral("#%1 of %2")
                                              .arg(row.value(QStringLiteral("first_seq")).toInt())
                                              .arg(row.value(QStringLiteral("installment_count")).toInt()),
                                          false, Qt::AlignCenter));
        // The date of the installment the status speaks of, not the contract's first one.
        warnTable->setItem(r, kInstWarnDueDate, InstPage::cell(InstPage::text(row, "due_date").left(10), false, left,
                                                               overdue ? QStringLiteral("#DC2626") : QString()));
        QString background;
        QString foreground;
        // The colours are chosen by the stored level and not by the translated text, so they stay
        // the same in any language.
        InstUi::statusColors(level, &background, &foreground);
        warnTable->setItem(r, kInstWarnStatus, new QTableWidgetItem);
        warnTable->setCellWidget(
            r, kInstWarnStatus,
            InstUi::centered(InstUi::pill(instWarnStatusText(level, row.value(QStringLiteral("days_diff")).toInt()),
                                          background, foreground, nullptr),
                             Qt::AlignCenter));
        // Shows the amount due by today, or the coming amount when nothing is due yet: 0 overdue,
        // 0 today and 1500 soon shows 1500. The comparison uses the money tolerance, so a rounding
        // remainder does not count as a due amount.
        warnTable->setItem(r, kInstWarnDueAmount,
                           InstPage::cell(InstPage::moneyZero(dueNow > InstPage::kMoneyEps
                                                                  ? dueNow
                                                                  : InstPage::number(row, "soon_amount")),
                                          true, right));
        warnTable->setItem(r, kInstWarnOutstanding, InstPage::cell(InstPage::moneyZero(outstanding), false, right));
        // Every listed contract is running; whether it takes money is its balance's say.
        warnTable->setItem(r, kInstWarnAction, new QTableWidgetItem);
        warnTable->setCellWidget(r, kInstWarnAction,
                                 makeActionCell(id, QStringLiteral("Active"), outstanding, warnTable, true));
        warnTable->setRowHeight(r, 52);
    }
    // The pill and the row's buttons at the width they need in the language shown.
    int statusWidth = 0;
    // Both columns hold widgets instead of text, so their widths are taken from the size hints.
    // The widest widget on this page decides, and translated captions can change it from one
    // refresh to the next.
    int actionWidth = 0;
    for (int r = 0; r < warnTable->rowCount(); ++r) {
        if (const QWidget* pill = warnTable->cellWidget(r, kInstWarnStatus))
            statusWidth = std::max(statusWidth, pill->sizeHint().width());
        if (const QWidget* actions = warnTable->cellWidget(r, kInstWarnAction))
            actionWidth = std::max(actionWidth, actions->sizeHint().width());
    }
    const QHeaderView* header = warnTable->horizontalHeader();
    // The added pixels leave room around the widget: a pill 120 wide asks for 136. The header's
    // own hint is the lower limit, so a short status never cuts off the column's title.
    warnTable->setColumnWidth(kInstWarnStatus, std::max(statusWidth + 16, header->sectionSizeHint(kInstWarnStatus)));
    warnTable->setColumnWidth(kInstWarnAction, std::max(actionWidth + 8, header->sectionSizeHint(kInstWarnAction)));
    // Runs last because the two widths just set change the room left for the other columns.
    ColumnFit::refit(warnTable);
}

// Sends the reminder for one due installment of the contract: find it, mark it as reminded, let
// the user send the text, and take the mark back if it was not sent. The mark belongs to the
// installment's schedule id and not to the contract, so the same id must be used in all of these
// calls.
void InstallmentWidget::sendDueSms(const QString& contractId)
{
    const SmsHelper::DueInfo due = SmsHelper::findDue(contractId, QString());
    // With nothing due the user is told so, and no mark is written.
    if (!due.ok) {
        Dialogs::information(this, QStringLiteral("SMS"), QStringLiteral("এই কন্ট্রাক্টে কোনো বকেয়া কিস্তি নেই।"));
        return;
    }
    // Marked first: a reminder sent by hand that could not be marked would go out again
    // with the day's automatic reminders.
    QString previous;
    // previous receives the mark as it stood before, which is needed to restore it below. If
    // marking fails, the message is not sent at all.
    if (!SmsHelper::markDueSent(due.scheduleId, &previous)) {
        Dialogs::warning(this, QStringLiteral("SMS"),
                         QStringLiteral("The reminder could not be recorded on this device, so it was not sent."));
        return;
    }
    // When sendManual reports false, the earlier mark is put back. Restoring the old value instead
    // of just clearing it keeps the record of a reminder that went out before this attempt.
    if (!SmsPrompt::sendManual(this, due.phone, SmsHelper::manualDueText(due), QStringLiteral("due_reminder"),
                               due.scheduleId))
        SmsHelper::unmarkDue(due.scheduleId, previous);
}
