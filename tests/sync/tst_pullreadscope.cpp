// The server's feed moves on over what it leaves out of a user's pulls, so a device reads
// the feed again from its start once when its user comes to read more: a type, a part of
// the books or a branch that was left out. Reading less reads nothing again. The wider
// reading counts as done only once a run read the feed to its end.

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
        QVERIFY(!widened(db, business)); // nothing kept yet: the first pull reads from the start
        QVERIFY(!widened(db, business));
        // One who may see every page reads the purchases and their postings too.
        signIn("viewer", m_biz.mainBranch);
        QVERIFY(widened(db, business));
        QVERIFY(!widened(db, business));
        // Reading less reads nothing again.
        signIn("cashier", m_biz.mainBranch);
        QVERIFY(!widened(db, business));
        // Moved to the second branch, the cashier reads what it holds.
        signIn("cashier", m_biz.secondBranch);
        QVERIFY(widened(db, business));
        signIn("cashier", m_biz.mainBranch);
        QVERIFY(widened(db, business));
        QVERIFY(!widened(db, business));
        // The owner reads every branch.
        SyncFixture::policy().adminLike = true;
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("owner"), 0);
        QVERIFY(widened(db, business));
        QVERIFY(!widened(db, business));
        // Another business keeps its own record.
        QVERIFY(!widened(db, QStringLiteral("biz2")));
    }

    // A run that reads more and stops before the feed's end leaves the re-read to do: the next
    // run reads from the start again. So does one the server told of a page served under more.
    void aReReadStoppedPartWayIsNotDone()
    {
        QSqlDatabase db = DatabaseManager::instance().database();
        const QString business = QStringLiteral("biz1");
        SyncFixture::policy().adminLike = false;
        SyncFixture::policy().roleBranch = m_biz.mainBranch;
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("cashier"), m_biz.mainBranch);
        QVERIFY(!widened(db, business));
        RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("viewer"), m_biz.mainBranch);
        QVERIFY(widened(db, business, false));
        QVERIFY(widened(db, business, false));
        QVERIFY(widened(db, business));
        QVERIFY(!widened(db, business));

        // What the server says it served each page under is weighed apart, by the same rule:
        // the first word is kept, a narrower one at once, a wider one re-reads the feed once it
        // is read to its end (a page asked for from the start re-reads nothing).
        const auto served = [](const QString& unreadable) {
            return QVariantMap{{QStringLiteral("mark"), QStringLiteral("m")},
                               {QStringLiteral("unreadable"), unreadable},
                               {QStringLiteral("branches"), QStringLiteral("*")}};
        };
        const QString cashierLeftOut = QStringLiteral("purchases,part:purchase");
        {
            PullReadScope::Reading reading(db, business);
            QVERIFY(!reading.servedMore(served(QString()), 40));
            QVERIFY(!reading.servedMore(served(cashierLeftOut), 40));
        }
        {
            PullReadScope::Reading reading(db, business);
            QVERIFY(reading.servedMore(served(QString()), 40));
            QVERIFY(!reading.servedMore(served(QString()), 0));
        }
        PullReadScope::Reading again(db, business);
        QVERIFY(!again.widenedHere());
        QVERIFY(again.servedMore(served(QString()), 40)); // that run never read the feed to its end
        again.completed();
        PullReadScope::Reading done(db, business);
        QVERIFY(!done.servedMore(served(QString()), 40));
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
        QVERIFY(!widened(db, business));
        const auto cashierIn = [](int branch) {
            SyncFixture::policy().adminLike = false;
            SyncFixture::policy().roleBranch = branch;
            RoleManager::instance().setCurrentEmployee(QStringLiteral("user-1"), QStringLiteral("cashier"), branch);
        };
        cashierIn(0);
        QVERIFY(!widened(db, business)); // all, then none: she reads less
        QVERIFY(!widened(db, business));
        cashierIn(m_biz.mainBranch);
        QVERIFY(widened(db, business)); // none, then one
        QVERIFY(!widened(db, business));

        QVERIFY(SyncPassState::setValue(db, business, QStringLiteral("pull_read_branches"), QStringLiteral("")));
        QVERIFY(widened(db, business));
        QVERIFY(!widened(db, business));
    }

private:
    // A pull run as far as the scope goes: whether it reads the feed from its start, and
    // (`completes`) whether it read the feed to its end.
    static bool widened(QSqlDatabase db, const QString& business, bool completes = true)
    {
        PullReadScope::Reading reading(db, business);
        const bool more = reading.widenedHere();
        if (completes)
            reading.completed();
        return more;
    }

    std::unique_ptr<TestEnvironment> m_env;
    SyncFixture::Business m_biz;
};

ORVANE_TEST_MAIN(TestPullReadScope)
#include "tst_pullreadscope.moc"
