#include "pages/restaurant/restaurantwidget.h"

#include "pages/restaurant/restaurantkit.h"
#include "restaurant/restaurantservice.h"
#include "ui/languagemanager.h"

#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTimer>
#include <QVBoxLayout>

// The workspace's frame: the top bar and its tabs over the page stack, the refreshes that
// follow a show, a resize, a tab and the service's changes, and the running-time ticker of
// the order boards.

namespace RK = RestaurantKit;

namespace {

// The on-screen keyboard of the platform, started detached; a failure changes nothing.
// On Windows it is named by its full path in the system folder, so a program called
// osk.exe in the working folder or on the search path is never the one started.
void startOnScreenKeyboard()
{
#ifdef Q_OS_WIN
    const QString windows = qEnvironmentVariable("SystemRoot", QStringLiteral("C:\\Windows"));
    QProcess::startDetached(QDir(windows).filePath(QStringLiteral("System32/osk.exe")), {});
#else
    const QString onboard = QStandardPaths::findExecutable(QStringLiteral("onboard"));
    if (!onboard.isEmpty())
        QProcess::startDetached(onboard, {});
#endif
}

QPushButton* topIconButton(const QString& glyph, const char* bg, const char* fg, const QString& tip, QWidget* parent)
{
    auto* b = new QPushButton(glyph, parent);
    b->setFixedSize(46, 42);
    b->setCursor(Qt::PointingHandCursor);
    b->setToolTip(tip);
    b->setStyleSheet(QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:8px;"
                                    "font-weight:700;font-size:20px;}")
                         .arg(QLatin1String(bg), QLatin1String(fg)));
    return b;
}

} // namespace

RestaurantWidget::RestaurantWidget(QWidget* parent, bool kitchenOnly)
    : QWidget(parent)
    , m_kitchenOnly(kitchenOnly)
{
    Restaurant::RestaurantService& service = Restaurant::RestaurantService::instance();
    // The page takes its place's size from the start: its parts are then laid out once, at
    // that size, not first at a default one and again when the window shows it.
    if (parent)
        resize(parent->size());
    // The full check once per workspace; its refreshes only make sure the file is the one
    // checked. Nothing the frame and the order's side show reads a table of it: a page made
    // for a shown window checks at its show's refresh, after its first frame.
    if (waitsForShow())
        m_schemaCheckPending = true;
    else
        service.ensureSchema();
    buildUi();
    // A page of a shown window is read by its show, at the size it is shown at: reading it
    // now would build its cards for a size it does not have yet, and again at the show.
    if (!waitsForShow())
        refreshData();

    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &RestaurantWidget::tickTimers);
    m_timer->start();

    // A burst of changes (placing emits two signals, a split one per order) gives one
    // refresh of the open board, a quarter second after the last.
    auto* debounce = new QTimer(this);
    debounce->setObjectName(QStringLiteral("rstChangeDebounce"));
    debounce->setSingleShot(true);
    debounce->setInterval(250);
    connect(debounce, &QTimer::timeout, this, &RestaurantWidget::refreshOpenBoard);
    connect(&service, &Restaurant::RestaurantService::orderChanged, debounce, [debounce] { debounce->start(); });
    connect(&service, &Restaurant::RestaurantService::kitchenUpdated, debounce, [debounce] { debounce->start(); });
}

RestaurantWidget::~RestaurantWidget() = default;

