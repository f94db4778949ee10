// Update manager: version rules, the release check against the stand-in's Firestore routes,
// the decision what to do with a newer version, and the prompt.

#include "cloud/updatemanager.h"
#include "support/cloudstandin.h"
#include "support/firestorestandin.h"
#include "support/testenvironment.h"
#include "support/eventwait.h"
#include "support/testmain.h"
#include "tst_updatesupport.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

namespace {

// The update path, the publish commands and configure() share this project id. checkReadsRecord()
// spells it out once more in the expected request path, so a new value has to go there too.
const QString kProject = QStringLiteral("demo-orvane");
// Sixty-four hex digits, the length of a SHA-256 checksum. It is in lower case already, so the
// toLower() in signedFields() leaves it as it is and comparisons hold. No file in these tests
// hashes to it.
const QString kSha = QString(64, QLatin1Char('a'));

using FirestoreTest::text;

// Gives tests a signed release to place in the manager directly, without a record or a check.
UpdateManager::Release release(const QString& version)
{
    UpdateManager::Release r;
    r.version = version;
    // Nothing listens on port 1: a silent download that starts here never finishes well,
    // and the test only looks at the fact that it started.
    r.url = QStringLiteral("https://127.0.0.1:1/Brantwell.exe");
    r.sha256 = kSha;
    r.size = 1000;
    // Signing comes last because the signature covers version, link, checksum and size. Callers
    // may still set mandatory, minVersion or notes on the result, as decision() and
    // promptContent() do, since the signature does not cover those.
    return testPublisher().signedRelease(r);
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data fills the
// table for the slot of the same name, and init() and cleanup() run around each row of it, so no
// row sees the prompts or documents of the row before.
class TestUpdateCheck : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void compareVersions_data();
    void compareVersions();
    void safeVersion_data();
    void safeVersion();
    void modeAndTexts();

    void checkReadsRecord();
    void checkFieldVariants();
    void checkOutcomes_data();
    void checkOutcomes();
    void checkOffline();
    void checkRefusedVersion();
    void recordMustBeSigned_data();
    void recordMustBeSigned();
    void clientsCannotPublish();
    void publisherToolSignsRecord();
    void checkIgnoredWhenUnconfiguredOrBusy();
    void readyStaysReady();

    void decision_data();
    void decision();
    void promptContent();
    void promptChoices();
    void switchingToAutoDecidesAtOnce();
    void startShowsUpdateComplete();

private:
    void putRecord(const QJsonObject& fields, bool sign = true);
    // Needs a configured manager that is free to check. Tests that expect the call to be ignored
    // must use checkNow() themselves, since this helper fails if no check begins.
    void runCheck(bool userInitiated);

    QTemporaryDir m_keyDir;
    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    // The manager holds the address of this object, so init() assigns a fresh value into it and
    // does not create another one.
    RecordingUi m_ui;
};

void TestUpdateCheck::initTestCase()
{
    // The stand-in publishes release records signed with the test publisher's key.
    QFile key(m_keyDir.filePath(QStringLiteral("publisher.key")));
    QVERIFY(key.open(QIODevice::WriteOnly));
    key.write(testPublisher().seed.toBase64());
    key.close();
    QVERIFY2(m_standin.start({QStringLiteral("--release-key"), key.fileName()}), qPrintable(m_standin.errorString()));
}

void TestUpdateCheck::cleanupTestCase()
{
    m_standin.stop();
}

void TestUpdateCheck::init()
{
    // make_unique builds the new environment before the assignment drops the old one. The reset in
    // cleanup() makes sure that none is left, so two never exist at once.
    m_env = std::make_unique<TestEnvironment>();
    useFirestoreStandin(m_standin);
    // Sets the recorded prompts, messages and progress counts back to their start, because tests
    // compare exact numbers such as one prompt.
    m_ui = RecordingUi();
    // The manager is one object for the whole process, so key, UI, project and quit handler are
    // set again for each test. publisherToolSignsRecord() and checkIgnoredWhenUnconfiguredOrBusy()
    // change some of them.
    UpdateManager& um = UpdateManager::instance();
    testPublisher().install(um);
    um.setUi(&m_ui);
    um.configure(kProject, QStringLiteral("test-key"));
    // An update that wants to close the app ends up in this empty handler, so the test program
    // keeps running.
    UpdateManagerTestAccess().setQuitHandler([] {});
}

void TestUpdateCheck::cleanup()
{
    // The variable belongs to the process, not to the test environment object, so it has to be
    // removed by hand.
    qunsetenv("FIRESTORE_EMULATOR_HOST");
    m_env.reset();
}

namespace {

// The record as the publisher signs it: the signature over its version, link, size and
// checksum as the program reads them (trimmed, the checksum in lower case).
QJsonObject signedFields(QJsonObject fields, const TestPublisher& publisher = testPublisher())
{
    // Takes integerValue if the field has one and stringValue otherwise, since the tests store
    // version and size in both forms: version as the integer "2", size as the text "77". An absent
    // field reads as empty text, and as 0 for the size.
    const auto value = [&fields](const char* key) {
        const QJsonObject field = fields.value(QLatin1String(key)).toObject();
        return field.contains(QStringLiteral("integerValue")) ? field.value(QStringLiteral("integerValue")).toString()
                                                              : field.value(QStringLiteral("stringValue")).toString();
    };
    // The values are brought into the form the program compares before they are signed. For
    // example " 1.2.0 " is signed as "1.2.0" and a checksum of capital A as one of small a; a
    // signature over the raw text would not match.
    UpdateManager::Release r;
    r.version = value("version").trimmed();
    r.url = value("url").trimmed();
    r.size = value("size").toLongLong();
    r.sha256 = value("sha256").trimmed().toLower();
    // The object was passed by value, so the caller's fields stay unsigned and can be signed again
    // with another key. A signature that is already there is replaced.
    fields.insert(QStringLiteral("signature"), text(publisher.signatureOf(r)));
    return fields;
}

// One run of the publisher's tool; its standard output, or empty with the reason in *error.
QByteArray runSigner(const QStringList& arguments, QString* error)
{
    QProcess signer;
    signer.start(QStringLiteral(ORVANE_SIGNER_PATH), arguments);
    // Three things count as failure: no finish within 30 seconds, a crash, and an exit code other
    // than 0. The exit code means something only after a normal exit, so it is tested last.
    if (!signer.waitForFinished(30000) || signer.exitStatus() != QProcess::NormalExit || signer.exitCode() != 0) {
        *error = QString::fromLocal8Bit(signer.readAllStandardError());
        return {};
    }
    // Trimming removes the line end, so two outputs can be compared directly and the key can be
    // cut from the end of its line.
    return signer.readAllStandardOutput().trimmed();
}

} // namespace

void TestUpdateCheck::putRecord(const QJsonObject& fields, bool sign)
{
    const QJsonObject reply = FirestoreTest::putDocument(m_standin, QStringLiteral("app_updates/latest"),
                                                         sign ? signedFields(fields) : fields, kProject);
    QVERIFY2(reply.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(reply).toJson()));
}

