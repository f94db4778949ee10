// The branch pull against the stand-in: the server's branches reach the local table and
// the picker only through the merge, an unchanged list leaves the selection alone, and a
// user's own branch assignments follow the server.

#include "branchuitestutil.h"
#include "pages/branches/branchselector.h"
#include "support/testmain.h"
#include "sync/branchpull.h"

#include <QComboBox>
#include <QSignalSpy>

#include <memory>

using namespace ApiTest;
using namespace BranchFixture;
using namespace BranchUiTest;

class TstBranchPull : public QObject
{
    Q_OBJECT

private slots:
    // A failure here makes Qt Test skip the test functions, so none of them runs without a server.
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }
    void init();
    void cleanup() { m_env.reset(); }

    void addedBranchReachesThePickerOnlyThroughTheMerge();
    void unchangedPullKeepsAllBranchesMode();
    void userTakenOffABranchLosesIt();
    void serverCodesAndUuidsAreChecked();
    void failedPullChangesNothing();

private:
    QStringList pickerEntries(const BranchSelector& picker) const
    {
        return comboEntries(picker.findChild<QComboBox*>());
    }
    int localBranchId(const QString& code) const
    {
        // A code with no row is expected to come out as 0, which the tests read as "not in the
        // local table".
        return scalar(QStringLiteral("SELECT id FROM branches WHERE business_id=? AND code=?"),
                      {QString::number(m_owner.businessId), code})
            .toInt();
    }
    bool createBranch(const QString& name, const QString& code)
    {
        return createServerBranch(m_owner.businessId, name, code);
    }
    // The qualified name is needed: inside the class the plain name finds this one-argument member
    // and hides the namespace's function.
    qint64 serverBranchId(const QString& code) { return BranchUiTest::serverBranchId(m_owner.businessId, code); }

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    Owner m_owner;
    // The server keeps its accounts between tests, so the number keeps addresses apart: pull1,
    // pull2 and so on. A test may reuse the current value for a second person.
    int m_counter = 0;
};

void TstBranchPull::init()
{
    m_env = std::make_unique<TestEnvironment>();
    // A fault left by an earlier test could otherwise answer the registration below.
    m_standin.clearFaults();
    ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());
    m_owner = registerOwner(QStringLiteral("pull%1@example.com").arg(++m_counter));
    // registerOwner() returns an Owner with zero ids when it fails, so this is where a failed
    // registration shows.
    QVERIFY(m_owner.businessId > 0);
    signInLocally(m_owner.userId, m_owner.businessId, QStringLiteral("owner"));
    QVERIFY(openLocalBusiness());
    // Comes last, so that the requests of the set-up are not counted by a test that reads the
    // journal.
    m_standin.clearJournal();
}

void TstBranchPull::addedBranchReachesThePickerOnlyThroughTheMerge()
{
    BranchSelector picker;
    QCOMPARE(pickerEntries(picker), QStringList{QStringLiteral("Main Branch (MAIN)")});
    QVERIFY(picker.isHidden());

    QVERIFY(createBranch(QStringLiteral("Uttara"), QStringLiteral("UTR")));
    // createBranch() changed only the server, so reading the local table again must bring nothing
    // new.
    picker.reload();
    QCOMPARE(pickerEntries(picker), QStringList{QStringLiteral("Main Branch (MAIN)")});
    QCOMPARE(localBranchId(QStringLiteral("UTR")), 0);

    QSignalSpy listSpy(&BranchContext::instance(), &BranchContext::branchesListChanged);
    const BranchPull::Result result = BranchPull::pull();
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.branchesChanged);
    QVERIFY(result.contextReloaded);
    QCOMPARE(listSpy.count(), 1);
    // No reload() follows the pull here; the picker has to pick up the new list by itself.
    QCOMPARE(pickerEntries(picker), (QStringList{QStringLiteral("Main Branch (MAIN)"), QStringLiteral("Uttara (UTR)"),
                                                 QStringLiteral("All Branches")}));
    // The test never shows the picker, and a widget without a parent starts hidden, so it must
    // have made itself visible once there was a choice.
    QVERIFY(!picker.isHidden());

    // The local rows carry the server's identities.
    QList<QVariantMap> served;
    QVERIFY(ApiClient::instance().listBranches(m_owner.businessId, &served));
    for (const QVariantMap& b : served) {
        QCOMPARE(scalar(QStringLiteral("SELECT branch_uuid FROM branches WHERE code=?"),
                        {b.value(QStringLiteral("code"))})
                     .toString(),
                 b.value(QStringLiteral("branch_uuid")).toString());
    }
}

