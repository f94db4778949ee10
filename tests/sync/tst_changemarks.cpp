/*
 * Runs each change case against a prepared database and compares the marks its triggers left,
 * joined into one text, with the text expected. A case supplies setup rows, the key of one row and
 * an assignment; the statement templates are filled from these, and the marks are emptied before
 * each template and read after each run. Triggers have to exist before the first test, so the sync
 * families are prepared once at the start, while the tables the cases write to are emptied before
 * every test. Other tests read trigger text from sqlite_master, check counts and serials kept
 * under upserts, and put older triggers back to see them replaced.
 */
#include "data/accountsfixture.h"
#include "support/testmain.h"

#include "data/manufacturing/mfgschema.h"
#include "data/schema/triggermarks.h"
#include "sync/branchsync.h"
#include "sync/extrassync.h"
#include "sync/syncmanager.h"

// The triggers that note a change for the next sync pass (and the counters kept the same
// way) leave exactly one mark per changed record, whatever statement changed it: a plain
// UPDATE, an UPDATE OR FAIL, or an upsert (INSERT ... ON CONFLICT DO UPDATE), with the
// mark already there or not. A trigger's own OR IGNORE gives way to the conflict rule of
// the statement that fired it, so none of them may write that way.

namespace {

using AccountsFixture::dm;
using SqlTest::exec;
using SqlTest::scalar;

int mainBranch()
{
    return AccountsFixture::branch();
}

// Every way a writer may change one existing row: `%1` is the table, `%2` the key column,
// `%3` the assignment made.
const char* const kChangeStatements[] = {
    "UPDATE %1 SET %3 WHERE %2 = ?",
    "UPDATE OR FAIL %1 SET %3 WHERE %2 = ?",
    "INSERT INTO %1 SELECT * FROM %1 WHERE %2 = ? ON CONFLICT DO UPDATE SET %3",
};

// Filled by brace lists in markCases(), so the order of the members is the order of the values
// there. Most members are plain text pointers: swapping two of them still compiles and only shows
// when the case runs.
struct MarkCase
{
    const char* name;
    // Run in list order, because later statements look up the id of a row an earlier one made.
    // Statements without a %1 run as they stand.
    QStringList setup;   // rows the change is made to; %1 is the main branch
    const char* table;
    // Together with the key this must pick out a single row, as the case expects a single mark. A
    // loose column such as the status of a timeline entry is enough only because init() empties
    // the table first.
    const char* keyColumn;
    // A query and not a value, since ids are handed out by the database during setup. Keys known
    // beforehand are written as SELECT 'RMA-MK1', so both kinds are read the same way.
    const char* keySql;  // the key of the changed row
    // Has to be valid after SET in an UPDATE and after DO UPDATE SET alike. A constant writes the
    // same value again on later runs, and the row still counts as updated; sku=sku || 'x' gives a
    // new value each time: SKU-MKx, then SKU-MKxx.
    const char* assign;  // the change
    // group_concat joins all rows found, so one comparison checks number and content together: a
    // doubled mark would read "loans:uid-mk-1,loans:uid-mk-1", and no mark at all gives null,
    // which becomes an empty text.
    const char* marks;   // what was noted, as one text, after every statement
    const char* expected;
};

// Positions in this list are what the data function hands to the test, and the list is built again
// on each call, so it has to come out in the same order every time.
QList<MarkCase> markCases()
{
    // Shared by the three RMA cases. Its %1 stays open here and is filled when the case runs. All
    // three expect the mark rma_extras:RMA-MK1, so a change to a supplier return or a timeline
    // entry is noted under the number of its case, not under its own id.
    const QString rma = QStringLiteral("INSERT INTO rma_records (rma_no, old_serial, branch_id) VALUES ('RMA-MK1','SN-MK',%1)");
    return {
        {"supplier track of an RMA case",
         {rma, QStringLiteral("INSERT INTO rma_supplier_returns (rma_id, supplier_name, branch_id) "
                              "SELECT id, 'Acme', %1 FROM rma_records WHERE rma_no='RMA-MK1'")},
         "rma_supplier_returns", "rma_id", "SELECT id FROM rma_records WHERE rma_no='RMA-MK1'",
         "supplier_status='Sent to Supplier'",
         "SELECT group_concat(record_type || ':' || natural_key, ',') FROM extras_sync_pending", "rma_extras:RMA-MK1"},
        {"RMA case", {rma}, "rma_records", "rma_no", "SELECT 'RMA-MK1'", "customer_status='Received'",
         "SELECT group_concat(record_type || ':' || natural_key, ',') FROM extras_sync_pending", "rma_extras:RMA-MK1"},
        {"RMA timeline entry",
         {rma, QStringLiteral("INSERT INTO rma_histories (rma_id, status, description) "
                              "SELECT id, 'Created', 'made' FROM rma_records WHERE rma_no='RMA-MK1'")},
         "rma_histories", "status", "SELECT 'Created'", "description='read again'",
         "SELECT group_concat(record_type || ':' || natural_key, ',') FROM extras_sync_pending", "rma_extras:RMA-MK1"},
        {"warranty registration",
         {QStringLiteral("INSERT INTO warranty_registrations (warranty_registration_id, sale_id, branch_id, serial_no) "
                         "VALUES ('WR-MK1','S-MK',%1,'SN-MK')")},
         "warranty_registrations", "warranty_registration_id", "SELECT 'WR-MK1'", "status='Claimed'",
         "SELECT group_concat(record_type || ':' || natural_key, ',') FROM extras_sync_pending",
         "warranty_registrations:WR-MK1"},
        {"loan",
         {QStringLiteral("INSERT INTO loans (loan_no, loan_type, lender_name, sync_uid, branch_id) "
                         "VALUES ('LN-MK','Bank Loan','City Bank','uid-mk-1',%1)")},
         "loans", "loan_no", "SELECT 'LN-MK'", "lender_name='Town Bank'",
         "SELECT group_concat(record_type || ':' || natural_key, ',') FROM extras_sync_pending", "loans:uid-mk-1"},
        {"due payment",
         {QStringLiteral("INSERT INTO partner_due_payments (partner_type, partner_id, amount, payment_date, sync_uid, "
                         "branch_id) VALUES ('customer','C-MK',50,'2026-01-05','uid-mk-2',%1)")},
         "partner_due_payments", "sync_uid", "SELECT 'uid-mk-2'", "reference='counter'",
         "SELECT group_concat(record_type || ':' || natural_key, ',') FROM extras_sync_pending",
         "partner_due_payments:uid-mk-2"},
        {"raw material",
         {QStringLiteral("INSERT INTO mfg_raw_materials (code, name) VALUES ('RM-MK','Flour')")}, "mfg_raw_materials",
         "code", "SELECT 'RM-MK'", "name='Wheat flour'",
         "SELECT group_concat(record_type || ':' || natural_key, ',') FROM mfg_sync_pending", "mfg_raw_materials:RM-MK"},
        {"recipe",
         {QStringLiteral("INSERT INTO mfg_recipes (recipe_code, recipe_name) VALUES ('RC-MK','Bread')")}, "mfg_recipes",
         "recipe_code", "SELECT 'RC-MK'", "recipe_name='Brown bread'",
         "SELECT group_concat(record_type || ':' || natural_key, ',') FROM mfg_sync_pending", "mfg_recipes:RC-MK"},
        {"branch price of a product",
         {QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('IT-MK','Cable','SKU-MK')"),
          QStringLiteral("INSERT INTO item_branches (item_id, branch_id, sale_price) "
                         "SELECT id, %1, 10 FROM items WHERE item_code='IT-MK'")},
         "item_branches", "item_id", "SELECT id FROM items WHERE item_code='IT-MK'", "sale_price=12",
         "SELECT group_concat(a.branch_id || ':' || i.item_code, ',') FROM branch_sync_dirty_assignments a "
         "JOIN items i ON i.id=a.item_id",
         "%1:IT-MK"},
        {"product key",
         {QStringLiteral("INSERT INTO items (item_code, name, sku) VALUES ('IT-MK','Cable','SKU-MK')"),
          QStringLiteral("INSERT INTO item_branches (item_id, branch_id, sale_price) "
                         "SELECT id, %1, 10 FROM items WHERE item_code='IT-MK'")},
         "items", "item_code", "SELECT 'IT-MK'", "sku=sku || 'x'",
         "SELECT group_concat(a.branch_id || ':' || i.item_code, ',') FROM branch_sync_dirty_assignments a "
         "JOIN items i ON i.id=a.item_id",
         "%1:IT-MK"},
    };
}

// Also empties tables that no case reads: olderTriggersAreWrittenAgain() expects
// branch_sync_full_scan to be empty at its end and relies on init() having cleared it through
// here.
bool clearMarks()
{
    return SqlTest::execAll({QStringLiteral("DELETE FROM extras_sync_pending"), QStringLiteral("DELETE FROM mfg_sync_pending"),
                             QStringLiteral("DELETE FROM branch_sync_dirty_assignments"),
                             QStringLiteral("DELETE FROM branch_sync_left_assignments"),
                             QStringLiteral("DELETE FROM branch_sync_full_scan")});
}

// Fills the branch into an expected text: with branch 1, "%1:IT-MK" becomes "1:IT-MK". The check
// comes first because QString::arg() warns when there is no place to fill, as in "loans:uid-mk-1".
QString text(const char* sql)
{
    const QString t = QString::fromUtf8(sql);
    return t.contains(QLatin1String("%1")) ? t.arg(mainBranch()) : t;
}

} // namespace

