/*
 * Drives a SearchWidget page through its child widgets and checks the rows it lists, against a
 * database that is built anew for each test. The fixture puts the same six kinds of record into
 * two branches, plus a deleted set, so a search for "RH" must give exactly one row per kind for
 * the branch signed in. Tests then change the text, the filter, the signed-in user or the
 * installed permissions and read the table and the count label again. The page is created after
 * sign-in, permissions and data are in place, and it is destroyed before the environment.
 */
#include "branch/branchfixture.h"
#include "data/settings/permissioncheck.h"
#include "pages/search/searchwidget.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

using namespace BranchFixture;

namespace {

// The tables the page reads, created only where the open sequence has not made them yet,
// with every column the page touches.
bool ensureSearchTables()
{
    // Both steps can be repeated: tables are created only if absent and columns added only if
    // missing. The function stops with false at the first failure, which init() turns into a test
    // failure.
    DatabaseManager& db = DatabaseManager::instance();
    const char* const tables[] = {
        "CREATE TABLE IF NOT EXISTS customers (id INTEGER PRIMARY KEY AUTOINCREMENT, customer_id TEXT UNIQUE, "
        "name TEXT)",
        "CREATE TABLE IF NOT EXISTS devices (id INTEGER PRIMARY KEY AUTOINCREMENT, device_id TEXT UNIQUE)",
        "CREATE TABLE IF NOT EXISTS jobsheets (id INTEGER PRIMARY KEY AUTOINCREMENT, job_id TEXT UNIQUE)",
        "CREATE TABLE IF NOT EXISTS item_serials (id INTEGER PRIMARY KEY AUTOINCREMENT, item_id INTEGER, "
        "serial_no TEXT)",
    };
    for (const char* sql : tables) {
        if (!exec(QLatin1String(sql)))
            return false;
    }
    // items and sales appear here but not among the CREATE statements above, so they must already
    // exist once openDatabase() has returned. Column names are separated by single blanks because
    // the loop below splits on that character.
    const struct {
        const char* table;
        const char* columns;
    } columns[] = {
        {"customers", "phone address branch_id deleted_at"},
        {"devices", "brand model serial_number imei customer_id branch_id deleted_at"},
        {"jobsheets", "problem status customer_id branch_id deleted_at"},
        {"items", "model deleted_at"},
        {"item_serials", "status ref_note branch_id deleted_at"},
        {"sales", "customer_name customer_phone total sale_date deleted_at"},
    };
    for (const auto& t : columns) {
        for (const QString& column : QString::fromLatin1(t.columns).split(QLatin1Char(' '))) {
            // SQLite accepts a NOT NULL column in ALTER TABLE only with a non-null default, hence
            // DEFAULT 0 for branch_id. A total is stored as a number, and everything else,
            // deleted_at included, is text that stays NULL until set.
            const QString type = column == QLatin1String("branch_id")
                ? QStringLiteral("INTEGER NOT NULL DEFAULT 0")
                : column == QLatin1String("total") ? QStringLiteral("REAL DEFAULT 0") : QStringLiteral("TEXT");
            if (!db.addColumnIfMissing(QLatin1String(t.table), column, type))
                return false;
        }
    }
    return true;
}

// Fixture rows carrying this time in deleted_at are the deleted ones; live rows hold NULL there.
const QString kDeleted = QStringLiteral("2025-02-01 09:00:00");

} // namespace

