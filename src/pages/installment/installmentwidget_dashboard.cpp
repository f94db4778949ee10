// The dashboard (stack page 0): six figures of the branch's installment business, the first
// contracts that need attention and the latest collections, each with a way to the page
// that lists them all.

#include "pages/installment/installmentwidget.h"

#include "data/databasemanager.h"
#include "pages/installment/installmentui.h"
#include "pages/installment/installmentwidget_p.h"
#include "ui/columnfit.h"
#include "ui/languagemanager.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Rows of each of the dashboard's two tables.
constexpr int kInstDashRows = 6;
// The last column of each: the warnings' status pill, the collections' time.
constexpr int kInstDashPillColumn = 4;

} // namespace

// Builds the page's widgets without any figures and stores the labels and tables in members, which
// refreshDashboardCards fills later. The cards come from one array and the two tables from one
// lambda, so a change to either shape applies to all its users.
void InstallmentWidget::setupDashboardPage()
{
    dashPage = InstPage::newPage(stack);
    auto* root = new QVBoxLayout(dashPage);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(14);

    // One statistics card. The value and sub entries are addresses of this widget's label
    // pointers, handed to statCard so that the refresh can reach the labels through the members.
    struct Card
    {
        const char* icon;
        const char* title;
        const char* accent;
        const char* accentBackground;
        QLabel** value;
        QLabel** sub;
    };
    // The order here is the order on screen, three to a row.
    const Card cards[] = {
        {"📑", "Active Contracts", "#2563EB", "#DBEAFE", &lblActive, &lblActiveSub},
        {"🏦", "Financed Principal", "#7C3AED", "#EDE9FE", &lblFinanced, &lblFinancedSub},
        {"📉", "Total Outstanding", "#EA580C", "#FFEDD5", &lblOutstanding, &lblOutstandingSub},
        {"📅", "Today Expected", "#0891B2", "#CFFAFE", &lblTodayExpected, &lblTodayExpectedSub},
        {"✅", "Today Collected", "#15803D", "#DCFCE7", &lblTodayCollected, &lblTodayCollectedSub},
        {"⚠", "Overdue", "#DC2626", "#FEE2E2", &lblOverdue, &lblOverdueSub},
    };
    auto* grid = new QGridLayout;
    grid->setSpacing(12);
    // The bound matches the six entries of the array and has to change with it. Entry 4, "Today
    // Collected", goes to row 4 / 3 = 1 and column 4 % 3 = 1.
    for (int i = 0; i < 6; ++i) {
        const Card& c = cards[i];
        // Icons are decoded as UTF-8 because the emoji take several bytes each; the colours are
        // plain ASCII, for which Latin-1 is enough.
        grid->addWidget(InstUi::statCard(QString::fromUtf8(c.icon), QString::fromUtf8(c.title),
                                         QLatin1String(c.accent), QLatin1String(c.accentBackground), c.value, c.sub,
                                         dashPage),
                        i / 3, i % 3);
    }
    root->addLayout(grid);

    // Builds one titled card with its table and "View all" button. The object name also names the
    // parts: "instDashWarn" gives "instDashWarnCard" and "instDashWarnLink". The table goes out
    // through the pointer, the card is returned for the caller's layout.
    const auto tableCard = [this](const QString& title, const QString& objectName, int page, QTableWidget** out,
                                  const QStringList& headers) {
        QFrame* card = InstPage::toolbarFrame(objectName + QStringLiteral("Card"), dashPage);
        auto* layout = new QVBoxLayout(card);
        layout->setContentsMargins(14, 12, 14, 12);
        layout->setSpacing(8);
        auto* head = new QHBoxLayout;
        head->addWidget(InstUi::sectionTitle(title, QStringLiteral("#1e40af")));
        head->addStretch(1);
        QPushButton* link = InstUi::outlineButton(QStringLiteral("View all"), QStringLiteral("#1D4ED8"),
                                                  QStringLiteral("#BFDBFE"), QStringLiteral("#EFF6FF"));
        link->setObjectName(objectName + QStringLiteral("Link"));
        link->setFixedHeight(28);
        // The page number is captured by value, since the click comes long after this lambda's
        // arguments are gone.
        connect(link, &QPushButton::clicked, this, [this, page] { setPage(page); });
        head->addWidget(link);
        layout->addLayout(head);
        auto* table = new QTableWidget(card);
        // The columns must exist before the labels are set, because labels beyond the column count
        // are dropped.
        table->setColumnCount(int(headers.size()));
        table->setHorizontalHeaderLabels(headers);
        InstUi::styleListTable(table, objectName, 44);
        // Half a window wide: the number, the due date (or method) and the amount read
        // whole, the customer shares what is left (shortened in the middle, its whole name
        // in the tool tip), the last column keeps room for a pill or a time.
        ColumnFit::fit(table, {0, 2, 3}, {kInstDashPillColumn});
        table->setColumnWidth(kInstDashPillColumn, 96);
        table->setMinimumHeight(260);
        layout->addWidget(table, 1);
        *out = table;
        return card;
    };
    auto* tables = new QHBoxLayout;
    tables->setSpacing(12);
    // Both tables need five headers: the column fitting and kInstDashPillColumn count on index 4
    // being the last one.
    tables->addWidget(tableCard(QStringLiteral("⚠  Needs attention"), QStringLiteral("instDashWarn"),
                                InstPage::kWarningPage, &dashWarnTable,
                                {QStringLiteral("Contract"), QStringLiteral("Customer"), QStringLiteral("Due"),
                                 QStringLiteral("Amount"), QStringLiteral("Status")}),
                      1);
    tables->addWidget(tableCard(QStringLiteral("🧾  Recent collections"), QStringLiteral("instDashRecent"),
                                InstPage::kHistoryPage, &dashRecentTable,
                                {QStringLiteral("Receipt"), QStringLiteral("Customer"), QStringLiteral("Method"),
                                 QStringLiteral("Amount"), QStringLiteral("Time")}),
                      1);
    root->addLayout(tables, 1);
}