void TestUpdateCheck::runCheck(bool userInitiated)
{
    UpdateManager::instance().checkNow(userInitiated);
    // The check runs asynchronously. If it had been ignored, the wait below would end at once and
    // the test would go on to judge a state left from before.
    QVERIFY(UpdateManagerTestAccess().checking());
    // Runs the event loop until the reply has been handled, and fails after the default wait of
    // QTRY_VERIFY.
    QTRY_VERIFY(!UpdateManagerTestAccess().checking());
    QCoreApplication::processEvents(); // the posted prompt, if any
}

void TestUpdateCheck::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("sign");

    QTest::newRow("v prefix") << "v1.2" << "1.2" << 0;
    QTest::newRow("capital V and blanks") << " V2.0 " << "1.9.9" << 1;
    QTest::newRow("numeric segments") << "1.10" << "1.9" << 1;
    QTest::newRow("extra zero segment") << "1.1.3.0" << "1.1.3" << 1;
    QTest::newRow("1.2.0 above 1.2") << "1.2.0" << "1.2" << 1;
    QTest::newRow("lower") << "1.1.2" << "1.1.3" << -1;
    QTest::newRow("suffix ignored") << "1.2-beta" << "1.2" << 0;
    // Text without a leading number ranks below any real version, even below "0" as the next row
    // shows, and two such texts are equal. A garbled version can therefore not pass as an update.
    QTest::newRow("junk below anything") << "junk" << "0.0.1" << -1;
    QTest::newRow("empty below zero") << "" << "0" << -1;
    QTest::newRow("junk equals junk") << "abc" << "xyz" << 0;
}

void TestUpdateCheck::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, sign);
    const int result = UpdateManager::compareVersions(a, b);
    // Reduces the result to -1, 0 or 1, so the test does not depend on its size: 5 gives 1 - 0 = 1
    // and -3 gives 0 - 1 = -1.
    QCOMPARE((result > 0) - (result < 0), sign);
    const int reverse = UpdateManager::compareVersions(b, a);
    // Swapping the arguments must flip the sign, and equal versions must stay at 0.
    QCOMPARE((reverse > 0) - (reverse < 0), -sign);
}

// An empty second column means the version is refused. This function is far stricter than
// compareVersions(), which accepts a "v", blanks and suffixes.
void TestUpdateCheck::safeVersion_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("safe");

    QTest::newRow("two groups") << "1.2" << "1.2";
    QTest::newRow("four groups") << "1.2.3.4" << "1.2.3.4";
    QTest::newRow("trailing zero kept") << "2.0" << "2.0";
    // Each group is rewritten as a plain number, so "01" becomes "1" and "002" becomes "2". The
    // result can differ from the input and should be used in its place.
    QTest::newRow("leading zeros dropped") << "01.002" << "1.2";
    QTest::newRow("five groups") << "1.2.3.4.5" << "";
    QTest::newRow("path") << "2.0/../../x" << "";
    QTest::newRow("backslash path") << "2.0\\..\\x" << "";
    QTest::newRow("v prefix") << "v1.2" << "";
    // Blanks are refused here, yet a record with " 1.2.0 " is accepted in checkReadsRecord(),
    // because the check trims the field first.
    QTest::newRow("blank around") << " 1.2" << "";
    // In a regular expression "$" also matches just before a final line end, so a pattern closed
    // with it would let this row through.
    QTest::newRow("trailing newline") << "1.2\n" << "";
    QTest::newRow("empty group") << "1..2" << "";
    // These characters are digits to Unicode, and QChar::isDigit() accepts them. Only 0 to 9 may
    // count.
    QTest::newRow("Bengali digits") << QString::fromUtf8("১.২") << "";
    QTest::newRow("empty") << "" << "";
}

