#include "app/mainwindow.h"
#include "app/refusednotice.h"

#include "app/windowlanguage.h"
#include "ui/languagemanager.h"

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/writehold.h"
#include "pages/accounts/accountwidget.h"
#include "pages/accounts/loanwidget.h"
#include "pages/backup/backupwidget.h"
#include "pages/branches/branchselector.h"
#include "pages/dashboard/dashboardwidget.h"
#include "pages/expenses/expensewidget.h"
#include "pages/expenses/fixedassetwidget.h"
#include "pages/expiry/expiryexchangewidget.h"
#include "pages/hr/hrwidget.h"
#include "pages/installment/installmentreminders.h"
#include "pages/installment/installmentwidget.h"
#include "pages/inventory/branchtransferwidget.h"
#include "pages/inventory/itemwidget.h"
#include "pages/inventory/stockadjustmentwidget.h"
#include "pages/inventory/warehousewidget.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "pages/parties/customerledgerwidget.h"
#include "pages/parties/customerwidget.h"
#include "pages/parties/supplierledgerwidget.h"
#include "pages/parties/supplierwidget.h"
#include "pages/pharmacy/pharmacyalertspage.h"
#include "pages/pharmacy/pharmacybackgroundread.h"
#include "pages/pharmacy/pharmacybatchexpirypage.h"
#include "pages/pharmacy/pharmacywidget.h"
#include "pages/pos/poswidget.h"
#include "pages/printing/labelprintwidget.h"
#include "pages/printing/printcenterwidget.h"
#include "pages/purchases/purchaseorderwidget.h"
#include "pages/purchases/purchasereturnwidget.h"
#include "pages/purchases/purchasewidget.h"
#include "pages/reports/reportswidget.h"
#include "pages/repairs/devicewidget.h"
#include "pages/repairs/jobsheetwidget.h"
#include "pages/repairs/rmawidget.h"
#include "pages/repairs/technicianwidget.h"
#include "pages/repairs/warrantywidget.h"
#include "pages/restaurant/restaurantwidget.h"
#include "pages/sales/salereturnwidget.h"
#include "pages/sales/salesdocumentwidget.h"
#include "pages/sales/saleswidget.h"
#include "sync/refusedrecords.h"
#include "sync/syncmanager.h"
#include "ui/dialogs.h"
#include "ui/onboardingguide.h"
#include "ui/uistyle.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTimer>

namespace {

const char* const kWindowTitle = "ORVANE | One Platform Every Business v1.1.3";

bool signedIn()
{
    return AuthManager::instance().isLoggedIn();
}

void loadEmployee()
{
    if (signedIn())
        RoleManager::instance().loadCurrentEmployee(!AuthManager::instance().isOfflineMode());
}

// Runs `body` with the object's signals blocked, putting the earlier state back.
template <typename Body>
void withSignalsBlocked(QObject* object, Body body)
{
    const bool previous = object->blockSignals(true);
    body();
    object->blockSignals(previous);
}

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    bengaliMode = startsInBengali();
    if (DatabaseManager::instance().isOpen())
        RefusedRecords::dropRefusedSettingsNobodySends(DatabaseManager::instance().database());
    // Set before the first language pass, which gives the Bengali title.
    setWindowTitle(QString::fromUtf8(kWindowTitle));

    // The role needs the branch list (a role is bound to a branch where there are several)
    // and the branch selection needs the role: the list is read once, then the employee,
    // then the branch this machine had selected is given back if the role allows it. Start-up
    // and the sign-in form leave all three to the window.
    BranchContext& branches = BranchContext::instance();
    const int savedBranch = DatabaseManager::instance().currentBranchId();
    branches.refreshBranches();
    loadEmployee();
    if (savedBranch > 0 && branches.branchId() != savedBranch && !branches.isAllBranches()
        && branches.canAccessBranch(savedBranch))
        branches.setCurrentBranch(savedBranch);
    setupUI();
    // The status bar shows only while it has something to say: left standing after its
    // first message, its empty strip took the point of sale's bottom rows at 1280 x 720.
    QStatusBar* bar = statusBar();
    bar->hide();
    connect(bar, &QStatusBar::messageChanged, bar,
            [bar](const QString& message) { bar->setVisible(!message.isEmpty()); });

