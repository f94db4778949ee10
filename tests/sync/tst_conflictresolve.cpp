// Conflicts resolved end to end against the cloud stand-in: a role and a branch setting
// that the pull found changed on both sides, and a customer the cloud refused because it
// holds a newer copy. For each, keeping this device's version leaves the local row and
// sends it to the cloud; taking the cloud's version writes it into the local row through
// the pull's own writers, without queueing it back and without opening the conflict again.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "cloud/apiclient.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/conflictmanager.h"
#include "sync/pullapply.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <QJsonArray>
#include <QUuid>

#include <memory>

using namespace SyncFixture;

namespace {

// Carried through the data table as an int and cast back in the test. raise(), localValue() and
// the choice of payload field each depend on the kind, so a new one needs a branch in both
// switches, a row in the data function and a look at the field name.
enum class ConflictKind { Role, BranchSetting, PushedCustomer };

// The %1 takes the local id of the main branch, so branch 1 gives br_1_cashier. That id is known
// only once init() has opened the database, which is why each use fills it in itself.
const QString kRoleId = QStringLiteral("br_%1_cashier");

QJsonObject payloadOnServer(CloudStandin& standin, qint64 business, const QString& type, const QString& id)
{
    const QJsonArray all = standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
                               .value(QStringLiteral("records"))
                               .toArray();
    for (const QJsonValue& v : all) {
        const QJsonObject r = v.toObject();
        if (r.value(QStringLiteral("record_type")).toString() == type && r.value(QStringLiteral("record_id")).toString() == id)
            return r.value(QStringLiteral("payload")).toObject();
    }
    // An absent record gives an empty object, and any field read from it is an empty string. A
    // caller expecting "Mine" then fails on the comparison, while one expecting no name passes.
    return {};
}

} // namespace

class TestConflictResolve : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test runs this before each test function and each data row: six rows and two plain tests
    // make eight setups.
    void init();
    void cleanup();

    void eachChoiceEndsWithOneVersionOnBothSides_data();
    void eachChoiceEndsWithOneVersionOnBothSides();
    void aChosenVersionThatCannotBeStoredKeepsTheConflictOpen();
    void anAccountTheCloudDeletedIsKeptOrWaitsForItsPostings();

private:
    QString business() const { return QString::number(m_businessId); }
    void serve(const QString& type, const QString& id, const QVariantMap& payload);
    QString raise(ConflictKind kind);
    QString localValue(ConflictKind kind) const;

    CloudStandin m_standin{cloudStandinProgram()};
    // Created by init() and released by cleanup(), so it lives for exactly one test or row.
    std::unique_ptr<TestEnvironment> m_env;
    qint64 m_businessId = 0;
    int m_accounts = 0;
    int m_branch = 0;
};

void TestConflictResolve::initTestCase()
{
    // A failure here makes Qt Test skip every test function, so none of them runs without a cloud.
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
}

void TestConflictResolve::init()
{
    m_env = std::make_unique<TestEnvironment>();
    AuthManager::instance();
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    const QString email = QStringLiteral("owner%1@conflicts.test").arg(++m_accounts);
    QVERIFY2(api.registerAccount(QStringLiteral("Owner"), email, QStringLiteral("password1"), QStringLiteral("Corner Shop"), {}),
             qPrintable(api.lastError()));
    // With no business in the list, value(0) yields an empty variant and the id becomes 0, which
    // the next check catches.
    m_businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    QVERIFY(m_businessId > 0);

    // Local rows refer to the branch by this number, while the payloads served as another device's
    // name it by its uuid, uuid-main.
    m_branch = SyncFixture::open(true).mainBranch;
    QVERIFY(m_branch > 0);
    SyncManager& sync = SyncManager::instance();
    QVERIFY(sync.initialize());
    AuthManager::instance().setSession({{QStringLiteral("id"), QStringLiteral("owner")}}, QStringLiteral("owner"),
                                       business(), QStringLiteral("php_api"), false);
    SessionInfo& session = SessionInfo::current();
    session.provider = QStringLiteral("php_api");
    session.businessId = business();
    sync.installPullEngine();
    PullApply::installCore();
    // Checked during setup so that a missing applier shows up here and not later as a wrong value
    // when the cloud's version is chosen.
    QVERIFY(ConflictManager::instance().hasLocalApplier());
    QVERIFY(RoleManager::instance().initialize());
}

