// FirebaseClient without a server: configuration, the business id rule, the token project
// check, collection paths and the Firestore typed-value encoding both ways.

#include "cloud/firebaseclient.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>
#include <memory>

namespace {

// Puts any payload into a token of three parts. The payload is raw bytes, so rows can also pass
// text that is not JSON; the header and signature are fixed text.
QString tokenWithPayload(const QByteArray& payload)
{
    return QStringLiteral("eyJhbGciOiJub25lIn0.")
        + QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
        + QStringLiteral(".sig");
}

// QJsonObject keeps its keys sorted, so equal maps give equal bytes and can be compared with a
// literal whatever order they were built in.
QByteArray compact(const QVariantMap& map)
{
    return QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact);
}

} // namespace

// Nothing here needs a network. All tests use the one shared client, so each sets the values it
// reads, and initTestCase fixes the time zone for the whole run.
class TestFirebaseClient : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // Runs before each data row as well, so rows do not share a TestEnvironment.
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void configuration();
    void businessIdRule_data();
    void businessIdRule();
    void tokenProjectCheck_data();
    void tokenProjectCheck();
    void collectionPath_data();
    void collectionPath();
    void roundTrip_data();
    void roundTrip();
    void decode_data();
    void decode();
    void documentIdReplacesField();
    void helpers();

private:
    std::unique_ptr<TestEnvironment> m_env;
};

void TestFirebaseClient::initTestCase()
{
    // Six hours east of UTC, so that "converted to UTC" is visible in the encoding.
    qputenv("TZ", "ORV-6");
    // Makes the C library read the new TZ value now. POSIX counts zones westward, so "-6" means
    // UTC+6: local 10:15:30 becomes 04:15:30 UTC in the roundTrip rows.
    tzset();
}

void TestFirebaseClient::configuration()
{
    FirebaseClient& fc = FirebaseClient::instance();
    // Holds only while nothing has configured the shared client, so this test has to stay ahead of
    // those that call configure().
    QVERIFY(!fc.isConfigured());
    // The project and the key are compared without their blanks below; the blank fourth argument
    // does not stop the client from being configured.
    fc.configure(QStringLiteral("  demo-orvane "), QStringLiteral(" key "), QStringLiteral("x"),
                 QStringLiteral("   "));
    QVERIFY(fc.isConfigured());
    QCOMPARE(fc.projectId(), QStringLiteral("demo-orvane"));
    QCOMPARE(fc.apiKey(), QStringLiteral("key"));

    // A project of blanks is trimmed to nothing, which makes the client unconfigured again
    // although a key is given.
    fc.configure(QStringLiteral("   "), QStringLiteral("key"));
    QVERIFY(!fc.isConfigured());

    fc.setLocalId(QStringLiteral(" uid-1 "));
    QCOMPARE(fc.localId(), QStringLiteral("uid-1"));
}

void TestFirebaseClient::businessIdRule_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("current");
    // Expected to be "default" in each row, because an id passed in explicitly is used whatever is
    // stored.
    QTest::addColumn<QString>("resolvedDefault"); // resolvedBusinessId("default")

    QTest::newRow("plain") << "biz-1" << "biz-1" << "default";
    QTest::newRow("blanks around") << "  biz-2 " << "biz-2" << "default";
    // Trimmed first and compared afterwards, so the blanks do not hide the reserved word; the
    // stored id ends up empty.
    QTest::newRow("default") << " default " << "" << "default";
    QTest::newRow("default_business") << "default_business" << "" << "default";
    // Only the exact lower-case spelling is reserved, so "Default" is kept as an ordinary id.
    QTest::newRow("case matters") << "Default" << "Default" << "default";
    QTest::newRow("empty") << "" << "" << "default";
}