    if (branchSelector)
        withSignalsBlocked(branchSelector, [this] { branchSelector->reload(); });

    refreshRoleAccess();
    // The page on screen at start is built now, as it was when every page was; the others
    // wait for their first show.
    if (currentPageIndex >= 0 && canViewPage(currentPageIndex)) {
        ensurePage(currentPageIndex);
        contentStack->setCurrentIndex(currentPageIndex);
    }
    if (signedIn()) {
        QTimer::singleShot(800, this, &MainWindow::startPharmacyAlertCount);
        startPharmacyStockCheck();
    }
    // Due reminders of installments go out from here, on their own timer, not when the
    // installment page is shown.
    if (signedIn())
        (new InstallmentReminderRun(this))->start();
    // A business set up a moment ago gets its quick-start guide once the window is on screen.
    if (signedIn() && OnboardingGuideDialog::isPending())
        QTimer::singleShot(1200, this, &MainWindow::showOnboardingGuide);
    connect(&RoleManager::instance(), &RoleManager::accessChanged, this, &MainWindow::refreshRoleAccess,
            Qt::QueuedConnection);

    applyStyles();
    applyLanguage();
    // A dialog is a window of its own, outside the pages' passes: each is put into the
    // window's language as it is run, so a form never opens in English over a Bangla page.
    Dialogs::setPresenter([window = QPointer<MainWindow>(this)](QDialog* dialog) {
        if (window && window->bengaliMode)
            window->language().tree(dialog);
    });
    // A pop-up's words are only shown, never stored or compared, so the words drop-downs
    // keep in English ("Select") are put into Bengali there as on a button.
    Dialogs::setTranslator([window = QPointer<MainWindow>(this)](const QString& text) {
        return window && window->bengaliMode ? window->language().translateButton(text) : text;
    });

    accessTimer = new QTimer(this);
    accessTimer->setInterval(60000);
    connect(accessTimer, &QTimer::timeout, this, [this] {
        // While a backup is restored nothing is written; the next minute looks again.
        if (AuthManager::instance().isOfflineMode() || !signedIn() || WriteHold::isOn())
            return;
        // A load that changed or confirmed the access says so (accessChanged), and the window
        // follows it from there: once a minute, not twice.
        RoleManager::instance().loadCurrentEmployee(true);
    });
    accessTimer->start();

    connect(&AuthManager::instance(), &AuthManager::sessionChanged, this, [this] {
        loadEmployee();
        refreshRoleAccess();
    });

    setMinimumSize(900, 600);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const int width = qMin(1280, area.width() - 40);
        const int height = qMin(800, area.height() - 80);
        resize(width, height);
        move(area.x() + (area.width() - width) / 2, qMax(area.y() + 30, area.y() + (area.height() - height) / 2));
    } else {
        resize(1100, 680);
    }
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_DeleteOnClose, false);
}

MainWindow::~MainWindow()
{
    Dialogs::setPresenter(nullptr);
    Dialogs::setTranslator(nullptr);
}

QWidget* MainWindow::page(int index)
{
    return ensurePage(index);
}