// One database serves the whole run. Qt Test calls initTestCase() once and init() before each test
// function and each data row, so what a test leaves in a table that init() does not empty is seen
// by the tests after it.
class TstChangeMarks : public QObject
{
    Q_OBJECT

private slots:
    // A family left out here would have no triggers in the file: its cases would find no marks,
    // and noTriggerWritesUnderAnOverriddenClause() would not get to see its trigger text.
    void initTestCase()
    {
        QVERIFY(AccountsFixture::setUp());
        // The sync families write their triggers when they first run.
        QVERIFY(ExtrasSync::queueLocalChanges(QString()) >= 0);
        // This call and queueLocalChanges() are the pair that olderTriggersAreWrittenAgain()
        // repeats to have its two triggers replaced.
        BranchSync::prepareTracking();
        QVERIFY(MfgSchema::ensure(dm().database()));
        QVERIFY(SyncManager::ensurePushIndexes());
    }
    void cleanupTestCase() { AccountsFixture::tearDown(); }
    void init()
    {
        // Order matters: item_branches rows are found through items, so deleting the item first
        // would leave them behind, and the rows hanging on an RMA case go before the case. From
        // items and item_branches only the test product is removed; the other tables are emptied
        // whole.
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM rma_histories"), QStringLiteral("DELETE FROM rma_supplier_returns"),
                                  QStringLiteral("DELETE FROM rma_records"),
                                  QStringLiteral("DELETE FROM warranty_registrations"), QStringLiteral("DELETE FROM loans"),
                                  QStringLiteral("DELETE FROM partner_due_payments"),
                                  QStringLiteral("DELETE FROM mfg_raw_materials"), QStringLiteral("DELETE FROM mfg_recipes"),
                                  QStringLiteral("DELETE FROM item_branches WHERE item_id IN "
                                                 "(SELECT id FROM items WHERE item_code='IT-MK')"),
                                  QStringLiteral("DELETE FROM items WHERE item_code='IT-MK'")}));
        // Comes last, because the deletes above may fire triggers that leave marks themselves.
        QVERIFY(clearMarks());
    }

    // No trigger of a shop file writes under a conflict clause the firing statement can
    // override.
    void noTriggerWritesUnderAnOverriddenClause()
    {
        QSqlQuery q(dm().database());
        QVERIFY(q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='trigger'")));
        // Names are collected and not failed one at a time, so a single run lists every trigger
        // that has to change.
        QStringList offenders;
        int seen = 0;
        while (q.next()) {
            ++seen;
            if (TriggerMarks::usesOverriddenClause(q.value(1).toString()))
                offenders << q.value(0).toString();
        }
        // Without a lower bound the test would pass on a file with no triggers, as the loop would
        // find no offender. The number is a floor, not an exact count.
        QVERIFY(seen > 100);

        QVERIFY2(offenders.isEmpty(), qPrintable(offenders.join(QStringLiteral(", "))));
        // The detector is tried on one text it must report and one it must accept; if it answered
        // false to everything, the empty list above would prove nothing.
        QVERIFY(TriggerMarks::usesOverriddenClause(
            QStringLiteral("CREATE TRIGGER t AFTER UPDATE ON x BEGIN INSERT OR IGNORE INTO y VALUES (1); END")));
        QVERIFY(!TriggerMarks::usesOverriddenClause(
            QStringLiteral("CREATE TRIGGER t AFTER UPDATE ON x BEGIN INSERT INTO y VALUES (1) ON CONFLICT DO NOTHING; END")));
    }

    void oneMarkPerChange_data()
    {
        // The column carries a position and not the MarkCase itself, since an int needs no
        // metatype declaration to pass through QTest.
        QTest::addColumn<int>("index");
        const QList<MarkCase> cases = markCases();
        for (int i = 0; i < cases.size(); ++i)
            QTest::newRow(cases.at(i).name) << i;
    }

    // Each statement runs twice: with no mark yet, and with the mark left by the first run.
    void oneMarkPerChange()
    {
        QFETCH(int, index);
        const MarkCase c = markCases().at(index);
        for (const QString& sql : c.setup)
            QVERIFY(exec(sql.contains(QLatin1String("%1")) ? sql.arg(mainBranch()) : sql));
        // Read after the setup, which creates the row, and once for all statements, as no
        // assignment in the table changes the key column.
        const QVariant key = scalar(QLatin1String(c.keySql));
        QVERIFY(key.isValid());
        for (const char* statement : kChangeStatements) {
            // Cleared for each statement, so that its first run starts with no mark: the setup
            // inserts or the statement before may have left one.
            QVERIFY(clearMarks());
            // The upsert inserts a row read from the table itself, so it collides with its own key
            // and takes the DO UPDATE path. The WHERE is needed there for SQLite to parse ON
            // CONFLICT after a SELECT. For the loan it reads INSERT INTO loans SELECT * FROM loans
            // WHERE loan_no = ? ON CONFLICT DO UPDATE SET lender_name='Town Bank'.
            const QString sql = QString::fromLatin1(statement)
                                    .arg(QLatin1String(c.table), QLatin1String(c.keyColumn), QLatin1String(c.assign));
            for (int run = 0; run < 2; ++run) {
                // Comparing the error with an empty text prints the message on failure. A trigger
                // insert that gives way to OR FAIL shows up here on the second run, when the mark
                // is already there.
                QCOMPARE(SqlTest::execError(sql, {key}), QString());
                QCOMPARE(scalar(QLatin1String(c.marks)).toString(), text(c.expected));
            }
        }
    }

    // A sale counted per branch and a purchase line's serials, kept the same way, stay right
    // under an upsert of a new row.
    void keptCountsUnderAnUpsert()
    {
        const int branch = mainBranch();
        // The count before is the base, so sales already in the branch do not matter, and COALESCE
        // turns a branch with no counter row into 0.
        const int before = scalar(QStringLiteral("SELECT COALESCE(SUM(n),0) FROM pos_sale_counts WHERE branch_id=?"), {branch})
                               .toInt();
        // Neither id exists, so both go in as new rows although the statement carries a conflict
        // clause. The first may have to create the counter row; the second finds it there and must
        // raise it.
        for (const char* id : {"S-MK1", "S-MK2"})
            QCOMPARE(SqlTest::execError(QStringLiteral("INSERT INTO sales (sale_id, sale_date, branch_id) "
                                                       "VALUES (?, '2026-01-05 10:00:00', ?) "
                                                       "ON CONFLICT(sale_id) DO UPDATE SET sale_date=excluded.sale_date"),
                                        {QLatin1String(id), branch}),
                     QString());
        QCOMPARE(scalar(QStringLiteral("SELECT n FROM pos_sale_counts WHERE branch_id=?"), {branch}).toInt(), before + 2);
        // Removed by hand, since init() does not empty sales.
        QVERIFY(exec(QStringLiteral("DELETE FROM sales WHERE sale_id IN ('S-MK1','S-MK2')")));

        QVERIFY(exec(QStringLiteral("INSERT INTO purchases (purchase_id, purchase_date, branch_id) "
                                    "VALUES ('P-MK','2026-01-05',?)"),
                     {branch}));
        QVERIFY(exec(QStringLiteral("INSERT INTO purchase_lines (purchase_id, item_id, item_name, qty, serial_no) "
                                    "VALUES ('P-MK',0,'Phone',2,'A1,B2')")));
        const QVariant line = scalar(QStringLiteral("SELECT id FROM purchase_lines WHERE purchase_id='P-MK'"));
        // The line collides with itself and its serials go from A1,B2 to 'A1, A1,C3'. The rows
        // kept must follow: B2 goes, C3 comes, the blank is trimmed and the repeated A1 stands
        // once, giving A1,C3.
        QCOMPARE(SqlTest::execError(QStringLiteral("INSERT INTO purchase_lines SELECT * FROM purchase_lines WHERE id=? "
                                                   "ON CONFLICT DO UPDATE SET serial_no='A1, A1,C3'"),
                                    {line}),
                 QString());
        QCOMPARE(scalar(QStringLiteral("SELECT group_concat(serial, ',') FROM (SELECT serial FROM purchase_line_serials "
                                       "WHERE line_id=? ORDER BY serial)"),
                        {line})
                     .toString(),
                 QStringLiteral("A1,C3"));
        QVERIFY(SqlTest::execAll({QStringLiteral("DELETE FROM purchase_lines WHERE purchase_id='P-MK'"),
                                  QStringLiteral("DELETE FROM purchases WHERE purchase_id='P-MK'")}));
    }

    // A file whose triggers an older version wrote gets them afresh when the families are
    // next prepared; what they had marked stays, and no family is read afresh for it.
    void olderTriggersAreWrittenAgain()
    {
        // Rebuilds an older file: two triggers with OR IGNORE and no extras_sync_marks_v2 table.
        // The loan is written, then its mark and the outbox are wiped, so it can reach the outbox
        // again only if the preparation marks existing rows afresh.
        QVERIFY(SqlTest::execAll(
            {QStringLiteral("DROP TRIGGER trg_rma_supplier_returns_xsync_upd"),
             QStringLiteral("CREATE TRIGGER trg_rma_supplier_returns_xsync_upd AFTER UPDATE ON rma_supplier_returns BEGIN "
                            "INSERT OR IGNORE INTO extras_sync_pending(record_type,natural_key,branch_id) "
                            "SELECT 'rma_extras', r.rma_no, r.branch_id FROM rma_records r WHERE r.id=OLD.rma_id; "
                            "INSERT OR IGNORE INTO extras_sync_pending(record_type,natural_key,branch_id) "
                            "SELECT 'rma_extras', r.rma_no, r.branch_id FROM rma_records r WHERE r.id=NEW.rma_id; END"),
             QStringLiteral("DROP TABLE extras_sync_marks_v2"), QStringLiteral("DROP TRIGGER trg_bsync_ib_update"),
             QStringLiteral("CREATE TRIGGER trg_bsync_ib_update AFTER UPDATE OF item_id, branch_id, purchase_price, "
                            "sale_price, wholesale_price ON item_branches BEGIN INSERT OR IGNORE INTO "
                            "branch_sync_dirty_assignments (item_id, branch_id) VALUES (NEW.item_id, NEW.branch_id); END"),
             QStringLiteral("INSERT INTO loans (loan_no, loan_type, lender_name, sync_uid, branch_id) "
                            "VALUES ('LN-OLD','Bank Loan','City Bank','uid-old',%1)")
                 .arg(mainBranch()),
             QStringLiteral("DELETE FROM extras_sync_pending"), QStringLiteral("DELETE FROM sync_outbox")}));
        QVERIFY(ExtrasSync::queueLocalChanges(QString()) >= 0);
        BranchSync::prepareTracking();
        // Nothing was marked afresh: the loan written before is not sent again.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='loans'")).toInt(), 0);
        QSqlQuery q(dm().database());
        QVERIFY(q.exec(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type='trigger' AND name IN "
                                      "('trg_rma_supplier_returns_xsync_upd','trg_bsync_ib_update')")));
        // Counted because a trigger that was dropped and never written again would give no row,
        // and the loop alone would pass.
        int found = 0;
        while (q.next()) {
            ++found;
            QVERIFY2(!TriggerMarks::usesOverriddenClause(q.value(1).toString()), qPrintable(q.value(0).toString()));
        }
        QCOMPARE(found, 2);
        // Replacing the branch trigger must not ask for a full scan either; the table was empty
        // when the test began.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branch_sync_full_scan")).toInt(), 0);
        QVERIFY(scalar(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name='extras_sync_marks_v2'")).isValid());
    }
};

// The class with Q_OBJECT is declared in a source file, so its moc output has to be included below
// it.
ORVANE_TEST_MAIN(TstChangeMarks)
#include "tst_changemarks.moc"
