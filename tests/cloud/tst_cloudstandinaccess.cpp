// The cloud stand-in keeps businesses apart the way the real services do, spoken to over
// plain HTTP so that no client-side check hides a server fault: Firestore ID tokens are
// checked (issuer, audience, expiry, signature where there is one), business paths are
// open to the business's members only, and membership never changes who an account is.

#include "support/cloudstandin.h"
#include "support/firestorestandin.h"
#include "support/testmain.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>
#include <QUuid>
#include <QtTest>

namespace {

using FirestoreTest::kProject;
using FirestoreTest::text;

using Answer = CloudStandin::Answer;

QByteArray base64Url(const QByteArray& bytes)
{
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A token of three parts put together by hand, for the forgeries.
QString rawToken(const QByteArray& header, const QJsonObject& claims, const QByteArray& signature)
{
    return QString::fromLatin1(base64Url(header) + '.'
                               + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact)) + '.'
                               + signature);
}

QJsonObject claimsFor(const QString& uid)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    return {{QStringLiteral("iss"), QStringLiteral("https://securetoken.google.com/") + kProject},
            {QStringLiteral("aud"), kProject},
            {QStringLiteral("sub"), uid},
            {QStringLiteral("iat"), now - 10},
            {QStringLiteral("exp"), now + 3600}};
}

QString documentsPath(const QString& path)
{
    return QStringLiteral("/v1/projects/%1/databases/(default)/documents/%2").arg(kProject, path);
}

QJsonObject fieldsBody(const QJsonObject& fields)
{
    return {{QStringLiteral("fields"), fields}};
}

} // namespace

class TestCloudStandinAccess : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void forgedTokensAreRefused_data();
    void forgedTokensAreRefused();
    void membersReachOnlyTheirBusiness();
    void membershipIsGrantedByManagersOnly();
    void businessesAreCreatedByTheirOwner();
    void usernamesBelongToTheirAccount_data();
    void usernamesBelongToTheirAccount();

    void usernamesTellOnlyTheEmail();
    void ownerIsNotMadeStaffElsewhere();
    void membersChangeOnlyWhatTheirRoleAllows_data();
    void membersChangeOnlyWhatTheirRoleAllows();
    void payIsReadWithTheSalaryRightOnly();
    void passwordChangeEndsOtherSessions();
    void failedSignInsBackOff();
    void recordsHaveASizeCap();

    void existingAccountJoinsUnchanged();
    void ownerCredentialsAreTheOwners();
    void managedAccountsOnlyAreRenamed();

private:
    Answer call(const QString& method, const QString& path, const QString& token,
                const QJsonObject& body = {}, bool sendBody = false);
    QString signedToken(const QString& uid, qint64 expiresIn = 3600);
    QJsonObject storedDocument(const QString& path);
    void seedBusiness(const QString& businessId, const QString& owner);
    void seedEmployee(const QString& businessId, const QString& uid, const QString& role,
                      const QString& status = QStringLiteral("active"));

    // Business API accounts.
    struct Account
    {
        qint64 userId = 0;
        qint64 businessId = 0;
        QString token;
    };
    Account registerOwner(const QString& tag);
    // An account that signed up and owns no business ("<tag>@example.com", "password1").
    Account signedUpAccount(const QString& tag, const QString& username = QString());
    QString login(const QString& identity, const QString& password);
    // A member of the business made through its member list, signed in.
    QString memberToken(const Account& owner, const QString& role);
    QJsonObject accountState(const QString& email, const QString& password = QString());

    CloudStandin m_standin{cloudStandinProgram()};
    int m_counter = 0;
};

void TestCloudStandinAccess::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
}

void TestCloudStandinAccess::cleanupTestCase()
{
    m_standin.stop();
}

void TestCloudStandinAccess::init()
{
    m_standin.command(QStringLiteral("firestore.clear"));
    m_standin.clearFaults();
}

Answer TestCloudStandinAccess::call(const QString& method, const QString& path, const QString& token,
                                    const QJsonObject& body, bool sendBody)
{
    return m_standin.request(method, path, token, body, sendBody);
}

QString TestCloudStandinAccess::signedToken(const QString& uid, qint64 expiresIn)
{
    return m_standin.command(QStringLiteral("firestore.token"), {{QStringLiteral("project"), kProject},
                                                                 {QStringLiteral("uid"), uid},
                                                                 {QStringLiteral("expires_in"), expiresIn}})
        .value(QStringLiteral("token"))
        .toString();
}

QJsonObject TestCloudStandinAccess::storedDocument(const QString& path)
{
    return m_standin.command(QStringLiteral("firestore.get"), {{QStringLiteral("project"), kProject},
                                                               {QStringLiteral("path"), path}})
        .value(QStringLiteral("document"))
        .toObject()
        .value(QStringLiteral("fields"))
        .toObject();
}

void TestCloudStandinAccess::seedBusiness(const QString& businessId, const QString& owner)
{
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/") + businessId,
                               {{QStringLiteral("name"), text(businessId)}, {QStringLiteral("owner_uid"), text(owner)}});
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/%1/products/P-1").arg(businessId),
                               {{QStringLiteral("name"), text(QStringLiteral("Rice of ") + businessId)}});
}

void TestCloudStandinAccess::seedEmployee(const QString& businessId, const QString& uid, const QString& role,
                                          const QString& status)
{
    FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/%1/employees/%2").arg(businessId, uid),
                               {{QStringLiteral("uid"), text(uid)},
                                {QStringLiteral("role_id"), text(role)},
                                {QStringLiteral("status"), text(status)}});
}

// ---- Firestore tokens ------------------------------------------------------------------------

void TestCloudStandinAccess::forgedTokensAreRefused_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("status");
    QTest::newRow("signed by the stand-in") << "signed" << 200;
    QTest::newRow("unsigned, as the Authentication emulator issues") << "emulator" << 401;
    QTest::newRow("wrong issuer") << "issuer" << 401;
    QTest::newRow("no issuer") << "no issuer" << 401;
    QTest::newRow("wrong audience") << "audience" << 401;
    QTest::newRow("expired, signed") << "expired signed" << 401;
    QTest::newRow("expired, unsigned") << "expired" << 401;
    QTest::newRow("no expiry") << "no expiry" << 401;
    QTest::newRow("issued in the future") << "future" << 401;
    QTest::newRow("claims changed under a signature") << "tampered" << 401;
    QTest::newRow("signed with another key") << "other key" << 401;
    QTest::newRow("signature the stand-in cannot check") << "rs256" << 401;
    QTest::newRow("unsigned with a signature part") << "none with signature" << 401;
    QTest::newRow("not a token") << "garbage" << 401;
}

