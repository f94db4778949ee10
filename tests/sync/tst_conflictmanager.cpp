// Deciding between a pulled and a local version: the policy by record type, the time of a
// version, equality that ignores bookkeeping keys, the decision table, and the conflict
// store that keeps the versions it will not decide.

#include "data/settings/sessioninfo.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/conflictmanager.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <QJsonDocument>

#include <memory>

using namespace SyncFixture;

namespace {

// Text that is not a JSON object gives an empty map without any error, and the decision tests
// would then take that side as empty. JSON types are kept, so 1 and "1" stay different.
QVariantMap json(const char* text)
{
    return QJsonDocument::fromJson(QByteArray(text)).object().toVariantMap();
}

} // namespace

// Each test and each data row gets its own environment and database, which is why the tests can
// count rows in sync_conflicts from zero. ConflictManager and SyncManager are reached through
// instance() and are not rebuilt here.
class TestConflictManager : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void policyByRecordType_data();
    void policyByRecordType();
    void timeOfAVersion_data();
    void timeOfAVersion();
    void equalityIgnoresBookkeepingKeys();
    void decision_data();
    void decision();
    void bothEmptyLeavesTheOutputAlone();
    void undecidedPairsAreStoredEachTime();
    void withoutABusinessNothingIsStored();
    void listingFollowsTheSessionBusiness();
    void resolutionCollection_data();
    void resolutionCollection();

private:
    // Held by pointer so that it can be torn down and built again between tests, while the test
    // object itself lives for the whole run.
    std::unique_ptr<TestEnvironment> m_env;
};

// The assignment builds the new environment before it lets go of an old one, so cleanup() has to
// have emptied the pointer, or two would exist side by side for a moment. The database is opened
// after that, and a missing main branch stops the test here.
void TestConflictManager::init()
{
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(SyncFixture::open().mainBranch > 0);
}

void TestConflictManager::cleanup()
{
    m_env.reset();
}

// Policies travel as int, so the enum needs no metatype registration; the test casts the answer
// the same way. Each type pinned as manual here is never settled by time, so moving one to the
// other policy would let a later edit overwrite it unasked.
void TestConflictManager::policyByRecordType_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("policy");
    const int manual = ConflictManager::Manual;
    const int byTime = ConflictManager::UpdatedAtWins;
    QTest::newRow("sale") << "sale" << manual;
    QTest::newRow("sale_return") << "sale_return" << manual;
    QTest::newRow("purchase_order") << "purchase_order" << manual;
    QTest::newRow("installment_payment") << "installment_payment" << manual;
    QTest::newRow("account_transactions") << "account_transactions" << manual;
    // The lookup must not depend on case: this spelling has to get the policy of the branch
    // settings.
    QTest::newRow("Branch_Settings in capitals") << "Branch_Settings" << manual;
    QTest::newRow("branch_roles") << "branch_roles" << manual;
    QTest::newRow("journal_entry") << "journal_entry" << manual;
    QTest::newRow("customer") << "customer" << byTime;
    QTest::newRow("product") << "product" << byTime;
}

void TestConflictManager::policyByRecordType()
{
    QFETCH(QString, type);
    QFETCH(int, policy);
    QCOMPARE(int(ConflictManager::instance().policyForType(type)), policy);
}

