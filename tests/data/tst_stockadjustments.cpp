// Stock adjustments: posting, reversal, the branch rules and the list queries.

#include "stockfixture.h"
#include "support/testmain.h"

using namespace StockFixture;
using FixtureBasics::num;

// Posts stock adjustments through DatabaseManager and checks what each one leaves in branch stock,
// document lines, stock movements, the sync outbox, model stock, batches and warehouse bins.
// init() gives every test a fresh product with 10 units and an empty outbox, so the expected
// numbers are counted from there. Most tests post an adjustment, compare the stored state, then
// reverse it or provoke a refusal and check that nothing moved. A refusal is recognised by an
// empty number or a false result, together with the exact text left in err.
class TstStockAdjustments : public QObject
{
    Q_OBJECT

private:
    Session m_session;
    int m_main = 0;
    int m_north = 0;
    // Created anew by init(), so it is not yet the current test's product while a _data function
    // runs.
    int m_item = 0;

    DatabaseManager& db() { return DatabaseManager::instance(); }

    // Names no warehouse and fixes the date at 2026-03-07, the day the date filters in
    // branchRulesAndQueries() are built around.
    static QVariantMap header(const QString& type, const QString& reason = QStringLiteral("Damage"))
    {
        return {{"adj_type", type}, {"adjustment_date", "2026-03-07"}, {"reason", reason}};
    }
    // The line value is derived from quantity and cost: 4 units at the default cost of 2 give 8,
    // which decreaseAndItsReversal() expects as the document's total. Model 0 stands for a line
    // without a model.
    static QVariantMap line(int item, double qty, double cost = 2, int model = 0)
    {
        return {{"item_id", item}, {"qty", qty}, {"unit_cost", cost}, {"line_value", qty * cost}, {"model_id", model}};
    }
    // The table name is pasted into the SQL text, since a table name cannot be a bound value; pass
    // only literals.
    int rows(const char* table) { return count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table))); }