void RestaurantWidget::buildUi()
{
    setObjectName(QStringLiteral("restaurantRoot"));
    setAttribute(Qt::WA_StyledBackground, true);
    setStyleSheet(QStringLiteral(
        "QWidget#restaurantRoot{background:#EAEFF5;font-family:'Open Sans','Segoe UI',sans-serif;}"
        "QScrollBar:vertical{width:14px;background:#F1F2F6;margin:0;}"
        "QScrollBar::handle:vertical{background:#C9CBD1;min-height:40px;border-radius:2px;}"
        "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0;}"));
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    if (m_kitchenOnly) {
        root->addWidget(buildKitchenTitleBar(), 0);
        m_stack = new QStackedWidget(this);
        root->addWidget(m_stack, 1);
        m_stack->addWidget(buildKitchenPage(m_stack));
        return;
    }
    root->addWidget(buildTopBar(), 0);
    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("rstStack"));
    root->addWidget(m_stack, 1);
    // The frame laid out at the page's size before the order page joins the stack: the page
    // is shown in it as it joins, and lays out at the stack's size then, once.
    root->activate();
    m_stack->addWidget(buildNewOrderPage());
    m_subHolders.append(m_stack->widget(0));
    m_subBuilt.append(true);
    // The other three pages stand in the stack as empty holders until their first tab.
    for (int i = 1; i < 4; ++i) {
        auto* holder = new QWidget(m_stack);
        holder->setObjectName(QStringLiteral("rstPageHolder"));
        auto* lay = new QVBoxLayout(holder);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(0);
        m_stack->addWidget(holder);
        m_subHolders.append(holder);
        m_subBuilt.append(false);
    }
    styleTabs();
}

bool RestaurantWidget::isSubPageBuilt(int index) const
{
    if (m_kitchenOnly)
        return index == 0;
    return index >= 0 && index < m_subBuilt.size() && m_subBuilt.at(index);
}

void RestaurantWidget::buildSubPage(int index)
{
    if (m_kitchenOnly || index <= 0 || index >= m_subHolders.size() || m_subBuilt.at(index))
        return;
    m_subBuilt[index] = true;
    QWidget* holder = m_subHolders.at(index);
    QWidget* page = nullptr;
    switch (index) {
    case 1: page = buildOngoingPage(holder); break;
    case 2: page = buildKitchenPage(holder); break;
    case 3: page = buildTodayPage(holder); break;
    default: return;
    }
    holder->layout()->addWidget(page);
    // A holder on screen shows its new page now, not at the layout's next turn.
    if (holder->isVisible())
        page->show();
}

QWidget* RestaurantWidget::subPage(int index)
{
    if (!m_stack || index < 0 || index >= m_stack->count())
        return nullptr;
    if (m_kitchenOnly)
        return m_stack->widget(index);
    buildSubPage(index);
    return m_subHolders.value(index);
}