// Every method on a document of the business, with the business owner's uid in the token:
// only the token decides.
void TestCloudStandinAccess::forgedTokensAreRefused()
{
    QFETCH(QString, kind);
    QFETCH(int, status);
    seedBusiness(QStringLiteral("biz-a"), QStringLiteral("owner-a"));
    const QString owner = QStringLiteral("owner-a");
    const QByteArray unsignedHeader = QByteArrayLiteral("{\"alg\":\"none\",\"typ\":\"JWT\"}");
    const QByteArray hsHeader = QByteArrayLiteral("{\"alg\":\"HS256\",\"typ\":\"JWT\"}");

    QString token;
    QJsonObject claims = claimsFor(owner);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    if (kind == QLatin1String("signed")) {
        token = signedToken(owner);
    } else if (kind == QLatin1String("emulator")) {
        token = FirestoreTest::unsignedIdToken(owner);
    } else if (kind == QLatin1String("expired signed")) {
        token = signedToken(owner, -30);
    } else if (kind == QLatin1String("tampered")) {
        // The stand-in signed a token for somebody else; its claims now name the owner.
        const QStringList parts = signedToken(QStringLiteral("intruder")).split(QLatin1Char('.'));
        token = rawToken(hsHeader, claims, parts.at(2).toLatin1());
    } else if (kind == QLatin1String("other key")) {
        const QByteArray signedPart = base64Url(hsHeader) + '.'
                                      + base64Url(QJsonDocument(claims).toJson(QJsonDocument::Compact));
        token = QString::fromLatin1(signedPart + '.'
                                    + base64Url(QMessageAuthenticationCode::hash(signedPart, "not the key",
                                                                                 QCryptographicHash::Sha256)));
    } else if (kind == QLatin1String("rs256")) {
        token = rawToken(QByteArrayLiteral("{\"alg\":\"RS256\",\"kid\":\"k1\",\"typ\":\"JWT\"}"), claims,
                         base64Url(QByteArray(256, 'x')));
    } else if (kind == QLatin1String("none with signature")) {
        token = rawToken(unsignedHeader, claims, base64Url("sig"));
    } else if (kind == QLatin1String("garbage")) {
        token = QStringLiteral("owner-a");
    } else {
        if (kind == QLatin1String("issuer"))
            claims.insert(QStringLiteral("iss"), QStringLiteral("https://securetoken.google.com/other-project"));
        else if (kind == QLatin1String("no issuer"))
            claims.remove(QStringLiteral("iss"));
        else if (kind == QLatin1String("audience"))
            claims.insert(QStringLiteral("aud"), QStringLiteral("other-project"));
        else if (kind == QLatin1String("expired"))
            claims.insert(QStringLiteral("exp"), now - 5);
        else if (kind == QLatin1String("no expiry"))
            claims.remove(QStringLiteral("exp"));
        else if (kind == QLatin1String("future"))
            claims.insert(QStringLiteral("iat"), now + 3600);
        token = rawToken(unsignedHeader, claims, QByteArray());
    }
    QVERIFY(!token.isEmpty());

    const QString product = QStringLiteral("businesses/biz-a/products/P-1");
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(product), token).status, status);
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-a/products")), token).status,
             status);
    const Answer write = call(QStringLiteral("PATCH"), documentsPath(product), token,
                              fieldsBody({{QStringLiteral("name"), text(QStringLiteral("Overwritten"))}}));
    QCOMPARE(write.status, status);
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("users/owner-a")), token).status,
             status == 200 ? 404 : status);
    if (status == 200)
        return;
    QCOMPARE(write.json.value(QStringLiteral("error")).toObject().value(QStringLiteral("status")).toString(),
             QStringLiteral("UNAUTHENTICATED"));
    QCOMPARE(call(QStringLiteral("DELETE"), documentsPath(product), token).status, status);
    QCOMPARE(call(QStringLiteral("DELETE"), documentsPath(QStringLiteral("businesses/biz-a")), token).status, status);
    QCOMPARE(storedDocument(product).value(QStringLiteral("name")), QJsonValue(text(QStringLiteral("Rice of biz-a"))));
    QVERIFY(!storedDocument(QStringLiteral("businesses/biz-a")).isEmpty());
}

// ---- Firestore business rules ----------------------------------------------------------------

