// The server's feed moves on over what it leaves out of a user's pulls, so a device reads
// the feed again from its start once when its user comes to read more: a type, a part of
// the books or a branch that was left out. Reading less reads nothing again.

#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/pullreadscope.h"
#include "sync/syncpassstate.h"
#include "syncfixture.h"

#include <memory>

class TestPullReadScope : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_biz = SyncFixture::open();
        QVERIFY(m_biz.secondBranch > 0);
    }
    void cleanup()
    {
        SyncFixture::policy() = SyncFixture::TestAccessPolicy();
        m_env.reset();
    }

    void readingMoreReadsTheFeedAgainOnce()
    {
        QSqlDatabase db = DatabaseManager::instance().database();
        const QString business = QStringLiteral("biz1");
        const auto signIn = [this](const char* role, int branch) {
            SyncFixture::policy().adminLike = false;
            SyncFixture::policy().roleBranch = branch;
            RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QLatin1String(role), branch);
        };
        signIn("cashier", m_biz.mainBranch);
        QVERIFY(!PullReadScope::widened(db, business)); // nothing kept yet: the first pull reads from the start
        QVERIFY(!PullReadScope::widened(db, business));
        // One who may see every page reads the purchases and their postings too.
        signIn("viewer", m_biz.mainBranch);
        QVERIFY(PullReadScope::widened(db, business));
        QVERIFY(!PullReadScope::widened(db, business));
        // Reading less reads nothing again.
        signIn("cashier", m_biz.mainBranch);
        QVERIFY(!PullReadScope::widened(db, business));
        // Moved to the second branch, the cashier reads what it holds.
        signIn("cashier", m_biz.secondBranch);
        QVERIFY(PullReadScope::widened(db, business));
        signIn("cashier", m_biz.mainBranch);
        QVERIFY(PullReadScope::widened(db, business));
        QVERIFY(!PullReadScope::widened(db, business));
        // The owner reads every branch.
        SyncFixture::policy().adminLike = true;
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("owner"), 0);
        QVERIFY(PullReadScope::widened(db, business));
        QVERIFY(!PullReadScope::widened(db, business));
        // Another business keeps its own record.
        QVERIFY(!PullReadScope::widened(db, QStringLiteral("biz2")));
    }

    // A cashier of a shop of one branch read every branch; the second branch came before
    // hers did, so for a while she was given none. The branch given to her then is read
    // from the start: the feed moved on over its records meanwhile. So is one given to a
    // device whose earlier version kept "none" as an empty text.
    void aBranchGivenAfterNoneIsReadAgain()
    {
        QSqlDatabase db = DatabaseManager::instance().database();
        const QString business = QStringLiteral("biz1");
        SyncFixture::policy().adminLike = true;
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("owner"), 0);
        QVERIFY(!PullReadScope::widened(db, business));
        const auto cashierIn = [](int branch) {
            SyncFixture::policy().adminLike = false;
            SyncFixture::policy().roleBranch = branch;
            RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("cashier"), branch);
        };
        cashierIn(0);
        QVERIFY(!PullReadScope::widened(db, business)); // all, then none: she reads less
        QVERIFY(!PullReadScope::widened(db, business));
        cashierIn(m_biz.mainBranch);
        QVERIFY(PullReadScope::widened(db, business)); // none, then one
        QVERIFY(!PullReadScope::widened(db, business));

        QVERIFY(SyncPassState::setValue(db, business, QStringLiteral("pull_read_branches"), QStringLiteral("")));
        QVERIFY(PullReadScope::widened(db, business));
        QVERIFY(!PullReadScope::widened(db, business));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
    SyncFixture::Business m_biz;
};

ORVANE_TEST_MAIN(TestPullReadScope)
#include "tst_pullreadscope.moc"
