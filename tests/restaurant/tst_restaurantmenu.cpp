/*
 * Runs the restaurant module against a real database: a test seeds menu items, recipes, materials
 * or employees through raw SQL and the fixture helpers, calls the module through rst(), and checks
 * the returned value or reads the tables back. Database, current branch and current employee are
 * shared state reached through db(), BranchContext and RoleManager, so the fixture is reset before
 * each test. Ingredient moves are followed from the recipe's lines to rows in mfg_stock_ledger and
 * on to the material's stock. Steps inside a test build on each other, so their order matters.
 */
#include "restaurant/restaurantfixture.h"
#include "support/testmain.h"

#include "auth/rolemanager.h"
#include "support/statementcounter.h"
#include "data/branches/branchcontext.h"

// The menu as the order screens read it (categories, dishes and products, waiters), menu
// recipes and the ingredient ledger moves: portions, costs, the low-stock block, a move
// that fails part-way, and the branch a material's stock is counted in.

namespace {

using namespace RestaurantFixture;

// Returns the new row's id, looked up by name, so a name should be used once per test. Sort order
// and active flag are QVariants so that a test can store NULL by passing QVariant().
int category(const QString& name, const QVariant& sortOrder, const QVariant& active = 1)
{
    exec(QStringLiteral("INSERT INTO categories (name, sort_order, active) VALUES (?, ?, ?)"),
         {name, sortOrder, active});
    return count(QStringLiteral("SELECT id FROM categories WHERE name=?"), {name});
}

// Status is a QVariant so that a test can store NULL, which the waiter list has to treat
// differently from a status such as Resigned.
bool employee(const QString& number, const QString& name, const QString& designation,
              const QVariant& status = QStringLiteral("Active"), const QString& department = QString())
{
    return exec(QStringLiteral("INSERT INTO hr_employees (employee_id, name, designation, status, department) "
                               "VALUES (?, ?, ?, ?, ?)"),
                {number, name, designation, status, department});
}

// Keeps the order of the list, so comparing the result checks the sorting as well as which rows
// came back.
QStringList names(const QList<QVariantMap>& list)
{
    QStringList out;
    for (const QVariantMap& m : list)
        out << m.value(QStringLiteral("name")).toString();
    return out;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// is not a test itself: it supplies the rows for the slot of the same name, which then runs once
// per row.
class TstRestaurantMenu : public QObject
{
    Q_OBJECT

private slots:
    // When this check fails Qt Test skips the tests, so none of them runs without its database.
    void initTestCase() { QVERIFY(rstSetUp()); }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    // Runs before each test and again before each data row, so ledger and outbox counts start
    // afresh for every row.
    void init() { QVERIFY(rstReset()); }

    // The menu's first screen is read in name order off the name index and stops at its
    // cap, whatever the size of the catalogue.
    void menuReadWalksTheNameIndex()
    {
        StatementCounter counter(db());
        QVERIFY(counter.isAttached());
        rst().menuItems(0, QString());
        // The plan is looked up by a fragment of the statement's text, so the check depends on the
        // menu query keeping the alias "items i".
        QVERIFY2(counter.plans(db(), QStringLiteral("FROM items i")).contains(QLatin1String("idx_items_name_nocase")),
                 qPrintable(counter.plans(db(), QStringLiteral("FROM items i"))));
        // Forgets the first read, so that the checks below see the plan of the category read
        // alone.
        counter.clear();
        rst().menuItems(3, QString());
        QVERIFY2(counter.plans(db(), QStringLiteral("FROM items i")).contains(QLatin1String("idx_items_category_name")),
                 qPrintable(counter.plans(db(), QStringLiteral("FROM items i"))));
        // TEMP B-TREE is SQLite's wording for a separate sorting step. Without one the rows leave
        // the index already in order, and the read can stop at its limit instead of first
        // collecting every match.
        QVERIFY(!counter.plans(db(), QStringLiteral("FROM items i")).contains(QLatin1String("TEMP B-TREE")));
    }

    void categoriesInMenuOrder()
    {
        category(QStringLiteral("Drinks"), 2);
        category(QStringLiteral("soups"), QVariant());
        category(QStringLiteral("Grill"), QVariant(), QVariant());
        category(QStringLiteral("Hidden"), 0, 0);
        // The two categories with no sort order come before the one with 2, and by name between
        // themselves. Grill has a NULL active flag and still shows; Hidden would sort early with
        // its 0 but is left out because active is 0.
        QCOMPARE(names(rst().menuCategories()), QStringList({"Grill", "soups", "Drinks"}));
    }

    void menuItemsListed()
    {
        const int soups = category(QStringLiteral("Soups"), 1);
        const int dish = menuItem(QStringLiteral("Tom Yum"), 250, QStringLiteral("Menu"), soups);
        const int drink = menuItem(QStringLiteral("Cola 100%"), 40, QStringLiteral("Product"));
        menuItem(QStringLiteral("Delivery"), 50, QStringLiteral("Service"));
        // The item type is matched with its case: "menu" is not "Menu", so this row must not
        // appear in the lists below.
        menuItem(QStringLiteral("Lower menu"), 50, QStringLiteral("menu"));
        const int off = menuItem(QStringLiteral("Old Soup"), 200, QStringLiteral("Menu"), soups);
        QVERIFY(exec(QStringLiteral("UPDATE items SET is_active=0 WHERE id=?"), {off}));

        QCOMPARE(names(rst().menuItems()), QStringList({"Cola 100%", "Tom Yum"}));
        // A search text of spaces alone filters nothing, so the category is the only condition
        // here.
        QCOMPARE(names(rst().menuItems(soups, QStringLiteral("   "))), QStringList({"Tom Yum"}));
        QCOMPARE(names(rst().menuItems(0, QStringLiteral("tom"))), QStringList({"Tom Yum"}));
        // The user's "%" is a character to find, not a wildcard; a quote is no error.
        QCOMPARE(names(rst().menuItems(0, QStringLiteral("%"))), QStringList({"Cola 100%"}));
        QVERIFY(rst().menuItems(0, QStringLiteral("o'c")).isEmpty());

        // A dish has no stock: its own switch says whether it is served. A product has
        // stock of the branch.
        QList<QVariantMap> items = rst().menuItems();
        // The list is in name order, so index 0 is the cola and index 1 the soup. The cola has no
        // stock yet and is therefore not available, while the soup is available without any.
        QCOMPARE(items.at(1).value(QStringLiteral("is_available")).toInt(), 1);
        QCOMPARE(items.at(0).value(QStringLiteral("is_available")).toInt(), 0);
        QVERIFY(exec(QStringLiteral("UPDATE items SET is_available=0 WHERE id=?"), {dish}));
        QString err;
        QVERIFY2(dm().stockIn(drink, 2.5, 20, QStringLiteral("opening"), {}, &err, QString()), qPrintable(err));
        items = rst().menuItems();
        // Both flags have swapped: the dish follows its own is_available switch, and the product
        // became available through the 2.5 taken into stock.
        QCOMPARE(items.at(1).value(QStringLiteral("is_available")).toInt(), 0);
        QCOMPARE(items.at(0).value(QStringLiteral("is_available")).toInt(), 1);
        QCOMPARE(items.at(0).value(QStringLiteral("stock")).toDouble(), 2.5);

        // A branch lists what it may sell.
        QVERIFY(BranchContext::instance().setCurrentBranch(MfgFixture::otherBranch()));
        // The items were set up for the main branch, so after the switch the other branch has
        // nothing to list.
        QVERIFY(rst().menuItems().isEmpty());
    }

    void menuItemsCapped()
    {
        // Makes 600 dishes in one statement. The number is padded to three digits so that name
        // order equals number order, which lets the test name the last dish expected at the cap.
        QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<600) "
                                    "INSERT INTO items (item_code, sku, name, item_type, sale_price) "
                                    "SELECT 'C'||i, 'S'||i, printf('Dish %03d', i), 'Menu', 10 FROM n")));
        // These rows bypass the menuItem helper, so their branch links have to be added here; an
        // item without one would not be listed for the branch.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id) SELECT id, ? FROM items"),
                     {MfgFixture::mainBranch()}));
        const QList<QVariantMap> items = rst().menuItems();
        QCOMPARE(items.size(), 500);
        QCOMPARE(items.last().value(QStringLiteral("name")).toString(), QStringLiteral("Dish 500"));
    }

    void waiters()
    {
        QVERIFY(employee(QStringLiteral("E1"), QStringLiteral("Rafi"), QStringLiteral("Waiter")));
        QVERIFY(employee(QStringLiteral("E2"), QStringLiteral("Mina"), QStringLiteral("Cashier")));
        QVERIFY(employee(QStringLiteral("E3"), QStringLiteral("Arif"), QStringLiteral("Manager")));
        // While someone with a waiter's designation exists, the cashier and the manager stay out
        // of the list.
        QCOMPARE(names(rst().waiters()), QStringList({"Rafi"}));
        // The designation is matched without regard to case and as part of a longer title, and a
        // NULL status counts as active.
        QVERIFY(employee(QStringLiteral("E4"), QStringLiteral("Bablu"), QStringLiteral("Chief STEWARD"), QVariant()));
        QVERIFY(employee(QStringLiteral("E5"), QStringLiteral("Kamal"), QString::fromUtf16(u"হেড \u0993\u09AF\u09BC\u09C7\u099F\u09BE\u09B0")));
        QVERIFY(employee(QStringLiteral("E6"), QStringLiteral("Ruma"), QStringLiteral("Waiter"), QStringLiteral("Resigned")));
        // A helper is no waiter by designation; the department is what brings this one into the
        // list.
        QVERIFY(employee(QStringLiteral("E7"), QStringLiteral("Joy"), QStringLiteral("Helper"), QStringLiteral("Active"),
                         QStringLiteral("Restaurant floor")));
        QCOMPARE(names(rst().waiters()), QStringList({"Bablu", "Joy", "Kamal", "Rafi"}));
        // Assigned to the other branch only: that branch's waiter.
        QVERIFY(exec(QStringLiteral("INSERT INTO hr_employee_branches (assignment_id, employee_id, branch_id) "
                                    "VALUES ('A-E4', 'E4', ?)"),
                     {MfgFixture::otherBranch()}));
        // An assignment row limits an employee to the branches assigned. The three others have no
        // assignment row at all and stay listed here.
        QCOMPARE(names(rst().waiters()), QStringList({"Joy", "Kamal", "Rafi"}));
        QVERIFY(exec(QStringLiteral("DELETE FROM hr_employee_branches")));
        // With every active waiter gone the list falls back to the remaining active staff, here
        // the manager and the cashier. Ruma is still in the table but has resigned, so she neither
        // shows nor prevents the fallback.
        QVERIFY(exec(QStringLiteral("DELETE FROM hr_employees WHERE employee_id IN ('E1','E4','E5','E7')")));
        QCOMPARE(names(rst().waiters()), QStringList({"Arif", "Mina"}));
    }

    // A recipe for 4 with 2 KG of a material: half a KG a portion; three portions take 1.5.
    void portionsOfARecipe()
    {
        QVERIFY(stockedMaterial(QStringLiteral("RICE"), 10, 80));
        const int dish = recipeDish(QStringLiteral("Biryani"), 300, QStringLiteral("RCP-1"), 4,
                                    {{QStringLiteral("RICE"), 2, 60}});
        QVERIFY(dish > 0);
        const QList<Restaurant::IngredientLine> lines = rst().ingredientsForMenuItem(dish);
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first().qtyPerPiece, 0.5);
        // The recipe line says 60 but the material is held at 80: the material's current cost wins
        // over the one written on the line.
        QCOMPARE(lines.first().unitCost, 80.0);
        // Linking the recipe also stored the dish's cost per portion: 0.5 KG at 80 is 40.
        QCOMPARE(num(QStringLiteral("SELECT food_cost FROM items WHERE id=?"), {dish}), 40.0);

        const Restaurant::ConsumeResult moved = rst().consumeIngredients(dish, 3, QStringLiteral("RST-1"));
        QVERIFY2(moved.ok, qPrintable(moved.error));
        // Three portions at 40 each.
        QCOMPARE(moved.totalCost, 120.0);
        QCOMPARE(num(QStringLiteral("SELECT qty_out FROM mfg_stock_ledger WHERE transaction_type='Sale Consume'")), 1.5);
        // The row carries the stock left after it: 10 less 1.5.
        QCOMPARE(num(QStringLiteral("SELECT balance_qty FROM mfg_stock_ledger WHERE transaction_type='Sale Consume'")),
                 8.5);
        QCOMPARE(scalar(QStringLiteral("SELECT notes FROM mfg_stock_ledger WHERE transaction_type='Sale Consume'"))
                     .toString(),
                 QStringLiteral("Menu item #%1 x 3").arg(dish));
        QCOMPARE(count(QStringLiteral("SELECT branch_id FROM mfg_stock_ledger WHERE transaction_type='Sale Consume'")),
                 MfgFixture::mainBranch());
        QCOMPARE(materialStock(QStringLiteral("RICE")), 8.5);

        // A part of a move can be taken back: 1.5 portions return 0.75 KG, and 8.5 becomes 9.25.
        QVERIFY(rst().reverseIngredients(dish, 1.5, QStringLiteral("RST-1")).ok);
        QCOMPARE(materialStock(QStringLiteral("RICE")), 9.25);
        QVERIFY(rst().recordWaste(dish, 20, QStringLiteral("RST-1")).ok);
        // Twenty portions waste 10 KG with 9.25 held. Waste is recorded even when it takes the
        // stock below zero.
        QCOMPARE(materialStock(QStringLiteral("RICE")), -0.75);
        QCOMPARE(scalar(QStringLiteral("SELECT notes FROM mfg_stock_ledger WHERE transaction_type='Waste'")).toString(),
                 QStringLiteral("Cancel after kitchen accept"));
    }

    void recipeOutputAndCosts()
    {
        // No output and no batch size: one portion a batch; the line's cost when the
        // material has none of its own or in the ledger.
        QVERIFY(MfgFixture::addMaterial(QStringLiteral("SALT"), QStringLiteral("Salt")));
        const int dish = recipeDish(QStringLiteral("Soup"), 100, QStringLiteral("RCP-2"), 0,
                                    {{QStringLiteral("SALT"), 0.2, 5}, {QStringLiteral("SALT"), 0, 5}});
        QCOMPARE(rst().ingredientsForMenuItem(dish).first().qtyPerPiece, 0.2);
        // The material alone has no cost to report, so this is 0. The fallback to the line's 5
        // happens in the recipe's cost below, where 0.2 at 5 gives 1.
        QCOMPARE(rst().currentMaterialAvgCost(QStringLiteral("SALT")), 0.0);
        QCOMPARE(rst().recipeCostForMenuItem(dish), 1.0);
        // Held, what a unit of the stock is worth (21 for 150), whatever the material's own
        // average says; none held, that average, else the newest costed ledger row.
        QVERIFY(MfgFixture::addMovement(QStringLiteral("SALT"), QStringLiteral("Purchase"), 10, 0, 7));
        QVERIFY(MfgFixture::addMovement(QStringLiteral("SALT"), QStringLiteral("Purchase"), 10, 0, 8));
        // Adds a unit without value: 70 + 80 + 0 over 10 + 10 + 1 units. The expected 150 / 21
        // thus differs from 7.5, the average of the two purchases alone.
        QVERIFY(MfgFixture::addMovement(QStringLiteral("SALT"), QStringLiteral("Adjust"), 1, 0, 0));
        QCOMPARE(rst().currentMaterialAvgCost(QStringLiteral("SALT")), 150.0 / 21);
        QVERIFY(exec(QStringLiteral("UPDATE mfg_raw_materials SET average_cost=9 WHERE code='SALT'")));
        QCOMPARE(rst().currentMaterialAvgCost(QStringLiteral("SALT")), 150.0 / 21);
        // Takes out all 21 units so that nothing is held, which is the condition for the two
        // fallbacks checked next.
        QVERIFY(MfgFixture::addMovement(QStringLiteral("SALT"), QStringLiteral("Adjust"), 0, 21, 150.0 / 21));
        QCOMPARE(rst().currentMaterialAvgCost(QStringLiteral("SALT")), 9.0);
        QVERIFY(exec(QStringLiteral("UPDATE mfg_raw_materials SET average_cost=0 WHERE code='SALT'")));
        // The material's own average is 0 again, so the cost comes from the newest ledger row that
        // has one, the adjustment that emptied the stock.
        QCOMPARE(rst().currentMaterialAvgCost(QStringLiteral("SALT")), 150.0 / 21);

        // A line of nothing writes no row.
        const Restaurant::ConsumeResult moved = rst().consumeIngredients(dish, 1, QStringLiteral("R"));
        QVERIFY(moved.ok);
        // The recipe has two SALT lines, and the one with quantity 0 is dropped from the result as
        // well as from the ledger. The stock is 0 here, yet the move passes because blocking was
        // not asked for.
        QCOMPARE(moved.lines.size(), 1);
        QCOMPARE(ledgerRows(QStringLiteral("Sale Consume")), 1);
    }

    void linkingRecipes()
    {
        const int dish = menuItem(QStringLiteral("Kebab"), 150);
        QVERIFY(addRecipe(QStringLiteral("RCP-K"), 1, 1, {}));
        QString err;
        QVERIFY(!rst().linkMenuRecipe(dish, QStringLiteral(" "), &err));
        QCOMPARE(err, QStringLiteral("Item and recipe code are required."));
        // Spaces around the code are trimmed before the lookup, so the stored link holds the bare
        // code.
        QVERIFY(rst().linkMenuRecipe(dish, QStringLiteral(" RCP-K "), &err));
        QCOMPARE(rst().menuRecipeCode(dish), QStringLiteral("RCP-K"));
        QCOMPARE(outboxCount(QStringLiteral("rst_menu_recipe"), QStringLiteral("upsert")), 1);
        QVERIFY(!rst().linkMenuRecipe(dish, QStringLiteral("NOPE "), &err));
        // The message repeats the code as it was typed, trailing space included.
        QCOMPARE(err, QStringLiteral("Recipe not found: NOPE "));
        // A refused link leaves the earlier one in place.
        QCOMPARE(rst().menuRecipeCode(dish), QStringLiteral("RCP-K"));

        // Unlinked, the dish still cooks from a recipe that makes it.
        QVERIFY(addRecipe(QStringLiteral("RCP-MADE"), 1, 1, {}, dish));
        QVERIFY(rst().unlinkMenuRecipe(dish, &err));
        QCOMPARE(num(QStringLiteral("SELECT food_cost FROM items WHERE id=?"), {dish}), 0.0);
        QCOMPARE(rst().menuRecipeCode(dish), QStringLiteral("RCP-MADE"));
        QCOMPARE(outboxCount(QStringLiteral("rst_menu_recipe"), QStringLiteral("delete")), 1);
    }

    // The item form's save links and unlinks through the same rules, and queues the link.
    void itemSaveLinksRecipe()
    {
        QVERIFY(addRecipe(QStringLiteral("RCP-F"), 2, 0, {}));
        const int dish = menuItem(QStringLiteral("Fries"), 80);
        QString err;
        QVERIFY2(dm().updateItem(dish, {{QStringLiteral("recipe_code"), QStringLiteral("RCP-F")}}, &err), qPrintable(err));
        QCOMPARE(rst().menuRecipeCode(dish), QStringLiteral("RCP-F"));
        QCOMPARE(outboxCount(QStringLiteral("rst_menu_recipe"), QStringLiteral("upsert")), 1);
        QVERIFY(dm().updateItem(dish, {{QStringLiteral("recipe_code"), QString()}}, &err));
        // No recipe here names the dish as its product, so removing the link leaves no recipe
        // code, unlike in linkingRecipes.
        QVERIFY(rst().menuRecipeCode(dish).isEmpty());
        QCOMPARE(outboxCount(QStringLiteral("rst_menu_recipe"), QStringLiteral("delete")), 1);
    }

    void moveInput_data()
    {
        QTest::addColumn<int>("item");
        QTest::addColumn<double>("qty");
        QTest::newRow("no item") << 0 << 1.0;
        QTest::newRow("no portions") << 1 << 0.0;
        QTest::newRow("negative portions") << 1 << -2.0;
    }
    void moveInput()
    {
        QFETCH(int, item);
        QFETCH(double, qty);
        const Restaurant::ConsumeResult moved = rst().consumeIngredients(item, qty, QStringLiteral("R"));
        QVERIFY(!moved.ok);
        QCOMPARE(moved.error, QStringLiteral("Invalid item or quantity."));
        // Counts rows of every transaction type, so a refused move has written nothing of any
        // kind.
        QCOMPARE(ledgerRows(), 0);
    }

    // With blocking on, a need above the stock is refused before any row is written.
    void lowStockBlock_data()
    {
        QTest::addColumn<double>("extra");
        QTest::addColumn<bool>("passes");
        // The two rows bracket the tolerance: an excess of 1e-10 passes as rounding noise, while
        // 0.001, the smallest step the message can show, is refused.
        QTest::newRow("1e-10 over") << 1e-10 << true;
        QTest::newRow("0.001 over") << 0.001 << false;
    }
    void lowStockBlock()
    {
        QFETCH(double, extra);
        QFETCH(bool, passes);
        QVERIFY(stockedMaterial(QStringLiteral("OIL"), 2, 100));
        QVERIFY(stockedMaterial(QStringLiteral("FLOUR"), 500, 10));
        // The line with plenty of stock comes first and the short one second. If lines were
        // checked and written one at a time, a FLOUR row would exist by the time OIL is refused,
        // and the count of 0 below would fail.
        const int dish = recipeDish(QStringLiteral("Paratha"), 30, QStringLiteral("RCP-P"), 1,
                                    {{QStringLiteral("FLOUR"), 1, 10}, {QStringLiteral("OIL"), 2 + extra, 100}});
        // The last argument turns the low-stock block on.
        const Restaurant::ConsumeResult moved = rst().consumeIngredients(dish, 1, QStringLiteral("R"), true);
        QCOMPARE(moved.ok, passes);
        if (passes) {
            QCOMPARE(ledgerRows(QStringLiteral("Sale Consume")), 2);
        } else {
            QCOMPARE(moved.error, QStringLiteral("Insufficient ingredient 'OIL' (have 2.000, need 2.001)"));
            QCOMPARE(ledgerRows(QStringLiteral("Sale Consume")), 0);
        }
    }

    // Stock is counted in the branch: another branch's material does not feed this one's
    // kitchen.
    void stockOfTheBranch()
    {
        QVERIFY(MfgFixture::addMaterial(QStringLiteral("GHEE"), QStringLiteral("Ghee")));
        QVERIFY(MfgFixture::addMovement(QStringLiteral("GHEE"), QStringLiteral("Purchase"), 50, 0, 9,
                                        MfgFixture::otherBranch()));
        const int dish = recipeDish(QStringLiteral("Halwa"), 90, QStringLiteral("RCP-H"), 1,
                                    {{QStringLiteral("GHEE"), 1, 9}});
        // The 50 bought belong to the other branch, so the stock read for the current one is 0.
        QCOMPARE(materialStock(QStringLiteral("GHEE")), 0.0);
        const Restaurant::ConsumeResult moved = rst().consumeIngredients(dish, 1, QStringLiteral("R"), true);
        QVERIFY(!moved.ok);
        QVERIFY(moved.error.startsWith(QStringLiteral("Insufficient ingredient 'GHEE' (have 0.000")));
    }

    // A move that fails part-way leaves none of its rows; two rows of one material each
    // count from the stock after the one before.
    void movesAreWhole()
    {
        QVERIFY(stockedMaterial(QStringLiteral("EGG"), 30, 12));
        QVERIFY(stockedMaterial(QStringLiteral("BAD"), 30, 1));
        // BAD stands last so that both EGG rows are already inserted when the move fails.
        const int dish = recipeDish(QStringLiteral("Omelette"), 60, QStringLiteral("RCP-O"), 1,
                                    {{QStringLiteral("EGG"), 2, 12}, {QStringLiteral("EGG"), 1, 12},
                                     {QStringLiteral("BAD"), 1, 1}});
        // RAISE(ABORT) undoes just the statement that fired the trigger. The EGG rows written
        // before it disappear only if the move rolls back as a whole, which is what the two checks
        // after the failure look for.
        QVERIFY(exec(QStringLiteral("CREATE TEMP TRIGGER rst_test_refuse_bad BEFORE INSERT ON mfg_stock_ledger "
                                    "WHEN NEW.material_code='BAD' BEGIN SELECT RAISE(ABORT, 'BAD refused'); END")));
        Restaurant::ConsumeResult moved = rst().consumeIngredients(dish, 1, QStringLiteral("R"));
        QVERIFY(!moved.ok);
        QVERIFY(moved.error.contains(QStringLiteral("BAD refused")));
        QCOMPARE(ledgerRows(QStringLiteral("Sale Consume")), 0);
        QCOMPARE(materialStock(QStringLiteral("EGG")), 30.0);

        // The same move has to succeed next, so the refusal must be lifted first.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER rst_test_refuse_bad")));
        moved = rst().consumeIngredients(dish, 1, QStringLiteral("R"));
        QVERIFY2(moved.ok, qPrintable(moved.error));
        // The inner query puts the rows in the order they were written before they are joined.
        // From 30 the first line takes 2 and leaves 28, the second takes 1 and leaves 27; had both
        // counted from the opening stock, the second would show 29.
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(balance_qty, ',') FROM (SELECT balance_qty FROM "
                                       "mfg_stock_ledger WHERE material_code='EGG' AND transaction_type='Sale Consume' "
                                       "ORDER BY id)"))
                     .toString(),
                 QStringLiteral("28.0,27.0"));
        QCOMPARE(rst().recalculateMaterialStock(QStringLiteral("EGG")), 27.0);
    }

    void movesAreChecked()
    {
        QVERIFY(stockedMaterial(QStringLiteral("TEA"), 5, 3));
        const int dish = recipeDish(QStringLiteral("Tea"), 20, QStringLiteral("RCP-T"), 1,
                                    {{QStringLiteral("TEA"), 1, 3}});
        // With all branches selected there is no single branch to book the move in, so it is
        // refused with a message naming that mode.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        Restaurant::ConsumeResult moved = rst().consumeIngredients(dish, 1, QStringLiteral("R"));
        QVERIFY(!moved.ok);
        QVERIFY(moved.error.contains(QStringLiteral("All Branches")));
        // The mode is switched off again so that the next refusal comes from the employee's role
        // and not from the branch.
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("viewer"), 0);
        moved = rst().recordWaste(dish, 1, QStringLiteral("R"));
        QVERIFY(!moved.ok);
        // The one row is the opening stock of TEA; neither refused move added another.
        QCOMPARE(ledgerRows(), 1);
    }
};

// The class with Q_OBJECT is defined in a .cpp, so its generated .moc has to be included at the
// end, after the class; without it the class's meta-object code would be missing at link time.
ORVANE_TEST_MAIN(TstRestaurantMenu)
#include "tst_restaurantmenu.moc"
