// The Expiry Exchange page's shell and its exchange history: summary cards, search, pages,
// and the row actions view, print and cancel.

#include "pages/expiry/expiryexchangewidget.h"

#include "pages/shared/customerpicker.h"

#include "data/databasemanager.h"
#include "data/reports/backgroundread.h"
#include "expiry/expiryservice.h"
#include "pages/expiry/expirypagekit.h"
#include "pages/shared/listpagekit.h"
#include "ui/dialogs.h"
#include "ui/lazyhost.h"
#include "ui/permissionguard.h"
#include "ui/uistyle.h"

#include <QDate>
#include <QDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace ExpiryPageKit;

ExpiryExchangeWidget::ExpiryExchangeWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(24, 20, 24, 20);
    root->setSpacing(12);

    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(tr("Expiry Exchange"), this);
    title->setStyleSheet(UiStyle::pageTitle());
    auto* subtitle =
        new QLabel(tr("Take back expired products and give the same product again \u2013 no new invoice, no cash."), this);
    subtitle->setStyleSheet(UiStyle::mutedText());
    // On a narrow window the line gives way; the page's title never does.
    subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    titleRow->addWidget(title);
    titleRow->addSpacing(12);
    titleRow->addWidget(subtitle, 1);
    root->addLayout(titleRow);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("expiryTabs"));
    m_tabs->setDocumentMode(false);
    m_tabs->setStyleSheet(QStringLiteral(
        "QTabWidget::pane { background: white; border: 1px solid #E2E8F0; border-radius: 12px; }"
        "QTabBar::tab { background: #F1F5F9; color: #475569; padding: 10px 22px; margin-right: 4px; "
        "border-top-left-radius: 10px; border-top-right-radius: 10px; font-size: 13px; font-weight: bold; }"
        "QTabBar::tab:selected { background: #2563EB; color: white; }"
        "QTabBar::tab:!selected:hover { background: #E0EDFF; color: #1D4ED8; }"));
    root->addWidget(m_tabs, 1);

    m_stack = new QStackedWidget(m_tabs);
    buildHistoryPage();
    m_stack->addWidget(m_historyPage);
    // The form of a new exchange is made when it is first opened.
    m_tabs->addTab(m_stack, tr("Exchanges"));
    buildReportTabs();
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { reloadShownTab(); });

    // In the main window the page takes the window's sheet; styling every control a second
    // time with the same sheet was most of what its first visit cost.
    UiStyle::applyPageStyle(this);
    refreshData();
}

ExpiryExchangeWidget::~ExpiryExchangeWidget()
{
    for (ReportPanel* panel : {m_repCustomer, m_repProduct, m_repMonthly, m_repExpired})
        delete panel;
}

void ExpiryExchangeWidget::refreshData()
{
    // Whatever was loaded may have changed: the tab in front is read again now, the
    // others when they are next shown.
    m_historyStale = true;
    for (ReportPanel* panel : {m_repCustomer, m_repProduct, m_repMonthly, m_repExpired}) {
        if (panel)
            panel->stale = true;
    }
    updateSummary();
    reloadShownTab();
    // A form left open keeps its customer, and its list offers the customers added since.
    if (m_customerPicker && m_stack->currentWidget() == m_formPage)
        m_customerPicker->reload();
}

void ExpiryExchangeWidget::reloadShownTab()
{
    const int index = m_tabs->currentIndex();
    if (index == 0) {
        if (m_historyStale)
            reloadHistory();
        return;
    }
    // A report's tab is made before it is read, shown or not.
    if (auto* host = qobject_cast<LazyHost*>(m_tabs->widget(index)))
        host->content();
    ReportPanel* panels[] = {m_repCustomer, m_repProduct, m_repMonthly, m_repExpired};
    if (index >= 1 && index <= 4 && panels[index - 1] && panels[index - 1]->stale)
        reloadReport(panels[index - 1]);
}

