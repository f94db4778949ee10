// The whole window in Bangla at 1280 x 720 on a shop with data (long names, nine-digit
// figures): every sidebar page, each of its tabs and sections, and the dialogs its main
// buttons open, swept for English left on screen and for texts cut where they could have
// room. Every offender is printed with its page and widget ("SWEEP" lines, and a count per
// page); every page must have none.

#include "shellfixture.h"
#include "windowsweep.h"
#include "support/testmain.h"

#include "auth/authmanager.h"
#include "data/settings/businessmode.h"
#include "pages/reports/reportswidget.h"

#include <QButtonGroup>
#include <QDialog>
#include <QListWidget>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

using namespace ShellFixture;

namespace {

// These three names go into the database through seedSweepShop and also head the list sweepRecords
// returns. The sweeper takes records out of a text before it looks for Latin words, so the names
// can stand on a Bangla screen without being reported, while their length still tests the room
// given to them.
const QString kSweepItem = QStringLiteral("Samsung Galaxy A55 5G Ultra Premium Edition 256GB Awesome Navy");
const QString kSweepCustomer = QStringLiteral("Mohammad Abdul Karim Chowdhury Enterprise Limited");
const QString kSweepSupplier = QStringLiteral("Bangladesh Electronics Import and Distribution Company");

// A failed QVERIFY leaves this function only, not the test that called it. A caller therefore has
// to ask QTest::currentTestFailed() before it goes on, as run() does.
void seedSweepShop()
{
    DatabaseManager& data = DatabaseManager::instance();
    QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("warehouse_enabled"), QStringLiteral("1")));
    QString err;
    const int item = data.addItem({{QStringLiteral("name"), kSweepItem},
                                   {QStringLiteral("sale_price"), 123456789.50},
                                   {QStringLiteral("purchase_price"), 98765432.25},
                                   {QStringLiteral("is_active"), 1}},
                                  {}, &err);
    QVERIFY2(item > 0, qPrintable(err));
    // The stock goes in before the sale below asks for one unit of the same item.
    QVERIFY2(data.stockIn(item, 5, 98765432.25, QStringLiteral("opening"), {}, &err, QString()), qPrintable(err));
    const QString customer = data.addCustomer({{QStringLiteral("name"), kSweepCustomer},
                                               {QStringLiteral("phone"), QStringLiteral("01711000000")},
                                               {QStringLiteral("address"), QStringLiteral("Dhanmondi, Dhaka")}});
    QVERIFY(!customer.isEmpty());
    QVERIFY2(!data.addSupplier({{QStringLiteral("name"), kSweepSupplier}, {QStringLiteral("phone"), QStringLiteral("01811000000")}},
                               &err)
                  .isEmpty(),
             qPrintable(err));
    // One figure serves as unit price, line total, subtotal and total. With a quantity of 1 and a
    // discount of 0 the header and its line agree: 1 × 987654321 − 0 = 987654321. As paid is 0,
    // the whole nine-digit amount is also left owing.
    const double total = 987654321.00;
    const QVariantMap header{{QStringLiteral("customer_id"), customer},
                             {QStringLiteral("customer_name"), kSweepCustomer},
                             {QStringLiteral("customer_phone"), QStringLiteral("01711000000")},
                             {QStringLiteral("sale_date"), QDate::currentDate().toString(Qt::ISODate) + QStringLiteral(" 10:00:00")},
                             {QStringLiteral("subtotal"), total},
                             {QStringLiteral("discount"), 0},
                             {QStringLiteral("total"), total},
                             {QStringLiteral("paid"), 0},
                             {QStringLiteral("payment_method"), QStringLiteral("Cash")}};
    const QVariantMap line{{QStringLiteral("item_id"), item},
                           {QStringLiteral("item_name"), kSweepItem},
                           {QStringLiteral("qty"), 1},
                           {QStringLiteral("unit_price"), total},
                           {QStringLiteral("line_total"), total}};
    QVERIFY2(!data.createSale(header, {line}, &err).isEmpty(), qPrintable(err));
}

