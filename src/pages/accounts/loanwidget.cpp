#include "pages/accounts/loanwidget.h"

#include "data/loans/loanservice.h"
#include "pages/accounts/loanpagekit.h"
#include "pages/shared/listpagekit.h"
#include "ui/dialogs.h"
#include "ui/lazyhost.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"
#include "ui/languagemanager.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace LoanPageKit;

LoanWidget::LoanWidget(QWidget* parent)
    : QWidget(parent)
{
    LoanService::ensureSchema();
    // The page's sheet first: its widgets are made under it and styled once, where a sheet
    // set on the finished page would style every one of them again.
    setStyleSheet(UiStyle::buttons() + UiStyle::fields() + AccountTableKit::tabLook());
    setupUi();
    ListPageKit::compactFields(this);
    // Nothing is read yet: the main window refreshes a page each time it shows it, right
    // after building it, and a page shown without that refreshes itself (showEvent).
}

LoanWidget::~LoanWidget() = default;

void LoanWidget::setupUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(16, 12, 16, 12);
    root->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Loan Management"), this);
    title->setStyleSheet(UiStyle::pageTitle());
    auto* subtitle = new QLabel(QStringLiteral("Bank & personal loans \u00B7 repayments \u00B7 interest/fee"), this);
    subtitle->setStyleSheet(UiStyle::mutedText());
    header->addWidget(title);
    header->addSpacing(12);
    header->addWidget(subtitle);
    header->addStretch();
    root->addLayout(header);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(10);
    // Loans given are money the shop is owed, not a liability: they get their own lines
    // under the cards of the loans taken.
    auto addCard = [&](const QString& cardTitle, const QString& colour, QLabel** value, QLabel** givenLine,
                       const QString& objectName) {
        QFrame* card = makeCard(cardTitle, colour, value, this);
        (*value)->setObjectName(objectName);
        if (givenLine) {
            auto* line = new QLabel(card);
            line->setObjectName(objectName + QStringLiteral("Given"));
            line->setStyleSheet(QStringLiteral("color:#64748b; font-size:11px; background:transparent; border:none;"));
            line->hide();
            card->layout()->addWidget(line);
            *givenLine = line;
        }
        // Cards with and without a line of loans given keep their figures level.
        static_cast<QVBoxLayout*>(card->layout())->addStretch();
        cards->addWidget(card, 1);
    };
    addCard(QStringLiteral("Total Borrowed"), QStringLiteral("#2563eb"), &m_cardBorrowed, &m_cardLent,
            QStringLiteral("cardBorrowed"));
    addCard(QStringLiteral("Principal Repaid"), QStringLiteral("#16a34a"), &m_cardRepaid, &m_cardCollected,
            QStringLiteral("cardRepaid"));
    addCard(QStringLiteral("Outstanding (Liability)"), QStringLiteral("#dc2626"), &m_cardOutstanding,
            &m_cardDueFromBorrowers, QStringLiteral("cardOutstanding"));
    addCard(QStringLiteral("Interest / Fee Paid"), QStringLiteral("#d97706"), &m_cardInterest, &m_cardInterestReceived,
            QStringLiteral("cardInterest"));
    addCard(QStringLiteral("Overdue Amount"), QStringLiteral("#b91c1c"), &m_cardOverdue, nullptr,
            QStringLiteral("cardOverdue"));
    root->addLayout(cards);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("loanTabs"));
    m_tabs->addTab(buildLoansTab(), QStringLiteral("Loans"));
    // A visit opens on the loans: the other tabs are made when first opened.
    const auto lazyTab = [this](QWidget* (LoanWidget::*build)(), const QString& title) {
        auto* host = new LazyHost([this, build](QWidget*) {
            QWidget* tab = (this->*build)();
            ListPageKit::compactFields(tab);
            return tab;
        });
        // A picker made now holds nothing yet: the next look at it fills it.
        host->onBuilt([this] { m_pickersStale = true; });
        m_tabs->addTab(host, title);
    };
    lazyTab(&LoanWidget::buildHistoryTab, QStringLiteral("Repayment History"));
    lazyTab(&LoanWidget::buildScheduleTab, QStringLiteral("Installment Schedule"));
    lazyTab(&LoanWidget::buildReportTab, QStringLiteral("Reports"));
    root->addWidget(m_tabs, 1);
    connect(m_tabs, &QTabWidget::currentChanged, this, &LoanWidget::tabShown);
}

void LoanWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_everRefreshed)
        refreshData();
}

void LoanWidget::refreshData()
{
    m_everRefreshed = true;
    LoanService::ensureSchema();
    m_loans = LoanService::listLoans();
    // The two loan pickers hold every loan of the branch: they are refilled when their tab
    // is shown or a loan is opened in it, not on every show of the page.
    m_pickersStale = true;
    refreshSummaryCards();
    for (bool& stale : m_stale)
        stale = true;
    refreshTab(m_tabs->currentIndex());
}

void LoanWidget::refreshTab(int index)
{
    if (index < 0 || index >= LoanTabCount)
        return;
    m_stale[index] = true;
    if (m_tabs->currentIndex() == index)
        tabShown(index);
}

QWidget* LoanWidget::builtTab(int index)
{
    QWidget* tab = m_tabs->widget(index);
    if (auto* host = qobject_cast<LazyHost*>(tab))
        return host->content();
    return tab;
}

void LoanWidget::tabShown(int index)
{
    if (index < 0 || index >= LoanTabCount)
        return;
    builtTab(index);
    if (!m_stale[index])
        return;
    m_stale[index] = false;
    if (index == HistoryTab || index == ScheduleTab)
        ensureLoanPickers();
    switch (index) {
    case LoansTab:
        refreshLoans();
        break;
    case HistoryTab:
        refreshHistory();
        break;
    case ScheduleTab:
        refreshSchedule();
        break;
    case ReportTab:
        refreshReport();
        break;
    default:
        break;
    }
}

namespace {

// The picker items of a refill, built apart and handed to the combo in one go: a combo fed
// one item at a time re-lays its list for each of a busy branch's loans.
void fillLoanPicker(QComboBox* combo, const QList<QVariantMap>& loans, bool withAll, int keep)
{
    auto* model = new QStandardItemModel(combo);
    QList<QStandardItem*> items;
    items.reserve(loans.size() + 1);
    if (withAll) {
        auto* all = new QStandardItem(LanguageManager::currentText(QStringLiteral("All Loans")));
        all->setData(0, Qt::UserRole);
        items << all;
    }
    for (const QVariantMap& loan : loans) {
        auto* item = new QStandardItem(QStringLiteral("%1 \u2014 %2").arg(loan.value(QStringLiteral("loan_no")).toString(),
                                                                          loan.value(QStringLiteral("lender_name")).toString()));
        item->setData(loan.value(QStringLiteral("id")).toInt(), Qt::UserRole);
        items << item;
    }
    model->invisibleRootItem()->appendRows(items);
    // The combo deletes the model it replaces when it owns it, as it owns this one.
    combo->setModel(model);
    const int index = combo->findData(keep);
    combo->setCurrentIndex(index >= 0 ? index : (combo->count() > 0 ? 0 : -1));
}

} // namespace

void LoanWidget::ensureLoanPickers()
{
    if (m_pickersStale)
        reloadLoanCombos();
}

void LoanWidget::reloadLoanCombos()
{
    m_pickersStale = false;
    m_loading = true;
    const int keepHistory = m_histLoan ? m_histLoan->currentData().toInt() : 0;
    const int keepSchedule = m_schedLoan ? m_schedLoan->currentData().toInt() : 0;
    if (m_histLoan)
        fillLoanPicker(m_histLoan, m_loans, true, keepHistory);
    if (m_schedLoan)
        fillLoanPicker(m_schedLoan, m_loans, false, keepSchedule);
    m_loading = false;
}

