// A pulled HR deletion names a row by its travelling identity; a bare local id from another
// device must never delete this device's row of the same number.

#include "support/testmain.h"
#include "syncfixture.h"

#include "data/databasemanager.h"
#include "support/testenvironment.h"
#include "sync/hrtombstones.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <memory>

// Runs the deletion against a real database row whose local id and travelling identity differ, so
// a match on the wrong one shows in the row count.
class TstHrTombstoneMatch : public QObject
{
    Q_OBJECT

private slots:
    // The branch must be above 0 because owningBranch answers 0 when no row matches; otherwise the
    // two answers could not be told apart.
    void initTestCase()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_biz = SyncFixture::open();
        QVERIFY(m_biz.mainBranch > 0);
    }
    void cleanupTestCase() { m_env.reset(); }

    void markerMatchesOnlyTheStoredIdentity_data()
    {
        QTest::addColumn<QString>("table");
        QTest::newRow("salary advances") << "hr_salary_advances";
        QTest::newRow("salary components") << "hr_salary_components";
    }

    void markerMatchesOnlyTheStoredIdentity()
    {
        QFETCH(QString, table);
        QSqlDatabase db = DatabaseManager::instance().database();
        QSqlQuery q(db);
        // Table names come from the fixed data rows above.
        QVERIFY(q.exec(QStringLiteral("DELETE FROM %1").arg(table)));
        // Both statements take the branch first and the identity second, so the same two binds
        // serve either table. The local id is fixed at 17 so that the marker "17" below equals it
        // and nothing else in the row.
        const QString insert = table == QLatin1String("hr_salary_advances")
            ? QStringLiteral("INSERT INTO hr_salary_advances (id, employee_id, apply_month, branch_id, firestore_id) "
                             "VALUES (17, 'EMP1', '2024-03', ?, ?)")
            : QStringLiteral("INSERT INTO hr_salary_components (id, name, branch_id, firestore_id) "
                             "VALUES (17, 'House Rent', ?, ?)");
        QVERIFY(q.prepare(insert));
        q.addBindValue(m_biz.mainBranch);
        q.addBindValue(QStringLiteral("hr-uuid-17"));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));

        // A marker that matches nothing still counts as applied: the call returns true and the row
        // stays.
        QVERIFY(HrTombstones::applyLocalDelete(db, table, QStringLiteral("17"), m_biz.mainBranch));
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) && q.next());
        QCOMPARE(q.value(0).toInt(), 1);
        QCOMPARE(HrTombstones::owningBranch(db, table, QStringLiteral("17")), 0);

        // Asked before the deletion, while the row that holds the branch still exists.
        QCOMPARE(HrTombstones::owningBranch(db, table, QStringLiteral("hr-uuid-17")), m_biz.mainBranch);
        QVERIFY(HrTombstones::applyLocalDelete(db, table, QStringLiteral("hr-uuid-17"), m_biz.mainBranch));
        // The table was emptied before the insert, so the count going from 1 to 0 can only be this
        // row.
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    SyncFixture::Business m_biz;
};

ORVANE_TEST_GUILESS_MAIN(TstHrTombstoneMatch)
#include "tst_hrtombstonematch.moc"
