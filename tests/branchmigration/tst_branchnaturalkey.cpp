/*
 * Exercises the routines that turn a table-wide unique number into one that is unique per branch,
 * on a small SQLite file made anew for each test. The rebuild replaces the table, so callers
 * switch foreign keys off first, then begin a transaction, then call it, and commit or roll back
 * by its result. The tests follow that order, break it on purpose once, and check what stays in
 * the schema and the rows after success, refusal and failure.
 */
#include "data/branches/branchnaturalkey.h"
#include "data/schemafixture.h"
#include "data/transactionguard.h"
#include "support/testmain.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace BranchSchema;

namespace {

// The inline UNIQUE on purchase_no is the table-wide key to be replaced. The collation, the CHECK,
// the literal defaults and the expression default around it are details a rebuild could lose.
const char* const kPurchases =
    "CREATE TABLE mfg_purchases (id INTEGER PRIMARY KEY AUTOINCREMENT, purchase_no TEXT UNIQUE NOT NULL, "
    "supplier TEXT COLLATE NOCASE, status TEXT NOT NULL DEFAULT 'Open', total REAL DEFAULT 0, "
    "branch_id INTEGER NOT NULL DEFAULT 0, created_at TEXT DEFAULT (datetime('now','localtime')), "
    "CHECK(total >= 0))";

} // namespace