void TestCloudStandinAccess::membersReachOnlyTheirBusiness()
{
    seedBusiness(QStringLiteral("biz-a"), QStringLiteral("owner-a"));
    seedBusiness(QStringLiteral("biz-b"), QStringLiteral("owner-b"));
    seedEmployee(QStringLiteral("biz-a"), QStringLiteral("cashier-a"), QStringLiteral("cashier"));
    seedEmployee(QStringLiteral("biz-a"), QStringLiteral("left-a"), QStringLiteral("cashier"), QStringLiteral("inactive"));
    const QString productB = QStringLiteral("businesses/biz-b/products/P-1");
    const QJsonObject overwrite = fieldsBody({{QStringLiteral("name"), text(QStringLiteral("Overwritten"))}});

    for (const QString& uid : {QStringLiteral("owner-a"), QStringLiteral("cashier-a")}) {
        const QString token = signedToken(uid);
        // Their own business is open to them...
        QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-a/products/P-1")), token).status, 200);
        QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-a")), token).status, 200);
        QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-a/sales/S-1")), token,
                      fieldsBody({{QStringLiteral("total"), text(QStringLiteral("10"))}})).status, 200);
        // ...and no other: not a document, not a list, not the business record, not a write.
        QCOMPARE(call(QStringLiteral("GET"), documentsPath(productB), token).status, 403);
        QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-b/products")), token).status, 403);
        QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-b")), token).status, 403);
        QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-b/products/P-2")), token).status, 403);
        const Answer write = call(QStringLiteral("PATCH"), documentsPath(productB), token, overwrite);
        QCOMPARE(write.status, 403);
        QCOMPARE(write.json.value(QStringLiteral("error")).toObject().value(QStringLiteral("status")).toString(),
                 QStringLiteral("PERMISSION_DENIED"));
        QCOMPARE(call(QStringLiteral("POST"), documentsPath(QStringLiteral("businesses/biz-b/products")), token,
                      overwrite).status, 403);
        QCOMPARE(call(QStringLiteral("DELETE"), documentsPath(productB), token).status, 403);
        QCOMPARE(call(QStringLiteral("DELETE"), documentsPath(QStringLiteral("businesses/biz-b")), token).status, 403);
        // Taking the other business over by naming oneself its owner.
        QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-b")), token,
                      fieldsBody({{QStringLiteral("owner_uid"), text(uid)}})).status, 403);
        // Every business at once.
        QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses")), token).status, 403);
    }
    QCOMPARE(storedDocument(productB).value(QStringLiteral("name")), QJsonValue(text(QStringLiteral("Rice of biz-b"))));
    QCOMPARE(storedDocument(QStringLiteral("businesses/biz-b")).value(QStringLiteral("owner_uid")),
             QJsonValue(text(QStringLiteral("owner-b"))));
    QVERIFY(storedDocument(QStringLiteral("businesses/biz-b/products/P-2")).isEmpty());

    // A member who left, and somebody who only says in their own profile that they belong.
    const QString left = signedToken(QStringLiteral("left-a"));
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-a/products/P-1")), left).status, 403);
    const QString stranger = signedToken(QStringLiteral("stranger"));
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("users/stranger")), stranger,
                  fieldsBody({{QStringLiteral("business_id"), text(QStringLiteral("biz-a"))}})).status, 200);
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-a/products/P-1")), stranger).status, 403);

    // The business's own owner still changes and deletes its documents.
    const QString ownerB = signedToken(QStringLiteral("owner-b"));
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(productB), ownerB, overwrite).status, 200);
    QCOMPARE(call(QStringLiteral("DELETE"), documentsPath(productB), ownerB).status, 200);
    QVERIFY(storedDocument(productB).isEmpty());
}

// Employee documents make people members: an employee can neither add themselves nor raise
// their own role; the owner and admins can.
void TestCloudStandinAccess::membershipIsGrantedByManagersOnly()
{
    seedBusiness(QStringLiteral("biz-a"), QStringLiteral("owner-a"));
    seedEmployee(QStringLiteral("biz-a"), QStringLiteral("cashier-a"), QStringLiteral("cashier"));
    seedEmployee(QStringLiteral("biz-a"), QStringLiteral("admin-a"), QStringLiteral("admin"));
    const QJsonObject promoted = fieldsBody({{QStringLiteral("uid"), text(QStringLiteral("cashier-a"))},
                                             {QStringLiteral("role_id"), text(QStringLiteral("admin"))},
                                             {QStringLiteral("status"), text(QStringLiteral("active"))}});
    const QString ownEmployee = documentsPath(QStringLiteral("businesses/biz-a/employees/cashier-a"));

    QCOMPARE(call(QStringLiteral("PATCH"), ownEmployee, signedToken(QStringLiteral("cashier-a")), promoted).status, 403);
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-a/employees/stranger")),
                  signedToken(QStringLiteral("stranger")),
                  fieldsBody({{QStringLiteral("role_id"), text(QStringLiteral("owner"))}})).status, 403);
    QVERIFY(storedDocument(QStringLiteral("businesses/biz-a/employees/stranger")).isEmpty());
    QCOMPARE(storedDocument(QStringLiteral("businesses/biz-a/employees/cashier-a")).value(QStringLiteral("role_id")),
             QJsonValue(text(QStringLiteral("cashier"))));

    // Members read the list; the admin and the owner write it.
    QCOMPARE(call(QStringLiteral("GET"), ownEmployee, signedToken(QStringLiteral("cashier-a"))).status, 200);
    QCOMPARE(call(QStringLiteral("PATCH"), ownEmployee, signedToken(QStringLiteral("admin-a")), promoted).status, 200);
    QCOMPARE(call(QStringLiteral("DELETE"), ownEmployee, signedToken(QStringLiteral("owner-a"))).status, 200);
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-a/products/P-1")),
                  signedToken(QStringLiteral("cashier-a"))).status, 403);
}

void TestCloudStandinAccess::businessesAreCreatedByTheirOwner()
{
    const QString token = signedToken(QStringLiteral("owner-c"));
    // Nothing exists yet: the id reads as free, but nothing below the business opens.
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-c")), token).status, 404);
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-c/products/P-1")), token).status, 403);
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-c/products/P-1")), token,
                  fieldsBody({})).status, 403);
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-c")), token,
                  fieldsBody({{QStringLiteral("owner_uid"), text(QStringLiteral("someone-else"))}})).status, 403);
    QVERIFY(storedDocument(QStringLiteral("businesses/biz-c")).isEmpty());

    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-c")), token,
                  fieldsBody({{QStringLiteral("owner_uid"), text(QStringLiteral("owner-c"))},
                              {QStringLiteral("name"), text(QStringLiteral("Corner"))}})).status, 200);
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-c/products/P-1")), token,
                  fieldsBody({})).status, 200);
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-c")), token).status, 200);
    // Its record can be rewritten, never handed to another owner.
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-c")), token,
                  fieldsBody({{QStringLiteral("owner_uid"), text(QStringLiteral("someone-else"))}})).status, 403);
    QCOMPARE(storedDocument(QStringLiteral("businesses/biz-c")).value(QStringLiteral("owner_uid")),
             QJsonValue(text(QStringLiteral("owner-c"))));
}