// The records the shop holds: names, numbers and codes of its rows, and its own details.
QStringList sweepRecords()
{
    // The list is read from the database as it stands at the call, so it has to be built after the
    // shop is seeded. A row written later is unknown to a sweeper already made from it.
    QStringList out{kSweepItem, kSweepCustomer, kSweepSupplier, QStringLiteral("Rahim Uddin"),
                    QStringLiteral("rahim@example.com"), QStringLiteral("Dhanmondi, Dhaka")};
    QSqlDatabase base = db();
    QSqlQuery tables(base);
    tables.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%'"));
    // The table names are gathered first, so that no other query runs on the connection while this
    // one is still being stepped through.
    QStringList names;
    while (tables.next())
        names << tables.value(0).toString();
    for (const QString& table : std::as_const(names)) {
        // Whatever is collected here is excused wherever it appears in a text, so these tables are
        // kept out of the general collection. The shop's own details are picked from settings by
        // key further down.
        if (table == QLatin1String("settings") || table.startsWith(QLatin1String("sync_")))
            continue;
        const QSqlRecord columns = base.record(table);
        for (int c = 0; c < columns.count(); ++c) {
            const QString column = columns.fieldName(c);
            // A column counts as holding records by its name alone: "customer_name" and
            // "invoice_no" pass, "phone" and "address" do not. A table that names its records in
            // some other column needs that column added here, or its Latin names are reported as
            // English.
            if (column != QLatin1String("name") && !column.endsWith(QLatin1String("_name")) && !column.endsWith(QLatin1String("_no"))
                && column != QLatin1String("code") && column != QLatin1String("invoice_id") && column != QLatin1String("sale_id"))
                continue;
            QSqlQuery q(base);
            // Table and column names cannot be bound as query parameters, so they are written into
            // the statement as quoted identifiers. A column whose query fails is passed over, and
            // at most 200 distinct values are taken from each.
            if (!q.exec(QStringLiteral("SELECT DISTINCT \"%1\" FROM \"%2\" LIMIT 200").arg(column, table)))
                continue;
            while (q.next()) {
                const QString value = q.value(0).toString().trimmed();
                if (!value.isEmpty())
                    out << value;
            }
        }
    }
    QSqlQuery shop(base);
    shop.exec(QStringLiteral("SELECT value FROM settings WHERE key LIKE 'shop_%'"));
    // A blank setting may enter the list here. Sweeper's constructor drops empty strings, which it
    // must, since replacing an empty string would put spaces between the letters of a text and
    // break its words apart.
    while (shop.next())
        out << shop.value(0).toString().trimmed();
    // The signed-in account's own ids, as the account panel shows them.
    out << AuthManager::instance().businessId() << AuthManager::instance().firebaseUid();
    out.removeDuplicates();
    return out;
}

// Answers every dialog and message the sweep's clicks lead to: each is looked at and backed
// out of, as a user who only looks would.
class LookingHandler : public Dialogs::Handler
{
public:
    // The place is held by reference, so a dialog is reported under whatever step the sweep has
    // reached when it opens. Both the sweeper and the place must outlive this object. The handler
    // in force before is remembered first, then replaced, and the destructor puts it back.
    LookingHandler(WindowSweep::Sweeper& sweeper, QString& place)
        : m_sweeper(sweeper)
        , m_place(place)
        , m_previous(Dialogs::handler())
    {
        Dialogs::setHandler(this);
    }
    ~LookingHandler() override { Dialogs::setHandler(m_previous); }