void MainWindow::showPage(int index)
{
    // The check comes first: a page the user may not open is never built.
    if (!contentStack || index < 0 || index >= kPageCount || index >= contentStack->count() || !canViewPage(index))
        return;
    const bool justBuilt =
        (!isPageBuilt(index) || index == m_builtForShow) && m_pageEntries.at(index).readsWhenBuilt;
    m_builtForShow = -1;
    ++m_pageChanges;
    QWidget* shown = ensurePage(index);
    currentPageIndex = index;
    contentStack->setCurrentIndex(index);

    // The restaurant's order screen takes the whole screen; the kitchen display does not.
    const bool full = shown && shown == restaurantPage;
    if (full != m_restaurantFull) {
        m_restaurantFull = full;
        sidebarFrame->setVisible(!full);
        headerFrame->setVisible(!full);
        if (full) {
            m_rstWasFullScreen = isFullScreen();
            if (!m_rstWasFullScreen)
                showFullScreen();
        } else if (!m_rstWasFullScreen && isFullScreen()) {
            showMaximized();
        }
    }

    QListWidgetItem* target = nullptr;
    for (int row = 0; row < sidebarList->count(); ++row) {
        QListWidgetItem* item = sidebarList->item(row);
        if (item->data(kKindRole).toInt() != 1 && item->data(kPageIndexRole).toInt() == index) {
            target = item;
            break;
        }
    }
    if (target) {
        const bool isChild = target->data(kKindRole).toInt() == 2;
        const QString group = target->data(kGroupRole).toString();
        for (int row = 0; row < sidebarList->count(); ++row) {
            QListWidgetItem* item = sidebarList->item(row);
            if (item->data(kKindRole).toInt() == 1)
                item->setData(kExpandedRole, isChild && item->data(kGroupRole).toString() == group);
        }
        sidebarList->setCurrentItem(target);
        updateSidebarVisibility();
        sidebarList->scrollToItem(target);

        const QString title = target->data(kTitleRole).toString().trimmed();
        const QString crumb = isChild ? QStringLiteral("Home  ›  %1").arg(group)
                                      : QStringLiteral("Home  ›  Overview").replace(QStringLiteral("Overview"), title);
        if (auto* titleLabel = headerFrame->findChild<QLabel*>(QStringLiteral("pageTitle")))
            titleLabel->setProperty("pageHeadingText", title);
        if (auto* crumbLabel = headerFrame->findChild<QLabel*>(QStringLiteral("pageCrumb")))
            crumbLabel->setProperty("pageHeadingText", crumb);
    }
    const bool formOpen = (shown == salesPage && salesPage && salesPage->isFormVisible())
                          || (shown == quotationPage && quotationPage && quotationPage->isFormVisible())
                          || (shown == saleOrderPage && saleOrderPage && saleOrderPage->isFormVisible());
    showFormHeading(formOpen);

    if (!justBuilt)
        refreshPage(index);
    schedulePageLanguagePass();
}

void MainWindow::showFormHeading(bool formOpen)
{
    auto* titleLabel = headerFrame->findChild<QLabel*>(QStringLiteral("pageTitle"));
    auto* crumbLabel = headerFrame->findChild<QLabel*>(QStringLiteral("pageCrumb"));
    if (!titleLabel || !crumbLabel)
        return;
    const auto source = [](QLabel* label) {
        const QString kept = label->property("pageHeadingText").toString();
        if (!kept.isEmpty())
            return kept;
        const QString original = label->property("i18nOriginalText").toString();
        return original.isEmpty() ? label->text() : original;
    };
    QString title = source(titleLabel);
    QString crumb = source(crumbLabel);
    QWidget* current = contentStack ? contentStack->currentWidget() : nullptr;
    if (formOpen && current) {
        // The form's own title ("New Sale / Invoice", "Edit Sale — …"), in its English
        // source when the language pass has translated it.
        if (const auto* form = current->findChild<QLabel*>(QStringLiteral("formTitle"))) {
            // The English source the pass kept holds only while the label still shows what
            // the pass wrote: a title the form set since (a new sale after a conversion) is
            // its own source, until the next pass.
            const QString original = form->property("i18nOriginalText").toString();
            const QString written = form->property("i18nWrittenText").toString();
            const QString shown = form->text();
            const bool kept = !original.isEmpty() && (shown == written || shown == original);
            const QString formTitle = (kept ? original : shown).trimmed();
            if (!formTitle.isEmpty()) {
                crumb = QStringLiteral("Home  ›  %1").arg(title);
                title = formTitle;
            }
        }
    }
    for (const auto& [label, text] : {std::pair{titleLabel, title}, std::pair{crumbLabel, crumb}}) {
        label->setText(text);
        label->setProperty("i18nOriginalText", text);
        if (bengaliMode)
            language().widget(label);
    }
    // A longer title may need the header's room again.
    QMetaObject::invokeMethod(this, &MainWindow::updateHeaderResponsive, Qt::QueuedConnection);
}

