/*
 * Runs the sale screen's DatabaseManager reads against a small database opened anew for each test
 * and data row. init() creates two branches and signs a cashier in to the first; the reads take no
 * branch argument, so what they return depends on that sign-in having happened. The tests then
 * write rows through item() and raw SQL and check what comes back. The paging test takes its
 * expected list from getAllItems, filtered by expected(). Others attach a StatementCounter after
 * their set-up writes, to prove which SQL the reads do or do not run.
 */
#include "branch/branchfixture.h"
#include "data/catalogue/itemlistcounts.h"
#include "data/catalogue/searchfolds.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include <QSet>

using namespace BranchFixture;

// The sale screen's page reads give, page by page, exactly the list the whole catalogue
// filtered in memory would give; the look-ups find what the per-item walks found.
class TstPosReads : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    // Branch ids, filled by init() for each test. m_main is the signed-in branch the reads must
    // answer for; m_other holds rows they must leave out.
    int m_main = 0;
    int m_other = 0;

    // Adds an item with stock 3 in one branch and returns its id, or 0 when addItem fails. It
    // returns a value, so QVERIFY, which leaves with a bare return, cannot be used here; callers
    // that care test the result for > 0. A branch below 0 stands for m_main, which a default
    // argument could not name because it is a member.
    int item(const QString& name, const QString& sku, const QString& barcode, int category, bool active = true,
             int branch = -1)
    {
        const int id = addItem(name);
        if (id <= 0)
            return 0;
        // An empty barcode and a category of 0 or less are written as NULL, so an item can have no
        // barcode or belong to no category.
        exec(QStringLiteral("UPDATE items SET sku=?, barcode=?, category_id=?, is_active=? WHERE id=?"),
             {sku, barcode.isEmpty() ? QVariant() : QVariant(barcode), category > 0 ? QVariant(category) : QVariant(),
              active ? 1 : 0, id});
        assignItem(id, branch < 0 ? m_main : branch);
        setStock(id, branch < 0 ? m_main : branch, 3);
        return id;
    }

    // What the screen used to do: every active item of the branch, filtered in memory.
    QList<int> expected(int categoryId, const QString& text)
    {
        // Ids are collected in the order getAllItems gives them, so the result fixes the order of
        // the pages as well as their content.
        QList<int> ids;
        const QString q = text.trimmed();
        for (const QVariantMap& it : DatabaseManager::instance().getAllItems(QString(), 0, 0, false, QString(), 0, 1,
                                                                              -1, 0, false)) {
            // A category of 0 means no category filter. An item whose category is NULL reads as 0
            // here and is dropped as soon as a real category is asked for.
            if (categoryId > 0 && it.value("category_id").toInt() != categoryId)
                continue;
            if (!q.isEmpty()) {
                // One matching field is enough, and the match may fall anywhere in it: "sk-1"
                // finds SK-1 and also SK-10 to SK-19.
                bool hit = false;
                for (const char* key : {"name", "sku", "barcode", "item_code"})
                    hit = hit || it.value(QLatin1String(key)).toString().contains(q, Qt::CaseInsensitive);
                if (!hit)
                    continue;
            }
            ids << it.value("id").toInt();
        }
        return ids;
    }

