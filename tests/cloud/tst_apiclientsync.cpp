// The sync exchange on the wire, against the stand-in: pushes acknowledged by outbox id,
// conflicts, cursor-paged pulls with and without the caller's own records.

#include "apiclienttestutil.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QUuid>

#include <memory>

using namespace ApiTest;

namespace {

// Builds one outbox entry in the shape pushRecords() takes. Each call draws a new outbox_id, so
// two calls with the same record_id are two separate pushes; to repeat a push, reuse the returned
// map, as repeatedOutboxIdIsNotAppliedTwice() does.
QVariantMap record(const QString& type, const QString& id, const QVariantMap& payload,
                   const QString& operation = QStringLiteral("upsert"))
{
    // Id128 writes the id as 32 hex digits without braces or hyphens.
    return {{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
            {QStringLiteral("record_type"), type},
            {QStringLiteral("record_id"), id},
            {QStringLiteral("operation"), operation},
            {QStringLiteral("payload"), payload}};
}

// Keeps the order of the input, so comparing the result checks the order of records as well as
// their ids. A record without record_id yields an empty string rather than being skipped.
QStringList idsOf(const QList<QVariantMap>& records)
{
    QStringList ids;
    for (const QVariantMap& r : records)
        ids.append(r.value(QStringLiteral("record_id")).toString());
    return ids;
}

} // namespace

class TestApiClientSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pushAcksAndConflicts();
    void repeatedOutboxIdIsNotAppliedTwice();
    void pushBodyCarriesRecordsUnchanged();
    void pushRefusedTypeIsReported();
    void pullPagesUntilDone();
    void includeOwnHidesOwnRecords();
    void pullAnswerFields_data();
    void pullAnswerFields();
    void failedPullKeepsCallerValues();
    void pushIsRepeatedOnFallback();
    void otherBusinessIsRefused();

private:
    qint64 freshBusiness();

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    int m_accounts = 0;
};

// When this check fails, Qt Test runs none of the test functions.
void TestApiClientSync::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
}

// Qt Test calls this before every test function and before every data row, so each row of
// pullAnswerFields() also starts from this state.
void TestApiClientSync::init()
{
    // cleanup() has already destroyed the previous environment. Without that, make_unique would
    // construct the new one while the old one still existed.
    m_env = std::make_unique<TestEnvironment>();
    m_standin.clearFaults();
    m_standin.clearJournal();
    ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());
    // includeOwnHidesOwnRecords() switches the device id, and several tests compare request text
    // containing dev_a literally.
    ApiClient::instance().setDeviceUuid(QStringLiteral("dev_a"));
}

void TestApiClientSync::cleanup()
{
    m_env.reset();
}

// Registers a new owner and returns the id of its business. The shared client is then signed in as
// that owner, so a second call in the same test changes who is making the requests.
qint64 TestApiClientSync::freshBusiness()
{
    const Owner owner = registerOwner(QStringLiteral("sync%1@example.com").arg(++m_accounts));
    // Drops the registration traffic, so that request counts and indexes in a test start with its
    // own calls.
    m_standin.clearJournal();
    return owner.businessId;
}