void TestUpdateCheck::safeVersion()
{
    QFETCH(QString, version);
    QFETCH(QString, safe);
    QCOMPARE(UpdateManager::safeVersion(version), safe);
}

void TestUpdateCheck::modeAndTexts()
{
    UpdateManager& um = UpdateManager::instance();
    QCOMPARE(um.mode(), UpdateManager::Ask);
    um.setMode(UpdateManager::Off);
    QCOMPARE(um.mode(), UpdateManager::Off);
    QCOMPARE(updaterIni()->value(QStringLiteral("mode")).toString(), QStringLiteral("off"));
    // Written past the manager on purpose. mode() was Off a moment ago and now gives Ask, so it
    // follows the stored setting, and a word it does not know falls back to Ask and not to Auto.
    updaterIni()->setValue(QStringLiteral("mode"), QStringLiteral("AUTO"));
    QCOMPARE(um.mode(), UpdateManager::Ask); // case-sensitive

    // Many expectations rest on this version: the "same version" row, the row with minimum version
    // 1.2, the prompt text and the "Update complete" message. They have to move together when it
    // changes.
    QCOMPARE(um.currentVersion(), QStringLiteral("1.1.3"));
    QCOMPARE(um.state(), UpdateManager::Idle);
    QCOMPARE(um.statusText(), QStringLiteral("Not checked yet."));
    QCOMPARE(um.lastUpdatedText(), QStringLiteral("\u2014"));
}

void TestUpdateCheck::checkReadsRecord()
{
    // The blanks and capitals are deliberate. Version, link, checksum and file type must come out
    // trimmed, the last two in lower case as well. The size is a string inside integerValue
    // because Firestore's REST format writes 64-bit integers that way.
    putRecord({{QStringLiteral("version"), text(QStringLiteral(" 1.2.0 "))},
               {QStringLiteral("url"), text(QStringLiteral(" https://example.com/Brantwell.exe "))},
               {QStringLiteral("sha256"), text(QStringLiteral(" ") + QString(64, QLatin1Char('A')))},
               {QStringLiteral("notes"), text(QStringLiteral(" Faster POS "))},
               {QStringLiteral("min_version"), text(QStringLiteral("1.0"))},
               {QStringLiteral("file_type"), text(QStringLiteral(" EXE "))},
               {QStringLiteral("size"), QJsonObject{{QStringLiteral("integerValue"), QStringLiteral("123456")}}},
               {QStringLiteral("mandatory"), QJsonObject{{QStringLiteral("booleanValue"), false}}}});
    UpdateManager& um = UpdateManager::instance();
    QSignalSpy changed(&um, &UpdateManager::stateChanged);
    runCheck(true);

    QCOMPARE(um.state(), UpdateManager::Available);
    QVERIFY(changed.count() >= 2); // Checking, then Available
    const UpdateManager::Release r = um.available();
    QCOMPARE(r.version, QStringLiteral("1.2.0"));
    QCOMPARE(r.url, QStringLiteral("https://example.com/Brantwell.exe"));
    QCOMPARE(r.sha256, QString(64, QLatin1Char('a')));
    // Notes are the exception: their outer blanks are kept as published.
    QCOMPARE(r.notes, QStringLiteral(" Faster POS "));
    QCOMPARE(r.minVersion, QStringLiteral("1.0"));
    QCOMPARE(r.fileType, QStringLiteral("exe"));
    QCOMPARE(r.size, qint64(123456));
    QVERIFY(!r.mandatory);
    QVERIFY(um.updateAvailable());
    QCOMPARE(um.statusText(), QStringLiteral("Version 1.2.0 is available."));
    QCOMPARE(m_ui.prompts.size(), 1);

    // The record is public: the Web API key and nothing else.
    const QJsonArray journal = m_standin.journal();
    // init() emptied the journal, so a count of one means the check sent a single request and that
    // storing the record through a command is not journalled.
    QCOMPARE(journal.size(), 1);
    const QJsonObject entry = journal.at(0).toObject();
    QCOMPARE(entry.value(QStringLiteral("method")).toString(), QStringLiteral("GET"));
    QCOMPARE(entry.value(QStringLiteral("path")).toString(),
             QStringLiteral("/v1/projects/demo-orvane/databases/(default)/documents/app_updates/latest"));
    QCOMPARE(entry.value(QStringLiteral("query")).toString(), QStringLiteral("key=test-key"));
    QVERIFY(!entry.value(QStringLiteral("headers")).toObject().contains(QStringLiteral("authorization")));
}

void TestUpdateCheck::checkFieldVariants()
{
    // Integers as integer values, size as text, "mandatory" as text (not a boolean).
    putRecord({{QStringLiteral("version"), QJsonObject{{QStringLiteral("integerValue"), QStringLiteral("2")}}},
               {QStringLiteral("url"), text(QStringLiteral("https://example.com/x"))},
               {QStringLiteral("size"), text(QStringLiteral("77"))},
               {QStringLiteral("sha256"), text(kSha)},
               {QStringLiteral("mandatory"), text(QStringLiteral("true"))}});
    runCheck(false);
    const UpdateManager::Release r = UpdateManager::instance().available();
    QCOMPARE(r.version, QStringLiteral("2"));
    QCOMPARE(r.size, qint64(77));
    // The text "true" is not a boolean and must not force the update, so the prompt below can
    // still be declined.
    QVERIFY(!r.mandatory);
    QCOMPARE(m_ui.prompts.size(), 1);
    QVERIFY(!m_ui.prompts.at(0).forced);
}