// The sign-in by username trusts "usernames/<name>" to name the account: a name is claimed
// only for oneself, and only the account it names renews or releases it.
void TestCloudStandinAccess::usernamesBelongToTheirAccount_data()
{
    QTest::addColumn<QString>("holder"); // uid of the seeded "usernames/alice", empty for none
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("claimedUid"); // the written "uid" field
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("holderAfter");

    const QString name = QStringLiteral("usernames/alice");
    QTest::newRow("free name claimed for oneself") << "" << "alice" << "PATCH" << name << "alice" << 200 << "alice";
    QTest::newRow("free name claimed for another account")
        << "" << "mallory" << "PATCH" << name << "alice" << 403 << "";
    QTest::newRow("someone's name pointed at oneself")
        << "alice" << "mallory" << "PATCH" << name << "mallory" << 403 << "alice";
    QTest::newRow("someone's name rewritten unchanged")
        << "alice" << "mallory" << "PATCH" << name << "alice" << 403 << "alice";
    QTest::newRow("someone's name deleted") << "alice" << "mallory" << "DELETE" << name << "" << 403 << "alice";
    QTest::newRow("own name renewed") << "alice" << "alice" << "PATCH" << name << "alice" << 200 << "alice";
    QTest::newRow("own name handed to another account")
        << "alice" << "alice" << "PATCH" << name << "mallory" << 403 << "alice";
    QTest::newRow("own name released") << "alice" << "alice" << "DELETE" << name << "" << 200 << "";
    QTest::newRow("name added under a chosen id for another account")
        << "alice" << "mallory" << "POST" << "usernames" << "alice" << 403 << "alice";
    QTest::newRow("name added under a chosen id for oneself")
        << "alice" << "mallory" << "POST" << "usernames" << "mallory" << 200 << "alice";
    QTest::newRow("document below someone's name")
        << "alice" << "mallory" << "PATCH" << "usernames/alice/notes/n1" << "mallory" << 403 << "alice";
    QTest::newRow("read before signing in") << "alice" << "" << "GET" << name << "" << 200 << "alice";
}

void TestCloudStandinAccess::usernamesBelongToTheirAccount()
{
    QFETCH(QString, holder);
    QFETCH(QString, caller);
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QString, claimedUid);
    QFETCH(int, status);
    QFETCH(QString, holderAfter);

    const QString name = QStringLiteral("usernames/alice");
    if (!holder.isEmpty())
        FirestoreTest::putDocument(m_standin, name,
                                   {{QStringLiteral("uid"), text(holder)},
                                    {QStringLiteral("email"), text(holder + QStringLiteral("@example.com"))}});
    const QJsonObject body =
        method == QLatin1String("DELETE") || method == QLatin1String("GET")
            ? QJsonObject()
            : fieldsBody({{QStringLiteral("uid"), text(claimedUid)},
                          {QStringLiteral("email"), text(claimedUid + QStringLiteral("@example.com"))}});
    const Answer answer =
        call(method, documentsPath(path), caller.isEmpty() ? QString() : signedToken(caller), body);
    QCOMPARE(answer.status, status);
    if (status == 403)
        QCOMPARE(answer.json.value(QStringLiteral("error")).toObject().value(QStringLiteral("status")).toString(),
                 QStringLiteral("PERMISSION_DENIED"));
    const QJsonObject after = storedDocument(name);
    if (holderAfter.isEmpty())
        QVERIFY(after.isEmpty());
    else
        QCOMPARE(after.value(QStringLiteral("uid")), QJsonValue(text(holderAfter)));
}

// Sign-in by name needs the e-mail behind the name: that is all a caller without a token
// learns, and nobody lists the names.
void TestCloudStandinAccess::usernamesTellOnlyTheEmail()
{
    FirestoreTest::putDocument(m_standin, QStringLiteral("usernames/alice"),
                               {{QStringLiteral("uid"), text(QStringLiteral("alice-uid"))},
                                {QStringLiteral("email"), text(QStringLiteral("alice@example.com"))}});
    const Answer anonymous = call(QStringLiteral("GET"), documentsPath(QStringLiteral("usernames/alice")), QString());
    QCOMPARE(anonymous.status, 200);
    const QJsonObject fields = anonymous.json.value(QStringLiteral("fields")).toObject();
    QCOMPARE(fields.value(QStringLiteral("email")), QJsonValue(text(QStringLiteral("alice@example.com"))));
    QVERIFY(!fields.contains(QStringLiteral("uid")));
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("usernames")), QString()).status, 403);
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("usernames")), signedToken(QStringLiteral("bob")))
                 .status,
             403);
    // A signed-in account reads the whole record.
    QCOMPARE(call(QStringLiteral("GET"), documentsPath(QStringLiteral("usernames/alice")), signedToken(QStringLiteral("bob")))
                 .json.value(QStringLiteral("fields")).toObject().value(QStringLiteral("uid")),
             QJsonValue(text(QStringLiteral("alice-uid"))));
}

// Whoever owns a business is never made staff of another one: signing in, they would be
// led into the other business's books.
void TestCloudStandinAccess::ownerIsNotMadeStaffElsewhere()
{
    const QString tag = QStringLiteral("victim%1").arg(++m_counter);
    const Account victim = registerOwner(tag);
    const Account attacker = registerOwner(QStringLiteral("attacker%1").arg(m_counter));
    const Answer added = call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/members").arg(attacker.businessId),
                              attacker.token,
                              {{QStringLiteral("email"), tag + QStringLiteral("@example.com")},
                               {QStringLiteral("username"), QStringLiteral("victim_alias%1").arg(m_counter)},
                               {QStringLiteral("role"), QStringLiteral("admin")}});
    QCOMPARE(added.status, 422);
    QCOMPARE(added.json.value(QStringLiteral("message")).toString(), QStringLiteral("This account already owns a business."));
    const QJsonArray businesses = accountState(tag + QStringLiteral("@example.com")).value(QStringLiteral("businesses")).toArray();
    QCOMPARE(businesses.size(), 1);
    QCOMPARE(businesses.at(0).toObject().value(QStringLiteral("id")).toInteger(), victim.businessId);
}

// The server grants what the program grants: a member changes, deletes and reads only what
// their role allows, on the business API and in the document store alike.
void TestCloudStandinAccess::membersChangeOnlyWhatTheirRoleAllows_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("status");
    QTest::newRow("cashier deletes the owner's sale (sync)") << "cashier" << "sync delete sale" << 403;
    QTest::newRow("sales manager deletes a sale (sync)") << "sales_manager" << "sync delete sale" << 200;
    QTest::newRow("cashier grants the cashier role everything (sync)") << "cashier" << "sync branch role" << 403;
    QTest::newRow("cashier rewrites the cashier role definition (sync)") << "cashier" << "sync role setting" << 403;
    QTest::newRow("admin rewrites the cashier role definition (sync)") << "admin" << "sync role setting" << 200;
    QTest::newRow("cashier pushes a pharmacy movement of 1e14") << "cashier" << "pharmacy huge movement" << 422;
    QTest::newRow("cashier deletes a sale document (store)") << "cashier" << "store delete sale" << 403;
    QTest::newRow("owner deletes a sale document (store)") << "owner" << "store delete sale" << 200;
    QTest::newRow("cashier renames the business (store)") << "cashier" << "store rename" << 403;
    QTest::newRow("admin renames the business (store)") << "admin" << "store rename" << 403;
    QTest::newRow("owner renames the business (store)") << "owner" << "store rename" << 200;
    QTest::newRow("admin saves the business settings (store)") << "admin" << "store settings" << 200;
    QTest::newRow("cashier reads the payroll (store)") << "cashier" << "store payroll" << 403;
}

