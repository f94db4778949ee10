/*
 * Drives the fixed asset page through its real widgets, against the fixture's database, and checks
 * both what the page shows and what reaches the tables and account balances. Free functions find
 * widgets by visible text, column count or object name, AssetForm bundles the form's fields, and
 * ShownAssetPage gives a page that has already been refreshed. A typical test seeds rows, builds
 * the page, opens the tab it needs, clicks or triggers an action, then reads back widgets and SQL
 * values. Rows must be seeded before the page is built or refreshed, and a tab opened before its
 * widgets are looked up. Dialogs are answered by a scripted handler, whose answers have to be
 * queued before the action that opens them.
 */
#include "data/duesfixture.h"
#include "support/bengalicombos.h"
#include "support/testmain.h"
#include "ui/combokeys.h"
#include "ui/paymentaccountmapping.h"

#include "data/assets/assetsave.h"
#include "pages/expenses/fixedassetwidget.h"
#include "pages/stylecount.h"
#include "ui/scripteddialogs.h"
#include "ui/uistyle.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

namespace {

// Matches the whole caption, icon included, so finding a button also proves its current caption:
// the form's save button answers to "💾 Save Asset" or "💾 Update Asset" depending on its mode. A
// null result is meaningful too, since it shows that a tab has not been made yet.
QPushButton* assetPageButton(const QWidget* page, const QString& text)
{
    for (QPushButton* b : page->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Null when the page has no pager bar, so callers verify the result before using it.
QComboBox* assetPageSizeCombo(const QWidget* page)
{
    auto* bar = page->findChild<QFrame*>(QStringLiteral("assetPageBar"));
    return bar ? bar->findChild<QComboBox*>() : nullptr;
}

// Needs the pager bar to exist, as the bar is used without a check. The label is known by its
// "Page " prefix because the numbers after it change.
QLabel* assetPagerInfo(const QWidget* page)
{
    for (QLabel* l : page->findChild<QFrame*>(QStringLiteral("assetPageBar"))->findChildren<QLabel*>())
        if (l->text().startsWith(QLatin1String("Page ")))
            return l;
    return nullptr;
}

// The filter combo whose first entry is `allText`.
QComboBox* assetFilter(const QWidget* page, const QString& allText, int nth = 0)
{
    int seen = 0;
    // The counter stands last in the condition, so it moves on only for combos whose first entry
    // matches. With nth = 1 the first match compares 0 and is passed over, and the second compares
    // 1 and is returned.
    for (QComboBox* c : page->findChildren<QComboBox*>())
        if (c->count() > 0 && c->itemText(0) == allText && seen++ == nth)
            return c;
    return nullptr;
}

// The asset list is told from the page's other tables by its ten columns; the maintenance history,
// for one, has five. A column added to the list has to be followed here and in the column numbers
// used below.
QTableWidget* assetList(const QWidget* page)
{
    for (QTableWidget* t : page->findChildren<QTableWidget*>())
        if (t->columnCount() == 10)
            return t;
    return nullptr;
}

// The actions live in the menu of the button in column 9, the last of the ten. The lookup starts
// from the table on each call, so tests call it again after a refresh instead of keeping an action
// that belonged to the earlier row. The list itself must exist; a row without such a button gives
// null.
QAction* rowAction(const QWidget* page, int row, const QString& text)
{
    auto* button = qobject_cast<QPushButton*>(assetList(page)->cellWidget(row, 9));
    if (!button || !button->menu())
        return nullptr;
    for (QAction* a : button->menu()->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// Compares only the start of the text, so a caller can look for a figure or a range and ignore
// what follows it.
QLabel* headerLabel(const QWidget* page, const QString& startsWith)
{
    for (QLabel* l : page->findChildren<QLabel*>())
        if (l->text().startsWith(startsWith))
            return l;
    return nullptr;
}

// Adds assets AST-001, AST-002 and so on, at 100 each, so 26 of them are worth 2600. Only the
// first is in Maintenance. The due is written as both the initial and the current due, meaning
// nothing has been paid yet. The rows name supplier SUP-1 without creating it, so a test that pays
// a due adds that supplier first. The first failed insert returns false and leaves the earlier
// rows in place.
bool insertAssets(int count, double due = 0.0)
{
    for (int i = 1; i <= count; ++i)
        if (!SqlTest::exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name, purchase_price, initial_due, "
                                          "due_amount, supplier_id, status, branch_id) VALUES (?,?,100,?,?,'SUP-1',?,?)"),
                           {QStringLiteral("AST-%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("Asset %1").arg(i),
                            due, due, i == 1 ? QStringLiteral("Maintenance") : QStringLiteral("In Use"),
                            AccountsFixture::world().mainBranch}))
            return false;
    return true;
}

// The asset form's fields, found by what they show.
struct AssetForm
{
    // Searches once, at construction, so the form tab must have been made by then. Fields that are
    // not found stay null, which complete() reports.
    explicit AssetForm(QWidget* page)
    {
        for (QLineEdit* e : page->findChildren<QLineEdit*>()) {
            if (e->placeholderText() == QLatin1String("e.g. HP Laptop ProBook"))
                name = e;
        }
        // Price and paid carry no distinguishing text and are taken by their order among the
        // page's zero-aware spin boxes: first price, then paid. Another such box made ahead of
        // them would shift both. value() yields null instead of failing when the list is too
        // short.
        const QList<UiStyle::ZeroAwareDoubleSpinBox*> spins = page->findChildren<UiStyle::ZeroAwareDoubleSpinBox*>();
        price = spins.value(0);
        paid = spins.value(1);
        // The supplier and account choices are recognised by their first entry, the one that
        // stands for no choice.
        for (QComboBox* c : page->findChildren<QComboBox*>()) {
            if (c->count() > 0 && c->itemText(0) == QStringLiteral("— Optional —"))
                supplier = c;
            else if (c->count() > 0 && c->itemText(0) == QStringLiteral("— Select Account —"))
                account = c;
        }
        // The due label is found by its style because its text changes with the amounts. The mode
        // label is found by its new-asset wording, so it is missed when the form already holds an
        // asset for editing; tests that need it build AssetForm before loading one.
        for (QLabel* l : page->findChildren<QLabel*>()) {
            if (l->styleSheet().contains(QLatin1String("color:#b45309; font-weight:700; font-size:12px")))
                due = l;
            else if (l->text().contains(QLatin1String("Add New Asset")))
                mode = l;
        }
    }
    // Checked first in a test, so that a missing field fails with a readable message instead of a
    // null dereference. The flags are printed in the order of the condition above them.
    bool complete() const
    {
        const bool all = name && price && paid && supplier && account && due && mode;
        if (!all)
            qWarning() << "form fields found:" << bool(name) << bool(price) << bool(paid) << bool(supplier)
                       << bool(account) << bool(due) << bool(mode);
        return all;
    }

    // Borrowed pointers: the widgets belong to the page, so an AssetForm must not be used after
    // its page is gone.
    QLineEdit* name = nullptr;
    QDoubleSpinBox* price = nullptr;
    QDoubleSpinBox* paid = nullptr;
    QComboBox* supplier = nullptr;
    QComboBox* account = nullptr;
    QLabel* due = nullptr;
    QLabel* mode = nullptr;
};

} // namespace

// The page as the window shows it: built, then refreshed.
struct ShownAssetPage : FixedAssetWidget
{
    // A page that is only constructed has not been asked to load its data; the refresh here fills
    // the list before a test looks at it.
    ShownAssetPage() { refresh(); }
    // Opens a tab as its tab button does: 0 the form, 1 the list, 2 maintenance, 3 the report.
    ShownAssetPage& open(int tab)
    {
        // Selecting a tab also makes its content on the first visit. Returning the page lets
        // visits be chained, as in open(3).open(1), which makes the report and comes back to the
        // list.
        findChild<QTabWidget*>()->setCurrentIndex(tab);
        return *this;
    }
};

// Qt Test runs each private slot as a test, except the three with reserved names: initTestCase and
// cleanupTestCase run once around the whole set, and init runs before each test.
class TstFixedAssetWidget : public QObject
{
    Q_OBJECT

private slots:
    // A failed check here makes Qt Test skip the test functions, so none of them runs without its
    // database.
    void initTestCase() { QVERIFY(AccountsFixture::setUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init()
    {
        // Tests count rows in whole tables and read ids without a WHERE clause, so each has to
        // start from a clean state. Categories are deleted separately, or one test's "Vehicles"
        // would show up in the next one's drop-downs.
        QVERIFY(DuesFixture::resetDues());
        QVERIFY(SqlTest::exec(QStringLiteral("DELETE FROM asset_categories")));
    }

    // Built in the window with each of its tabs opened, the page's widgets are made in their
    // places under the sheets that reach them: none is styled again by a sheet set on it once
    // made (the note's own height) or by a move into the page.
    void buildingStylesEachWidgetOnce()
    {
        // The callback builds the page under the given host, which becomes its parent and so its
        // owner. Visiting each tab matters because their content is made on demand: without the
        // loop only the list would be measured.
        const StyleCount::Result r = StyleCount::measure(
            [](QWidget* host) {
                auto* page = new FixedAssetWidget(host);
                auto* tabs = page->findChild<QTabWidget*>();
                for (int i = 0; i < tabs->count(); ++i)
                    tabs->setCurrentIndex(i);
                return page;
            },
            2);
        // Guards against an empty pass: with no widgets counted, "none styled again" would hold
        // without proving anything.
        QVERIFY(r.widgets > 10);
        QVERIFY2(r.styledAgain == 0, qPrintable(r.describe()));
    }

    void freshPageOpensOnTheListWithOneEmptyPage()
    {
        // Index 1 is the list, although the form comes before it in the tab order.
        ShownAssetPage page;
        auto* tabs = page.findChild<QTabWidget*>();
        QVERIFY(tabs);
        QCOMPARE(tabs->count(), 4);
        QCOMPARE(tabs->currentIndex(), 1);
        QCOMPARE(tabs->tabText(1), QStringLiteral("📋 Asset List"));
        QComboBox* sizes = assetPageSizeCombo(&page);
        QVERIFY(sizes);
        QCOMPARE(sizes->currentText(), QStringLiteral("25"));
        QCOMPARE(assetPagerInfo(&page)->text(), QStringLiteral("Page 1 of 1"));
        // A single page has nowhere to go, so both pager buttons are off even though there are no
        // assets at all.
        QVERIFY(!assetPageButton(&page, QStringLiteral("‹ Prev"))->isEnabled());
        QVERIFY(!assetPageButton(&page, QStringLiteral("Next ›"))->isEnabled());

        // Sizes are looked up by the number stored with each entry, not by its text. Pages are
        // counted from 0 in the code and from 1 on the label, so "Page 1 of 1" goes with
        // currentListPage() == 0.
        sizes->setCurrentIndex(sizes->findData(100));
        QCOMPARE(page.currentListPageSize(), 100);
        QCOMPARE(page.currentListPage(), 0);
    }

    void filtersStartWithAnEmptyChoiceAndListTheUsersCategories()
    {
        // Inserted before the page exists, so the category is there when the combos are first
        // filled.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO asset_categories (name) VALUES ('Vehicles')")));
        ShownAssetPage page;
        // Visiting the report makes its own category and location filters, so each "All …" combo
        // is present twice and both nth 0 and nth 1 are found below.
        page.open(3).open(1);
        for (const QString& all : {QStringLiteral("All Categories"), QStringLiteral("All Locations")}) {
            for (int nth = 0; nth < 2; ++nth) {
                QComboBox* combo = assetFilter(&page, all, nth);
                QVERIFY2(combo, qPrintable(all));
                // An entry without any data would also convert to an empty string. The second
                // check tells the two apart: the first entry must hold an empty value, not lack
                // one.
                QCOMPARE(combo->itemData(0).toString(), QString());
                QVERIFY(!combo->itemData(0).isNull());
            }
        }
        QComboBox* categories = assetFilter(&page, QStringLiteral("All Categories"));
        // A user's category is placed directly before "Others", which keeps the catch-all entry
        // behind it.
        QCOMPARE(categories->findText(QStringLiteral("Vehicles")), categories->findText(QStringLiteral("Others")) - 1);
        QComboBox* status = assetFilter(&page, QStringLiteral("All Status"));
        QCOMPARE(status->count(), 3);
        QCOMPARE(status->itemData(2).toString(), QStringLiteral("Maintenance"));
    }

    void buttonsFollowTheEmployeesRights()
    {
        ShownAssetPage page;
        // The maintenance button exists only once its tab has been opened, so that tab is visited
        // before returning to the list.
        page.open(2).open(1);
        QPushButton* newAsset = assetPageButton(&page, QStringLiteral("+ New Asset"));
        QPushButton* maintenance = assetPageButton(&page, QStringLiteral("➕ Add Maintenance"));
        QVERIFY(newAsset && maintenance);
        QVERIFY(newAsset->isEnabled());
        QVERIFY(maintenance->isEnabled());
        // The page is neither refreshed nor rebuilt after the change of employee: buttons already
        // on screen have to follow the rights by themselves, in both directions.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u2"), QStringLiteral("viewer"),
                                                   AccountsFixture::world().mainBranch);
        QVERIFY(!newAsset->isEnabled());
        QVERIFY(!maintenance->isEnabled());
        AccountsFixture::signInOwner();
        QVERIFY(newAsset->isEnabled());

        // The button sits on the list but leads to the form, tab 0.
        newAsset->click();
        QCOMPARE(page.findChild<QTabWidget*>()->currentIndex(), 0);
    }

    void thePaidPartFollowsThePriceUntilTheUserSetsIt()
    {
        ShownAssetPage page;
        page.open(0);
        AssetForm form(&page);
        QVERIFY(form.complete());
        // An untouched form has a price of 0.01, not zero, and Clear returns to the same value.
        QCOMPARE(form.price->value(), 0.01);
        // Paid has not been touched yet, so it takes the price: 500 paid of 500 leaves nothing
        // due.
        form.price->setValue(500);
        QCOMPARE(form.paid->value(), 500.0);
        QCOMPARE(form.due->text(), QStringLiteral("— (fully paid)"));
        // Setting paid by itself ends the following. 500 − 200 leaves 300 due, and raising the
        // price to 800 then keeps paid at 200 and makes the due 600.
        form.paid->setValue(200);
        QCOMPARE(form.due->text(), UiStyle::money(300));
        form.price->setValue(800);
        QCOMPARE(form.paid->value(), 200.0);
        QCOMPARE(form.due->text(), UiStyle::money(600));
        // Paying 900 for an asset of 800 gives no negative due; anything paid at or above the
        // price reads as fully paid.
        form.paid->setValue(900);
        QCOMPARE(form.due->text(), QStringLiteral("— (fully paid)"));

        // Clear sets paid to 0 while the price is 0.01, so the due reads 0.01 for the moment. It
        // also lets paid follow again, which the next price change shows by moving paid to 300.
        assetPageButton(&page, QStringLiteral("Clear"))->click();
        QCOMPARE(form.price->value(), 0.01);
        QCOMPARE(form.paid->value(), 0.0);
        QCOMPARE(form.due->text(), UiStyle::money(0.01));
        form.price->setValue(300);
        QCOMPARE(form.paid->value(), 300.0);
    }

    void savingAnAssetTellsWhatMovedAndShowsTheList()
    {
        QVERIFY(DuesFixture::addSupplier(QStringLiteral("SUP-1"), QStringLiteral("Acme")));
        const int cash = DuesFixture::fundedAccount(QStringLiteral("Cash"), 5000);
        ShownAssetPage page;
        page.open(0);
        AssetForm form(&page);
        QVERIFY(form.complete());
        // Created before the first click that can raise a dialog, so the handler sees that dialog
        // and the test is not left waiting for a user.
        Dialogs::ScriptedHandler dialogs;
        // 1000 − 400 leaves 600 owed, and a due needs a supplier to be owed to. With none chosen
        // the save is refused before anything is written, hence the row count of 0.
        form.name->setText(QStringLiteral("HP ProBook"));
        form.price->setValue(1000);
        form.paid->setValue(400);
        form.account->setCurrentIndex(form.account->findData(cash));
        assetPageButton(&page, QStringLiteral("💾 Save Asset"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Supplier required"));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM assets")).toInt(), 0);

        // The supplier is the only thing changed between the two clicks, so the first refusal can
        // have had no other cause.
        form.supplier->setCurrentIndex(form.supplier->findData(QStringLiteral("SUP-1")));
        assetPageButton(&page, QStringLiteral("💾 Save Asset"))->click();
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Information);
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        QVERIFY(dialogs.last().text.endsWith(QStringLiteral("\nDue ৳ 600.00 added to the supplier's payable.")));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT due_amount FROM assets")).toDouble(), 600.0);
        // A successful save returns to the list and empties the form, so a second asset cannot
        // start from the first one's details.
        QCOMPARE(page.findChild<QTabWidget*>()->currentIndex(), 1);
        QVERIFY(form.name->text().isEmpty());
        QCOMPARE(form.supplier->currentIndex(), 0);

        // Without the right to create, nothing is saved.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u2"), QStringLiteral("viewer"),
                                                   AccountsFixture::world().mainBranch);
        form.name->setText(QStringLiteral("Chair"));
        form.price->setValue(100);
        form.account->setCurrentIndex(form.account->findData(cash));
        // Calls the save directly instead of clicking, so the refusal has to come from the save
        // itself and not merely from a disabled button. The count stays at the one asset saved
        // earlier.
        page.onSaveAsset();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM assets")).toInt(), 1);
    }

    void anAssetLoadsIntoTheFormForEditing()
    {
        // The supplier's name and the asset code both contain markup, which must come through as
        // typed characters and not as formatting.
        QVERIFY(DuesFixture::addSupplier(QStringLiteral("SUP-9"), QStringLiteral("<b>Bold</b> Traders")));
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name, category, purchase_date, "
                                             "purchase_price, account_id, supplier_id, location, initial_due, "
                                             "due_amount, branch_id) VALUES ('<i>AST-7</i>', 'Desk', 'Furniture', "
                                             "'2024-02-01', 1000, 0, 'SUP-9', 'Warehouse', 1000, 1000, ?)"),
                              {AccountsFixture::world().mainBranch}));
        const int id = SqlTest::scalar(QStringLiteral("SELECT id FROM assets")).toInt();
        ShownAssetPage page;
        page.open(0);
        // Taken while the form is still in its new-asset state, because the mode label is
        // recognised by that wording. The same label object is then read again after loading.
        AssetForm form(&page);
        QVERIFY(form.complete());
        QVERIFY(page.fillFormFromAsset(id));
        QCOMPARE(page.currentEditingAssetId(), id);
        QCOMPARE(form.mode->text(), QStringLiteral("✏️ Edit Asset — <i>AST-7</i>"));
        // With Qt's automatic text format the tags in the code could be rendered as italics; plain
        // text shows them literally.
        QCOMPARE(form.mode->textFormat(), Qt::PlainText);
        QVERIFY(assetPageButton(&page, QStringLiteral("💾 Update Asset")));
        QCOMPARE(form.name->text(), QStringLiteral("Desk"));
        // Paid is worked out from the stored amounts: a price of 1000 with an initial due of 1000
        // means that 0 was paid at purchase.
        QCOMPARE(form.paid->value(), 0.0);
        QCOMPARE(form.due->text(), UiStyle::money(1000));
        QCOMPARE(form.supplier->currentData().toString(), QStringLiteral("SUP-9"));

        // Leaves edit mode: an editing id of 0 means that no asset is loaded, so the next save
        // adds one instead of overwriting the desk.
        assetPageButton(&page, QStringLiteral("+ New Asset"))->click();
        QCOMPARE(page.currentEditingAssetId(), 0);
        QCOMPARE(form.mode->text(), QStringLiteral("➕ Add New Asset"));
        // The table holds one asset, so id + 1 does not exist and loading it reports false.
        QVERIFY(!page.fillFormFromAsset(id + 1));
    }

    // A stored purchase date that does not read is shown as stored, and the asset is not
    // saved until a date is chosen.
    // A first visit makes only the list; the form, the maintenance history and the report
    // are made when opened, or when a path fills them (a row's "Edit"), and then work.
    void theTabsBesideTheListAreMadeWhenOpened()
    {
        const int cash = DuesFixture::fundedAccount(QStringLiteral("Cash"), 5000);
        QVERIFY(insertAssets(1));
        ShownAssetPage page;
        QVERIFY(assetList(&page));
        QCOMPARE(assetList(&page)->item(0, 1)->text(), QStringLiteral("Asset 1"));
        // One button from each of the three other tabs: the form, the maintenance history and the
        // report. None may be found before its tab is made.
        for (const QString& text : {QStringLiteral("💾 Save Asset"), QStringLiteral("➕ Add Maintenance"),
                                    QStringLiteral("⬇ Excel")})
            QVERIFY2(!assetPageButton(&page, text), qPrintable(text));
        // The one table is the asset list; the history and the report would each add another.
        QCOMPARE(page.findChildren<QTableWidget*>().size(), 1);

        // "Edit" from the row makes the form filled with the asset, and saving it updates it.
        QAction* edit = rowAction(&page, 0, QStringLiteral("Edit"));
        QVERIFY(edit);
        // No tab has been opened by the test, so the row action itself must make the form, fill it
        // and bring it to the front.
        edit->trigger();
        QCOMPARE(page.findChild<QTabWidget*>()->currentIndex(), 0);
        QCOMPARE(page.currentEditingAssetId(), SqlTest::scalar(QStringLiteral("SELECT id FROM assets")).toInt());
        // The form already holds an asset here, so the mode label stays null and complete() is not
        // asked for; only the name and account fields are used.
        AssetForm form(&page);
        QCOMPARE(form.name->text(), QStringLiteral("Asset 1"));
        // Greater than 0 means the account was found and is not the "no choice" entry. The seeded
        // asset names no account, so one is chosen before the update.
        QVERIFY(form.account->findData(cash) > 0);
        form.name->setText(QStringLiteral("Asset One"));
        form.account->setCurrentIndex(form.account->findData(cash));
        Dialogs::ScriptedHandler dialogs;
        assetPageButton(&page, QStringLiteral("💾 Update Asset"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Updated"));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT asset_name FROM assets")).toString(), QStringLiteral("Asset One"));
        QCOMPARE(page.findChild<QTabWidget*>()->currentIndex(), 1);
        // The list is read straight after the save with no refresh from the test: the update has
        // to reload it.
        QCOMPARE(assetList(&page)->item(0, 1)->text(), QStringLiteral("Asset One"));

        // The report and the history, opened, read what is there; made once.
        page.open(3);
        QVERIFY(assetPageButton(&page, QStringLiteral("⬇ Excel")));
        QVERIFY(page.reportHtml().contains(QStringLiteral("Asset One")));
        // Going back and forth must not make a tab twice. The total stays at three tables: the
        // list, the report and the history.
        page.open(2).open(3).open(2);
        QVERIFY(assetPageButton(&page, QStringLiteral("➕ Add Maintenance")));
        QCOMPARE(page.findChildren<QTableWidget*>().size(), 3);
    }

    void anUnreadablePurchaseDateIsShownAndMustBeChosen()
    {
        // The purchase date is free text that cannot be parsed as a date, as the column accepts
        // any string.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name, category, purchase_date, "
                                             "purchase_price, account_id, location, initial_due, due_amount, branch_id) "
                                             "VALUES ('AST-8', 'Desk', 'Furniture', 'spring 2019', 1000, 0, 'Warehouse', "
                                             "0, 0, ?)"),
                              {AccountsFixture::world().mainBranch}));
        const int id = SqlTest::scalar(QStringLiteral("SELECT id FROM assets")).toInt();
        ShownAssetPage page;
        // Called without opening the form tab, so filling has to make the form first.
        QVERIFY(page.fillFormFromAsset(id));
        auto* date = page.findChild<QDateEdit*>(QStringLiteral("assetPurchaseDate"));
        QVERIFY(date);
        // The date field shows the stored words themselves. Showing some substitute date instead
        // would let an update overwrite the original unnoticed.
        QCOMPARE(date->text(), QStringLiteral("spring 2019"));
        Dialogs::ScriptedHandler dialogs;
        assetPageButton(&page, QStringLiteral("💾 Update Asset"))->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Purchase date required"));
        QVERIFY(dialogs.last().text.contains(QStringLiteral("\"spring 2019\"")));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT purchase_date FROM assets")).toString(), QStringLiteral("spring 2019"));

        // Choosing a date releases the held text, and the field shows an ordinary date again.
        date->setDate(QDate(2019, 4, 1));
        QCOMPARE(date->text(), QStringLiteral("01 Apr 2019"));
        // Forgets the earlier refusal, so that last() cannot return it after the next click.
        dialogs.clear();
        assetPageButton(&page, QStringLiteral("💾 Update Asset"))->click();
        // Only the date refusal is ruled out here. The save may raise no dialog or one with
        // another title, and either is accepted.
        QVERIFY(dialogs.requests().isEmpty() || dialogs.last().title != QStringLiteral("Purchase date required"));

        // A new asset starts with today's date and nothing held over.
        assetPageButton(&page, QStringLiteral("+ New Asset"))->click();
        QCOMPARE(date->date(), QDate::currentDate());
        // Qt shows a special value text in place of the date when the date is at its minimum.
        // Empty means that no earlier asset's words can reappear in the new one.
        QVERIFY(date->specialValueText().isEmpty());
    }

    void theSupplierChoiceListsOnePageAndSearchesForTheRest()
    {
        // Adds SUP-00 to SUP-44, which is more than the drop-down lists at once.
        for (int i = 0; i < 45; ++i)
            QVERIFY(DuesFixture::addSupplier(QStringLiteral("SUP-%1").arg(i, 2, 10, QLatin1Char('0')),
                                             QStringLiteral("Vendor %1").arg(i, 2, 10, QLatin1Char('0'))));
        ShownAssetPage page;
        page.open(0);
        AssetForm form(&page);
        QVERIFY(form.complete());
        // 41 entries are the "— Optional —" one and 40 suppliers. SUP-44 is not among them and can
        // only be reached by searching.
        QCOMPARE(form.supplier->count(), 41);
        QCOMPARE(form.supplier->findData(QStringLiteral("SUP-44")), -1);
        QLineEdit* typed = form.supplier->lineEdit();
        QCOMPARE(typed->placeholderText(), QStringLiteral("Find a supplier by name, id or phone…"));
        typed->clear();
        // Typed key by key, because QLineEdit emits textEdited for user input but not for
        // setText(), and a search that listens for typing would not start otherwise.
        QTest::keyClicks(typed, QStringLiteral("Vendor 44"));
        QCompleter* completer = typed->completer();
        QAbstractItemModel* matches = completer->model();
        // One match for a supplier absent from the drop-down shows that the search reaches beyond
        // the entries already listed.
        QCOMPARE(matches->rowCount(), 1);
        QCOMPARE(matches->index(0, 0).data().toString(), QStringLiteral("Vendor 44 (SUP-44)"));
        // Stands in for picking the match from the completer's popup, which is what makes the
        // supplier the current choice.
        emit completer->activated(matches->index(0, 0));
        QCOMPARE(form.supplier->currentData().toString(), QStringLiteral("SUP-44"));
        QCOMPARE(form.supplier->count(), 42); // the chosen supplier joins the listed page
    }

    void theListShowsOnePageOfTheBranchsAssets()
    {
        ShownAssetPage empty;
        QTableWidget* table = assetList(&empty);
        QCOMPARE(table->rowCount(), 1);
        // An empty list still has one row, a message spanning all ten columns. It has no item
        // flags, so it cannot be selected or taken for an asset.
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("No assets found"));
        QCOMPARE(table->columnSpan(0, 0), 10);
        QCOMPARE(table->item(0, 0)->flags(), Qt::NoItemFlags);
        QVERIFY(headerLabel(&empty, QStringLiteral("0 assets")));

        // One asset more than the default page of 25, the smallest number that needs a second
        // page.
        QVERIFY(insertAssets(26));
        ShownAssetPage page;
        // From here on the pointer refers to the second page's list; the empty page built above is
        // not looked at again.
        table = assetList(&page);
        QCOMPARE(table->rowCount(), 25);
        // The latest asset comes first, which leaves AST-001, the first one added, alone on page
        // 2.
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("AST-026"));
        QVERIFY(headerLabel(&page, QStringLiteral("1–25 of 26")));
        // 26 × 100 = 2600: the total covers all matching assets, where the 25 rows on screen would
        // give only 2500.
        QVERIFY(headerLabel(&page, UiStyle::money(2600)));
        assetPageButton(&page, QStringLiteral("Next ›"))->click();
        // The same table pointer is still valid after paging, as the rows are replaced inside the
        // table and the table itself is kept.
        QCOMPARE(table->rowCount(), 1);
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("AST-001"));
        // AST-001 is the one seeded asset in Maintenance, and its status cell in column 8 takes a
        // colour of its own.
        QCOMPARE(table->item(0, 8)->foreground().color(), QColor(QStringLiteral("#b45309")));
        QCOMPARE(table->item(0, 6)->text(), QStringLiteral("—"));
        QVERIFY(headerLabel(&page, QStringLiteral("26–26 of 26")));
        QCOMPARE(assetPagerInfo(&page)->text(), QStringLiteral("Page 2 of 2"));
        QVERIFY(!assetPageButton(&page, QStringLiteral("Next ›"))->isEnabled());

        // The row actions of another branch's asset, seen in All Branches mode, only look.
        BranchContext::instance().setAllBranchesMode(true);
        page.refresh();
        // The refresh stays on page 2 instead of jumping back to the first, so AST-001 is still in
        // row 0.
        QCOMPARE(table->item(0, 0)->text(), QStringLiteral("AST-001"));
        for (const QString& text : {QStringLiteral("Edit"), QStringLiteral("Delete"), QStringLiteral("Maintenance"),
                                    QStringLiteral("Add Additional Cost"), QStringLiteral("Pay Due")})
            QVERIFY2(!rowAction(&page, 0, text)->isEnabled(), qPrintable(text));
        QVERIFY(rowAction(&page, 0, QStringLiteral("View payments"))->isEnabled());
    }

    void payingTheDueFromItsRowBringsItToZero()
    {
        // The seeded asset refers to SUP-1, and paying its due also updates that supplier's due,
        // so the supplier has to exist.
        QVERIFY(DuesFixture::addSupplier(QStringLiteral("SUP-1")));
        const int cash = DuesFixture::fundedAccount(QStringLiteral("Cash"), 5000);
        QVERIFY(insertAssets(1, 600));
        ShownAssetPage page;
        QAction* pay = rowAction(&page, 0, QStringLiteral("Pay Due"));
        QVERIFY(pay && pay->isEnabled());
        Dialogs::ScriptedHandler dialogs;
        // Queued before the action is triggered, since the dialog is answered while trigger() is
        // still running. The callback plays the user: it picks the account and returns the
        // dialog's result. The amount is left alone, so the dialog's own starting amount is what
        // gets paid.
        dialogs.answerDialog([cash](QDialog* d) {
            auto* account = d->findChild<QComboBox*>(QStringLiteral("dueAccount"));
            account->setCurrentIndex(account->findData(cash));
            return int(QDialog::Accepted);
        });
        pay->trigger();
        QCOMPARE(dialogs.last().title, QStringLiteral("Paid"));
        QCOMPARE(dialogs.last().text, QStringLiteral("৳ 600.00 paid. Supplier due and ledger updated."));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT due_amount FROM assets")).toDouble(), 0.0);
        // 5000 − 600 = 4400: the whole due left the account.
        QCOMPARE(DuesFixture::dm().getAccountBalance(cash), 4400.0);
        // The list was reloaded after the payment, and with nothing owed the row no longer offers
        // to pay.
        QVERIFY(!rowAction(&page, 0, QStringLiteral("Pay Due"))->isEnabled());

        // Paying without an account is refused, as every due dialog refuses it, and nothing is paid.
        QVERIFY(SqlTest::exec(QStringLiteral("UPDATE assets SET due_amount=100, initial_due=700")));
        page.refresh();
        dialogs.answerDialog([](QDialog* d) {
            // Entry 0 stands for no account; the dialog is then accepted, as if the user had
            // overlooked the choice.
            d->findChild<QComboBox*>(QStringLiteral("dueAccount"))->setCurrentIndex(0);
            return int(QDialog::Accepted);
        });
        rowAction(&page, 0, QStringLiteral("Pay Due"))->trigger();
        // Compared with the shared wording rather than a copy of it, so this dialog cannot drift
        // away from the others that refuse a missing account.
        QCOMPARE(dialogs.last().title, missingPaymentAccountTitle());
        QCOMPARE(dialogs.last().text, missingPaymentAccountText());
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT due_amount FROM assets")).toDouble(), 100.0);
    }

    void anAssetIsDeletedFromItsRowAfterAskingFirst()
    {
        const int cash = DuesFixture::fundedAccount(QStringLiteral("Cash"), 5000);
        // Saved through the real save instead of a plain insert, because deleting is expected to
        // reverse account postings and a bare row would have none.
        AssetSave::Input in;
        in.name = QStringLiteral("Desk");
        in.price = 1000;
        in.paid = 1000;
        in.accountId = cash;
        const AssetSave::Outcome saved = AssetSave::save(in);
        QVERIFY(saved.ok);
        ShownAssetPage page;
        Dialogs::ScriptedHandler dialogs;
        // No answer has been queued yet, so the question is not answered with Yes and the asset
        // must survive. The wording is checked for naming the asset and its code.
        rowAction(&page, 0, QStringLiteral("Delete"))->trigger();
        QCOMPARE(dialogs.requests(Dialogs::Kind::Question).last().text,
                 QStringLiteral("Delete asset 'Desk' (%1)? All verified account postings will be reversed.").arg(saved.code));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM assets")).toInt(), 1);

        // Queued for the next question only after the first attempt was checked, so the same
        // action now goes through.
        dialogs.answerButton(QMessageBox::Yes);
        rowAction(&page, 0, QStringLiteral("Delete"))->trigger();
        QCOMPARE(dialogs.last().title, QStringLiteral("Deleted"));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM assets")).toInt(), 0);
        // The 1000 paid at purchase is back in the account: 5000 − 1000 + 1000.
        QCOMPARE(DuesFixture::dm().getAccountBalance(cash), 5000.0);
        QCOMPARE(assetList(&page)->item(0, 0)->text(), QStringLiteral("No assets found"));
    }

    // In Bangla the drop-downs show their entries in Bengali, while the asset keeps its
    // category and location as stored: an asset loaded for editing finds them by the stored
    // word, its update writes them back unchanged, and a category added meanwhile leaves the
    // list's filter on the category it was on.
    void storedCategoryAndLocationSurviveTheirBengaliEntries()
    {
        QVERIFY(DuesFixture::addSupplier(QStringLiteral("SUP-9"), QStringLiteral("Desk Traders")));
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name, category, purchase_date, "
                                             "purchase_price, account_id, supplier_id, location, initial_due, "
                                             "due_amount, branch_id) VALUES ('AST-7', 'Desk', 'Furniture', "
                                             "'2024-02-01', 1000, 0, 'SUP-9', 'Showroom', 1000, 1000, ?)"),
                              {AccountsFixture::world().mainBranch}));
        const int id = SqlTest::scalar(QStringLiteral("SELECT id FROM assets")).toInt();
        ShownAssetPage page;
        page.open(0);
        QComboBox* filter = assetFilter(&page, QStringLiteral("All Categories"));
        QVERIFY(filter);
        // Chosen by its text while the entries still show their stored words; further down the
        // entry can only be reached through its key.
        filter->setCurrentIndex(filter->findText(QStringLiteral("Printer")));
        // findText() gives −1 for a missing entry, so this confirms that a real category is
        // selected and not "All Categories".
        QVERIFY(filter->currentIndex() > 0);
        QComboBox* category = nullptr;
        QComboBox* location = nullptr;
        // The form's two plain combos have no names to search for. Editable combos and the
        // filters, known by their "All …" entries, are left out first, as the filters list the
        // same categories and locations.
        for (QComboBox* c : page.findChildren<QComboBox*>()) {
            if (c->isEditable() || c == filter || c->findText(QStringLiteral("All Categories")) >= 0
                || c->findText(QStringLiteral("All Locations")) >= 0)
                continue;
            if (c->findText(QStringLiteral("Laptop")) >= 0)
                category = c;
            else if (c->findText(QStringLiteral("Head Office")) >= 0)
                location = c;
        }
        QVERIFY(category && location);
        // Replaces the displayed entries as a translation would. The count guards against an empty
        // pass in which nothing was rewritten and the checks below would prove little.
        QVERIFY(BengaliCombos::rewriteAll(&page, BengaliCombos::asAForeignWord) > 10);

        QVERIFY(page.fillFormFromAsset(id));
        // key() gives the stored word behind an entry, whatever the entry displays. Comparing the
        // visible text would fail here even when the right entry is selected.
        QCOMPARE(ComboKeys::key(category), QStringLiteral("Furniture"));
        QCOMPARE(ComboKeys::key(location), QStringLiteral("Showroom"));

        Dialogs::ScriptedHandler dialogs;
        assetPageButton(&page, QStringLiteral("💾 Update Asset"))->click();
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT category FROM assets WHERE id=?"), {id}).toString(),
                 QStringLiteral("Furniture"));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT location FROM assets WHERE id=?"), {id}).toString(),
                 QStringLiteral("Showroom"));

        // Returns to the form, where the button that adds a category sits. That button is found by
        // its tool tip.
        page.open(0);
        QPushButton* add = nullptr;
        for (QPushButton* b : page.findChildren<QPushButton*>())
            if (b->toolTip() == QLatin1String("Add new Category"))
                add = b;
        QVERIFY(add);
        // Sets the filter by key, since its visible text may be translated by now. The entries are
        // then rewritten once more, so that the category is added while the combos show foreign
        // words.
        QVERIFY(ComboKeys::select(filter, QStringLiteral("Printer")));
        BengaliCombos::rewriteAll(&page, BengaliCombos::asAForeignWord);
        dialogs.answerText(QStringLiteral("Vehicles"));
        add->click();
        // Adding a category moves the form to the new one but leaves the list's filter where the
        // user had set it, even though the filter gains an entry.
        QCOMPARE(ComboKeys::key(filter), QStringLiteral("Printer"));
        QCOMPARE(ComboKeys::key(category), QStringLiteral("Vehicles"));
    }

    void aCategoryTypedInTheFormIsAddedOnceAndSelected()
    {
        ShownAssetPage page;
        page.open(0);
        QPushButton* add = nullptr;
        for (QPushButton* b : page.findChildren<QPushButton*>())
            if (b->toolTip() == QLatin1String("Add new Category"))
                add = b;
        QVERIFY(add);
        QComboBox* form = nullptr;
        // The form's category combo starts directly with "Laptop", while the filters begin with an
        // "All …" entry, so the first entry is enough to tell them apart.
        for (QComboBox* c : page.findChildren<QComboBox*>())
            if (c->count() > 0 && c->itemText(0) == QLatin1String("Laptop"))
                form = c;
        QVERIFY(form);
        Dialogs::ScriptedHandler dialogs;
        // Matches the existing "UPS" without regard to case, so that entry is selected and no row
        // is stored.
        dialogs.answerText(QStringLiteral("ups"));
        add->click();
        QCOMPARE(form->currentText(), QStringLiteral("UPS"));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT COUNT(*) FROM asset_categories")).toInt(), 0);
        // The spaces around the name are dropped before it is stored and selected.
        dialogs.answerText(QStringLiteral("  Vehicles "));
        add->click();
        QCOMPARE(form->currentText(), QStringLiteral("Vehicles"));
        QComboBox* filter = assetFilter(&page, QStringLiteral("All Categories"));
        // The list's filter gains the new category ahead of "Others" but keeps showing all
        // categories, so the list is not narrowed by an addition made in the form.
        QCOMPARE(filter->currentIndex(), 0);
        QCOMPARE(filter->findText(QStringLiteral("Vehicles")), filter->findText(QStringLiteral("Others")) - 1);
        // Nothing is left after trimming, so the name counts as missing and is refused with a
        // message.
        dialogs.answerText(QStringLiteral("   "));
        add->click();
        QCOMPARE(dialogs.last().text, QStringLiteral("Category name is required."));
    }

    void theReportIsExportedAndPrintedAsShown()
    {
        // One name tests three kinds of escaping: the leading "=" would start a formula in a
        // spreadsheet, the quotes need doubling in CSV, and the tag needs escaping in HTML.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name, purchase_price, purchase_date, "
                                             "location, status, branch_id) VALUES ('AST-1', '=HYPERLINK(\"x\") <b>', 1250, "
                                             "?, 'Warehouse', 'Maintenance', ?)"),
                              {QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")),
                               AccountsFixture::world().mainBranch}));
        ShownAssetPage page;
        page.open(3);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("asset_report.csv"));
        Dialogs::ScriptedHandler dialogs;
        // Answers the file dialog with a path inside a temporary directory, which is removed with
        // its contents when the test ends.
        dialogs.answerText(path);
        assetPageButton(&page, QStringLiteral("⬇ Excel"))->click();
        QVERIFY(dialogs.requests(Dialogs::Kind::GetSaveFileName).first().value.endsWith(QStringLiteral("/asset_report.csv")));
        QCOMPARE(dialogs.last().text, QStringLiteral("Report exported successfully."));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // The file starts with the UTF-8 byte order mark, by which spreadsheet programs recognise
        // the encoding. It is three bytes long, so the text is read from offset 3.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        const QStringList lines = QString::fromUtf8(bytes.mid(3)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One heading line and one line for the single asset.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines.at(0), QStringLiteral("Asset Name,Purchase Price,Location,Status"));
        // Three changes to the name show here: an apostrophe is put before "=", so a spreadsheet
        // takes the cell as text; each inner quote is doubled; and the whole field is wrapped in
        // quotes.
        QVERIFY2(lines.at(1).startsWith(QStringLiteral("\"'=HYPERLINK(\"\"x\"\") <b>\",")), qPrintable(lines.at(1)));
        QVERIFY(lines.at(1).endsWith(QStringLiteral(",Warehouse,Maintenance")));

        // A file that cannot be written is reported, not passed off as exported.
        dialogs.answerText(dir.filePath(QStringLiteral("missing/asset_report.csv")));
        assetPageButton(&page, QStringLiteral("⬇ Excel"))->click();
        QCOMPARE(dialogs.last().kind, Dialogs::Kind::Warning);

        const QString html = page.reportHtml();
        QVERIFY(html.contains(QStringLiteral("Total Assets: 1 | ")));
        QVERIFY(html.contains(QStringLiteral("&lt;b&gt;")));
        // Looks for the tag together with the end of the asset's name, so that bold markup
        // belonging to the report itself cannot trip the check.
        QVERIFY(!html.contains(QStringLiteral(") <b>")));
    }

    void aMaintenanceIsEnteredAndListedWithItsAccount()
    {
        const int cash = DuesFixture::fundedAccount(QStringLiteral("Cash"), 5000);
        QVERIFY(insertAssets(1));
        const int id = SqlTest::scalar(QStringLiteral("SELECT id FROM assets")).toInt();
        ShownAssetPage page;
        Dialogs::ScriptedHandler dialogs;
        // Fills the dialog through its object names, which must therefore stay as they are, and
        // accepts it.
        dialogs.answerDialog([cash](QDialog* d) {
            d->findChild<QDateEdit*>(QStringLiteral("maintenanceDate"))->setDate(QDate(2024, 3, 5));
            d->findChild<QDoubleSpinBox*>(QStringLiteral("maintenanceCost"))->setValue(150.5);
            auto* account = d->findChild<QComboBox*>(QStringLiteral("maintenanceAccount"));
            account->setCurrentIndex(account->findData(cash));
            return int(QDialog::Accepted);
        });
        rowAction(&page, 0, QStringLiteral("Maintenance"))->trigger();
        // The entered 150.5 is reported with two decimals, as 150.50.
        QCOMPARE(dialogs.last().text, QStringLiteral("Maintenance saved successfully.\n৳ 150.50 has been deducted from the account."));
        // The posting's reference carries the asset's id and the maintenance date, so an asset
        // with id 7 gives "AM-7-2024-03-05". Only the start is compared; whatever follows is left
        // open.
        QVERIFY(SqlTest::scalar(QStringLiteral("SELECT reference FROM account_transactions WHERE type='Asset Maintenance Expense'"))
                    .toString()
                    .startsWith(QStringLiteral("AM-%1-2024-03-05").arg(id)));
        QCOMPARE(assetList(&page)->item(0, 8)->text(), QStringLiteral("Maintenance"));
        // The history is the table with five columns. The test never opened its tab, so entering
        // the maintenance must have had it made and filled.
        QTableWidget* history = nullptr;
        for (QTableWidget* t : page.findChildren<QTableWidget*>())
            if (t->columnCount() == 5)
                history = t;
        QVERIFY(history);
        QCOMPARE(history->rowCount(), 1);
        QCOMPARE(history->item(0, 1)->text(), QStringLiteral("AST-001 — Asset 1"));
        QCOMPARE(history->item(0, 3)->text(), QStringLiteral("Cash"));
    }

    void anAdditionalCostIsAddedAndItsDuePaidFromTheDetails()
    {
        QVERIFY(DuesFixture::addSupplier(QStringLiteral("SUP-1")));
        const int cash = DuesFixture::fundedAccount(QStringLiteral("Cash"), 5000);
        // The note contains "%2", which text built with QString::arg() could mistake for a
        // placeholder, and the name mixes an ampersand with tags. Both are checked in the details
        // further down.
        QVERIFY(SqlTest::exec(QStringLiteral("INSERT INTO assets (asset_code, asset_name, purchase_price, note, branch_id) "
                                             "VALUES ('AST-1', 'Desk & <i>Chair</i>', 100, '%2 <b>', ?)"),
                              {AccountsFixture::world().mainBranch}));
        ShownAssetPage page;
        Dialogs::ScriptedHandler dialogs;
        // 800 with 300 paid leaves 500 due, which is why a supplier is chosen as well. Only the
        // paid part leaves the account: 5000 − 300 = 4700.
        dialogs.answerDialog([cash](QDialog* d) {
            d->findChild<QDoubleSpinBox*>(QStringLiteral("costAmount"))->setValue(800);
            d->findChild<QDoubleSpinBox*>(QStringLiteral("costPaid"))->setValue(300);
            auto* account = d->findChild<QComboBox*>(QStringLiteral("costAccount"));
            account->setCurrentIndex(account->findData(cash));
            auto* supplier = d->findChild<QComboBox*>(QStringLiteral("costSupplier"));
            supplier->setCurrentIndex(supplier->findData(QStringLiteral("SUP-1")));
            return int(QDialog::Accepted);
        });
        rowAction(&page, 0, QStringLiteral("Add Additional Cost"))->trigger();
        QCOMPARE(dialogs.last().title, QStringLiteral("Saved"));
        QCOMPARE(DuesFixture::dm().getAccountBalance(cash), 4700.0);

        QString shown;
        // Two answers are queued in the order their dialogs open: first the asset's details, then
        // the payment that the details lead to. Swapped, each callback would look for widgets that
        // the other dialog holds.
        dialogs.answerDialog([&shown](QDialog* d) {
            // The text is copied out while the dialog is open, so it can still be checked after
            // the dialog has closed.
            shown = d->findChild<QLabel*>(QStringLiteral("assetDetailsText"))->text();
            return 2; // "Pay Additional Cost Due"
        });
        dialogs.answerDialog([cash](QDialog* d) {
            auto* account = d->findChild<QComboBox*>(QStringLiteral("dueAccount"));
            account->setCurrentIndex(account->findData(cash));
            return int(QDialog::Accepted);
        });
        rowAction(&page, 0, QStringLiteral("View"))->trigger();
        QVERIFY(shown.contains(QStringLiteral("Desk &amp; &lt;i&gt;Chair&lt;/i&gt;")));
        // "%2" comes through unchanged while the tag after it is escaped: stored text is not taken
        // for a placeholder when the details are put together.
        QVERIFY(shown.contains(QStringLiteral("%2 &lt;b&gt;")));
        QVERIFY(shown.contains(QStringLiteral("Additional Cost History")));
        QCOMPARE(dialogs.last().title, QStringLiteral("Paid"));
        QCOMPARE(SqlTest::scalar(QStringLiteral("SELECT due_amount FROM asset_additional_costs")).toDouble(), 0.0);
        // The remaining 500 of the additional cost is paid as well: 4700 − 500 = 4200.
        QCOMPARE(DuesFixture::dm().getAccountBalance(cash), 4200.0);
    }
};

// The test class is declared in a source file, not a header, so its generated moc code is included
// at the end, after the class it describes. Without it the class's meta-object would be undefined
// at link time.
ORVANE_TEST_MAIN(TstFixedAssetWidget)
#include "tst_fixedassetwidget.moc"
