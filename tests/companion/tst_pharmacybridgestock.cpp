// The pharmacy facade's stock screens: the batch inventory and the medicine alerts of the
// current branch, filtered and paged in SQL, their cards over the whole branch.

#include "pharmacy/pharmacybridge.h"
#include "pharmacybridgefixture.h"
#include "support/statementcounter.h"
#include "support/testmain.h"

#include <QtTest>

using namespace PharmacyBridgeFixture;

namespace {

// Keeps the order of the rows, so a comparison with a list checks the sorting too. A null or
// missing value becomes empty text.
QStringList columnOf(const QVariantMap& result, const QString& key)
{
    QStringList out;
    for (const QVariant& v : result.value(QStringLiteral("rows")).toList())
        out << v.toMap().value(key).toString();
    return out;
}

// The cards as "key=value" in their order.
QStringList cardsOf(const QVariantMap& result)
{
    QStringList out;
    for (const QVariant& v : result.value(QStringLiteral("cards")).toList()) {
        const QVariantMap c = v.toMap();
        // QString::number drops trailing zeros, so a whole amount such as 26.0 reads "value=26".
        out << c.value(QStringLiteral("key")).toString() + QLatin1Char('=')
                   + QString::number(c.value(QStringLiteral("value")).toDouble());
    }
    return out;
}

// Gives the first match only, which matters for a batch lying in two warehouses. Without a match
// the map is empty and its values read as 0 or empty text, so a check for 0 days proves the row
// only together with a check of its state.
QVariantMap rowWithBatch(const QVariantMap& result, const QString& batchNo)
{
    for (const QVariant& v : result.value(QStringLiteral("rows")).toList()) {
        if (v.toMap().value(QStringLiteral("batch_no")).toString() == batchNo)
            return v.toMap();
    }
    return {};
}

} // namespace