void TestUpdateCheck::checkOutcomes_data()
{
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<int>("faultStatus"); // 0: serve the record
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("status");

    // The records built from these rows carry no size or checksum. Both rows served from a record
    // still end as up to date, so a version that is not newer, or an empty link, is settled before
    // a record can be refused as incomplete.
    QTest::newRow("same version, mandatory") << "1.1.3" << "https://e.com/a" << true << 0
                                             << int(UpdateManager::UpToDate) << "You have the latest version.";
    QTest::newRow("no link") << "9.0" << "" << false << 0 << int(UpdateManager::UpToDate)
                             << "You have the latest version.";
    QTest::newRow("no record") << "" << "" << false << 404 << int(UpdateManager::UpToDate)
                               << "You have the latest version.";
    QTest::newRow("server error") << "9.0" << "https://e.com/a" << false << 500 << int(UpdateManager::Failed)
                                  << "Update problem: server answered 500";
}

void TestUpdateCheck::checkOutcomes()
{
    QFETCH(QString, version);
    QFETCH(QString, url);
    QFETCH(bool, mandatory);
    QFETCH(int, faultStatus);
    QFETCH(int, state);
    QFETCH(QString, status);

    if (faultStatus == 0) {
        putRecord({{QStringLiteral("version"), text(version)},
                   {QStringLiteral("url"), text(url)},
                   {QStringLiteral("mandatory"), QJsonObject{{QStringLiteral("booleanValue"), mandatory}}}});
    } else if (faultStatus != 404) {
        m_standin.addFault({{QStringLiteral("kind"), QStringLiteral("respond")},
                            {QStringLiteral("status"), faultStatus},
                            {QStringLiteral("json"), QJsonObject{}}});
    }
    // Puts an older find in place first, so the test can tell whether the check dealt with it or
    // just left it standing.
    UpdateManagerTestAccess().setRelease(release(QStringLiteral("5.0"))); // replaced or cleared
    runCheck(false);
    UpdateManager& um = UpdateManager::instance();
    QCOMPARE(int(um.state()), state);
    QCOMPARE(um.statusText(), status);
    // After a server error the earlier find may stay, so nothing is demanded of it in that case.
    // In the other rows it must be gone.
    QVERIFY(!um.updateAvailable() || state == UpdateManager::Failed);
    QVERIFY(m_ui.prompts.isEmpty());
    // A server that answers, even with 500, does not start the retry timer. That is kept for being
    // offline, see checkOffline().
    QVERIFY(!UpdateManagerTestAccess().retryActive());
}

void TestUpdateCheck::checkOffline()
{
    // Port 0 lets the system pick a free port. Once the probe is closed nothing listens there, so
    // the connection is refused quickly and the test needs no real network failure.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 closed = probe.serverPort();
    probe.close();
    qputenv("FIRESTORE_EMULATOR_HOST", QByteArray("127.0.0.1:") + QByteArray::number(closed));
    runCheck(true);
    UpdateManager& um = UpdateManager::instance();
    QCOMPARE(um.state(), UpdateManager::Offline);
    QCOMPARE(um.statusText(), QStringLiteral("No internet connection. The app will check again automatically."));
    QVERIFY(UpdateManagerTestAccess().retryActive());
}

void TestUpdateCheck::checkRefusedVersion()
{
    putRecord({{QStringLiteral("version"), text(QStringLiteral("2.0/../../x"))},
               {QStringLiteral("url"), text(QStringLiteral("https://e.com/a"))},
               {QStringLiteral("sha256"), text(kSha)}});
    // Must be registered before the check runs. Qt Test also fails the test if the announced
    // message never appears, so this line proves the warning as well as hiding it.
    QTest::ignoreMessage(QtWarningMsg, "[UPDATE] release record refused: invalid version \"2.0/../../x\"");
    runCheck(true);
    UpdateManager& um = UpdateManager::instance();
    QCOMPARE(um.state(), UpdateManager::Failed);
    QCOMPARE(um.statusText(), QStringLiteral("Update problem: the published release has an invalid version number"));
    QVERIFY(!um.updateAvailable());
    // The refused version is not kept anywhere in the release, so later steps cannot pick it up.
    QVERIFY(um.available().version.isEmpty());
    QVERIFY(m_ui.prompts.isEmpty());
    um.installNow(); // nothing to install
    QCOMPARE(um.state(), UpdateManager::Failed);
}

// Only a record whose signature over version, link, size and checksum holds under the
// publisher's key is offered; anything else is refused in the system's words.
void TestUpdateCheck::recordMustBeSigned_data()
{
    // The word in this column selects the branch in recordMustBeSigned(). "signed" has no branch
    // there and is stored just as signedFields() returns it.
    QTest::addColumn<QString>("record");
    QTest::addColumn<QString>("problem"); // empty: offered
    const QString notSigned = QStringLiteral("the published release is not signed by the publisher");
    QTest::newRow("signed by the publisher") << "signed" << "";
    QTest::newRow("published by the stand-in with the publisher's key") << "published" << "";
    QTest::newRow("signed with another key") << "other key" << notSigned;
    QTest::newRow("checksum changed after signing") << "sha256" << notSigned;
    QTest::newRow("size changed after signing") << "size" << notSigned;
    QTest::newRow("link changed after signing") << "url" << notSigned;
    QTest::newRow("version changed after signing") << "version" << notSigned;
    QTest::newRow("no signature") << "unsigned" << notSigned;
    // The signature is valid here, made over an empty checksum. The refusal must therefore name
    // the incomplete record and not the signature.
    QTest::newRow("signed, but without a checksum") << "no sha256"
        << "the published release is incomplete (it needs a version, an https link, a size and a SHA-256 checksum)";
}

