// When the main window puts its widgets into its language: a page when it is built, when it
// is first shown after a change of language, and (in Bangla) when it is shown again; a
// widget a page adds when it is first polished; never the other pages' widgets on a page
// switch, a sidebar click, the access timer's refresh or an expand of the sidebar.

#include "shellfixture.h"
#include "support/pdfprobe.h"
#include "support/testmain.h"

#include "backup/backupmanager.h"
#include "pages/backup/backuphistorypanel.h"
#include "pages/backup/backuppanelkit.h"
#include "pages/backup/backuprestorepanel.h"
#include "pages/backup/backupwidget.h"
#include "pages/restaurant/restaurantwidget.h"
#include "pages/settings/settingswidget.h"
#include "pages/shared/listpagekit.h"
#include "restaurant/restaurantservice.h"
#include "data/settings/sessioninfo.h"
#include "data/stock/serialregister.h"
#include "sync/refusedrecords.h"
#include "ui/combokeys.h"
#include "ui/phrasebook.h"
#include "ui/scripteddialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QRegularExpression>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTableWidget>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

using namespace ShellFixture;

namespace {

int widgetsBelow(QWidget* root, const QWidget* skip = nullptr)
{
    if (!root || root == skip)
        return 0;
    int count = 1;
    for (QObject* child : root->children()) {
        if (child->isWidgetType())
            count += widgetsBelow(static_cast<QWidget*>(child), skip);
    }
    return count;
}

// The window's own widgets: all of it but its pages.
int chromeWidgets(MainWindow& window)
{
    return widgetsBelow(&window, window.findChild<QStackedWidget*>(QStringLiteral("contentStack")));
}

void setLanguage(MainWindow& window, bool bengali)
{
    emit pageAs<SettingsWidget>(window, 21)->languageChanged(bengali);
}

// A local backup of a few bytes named `id`.zip in `files`, written to the history.
BackupManager::BackupEntry recordedBackup(const QTemporaryDir& files, const QString& id)
{
    BackupManager::BackupEntry e;
    e.id = id;
    e.fileName = id + QStringLiteral(".zip");
    e.localPath = files.filePath(e.fileName);
    QFile f(e.localPath);
    if (f.open(QIODevice::WriteOnly))
        f.write("backup-bytes");
    e.createdAt = QDateTime::currentDateTime().addSecs(-300);
    e.sizeBytes = 12;
    e.location = QStringLiteral("Local");
    e.status = QStringLiteral("Success");
    e.verified = true;
    return e;
}

// The window at 1280 x 720 in Bangla, on the Backup page; its History and Restore sections.
std::pair<BackupHistoryPanel*, BackupRestorePanel*> backupSectionsInBangla(MainWindow& window)
{
    window.resize(1280, 720);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return {};
    setLanguage(window, true);
    window.showPage(25);
    auto* page = qobject_cast<BackupWidget*>(window.page(25));
    if (!page)
        return {};
    return {qobject_cast<BackupHistoryPanel*>(page->subPage(BackupWidget::HistoryPage)),
            qobject_cast<BackupRestorePanel*>(page->subPage(BackupWidget::RestorePage))};
}

// The window at 1280 x 720, shown on the reports page; that page.
QWidget* showReportsPage(MainWindow& window)
{
    window.resize(1280, 720);
    window.show();
    window.showPage(18);
    QCoreApplication::processEvents();
    return window.page(18);
}

// A restaurant in Bangla, with a running order of one tea when asked.
void restaurantInBangla(bool withOrder)
{
    setMode(Pharmacy::Restaurant);
    QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("bn")));
    Restaurant::RestaurantService& service = Restaurant::RestaurantService::instance();
    service.ensureSchema();
    if (!withOrder)
        return;
    QString error;
    const int dish = DatabaseManager::instance().addItem({{QStringLiteral("name"), QStringLiteral("Tea")},
                                                          {QStringLiteral("sale_price"), 20},
                                                          {QStringLiteral("purchase_price"), 0},
                                                          {QStringLiteral("is_active"), 1},
                                                          {QStringLiteral("item_type"), QStringLiteral("Menu")}},
                                                         {}, &error);
    QVERIFY2(dish > 0, qPrintable(error));
    const QVariantMap line{{QStringLiteral("item_id"), dish}, {QStringLiteral("name"), QStringLiteral("Tea")},
                           {QStringLiteral("qty"), 1}, {QStringLiteral("unit_price"), 20}};
    QVERIFY2(service.placeOrder({}, {line}, &error) > 0, qPrintable(error));
}

// The window at 1280 x 720 on the restaurant workspace, once the workspace is on show;
// null when it is not.
RestaurantWidget* showRestaurant(MainWindow& window)
{
    window.resize(1280, 720);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return nullptr;
    window.showPage(37);
    auto* workspace = qobject_cast<RestaurantWidget*>(window.page(37));
    if (!workspace || !settle([&] { return workspace->isVisible(); }))
        return nullptr;
    return workspace;
}

} // namespace

class TestWindowLanguage : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Environment> m_env;