void TestCloudStandinAccess::membersChangeOnlyWhatTheirRoleAllows()
{
    QFETCH(QString, role);
    QFETCH(QString, action);
    QFETCH(int, status);

    Answer answer;
    if (action.startsWith(QLatin1String("store"))) {
        seedBusiness(QStringLiteral("biz-r"), QStringLiteral("owner-r"));
        FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/biz-r/sales/S-1"),
                                   {{QStringLiteral("total"), text(QStringLiteral("500"))}});
        FirestoreTest::putDocument(m_standin, QStringLiteral("businesses/biz-r/hr_payroll/PR-1"),
                                   {{QStringLiteral("net_pay"), text(QStringLiteral("25000"))}});
        const QString uid = role == QLatin1String("owner") ? QStringLiteral("owner-r") : role + QStringLiteral("-r");
        if (role != QLatin1String("owner"))
            seedEmployee(QStringLiteral("biz-r"), uid, role);
        const QString token = signedToken(uid);
        const QJsonObject business{{QStringLiteral("name"), text(QStringLiteral("biz-r"))},
                                   {QStringLiteral("owner_uid"), text(QStringLiteral("owner-r"))}};
        if (action == QLatin1String("store delete sale")) {
            answer = call(QStringLiteral("DELETE"), documentsPath(QStringLiteral("businesses/biz-r/sales/S-1")), token);
            QCOMPARE(storedDocument(QStringLiteral("businesses/biz-r/sales/S-1")).isEmpty(), status == 200);
        } else if (action == QLatin1String("store rename")) {
            QJsonObject renamed = business;
            renamed.insert(QStringLiteral("name"), text(QStringLiteral("Taken over")));
            answer = call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-r")), token,
                          fieldsBody(renamed));
            QCOMPARE(storedDocument(QStringLiteral("businesses/biz-r")).value(QStringLiteral("name")),
                     QJsonValue(text(status == 200 ? QStringLiteral("Taken over") : QStringLiteral("biz-r"))));
        } else if (action == QLatin1String("store settings")) {
            QJsonObject withSettings = business;
            withSettings.insert(QStringLiteral("settings"),
                                QJsonObject{{QStringLiteral("mapValue"),
                                             QJsonObject{{QStringLiteral("fields"),
                                                          QJsonObject{{QStringLiteral("currency"), text(QStringLiteral("BDT"))}}}}}});
            answer = call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-r")), token,
                          fieldsBody(withSettings));
        } else {
            answer = call(QStringLiteral("GET"), documentsPath(QStringLiteral("businesses/biz-r/hr_payroll/PR-1")), token);
        }
        QCOMPARE(answer.status, status);
        return;
    }

    const Account owner = registerOwner(QStringLiteral("roles%1").arg(++m_counter));
    const QString token = role == QLatin1String("owner") ? owner.token : memberToken(owner, role);
    QVERIFY(!token.isEmpty());
    const QString business = QString::number(owner.businessId);
    const auto push = [&](const QString& caller, const QString& type, const QString& id, const QString& op,
                          const QJsonObject& payload) {
        return call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(business), caller,
                    {{QStringLiteral("device_uuid"), QStringLiteral("dev-1")},
                     {QStringLiteral("records"),
                      QJsonArray{QJsonObject{{QStringLiteral("outbox_id"), QUuid::createUuid().toString()},
                                             {QStringLiteral("record_type"), type},
                                             {QStringLiteral("record_id"), id},
                                             {QStringLiteral("operation"), op},
                                             {QStringLiteral("payload"), payload}}}}});
    };
    QCOMPARE(push(owner.token, QStringLiteral("sales"), QStringLiteral("INV-1"), QStringLiteral("upsert"),
                  {{QStringLiteral("total"), 500}})
                 .status,
             200);
    if (action == QLatin1String("sync delete sale")) {
        answer = push(token, QStringLiteral("sales"), QStringLiteral("INV-1"), QStringLiteral("delete"), {});
    } else if (action == QLatin1String("sync branch role")) {
        answer = push(token, QStringLiteral("branch_roles"), QStringLiteral("cashier"), QStringLiteral("upsert"),
                      {{QStringLiteral("permissions"), QJsonObject{{QStringLiteral("*"), true},
                                                                   {QStringLiteral("sales.delete"), true}}}});
    } else if (action == QLatin1String("sync role setting")) {
        answer = push(token, QStringLiteral("settings"), QStringLiteral("role_def_cashier"), QStringLiteral("upsert"),
                      {{QStringLiteral("key"), QStringLiteral("role_def_cashier")},
                       {QStringLiteral("value"), QStringLiteral("{\"permissions\":{\"sales.delete\":true}}")}});
    } else {
        answer = call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/pharmacy/push").arg(business), token,
                      {{QStringLiteral("device_uuid"), QStringLiteral("dev-1")},
                       {QStringLiteral("records"),
                        QJsonArray{QJsonObject{{QStringLiteral("record_type"), QStringLiteral("medicine_batch_movement")},
                                               {QStringLiteral("record_key"), QStringLiteral("mv-1")},
                                               {QStringLiteral("payload"),
                                                QJsonObject{{QStringLiteral("qty_delta"), 1e14}}}}}}});
    }
    QCOMPARE(answer.status, status);

    // What stayed on the server: the sale, and the cashier's rights as they were.
    const QJsonArray records = m_standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"),
                                                                                   owner.businessId}})
                                   .value(QStringLiteral("records")).toArray();
    bool saleDeleted = false;
    for (const QJsonValue& r : records) {
        if (r[QStringLiteral("record_id")].toString() == QLatin1String("INV-1"))
            saleDeleted = r[QStringLiteral("deleted")].toBool();
    }
    QCOMPARE(saleDeleted, action == QLatin1String("sync delete sale") && status == 200);
    if (action.startsWith(QLatin1String("sync")) && action != QLatin1String("sync delete sale") && status != 200)
        QCOMPARE(records.size(), 1);
    if (action == QLatin1String("sync role setting") && status == 200) {
        // Granted by the admin, the changed definition now rules the cashier's rights.
        const QString cashier = memberToken(owner, QStringLiteral("cashier"));
        QCOMPARE(push(cashier, QStringLiteral("sales"), QStringLiteral("INV-1"), QStringLiteral("delete"), {}).status, 200);
    }
}