void TestConflictResolve::cleanup()
{
    // Drops the environment before init() builds the next one. Assigning over a live pointer would
    // construct the new environment first and destroy the old one afterwards, so the two would
    // overlap.
    m_env.reset();
}

// What another device pushed.
void TestConflictResolve::serve(const QString& type, const QString& id, const QVariantMap& payload)
{
    // Each push gets a fresh outbox id, written as 32 hex digits without braces or dashes.
    const QVariantMap record{{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
                             {QStringLiteral("record_type"), type},
                             {QStringLiteral("record_id"), id},
                             {QStringLiteral("operation"), QStringLiteral("upsert")},
                             {QStringLiteral("payload"), payload}};
    QList<QVariantMap> acks;
    QList<QVariantMap> conflicts;
    // Goes straight through ApiClient and so leaves this device's own tables and outbox alone,
    // which is what makes the record look like another device's work.
    QVERIFY2(ApiClient::instance().pushRecords(m_businessId, {record}, &acks, &conflicts),
             qPrintable(ApiClient::instance().lastError()));
    QCOMPARE(acks.size(), 1);
}

// This device holds "Mine", the cloud "Theirs"; returns the open conflict's id.
QString TestConflictResolve::raise(ConflictKind kind)
{
    // An empty result means that a step failed or that the number of open conflicts was not
    // exactly one.
    SyncManager& sync = SyncManager::instance();
    const QString role = kRoleId.arg(m_branch);
    switch (kind) {
    case ConflictKind::Role:
        // The local row is dated January and the served one February, and the permission differs
        // as well as the name. The newer date must not decide by itself: the test expects "Mine"
        // to be still there after the pull.
        if (!exec(QStringLiteral("INSERT INTO branch_roles (role_id, branch_id, name, permissions_json, updated_at) "
                                 "VALUES (?, ?, 'Mine', '{\"sales\":{\"view\":true}}', '2026-01-01T00:00:00Z')"),
                  {role, m_branch}))
            return {};
        serve(QStringLiteral("branch_roles"), role,
              {{QStringLiteral("id"), role},
               {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
               {QStringLiteral("name"), QStringLiteral("Theirs")},
               {QStringLiteral("permissions"), QVariantMap{{QStringLiteral("sales"), QVariantMap{{QStringLiteral("view"), false}}}}},
               {QStringLiteral("updated_at"), QStringLiteral("2026-02-01T00:00:00Z")}});
        // Meeting a conflict does not count as a failed pull, so false here means that the pull
        // itself went wrong.
        if (!sync.pullAllRemote())
            return {};
        break;
    case ConflictKind::BranchSetting:
        if (!exec(QStringLiteral("INSERT INTO branch_settings (branch_id, setting_key, value, updated_at) "
                                 "VALUES (?, 'invoice_footer', 'Mine', '2026-01-01T00:00:00Z')"),
                  {m_branch}))
            return {};
        // The cloud knows a setting by branch uuid and key joined with a colon, while the local
        // row is found by branch number and key.
        serve(QStringLiteral("branch_settings"), QStringLiteral("uuid-main:invoice_footer"),
              {{QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
               {QStringLiteral("setting_key"), QStringLiteral("invoice_footer")},
               {QStringLiteral("value"), QStringLiteral("Theirs")},
               {QStringLiteral("updated_at"), QStringLiteral("2026-02-01T00:00:00Z")}});
        if (!sync.pullAllRemote())
            return {};
        break;
    case ConflictKind::PushedCustomer: {
        // The cloud's copy is pushed before the fault below is set. The fault matches this same
        // type and id, so in the other order it could meet this push in place of the device's own.
        serve(QStringLiteral("customers"), QStringLiteral("C-1"),
              {{QStringLiteral("customer_id"), QStringLiteral("C-1")}, {QStringLiteral("name"), QStringLiteral("Theirs")},
               {QStringLiteral("phone"), QStringLiteral("0171")}});
        DatabaseManager& data = DatabaseManager::instance();
        {
            // As if this device had pulled the customer before and edited it since.
            DatabaseManager::RemoteApplyGuard pulled;
            // The enclosing block ends the guard's life before the edit is queued, so
            // queueRecord() runs outside it.
            if (data.addCustomer({{QStringLiteral("customer_id"), QStringLiteral("C-1")},
                                  {QStringLiteral("name"), QStringLiteral("Mine")},
                                  {QStringLiteral("phone"), QStringLiteral("0171")}})
                    .isEmpty())
                return {};
        }
        // The queue takes the local type name "customer", while the cloud's record and the fault
        // use "customers". The fault has to be given the cloud's name to match the push.
        sync.queueRecord(QStringLiteral("customer"), QStringLiteral("C-1"), QStringLiteral("upsert"), business(),
                         {{QStringLiteral("customer_id"), QStringLiteral("C-1")}, {QStringLiteral("name"), QStringLiteral("Mine")},
                          {QStringLiteral("phone"), QStringLiteral("0171")}});
        m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("conflict")},
                            {QStringLiteral("record_type"), QStringLiteral("customers")},
                            {QStringLiteral("record_id"), QStringLiteral("C-1")}});
        // True is expected even though the only queued record is refused: the refusal becomes an
        // open conflict, not a failed run.
        if (!sync.processPendingQueue())
            return {};
        break;
    }
    }
    const QList<QVariantMap> open = ConflictManager::instance().openConflicts();
    // Two open conflicts also give an empty id, so a stray one fails the test and is not resolved
    // by mistake in place of the intended one.
    return open.size() == 1 ? open.first().value(QStringLiteral("conflict_id")).toString() : QString();
}