void TestApiClientSync::pushAcksAndConflicts()
{
    ApiClient& api = ApiClient::instance();
    const qint64 business = freshBusiness();
    QVERIFY(business > 0);
    // Puts c-2 on the server first, so the conflict below has a stored payload to return that
    // differs from the local one.
    QVERIFY(api.pushRecords(business, {record(QStringLiteral("customers"), QStringLiteral("c-2"),
                                              {{QStringLiteral("name"), QStringLiteral("Server copy")}})},
                            nullptr, nullptr));

    // Aimed at one type and id, so c-1 and i-1 in the same batch still go through.
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("conflict")},
                        {QStringLiteral("record_type"), QStringLiteral("customers")},
                        {QStringLiteral("record_id"), QStringLiteral("c-2")}});
    // The conflicting record sits in the middle: batch entries 0 and 2 must come back as acks 0
    // and 1, which shows that a conflict does not stop the records after it.
    const QList<QVariantMap> batch{
        record(QStringLiteral("customers"), QStringLiteral("c-1"), {{QStringLiteral("name"), QStringLiteral("Ann")}}),
        record(QStringLiteral("customers"), QStringLiteral("c-2"), {{QStringLiteral("name"), QStringLiteral("Local copy")}}),
        record(QStringLiteral("items"), QStringLiteral("i-1"), {}, QStringLiteral("delete")),
    };
    // Both lists start with a leftover row. If pushRecords() appended instead of replacing, the
    // sizes below would be 3 and 2, not 2 and 1.
    QList<QVariantMap> acked{{{QStringLiteral("stale"), 1}}};
    QList<QVariantMap> conflicts{{{QStringLiteral("stale"), 1}}};
    QVERIFY2(api.pushRecords(business, batch, &acked, &conflicts), qPrintable(api.lastError()));

    QCOMPARE(acked.size(), 2);
    QCOMPARE(acked.at(0).value(QStringLiteral("outbox_id")), batch.at(0).value(QStringLiteral("outbox_id")));
    QCOMPARE(acked.at(1).value(QStringLiteral("outbox_id")), batch.at(2).value(QStringLiteral("outbox_id")));
    QCOMPARE(conflicts.size(), 1);
    QCOMPARE(conflicts.at(0).value(QStringLiteral("outbox_id")), batch.at(1).value(QStringLiteral("outbox_id")));
    QCOMPARE(conflicts.at(0).value(QStringLiteral("payload")).toMap().value(QStringLiteral("name")).toString(),
             QStringLiteral("Server copy"));
    // Versions only grow.
    QVERIFY(acked.at(1).value(QStringLiteral("version")).toLongLong()
            > acked.at(0).value(QStringLiteral("version")).toLongLong());
}

void TestApiClientSync::repeatedOutboxIdIsNotAppliedTwice()
{
    ApiClient& api = ApiClient::instance();
    const qint64 business = freshBusiness();
    const QList<QVariantMap> batch{
        record(QStringLiteral("sales"), QStringLiteral("s-1"), {{QStringLiteral("total"), 10}})};
    QList<QVariantMap> first;
    QList<QVariantMap> second;
    QVERIFY(api.pushRecords(business, batch, &first, nullptr));
    QVERIFY(api.pushRecords(business, batch, &second, nullptr));
    // Compares whole acknowledgements, version included, so the repeat must return the first
    // version and not assign a new one.
    QCOMPARE(second, first);

    QList<QVariantMap> pulled;
    qint64 maxVersion = 0;
    // Own records are included because this same device pushed the sale; otherwise the pull would
    // hide it.
    QVERIFY(api.pullRecords(business, 0, 200, &pulled, nullptr, nullptr, true, &maxVersion));
    QCOMPARE(pulled.size(), 1);
    QCOMPARE(maxVersion, first.at(0).value(QStringLiteral("version")).toLongLong());
}

void TestApiClientSync::pushBodyCarriesRecordsUnchanged()
{
    ApiClient& api = ApiClient::instance();
    const qint64 business = freshBusiness();
    // Mixes a list holding a map and a bare number with a map holding a boolean, so flattening or
    // converting any level to text would show.
    QVariantMap nested = record(QStringLiteral("sales"), QStringLiteral("s-9"),
                                {{QStringLiteral("lines"), QVariantList{QVariantMap{{QStringLiteral("qty"), 2}}, 3}},
                                 {QStringLiteral("meta"), QVariantMap{{QStringLiteral("a"), true}}}});
    nested.insert(QStringLiteral("extra_key"), QStringLiteral("kept"));
    QVERIFY(api.pushRecords(business, {nested}, nullptr, nullptr));
    QVERIFY(api.pushRecords(business, {}, nullptr, nullptr));

    const QJsonArray pushes = requests(m_standin, QStringLiteral("POST"),
                                       QStringLiteral("/v1/businesses/%1/sync/push").arg(business));
    QCOMPARE(pushes.size(), 2);
    const QJsonObject body = pushes.at(0)[QStringLiteral("json")].toObject();
    QCOMPARE(body.value(QStringLiteral("device_uuid")).toString(), QStringLiteral("dev_a"));
    const QJsonObject sent = body.value(QStringLiteral("records")).toArray().at(0).toObject();
    // QVariant compares numbers by value, so the int 2 put in here equals the wider number type
    // read back from JSON.
    QCOMPARE(sent.toVariantMap(), nested);
    QVERIFY(sent[QStringLiteral("payload")][QStringLiteral("lines")].isArray());
    QVERIFY(sent[QStringLiteral("payload")][QStringLiteral("meta")].isObject());
    // An empty batch still sends "records" as an empty array.
    QCOMPARE(pushes.at(1)[QStringLiteral("body")].toString(),
             QStringLiteral("{\"device_uuid\":\"dev_a\",\"records\":[]}"));
}