// Each test lays its own stock on top of the shop that init() opens. As init() and cleanup() also
// run around every data row, the helpers that lay stock always start from a fresh shop and may use
// fixed names and batch numbers.
class TstPharmacyBridgeStock : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openPharmacyShop(&m_shop));
    }
    void cleanup() { m_env.reset(); }

    // Six stocked lines in branch 3 (one batch in two warehouses), one emptied line, one
    // batch also held by branch 2 and so without a valuation here.
    void inventoryFiltersAndPages_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("state");
        // A flag and not the warehouse id, because Qt Test calls the data function before init()
        // has opened the shop. The test turns it into the id.
        QTest::addColumn<bool>("shelf");
        QTest::addColumn<QStringList>("batches");
        // Ordered by expiry, the earliest first. V91 stands twice because a line is one batch in
        // one warehouse, and the emptied batch ZERO is not listed.
        const QStringList all{"EXP1", "TOD1", "N90", "V91", "V91", "OTH1"};
        QTest::newRow("everything") << "" << "" << false << all;
        QTest::newRow("expired") << "" << "Expired" << false << QStringList{"EXP1"};
        // The near state takes in both ends of the window: TOD1 expires today and N90 in exactly
        // 90 days, while V91 is one day beyond.
        QTest::newRow("near") << "" << "Near Expiry" << false << QStringList{"TOD1", "N90"};
        QTest::newRow("valid") << "" << "Valid" << false << QStringList{"V91", "V91", "OTH1"};
        QTest::newRow("shelf") << "" << "" << true << QStringList{"V91"};
        // The blanks around the text are dropped and its case is ignored.
        QTest::newRow("name any case") << "  CHARLIE " << "" << false << QStringList{"N90"};
        QTest::newRow("batch number") << "v91" << "" << false << QStringList{"V91", "V91"};
        // Part of the generic's name is enough. Only Bravo has a generic, and TOD1 is its batch.
        QTest::newRow("generic") << "paraceta" << "" << false << QStringList{"TOD1"};
    }
    void inventoryFiltersAndPages()
    {
        QFETCH(QString, search);
        QFETCH(QString, state);
        QFETCH(bool, shelf);
        QFETCH(QStringList, batches);
        layInventory();
        PharmacyBridge bridge;
        // Warehouse 0 stands for every warehouse of the branch.
        const QVariantMap r = bridge.batchInventory(search, state, shelf ? m_shop.shelfWh : 0);
        QVERIFY2(r.value(QStringLiteral("ok")).toBool(), qPrintable(r.value(QStringLiteral("error")).toString()));
        QCOMPARE(columnOf(r, QStringLiteral("batch_no")), batches);
        // Equal to the rows shown only because all matches fit on one page;
        // inventoryRowsAndPaging() shows the two apart.
        QCOMPARE(r.value(QStringLiteral("total")).toInt(), batches.size());
        QCOMPARE(r.value(QStringLiteral("source")).toString(), QStringLiteral("pharmacy"));
        // The cards count the whole branch, whatever the filters kept.
        QCOMPARE(cardsOf(r), (QStringList{"expired=1", "near=2", "valid=3", "unvalued=1", "value=26", "risk=8"}));
    }

    // A search that matches nothing lists nothing, and the cards still count the branch's
    // pharmacy stock: the general batches stand in only where there is none.
    void inventorySearchFindingNothingKeepsItsCards()
    {
        layInventory();
        PharmacyBridge bridge;
        const QVariantMap r = bridge.batchInventory(QStringLiteral("no such medicine"));
        QVERIFY(r.value(QStringLiteral("ok")).toBool());
        QVERIFY(r.value(QStringLiteral("rows")).toList().isEmpty());
        QCOMPARE(r.value(QStringLiteral("total")).toInt(), 0);
        QCOMPARE(r.value(QStringLiteral("source")).toString(), QStringLiteral("pharmacy"));
        QCOMPARE(cardsOf(r), (QStringList{"expired=1", "near=2", "valid=3", "unvalued=1", "value=26", "risk=8"}));
    }

    // A name with a capital outside ASCII is found however it is typed, in the inventory and
    // in the alerts, also after the medicine is renamed.
    void searchesFoldNamesBeyondAscii()
    {
        const int ebene = addPharmacyItem(QStringLiteral("Ébène Syrup"));
        // Ten days ahead is close enough for an alert, so the same batch can be looked for in both
        // lists.
        QVERIFY(stockBatch(ebene, m_shop.mainWh, QStringLiteral("EB1"), 3, isoInDays(10), 2) > 0);
        PharmacyBridge bridge;
        // SQLite's own lower() and LIKE fold ASCII letters only by default, so a search resting on
        // them alone would miss the first two spellings or find them by chance of typing.
        for (const QString& typed : {QStringLiteral("ébène"), QStringLiteral("ÉBÈNE"), QStringLiteral("Ébène Syrup")}) {
            QCOMPARE(columnOf(bridge.batchInventory(typed), QStringLiteral("batch_no")), QStringList{"EB1"});
            QCOMPARE(columnOf(bridge.medicineAlerts(typed), QStringLiteral("batch_no")), QStringList{"EB1"});
        }
        // Renamed by plain SQL, past the facade, so whatever the search compares with has to
        // follow the items table itself. The old name must stop matching as well as the new one
        // start.
        QVERIFY(exec(QStringLiteral("UPDATE items SET name='Öl Drops' WHERE id=?"), {ebene}));
        QVERIFY(columnOf(bridge.batchInventory(QStringLiteral("ébène")), QStringLiteral("batch_no")).isEmpty());
        QCOMPARE(columnOf(bridge.batchInventory(QStringLiteral("öl")), QStringLiteral("batch_no")), QStringList{"EB1"});
    }

    // The cards are worked out once and kept while the branch's stock stands still: the next
    // call reads one page, and a change of stock, expiry or valuation is counted anew.
    void inventoryCardsKeptUntilTheStockMoves()
    {
        layInventory();
        PharmacyBridge bridge;
        // This first call works the cards out; the calls below are measured against it.
        QCOMPARE(cardsOf(bridge.batchInventory()).first(), QStringLiteral("expired=1"));
        {
            StatementCounter counter(db());
            // Asks with another filter than the first call, so this also shows that the kept cards
            // do not depend on the filter.
            const QVariantMap again = bridge.batchInventory(QString(), QStringLiteral("Near Expiry"));
            QCOMPARE(again.value(QStringLiteral("total")).toInt(), 2);
            // The card query is recognised by this piece of its text. If that query is reworded,
            // change the text here too, or the count will be 0 whatever has run.
            QCOMPARE(counter.count(QStringLiteral("GROUP BY line_state")), 0);
        }
        // Written straight to the table, so the kept cards must notice a change that did not pass
        // through the bridge. All three quantities go to 0, which leaves nothing of the batch.
        QVERIFY(exec(QStringLiteral("UPDATE batch_warehouse_stock SET qty_good=0, qty_damaged=0, qty_quarantine=0 WHERE "
                                    "batch_id=(SELECT id FROM medicine_batches WHERE batch_no='EXP1')")));
        QCOMPARE(cardsOf(bridge.batchInventory()).first(), QStringLiteral("expired=0"));
        // Here only the date moves and no quantity does. EXP1 is already gone, so the one expired
        // line is now N90.
        QVERIFY(exec(QStringLiteral("UPDATE medicine_batches SET expiry_date=? WHERE batch_no='N90'"), {isoInDays(-5)}));
        QCOMPARE(cardsOf(bridge.batchInventory()).first(), QStringLiteral("expired=1"));
        QCOMPARE(bridge.batchInventory(QString(), QStringLiteral("Expired")).value(QStringLiteral("total")).toInt(), 1);
    }

    // The steps build on each other: Echo's price and the two batches added later all enter the
    // card figures checked near the end, so moving a step changes the expected sums.
    void inventoryRowsAndPaging()
    {
        layInventory();
        // Echo's batch wants a valuation of this branch: it is worth Echo's price here, 1.5 a
        // unit, as the balance sheet carries it.
        QVERIFY(exec(QStringLiteral("UPDATE item_branches SET purchase_price=1.5 WHERE branch_id=? AND item_id=(SELECT id "
                                    "FROM items WHERE name='Echo')"),
                     {BranchContext::instance().branchId()}));
        PharmacyBridge bridge;
        QVariantMap r = bridge.batchInventory();
        // No setting has been written yet, so this is the default window.
        QCOMPARE(r.value(QStringLiteral("warn_days")).toInt(), 90);
        const QVariantMap expired = rowWithBatch(r, QStringLiteral("EXP1"));
        QCOMPARE(expired.value(QStringLiteral("days_left")).toInt(), -1);
        QCOMPARE(expired.value(QStringLiteral("state")).toString(), QStringLiteral("Expired"));
        QCOMPARE(expired.value(QStringLiteral("value")).toDouble(), 8.0);
        QCOMPARE(expired.value(QStringLiteral("valuation_resolved")).toBool(), true);
        QCOMPARE(expired.value(QStringLiteral("warehouse")).toString(), QStringLiteral("South store"));
        QCOMPARE(expired.value(QStringLiteral("qty_total")).toDouble(), 4.0);
        // A batch is still near on its expiry day, with 0 days left, and becomes expired the day
        // after.
        const QVariantMap today = rowWithBatch(r, QStringLiteral("TOD1"));
        QCOMPARE(today.value(QStringLiteral("days_left")).toInt(), 0);
        QCOMPARE(today.value(QStringLiteral("state")).toString(), QStringLiteral("Near Expiry"));
        QCOMPARE(today.value(QStringLiteral("generic")).toString(), QStringLiteral("Paracetamol"));
        QCOMPARE(rowWithBatch(r, QStringLiteral("N90")).value(QStringLiteral("days_left")).toInt(), 90);
        const QVariantMap unvalued = rowWithBatch(r, QStringLiteral("OTH1"));
        // The batch's own price stays null and the line stays unresolved, although its value is
        // now worked out from the item's price in this branch. A reader cannot infer one from the
        // other.
        QVERIFY(unvalued.value(QStringLiteral("purchase_price")).isNull());
        QCOMPARE(unvalued.value(QStringLiteral("value")).toDouble(), 6 * 1.5);
        QCOMPARE(unvalued.value(QStringLiteral("valuation_resolved")).toBool(), false);

        // The last two figures are the rows to skip and the rows to return: EXP1 and TOD1 are
        // passed over, and the page ends on the first of the two V91 lines. The total still counts
        // all six.
        r = bridge.batchInventory(QString(), QString(), 0, 2, 2);
        QCOMPARE(columnOf(r, QStringLiteral("batch_no")), (QStringList{"N90", "V91"}));
        QCOMPARE(r.value(QStringLiteral("total")).toInt(), 6);

        // A batch without a date comes last, 9999 days away; text that is no date is 0 days.
        const int foxtrot = addPharmacyItem(QStringLiteral("Foxtrot"));
        const int golf = addPharmacyItem(QStringLiteral("Golf"));
        // Both batches are stocked with a real date and given their odd ones afterwards by SQL, so
        // the stocking itself works on ordinary input.
        const qint64 blank = stockBatch(foxtrot, m_shop.mainWh, QStringLiteral("BLANK"), 1, isoInDays(700), 1);
        const qint64 odd = stockBatch(golf, m_shop.mainWh, QStringLiteral("ODD"), 1, isoInDays(700), 1);
        // A text of blanks counts as no date, not as a bad one.
        QVERIFY(exec(QStringLiteral("UPDATE medicine_batches SET expiry_date=' ' WHERE id=?"), {blank}));
        QVERIFY(exec(QStringLiteral("UPDATE medicine_batches SET expiry_date='soon' WHERE id=?"), {odd}));
        r = bridge.batchInventory();
        QCOMPARE(columnOf(r, QStringLiteral("batch_no")).last(), QStringLiteral("BLANK"));
        QCOMPARE(rowWithBatch(r, QStringLiteral("BLANK")).value(QStringLiteral("days_left")).toInt(), 9999);
        QCOMPARE(rowWithBatch(r, QStringLiteral("BLANK")).value(QStringLiteral("state")).toString(),
                 QStringLiteral("Valid"));
        QCOMPARE(rowWithBatch(r, QStringLiteral("ODD")).value(QStringLiteral("days_left")).toInt(), 0);
        QCOMPARE(rowWithBatch(r, QStringLiteral("ODD")).value(QStringLiteral("state")).toString(),
                 QStringLiteral("Near Expiry"));
        // ODD joins the near lines and BLANK the valid ones. The value grows from 26 by 6×1.5 = 9
        // for OTH1 and by 1 for each new batch, which makes 37. OTH1 remains in unvalued although
        // it now adds to the value.
        QCOMPARE(cardsOf(r), (QStringList{"expired=1", "near=3", "valid=4", "unvalued=1", "value=37", "risk=8"}));
        // A page across the last dated line and the undated one.
        r = bridge.batchInventory(QString(), QString(), 0, 6, 2);
        // Six lines are skipped out of eight. ODD is seventh, behind OTH1, despite its 0 days
        // left, so the order does not follow days_left.
        QCOMPARE(columnOf(r, QStringLiteral("batch_no")), (QStringList{"ODD", "BLANK"}));
        QCOMPARE(bridge.batchInventory(QString(), QStringLiteral("Valid")).value(QStringLiteral("total")).toInt(), 4);

        // A window that is no number of days reads as 90.
        QVERIFY(exec(QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES "
                                    "('ph_expiry_warning_days','0')")));
        QCOMPARE(bridge.batchInventory().value(QStringLiteral("warn_days")).toInt(), 90);
    }

    // Without a pharmacy line that passes, the branch's general batches are listed.
    void inventoryFallsBackToGeneralBatches()
    {
        const int item = addPharmacyItem(QStringLiteral("Soap"), false);
        QVERIFY(exec(QStringLiteral("UPDATE item_branches SET purchase_price=4 WHERE item_id=? AND branch_id=3"), {item}));
        // Only G1 and G2 may show: G3 belongs to branch 2 and G4 has nothing remaining.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_batches (item_id, batch_no, expiry_date, qty_in, qty_remaining, "
                                    "branch_id) VALUES (?,'G1',?,5,5,3), (?,'G2',NULL,2,2,3), (?,'G3',?,9,9,2), "
                                    "(?,'G4',?,3,0,3)"),
                     {item, isoInDays(-3), item, item, isoInDays(10), item, isoInDays(10)}));
        PharmacyBridge bridge;
        QVariantMap r = bridge.batchInventory();
        QCOMPARE(r.value(QStringLiteral("source")).toString(), QStringLiteral("general"));
        // The undated batch comes first here, the reverse of the pharmacy list, where it comes
        // last.
        QCOMPARE(columnOf(r, QStringLiteral("batch_no")), (QStringList{"G2", "G1"}));
        const QVariantMap g1 = rowWithBatch(r, QStringLiteral("G1"));
        QCOMPARE(g1.value(QStringLiteral("state")).toString(), QStringLiteral("Expired"));
        QCOMPARE(g1.value(QStringLiteral("value")).toDouble(), 20.0);
        QCOMPARE(g1.value(QStringLiteral("warehouse")).toString(), QString());
        // The key is absent from general rows rather than false, so a reader has to allow for its
        // absence.
        QVERIFY(!g1.contains(QStringLiteral("valuation_resolved")));
        QCOMPARE(rowWithBatch(r, QStringLiteral("G2")).value(QStringLiteral("days_left")).toInt(), 9999);
        // The item's branch price of 4 values both batches: 5×4 + 2×4 = 28, of which the expired
        // G1 is 20. The undated G2 counts as valid.
        QCOMPARE(cardsOf(r), (QStringList{"expired=1", "near=0", "valid=1", "unvalued=0", "value=28", "risk=20"}));
        // General batches lie in no warehouse.
        r = bridge.batchInventory(QString(), QString(), m_shop.mainWh);
        QVERIFY(r.value(QStringLiteral("rows")).toList().isEmpty());
        QVERIFY(r.value(QStringLiteral("ok")).toBool());
    }

    void alertsTypesAndCards()
    {
        layAlerts();
        PharmacyBridge bridge;
        const QVariantMap r = bridge.medicineAlerts();
        QVERIFY2(r.value(QStringLiteral("ok")).toBool(), qPrintable(r.value(QStringLiteral("error")).toString()));
        QStringList seen;
        for (const QVariant& v : r.value(QStringLiteral("rows")).toList()) {
            const QVariantMap a = v.toMap();
            // Null days are written as a dash, to keep a stock alert without a date apart from A0,
            // which has 0 days. Passing all the texts to one arg() call keeps a percent sign in
            // one of them from being taken as a placeholder.
            seen << QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(a.value(QStringLiteral("batch_no")).toString(), a.value(QStringLiteral("type")).toString(),
                             a.value(QStringLiteral("severity")).toString(),
                             a.value(QStringLiteral("days")).isNull() ? QStringLiteral("-")
                                                                      : a.value(QStringLiteral("days")).toString(),
                             a.value(QStringLiteral("action")).toString());
        }
        // Day 30 is the last of Expiring Soon and day 31 the first of Near Expiry. Alerts on
        // batches come first by date, then those on stock levels, which have no batch number. A91,
        // AQ and the inactive and elsewhere items raise none.
        QCOMPARE(seen, (QStringList{
                           "A-1|Expired|High|-1|Remove from shelf · return to supplier or dispose",
                           "A0|Expiring Soon|High|0|Sell first (FEFO) · discount or return",
                           "A30|Expiring Soon|High|30|Sell first (FEFO) · discount or return",
                           "A31|Near Expiry|Medium|31|Plan to sell soon · avoid reordering",
                           "|Out of Stock|High|-|Out of stock · create a purchase order now",
                           "|Low Stock|Medium|-|Below minimum level · reorder",
                       }));
        QCOMPARE(r.value(QStringLiteral("total")).toInt(), 6);
        // The risk here takes in the expired and the soon expiring stock: 4×2 + 5×2 + 1×4 = 22.
        // A31 is left out. The inventory's risk card counts expired stock only, so the two are not
        // interchangeable.
        QCOMPARE(cardsOf(r), (QStringList{"Expired=1", "Expiring Soon=2", "Near Expiry=1", "Low Stock=1",
                                          "Out of Stock=1", "risk=22"}));
    }

    void alertsFilterRowsNotCards()
    {
        layAlerts();
        PharmacyBridge bridge;
        const QStringList cards{"Expired=1", "Expiring Soon=2", "Near Expiry=1", "Low Stock=1", "Out of Stock=1",
                                "risk=22"};
        QVariantMap r = bridge.medicineAlerts(QString(), QStringLiteral("Low Stock"));
        QCOMPARE(columnOf(r, QStringLiteral("medicine")), QStringList{QStringLiteral("Low item")});
        QCOMPARE(cardsOf(r), cards);
        // Trimmed and folded, the text matches the start of two batch numbers.
        r = bridge.medicineAlerts(QStringLiteral(" a3 "));
        QCOMPARE(columnOf(r, QStringLiteral("batch_no")), (QStringList{"A30", "A31"}));
        QCOMPARE(cardsOf(r), cards);
        // Found by the strength given to Amoxil in layAlerts(), so both of its listed batches come
        // back.
        r = bridge.medicineAlerts(QStringLiteral("250 MG"));
        QCOMPARE(columnOf(r, QStringLiteral("batch_no")), (QStringList{"A-1", "A0"}));
        // Unlike the search text, the type must match in case too; a type that is not known lists
        // nothing and is no error.
        r = bridge.medicineAlerts(QString(), QStringLiteral("expired"));
        QVERIFY(r.value(QStringLiteral("rows")).toList().isEmpty());
        QCOMPARE(cardsOf(r), cards);
        // Skips four alerts and returns one, the fifth in the order checked by
        // alertsTypesAndCards().
        r = bridge.medicineAlerts(QString(), QString(), 4, 1);
        QCOMPARE(columnOf(r, QStringLiteral("type")), QStringList{QStringLiteral("Out of Stock")});
        QCOMPARE(r.value(QStringLiteral("total")).toInt(), 6);
    }

