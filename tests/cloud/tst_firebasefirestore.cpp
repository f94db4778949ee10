// Firestore documents and collections of FirebaseClient against the project's cloud
// stand-in (its Firestore routes), reached through FIRESTORE_EMULATOR_HOST.

#include "cloud/firebaseclient.h"
#include "cloud/firebaseclient_endpoints.h"
#include "support/cloudstandin.h"
#include "support/firestorestandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>

#include <memory>

namespace {

// The masking test at the end spells this id out again inside its echoed URL, so the two have to
// change together.
const QString kProject = QStringLiteral("demo-orvane");
const QString kBusiness = QStringLiteral("biz-1");

using FirestoreTest::idToken;

// A Qt message handler is a plain function pointer and can carry no state, so the captured lines
// have to live in a global. The masking test empties the list before each capture.
QStringList g_messages;

// While this handler is installed it replaces the one QtTest uses: nothing is printed, and
// ignoreMessage() expectations see no messages.
void captureMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_messages.append(message);
}

// The argument only has to be the tail of the path, so a document works as well as a collection:
// "sales/S-1" gives ".../documents/businesses/biz-1/sales/S-1". The values go into one arg() call,
// which replaces all markers in a single pass and leaves any percent sign inside a value alone.
QString collectionPath(const QString& collection)
{
    return QStringLiteral("/v1/projects/%1/databases/(default)/documents/businesses/%2/%3")
        .arg(kProject, kBusiness, collection);
}

} // namespace

class TestFirebaseFirestore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void rootDocuments();
    void rootDocumentOfAnotherUser();
    void writeReplacesAllFields();
    void createWithServerId();
    void requestShape();
    void businessNotReady_data();
    void businessNotReady();
    void refusedDocumentIds_data();
    void refusedDocumentIds();
    void unusualIdsStayOneSegment();
    void bearerTokenRequired();
    void fetchCollectionThreePages();
    void pageSizeBounds_data();
    void pageSizeBounds();
    void repeatedPageToken();
    void secondPageFailure();
    void networkErrors();
    void skippedDocuments();
    void invalidCollectionResponse();
    void deleteDocument();
    void fetchMissingDocument();
    void fixedWritersAndReaders();
    void echoedCredentialsAreMasked_data();
    void echoedCredentialsAreMasked();

private:
    // Started once for the whole class. Many tests compare the exact size of its journal, so they
    // depend on the journal being empty when init() returns, even though init() itself stores a
    // document.
    CloudStandin m_standin{cloudStandinProgram()};
    // Lives for one test or data row: created at the start of init() and released at the end of
    // cleanup().
    std::unique_ptr<TestEnvironment> m_env;
};

void TestFirebaseFirestore::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
}

void TestFirebaseFirestore::cleanupTestCase()
{
    m_standin.stop();
}

// Documents must not carry over between tests: writeReplacesAllFields() leaves customer C-1
// behind, and fixedWritersAndReaders() later expects exactly one customer.
void TestFirebaseFirestore::init()
{
    // cleanup() has already released the previous environment. Without that, the new one would be
    // built while the old one still existed, because make_unique runs before the assignment
    // destroys the old object.
    m_env = std::make_unique<TestEnvironment>();
    useFirestoreStandin(m_standin);
    // The business the client works in is the signed-in owner's.
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/") + kBusiness,
                               {{QStringLiteral("owner_uid"), FirestoreTest::text(QStringLiteral("owner-1"))}});
    FirebaseClient& fc = FirebaseClient::instance();
    // These three calls undo what other tests do to the shared client: bearerTokenRequired() swaps
    // the token, businessNotReady() clears the business and the masking test sets another API key.
    // Tests that compare "key=test-key" or a biz-1 path rely on the values set here.
    fc.configure(kProject, QStringLiteral("test-key"));
    fc.setAuthToken(idToken(QStringLiteral("owner-1")));
    fc.setBusinessId(kBusiness);
}

// QtTest also calls this after a failed check has returned early from a test, so the variables are
// removed in that case too. The auth variable is set directly by the masking test only.
void TestFirebaseFirestore::cleanup()
{
    qunsetenv("FIRESTORE_EMULATOR_HOST");
    qunsetenv("FIREBASE_AUTH_EMULATOR_HOST");
    m_env.reset();
}