// Qt Test runs each private slot as a test, with init() before and cleanup() after every one, and
// also around every row of a _data table. No test therefore sees rows, permissions or a user left
// by another.
class TstSearchWidget : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        QVERIFY(ensureSearchTables());
        m_main = addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true,
                           QStringLiteral("B1"));
        m_dhaka = addBranch(QStringLiteral("Dhaka"), QStringLiteral("DHK"), QStringLiteral("Active"), false,
                            QStringLiteral("B1"));
        // Ids must be above 0, because branchId() gives 0 when the user has no valid branch, as
        // noBranchFindsNothing() shows.
        QVERIFY(m_main > 0 && m_dhaka > 0);
        // A cashier of the main branch of a two-branch business.
        signIn(QStringLiteral("u-1"), QStringLiteral("cashier"), m_main);
        // The branch list is refreshed after both branches exist and the user is signed in, so
        // that branchId() reflects them. The tests that sign in someone else repeat this call for
        // the same reason.
        BranchContext::instance().refreshBranches();
        QCOMPARE(BranchContext::instance().branchId(), m_main);
        // Grants all four permissions the categories depend on, so a row missing in the other
        // tests is not due to rights.
        allow({QStringLiteral("customers.view"), QStringLiteral("repair.view"), QStringLiteral("inventory.view"),
               QStringLiteral("sales.view")});

        // One live row per kind in each branch and a deleted one in the main branch; all
        // of them match "RH".
        int n = 0;
        // n runs 1 to 3 and ends up in every text: 1 is the live main row, 2 the live Dhaka row, 3
        // the deleted main row. A wrong row in a result can thus be recognised by its last digit.
        for (const auto& [branch, deleted] : {std::pair{m_main, false}, {m_dhaka, false}, {m_main, true}}) {
            ++n;
            // An invalid QVariant is bound as SQL NULL, which marks the row as live.
            const QVariant del = deleted ? QVariant(kDeleted) : QVariant();
            QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, address, branch_id, "
                                        "deleted_at) VALUES (?,?,?,?,?,?)"),
                         {QStringLiteral("C-%1").arg(n), QStringLiteral("RH Traders %1").arg(n),
                          QStringLiteral("0171100000%1").arg(n), QStringLiteral("Road %1").arg(n), branch, del}));
            QVERIFY(exec(QStringLiteral("INSERT INTO devices (device_id, brand, model, serial_number, imei, "
                                        "customer_id, branch_id, deleted_at) VALUES (?,?,?,?,?,?,?,?)"),
                         {QStringLiteral("D-%1").arg(n), QStringLiteral("RHTech"), QStringLiteral("M%1").arg(n),
                          QStringLiteral("SN%1").arg(n), QString(), QStringLiteral("C-%1").arg(n), branch, del}));
            QVERIFY(exec(QStringLiteral("INSERT INTO jobsheets (job_id, problem, status, customer_id, branch_id, "
                                        "deleted_at) VALUES (?,?,?,?,?,?)"),
                         {QStringLiteral("J-%1").arg(n), QStringLiteral("RH screen %1").arg(n),
                          QStringLiteral("Pending"), QStringLiteral("C-%1").arg(n), branch, del}));
            const int item = addItem(QStringLiteral("RH Charger %1").arg(n));
            QVERIFY(item > 0);
            // Kept in the order of n, so index 0 is the live item of the main branch, the one
            // skuNumber(0) looks up.
            m_items << item;
            QVERIFY(assignItem(item, branch));
            // Stock is 2.5, 5 and 7.5 for the three items; the fraction in the first shows that
            // the page does not round quantities to whole numbers.
            QVERIFY(setStock(item, branch, 2.5 * n));
            // addItem() is given only a name, so the deletion mark is written afterwards by id.
            if (deleted)
                QVERIFY(exec(QStringLiteral("UPDATE items SET deleted_at=? WHERE id=?"), {kDeleted, item}));
            // The title shown for a serial is its item's name, so the serial is tied to the item
            // made just above.
            QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, ref_note, branch_id, "
                                        "deleted_at) VALUES (?,?,?,?,?,?)"),
                         {item, QStringLiteral("RH-SN-%1").arg(n), QStringLiteral("In Stock"), QStringLiteral("ref%1").arg(n),
                          branch, del}));
            // For n = 1 the total is 1234.5 and the date has a time part; the page is expected to
            // show 1234.50 and only 2025-01-01.
            QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, customer_name, customer_phone, total, sale_date, "
                                        "branch_id, deleted_at) VALUES (?,?,?,?,?,?,?)"),
                         {QStringLiteral("S-%1").arg(n), QStringLiteral("RH Buyer %1").arg(n), QString(),
                          1234.5 * n, QStringLiteral("2025-01-0%1 10:11:12").arg(n), branch, del}));
        }
        m_page = std::make_unique<SearchWidget>();
        // The widgets are found by object name, so renaming one in the page makes the check below
        // fail here, before a test could use a null pointer.
        m_edit = m_page->findChild<QLineEdit*>(QStringLiteral("searchEdit"));
        m_filter = m_page->findChild<QComboBox*>(QStringLiteral("filterType"));
        m_table = m_page->findChild<QTableWidget*>(QStringLiteral("table"));
        m_count = m_page->findChild<QLabel*>(QStringLiteral("countLabel"));
        QVERIFY(m_edit && m_filter && m_table && m_count);
    }
    void cleanup()
    {
        // The page goes first, while the database environment it works with still exists. This
        // also deletes the child widgets, so m_edit, m_filter, m_table and m_count dangle until
        // init() looks them up again.
        m_page.reset();
        // Without this, ids from the previous test would stay at the front and skuNumber(0) would
        // ask for an item of a database that is gone.
        m_items.clear();
        m_env.reset();
    }

    void twoCharacterMinimum()
    {
        QCOMPARE(m_count->text(), QStringLiteral("Type at least 2 characters to search"));
        QTest::keyClicks(m_edit, QStringLiteral("R"));
        QCOMPARE(m_table->rowCount(), 0);
        QCOMPARE(m_count->text(), QStringLiteral("Type at least 2 characters to search"));
        QTest::keyClicks(m_edit, QStringLiteral("H"));
        // Six is one live row of the main branch for each of customer, device, job, item, serial
        // and sale.
        QCOMPARE(m_table->rowCount(), 6);
        QCOMPARE(m_count->text(), QStringLiteral("6 result(s) for \"RH\""));
        // Back to one character: the table empties and the hint returns.
        QTest::keyClick(m_edit, Qt::Key_Backspace);
        QCOMPARE(m_table->rowCount(), 0);
        QCOMPARE(m_count->text(), QStringLiteral("Type at least 2 characters to search"));
        // Blanks around a single letter do not make two characters.
        m_edit->setText(QStringLiteral("  R "));
        QCOMPARE(m_table->rowCount(), 0);
    }

    // Rows of the other branch and deleted rows never show; categories come in order.
    void onlyCurrentBranchLiveRows()
    {
        m_edit->setText(QStringLiteral("  rh  ")); // trimmed; LIKE ignores ASCII case
        // The label repeats the trimmed text in the case it was typed, "rh" rather than "RH".
        QCOMPARE(m_count->text(), QStringLiteral("6 result(s) for \"rh\""));
        // One entry per table row, in display order, each with type, id, title and details. Every
        // value comes from the n = 1 records in init(); the item number alone is read back, since
        // it differs from test to test.
        const QStringList expected[] = {
            {QStringLiteral("Customer"), QStringLiteral("C-1"), QStringLiteral("RH Traders 1"),
             QStringLiteral("01711000001  Road 1")},
            {QStringLiteral("Device"), QStringLiteral("D-1"), QStringLiteral("RHTech M1"), QStringLiteral("S/N: SN1")},
            {QStringLiteral("Job"), QStringLiteral("J-1"), QStringLiteral("RH screen 1"), QStringLiteral("Status: Pending")},
            {QStringLiteral("Item"), QStringLiteral("FXSKU-%1").arg(skuNumber(0)), QStringLiteral("RH Charger 1"),
             QStringLiteral("Code: FX-%1  Stock: 2.5").arg(skuNumber(0))},
            {QStringLiteral("Serial"), QStringLiteral("RH-SN-1"), QStringLiteral("RH Charger 1"),
             QStringLiteral("Status: In Stock  Ref: ref1")},
            {QStringLiteral("Sale"), QStringLiteral("S-1"), QStringLiteral("RH Buyer 1"),
             QStringLiteral("Total: \u09F3 1234.50  Date: 2025-01-01")},
        };
        QCOMPARE(m_table->rowCount(), 6);
        for (int row = 0; row < 6; ++row) {
            QStringList cells;
            for (int col = 0; col < 4; ++col)
                cells << m_table->item(row, col)->text();
            QCOMPARE(cells, expected[row]);
        }
        // Only the type column is bold; the id beside it keeps the normal weight.
        QVERIFY(m_table->item(0, 0)->font().bold());
        QVERIFY(!m_table->item(0, 1)->font().bold());
    }

    void otherBranchSeesItsOwn()
    {
        // The page was already built under the main branch, so this also proves that the branch is
        // taken when the search runs and not when the page is created.
        signIn(QStringLiteral("u-2"), QStringLiteral("cashier"), m_dhaka);
        BranchContext::instance().refreshBranches();
        QCOMPARE(BranchContext::instance().branchId(), m_dhaka);
        m_edit->setText(QStringLiteral("RH"));
        QCOMPARE(m_table->rowCount(), 6);
        // The titles come from the n = 2 records, such as "RH Traders 2" and "RHTech M2", so a
        // final 2 proves the row is Dhaka's. The actual title is printed on failure.
        for (int row = 0; row < 6; ++row)
            QVERIFY2(m_table->item(row, 2)->text().endsWith(QLatin1Char('2')), qPrintable(m_table->item(row, 2)->text()));
    }

    void noBranchFindsNothing()
    {
        signIn(QStringLiteral("u-3"), QStringLiteral("cashier"), 999); // bound to a branch that does not exist
        BranchContext::instance().refreshBranches();
        QCOMPARE(BranchContext::instance().branchId(), 0);
        m_edit->setText(QStringLiteral("RH"));
        QCOMPARE(m_table->rowCount(), 0);
        // The text is long enough to search, so the label reports zero results instead of the
        // typing hint.
        QCOMPARE(m_count->text(), QStringLiteral("0 result(s) for \"RH\""));
    }

    // The page opens for customers.view or inventory.view; each category still needs its
    // own permission.
    void categoriesFollowPermissions_data()
    {
        QTest::addColumn<QStringList>("granted");
        QTest::addColumn<QStringList>("types");
        QTest::newRow("customers only") << QStringList{QStringLiteral("customers.view")}
                                        << QStringList{QStringLiteral("Customer")};
        QTest::newRow("inventory only") << QStringList{QStringLiteral("inventory.view")}
                                        << QStringList{QStringLiteral("Item"), QStringLiteral("Serial")};
        QTest::newRow("repair and sales") << QStringList{QStringLiteral("repair.view"), QStringLiteral("sales.view")}
                                          << QStringList{QStringLiteral("Device"), QStringLiteral("Job"),
                                                         QStringLiteral("Sale")};
        // An empty list stands for having no check function at all, which must hide every
        // category, not show them all.
        QTest::newRow("nothing installed") << QStringList() << QStringList();
    }
    void categoriesFollowPermissions()
    {
        QFETCH(QStringList, granted);
        QFETCH(QStringList, types);
        // The page exists already and was built with full permissions, so the outcome depends on
        // the rights in force when the text is set. init() installs a check again before the next
        // row.
        if (granted.isEmpty())
            PermissionCheck::install(nullptr);
        else
            allow(granted);
        m_edit->setText(QStringLiteral("RH"));
        QCOMPARE(typesShown(), types);
    }

    void filterNarrowsAndReruns()
    {
        m_edit->setText(QStringLiteral("RH"));
        // The text stays untouched from here on, so the new rows can only come from the filter
        // change running the search again.
        m_filter->setCurrentText(QStringLiteral("Items"));
        QCOMPARE(typesShown(), QStringList{QStringLiteral("Item")});
        QCOMPARE(m_count->text(), QStringLiteral("1 result(s) for \"RH\""));
        m_filter->setCurrentText(QStringLiteral("All"));
        QCOMPARE(m_table->rowCount(), 6);
        QCOMPARE(m_table->item(0, 0)->text(), QStringLiteral("Customer"));
        QCOMPARE(m_table->item(5, 0)->text(), QStringLiteral("Sale"));
    }

    void eachCategoryStopsAtFifty()
    {
        // With the customer from init() there are 61 matches in the main branch. The limit holds
        // per category: 50 customers plus one row from each of the other five gives 55.
        for (int i = 0; i < 60; ++i)
            QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, branch_id) VALUES (?,?,?,?)"),
                         {QStringLiteral("BULK-%1").arg(i), QStringLiteral("Bulk RH %1").arg(i), QStringLiteral(""), m_main}));
        m_edit->setText(QStringLiteral("RH"));
        QCOMPARE(typesShown().count(QStringLiteral("Customer")), 50);
        QCOMPARE(m_table->rowCount(), 55);
    }

    void phoneMatchesWithoutName()
    {
        // These digits are the end of 01711000001. The Dhaka and deleted customers have numbers
        // ending in 2 and 3, so one row is left even before branch and deletion are considered.
        m_edit->setText(QStringLiteral("711000001"));
        QCOMPARE(typesShown(), QStringList{QStringLiteral("Customer")});
        QCOMPARE(m_table->item(0, 1)->text(), QStringLiteral("C-1"));
    }

    // Typed % and _ are literal characters, and quotes are only text.
    void userWildcardsAreLiteral()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, branch_id) VALUES (?,?,'',?)"),
                     {QStringLiteral("W-1"), QStringLiteral("Sale 50% off"), m_main}));
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, branch_id) VALUES (?,?,'',?)"),
                     {QStringLiteral("W-2"), QStringLiteral("A_B Store"), m_main}));
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, branch_id) VALUES (?,?,'',?)"),
                     {QStringLiteral("W-3"), QStringLiteral("AxB Store"), m_main}));
        m_filter->setCurrentText(QStringLiteral("Customers"));
        // As wildcards, two percent signs would match every customer; as plain text they occur in
        // none.
        m_edit->setText(QStringLiteral("%%"));
        QCOMPARE(m_table->rowCount(), 0);
        // Found in "Sale 50% off". As a wildcard it would also bring up C-1, whose phone contains
        // zeros.
        m_edit->setText(QStringLiteral("0%"));
        QCOMPARE(idsShown(), QStringList{QStringLiteral("W-1")});
        // W-3, "AxB Store", is the decoy: an underscore acting as a wildcard would match its x as
        // well.
        m_edit->setText(QStringLiteral("A_B"));
        QCOMPARE(idsShown(), QStringList{QStringLiteral("W-2")});
        m_edit->setText(QStringLiteral("x' OR '1'='1"));
        QCOMPARE(m_table->rowCount(), 0);
        // ...and a quote is searched for like any other letter: pasted into the statement,
        // this text would break it and find nothing.
        QVERIFY(exec(QStringLiteral("INSERT INTO customers (customer_id, name, phone, branch_id) VALUES (?,?,'',?)"),
                     {QStringLiteral("W-4"), QStringLiteral("O'Brien & Sons"), m_main}));
        m_edit->setText(QStringLiteral("O'Brien"));
        QCOMPARE(idsShown(), QStringList{QStringLiteral("W-4")});
        // A lone backslash is below the two-character minimum. "RH\" does reach the search and
        // must find nothing, since no customer contains a backslash; if it were dropped, C-1 would
        // appear.
        m_edit->setText(QStringLiteral("\\"));
        m_edit->setText(QStringLiteral("RH\\"));
        QCOMPARE(m_table->rowCount(), 0);
        // Three customers from init(), whatever their branch or deletion mark, plus W-1 to W-4:
        // the searches have neither removed nor added any.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM customers")).toInt(), 7);
    }

    // Sales are found as the sales list finds them, through its indexes: a text of three
    // characters or more anywhere in the number, name or phone, a shorter one where one
    // of them begins.
    void salesAreFoundThroughTheSalesSearch_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("sales");
        QTest::addColumn<QString>("index");
        // The sale of init() is S-1, sold to "RH Buyer 1". "rh" begins the name, "uy" is only
        // inside it and finds nothing, while "uye" is long enough to be found inside. "s-1" has
        // three characters too and matches the number regardless of case.
        QTest::newRow("two letters at the start") << QStringLiteral("rh") << QStringList{"S-1"}
                                                  << QStringLiteral("idx_sales_customer_name_start");
        QTest::newRow("two letters inside") << QStringLiteral("uy") << QStringList()
                                            << QStringLiteral("idx_sales_customer_name_start");
        QTest::newRow("three letters inside") << QStringLiteral("uye") << QStringList{"S-1"}
                                              << QStringLiteral("sales_search VIRTUAL TABLE INDEX");
        QTest::newRow("number") << QStringLiteral("s-1") << QStringList{"S-1"}
                                << QStringLiteral("sales_search VIRTUAL TABLE INDEX");
    }
    void salesAreFoundThroughTheSalesSearch()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, sales);
        QFETCH(QString, index);
        m_filter->setCurrentText(QStringLiteral("Sales"));
        // Attached before the text is set, so that the statements of this search are recorded and
        // their plans can be asked for afterwards.
        StatementCounter counter(DatabaseManager::instance().database());
        QVERIFY(counter.isAttached());
        m_edit->setText(text);
        QCOMPARE(idsShown(), sales);
        const QString plans = counter.plans(DatabaseManager::instance().database(), QStringLiteral("FROM sales s"));
        // The second part requires that sales rows are fetched by their integer key, from the ids
        // an index delivers, and not by reading the whole table. The plans are checked even where
        // no sale is found, and are printed on failure.
        QVERIFY2(plans.contains(index) && plans.contains(QStringLiteral("SEARCH s USING INTEGER PRIMARY KEY")),
                 qPrintable(plans));
    }

    void serialOfMissingItemHasNoTitle()
    {
        // As a synced serial can arrive before (or without) its item.
        QVERIFY(exec(QStringLiteral("PRAGMA foreign_keys=OFF")));
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, ref_note, branch_id) "
                                    "VALUES (?,?,?,?,?)"),
                     {987654, QStringLiteral("ZZ-ORPHAN"), QStringLiteral("Sold"), QStringLiteral(""), m_main}));
        QVERIFY(exec(QStringLiteral("PRAGMA foreign_keys=ON")));
        m_edit->setText(QStringLiteral("ZZ-ORPH"));
        // The serial must stay listed with an empty title; a plain inner join to items would lose
        // it.
        QCOMPARE(m_table->rowCount(), 1);
        QCOMPARE(m_table->item(0, 2)->text(), QString());
        QCOMPARE(m_table->item(0, 3)->text(), QStringLiteral("Status: Sold  Ref: "));
    }

    void resultsAreReadOnly()
    {
        m_edit->setText(QStringLiteral("RH"));
        QCOMPARE(m_table->editTriggers(), QAbstractItemView::NoEditTriggers);
        QCOMPARE(m_table->selectionBehavior(), QAbstractItemView::SelectRows);
        // The page has to be on screen and laid out before a cell has a position that a mouse
        // click can hit.
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        const QRect cell = m_table->visualItemRect(m_table->item(0, 2));
        // visualItemRect() gives viewport coordinates, so the click goes to the viewport, not to
        // the table itself.
        QTest::mouseDClick(m_table->viewport(), Qt::LeftButton, {}, cell.center());
        QVERIFY(!m_table->isPersistentEditorOpen(m_table->item(0, 2)));
        // A text cell is edited in a QLineEdit made as a descendant of the table. The page's own
        // search field lies outside the table and is not found here.
        QVERIFY(!m_table->findChild<QLineEdit*>()); // no cell editor opened
        QCOMPARE(m_table->item(0, 2)->text(), QStringLiteral("RH Traders 1"));
    }