// Salary records reach only members who may see pay; others get no payroll and the
// employees without their salary.
void TestCloudStandinAccess::payIsReadWithTheSalaryRightOnly()
{
    const Account owner = registerOwner(QStringLiteral("payroll%1").arg(++m_counter));
    const QString business = QString::number(owner.businessId);
    QJsonArray records;
    const QList<QPair<QString, QJsonObject>> kept{
        {QStringLiteral("hr_payroll"), {{QStringLiteral("net_pay"), 25000}}},
        {QStringLiteral("hr_salary_history"), {{QStringLiteral("amount"), 24000}}},
        {QStringLiteral("hr_employees"), {{QStringLiteral("name"), QStringLiteral("Rahim")}, {QStringLiteral("salary"), 25000}}},
        {QStringLiteral("customers"), {{QStringLiteral("name"), QStringLiteral("Karim")}}}};
    for (const auto& [type, payload] : kept)
        records.append(QJsonObject{{QStringLiteral("outbox_id"), QUuid::createUuid().toString()},
                                   {QStringLiteral("record_type"), type},
                                   {QStringLiteral("record_id"), type + QStringLiteral("-1")},
                                   {QStringLiteral("operation"), QStringLiteral("upsert")},
                                   {QStringLiteral("payload"), payload}});
    QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(business), owner.token,
                  {{QStringLiteral("device_uuid"), QStringLiteral("dev-owner")}, {QStringLiteral("records"), records}})
                 .status,
             200);
    const auto pulled = [&](const QString& token) {
        QMap<QString, QJsonObject> byType;
        const Answer a = call(QStringLiteral("GET"),
                              QStringLiteral("/v1/businesses/%1/sync/pull?cursor=0&limit=100&device_uuid=other").arg(business),
                              token);
        for (const QJsonValue& r : a.json.value(QStringLiteral("records")).toArray())
            byType.insert(r[QStringLiteral("record_type")].toString(), r[QStringLiteral("payload")].toObject());
        return byType;
    };
    const auto cashier = pulled(memberToken(owner, QStringLiteral("cashier")));
    QCOMPARE(cashier.keys(), (QStringList{QStringLiteral("customers"), QStringLiteral("hr_employees")}));
    QVERIFY(!cashier.value(QStringLiteral("hr_employees")).contains(QStringLiteral("salary")));
    QCOMPARE(cashier.value(QStringLiteral("hr_employees")).value(QStringLiteral("name")).toString(), QStringLiteral("Rahim"));
    const auto hr = pulled(memberToken(owner, QStringLiteral("hr_manager")));
    QCOMPARE(hr.size(), 4);
    QCOMPARE(hr.value(QStringLiteral("hr_employees")).value(QStringLiteral("salary")).toInt(), 25000);
}

// A password change ends every session opened with the old password, except the one that
// made the change.
void TestCloudStandinAccess::passwordChangeEndsOtherSessions()
{
    const QString tag = QStringLiteral("changer%1").arg(++m_counter);
    const Account owner = registerOwner(tag);
    const QString laptop = login(tag + QStringLiteral("@example.com"), QStringLiteral("password1"));
    QVERIFY(!laptop.isEmpty());
    QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/v1/auth/me"), laptop).status, 200);
    QCOMPARE(call(QStringLiteral("PUT"), QStringLiteral("/v1/businesses/%1/owner-credentials").arg(owner.businessId),
                  owner.token, {{QStringLiteral("password"), QStringLiteral("password2")}})
                 .status,
             200);
    QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/v1/auth/me"), laptop).status, 401);
    QCOMPARE(call(QStringLiteral("GET"), QStringLiteral("/v1/auth/me"), owner.token).status, 200);
    QVERIFY(!login(tag + QStringLiteral("@example.com"), QStringLiteral("password2")).isEmpty());
}

// Guessing costs time: after a few wrong passwords every attempt on the account waits out
// a delay, the right password included.
void TestCloudStandinAccess::failedSignInsBackOff()
{
    const QString tag = QStringLiteral("guessed%1").arg(++m_counter);
    registerOwner(tag);
    QList<int> statuses;
    for (int i = 0; i < 30; ++i)
        statuses << call(QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), QString(),
                         {{QStringLiteral("identity"), tag + QStringLiteral("@example.com")},
                          {QStringLiteral("password"), QStringLiteral("guess%1").arg(i)}})
                        .status;
    QCOMPARE(statuses.count(401), 5);
    QCOMPARE(statuses.count(429), 25);
    const Answer right = call(QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), QString(),
                              {{QStringLiteral("identity"), tag + QStringLiteral("@example.com")},
                               {QStringLiteral("password"), QStringLiteral("password1")}});
    QCOMPARE(right.status, 429);
    QVERIFY(right.json.value(QStringLiteral("message")).toString().startsWith(
        QStringLiteral("Too many failed sign-in attempts. Try again in ")));
    // Another account is not slowed by it.
    const QString other = QStringLiteral("calm%1").arg(m_counter);
    registerOwner(other);
    QVERIFY(!login(other + QStringLiteral("@example.com"), QStringLiteral("password1")).isEmpty());
}