void TestFirebaseFirestore::rootDocuments()
{
    FirebaseClient& fc = FirebaseClient::instance();
    QSignalSpy errors(&fc, &FirebaseClient::syncError);

    // The collection name has spaces around it on purpose. The read below asks for plain "users"
    // and finds the document, which shows that the name is trimmed before the path is built.
    QVERIFY2(fc.writeRootDocument(QStringLiteral(" users "), QStringLiteral("owner-1"),
                                  {{QStringLiteral("email"), QStringLiteral("o@example.com")},
                                   {QStringLiteral("business_id"), kBusiness}}),
             qPrintable(fc.lastError()));
    const QVariantMap user = fc.fetchRootDocument(QStringLiteral("users"), QStringLiteral("owner-1"));
    QCOMPARE(user.value(QStringLiteral("email")).toString(), QStringLiteral("o@example.com"));
    // This field was not among those written; the client adds it to the result from the document's
    // own id.
    QCOMPARE(user.value(QStringLiteral("firestore_id")).toString(), QStringLiteral("owner-1"));

    // A missing document is an empty map and no message.
    QVERIFY(fc.fetchRootDocument(QStringLiteral("usernames"), QStringLiteral("nobody")).isEmpty());
    QVERIFY(fc.lastError().isEmpty());

    // An id made of spaces counts as missing. This refusal sets lastError() but emits no
    // syncError, hence the count of zero below.
    QVERIFY(!fc.writeRootDocument(QStringLiteral("users"), QStringLiteral("   "), {}));
    QCOMPARE(fc.lastError(), QStringLiteral("collection and documentId required"));
    QCOMPARE(errors.count(), 0);
}

// The token belongs to owner-1, so the server refuses both directions for another user's document.
// The fetch returns an empty map just as it does for a missing document; only lastError() tells
// the two apart.
void TestFirebaseFirestore::rootDocumentOfAnotherUser()
{
    FirebaseClient& fc = FirebaseClient::instance();
    QSignalSpy errors(&fc, &FirebaseClient::syncError);
    QVERIFY(!fc.writeRootDocument(QStringLiteral("users"), QStringLiteral("someone-else"),
                                  {{QStringLiteral("x"), 1}}));
    QVERIFY2(fc.lastError().startsWith(QStringLiteral("Root document write failed: {")), qPrintable(fc.lastError()));
    QVERIFY(fc.lastError().contains(QStringLiteral("PERMISSION_DENIED")));
    QVERIFY(fc.fetchRootDocument(QStringLiteral("users"), QStringLiteral("someone-else")).isEmpty());
    QVERIFY(fc.lastError().startsWith(QStringLiteral("Root document fetch failed: {")));
    // One signal for the refused write and one for the refused fetch.
    QCOMPARE(errors.count(), 2);
}

// The second write leaves "due" out. Comparing the whole map, and not just the name, proves that
// the old 120.5 is gone and was not merged into the new fields.
void TestFirebaseFirestore::writeReplacesAllFields()
{
    FirebaseClient& fc = FirebaseClient::instance();
    QVERIFY(fc.createOrUpdateDocument(QStringLiteral("customers"), QStringLiteral("C-1"),
                                      {{QStringLiteral("name"), QStringLiteral("Rahim")},
                                       {QStringLiteral("due"), 120.5}}));
    QVERIFY(fc.createOrUpdateDocument(QStringLiteral("customers"), QStringLiteral("C-1"),
                                      {{QStringLiteral("name"), QStringLiteral("Rahim Uddin")}}));
    const QVariantMap doc = fc.fetchDocument(QStringLiteral("customers"), QStringLiteral("C-1"));
    QCOMPARE(doc, (QVariantMap{{QStringLiteral("name"), QStringLiteral("Rahim Uddin")},
                               {QStringLiteral("firestore_id"), QStringLiteral("C-1")}}));
}

void TestFirebaseFirestore::createWithServerId()
{
    FirebaseClient& fc = FirebaseClient::instance();
    QSignalSpy finished(&fc, &FirebaseClient::syncFinished);
    // With no document id the server picks one, so the test has to read the collection to find the
    // document again.
    QVERIFY(fc.createOrUpdateDocument(QStringLiteral("expenses"), QString(),
                                      {{QStringLiteral("amount"), 50}}));
    QCOMPARE(finished.count(), 1);
    // The second argument of the signal carries the message, so index 1 is checked.
    QCOMPARE(finished.at(0).at(1).toString(), QStringLiteral("Document synced to Firestore"));

    const QList<QVariantMap> all = fc.fetchCollection(QStringLiteral("expenses"));
    QCOMPARE(all.size(), 1);
    // Only the length of the generated id can be predicted: 20 characters.
    QCOMPARE(all.at(0).value(QStringLiteral("firestore_id")).toString().size(), 20);
    // An int was written, but Firestore integers are 64 bits wide, so the value is expected back
    // as a qlonglong.
    QCOMPARE(all.at(0).value(QStringLiteral("amount")), QVariant::fromValue<qlonglong>(50));
    QVERIFY(fc.lastError().isEmpty());
}