void MainWindow::refreshPage(int index)
{
    if (isPageBuilt(index) && m_pageEntries.at(index).refresh)
        m_pageEntries.at(index).refresh();
}

void MainWindow::navigateTo(QWidget* target)
{
    if (!target || !contentStack)
        return;
    showPage(contentStack->indexOf(target));
}

void MainWindow::onSidebarItemClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    // The item clicked stays under the mouse: one group is open at a time, and a group
    // closing above the item would pull it (and the entry the mouse then points at) up.
    const int topBefore = sidebarList->visualItemRect(item).top();
    const QSet<QString> drawnBefore = sidebarDrawnGroups();
    if (item->data(kKindRole).toInt() == 1) {
        const bool open = !item->data(kExpandedRole).toBool();
        for (int row = 0; row < sidebarList->count(); ++row) {
            QListWidgetItem* other = sidebarList->item(row);
            if (other != item && other->data(kKindRole).toInt() == 1)
                other->setData(kExpandedRole, false);
        }
        item->setData(kExpandedRole, open);
        updateSidebarVisibility();
        keepSidebarItemInPlace(item, topBefore, drawnBefore);
        return;
    }
    // The groups as the page's show leaves them (its own group open, the others closed),
    // set now, so the entry is kept where it was clicked before the page is shown.
    const bool inGroup = item->data(kKindRole).toInt() == 2;
    const QString clickedGroup = item->data(kGroupRole).toString();
    for (int row = 0; row < sidebarList->count(); ++row) {
        QListWidgetItem* header = sidebarList->item(row);
        if (header->data(kKindRole).toInt() == 1)
            header->setData(kExpandedRole, inGroup && header->data(kGroupRole).toString() == clickedGroup);
    }
    updateSidebarVisibility();
    keepSidebarItemInPlace(item, topBefore, drawnBefore);
    const int index = item->data(kPageIndexRole).toInt();
    // The pages are told the entry's own label: the shown text may be a translation.
    QString text = item->data(kOriginalTextRole).toString().trimmed();
    if (text.isEmpty())
        text = item->text().trimmed();
    const bool hrEntry = item->data(kGroupRole).toString() == QLatin1String("HR");
    const auto open = [this, index, text, hrEntry] {
        if (index == 31 && canViewPage(31))
            pageAs<ManufacturingWidget>(31)->setSection(text);
        // The page's refresh reads the section the entry opens, not the one it replaces.
        if (hrEntry && hrPage)
            hrPage->prepareTab(text);
        showPage(index);
        if (hrEntry && hrPage)
            hrPage->showTab(text);
    };
    // A page's first visit builds the page in this turn and shows it in the next: the
    // window answers in between, and the building and the first show are two short waits
    // instead of one long one. A page shown meanwhile (another click) wins.
    if (contentStack && index >= 0 && index < kPageCount && index < contentStack->count() && !isPageBuilt(index)
        && canViewPage(index)) {
        ensurePage(index);
        m_builtForShow = index;
        const int changes = ++m_pageChanges;
        // A timer, not a queued call: the window's own events (its paint, its timers) run
        // first, which a call queued behind the click would not let in.
        QTimer::singleShot(1, Qt::PreciseTimer, this, [this, changes, open] {
            if (changes == m_pageChanges)
                open();
        });
        return;
    }
    open();
}