    Dialogs::Reply handle(const Dialogs::Request& request) override
    {
        // The event rounds below can make a shown dialog open another, which comes back into this
        // method. Depths 0 and 1 are looked at. A third dialog falls through to the fallback
        // reply, and lookAt returns at once for the Exec kind, so a chain of dialogs comes to an
        // end.
        if (request.kind == Dialogs::Kind::Exec && request.dialog && m_depth < 2) {
            ++m_depth;
            QDialog* dialog = request.dialog;
            dialog->show();
            // The sweep passes over widgets that are hidden or have no size and measures the rest,
            // so the layout work that showing the dialog posted has to run before the look.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            const QString place = QStringLiteral("%1 › dialog \"%2\"").arg(m_place, dialog->windowTitle());
            m_sweeper.look(dialog, place);
            --m_depth;
            Dialogs::Reply reply;
            // The caller gets the answer of a cancelled dialog, so what it does on acceptance is
            // not started.
            reply.button = QDialog::Rejected;
            return reply;
        }
        m_sweeper.lookAt(request, m_place);
        return Dialogs::ScriptedHandler::fallbackReply(request);
    }

private:
    WindowSweep::Sweeper& m_sweeper;
    QString& m_place;
    Dialogs::Handler* m_previous = nullptr;
    int m_depth = 0;
};

// The English wording serves to name places in the output and to recognise buttons by their
// caption. It is not what gets checked: the sweeper reads the texts on the widgets themselves.
// Without the property, the shown text is used.
QString sweepEnglishOf(const QWidget* w, const QString& shown)
{
    const QString original = w->property("i18nOriginalText").toString();
    return original.isEmpty() ? shown : original;
}

// A button that starts something new on its page: "+ Add …", "New …", "Create …".
bool isSweepMainButton(QPushButton* b)
{
    // The pattern is anchored and ends on a word boundary: "+ Add Item" and "New Sale" match,
    // "Address" and "Renew" do not. It is tried on the English caption, as a Bangla one would
    // match only when it starts with a plus sign.
    static const QRegularExpression main(QStringLiteral("^\\s*(\\+|Add\\b|New\\b|Create\\b)"));
    // A button with a menu needs no click here, since the sweeper reads a button's menu entries
    // without opening it.
    if (!b->isVisible() || !b->isEnabled() || b->menu())
        return false;
    // A row's own buttons work on that row.
    for (QWidget* p = b->parentWidget(); p; p = p->parentWidget()) {
        // A button placed in a list's cell has the view among its ancestors, so the whole chain of
        // parents is walked, not just the nearest one.
        if (qobject_cast<QAbstractItemView*>(p))
            return false;
    }
    return main.match(sweepEnglishOf(b, Phrasebook::fromButtonText(b->text()))).hasMatch();
}

void sweepSettle()
{
    // A report reads its figures on connections of its own; its lists are looked at once
    // they are in and fitted, never while the reads are still out (a busy machine).
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // The wait fails the test after 30 seconds and then leaves this function, but the caller
        // carries on. Reports widgets that are not visible are not waited for.
        for (ReportsWidget* reports : top->findChildren<ReportsWidget*>()) {
            if (reports->isVisible())
                QTRY_VERIFY_WITH_TIMEOUT(!reports->isBusy(), 30000);
        }
    }
    // Handling one event may post another, such as a layout request that leads to a resize, so a
    // single round could leave sizes half settled.
    for (int i = 0; i < 4; ++i)
        QCoreApplication::processEvents();
    QTest::qWait(0);
}

// A click whose popup menus and modal windows outside the dialog seam are looked at and
// closed, so that the sweep never waits on one.
void sweepClick(QAbstractButton* button, WindowSweep::Sweeper& sweeper, const QString& place, QWidget* window)
{
    // click() runs its slots before it returns, so a menu or dialog executed inside one holds it
    // there in an event loop of its own. The timer still fires in that loop, every 200 ms, and
    // closes what is open, which lets click() come back. The captures by reference hold because
    // the timer dies with this function.
    QTimer watch;
    watch.setInterval(200);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QWidget* popup = QApplication::activePopupWidget()) {
            sweeper.look(popup, place + QStringLiteral(" › popup"));
            popup->close();
        }
        if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != window) {
            sweeper.look(modal, place + QStringLiteral(" › window"));
            // Rejecting ends a dialog's exec() with the cancelled result. Other modal windows have
            // no such call and are closed.
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
        }
    });
    watch.start();
    button->click();
    sweepSettle();
    watch.stop();
    // What is still open here did not block the click, such as a window shown without being modal.
    // It is looked at and closed now, so that it is not found again and reported under the next
    // button's place.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top != window && top->isVisible() && !qobject_cast<QMenu*>(top) && top->isWindow()
            && top->windowType() != Qt::ToolTip) {
            sweeper.look(top, place + QStringLiteral(" › window"));
            top->close();
        }
    }
}

