// The pharmacy workspace's shell: the nine tabs in their fixed order, the refresh of the
// tab in view, tab selection by key, and the one warning box of every tab.

#include "pages/pharmacy/pharmacywidget.h"

#include "data/databasemanager.h"
#include "ui/dialogs.h"
#include "ui/lazyhost.h"

#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

enum PharmacyTab : int {
    kTabDashboard = 0,
    kTabPos = 1,
    kTabMedicines = 2,
    kTabMasters = 3,
    kTabBatches = 4,
    kTabPurchase = 5,
    kTabReturns = 6,
    kTabReports = 7,
    kTabSettings = 8,
};

const QStringList& pharmacyTabKeys()
{
    static const QStringList keys{QStringLiteral("dashboard"), QStringLiteral("pos"),      QStringLiteral("medicines"),
                                  QStringLiteral("masters"),   QStringLiteral("batches"),  QStringLiteral("purchase"),
                                  QStringLiteral("returns"),   QStringLiteral("reports"),  QStringLiteral("settings")};
    return keys;
}

} // namespace

PharmacyWidget::PharmacyWidget(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("pharmacyTabs"));
    layout->addWidget(m_tabs);
    // The order is fixed: refresh, showTab and the dashboard's drill-down select by index.
    // A visit opens on the dashboard; every other tab is made when it is first chosen, so a
    // first visit neither builds nor styles the eight others.
    m_tabs->addTab(buildDashboard(), tr("Dashboard"));
    const auto lazyTab = [this](QWidget* (PharmacyWidget::*build)(), const QString& title) {
        m_tabs->addTab(new LazyHost([this, build](QWidget*) { return (this->*build)(); }), title);
    };
    lazyTab(&PharmacyWidget::buildPos, tr("Pharmacy POS"));
    lazyTab(&PharmacyWidget::buildMedicines, tr("Medicines"));
    lazyTab(&PharmacyWidget::buildMasters, tr("Masters"));
    // "&&" shows one ampersand on the tab instead of making a shortcut.
    lazyTab(&PharmacyWidget::buildBatches, tr("Batches && Stock"));
    lazyTab(&PharmacyWidget::buildPurchase, tr("Purchase"));
    lazyTab(&PharmacyWidget::buildReturns, tr("Returns"));
    lazyTab(&PharmacyWidget::buildReports, tr("Reports"));
    lazyTab(&PharmacyWidget::buildSettings, tr("Pharmacy Settings"));
    connect(m_tabs, &QTabWidget::currentChanged, this, [this] { refresh(); });
    // A workspace out of sight reads nothing: the main window refreshes it when it shows it.
    connect(&Pharmacy::PharmacyService::instance(), &Pharmacy::PharmacyService::stockChanged, this, [this] {
        if (isVisible())
            refresh();
    });
}

PharmacyWidget::~PharmacyWidget()
{
    stopBackgroundReads();
}

void PharmacyWidget::setBackgroundProbe(BackgroundProbe probe)
{
    PharmacyBackgroundRead::setProbe(std::move(probe));
}

void PharmacyWidget::runInBackground(PharmacyBackgroundRead& slot, PharmacyBackgroundRead::Read read,
                                     PharmacyBackgroundRead::Apply apply)
{
    slot.run(std::move(read), std::move(apply), [this] { emit backgroundWorkDone(); });
}

void PharmacyWidget::stopBackgroundReads()
{
    m_reportRead.stop();
    m_dashboardRead.stop();
    m_batchCountRead.stop();
}

void PharmacyWidget::hideEvent(QHideEvent* event)
{
    // A workspace out of sight reads nothing; what was being read is read again when it
    // shows (refresh), so a half-loaded tab is emptied for that.
    const bool reportPending = m_reportRead.isRunning();
    stopBackgroundReads();
    if (reportPending)
        m_reportTable->setRowCount(0);
    QWidget::hideEvent(event);
}

void PharmacyWidget::error(const QString& msg)
{
    Dialogs::warning(this, tr("Pharmacy"), msg, QMessageBox::Ok);
}

QWidget* PharmacyWidget::tabPage(int index)
{
    QWidget* tab = m_tabs->widget(index);
    if (auto* host = qobject_cast<LazyHost*>(tab))
        return host->content();
    return tab;
}

void PharmacyWidget::refresh()
{
    // The tab in view is made before it is read, shown or not.
    tabPage(m_tabs->currentIndex());
    QString err;
    if (!Pharmacy::PharmacyService::instance().initialize(&err)) {
        error(err);
        return;
    }
    switch (m_tabs->currentIndex()) {
    case kTabDashboard:
        refreshDashboard();
        break;
    case kTabPos:
        // The cart, the boxes and the choices stay; only the accounts are read again, so
        // one opened since the page was built can take the payment.
        posReloadAccounts();
        // Heads without rows yet are sized to their texts in the shop's style, now on them.
        if (m_posResults->rowCount() == 0)
            posFitResults();
        break;
    case kTabMedicines:
        refreshMedicines();
        break;
    case kTabMasters:
        // The list in view; an entry added from the medicine editor shows up.
        if (auto* inner = qobject_cast<QTabWidget*>(tabPage(kTabMasters)); inner && inner->currentWidget())
            QMetaObject::invokeMethod(inner->currentWidget(), "reload");
        break;
    case kTabPurchase:
        // The lines being entered stay; suppliers and accounts added since are offered.
        purchaseReloadLists();
        break;
    case kTabReturns:
        returnsReloadLists();
        break;
    case kTabSettings:
        // Edits once loaded stay; a form that could not be loaded yet is loaded now.
        if (!m_settingsLoaded)
            loadSettings();
        break;
    case kTabBatches:
        refreshBatches();
        break;
    case kTabReports:
        // A report already on screen stays, with its page.
        if (!m_reportTable || m_reportTable->rowCount() == 0)
            runCurrentReport();
        break;
    default:
        break;
    }
}

void PharmacyWidget::showTab(const QString& name)
{
    const qsizetype index = pharmacyTabKeys().indexOf(name.toLower());
    if (index >= 0)
        m_tabs->setCurrentIndex(int(index));
}