void TestUpdateCheck::recordMustBeSigned()
{
    QFETCH(QString, record);
    QFETCH(QString, problem);
    const QJsonObject fields{{QStringLiteral("version"), text(QStringLiteral("9.0"))},
                             {QStringLiteral("url"), text(QStringLiteral("https://downloads.example.com/ORVANE-9.0.exe"))},
                             {QStringLiteral("size"), QJsonObject{{QStringLiteral("integerValue"), QStringLiteral("4096")}}},
                             {QStringLiteral("sha256"), text(kSha)}};
    // The starting point is a valid record. The branches for checksum, size, link and version each
    // overwrite one field and keep the old signature, for instance size 4097 under a signature
    // made for 4096.
    QJsonObject stored = signedFields(fields);
    if (record == QLatin1String("published")) {
        const QJsonObject reply = m_standin.command(QStringLiteral("app_updates.publish"),
                                                    {{QStringLiteral("project"), kProject},
                                                     {QStringLiteral("version"), QStringLiteral("9.0")},
                                                     {QStringLiteral("url"), QStringLiteral("https://downloads.example.com/ORVANE-9.0.exe")},
                                                     {QStringLiteral("size"), 4096},
                                                     {QStringLiteral("sha256"), kSha},
                                                     {QStringLiteral("notes"), QStringLiteral("Faster till")}});
        QVERIFY2(reply.value(QStringLiteral("ok")).toBool(), qPrintable(QJsonDocument(reply).toJson()));
    } else {
        if (record == QLatin1String("other key"))
            stored = signedFields(fields, TestPublisher());
        else if (record == QLatin1String("sha256"))
            stored.insert(QStringLiteral("sha256"), text(QString(64, QLatin1Char('b'))));
        else if (record == QLatin1String("size"))
            stored.insert(QStringLiteral("size"), QJsonObject{{QStringLiteral("integerValue"), QStringLiteral("4097")}});
        else if (record == QLatin1String("url"))
            stored.insert(QStringLiteral("url"), text(QStringLiteral("https://mirror.example.net/ORVANE-9.0.exe")));
        else if (record == QLatin1String("version"))
            stored.insert(QStringLiteral("version"), text(QStringLiteral("9.1")));
        else if (record == QLatin1String("unsigned"))
            stored.remove(QStringLiteral("signature"));
        else if (record == QLatin1String("no sha256")) {
            // The checksum is removed before signing. Removing it afterwards would break the
            // signature and test the wrong refusal.
            QJsonObject partial = fields;
            partial.remove(QStringLiteral("sha256"));
            stored = signedFields(partial);
        }
        // Stored without signing again; a new signature would turn each altered record back into a
        // valid one.
        putRecord(stored, false);
    }
    // Announced for refused rows only, since an expected warning that does not come would fail the
    // rows that are offered.
    if (!problem.isEmpty())
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("[UPDATE] release record refused: ") + problem));
    runCheck(true);
    UpdateManager& um = UpdateManager::instance();
    if (problem.isEmpty()) {
        QCOMPARE(um.state(), UpdateManager::Available);
        QCOMPARE(um.available().version, QStringLiteral("9.0"));
        QCOMPARE(m_ui.prompts.size(), 1);
        return;
    }
    QCOMPARE(um.state(), UpdateManager::Failed);
    QCOMPARE(um.statusText(), QStringLiteral("Update problem: ") + problem);
    QVERIFY(!um.updateAvailable());
    QVERIFY(m_ui.prompts.isEmpty());
    um.installNow(); // nothing to fetch
    QCOMPARE(um.state(), UpdateManager::Failed);
}

// The release record is the publisher's: no account writes it, whatever its token.
void TestUpdateCheck::clientsCannotPublish()
{
    // A genuine record goes in first, so the attempts below have something to overwrite or delete.
    QVERIFY(m_standin.command(QStringLiteral("app_updates.publish"),
                              {{QStringLiteral("project"), kProject},
                               {QStringLiteral("version"), QStringLiteral("9.0")},
                               {QStringLiteral("url"), QStringLiteral("https://downloads.example.com/ORVANE-9.0.exe")},
                               {QStringLiteral("size"), 4096},
                               {QStringLiteral("sha256"), kSha}})
                .value(QStringLiteral("ok"))
                .toBool());
    const QString token = FirestoreTest::signedIdToken(m_standin, QStringLiteral("fresh-sign-up"));
    const QString path = QStringLiteral("/v1/projects/%1/databases/(default)/documents/app_updates/latest").arg(kProject);
    // Well formed, but signed with a key other than the installed publisher's.
    const QJsonObject forged{{QStringLiteral("fields"),
                              signedFields({{QStringLiteral("version"), text(QStringLiteral("9.9"))},
                                            {QStringLiteral("url"), text(QStringLiteral("https://evil.example/x.exe"))},
                                            {QStringLiteral("sha256"), text(kSha)}},
                                           TestPublisher())}};
    QCOMPARE(m_standin.request(QStringLiteral("PATCH"), path, token, forged).status, 403);
    QCOMPARE(m_standin.request(QStringLiteral("DELETE"), path, token).status, 403);
    // The check tells the possible outcomes apart: a deleted record would give UpToDate, a
    // replaced one would be refused for its signature, and the untouched one is offered with the
    // first link.
    runCheck(true);
    QCOMPARE(UpdateManager::instance().state(), UpdateManager::Available);
    QCOMPARE(UpdateManager::instance().available().url, QStringLiteral("https://downloads.example.com/ORVANE-9.0.exe"));
}