private slots:
    void init() { m_env = std::make_unique<Environment>(); }
    void cleanup() { m_env.reset(); }

    void switchesLeaveOtherPagesAlone_data()
    {
        QTest::addColumn<bool>("bengali");
        QTest::newRow("English") << false;
        QTest::newRow("Bangla") << true;
    }

    // With every page built, a page switch looks at the shown page and the window's own
    // widgets at most (a header label may be looked at twice; nothing at all in English),
    // and a group click, the access refresh and an expand of the sidebar at none of the
    // pages' widgets.
    void switchesLeaveOtherPagesAlone()
    {
        QFETCH(bool, bengali);
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"),
                                          bengali ? QStringLiteral("bn") : QStringLiteral("en")));
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        QList<int> shown;
        for (int index = 0; index < MainWindow::kPageCount; ++index) {
            QVERIFY(window.page(index));
            if (window.canViewPage(index) && sidebarEntry(window, index))
                shown << index;
        }
        for (int index : std::as_const(shown))
            window.showPage(index);
        QVERIFY(shown.size() > 20);
        QTest::qWait(0);
        const int all = widgetsBelow(&window);
        const int chrome = chromeWidgets(window);

        for (int index : {1, 7, 18, 0}) {
            const quint64 before = window.languageWidgetsTouched();
            window.showPage(index);
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            const quint64 touched = window.languageWidgetsTouched() - before;
            const int page = widgetsBelow(window.page(index));
            if (bengali)
                QVERIFY2(touched <= quint64(2 * chrome + page),
                         qPrintable(QStringLiteral("page %1: %2 widgets looked at, %3 of its own and %4 of the window's "
                                                   "(%5 in the window)")
                                        .arg(index)
                                        .arg(touched)
                                        .arg(page)
                                        .arg(chrome)
                                        .arg(all)));
            else
                QCOMPARE(touched, quint64(0));
        }
        QVERIFY(chrome + widgetsBelow(window.page(0)) < all / 4);

        QListWidgetItem* header = groupHeader(window, QStringLiteral("Customers"));
        QVERIFY(header);
        const std::vector<std::function<void()>> everyday{
            [&] { window.onSidebarItemClicked(header); },
            [&] { window.onSidebarItemClicked(header); },
            [&] { window.refreshRoleAccess(); },
            [&] { window.toggleSidebar(); },
            [&] { window.toggleSidebar(); },
        };
        for (const auto& step : everyday) {
            const quint64 before = window.languageWidgetsTouched();
            step();
            QCoreApplication::processEvents();
            QVERIFY2(window.languageWidgetsTouched() - before <= quint64(chrome),
                     qPrintable(QString::number(window.languageWidgetsTouched() - before)));
        }
    }

    // A change of language translates what is on screen at once; a page built before it is
    // put into the new language when it is next shown, in either direction.
    void pagesCatchUpWhenShown()
    {
        MainWindow window;
        auto* customers = new QLabel(QStringLiteral("Customers"), window.page(1));
        auto* sales = new QLabel(QStringLiteral("Sales Report"), window.page(18));
        window.showPage(1);
        setLanguage(window, true);
        const QString customersBn = customers->text();
        QVERIFY(customersBn != QStringLiteral("Customers"));
        QCOMPARE(sales->text(), QStringLiteral("Sales Report"));
        window.showPage(18);
        QVERIFY(settle([&] { return sales->text() != QStringLiteral("Sales Report"); }));

        setLanguage(window, false);
        QCOMPARE(sales->text(), QStringLiteral("Sales Report"));
        QCOMPARE(customers->text(), customersBn);
        window.showPage(1);
        QVERIFY(settle([&] { return customers->text() == QStringLiteral("Customers"); }));
    }

    // The Backup page's sections write their tiles and check boxes on each refresh, after the
    // window's pass: a change of language while they are on screen shows them in the new
    // language at once, in either direction.
    void backupSectionsFollowTheLanguage()
    {
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.showPage(25);
        QWidget* page = window.page(25);
        auto* sections = page->findChild<QListWidget*>(QStringLiteral("backupNavList"));
        QVERIFY(sections);
        const auto text = [page](const char* name) {
            const auto* label = page->findChild<QLabel*>(QLatin1String(name));
            return label ? label->text() : QString();
        };
        const auto moduleBox = [page] {
            for (QCheckBox* box : page->findChildren<QCheckBox*>()) {
                if (box->property("moduleKey").toString() == QLatin1String("suppliers"))
                    return box;
            }
            return static_cast<QCheckBox*>(nullptr);
        };
        sections->setCurrentRow(1);
        QCOMPARE(text("lblSyncConflicts"), QStringLiteral("Conflicts: 0"));
        sections->setCurrentRow(5);
        QCheckBox* suppliers = moduleBox();
        QVERIFY(suppliers);
        QVERIFY2(suppliers->text().contains(QStringLiteral("Suppliers (opening balance / due)   —  ")),
                 qPrintable(suppliers->text()));

        setLanguage(window, true);
        QVERIFY2(suppliers->text().contains(QStringLiteral("সাপ্লায়ার (প্রারম্ভিক ব্যালেন্স / বকেয়া)   —  ")),
                 qPrintable(suppliers->text()));
        QVERIFY2(suppliers->text().endsWith(QStringLiteral("টি সারি")), qPrintable(suppliers->text()));
        sections->setCurrentRow(1);
        QCOMPARE(text("lblSyncConflicts"), QStringLiteral("দ্বন্দ্ব: 0"));
        QCOMPARE(text("lblSyncStatus").isEmpty(), false);
        QVERIFY2(!text("lblSyncStatus").contains(QRegularExpression(QStringLiteral("[A-Za-z]"))),
                 qPrintable(text("lblSyncStatus")));

        setLanguage(window, false);
        QCOMPARE(text("lblSyncConflicts"), QStringLiteral("Conflicts: 0"));
        QVERIFY2(!text("lblSyncStatus").contains(QRegularExpression(QStringLiteral("[\\x{0980}-\\x{09FF}]"))),
                 qPrintable(text("lblSyncStatus")));
        QVERIFY2(suppliers->text().contains(QStringLiteral("Suppliers (opening balance / due)   —  ")),
                 qPrintable(suppliers->text()));
        QVERIFY2(suppliers->text().endsWith(QStringLiteral("row")) || suppliers->text().endsWith(QStringLiteral("rows")),
                 qPrintable(suppliers->text()));
    }

    // In Bangla the Backup page's pop-ups, put through the window's own message seam, read in
    // Bengali: a backup's details and the restore's confirmation, with only the backup's
    // name, date and size as they are.
    void backupPopUpsReadInBangla()
    {
        QTemporaryDir files;
        QVERIFY(files.isValid());
        const BackupManager::BackupEntry e = recordedBackup(files, QStringLiteral("w1"));
        QVERIFY(QFile::exists(e.localPath));
        QVERIFY(BackupManager::instance().recordHistory(e));

        MainWindow window;
        const auto [history, restore] = backupSectionsInBangla(window);
        QVERIFY(history && restore);
        QTableWidget* listed = restore->restoreTable();
        const QStringList kept{e.fileName, BackupPanelKit::formatDate(e.createdAt), listed->item(0, 1)->text(),
                               listed->item(0, 2)->text()};

        Dialogs::ScriptedHandler dialogs;
        history->historyTable()->setCurrentCell(0, 0);
        history->viewButton()->click();
        dialogs.answerButton(QMessageBox::Cancel);
        restore->onRestoreSelected();
        QCOMPARE(dialogs.requests().size(), 2);
        QCOMPARE(dialogs.requests().at(0).title, QStringLiteral("ব্যাকআপের বিবরণ"));
        QVERIFY2(dialogs.requests().at(0).text.contains(QStringLiteral("নাম: w1.zip")),
                 qPrintable(dialogs.requests().at(0).text));
        QCOMPARE(dialogs.requests().at(1).title, QStringLiteral("রিস্টোর নিশ্চিত করুন"));
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
        for (const Dialogs::Request& r : dialogs.requests()) {
            QString rest = r.title + QLatin1Char('\n') + r.text;
            for (const QString& k : kept)
                rest.remove(k);
            QVERIFY2(!rest.contains(latin), qPrintable(rest));
        }
    }

    // The short notices the Backup page shows at the top of a section: fixed ones, and one
    // filled in with the path the copy went to, which stays as written.
    void backupNoticesReadInBangla()
    {
        QTemporaryDir files;
        QVERIFY(files.isValid());
        const BackupManager::BackupEntry e = recordedBackup(files, QStringLiteral("n1"));
        QVERIFY(QFile::exists(e.localPath));
        QVERIFY(BackupManager::instance().recordHistory(e));

        MainWindow window;
        const auto [history, restore] = backupSectionsInBangla(window);
        QVERIFY(history && restore);
        // The newest notice of a section (several may lie on top of each other).
        const auto notice = [](QWidget* section) {
            const QList<QLabel*> shown = section->findChildren<QLabel*>(QStringLiteral("toastText"));
            return shown.isEmpty() ? QString() : shown.constLast()->text();
        };
        static const QRegularExpression latin(QStringLiteral("[A-Za-z]"));

        // Nothing ticked to restore.
        QTableWidget* listed = restore->restoreTable();
        for (int r = 0; r < listed->rowCount(); ++r) {
            if (QTableWidgetItem* item = listed->item(r, 0))
                item->setCheckState(Qt::Unchecked);
        }
        restore->onRestoreSelected();
        QCOMPARE(notice(restore), QStringLiteral("রিস্টোর করতে একটি ব্যাকআপ বাছুন।"));

        // A copy saved elsewhere, then a copy asked for onto the backup itself.
        Dialogs::ScriptedHandler dialogs;
        const QString copy = files.filePath(QStringLiteral("copy.zip"));
        history->historyTable()->setCurrentCell(0, 0);
        dialogs.answerText(copy);
        history->downloadButton()->click();
        QVERIFY(QFile::exists(copy));
        const QString saved = notice(history);
        QVERIFY2(saved.startsWith(QStringLiteral("ব্যাকআপ সংরক্ষণ হয়েছে: ")) && saved.endsWith(copy), qPrintable(saved));
        QVERIFY2(!QString(saved).remove(copy).contains(latin), qPrintable(saved));
        dialogs.answerText(e.localPath);
        history->downloadButton()->click();
        const QString itself = notice(history);
        QVERIFY2(!itself.isEmpty() && !itself.contains(latin), qPrintable(itself));
    }

    // In Bangla a widget a page adds after its pass is in Bangla before it is first seen,
    // with no change of page.
    void widgetAddedLaterIsNeverSeenInEnglish()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("bn")));
        MainWindow window;
        QWidget* page = showReportsPage(window);
        auto* added = new QLabel(QStringLiteral("Sales Report"), page);
        added->show();
        QVERIFY(added->text() != QStringLiteral("Sales Report"));
        QCOMPARE(added->property("i18nOriginalText").toString(), QStringLiteral("Sales Report"));
        // A widget of another window (a dialog of its own) is its owner's business.
        QWidget other;
        auto* outside = new QLabel(QStringLiteral("Sales Report"), &other);
        other.show();
        QCOMPARE(outside->text(), QStringLiteral("Sales Report"));
    }

    // The restaurant workspace's first show builds its new-order page only; today's orders
    // are built at their first tab, in Bangla from their first sight, and filled.
    void restaurantPageBuiltLaterIsInTheLanguage()
    {
        restaurantInBangla(true);
        if (QTest::currentTestFailed())
            return;

        MainWindow window;
        RestaurantWidget* workspace = showRestaurant(window);
        QVERIFY(workspace);
        QVERIFY(workspace->isSubPageBuilt(0));
        for (int tab = 1; tab < 4; ++tab)
            QVERIFY(!workspace->isSubPageBuilt(tab));
        // The lookups the show's refresh reads after the window's pass: their own words too.
        auto* waiter = workspace->findChild<QComboBox*>(QStringLiteral("rstWaiter"));
        QVERIFY(waiter);
        QVERIFY(settle([&] { return waiter->count() > 0; }));
        QCOMPARE(waiter->placeholderText(), QStringLiteral("বেছে নিন"));
        QCOMPARE(workspace->findChild<QComboBox*>(QStringLiteral("rstTable"))->placeholderText(),
                 QStringLiteral("বেছে নিন"));
        QCOMPARE(waiter->itemText(waiter->count() - 1), QStringLiteral("+ ওয়েটার যোগ করুন…"));
        QVERIFY(!workspace->findChild<QTableWidget*>(QStringLiteral("rstTodayTable")));

        workspace->showSubPage(3);
        QVERIFY(workspace->isSubPageBuilt(3));
        QVERIFY(!workspace->isSubPageBuilt(1) && !workspace->isSubPageBuilt(2));
        auto* table = workspace->findChild<QTableWidget*>(QStringLiteral("rstTodayTable"));
        QVERIFY(table && table->isVisible());
        QVERIFY(settle([&] { return table->rowCount() > 0; }));
        QLabel* search = nullptr;
        for (QLabel* label : workspace->subPage(3)->findChildren<QLabel*>()) {
            if (label->property("i18nOriginalText").toString() == QLatin1String("Search"))
                search = label;
        }
        QVERIFY(search);
        QCOMPARE(search->text(), QStringLiteral("\u0996\u09C1\u0981\u099C\u09C1\u09A8"));
        auto* print = workspace->findChild<QPushButton*>(QStringLiteral("rstTodayExportPrint"));
        QVERIFY(print);
        QCOMPARE(print->property("i18nOriginalText").toString(), QStringLiteral("Print"));
        QVERIFY(print->text() != QStringLiteral("Print"));
    }

    // The restaurant header's language menu switches the program's language as Settings
    // does: the window in Bangla (its header's title too), the choice stored for the next
    // start, the caption showing it; and back to English.
    void restaurantHeaderSwitchesTheLanguage()
    {
        setMode(Pharmacy::Restaurant);
        Restaurant::RestaurantService::instance().ensureSchema();
        MainWindow window;
        RestaurantWidget* workspace = showRestaurant(window);
        QVERIFY(workspace);
        QVERIFY(!window.isBengali());
        auto* language = workspace->findChild<QPushButton*>(QStringLiteral("rstLanguage"));
        QVERIFY(language && language->menu());
        QCOMPARE(language->text(), QStringLiteral("ENG \u25BE"));
        auto* bangla = language->menu()->findChild<QAction*>(QStringLiteral("rstLanguageBn"));
        auto* english = language->menu()->findChild<QAction*>(QStringLiteral("rstLanguageEn"));
        QVERIFY(bangla && english);
        const QString titleEnglish = headerText(window, "pageTitle");

        bangla->trigger();
        QVERIFY(window.isBengali());
        QCOMPARE(DatabaseManager::instance().branchSetting(QStringLiteral("language")), QStringLiteral("bn"));
        QCOMPARE(language->text(), QStringLiteral("\u09AC\u09BE\u0982\u09B2\u09BE \u25BE"));
        QVERIFY(settle([&] { return headerText(window, "pageTitle") == window.translateText(titleEnglish); }));
        QVERIFY(headerText(window, "pageTitle") != titleEnglish);
        // A window opened next (the next start) is in Bangla.
        {
            MainWindow next;
            QVERIFY(next.isBengali());
        }

        english->trigger();
        QVERIFY(!window.isBengali());
        QCOMPARE(DatabaseManager::instance().branchSetting(QStringLiteral("language")), QStringLiteral("en"));
        QCOMPARE(language->text(), QStringLiteral("ENG \u25BE"));
        QVERIFY(settle([&] { return headerText(window, "pageTitle") == titleEnglish; }));
    }

    // A role that may not edit settings (a waiter) chooses the language for its machine
    // only: no shop setting is written or queued (the cloud would refuse it for good), and
    // the choice stays in force at the next start though the shop stores English. A role
    // that may edit settings chooses for the shop again, and the shop's language is in force.
    void restaurantHeaderKeepsAWaitersChoiceOnTheMachine()
    {
        setMode(Pharmacy::Restaurant);
        Restaurant::RestaurantService::instance().ensureSchema();
        setEmployee({QStringLiteral("restaurant.view"), QStringLiteral("restaurant.create"),
                     QStringLiteral("restaurant.order.create"), QStringLiteral("sales.view"), QStringLiteral("sales.create")});
        QVERIFY(!RoleManager::instance().hasPermission(QStringLiteral("settings.edit")));
        const auto languageRows = [] {
            return BranchFixture::scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE (record_type='settings' AND "
                                        "record_id='language') OR (record_type='branch_settings' AND payload LIKE "
                                        "'%\"setting_key\":\"language\"%')")).toInt();
        };
        const int rowsBefore = languageRows();
        {
            MainWindow window;
            RestaurantWidget* workspace = showRestaurant(window);
            QVERIFY(workspace);
            auto* language = workspace->findChild<QPushButton*>(QStringLiteral("rstLanguage"));
            QVERIFY(language && language->menu());
            language->menu()->findChild<QAction*>(QStringLiteral("rstLanguageBn"))->trigger();
            QVERIFY(window.isBengali());
            QCOMPARE(language->text(), QStringLiteral("\u09AC\u09BE\u0982\u09B2\u09BE \u25BE"));
        }
        QCOMPARE(DatabaseManager::instance().branchSetting(QStringLiteral("language")), QStringLiteral("en"));
        QCOMPARE(languageRows(), rowsBefore);
        {
            MainWindow next;
            QVERIFY(next.isBengali());
        }

        setEmployee({}, true);
        {
            MainWindow window;
            RestaurantWidget* workspace = showRestaurant(window);
            QVERIFY(workspace);
            workspace->findChild<QPushButton*>(QStringLiteral("rstLanguage"))
                ->menu()
                ->findChild<QAction*>(QStringLiteral("rstLanguageEn"))
                ->trigger();
            QVERIFY(!window.isBengali());
        }
        QCOMPARE(DatabaseManager::instance().branchSetting(QStringLiteral("language")), QStringLiteral("en"));
        // The shop's language, stored elsewhere and pulled, is in force at the next start.
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("bn")));
        {
            MainWindow next;
            QVERIFY(next.isBengali());
        }
    }

    // The language changes and the new file's defaults an earlier version queued for a role
    // the cloud refused them to wait, refused, where nobody could clear them: they go when the
    // window opens; other refused changes (a setting chosen, not a default) and changes still
    // to be sent stay.
    void refusedLanguageChoicesAreDropped()
    {
        const QString business = SessionInfo::current().businessId;
        const QString refused = RefusedRecords::reasonMark()
                              + QStringLiteral("Your role does not allow this change (settings.edit is needed).");
        const auto outboxRow = [&](const char* id, const char* type, const char* recordId, const QString& payload,
                                   const char* status) {
            QVERIFY(exec(QStringLiteral("INSERT INTO sync_outbox (outbox_id, record_type, record_id, operation, "
                                        "business_id, payload, status, last_error) VALUES (?, ?, ?, 'upsert', ?, ?, ?, ?)"),
                         {QLatin1String(id), QLatin1String(type), QLatin1String(recordId), business, payload,
                          QLatin1String(status), QLatin1String(status) == QLatin1String("dead") ? QVariant(refused)
                                                                                                 : QVariant()}));
        };
        outboxRow("0000000000000000000000000000000a", "settings", "language",
                  QStringLiteral("{\"key\":\"language\",\"value\":\"bn\"}"), "dead");
        outboxRow("0000000000000000000000000000000b", "branch_settings", "3f1c",
                  QStringLiteral("{\"branch_id\":2,\"setting_key\":\"language\",\"value\":\"bn\"}"), "dead");
        outboxRow("0000000000000000000000000000000c", "branch_settings", "9e2d",
                  QStringLiteral("{\"branch_id\":2,\"setting_key\":\"currency\",\"value\":\"Tk\"}"), "dead");
        outboxRow("0000000000000000000000000000000d", "product", "P1", QStringLiteral("not json"), "dead");
        outboxRow("0000000000000000000000000000000e", "settings", "language",
                  QStringLiteral("{\"key\":\"language\",\"value\":\"en\"}"), "pending");
        outboxRow("0000000000000000000000000000000f", "settings", "warehouse_enabled",
                  QStringLiteral("{\"key\":\"warehouse_enabled\",\"value\":\"0\"}"), "dead");
        outboxRow("0000000000000000000000000000001a", "settings", "shop_name",
                  QStringLiteral("{\"key\":\"shop_name\",\"value\":\"Kestrova Service Center\"}"), "dead");
        outboxRow("0000000000000000000000000000001b", "branch_settings", "7a0e",
                  QStringLiteral("{\"branch_id\":2,\"setting_key\":\"expiry_warning_days\",\"value\":\"30\"}"),
                  "dead");
        outboxRow("0000000000000000000000000000001c", "settings", "expiry_warning_days",
                  QStringLiteral("{\"key\":\"expiry_warning_days\",\"value\":\"45\"}"), "dead");
        outboxRow("0000000000000000000000000000001d", "settings", "bonus_enabled",
                  QStringLiteral("{\"key\":\"bonus_enabled\",\"value\":\"0\"}"), "pending");
        {
            MainWindow window;
        }
        QCOMPARE(BranchFixture::scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE outbox_id IN "
                                      "('0000000000000000000000000000000a','0000000000000000000000000000000b',"
                                      "'0000000000000000000000000000000f','0000000000000000000000000000001a',"
                                      "'0000000000000000000000000000001b')")).toInt(),
                 0);
        QCOMPARE(BranchFixture::scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE outbox_id IN "
                                      "('0000000000000000000000000000000c','0000000000000000000000000000000d',"
                                      "'0000000000000000000000000000000e','0000000000000000000000000000001c',"
                                      "'0000000000000000000000000000001d')")).toInt(),
                 5);
    }

    void restaurantBoardIsInBangla_data()
    {
        QTest::addColumn<bool>("withOrder");
        QTest::newRow("no running order") << false;
        QTest::newRow("a running order") << true;
    }

    // The ongoing board in Bangla: its filters, their entries (filled after the window's
    // pass), the count, the merge button, the empty board's line and an order's card show no
    // English; the status filter still filters by the stored state.
    void restaurantBoardIsInBangla()
    {
        QFETCH(bool, withOrder);
        restaurantInBangla(withOrder);
        if (QTest::currentTestFailed())
            return;

        MainWindow window;
        RestaurantWidget* workspace = showRestaurant(window);
        QVERIFY(workspace);
        workspace->showSubPage(1);
        QWidget* board = workspace->subPage(1);
        QVERIFY(board);
        auto* count = board->findChild<QLabel*>(QStringLiteral("rstBoardCount"));
        QVERIFY(count);
        QVERIFY(settle([&] {
            return count->text() == (withOrder ? QStringLiteral("1টি অর্ডার") : QStringLiteral("0টি অর্ডার"))
                && (!withOrder || !board->findChildren<QFrame*>(QStringLiteral("rstOrderCard")).isEmpty());
        }));

        // What the user sees: every widget of the board polished (and so put into the
        // language) as it first shows.
        QVERIFY(settle([&] {
            const QList<QWidget*> parts = board->findChildren<QWidget*>();
            return std::all_of(parts.begin(), parts.end(),
                               [](const QWidget* w) { return w->testAttribute(Qt::WA_WState_Polished); });
        }));

        QStringList shown;
        for (QLabel* label : board->findChildren<QLabel*>())
            shown << label->text();
        for (QPushButton* button : board->findChildren<QPushButton*>())
            shown << button->text();
        for (QLineEdit* edit : board->findChildren<QLineEdit*>())
            shown << edit->placeholderText();
        for (QComboBox* box : board->findChildren<QComboBox*>()) {
            for (int i = 0; i < box->count(); ++i)
                shown << box->itemText(i);
        }
        static const char* const english[] = {"All Tables", "All Status", "All Waiters", "Merge Order", "Running Time",
                                              "Complete",   "Split",      "Unpaid",      "Due",         "Search",
                                              "Cooking",    "Pending",    "Ready",       "Served",      "order(s)",
                                              "item(s)",    "days",       "No running"};
        for (const QString& text : std::as_const(shown)) {
            for (const char* word : english)
                QVERIFY2(!text.contains(QLatin1String(word)), qPrintable(QStringLiteral("English on the board: ") + text));
        }
        QVERIFY(shown.contains(QStringLiteral("সব টেবিল")));
        QVERIFY(shown.contains(QStringLiteral("সব ওয়েটার")));
        QVERIFY(shown.contains(QStringLiteral("রান্না হচ্ছে")));
        QVERIFY(shown.contains(QStringLiteral("অর্ডার একত্র করুন")));
        QCOMPARE(shown.contains(QStringLiteral("এই মুহূর্তে কোনো চলমান অর্ডার নেই।")), !withOrder);

        // Its tooltips, which no language pass looks at, too.
        QCOMPARE(board->findChild<QPushButton*>(QStringLiteral("rstBoardClear"))->toolTip(),
                 QStringLiteral("সব ফিল্টার মুছে সব চলমান অর্ডার দেখান"));
        QVERIFY(board->findChild<QPushButton*>(QStringLiteral("rstBoardMerge"))->toolTip().startsWith(
            QStringLiteral("দুই বা তার বেশি অর্ডার কার্ডে")));
        if (withOrder) {
            QCOMPARE(board->findChild<QCheckBox*>(QStringLiteral("rstOTick"))->toolTip(),
                     QStringLiteral("অর্ডার একত্র করতে বাছাই করুন"));
            QVERIFY(board->findChild<QPushButton*>(QStringLiteral("rstOEdit"))->toolTip().startsWith(
                QStringLiteral("অর্ডারটি POS-এ খুলুন")));
            QCOMPARE(board->findChild<QPushButton*>(QStringLiteral("rstOCancel"))->toolTip(),
                     QStringLiteral("অর্ডার বাতিল করুন (কারণসহ)"));
        }

        // The entries show Bengali and filter by the stored state.
        auto* status = board->findChild<QComboBox*>(QStringLiteral("rstBoardStatus"));
        QVERIFY(status);
        status->setCurrentIndex(status->findData(QStringLiteral("Cooking")));
        QCOMPARE(count->text(), withOrder ? QStringLiteral("1টির মধ্যে 0টি অর্ডার") : QStringLiteral("0টি অর্ডার"));
        status->setCurrentIndex(status->findData(QStringLiteral("Pending")));
        QCOMPARE(count->text(), withOrder ? QStringLiteral("1টি অর্ডার") : QStringLiteral("0টি অর্ডার"));
    }

    // The kitchen display and today's orders in Bangla, with a running order: the list's
    // captions, buttons, totals line and badge, and the ticket's buttons (all written after the
    // window's pass) show no English; the badge keeps its stored word for its colour.
    void restaurantKitchenAndTodayAreInBangla()
    {
        restaurantInBangla(true);
        if (QTest::currentTestFailed())
            return;

        MainWindow window;
        RestaurantWidget* workspace = showRestaurant(window);
        QVERIFY(workspace);

        const auto shownTexts = [](QWidget* page) {
            QStringList shown;
            for (QLabel* label : page->findChildren<QLabel*>())
                shown << label->text();
            for (QPushButton* button : page->findChildren<QPushButton*>())
                shown << button->text();
            for (QTableWidget* table : page->findChildren<QTableWidget*>()) {
                for (int c = 0; c < table->columnCount(); ++c) {
                    if (table->horizontalHeaderItem(c))
                        shown << table->horizontalHeaderItem(c)->text();
                }
                for (int r = 0; r < table->rowCount(); ++r) {
                    for (int c = 0; c < table->columnCount(); ++c) {
                        if (table->item(r, c))
                            shown << table->item(r, c)->text();
                    }
                }
            }
            return shown;
        };

        workspace->showSubPage(3);
        QWidget* today = workspace->subPage(3);
        QVERIFY(today);
        auto* table = today->findChild<QTableWidget*>(QStringLiteral("rstTodayTable"));
        QVERIFY(table);
        QVERIFY(settle([&] { return !today->findChildren<QLabel*>(QStringLiteral("rstTodayBadge")).isEmpty(); }));
        const QStringList todayShown = shownTexts(today);
        static const char* const todayEnglish[] = {"SL.", "Table No", "Order Date", "Copy", "Excel", "Pdf",
                                                   "Column Visibility", "Showing", "entries", "Total:", "RUNNING",
                                                   "Previous", "Next"};
        for (const QString& text : todayShown) {
            for (const char* word : todayEnglish)
                QVERIFY2(!text.contains(QLatin1String(word)), qPrintable(QStringLiteral("English on today's list: ") + text));
        }
        QLabel* badge = today->findChild<QLabel*>(QStringLiteral("rstTodayBadge"));
        QCOMPARE(badge->text(), QStringLiteral("চলমান"));
        QCOMPARE(badge->property("pay").toString(), QStringLiteral("RUNNING"));
        QVERIFY(todayShown.contains(QStringLiteral("কলাম দেখানো")));
        // The rows' buttons' tooltips.
        QCOMPARE(today->findChild<QPushButton*>(QStringLiteral("rstTodayEdit"))->toolTip(), QStringLiteral("সম্পাদনা"));
        QCOMPARE(today->findChild<QPushButton*>(QStringLiteral("rstTodayDuplicate"))->toolTip(),
                 QStringLiteral("নতুন অর্ডারে কপি করুন"));
        QCOMPARE(today->findChild<QPushButton*>(QStringLiteral("rstTodayKot"))->toolTip(),
                 QStringLiteral("কিচেন টিকিট (KOT)"));
        QCOMPARE(today->findChild<QPushButton*>(QStringLiteral("rstTodayView"))->toolTip(), QStringLiteral("দেখুন"));
        QCOMPARE(today->findChild<QPushButton*>(QStringLiteral("rstTodayInvoice"))->toolTip(),
                 QStringLiteral("ইনভয়েস প্রিন্ট"));

        // The exports: the captions, the state and the totals line in Bangla, what the order
        // stored as it is; the CSV is still UTF-8 with its mark, the PDF's text still reads.
        QTemporaryDir dir;
        Dialogs::ScriptedHandler dialogs;
        const QString csv = dir.filePath(QStringLiteral("today.csv"));
        dialogs.answerText(csv);
        today->findChild<QPushButton*>(QStringLiteral("rstTodayExportCSV"))->click();
        QFile csvFile(csv);
        QVERIFY(csvFile.open(QIODevice::ReadOnly));
        const QByteArray bytes = csvFile.readAll();
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.value(0), QStringLiteral("ক্রম,ইনভয়েস,কাস্টমারের নাম,কাস্টমারের ধরন,ওয়েটার,টেবিল নং,"
                                                "অর্ডারের তারিখ,টাকার পরিমাণ,পরিশোধিত,বকেয়া,অবস্থা"));
        QVERIFY2(lines.value(1).endsWith(QStringLiteral(",20.00,0.00,20.00,চলমান")), qPrintable(lines.value(1)));
        QVERIFY2(lines.value(1).contains(QStringLiteral(",Walk In Customer,")), qPrintable(lines.value(1)));
        // The message the export leaves on the window, outside every page, in Bangla too.
        const QList<QLabel*> toasts = today->window()->findChildren<QLabel*>(QStringLiteral("rstToast"));
        QVERIFY(!toasts.isEmpty());
        QCOMPARE(toasts.constLast()->text(), QStringLiteral("সংরক্ষিত: %1").arg(csv));

        const QString pdf = dir.filePath(QStringLiteral("today.pdf"));
        dialogs.answerText(pdf);
        today->findChild<QPushButton*>(QStringLiteral("rstTodayExportPdf"))->click();
        const QString printed = PdfProbe::text(pdf);
        QVERIFY2(!printed.isEmpty(), "pdftotext read nothing");
        for (const char* word : {"Today Orders", "Customer Name", "Order Date", "Total:", "RUNNING", "Status"})
            QVERIFY2(!printed.contains(QLatin1String(word)), qPrintable(printed));
        // The Bengali is drawn in glyphs the text is read back from (a word whose vowel signs
        // follow their letters reads back whole).
        QVERIFY2(printed.contains(QStringLiteral("চলমান")) && printed.contains(QStringLiteral("20.00")), qPrintable(printed));

        workspace->showSubPage(2);
        QWidget* kitchen = workspace->subPage(2);
        QVERIFY(kitchen);
        QVERIFY(settle([&] { return kitchen->findChild<QPushButton*>(QStringLiteral("rstKAcceptAll")) != nullptr; }));
        const QStringList kitchenShown = shownTexts(kitchen);
        static const char* const kitchenEnglish[] = {"Accept All", "Hide", "Items"};
        for (const QString& text : kitchenShown) {
            for (const char* word : kitchenEnglish)
                QVERIFY2(!text.contains(QLatin1String(word)), qPrintable(QStringLiteral("English on the kitchen display: ") + text));
        }
        QCOMPARE(kitchen->findChild<QPushButton*>(QStringLiteral("rstKAcceptAll"))->text(),
                 QStringLiteral("\u2713 সব গ্রহণ করুন"));
    }

    // Parts a page makes at their first opening (the new exchange's form of Expiry Exchange,
    // a report's page) come up in Bangla.
    void partsMadeLaterComeUpInBangla()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("bn")));
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        window.showPage(38);
        QWidget* page = window.page(38);
        QVERIFY(page);
        QVERIFY(!page->findChild<QCheckBox*>(QStringLiteral("expiryReturnOnly")));
        page->findChild<QPushButton*>(QStringLiteral("expiryNew"))->click();
        auto* returnOnly = page->findChild<QCheckBox*>(QStringLiteral("expiryReturnOnly"));
        QVERIFY(returnOnly);
        QVERIFY(settle([&] { return returnOnly->text() == QStringLiteral("শুধু ফেরত (নতুন পণ্য দেবেন না)"); }));
        QCOMPARE(page->findChild<QPushButton*>(QStringLiteral("expiryBack"))->text(), QStringLiteral("পেছনে"));
    }

    // The settings page's shop panel makes its lower cards after its first paint: in Bangla
    // they come up in Bangla.
    void settingsPartsMadeAfterTheFirstPaintComeUpInBangla()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("bn")));
        MainWindow window;
        window.resize(1280, 720);
        window.show();
        window.showPage(21);
        auto* page = pageAs<SettingsWidget>(window, 21);
        QVERIFY(page);
        QVERIFY(page->isBuilt());
        QVERIFY(settle([&] { return page->shopPanelComplete(); }));
        auto* warehouse = page->findChild<QCheckBox*>(QStringLiteral("settingsWarehouse"));
        QVERIFY(warehouse);
        QVERIFY(settle([&] { return warehouse->text() == QStringLiteral("ওয়্যারহাউস ম্যানেজমেন্ট চালু করুন"); }));
        QStringList texts;
        for (const QLabel* label : page->findChildren<QLabel*>())
            texts << label->text();
        QVERIFY(texts.contains(QStringLiteral("জব লেবেলের মাপ")));
        QVERIFY(texts.contains(QStringLiteral("লেবেল প্রিন্টিং")));
        QVERIFY(!texts.contains(QStringLiteral("Label Printing")));
    }

    // Texts the pass reads beyond plain captions: a caption in markup, a line filled in with
    // figures from a phrase, an empty choice's placeholder and a model view's header; each
    // back in English after a switch back, and a text with no phrase left alone.
    void textsBeyondPlainCaptions()
    {
        const QList<std::pair<QString, QString>> lines{
            // A caption in markup: its words, the tags kept.
            {QStringLiteral("Customer <span style='color:#dc3545'>*</span>"),
             QStringLiteral("কাস্টমার <span style='color:#dc3545'>*</span>")},
            // Lines filled in with figures, the Bengali's places in its own order.
            {QStringLiteral("Page 2 of 7"), QStringLiteral("পৃষ্ঠা 2 / 7")},
            {QStringLiteral("Generating salaries: 3 of 12 employee(s)…"),
             QStringLiteral("বেতন তৈরি হচ্ছে: 12 জন কর্মচারীর 3 জন…")},
            // No phrase: left alone.
            {QStringLiteral("Kettle 2 of 7"), QStringLiteral("Kettle 2 of 7")},
        };
        MainWindow window;
        QWidget* page = showReportsPage(window);
        QList<QLabel*> labels;
        for (const auto& line : lines)
            labels << new QLabel(line.first, page);
        auto* choice = new QComboBox(page);
        choice->addItem(QStringLiteral("Rahim"));
        choice->setPlaceholderText(QStringLiteral("Select option"));
        choice->setCurrentIndex(-1);
        // "All" is a filter's stored word in a drop-down, only shown on a button.
        auto* chip = new QPushButton(QStringLiteral("All"), page);
        choice->addItem(QStringLiteral("All"));
        // A drop-down whose entries carry their keys filters by the key: its "All" is only
        // shown, and so put into Bengali.
        auto* keyed = new QComboBox(page);
        ComboKeys::fill(keyed, {QStringLiteral("All"), QStringLiteral("Deposit")});
        // A caption led by its icon: its words, the icon kept.
        auto* step = new QPushButton(QStringLiteral("\U0001F525 Start Cooking"), page);
        // A stored state word: on a button only shown, so in Bengali; on a label left alone.
        auto* ready = new QPushButton(QStringLiteral("\u2714 Ready"), page);
        auto* state = new QLabel(QStringLiteral("Ready"), page);
        auto* model = new QStandardItemModel(0, 1, page);
        model->setHorizontalHeaderLabels({QStringLiteral("Code")});
        auto* view = new QTableView(page);
        view->setModel(model);
        setLanguage(window, true);
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY(settle([&] { return labels.at(i)->text() == lines.at(i).second; }));
        QCOMPARE(choice->placeholderText(), Phrasebook::interfaceTable().value(QStringLiteral("Select option")));
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), Phrasebook::interfaceTable().value(QStringLiteral("Code")));
        QCOMPARE(chip->text(), QStringLiteral("সব"));
        QCOMPARE(choice->itemText(1), QStringLiteral("All"));
        QCOMPARE(keyed->itemText(0), QStringLiteral("সব"));
        QCOMPARE(ComboKeys::key(keyed), QStringLiteral("All"));
        QCOMPARE(step->text(), QStringLiteral("\U0001F525 রান্না শুরু করুন"));
        QCOMPARE(ready->text(), QStringLiteral("\u2714 প্রস্তুত"));
        QCOMPARE(state->text(), QStringLiteral("Ready"));
        setLanguage(window, false);
        QCOMPARE(chip->text(), QStringLiteral("All"));
        QCOMPARE(keyed->itemText(0), QStringLiteral("All"));
        QCOMPARE(step->text(), QStringLiteral("\U0001F525 Start Cooking"));
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY(settle([&] { return labels.at(i)->text() == lines.at(i).first; }));
        QCOMPARE(choice->placeholderText(), QStringLiteral("Select option"));
        QCOMPARE(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Code"));
    }

    // What the pass reads besides captions, in the shared kits' widgets: a tool tip, a radio
    // button, a button's menu and the menu a row builds when it opens, a drop-down filled
    // after the pass, and a message box asked for through the dialog seam (its title, its
    // line and a line under an error); each back in English after a switch back.
    void tipsMenusRefilledChoicesAndMessages()
    {
        MainWindow window;
        QWidget* page = showReportsPage(window);
        auto* tipped = new QPushButton(QStringLiteral("+"), page);
        tipped->setToolTip(QStringLiteral("Add new customer"));
        auto* radio = new QRadioButton(QStringLiteral("Remove"), page);
        auto* actions = new QPushButton(QStringLiteral("Actions"), page);
        auto* menu = new QMenu(actions);
        QAction* remove = menu->addAction(QStringLiteral("Remove"));
        actions->setMenu(menu);
        auto* choice = new QComboBox(page);
        choice->addItem(QStringLiteral("Card"));
        setLanguage(window, true);
        const QHash<QString, QString>& bn = Phrasebook::interfaceTable();
        QVERIFY(settle([&] { return tipped->toolTip() == bn.value(QStringLiteral("Add new customer")); }));
        QCOMPARE(radio->text(), bn.value(QStringLiteral("Remove")));
        QCOMPARE(remove->text(), bn.value(QStringLiteral("Remove")));
        // Filled again after the pass, as a page does when its accounts are read.
        choice->addItem(QStringLiteral("Inactive"));
        QVERIFY(settle([&] { return choice->itemText(1) == bn.value(QStringLiteral("Inactive")); }));
        // A menu filled just before it opens.
        QMenu later(page);
        QAction* photo = later.addAction(QStringLiteral("Photo"));
        later.popup(QPoint(10, 10));
        QVERIFY(settle([&] { return photo->text() == bn.value(QStringLiteral("Photo")); }));
        later.close();

        Dialogs::ScriptedHandler dialogs;
        Dialogs::information(page, QStringLiteral("Add Customer"), QStringLiteral("Remove selected line"));
        QCOMPARE(dialogs.last().title, bn.value(QStringLiteral("Add Customer")));
        QCOMPARE(dialogs.last().text, bn.value(QStringLiteral("Remove selected line")));
        Dialogs::warning(page, QStringLiteral("Language"),
                         QStringLiteral("The language could not be stored; nothing was changed.\n\ndisk full"));
        QCOMPARE(dialogs.last().text, bn.value(QStringLiteral("The language could not be stored; nothing was changed.\n\n%1"))
                                          .arg(QStringLiteral("disk full")));

        setLanguage(window, false);
        QCOMPARE(tipped->toolTip(), QStringLiteral("Add new customer"));
        QCOMPARE(radio->text(), QStringLiteral("Remove"));
        QCOMPARE(remove->text(), QStringLiteral("Remove"));
        Dialogs::information(page, QStringLiteral("Add Customer"), QStringLiteral("Remove selected line"));
        QCOMPARE(dialogs.last().title, QStringLiteral("Add Customer"));
    }

    // A drop-down's entries, each on its own, as many as a shop's employees: put into
    // Bengali and back; an entry the page relabels, and the entries of a drop-down filled
    // again, take the page's words as their new sources, whatever stood at their place.
    void dropDownEntriesKeepTheirOwnSources()
    {
        MainWindow window;
        QWidget* page = showReportsPage(window);
        const QHash<QString, QString>& bn = Phrasebook::interfaceTable();
        auto* people = new QComboBox(page);
        people->addItem(QStringLiteral("Rahim"));
        people->addItem(QStringLiteral("Code"));
        for (int i = 1; i <= 300; ++i)
            people->addItem(QStringLiteral("Employee %1").arg(i));
        setLanguage(window, true);
        QVERIFY(settle([&] { return people->itemText(1) == bn.value(QStringLiteral("Code")); }));
        QCOMPARE(people->itemText(0), QStringLiteral("Rahim"));
        QCOMPARE(people->itemText(301), QStringLiteral("Employee 300"));

        people->setItemText(0, QStringLiteral("Sales Report"));
        setLanguage(window, false);
        QCOMPARE(people->itemText(0), QStringLiteral("Sales Report"));
        QCOMPARE(people->itemText(1), QStringLiteral("Code"));
        setLanguage(window, true);
        QCOMPARE(people->itemText(0), bn.value(QStringLiteral("Sales Report")));
        QCOMPARE(people->itemText(1), bn.value(QStringLiteral("Code")));

        // Filled again with other entries: the first place now holds "Code", the second a name.
        people->clear();
        people->addItems({QStringLiteral("Code"), QStringLiteral("Rahim")});
        QVERIFY(settle([&] { return people->itemText(0) == bn.value(QStringLiteral("Code")); }));
        QCOMPARE(people->itemText(1), QStringLiteral("Rahim"));
        setLanguage(window, false);
        QCOMPARE(people->itemText(0), QStringLiteral("Code"));
        QCOMPARE(people->itemText(1), QStringLiteral("Rahim"));
    }

    // A page's pop-up is in the window's language: its title and message are the table's
    // Bengali rows, a word the drop-downs keep in English ("Select") included, and English
    // again after a switch back.
    void popUpTitlesFollowTheLanguage()
    {
        MainWindow window;
        setLanguage(window, true);
        const QHash<QString, QString>& bn = Phrasebook::interfaceTable();
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerButton(QMessageBox::No);
        QCOMPARE(Dialogs::question(nullptr, QStringLiteral("Delete Purchase"),
                                   QStringLiteral("Purchase saved successfully. Print the purchase now?")),
                 QMessageBox::No);
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Question);
        QCOMPARE(dialogs.last().title, QStringLiteral("ক্রয় মুছে ফেলুন"));
        QCOMPARE(dialogs.last().text, QStringLiteral("ক্রয় সফলভাবে সংরক্ষণ হয়েছে। এখনই ক্রয়টি প্রিন্ট করবেন?"));
        Dialogs::warning(nullptr, QStringLiteral("Select"), QStringLiteral("Please tick at least one serial."));
        QCOMPARE(dialogs.last().title, QStringLiteral("বাছুন"));
        QCOMPARE(dialogs.last().text, bn.value(QStringLiteral("Please tick at least one serial.")));
        // The word stays English where drop-downs compare it.
        QCOMPARE(window.translateText(QStringLiteral("Select")), QStringLiteral("Select"));
        Dialogs::getSaveFileName(nullptr, QStringLiteral("Save test PDF"), QStringLiteral("test.pdf"));
        QCOMPARE(dialogs.last().title, bn.value(QStringLiteral("Save test PDF")));
        // A message filled in with a document's number: the row's Bengali, the number kept.
        Dialogs::information(nullptr, QStringLiteral("Deleted"), QStringLiteral("Purchase %1 was deleted.").arg(QStringLiteral("PUR-0042")));
        QCOMPARE(dialogs.last().text, QStringLiteral("ক্রয় PUR-0042 মুছে ফেলা হয়েছে।"));
        // Filled in with one of the program's words: that word in Bengali too.
        Dialogs::question(nullptr, QStringLiteral("Saved"), QStringLiteral("%1 %2 successfully. Print it now?")
                                                                .arg(QStringLiteral("Quotation"), QStringLiteral("saved")));
        QCOMPARE(dialogs.last().text, QStringLiteral("কোটেশন সফলভাবে সংরক্ষণ হয়েছে। এখনই প্রিন্ট করবেন?"));
        // A list of numbers below its line: the line in Bengali, the numbers as they are.
        Dialogs::information(nullptr, QStringLiteral("Saved"), QStringLiteral("%1 saved:\n%2").arg(
                                                                   QStringLiteral("Sale Return"), QStringLiteral("SR-1\nSR-2")));
        QCOMPARE(dialogs.last().text, QStringLiteral("বিক্রয় ফেরত সংরক্ষণ হয়েছে:\nSR-1\nSR-2"));
        // What a save refuses, filled in: a serial that holds a list separator, kept as typed;
        // a reason inside a reason, both in Bengali.
        Dialogs::warning(nullptr, QStringLiteral("Error"), SerialRegister::separatorRefusal(QStringLiteral("C,D")));
        QCOMPARE(dialogs.last().text, QStringLiteral("সিরিয়াল 'C,D': সিরিয়াল নম্বরে কমা, সেমিকোলন বা লাইন ব্রেক থাকতে "
                                                     "পারে না; প্রতিটি ইউনিটের নম্বর আলাদা করে লিখুন।"));
        Dialogs::warning(nullptr, QStringLiteral("Error"),
                         QStringLiteral("Pharmacy batch return failed: Original sold batch not found"));
        QCOMPARE(dialogs.last().text,
                 QStringLiteral("ফার্মেসির ব্যাচ ফেরত ব্যর্থ হয়েছে: যে ব্যাচ থেকে বিক্রি হয়েছিল তা পাওয়া যায়নি"));

        setLanguage(window, false);
        Dialogs::question(nullptr, QStringLiteral("Delete Purchase"), QStringLiteral("Delete this purchase order?"));
        QCOMPARE(dialogs.last().title, QStringLiteral("Delete Purchase"));
        QCOMPARE(dialogs.last().text, QStringLiteral("Delete this purchase order?"));
    }

    // The reports' sections are names of the page: shown in the window's language, their
    // keys (what a click opens) untouched, and back in English after a switch back.
    void reportNamesFollowTheLanguage()
    {
        MainWindow window;
        window.showPage(18);
        QTreeWidget* tree = nullptr;
        QVERIFY(settle([&] { return (tree = window.page(18)->findChild<QTreeWidget*>()) != nullptr; }));
        QTreeWidgetItem* sales = nullptr;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            if (tree->topLevelItem(i)->text(0) == QLatin1String("Sales"))
                sales = tree->topLevelItem(i);
        }
        QVERIFY(sales);
        const QVariant key = sales->data(0, Qt::UserRole);
        setLanguage(window, true);
        QVERIFY(settle([&] { return sales->text(0) == Phrasebook::interfaceTable().value(QStringLiteral("Sales")); }));
        QCOMPARE(sales->data(0, Qt::UserRole), key);
        setLanguage(window, false);
        QVERIFY(settle([&] { return sales->text(0) == QLatin1String("Sales"); }));
    }

    // A pager's line carries figures no phrase can list: its words are put into the
    // language before the figures go in.
    void pagerLinesInTheLanguage()
    {
        MainWindow window;
        window.showPage(1);
        setLanguage(window, true);
        QWidget host;
        auto* lay = new QVBoxLayout(&host);
        ListPageKit::Pager pager;
        pager.bar = ListPageKit::buildPageBar(&host, QStringLiteral("probeBar"));
        lay->addWidget(pager.bar.frame);
        pager.countLabel = new QLabel(&host);
        pager.noun = QStringLiteral("customers");
        pager.show(60);
        QCOMPARE(pager.bar.info->text(), QStringLiteral("পৃষ্ঠা 1 / 3"));
        QCOMPARE(pager.countLabel->text(), QStringLiteral("1–25, মোট 60 কাস্টমার"));
        setLanguage(window, false);
        pager.show(60);
        QCOMPARE(pager.bar.info->text(), QStringLiteral("Page 1 of 3"));
        QCOMPARE(pager.countLabel->text(), QStringLiteral("1–25 of 60 customers"));
    }
};

ORVANE_TEST_MAIN(TestWindowLanguage)
#include "tst_windowlanguage.moc"