void TstBranchPull::unchangedPullKeepsAllBranchesMode()
{
    QVERIFY(createBranch(QStringLiteral("Uttara"), QStringLiteral("UTR")));
    // The first pull uses up the difference, so that the second one below finds the list
    // unchanged.
    QVERIFY(BranchPull::pull().branchesChanged);
    BranchContext& context = BranchContext::instance();
    QVERIFY(context.setAllBranchesMode(true));

    QSignalSpy changeSpy(&context, &BranchContext::branchChanged);
    QSignalSpy listSpy(&context, &BranchContext::branchesListChanged);
    const BranchPull::Result same = BranchPull::pull();
    QVERIFY(same.ok);
    QVERIFY(!same.branchesChanged);
    QVERIFY(!same.contextReloaded);
    QVERIFY(context.isAllBranches());
    // The mode is checked in the saved setting as well as in the context, since a needless reload
    // could alter either.
    QCOMPARE(setting(QStringLiteral("all_branches_mode")), QStringLiteral("1"));
    QCOMPARE(changeSpy.count(), 0);
    QCOMPARE(listSpy.count(), 0);

    // A real change reloads the context, which leaves All Branches mode as a reload does.
    QVERIFY(ApiClient::instance().updateBranch(m_owner.businessId, serverBranchId(QStringLiteral("UTR")),
                                               {{QStringLiteral("name"), QStringLiteral("Uttara Sector 7")}}));
    const BranchPull::Result renamed = BranchPull::pull();
    QVERIFY(renamed.branchesChanged);
    QVERIFY(!context.isAllBranches());
    QCOMPARE(scalar(QStringLiteral("SELECT name FROM branches WHERE code='UTR'")).toString(),
             QStringLiteral("Uttara Sector 7"));
}

void TstBranchPull::userTakenOffABranchLosesIt()
{
    ApiClient& api = ApiClient::instance();
    // Neither branch is local yet; the technician's first pull has to bring the branches as well
    // as the assignments.
    QVERIFY(createBranch(QStringLiteral("Uttara"), QStringLiteral("UTR")));
    QVERIFY(createBranch(QStringLiteral("Banani"), QStringLiteral("BAN")));
    const QString email = QStringLiteral("tech%1@example.com").arg(m_counter);
    const qint64 tech = addMember(m_owner.businessId, QStringLiteral("Tech"), email,
                                  QStringLiteral("tech_%1").arg(m_counter));
    QVERIFY(tech > 0);
    const qint64 utr = serverBranchId(QStringLiteral("UTR"));
    QVERIFY(api.addBranchUser(m_owner.businessId, utr, tech, QStringLiteral("Staff"), true));
    QVERIFY(api.addBranchUser(m_owner.businessId, serverBranchId(QStringLiteral("BAN")), tech,
                              QStringLiteral("Staff"), false));

    // The technician signs in on this device; the pull brings their assignments.
    QVERIFY2(api.login(email, QStringLiteral("secret1")), qPrintable(api.lastError()));
    // The client's token and the local sign-in are separate state and must name the same user, or
    // the pull would fetch one person's assignments for another.
    signInLocally(tech, m_owner.businessId, QStringLiteral("technician"));
    BranchPull::Result result = BranchPull::pull();
    QVERIFY(result.ok);
    QVERIFY(result.assignmentsChanged);
    BranchContext& context = BranchContext::instance();
    // Local ids can be looked up only after the pull has made the rows. They are not the server's
    // ids, such as utr above.
    const int localUtr = localBranchId(QStringLiteral("UTR"));
    const int localBan = localBranchId(QStringLiteral("BAN"));
    QVERIFY(context.canAccessBranch(localUtr));
    QVERIFY(context.canAccessBranch(localBan));
    // The technician was not added to MAIN, so access follows the assignments and not mere
    // membership of the business.
    QVERIFY(!context.canAccessBranch(localBranchId(QStringLiteral("MAIN"))));
    // Makes Uttara current, so that the removal below hits the branch in use.
    QVERIFY(context.setCurrentBranch(localUtr));

    // The owner takes the technician off Uttara on another device.
    const QString techToken = api.token();
    // The removal is sent with the owner's token. The technician's is put back before the pull,
    // which must run as the technician.
    api.setToken(m_owner.token);
    QVERIFY(api.removeBranchUser(m_owner.businessId, utr, tech));
    api.setToken(techToken);

    QSignalSpy changeSpy(&context, &BranchContext::branchChanged);
    result = BranchPull::pull();
    QVERIFY(result.ok);
    // The branches are the same as before; a change of assignments alone must be enough to reload
    // the context.
    QVERIFY(!result.branchesChanged);
    QVERIFY(result.assignmentsChanged);
    QVERIFY(result.contextReloaded);
    QVERIFY(!context.canAccessBranch(localUtr));
    // Banani is the one assignment left, so the context has to move there from the lost branch.
    QCOMPARE(context.branchId(), localBan);
    QVERIFY(changeSpy.count() >= 1);
    // Nothing else moved: the owner's row of the main branch was never the technician's.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branch_users WHERE user_id=?"), {QString::number(tech)})
                 .toInt(),
             1);
}