private:
    // A failed QVERIFY in here leaves only this helper: the test is marked as failed but carries
    // on with the stock laid so far. The first message is then the one to read.
    void layInventory()
    {
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_generics (uuid, name) VALUES ('gp','Paracetamol')")));
        const int alpha = addPharmacyItem(QStringLiteral("Alpha"));
        const int bravo = addPharmacyItem(QStringLiteral("Bravo"));
        const int charlie = addPharmacyItem(QStringLiteral("Charlie"));
        const int delta = addPharmacyItem(QStringLiteral("Delta"));
        const int echo = addPharmacyItem(QStringLiteral("Echo"));
        const int zulu = addPharmacyItem(QStringLiteral("Zulu"));
        QVERIFY(exec(QStringLiteral("UPDATE medicine_details SET generic_id=(SELECT id FROM medicine_generics WHERE "
                                    "uuid='gp') WHERE item_id=?"),
                     {bravo}));
        // The dates sit on the edges of the states: -1 is just expired, 0 and 90 are the first and
        // last near days, and 91 is the first valid one.
        QVERIFY(stockBatch(alpha, m_shop.mainWh, QStringLiteral("EXP1"), 4, isoInDays(-1), 2) > 0);
        QVERIFY(stockBatch(bravo, m_shop.mainWh, QStringLiteral("TOD1"), 5, isoInDays(0), 2) > 0);
        QVERIFY(stockBatch(charlie, m_shop.mainWh, QStringLiteral("N90"), 1, isoInDays(90), 3) > 0);
        QVERIFY(stockBatch(delta, m_shop.mainWh, QStringLiteral("V91"), 2, isoInDays(91), 1) > 0);
        // The same item, number and date as the line above in another warehouse, which gives one
        // batch with two stock lines.
        QVERIFY(stockBatch(delta, m_shop.shelfWh, QStringLiteral("V91"), 3, isoInDays(91), 1) > 0);
        const qint64 other = stockBatch(echo, m_shop.mainWh, QStringLiteral("OTH1"), 6, isoInDays(200), 5);
        const qint64 zero = stockBatch(zulu, m_shop.mainWh, QStringLiteral("ZERO"), 1, isoInDays(100), 5);
        QVERIFY(other > 0 && zero > 0);
        // Stocked first and emptied afterwards, so that a line with quantity 0 exists. Its 100
        // days would put it between V91 and OTH1 if it were listed.
        QVERIFY(exec(QStringLiteral("UPDATE batch_warehouse_stock SET qty_good=0 WHERE batch_id=?"), {zero}));
        // Branch 2 holds the batch too and this branch has no price of its own for it.
        QVERIFY(exec(QStringLiteral("DELETE FROM medicine_batch_branch_prices WHERE batch_id=?"), {other}));
        QVERIFY(exec(QStringLiteral("INSERT INTO batch_warehouse_stock (batch_id, warehouse_id, branch_id, qty_good) "
                                    "VALUES (?,?,2,7)"),
                     {other, m_shop.northWh}));
    }

    void layAlerts()
    {
        const int amox = addPharmacyItem(QStringLiteral("Amoxil"), true, 0, false, false, QStringLiteral("250 mg"));
        const int ceft = addPharmacyItem(QStringLiteral("Ceftron"));
        QVERIFY(stockBatch(amox, m_shop.mainWh, QStringLiteral("A-1"), 4, isoInDays(-1), 2) > 0);
        QVERIFY(stockBatch(amox, m_shop.mainWh, QStringLiteral("A0"), 5, isoInDays(0), 2) > 0);
        QVERIFY(stockBatch(ceft, m_shop.mainWh, QStringLiteral("A30"), 1, isoInDays(30), 4) > 0);
        QVERIFY(stockBatch(ceft, m_shop.mainWh, QStringLiteral("A31"), 1, isoInDays(31), 4) > 0);
        // One day beyond the 90-day window, so it raises no alert.
        QVERIFY(stockBatch(ceft, m_shop.mainWh, QStringLiteral("A91"), 1, isoInDays(91), 4) > 0);
        // Only quarantined stock raises no expiry alert.
        const qint64 held = stockBatch(ceft, m_shop.mainWh, QStringLiteral("AQ"), 2, isoInDays(5), 4);
        // SQL reads the right-hand sides from the row as it was, so the good quantity is moved
        // over before it becomes 0.
        QVERIFY(exec(QStringLiteral("UPDATE batch_warehouse_stock SET qty_quarantine=qty_good, qty_good=0 "
                                    "WHERE batch_id=?"),
                     {held}));
        const int low = addPharmacyItem(QStringLiteral("Low item"), false);
        const int gone = addPharmacyItem(QStringLiteral("Gone item"), false);
        const int inactive = addPharmacyItem(QStringLiteral("Inactive item"), false);
        const int elsewhere = addPharmacyItem(QStringLiteral("Elsewhere item"), false);
        // All four get the same minimum, so the inactive and elsewhere items would raise alerts
        // too if their exclusion failed.
        QVERIFY(exec(QStringLiteral("UPDATE items SET min_stock=5 WHERE id IN (?,?,?,?)"), {low, gone, inactive, elsewhere}));
        QVERIFY(exec(QStringLiteral("UPDATE items SET is_active=0 WHERE id=?"), {inactive}));
        QVERIFY(exec(QStringLiteral("DELETE FROM item_branches WHERE item_id=? AND branch_id=3"), {elsewhere}));
        // The only one of the four given stock, so it comes up as low where the gone item comes up
        // as out.
        QVERIFY(BranchFixture::setStock(low, 3, 5));
    }

    std::unique_ptr<TestEnvironment> m_env;
    // Filled again by every init(); its warehouse ids belong to the current environment only.
    PharmacyShop m_shop;
};

ORVANE_TEST_MAIN(TstPharmacyBridgeStock)
#include "tst_pharmacybridgestock.moc"