void TestFirebaseFirestore::requestShape()
{
    FirebaseClient& fc = FirebaseClient::instance();
    QVERIFY(fc.createOrUpdateDocument(QStringLiteral("sales"), QStringLiteral("S-1"),
                                      {{QStringLiteral("total"), 10.0}}));
    const QJsonArray journal = m_standin.journal();
    // One entry means that the write needs a single request with no read before it.
    QCOMPARE(journal.size(), 1);
    const QJsonObject entry = journal.at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("method")).toString(), QStringLiteral("PATCH"));
    QCOMPARE(entry.value(QStringLiteral("path")).toString(), collectionPath(QStringLiteral("sales/S-1")));
    // The key is the only query item. With no update mask in the query, a Firestore PATCH replaces
    // the whole document, which is what writeReplacesAllFields() depends on.
    QCOMPARE(entry.value(QStringLiteral("query")).toString(), QStringLiteral("key=test-key"));
    const QJsonObject headers = entry.value(QStringLiteral("headers")).toObject();
    QCOMPARE(headers.value(QStringLiteral("authorization")).toString(),
             QStringLiteral("Bearer ") + idToken(QStringLiteral("owner-1")));
    QCOMPARE(headers.value(QStringLiteral("content-type")).toString(), QStringLiteral("application/json"));
    // The body is compared as text, so spacing counts. The value is tagged doubleValue although it
    // is printed as 10: Qt's JSON writer drops the fraction of a whole number, and the tag alone
    // keeps it from becoming an integer.
    QCOMPARE(entry.value(QStringLiteral("body")).toString(),
             QStringLiteral("{\"fields\":{\"total\":{\"doubleValue\":10}}}"));
}

// Placeholder names count as no business at all. The spaces in the second row check that the name
// is trimmed before it is compared.
void TestFirebaseFirestore::businessNotReady_data()
{
    QTest::addColumn<QString>("business");
    QTest::newRow("default") << "default";
    QTest::newRow("default_business") << " default_business ";
    QTest::newRow("none") << "";
}

void TestFirebaseFirestore::businessNotReady()
{
    QFETCH(QString, business);
    FirebaseClient& fc = FirebaseClient::instance();
    // Tests that leave the business argument out end up in biz-1, which init() set on the client.
    // Clearing it leaves no business to fall back on.
    fc.setBusinessId(QString());
    QSignalSpy errors(&fc, &FirebaseClient::syncError);
    const QString expected =
        QStringLiteral("Business ID is not ready. Sign in and complete business setup before syncing.");

    QVERIFY(!fc.createOrUpdateDocument(QStringLiteral("products"), QStringLiteral("P-1"), {}, business));
    QCOMPARE(fc.lastError(), expected);
    QVERIFY(fc.fetchCollection(QStringLiteral("products"), business).isEmpty());
    QCOMPARE(fc.lastError(), expected);
    QCOMPARE(errors.count(), 2);
    // Both calls are refused before a request is sent.
    QCOMPARE(m_standin.journal().size(), 0);
}

// Resolved as a path, the three ".." steps of the first row would remove P-1, products and biz-1
// and end at businesses/users/owner-1, outside the client's business. The other two rows are whole
// path segments that URL handling may drop or resolve, so they cannot name a document.
void TestFirebaseFirestore::refusedDocumentIds_data()
{
    QTest::addColumn<QString>("documentId");
    QTest::newRow("slash") << "P-1/../../../users/owner-1";
    QTest::newRow("dot") << ".";
    QTest::newRow("dot-dot") << "..";
}

void TestFirebaseFirestore::refusedDocumentIds()
{
    QFETCH(QString, documentId);
    FirebaseClient& fc = FirebaseClient::instance();
    QSignalSpy errors(&fc, &FirebaseClient::syncError);

    QVERIFY(!fc.createOrUpdateDocument(QStringLiteral("products"), documentId, {{QStringLiteral("a"), 1}}));
    QCOMPARE(fc.lastError(), QStringLiteral("Invalid Firestore document path."));
    QVERIFY(!fc.deleteDocument(QStringLiteral("products"), documentId));
    QCOMPARE(fc.lastError(), QStringLiteral("Invalid Firestore document path."));
    QVERIFY(fc.fetchDocument(QStringLiteral("products"), documentId).isEmpty());
    QVERIFY(!fc.writeRootDocument(QStringLiteral("usernames"), documentId, {}));
    QCOMPARE(fc.lastError(), QStringLiteral("Invalid Firestore document path."));
    // Four calls are refused but three signals are expected, so not every refusal is announced.
    // Making another method emit syncError changes this count.
    QCOMPARE(errors.count(), 3);
    QCOMPARE(m_standin.journal().size(), 0);
}