// Reads the tables by SQL and not through the managers, so it shows what was stored. The column is
// the one that raise() filled with "Mine": the setting's value, or the name for the other two.
QString TestConflictResolve::localValue(ConflictKind kind) const
{
    switch (kind) {
    case ConflictKind::Role:
        return scalar(QStringLiteral("SELECT name FROM branch_roles WHERE role_id=?"), {kRoleId.arg(m_branch)}).toString();
    case ConflictKind::BranchSetting:
        return scalar(QStringLiteral("SELECT value FROM branch_settings WHERE branch_id=? AND setting_key='invoice_footer'"),
                      {m_branch})
            .toString();
    case ConflictKind::PushedCustomer:
        return scalar(QStringLiteral("SELECT name FROM customers WHERE customer_id='C-1'")).toString();
    }
    return {};
}

void TestConflictResolve::eachChoiceEndsWithOneVersionOnBothSides_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("serverType");
    QTest::addColumn<QString>("serverId");
    QTest::addColumn<int>("choice");
    QTest::addColumn<QString>("expected");

    // The %1 stays open on purpose. Qt Test calls the data function before init() runs for its
    // rows, so m_branch does not yet hold the branch they will use.
    const QString role = QStringLiteral("br_%1_cashier");
    const struct
    {
        const char* name;
        ConflictKind kind;
        const char* type;
        const char* id;
    } kinds[] = {
        {"role", ConflictKind::Role, "branch_roles", nullptr},
        {"branch setting", ConflictKind::BranchSetting, "branch_settings", "uuid-main:invoice_footer"},
        {"customer refused by the cloud", ConflictKind::PushedCustomer, "customers", "C-1"},
    };
    // Three kinds by two choices give six rows, named like "role, keep mine". A null id stands for
    // the role pattern above.
    for (const auto& k : kinds) {
        for (const auto& [choiceName, choice, expected] :
             {std::tuple{"keep mine", ConflictManager::UseLocal, "Mine"},
              std::tuple{"take the cloud's", ConflictManager::UseRemote, "Theirs"}}) {
            QTest::addRow("%s, %s", k.name, choiceName)
                << int(k.kind) << QString::fromLatin1(k.type) << (k.id ? QString::fromLatin1(k.id) : role)
                << int(choice) << QString::fromLatin1(expected);
        }
    }
}