// Rows expecting an invalid QDateTime mean that the version has no usable time, which
// decision_data() treats as older than one that has a time.
void TestConflictManager::timeOfAVersion_data()
{
    QTest::addColumn<QVariantMap>("row");
    QTest::addColumn<QDateTime>("expected");
    // Built without a time spec, so it is 10:00 in the zone of the machine. Texts without a zone
    // must match it, while the row ending in Z must give 10:00 UTC.
    const QDateTime local(QDate(2024, 5, 1), QTime(10, 0));
    QTest::newRow("ISO with T, local") << QVariantMap{{"updated_at", "2024-05-01T10:00:00"}} << local;
    QTest::newRow("space form, local") << QVariantMap{{"updated_at", "2024-05-01 10:00:00"}} << local;
    QTest::newRow("UTC with Z") << QVariantMap{{"updated_at", "2024-05-01T10:00:00Z"}}
                                << QDateTime(QDate(2024, 5, 1), QTime(10, 0), Qt::UTC);
    // A whole number is read as seconds since the epoch: 7 becomes 1970-01-01 00:00:07 UTC. Both
    // integer widths have to be accepted.
    QTest::newRow("integer seconds") << QVariantMap{{"sync_version", qint64(7)}} << QDateTime::fromSecsSinceEpoch(7, Qt::UTC);
    QTest::newRow("int seconds") << QVariantMap{{"sync_version", 7}} << QDateTime::fromSecsSinceEpoch(7, Qt::UTC);
    // The type of the value decides, not its size: the same 7 held as a double gives no time.
    QTest::newRow("floating seconds are no time") << QVariantMap{{"sync_version", 7.0}} << QDateTime();
    // A key that is present but does not parse must not end the search; "soon" is passed over and
    // created_at is used.
    QTest::newRow("unusable key passes on") << QVariantMap{{"updated_at", "soon"}, {"created_at", "2024-05-01 10:00:00"}}
                                            << local;
    // A QVariantMap sorts its keys, so created_at comes before updated_at when walked. The
    // expected time is that of updated_at, so the keys have to be tried in a fixed order of their
    // own.
    QTest::newRow("updated_at before created_at")
        << QVariantMap{{"created_at", "2020-01-01 00:00:00"}, {"updated_at", "2024-05-01 10:00:00"}} << local;
    QTest::newRow("none") << QVariantMap{{"name", "x"}} << QDateTime();
}

void TestConflictManager::timeOfAVersion()
{
    QFETCH(QVariantMap, row);
    QFETCH(QDateTime, expected);
    const QDateTime got = ConflictManager::parseTimestamp(row);
    // Validity is compared first and the instant only when there is one. Milliseconds since the
    // epoch are used so that a local and a UTC value for the same moment count as equal.
    QCOMPARE(got.isValid(), expected.isValid());
    if (expected.isValid())
        QCOMPARE(got.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
}

void TestConflictManager::equalityIgnoresBookkeepingKeys()
{
    // Only name is in both maps with the same value. The times and devices differ, the photo keys
    // are on one side only and created_at and sync_version on the other, so each of these has to
    // be left out for the two to be equal.
    const QVariantMap a = json(R"({"name":"A","updated_at":"1","device_id":"x","photo_b64":"..","has_photo":1})");
    const QVariantMap b = json(R"({"name":"A","updated_at":"2","device_id":"y","created_at":"z","sync_version":4})");
    QVERIFY(ConflictManager::payloadsEqual(a, b));
    // Values are compared with their type, so the number 1 is not the text "1", and differences
    // inside nested lists count as well.
    QVERIFY(!ConflictManager::payloadsEqual(json(R"({"qty":1})"), json(R"({"qty":"1"})")));
    QVERIFY(!ConflictManager::payloadsEqual(json(R"({"lines":[{"a":1}]})"), json(R"({"lines":[{"a":2}]})")));
}

// The winner column names the side whose whole map must come back in the output, and stored is the
// number of conflict rows the call leaves behind. Only the undecided rows at the end expect one.
void TestConflictManager::decision_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QVariantMap>("local");
    QTest::addColumn<QVariantMap>("remote");
    QTest::addColumn<int>("resolution");
    QTest::addColumn<QString>("winner"); // "local", "remote"
    QTest::addColumn<int>("stored");

    const int L = ConflictManager::UseLocal, R = ConflictManager::UseRemote,
              K = ConflictManager::KeepBothManual, I = ConflictManager::Identical;
    QTest::newRow("local empty") << "customer" << QVariantMap() << json(R"({"name":"R"})") << R << "remote" << 0;
    QTest::newRow("remote empty") << "customer" << json(R"({"name":"L"})") << QVariantMap() << L << "local" << 0;
    // A deletion at 10:05 beats an edit made at 10:00. In the next row the edit is from 10:10, so
    // the deletion loses its precedence and the later time wins under the policy for customers.
    QTest::newRow("local deletion after remote edit")
        << "customer" << json(R"({"name":"L","deleted_at":"x","updated_at":"2024-05-01 10:05:00"})")
        << json(R"({"name":"R","updated_at":"2024-05-01 10:00:00"})") << L << "local" << 0;
    QTest::newRow("local deletion before remote edit falls to the policy")
        << "customer" << json(R"({"name":"L","deleted_at":"x","updated_at":"2024-05-01 10:05:00"})")
        << json(R"({"name":"R","updated_at":"2024-05-01 10:10:00"})") << R << "remote" << 0;
    QTest::newRow("remote deletion without times")
        << "customer" << json(R"({"name":"L"})") << json(R"({"name":"R","deleted_at":"x"})") << R << "remote" << 0;
    // With both sides deleted neither deletion counts for more, and 11:00 against 10:00 gives the
    // local version.
    QTest::newRow("both deleted: the policy decides")
        << "customer" << json(R"({"name":"L","deleted_at":"x","updated_at":"2024-05-01 11:00:00"})")
        << json(R"({"name":"R","deleted_at":"y","updated_at":"2024-05-01 10:00:00"})") << L << "local" << 0;
    // A sale is left to a person by its policy, yet nothing is stored here: equality has to be
    // tested before the policy. The remote map is the one returned, bookkeeping keys included.
    QTest::newRow("identical but for bookkeeping")
        << "sale" << json(R"({"total":5,"updated_at":"1","device_id":"a"})")
        << json(R"({"total":5,"updated_at":"2","device_id":"b"})") << I << "remote" << 0;
    // The two spellings name the same moment, and a tie goes to the remote side. One second more
    // on the local side, as in the next row, is enough to turn it.
    QTest::newRow("equal times: remote") << "customer" << json(R"({"name":"L","updated_at":"2024-05-01 10:00:00"})")
                                         << json(R"({"name":"R","updated_at":"2024-05-01T10:00:00"})") << R << "remote" << 0;
    QTest::newRow("later local wins") << "customer" << json(R"({"name":"L","updated_at":"2024-05-01 10:00:01"})")
                                      << json(R"({"name":"R","updated_at":"2024-05-01 10:00:00"})") << L << "local" << 0;
    QTest::newRow("timeless remote loses") << "customer" << json(R"({"name":"L","updated_at":"2024-05-01 10:00:00"})")
                                           << json(R"({"name":"R"})") << L << "local" << 0;
    QTest::newRow("neither has a time") << "customer" << json(R"({"name":"L"})") << json(R"({"name":"R"})") << R << "remote" << 0;
    // Left undecided, the output is still filled, with the local version, so a caller that applies
    // it keeps what it has while the pair waits in the store.
    QTest::newRow("money is kept for a person") << "sale_return" << json(R"({"total":1})") << json(R"({"total":2})") << K << "local" << 1;
    QTest::newRow("branch roles too") << "branch_roles" << json(R"({"r":1})") << json(R"({"r":2})") << K << "local" << 1;
}