// The publisher's tool makes a key and signs a record the program then trusts under that
// key, and under that key only.
void TestUpdateCheck::publisherToolSignsRecord()
{
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("publisher.key"));
    QString error;
    const QByteArray made = runSigner({QStringLiteral("--new-key"), key}, &error);
    QVERIFY2(made.startsWith("ORVANE_UPDATE_PUBLIC_KEY="), qPrintable(error));
    QCOMPARE(QFileInfo(key).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    // The public key is worked out again from the key file and must give the very line that was
    // printed when the key was made.
    QCOMPARE(runSigner({QStringLiteral("--key"), key, QStringLiteral("--public-key")}, &error), made);
    // runSigner() returns empty output when the tool exits with an error, which is what a second
    // --new-key on the same path has to do.
    QVERIFY(runSigner({QStringLiteral("--new-key"), key}, &error).isEmpty()); // never overwritten

    QFile installer(dir.filePath(QStringLiteral("ORVANE-9.0.exe")));
    QVERIFY(installer.open(QIODevice::WriteOnly));
    // Known content, so the size of 3000 and the checksum in the record can be worked out
    // independently below.
    installer.write(QByteArray(3000, 'x'));
    installer.close();
    const QByteArray record =
        runSigner({QStringLiteral("--key"), key, QStringLiteral("--version"), QStringLiteral("9.0"),
                   QStringLiteral("--url"), QStringLiteral("https://downloads.example.com/ORVANE-9.0.exe"),
                   QStringLiteral("--file"), installer.fileName(), QStringLiteral("--notes"), QStringLiteral("Faster")},
                  &error);
    QVERIFY2(!record.isEmpty(), qPrintable(error));
    // The tool prints a whole Firestore document; its "fields" object already contains the
    // signature, so it is stored as it is.
    putRecord(QJsonDocument::fromJson(record).object().value(QStringLiteral("fields")).toObject(), false);

    UpdateManager& um = UpdateManager::instance();
    // Cuts off the 25 characters up to and including "=" and installs the rest in place of the
    // test publisher's key.
    um.setPublisherKey(QString::fromLatin1(made.mid(int(qstrlen("ORVANE_UPDATE_PUBLIC_KEY=")))));
    runCheck(true);
    QCOMPARE(um.state(), UpdateManager::Available);
    QCOMPARE(um.available().size, qint64(3000));
    QCOMPARE(um.available().sha256, sha256Hex(QByteArray(3000, 'x')));
    QCOMPARE(um.available().notes, QStringLiteral("Faster"));

    // The same record under the built-in key (or any other) is not the publisher's.
    testPublisher().install(um);
    QTest::ignoreMessage(QtWarningMsg, "[UPDATE] release record refused: the published release is not signed by the "
                                       "publisher");
    // The stored record has not changed, only the key. The second check must judge it afresh and
    // not rely on having accepted it before.
    runCheck(true);
    QCOMPARE(um.state(), UpdateManager::Failed);
}

void TestUpdateCheck::checkIgnoredWhenUnconfiguredOrBusy()
{
    UpdateManager& um = UpdateManager::instance();
    // An empty API key counts as not configured. checkNow() is called directly in this test
    // because runCheck() requires that a check starts.
    um.configure(kProject, QString());
    um.checkNow(true);
    QVERIFY(!UpdateManagerTestAccess().checking());
    QCOMPARE(um.state(), UpdateManager::Idle);

    um.configure(kProject, QStringLiteral("test-key"));
    UpdateManagerTestAccess().setState(UpdateManager::Downloading);
    um.checkNow(true);
    QVERIFY(!UpdateManagerTestAccess().checking());
    // Covers both calls: neither the unconfigured nor the busy one sent a request.
    QCOMPARE(m_standin.journal().size(), 0);
}

void TestUpdateCheck::readyStaysReady()
{
    putRecord({{QStringLiteral("version"), text(QStringLiteral("1.2"))},
               {QStringLiteral("url"), text(QStringLiteral("https://e.com/a"))}});
    // Unlike Downloading, Ready does not block a check: runCheck() verifies that one starts. Its
    // result must not replace the update that is waiting to be installed.
    UpdateManagerTestAccess().setState(UpdateManager::Ready);
    runCheck(false);
    QCOMPARE(UpdateManager::instance().state(), UpdateManager::Ready);
    QVERIFY(m_ui.prompts.isEmpty());
}

