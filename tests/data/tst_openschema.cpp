#include "data/databasemanager.h"
#include "data/postingreads.h"
#include "data/schema/openschema.h"
#include "schemafixture.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <sqlite3.h>

#include <memory>
#include <thread>

namespace {

// What an open left in the file: every schema object, and every row of every table with
// the values an open stamps from the clock or a random source left out.
QString fileDump(QSqlDatabase db)
{
    QStringList tables;
    QString out = schemaObjectsDump(db, &tables);
    static const QRegularExpression stamped(QStringLiteral("(_at|_time|uuid|firestore_id|^version)$"));
    for (const QString& table : std::as_const(tables)) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT * FROM \"%1\"").arg(table))) {
            out += table + QStringLiteral(": unreadable\n");
            continue;
        }
        QStringList rows;
        while (q.next()) {
            QString row;
            const QSqlRecord r = q.record();
            for (int i = 0; i < r.count(); ++i)
                row += (stamped.match(r.fieldName(i)).hasMatch() ? QString() : q.value(i).toString()) + QLatin1Char('|');
            rows << row;
        }
        rows.sort();
        out += table + QLatin1Char('\n') + rows.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }
    return out;
}

bool copyFile(const QString& from, const QString& to)
{
    removeDatabaseFiles(to);
    return QFile::copy(from, to);
}

// The file an older program left: an up-to-date file without some of the later columns,
// indexes, triggers and stored rows the open makes.
bool makeOlder(const QString& path)
{
    RawDatabase raw(path);
    return raw.isOpen()
        && raw.exec({
            "ALTER TABLE sales DROP COLUMN invoice_settings_json",
            "ALTER TABLE hr_salary_history DROP COLUMN absent_days",
            "DROP INDEX idx_customers_phone",
            "DROP INDEX idx_items_barcode",
            "DROP TRIGGER trg_sales_branch_default",
            "DELETE FROM account_types WHERE name = 'Equity'",
            "DELETE FROM settings WHERE key = 'bonus_enabled'",
        });
}

} // namespace