void MainWindow::onRefreshClicked()
{
    if (!btnRefresh)
        return;
    btnRefresh->setEnabled(false);
    btnRefresh->setText(QStringLiteral("Syncing..."));
    QCoreApplication::processEvents();
    SyncManager& sync = SyncManager::instance();
    const bool ok = sync.syncNow();
    const QString error = sync.lastSyncError();
    btnRefresh->setEnabled(true);
    btnRefresh->setText(QStringLiteral("Refresh"));

    withSignalsBlocked(&BranchContext::instance(), [] { BranchContext::instance().refreshBranches(); });
    if (branchSelector)
        withSignalsBlocked(branchSelector, [this] { branchSelector->reload(); });
    showPage(currentPageIndex);

    if (refusedNotice)
        refusedNotice->refresh();
    refreshHeaderSyncState();
    if (ok)
        statusBar()->showMessage(LanguageManager::currentText(QStringLiteral("Data refreshed and sync completed.")), 5000);
    else
        statusBar()->showMessage(error.isEmpty() ? LanguageManager::currentText(QStringLiteral("Local data refreshed. Cloud sync did not complete."))
                                                 : LanguageManager::currentText(error),
                                 8000);
}

void MainWindow::onBranchChanged()
{
    if (branchSelector)
        withSignalsBlocked(branchSelector, [this] { branchSelector->reload(); });
    QMetaObject::invokeMethod(this, &MainWindow::updateHeaderResponsive, Qt::QueuedConnection);
    showPage(currentPageIndex);
    statusBar()->showMessage(LanguageManager::currentText(QStringLiteral("Branch switched.")), 2000);
}

QSet<QString> MainWindow::sidebarDrawnGroups() const
{
    QSet<QString> drawn = m_sidebarHeldGroups;
    for (int row = 0; row < sidebarList->count(); ++row) {
        const QListWidgetItem* header = sidebarList->item(row);
        if (header->data(kKindRole).toInt() == 1 && header->data(kExpandedRole).toBool())
            drawn.insert(header->data(kGroupRole).toString());
    }
    return drawn;
}

void MainWindow::keepSidebarItemInPlace(QListWidgetItem* item, int topBefore, const QSet<QString>& drawnBefore)
{
    QScrollBar* scroll = sidebarList->verticalScrollBar();
    sidebarList->doItemsLayout();
    int drift = sidebarList->visualItemRect(item).top() - topBefore;
    if (drift < 0 && scroll->value() < -drift) {
        // The list cannot scroll back by what the groups above gave up: their entries stay
        // drawn (the groups are closed) until the mouse leaves the list.
        const int clickedRow = sidebarList->row(item);
        for (int row = 0; row < clickedRow; ++row) {
            const QListWidgetItem* header = sidebarList->item(row);
            const QString group = header->data(kGroupRole).toString();
            if (header->data(kKindRole).toInt() == 1 && !header->data(kExpandedRole).toBool() && drawnBefore.contains(group))
                m_sidebarHeldGroups.insert(group);
        }
        updateSidebarVisibility();
        sidebarList->doItemsLayout();
        drift = sidebarList->visualItemRect(item).top() - topBefore;
    }
    if (drift != 0)
        scroll->setValue(scroll->value() + drift);
}

void MainWindow::releaseSidebarHeldGroups()
{
    if (m_sidebarHeldGroups.isEmpty())
        return;
    m_sidebarHeldGroups.clear();
    updateSidebarVisibility();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == sidebarList && event->type() == QEvent::Leave)
        releaseSidebarHeldGroups();
    const bool headerResized = watched == headerFrame && (event->type() == QEvent::Resize || event->type() == QEvent::Show);
    const bool pickerToggled = watched == branchSelector && branchSelector
                               && (event->type() == QEvent::Show || event->type() == QEvent::Hide);
    // A child that changes its size without the header changing its own (the branch picker
    // growing to a longer name after a reload) only shows up as a layout request.
    const bool headerOverflows = watched == headerFrame && event->type() == QEvent::LayoutRequest && !m_headerAdjusting
                                 && headerFrame->layout()
                                 && headerFrame->layout()->minimumSize().width() != m_headerFittedMinimum
                                 && headerFrame->layout()->minimumSize().width() > headerFrame->width();
    if (headerResized || pickerToggled || headerOverflows)
        QMetaObject::invokeMethod(this, &MainWindow::updateHeaderResponsive, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void MainWindow::applyStyles()
{
    setStyleSheet(UiStyle::mainWindowStyle() + UiStyle::all());
}
