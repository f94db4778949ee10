// The pages as the main window meets them: the real MainWindow (its style sheet, header and
// sidebar) on a copy of a shop file, signed in as the owner, 1280 x 720, with a 5 ms timer
// on the interface thread. Each step prints the time of its own call and the longest gap
// between the timer's ticks from the step's start until the window has been quiet for a
// while (which takes in the layout, the paint and whatever the step left queued, such as
// a search's pause).
//
// The steps: every page's first visit, then every page's second visit (the page before it
// shown in between), then the tabs and keystrokes named below. The pages of other
// business modes than the file's are skipped (the window does not show them).
//
// Run by hand:
//   QT_QPA_PLATFORM=offscreen ./bench_windowpages <shop.db> [step ...]
// With steps named, only those run (a page number for its first and second visit, or a
// name from the list the program prints at its start). BENCH_LANG=bn runs in Bangla.
// BENCH_SPLIT_BUILD=1 builds each page (off screen,
// as a route to it does) before its first visit, to see the build apart from the show. BENCH_SAVE_DB=<file> saves the file as the
// window leaves it after its start and ends.

#include "benchsupport.h"

#include "app/mainwindow.h"
#include "app/startup.h"
#include "auth/authmanager.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "data/settings/businessmode.h"
#include "pages/manufacturing/manufacturingwidget.h"
#include "restaurant/restaurantservice.h"
#include "ui/scripteddialogs.h"
#include "support/rolemanagertestaccess.h"
#include "support/testenvironment.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace Bench;

namespace {

// Ticks every 5 ms; the longest gap between two ticks since reset().
class WindowMeter : public QObject
{
public:
    WindowMeter()
    {
        m_clock.start();
        m_timer.setInterval(5);
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] { tick(); });
        m_timer.start();
    }
    void reset()
    {
        m_last = m_clock.nsecsElapsed();
        m_longest = 0;
    }
    double longestMs() const { return m_longest / 1e6; }
    // Runs the event loop until the window has been quiet (no gap over 20 ms) for 250 ms,
    // and at least `atLeast` ms (a search's pause), at most 10 s.
    void settle(int atLeastMs = 0)
    {
        QElapsedTimer since;
        since.start();
        qint64 quietFrom = m_clock.nsecsElapsed();
        while (since.elapsed() < 10000) {
            const qint64 before = m_clock.nsecsElapsed();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QTest::qSleep(1);
            const qint64 now = m_clock.nsecsElapsed();
            if (now - before > 20000000)
                quietFrom = now;
            if (since.elapsed() >= atLeastMs && now - quietFrom > 250000000)
                break;
        }
        tick();
    }

private:
    void tick()
    {
        const qint64 now = m_clock.nsecsElapsed();
        m_longest = std::max(m_longest, now - m_last);
        m_last = now;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

// The interface thread's own CPU time: on a busy machine it moves less than the wall clock.
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Step
{
    QString name;
    std::function<void()> run;
    int pauseMs = 0;
};

const char* const kPageNames[MainWindow::kPageCount] = {
    "Dashboard", "Customers", "Customer ledger", "Devices", "Job sheets", "Technicians", "HR", "Products",
    "Sales", "Sale returns", "Warranties", "RMA", "Purchases", "Purchase returns", "Suppliers", "Supplier ledger",
    "Expenses", "Fixed assets", "Reports", "Search", "Print center", "Settings", "Accounts", "Labels",
    "Stock adjustments", "Backup", "POS", "Quotations", "Sale orders", "Purchase orders", "Installments",
    "Manufacturing", "Warehouses", "Pharmacy", "Batch expiry", "Medicine alerts", "Loans", "Restaurant",
    "Expiry exchange", "Kitchen display", "Branch transfers"};

template <typename T>
T* childNamed(QWidget* root, const char* name)
{
    return root ? root->findChild<T*>(QLatin1String(name)) : nullptr;
}

// The tab of that text (after trimming) in any tab widget of the page.
bool chooseTab(QWidget* page, const QString& text)
{
    if (!page)
        return false;
    for (QTabWidget* tabs : page->findChildren<QTabWidget*>()) {
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i).trimmed() == text) {
                tabs->setCurrentIndex(i);
                return true;
            }
        }
    }
    return false;
}