// Reads statistics, warnings and collections anew and rebuilds both tables from scratch, so it can
// be called any number of times. A figure missing from the statistics map reads as 0 where the
// code uses toInt().
void InstallmentWidget::refreshDashboardCards()
{
    // setupDashboardPage assigns this table after the six cards, so once it is set the labels can
    // be used as well. Before that there is nothing to fill.
    if (!dashWarnTable)
        return;
    DatabaseManager& dm = DatabaseManager::instance();
    const QVariantMap stats = dm.getInstallmentDashboardStats();
    lblActive->setText(QString::number(stats.value(QStringLiteral("active_contracts")).toInt()));
    // The captions are set on each refresh, not once in the setup, so they come out in the
    // language current at that moment.
    lblActiveSub->setText(LanguageManager::currentText(QStringLiteral("Running installment contracts")));
    lblFinanced->setText(InstPage::moneyZero(InstPage::number(stats, "financed_principal")));
    lblFinancedSub->setText(LanguageManager::currentText(QStringLiteral("Principal on active contracts")));
    lblOutstanding->setText(InstPage::moneyZero(InstPage::number(stats, "outstanding")));
    lblOutstandingSub->setText(LanguageManager::currentText(QStringLiteral("Still to be collected")));
    lblTodayExpected->setText(InstPage::moneyZero(InstPage::number(stats, "today_expected")));
    lblTodayExpectedSub->setText(LanguageManager::currentText(QStringLiteral("Installments due today")));
    lblTodayCollected->setText(InstPage::moneyZero(InstPage::number(stats, "today_collected")));
    lblTodayCollectedSub->setText(LanguageManager::currentText(QStringLiteral("Received today")));
    lblOverdue->setText(InstPage::moneyZero(InstPage::number(stats, "overdue_amount")));
    // Built from a figure, so put into the language here: the window's pass only knows
    // whole phrases.
    lblOverdueSub->setText(LanguageManager::currentText(QStringLiteral("%1 overdue installment(s)"))
                               .arg(stats.value(QStringLiteral("overdue_count")).toInt()));

    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    const QList<QVariantMap> warnings =
        dm.getInstallmentWarnings(QString(), QString(), InstPage::kWarningWindowDays, kInstDashRows);
    // Going through zero rows throws away the old items and status pills before the table is sized
    // for the new result, which may be shorter or empty.
    dashWarnTable->setRowCount(0);
    dashWarnTable->setRowCount(int(warnings.size()));
    for (int r = 0; r < warnings.size(); ++r) {
        const QVariantMap& w = warnings.at(r);
        // What is payable now: late amounts plus today's. With 500 overdue and 200 due today the
        // row shows 700.
        const double dueNow = InstPage::number(w, "overdue_amount") + InstPage::number(w, "today_amount");
        dashWarnTable->setItem(r, 0, InstPage::cell(InstPage::text(w, "contract_no"), true));
        dashWarnTable->setItem(r, 1, InstPage::cell(InstPage::text(w, "customer_name")));
        // The date of the installment that needs attention, not the contract's first one.
        dashWarnTable->setItem(r, 2, InstPage::cell(InstPage::text(w, "due_date").left(10)));
        // If nothing is payable now, the amount falling due soon is shown instead: 0 overdue, 0
        // today and 300 soon gives 300. Comparing with kMoneyEps rather than 0 keeps a rounding
        // remainder from passing as an amount due.
        dashWarnTable->setItem(r, 3,
                               InstPage::cell(InstPage::moneyZero(dueNow > InstPage::kMoneyEps
                                                                      ? dueNow
                                                                      : InstPage::number(w, "soon_amount")),
                                              true, right));
        // The pill is a cell widget lying over the cell; the blank item gives the cell an entry in
        // the table like its neighbours. The table owns both, so the next refresh removes them.
        dashWarnTable->setItem(r, 4, new QTableWidgetItem);
        dashWarnTable->setCellWidget(r, 4, InstUi::statusPill(InstPage::text(w, "level")));
    }

    // The same row limit as for the warnings keeps the two tables equally long at most. The loop
    // below goes by the number of rows that came back, so fewer or none is fine.
    const QList<QVariantMap> recent = dm.getInstallmentPaymentHistory(QString(), kInstDashRows, 0);
    dashRecentTable->setRowCount(0);
    dashRecentTable->setRowCount(int(recent.size()));
    for (int r = 0; r < recent.size(); ++r) {
        const QVariantMap& p = recent.at(r);
        dashRecentTable->setItem(r, 0, InstPage::cell(InstPage::text(p, "receipt_no"), true));
        dashRecentTable->setItem(r, 1, InstPage::cell(InstPage::text(p, "customer_name")));
        dashRecentTable->setItem(r, 2, InstPage::cell(InstPage::text(p, "payment_method")));
        // The last argument is the text colour: money received stands out in green.
        dashRecentTable->setItem(r, 3, InstPage::cell(InstPage::moneyZero(InstPage::number(p, "amount")), true, right,
                                                      QStringLiteral("#15803D")));
        // Month, day, hour and minute of "yyyy-MM-dd HH:mm:ss".
        dashRecentTable->setItem(r, 4, InstPage::cell(InstPage::text(p, "payment_date").mid(5, 11)));
    }
}