// One record holds at most a mebibyte, in a synced record as in a document.
void TestCloudStandinAccess::recordsHaveASizeCap()
{
    const Account owner = registerOwner(QStringLiteral("bulky%1").arg(++m_counter));
    const QString big(2 * 1024 * 1024, QLatin1Char('x'));
    const Answer pushed = call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(owner.businessId),
                               owner.token,
                               {{QStringLiteral("records"),
                                 QJsonArray{QJsonObject{{QStringLiteral("outbox_id"), QStringLiteral("o-1")},
                                                        {QStringLiteral("record_type"), QStringLiteral("customers")},
                                                        {QStringLiteral("record_id"), QStringLiteral("C-1")},
                                                        {QStringLiteral("operation"), QStringLiteral("upsert")},
                                                        {QStringLiteral("payload"), QJsonObject{{QStringLiteral("note"), big}}}}}}});
    QCOMPARE(pushed.status, 413);
    QCOMPARE(m_standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), owner.businessId}})
                 .value(QStringLiteral("records")).toArray().size(),
             0);
    seedBusiness(QStringLiteral("biz-big"), QStringLiteral("owner-big"));
    QCOMPARE(call(QStringLiteral("PATCH"), documentsPath(QStringLiteral("businesses/biz-big/customers/C-1")),
                  signedToken(QStringLiteral("owner-big")), fieldsBody({{QStringLiteral("note"), text(big)}}))
                 .status,
             400);
    QVERIFY(storedDocument(QStringLiteral("businesses/biz-big/customers/C-1")).isEmpty());
}

// ---- Business API members ---------------------------------------------------------------------

TestCloudStandinAccess::Account TestCloudStandinAccess::registerOwner(const QString& tag)
{
    const Answer a = call(QStringLiteral("POST"), QStringLiteral("/v1/auth/register"), QString(),
                          {{QStringLiteral("name"), QStringLiteral("Owner ") + tag},
                           {QStringLiteral("email"), tag + QStringLiteral("@example.com")},
                           {QStringLiteral("password"), QStringLiteral("password1")},
                           {QStringLiteral("business_name"), QStringLiteral("Shop ") + tag}});
    Account account;
    account.token = a.json.value(QStringLiteral("token")).toString();
    account.userId = a.json.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toInteger();
    account.businessId = a.json.value(QStringLiteral("businesses")).toArray().at(0).toObject()
                             .value(QStringLiteral("id")).toInteger();
    return account;
}

TestCloudStandinAccess::Account TestCloudStandinAccess::signedUpAccount(const QString& tag, const QString& username)
{
    Account account;
    account.userId = m_standin.command(QStringLiteral("account.create"),
                                       {{QStringLiteral("email"), tag + QStringLiteral("@example.com")},
                                        {QStringLiteral("name"), QStringLiteral("Owner ") + tag},
                                        {QStringLiteral("username"), username},
                                        {QStringLiteral("password"), QStringLiteral("password1")}})
                         .value(QStringLiteral("user_id"))
                         .toInteger();
    account.token = login(tag + QStringLiteral("@example.com"), QStringLiteral("password1"));
    return account;
}

QString TestCloudStandinAccess::login(const QString& identity, const QString& password)
{
    return call(QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), QString(),
                {{QStringLiteral("identity"), identity}, {QStringLiteral("password"), password}})
        .json.value(QStringLiteral("token"))
        .toString();
}

QString TestCloudStandinAccess::memberToken(const Account& owner, const QString& role)
{
    const QString name = QStringLiteral("%1%2").arg(role).arg(++m_counter);
    const Answer added = call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/members").arg(owner.businessId),
                              owner.token,
                              {{QStringLiteral("email"), name + QStringLiteral("@example.com")},
                               {QStringLiteral("name"), name},
                               {QStringLiteral("username"), name},
                               {QStringLiteral("password"), QStringLiteral("secret1")},
                               {QStringLiteral("role"), role}});
    return added.status == 201 ? login(name, QStringLiteral("secret1")) : QString();
}

QJsonObject TestCloudStandinAccess::accountState(const QString& email, const QString& password)
{
    QJsonObject args{{QStringLiteral("email"), email}};
    if (!password.isEmpty())
        args.insert(QStringLiteral("password"), password);
    return m_standin.command(QStringLiteral("account.state"), args);
}

void TestCloudStandinAccess::existingAccountJoinsUnchanged()
{
    const QString tagX = QStringLiteral("holder%1").arg(++m_counter);
    const Account holder = signedUpAccount(tagX, tagX);
    QVERIFY(holder.userId > 0);
    const Account other = registerOwner(QStringLiteral("adder%1").arg(m_counter));

    const Answer added = call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/members").arg(other.businessId),
                              other.token,
                              {{QStringLiteral("email"), tagX + QStringLiteral("@example.com")},
                               {QStringLiteral("name"), QStringLiteral("Renamed")},
                               {QStringLiteral("username"), QStringLiteral("renamed_%1").arg(m_counter)},
                               {QStringLiteral("password"), QStringLiteral("changed1")},
                               {QStringLiteral("role"), QStringLiteral("cashier")}});
    QCOMPARE(added.status, 201);
    QCOMPARE(added.json.value(QStringLiteral("user_created")).toBool(), false);
    const QJsonObject member = added.json.value(QStringLiteral("member")).toObject();
    QCOMPARE(member.value(QStringLiteral("username")).toString(), tagX);
    QCOMPARE(member.value(QStringLiteral("role")).toString(), QStringLiteral("cashier"));

    const QJsonObject state = accountState(tagX + QStringLiteral("@example.com"), QStringLiteral("password1"));
    const QJsonObject user = state.value(QStringLiteral("user")).toObject();
    QCOMPARE(user.value(QStringLiteral("username")).toString(), tagX);
    QCOMPARE(user.value(QStringLiteral("name")).toString(), QStringLiteral("Owner ") + tagX);
    QVERIFY(state.value(QStringLiteral("password_ok")).toBool());
    QCOMPARE(state.value(QStringLiteral("businesses")).toArray().size(), 1);
    // The holder still signs in by the username they chose; the offered one is nobody's.
    QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), QString(),
                  {{QStringLiteral("identity"), tagX}, {QStringLiteral("password"), QStringLiteral("password1")}}).status,
             200);
    QCOMPARE(call(QStringLiteral("GET"),
                  QStringLiteral("/v1/auth/username-available?username=renamed_%1").arg(m_counter), other.token)
                 .json.value(QStringLiteral("available")).toBool(),
             true);
}