// These ids are legal but need percent-encoding. Sent raw, "50%?x#y" would lose everything from
// the question mark on to the query and the fragment. "v1.2" is the counterpart of the refused "."
// and "..": a dot inside a longer id is fine.
void TestFirebaseFirestore::unusualIdsStayOneSegment()
{
    FirebaseClient& fc = FirebaseClient::instance();
    const QStringList ids = {QStringLiteral("a b"), QStringLiteral("50%?x#y"), QStringLiteral("দোকান-১"),
                             QStringLiteral("v1.2"), QStringLiteral("a+b=c")};
    for (const QString& id : ids) {
        QVERIFY2(fc.createOrUpdateDocument(QStringLiteral("items"), id, {{QStringLiteral("id"), id}}),
                 qPrintable(fc.lastError()));
        // The id makes a full round trip: encoded into the request path, then read back from the
        // document name in the reply.
        QCOMPARE(fc.fetchDocument(QStringLiteral("items"), id).value(QStringLiteral("firestore_id")).toString(), id);
    }
    // The equal count shows that no two ids ended up as the same document.
    QCOMPARE(fc.fetchCollection(QStringLiteral("items")).size(), ids.size());
}

void TestFirebaseFirestore::bearerTokenRequired()
{
    FirebaseClient& fc = FirebaseClient::instance();
    // The call returns false for an empty token, yet the old token is dropped all the same: the
    // next write does reach the server and is answered with UNAUTHENTICATED.
    QVERIFY(!fc.setAuthToken(QString()));
    QVERIFY(!fc.createOrUpdateDocument(QStringLiteral("products"), QStringLiteral("P-1"), {}));
    QVERIFY2(fc.lastError().startsWith(QStringLiteral("Firestore write failed: {")), qPrintable(fc.lastError()));
    QVERIFY(fc.lastError().contains(QStringLiteral("UNAUTHENTICATED")));

    // A token for another project is refused as well.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("does not match the signed-in token")));
    fc.setAuthToken(idToken(QStringLiteral("owner-1"), 3600, QStringLiteral("other-project")));
    // Setting the project after the token makes requests name demo-orvane while the token belongs
    // to other-project, which is the mismatch the warning reports.
    fc.configure(kProject, QStringLiteral("test-key"));
    QVERIFY(!fc.createOrUpdateDocument(QStringLiteral("products"), QStringLiteral("P-1"), {}));
    QVERIFY(fc.lastError().contains(QStringLiteral("UNAUTHENTICATED")));
}

void TestFirebaseFirestore::fetchCollectionThreePages()
{
    FirebaseClient& fc = FirebaseClient::instance();
    // Written from P-7 down to P-1, so the ascending result checked below cannot be mere insertion
    // order. Names sort as text, so the loop stays within one digit: P-10 would come before P-2.
    for (int i = 7; i >= 1; --i) {
        QVERIFY(fc.createOrUpdateDocument(QStringLiteral("products"), QStringLiteral("P-%1").arg(i),
                                          {{QStringLiteral("n"), i}}));
    }
    // Removes the seven writes, so the journal afterwards holds only page requests.
    m_standin.clearJournal();

    // Seven documents at three per page arrive as 3, 3 and 1, which makes the three requests
    // counted below. The last page ends the loop.
    const QList<QVariantMap> all = fc.fetchCollection(QStringLiteral("products"), QString(), 3);
    QVERIFY(fc.lastError().isEmpty());
    QCOMPARE(all.size(), 7);
    for (int i = 0; i < 7; ++i)
        QCOMPARE(all.at(i).value(QStringLiteral("firestore_id")).toString(), QStringLiteral("P-%1").arg(i + 1));

    const QJsonArray journal = m_standin.journal();
    QCOMPARE(journal.size(), 3);
    for (int i = 0; i < 3; ++i) {
        const QString query = journal.at(i).toObject().value(QStringLiteral("query")).toString();
        const QStringList items = query.split(QLatin1Char('&'));
        QCOMPARE(items.first(), QStringLiteral("pageSize=3"));
        QCOMPARE(items.last(), QStringLiteral("key=test-key"));
        // The first request has only the page size and the key. Later ones carry the page token
        // between them, so they have three items.
        QCOMPARE(items.size(), i == 0 ? 2 : 3);
        if (i > 0)
            QVERIFY(items.at(1).startsWith(QStringLiteral("pageToken=")));
    }
}

