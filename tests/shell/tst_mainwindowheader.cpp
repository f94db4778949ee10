// The main window's header: the page heading that open forms name, the quick actions, the
// user chip, responsive shortening, refresh, and signing out and in again.

#include "shellfixture.h"
#include "cloud/apiclient.h"
#include "app/refusednotice.h"
#include "data/money/accountmarksfill.h"
#include "data/settings/sessioninfo.h"
#include "sync/pullquarantine.h"
#include "sync/refusedrecords.h"
#include "support/testmain.h"
#include "support/widgetprobe.h"

#include "pages/parties/customerwidget.h"
#include "pages/purchases/purchasewidget.h"
#include "pages/sales/salesdocumentwidget.h"
#include "pages/sales/saleswidget.h"
#include "ui/languagemanager.h"
#include "ui/scripteddialogs.h"
#include "sync/syncmanager.h"
#include "ui/uistyle.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPropertyAnimation>
#include <QMessageBox>
#include <QPushButton>
#include <QSemaphore>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>

#include <memory>

using namespace ShellFixture;

namespace {

// The Reports page: its reload refills the employee filter from the documents, so a name
// recorded after the page was shown appears only when the page really reloaded.
constexpr int kRefreshPage = 18;

bool recordSaleBy(const QString& saleId, const QString& employee)
{
    return exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id, customer_name, sale_date, subtotal, total, paid, "
                               "created_by) VALUES (?, (SELECT MIN(id) FROM branches), 'Karim', '2026-03-01 10:00:00', "
                               "10, 10, 10, ?)"),
                {saleId, employee});
}

bool listsEmployee(MainWindow& window, const QString& name)
{
    auto* combo = window.page(kRefreshPage)->findChild<QComboBox*>(QStringLiteral("reportsEmployee"));
    return combo && combo->findText(name) >= 0;
}

} // namespace

class TestMainWindowHeader : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Environment> m_env;