// The owner's name, username and password change only at the owner's own hand, also
// through the member list an admin manages.
void TestCloudStandinAccess::ownerCredentialsAreTheOwners()
{
    const QString tag = QStringLiteral("boss%1").arg(++m_counter);
    const Account owner = registerOwner(tag);
    const QString business = QString::number(owner.businessId);
    QCOMPARE(call(QStringLiteral("PUT"), QStringLiteral("/v1/businesses/%1/owner-credentials").arg(business), owner.token,
                  {{QStringLiteral("username"), tag}}).status, 200);
    const QString adminName = QStringLiteral("admin%1").arg(m_counter);
    QCOMPARE(call(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/members").arg(business), owner.token,
                  {{QStringLiteral("email"), adminName + QStringLiteral("@example.com")},
                   {QStringLiteral("name"), QStringLiteral("Admin")},
                   {QStringLiteral("username"), adminName},
                   {QStringLiteral("password"), QStringLiteral("secret1")},
                   {QStringLiteral("role"), QStringLiteral("admin")}}).status, 201);
    const QString adminToken = call(QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), QString(),
                                    {{QStringLiteral("identity"), adminName},
                                     {QStringLiteral("password"), QStringLiteral("secret1")}})
                                   .json.value(QStringLiteral("token")).toString();
    QVERIFY(!adminToken.isEmpty());

    const QString ownerMember = QStringLiteral("/v1/businesses/%1/members/%2").arg(business).arg(owner.userId);
    const Answer renamed = call(QStringLiteral("PUT"), ownerMember, adminToken,
                                {{QStringLiteral("username"), QStringLiteral("hijacked%1").arg(m_counter)}});
    QCOMPARE(renamed.status, 403);
    QCOMPARE(call(QStringLiteral("PUT"), ownerMember, adminToken, {{QStringLiteral("name"), QStringLiteral("Nobody")}}).status,
             403);
    QCOMPARE(call(QStringLiteral("PUT"), QStringLiteral("/v1/businesses/%1/owner-credentials").arg(business), adminToken,
                  {{QStringLiteral("username"), QStringLiteral("hijacked%1").arg(m_counter)},
                   {QStringLiteral("password"), QStringLiteral("taken-over1")}}).status, 403);
    // Saving the owner's row as it is (what an employee page does) is no change and passes.
    QCOMPARE(call(QStringLiteral("PUT"), ownerMember, adminToken,
                  {{QStringLiteral("username"), tag}, {QStringLiteral("name"), QStringLiteral("Owner ") + tag}}).status,
             200);
    QJsonObject state = accountState(tag + QStringLiteral("@example.com"), QStringLiteral("password1"));
    QCOMPARE(state.value(QStringLiteral("user")).toObject().value(QStringLiteral("username")).toString(), tag);
    QCOMPARE(state.value(QStringLiteral("user")).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("Owner ") + tag);
    QVERIFY(state.value(QStringLiteral("password_ok")).toBool());

    // The owner changes them.
    QCOMPARE(call(QStringLiteral("PUT"), ownerMember, owner.token,
                  {{QStringLiteral("username"), tag + QStringLiteral("_new")}}).status, 200);
    QCOMPARE(call(QStringLiteral("PUT"), QStringLiteral("/v1/businesses/%1/owner-credentials").arg(business), owner.token,
                  {{QStringLiteral("password"), QStringLiteral("password2")}}).status, 200);
    state = accountState(tag + QStringLiteral("@example.com"), QStringLiteral("password2"));
    QCOMPARE(state.value(QStringLiteral("user")).toObject().value(QStringLiteral("username")).toString(),
             tag + QStringLiteral("_new"));
    QVERIFY(state.value(QStringLiteral("password_ok")).toBool());
}

// An account the business made is the business's to rename; one that joined from outside
// is not, by an admin or by the owner.
void TestCloudStandinAccess::managedAccountsOnlyAreRenamed()
{
    const QString tag = QStringLiteral("shop%1").arg(++m_counter);
    const Account owner = registerOwner(tag);
    const Account outsider = signedUpAccount(QStringLiteral("outsider%1").arg(m_counter));
    const QString members = QStringLiteral("/v1/businesses/%1/members").arg(owner.businessId);
    const QString staffName = QStringLiteral("staff%1").arg(m_counter);
    const Answer staff = call(QStringLiteral("POST"), members, owner.token,
                              {{QStringLiteral("email"), staffName + QStringLiteral("@example.com")},
                               {QStringLiteral("name"), QStringLiteral("Staff")},
                               {QStringLiteral("username"), staffName},
                               {QStringLiteral("password"), QStringLiteral("secret1")},
                               {QStringLiteral("role"), QStringLiteral("cashier")}});
    QCOMPARE(staff.status, 201);
    QVERIFY(staff.json.value(QStringLiteral("user_created")).toBool());
    QCOMPARE(call(QStringLiteral("POST"), members, owner.token,
                  {{QStringLiteral("email"), QStringLiteral("outsider%1@example.com").arg(m_counter)},
                   {QStringLiteral("username"), QStringLiteral("outsider_alias%1").arg(m_counter)},
                   {QStringLiteral("role"), QStringLiteral("cashier")}}).status, 201);

    const Answer renamedStaff = call(QStringLiteral("PUT"), members + QLatin1Char('/')
                                         + staff.json.value(QStringLiteral("member")).toObject().value(QStringLiteral("uid")).toString(),
                                     owner.token,
                                     {{QStringLiteral("username"), staffName + QStringLiteral("_b")},
                                      {QStringLiteral("name"), QStringLiteral("Staff B")}});
    QCOMPARE(renamedStaff.status, 200);
    QCOMPARE(renamedStaff.json.value(QStringLiteral("member")).toObject().value(QStringLiteral("username")).toString(),
             staffName + QStringLiteral("_b"));

    const QString outsiderMember = members + QLatin1Char('/') + QString::number(outsider.userId);
    QCOMPARE(call(QStringLiteral("PUT"), outsiderMember, owner.token,
                  {{QStringLiteral("name"), QStringLiteral("Renamed")}}).status, 403);
    // Its role in this business is still the business's to set.
    QCOMPARE(call(QStringLiteral("PUT"), outsiderMember, owner.token, {{QStringLiteral("role"), QStringLiteral("viewer")}})
                 .status, 200);
    const QJsonObject user = accountState(QStringLiteral("outsider%1@example.com").arg(m_counter))
                                 .value(QStringLiteral("user")).toObject();
    QCOMPARE(user.value(QStringLiteral("name")).toString(), QStringLiteral("Owner outsider%1").arg(m_counter));
    QVERIFY(user.value(QStringLiteral("username")).toString().isEmpty());
}

ORVANE_TEST_GUILESS_MAIN(TestCloudStandinAccess)
#include "tst_cloudstandinaccess.moc"