private:
    static void allow(const QStringList& keys)
    {
        // The list is captured by value because the installed function is called later, after the
        // caller's list may be gone.
        PermissionCheck::install([keys](const QString& key) { return keys.contains(key); });
    }

    // addItem numbers its codes across the whole run; read back the one it gave.
    QString skuNumber(int index) const
    {
        // Index is a position in m_items; one out of range gives id 0. The first three characters,
        // "FX-", are cut off, so a code FX-0012 would give "0012", which the item's other code,
        // starting with FXSKU-, shares.
        return scalar(QStringLiteral("SELECT item_code FROM items WHERE id=?"), {m_items.value(index)})
            .toString()
            .mid(3);
    }

    QStringList typesShown() const
    {
        // Top to bottom with repeats kept, so a test can check the order of categories and also
        // count the rows of one.
        QStringList types;
        for (int row = 0; row < m_table->rowCount(); ++row)
            types << m_table->item(row, 0)->text();
        return types;
    }

    QStringList idsShown() const
    {
        QStringList ids;
        for (int row = 0; row < m_table->rowCount(); ++row)
            ids << m_table->item(row, 1)->text();
        return ids;
    }

    // Declared before m_page, so that it is destroyed after the page even when the members go
    // without cleanup().
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<SearchWidget> m_page;
    // This pointer and the three after it belong to the page and must not be deleted here.
    QLineEdit* m_edit = nullptr;
    QComboBox* m_filter = nullptr;
    QTableWidget* m_table = nullptr;
    QLabel* m_count = nullptr;
    QList<int> m_items;
    int m_main = 0;
    int m_dhaka = 0;
};

// The class with Q_OBJECT is defined in a .cpp file, so the code moc generates for it has to be
// included at the end, after the class definition.
ORVANE_TEST_MAIN(TstSearchWidget)
#include "tst_searchwidget.moc"