// Zero and negative sizes fall back to 100, and anything too large is cut to 1000, so 5000 is sent
// as 1000. The smallest size sent as asked is 1.
void TestFirebaseFirestore::pageSizeBounds_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<QString>("sent");
    QTest::newRow("zero") << 0 << "pageSize=100";
    QTest::newRow("negative") << -5 << "pageSize=100";
    QTest::newRow("one") << 1 << "pageSize=1";
    QTest::newRow("too many") << 5000 << "pageSize=1000";
}

void TestFirebaseFirestore::pageSizeBounds()
{
    QFETCH(int, asked);
    QFETCH(QString, sent);
    FirebaseClient::instance().fetchCollection(QStringLiteral("products"), QString(), asked);
    const QJsonArray journal = m_standin.journal();
    // The collection is empty, so one page answers the call whatever its size.
    QCOMPARE(journal.size(), 1);
    // The ampersand closes the number. Without it, an expected "pageSize=1" would also match
    // "pageSize=100".
    QVERIFY(journal.at(0).toObject().value(QStringLiteral("query")).toString().startsWith(sent + QLatin1Char('&')));
}

void TestFirebaseFirestore::repeatedPageToken()
{
    FirebaseClient& fc = FirebaseClient::instance();
    for (int i = 1; i <= 5; ++i)
        QVERIFY(fc.createOrUpdateDocument(QStringLiteral("sales"), QStringLiteral("S-%1").arg(i), {}));
    // Five sales at two per page need three pages. The rule makes page 2 hand out a token that was
    // already used, so a client that simply followed it would go on asking for the same page.
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("firestore.page")},
                        {QStringLiteral("page"), 2},
                        {QStringLiteral("repeat_token"), true}});

    // Created after the writes, so the count covers the fetch alone.
    QSignalSpy errors(&fc, &FirebaseClient::syncError);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
        "^\\[FIREBASE\\] fetchCollection\\( \"businesses/biz-1/sales\" \\) stopped on a repeated page token\\.$")));
    // Pages that did arrive are thrown away as well: the caller gets an empty list and an error,
    // not a partial collection.
    QVERIFY(fc.fetchCollection(QStringLiteral("sales"), QString(), 2).isEmpty());
    QCOMPARE(fc.lastError(), QStringLiteral("Firestore pagination returned a repeated page token."));
    QCOMPARE(errors.count(), 1);
    // Five writes and two page requests. The repeated token is noticed on the second reply, so no
    // third page is requested.
    QCOMPARE(m_standin.journal().size(), 5 + 2);
}

void TestFirebaseFirestore::secondPageFailure()
{
    FirebaseClient& fc = FirebaseClient::instance();
    for (int i = 1; i <= 5; ++i)
        QVERIFY(fc.createOrUpdateDocument(QStringLiteral("sales"), QStringLiteral("S-%1").arg(i), {}));
    // Page 1 succeeds with two documents and page 2 answers 503, so the client already holds data
    // when the failure arrives.
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("firestore.page")},
                        {QStringLiteral("page"), 2},
                        {QStringLiteral("status"), 503}});

    QSignalSpy errors(&fc, &FirebaseClient::syncError);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
        "^\\[FIREBASE\\] fetchCollection\\( \"businesses/biz-1/sales\" \\) HTTP 503 network error: .* body: .*")));
    // The first page's documents are dropped with the failure: never half a collection.
    QVERIFY(fc.fetchCollection(QStringLiteral("sales"), QString(), 2).isEmpty());
    // The opening brace right after the prefix shows that the server's JSON reply is used as the
    // reason, in contrast to the "(network error: " form used when there was no reply.
    QVERIFY2(fc.lastError().startsWith(QStringLiteral("Firestore fetch failed: {")), qPrintable(fc.lastError()));
    QVERIFY(fc.lastError().contains(QStringLiteral("Injected failure on page 2.")));
    QCOMPARE(errors.count(), 1);
}

