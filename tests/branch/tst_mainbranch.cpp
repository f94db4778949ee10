/*
 * Checks how DatabaseManager finds, creates, promotes and moves the main branch of a business, and
 * how it lists branches and keeps the current one. Each test starts on an environment and database
 * opened by init, lays its own rows with addBranch or raw SQL, calls the manager, then reads the
 * table back through branchRow and branchCount. Reading back with separate SQL shows what was
 * really stored, not just what the call returned. The tests share the DatabaseManager singleton,
 * so the set-up and tear-down around each one must stay in place.
 */
#include "branchfixture.h"
#include "support/testmain.h"

#include "data/settings/sessioninfo.h"

#include <QSqlRecord>

using namespace BranchFixture;

namespace {

// Returns one branch keyed by column name, soft-deleted or not. If the query fails or the id is
// unknown the map is empty, and its values then read as 0 or an empty string, so a comparison with
// those values does not prove that the row exists.
QVariantMap branchRow(int id)
{
    QSqlQuery q(DatabaseManager::instance().database());
    q.prepare(QStringLiteral("SELECT business_id, branch_uuid, name, code, branch_type, status, is_main, "
                             "invoice_prefix, deleted_at FROM branches WHERE id=?"));
    q.addBindValue(id);
    QVariantMap row;
    if (q.exec() && q.next()) {
        for (int i = 0; i < q.record().count(); ++i)
            row.insert(q.record().fieldName(i), q.value(i));
    }
    return row;
}

// Counts the whole table, with inactive and soft-deleted rows and every business, so a test
// expecting 1 also catches a needless extra insert.
int branchCount()
{
    return scalar(QStringLiteral("SELECT COUNT(*) FROM branches")).toInt();
}

} // namespace