void TestApiClientSync::pushRefusedTypeIsReported()
{
    ApiClient& api = ApiClient::instance();
    const qint64 business = freshBusiness();
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("reject_type")},
                        {QStringLiteral("record_type"), QStringLiteral("loan_payments")}});
    QList<QVariantMap> acked;
    QList<QVariantMap> conflicts;
    // The acceptable customer record comes first, so a server that stored records until it met the
    // refused one would leave c-1 behind for the pull below.
    QVERIFY(!api.pushRecords(business,
                             {record(QStringLiteral("customers"), QStringLiteral("c-1"), {}),
                              record(QStringLiteral("loan_payments"), QStringLiteral("l-1"), {})},
                             &acked, &conflicts));
    QCOMPARE(api.lastHttpStatus(), 422);
    QCOMPARE(api.lastError(), QStringLiteral("Unsupported record_type: loan_payments"));
    QVERIFY(acked.isEmpty());
    QVERIFY(conflicts.isEmpty());
    // Nothing of the refused batch was kept.
    QList<QVariantMap> pulled;
    QVERIFY(api.pullRecords(business, 0, 200, &pulled, nullptr, nullptr, true, nullptr));
    QVERIFY(pulled.isEmpty());
}

void TestApiClientSync::pullPagesUntilDone()
{
    ApiClient& api = ApiClient::instance();
    const qint64 business = freshBusiness();
    QList<QVariantMap> batch;
    for (int i = 1; i <= 5; ++i)
        batch.append(record(QStringLiteral("items"), QStringLiteral("i-%1").arg(i), {{QStringLiteral("n"), i}}));
    QVERIFY(api.pushRecords(business, batch, nullptr, nullptr));

    qint64 cursor = 0;
    bool hasMore = true;
    QStringList seen;
    QList<int> pageSizes;
    while (hasMore) {
        QList<QVariantMap> page;
        // Starts below any cursor used here, so a call that leaves it unset fails the progress
        // check instead of passing unnoticed.
        qint64 next = -5;
        QVERIFY(api.pullRecords(business, cursor, 2, &page, &next, &hasMore, true, nullptr));
        QVERIFY2(next > cursor, "the cursor must move on every page");
        pageSizes.append(int(page.size()));
        seen += idsOf(page);
        cursor = next;
        // Stops a server that keeps reporting more pages: the loop fails at the tenth page instead
        // of running forever.
        QVERIFY(pageSizes.size() < 10);
    }
    // Five records at a limit of 2 give pages of 2, 2 and 1.
    QCOMPARE(pageSizes, (QList<int>{2, 2, 1}));
    QCOMPARE(seen, (QStringList{"i-1", "i-2", "i-3", "i-4", "i-5"}));

    const QJsonArray pulls = requests(m_standin, QStringLiteral("GET"),
                                      QStringLiteral("/v1/businesses/%1/sync/pull").arg(business));
    // The short third page already says there is no more, so no extra request is spent on finding
    // an empty page.
    QCOMPARE(pulls.size(), 3);
    QCOMPARE(pulls.at(0)[QStringLiteral("query")].toString(),
             QStringLiteral("cursor=0&limit=2&device_uuid=dev_a&include_own=1"));

    // Nothing new: an empty last page that keeps the cursor.
    QList<QVariantMap> page;
    // The cursor is above 0 by now, so equality below proves that the call wrote the value.
    qint64 next = 0;
    QVERIFY(api.pullRecords(business, cursor, 2, &page, &next, &hasMore, true, nullptr));
    QVERIFY(page.isEmpty());
    QVERIFY(!hasMore);
    QCOMPARE(next, cursor);
}