void TstBranchPull::serverCodesAndUuidsAreChecked()
{
    // Three cases in one answer: a usable branch in unusual spelling, a code with a blank, and a
    // good code with an unusable uuid.
    const QJsonArray served{
        QJsonObject{{QStringLiteral("id"), 90}, {QStringLiteral("code"), QStringLiteral("ok-1")},
                    {QStringLiteral("name"), QStringLiteral("Fine")},
                    {QStringLiteral("branch_uuid"), QStringLiteral("{ABCDEF01-2345-4789-8BCD-EF0123456789}")}},
        QJsonObject{{QStringLiteral("id"), 91}, {QStringLiteral("code"), QStringLiteral("BAD CODE")},
                    {QStringLiteral("name"), QStringLiteral("Spaces")}},
        QJsonObject{{QStringLiteral("id"), 92}, {QStringLiteral("code"), QStringLiteral("PATH")},
                    {QStringLiteral("name"), QStringLiteral("Path uuid")},
                    {QStringLiteral("branch_uuid"), QStringLiteral("../../etc/passwd")}},
    };
    const QString path = branchesPath(m_owner.businessId);
    m_standin.addFault(respond(200, QJsonObject{{QStringLiteral("branches"), served}}, path, QStringLiteral("GET")));
    // The users of the listed branches are asked for with the server's ids; none exist.
    QJsonObject noUsers = respond(200, QJsonObject{{QStringLiteral("users"), QJsonArray{}}}, path + QStringLiteral("/*"),
                                  QStringLiteral("GET"));
    noUsers.insert(QStringLiteral("times"), -1);
    m_standin.addFault(noUsers);
    QVERIFY(BranchPull::pull().branchesChanged);
    // The code is stored in upper case, ok-1 as OK-1, and the uuid in lower case without its
    // braces.
    QCOMPARE(scalar(QStringLiteral("SELECT branch_uuid FROM branches WHERE code='OK-1'")).toString(),
             QStringLiteral("abcdef01-2345-4789-8bcd-ef0123456789"));
    // The refused branch is left out without failing the pull. The pattern would also find a
    // shortened or altered form of the code.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM branches WHERE code LIKE 'BAD%'")).toInt(), 0);
    const QString pathUuid = scalar(QStringLiteral("SELECT branch_uuid FROM branches WHERE code='PATH'")).toString();
    // PATH keeps its row, but not the served text as its uuid. Only the form is checked: the
    // stored value must pass through parsedUuid() unchanged.
    QCOMPARE(Ids::parsedUuid(pathUuid), pathUuid);
}

void TstBranchPull::failedPullChangesNothing()
{
    // Gives the server a branch the local table lacks, so that a merge despite the failure would
    // show.
    QVERIFY(createBranch(QStringLiteral("Uttara"), QStringLiteral("UTR")));
    m_standin.addFault(respond(503, QJsonObject{{QStringLiteral("message"), QStringLiteral("Down for upkeep")}},
                               branchesPath(m_owner.businessId), QStringLiteral("GET")));
    QSignalSpy listSpy(&BranchContext::instance(), &BranchContext::branchesListChanged);
    const BranchPull::Result result = BranchPull::pull();
    QVERIFY(!result.ok);
    // The message in the server's JSON answer is passed on as the pull's error.
    QCOMPARE(result.error, QStringLiteral("Down for upkeep"));
    QCOMPARE(localBranchId(QStringLiteral("UTR")), 0);
    QCOMPARE(listSpy.count(), 0);

    // Business id 0 stands for no business. The pull must then stop with its own error before any
    // request, as the empty journal shows.
    signInLocally(m_owner.userId, 0, QStringLiteral("owner"));
    m_standin.clearJournal();
    QCOMPARE(BranchPull::pull().error, QStringLiteral("No business selected."));
    QCOMPARE(m_standin.journal().size(), 0);
}

ORVANE_TEST_MAIN(TstBranchPull)
#include "tst_branchpull.moc"