struct PageSweep
{
    QString title;
    QStringList offenders;
    // This tells a page no shop kind offered, which run() skips, from a page that was swept and
    // had no offenders.
    bool offered = false;
};

void sweepTabsAndSections(QWidget* page, WindowSweep::Sweeper& sweeper, QString& place, const QString& title,
                          QWidget* window, int depth = 0)
{
    if (depth > 1)
        return;
    for (QTabWidget* tabs : page->findChildren<QTabWidget*>()) {
        if (!tabs->isVisible())
            continue;
        for (int i = 0; i < tabs->count(); ++i) {
            if (!tabs->isTabVisible(i) || !tabs->isTabEnabled(i))
                continue;
            // The whole page is looked at for each tab, and widgets on the other tabs are passed
            // over as not visible. Repeats are dropped by place and wording together, so an
            // offender outside the tabs is listed once under each tab's place and counted as
            // often.
            tabs->setCurrentIndex(i);
            sweepSettle();
            place = QStringLiteral("%1 › tab \"%2\"").arg(title, sweepEnglishOf(tabs, tabs->tabText(i)));
            sweeper.look(page, place);
        }
        // The later passes over sections and main buttons start again from the first tab.
        tabs->setCurrentIndex(0);
    }
    for (QButtonGroup* group : page->findChildren<QButtonGroup*>()) {
        // In an exclusive group one button replaces another, which is how a page switches
        // sections. The buttons of other groups are independent switches and are not clicked as
        // sections.
        if (!group->exclusive())
            continue;
        const QList<QAbstractButton*> buttons = group->buttons();
        for (QAbstractButton* button : buttons) {
            // This is tested at each button's turn, since an earlier click may have hidden or
            // disabled it.
            if (!button->isVisible() || !button->isEnabled())
                continue;
            const QString name = sweepEnglishOf(button, Phrasebook::fromButtonText(button->text()));
            place = QStringLiteral("%1 › section \"%2\"").arg(title, name);
            sweepClick(button, sweeper, place, window);
            sweeper.look(page, place);
        }
        // The first button is clicked again to bring the page back to its first section for the
        // steps that follow.
        if (!buttons.isEmpty() && buttons.first()->isVisible())
            sweepClick(buttons.first(), sweeper, title, window);
    }
    // A page whose sections are rows of a list of its own (the Backup page's), each shown in turn.
    for (QListWidget* nav : page->findChildren<QListWidget*>()) {
        // The ending of the object name tells a list of sections from a list of records. A new
        // page with such a list has to follow this naming to have its sections swept.
        if (!nav->isVisible() || !nav->objectName().endsWith(QLatin1String("NavList")))
            continue;
        for (int row = 0; row < nav->count(); ++row) {
            const QListWidgetItem* item = nav->item(row);
            if (item->isHidden() || !(item->flags() & Qt::ItemIsEnabled))
                continue;
            place = QStringLiteral("%1 › section \"%2\"").arg(title, item->text().trimmed());
            // Sections are changed by moving the current row, not by a mouse click, so the page
            // has to follow the current row for each section to be seen.
            nav->setCurrentRow(row);
            sweepSettle();
            sweeper.look(page, place);
        }
        nav->setCurrentRow(0);
        sweepSettle();
    }
    Q_UNUSED(depth);
}