void TestFirebaseFirestore::networkErrors()
{
    FirebaseClient& fc = FirebaseClient::instance();
    QSignalSpy errors(&fc, &FirebaseClient::syncError);
    // The network library retries a dropped idempotent request once, so drop a few.
    const auto dropConnections = [this] {
        m_standin.clearFaults();
        m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), 3}});
    };

    dropConnections();
    // HTTP 0 stands for a connection that closed before any status arrived.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^\\[FIREBASE\\] fetchCollection.* HTTP 0 .*")));
    QVERIFY(fc.fetchCollection(QStringLiteral("sales")).isEmpty());
    QVERIFY2(fc.lastError().startsWith(QStringLiteral("Firestore fetch failed (network error: ")),
             qPrintable(fc.lastError()));

    dropConnections();
    QVERIFY(!fc.createOrUpdateDocument(QStringLiteral("sales"), QStringLiteral("S-1"), {}));
    QVERIFY2(fc.lastError().startsWith(QStringLiteral("Firestore write failed (network error: ")),
             qPrintable(fc.lastError()));

    dropConnections();
    // A lost connection says nothing about the document, so this delete fails, whereas
    // deleteDocument() shows that a 404 counts as success.
    QVERIFY(!fc.deleteDocument(QStringLiteral("sales"), QStringLiteral("S-1")));
    QVERIFY2(fc.lastError().startsWith(QStringLiteral("Firestore delete failed (network error: ")),
             qPrintable(fc.lastError()));
    QCOMPARE(errors.count(), 3);
}

void TestFirebaseFirestore::skippedDocuments()
{
    FirebaseClient& fc = FirebaseClient::instance();
    // A document in Firestore's own format. The id is the last segment of the name, here "good",
    // and an integer value travels as a JSON string.
    const QJsonObject good{{QStringLiteral("name"), QStringLiteral("projects/p/databases/(default)/documents/x/good")},
                           {QStringLiteral("fields"), QJsonObject{{QStringLiteral("n"),
                                                                   QJsonObject{{QStringLiteral("integerValue"), QStringLiteral("1")}}}}}};
    // Of the three array elements, the number 1 is not an object and the empty object has no name,
    // so two are skipped and one is returned.
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("status"), 200},
                        {QStringLiteral("json"), QJsonObject{{QStringLiteral("documents"),
                                                              QJsonArray{1, good, QJsonObject{}}}}}});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
        "^\\[FIREBASE\\] fetchCollection\\( \"businesses/biz-1/stock\" \\) skipped 2 document\\(s\\) that could not be parsed\\.$")));
    const QList<QVariantMap> docs = fc.fetchCollection(QStringLiteral("stock"));
    QCOMPARE(docs.size(), 1);
    QCOMPARE(docs.at(0).value(QStringLiteral("firestore_id")).toString(), QStringLiteral("good"));
    // Skipped documents are only logged. The fetch still counts as a success, so callers do not
    // learn from lastError() that something was left out.
    QVERIFY(fc.lastError().isEmpty());
}

void TestFirebaseFirestore::invalidCollectionResponse()
{
    FirebaseClient& fc = FirebaseClient::instance();
    // Status 200 with an HTML body: the status alone does not make a reply valid, and the parse
    // failure has to become an error and not an empty collection without a message.
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("status"), 200},
                        {QStringLiteral("raw"), QStringLiteral("<html>proxy</html>")}});
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("JSON parse error:")));
    QVERIFY(fc.fetchCollection(QStringLiteral("stock")).isEmpty());
    QCOMPARE(fc.lastError(), QStringLiteral("Invalid Firestore response."));
}

void TestFirebaseFirestore::deleteDocument()
{
    FirebaseClient& fc = FirebaseClient::instance();
    QVERIFY(fc.createOrUpdateDocument(QStringLiteral("devices"), QStringLiteral("D-1"), {}));
    QVERIFY(fc.deleteDocument(QStringLiteral("devices"), QStringLiteral("D-1")));
    QVERIFY(fc.fetchCollection(QStringLiteral("devices")).isEmpty());

    // Already gone, answered as the service does (200) or as "not found" (404): both succeed.
    QVERIFY(fc.deleteDocument(QStringLiteral("devices"), QStringLiteral("D-1")));
    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("status"), 404},
                        {QStringLiteral("json"), QJsonObject{}}});
    // The wanted end state, no such document, already holds, so the 404 is not reported as a
    // failure.
    QVERIFY(fc.deleteDocument(QStringLiteral("devices"), QStringLiteral("missing")));

    m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                        {QStringLiteral("status"), 500},
                        {QStringLiteral("raw"), QStringLiteral("boom")}});
    QVERIFY(!fc.deleteDocument(QStringLiteral("devices"), QStringLiteral("D-2")));
    // A body that is not JSON is appended to the message as it came.
    QCOMPARE(fc.lastError(), QStringLiteral("Firestore delete failed: boom"));
}