void TestConflictManager::decision()
{
    QFETCH(QString, type);
    QFETCH(QVariantMap, local);
    QFETCH(QVariantMap, remote);
    QFETCH(int, resolution);
    QFETCH(QString, winner);
    QFETCH(int, stored);

    // Starts with a key that neither side has, so the comparison below fails if the output is left
    // alone or merged into and not replaced.
    QVariantMap out{{QStringLiteral("untouched"), true}};
    ConflictManager& cm = ConflictManager::instance();
    QCOMPARE(int(cm.evaluate(type, QStringLiteral("X-1"), QStringLiteral("biz1"), local, remote, &out)), resolution);
    QCOMPARE(out, winner == QLatin1String("local") ? local : remote);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts WHERE record_id='X-1'")), stored);
}

// With nothing on either side the answer comes before the policy: even a sale gives NoConflict.
// The caller's map keeps its content, so it must not be read as the chosen version in that case.
void TestConflictManager::bothEmptyLeavesTheOutputAlone()
{
    QVariantMap out{{QStringLiteral("kept"), 1}};
    QCOMPARE(ConflictManager::instance().evaluate(QStringLiteral("sale"), QStringLiteral("S"), QStringLiteral("biz1"), {}, {}, &out),
             ConflictManager::NoConflict);
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(out, (QVariantMap{{QStringLiteral("kept"), 1}}));
}