void TestApiClientSync::includeOwnHidesOwnRecords()
{
    ApiClient& api = ApiClient::instance();
    const qint64 business = freshBusiness();
    QVERIFY(api.pushRecords(business, {record(QStringLiteral("items"), QStringLiteral("mine-1"), {}),
                                       record(QStringLiteral("items"), QStringLiteral("mine-2"), {})},
                            nullptr, nullptr));
    // Only the device changes; owner and business stay the same, so what counts as own is decided
    // by device id and not by account.
    api.setDeviceUuid(QStringLiteral("dev_b"));
    QVERIFY(api.pushRecords(business, {record(QStringLiteral("items"), QStringLiteral("theirs-1"), {})},
                            nullptr, nullptr));
    api.setDeviceUuid(QStringLiteral("dev_a"));

    QList<QVariantMap> page;
    qint64 next = 0;
    bool hasMore = true;
    QVERIFY(api.pullRecords(business, 0, 200, &page, &next, &hasMore, false, nullptr));
    QCOMPARE(idsOf(page), QStringList{QStringLiteral("theirs-1")});
    QCOMPARE(lastRequest(m_standin)[QStringLiteral("query")].toString(),
             QStringLiteral("cursor=0&limit=200&device_uuid=dev_a&include_own=0"));
    QVERIFY(!hasMore);

    // Repeats the pull from cursor 0 into the same list, which still holds theirs-1; it must be
    // replaced, or that id would appear twice.
    QVERIFY(api.pullRecords(business, 0, 200, &page, &next, &hasMore, true, nullptr));
    QCOMPARE(idsOf(page), (QStringList{"mine-1", "mine-2", "theirs-1"}));
}

void TestApiClientSync::pullAnswerFields_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<qint64>("expectedNext");
    QTest::addColumn<bool>("expectedMore");
    QTest::addColumn<qint64>("expectedMax");
    QTest::addColumn<int>("expectedRecords");

    // An absent server_max_version is reported as -1, which keeps it apart from a real 0 in the
    // next row.
    QTest::newRow("all absent") << QJsonObject{} << qint64(0) << false << qint64(-1) << 0;
    QTest::newRow("max version 0") << QJsonObject{{QStringLiteral("server_max_version"), 0}} << qint64(0) << false
                                   << qint64(0) << 0;
    // The cursor 123456789012 does not fit in 32 bits, so narrowing it anywhere on the way would
    // change it.
    QTest::newRow("all present")
        << QJsonObject{{QStringLiteral("records"), QJsonArray{QJsonObject{{QStringLiteral("record_id"), QStringLiteral("x")}}}},
                       {QStringLiteral("next_cursor"), qint64(123456789012)},
                       {QStringLiteral("has_more"), true},
                       {QStringLiteral("server_max_version"), 42}}
        << qint64(123456789012) << true << qint64(42) << 1;
    // An entry that is not an object becomes an empty map instead of being dropped, so the count
    // stays 2.
    QTest::newRow("number among records")
        << QJsonObject{{QStringLiteral("records"), QJsonArray{7, QJsonObject{{QStringLiteral("a"), 1}}}}}
        << qint64(0) << false << qint64(-1) << 2;
}