private slots:
    // Runs once, while init() runs before each test or data row. The branch ids read here are used
    // by all later tests, so a reset has to leave both branches under the same ids.
    void initTestCase()
    {
        QVERIFY(m_session.open());
        m_main = m_session.biz.mainBranch;
        m_north = m_session.biz.secondBranch;
    }
    void init()
    {
        StockFixture::reset(m_session);
        m_item = newItem(QStringLiteral("Widget"), QStringLiteral("W-1"), 10);
        QVERIFY(m_item > 0);
        // Creating the product may queue entries of its own; clearing them last lets the tests
        // compare outbox counts with absolute numbers.
        exec(QStringLiteral("DELETE FROM sync_outbox"));
    }
    void cleanupTestCase()
    {
        MigrationBackup::setHistoryProvider({});
        m_session.env.reset();
    }

    // Follows one decrease through its whole life: 10 units less 4 leave 6, the reversal brings
    // back 10, and a second reversal is refused.
    void decreaseAndItsReversal()
    {
        QString err;
        const QString number = db().createStockAdjustment(header(QStringLiteral("Stock Decrease")),
                                                          {line(m_item, 4)}, &err);
        QCOMPARE(number, QStringLiteral("D-SA-000001"));
        QCOMPARE(branchQty(m_item, m_main), 6.0);
        const QVariantMap head = db().getStockAdjustment(number);
        QCOMPARE(head.value("status").toString(), QStringLiteral("Posted"));
        QCOMPARE(head.value("created_by").toString(), QStringLiteral("Admin"));
        QCOMPARE(head.value("total_value").toDouble(), 8.0);
        const QList<QVariantMap> lines = db().getStockAdjustmentLines(head.value("id").toInt());
        QCOMPARE(lines.size(), 1);
        // The line keeps the stock before and after it, 10 and 6, and the branch it was posted in,
        // though the caller passed none of these.
        QCOMPARE(lines.first().value("qty_before").toDouble(), 10.0);
        QCOMPARE(lines.first().value("qty_after").toDouble(), 6.0);
        QCOMPARE(lines.first().value("branch_id").toInt(), m_main);
        // The movement is signed, -4 for a decrease, and its note joins number, type and reason
        // with bars. Changing that format breaks this match.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE movement='ADJUST' AND qty=-4 "
                                      "AND note='D-SA-000001 | Stock Decrease | Damage'")),
                 1);
        QCOMPARE(outboxCount(QStringLiteral("stock_adjustments")), 1);
        QCOMPARE(outboxCount(QStringLiteral("stock_movement")), 1);
        QCOMPARE(outboxPayload(QStringLiteral("stock_adjustments"), number).value("lines").toList().size(), 1);

        QVERIFY2(db().reverseStockAdjustment(number, &err), qPrintable(err));
        QCOMPARE(branchQty(m_item, m_main), 10.0);
        const QVariantMap reversed = db().getStockAdjustment(number);
        QCOMPARE(reversed.value("status").toString(), QStringLiteral("Reversed"));
        QVERIFY(!reversed.value("reversed_by").toString().isEmpty());
        // A reversal adds an opposite movement of +4 and leaves the first one on file, which is
        // why the outbox then holds two movements.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE qty=4 AND note='REVERSE D-SA-000001'")),
                 1);
        QCOMPARE(outboxCount(QStringLiteral("stock_movement")), 2);
        // The payload read for the same number must now carry the new status, so that a receiver
        // learns of the reversal and not only of the posting.
        QCOMPARE(outboxPayload(QStringLiteral("stock_adjustments"), number).value("status").toString(),
                 QStringLiteral("Reversed"));

        // Without this refusal a repeated reversal would add the 4 units again and leave 14.
        QVERIFY(!db().reverseStockAdjustment(number, &err));
        QCOMPARE(err, QStringLiteral("Already reversed."));
        QCOMPARE(branchQty(m_item, m_main), 10.0);
    }

    void decreaseBeyondStock_data()
    {
        QTest::addColumn<double>("qty");
        QTest::addColumn<QString>("message");
        // The quantities keep their decimals: a request of 5.0002 is not shown as 5.
        QTest::newRow("5.0002 against 5") << 5.0002 << "Insufficient stock for Widget (available 5, requested 5.0002).";
        QTest::newRow("5.275 against 5") << 5.275 << "Insufficient stock for Widget (available 5, requested 5.275).";
        // An excess of only 0.00005 is still refused, but with the short message that gives
        // neither product nor quantities.
        QTest::newRow("5.00005 against 5") << 5.00005 << "Insufficient stock.";
    }
    void decreaseBeyondStock()
    {
        QFETCH(double, qty);
        QFETCH(QString, message);
        QString err;
        // Lowers the branch from 10 to 5. The outbox and ADJUST counts below cover this call too,
        // so it must neither queue an entry nor write a movement of that kind.
        QVERIFY(db().setBranchStock(m_item, m_main, 5, 0, &err));
        QVERIFY(db().createStockAdjustment(header(QStringLiteral("Decrease")), {line(m_item, qty)}, &err).isEmpty());
        QCOMPARE(err, message);
        QCOMPARE(branchQty(m_item, m_main), 5.0);
        QCOMPARE(rows("stock_adjustments"), 0);
        QCOMPARE(rows("stock_adjustment_lines"), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE movement='ADJUST'")), 0);
        QCOMPARE(outboxCount(), 0);
    }

    // Each row supplies the second line of a two-line adjustment whose first line is valid. Item
    // ids of 0 or below are placeholders that the test replaces, because QtTest calls this
    // function before init() has created the product.
    void aFailingLineLeavesNothing_data()
    {
        QTest::addColumn<QVariantMap>("second");
        QTest::addColumn<QString>("message");
        const QString invalid = QStringLiteral("Each adjustment product must be unique and have valid positive "
                                               "quantity and cost.");
        QTest::newRow("zero quantity") << line(0, 0) << invalid;
        // The item is unknown as well, yet the expected message is the one about quantity and
        // cost: a line's values are checked before its product is looked up.
        QTest::newRow("negative cost") << line(999999, 1, -2) << invalid;
        QTest::newRow("same item again") << line(-1, 1) << invalid;
        QTest::newRow("unknown item") << line(999999, 1) << "Product was not found.";
    }
    void aFailingLineLeavesNothing()
    {
        QFETCH(QVariantMap, second);
        QFETCH(QString, message);
        // A placeholder with a positive quantity becomes the real product, so line(-1, 1) repeats
        // the first line's item. One with quantity 0 becomes item 0, and 999999 is left alone to
        // stay unknown.
        if (second.value("item_id").toInt() <= 0)
            second.insert(QStringLiteral("item_id"), second.value("qty").toDouble() > 0 ? m_item : 0);
        QString err;
        // The valid first line would raise the stock to 13 if it were kept; finding 10 shows that
        // the lines are posted all together or not at all.
        QVERIFY(db().createStockAdjustment(header(QStringLiteral("Stock Increase")), {line(m_item, 3), second}, &err)
                    .isEmpty());
        QCOMPARE(err, message);
        QCOMPARE(branchQty(m_item, m_main), 10.0);
        QCOMPARE(rows("stock_adjustments"), 0);
        QCOMPARE(rows("stock_adjustment_lines"), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE movement='ADJUST'")), 0);
        QCOMPARE(outboxCount(), 0);
        QCOMPARE(db().generateAdjustmentNo(), QStringLiteral("D-SA-000001")); // the number stays free
    }

    // An expected stock of -1 marks a type that must be refused; the others give the stock after
    // one unit is added to or taken from 10.
    void adjustmentTypes_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("after");
        QTest::newRow("capitals") << "STOCK INCREASE" << 11.0;
        QTest::newRow("small letters") << "decrease" << 9.0;
        // Letter case is ignored and the word "Stock" may be left out, but blanks are not trimmed.
        QTest::newRow("leading blank") << " Stock Increase" << -1.0;
        QTest::newRow("other text") << "Found" << -1.0;
    }
    void adjustmentTypes()
    {
        QFETCH(QString, type);
        QFETCH(double, after);
        QString err;
        const QString number = db().createStockAdjustment(header(type), {line(m_item, 1)}, &err);
        if (after < 0) {
            QVERIFY(number.isEmpty());
            QCOMPARE(err, QStringLiteral("Invalid stock adjustment type."));
            return;
        }
        QCOMPARE(branchQty(m_item, m_main), after);
        // The type is stored as it was typed, not in a normalised spelling, so code reading it
        // back has to allow for "decrease" as well as "Stock Decrease".
        QCOMPARE(db().getStockAdjustment(number).value("adj_type").toString(), type);
    }

    // 10 units plus 5, less 13, leave 2. Undoing the increase would take 5 out of those 2, so it
    // is refused and the document stays Posted.
    void reversingAConsumedIncreaseIsRefused()
    {
        QString err;
        const QString increase = db().createStockAdjustment(header(QStringLiteral("Stock Increase")),
                                                            {line(m_item, 5)}, &err);
        QVERIFY(!increase.isEmpty());
        QVERIFY(!db().createStockAdjustment(header(QStringLiteral("Stock Decrease")), {line(m_item, 13)}, &err)
                     .isEmpty());
        QCOMPARE(branchQty(m_item, m_main), 2.0);
        // Drops the entries of the two postings, so the count at the end speaks only for the
        // refused reversal.
        exec(QStringLiteral("DELETE FROM sync_outbox"));

        QVERIFY(!db().reverseStockAdjustment(increase, &err));
        QCOMPARE(err, QStringLiteral("Insufficient stock."));
        QCOMPARE(branchQty(m_item, m_main), 2.0);
        QCOMPARE(db().getStockAdjustment(increase).value("status").toString(), QStringLiteral("Posted"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note LIKE 'REVERSE%'")), 0);
        QCOMPARE(outboxCount(), 0);
    }

    void reversalPutsBackEachModel()
    {
        // Model stock is business-wide, so it is adjusted only with one active branch.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_north}));
        QString err;
        const int brand = db().addMaster(QStringLiteral("brands"), {{"name", "Acme"}});
        const int m1 = db().addBrandModel(brand, QStringLiteral("M1"), {}, &err);
        const int m2 = db().addBrandModel(brand, QStringLiteral("M2"), {}, &err);
        // Splits the 10 units already in stock into 6 of M1 and 4 of M2. The branch quantity is
        // not raised by this: it is still 10 after the round trip below.
        QVERIFY(db().applyModelStock(m_item, m1, 6, 2, 0, &err));
        QVERIFY(db().applyModelStock(m_item, m2, 4, 2, 0, &err));
        auto modelStock = [&](int model) {
            return scalar(QStringLiteral("SELECT stock FROM item_models WHERE item_id=? AND model_id=?"),
                          {m_item, model})
                .toDouble();
        };

        // Once a product has stock by model, a line without a model is refused, as it would not
        // say which model's count to change.
        QVERIFY(db().createStockAdjustment(header(QStringLiteral("Stock Decrease")), {line(m_item, 1)}, &err)
                    .isEmpty());
        QCOMPARE(err, QStringLiteral("Select a Model for 'Widget'."));

        // The same product may appear twice when the models differ, so the uniqueness rule covers
        // item and model together. M1 goes from 6 to 4 and M2 from 4 to 1.
        const QString number = db().createStockAdjustment(header(QStringLiteral("Stock Decrease")),
                                                          {line(m_item, 2, 2, m1), line(m_item, 3, 2, m2)}, &err);
        QVERIFY2(!number.isEmpty(), qPrintable(err));
        QCOMPARE(modelStock(m1), 4.0);
        QCOMPARE(modelStock(m2), 1.0);
        QVERIFY2(db().reverseStockAdjustment(number, &err), qPrintable(err));
        QCOMPARE(modelStock(m1), 6.0);
        QCOMPARE(modelStock(m2), 4.0);
        QCOMPARE(branchQty(m_item, m_main), 10.0);

        // Lines written before they carried their model find it through their own movement.
        const QString legacy = db().createStockAdjustment(header(QStringLiteral("Stock Decrease")),
                                                          {line(m_item, 1, 2, m1), line(m_item, 2, 2, m2)}, &err);
        // Wipes the model from every stored line, leaving the movements as the only record of it.
        // The two quantities differ on purpose of the check: stock stands at 5 and 2, so a mix-up
        // of the lines would give 7 and 3, not 6 and 4.
        QVERIFY(exec(QStringLiteral("UPDATE stock_adjustment_lines SET model_id=0")));
        QVERIFY2(db().reverseStockAdjustment(legacy, &err), qPrintable(err));
        QCOMPARE(modelStock(m1), 6.0);
        QCOMPARE(modelStock(m2), 4.0);

        // With the second branch active again, a line that names a model is refused, even for an
        // increase.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Active' WHERE id=?"), {m_north}));
        QVERIFY(db().createStockAdjustment(header(QStringLiteral("Stock Increase")), {line(m_item, 1, 2, m1)}, &err)
                    .isEmpty());
        QCOMPARE(err, QStringLiteral("Model-level stock is shared globally and cannot be adjusted safely in a "
                                     "multi-branch business."));
    }

    // A product kept in dated batches: a decrease takes them earliest expiry first, an
    // expired one included, and what they lack comes from the stock outside them; the
    // reversal gives the batches back what it took.
    void decreaseTakesTheProductsBatches()
    {
        // Both dates are counted from today, so OLD is expired and LATE is not on whatever day the
        // test runs.
        const QString yesterday = QDate::currentDate().addDays(-1).toString(Qt::ISODate);
        const QString nextYear = QDate::currentDate().addYears(1).toString(Qt::ISODate);
        // The batches hold 5 and 4 of the 10 units, which leaves 1 outside them. LATE is inserted
        // first, so taking OLD first cannot come from insertion order.
        QVERIFY(exec(QStringLiteral("INSERT INTO item_batches (item_id, branch_id, batch_no, expiry_date, qty_in, "
                                    "qty_remaining, source_type, source_ref) VALUES (?,?,'LATE',?,5,5,'purchase','P-1'),"
                                    "(?,?,'OLD',?,4,4,'purchase','P-1')"),
                     {m_item, m_main, nextYear, m_item, m_main, yesterday}));
        const auto batch = [](const char* no) {
            return num(QStringLiteral("SELECT qty_remaining FROM item_batches WHERE batch_no=?"), {QLatin1String(no)});
        };
        QString err;
        // The 6 units empty OLD of its 4 and take 2 from LATE, leaving 3 there.
        const QString number = db().createStockAdjustment(header(QStringLiteral("Stock Decrease"), QStringLiteral("Expired")),
                                                          {line(m_item, 6)}, &err);
        QVERIFY2(!number.isEmpty(), qPrintable(err));
        QCOMPARE(branchQty(m_item, m_main), 4.0);
        QCOMPARE(batch("OLD"), 0.0);
        QCOMPARE(batch("LATE"), 3.0);
        // Of these 4 units LATE can give only 3; the last one is the unit outside the batches.
        const QString all = db().createStockAdjustment(header(QStringLiteral("Stock Decrease")), {line(m_item, 4)}, &err);
        QVERIFY2(!all.isEmpty(), qPrintable(err));
        QCOMPARE(branchQty(m_item, m_main), 0.0);
        QCOMPARE(batch("LATE"), 0.0);

        // The earlier decrease is reversed while the later one stands. OLD gets back 4 and LATE 2,
        // exactly what this document took, and the 3 units the other took from LATE stay out.
        QVERIFY2(db().reverseStockAdjustment(number, &err), qPrintable(err));
        QCOMPARE(branchQty(m_item, m_main), 6.0);
        QCOMPARE(batch("OLD"), 4.0);
        QCOMPARE(batch("LATE"), 2.0);
        // What was taken from batches is kept in item_batch_sales with the adjustment number as
        // sale_id. The reversal clears its own rows; the other document keeps one, for LATE, since
        // the unit outside the batches has none.
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batch_sales WHERE sale_id=?"), {number}), 0);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM item_batch_sales WHERE sale_id=?"), {all}), 1);
    }

    void medicineLinesAreRefusedPlainly()
    {
        // A row in medicine_details is enough to make the product a medicine, and its adjustment
        // is then refused before any stock moves.
        QVERIFY(exec(QStringLiteral("INSERT INTO medicine_details (uuid, item_id) VALUES ('med-1', ?)"), {m_item}));
        QString err;
        QVERIFY(db().createStockAdjustment(header(QStringLiteral("Stock Decrease")), {line(m_item, 1)}, &err)
                    .isEmpty());
        QCOMPARE(err, QStringLiteral("Pharmacy batch adjustment failed: the pharmacy stock engine is not available "
                                     "in this build."));
        QCOMPARE(branchQty(m_item, m_main), 10.0);
        QVERIFY(exec(QStringLiteral("DELETE FROM medicine_details")));
    }

    void warehouseModeLines()
    {
        QString err;
        // The header is written out because header() cannot carry a warehouse. Naming one while
        // warehouse mode is off is an error, not something silently ignored.
        QVERIFY(db().createStockAdjustment({{"adj_type", "Stock Increase"}, {"adjustment_date", "2026-03-07"},
                                            {"warehouse_id", 1}},
                                           {line(m_item, 1)}, &err)
                    .isEmpty());
        QCOMPARE(err, QStringLiteral("Warehouse selection is unavailable while warehouse mode is disabled."));

        QVERIFY(switchOn());
        const int store = db().getMainWarehouseId();
        // An id well past the main warehouse's stands for one that is not the branch's own.
        QVERIFY(db().createStockAdjustment({{"adj_type", "Stock Increase"}, {"adjustment_date", "2026-03-07"},
                                            {"warehouse_id", store + 100}},
                                           {line(m_item, 1)}, &err)
                    .isEmpty());
        QCOMPARE(err, QStringLiteral("The selected warehouse does not belong to the current branch."));
        // With the mode on and no warehouse named, the decrease falls on the main warehouse: its
        // bin goes from 10 to 6, and the line records that warehouse for a later reversal.
        const QString number = db().createStockAdjustment(header(QStringLiteral("Stock Decrease")),
                                                          {line(m_item, 4)}, &err);
        QVERIFY2(!number.isEmpty(), qPrintable(err));
        QCOMPARE(binQty(m_item, store), 6.0);
        QCOMPARE(db().getStockAdjustmentLines(db().getStockAdjustment(number).value("id").toInt())
                     .first()
                     .value("warehouse_id")
                     .toInt(),
                 store);
        // Imitates a line that never recorded its warehouse. The reversal is refused and does not
        // fall back on the main one, so the bin stays at 6.
        QVERIFY(exec(QStringLiteral("UPDATE stock_adjustment_lines SET warehouse_id=0")));
        QVERIFY(!db().reverseStockAdjustment(number, &err));
        QCOMPARE(err, QStringLiteral("Cannot reverse this legacy adjustment: its warehouse is not recorded. "
                                     "Review and reconcile it first."));
        QCOMPARE(binQty(m_item, store), 6.0);
    }

    void branchRulesAndQueries()
    {
        QString err;
        // The three documents differ in reason, cost and state to tell the filters apart: a
        // decrease worth 3, an increase with a reference, and a decrease worth 5 that is reversed
        // at once.
        const QString first = db().createStockAdjustment(header(QStringLiteral("Stock Decrease"), QStringLiteral("Damage")),
                                                         {line(m_item, 1, 3)}, &err);
        QVariantMap h = header(QStringLiteral("Stock Increase"), QStringLiteral("Found 100%"));
        h.insert(QStringLiteral("reference_no"), QStringLiteral("REF-7"));
        const QString second = db().createStockAdjustment(h, {line(m_item, 2)}, &err);
        const QString third = db().createStockAdjustment(header(QStringLiteral("Stock Decrease"), QStringLiteral("Expired")),
                                                         {line(m_item, 1, 5)}, &err);
        QVERIFY(!first.isEmpty() && !second.isEmpty() && !third.isEmpty());
        QVERIFY(db().reverseStockAdjustment(third, &err));

        // The last two arguments act as limit and offset. A limit of 0 returns all rows and
        // disregards the offset of 7, while limit 2 with offset 1 starts at the middle document.
        QCOMPARE(db().getStockAdjustments({}, QStringLiteral("All"), {}, {}, {}, 0, 7).size(), 3);
        QCOMPARE(db().getStockAdjustments({}, {}, {}, {}, {}, 2, 1).first().value("adjustment_no").toString(), second);
        QCOMPARE(db().countStockAdjustments(QStringLiteral("ref-7"), {}, {}, {}, {}), 1);
        QCOMPARE(db().countStockAdjustments(QStringLiteral("100%"), {}, {}, {}, {}), 1);
        // Read as a pattern, "0_" would match the "0%" in the reason "Found 100%"; taken literally
        // it matches nothing.
        QCOMPARE(db().countStockAdjustments(QStringLiteral("0_"), {}, {}, {}, {}), 0); // no wildcard
        QCOMPARE(db().countStockAdjustments({}, QStringLiteral("stock increase"), {}, {}, {}), 0);
        // The end of the range may carry a time, and a document dated on the first day of the
        // range is included.
        QCOMPARE(db().countStockAdjustments({}, {}, QStringLiteral("Damage"), QStringLiteral("2026-03-07"),
                                            QStringLiteral("2026-03-07 23:59")),
                 1);
        QCOMPARE(db().countStockAdjustments({}, {}, {}, QStringLiteral("2026-03-08"), {}), 0);
        // The total counts all three documents, but the decrease count leaves out the reversed
        // one.
        QVariantMap summary = db().getStockAdjustmentSummary({}, {});
        QCOMPARE(summary.value("total").toInt(), 3);
        QCOMPARE(summary.value("increase").toInt(), 1);
        QCOMPARE(summary.value("decrease").toInt(), 1);
        QCOMPARE(summary.value("loss_value").toDouble(), 3.0); // the reversed decrease adds nothing

        // Another branch sees none of it.
        const int firstId = scalar(QStringLiteral("SELECT id FROM stock_adjustments WHERE adjustment_no=?"), {first}).toInt();
        QVERIFY(!db().getStockAdjustmentLines(firstId).isEmpty());
        // The branch is held both by the database manager and by BranchContext, so the test moves
        // both together.
        db().setCurrentBranchId(m_north);
        BranchContext::instance().setCurrentBranch(m_north);
        QVERIFY(db().getStockAdjustment(first).isEmpty());
        QVERIFY(db().getStockAdjustmentLines(firstId).isEmpty());
        QCOMPARE(db().countStockAdjustments({}, {}, {}, {}, {}), 0);
        QVERIFY(!db().reverseStockAdjustment(first, &err));
        QCOMPARE(err, QStringLiteral("Stock adjustment belongs to a different branch."));

        // All Branches: an admin reads every active branch and changes nothing.
        BranchContext::instance().setAllBranchesMode(true);
        QCOMPARE(db().countStockAdjustments({}, {}, {}, {}, {}), 3);
        QVERIFY(!db().getStockAdjustment(first).isEmpty());
        QVERIFY(!db().reverseStockAdjustment(first, &err));
        QCOMPARE(err, QStringLiteral("Stock adjustment changes are disabled in All Branches mode."));
        QVERIFY(db().createStockAdjustment(header(QStringLiteral("Stock Increase")), {line(m_item, 1)}, &err).isEmpty());
        QCOMPARE(err, QStringLiteral("Select an authorized branch before creating a stock adjustment."));
        // The three documents belong to the main branch, so making it inactive hides them all even
        // in All Branches mode. It is made active again so that the refusals below come from the
        // policy alone.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Inactive' WHERE id=?"), {m_main}));
        QCOMPARE(db().countStockAdjustments({}, {}, {}, {}, {}), 0);
        QVERIFY(exec(QStringLiteral("UPDATE branches SET status='Active' WHERE id=?"), {m_main}));

        policy().adminLike = false;
        QVERIFY(db().getStockAdjustments({}, {}, {}, {}, {}, 0, 0).isEmpty());
        QVERIFY(db().getStockAdjustment(first).isEmpty());
        // Without access the summary still has its keys, with loss_value as a double, so a caller
        // can read it without checking for a missing value.
        summary = db().getStockAdjustmentSummary({}, {});
        QCOMPARE(summary.value("total").toInt(), 0);
        QCOMPARE(summary.value("loss_value").typeId(), QMetaType::Double);
        QVERIFY(!db().reverseStockAdjustment(first, &err));
        QCOMPARE(err, QStringLiteral("Select an authorized active branch to access stock adjustments."));
    }
};

ORVANE_TEST_GUILESS_MAIN(TstStockAdjustments)
#include "tst_stockadjustments.moc"