private slots:
    void init()
    {
        m_env = std::make_unique<Environment>();
        UiStyle::setDarkMode(nullptr, false);
    }

    void cleanup()
    {
        UiStyle::setDarkMode(nullptr, false);
        m_env.reset();
    }

    // ---- Page heading ---------------------------------------------------------------

    // An open sales form names itself in the page heading while its page is shown; the
    // heading is never left blank, and the page's title comes back when the form closes.
    void formPagesNameThemselvesInTheHeading()
    {
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* heading = headerWidget(window, "pageHeading");
        auto* sales = pageAs<SalesWidget>(window, 8);
        window.showPage(8);
        QVERIFY(heading->isVisible());
        const QString pageTitle = headerText(window, "pageTitle");
        QCOMPARE(pageTitle, QStringLiteral("Sales Invoice"));
        sales->startNewSale(); // the page reports that its form is open
        QVERIFY(heading->isVisible());
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("New Sale / Invoice"));
        QCOMPARE(headerText(window, "pageCrumb"), QStringLiteral("Home  ›  Sales Invoice"));
        window.showPage(8);
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("New Sale / Invoice"));
        emit sales->formModeChanged(false);
        QVERIFY(heading->isVisible());
        QCOMPARE(headerText(window, "pageTitle"), pageTitle);
        // The header's new-sale action opens the form and names it.
        headerButton(window, "headerNewSaleAction")->click();
        QVERIFY(sales->isFormVisible());
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("New Sale / Invoice"));
        // A form page that is not current changes nothing.
        window.showPage(0);
        const QString dashboard = headerText(window, "pageTitle");
        emit pageAs<SalesDocumentWidget>(window, 27)->formModeChanged(true);
        QCOMPARE(headerText(window, "pageTitle"), dashboard);
        window.showPage(27);
        QVERIFY(QMetaObject::invokeMethod(pageAs<SalesDocumentWidget>(window, 27), "onNew"));
        QVERIFY(heading->isVisible());
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("New Quotation"));
    }

    // A new sale after a converted order is headed as a new sale, also when the language
    // pass had noted the conversion's title on the form's label.
    void aNewSaleAfterAConversionIsHeadedAsOne()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_orders (order_id, branch_id, customer_name, order_date, total, "
                                    "status) SELECT 'SO-CONV', ?, 'Karim', '2026-02-01', 100, 'Confirmed' "
                                    "WHERE NOT EXISTS (SELECT 1 FROM sale_orders WHERE order_id='SO-CONV')"),
                     {DatabaseManager::instance().currentBranchId()}));
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_order_lines (order_id, item_id, item_name, qty, unit_price, "
                                    "line_total) SELECT 'SO-CONV', 0, 'Cable', 1, 100, 100 WHERE NOT EXISTS "
                                    "(SELECT 1 FROM sale_order_lines WHERE order_id='SO-CONV')")));
        MainWindow window;
        window.showPage(8);
        auto* sales = pageAs<SalesWidget>(window, 8);
        Dialogs::ScriptedHandler dialogs;
        sales->startSaleFromDocument(QStringLiteral("SaleOrder"), QStringLiteral("SO-CONV"));
        const QString conversion = QStringLiteral("Create Sale Invoice from Sale Order — SO-CONV");
        QCOMPARE(headerText(window, "pageTitle"), conversion);
        // What the language pass leaves on a label it has seen.
        auto* title = sales->findChild<QLabel*>(QStringLiteral("formTitle"));
        QVERIFY(title);
        title->setProperty("i18nOriginalText", conversion);
        title->setProperty("i18nWrittenText", conversion);
        headerButton(window, "headerNewSaleAction")->click();
        QCOMPARE(title->text(), QStringLiteral("New Sale / Invoice"));
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("New Sale / Invoice"));
    }

    // A form that names itself anew while it stays open (a new order opened as stored, as
    // after a save) takes the heading along, with no navigation in between.
    void headingFollowsTheFormTitle()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO sale_orders (order_id, branch_id, customer_name, order_date, total, "
                                    "status) SELECT 'SO-HEAD', ?, 'Karim', '2026-02-01', 0, 'Confirmed' "
                                    "WHERE NOT EXISTS (SELECT 1 FROM sale_orders WHERE order_id='SO-HEAD')"),
                     {DatabaseManager::instance().currentBranchId()}));
        MainWindow window;
        window.showPage(28);
        auto* orders = pageAs<SalesDocumentWidget>(window, 28);
        QVERIFY(QMetaObject::invokeMethod(orders, "onNew"));
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("New Sale Order"));
        Dialogs::ScriptedHandler dialogs;
        QVERIFY(QMetaObject::invokeMethod(orders, "loadDocument", Q_ARG(QString, QStringLiteral("SO-HEAD"))));
        QVERIFY(orders->isFormVisible());
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 0);
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("Edit Sale Order"));
        // A page that is not shown leaves the heading alone.
        window.showPage(0);
        const QString dashboard = headerText(window, "pageTitle");
        QVERIFY(QMetaObject::invokeMethod(orders, "onNew"));
        QCOMPARE(headerText(window, "pageTitle"), dashboard);
    }

    // ---- Header ---------------------------------------------------------------------

    void headerQuickActions()
    {
        MainWindow window;
        headerButton(window, "headerNewSaleAction")->click();
        QCOMPARE(window.currentPage(), 8);
        QVERIFY(pageAs<SalesWidget>(window, 8)->isFormVisible());
        headerButton(window, "headerPosAction")->click();
        QCOMPARE(window.currentPage(), 26);
        Dialogs::ScriptedHandler dialogs;
        headerButton(window, "headerNewPurchaseAction")->click();
        QCOMPARE(window.currentPage(), 12);
        // The purchase page opens its empty form.
        QCOMPARE(pageAs<PurchaseWidget>(window, 12)->findChild<QStackedWidget*>()->currentIndex(), 1);
        headerButton(window, "headerItemAction")->click();
        QCOMPARE(window.currentPage(), 7);
        // The products page opens its add form (cancelled here).
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Add Product"));
    }

    void restaurantNewSaleOpensTheOrderScreen()
    {
        setMode(Pharmacy::Restaurant);
        setEmployee({"sales.create", "dashboard.view"});
        MainWindow window;
        headerButton(window, "headerNewSaleAction")->click();
        QCOMPARE(window.currentPage(), 0); // no right to page 37: nothing
        setEmployee({"sales.create", "restaurant.view", "dashboard.view"});
        QVERIFY(settle([&] { return window.canViewPage(37); }));
        headerButton(window, "headerNewSaleAction")->click();
        QCOMPARE(window.currentPage(), 37);
        QVERIFY(!pageAs<SalesWidget>(window, 8)->isFormVisible());
    }

    void userChip_data()
    {
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<QString>("tooltip");
        QTest::addColumn<QString>("avatar");
        QTest::newRow("display name") << QVariantMap{{"display_name", "rahim uddin"}} << "rahim uddin" << "R";
        QTest::newRow("user name") << QVariantMap{{"username", "karim"}} << "karim" << "K";
        QTest::newRow("e-mail") << QVariantMap{{"email", "shop@example.com"}} << "shop@example.com" << "S";
        QTest::newRow("nothing") << QVariantMap{} << "Admin" << "A";
        const QString longName = QStringLiteral("Mohammad Abdul Karim Chowdhury Rahman Siddiqui");
        QTest::newRow("long name") << QVariantMap{{"display_name", longName}} << longName << "M";
    }

    void userChip()
    {
        QFETCH(QVariantMap, user);
        QFETCH(QString, tooltip);
        QFETCH(QString, avatar);
        MainWindow window;
        AuthManager::instance().setSession(user, kUid, kBusiness, QStringLiteral("firebase"), true);
        auto* name = window.header()->findChild<QLabel*>(QStringLiteral("headerUserName"));
        QCOMPARE(name->toolTip(), tooltip);
        QCOMPARE(headerText(window, "headerAvatar"), avatar);
        if (QFontMetrics(name->font()).horizontalAdvance(tooltip) > 132)
            QVERIFY(name->text().endsWith(QChar(0x2026)));
        else
            QCOMPARE(name->text(), tooltip);
        auto* role = window.header()->findChild<QLabel*>(QStringLiteral("headerUserRole"));
        QVERIFY(!role->text().isEmpty());
    }

    // The header drops its parts in a fixed order as it narrows and brings them back as it
    // widens. (On a page whose breadcrumb is wider than its title, so that hiding it gains.)
    void headerNarrowsInOrder()
    {
        MainWindow window;
        window.setMinimumSize(100, 300);
        window.resize(1600, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showPage(16);
        QVERIFY(headerWidget(window, "pageCrumb")->sizeHint().width() > headerWidget(window, "pageTitle")->sizeHint().width());
        window.toggleSidebar();
        // The sidebar's narrowing animation has run to its end (it deletes itself then).
        auto* sidebar = window.findChild<QFrame*>(QStringLiteral("sidebarFrame"));
        QVERIFY(sidebar);
        QTRY_VERIFY_WITH_TIMEOUT(sidebar->findChildren<QPropertyAnimation*>().isEmpty(), 60000);
        QCOMPARE(sidebar->maximumWidth(), 76);

        struct Step
        {
            QString name;
            std::function<bool()> applied;
        };
        QPushButton* refresh = headerButton(window, "headerRefreshBtn");
        QPushButton* purchase = headerButton(window, "headerNewPurchaseAction");
        QPushButton* pos = headerButton(window, "headerPosAction");
        QPushButton* sale = headerButton(window, "headerNewSaleAction");
        const QList<Step> steps{
            {"crumb", [&] { return headerWidget(window, "pageCrumb")->isHidden(); }},
            {"guide", [&] { return headerWidget(window, "headerGuideBtn")->isHidden(); }},
            {"item", [&] { return headerWidget(window, "headerItemAction")->isHidden(); }},
            {"refresh", [&] { return refresh->text().isEmpty(); }},
            {"purchase", [&] { return purchase->text().isEmpty(); }},
            {"pos", [&] { return pos->text().isEmpty(); }},
            {"sale", [&] { return sale->text().isEmpty(); }},
            {"name", [&] { return headerWidget(window, "headerUserName")->isHidden(); }},
            {"fullscreen", [&] { return headerWidget(window, "headerIconBtn")->isHidden(); }},
            {"heading", [&] { return headerWidget(window, "pageHeading")->isHidden(); }},
        };
        QStringList order;
        for (int width = 1600; width >= 200 && order.size() < steps.size(); width -= 8) {
            window.resize(width, 700);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            for (const Step& step : steps) {
                if (!order.contains(step.name) && step.applied())
                    order << step.name;
            }
        }
        QStringList expected;
        for (const Step& step : steps)
            expected << step.name;
        QCOMPARE(order, expected);
        QVERIFY(headerWidget(window, "headerUserName")->isHidden() == headerWidget(window, "headerUserRole")->isHidden());

        window.resize(1600, 700);
        QVERIFY(settle([&] { return !headerWidget(window, "pageCrumb")->isHidden(); }));
        for (const Step& step : steps)
            QVERIFY2(!step.applied(), qPrintable(step.name));
        QCOMPARE(sale->text(), QStringLiteral("New Sale"));
        QCOMPARE(refresh->text(), QStringLiteral("Refresh"));
    }

    // A breadcrumb narrower than its title gains nothing when hidden, so the header keeps it
    // while it drops other parts: the restaurant's long English title at 1280 x 720.
    void aCrumbThatGainsNothingStays()
    {
        setMode(Pharmacy::Restaurant);
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showPage(0);
        QCOMPARE(headerText(window, "pageTitle"), QStringLiteral("Restaurant Dashboard"));
        QWidget* crumb = headerWidget(window, "pageCrumb");
        QVERIFY(crumb->sizeHint().width() < headerWidget(window, "pageTitle")->sizeHint().width());
        QFrame* header = window.header();
        QVERIFY(settle([&] { return header->layout()->minimumSize().width() <= header->width(); }));
        QCoreApplication::processEvents();
        QVERIFY(!crumb->isHidden());
        QCOMPARE(headerText(window, "pageCrumb"), QStringLiteral("Home  \u203A  Restaurant Dashboard"));
        QVERIFY(header->layout()->minimumSize().width() <= header->width());
    }

    // With a second branch the picker joins the header; it sizes itself to the longest branch
    // name, also when a reload brings a longer one while the window keeps its width, and the
    // header still drops parts until none of its buttons is squeezed.
    void headerFitsTheBranchPicker()
    {
        QVERIFY(exec("INSERT INTO branches (business_id, branch_uuid, name, code, status, is_main) "
                     "VALUES (?, 'b2b2b2b2-0000-4000-8000-0000000000a2', 'North', 'NTH', 'Active', 0)",
                     {DatabaseManager::currentBizId()}));
        BranchContext::instance().refreshBranches();
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QFrame* header = window.header();
        const auto squeezed = [header] {
            QStringList names;
            for (QPushButton* button : header->findChildren<QPushButton*>()) {
                // A button with words is as wide as they need; an icon button keeps its 34 px.
                const int least = button->text().isEmpty() ? 34 : button->sizeHint().width();
                if (button->isVisibleTo(header) && button->width() < least)
                    names << button->objectName();
            }
            if (header->layout()->minimumSize().width() > header->width())
                names << QStringLiteral("(header)");
            return names;
        };
        auto* picker = header->findChild<QWidget*>(QStringLiteral("branchSelector"));
        QVERIFY2(settle([&] { return picker->isVisibleTo(header) && squeezed().isEmpty(); }), qPrintable(squeezed().join(u',')));
        const int before = picker->width();

        QVERIFY(exec("UPDATE branches SET name = 'North Dhaka Wholesale and Retail Outlet' WHERE code = 'NTH'"));
        BranchContext::instance().refreshBranches();
        emit BranchContext::instance().branchChanged();
        QVERIFY(settle([&] { return picker->width() > before; }));
        QVERIFY2(settle([&] { return squeezed().isEmpty(); }), qPrintable(squeezed().join(u',')));
    }

    // The pass that sums the accounts' identity marks after the open (an older file's large
    // ledger) says how far it is in the header while it runs; the label goes when it is done.
    void headerShowsTheAccountsMarksPass()
    {
        MainWindow window;
        auto* state = window.findChild<QLabel*>(QStringLiteral("headerSyncState"));
        QVERIFY(state && state->isHidden());
        QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, balance, branch_id) VALUES "
                                    "('Marks Till', 'Asset', 0, (SELECT MIN(id) FROM branches))")));
        for (int i = 0; i < 4; ++i)
            QVERIFY(exec(QStringLiteral("INSERT INTO account_transactions (account_id, transaction_time, type, "
                                        "description, credit, debit, branch_id, firestore_id) SELECT id, "
                                        "'2026-03-01 10:00:00', 'Sell', 'Posting', 10, 0, branch_id, ? FROM accounts "
                                        "WHERE name='Marks Till'"),
                         {QStringLiteral("atx_marks_%1").arg(i)}));
        QVERIFY(exec(QStringLiteral("INSERT OR IGNORE INTO account_marks_due (account_id, branch_id) "
                                    "SELECT account_id, branch_id FROM account_branch_sums")));
        QSemaphore gate;
        AccountMarksFill::setSlicePostings(1);
        AccountMarksFill::setSliceWatch([&gate](qint64) {
            gate.acquire();
            return true;
        });
        AccountMarksFill::instance().request();
        QTRY_VERIFY(!state->isHidden() && state->text().startsWith(QStringLiteral("Accounts ")));
        QVERIFY(state->text().endsWith(QLatin1Char('%')));
        QVERIFY(state->toolTip().contains(QStringLiteral("summed once")));
        gate.release(1000000);
        QTRY_VERIFY(state->isHidden());
        QSqlQuery left(DatabaseManager::instance().database());
        QVERIFY(left.exec(QStringLiteral("SELECT COUNT(*) FROM account_marks_due")) && left.next());
        QCOMPARE(left.value(0).toInt(), 0);
    }

    // A session opened offline from this device's saved login of a business of the business
    // API, with nothing kept to sign in there with: the header says so and what to do, and
    // Refresh says the same instead of naming a back end the shop does not use.
    void headerSaysWhatAnOfflineSignInNeeds()
    {
        ApiClient::instance().configure(QStringLiteral("http://127.0.0.1:9"), 1000, QString());
        AuthManager::instance().setSession({{QStringLiteral("uid"), kUid},
                                            {QStringLiteral("email"), QStringLiteral("rina@example.com")}},
                                           kUid, QStringLiteral("42"), QStringLiteral("offline"), true);
        MainWindow window;
        auto* state = window.findChild<QLabel*>(QStringLiteral("headerSyncState"));
        QVERIFY(state);
        QTRY_VERIFY(!state->isHidden());
        QCOMPARE(state->text(), QStringLiteral("Offline · sign in again"));
        QCOMPARE(state->toolTip(),
                 QStringLiteral("This device is signed in offline, so it cannot reach vEdizu Cloud. Connect to the "
                                "internet, sign out and sign in again with your username/email and password. Your "
                                "pending changes are safe and will upload after that."));
        headerButton(window, "headerRefreshBtn")->click();
        QCOMPARE(window.statusBar()->currentMessage(), state->toolTip());
        QVERIFY(!state->isHidden());
        // On a Bangla screen the header, its detail and Refresh's notice read in Bengali.
        {
            LanguageManager language;
            language.setLanguage(QStringLiteral("bn"));
            const auto back = qScopeGuard([&language] { language.setLanguage(QStringLiteral("en")); });
            headerButton(window, "headerRefreshBtn")->click();
            QVERIFY2(WidgetProbe::readsInBengaliOnly(state->text()), qPrintable(state->text()));
            QVERIFY2(state->toolTip().startsWith(QStringLiteral("এই ডিভাইস অফলাইনে সাইন ইন করা")), qPrintable(state->toolTip()));
            QCOMPARE(window.statusBar()->currentMessage(), state->toolTip());
        }
        // Online again, the header says nothing.
        AuthManager::instance().setSession({{QStringLiteral("uid"), kUid}}, kUid, QStringLiteral("42"),
                                           QStringLiteral("php_api"), false);
        QTRY_VERIFY(state->isHidden());
    }

    // Refresh runs a sync, reloads the branches and the current page, and says how it went.
    void refreshButton()
    {
        MainWindow window;
        window.showPage(kRefreshPage);
        QVERIFY(recordSaleBy(QStringLiteral("INV-RF-1"), QStringLiteral("Refresh Probe")));
        QVERIFY(!listsEmployee(window, QStringLiteral("Refresh Probe")));
        QPushButton* refresh = headerButton(window, "headerRefreshBtn");
        refresh->click();
        QVERIFY(refresh->isEnabled());
        QCOMPARE(refresh->text(), QStringLiteral("Refresh"));
        QVERIFY(listsEmployee(window, QStringLiteral("Refresh Probe")));
        const QString error = SyncManager::instance().lastSyncError();
        // The sync engine cannot complete a cycle against no cloud at all.
        QCOMPARE(window.statusBar()->currentMessage(),
                 error.isEmpty() ? QStringLiteral("Local data refreshed. Cloud sync did not complete.") : error);
    }

    void branchSwitchReshowsThePage()
    {
        MainWindow window;
        window.showPage(kRefreshPage);
        QVERIFY(recordSaleBy(QStringLiteral("INV-BS-1"), QStringLiteral("Branch Probe")));
        QVERIFY(!listsEmployee(window, QStringLiteral("Branch Probe")));
        emit BranchContext::instance().branchChanged();
        QCOMPARE(window.currentPage(), kRefreshPage);
        QVERIFY(listsEmployee(window, QStringLiteral("Branch Probe")));
        QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Branch switched."));
        // On a Bangla screen the notice reads in Bengali.
        LanguageManager language;
        language.setLanguage(QStringLiteral("bn"));
        const auto back = qScopeGuard([&language] { language.setLanguage(QStringLiteral("en")); });
        emit BranchContext::instance().branchChanged();
        QVERIFY2(WidgetProbe::readsInBengaliOnly(window.statusBar()->currentMessage()),
                 qPrintable(window.statusBar()->currentMessage()));
    }

    void userMenuAndFullScreenButton()
    {
        MainWindow window;
        window.show();
        QMenu* menu = window.findChild<QMenu*>();
        QCOMPARE(menu->actions().first()->text(), QStringLiteral("Profile / Settings"));
        menu->actions().first()->trigger();
        QCOMPARE(window.currentPage(), 21);
        QPushButton* fullScreen = headerButton(window, "headerIconBtn");
        fullScreen->click();
        QVERIFY(window.isFullScreen());
        fullScreen->click();
        QVERIFY(!window.isFullScreen());
        QVERIFY(!window.windowState().testFlag(Qt::WindowMaximized));
    }

    // A left click on the status area opens the support dialog; a right click nothing.
    void statusAreaOpensDeveloperSupport()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        Dialogs::ScriptedHandler dialogs;
        QString sections;
        dialogs.answerDialog([&sections](QDialog* dialog) {
            for (QLabel* label : dialog->findChildren<QLabel*>(QStringLiteral("dsSection")))
                sections += label->text() + QLatin1Char('|');
            return int(QDialog::Accepted);
        });
        QWidget* area = window.findChild<QWidget*>(QStringLiteral("statusArea"));
        QTest::mouseClick(area, Qt::RightButton);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
        QTest::mouseClick(area, Qt::LeftButton);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Developer Support"));
        QCOMPARE(sections, QStringLiteral("DEVELOPED BY|TECHNICAL SUPPORT|CONTACT SUPPORT|APP VERSION|SUPPORT HOURS|"));
    }

    void logoutAnsweredNoKeepsTheSession()
    {
        MainWindow window;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::No);
        QMenu* menu = window.findChild<QMenu*>();
        QAction* logout = menu->actions().last();
        QCOMPARE(logout->text(), QStringLiteral("Logout"));
        logout->trigger();
        QCOMPARE(dialogs.count(Dialogs::Kind::Question), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Logout"));
        QCOMPARE(dialogs.last().defaultButton, QMessageBox::No);
        QVERIFY(AuthManager::instance().isLoggedIn());
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
    }

    // A sign-out that cannot remove the saved session says so and leaves the window as it
    // was, signed in, instead of asking for a new sign-in over the old token.
    void failedLogoutStaysSignedIn()
    {
        MainWindow window;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        QVERIFY(AuthManager::instance().saveLocalSession());
        QSqlQuery hold(DatabaseManager::instance().sessionDatabase());
        QVERIFY(hold.exec(QStringLiteral("CREATE TRIGGER keep_session BEFORE DELETE ON app_session "
                                         "BEGIN SELECT RAISE(ABORT, 'row is held'); END")));
        window.findChild<QMenu*>()->actions().last()->trigger();
        QCOMPARE(dialogs.count(Dialogs::Kind::Warning), 1);
        QCOMPARE(dialogs.last().title, QStringLiteral("Logout"));
        QVERIFY2(dialogs.last().text.contains(QStringLiteral("row is held")), qPrintable(dialogs.last().text));
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
        QVERIFY(AuthManager::instance().isLoggedIn());
    }

    // Signing in again, as someone else, gives fresh pages: nothing of the previous
    // session's lists or forms survives.
    void signInAfterLogoutRebuildsPages()
    {
        MainWindow window;
        window.showPage(8);
        pageAs<SalesWidget>(window, 8)->startNewSale();
        QPointer<QWidget> oldSales = window.page(8);
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        dialogs.answerDialog([](QDialog* dialog) {
            AuthManager::instance().setSession({{QStringLiteral("display_name"), QStringLiteral("nasrin akter")}},
                                               QStringLiteral("user-2"), kBusiness, QStringLiteral("firebase"), true);
            setEmployee({}, true, QStringLiteral("user-2"));
            return dialog ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        window.findChild<QMenu*>()->actions().last()->trigger();
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).first().title, QStringLiteral("Sign in — ORVANE"));
        QVERIFY(window.page(8) != oldSales.data());
        QVERIFY(!pageAs<SalesWidget>(window, 8)->isFormVisible());
        QVERIFY(settle([&] { return oldSales.isNull(); }));
        QCOMPARE(window.currentPage(), 0);
        QCOMPARE(headerText(window, "headerAvatar"), QStringLiteral("N"));
        QCOMPARE(window.page(27)->metaObject()->className(), QByteArray("SalesDocumentWidget"));
        // Routing reaches the new pages.
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone) VALUES ('C-7', 'Mina', '')")));
        emit pageAs<CustomerWidget>(window, 1)->openLedgerRequested("C-7", "Mina");
        QCOMPARE(window.currentPage(), 2);
        QCOMPARE(ledgerParty(window, 2), QStringLiteral("C-7"));
    }

    void cancelledSignInAfterLogoutQuits()
    {
        MainWindow window;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::Yes);
        dialogs.answerDialog(QDialog::Rejected);
        QTimer::singleShot(0, &window, [&] { window.findChild<QMenu*>()->actions().last()->trigger(); });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, qApp, [] { QCoreApplication::exit(99); });
        guard.start(5000);
        // The program's loop ends with 0 as a normal quit does.
        QCOMPARE(QCoreApplication::exec(), 0);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QVERIFY(!AuthManager::instance().isLoggedIn());
    }

    // ---- Refused changes ------------------------------------------------------------

    // A till whose changes the cloud refused says so in its own header, whoever signed in,
    // in the language in force; its tool tip names the records with the server's reason. A
    // record given up on for another cause (an invalid payload) waits as well.
    void refusedChangesAreSaidInTheHeader()
    {
        const QString business = SessionInfo::current().businessId;
        QVERIFY(!business.isEmpty());
        QVERIFY(exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                                    "payload, status, last_error) VALUES ('00000000000000000000000000000001', 'customer', "
                                    "'CUS-1', 'update', ?, '{}', 'dead', ?), ('00000000000000000000000000000002', 'sale', "
                                    "'INV-9', 'create', ?, '[]', 'dead', 'Invalid queued record payload for sale.')"),
                     {business,
                      RefusedRecords::reasonMark()
                          + QStringLiteral("Your role does not allow this change (customers.edit is needed)."),
                      business}));
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* notice = window.header()->findChild<RefusedNotice*>(QStringLiteral("headerRefusedNotice"));
        QVERIFY(notice);
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("⚠ 2 not sent"));
        QVERIFY2(notice->toolTip().contains(
                     QStringLiteral("• Customer CUS-1 — Your role does not allow this change (customers.edit is needed).")),
                 qPrintable(notice->toolTip()));
        QVERIFY2(notice->toolTip().contains(QStringLiteral("• Sale INV-9 — Invalid queued record payload for sale.")),
                 qPrintable(notice->toolTip()));

        QSettings(QStringLiteral("Kestrova"), QStringLiteral("ORVANE")).setValue(QStringLiteral("language"), QStringLiteral("bn"));
        notice->refresh();
        QCOMPARE(notice->text(), QStringLiteral("⚠ 2টি পাঠানো যায়নি"));
        QVERIFY2(notice->toolTip().contains(QStringLiteral("• গ্রাহক CUS-1 — আপনার ভূমিকায় এই পরিবর্তনের অনুমতি নেই "
                                                           "(customers.edit প্রয়োজন)।")),
                 qPrintable(notice->toolTip()));
        QSettings(QStringLiteral("Kestrova"), QStringLiteral("ORVANE")).setValue(QStringLiteral("language"), QStringLiteral("en"));

        // Re-queued by someone who may make the change: nothing is said any more.
        QVERIFY(exec(QStringLiteral("UPDATE sync_outbox SET status='pending', last_error=NULL WHERE status='dead'")));
        notice->refresh();
        QVERIFY(!notice->isVisible());
    }

    // The badge is the one place for what waits, for a cashier too: a click lists each
    // change the cloud refused and each pulled record that could not be applied, with its
    // reason and who can resolve it. Records kept for a branch the user may not open do not
    // wait.
    void theBadgeListsWhatWaits()
    {
        const QString business = SessionInfo::current().businessId;
        setEmployee({QStringLiteral("sales.view"), QStringLiteral("sales.create")});
        QVERIFY(exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, business_id, "
                                    "payload, status, last_error) VALUES ('00000000000000000000000000000003', 'product', "
                                    "'P1', 'update', ?, '{}', 'dead', ?)"),
                     {business,
                      RefusedRecords::reasonMark()
                          + QStringLiteral("Your role does not allow this change (inventory.edit is needed).")}));
        QVERIFY(PullQuarantine::ensureTable(db(), business));
        QVERIFY(exec(QStringLiteral("INSERT INTO sync_pull_quarantine (business_id, record_type, record_id, payload, error, "
                                    "held_for_branch) VALUES (?, 'sales', 'INV-7', '{}', 'The invoice names a customer "
                                    "that has not arrived.', ''), (?, 'sales', 'INV-8', '{}', 'Another branch', 'b-2')"),
                     {business, business}));
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* notice = window.header()->findChild<RefusedNotice*>(QStringLiteral("headerRefusedNotice"));
        QVERIFY(notice);
        notice->refresh();
        QVERIFY(notice->isVisible());
        QCOMPARE(notice->text(), QStringLiteral("⚠ 1 not sent · 1 not applied"));
        QVERIFY2(!notice->toolTip().contains(QLatin1String("Sync Center lists")), qPrintable(notice->toolTip()));

        Dialogs::ScriptedHandler dialogs;
        QStringList listed;
        dialogs.answerDialog([&listed](QDialog* dialog) {
            auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("waitingRecords"));
            for (int r = 0; table && r < table->rowCount(); ++r) {
                QStringList cells;
                for (int c = 0; c < table->columnCount(); ++c)
                    cells << table->item(r, c)->text();
                listed << cells.join(QLatin1Char('|'));
            }
            return int(QDialog::Rejected);
        });
        QTest::mouseClick(notice, Qt::LeftButton);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(listed,
                 (QStringList{QStringLiteral("Not sent|Product P1|Your role does not allow this change (inventory.edit is "
                                             "needed).|The owner or an admin: they may make this change; it is sent "
                                             "again by itself once your role allows it."),
                              QStringLiteral("Not applied|Sale INV-7|The invoice names a customer that has not "
                                             "arrived.|Applied by itself once what it needs arrives; otherwise the owner "
                                             "can look at it in the Sync Center.")}));
    }

    // A pulled record refused for what it is is listed as refused, with who can resolve it
    // as it stands, in English and in Bangla; one that waits for another is listed as before.
    void aRefusedPulledRecordIsListedAsRefused()
    {
        const QString business = SessionInfo::current().businessId;
        QVERIFY(PullQuarantine::ensureTable(db(), business));
        QVERIFY(exec(QStringLiteral("INSERT INTO sync_pull_quarantine (business_id, record_type, record_id, payload, error, "
                                    "held_for_branch) VALUES (?, 'due_settlements', 'st-1', '{}', ?, ''), "
                                    "(?, 'sale_returns', 'SR-9', '{}', ?, '')"),
                     {business,
                      QStringLiteral("Refused a pulled due_settlements record st-1: it names no sale or purchase (its "
                                     "document type is \"loan\")."),
                      business, QStringLiteral("The sale return SR-9 is waiting for its sale INV-9 to arrive; will retry.")}));
        const auto rows = [](bool bengali) {
            std::unique_ptr<QDialog> dialog(RefusedNotice::listDialog(nullptr, bengali));
            auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("waitingRecords"));
            QStringList cells;
            for (int r = 0; table && r < table->rowCount(); ++r) {
                QStringList row;
                for (int c = 0; c < table->columnCount(); ++c)
                    row << table->item(r, c)->text();
                cells << row.join(QLatin1Char('|'));
            }
            cells.sort();
            return cells;
        };
        QCOMPARE(rows(false),
                 (QStringList{QStringLiteral("Not applied|Sale return SR-9|The sale return SR-9 is waiting for its sale "
                                             "INV-9 to arrive; will retry.|Applied by itself once what it needs arrives; "
                                             "otherwise the owner can look at it in the Sync Center."),
                              QStringLiteral("Refused|Due settlement st-1|Refused a pulled due_settlements record st-1: it "
                                             "names no sale or purchase (its document type is \"loan\").|The device that "
                                             "sent it must send it again, corrected; as it stands it is not tried "
                                             "again.")}));
        const QStringList bangla = rows(true);
        QVERIFY2(bangla.contains(QStringLiteral(
                     "প্রত্যাখ্যাত|বকেয়া নিষ্পত্তি st-1|ক্লাউড থেকে আসা due_settlements রেকর্ড st-1 নেওয়া হয়নি: এতে কোনো "
                     "বিক্রয় বা ক্রয়ের উল্লেখ নেই (এর নথির ধরন \"loan\")।|যে ডিভাইস এটি পাঠিয়েছে, সেখানে ঠিক করে আবার "
                     "পাঠাতে হবে; এভাবে এটি আর চেষ্টা করা হবে না।")),
                 qPrintable(bangla.join(QLatin1Char('\n'))));
    }

    // In Bangla the list gives the reasons a pulled record waits with in Bangla, the
    // numbers, names and quantities they name kept as written (an inner reason too); a
    // reason it does not know stays as written.
    void pulledReasonsAreListedInBangla()
    {
        const QString business = SessionInfo::current().businessId;
        QVERIFY(PullQuarantine::ensureTable(db(), business));
        QVERIFY(exec(QStringLiteral("INSERT INTO sync_pull_quarantine (business_id, record_type, record_id, payload, error, "
                                    "held_for_branch) VALUES "
                                    "(?, 'sales', 'INV-7', '{}', ?, ''), (?, 'sale_returns', 'SR-9', '{}', ?, ''), "
                                    "(?, 'stock_movements', 'mv-1', '{}', ?, ''), (?, 'accounts', 'acc-3', '{}', ?, '')"),
                     {business,
                      QStringLiteral("Sale INV-7 could not be updated locally: The copy of invoice INV-7 from another "
                                     "device sells less of Phone X than has been returned (2). Delete that return, or "
                                     "edit the invoice again on the device that changed it."),
                      business, QStringLiteral("The sale return SR-9 is waiting for its sale INV-9 to arrive; will retry."),
                      business, QStringLiteral("Stock movement mv-1: product SKU 'P-77' is not on this device yet."),
                      business, QStringLiteral("Something nobody wrote a phrase for.")}));
        const auto reasons = [](bool bengali) {
            std::unique_ptr<QDialog> dialog(RefusedNotice::listDialog(nullptr, bengali));
            auto* table = dialog->findChild<QTableWidget*>(QStringLiteral("waitingRecords"));
            QStringList cells;
            for (int r = 0; table && r < table->rowCount(); ++r)
                cells << table->item(r, 1)->text() + QLatin1Char('|') + table->item(r, 2)->text();
            cells.sort();
            return cells;
        };
        QCOMPARE(reasons(true),
                 (QStringList{QStringLiteral("বিক্রয় INV-7|বিক্রয় INV-7 এই ডিভাইসে হালনাগাদ করা যায়নি: অন্য ডিভাইস থেকে "
                                             "আসা ইনভয়েস INV-7-এর কপিতে Phone X যত ফেরত এসেছে (2) তার চেয়ে কম বিক্রি লেখা "
                                             "আছে। ওই ফেরতটি মুছুন, অথবা যে ডিভাইসে ইনভয়েসটি বদলানো হয়েছে সেখানে আবার "
                                             "সম্পাদনা করুন।"),
                              QStringLiteral("বিক্রয় ফেরত SR-9|বিক্রয় ফেরত SR-9 তার বিক্রয় INV-9 আসার অপেক্ষায় আছে; আবার "
                                             "চেষ্টা করা হবে।"),
                              QStringLiteral("স্টক mv-1|স্টক চলাচল mv-1: পণ্যের SKU 'P-77' এই ডিভাইসে এখনও "
                                             "নেই।"),
                              QStringLiteral("হিসাব acc-3|Something nobody wrote a phrase for.")}));
        // In English every reason is as the pull wrote it.
        QVERIFY(reasons(false).contains(
            QStringLiteral("Sale return SR-9|The sale return SR-9 is waiting for its sale INV-9 to arrive; will retry.")));
    }
};

ORVANE_TEST_MAIN(TestMainWindowHeader)
#include "tst_mainwindowheader.moc"