private slots:
    // Qt Test calls this before each test function and each data row, so every row of a
    // data-driven test does its own inserts.
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
        m_main = addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true,
                           QStringLiteral("B1"));
        m_other = addBranch(QStringLiteral("Other"), QStringLiteral("OTH"));
        // The sign-in needs the id of a branch that already exists, so the branches come first.
        // The comparison below stops the test early if the current branch is not m_main, since
        // later results would then mean nothing.
        signIn(QStringLiteral("u-1"), QStringLiteral("cashier"), m_main);
        BranchContext::instance().refreshBranches();
        QCOMPARE(BranchContext::instance().branchId(), m_main);
    }
    void cleanup() { m_env.reset(); }

    // Each row gives a category, 0 for all of them, and a search text, empty for no search.
    void pagesMatchTheFilteredCatalogue_data()
    {
        QTest::addColumn<int>("category");
        QTest::addColumn<QString>("text");
        QTest::newRow("all") << 0 << QString();
        QTest::newRow("category") << 1 << QString();
        QTest::newRow("name, any case") << 0 << QStringLiteral("bOLT");
        QTest::newRow("sku") << 0 << QStringLiteral("sk-1");
        // Combines both filters. Category 2 holds the odd numbers, and an odd number is never
        // divisible by 4, so each numbered item in it has a barcode starting with 8901.
        QTest::newRow("barcode in category") << 2 << QStringLiteral("8901");
        QTest::newRow("percent is a letter") << 0 << QStringLiteral("100%");
        // Covers the empty result: the first page is already short, so the paging loop stops at
        // offset 0.
        QTest::newRow("nothing") << 0 << QStringLiteral("zzz");
        // Letters outside ASCII in any case: "ÉBÈNE" and "ébène" find "Écrou Ébène".
        QTest::newRow("capitals outside ASCII") << 0 << QStringLiteral("ÉBÈNE");
        QTest::newRow("small letters outside ASCII") << 0 << QStringLiteral("ébène");
        // Must find both accented products, "Écrou Ébène" and "écrou fin", though one is stored
        // with a capital and the other is not.
        QTest::newRow("two letters outside ASCII") << 0 << QStringLiteral("éc");
        QTest::newRow("ASCII part of such a name") << 0 << QStringLiteral("bène");
    }
    void pagesMatchTheFilteredCatalogue()
    {
        QFETCH(int, category);
        QFETCH(QString, text);
        QVERIFY(exec(QStringLiteral("INSERT INTO categories (id, name) VALUES (1,'A'),(2,'B')")));
        // The remainders spread the 45 items over the filters: 15 are "nut 100%" and 30 "Bolt",
        // every fourth has no barcode, and even numbers go to category 1, odd ones to 2. Item 5,
        // for example, is "Bolt 5", SK-5, barcode 89015, category 2.
        for (int i = 0; i < 45; ++i)
            QVERIFY(item(QStringLiteral("%1 %2").arg(i % 3 ? QStringLiteral("Bolt") : QStringLiteral("nut 100%")).arg(i),
                         QStringLiteral("SK-%1").arg(i), i % 4 ? QStringLiteral("8901%1").arg(i) : QString(),
                         1 + i % 2)
                    > 0);
        // Three products that must stay out, each for its own reason: switched off, assigned to
        // the other branch only, assigned to no branch. Their names contain "Bolt", so the name
        // search would show them if one of these conditions were dropped.
        item(QStringLiteral("Bolt inactive"), QStringLiteral("SK-900"), QString(), 1, false);
        item(QStringLiteral("Bolt elsewhere"), QStringLiteral("SK-901"), QString(), 1, true, m_other);
        QVERIFY(addItem(QStringLiteral("Bolt unassigned")) > 0);
        QVERIFY(item(QStringLiteral("Écrou Ébène"), QStringLiteral("SK-950"), QString(), 1) > 0);
        QVERIFY(item(QStringLiteral("écrou fin"), QStringLiteral("SK-951"), QString(), 2) > 0);

        const QList<int> want = expected(category, text);
        // For a text that needs folding, an empty list on both sides would pass the final
        // comparison without proving anything, so at least one match is required.
        if (!text.isEmpty() && SearchFolds::needsFold(text))
            QVERIFY(!want.isEmpty());
        QList<int> got;
        // Walks the pages until one has fewer than 7 rows. The 47 listed items come as six full
        // pages and one of 5; a total divisible by 7 would end on an empty page.
        for (int offset = 0;; offset += 7) {
            const QList<QVariantMap> page = DatabaseManager::instance().posItemsPage(category, text, 7, offset);
            for (const QVariantMap& it : page) {
                got << it.value("id").toInt();
                QCOMPARE(it.value("stock").toDouble(), 3.0);
            }
            if (page.size() < 7)
                break;
        }
        // Compares order too, so an item repeated or skipped at a page boundary fails the test.
        QCOMPARE(got, want);
    }

    void codeAndSerialLookups()
    {
        DatabaseManager& db = DatabaseManager::instance();
        // Both items answer to "Code9", B by barcode and A by SKU. B is added first, so getting A
        // back shows that the name decides and not the order of insertion.
        const int b = item(QStringLiteral("B item"), QStringLiteral("X-1"), QStringLiteral("CODE9"), 0);
        const int a = item(QStringLiteral("A item"), QStringLiteral("code9"), QString(), 0);
        item(QStringLiteral("Elsewhere"), QStringLiteral("CODE9X"), QStringLiteral("Q-1"), 0, true, m_other);
        // The first in name order whose code equals the text in any case.
        QCOMPARE(db.posItemByCode(QStringLiteral("Code9")).value("id").toInt(), a);
        QCOMPARE(db.posItemByCode(QStringLiteral("x-1")).value("id").toInt(), b);
        // "CODE" is only the beginning of CODE9, and a code has to match whole.
        QVERIFY(db.posItemByCode(QStringLiteral("CODE")).isEmpty());
        QVERIFY(db.posItemByCode(QStringLiteral("Q-1")).isEmpty()); // not in this branch's assortment

        const int phone = item(QStringLiteral("Phone"), QStringLiteral("P-1"), QString(), 0);
        QVERIFY(exec(QStringLiteral("UPDATE items SET track_serial=1 WHERE id=?"), {phone}));
        // Three serials of the same phone: only IMEI-1 is both in stock and in the signed-in
        // branch.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_serials (item_id, serial_no, status, branch_id) VALUES "
                                    "(?, 'IMEI-1', 'In Stock', ?), (?, 'IMEI-2', 'Sold', ?), (?, 'IMEI-3', 'In Stock', ?)"),
                     {phone, m_main, phone, m_main, phone, m_other}));
        QString serial;
        QCOMPARE(db.posItemBySerial(QStringLiteral("imei-1"), &serial).value("id").toInt(), phone);
        // The out parameter receives the serial as stored, not as typed: "imei-1" comes back as
        // "IMEI-1".
        QCOMPARE(serial, QStringLiteral("IMEI-1"));
        QVERIFY(db.posItemBySerial(QStringLiteral("IMEI-2"), &serial).isEmpty()); // sold
        QVERIFY(db.posItemBySerial(QStringLiteral("IMEI-3"), &serial).isEmpty()); // another branch
    }

    // The screen's reads find their indexes and the sale counter made by the open: none of
    // them looks at the schema, and the counter follows every sale written after it.
    void readsNeverLookAtTheSchema()
    {
        DatabaseManager& db = DatabaseManager::instance();
        item(QStringLiteral("Bolt"), QStringLiteral("SK-1"), QStringLiteral("8901"), 0);
        QVERIFY(exec(QStringLiteral("INSERT INTO sales (sale_id, branch_id) VALUES ('S-1', ?), ('S-2', ?), ('S-3', ?)"),
                     {m_main, m_main, m_other}));
        // Attached after the inserts, so the set-up is not counted. isAttached() is checked
        // because a counter that sees nothing would also report 0 for sqlite_master.
        StatementCounter counter(db.database());
        QVERIFY(counter.isAttached());
        QCOMPARE(db.posItemsPage(0, QString(), 24, 0).size(), 1);
        QCOMPARE(db.posItemsPage(0, QStringLiteral("bol"), 24, 0).size(), 1);
        QVERIFY(!db.posItemByCode(QStringLiteral("sk-1")).isEmpty());
        QVERIFY(db.posItemBySerial(QStringLiteral("NONE"), nullptr).isEmpty());
        // S-1 and S-2 belong to the signed-in branch; S-3 does not.
        QCOMPARE(db.posSaleCount(), 2);
        QCOMPARE(counter.count(QStringLiteral("sqlite_master")), 0);
        // Asks for the query plans of the statements reading items and requires the list index by
        // name. The plans are also the failure message, which shows what was used instead.
        QVERIFY2(counter.plans(db.database(), QStringLiteral("FROM items")).contains(QStringLiteral("idx_items_pos_list")),
                 qPrintable(counter.plans(db.database(), QStringLiteral("FROM items"))));

        // One sale leaves the branch's count and one joins it: 2 - 1 + 1 = 2. Following only the
        // delete would give 1, only the move 3.
        QVERIFY(exec(QStringLiteral("DELETE FROM sales WHERE sale_id='S-1'")));
        QVERIFY(exec(QStringLiteral("UPDATE sales SET branch_id=? WHERE sale_id='S-3'"), {m_main}));
        QCOMPARE(db.posSaleCount(), 2);
        QCOMPARE(db.posSaleCount(), db.countSales(QString()));
    }

    void categoryCounts()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QVERIFY(exec(QStringLiteral("INSERT INTO categories (id, name) VALUES (1,'A'),(2,'B')")));
        item(QStringLiteral("a1"), QStringLiteral("s1"), QString(), 1);
        item(QStringLiteral("a2"), QStringLiteral("s2"), QString(), 1);
        item(QStringLiteral("n"), QStringLiteral("s3"), QString(), 0);
        item(QStringLiteral("off"), QStringLiteral("s4"), QString(), 2, false);
        const QHash<int, int> counts = db.posCategoryCounts();
        // Key 0 holds the total of active items, 3, including "n", which has no category. Category
        // 2 has only a switched-off item, so it reads 0.
        QCOMPARE(counts.value(0), 3);
        QCOMPARE(counts.value(1), 2);
        QCOMPARE(counts.value(2), 0);
        // Kept in the file: a later session (the process's own copy forgotten) reads them,
        // until the listing changes.
        StatementCounter counter(db.database());
        QVERIFY(counter.isAttached());
        // Without this call the next read could be answered from memory and would not show that
        // the counts were stored.
        ItemListCounts::forget();
        QCOMPARE(db.posCategoryCounts(), counts);
        QCOMPARE(counter.count(QStringLiteral("GROUP BY")), 0);
        QVERIFY(exec(QStringLiteral("UPDATE items SET category_id=2 WHERE name='a2'")));
        ItemListCounts::forget();
        const QHash<int, int> moved = db.posCategoryCounts();
        QCOMPARE(moved.value(1), 1);
        QCOMPARE(moved.value(2), 1);
        // The counter has been attached since before both reads, so 1 means the first ran no
        // grouping query and the second ran exactly one.
        QCOMPARE(counter.count(QStringLiteral("GROUP BY")), 1);
    }

    // The stamp moves exactly when the category bar or its counts could read differently:
    // everyday writes (a stock change, a price, a product renamed, a new customer) leave it.
    void catalogueStamp_data()
    {
        QTest::addColumn<QString>("write");
        // Says whether the write in the same row must change the stamp. The SQL is given as plain
        // literals, which Qt Test stores as QString, matching the column type.
        QTest::addColumn<bool>("moves");
        QTest::newRow("stock changed") << "UPDATE item_branch_stock SET qty=qty-1" << false;
        QTest::newRow("price changed") << "UPDATE item_branches SET sale_price=99" << false;
        QTest::newRow("product renamed") << "UPDATE items SET name='a3' WHERE name='a2'" << false;
        QTest::newRow("customer added")
            << "INSERT INTO customers (customer_id, name, phone) VALUES ('C-9', 'Karim', '017')" << false;
        QTest::newRow("product switched off") << "UPDATE items SET is_active=0 WHERE name='a2'" << true;
        QTest::newRow("product moved to another category") << "UPDATE items SET category_id=2 WHERE name='a2'"
                                                           << true;
        QTest::newRow("product taken off the branch")
            << "DELETE FROM item_branches WHERE item_id=(SELECT id FROM items WHERE name='a2')" << true;
        QTest::newRow("category added") << "INSERT INTO categories (name) VALUES ('C')" << true;
        QTest::newRow("category renamed") << "UPDATE categories SET name='Z' WHERE id=1" << true;
    }

    void catalogueStamp()
    {
        QFETCH(QString, write);
        QFETCH(bool, moves);
        DatabaseManager& db = DatabaseManager::instance();
        QVERIFY(exec(QStringLiteral("INSERT INTO categories (id, name) VALUES (1,'A'),(2,'B')")));
        item(QStringLiteral("a1"), QStringLiteral("s1"), QString(), 1);
        item(QStringLiteral("a2"), QStringLiteral("s2"), QString(), 1);
        const QString stamp = db.posCatalogueStamp();
        QVERIFY(!stamp.isEmpty());
        // Two reads with no write between them must agree; otherwise the difference tested below
        // could come from the reading itself.
        QCOMPARE(db.posCatalogueStamp(), stamp);
        QVERIFY(exec(write));
        // Compares two booleans, so a stamp that moves without need fails just as one that stays
        // put when it should move.
        QCOMPARE(db.posCatalogueStamp() != stamp, moves);
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included at the end,
// after the class.
ORVANE_TEST_MAIN(TstPosReads)
#include "tst_posreads.moc"