void TestConflictManager::undecidedPairsAreStoredEachTime()
{
    ConflictManager& cm = ConflictManager::instance();
    // The spy has to exist before the first call, as it sees only signals sent after it was made.
    QSignalSpy recorded(&cm, &ConflictManager::conflictRecorded);
    // The same pair is offered twice and must give two rows and two signals, not one row brought
    // up to date. The output pointer may be null when only the verdict is wanted.
    for (int i = 0; i < 2; ++i)
        QCOMPARE(cm.evaluate(QStringLiteral("sale"), QStringLiteral("S-9"), QStringLiteral("biz1"), json(R"({"total":1})"),
                             json(R"({"total":2})"), nullptr, QString(), QStringLiteral("dev-remote")),
                 ConflictManager::KeepBothManual);
    QCOMPARE(recorded.size(), 2);
    QSqlQuery q(DatabaseManager::instance().database());
    QVERIFY(q.exec(QStringLiteral("SELECT business_id, local_device_id, remote_device_id, local_payload, remote_payload, "
                                  "status, resolved_at FROM sync_conflicts WHERE record_id='S-9'")));
    int rows = 0;
    while (q.next()) {
        ++rows;
        QCOMPARE(q.value(0).toString(), QStringLiteral("biz1"));
        QCOMPARE(q.value(2).toString(), QStringLiteral("dev-remote"));
        // Payloads are stored as compact JSON without blanks, so the text can be compared as it
        // is.
        QCOMPARE(q.value(3).toString(), QStringLiteral(R"({"total":1})"));
        QCOMPARE(q.value(4).toString(), QStringLiteral(R"({"total":2})"));
        QCOMPARE(q.value(5).toString(), QStringLiteral("open"));
        QVERIFY(q.value(6).isNull());
    }
    QCOMPARE(rows, 2);
}

void TestConflictManager::withoutABusinessNothingIsStored()
{
    // The argument below is empty too, so no business can come from either place. The verdict must
    // stay KeepBothManual although no row is written: a caller cannot take it as proof that the
    // pair was stored.
    SessionInfo::current().businessId.clear();
    QCOMPARE(ConflictManager::instance().evaluate(QStringLiteral("payment"), QStringLiteral("P"), QString(),
                                                  json(R"({"a":1})"), json(R"({"a":2})")),
             ConflictManager::KeepBothManual);
    QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts")), 0);
    // Here the business is given and the record id is missing, which must be refused as well.
    QVERIFY(!SyncManager::instance().saveConflict(QStringLiteral("sale"), QString(), QStringLiteral("biz1"), {}, {}, {}, {}));
}

void TestConflictManager::listingFollowsTheSessionBusiness()
{
    SyncManager& sync = SyncManager::instance();
    // Two conflicts that differ in business as well as in record: the list must hold S-1 alone,
    // which relies on init() leaving biz1 as the business of the session.
    QVERIFY(sync.saveConflict(QStringLiteral("sale"), QStringLiteral("S-1"), QStringLiteral("biz1"), {}, {}, {}, {}));
    QVERIFY(sync.saveConflict(QStringLiteral("sale"), QStringLiteral("S-2"), QStringLiteral("biz2"), {}, {}, {}, {}));
    SessionInfo::current().provider = QStringLiteral("php_api");
    const QList<QVariantMap> open = sync.openConflicts();
    QCOMPARE(open.size(), 1);
    QCOMPARE(open.first().value(QStringLiteral("record_id")).toString(), QStringLiteral("S-1"));
    // Pins the number of fields in a listed conflict, so adding or dropping one has to be matched
    // here.
    QCOMPARE(open.first().size(), 10);
    // A document-store session lists by the document store's business; none is set here.
    SessionInfo::current().provider = QStringLiteral("firebase");
    QVERIFY(sync.openConflicts().isEmpty());
}

// Names do not follow one pattern: some types keep theirs, customer and jobsheet take a plural,
// item_variants goes to products and purchase_order to purchases. Customer with a capital shows
// that case is folded. A type wrongly made plural would send its resolution to another collection.
void TestConflictManager::resolutionCollection_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("collection");
    QTest::newRow("sale_return") << "sale_return" << "sale_return";
    QTest::newRow("item_variants") << "item_variants" << "products";
    QTest::newRow("installment_payment") << "installment_payment" << "installment_payment";
    QTest::newRow("Customer") << "Customer" << "customers";
    QTest::newRow("jobsheet") << "jobsheet" << "jobsheets";
    QTest::newRow("purchase_order") << "purchase_order" << "purchases";
}

void TestConflictManager::resolutionCollection()
{
    QFETCH(QString, type);
    QFETCH(QString, collection);
    QCOMPARE(ConflictManager::resolutionCollection(type), collection);
}

ORVANE_TEST_GUILESS_MAIN(TestConflictManager)
#include "tst_conflictmanager.moc"
