#include "data/databasemanager.h"
#include "data/schema/openschema.h"
#include "schemafixture.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QFile>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

#include <memory>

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
            QVERIFY2(dm.open(), qPrintable(dm.lastError()));
            dm.close();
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