void ExpiryExchangeWidget::buildHistoryPage()
{
    m_historyPage = new QWidget;
    auto* layout = new QVBoxLayout(m_historyPage);
    layout->setContentsMargins(14, 14, 14, 12);
    layout->setSpacing(12);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->addWidget(summaryCard(tr("This month \u2013 expired qty"), &m_cardMonth, QStringLiteral("#2563eb"),
                                 QStringLiteral("#eff6ff"), QStringLiteral("#bfdbfe")));
    cards->addWidget(summaryCard(tr("This month \u2013 replacement cost (loss)"), &m_cardCost, QStringLiteral("#dc2626"),
                                 QStringLiteral("#fef2f2"), QStringLiteral("#fecaca")));
    cards->addWidget(summaryCard(tr("Expired Stock now (separate)"), &m_cardExpired, QStringLiteral("#d97706"),
                                 QStringLiteral("#fffbeb"), QStringLiteral("#fde68a")));
    m_cardMonth->setObjectName(QStringLiteral("expiryCardMonth"));
    m_cardCost->setObjectName(QStringLiteral("expiryCardCost"));
    m_cardExpired->setObjectName(QStringLiteral("expiryCardExpired"));
    layout->addLayout(cards);

    auto* bar = new QHBoxLayout;
    m_hSearch = new QLineEdit(m_historyPage);
    m_hSearch->setObjectName(QStringLiteral("expiryHistorySearch"));
    m_hSearch->setPlaceholderText(tr("Search exchange no / customer / product / invoice\u2026"));
    m_hSearch->setClearButtonEnabled(true);
    fixFieldHeight(m_hSearch, 36);
    m_btnNew = pageButton(tr("+ New Expiry Exchange"), true);
    m_btnNew->setObjectName(QStringLiteral("expiryNew"));
    gateWidget(m_btnNew, QStringLiteral("sales"), QStringLiteral("create"));
    bar->addWidget(m_hSearch, 1);
    bar->addWidget(m_btnNew);
    layout->addLayout(bar);
    connect(m_btnNew, &QPushButton::clicked, this, &ExpiryExchangeWidget::startNew);
    // A pause after the last keystroke, then the first page of what matches.
    m_hPause = ListPageKit::searchPause(this);
    connect(m_hSearch, &QLineEdit::textChanged, m_hPause, qOverload<>(&QTimer::start));
    connect(m_hPause, &QTimer::timeout, this, [this] {
        m_page = 0;
        reloadHistory();
    });

    m_hTable = new QTableWidget(0, 8, m_historyPage);
    m_hTable->setObjectName(QStringLiteral("expiryHistoryTable"));
    m_hTable->setHorizontalHeaderLabels({tr("Exchange #"), tr("Date"), tr("Customer"), tr("Expired Qty"),
                                         tr("New Qty Given"), tr("Replacement Cost"), tr("Status"), tr("Action")});
    styleExpiryTable(m_hTable);
    // Eight columns share the page's width: tighter headers leave the customer room.
    m_hTable->horizontalHeader()->setStyleSheet(QStringLiteral("QHeaderView::section { padding: 6px 5px; }"));
    m_hTable->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    keepColumnRoom(m_hTable, 2, 80);
    layout->addWidget(m_hTable, 1);

    auto* pager = new QHBoxLayout;
    m_hCount = new QLabel(m_historyPage);
    m_hCount->setObjectName(QStringLiteral("expiryHistoryCount"));
    m_hCount->setStyleSheet(UiStyle::mutedText());
    m_pgPrev = pageButton(tr("\u2039 Prev"), false);
    m_pgPrev->setObjectName(QStringLiteral("expiryPrev"));
    m_pgInfo = new QLabel(m_historyPage);
    m_pgInfo->setObjectName(QStringLiteral("expiryPageInfo"));
    m_pgNext = pageButton(tr("Next \u203A"), false);
    m_pgNext->setObjectName(QStringLiteral("expiryNext"));
    pager->addWidget(m_hCount);
    pager->addStretch();
    pager->addWidget(m_pgPrev);
    pager->addWidget(m_pgInfo);
    pager->addWidget(m_pgNext);
    layout->addLayout(pager);
    connect(m_pgPrev, &QPushButton::clicked, this, [this] {
        if (m_page <= 0)
            return;
        --m_page;
        reloadHistory();
    });
    connect(m_pgNext, &QPushButton::clicked, this, [this] {
        if ((m_page + 1) * m_pageSize >= m_total)
            return;
        ++m_page;
        reloadHistory();
    });
}

