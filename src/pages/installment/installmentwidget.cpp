// The installment page's shell: the header and tab bars over a stack of six pages, page
// switching, what is refreshed when, and the warning badge.

#include "pages/installment/installmentwidget.h"

#include "data/databasemanager.h"
#include "pages/installment/installmentui.h"
#include "pages/installment/installmentwidget_p.h"
#include "ui/languagemanager.h"
#include "ui/lazyhost.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Text of the tab from when it is built until the first updateWarningBadge, which replaces it with
// the translated label and the count.
const QString kInstWarningTabLabel = QStringLiteral("⚠  Installment Warning");

} // namespace

InstallmentWidget::InstallmentWidget(QWidget* parent)
    : QWidget(parent)
{
    setupUI();
}

InstallmentWidget::~InstallmentWidget() = default;

// setupChrome runs before the bars are laid out because it creates both of them, and also fills
// tabButtons, which the last lines here read.
void InstallmentWidget::setupUI()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    setupChrome();
    root->addWidget(topBar);
    root->addWidget(tabBarFrame);
    stack = new QStackedWidget(this);
    root->addWidget(stack, 1);

    setupDashboardPage();
    stack->addWidget(dashPage);
    // Most visits look at the dashboard alone: the other tabs and the contract form are made
    // when first opened (builtPage), and until then a show neither builds, styles nor reads them.
    struct Part
    {
        // Pointers to members, so one loop serves five pages. The page member is read after its
        // setup has run, as it is null until then.
        void (InstallmentWidget::*setup)();
        QWidget* InstallmentWidget::*page;
    };
    // The order of the rows fixes each page's index in the stack: the dashboard went in first at
    // 0, so the list gets 1, the warnings 2, the collection 3, the history 4 and the form 5. It
    // has to agree with the InstPage constants and with the order of the tab labels.
    const Part parts[] = {{&InstallmentWidget::setupListPage, &InstallmentWidget::listPage},
                          {&InstallmentWidget::setupWarningPage, &InstallmentWidget::warnPage},
                          {&InstallmentWidget::setupCollectionPage, &InstallmentWidget::collectPage},
                          {&InstallmentWidget::setupHistoryPage, &InstallmentWidget::histPage},
                          {&InstallmentWidget::setupFormPage, &InstallmentWidget::formPage}};
    // The null entry holds the dashboard's place, so a position in this list equals the index in
    // the stack.
    m_pageHosts = {nullptr};
    for (const Part& part : parts) {
        // `part` is captured by copy: the array is local to this function, while the lambda runs
        // when the page is first opened.
        auto* host = new LazyHost([this, part](QWidget*) {
            (this->*part.setup)();
            return this->*part.page;
        });
        stack->addWidget(host);
        m_pageHosts.append(host);
    }

    // The dashboard shows first. It is not read here: the main window refreshes the page as
    // it shows it, and that is the one read a show costs.
    stack->setCurrentIndex(InstPage::kDashboardPage);
    // Checking a button in code emits no idClicked, so this marks the tab without running setPage
    // and its refresh.
    tabButtons.value(InstPage::kDashboardPage)->setChecked(true);
    showFormMode(false);
}