QWidget* RestaurantWidget::buildTopBar()
{
    auto* bar = new QFrame(this);
    bar->setObjectName(QStringLiteral("rstTopBar"));
    bar->setStyleSheet(QStringLiteral("QFrame#rstTopBar{background:#FFFFFF;border-bottom:2px solid #D5DCE6;}"));
    auto* lay = new QHBoxLayout(bar);
    // Compact enough that the bar fits a screen 800 pixels wide in either language: below its
    // minimum the layout squeezed the last tabs and cut their captions.
    lay->setContentsMargins(14, 12, 14, 12);
    lay->setSpacing(6);

    auto* home = new QPushButton(QStringLiteral("\u2302  Home"), bar);
    home->setObjectName(QStringLiteral("rstHome"));
    home->setCursor(Qt::PointingHandCursor);
    home->setMinimumHeight(46);
    home->setStyleSheet(RK::btnCss(QLatin1String(RK::C_HOME), QStringLiteral("#fff"), 8, 15));
    connect(home, &QPushButton::clicked, this, &RestaurantWidget::homeRequested);
    lay->addWidget(home);

    const QStringList tabs{QStringLiteral("New Order"), QStringLiteral("On Going Order"),
                           QStringLiteral("Kitchen Status"), QStringLiteral("Today Order")};
    for (int i = 0; i < tabs.size(); ++i) {
        auto* tab = new QPushButton(tabs.at(i), bar);
        tab->setCursor(Qt::PointingHandCursor);
        tab->setMinimumHeight(46);
        connect(tab, &QPushButton::clicked, this, [this, i] { onTab(i); });
        m_tabBtns.append(tab);
        lay->addWidget(tab);
    }
    lay->addStretch(1);

    QPushButton* close = topIconButton(QStringLiteral("\u2716"), "#DDE3EC", "#2B3674", QStringLiteral("Close"), bar);
    connect(close, &QPushButton::clicked, this, &RestaurantWidget::homeRequested);
    QPushButton* full = topIconButton(QStringLiteral("\u26F6"), "#D9F5EC", "#0FA550", QStringLiteral("Full screen"), bar);
    connect(full, &QPushButton::clicked, this, &RestaurantWidget::fullscreenRequested);
    QPushButton* keys =
        topIconButton(QStringLiteral("\u2328"), "#FBE3E6", "#6B7280", QStringLiteral("On-screen keyboard"), bar);
    connect(keys, &QPushButton::clicked, this, [] { startOnScreenKeyboard(); });
    for (QPushButton* b : {close, full, keys})
        lay->addWidget(b);

    // The program's language, switched here as in Settings; the caption shows the language
    // in force.
    auto* language = new QPushButton(LanguageManager::bengaliInForce() ? QStringLiteral("\u09AC\u09BE\u0982\u09B2\u09BE \u25BE")
                                                                       : QStringLiteral("ENG \u25BE"),
                                     bar);
    language->setObjectName(QStringLiteral("rstLanguage"));
    language->setFlat(true);
    language->setCursor(Qt::PointingHandCursor);
    language->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:none;font-size:15px;"
                                           "color:#374151;padding:0 8px;}"
                                           "QPushButton::menu-indicator{width:0;}"));
    auto* menu = new QMenu(language);
    const auto choose = [this, language](bool bengali) {
        emit languageChosen(bengali);
        language->setText(LanguageManager::bengaliInForce() ? QStringLiteral("\u09AC\u09BE\u0982\u09B2\u09BE \u25BE")
                                                            : QStringLiteral("ENG \u25BE"));
    };
    menu->addAction(QStringLiteral("ENG"), language, [choose] { choose(false); })->setObjectName(QStringLiteral("rstLanguageEn"));
    menu->addAction(QStringLiteral("\u09AC\u09BE\u0982\u09B2\u09BE"), language, [choose] { choose(true); })
        ->setObjectName(QStringLiteral("rstLanguageBn"));
    language->setMenu(menu);
    lay->addWidget(language);
    return bar;
}

void RestaurantWidget::styleTabs()
{
    static const char* const tabColours[] = {RK::C_NEW, RK::C_ONGOING, RK::C_KITCHEN, RK::C_TODAY};
    const int current = m_stack ? m_stack->currentIndex() : 0;
    // A change of tab restyles the two tabs it changes; the others keep their sheets.
    for (int i = 0; i < m_tabBtns.size(); ++i) {
        const bool isCurrent = i == current;
        if (m_tabBtns.at(i)->property("rstTabCurrent").isValid()
            && m_tabBtns.at(i)->property("rstTabCurrent").toBool() == isCurrent)
            continue;
        m_tabBtns.at(i)->setProperty("rstTabCurrent", isCurrent);
        const QString common = QStringLiteral("border-radius:8px;padding:0 11px;font-weight:700;font-size:14px;");
        m_tabBtns.at(i)->setStyleSheet(
            isCurrent
                ? QStringLiteral("QPushButton{background:#FFFFFF;color:#111827;border:1px solid #E5E7EB;%1}").arg(common)
                : QStringLiteral("QPushButton{background:%1;color:#FFFFFF;border:none;%2}")
                      .arg(QLatin1String(tabColours[i % 4]), common));
    }
}

