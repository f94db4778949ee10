// Master lists, unit conversions, warranty labels and the item code and SKU counters.

#include "itemfixture.h"
#include "support/testmain.h"

#include "core/testhooks.h"

#include <QSettings>

using namespace ItemFixture;

// Checks the master lists, unit conversions, warranty labels and code counters by calling
// DatabaseManager and then looking at the tables and the sync outbox. One database serves the
// whole class: initTestCase() opens it and init() empties the catalogue before each test and each
// data row, so a test creates the units, categories and items it needs. What reset() doesn't undo,
// such as a renamed table or a trigger, the test has to put back itself. Several tests write items
// by plain SQL to set up a state directly, without passing through the product code.
class TstItemMasters : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY(m_session.open()); }
    void init() { m_session.reset(); }
    // This is reset() of the unique_ptr, which destroys the environment, not Session::reset(),
    // which only empties the tables.
    void cleanupTestCase() { m_session.env.reset(); }

    void masterTableNamesAreExact()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        // SQLite ignores the case of table names, so "Categories" would work if it reached a
        // statement. The name has to be turned down before that, by an exact comparison.
        QCOMPARE(db.addMaster(QStringLiteral("Categories"), {{"name", "X"}}, &err), 0);
        QCOMPARE(err, QStringLiteral("Invalid table"));
        QVERIFY(db.getMasterList(QStringLiteral("Categories")).isEmpty());
        // A real table, but no master list: the delete must not reach products through this call.
        QVERIFY(!db.deleteMaster(QStringLiteral("items"), 1, &err));
        QCOMPARE(err, QStringLiteral("Invalid"));
    }

    void addUpdateAndQueue()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        const int phones = db.addMaster(QStringLiteral("categories"), {{"name", "  Phones  "}}, &err);
        QVERIFY2(phones > 0, qPrintable(err));
        // The spaces around the name are cut before it is stored, and the queued record below
        // carries the trimmed name too.
        QCOMPARE(db.getMasterList(QStringLiteral("categories")).first().value("name").toString(),
                 QStringLiteral("Phones"));
        QVERIFY(!masterSyncId("categories", phones).isEmpty());
        QCOMPARE(outboxPayload(QStringLiteral("category"), masterSyncId("categories", phones)).value("name").toString(),
                 QStringLiteral("Phones"));

        const int pcs = db.addMaster(QStringLiteral("units"), {{"name", "Pieces"}, {"short_name", " pcs "}});
        QVERIFY(pcs > 0);
        // A refused entry returns 0 in place of an id, and the database's own message about the
        // duplicate is passed on in err.
        QCOMPARE(db.addMaster(QStringLiteral("units"), {{"name", "Pieces"}}, &err), 0);
        QVERIFY(err.contains(QStringLiteral("UNIQUE"), Qt::CaseInsensitive));
        QVERIFY2(db.addMaster(QStringLiteral("warranties"), {{"name", "Std"}, {"duration", 6}}, &err) > 0,
                 qPrintable(err));
        // Warranties may share a name: "Std" exists with a duration of 6 and is accepted again
        // with 12, where a second unit "Pieces" was refused.
        QVERIFY(db.addMaster(QStringLiteral("warranties"), {{"name", "Std"}, {"duration", 12}, {"duration_type", "Month"}})
                > 0);
        const QList<QVariantMap> units = db.getMasterList(QStringLiteral("units"));
        QCOMPARE(units.first().value("short_name").toString(), QStringLiteral("pcs"));
        QVERIFY(units.first().value("conversions").toList().isEmpty());

        const int before = outboxCount();
        // Updating an id that doesn't exist reports success, so the result alone doesn't tell
        // whether a row changed. What matters here is that nothing is queued for it.
        QVERIFY(db.updateMaster(QStringLiteral("categories"), 9999, {{"name", "Ghost"}}, &err));
        QCOMPARE(outboxCount(), before);
        QVERIFY(db.updateMaster(QStringLiteral("categories"), phones, {{"name", "Mobiles"}}, &err));
        QCOMPARE(outboxPayload(QStringLiteral("category"), masterSyncId("categories", phones)).value("name").toString(),
                 QStringLiteral("Mobiles"));
    }

    // A unit is in use as a base or a second unit; a count that cannot run refuses.
    void deleteMasterInUse()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        const int brand = db.addMaster(QStringLiteral("brands"), {{"name", "Acme"}});
        const int box = db.addMaster(QStringLiteral("units"), {{"name", "Box"}});
        const int pcs = db.addMaster(QStringLiteral("units"), {{"name", "Pcs"}});
        // One item holds the brand, Box as its base unit and Pcs as its second unit, so each of
        // the two delete checks below has a user to find.
        QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku, brand_id, unit_id, secondary_unit_id) "
                                    "VALUES ('I1','A','S1',?,?,?)"),
                     {brand, box, pcs}));
        QVERIFY(!db.deleteMaster(QStringLiteral("brands"), brand, &err));
        QCOMPARE(err, QStringLiteral("This entry is used by items — cannot delete."));
        // Cleared because the same text is expected again; otherwise the message about the brand
        // could satisfy the check for the unit.
        err.clear();
        QVERIFY(!db.deleteMaster(QStringLiteral("units"), pcs, &err));
        QCOMPARE(err, QStringLiteral("This entry is used by items — cannot delete."));

        QVERIFY(exec(QStringLiteral("DELETE FROM items")));
        // Read before the delete, because afterwards there is no row left to look it up in and the
        // queued deletion is found by this id.
        const QString brandSyncId = masterSyncId("brands", brand);
        QVERIFY(db.deleteMaster(QStringLiteral("brands"), brand, &err));
        QCOMPARE(outboxPayload(QStringLiteral("brand"), brandSyncId).value("id").toInt(), brand);
        QVERIFY(db.getMasterList(QStringLiteral("brands")).isEmpty());

        // With the table renamed, the count of items using the unit fails. The delete must take
        // that as a refusal, not as zero users.
        QVERIFY(exec(QStringLiteral("ALTER TABLE items RENAME TO items_away")));
        // The result is kept and checked only after the table has its name back: a failing QVERIFY
        // returns at once and would leave the later tests without an items table.
        const bool deleted = db.deleteMaster(QStringLiteral("units"), box, &err);
        QVERIFY(exec(QStringLiteral("ALTER TABLE items_away RENAME TO items")));
        QVERIFY(!deleted);
        QCOMPARE(db.getMasterList(QStringLiteral("units")).size(), 2);
    }

    void warrantyLabels_data()
    {
        QTest::addColumn<int>("duration");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("label");
        // Zero or less means no warranty whatever the type, so "0 Years" never appears.
        QTest::newRow("zero years") << 0 << "Year" << "No Warranty";
        QTest::newRow("negative") << -3 << "Day" << "No Warranty";
        QTest::newRow("one month") << 1 << "Month" << "1 Month";
        QTest::newRow("lower-case month") << 12 << "month" << "12 Months";
        // The type is compared with its exact case, and "day" falls back to months. "month" in the
        // row above therefore comes out right.
        QTest::newRow("lower-case day reads months") << 1 << "day" << "1 Month";
        QTest::newRow("days") << 7 << "Day" << "7 Days";
        QTest::newRow("one year") << 1 << "Year" << "1 Year";
    }
    void warrantyLabels()
    {
        QFETCH(int, duration);
        QFETCH(QString, type);
        QFETCH(QString, label);
        QCOMPARE(DatabaseManager::warrantyLabel(duration, type), label);
    }

    void unitConversions()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QString err;
        const int box = db.addMaster(QStringLiteral("units"), {{"name", "Box"}});
        const int pcs = db.addMaster(QStringLiteral("units"), {{"name", "Pcs"}, {"short_name", "pc"}});
        const int dozen = db.addMaster(QStringLiteral("units"), {{"name", "Dozen"}});

        QVERIFY(!db.saveUnitConversion(box, box, 12, &err));
        QCOMPARE(err, QStringLiteral("Choose two different units and enter a conversion rate greater than zero."));
        // Comparisons with NaN are false, so a test for "zero or less" alone would let it through.
        // It needs a refusal of its own.
        QVERIFY(!db.saveUnitConversion(box, pcs, std::nan(""), &err));

        int first = 0;
        int again = 0;
        int other = 0;
        QVERIFY(db.saveUnitConversion(box, pcs, 12, &err, &first));
        // A rate within 1e-7 of a stored one is the same option.
        QVERIFY(db.saveUnitConversion(box, pcs, 12.00000001, &err, &again));
        QCOMPARE(again, first);
        // The same pair may have several options as long as their rates differ: 12 and 24 stand
        // side by side.
        QVERIFY(db.saveUnitConversion(box, pcs, 24, &err, &other));
        QVERIFY(db.saveUnitConversion(box, dozen, 1, &err));
        // Box to Pcs at 12 and at 24, and Box to Dozen at 1. The save at 12.00000001 returned the
        // id of the first and added no row.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM unit_conversion_options")), 3);

        const QList<QVariantMap> options = db.getUnitConversions(box);
        QCOMPARE(options.size(), 3);
        // Sorted by the name of the second unit, then by rate: Dozen, Pcs 12, Pcs 24. The checks
        // by position here and in the queued record depend on it.
        QCOMPARE(options.at(0).value("name").toString(), QStringLiteral("Dozen"));
        QCOMPARE(options.at(1).value("rate").toDouble(), 12.0);
        QCOMPARE(options.at(2).value("rate").toDouble(), 24.0);
        // Conversions travel inside the record of their base unit, so saving one queues the unit
        // with its full list.
        const QVariantList carried = outboxPayload(QStringLiteral("unit"), masterSyncId("units", box)).value("conversions").toList();
        QCOMPARE(carried.size(), 3);
        QCOMPARE(carried.at(1).toMap().value("secondary_unit_short").toString(), QStringLiteral("pc"));

        // Three products set up from the option follow its new rate in one transaction.
        for (int i = 1; i <= 3; ++i)
            QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku, unit_id, secondary_unit_id, "
                                        "unit_conversion_id, conversion_rate) VALUES (?,?,?,?,?,?,12)"),
                         {QStringLiteral("C%1").arg(i), QStringLiteral("N%1").arg(i), QStringLiteral("K%1").arg(i),
                          box, pcs, first}));
        // Emptied so that the counts below show only what the rate change queues.
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        // Box to Pcs at 24 is already there as `other`. Changing `first` to 24 would leave two
        // equal options.
        QVERIFY(!db.updateUnitConversion(first, 24, &err));
        QCOMPARE(err, QStringLiteral("This unit pair already has a conversion with that rate."));
        QVERIFY2(db.updateUnitConversion(first, 10, &err), qPrintable(err));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE conversion_rate=10")), 3);
        // One record for each of the three products whose rate moved from 12 to 10, and one for
        // the unit that carries the conversion.
        QCOMPARE(outboxCount(QStringLiteral("product")), 3);
        QCOMPARE(outboxCount(QStringLiteral("unit")), 1);

        QVERIFY(!db.deleteUnitConversionById(first, &err));
        QCOMPARE(err, QStringLiteral("This conversion is assigned to products. Change those products before deleting it."));
        // Deleting by pair covers every rate between the two units, so one option in use is enough
        // to refuse it.
        QVERIFY(!db.deleteUnitConversion(box, pcs, &err));
        // Moves the products to the 24 option, which frees `first` although the pair as a whole is
        // still in use.
        QVERIFY(exec(QStringLiteral("UPDATE items SET unit_conversion_id=?"), {other}));
        QVERIFY(db.deleteUnitConversionById(first, &err));
        // An edit of the option deleted meanwhile says so.
        QVERIFY(!db.updateUnitConversion(first, 11, &err));
        QCOMPARE(err, QStringLiteral("This unit conversion no longer exists."));
        QVERIFY(exec(QStringLiteral("DELETE FROM items")));
        // Takes the 24 option, the last one for Box and Pcs. Box to Dozen is another pair and is
        // the one that remains.
        QVERIFY(db.deleteUnitConversion(box, pcs, &err));
        QCOMPARE(db.getUnitConversions(box).size(), 1);
        QVERIFY(db.getUnitConversions(0).isEmpty());
    }

    // A failed rate change leaves the option and its products as they were, nothing queued.
    void rateChangeIsAllOrNothing()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int box = db.addMaster(QStringLiteral("units"), {{"name", "Box"}});
        const int pcs = db.addMaster(QStringLiteral("units"), {{"name", "Pcs"}});
        int option = 0;
        QVERIFY(db.saveUnitConversion(box, pcs, 6, nullptr, &option));
        QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku, unit_conversion_id, conversion_rate) "
                                    "VALUES ('C1','N','K',?,6)"),
                     {option}));
        QVERIFY(exec(QStringLiteral("DELETE FROM sync_outbox")));
        // Makes the update fail at the products, after the point where the option's own rate could
        // already have been written. Only a rollback brings that rate back to 6.
        QVERIFY(exec(QStringLiteral("CREATE TRIGGER block_rate BEFORE UPDATE OF conversion_rate ON items "
                                    "BEGIN SELECT RAISE(ABORT, 'blocked'); END")));
        QString err;
        QVERIFY(!db.updateUnitConversion(option, 8, &err));
        // A trigger belongs to the schema and outlives the emptying of the tables in reset(), so
        // it is dropped before the remaining checks can end the test.
        QVERIFY(exec(QStringLiteral("DROP TRIGGER block_rate")));
        QVERIFY(err.contains(QStringLiteral("blocked")));
        QCOMPARE(scalar(QStringLiteral("SELECT rate FROM unit_conversion_options WHERE id=?"), {option}).toDouble(), 6.0);
        QCOMPARE(outboxCount(), 0);
    }

    void skuStems_data()
    {
        QTest::addColumn<QString>("category"); // empty: none
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("expected");
        // The first three letters in capitals, the device code D, then a counter of at least four
        // digits.
        QTest::newRow("mobile phones") << "Mobile Phones" << QStringList() << "MOB-D-0001";
        QTest::newRow("no category") << "" << QStringList() << "ITM-D-0001";
        // A short name gives a short stem; it is not filled up to three letters.
        QTest::newRow("two letters") << "tv" << QStringList() << "TV-D-0001";
        // Dropping the signs first gives ABC. Cutting to three characters first would take "A-B"
        // and leave only AB.
        QTest::newRow("punctuation dropped before cutting") << "A-B.C Gear" << QStringList() << "ABC-D-0001";
        // No Latin letter is left to build a stem from, so it falls back to ITM, as without a
        // category.
        QTest::newRow("bengali name") << QString::fromUtf8("মোবাইল") << QStringList() << "ITM-D-0001";
        // The next number follows the highest in use, not the number of SKUs or the first gap:
        // after 1 and 99 comes 100.
        QTest::newRow("typed by hand") << "Mobile" << QStringList{"MOB-D-0001", "MOB-D-0099"} << "MOB-D-0100";
        // SKUs of the older form, without the device code, stay as they are, outside the series.
        QTest::newRow("older form") << "Mobile" << QStringList{"MOB-0001", "MOB-0099"} << "MOB-D-0001";
        // The device code has to match as a whole: D2 is a series of its own, and its 7 doesn't
        // move the counter of D.
        QTest::newRow("another device's") << "Mobile" << QStringList{"MOB-D2-0007"} << "MOB-D-0001";
        QTest::newRow("counter overflow") << "Mobile" << QStringList{"MOB-D-9999"} << "MOB-D-10000";
        // 9223372036854775807 is the largest signed 64-bit integer, so this is the last number the
        // counter can give.
        QTest::newRow("one below the largest number")
            << "Mobile" << QStringList{"MOB-D-9223372036854775806"} << "MOB-D-9223372036854775807";
        // No number is left: none is drawn, rather than one wrapped round to a negative.
        QTest::newRow("the largest number") << "Mobile" << QStringList{"MOB-D-9223372036854775807"} << "";
        QTest::newRow("past the largest number") << "Mobile" << QStringList{"MOB-D-99999999999999999999"} << "";
    }
    void skuStems()
    {
        QFETCH(QString, category);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        DatabaseManager& db = DatabaseManager::instance();
        // One branch: no branch prefix, the device code all the same.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_session.biz.secondBranch}));
        // The branch was changed by plain SQL, so the branch context has to read the table again
        // before it sees a single active branch.
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().isSingleBranchMode());
        int categoryId = 0;
        if (!category.isEmpty())
            categoryId = db.addMaster(QStringLiteral("categories"), {{"name", category}});
        // Numbers the item codes X1, X2 and so on, to keep them distinct and away from the SKU
        // series under test.
        int n = 0;
        for (const QString& sku : existing)
            QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES (?,?,?)"),
                         {QStringLiteral("X%1").arg(++n), sku, sku}));
        // Generating only proposes the next SKU. Until an item is saved with it, the same call
        // gives the same answer.
        QCOMPARE(db.generateSku(categoryId), expected);
        QCOMPARE(db.generateSku(categoryId), expected); // nothing reserved
        if (expected.isEmpty()) {
            // A product left to take the next SKU of the category is refused, with the reason.
            QVariantMap data = product(QStringLiteral("Phone"));
            data.insert(QStringLiteral("category_id"), categoryId);
            QString err;
            QCOMPARE(db.addItem(data, {}, &err), 0);
            QCOMPARE(err, DatabaseManager::numberSeriesFullMessage());
            QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM items WHERE name='Phone'")), 0);
        }
    }

    void itemCodes()
    {
        DatabaseManager& db = DatabaseManager::instance();
        // The highest five-digit number in the older form. If it counted, the next code would be
        // 100000 instead of 00001.
        QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('ITM-99999','a','a')")));
        // Two branches: the branch prefix and the device code go in; the main branch has none.
        QCOMPARE(db.generateItemCode(), QStringLiteral("ITM-D-00001"));
        QVERIFY(exec(QStringLiteral("UPDATE branches SET code='BR2' WHERE id=?"), {m_session.biz.secondBranch}));
        db.setCurrentBranchId(m_session.biz.secondBranch);
        // The branch code goes between the stem and the device code, and the branch has its own
        // counter starting at 1.
        QCOMPARE(db.generateItemCode(), QStringLiteral("ITM-BR2-D-00001"));
        // SKUs are written with four digits where item codes have five, and 0 stands for no
        // category.
        QCOMPARE(db.generateSku(0), QStringLiteral("ITM-BR2-D-0001"));

        // One branch: the device code still goes in, so two tills never draw the same code;
        // the counter is written in full past its width, and codes of the older form
        // (ITM-99999 above) stay outside the series.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_session.biz.secondBranch}));
        // The second branch is inactive now, so the current branch goes back to the main one
        // before the single-branch codes are drawn.
        db.setCurrentBranchId(m_session.biz.mainBranch);
        BranchContext::instance().refreshBranches();
        QVERIFY(BranchContext::instance().isSingleBranchMode());
        QCOMPARE(db.generateItemCode(), QStringLiteral("ITM-D-00001"));
        QVERIFY(exec(QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('ITM-D-99999','b','b')")));
        // 99999 + 1 needs six digits. The width is a minimum, so the number is neither cut nor
        // started again.
        QCOMPARE(db.generateItemCode(), QStringLiteral("ITM-D-100000"));
    }

private:
    // A master's records travel under its sync identity, not its local number.
    static QString masterSyncId(const char* table, int id)
    {
        // A table name can't be bound as a value, so it is put into the text; pass only fixed
        // names here. The id is bound. With no such row the result is an empty string.
        return scalar(QStringLiteral("SELECT firestore_id FROM %1 WHERE id=?").arg(QLatin1String(table)), {id})
            .toString();
    }

    // Holds the environment and the ids of the two branches for the whole run; reset() empties
    // tables but keeps both.
    Session m_session;
};

ORVANE_TEST_GUILESS_MAIN(TstItemMasters)
#include "tst_itemmasters.moc"