void LoanWidget::refreshSummaryCards()
{
    double borrowed = 0.0;
    double repaid = 0.0;
    double outstanding = 0.0;
    double interestPaid = 0.0;
    double overdue = 0.0;
    double lent = 0.0;
    double collected = 0.0;
    double dueFromBorrowers = 0.0;
    double interestReceived = 0.0;
    bool anyGiven = false;
    for (const QVariantMap& loan : std::as_const(m_loans)) {
        overdue += loan.value(QStringLiteral("overdue_amount")).toDouble();
        if (LoanService::isLoanGiven(loan.value(QStringLiteral("loan_type")).toString())) {
            anyGiven = true;
            lent += loan.value(QStringLiteral("principal")).toDouble();
            collected += loan.value(QStringLiteral("paid_principal")).toDouble();
            dueFromBorrowers += loan.value(QStringLiteral("outstanding")).toDouble();
            interestReceived += loan.value(QStringLiteral("paid_interest")).toDouble();
            continue;
        }
        borrowed += loan.value(QStringLiteral("principal")).toDouble();
        repaid += loan.value(QStringLiteral("paid_principal")).toDouble();
        outstanding += loan.value(QStringLiteral("outstanding")).toDouble();
        interestPaid += loan.value(QStringLiteral("paid_interest")).toDouble();
    }
    m_cardBorrowed->setText(money(borrowed));
    m_cardRepaid->setText(money(repaid));
    m_cardOutstanding->setText(money(outstanding));
    m_cardInterest->setText(money(interestPaid));
    m_cardOverdue->setText(money(overdue));
    m_cardLent->setText(QStringLiteral("Lent out %1").arg(money(lent)));
    m_cardCollected->setText(QStringLiteral("Collected %1").arg(money(collected)));
    m_cardDueFromBorrowers->setText(QStringLiteral("Due from borrowers %1").arg(money(dueFromBorrowers)));
    m_cardInterestReceived->setText(QStringLiteral("Interest received %1").arg(money(interestReceived)));
    for (QLabel* line : {m_cardLent, m_cardCollected, m_cardDueFromBorrowers, m_cardInterestReceived})
        line->setVisible(anyGiven);
}

int LoanWidget::selectedLoanId() const
{
    const int row = m_loanTable ? m_loanTable->currentRow() : -1;
    const QTableWidgetItem* item = row >= 0 ? m_loanTable->item(row, 0) : nullptr;
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

void LoanWidget::exportTable(QTableWidget* table, const QString& title, const QString& fileName,
                             const std::function<QList<QVariantList>()>& rows)
{
    if (!requireModuleAction(this, QStringLiteral("accounts"), QStringLiteral("export")))
        return;
    // The caption in the window's language, its words in that language's order.
    const QString caption = LanguageManager::bengaliInForce()
                                ? LanguageManager::currentText(title) + QLatin1Char(' ')
                                      + LanguageManager::currentText(QStringLiteral("Export"))
                                : QStringLiteral("Export %1").arg(title);
    const QString path = ListPageKit::askExportPath(this, caption, fileName);
    if (path.isEmpty())
        return;
    QStringList headers;
    QList<int> kept;
    for (int c = 0; c < table->columnCount(); ++c) {
        const QTableWidgetItem* h = table->horizontalHeaderItem(c);
        const QString text = h ? h->text() : QString();
        if (text == QLatin1String("Action"))
            continue;
        headers << text;
        kept << c;
    }
    QList<QVariantList> lines = rows();
    for (QVariantList& line : lines) {
        QVariantList keptCells;
        keptCells.reserve(kept.size());
        for (int c : std::as_const(kept))
            keptCells << line.value(c);
        line = keptCells;
    }
    if (!writeLoanCsv(path, headers, lines)) {
        Dialogs::warning(this, QStringLiteral("Export"), QStringLiteral("Cannot write the file."));
        return;
    }
    Dialogs::information(this, QStringLiteral("Export complete"), QStringLiteral("%1 exported.").arg(title));
}