void TestFirebaseClient::businessIdRule()
{
    QFETCH(QString, stored);
    QFETCH(QString, current);
    QFETCH(QString, resolvedDefault);

    FirebaseClient& fc = FirebaseClient::instance();
    fc.setBusinessId(stored);
    QCOMPARE(fc.currentBusinessId(), current);
    // An empty argument falls back to the stored id, which may itself be empty.
    QCOMPARE(fc.resolvedBusinessId(QString()), current);
    // An argument with text wins over the stored id and is trimmed.
    QCOMPARE(fc.resolvedBusinessId(QStringLiteral("  other ")), QStringLiteral("other"));
    // The reserved word is cleared when it is stored but passes through here unchanged, so a
    // caller of resolvedBusinessId() can still receive "default".
    QCOMPARE(fc.resolvedBusinessId(QStringLiteral("default")), resolvedDefault);
}

void TestFirebaseClient::tokenProjectCheck_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<QString>("project");
    QTest::addColumn<bool>("warns");

    // The only row in which setAuthToken() returns false.
    QTest::newRow("empty") << "" << false << "configured" << false;
    // A token that cannot be read is stored all the same. With no project to compare, the
    // configured one stays and no warning is given.
    QTest::newRow("no dot") << "abcdef" << true << "configured" << false;
    QTest::newRow("payload not JSON") << tokenWithPayload("not json") << true << "configured" << false;
    QTest::newRow("no aud") << tokenWithPayload("{\"sub\":\"u\"}") << true << "configured" << false;
    // A number is not taken as a project name, so this row behaves as if "aud" were missing.
    QTest::newRow("aud not text") << tokenWithPayload("{\"aud\":7}") << true << "configured" << false;
    QTest::newRow("same project") << tokenWithPayload("{\"aud\":\"configured\"}") << true << "configured" << false;
    // The token wins over the configuration: projectId() changes to "from-token" and one warning
    // tells of it.
    QTest::newRow("other project") << tokenWithPayload("{\"aud\":\"from-token\"}") << true << "from-token" << true;
    // Base64url without padding and with a stray character outside the alphabet.
    QTest::newRow("lenient base64")
        << QStringLiteral("h.") + QString::fromLatin1(QByteArray("{\"aud\":\"lenient\"}").toBase64(
                                      QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
                                      .insert(4, QLatin1Char('*'))
        << true << "lenient" << true;
}

void TestFirebaseClient::tokenProjectCheck()
{
    QFETCH(QString, token);
    QFETCH(bool, stored);
    QFETCH(QString, project);
    QFETCH(bool, warns);

    FirebaseClient& fc = FirebaseClient::instance();
    // Sets the project back for this row, since the shared client may still hold the one a
    // previous row's token brought in.
    fc.configure(QStringLiteral("configured"), QStringLiteral("key"));
    if (warns) {
        // Announces the warning in advance; if it does not appear, the row fails.
        QTest::ignoreMessage(QtWarningMsg,
                             qPrintable(QStringLiteral("Firebase project config does not match the "
                                                       "signed-in token; using token project \"%1\"")
                                            .arg(project)));
    } else {
        // The pattern matches any text, so a single warning of any kind fails the rows that should
        // stay quiet.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
    }
    QCOMPARE(fc.setAuthToken(token), stored);
    QCOMPARE(fc.projectId(), project);

    // Only a later configure moves the project back.
    fc.configure(QStringLiteral("configured"), QStringLiteral("key"));
    QCOMPARE(fc.projectId(), QStringLiteral("configured"));
}

void TestFirebaseClient::collectionPath_data()
{
    QTest::addColumn<QString>("collection");
    QTest::addColumn<QString>("business");
    QTest::addColumn<QString>("expected");

    // The path is built as businesses, then the business id, then the collection.
    QTest::newRow("plain") << "products" << "biz" << "businesses/biz/products";
    QTest::newRow("trimmed") << "  sales " << " biz " << "businesses/biz/sales";
    // A collection may contain slashes and so name a subcollection; a business id may not, as a
    // later row shows.
    QTest::newRow("nested collection") << "branches/b1/items" << "biz" << "businesses/biz/branches/b1/items";
    QTest::newRow("blank collection") << "   " << "biz" << "";
    // Without a usable business there is no path at all. The empty string tells the caller so, and
    // the reserved default names count as no business.
    QTest::newRow("empty business") << "products" << "" << "";
    QTest::newRow("default business") << "products" << "default" << "";
    QTest::newRow("default_business") << "products" << " default_business " << "";
    // Ids from data never leave the business.
    QTest::newRow("slash in business") << "products" << "biz/../other" << "";
    QTest::newRow("dot-dot business") << "products" << ".." << "";
    // A ".." anywhere in the collection refuses the whole path; it is not resolved or stripped.
    QTest::newRow("dot-dot segment") << "a/../../x" << "biz" << "";
    QTest::newRow("empty segment") << "a//b" << "biz" << "";
}

void TestFirebaseClient::collectionPath()
{
    QFETCH(QString, collection);
    QFETCH(QString, business);
    QFETCH(QString, expected);
    QCOMPARE(FirebaseClient::instance().normalizedCollectionPath(collection, business), expected);
}

// The wire column is the exact encoded text. The readBack column can differ from what was written,
// because the wire format has fewer types than QVariant.
void TestFirebaseClient::roundTrip_data()
{
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QVariant>("readBack");

    // The same moment in two forms: 10:15:30.250 at UTC+6 is 04:15:30.250 in UTC. The first is
    // written, the second read back.
    const QDateTime local(QDate(2024, 3, 5), QTime(10, 15, 30, 250), Qt::LocalTime);
    const QDateTime utc(QDate(2024, 3, 5), QTime(4, 15, 30, 250), Qt::UTC);

    QTest::newRow("false") << QVariant(false) << QByteArray("{\"booleanValue\":false}") << QVariant(false);
    // Integers travel as text and always come back as qlonglong, so an int does not keep its type.
    QTest::newRow("int 42") << QVariant(42) << QByteArray("{\"integerValue\":\"42\"}")
                            << QVariant::fromValue<qlonglong>(42);
    QTest::newRow("uint") << QVariant(7u) << QByteArray("{\"integerValue\":\"7\"}")
                          << QVariant::fromValue<qlonglong>(7);
    // Too large for 32 bits, so a detour through int anywhere on the way would show.
    QTest::newRow("negative qlonglong") << QVariant::fromValue<qlonglong>(-9000000000LL)
                                        << QByteArray("{\"integerValue\":\"-9000000000\"}")
                                        << QVariant::fromValue<qlonglong>(-9000000000LL);
    // JSON drops the fraction and writes 2, but the type member still says double, so the value
    // does not come back as an integer.
    QTest::newRow("double 2.0") << QVariant(2.0) << QByteArray("{\"doubleValue\":2}") << QVariant(2.0);
    QTest::newRow("double 0.1") << QVariant(0.1) << QByteArray("{\"doubleValue\":0.1}") << QVariant(0.1);
    // Letters outside ASCII go out as plain UTF-8, and only the quotes are escaped.
    QTest::newRow("text") << QVariant(QStringLiteral("চা \"tea\"")) << QString::fromUtf8("{\"stringValue\":\"চা \\\"tea\\\"\"}").toUtf8()
                          << QVariant(QStringLiteral("চা \"tea\""));
    QTest::newRow("local date-time") << QVariant(local)
                                     << QByteArray("{\"timestampValue\":\"2024-03-05T04:15:30.250Z\"}")
                                     << QVariant(utc);
    // Encoded as an empty text instead of being left out, and read back as an invalid date-time.
    QTest::newRow("invalid date-time") << QVariant(QDateTime()) << QByteArray("{\"timestampValue\":\"\"}")
                                       << QVariant(QDateTime());
    // A date without a time has no type of its own on the wire: it is written as ISO text and
    // comes back as a string, not a QDate.
    QTest::newRow("date") << QVariant(QDate(2024, 3, 5)) << QByteArray("{\"stringValue\":\"2024-03-05\"}")
                          << QVariant(QStringLiteral("2024-03-05"));
    // A null value is written as an empty string, so the difference between null and empty text is
    // lost after a round trip.
    QTest::newRow("null") << QVariant() << QByteArray("{\"stringValue\":\"\"}") << QVariant(QString());
    QTest::newRow("byte array") << QVariant(QByteArray("raw")) << QByteArray("{\"stringValue\":\"raw\"}")
                                << QVariant(QStringLiteral("raw"));

    const QVariantMap nested{
        {QStringLiteral("lines"),
         QVariantList{QVariantMap{{QStringLiteral("qty"), 2}, {QStringLiteral("ok"), true}},
                      QVariantMap{{QStringLiteral("qty"), 3}}}}};
    // Equal to the map above except that its integers are qlonglong, the type the decoder returns.
    const QVariantMap nestedBack{
        {QStringLiteral("lines"),
         QVariantList{QVariantMap{{QStringLiteral("qty"), QVariant::fromValue<qlonglong>(2)},
                                  {QStringLiteral("ok"), true}},
                      QVariantMap{{QStringLiteral("qty"), QVariant::fromValue<qlonglong>(3)}}}}};
    // In the expected text "ok" stands before "qty" because the keys are sorted, although the map
    // was built the other way round.
    QTest::newRow("map of list of maps")
        << QVariant(nested)
        << QByteArray("{\"mapValue\":{\"fields\":{\"lines\":{\"arrayValue\":{\"values\":["
                      "{\"mapValue\":{\"fields\":{\"ok\":{\"booleanValue\":true},\"qty\":{\"integerValue\":\"2\"}}}},"
                      "{\"mapValue\":{\"fields\":{\"qty\":{\"integerValue\":\"3\"}}}}]}}}}}")
        << QVariant(nestedBack);
    QTest::newRow("empty list") << QVariant(QVariantList()) << QByteArray("{\"arrayValue\":{\"values\":[]}}")
                                << QVariant(QVariantList());
}

void TestFirebaseClient::roundTrip()
{
    QFETCH(QVariant, written);
    QFETCH(QByteArray, wire);
    QFETCH(QVariant, readBack);

    FirebaseClient& fc = FirebaseClient::instance();
    // Compared byte for byte, so a change in encoding shows even when the decoder would still
    // accept it.
    QCOMPARE(compact(fc.toFirestoreValue(written)), wire);

    const QVariantMap record{{QStringLiteral("value"), written}};
    // documentBody() is placed directly after "fields", so it has to return the bare map of fields
    // without a "fields" wrapper of its own.
    const QByteArray document = "{\"name\":\"projects/p/databases/(default)/documents/c/doc-1\",\"fields\":"
                                + fc.documentBody(record) + "}";
    const QVariantMap back = fc.parseDocumentResponse(document);
    // The id is the last segment of the document's name: ".../documents/c/doc-1" gives "doc-1".
    QCOMPARE(back.value(QStringLiteral("firestore_id")).toString(), QStringLiteral("doc-1"));
    const QVariant value = back.value(QStringLiteral("value"));
    // QVariant compares numbers across types, so an int 42 would equal a qlonglong 42; the type
    // has to be checked separately.
    QCOMPARE(value.typeId(), readBack.typeId());
    QCOMPARE(value, readBack);
    // Two date-times are equal when they name the same moment, whatever their zone, so UTC needs
    // its own check. Invalid values are left out.
    if (readBack.typeId() == QMetaType::QDateTime && readBack.toDateTime().isValid())
        QCOMPARE(value.toDateTime().timeSpec(), Qt::UTC);
}

void TestFirebaseClient::decode_data()
{
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QVariant>("expected");

    // Text that is not wholly a number gives 0, not the leading 12.
    QTest::newRow("bad integerValue") << QByteArray("{\"integerValue\":\"12abc\"}")
                                      << QVariant::fromValue<qlonglong>(0);
    // With two type members present, stringValue wins over integerValue: the result is the text
    // "7", not the number 8.
    QTest::newRow("two type members") << QByteArray("{\"integerValue\":\"8\",\"stringValue\":\"7\"}")
                                      << QVariant(QStringLiteral("7"));
    QTest::newRow("timestamp without fraction")
        << QByteArray("{\"timestampValue\":\"2024-03-05T04:15:30Z\"}")
        << QVariant(QDateTime(QDate(2024, 3, 5), QTime(4, 15, 30), Qt::UTC));
    QTest::newRow("bad timestamp") << QByteArray("{\"timestampValue\":\"yesterday\"}") << QVariant(QDateTime());
    // Decodes to an invalid QVariant, unlike the empty string that a null becomes when this client
    // writes it.
    QTest::newRow("service null") << QByteArray("{\"nullValue\":null}") << QVariant();
    // A type the decoder does not handle keeps its field name in the record, with an invalid
    // value.
    QTest::newRow("geo point") << QByteArray("{\"geoPointValue\":{\"latitude\":1}}") << QVariant();
    QTest::newRow("map without fields") << QByteArray("{\"mapValue\":{}}") << QVariant(QVariantMap());
    QTest::newRow("array without values") << QByteArray("{\"arrayValue\":{}}") << QVariant(QVariantList());
    QTest::newRow("double sent whole") << QByteArray("{\"doubleValue\":3}") << QVariant(3.0);
    QTest::newRow("boolean false") << QByteArray("{\"booleanValue\":false}") << QVariant(false);
}

void TestFirebaseClient::decode()
{
    QFETCH(QByteArray, wire);
    QFETCH(QVariant, expected);

    const QByteArray document = "{\"name\":\"x/y\",\"fields\":{\"f\":" + wire + "}}";
    const QVariantMap record = FirebaseClient::instance().parseDocumentResponse(document);
    // value() returns an invalid QVariant for a missing key too, which is just what the "service
    // null" and "geo point" rows expect. Without this check a dropped field would pass.
    QVERIFY(record.contains(QStringLiteral("f")));
    const QVariant value = record.value(QStringLiteral("f"));
    QCOMPARE(value.typeId(), expected.typeId());
    QCOMPARE(value, expected);
}

void TestFirebaseClient::documentIdReplacesField()
{
    FirebaseClient& fc = FirebaseClient::instance();
    // The record holds a field with the same name as the id key. The id from the document's name
    // must win, or a copied record would point at its old document.
    const QVariantMap record = fc.parseDocumentResponse(
        "{\"name\":\"projects/p/databases/(default)/documents/sales/S-9\","
        "\"fields\":{\"firestore_id\":{\"stringValue\":\"stale\"},\"total\":{\"doubleValue\":12.5}}}");
    QCOMPARE(record.value(QStringLiteral("firestore_id")).toString(), QStringLiteral("S-9"));
    QCOMPARE(record.value(QStringLiteral("total")).toDouble(), 12.5);

    // A document without fields is still a valid record that holds nothing but its id.
    QCOMPARE(fc.parseDocumentResponse("{\"name\":\"a/b/empty-doc\"}"),
             (QVariantMap{{QStringLiteral("firestore_id"), QStringLiteral("empty-doc")}}));
    // Valid JSON that is not an object and text that is not JSON both give an empty map, without
    // even an id.
    QVERIFY(fc.parseDocumentResponse("[1,2]").isEmpty());
    QVERIFY(fc.parseDocumentResponse("not json").isEmpty());
}

void TestFirebaseClient::helpers()
{
    FirebaseClient& fc = FirebaseClient::instance();
    // The field name, leading underscore included, must pass through unchanged.
    const QVariantMap fields = fc.fireStoreFieldsFromMap({{QStringLiteral("_cash_to_post"), 5.5}});
    QCOMPARE(compact(fields), QByteArray("{\"_cash_to_post\":{\"doubleValue\":5.5}}"));
    // parseFieldsObject() undoes fireStoreFieldsFromMap(), here without a document around the
    // fields.
    QCOMPARE(fc.parseFieldsObject(fields).value(QStringLiteral("_cash_to_post")), QVariant(5.5));

    const QVariantMap map{{QStringLiteral("a"), 1}};
    // A map inside a QVariant comes back as it is; the next check unpacks one held as a JSON
    // object.
    QCOMPARE(fc.toVariantMap(map), map);
    QCOMPARE(fc.toVariantMap(QVariant::fromValue(QJsonValue(QJsonObject{{QStringLiteral("a"), 1}})))
                 .value(QStringLiteral("a"))
                 .toInt(),
             1);
    // Anything that is no map gives an empty one, so callers need no type check before the call.
    QVERIFY(fc.toVariantMap(QVariant(QStringLiteral("text"))).isEmpty());
}

ORVANE_TEST_GUILESS_MAIN(TestFirebaseClient)
#include "tst_firebaseclient.moc"
