// Item reads in the branch and consolidated views, and item-to-branch assignment with
// branch prices and removal tombstones.

#include "itemfixture.h"
#include "data/catalogue/itemlistcounts.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include <functional>

using namespace ItemFixture;

// Checks how items read in a single branch, in the catalogue view and across all branches, and how
// assigning an item to a branch decides its prices and visibility. The tests switch the current
// branch, the All Branches mode and the access policy, which are shared state, then compare what
// DatabaseManager returns. The list tests check that pages, positions and counts agree for the
// same filter. The last two attach a statement counter to prove when a count is reused and when it
// is run again.
class TstItemReads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    void cleanupTestCase() { m_session.env.reset(); }

    void branchListEmptyUntilAssigned()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        const int id = db.addItem(product(QStringLiteral("Router"), QStringLiteral("RT-1"), 200), {}, &err);
        QVERIFY(id > 0);
        const int second = m_session.biz.secondBranch;
        // The product was added while another branch was current, so the second branch has no
        // assignment yet. The plain list leaves it out; the last argument of the longer call
        // brings it in.
        db.setCurrentBranchId(second);
        QVERIFY(db.getAllItems().isEmpty());
        QCOMPARE(db.getAllItems({}, 0, 0, false, {}, 0, -1, -1, 0, true).size(), 1);
        // A single read still finds an unassigned product, but flags it and gives a sale price of
        // 0 rather than the catalogue's 200.
        QVariantMap item = db.getItem(id);
        QVERIFY(!item.value("branch_assigned").toBool());
        QCOMPARE(item.value("sale_price").toDouble(), 0.0);

        QVERIFY(db.assignItemToBranch(id, second, {{"sale_price", 210}}));
        const QList<QVariantMap> rows = db.getAllItems();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.first().value("sale_price").toDouble(), 210.0);
        QCOMPARE(rows.first().value("purchase_price").toDouble(), 160.0); // the catalogue's
        QCOMPARE(rows.first().value("stock_total").toDouble(), 0.0);
        // Pins the number of keys in a list row, so adding or dropping a column in the list query
        // has to be matched here.
        QCOMPARE(rows.first().size(), 38);
        QVERIFY(db.getItem(id).value("branch_assigned").toBool());
    }

    void unassignTombstoneBlocksPulledAssignment()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        const int id = db.addItem(product(QStringLiteral("Mouse"), QStringLiteral("MS-1")), {}, &err);
        const int second = m_session.biz.secondBranch;
        QVERIFY(db.assignItemToBranch(id, second));
        // Any real quantity blocks the removal, a negative one included: the check is against
        // zero, not for a positive stock.
        QVERIFY(exec(QStringLiteral("UPDATE item_branch_stock SET qty=-0.5 WHERE item_id=? AND branch_id=?"), {id, second}));
        QVERIFY(!db.unassignItemFromBranch(id, second, &err));
        QCOMPARE(err, QStringLiteral("This branch still has stock of the product. Transfer or adjust the stock to zero first."));
        // A remainder of 0.00000005 counts as zero, so rounding dust does not hold the assignment.
        // The leftover stock row is deleted along with it.
        QVERIFY(exec(QStringLiteral("UPDATE item_branch_stock SET qty=0.00000005 WHERE item_id=? AND branch_id=?"),
                     {id, second}));
        QVERIFY2(db.unassignItemFromBranch(id, second, &err), qPrintable(err));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_branch_stock WHERE item_id=? AND branch_id=?"),
                       {id, second}),
                 0);
        // Removing one assignment leaves two tombstone rows for the branch. They are what makes
        // the pull below skip it.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_removed_item_branches WHERE branch_id=?"), {second}), 2);

        const QVariantList pulled{QVariantMap{{"branch_uuid", "uuid-north"}, {"branch_code", "NORTH"}, {"sale_price", 9}}};
        // The flag is raised just around the pull, so the writes run as remote sync, and lowered
        // before the next local call.
        db.setRemoteSyncInProgress(true);
        db.applyRemoteBranchAssignments(id, pulled);
        db.setRemoteSyncInProgress(false);
        QVERIFY(!db.isItemAssignedToBranch(id, second));

        // An explicit assignment clears the tombstones; then a pull with another uuid
        // finds the branch by its code.
        QVERIFY(db.assignItemToBranch(id, second));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_removed_item_branches")), 0);
        // Deleted with SQL rather than through unassignItemFromBranch, so that no tombstone stands
        // in the way of the second pull.
        QVERIFY(exec(QStringLiteral("DELETE FROM item_branches WHERE branch_id=?"), {second}));
        db.setRemoteSyncInProgress(true);
        // The uuid matches no branch here, and the code differs from NORTH in case, so the match
        // by code ignores case. The price of 9 read back shows that the row was written.
        db.applyRemoteBranchAssignments(
            id, {QVariantMap{{"branch_uuid", "other-uuid"}, {"branch_code", "north"}, {"sale_price", 9}}});
        db.setRemoteSyncInProgress(false);
        QCOMPARE(db.itemBranchPrices(id, second).value("sale_price").toDouble(), 9.0);
    }

    void assignmentRules()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        const int id = db.addItem(product(QStringLiteral("Pad"), QStringLiteral("PD-1"), 100), {}, &err);
        const int main = m_session.biz.mainBranch;
        const int second = m_session.biz.secondBranch;

        // An inactive status and a deletion date each rule a branch out on their own: the second
        // check sets the status back to Active and leaves just the date.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {second}));
        QVERIFY(!db.assignItemToBranch(id, second));
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Active', deleted_at='2025-01-01' WHERE id=?"), {second}));
        QVERIFY(!db.assignItemToBranch(id, second));
        QVERIFY(exec(QStringLiteral("UPDATE branches SET deleted_at=NULL WHERE id=?"), {second}));

        // Copy source without a sale price: catalogue sale, source's others; the map wins.
        QVERIFY(exec(QStringLiteral("UPDATE item_branches SET sale_price=NULL, purchase_price=55, wholesale_price=66 "
                                    "WHERE item_id=? AND branch_id=?"),
                     {id, main}));
        // The three prices come from three places: 100 from the catalogue since the source has
        // NULL, 55 from the source, and 77 from the map over the source's 66.
        QVERIFY(db.assignItemToBranch(id, second, {{"wholesale_price", 77}}, main, false));
        QVariantMap prices = db.itemBranchPrices(id, second);
        QCOMPARE(prices.value("sale_price").toDouble(), 100.0);
        QCOMPARE(prices.value("purchase_price").toDouble(), 55.0);
        QCOMPARE(prices.value("wholesale_price").toDouble(), 77.0);
        // Already assigned and no prices: nothing is written.
        QVERIFY(db.assignItemToBranch(id, second));
        QCOMPARE(db.itemBranchPrices(id, second).value("purchase_price").toDouble(), 55.0);
        // Re-pricing with only a sale price resets the others to the catalogue.
        QVERIFY(db.assignItemToBranch(id, second, {{"sale_price", 120}}));
        // The 55 copied from the main branch is gone: purchase is back at the catalogue's 80
        // although the call did not mention it. A caller who wants to keep a branch price has to
        // pass it again.
        prices = db.itemBranchPrices(id, second);
        QCOMPARE(prices.value("purchase_price").toDouble(), 80.0);
        QCOMPARE(prices.value("sale_price").toDouble(), 120.0);

        // A user bound to the main branch reaches neither the other branch nor All Branches.
        policy().adminLike = false;
        policy().roleBranch = main;
        QVERIFY(!db.unassignItemFromBranch(id, second, &err));
        QCOMPARE(err, QStringLiteral("You are not allowed to change this branch's product assignment."));
        QVERIFY(!db.setItemBranchPrices(id, second, 1, 2, 3));
        QVERIFY(db.setItemBranchPrices(id, main, 1, 2, 3));
        // This call takes no branch, so it writes to the current one, which is the main branch
        // here, as the next check shows.
        QVERIFY(db.setBranchPurchasePrice(id, 4));
        QCOMPARE(db.itemBranchPrices(id, main).value("purchase_price").toDouble(), 4.0);
        // policy() hands out shared state, so the default is put back before the remaining checks;
        // otherwise they could fail for lack of access instead of for the rule they test.
        policy() = TestAccessPolicy();
        const int lone = db.addItem(product(QStringLiteral("Lone"), QStringLiteral("LN-1")), {}, &err);
        // Setting prices does not assign: for a product that is not in the branch the call fails
        // and leaves no item_branches row behind.
        QVERIFY(!db.setItemBranchPrices(lone, second, 1, 2, 3));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_branches WHERE item_id=? AND branch_id=?"),
                       {lone, second}),
                 0);
        // With All Branches on there is no single branch to price, so the call is refused even
        // under the default policy.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVERIFY(!db.setBranchPurchasePrice(id, 5));
    }

    void getItemViews()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        QVariantMap data = product(QStringLiteral("Speaker"), QStringLiteral("SP-1"), 100);
        data.insert(QStringLiteral("opening_qty"), 2);
        const int id = db.addItem(data, {}, &err);
        const int second = m_session.biz.secondBranch;
        QVERIFY(db.assignItemToBranch(id, second));
        // The two branches now differ: main holds 2 and the second 5. Main also has no sale price
        // and its own purchase price of 11, so each view below gives different figures.
        QVERIFY(exec(QStringLiteral("UPDATE item_branch_stock SET qty=5 WHERE item_id=? AND branch_id=?"), {id, second}));
        QVERIFY(exec(QStringLiteral("UPDATE item_branches SET sale_price=NULL, purchase_price=11 WHERE item_id=? "
                                    "AND branch_id=?"),
                     {id, m_session.biz.mainBranch}));

        QVERIFY(db.getItem(999999, true).isEmpty());
        // The catalogue view belongs to no branch: stock reads 0 although 7 are on hand, and the
        // branch keys are absent rather than empty.
        const QVariantMap catalogue = db.getItem(id, true);
        QCOMPARE(catalogue.value("stock").toDouble(), 0.0);
        QVERIFY(!catalogue.contains("stock_total"));
        QVERIFY(!catalogue.contains("branch_assigned"));
        QCOMPARE(catalogue.size(), 44); // 39 catalogue keys and the 5 menu fields

        // Prices fall back one by one: the NULL sale price gives the catalogue's 100, while the
        // branch's own purchase price of 11 stands. Stock is main's 2 alone.
        const QVariantMap branch = db.getItem(id);
        QCOMPARE(branch.value("sale_price").toDouble(), 100.0);
        QCOMPARE(branch.value("purchase_price").toDouble(), 11.0);
        QCOMPARE(branch.value("stock").toDouble(), 2.0);

        // Across branches the stock is the sum, 2 + 5 = 7, and the purchase price is the
        // catalogue's 80, not main's 11.
        QVERIFY(BranchContext::instance().setAllBranchesMode(true));
        QVariantMap all = db.getItem(id);
        QCOMPARE(all.value("stock_total").toDouble(), 7.0);
        QCOMPARE(all.value("purchase_price").toDouble(), 80.0);
        QCOMPARE(db.getAllItems().first().value("stock").toDouble(), 7.0);
        // A user who is not admin-like gets no consolidated figures: the read still returns a row,
        // but with stock 0 and unassigned, and the list is empty.
        policy().adminLike = false;
        all = db.getItem(id);
        QCOMPARE(all.value("stock").toDouble(), 0.0);
        QVERIFY(!all.value("branch_assigned").toBool());
        QVERIFY(db.getAllItems().isEmpty());
        policy() = TestAccessPolicy();
        QVERIFY(BranchContext::instance().setAllBranchesMode(false));

        // Branch id 0 means that no branch is chosen. The reads then give no price and no rows
        // instead of falling back to the catalogue or to another branch.
        db.setCurrentBranchId(0);
        QCOMPARE(db.getItem(id).value("sale_price").toDouble(), 0.0);
        QVERIFY(db.getAllItems().isEmpty());
    }

    void listFiltersAndOrder()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        // A failed insert is just logged, since QVERIFY returns without a value and cannot stand
        // in a lambda that returns an int. The first list comparison then fails on the missing
        // name.
        auto add = [&](const QString& name, const QString& sku, const QString& type, double minStock, double qty) {
            QVariantMap data = product(name, sku);
            data.insert(QStringLiteral("item_type"), type);
            data.insert(QStringLiteral("min_stock"), minStock);
            data.insert(QStringLiteral("opening_qty"), qty);
            const int id = db.addItem(data, {}, &err);
            if (id <= 0)
                qWarning() << err;
            return id;
        };
        // The rows sit around the low-stock limit. Banana at 0 of 0 and Apple at 5 of 5 are low,
        // because reaching the minimum counts; Cherry at 6 of 5 is not, and Delivery, also 0 of 0,
        // is left out as a service.
        const int zero = add(QStringLiteral("banana"), QStringLiteral("B-1"), QStringLiteral("Product"), 0, 0);
        const int atLevel = add(QStringLiteral("Apple"), QStringLiteral("A-1"), QStringLiteral("Product"), 5, 5);
        add(QStringLiteral("Cherry"), QStringLiteral("C-1"), QStringLiteral("Product"), 5, 6);
        add(QStringLiteral("Delivery"), QStringLiteral("D-1"), QStringLiteral("Service"), 0, 0);
        // The sku is APP while the name holds no such text, so a search for APP finds Zebra by its
        // code and Apple by its name.
        const int exact = add(QStringLiteral("Zebra 50%"), QStringLiteral("APP"), QStringLiteral("Product"), 0, 1);
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, branch_id) VALUES (?, 'IMEI-777', ?)"),
                     {zero, m_session.biz.mainBranch}));

        auto names = [](const QList<QVariantMap>& rows) {
            QStringList out;
            for (const QVariantMap& r : rows)
                out << r.value("name").toString();
            return out;
        };
        // The order ignores case: by character code "banana" would come after "Zebra 50%".
        QCOMPARE(names(db.getAllItems()),
                 QStringList({"Apple", "banana", "Cherry", "Delivery", "Zebra 50%"}));
        QCOMPARE(names(db.getAllItems({}, 0, 0, true)), QStringList({"Apple", "banana"}));
        QCOMPARE(names(db.getAllItems({}, 0, 0, false, QStringLiteral(" Service "))), QStringList({"Delivery"}));
        // The search also looks inside serial numbers: 777 is part of IMEI-777, which belongs to
        // banana.
        QCOMPARE(names(db.getAllItems(QStringLiteral("777"))), QStringList({"banana"}));
        QCOMPARE(names(db.getAllItems(QStringLiteral("  "))).size(), 5);
        // An exact code match comes first only when a page size is given.
        QCOMPARE(names(db.getAllItems(QStringLiteral("APP"))), QStringList({"Apple", "Zebra 50%"}));
        QCOMPARE(names(db.getAllItems(QStringLiteral("APP"), 0, 0, false, {}, 0, -1, -1, 40)),
                 QStringList({"Zebra 50%", "Apple"}));
        // The exact match is ranked before the page is cut. In plain name order a page of one
        // would hold Apple and lose the product whose code was typed.
        QCOMPARE(names(db.getAllItems(QStringLiteral("APP"), 0, 0, false, {}, 0, -1, -1, 1)), QStringList({"Zebra 50%"}));
        // A typed '%' is a letter, not a wildcard.
        QCOMPARE(names(db.getAllItems(QStringLiteral("50%"))), QStringList({"Zebra 50%"}));
        // As a wildcard pattern this would match banana, so the empty result shows that the sign
        // is escaped.
        QCOMPARE(names(db.getAllItems(QStringLiteral("a%a"))), QStringList());
        QVERIFY(exec(QStringLiteral("UPDATE items SET is_active=0 WHERE id=?"), {atLevel}));
        // The seventh argument picks the active state: 0 lists just the inactive products, and a
        // value such as 2, which is neither state, filters nothing, so the five come back.
        QCOMPARE(names(db.getAllItems({}, 0, 0, false, {}, 0, 0)), QStringList({"Apple"}));
        QCOMPARE(db.getAllItems({}, 0, 0, false, {}, 0, 2).size(), 5);
        Q_UNUSED(exact)
    }

    // A page read in pieces gives the whole list's rows in the same order with the same
    // count, for every kind of filter; a row's position is its index in that list, capped
    // at a reach when one is given, and -1 for a product the filter leaves out.
    void pagesPositionsAndCounts()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        const int cat = db.addMaster(QStringLiteral("categories"), {{QStringLiteral("name"), QStringLiteral("Cables")}});
        QList<int> ids;
        for (const char* name : {"delta", "Alpha", "charlie", "Bravo", "alpha 2", "Echo", "foxtrot", "Éclair"}) {
            // fromUtf8 keeps the accented capital as one letter; read as Latin-1, its two bytes
            // would become two characters and the searches below would miss it.
            QVariantMap data = product(QString::fromUtf8(name), QStringLiteral("S-%1").arg(ids.size()));
            // Quantities run 0, 1, 2, 0, 1, 2, 0, 1 against a minimum of 1, so six of the eight
            // products are low on stock. The products at odd positions get the category, which
            // makes four.
            data.insert(QStringLiteral("opening_qty"), ids.size() % 3);
            data.insert(QStringLiteral("min_stock"), 1);
            if (ids.size() % 2)
                data.insert(QStringLiteral("category_id"), cat);
            ids << db.addItem(data, {}, &err);
            QVERIFY2(ids.last() > 0, qPrintable(err));
        }
        // One listing to check: what names it, and filter is left at its defaults except for the
        // fields set after the case is appended.
        struct Case
        {
            const char* what;
            DatabaseManager::ItemListFilter filter;
        };
        QList<Case> cases;
        cases.append(Case{"all", {}});
        cases.append(Case{"search", {}});
        cases.last().filter.search = QStringLiteral("ALPH");
        // Capitals outside ASCII: the search and the page agree on what they find.
        cases.append(Case{"capitals outside ASCII", {}});
        cases.last().filter.search = QStringLiteral("ÉCLAIR");
        cases.append(Case{"small letters outside ASCII, two of them", {}});
        cases.last().filter.search = QStringLiteral("éc");
        cases.append(Case{"category", {}});
        cases.last().filter.categoryId = cat;
        cases.append(Case{"low stock", {}});
        cases.last().filter.lowStockOnly = true;
        // A filter that finds nothing: its total has to be 0 and each product's position -1.
        cases.append(Case{"stocked here, none matching", {}});
        cases.last().filter.stockedHereOnly = true;
        cases.last().filter.search = QStringLiteral("zulu");
        for (const Case& c : std::as_const(cases)) {
            QList<int> whole;
            for (const QVariantMap& r : db.getItemsPage(c.filter, 0, 100))
                whole << r.value(QStringLiteral("id")).toInt();
            // Without this check a search that found nothing would still pass, since the whole
            // list, the pieces and the count would agree on being empty. The accented name was
            // added last, hence ids.last().
            if (QByteArray(c.what).contains("outside ASCII"))
                QCOMPARE(whole, QList<int>{ids.last()});
            QList<int> pieces;
            int total = -1;
            // Four pages of two cover the eight products. With a narrower filter the later pages
            // are empty but still have to report the full total: ALPH finds two, so the page at
            // offset 2 has no rows and a total of 2.
            for (int offset = 0; offset < 8; offset += 2) {
                // Starts at -1, which no list size equals, so a total that was never filled in
                // fails the comparison.
                int pageTotal = -1;
                for (const QVariantMap& r : db.getItemsPage(c.filter, offset, 2, &pageTotal))
                    pieces << r.value(QStringLiteral("id")).toInt();
                QCOMPARE(pageTotal, int(whole.size()));
                total = pageTotal;
            }
            QCOMPARE(pieces, whole);
            QCOMPARE(db.countItems(c.filter), total);
            for (int id : std::as_const(ids)) {
                const int at = int(whole.indexOf(id));
                // In the unfiltered list delta is at index 4, so its position is 4, and 2 when the
                // reach is 2. A product outside the filter stays at -1 in both calls; the reach
                // does not touch it.
                QCOMPARE(db.itemListPosition(c.filter, id), at);
                QCOMPARE(db.itemListPosition(c.filter, id, 2), at < 0 ? -1 : qMin(at, 2));
            }
        }
        // Case-blind name order.
        QList<QString> names;
        for (const QVariantMap& r : db.getItemsPage({}, 0, 100))
            names << r.value(QStringLiteral("name")).toString();
        // (A letter outside ASCII sorts after the ASCII ones.)
        QCOMPARE(names, QStringList({"Alpha", "alpha 2", "Bravo", "charlie", "delta", "Echo", "foxtrot",
                                     QStringLiteral("Éclair")}));
    }

    // A count is kept while nothing that decides the listing changes: asking again, or a
    // stock quantity change, runs no count. Every change that adds, removes or re-sorts
    // a product into another filter gives the recounted figure, and a write rolled back
    // leaves the earlier figure standing.
    void keptCountsFollowListingChanges()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        const int cat = db.addMaster(QStringLiteral("categories"), {{QStringLiteral("name"), QStringLiteral("Cables")}});
        QList<int> ids;
        for (const char* name : {"Alpha", "Bravo", "Charlie"}) {
            QVariantMap data = product(QLatin1String(name), QStringLiteral("S-") + QLatin1String(name));
            data.insert(QStringLiteral("opening_qty"), 4);
            data.insert(QStringLiteral("category_id"), cat);
            ids << db.addItem(data, {}, &err);
            QVERIFY2(ids.last() > 0, qPrintable(err));
        }
        DatabaseManager::ItemListFilter all;
        DatabaseManager::ItemListFilter stocked;
        stocked.stockedHereOnly = true;
        DatabaseManager::ItemListFilter cables;
        cables.categoryId = cat;
        DatabaseManager::ItemListFilter active;
        active.activeState = 1;
        const QList<DatabaseManager::ItemListFilter> filters{all, stocked, cables, active};
        // Counts by loading the rows, which gives a figure that does not depend on the kept counts
        // and can be held against them.
        auto listed = [&](const DatabaseManager::ItemListFilter& f) { return int(db.getItemsPage(f, 0, 1000).size()); };
        // Asks for the kept count first and lists afterwards, filter by filter, and stops at the
        // first mismatch. It returns a bool and logs the step because the QtTest macros cannot be
        // used in a lambda that returns a value.
        auto allAgree = [&](const char* step) {
            for (const auto& f : filters) {
                const int counted = db.countItems(f);
                if (counted != listed(f)) {
                    qWarning() << step << "counted" << counted << "listed" << listed(f);
                    return false;
                }
            }
            return true;
        };
        QVERIFY(allAgree("start"));
        QCOMPARE(db.countItems(all), 3);

        // Attached after the first round of counts, so the statements that filled them are not
        // included and the expected number starts at 0.
        StatementCounter counter(db.database());
        QVERIFY(counter.isAttached());
        auto countsRun = [&] { return counter.count(QStringLiteral("SELECT COUNT(*)")); };
        for (const auto& f : filters)
            db.countItems(f);
        QCOMPARE(countsRun(), 0);
        // The quantity drops from 4 to 3 but the stock row stays, so the product remains in the
        // same filters and the kept counts still hold.
        QVERIFY(exec(QStringLiteral("UPDATE item_branch_stock SET qty=qty-1 WHERE item_id=?"), {ids.at(0)}));
        QCOMPARE(db.countItems(all), 3);
        QCOMPARE(countsRun(), 0);

        const int main = m_session.biz.mainBranch;
        // The changes run in this order and pile up. Each is aimed at what some filter depends on:
        // the set of products, the category, the active flag, the stock row and the assignment.
        // Most go through plain SQL, so the counts have to notice writes that bypass the manager's
        // own methods.
        const QList<QPair<const char*, std::function<bool()>>> changes{
            {"product added",
             [&] {
                 return db.addItem(product(QStringLiteral("Delta"), QStringLiteral("S-D")), {}, &err) > 0;
             }},
            {"category changed",
             [&] { return exec(QStringLiteral("UPDATE items SET category_id=NULL WHERE id=?"), {ids.at(1)}); }},
            {"made inactive", [&] { return exec(QStringLiteral("UPDATE items SET is_active=0 WHERE id=?"), {ids.at(2)}); }},
            {"stock row removed",
             [&] {
                 return exec(QStringLiteral("DELETE FROM item_branch_stock WHERE item_id=? AND branch_id=?"),
                             {ids.at(0), main});
             }},
            {"unassigned",
             [&] {
                 return exec(QStringLiteral("DELETE FROM item_branches WHERE item_id=? AND branch_id=?"),
                             {ids.at(2), main});
             }},
            {"product deleted", [&] { return exec(QStringLiteral("DELETE FROM items WHERE id=?"), {ids.at(1)}); }},
        };
        for (const auto& change : changes) {
            // Checked after each change rather than once at the end, so a stale count is reported
            // under the change that caused it and a later one cannot hide it.
            QVERIFY2(change.second(), change.first);
            QVERIFY2(allAgree(change.first), change.first);
        }
        const int before = db.countItems(all);
        QVERIFY(db.database().transaction());
        QVERIFY(exec(QStringLiteral("INSERT INTO items (id, item_code, sku, name, item_type, is_active) VALUES (9000, 'E-1', 'S-E', 'Echo', "
                                    "'Product', 1)")));
        // The assignment row is needed as well: without it the new product would not show in the
        // branch's listing and the count would not move.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id) VALUES (9000, ?)"), {main}));
        // This figure is computed inside the open transaction and must not outlive it; if it were
        // kept, the count after the rollback would still be one too high.
        QCOMPARE(db.countItems(all), before + 1);
        QVERIFY(db.database().rollback());
        QCOMPARE(db.countItems(all), before);
        QVERIFY(allAgree("rolled back"));
    }

    // The counts are kept in the file too: the first count of a later session (the
    // process's own copies forgotten) is read, not counted, until the listing changes.
    void keptCountsOutlastTheSession()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        for (const char* name : {"Alpha", "Bravo"})
            QVERIFY2(db.addItem(product(QLatin1String(name), QStringLiteral("S-") + QLatin1String(name)), {}, &err) > 0,
                     qPrintable(err));
        DatabaseManager::ItemListFilter all;
        DatabaseManager::ItemListFilter active;
        active.activeState = 1;
        // These two calls store the counts that are read back later, so they have to run before
        // the counter is attached.
        QCOMPARE(db.countItems(all), 2);
        QCOMPARE(db.countItems(active), 2);
        StatementCounter counter(db.database());
        QVERIFY(counter.isAttached());
        // Drops the process's own copies, as a new start would, which leaves the file as the one
        // place the figures can come from without counting.
        ItemListCounts::forget();
        QCOMPARE(db.countItems(all), 2);
        QCOMPARE(db.countItems(active), 2);
        QCOMPARE(counter.count(QStringLiteral("SELECT COUNT(*)")), 0);

        QVERIFY(db.addItem(product(QStringLiteral("Charlie"), QStringLiteral("S-C")), {}, &err) > 0);
        // Forgetting again makes sure that the 3 comes from the database and not from memory. The
        // stored 2 no longer applies, so exactly one count runs.
        ItemListCounts::forget();
        QCOMPARE(db.countItems(all), 3);
        QCOMPARE(counter.count(QStringLiteral("SELECT COUNT(*)")), 1);
        // Only the current listing's counts stay in the file.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM list_counts")), 1);
    }

private:
    // Holds the environment for the whole run; its biz member gives the ids of the main and second
    // branch that the tests use.
    Session m_session;
};

ORVANE_TEST_GUILESS_MAIN(TstItemReads)
#include "tst_itemreads.moc"