// Unlike fetchRootDocument(), which treats a missing document as a normal empty result, this
// method reports NOT_FOUND as an error and emits syncError.
void TestFirebaseFirestore::fetchMissingDocument()
{
    FirebaseClient& fc = FirebaseClient::instance();
    QSignalSpy errors(&fc, &FirebaseClient::syncError);
    QVERIFY(fc.fetchDocument(QStringLiteral("devices"), QStringLiteral("nope")).isEmpty());
    QVERIFY2(fc.lastError().startsWith(QStringLiteral("Firestore document fetch failed: {")), qPrintable(fc.lastError()));
    QVERIFY(fc.lastError().contains(QStringLiteral("NOT_FOUND")));
    QCOMPARE(errors.count(), 1);

    // An empty id returns an empty map without emitting the signal, so the count stays at 1.
    QVERIFY(fc.fetchDocument(QStringLiteral("devices"), QString()).isEmpty());
    QCOMPARE(errors.count(), 1);
}

void TestFirebaseFirestore::fixedWritersAndReaders()
{
    FirebaseClient& fc = FirebaseClient::instance();
    QSignalSpy errors(&fc, &FirebaseClient::syncError);
    // The sync methods take the document id from a field of the record: customer_id here and
    // employee_id for technicians. Without it they refuse before any request goes out, as the
    // empty journal below confirms.
    QVERIFY(!fc.syncCustomer({{QStringLiteral("name"), QStringLiteral("No id")}}));
    QCOMPARE(fc.lastError(), QStringLiteral("Customer id is required for Firebase sync."));
    QVERIFY(!fc.syncTechnician({}));
    QCOMPARE(fc.lastError(), QStringLiteral("Technician employee_id is required for Firebase sync."));
    QCOMPARE(errors.count(), 2);
    QCOMPARE(m_standin.journal().size(), 0);

    QVERIFY(fc.syncCustomer({{QStringLiteral("customer_id"), QStringLiteral("C-9")},
                             {QStringLiteral("name"), QStringLiteral("Karim")}}));
    QVERIFY(fc.syncJob({{QStringLiteral("job_id"), QStringLiteral("J-1")}}));
    const QList<QVariantMap> customers = fc.fetchCustomers();
    QCOMPARE(customers.size(), 1);
    QCOMPARE(customers.at(0).value(QStringLiteral("customer_id")).toString(), QStringLiteral("C-9"));
    // customer_id serves as the document id and is also kept as an ordinary field, so both hold
    // C-9.
    QCOMPARE(customers.at(0).value(QStringLiteral("firestore_id")).toString(), QStringLiteral("C-9"));
    QCOMPARE(fc.fetchJobs().size(), 1);
    // The last journal entry belongs to fetchJobs(), which passes no page size and so gets the
    // default of 100.
    QVERIFY(m_standin.journal().last().toObject().value(QStringLiteral("query")).toString()
                .startsWith(QStringLiteral("pageSize=100&")));
}

// The moc file is included after this because the Q_OBJECT class is declared in a .cpp and not in
// a header. The two test bodies below can follow it, as the class already declares them.
ORVANE_TEST_GUILESS_MAIN(TestFirebaseFirestore)
#include "tst_firebasefirestore.moc"

void TestFirebaseFirestore::echoedCredentialsAreMasked_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<bool>("json"); // the reply is JSON; otherwise a plain-text page
    // Eight calls in two reply formats give sixteen rows. The test picks its branch by comparing
    // these strings and its last else takes whatever is left, so a new name here needs a branch of
    // its own there.
    for (const char* call : {"fetch collection", "write", "delete", "fetch document", "root write",
                             "root fetch", "token refresh", "create account"}) {
        QTest::newRow(call) << QString::fromLatin1(call) << true;
        // newRow() copies the tag, so the temporary buffer behind qPrintable() only has to last
        // for this call.
        QTest::newRow(qPrintable(QStringLiteral("%1, plain text").arg(QLatin1String(call))))
            << QString::fromLatin1(call) << false;
    }
}