void TestUpdateCheck::decision_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("userCheck");
    QTest::addColumn<bool>("mandatory");
    QTest::addColumn<QString>("minVersion");
    QTest::addColumn<bool>("skipped");
    QTest::addColumn<int>("attempts");
    QTest::addColumn<bool>("offered");   // already offered in this run
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("outcome"); // "prompt", "forced prompt", "download", "nothing"

    // The table columns are int, and the type streamed into a row must match its column, so the
    // enum values are converted here.
    const int ask = UpdateManager::Ask, autoMode = UpdateManager::Auto, off = UpdateManager::Off;
    const int available = UpdateManager::Available;
    // mode, user check, mandatory, min version, skipped, attempts, offered, state -> outcome
    QTest::newRow("mandatory, Off, silent") << off << false << true << "" << false << 0 << false << available << "forced prompt";
    // The running version 1.1.3 is below the minimum 1.2, which forces the update although it is
    // not marked mandatory.
    QTest::newRow("below min_version, Auto") << autoMode << false << false << "1.2" << false << 0 << false << available << "forced prompt";
    QTest::newRow("forced, already offered") << ask << false << true << "" << false << 0 << true << available << "forced prompt";
    QTest::newRow("forced, skipped, exhausted") << ask << false << true << "" << true << 2 << false << available << "forced prompt";
    // A check the user asked for leads to a prompt in each mode, so Auto does not download unasked
    // while the user is looking on.
    QTest::newRow("user, Auto") << autoMode << true << false << "" << false << 0 << false << available << "prompt";
    QTest::newRow("user, Off") << off << true << false << "" << false << 0 << false << available << "prompt";
    QTest::newRow("user, skipped") << ask << true << false << "" << true << 0 << false << available << "prompt";
    QTest::newRow("user, exhausted") << autoMode << true << false << "" << false << 2 << false << available << "prompt";
    QTest::newRow("user, already offered") << ask << true << false << "" << false << 0 << true << available << "prompt";
    QTest::newRow("silent, skipped") << ask << false << false << "" << true << 0 << false << available << "nothing";
    QTest::newRow("silent, skipped, Auto") << autoMode << false << false << "" << true << 0 << false << available << "nothing";
    // Two attempts are the limit for silent downloads. The next row has one attempt and still
    // downloads.
    QTest::newRow("silent, exhausted, Auto") << autoMode << false << false << "" << false << 2 << false << available << "nothing";
    QTest::newRow("silent, one attempt, Auto") << autoMode << false << false << "" << false << 1 << false << available << "download";
    QTest::newRow("silent, Auto") << autoMode << false << false << "" << false << 0 << false << available << "download";
    QTest::newRow("silent, Ask, new") << ask << false << false << "" << false << 0 << false << available << "prompt";
    QTest::newRow("silent, Ask, offered") << ask << false << false << "" << false << 0 << true << available << "nothing";
    QTest::newRow("silent, Off") << off << false << false << "" << false << 0 << false << available << "nothing";
    // Outside the Available state nothing happens, not even for a mandatory update the user asked
    // about. A download under way or a finished one is left alone.
    QTest::newRow("user, downloading") << ask << true << true << "" << false << 0 << false << int(UpdateManager::Downloading) << "nothing";
    QTest::newRow("forced, ready") << autoMode << false << true << "" << false << 0 << false << int(UpdateManager::Ready) << "nothing";
}

void TestUpdateCheck::decision()
{
    QFETCH(int, mode);
    QFETCH(bool, userCheck);
    QFETCH(bool, mandatory);
    QFETCH(QString, minVersion);
    QFETCH(bool, skipped);
    QFETCH(int, attempts);
    QFETCH(bool, offered);
    QFETCH(int, state);
    QFETCH(QString, outcome);

    UpdateManager& um = UpdateManager::instance();
    UpdateManagerTestAccess access;
    // Must come before the release is set. Switching to Auto with a release available decides at
    // once, see switchingToAutoDecidesAtOnce(), and would start a download before the rest of the
    // row is in place.
    um.setMode(UpdateManager::Mode(mode));
    {
        // Skip and attempts are both stored under a version, here the 1.2.0 offered below. With 0
        // attempts no key is written, as on a first run.
        const auto ini = updaterIni();
        if (skipped)
            ini->setValue(QStringLiteral("skipped"), QStringLiteral("1.2.0"));
        if (attempts)
            ini->setValue(QStringLiteral("attempts/1.2.0"), attempts);
    }
    UpdateManager::Release r = release(QStringLiteral("1.2.0"));
    r.mandatory = mandatory;
    r.minVersion = minVersion;
    access.setRelease(r);
    access.setState(UpdateManager::State(state));
    access.setUserInitiated(userCheck);
    if (offered)
        access.markPrompted(QStringLiteral("1.2.0"));

    access.handleAvailable();
    // Read before events are processed, because the download to a closed port can fail as soon as
    // they are. The second condition leaves out the row that begins in Downloading, where the
    // state says nothing about a new start.
    const bool downloading = um.state() == UpdateManager::Downloading && state != UpdateManager::Downloading;
    // The prompt is posted, not shown inside handleAvailable(), so it reaches the recording UI
    // here.
    QCoreApplication::processEvents();

    if (outcome == QLatin1String("download")) {
        QVERIFY(downloading);
        QVERIFY(m_ui.prompts.isEmpty());
        QCOMPARE(m_ui.progressBegun, 0); // silent
    } else if (outcome == QLatin1String("nothing")) {
        QVERIFY(!downloading);
        QVERIFY(m_ui.prompts.isEmpty());
    } else {
        QVERIFY(!downloading);
        QCOMPARE(m_ui.prompts.size(), 1);
        QCOMPARE(m_ui.prompts.at(0).forced, outcome == QLatin1String("forced prompt"));
    }
}