void TestApiClientSync::pullAnswerFields()
{
    QFETCH(QJsonObject, answer);
    QFETCH(qint64, expectedNext);
    QFETCH(bool, expectedMore);
    QFETCH(qint64, expectedMax);
    QFETCH(int, expectedRecords);

    ApiClient& api = ApiClient::instance();
    const qint64 business = freshBusiness();
    m_standin.addFault(respond(200, answer));
    QList<QVariantMap> page;
    // Every output starts at a value its row does not expect, 77 or the opposite flag, so an
    // output left untouched fails.
    qint64 next = 77;
    bool more = !expectedMore;
    qint64 max = 77;
    // Asks from cursor 5, yet rows without next_cursor expect 0: the missing field does not fall
    // back to the requested cursor.
    QVERIFY(api.pullRecords(business, 5, 200, &page, &next, &more, true, &max));
    QCOMPARE(next, expectedNext);
    QCOMPARE(more, expectedMore);
    QCOMPARE(max, expectedMax);
    QCOMPARE(page.size(), expectedRecords);
    // Only this row has two records to index. The text must match the row name in
    // pullAnswerFields_data(), or these checks are silently skipped.
    if (QByteArray(QTest::currentDataTag()) == "number among records") {
        QVERIFY(page.at(0).isEmpty());
        QCOMPARE(page.at(1).value(QStringLiteral("a")).toInt(), 1);
    }
}

// On failure the record list is emptied, but the cursor, flag and maximum keep what the caller
// passed in, so a stored cursor is not lost to a failed request.
void TestApiClientSync::failedPullKeepsCallerValues()
{
    ApiClient& api = ApiClient::instance();
    const qint64 business = freshBusiness();
    m_standin.addFault(respond(503));
    QList<QVariantMap> page{{{QStringLiteral("stale"), 1}}};
    qint64 next = 11;
    bool more = true;
    qint64 max = 12;
    QVERIFY(!api.pullRecords(business, 3, 200, &page, &next, &more, true, &max));
    QCOMPARE(api.lastHttpStatus(), 503);
    QVERIFY(page.isEmpty());
    QCOMPARE(next, qint64(11));
    QCOMPARE(more, true);
    QCOMPARE(max, qint64(12));
}

void TestApiClientSync::pushIsRepeatedOnFallback()
{
    // The push is safe to repeat: the server acknowledges by outbox id.
    CloudStandin first(cloudStandinProgram());
    QVERIFY2(first.start(), qPrintable(first.errorString()));
    ApiClient& api = ApiClient::instance();
    // Must come before configure(): the account is registered on m_standin, which then becomes the
    // fallback that has to know this business.
    const qint64 business = freshBusiness();
    api.configure(first.baseUrl(), 400, m_standin.baseUrl());
    first.addFault({{QStringLiteral("kind"), QStringLiteral("stall")}});

    QList<QVariantMap> acked;
    QVERIFY2(api.pushRecords(business, {record(QStringLiteral("items"), QStringLiteral("f-1"), {})}, &acked, nullptr),
             qPrintable(api.lastError()));
    QCOMPARE(acked.size(), 1);
    QCOMPARE(first.journal().size(), 1);
}

void TestApiClientSync::otherBusinessIsRefused()
{
    ApiClient& api = ApiClient::instance();
    const qint64 theirs = freshBusiness();
    freshBusiness(); // now signed in as another owner
    QVERIFY(!api.pullRecords(theirs, 0, 200, nullptr, nullptr, nullptr, true, nullptr));
    QCOMPARE(api.lastHttpStatus(), 403);
    QCOMPARE(api.lastError(), QStringLiteral("You do not have access to this business."));
    // A 403 concerns one business and leaves the session alone, while the 401 below ends it.
    QVERIFY(api.isLoggedIn());

    api.setToken(QStringLiteral("forged"));
    // An empty batch is enough, since the refusal depends on the token and not on the records.
    QVERIFY(!api.pushRecords(theirs, {}, nullptr, nullptr));
    QCOMPARE(api.lastHttpStatus(), 401);
    QVERIFY(!api.isLoggedIn());
}

ORVANE_TEST_GUILESS_MAIN(TestApiClientSync)
#include "tst_apiclientsync.moc"