// A server (or a proxy in front of it) that repeats the request: the ID token, a refresh
// token, the URL with the API key and the password never reach the log or lastError().
void TestFirebaseFirestore::echoedCredentialsAreMasked()
{
    QFETCH(QString, call);
    QFETCH(bool, json);
    qputenv("FIREBASE_AUTH_EMULATOR_HOST", QByteArray("127.0.0.1:") + QByteArray::number(m_standin.port()));
    const QString apiKey = QStringLiteral("AIzaSyEcho-Key_0123456789abcdefghijk");
    const QString token = idToken(QStringLiteral("owner-1"));
    const QString refresh = QStringLiteral("AMf-vBxEcho") + QString(120, QLatin1Char('r'));
    const QString password = QStringLiteral("Pass-word-77");
    FirebaseClient& fc = FirebaseClient::instance();
    fc.configure(kProject, apiKey);
    fc.setAuthToken(token);

    // Built from the client's own base address, so the echoed URL looks like one that the client
    // really requested.
    const QString echoedUrl = FirebaseEndpoints::firestoreBase()
                              + QStringLiteral("/v1/projects/demo-orvane/databases/(default)/documents/x?key=")
                              + apiKey;
    const QString text = QStringLiteral("INVALID_ARGUMENT for %1 with Bearer %2 and refresh_token=%3 password=%4")
                             .arg(echoedUrl, token, refresh, password);
    QJsonObject rule{{QStringLiteral("kind"), QStringLiteral("respond")}, {QStringLiteral("status"), 400}};
    if (json) {
        // The JSON form repeats the credentials twice, inside the message text and as members of
        // their own, so masking has to cope with both running text and named fields. The
        // plain-text form has only the running text.
        rule.insert(QStringLiteral("json"),
                    QJsonObject{{QStringLiteral("error"),
                                 QJsonObject{{QStringLiteral("code"), 400},
                                             {QStringLiteral("message"), text},
                                             {QStringLiteral("status"), QStringLiteral("INVALID_ARGUMENT")},
                                             {QStringLiteral("idToken"), token},
                                             {QStringLiteral("refreshToken"), refresh},
                                             {QStringLiteral("password"), password}}}});
    } else {
        rule.insert(QStringLiteral("raw"), text);
        rule.insert(QStringLiteral("content_type"), QStringLiteral("text/plain"));
    }
    m_standin.addFault(rule);

    g_messages.clear();
    // Installed after the setup, so only the call under test is captured. There must be no QVERIFY
    // before the handler is restored: a failed one returns from the function and would leave the
    // handler in place for later tests.
    const QtMessageHandler previous = qInstallMessageHandler(captureMessages);
    if (call == QLatin1String("fetch collection"))
        fc.fetchCollection(QStringLiteral("sales"));
    else if (call == QLatin1String("write"))
        fc.createOrUpdateDocument(QStringLiteral("sales"), QStringLiteral("S-1"), {{QStringLiteral("n"), 1}});
    else if (call == QLatin1String("delete"))
        fc.deleteDocument(QStringLiteral("sales"), QStringLiteral("S-1"));
    else if (call == QLatin1String("fetch document"))
        fc.fetchDocument(QStringLiteral("sales"), QStringLiteral("S-1"));
    else if (call == QLatin1String("root write"))
        fc.writeRootDocument(QStringLiteral("users"), QStringLiteral("owner-1"), {});
    else if (call == QLatin1String("root fetch"))
        fc.fetchRootDocument(QStringLiteral("users"), QStringLiteral("owner-1"));
    else if (call == QLatin1String("token refresh"))
        fc.refreshIdToken(refresh);
    else
        fc.createEmailPasswordAccount(QStringLiteral("new@example.com"), password);
    // Restored before the checks, so that QtTest handles messages again while results are
    // reported.
    qInstallMessageHandler(previous);

    const QString error = fc.lastError();
    const QString log = g_messages.join(QLatin1Char('\n'));
    QVERIFY2(error.contains(QStringLiteral("INVALID_ARGUMENT")), qPrintable(error)); // the reason survives
    QVERIFY2(error.contains(QStringLiteral("[masked]")), qPrintable(error));
    // The middle part of the token is searched for separately: in "a.b.c", section 1 is "b". That
    // part holds the claims, and a mask that removed only the header or the signature would pass
    // the whole-token check.
    for (const QString& secret : {token, token.section(QLatin1Char('.'), 1, 1), refresh, apiKey, password}) {
        QVERIFY2(!error.contains(secret), qPrintable(error));
        QVERIFY2(!log.contains(secret), qPrintable(log));
    }
    // The full-key search above misses a key that was only partly masked. Looking for its first
    // characters after "key=" catches that case.
    QVERIFY2(!error.contains(QStringLiteral("key=AIza")), qPrintable(error));
    QVERIFY2(!log.contains(QStringLiteral("key=AIza")), qPrintable(log));
}
