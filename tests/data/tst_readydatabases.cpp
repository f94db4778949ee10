#include "data/databasemanager.h"
#include "data/schema/readyfilesource.h"
#include "data/settings/sessioninfo.h"
#include "support/readydatabases.h"
#include "support/sqltestutil.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QDirIterator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>

// The processes of one test program share the database files they built: a copy must hold
// what a build of the same business makes, stand in for no other business, and reach a new
// file only where a harness asked for it.

namespace {

// Every table, index, trigger and view of the open file, as its statement.
QStringList schemaOfOpenFile()
{
    QStringList out;
    QSqlQuery q(DatabaseManager::instance().database());
    q.exec(QStringLiteral("SELECT type || ' ' || name || ' ' || COALESCE(sql,'') FROM sqlite_master "
                          "WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name"));
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QString readyMark()
{
    return SqlTest::scalar(DatabaseManager::instance().database(),
                           QStringLiteral("SELECT value FROM settings WHERE key='ready_mark'"))
        .toString();
}

QString mainBranchBusiness()
{
    return SqlTest::scalar(DatabaseManager::instance().database(),
                           QStringLiteral("SELECT business_id FROM branches WHERE is_main=1"))
        .toString();
}

} // namespace

class ReadyDatabasesTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        m_hadRoot = qEnvironmentVariableIsSet("ORVANE_READY_DATABASES");
        m_savedRoot = qgetenv("ORVANE_READY_DATABASES");
    }
    void init()
    {
        // Made before the environment, whose folders the test replaces as it goes.
        m_shared.emplace();
        QVERIFY(m_shared->isValid());
        qputenv("ORVANE_READY_DATABASES", QFile::encodeName(m_shared->path()));
        renewEnvironment();
        SessionInfo::current().businessId = QStringLiteral("shop-a");
    }
    void cleanup()
    {
        ReadyFileSource::install({});
        DatabaseManager::instance().close();
        m_env.reset();
        m_shared.reset();
        if (m_hadRoot)
            qputenv("ORVANE_READY_DATABASES", m_savedRoot);
        else
            qunsetenv("ORVANE_READY_DATABASES");
    }

    // A copy opens to the schema a build makes, with the business's own main branch; another
    // business gets none.
    void aCopyHoldsWhatABuildMakes()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QVERIFY(TestEnvironment::openFreshDatabase());
        const QStringList built = schemaOfOpenFile();
        QVERIFY(built.size() > 100);
        ReadyDatabases::keep(db.database(), QStringLiteral("shop-a"));
        db.close();

        renewEnvironment();
        SessionInfo::current().businessId = QStringLiteral("shop-a");
        const QString path = db.plannedDatabasePath();
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(!ReadyDatabases::lay(path, QStringLiteral("shop-b")));
        QVERIFY(!QFileInfo::exists(path));
        QVERIFY(ReadyDatabases::lay(path, QStringLiteral("shop-a")));
        QVERIFY(db.open());
        QCOMPARE(schemaOfOpenFile(), built);
        QCOMPARE(mainBranchBusiness(), QStringLiteral("shop-a"));
    }

    // Without the folder nothing is kept or laid.
    void noFolderSharesNothing()
    {
        qunsetenv("ORVANE_READY_DATABASES");
        QVERIFY(TestEnvironment::openFreshDatabase());
        ReadyDatabases::keep(DatabaseManager::instance().database(), QStringLiteral("shop-a"));
        DatabaseManager::instance().close();
        QCOMPARE(QDir(m_shared->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 0);
        renewEnvironment();
        QVERIFY(!ReadyDatabases::lay(DatabaseManager::instance().plannedDatabasePath(), QStringLiteral("shop-a")));
    }

    // Installed for every open, the first new file of a business is kept and the next one is
    // the copy (a mark put in the kept file shows through); uninstalled, the open builds its
    // file again.
    void everyOpenTakesTheCopyOnceInstalled()
    {
        DatabaseManager& db = DatabaseManager::instance();
        ReadyDatabases::installForEveryOpen();
        QVERIFY(db.open());
        db.close();
        QStringList kept;
        QDirIterator it(m_shared->path(), {QStringLiteral("ready-*.db")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            kept << it.next();
        QCOMPARE(kept.size(), 1);
        {
            QSqlDatabase file = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("ready_mark"));
            file.setDatabaseName(kept.first());
            QVERIFY(file.open());
            QVERIFY(QSqlQuery(file).exec(QStringLiteral("INSERT INTO settings (key, value) VALUES ('ready_mark', '1')")));
            file.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("ready_mark"));

        renewEnvironment();
        SessionInfo::current().businessId = QStringLiteral("shop-a");
        QVERIFY(db.open());
        QCOMPARE(readyMark(), QStringLiteral("1"));
        QCOMPARE(mainBranchBusiness(), QStringLiteral("shop-a"));
        db.close();

        ReadyFileSource::install({});
        renewEnvironment();
        SessionInfo::current().businessId = QStringLiteral("shop-a");
        QVERIFY(db.open());
        QVERIFY(readyMark().isEmpty());
    }

private:
    // The old world goes before the new one comes: its end puts the process's own folders back.
    void renewEnvironment()
    {
        m_env.reset();
        m_env = std::make_unique<TestEnvironment>();
    }

    std::optional<QTemporaryDir> m_shared;
    QByteArray m_savedRoot;
    bool m_hadRoot = false;
    std::unique_ptr<TestEnvironment> m_env;
};

ORVANE_TEST_GUILESS_MAIN(ReadyDatabasesTest)
#include "tst_readydatabases.moc"