void ExpiryExchangeWidget::updateSummary()
{
    const QVariantMap figures =
        Expiry::summary(monthStart(), QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")));
    m_cardMonth->setText(qtyText(figures.value(QStringLiteral("qty")).toDouble()));
    m_cardCost->setText(moneyText(figures.value(QStringLiteral("cost")).toDouble()));
    m_cardExpired->setText(QStringLiteral("%1  (%2)").arg(qtyText(figures.value(QStringLiteral("expired_qty")).toDouble()),
                                                         moneyText(figures.value(QStringLiteral("expired_value")).toDouble())));
}

namespace {

// What a history row shows, as text: a row whose text is unchanged keeps its widgets.
QString historyRowKey(const QVariantMap& x)
{
    QStringList parts;
    for (auto it = x.cbegin(); it != x.cend(); ++it)
        parts << it.key() << it.value().toString();
    return parts.join(QChar(0x1F));
}

constexpr int kRowKeyRole = Qt::UserRole + 1;

} // namespace

void ExpiryExchangeWidget::reloadHistory()
{
    m_hPause->stop();
    m_historyStale = false;
    if (!m_historyRead)
        m_historyRead = std::make_unique<BackgroundRead>(this);
    // An older search still under way would answer after this read.
    m_historyRead->cancel();
    const QString search = m_hSearch->text();
    if (search.trimmed().isEmpty()) {
        // The newest page walks the date index and stops after it.
        showHistory(Expiry::listExchanges(search, QString(), QString(), m_pageSize, m_page * m_pageSize, &m_total));
        return;
    }
    struct Answer
    {
        QList<QVariantMap> rows;
        int total = 0;
    };
    const auto answer = std::make_shared<Answer>();
    const Expiry::ReportScope scope = Expiry::reportScope();
    const int limit = m_pageSize;
    const int offset = m_page * m_pageSize;
    m_historyRead->run(
        [answer, scope, search, limit, offset](const QSqlDatabase& db) {
            answer->rows = Expiry::listExchanges(db, scope, search, QString(), QString(), limit, offset, &answer->total);
            return QVariant(true);
        },
        [this, answer](const QVariant&) {
            m_total = answer->total;
            showHistory(answer->rows);
        });
}

void ExpiryExchangeWidget::showHistory(const QList<QVariantMap>& rows)
{
    // The rows on show are matched to the page read by their exchange: a row as it was is
    // kept with its widgets, a changed one is made again, a new one put in its place and
    // one no longer on the page taken out. A new exchange on top of the first page so costs
    // one row's widgets, not the page's.
    QSet<QString> wanted;
    for (const QVariantMap& x : rows)
        wanted.insert(x.value(QStringLiteral("exchange_no")).toString());
    const auto shownNo = [this](int r) {
        const QTableWidgetItem* first = m_hTable->item(r, 0);
        return first ? first->text() : QString();
    };
    QSet<QString> placed;
    int r = 0;
    for (const QVariantMap& x : rows) {
        const QString no = x.value(QStringLiteral("exchange_no")).toString();
        while (r < m_hTable->rowCount()) {
            const QString there = shownNo(r);
            if (there == no || (wanted.contains(there) && !placed.contains(there)))
                break;
            m_hTable->removeRow(r);
        }
        const QString key = historyRowKey(x);
        if (r < m_hTable->rowCount() && shownNo(r) == no) {
            if (m_hTable->item(r, 0)->data(kRowKeyRole).toString() != key)
                fillHistoryRow(r, x);
        } else {
            m_hTable->insertRow(r);
            fillHistoryRow(r, x);
        }
        m_hTable->item(r, 0)->setData(kRowKeyRole, key);
        placed.insert(no);
        ++r;
    }
    m_hTable->setRowCount(r);
    fitColumnToWidgets(m_hTable, 6);
    fitColumnToWidgets(m_hTable, 7);

    const int pages = std::max(1, (m_total + m_pageSize - 1) / m_pageSize);
    m_hCount->setText(said("%1 exchange(s)").arg(m_total));
    m_pgInfo->setText(said("Page %1 / %2").arg(m_page + 1).arg(pages));
    m_pgPrev->setEnabled(m_page > 0);
    m_pgNext->setEnabled(m_page + 1 < pages);
}

void ExpiryExchangeWidget::fillHistoryRow(int r, const QVariantMap& x)
{
    const QString no = x.value(QStringLiteral("exchange_no")).toString();
    const QString status = x.value(QStringLiteral("status")).toString();
    const bool done = status == Expiry::kStatusCompleted;
    m_hTable->setItem(r, 0, textCell(no, false));
    m_hTable->setItem(r, 1, textCell(x.value(QStringLiteral("exchange_date")).toString(), false));
    QTableWidgetItem* customer = textCell(x.value(QStringLiteral("customer_name")).toString(), false);
    // A narrow window shortens the name; the whole of it stays a hover away.
    customer->setToolTip(customer->text());
    m_hTable->setItem(r, 2, customer);
    m_hTable->setItem(r, 3, textCell(qtyText(x.value(QStringLiteral("total_qty")).toDouble()), true));
    m_hTable->setItem(r, 4, textCell(qtyText(x.value(QStringLiteral("total_new_qty")).toDouble()), true));
    QTableWidgetItem* cost = textCell(moneyText(x.value(QStringLiteral("total_cost")).toDouble()), true);
    cost->setForeground(QColor(QStringLiteral("#dc2626")));
    m_hTable->setItem(r, 5, cost);
    // The status shows as a pill; the cell keeps the word (sorting, reading it back)
    // without drawing it twice.
    QTableWidgetItem* state = textCell(status, false);
    state->setForeground(QColor(Qt::transparent));
    m_hTable->setItem(r, 6, state);
    m_hTable->setCellWidget(r, 6,
                            ListPageKit::pill(status, done ? QStringLiteral("#dcfce7") : QStringLiteral("#fee2e2"),
                                              done ? QStringLiteral("#166534") : QStringLiteral("#991b1b"), true));

    auto* actions = new QWidget(m_hTable);
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(2, 3, 2, 3);
    row->setSpacing(4);
    QPushButton* view = rowButton(tr("View"));
    QPushButton* print = rowButton(tr("Print"));
    QPushButton* cancel = rowButton(tr("Cancel"));
    for (QPushButton* b : {view, print, cancel})
        row->addWidget(b);
    cancel->setObjectName(QStringLiteral("expiryRowCancel"));
    // A row that is no longer completed keeps its Cancel switched off whatever the
    // user's rights, also when they are applied again later.
    if (done)
        gateWidget(cancel, QStringLiteral("sales"), QStringLiteral("delete"));
    else
        cancel->setEnabled(false);
    connect(view, &QPushButton::clicked, this, [this, no] { viewExchange(no); });
    connect(print, &QPushButton::clicked, this, [this, no] { printExchange(no); });
    connect(cancel, &QPushButton::clicked, this, [this, no] { cancelExchange(no); });
    m_hTable->setCellWidget(r, 7, actions);
}

void ExpiryExchangeWidget::viewExchange(const QString& no)
{
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("expiryChallanView"));
    dialog.setWindowTitle(tr("Expiry Exchange %1").arg(no));
    dialog.resize(760, 560);
    auto* layout = new QVBoxLayout(&dialog);
    auto* view = new QTextBrowser(&dialog);
    view->setOpenLinks(false);
    view->setHtml(Expiry::challanHtml(no));
    layout->addWidget(view, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    QPushButton* print = pageButton(tr("Print"), true);
    QPushButton* close = pageButton(tr("Close"), false);
    buttons->addWidget(print);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(print, &QPushButton::clicked, &dialog, [this, no] { printExchange(no); });
    connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    Dialogs::exec(&dialog);
}

void ExpiryExchangeWidget::printExchange(const QString& no)
{
    const QString html = Expiry::challanHtml(no);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A5));
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(tr("Expiry Exchange %1").arg(no));
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [html](QPrinter* target) { printChallanOn(*target, html); });
    fitPreviewToWidth(preview);
    Dialogs::exec(&preview);
}

void ExpiryExchangeWidget::cancelExchange(const QString& no)
{
    if (!requireModuleAction(this, QStringLiteral("sales"), QStringLiteral("delete")))
        return;
    if (Dialogs::question(this, tr("Cancel exchange"),
                          tr("Cancel %1?\n\nMain stock will be restored, the expired qty will be removed from Expired "
                             "Stock and the replacement expense will be reversed.")
                              .arg(no),
                          QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    QString err;
    if (!Expiry::cancelExchange(no, &err)) {
        Dialogs::warning(this, tr("Cancel exchange"), err);
        return;
    }
    refreshData();
}