// A line edit by its object name, else by the start of its English placeholder.
QLineEdit* findEdit(QWidget* page, const char* key)
{
    if (auto* edit = childNamed<QLineEdit>(page, key))
        return edit;
    if (!page)
        return nullptr;
    for (QLineEdit* edit : page->findChildren<QLineEdit*>()) {
        const QString original = edit->property("i18nOriginalPlaceholder").toString();
        const QString placeholder = original.isEmpty() ? edit->placeholderText() : original;
        if (placeholder.startsWith(QLatin1String(key)))
            return edit;
    }
    return nullptr;
}

bool typeInto(QWidget* page, const char* editName, const QString& text)
{
    auto* edit = findEdit(page, editName);
    if (!edit)
        return false;
    edit->setFocus();
    edit->setText(text);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_windowpages <shop.db> [step ...]\n");
        return 2;
    }
    quietLogging();
    // The program's own look: style, palette, bundled fonts and the application's sheet.
    Startup::applyLook(app);
    TestEnvironment env;
    DatabaseManager& dm = DatabaseManager::instance();
    const QString target = dm.plannedDatabasePath();
    QFile::remove(target);
    QElapsedTimer copyClock;
    copyClock.start();
    if (!QFile::copy(QString::fromLocal8Bit(argv[1]), target)) {
        std::fprintf(stderr, "could not copy %s\n", argv[1]);
        return 1;
    }
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (!TestEnvironment::openDatabase())
        return 1;
    const QString uid = QStringLiteral("bench-owner");
    AuthManager::instance().setSession({{QStringLiteral("uid"), uid},
                                        {QStringLiteral("email"), QStringLiteral("owner@example.com")},
                                        {QStringLiteral("display_name"), QStringLiteral("Rahim Uddin")}},
                                       uid, QStringLiteral("biz-bench"), QStringLiteral("firebase"), true);
    const bool bangla = qgetenv("BENCH_LANG") == "bn";
    Pharmacy::setSettingValue(dm.database(), QStringLiteral("language"), bangla ? QStringLiteral("bn") : QStringLiteral("en"));
    const QVariantMap employee{{QStringLiteral("uid"), uid},
                               {QStringLiteral("business_id"), QStringLiteral("biz-bench")},
                               {QStringLiteral("name"), QStringLiteral("Rahim Uddin")},
                               {QStringLiteral("status"), QStringLiteral("active")},
                               {QStringLiteral("role_id"), QStringLiteral("owner")},
                               {QStringLiteral("branch_id"), 0}};
    const QVariantMap role{{QStringLiteral("id"), QStringLiteral("owner")},
                           {QStringLiteral("name"), QStringLiteral("Owner")},
                           {QStringLiteral("permissions"), QVariantMap()}};
    if (!RoleManagerTestAccess::cacheCurrentEmployee(employee, role)) {
        std::fprintf(stderr, "could not sign in the owner\n");
        return 1;
    }
    RoleManager::instance().loadCurrentEmployee(false);
    BranchContext::instance().refreshBranches();
    std::printf("shop file opened in %.0f ms (%s)\n", msSince(copyClock), bangla ? "Bangla" : "English");

    // Dialogs a step opens are made and cancelled at once (the step's time is their making).
    Dialogs::ScriptedHandler dialogs;
    WindowMeter meter;
    QElapsedTimer buildClock;
    buildClock.start();
    MainWindow window;
    window.resize(1280, 720);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;
    meter.settle();
    std::printf("window up in %.0f ms (mode %s)\n", msSince(buildClock),
                qPrintable(Pharmacy::modeToString(window.businessMode())));

    const auto visit = [&window](int page) { return [&window, page] { window.showPage(page); }; };
    const auto pageName = [](int page) { return QString::fromLatin1(kPageNames[page]); };
    QList<Step> steps;
    QStringList wanted;
    for (int i = 2; i < argc; ++i)
        wanted << QString::fromLocal8Bit(argv[i]);
    const auto wants = [&wanted](const QString& key) { return wanted.isEmpty() || wanted.contains(key); };

    QList<int> pages;
    for (int page = 0; page < MainWindow::kPageCount; ++page) {
        if (window.canViewPage(page) && wants(QString::number(page)))
            pages << page;
    }
    const bool split = qEnvironmentVariableIsSet("BENCH_SPLIT_BUILD");
    for (int page : std::as_const(pages)) {
        if (split)
            steps << Step{QStringLiteral("first build: %1").arg(pageName(page)), [&window, page] { window.page(page); }};
        steps << Step{QStringLiteral("first visit: %1").arg(pageName(page)), visit(page)};
    }
    for (int page : std::as_const(pages)) {
        const int other = page == 0 ? 1 : 0;
        steps << Step{QStringLiteral("(away: %1)").arg(pageName(other)), visit(other)};
        steps << Step{QStringLiteral("second visit: %1").arg(pageName(page)), visit(page)};
    }

    // Tabs and keystrokes, by name.
    const auto tabStep = [&window](int page, const QString& tab) {
        return [&window, page, tab] {
            window.showPage(page);
            if (!chooseTab(window.page(page), tab))
                std::printf("  (no tab %s)\n", qPrintable(tab));
        };
    };
    const auto typeStep = [&window](int page, const char* edit, const QString& text) {
        return [&window, page, edit, text] {
            if (!typeInto(window.page(page), edit, text))
                std::printf("  (no field %s)\n", edit);
        };
    };
    const auto clickStep = [&window](int page, const char* button) {
        return [&window, page, button] {
            auto* b = childNamed<QAbstractButton>(window.page(page), button);
            if (b)
                b->click();
            else
                std::printf("  (no button %s)\n", button);
        };
    };
    const auto restaurantTab = [&window](int index) {
        return [&window, index] {
            window.showPage(37);
            QMetaObject::invokeMethod(window.page(37), "showSubPage", Q_ARG(int, index));
        };
    };
    const auto mfgSection = [&window](const QString& section) {
        return [&window, section] {
            window.showPage(31);
            if (auto* mfg = qobject_cast<ManufacturingWidget*>(window.page(31)))
                mfg->setSection(section);
        };
    };
    const auto mfgReport = [&window](const QString& key) {
        return [&window, key] {
            auto* select = childNamed<QComboBox>(window.page(31), "mfgReportSelect");
            const int at = select ? select->findData(key) : -1;
            if (at >= 0)
                select->setCurrentIndex(at);
            else
                std::printf("  (no report %s)\n", qPrintable(key));
        };
    };
    // A month earlier in the account ledger's range: its flows are read again.
    const auto ledgerMonthBack = [&window] {
        if (auto* from = childNamed<QDateEdit>(window.page(22), "ledgerFrom"))
            from->setDate(from->date().addMonths(-1));
        else
            std::printf("  (no ledger range)\n");
    };
    // A product's price changed the way a sale or an edit changes it, then the tab shown again.
    const auto collectionsAfterAChange = [&window, &dm] {
        QSqlQuery change(dm.database());
        change.exec(QStringLiteral("UPDATE items SET sale_price = sale_price + 1 WHERE id = (SELECT MIN(id) FROM items)"));
        window.showPage(7);
        chooseTab(window.page(7), QStringLiteral("All Products"));
        chooseTab(window.page(7), QStringLiteral("Collections"));
    };
    const auto kitchenChange = [] {
        emit Restaurant::RestaurantService::instance().kitchenUpdated();
        emit Restaurant::RestaurantService::instance().orderChanged(0);
    };
    struct Named
    {
        const char* key;
        QString name;
        std::function<void()> run;
        int pause = 0;
    };
    const QList<Named> named = {
        {"collections", QStringLiteral("Products: Collections tab"), tabStep(7, QStringLiteral("Collections"))},
        {"collections", QStringLiteral("Products: All Products tab"), tabStep(7, QStringLiteral("All Products"))},
        {"collections", QStringLiteral("Products: Collections tab again"), tabStep(7, QStringLiteral("Collections"))},
        {"payreport", QStringLiteral("Accounts: Payment Account Report tab"),
         tabStep(22, QStringLiteral("Payment Account Report"))},
        {"payreport", QStringLiteral("(away: Dashboard)"), visit(0)},
        {"payreport", QStringLiteral("Accounts: back on the report tab"), visit(22)},
        {"salessearch", QStringLiteral("(Sales page)"), visit(8)},
        {"salessearch", QStringLiteral("Sales: search \"a\""), typeStep(8, "salesSearchEdit", QStringLiteral("a")), 600},
        // Two in five of the large file's customers are called Mohammad or Md.: a letter that
        // starts a great many of the sales.
        {"salessearch", QStringLiteral("Sales: search \"M\""), typeStep(8, "salesSearchEdit", QStringLiteral("M")), 600},
        {"salessearch", QStringLiteral("Sales: search \"Mo\""), typeStep(8, "salesSearchEdit", QStringLiteral("Mo")), 600},
        {"salessearch", QStringLiteral("Sales: search cleared"), typeStep(8, "salesSearchEdit", QString()), 600},
        {"collections", QStringLiteral("Products: Collections after a price change"), collectionsAfterAChange},
        {"restaurant", QStringLiteral("Restaurant: workspace (first visit)"), visit(37)},
        {"restaurant", QStringLiteral("Restaurant: table picker"), clickStep(37, "rstPersonBtn")},
        {"restaurant", QStringLiteral("Restaurant: ongoing board"), restaurantTab(1)},
        {"restaurant", QStringLiteral("Restaurant: new order again"), restaurantTab(0)},
        {"restaurant", QStringLiteral("Restaurant: menu search \"ch\""), typeStep(37, "rstMenuSearch", QStringLiteral("ch")), 600},
        {"restaurant", QStringLiteral("Restaurant: menu search cleared"), typeStep(37, "rstMenuSearch", QString()), 600},
        {"restaurant", QStringLiteral("Restaurant: kitchen status tab"), restaurantTab(2)},
        {"restaurant", QStringLiteral("Kitchen display (first visit)"), visit(39)},
        {"restaurant", QStringLiteral("Kitchen display: an order changes"), kitchenChange, 600},
        {"expiry", QStringLiteral("Expiry exchange (first visit)"), visit(38)},
        {"expiry", QStringLiteral("Expiry exchange: tab Customer-wise"), tabStep(38, QStringLiteral("Customer-wise"))},
        {"expiry", QStringLiteral("Expiry exchange: tab Product-wise"), tabStep(38, QStringLiteral("Product-wise"))},
        {"expiry", QStringLiteral("Expiry exchange: tab Monthly Loss"), tabStep(38, QStringLiteral("Monthly Loss"))},
        {"expiry", QStringLiteral("Expiry exchange: tab Expired Stock"), tabStep(38, QStringLiteral("Expired Stock"))},
        {"expiry", QStringLiteral("Expiry exchange: tab Exchanges"), tabStep(38, QStringLiteral("Exchanges"))},
        {"expiry", QStringLiteral("Expiry exchange: search \"a\""), typeStep(38, "expiryHistorySearch", QStringLiteral("a")), 600},
        {"expiry", QStringLiteral("Expiry exchange: search cleared"), typeStep(38, "expiryHistorySearch", QString()), 600},
        {"expiry", QStringLiteral("Expiry exchange: new exchange form"), clickStep(38, "expiryNew")},
        {"production", QStringLiteral("Manufacturing (first visit)"), visit(31)},
        {"production", QStringLiteral("Manufacturing: production section"), mfgSection(QStringLiteral("production"))},
        {"production", QStringLiteral("Manufacturing: search \"a\""), typeStep(31, "mfgSearch", QStringLiteral("a")), 600},
        {"production", QStringLiteral("Manufacturing: search cleared"), typeStep(31, "mfgSearch", QString()), 600},
        {"production", QStringLiteral("Manufacturing: production dialog"), clickStep(31, "mfgAdd")},
        {"production", QStringLiteral("Manufacturing: finished products"), mfgSection(QStringLiteral("finished"))},
        {"production", QStringLiteral("Manufacturing: reports"), mfgSection(QStringLiteral("reports"))},
        {"production", QStringLiteral("Manufacturing: report \"finished\""), mfgReport(QStringLiteral("finished"))},
        {"ledger", QStringLiteral("Accounts: Account Ledger tab"), tabStep(22, QStringLiteral("Account Ledger"))},
        {"ledger", QStringLiteral("Accounts: ledger a month back"), ledgerMonthBack},
        {"ledger", QStringLiteral("Accounts: ledger another month back"), ledgerMonthBack},
        {"globalsearch", QStringLiteral("(Dashboard)"), visit(0)},
        {"globalsearch", QStringLiteral("Dashboard: global search \"ab\""),
         typeStep(0, "Search customers, invoices", QStringLiteral("ab")), 600},
    };
    for (const Named& n : named) {
        if (wanted.isEmpty() || wanted.contains(QLatin1String(n.key)))
            steps << Step{n.name, n.run, n.pause};
    }
    if (!wanted.isEmpty()) {
        // Named steps only: the page visits of a name's page are not asked for.
        QStringList known;
        for (const Named& n : named)
            known << QLatin1String(n.key);
        for (const QString& w : std::as_const(wanted)) {
            bool number = false;
            w.toInt(&number);
            if (!number && !known.contains(w))
                std::printf("unknown step %s\n", qPrintable(w));
        }
    }

    // "call cpu": the interface thread's CPU time in the step's own call.
    std::printf("%-48s %10s %12s %8s %9s\n", "step", "call ms", "longest gap", "call cpu", "widgets");
    for (const Step& step : std::as_const(steps)) {
        meter.settle();
        meter.reset();
        QElapsedTimer t;
        const double cpuStart = threadCpuMs();
        t.start();
        step.run();
        const double call = msSince(t);
        const double cpu = threadCpuMs() - cpuStart;
        meter.settle(step.pauseMs);
        QWidget* shown = window.findChild<QStackedWidget*>(QStringLiteral("contentStack"))->currentWidget();
        std::printf("%-48s %10.1f %12.1f %8.1f %9lld\n", qPrintable(step.name), call, meter.longestMs(), cpu,
                    shown ? qlonglong(shown->findChildren<QWidget*>().size()) : 0LL);
        std::fflush(stdout);
    }
    // The window's first start on a file can rebuild kept figures for minutes, and the
    // first show of a page keeps some of its counts in the file: a copy taken after the
    // steps starts the next runs as a shop's later sessions start.
    if (const QByteArray keep = qgetenv("BENCH_SAVE_DB"); !keep.isEmpty()) {
        QFile::remove(QString::fromLocal8Bit(keep));
        QSqlQuery save(dm.database());
        save.prepare(QStringLiteral("VACUUM INTO ?"));
        save.addBindValue(QString::fromLocal8Bit(keep));
        std::printf("copy %s\n", save.exec() ? "saved" : "not saved");
    }
    return 0;
}