// Qt Test runs init and cleanup around each test function, and around each data row of
// currentBusiness.
class TstMainBranch : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The environment must exist before the database is opened.
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openDatabase());
    }
    // Destroying the environment here matters: assigning over a live one in init would build the
    // new environment before the old one was gone.
    void cleanup() { m_env.reset(); }

    void createsTablesAndIndexes()
    {
        QVERIFY(DatabaseManager::instance().createBranchTables()); // a second run changes nothing
        QStringList names;
        QSqlQuery q(DatabaseManager::instance().database());
        // The sqlite_ filter drops the indexes SQLite makes itself for UNIQUE constraints; the
        // sort gives the list a fixed order to compare.
        QVERIFY(q.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE tbl_name IN ('branches','branch_users') "
                                      "AND type IN ('table','index') AND name NOT LIKE 'sqlite_%' ORDER BY name")));
        while (q.next())
            names << q.value(0).toString();
        QCOMPARE(names, (QStringList{QStringLiteral("branch_users"), QStringLiteral("branches"),
                                     QStringLiteral("idx_branches_biz"), QStringLiteral("idx_branches_status"),
                                     QStringLiteral("idx_bu_branch"), QStringLiteral("idx_bu_user"),
                                     QStringLiteral("uq_branches_biz_code")}));
        // Codes are unique within a business only.
        QVERIFY(addBranch(QStringLiteral("A"), QStringLiteral("X1"), QStringLiteral("Active"), false, QStringLiteral("B1")));
        QVERIFY(addBranch(QStringLiteral("B"), QStringLiteral("X1"), QStringLiteral("Active"), false, QStringLiteral("B2")));
        // The expected warning has to be registered before the call that raises it, and the test
        // fails if it never arrives.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("addBranch failed")));
        QCOMPARE(addBranch(QStringLiteral("C"), QStringLiteral("X1"), QStringLiteral("Active"), false, QStringLiteral("B1")), 0);
    }

    // Blank input and both default spellings end up as "default"; surrounding spaces are cut, so "
    // 17 " gives "17".
    void currentBusiness_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << QString() << "default";
        QTest::newRow("blanks") << "   " << "default";
        QTest::newRow("default") << "default" << "default";
        QTest::newRow("default_business") << " default_business " << "default";
        QTest::newRow("real") << " 17 " << "17";
    }

    void currentBusiness()
    {
        QFETCH(QString, session);
        QFETCH(QString, expected);
        // currentBizId takes no argument, so the session is the only way to feed it the input.
        SessionInfo::current().businessId = session;
        QCOMPARE(DatabaseManager::currentBizId(), expected);
    }

    void createsMainForDefaultOnce()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int id = db.ensureMainBranch(QStringLiteral("default"));
        QVERIFY(id >= 1);
        const QVariantMap row = branchRow(id);
        QCOMPARE(row.value(QStringLiteral("business_id")).toString(), QStringLiteral("default"));
        // Version 5 name-based uuid of "orvane-branch:default:MAIN" in the URL namespace.
        QCOMPARE(row.value(QStringLiteral("branch_uuid")).toString(), QStringLiteral("0479de86-2aa3-50f7-85d5-c91cf7b8589c"));
        QCOMPARE(row.value(QStringLiteral("name")).toString(), QStringLiteral("Main Branch"));
        QCOMPARE(row.value(QStringLiteral("code")).toString(), QStringLiteral("MAIN"));
        QCOMPARE(row.value(QStringLiteral("branch_type")).toString(), QStringLiteral("HeadOffice"));
        QCOMPARE(row.value(QStringLiteral("status")).toString(), QStringLiteral("Active"));
        QCOMPARE(row.value(QStringLiteral("is_main")).toInt(), 1);
        QCOMPARE(row.value(QStringLiteral("invoice_prefix")).toString(), QStringLiteral("MAIN"));
        // A repeated call finds the first row again: same id, and still one row in the table.
        QCOMPARE(db.ensureMainBranch(QStringLiteral("default")), id);
        QCOMPARE(db.mainBranchId(), id);
        QCOMPARE(branchCount(), 1);
    }

    void defaultMainMovesToTheSignedInBusiness()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int id = db.ensureMainBranch(QStringLiteral("default"));
        // The "default" main is handed over to B7 instead of a second one being created. Its uuid
        // stays the one derived from "default", so after a move the uuid can't be worked out from
        // business_id.
        QCOMPARE(db.ensureMainBranch(QStringLiteral("B7")), id);
        QCOMPARE(branchRow(id).value(QStringLiteral("business_id")).toString(), QStringLiteral("B7"));
        QCOMPARE(branchRow(id).value(QStringLiteral("branch_uuid")).toString(),
                 QStringLiteral("0479de86-2aa3-50f7-85d5-c91cf7b8589c"));
        // "default" now borrows the live main of another business, unchanged.
        QCOMPARE(db.ensureMainBranch(QStringLiteral("default")), id);
        QCOMPARE(branchRow(id).value(QStringLiteral("business_id")).toString(), QStringLiteral("B7"));
        QCOMPARE(branchCount(), 1);
    }

    void deletedMainIsStillMain()
    {
        // The row is main but inactive, and deleted next; neither state makes ensureMainBranch
        // replace it, restore it or look for another.
        const int id = addBranch(QStringLiteral("Old main"), QStringLiteral("MAIN"), QStringLiteral("Inactive"), true,
                                 QStringLiteral("B7"));
        QVERIFY(exec(QStringLiteral("UPDATE branches SET deleted_at='2024-01-01 10:00:00' WHERE id=?"), {id}));
        QCOMPARE(DatabaseManager::instance().ensureMainBranch(QStringLiteral("B7")), id);
        QCOMPARE(branchRow(id).value(QStringLiteral("deleted_at")).toString(), QStringLiteral("2024-01-01 10:00:00"));
        QCOMPARE(branchCount(), 1);
    }

    void promotesLowestActiveBranch()
    {
        const int b4 = addBranch(QStringLiteral("Four"), QStringLiteral("F4"), QStringLiteral("Inactive"), false,
                                 QStringLiteral("B7"));
        // An old fixed date makes a later rewrite of updated_at visible even if the whole test
        // runs within one second.
        QVERIFY(exec(QStringLiteral("UPDATE branches SET updated_at='2000-01-01' WHERE id=?"), {b4}));
        const int b7 = addBranch(QStringLiteral("Seven"), QStringLiteral("S7"), QStringLiteral("Active"), false,
                                 QStringLiteral("B7"));
        // The inactive branch was added first but is passed over, so the active one becomes main.
        QCOMPARE(DatabaseManager::instance().ensureMainBranch(QStringLiteral("B7")), b7);
        QCOMPARE(branchRow(b7).value(QStringLiteral("is_main")).toInt(), 1);
        QCOMPARE(branchRow(b4).value(QStringLiteral("is_main")).toInt(), 0);
        // The branch that was not promoted gets a new updated_at too, though its is_main stays 0.
        QVERIFY(scalar(QStringLiteral("SELECT updated_at FROM branches WHERE id=?"), {b4}).toString() != QLatin1String("2000-01-01"));
    }

    void reassignsAnActiveBranchOfAnotherBusiness()
    {
        const int other = addBranch(QStringLiteral("Elsewhere"), QStringLiteral("EL"), QStringLiteral("Active"), false,
                                    QStringLiteral("B2"));
        // B7 has no branch of its own, so the active one of B2 is moved to it and made main,
        // keeping its id.
        QCOMPARE(DatabaseManager::instance().ensureMainBranch(QStringLiteral("B7")), other);
        QCOMPARE(branchRow(other).value(QStringLiteral("business_id")).toString(), QStringLiteral("B7"));
        QCOMPARE(branchRow(other).value(QStringLiteral("is_main")).toInt(), 1);
    }

    void emptyBusinessSkipsReassignment()
    {
        const int other = addBranch(QStringLiteral("Elsewhere"), QStringLiteral("EL"), QStringLiteral("Active"), false,
                                    QStringLiteral("B2"));
        // With an empty business id the active branch of B2 is left alone and a new main is
        // created under the empty id.
        const int id = DatabaseManager::instance().ensureMainBranch(QString());
        QVERIFY(id >= 1);
        QVERIFY(id != other);
        QCOMPARE(branchRow(id).value(QStringLiteral("business_id")).toString(), QString());
        QCOMPARE(branchRow(other).value(QStringLiteral("business_id")).toString(), QStringLiteral("B2"));
    }

    void creationFailsOnATakenCode()
    {
        // This branch is neither main nor active, so it can't be picked, yet it holds the code
        // MAIN in B7. Creating the main branch then breaks the unique business and code pair, and
        // the result is 0 with the reason in lastError.
        addBranch(QStringLiteral("Old"), QStringLiteral("MAIN"), QStringLiteral("Inactive"), false, QStringLiteral("B7"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Failed to create Main Branch: ")));
        DatabaseManager& db = DatabaseManager::instance();
        QCOMPARE(db.ensureMainBranch(QStringLiteral("B7")), 0);
        QVERIFY(db.lastError().startsWith(QStringLiteral("Failed to create Main Branch: ")));
    }

    void branchListAndCurrentBranch()
    {
        DatabaseManager& db = DatabaseManager::instance();
        const int zeta = addBranch(QStringLiteral("Zeta"), QStringLiteral("Z"), QStringLiteral("Active"), false, QStringLiteral("B1"));
        const int inactive = addBranch(QStringLiteral("Alpha"), QStringLiteral("A"), QStringLiteral("Inactive"), false, QStringLiteral("B1"));
        const int mainId = addBranch(QStringLiteral("Main Branch"), QStringLiteral("MAIN"), QStringLiteral("Active"), true, QStringLiteral("B1"));
        addBranch(QStringLiteral("Beta"), QStringLiteral("BB"), QStringLiteral("Active"), false, QStringLiteral("B2"));
        const int gone = addBranch(QStringLiteral("Gone"), QStringLiteral("G"), QStringLiteral("Active"), false, QStringLiteral("B1"));
        QVERIFY(exec(QStringLiteral("UPDATE branches SET deleted_at=datetime('now') WHERE id=?"), {gone}));

        const QList<QVariantMap> active = db.getBranches(true);
        QStringList names;
        for (const QVariantMap& b : active)
            names << b.value(QStringLiteral("name")).toString();
        // The main branch comes first and the rest follow by name; by name alone Beta would lead.
        // Alpha is inactive and Gone is deleted, so both are absent.
        QCOMPARE(names, (QStringList{QStringLiteral("Main Branch"), QStringLiteral("Beta"), QStringLiteral("Zeta")}));
        // Pins the number of columns in a listed branch; a change to the getBranches column list
        // must be matched here.
        QCOMPARE(active.first().keys().size(), 11);
        QCOMPARE(active.first().value(QStringLiteral("id")).toInt(), mainId);
        // Five branches were added and one deleted, which leaves four; inactive Alpha now sorts
        // right after the main branch.
        QCOMPARE(db.getBranches(false).size(), 4);
        QVERIFY(db.getBranches(false).at(1).value(QStringLiteral("id")).toInt() == inactive);
        QCOMPARE(db.activeBranchCount(), 3); // every business in the file

        QCOMPARE(db.currentBranchId(), 0);
        db.setCurrentBranchId(zeta);
        QCOMPARE(db.currentBranchId(), zeta);
        // A negative id is stored as 0, the same value that is read when no branch has been
        // chosen.
        db.setCurrentBranchId(-5);
        QCOMPARE(setting(QStringLiteral("current_branch_id")), QStringLiteral("0"));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

// The moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
ORVANE_TEST_GUILESS_MAIN(TstMainBranch)
#include "tst_mainbranch.moc"