void TestUpdateCheck::promptContent()
{
    UpdateManagerTestAccess access;
    UpdateManager::Release r = release(QStringLiteral("1.2.0"));
    r.mandatory = true;
    // One hundred characters over the 3000 that the prompt keeps, so the check of detailedText
    // sees the cut.
    r.notes = QString(3100, QLatin1Char('n'));
    access.setRelease(r);
    access.setState(UpdateManager::Available);
    access.setUserInitiated(true);
    access.handleAvailable();
    QCoreApplication::processEvents();

    QCOMPARE(m_ui.prompts.size(), 1);
    // This reference points into the list of prompts, and a second prompt may move the list's
    // contents. It is used only before that; later checks call at(1) again.
    const UpdateManagerUi::Prompt& p = m_ui.prompts.at(0);
    QCOMPARE(p.title, QStringLiteral("Software update"));
    QCOMPARE(p.text, QStringLiteral("<b>Version 1.2.0 is available</b> (you have 1.1.3)."));
    QCOMPARE(p.informativeText,
             QStringLiteral("This update is required to keep using the app.\n\nYour data, database and settings "
                            "are kept safe during the update. A backup copy is made automatically first.\n\n"
                            "The app will close and reopen."));
    QCOMPARE(p.detailedText, QString(3000, QLatin1Char('n')));
    QVERIFY(p.forced);

    // Blank notes give no details.
    r.mandatory = false;
    r.notes = QStringLiteral("   ");
    access.setRelease(r);
    // Prompts again although 1.2.0 was offered a moment ago, because the check still counts as one
    // the user asked for. A silent one would stay quiet.
    access.handleAvailable();
    QCoreApplication::processEvents();
    QCOMPARE(m_ui.prompts.size(), 2);
    QVERIFY(m_ui.prompts.at(1).detailedText.isEmpty());
    QVERIFY(!m_ui.prompts.at(1).informativeText.startsWith(QStringLiteral("This update is required")));
}

void TestUpdateCheck::promptChoices()
{
    UpdateManager& um = UpdateManager::instance();
    UpdateManagerTestAccess access;
    access.setRelease(release(QStringLiteral("1.2.0")));
    access.setState(UpdateManager::Available);

    // "Skip this version": silent checks stay quiet, a check the user asks for prompts again.
    m_ui.choice = UpdateManagerUi::PromptChoice::SkipVersion;
    access.setUserInitiated(true);
    access.handleAvailable();
    QCoreApplication::processEvents();
    QCOMPARE(updaterIni()->value(QStringLiteral("skipped")).toString(), QStringLiteral("1.2.0"));
    access.setUserInitiated(false);
    // The skip is now stored for 1.2.0, so the count below stays at one prompt.
    access.handleAvailable();
    QCoreApplication::processEvents();
    QCOMPARE(m_ui.prompts.size(), 1);

    // "Update now" removes the skip and starts a visible download that quits when verified.
    m_ui.choice = UpdateManagerUi::PromptChoice::UpdateNow;
    // The user's own check gets past the skip, which is what makes the second choice possible.
    access.setUserInitiated(true);
    access.handleAvailable();
    QCoreApplication::processEvents();
    QCOMPARE(m_ui.prompts.size(), 2);
    QVERIFY(!updaterIni()->contains(QStringLiteral("skipped")));
    QCOMPARE(um.state(), UpdateManager::Downloading);
    QVERIFY(access.installOnExit());
    QVERIFY(access.quitAfterDownload());
    QCOMPARE(m_ui.progressBegun, 1);
    QCOMPARE(m_ui.progressLabel, QStringLiteral("Downloading version 1.2.0\u2026"));
    QCOMPARE(um.statusText(), QStringLiteral("Downloading version 1.2.0\u2026 0%"));
}

void TestUpdateCheck::switchingToAutoDecidesAtOnce()
{
    UpdateManager& um = UpdateManager::instance();
    UpdateManagerTestAccess access;
    access.setRelease(release(QStringLiteral("1.2.0")));
    access.setState(UpdateManager::Available);
    access.setUserInitiated(false);
    // No check and no handleAvailable() follows: setMode() itself has to act on the release
    // already found. The state is read before any events run, so the download cannot have failed
    // yet.
    um.setMode(UpdateManager::Auto);
    QCOMPARE(um.state(), UpdateManager::Downloading);
}

void TestUpdateCheck::startShowsUpdateComplete()
{
    // Stands for an update begun before the restart. It equals the running version, which is how
    // start() recognises that the update went through, so it must be written before that call.
    updaterIni()->setValue(QStringLiteral("installing/version"), QStringLiteral("1.1.3"));
    UpdateManager& um = UpdateManager::instance();
    um.start(nullptr);
    QVERIFY(UpdateManagerTestAccess().justUpdated());
    // The message arrives some time after start() returns, so the test waits for it, for up to 60
    // seconds on a slow machine.
    QTRY_COMPARE_WITH_TIMEOUT(m_ui.informations.size(), 1, 60000);
    QCOMPARE(m_ui.informations.at(0).first, QStringLiteral("Update complete"));
    QCOMPARE(m_ui.informations.at(0).second,
             QStringLiteral("ORVANE was updated to version 1.1.3.\n\nAll your data and settings are unchanged."));
    um.start(nullptr); // a second start is ignored
    // Lets timers of up to two seconds run out, so a message from the second start would have
    // arrived before the count is compared.
    QVERIFY(EventWait::pastTimers(2000));
    QCOMPARE(m_ui.informations.size(), 1);
}

// The tests need no windows, as prompts and progress go to the recording UI. The moc include after
// it is required because a class with Q_OBJECT is defined in this source file and not in a header.
ORVANE_TEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