// Each page is swept in the first of `modes` that offers it: by default the first kind of
// shop that does. SWEEP_MODE=<mode> (pharmacy, restaurant, clothing, footwear, ...) sweeps
// every page in that kind of shop only, where a page shows its own words.
PageSweep sweepPage(int index, QList<Pharmacy::BusinessMode> modes = {})
{
    PageSweep result;
    std::unique_ptr<MainWindow> window;
    if (modes.isEmpty())
        modes = {Pharmacy::General, Pharmacy::Pharmacy, Pharmacy::Restaurant};
    // The variable also overrides modes passed by the caller: with SWEEP_MODE=pharmacy, the
    // "clothing page 7" row of shopKindPages runs as a pharmacy.
    if (const QString only = qEnvironmentVariable("SWEEP_MODE"); !only.isEmpty())
        modes = {Pharmacy::modeFromString(only)};
    for (Pharmacy::BusinessMode mode : modes) {
        // The mode is set before the window is built, and each mode gets a window of its own, so
        // that the checks below answer for that mode and not for the one tried before.
        setMode(mode);
        window = std::make_unique<MainWindow>();
        // Both conditions are needed, as the page's title is read from its sidebar entry further
        // down without another check for null.
        if (window->canViewPage(index) && sidebarEntry(*window, index))
            break;
        // The refused window goes before the next is built, so two never exist at once. It also
        // leaves the pointer null when no mode offers the page.
        window.reset();
    }
    if (!window)
        return result;
    result.offered = true;
    window->resize(1280, 720);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return result;
    window->showPage(index);
    QWidget* page = window->page(index);
    settle([&] { return page->isVisible() && !window->pageShowPending(); });
    sweepSettle();
    result.title = sidebarEntry(*window, index)->data(MainWindow::kTitleRole).toString().trimmed();

    // The records are read once the page is up, so rows written while the window started are known
    // as well.
    WindowSweep::Sweeper sweeper(sweepRecords());
    QString place = result.title;
    // Declared after the sweeper and the place it refers to, the handler is destroyed before them.
    // It also goes before the window, whose closing then meets the previous handler again.
    LookingHandler handler(sweeper, place);
    sweeper.look(page, place);
    sweepTabsAndSections(page, sweeper, place, result.title, window.get());

    // The buttons are gathered before the first click, because a click may rebuild the page and
    // delete some of them. The guarded pointers turn null in that case and the loop below passes
    // over them.
    QList<QPointer<QPushButton>> mains;
    for (QPushButton* b : page->findChildren<QPushButton*>()) {
        if (isSweepMainButton(b))
            mains << b;
    }
    int clicked = 0;
    for (const QPointer<QPushButton>& b : std::as_const(mains)) {
        // The counter stands last, so it rises only for a button that is still there, visible and
        // enabled. The first five such buttons are clicked; the sixth makes it 6 > 5 and is left
        // out, as are those after it.
        if (!b || !b->isVisible() || !b->isEnabled() || ++clicked > 5)
            continue;
        place = QStringLiteral("%1 › after \"%2\"").arg(result.title, sweepEnglishOf(b, Phrasebook::fromButtonText(b->text())));
        sweepClick(b, sweeper, place, window.get());
        // A click may lead to another page. This one is looked at only while it is current, and is
        // otherwise brought back so that its next button is visible again.
        if (window->currentPage() == index)
            sweeper.look(page, place);
        if (window->currentPage() != index) {
            window->showPage(index);
            sweepSettle();
        }
    }
    result.offenders = sweeper.offenders();
    return result;
}

} // namespace