class TstBranchNaturalKey : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The directory must exist before the database file inside it can be opened.
        m_dir = std::make_unique<QTemporaryDir>();
        m_raw = std::make_unique<RawDatabase>(m_dir->filePath(QStringLiteral("key.db")));
        QVERIFY(m_raw->isOpen());
        // SQLite keeps this setting per connection. The tests need it on, so that ForeignKeysOff
        // has something to switch off and restore, and so that child rows really depend on their
        // parents.
        QVERIFY(m_raw->exec({QStringLiteral("PRAGMA foreign_keys = ON")}));
    }
    void cleanup()
    {
        // The connection goes before the directory, so that the file is no longer in use when it
        // is deleted.
        m_raw.reset();
        m_dir.reset();
    }

    void smallRoutines()
    {
        QSqlDatabase db = m_raw->db();
        // A double quote inside a name is doubled and the whole name is wrapped in quotes.
        QCOMPARE(phase2QuoteIdentifier(QStringLiteral("odd\"name")), QStringLiteral("\"odd\"\"name\""));
        QVERIFY(!phase2TableExists(db, QStringLiteral("mfg_purchases")));
        // A missing table counts as nothing to do: adding a column and rebuilding the key both
        // report success, and the count of 0 below confirms that neither created anything.
        QVERIFY(phase2AddColumn(db, QStringLiteral("mfg_purchases"), QStringLiteral("branch_id"),
                                QStringLiteral("INTEGER NOT NULL DEFAULT 0")));
        QString error;
        QVERIFY(phase2RebuildBranchNaturalKey(db, QStringLiteral("mfg_purchases"), QStringLiteral("purchase_no"), &error));
        QCOMPARE(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")).toInt(), 0);

        QVERIFY(m_raw->exec({QStringLiteral("CREATE TABLE \"odd\"\"name\" (id INTEGER PRIMARY KEY, Branch_ID INTEGER)")}));
        QVERIFY(phase2TableExists(db, QStringLiteral("odd\"name")));
        // Column names match without regard to case: the table has Branch_ID and the question is
        // about branch_id.
        QVERIFY(phase2ColumnExists(db, QStringLiteral("odd\"name"), QStringLiteral("branch_id")));
        QVERIFY(!phase2ColumnExists(db, QStringLiteral("odd\"name"), QStringLiteral("purchase_no")));
        // The column exists already, so the call succeeds without altering the table; SQLite would
        // reject a second column of that name.
        QVERIFY(phase2AddColumn(db, QStringLiteral("odd\"name"), QStringLiteral("branch_id"), QStringLiteral("nonsense")));
        QVERIFY(phase2AddColumn(db, QStringLiteral("odd\"name"), QStringLiteral("purchase_no"), QStringLiteral("TEXT")));
        QVERIFY(phase2ColumnExists(db, QStringLiteral("odd\"name"), QStringLiteral("PURCHASE_NO")));
        // SQLite cannot add a primary key column to an existing table, which makes this a
        // dependable way to see a real failure reported.
        QVERIFY(!phase2AddColumn(db, QStringLiteral("odd\"name"), QStringLiteral("broken"),
                                 QStringLiteral("INTEGER PRIMARY KEY")));
    }

    // The number is unique per branch afterwards; rows, ids, defaults, other indexes and
    // child rows all stay.
    void rebuildsATableWideKey()
    {
        QSqlDatabase db = m_raw->db();
        // The ids 3 and 7 leave gaps on purpose, so a copy that numbered rows afresh would show.
        // Purchase 3 has two lines and purchase 7 has one, which the cascade check at the end
        // relies on.
        QVERIFY(m_raw->exec({
            QLatin1String(kPurchases),
            QStringLiteral("CREATE INDEX idx_mfg_purchases_status ON mfg_purchases(status)"),
            QStringLiteral("CREATE TABLE mfg_purchase_lines (id INTEGER PRIMARY KEY, purchase_id INTEGER NOT NULL "
                           "REFERENCES mfg_purchases(id) ON DELETE CASCADE, qty REAL)"),
            QStringLiteral("CREATE VIEW open_purchases AS SELECT purchase_no FROM mfg_purchases WHERE status='Open'"),
            QStringLiteral("INSERT INTO mfg_purchases (id, purchase_no, supplier, branch_id, created_at) VALUES "
                           "(3,'MP-1','Acme',1,'2024-01-01 10:00:00'), (7,'MP-2','Bolt',2,'2024-01-02 10:00:00')"),
            QStringLiteral("INSERT INTO mfg_purchase_lines (purchase_id, qty) VALUES (3, 1), (3, 2), (7, 5)"),
        }));

        {
            // The order matters twice. SQLite ignores a change of foreign_keys inside a
            // transaction, so the switch comes before it; and as locals are destroyed in reverse,
            // the transaction is over before the keys are switched on again.
            ForeignKeysOff fkOff(db);
            QVERIFY2(fkOff.isOff(), qPrintable(fkOff.error()));
            TransactionGuard tx(db);
            QVERIFY(tx.isActive());
            QString error;
            QVERIFY2(phase2RebuildBranchNaturalKey(db, QStringLiteral("mfg_purchases"), QStringLiteral("purchase_no"),
                                                   &error),
                     qPrintable(error));
            QVERIFY(tx.commit());
        }
        // Read after the block has ended, this shows that leaving it restored the setting.
        QCOMPARE(m_raw->scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);

        QCOMPARE(m_raw->scalar(QStringLiteral("SELECT group_concat(id || ':' || purchase_no || ':' || supplier || ':' "
                                              "|| created_at, ',') FROM (SELECT * FROM mfg_purchases ORDER BY id)"))
                     .toString(),
                 QStringLiteral("3:MP-1:Acme:2024-01-01 10:00:00,7:MP-2:Bolt:2024-01-02 10:00:00"));
        // Had foreign keys been on while the old table was dropped, SQLite would have deleted its
        // rows first and the cascade would have emptied this table.
        QCOMPARE(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_lines")).toInt(), 3);
        QCOMPARE(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM open_purchases")).toInt(), 2);
        // Both indexes must be there: the one that existed before, made again on the new table,
        // and the new unique one over branch and number.
        QCOMPARE(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN "
                                              "('idx_mfg_purchases_status','uq_mfg_purchases_branch_no')"))
                     .toInt(),
                 2);
        // No object with the working name of the replacement table may be left in the schema.
        QCOMPARE(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE '%branch_key_new%'"))
                     .toInt(),
                 0);

        // The same number in another branch is now allowed, twice in one branch is not;
        // the expression default of created_at and the literal default still apply.
        QVERIFY(m_raw->exec({QStringLiteral("INSERT INTO mfg_purchases (purchase_no, branch_id) VALUES ('MP-1', 2)")}));
        // The new id goes on after 7, the literal default gives Open, and a date and time such as
        // 2024-01-01 10:00:00 is 19 characters long.
        QCOMPARE(m_raw->scalar(QStringLiteral("SELECT id > 7 AND status = 'Open' AND length(created_at) = 19 FROM "
                                              "mfg_purchases WHERE purchase_no='MP-1' AND branch_id=2"))
                     .toInt(),
                 1);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("UNIQUE constraint failed")));
        QVERIFY(!m_raw->exec({QStringLiteral("INSERT INTO mfg_purchases (purchase_no, branch_id) VALUES ('MP-1', 1)")}));
        // The references into the rebuilt table still hold.
        QVERIFY(m_raw->exec({QStringLiteral("DELETE FROM mfg_purchases WHERE id=3")}));
        // Deleting purchase 3 takes its two lines with it and leaves the one of purchase 7, so the
        // cascade points at the rebuilt table.
        QCOMPARE(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM mfg_purchase_lines")).toInt(), 1);
    }

    void refusesWhileForeignKeysAreOn()
    {
        QSqlDatabase db = m_raw->db();
        QVERIFY(m_raw->exec({QLatin1String(kPurchases)}));
        const QString before = m_raw->scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='mfg_purchases'"))
                                   .toString();
        // Here the order is reversed on purpose: once the transaction has begun, the switch has no
        // effect and the guard must say so.
        TransactionGuard tx(db);
        ForeignKeysOff tooLate(db);
        QVERIFY(!tooLate.isOff());
        QCOMPARE(tooLate.error(), QStringLiteral("Foreign keys cannot be switched off inside a transaction."));
        QString error;
        // The rebuild checks the setting itself and does not rely on the caller having looked at
        // isOff(). It refuses before touching the table.
        QVERIFY(!phase2RebuildBranchNaturalKey(db, QStringLiteral("mfg_purchases"), QStringLiteral("purchase_no"),
                                               &error));
        QCOMPARE(error, QStringLiteral("Foreign keys must be off while mfg_purchases is rebuilt; migration left it "
                                       "unchanged."));
        tx.rollback();
        QCOMPARE(m_raw->scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='mfg_purchases'")).toString(),
                 before);
    }

    // A reference to the number itself needs the table-wide key; the rebuild notices and
    // the caller rolls everything back.
    void brokenReferenceFailsTheRebuild()
    {
        QSqlDatabase db = m_raw->db();
        QVERIFY(m_raw->exec({
            QLatin1String(kPurchases),
            QStringLiteral("CREATE TABLE receipts (id INTEGER PRIMARY KEY, purchase_no TEXT "
                           "REFERENCES mfg_purchases(purchase_no))"),
            QStringLiteral("INSERT INTO mfg_purchases (purchase_no) VALUES ('MP-1')"),
        }));
        ForeignKeysOff fkOff(db);
        TransactionGuard tx(db);
        QString error;
        // After the rebuild purchase_no is no longer unique on its own, and SQLite reports a
        // foreign key mismatch for a reference to a column without a unique key.
        QVERIFY(!phase2RebuildBranchNaturalKey(db, QStringLiteral("mfg_purchases"), QStringLiteral("purchase_no"),
                                               &error));
        QVERIFY2(error.contains(QLatin1String("foreign key mismatch")), qPrintable(error));
        // The failed call has already changed the schema inside the transaction; the rollback is
        // what brings the old definition back.
        tx.rollback();
        QVERIFY(m_raw->scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='mfg_purchases'"))
                    .toString()
                    .contains(QLatin1String("UNIQUE NOT NULL")));
    }

    // Each row gives a table definition, whether the table itself is expected to be replaced, and
    // the refusal text, which is empty on success. Success without a rebuild is possible: then
    // just the new index is added.
    void layouts_data()
    {
        QTest::addColumn<QString>("create");
        QTest::addColumn<bool>("rebuilt");
        QTest::addColumn<QString>("error");
        QTest::newRow("no table-wide key")
            << "CREATE TABLE mfg_productions (id INTEGER PRIMARY KEY AUTOINCREMENT, production_no TEXT, "
               "branch_id INTEGER DEFAULT 0)"
            << false << QString();
        // The number is unique together with line, not by itself, so this constraint does not
        // stand in the way of equal numbers in two branches.
        QTest::newRow("unique with another column")
            << "CREATE TABLE mfg_productions (id INTEGER PRIMARY KEY AUTOINCREMENT, production_no TEXT, "
               "line TEXT, branch_id INTEGER DEFAULT 0, UNIQUE(production_no, line))"
            << false << QString();
        QTest::newRow("key written in capitals")
            << "CREATE TABLE mfg_productions (id INTEGER PRIMARY KEY AUTOINCREMENT, PRODUCTION_NO TEXT UNIQUE, "
               "branch_id INTEGER DEFAULT 0)"
            << false << QString();
        // The primary key is recognised as id in either case, and its spelling is carried over
        // into the new definition.
        QTest::newRow("ID in capitals")
            << "CREATE TABLE mfg_productions (ID INTEGER PRIMARY KEY, production_no TEXT UNIQUE, "
               "branch_id INTEGER DEFAULT 0)"
            << true << QString();
        // The rebuild expects one primary key column named id. A key over two columns, or one with
        // another name as in the next row, is refused.
        QTest::newRow("composite key")
            << "CREATE TABLE mfg_productions (id INTEGER, production_no TEXT UNIQUE, branch_id INTEGER DEFAULT 0, "
               "PRIMARY KEY(id, branch_id))"
            << false << "Unexpected primary-key layout in mfg_productions; migration left it unchanged.";
        QTest::newRow("key not named id")
            << "CREATE TABLE mfg_productions (code TEXT PRIMARY KEY, production_no TEXT UNIQUE, "
               "branch_id INTEGER DEFAULT 0)"
            << false << "Unexpected primary-key layout in mfg_productions; migration left it unchanged.";
        QTest::newRow("no key")
            << "CREATE TABLE mfg_productions (production_no TEXT UNIQUE, branch_id INTEGER DEFAULT 0)" << false
            << "Expected an id primary key in mfg_productions.";
    }

    void layouts()
    {
        QFETCH(QString, create);
        QFETCH(bool, rebuilt);
        QFETCH(QString, error);
        QSqlDatabase db = m_raw->db();
        QVERIFY(m_raw->exec({create}));
        const QString before =
            m_raw->scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='mfg_productions'")).toString();
        ForeignKeysOff fkOff(db);
        TransactionGuard tx(db);
        QString reason;
        const bool ok = phase2RebuildBranchNaturalKey(db, QStringLiteral("mfg_productions"),
                                                      QStringLiteral("production_no"), &reason);
        // An empty error column means the call must succeed, and the reason must then stay empty
        // as well.
        QCOMPARE(ok, error.isEmpty());
        QCOMPARE(reason, error);
        // Committed even after a refusal, so an unchanged definition shows that the call itself
        // altered nothing, not that a rollback hid it.
        QVERIFY(tx.commit());
        const QString after =
            m_raw->scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE name='mfg_productions'")).toString();
        QCOMPARE(after != before, rebuilt);
        if (rebuilt)
            QVERIFY2(after.contains(QLatin1String("\"ID\" INTEGER PRIMARY KEY AUTOINCREMENT")), qPrintable(after));
        // The per-branch index appears on success, with or without a rebuild, and is missing after
        // a refusal.
        QCOMPARE(m_raw->scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE "
                                              "name='uq_mfg_productions_branch_no'"))
                     .toInt(),
                 error.isEmpty() ? 1 : 0);
    }

    void duplicatesWithinABranchFail()
    {
        // There is no table-wide key here, so no rebuild is needed and foreign keys may stay on.
        // The failure comes from creating the unique index over two rows that share branch 1 and
        // number P-1.
        QSqlDatabase db = m_raw->db();
        QVERIFY(m_raw->exec({
            QStringLiteral("CREATE TABLE mfg_productions (id INTEGER PRIMARY KEY, production_no TEXT, branch_id INTEGER)"),
            QStringLiteral("INSERT INTO mfg_productions (production_no, branch_id) VALUES ('P-1', 1), ('P-1', 1)"),
        }));
        QString error;
        QVERIFY(!phase2RebuildBranchNaturalKey(db, QStringLiteral("mfg_productions"), QStringLiteral("production_no"),
                                               &error));
        QVERIFY2(error.startsWith(QLatin1String("UNIQUE constraint failed")), qPrintable(error));
    }

private:
    // Members are destroyed in reverse order, so the connection declared second also goes first if
    // cleanup() did not run.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<RawDatabase> m_raw;
};

ORVANE_TEST_GUILESS_MAIN(TstBranchNaturalKey)
#include "tst_branchnaturalkey.moc"