class TstOpenSchema : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup()
    {
        OpenSchema::setEnabledForTesting(true);
        OpenSchema::setCheckSelectsForTesting(false);
        OpenSchema::takeSelectCountsForTesting();
        m_env.reset();
    }

    // The open answers its schema questions from one read of the schema; the file it
    // leaves must be the one the open asking SQLite each time leaves, on a new file, an
    // older one it migrates and one already up to date.
    void openLeavesTheFileTheStatementsLeave_data()
    {
        QTest::addColumn<QString>("start");
        QTest::newRow("new file") << QStringLiteral("new");
        QTest::newRow("older file") << QStringLiteral("older");
        QTest::newRow("up to date") << QStringLiteral("current");
    }

    void openLeavesTheFileTheStatementsLeave()
    {
        QFETCH(QString, start);
        DatabaseManager& dm = DatabaseManager::instance();
        // The ready copy of an up-to-date file.
        QVERIFY(TestEnvironment::openDatabase());
        const QString live = dm.databasePath();
        dm.close();
        const QString seed = m_env->path(QStringLiteral("seed.db"));
        QVERIFY(copyFile(live, seed));
        if (start == QLatin1String("older"))
            QVERIFY(makeOlder(seed));

        QString dumps[2];
        for (int shared = 0; shared < 2; ++shared) {
            removeDatabaseFiles(live);
            if (start != QLatin1String("new"))
                QVERIFY(copyFile(seed, live));
            OpenSchema::setEnabledForTesting(shared == 1);
            // Every list of schema rows the open takes from its one read is checked against
            // the rows its statement lists.
            OpenSchema::setCheckSelectsForTesting(shared == 1);
            OpenSchema::takeSelectCountsForTesting();
            QVERIFY2(dm.open(), qPrintable(dm.lastError()));
            const OpenSchema::SelectCounts selects = OpenSchema::takeSelectCountsForTesting();
            dm.close();
            if (shared == 1) {
                QCOMPARE(selects.differed, 0);
                // An up-to-date file changes no schema: the lists all come from the read.
                if (start == QLatin1String("current"))
                    QVERIFY2(selects.answered >= 30, qPrintable(QString::number(selects.answered)));
            } else {
                QCOMPARE(selects.answered, 0);
            }
            RawDatabase raw(live);
            QVERIFY(raw.isOpen());
            dumps[shared] = fileDump(raw.db());
        }
        QVERIFY(dumps[0].count(QLatin1Char('\n')) > 300);
        if (start == QLatin1String("older")) {
            QVERIFY(dumps[1].contains(QLatin1String("idx_customers_phone")));
            QVERIFY(dumps[1].contains(QLatin1String("trg_sales_branch_default")));
        }
        QCOMPARE(dumpDifference(dumps[0], dumps[1]), QString());
    }

    // An open of a file the open before left as it is writes no row and no page: nothing for the log
    // (whose first write after it starts waits for the disk) on the window's thread, after a
    // restore's swap too. The schema markers and the stored account balances it finds as
    // they should be are left as they are.
    void anOpenAfterAnOpenWritesNothing()
    {
        DatabaseManager& dm = DatabaseManager::instance();
        QVERIFY(TestEnvironment::openDatabase());
        dm.close();
        QVERIFY2(dm.open(), qPrintable(dm.lastError()));
        dm.close();
        QVERIFY2(dm.open(), qPrintable(dm.lastError()));
        sqlite3* handle = PostingReads::sqliteHandle(dm.database());
        QVERIFY(handle);
        QCOMPARE(sqlite3_total_changes64(handle), sqlite3_int64(0));
        // Nor a page: an insert that is ignored, or the clearing of an empty table, writes
        // one all the same.
        QSqlQuery log(dm.database());
        QVERIFY(log.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)")) && log.next());
        QCOMPARE(log.value(1).toInt(), 0);
    }

    // A row without an owner in a one-branch shop, in any of the tables the open looks at,
    // goes to the main branch at the next open; the one read over them all that finds none
    // at every other open does not hide it.
    void aRowWithoutAnOwnerIsAdoptedAtOpen_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("insert");
        QTest::newRow("an account") << QStringLiteral("accounts")
                                    << QStringLiteral("INSERT INTO accounts (name, account_type) VALUES ('Probe account', 'Cash')");
        QTest::newRow("a warehouse (must be adopted)")
            << QStringLiteral("warehouses") << QStringLiteral("INSERT INTO warehouses (name, code) VALUES ('Probe store', 'PRB')");
    }

    void aRowWithoutAnOwnerIsAdoptedAtOpen()
    {
        QFETCH(QString, table);
        QFETCH(QString, insert);
        DatabaseManager& dm = DatabaseManager::instance();
        QVERIFY(TestEnvironment::openDatabase());
        qlonglong main = 0;
        qlonglong row = 0;
        {
            QSqlDatabase db = dm.database();
            QVERIFY(execAllOn(db, {insert}));
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT id FROM branches WHERE is_main = 1 LIMIT 1")) && q.next());
            main = q.value(0).toLongLong();
            QVERIFY(q.exec(QStringLiteral("SELECT MAX(rowid) FROM %1").arg(table)) && q.next() && !q.value(0).isNull());
            row = q.value(0).toLongLong();
            q.finish();
            QVERIFY(execAllOn(db, {QStringLiteral("UPDATE %1 SET branch_id = 0 WHERE rowid = %2").arg(table).arg(row)}));
        }
        dm.close();
        QVERIFY2(dm.open(), qPrintable(dm.lastError()));
        QSqlQuery after(dm.database());
        QVERIFY(after.exec(QStringLiteral("SELECT branch_id FROM %1 WHERE rowid = %2").arg(table).arg(row)) && after.next());
        QCOMPARE(after.value(0).toLongLong(), main);
    }

    // The patterns the schema lists are matched with are matched as SQLite matches them.
    void patternsMatchAsSqliteMatches_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        const char* const cases[][3] = {
            {"LIKE", "trg\\_pls\\_%", "trg_pls_sale_ins"},
            {"LIKE", "trg\\_pls\\_%", "trgXpls_sale_ins"},
            {"LIKE", "trg\\_pls\\_%", "TRG_PLS_"},
            {"LIKE", "trg\\_pls\\_%", "trg_pls"},
            {"LIKE", "trg\\_%\\_stock\\_marks\\_%", "trg_sale_lines_stock_marks_ins"},
            {"LIKE", "trg\\_%\\_stock\\_marks\\_%", "trg_stock_marks_ins"},
            {"LIKE", "trg\\_%\\_stock\\_marks\\_%", "trg_a_stock_marks_b_stock_marks_"},
            {"LIKE", "CREATE VIRTUAL%", "create virtual table x using fts5(a)"},
            {"LIKE", "CREATE VIRTUAL%", "CREATE TABLE x (a)"},
            {"LIKE", "a_c", "abc"},
            {"LIKE", "a_c", "ac"},
            {"LIKE", "%", ""},
            {"LIKE", "\\%", "%"},
            {"LIKE", "\\%", "a"},
            {"LIKE", "ä%", "Äpfel"},
            {"LIKE", "%x\\", "ax\\"},
            {"GLOB", "trg_mfg_*_sync_*", "trg_mfg_recipes_sync_ins"},
            {"GLOB", "trg_mfg_*_sync_*", "TRG_MFG_recipes_sync_ins"},
            {"GLOB", "trg_pos_sale_count_*", "trg_pos_sale_count_"},
            {"GLOB", "trg_pos_sale_count_*", "trg_pos_sale_coun"},
            {"GLOB", "a?c*", "abcdef"},
            {"GLOB", "a?c*", "ac"},
            {"GLOB", "*_*_*", "x__"},
        };
        for (const auto& c : cases)
            QTest::addRow("%s %s %s", c[0], c[1], c[2]) << QString::fromUtf8(c[0]) << QString::fromUtf8(c[1])
                                                        << QString::fromUtf8(c[2]);
    }

    void patternsMatchAsSqliteMatches()
    {
        QFETCH(QString, op);
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QVERIFY(TestEnvironment::openDatabase());
        QSqlQuery q(DatabaseManager::instance().database());
        const bool isLike = op == QLatin1String("LIKE");
        QVERIFY(q.prepare(isLike ? QStringLiteral("SELECT ? LIKE ? ESCAPE '\\'") : QStringLiteral("SELECT ? GLOB ?")));
        q.addBindValue(text);
        q.addBindValue(pattern);
        QVERIFY(q.exec() && q.next());
        const bool sqlite = q.value(0).toBool();
        const bool ours = isLike ? OpenSchema::like(pattern, text, QLatin1Char('\\')) : OpenSchema::glob(pattern, text);
        QCOMPARE(ours, sqlite);
    }

    // A list of schema rows is taken from the one read only while the schema is the one
    // read: after any change of it the statement answers, with what it made.
    void aListFollowsEveryChangeOfTheSchema_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("made") << QStringLiteral("CREATE TRIGGER trg_probe_au AFTER UPDATE ON probe BEGIN SELECT 1; END");
        QTest::newRow("dropped") << QStringLiteral("DROP TRIGGER trg_probe_ai");
        QTest::newRow("renamed") << QStringLiteral("ALTER TABLE probe RENAME TO probe_old");
        QTest::newRow("made and rolled back") << QStringLiteral("rollback");
    }

    void aListFollowsEveryChangeOfTheSchema()
    {
        QFETCH(QString, change);
        QVERIFY(TestEnvironment::openDatabase());
        QSqlDatabase db = DatabaseManager::instance().database();
        QVERIFY(execAllOn(db, {"CREATE TABLE probe (id INTEGER PRIMARY KEY, code TEXT)",
                               "CREATE TRIGGER trg_probe_ai AFTER INSERT ON probe BEGIN SELECT 1; END"}));
        const QString sql = QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND "
                                           "name LIKE 'trg\\_probe\\_%' ESCAPE '\\'");
        const auto keep = [](const OpenSchema::Object& o) {
            return o.type == QLatin1String("trigger") && OpenSchema::like(u"trg\\_probe\\_%", o.name, u'\\');
        };
        const auto asked = [&] {
            QSqlQuery q(db);
            QStringList rows;
            if (q.exec(sql)) {
                while (q.next())
                    rows << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
            }
            return rows;
        };
        const auto listed = [&] {
            QStringList rows;
            for (const OpenSchema::Object& o : OpenSchema::select(db, sql, keep).value_or(QList<OpenSchema::Object>()))
                rows << o.name + QLatin1Char('|') + o.sql;
            return rows;
        };
        const OpenSchema::Scope scope(db);
        OpenSchema::takeSelectCountsForTesting();
        QCOMPARE(listed(), asked());
        QCOMPARE(OpenSchema::takeSelectCountsForTesting().answered, 1);
        QCOMPARE(OpenSchema::has(db, "trigger", QStringLiteral("trg_probe_au")), std::optional<bool>(false));
        if (change == QLatin1String("rollback")) {
            QVERIFY(execAllOn(db, {"BEGIN", "CREATE TRIGGER trg_probe_au AFTER UPDATE ON probe BEGIN SELECT 1; END"}));
            QCOMPARE(listed(), asked());
            QCOMPARE(listed().size(), 2);
            QVERIFY(execAllOn(db, {"ROLLBACK"}));
            QCOMPARE(listed(), asked());
            QCOMPARE(listed().size(), 1);
            return;
        }
        QVERIFY(execAllOn(db, {change}));
        QCOMPARE(listed(), asked());
        QCOMPARE(OpenSchema::takeSelectCountsForTesting().answered, 0);
        if (change.startsWith(QLatin1String("CREATE")))
            QCOMPARE(OpenSchema::has(db, "trigger", QStringLiteral("trg_probe_au")), std::optional<bool>());
    }

    // What the scope read stays true of the file: a statement that drops or renames an
    // object takes it out of what the scope knows, so its CREATE ... IF NOT EXISTS runs.
    void aStatementThatDropsAnObjectIsFollowed_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("create");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::newRow("dropped index") << QStringLiteral("DROP INDEX idx_probe_code")
                                       << QStringLiteral("CREATE INDEX IF NOT EXISTS idx_probe_code ON probe(code)")
                                       << QStringLiteral("index") << QStringLiteral("idx_probe_code");
        QTest::newRow("dropped trigger")
            << QStringLiteral("DROP TRIGGER trg_probe_ai")
            << QStringLiteral("CREATE TRIGGER IF NOT EXISTS trg_probe_ai AFTER INSERT ON probe BEGIN "
                              "UPDATE probe SET code = code WHERE id = NEW.id; END")
            << QStringLiteral("trigger") << QStringLiteral("trg_probe_ai");
        QTest::newRow("dropped table takes its index")
            << QStringLiteral("DROP TABLE probe")
            << QStringLiteral("CREATE TABLE IF NOT EXISTS probe (id INTEGER PRIMARY KEY, code TEXT)")
            << QStringLiteral("table") << QStringLiteral("probe");
        QTest::newRow("renamed table")
            << QStringLiteral("ALTER TABLE probe RENAME TO probe_old")
            << QStringLiteral("CREATE TABLE IF NOT EXISTS probe (id INTEGER PRIMARY KEY, code TEXT)")
            << QStringLiteral("table") << QStringLiteral("probe");
    }

    void aStatementThatDropsAnObjectIsFollowed()
    {
        QFETCH(QString, change);
        QFETCH(QString, create);
        QFETCH(QString, type);
        QFETCH(QString, name);
        QVERIFY(TestEnvironment::openDatabase());
        QSqlDatabase db = DatabaseManager::instance().database();
        QVERIFY(execAllOn(db, {"CREATE TABLE probe (id INTEGER PRIMARY KEY, code TEXT)",
                               "CREATE INDEX idx_probe_code ON probe(code)",
                               "CREATE TRIGGER trg_probe_ai AFTER INSERT ON probe BEGIN "
                               "UPDATE probe SET code = code WHERE id = NEW.id; END"}));
        const auto count = [&db](const QString& t, const QString& n) {
            QSqlQuery q(db);
            q.prepare(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = ? AND name = ?"));
            q.addBindValue(t);
            q.addBindValue(n);
            return q.exec() && q.next() ? q.value(0).toInt() : -1;
        };
        {
            const OpenSchema::Scope scope(db);
            QCOMPARE(OpenSchema::has(db, qPrintable(type), name), std::optional<bool>(true));
            // Known there: SQLite is not asked, and nothing changes.
            QVERIFY(OpenSchema::exec(db, create));
            QSqlQuery q(db);
            QVERIFY2(q.exec(change), qPrintable(q.lastError().text()));
            QCOMPARE(count(type, name), 0);
            QCOMPARE(OpenSchema::has(db, qPrintable(type), name), std::optional<bool>());
            QString error;
            QVERIFY2(OpenSchema::exec(db, create, &error), qPrintable(error));
            QCOMPARE(count(type, name), 1);
            // An index goes with its dropped table.
            if (change.startsWith(QLatin1String("DROP TABLE")))
                QCOMPARE(OpenSchema::has(db, "index", QStringLiteral("idx_probe_code")), std::optional<bool>());
        }
    }

    // A rename rewrites the triggers that name the table: the text the scope gives is the
    // stored one after it too.
    void triggerTextFollowsARename()
    {
        QVERIFY(TestEnvironment::openDatabase());
        QSqlDatabase db = DatabaseManager::instance().database();
        QVERIFY(execAllOn(db, {"CREATE TABLE probe (id INTEGER PRIMARY KEY, code TEXT)",
                               "CREATE TRIGGER trg_probe_ai AFTER INSERT ON probe BEGIN "
                               "UPDATE probe SET code = code WHERE id = NEW.id; END"}));
        const auto stored = [&db] {
            QSqlQuery q(db);
            return q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'trg_probe_ai'")) && q.next()
                ? q.value(0).toString()
                : QString();
        };
        const OpenSchema::Scope scope(db);
        QCOMPARE(OpenSchema::triggerSql(db, QStringLiteral("trg_probe_ai")), std::optional<QString>(stored()));
        QVERIFY(execAllOn(db, {"ALTER TABLE probe RENAME TO probe_old"}));
        QVERIFY(stored().contains(QLatin1String("probe_old")));
        QCOMPARE(OpenSchema::triggerSql(db, QStringLiteral("trg_probe_ai")).value_or(stored()), stored());
    }

    // A read of the schema made on another connection of the file, on another thread, stands
    // for the scope's own only while the file's schema is still the one it read: after a
    // change since (made where the scope could not watch it), the scope reads the schema
    // itself and knows what the change made or took away.
    void aReadApartStandsInOnlyForTheSchemaItRead_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("taken");
        QTest::newRow("unchanged") << QString() << true;
        QTest::newRow("a table made since") << QStringLiteral("CREATE TABLE probe_later (id INTEGER PRIMARY KEY)")
                                            << false;
        QTest::newRow("an index dropped since") << QStringLiteral("DROP INDEX idx_probe_code") << false;
    }

    void aReadApartStandsInOnlyForTheSchemaItRead()
    {
        QFETCH(QString, change);
        QFETCH(bool, taken);
        QVERIFY(TestEnvironment::openDatabase());
        QSqlDatabase db = DatabaseManager::instance().database();
        QVERIFY(execAllOn(db, {"CREATE TABLE probe (id INTEGER PRIMARY KEY, code TEXT)",
                               "CREATE INDEX idx_probe_code ON probe(code)"}));
        const QString path = DatabaseManager::instance().databasePath();
        std::shared_ptr<const OpenSchema::ReadApart> apart;
        std::thread([&] {
            const QString name = QStringLiteral("openschema_apart");
            {
                QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                other.setDatabaseName(path);
                if (other.open())
                    apart = OpenSchema::readApart(other);
                other.close();
            }
            QSqlDatabase::removeDatabase(name);
        }).join();
        QVERIFY(apart);
        if (!change.isEmpty())
            QVERIFY(execAllOn(db, {change}));
        OpenSchema::takeReadsTakenApartForTesting();
        const OpenSchema::Scope scope(db, apart);
        QCOMPARE(OpenSchema::takeReadsTakenApartForTesting(), taken ? 1 : 0);
        QCOMPARE(OpenSchema::has(db, "table", QStringLiteral("probe")), std::optional<bool>(true));
        QCOMPARE(OpenSchema::has(db, "table", QStringLiteral("probe_later")),
                 std::optional<bool>(change.contains(QLatin1String("probe_later"))));
        QCOMPARE(OpenSchema::has(db, "index", QStringLiteral("idx_probe_code")),
                 std::optional<bool>(!change.startsWith(QLatin1String("DROP"))));
    }

    // Columns are read from the connection's own schema, which its statements keep
    // current; the row id and a virtual table's columns are left to SQLite.
    void columnsFollowTheConnection()
    {
        QVERIFY(TestEnvironment::openDatabase());
        QSqlDatabase db = DatabaseManager::instance().database();
        QVERIFY(execAllOn(db, {"CREATE TABLE probe (id INTEGER PRIMARY KEY, code TEXT)",
                               "CREATE VIRTUAL TABLE probe_text USING fts5(body)"}));
        const OpenSchema::Scope scope(db);
        QCOMPARE(OpenSchema::hasColumn(db, QStringLiteral("probe"), QStringLiteral("code")), std::optional<bool>(true));
        QCOMPARE(OpenSchema::hasColumn(db, QStringLiteral("probe"), QStringLiteral("note")), std::optional<bool>(false));
        QVERIFY(DatabaseManager::instance().addColumnIfMissing(QStringLiteral("probe"), QStringLiteral("note"),
                                                               QStringLiteral("TEXT")));
        QVERIFY(DatabaseManager::instance().hasColumn(QStringLiteral("probe"), QStringLiteral("note")));
        QCOMPARE(OpenSchema::hasColumn(db, QStringLiteral("probe"), QStringLiteral("rowid")), std::optional<bool>());
        QCOMPARE(OpenSchema::hasColumn(db, QStringLiteral("probe_text"), QStringLiteral("body")), std::optional<bool>());
        QVERIFY(DatabaseManager::instance().hasColumn(QStringLiteral("probe_text"), QStringLiteral("body")));
    }

private:
    static bool execAllOn(QSqlDatabase db, const QStringList& statements)
    {
        for (const QString& sql : statements) {
            QSqlQuery q(db);
            if (!q.exec(sql)) {
                qWarning() << q.lastError().text() << sql;
                return false;
            }
        }
        return true;
    }

    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_MAIN(TstOpenSchema)
#include "tst_openschema.moc"
