#include "data/databasemanager.h"
#include "support/testenvironment.h"

#include <QtTest>

class TstDatabaseManager : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void opensInAppDataFolder()
    {
        DatabaseManager& db = DatabaseManager::instance();
        QVERIFY(db.open());
        QVERIFY(db.isOpen());
        QVERIFY(db.databasePath().endsWith(QStringLiteral("kestrova.db")));
        QVERIFY(QFile::exists(db.databasePath()));
        QVERIFY(db.open()); // second call: already open
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

QTEST_GUILESS_MAIN(TstDatabaseManager)
#include "tst_databasemanager.moc"