void InstallmentWidget::setupChrome()
{
    topBar = new QFrame(this);
    topBar->setObjectName(QStringLiteral("instTopBar"));
    // The rule names the object because QLabel is itself a QFrame: a bare QFrame selector would
    // draw the bottom border under the icon and titles too.
    topBar->setStyleSheet(QStringLiteral("QFrame#instTopBar { background:#FFFFFF; border-bottom:1px solid #E2E8F0; }"));
    auto* top = new QHBoxLayout(topBar);
    top->setContentsMargins(20, 12, 20, 12);
    top->setSpacing(12);
    auto* icon = new QLabel(QStringLiteral("💳"), topBar);
    icon->setFixedSize(42, 42);
    icon->setAlignment(Qt::AlignCenter);
    icon->setStyleSheet(
        QStringLiteral("QLabel { background:#DBEAFE; color:#2563EB; border-radius:11px; font-size:21px; }"));
    top->addWidget(icon);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto* title = new QLabel(QStringLiteral("Installment / EMI"), topBar);
    title->setStyleSheet(QStringLiteral(
        "QLabel { color:#173B78; font-size:18px; font-weight:800; background:transparent; }"));
    auto* subtitle = new QLabel(QStringLiteral("Installment sales, collection, warnings and receipts"), topBar);
    subtitle->setStyleSheet(QStringLiteral("QLabel { color:#64748B; font-size:12px; background:transparent; }"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    top->addLayout(titles, 1);
    btnNewSale = InstUi::primaryButton(QStringLiteral("+  New Installment Sale"), 190);
    btnNewSale->setObjectName(QStringLiteral("instNewSale"));
    top->addWidget(btnNewSale);
    connect(btnNewSale, &QPushButton::clicked, this, &InstallmentWidget::onNewContract);

    tabBarFrame = new QFrame(this);
    tabBarFrame->setObjectName(QStringLiteral("instTabBar"));
    tabBarFrame->setStyleSheet(
        QStringLiteral("QFrame#instTabBar { background:#FFFFFF; border-bottom:1px solid #E2E8F0; }"));
    auto* tabs = new QHBoxLayout(tabBarFrame);
    tabs->setContentsMargins(14, 0, 14, 0);
    tabs->setSpacing(2);
    tabGroup = new QButtonGroup(this);
    tabGroup->setExclusive(true);
    // The alert rules match a dynamic property that updateWarningBadge sets. The last rule keeps
    // an alerting tab red while it is selected, where the plain checked rule would turn it blue.
    const QString tabStyle = QStringLiteral(
        "QPushButton { background:transparent; color:#64748B; border:none; border-bottom:3px solid transparent; "
        "padding:0 16px; font-size:13px; font-weight:700; }QPushButton:hover { color:#1D4ED8; }"
        "QPushButton:checked { color:#1D4ED8; border-bottom:3px solid #2563EB; }"
        "QPushButton[alert=\"true\"] { color:#DC2626; }"
        "QPushButton[alert=\"true\"]:checked { color:#DC2626; border-bottom:3px solid #DC2626; }");
    // A label's position becomes its button id and the page index given to setPage: "Collection"
    // is at 3, so a click on it opens page 3. Moving a label means moving its page as well.
    const QStringList labels = {QStringLiteral("📊  Dashboard"), QStringLiteral("📋  Installment List"),
                                kInstWarningTabLabel, QStringLiteral("💰  Collection"),
                                QStringLiteral("🧾  Collection History")};
    for (int id = 0; id < labels.size(); ++id) {
        auto* tab = new QPushButton(labels.at(id), tabBarFrame);
        tab->setObjectName(QStringLiteral("instTab%1").arg(id));
        tab->setCheckable(true);
        tab->setCursor(Qt::PointingHandCursor);
        tab->setFixedHeight(44);
        tab->setStyleSheet(tabStyle);
        tabGroup->addButton(tab, id);
        tabButtons.append(tab);
        tabs->addWidget(tab);
    }
    tabs->addStretch(1);
    btnTabWarning = tabButtons.at(InstPage::kWarningPage);
    // idClicked reports clicks alone, so the setChecked inside setPage does not call back into it.
    // A click on the tab already showing does arrive, and reloads that page.
    connect(tabGroup, &QButtonGroup::idClicked, this, &InstallmentWidget::setPage);
}

// QList::value gives null for the dashboard and for an index outside the list; both fall through
// to the stack, which returns the dashboard or nullptr.
QWidget* InstallmentWidget::builtPage(int index)
{
    if (LazyHost* host = m_pageHosts.value(index))
        return host->content();
    return stack ? stack->widget(index) : nullptr;
}

// No host counts as built. That is right for the dashboard, but an index outside the stack, such
// as 9, also answers true.
bool InstallmentWidget::isPageBuilt(int index) const
{
    const LazyHost* host = m_pageHosts.value(index);
    return !host || host->isBuilt();
}

void InstallmentWidget::setPage(int index)
{
    if (!stack || index < 0 || index >= stack->count())
        return;
    // Built before it is shown and refreshed, so that the refresh below finds the page's widgets.
    builtPage(index);
    stack->setCurrentIndex(index);
    showFormMode(index == InstPage::kFormPage);
    // There are five tabs for six pages: index 5, the form, stops here, so the last tab stays
    // checked and nothing is reloaded.
    if (index < tabButtons.size()) {
        tabButtons.at(index)->setChecked(true);
        refreshCurrentTab();
    }
}

void InstallmentWidget::showFormMode(bool on)
{
    if (topBar)
        topBar->setVisible(!on);
    if (tabBarFrame)
        tabBarFrame->setVisible(!on);
}

void InstallmentWidget::refreshCurrentTab()
{
    switch (stack ? stack->currentIndex() : -1) {
    case InstPage::kDashboardPage:
        refreshDashboardCards();
        break;
    case InstPage::kListPage:
        refreshList();
        break;
    case InstPage::kWarningPage:
        refreshWarnings();
        break;
    case InstPage::kCollectionPage:
        // Passing the current id keeps the same contract chosen across a refresh.
        reloadCollectContracts(collectContractId);
        break;
    case InstPage::kHistoryPage:
        refreshHistory();
        break;
    default:
        break;
    }
    // Runs for the form page too, where the switch reads nothing.
    updateWarningBadge();
}

void InstallmentWidget::refreshData()
{
    DatabaseManager& dm = DatabaseManager::instance();
    const std::pair<QPushButton*, const char*> methods[] = {
        {btnPayCash, "Cash"}, {btnPayCard, "Card"}, {btnPayBkash, "bKash"}, {btnPayNagad, "Nagad"}};
    for (const auto& [button, method] : methods) {
        // These pointers stay null until the buttons are made, and the form may not have been
        // opened yet.
        if (button)
            button->setVisible(dm.isPaymentMethodEnabled(QLatin1String(method)));
    }
    reloadAccounts();
    refreshCurrentTab();
}

void InstallmentWidget::updateWarningBadge()
{
    if (!btnTabWarning)
        return;
    const QVariantMap counts = DatabaseManager::instance().countInstallmentWarnings(QString(), InstPage::kWarningWindowDays);
    warningCount = counts.value(QStringLiteral("All")).toInt();
    // Set again after the window's language pass: in the window's language here.
    const QString label = QStringLiteral("⚠  ") + LanguageManager::currentText(QStringLiteral("Installment Warning"));
    // With 3 contracts the tab reads "⚠  Installment Warning  (3)"; with 0, or no "All" entry in
    // the counts, it shows the label alone.
    btnTabWarning->setText(warningCount > 0 ? label + QStringLiteral("  (%1)").arg(warningCount) : label);
    btnTabWarning->setProperty("alert", warningCount > 0);
    // A style sheet does not re-evaluate property selectors when a property changes; unpolishing
    // and polishing again applies the new alert colour.
    btnTabWarning->style()->unpolish(btnTabWarning);
    btnTabWarning->style()->polish(btnTabWarning);
}

// Only the showing tab is read again; the others reload when setPage opens them.
void InstallmentWidget::afterContractChanged()
{
    refreshCurrentTab();
}

void InstallmentWidget::showEvent(QShowEvent* event)
{
    // Nothing is read here: the main window refreshes the page when it navigates to it,
    // and the automatic due reminders run on a timer of their own (InstallmentReminderRun),
    // so showing the page neither reads it twice nor waits on the SMS service.
    QWidget::showEvent(event);
}

bool InstallmentWidget::eventFilter(QObject* watched, QEvent* event)
{
    // Keeps the visible product results placed against the card as it resizes. The event is not
    // consumed, so the card still handles its own resize.
    if (watched == prodCard && event->type() == QEvent::Resize && productResultsTable
        && productResultsTable->isVisible())
        positionProductResults();
    return QWidget::eventFilter(watched, event);
}

void InstallmentWidget::showDashboard()
{
    setPage(InstPage::kDashboardPage);
}

void InstallmentWidget::showContracts()
{
    setPage(InstPage::kListPage);
}

void InstallmentWidget::showWarnings()
{
    setPage(InstPage::kWarningPage);
}

void InstallmentWidget::openCollection(const QString& contractId)
{
    // Made before the contract is named: making the page empties its picker's choice.
    builtPage(InstPage::kCollectionPage);
    // Another contract is another collection: a retry key of the last one is not carried over.
    if (contractId != collectContractId)
        collectPaymentRequestKey.clear();
    // Set before setPage, whose refresh hands this id to reloadCollectContracts; set afterwards,
    // the previous contract would be loaded.
    collectContractId = contractId;
    setPage(InstPage::kCollectionPage);
}

void InstallmentWidget::showSubPage(int index)
{
    // The form is opened through startNewInstallmentSale, since setPage alone would show it with
    // whatever it last held.
    if (index == InstPage::kFormPage)
        startNewInstallmentSale();
    else
        setPage(index);
}