class TestWindowSweep : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<Environment> m_env;

    void run(int index, const QList<Pharmacy::BusinessMode>& modes = {})
    {
        // The language is stored before any window is built, so the window starts in Bangla.
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("bn")));
        seedSweepShop();
        if (QTest::currentTestFailed())
            return;
        const PageSweep sweep = sweepPage(index, modes);
        // The skip returns from run() alone, which is enough because the slots call run() as their
        // last statement.
        if (!sweep.offered)
            QSKIP("the page is not offered to this shop");
        QStringList lines;
        for (const QString& offender : sweep.offenders)
            lines << QStringLiteral("SWEEP %1 %2: %3").arg(index).arg(sweep.title, offender);
        if (!lines.isEmpty())
            qInfo().noquote() << lines.join(QLatin1Char('\n'));
        // The count is printed for a page with none too, and before the check, since a failing
        // QVERIFY2 leaves the function.
        qInfo().noquote() << QStringLiteral("SWEEP-COUNT %1 \"%2\" %3").arg(index).arg(sweep.title).arg(sweep.offenders.size());
        QVERIFY2(sweep.offenders.isEmpty(), qPrintable(sweep.offenders.join(QLatin1Char('\n'))));
    }

private slots:
    // QTest calls these two around each test function and each data row, so no sweep sees rows or
    // settings left by another.
    void init() { m_env = std::make_unique<Environment>(); }
    void cleanup() { m_env.reset(); }

    // The window's own parts in Bangla in each kind of shop: every sidebar entry (each group
    // opened in turn) and the header.
    void windowChrome()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("bn")));
        QStringList offenders;
        for (Pharmacy::BusinessMode mode : {Pharmacy::General, Pharmacy::Pharmacy, Pharmacy::Hybrid, Pharmacy::Footwear,
                                            Pharmacy::Clothing, Pharmacy::Restaurant, Pharmacy::Grocery}) {
            setMode(mode);
            MainWindow window;
            window.resize(1280, 720);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            sweepSettle();
            WindowSweep::Sweeper sweeper(sweepRecords());
            const QString place = QStringLiteral("mode %1").arg(Pharmacy::modeToString(mode));
            sweeper.look(window.header(), place + QStringLiteral(" › header"));
            QListWidget* list = window.sidebar();
            // A click on a group that is already open could close it, so only closed ones are
            // clicked. The whole list is read again after each row because opening one group may
            // close another; the sweeper drops the repeats, as the place is the same for the whole
            // sidebar.
            for (int row = 0; row < list->count(); ++row) {
                QListWidgetItem* header = list->item(row);
                if (header->data(MainWindow::kKindRole).toInt() == 1 && !header->isHidden()
                    && !header->data(MainWindow::kExpandedRole).toBool())
                    window.onSidebarItemClicked(header);
                for (int k = 0; k < list->count(); ++k) {
                    if (!list->item(k)->isHidden())
                        sweeper.english(place + QStringLiteral(" › sidebar"), list->item(k)->text());
                }
            }
            offenders << sweeper.offenders();
        }
        offenders.removeDuplicates();
        QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(QLatin1Char('\n'))));
    }

    // Every report the Reports page lists in each kind of shop, by its Bangla name (the
    // sweep of the page sees the general shop's tree only). The restaurant's own reports
    // are left to their page's sweep.
    void reportNamesInEveryMode()
    {
        QVERIFY(Pharmacy::setSettingValue(db(), QStringLiteral("language"), QStringLiteral("bn")));
        QStringList offenders;
        int names = 0;
        for (Pharmacy::BusinessMode mode : {Pharmacy::General, Pharmacy::Pharmacy, Pharmacy::Hybrid}) {
            setMode(mode);
            MainWindow window;
            window.resize(1280, 720);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            if (!window.canViewPage(18))
                continue;
            window.showPage(18);
            QWidget* page = window.page(18);
            settle([&] { return page->isVisible() && !window.pageShowPending(); });
            sweepSettle();
            WindowSweep::Sweeper sweeper(sweepRecords());
            for (QTreeWidget* tree : page->findChildren<QTreeWidget*>()) {
                for (int i = 0; i < tree->topLevelItemCount(); ++i) {
                    QTreeWidgetItem* group = tree->topLevelItem(i);
                    // Two tests keep the restaurant's reports out: this one by the group's key,
                    // and the "rst_" prefix below for those listed under other groups.
                    if (group->isHidden() || group->data(0, Qt::UserRole + 1).toString() == QLatin1String("restaurant_group"))
                        continue;
                    const QString place = QStringLiteral("mode %1 › reports").arg(Pharmacy::modeToString(mode));
                    sweeper.english(place, group->text(0));
                    ++names;
                    for (int k = 0; k < group->childCount(); ++k) {
                        if (group->child(k)->data(0, Qt::UserRole).toString().startsWith(QLatin1String("rst_")))
                            continue;
                        sweeper.english(place, group->child(k)->text(0));
                        ++names;
                    }
                }
            }
            offenders << sweeper.offenders();
        }
        // Without this a tree that came up empty would pass with no offenders. The count takes in
        // groups and reports over the three modes together, so 34 names in each mode, 102 in all,
        // would be enough.
        QVERIFY(names > 100);
        offenders.removeDuplicates();
        QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(QLatin1Char('\n'))));
    }

    // The pages whose words are the kind of shop's own (a restaurant's menu items and its
    // staff, a clothing shop's collections and sizes, a kind of shop's dashboard), swept in
    // that kind of shop too.
    void shopKindPages_data()
    {
        QTest::addColumn<int>("page");
        // The mode travels as a plain int, which QTest can store without a registered type, and
        // shopKindPages casts it back.
        QTest::addColumn<int>("mode");
        for (int page : {6, 7, 26})
            QTest::addRow("restaurant page %d", page) << page << int(Pharmacy::Restaurant);
        for (int page : {0, 7, 9, 26}) {
            QTest::addRow("clothing page %d", page) << page << int(Pharmacy::Clothing);
            QTest::addRow("footwear page %d", page) << page << int(Pharmacy::Footwear);
        }
        QTest::addRow("grocery page 0") << 0 << int(Pharmacy::Grocery);
        // A pharmacy's dashboard, its medicines (masters, catalog, batch stock), its
        // purchase and the POS's add-medicine form; a shop with both sells medicines too.
        for (int page : {0, 7, 12, 26})
            QTest::addRow("pharmacy page %d", page) << page << int(Pharmacy::Pharmacy);
        QTest::addRow("hybrid page 7") << 7 << int(Pharmacy::Hybrid);
    }
    void shopKindPages()
    {
        QFETCH(int, page);
        QFETCH(int, mode);
        // With a single mode in the list, a page that kind of shop does not offer is skipped and
        // not swept in another kind.
        run(page, {Pharmacy::BusinessMode(mode)});
    }

    // One slot per page gives each its own environment and result and lets it be run alone by
    // name, as in page07. A new page index needs a slot here to be swept.
    void page00() { run(0); }
    void page01() { run(1); }
    void page02() { run(2); }
    void page03() { run(3); }
    void page04() { run(4); }
    void page05() { run(5); }
    void page06() { run(6); }
    void page07() { run(7); }
    void page08() { run(8); }
    void page09() { run(9); }
    void page10() { run(10); }
    void page11() { run(11); }
    void page12() { run(12); }
    void page13() { run(13); }
    void page14() { run(14); }
    void page15() { run(15); }
    void page16() { run(16); }
    void page17() { run(17); }
    void page18() { run(18); }
    void page19() { run(19); }
    void page20() { run(20); }
    void page21() { run(21); }
    void page22() { run(22); }
    void page23() { run(23); }
    void page24() { run(24); }
    void page25() { run(25); }
    void page26() { run(26); }
    void page27() { run(27); }
    void page28() { run(28); }
    void page29() { run(29); }
    void page30() { run(30); }
    void page31() { run(31); }
    void page32() { run(32); }
    void page33() { run(33); }
    void page34() { run(34); }
    void page35() { run(35); }
    void page36() { run(36); }
    void page37() { run(37); }
    void page38() { run(38); }
    void page39() { run(39); }
    void page40() { run(40); }
};

ORVANE_TEST_MAIN(TestWindowSweep)
#include "tst_windowsweep.moc"