void RestaurantWidget::onTab(int index)
{
    if (!m_stack || index < 0 || index >= m_stack->count())
        return;
    // Built before its holder is shown: it comes on screen with it, laid out at its size.
    buildSubPage(index);
    m_stack->setCurrentIndex(index);
    styleTabs();
    switch (index) {
    case 0: rebuildMenuGrid(); break;
    case 1: refreshOngoing(); break;
    case 2: refreshKitchen(); break;
    case 3: refreshToday(); break;
    default: break;
    }
}

bool RestaurantWidget::waitsForShow() const
{
    return m_showRefreshPending || (window() != this && window()->isVisible() && !isVisible());
}

void RestaurantWidget::refreshData()
{
    // A show's refresh is queued (the window's page switch asks for one as it shows the
    // page): that one reads the page, once, laid out at its size.
    if (m_showRefreshPending)
        return;
    if (m_kitchenOnly) {
        refreshKitchen();
        return;
    }
    Restaurant::RestaurantService::instance().ensureSchemaOnce();
    buildMenuSide();
    reloadLookups();
    rebuildCategories();
    onTab(m_stack ? m_stack->currentIndex() : 0);
}

void RestaurantWidget::refreshOpenBoard()
{
    // A page of a shown window that is not the page shown reads its board again when it is
    // shown (showEvent); rebuilding every card of it on each change only holds the window.
    if (window() != this && window()->isVisible() && !isVisible())
        return;
    if (m_kitchenOnly) {
        refreshKitchen();
        return;
    }
    switch (m_stack ? m_stack->currentIndex() : 0) {
    case 1: refreshOngoing(); break;
    case 2: refreshKitchen(); break;
    case 3: refreshToday(); break;
    default: break; // the order being built is never refreshed under the cashier's hands
    }
}

void RestaurantWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    QTimer::singleShot(0, this, [this] {
        // A page being shown gets its first size just before: the show's own refresh lays
        // the board out at that size, once.
        if (m_showRefreshPending)
            return;
        if (m_kitchenOnly) {
            refreshKitchen();
            return;
        }
        switch (m_stack ? m_stack->currentIndex() : 0) {
        case 0:
            if (m_menuScroll && RK::columnsFor(m_menuScroll->viewport()->width(), 150) != m_menuCols)
                rebuildMenuGrid();
            break;
        case 1:
            if (m_ongoingScroll && RK::columnsFor(m_ongoingScroll->viewport()->width(), 320) != m_ongoingCols)
                refreshOngoing();
            break;
        case 2: refreshKitchen(); break;
        default: break;
        }
    });
}

void RestaurantWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    m_showRefreshPending = true;
    if (!m_showRefresh) {
        // A timer of its own, not a queued call: queued calls run in the same turn as the
        // show's first paint, so the frame, the menu's cards and their paint held the window
        // as one. A timer lets the window answer (and the user's input in) between them.
        m_showRefresh = new QTimer(this);
        m_showRefresh->setObjectName(QStringLiteral("rstShowRefresh"));
        m_showRefresh->setSingleShot(true);
        m_showRefresh->setInterval(0);
        connect(m_showRefresh, &QTimer::timeout, this, [this] {
            m_showRefreshPending = false;
            if (m_schemaCheckPending) {
                m_schemaCheckPending = false;
                Restaurant::RestaurantService::instance().ensureSchema();
            }
            if (m_kitchenOnly)
                refreshKitchen();
            else
                refreshData();
        });
    }
    // Started after the show's own queued work (its first paint among it).
    QTimer::singleShot(0, m_showRefresh, qOverload<>(&QTimer::start));
}

void RestaurantWidget::tickTimers()
{
    if (m_runLabels.isEmpty())
        return;
    const QString pattern = RK::runningPattern();
    for (int i = int(m_runLabels.size()) - 1; i >= 0; --i) {
        const auto& entry = m_runLabels.at(i);
        if (!entry.first) {
            m_runLabels.removeAt(i);
            continue;
        }
        entry.first->setText(RK::fmtRunning(entry.second, pattern));
    }
}