void TestConflictResolve::eachChoiceEndsWithOneVersionOnBothSides()
{
    QFETCH(int, kind);
    QFETCH(QString, serverType);
    QFETCH(QString, serverId);
    QFETCH(int, choice);
    QFETCH(QString, expected);
    const auto k = ConflictKind(kind);
    // Only the role's id has a placeholder. Calling arg() on uuid-main:invoice_footer would find
    // nothing to replace and print a warning.
    if (serverId.contains(QLatin1String("%1")))
        serverId = serverId.arg(m_branch);

    const QString conflictId = raise(k);
    QVERIFY2(!conflictId.isEmpty(), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(localValue(k), QStringLiteral("Mine")); // nothing decided yet

    ConflictManager& cm = ConflictManager::instance();
    // The spy records only signals sent after it is made, so it must exist before the conflict is
    // resolved.
    QSignalSpy resolved(&cm, &ConflictManager::conflictResolved);
    QVERIFY2(cm.resolveConflict(conflictId, ConflictManager::Resolution(choice)), qPrintable(cm.lastError()));
    QCOMPARE(resolved.size(), 1);
    QCOMPARE(cm.openConflictCount(), 0);
    QCOMPARE(localValue(k), expected);

    // The cloud holds the chosen version too.
    const QJsonObject onServer = payloadOnServer(m_standin, m_businessId, serverType, serverId);
    // A setting carries its text under "value", the role and the customer under "name".
    const QString field = k == ConflictKind::BranchSetting ? QStringLiteral("value") : QStringLiteral("name");
    QCOMPARE(onServer.value(field).toString(), expected);

    // Nothing of it waits to be sent, and a further pull neither changes it nor asks again.
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status IN ('pending','failed','conflict')")), 0);
    // By now both sides should hold the same text, for example "Theirs" after taking the cloud's,
    // so this pull has no difference left to raise.
    QVERIFY2(SyncManager::instance().pullAllRemote(), qPrintable(SyncManager::instance().lastSyncError()));
    QCOMPARE(localValue(k), expected);
    QCOMPARE(cm.openConflictCount(), 0);
}

void TestConflictResolve::aChosenVersionThatCannotBeStoredKeepsTheConflictOpen()
{
    // A role whose branch this device does not have: the pulled copy has nowhere to go.
    QVERIFY(SyncManager::instance().saveConflict(
        QStringLiteral("branch_roles"), QStringLiteral("br_99_cashier"), business(),
        {{QStringLiteral("id"), QStringLiteral("br_99_cashier")}, {QStringLiteral("branch_id"), 99},
         {QStringLiteral("name"), QStringLiteral("Mine")}},
        {{QStringLiteral("id"), QStringLiteral("br_99_cashier")}, {QStringLiteral("branch_id"), 99},
         {QStringLiteral("name"), QStringLiteral("Theirs")}},
        QStringLiteral("device-A"), QString()));
    // The conflict was saved directly instead of through raise(), since no local role row can
    // belong to branch 99 here.
    ConflictManager& cm = ConflictManager::instance();
    const QString conflictId = cm.openConflicts().value(0).value(QStringLiteral("conflict_id")).toString();
    QVERIFY(!conflictId.isEmpty());
    // The failed write must be reported as false, and the checks below pin the rest: a reason is
    // given, the conflict can still be decided and no partial role row is left.
    QVERIFY(!cm.resolveConflict(conflictId, ConflictManager::UseRemote));
    QVERIFY2(!cm.lastError().isEmpty(), "the reason is given");
    QCOMPARE(cm.openConflictCount(), 1);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM branch_roles WHERE role_id='br_99_cashier'")), 0);
}

void TestConflictResolve::anAccountTheCloudDeletedIsKeptOrWaitsForItsPostings()
{
    // A bank account with a posting here, which another device deleted in the cloud.
    QVERIFY(exec(QStringLiteral("INSERT INTO accounts (name, account_type, firestore_id, branch_id) "
                                "VALUES ('City Bank', 'Bank', 'acc-kept', ?)"),
                 {m_branch}));
    // The posting finds the account's local id through its firestore_id. This 250 is what later
    // stands in the way of the deletion.
    QVERIFY(exec(QStringLiteral("INSERT INTO account_transactions (account_id, credit, branch_id) "
                                "SELECT id, 250, ? FROM accounts WHERE firestore_id='acc-kept'"),
                 {m_branch}));
    QList<QVariantMap> acks;
    QList<QVariantMap> conflicts;
    // Pushed here directly because serve() sends upserts only, and this record has to be a delete.
    QVERIFY2(ApiClient::instance().pushRecords(
                 m_businessId,
                 {{{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
                   {QStringLiteral("record_type"), QStringLiteral("accounts")},
                   {QStringLiteral("record_id"), QStringLiteral("acc-kept")},
                   {QStringLiteral("operation"), QStringLiteral("delete")},
                   {QStringLiteral("payload"), QVariantMap{{QStringLiteral("firestore_id"), QStringLiteral("acc-kept")}}}}},
                 &acks, &conflicts),
             qPrintable(ApiClient::instance().lastError()));
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    ConflictManager& cm = ConflictManager::instance();
    const QList<QVariantMap> open = cm.openConflicts();
    // The pull neither removes the account nor fails over it, but leaves the decision as one open
    // conflict.
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.first().value(QStringLiteral("record_type")).toString(), QStringLiteral("accounts"));
    const QString conflictId = open.first().value(QStringLiteral("conflict_id")).toString();
    const QString accountsHere = QStringLiteral("SELECT COUNT(*) FROM accounts WHERE firestore_id='acc-kept'");

    // The cloud's version is the deletion: it cannot go while postings name the account,
    // and choosing it neither deletes the account nor writes anything to the cloud.
    QVERIFY(!cm.resolveConflict(conflictId, ConflictManager::UseRemote));
    // Looks for the word "postings" so that a refusal for some other reason does not pass.
    QVERIFY2(cm.lastError().contains(QStringLiteral("postings")), qPrintable(cm.lastError()));
    QCOMPARE(cm.openConflictCount(), 1);
    QCOMPARE(count(accountsHere), 1);
    // The name is empty if the cloud has no such record or a payload without a name. "City Bank"
    // appearing here would mean that the refused choice had sent the account up.
    QVERIFY(payloadOnServer(m_standin, m_businessId, QStringLiteral("accounts"), QStringLiteral("acc-kept"))
                .value(QStringLiteral("name"))
                .toString()
                .isEmpty());

    // Keeping this device's account sends it to the cloud again.
    QVERIFY2(cm.resolveConflict(conflictId, ConflictManager::UseLocal), qPrintable(cm.lastError()));
    // The same conflict id is used again after the refusal, so a failed choice must leave the
    // conflict open to the other one.
    QCOMPARE(cm.openConflictCount(), 0);
    QCOMPARE(count(accountsHere), 1);
    QCOMPARE(payloadOnServer(m_standin, m_businessId, QStringLiteral("accounts"), QStringLiteral("acc-kept"))
                 .value(QStringLiteral("name"))
                 .toString(),
             QStringLiteral("City Bank"));
}

ORVANE_TEST_GUILESS_MAIN(TestConflictResolve)
#include "tst_conflictresolve.moc"
