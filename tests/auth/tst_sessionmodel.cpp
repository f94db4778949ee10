// The session object itself: device identity, remember-me, the signed-in test, the role
// fallback, the session facts the data layer reads, and the protection of secrets at rest.

#include "auth/rolemanager.h"
#include "auth/sessiontokens.h"
#include "core/secretprotector.h"
#include "data/settings/sessioninfo.h"
#include "sessionfixture.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace SessionFixture;

namespace {

// The path is worked out on each call, so it follows whatever application data location is in
// force at that moment.
QString deviceFile()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("device.ini"));
}

// Reads the id from the ini file and not through the session object, so a test can compare the
// two. A missing file or key gives an empty string.
QString storedDeviceId()
{
    return QSettings(deviceFile(), QSettings::IniFormat).value(QStringLiteral("device_id")).toString();
}

// The 6 is the length of "dpapi:". The prefix is cut off unchecked, so callers pass a value
// already known to carry it.
QByteArray blobOf(const QString& stored)
{
    return QByteArray::fromBase64(stored.mid(6).toLatin1());
}

// Inverse of blobOf(): wraps altered bytes in valid base64 and the right prefix, so that a refusal
// comes from the bytes and not from the text around them.
QString withBlob(const QByteArray& blob)
{
    return QStringLiteral("dpapi:") + QString::fromLatin1(blob.toBase64());
}

} // namespace

// Each test, and each row of a data-driven one, runs in its own Environment built by init().
// Settings, key file and session therefore have to be prepared inside the test that needs them.
class TestSessionModel : public QObject
{
    Q_OBJECT

private slots:
    void init() { m_env = std::make_unique<Environment>(); }
    // Qt Test runs this after a failed or skipped test too, so an early return from a QVERIFY does
    // not leave the environment standing.
    void cleanup() { m_env.reset(); }

    // The id is checked in three places, the session object, device.ini and SessionInfo, and then
    // again after a new session object and after a sign-out.
    void deviceIdCreatedOnceAndKept()
    {
        const QString id = auth().deviceId();
        // The anchors matter: "dev_" is followed directly by 36 lower-case characters, 40 in all.
        // The text QUuid gives by default, with braces around it, would not match.
        QVERIFY(QRegularExpression(QStringLiteral("^dev_[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"))
                    .match(id)
                    .hasMatch());
        QCOMPARE(storedDeviceId(), id);
        QCOMPARE(SessionInfo::current().deviceId, id);

        // A new session object (what the next program start builds) reads the same file.
        TestHooks::resetAll();
        QCOMPARE(auth().deviceId(), id);
        // ensureDeviceId() may create an id, but with one already stored it has to hand back that
        // one.
        QCOMPARE(auth().ensureDeviceId(), id);

        auth().setSession({{QStringLiteral("email"), QStringLiteral("a@example.com")}}, QStringLiteral("u1"),
                          QStringLiteral("7"), QStringLiteral("php_api"), false);
        QVERIFY(TestEnvironment::openDatabase());
        // Sign-out forgets the user, not the machine: the id in memory and the one in the file
        // both have to survive it.
        auth().logout();
        QCOMPARE(auth().deviceId(), id);
        QCOMPARE(storedDeviceId(), id);
    }

    // Two sources disagree here: device.ini holds a generated id and the saved row says
    // 'dev_from_row'. Loading the row must not replace the id from the file.
    void deviceIdFileWinsOverSavedRow()
    {
        QVERIFY(TestEnvironment::openDatabase());
        const QString id = auth().deviceId();
        // The row below is written with plain SQL, so the table has to exist first.
        QVERIFY(auth().ensureSessionTable());
        QVERIFY(exec(sessionDb(), QStringLiteral("INSERT INTO app_session (id, firebase_uid, device_id) "
                                                 "VALUES (1, 'u1', 'dev_from_row')")));
        // The true result shows that the row was really read; without it the next check would also
        // pass for a load that did nothing.
        QVERIFY(auth().loadLocalSession());
        QCOMPARE(auth().deviceId(), id);
    }

    // Covers the default (off), the stored value, and both settings carried over to a new session
    // object.
    void rememberMe()
    {
        QVERIFY(!auth().rememberMe());
        auth().setRememberMe(true);
        QVERIFY(auth().rememberMe());
        // Read through QSettings directly, which pins the key name. Renaming the key would lose
        // the choice users have already stored.
        QVERIFY(QSettings().value(QStringLiteral("Auth/RememberMe")).toBool());
        // A later process has only the stored value.
        TestHooks::resetAll();
        QVERIFY(auth().rememberMe());
        // Switching off has to reach the store as well, or the earlier true would come back after
        // the reset.
        auth().setRememberMe(false);
        TestHooks::resetAll();
        QVERIFY(!auth().rememberMe());
    }

    // Both ids are needed to count as signed in; the offline flag makes no difference to it.
    void isLoggedIn_data()
    {
        QTest::addColumn<QString>("uid");
        QTest::addColumn<QString>("business");
        QTest::addColumn<bool>("offline");
        QTest::addColumn<bool>("expected");
        QTest::newRow("user and business") << "u1" << "7" << false << true;
        QTest::newRow("offline counts") << "u1" << "7" << true << true;
        QTest::newRow("no user") << "" << "7" << false << false;
        QTest::newRow("no business") << "u1" << "" << false << false;
    }

    void isLoggedIn()
    {
        QFETCH(QString, uid);
        QFETCH(QString, business);
        QFETCH(bool, offline);
        QFETCH(bool, expected);
        // The user record is empty in each row, so the result can depend only on the ids and the
        // flag.
        auth().setSession({}, uid, business, QStringLiteral("password"), offline);
        QCOMPARE(auth().isLoggedIn(), expected);
        QCOMPARE(auth().isOfflineMode(), offline);
    }

    // An account without a business is a state of its own: restoring returns false, yet the user
    // id stays loaded so that setup can go on from there. A false result therefore does not mean
    // that nothing was restored.
    void setupPendingIsNotSignedIn()
    {
        QVERIFY(TestEnvironment::openDatabase());
        QVERIFY(auth().ensureSessionTable());
        QVERIFY(exec(sessionDb(), QStringLiteral("INSERT INTO app_session (id, firebase_uid, business_id, "
                                                 "login_provider) VALUES (1, 'u1', '', 'php_api')")));
        QVERIFY(!auth().tryRestoreSession());
        QVERIFY(auth().needsBusinessSetup());
        QCOMPARE(auth().firebaseUid(), QStringLiteral("u1"));
        QVERIFY(!auth().isLoggedIn());
    }

    // SessionInfo has to mirror the session after setSession() and after logout(), without a
    // separate call to update it.
    void sessionFactsFollowTheSession()
    {
        QVERIFY(TestEnvironment::openDatabase());
        // The spy is attached before setSession(), since it records only signals sent after its
        // creation.
        QSignalSpy changed(&auth(), &AuthManager::sessionChanged);
        // The business id is given as " 7 " and has to arrive as "7": it is trimmed on the way in.
        auth().setSession({{QStringLiteral("email"), QStringLiteral("a@example.com")},
                           {QStringLiteral("name"), QStringLiteral("Rafiq")},
                           {QStringLiteral("username"), QStringLiteral("rafiq")}},
                          QStringLiteral("u1"), QStringLiteral(" 7 "), QStringLiteral("php_api"), true);
        const SessionInfo& info = SessionInfo::current();
        QCOMPARE(info.userId, QStringLiteral("u1"));
        QCOMPARE(info.businessId, QStringLiteral("7"));
        QCOMPARE(info.email, QStringLiteral("a@example.com"));
        QCOMPARE(info.displayName, QStringLiteral("Rafiq"));
        QCOMPARE(info.username, QStringLiteral("rafiq"));
        QVERIFY(info.usesBusinessApi());
        QVERIFY(info.offline);
        // One signal for the whole change, not one for each field.
        QCOMPARE(changed.count(), 1);

        auth().logout();
        QVERIFY(!SessionInfo::current().signedIn());
        QVERIFY(SessionInfo::current().businessId.isEmpty());
        // The device id is the one fact that outlives the session here, while user and business
        // are gone.
        QCOMPARE(SessionInfo::current().deviceId, auth().deviceId());
    }

    // What decides is whether the role_id key is present, not whether it has a value. With role_id
    // empty and role "cashier" the result is empty; only without the role_id key is role looked
    // at.
    void roleFallsBackToUserRecord_data()
    {
        QTest::addColumn<QVariantMap>("user");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("name"); // as a person reads it
        QTest::newRow("role only") << QVariantMap{{QStringLiteral("role"), QStringLiteral("cashier")}}
                                   << QStringLiteral("cashier") << QStringLiteral("Cashier");
        QTest::newRow("role_id wins") << QVariantMap{{QStringLiteral("role_id"), QStringLiteral("manager")},
                                                     {QStringLiteral("role"), QStringLiteral("cashier")}}
                                      << QStringLiteral("manager") << QStringLiteral("Manager");
        QTest::newRow("empty role_id is kept") << QVariantMap{{QStringLiteral("role_id"), QString()},
                                                              {QStringLiteral("role"), QStringLiteral("cashier")}}
                                               << QString() << QString();
        QTest::newRow("nothing") << QVariantMap() << QString() << QString();
    }

    // Without a current employee the role comes from the user record. Once RoleManager has one,
    // its role is used instead.
    void roleFallsBackToUserRecord()
    {
        QFETCH(QVariantMap, user);
        QFETCH(QString, expected);
        QFETCH(QString, name);
        auth().setSession(user, QStringLiteral("u1"), QStringLiteral("7"), QStringLiteral("password"), false);
        QCOMPARE(auth().roleId(), expected);
        QCOMPARE(auth().roleName(), name);
        // Set after the first checks, because from here on the employee's role hides the user
        // record: the "manager" row now reports "owner" as well.
        RoleManager::instance().setCurrentEmployee(QStringLiteral("u1"), QStringLiteral("owner"), 0);
        QCOMPARE(auth().roleId(), QStringLiteral("owner"));
        QVERIFY(auth().hasPermission(QStringLiteral("sales.create")));
    }

    // Seals the same bytes twice and opens both results, then looks at the key file that the first
    // call created.
    void protectorRoundTrip()
    {
        // The last two bytes are one UTF-8 character, so the secret is not plain ASCII and has to
        // come back byte for byte.
        const QByteArray secret("bearer-token-\xc3\xa9");
        const QString first = SecretProtector::protect(secret, QStringLiteral("ORVANE API session"));
        const QString second = SecretProtector::protect(secret, QStringLiteral("ORVANE API session"));
        QVERIFY(first.startsWith(QLatin1String("dpapi:")));
        QVERIFY(!first.contains(QLatin1String("bearer")));
        QVERIFY(first != second); // a fresh nonce every time
        QByteArray clear;
        QVERIFY(SecretProtector::unprotect(first, &clear));
        QCOMPARE(clear, secret);
        // The value sealed first and the one sealed second both open, so a later protect() call
        // does not make earlier values unreadable.
        QVERIFY(SecretProtector::unprotect(second, &clear));
        QCOMPARE(clear, secret);

        QFile key(SecretProtector::keyFilePath());
        QVERIFY(key.exists());
        QCOMPARE(key.size(), qint64(32));
        // On Unix Qt reports the current user's own rights in the User bits besides the Owner
        // bits. They are masked out, and any group or other bit left over fails the comparison.
        QCOMPARE(key.permissions() & ~(QFile::ReadUser | QFile::WriteUser),
                 QFile::ReadOwner | QFile::WriteOwner);
    }

    // The text in the column selects the branch in the test; a new row needs a branch of its own,
    // or it falls into the last one.
    void protectorFailsClosed_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("other key") << "other key";
        QTest::newRow("key file missing") << "key file missing";
        QTest::newRow("tag flipped") << "tag flipped";
        QTest::newRow("cut short") << "cut short";
        QTest::newRow("not base64") << "not base64";
        QTest::newRow("unknown format") << "unknown format";
    }

    // Whatever the damage, the outcome is the same: unprotect() returns false, the output buffer
    // is emptied and the token helper gives an empty string.
    void protectorFailsClosed()
    {
        QFETCH(QString, damage);
        QString stored = SecretProtector::protect("secret", QString());
        QVERIFY(SecretProtector::isProtectedForm(stored));
        QByteArray blob = blobOf(stored);
        const QString keyPath = SecretProtector::keyFilePath();
        if (damage == QLatin1String("other key")) {
            // With the file gone, the next protect() makes a new key. The stored value is
            // untouched but was sealed under the old key.
            QVERIFY(QFile::remove(keyPath));
            QVERIFY(SecretProtector::protect("another", QString()).startsWith(QLatin1String("dpapi:")));
        } else if (damage == QLatin1String("key file missing")) {
            QVERIFY(QFile::remove(keyPath));
        } else if (damage == QLatin1String("tag flipped")) {
            // XOR with 1 changes exactly one bit, so the byte is certain to differ; writing a
            // fixed value could match what was there.
            blob[40] = char(blob.at(40) ^ 0x01);
            stored = withBlob(blob);
        } else if (damage == QLatin1String("cut short")) {
            // The 20 bytes are encoded again, so the text is still proper base64 and only its
            // length is wrong.
            stored = withBlob(blob.left(20));
        } else if (damage == QLatin1String("not base64")) {
            // The prefix is right, so it is the body that has to be refused.
            stored = QStringLiteral("dpapi:@@@not-base64@@@");
        } else {
            // Only the first byte changes; the rest is still what protect() produced.
            blob[0] = char(7);
            stored = withBlob(blob);
        }
        // Filled beforehand, so that an empty buffer afterwards proves it was cleared and not
        // merely left alone.
        QByteArray clear("left over");
        QVERIFY(!SecretProtector::unprotect(stored, &clear));
        QVERIFY(clear.isEmpty());
        QVERIFY(unprotectApiToken(stored).isEmpty());
        if (damage == QLatin1String("key file missing"))
            QVERIFY(!QFile::exists(keyPath)); // reading never makes a key
    }

    // A key file that someone else could have put there is never used: not through a
    // symbolic link (even to a copy of the right key), not when another user owns it.
    void protectorRefusesForeignKeyFile_data()
    {
        QTest::addColumn<QString>("foreign");
        QTest::newRow("symbolic link") << "link";
        QTest::newRow("other owner") << "owner";
    }

    // Opening and sealing must both refuse such a key, and the file must still be there unchanged
    // afterwards.
    void protectorRefusesForeignKeyFile()
    {
        QFETCH(QString, foreign);
        const QString stored = SecretProtector::protect("secret", QString());
        QVERIFY(SecretProtector::isProtectedForm(stored));
        const QString keyPath = SecretProtector::keyFilePath();
        if (foreign == QLatin1String("link")) {
            const QString real = keyPath + QStringLiteral(".elsewhere");
            // The link leads to the very key that sealed the value, so the contents would fit;
            // being a link is the only reason left to refuse.
            QVERIFY(QFile::rename(keyPath, real));
            QVERIFY(QFile::link(real, keyPath));
        } else {
#ifdef Q_OS_UNIX
            if (::geteuid() != 0)
                QSKIP("only the superuser can give the key file to another user");
            // The superuser can read the file whoever owns it, so the refusal has to come from a
            // check of the owner and not from a failed read.
            QCOMPARE(::chown(QFile::encodeName(keyPath).constData(), 65534, 65534), 0);
#else
            QSKIP("file owners are a POSIX matter");
#endif
        }
        QByteArray clear("left over");
        QVERIFY(!SecretProtector::unprotect(stored, &clear));
        QVERIFY(clear.isEmpty());
        // Sealing gives an empty string here instead of falling back to a new key.
        QVERIFY(SecretProtector::protect("another", QString()).isEmpty());
        // Left as found: no key is written through the link or over the foreign file.
        QCOMPARE(QFileInfo(keyPath).isSymLink(), foreign == QLatin1String("link"));
        // QFileInfo follows a link for the size, so in the link row this measures the real key
        // file.
        QCOMPARE(QFileInfo(keyPath).size(), qint64(32));
    }

    void protectorNeverWritesClearText()
    {
        // No usable place for a key: nothing is protected, and nothing comes back readable.
        const QString keyPath = SecretProtector::keyFilePath();
        // The result is not checked, since there may be no key file yet.
        QFile::remove(keyPath);
        // A directory now sits where the key file belongs, so no file can be created under that
        // name.
        QVERIFY(QDir().mkpath(keyPath));
        QVERIFY(SecretProtector::protect("secret", QString()).isEmpty());
        QVERIFY(protectApiToken(QStringLiteral("secret")).isEmpty());
    }

    // Rights that are too wide are repaired and the key is still used, unlike a key file that is a
    // link or has another owner.
    void protectorTightensWidenedKeyFile()
    {
        const QString stored = SecretProtector::protect("secret", QString());
        QFile key(SecretProtector::keyFilePath());
        QVERIFY(key.setPermissions(key.permissions() | QFile::ReadGroup | QFile::ReadOther));
        QByteArray clear;
        QVERIFY(SecretProtector::unprotect(stored, &clear));
        QCOMPARE(clear, QByteArray("secret"));
        // A new QFile asks the disk again, after unprotect() has had its chance to narrow the
        // rights.
        QVERIFY(!(QFile(key.fileName()).permissions() & (QFile::ReadGroup | QFile::ReadOther)));
    }

    // A value without the prefix is taken as stored in clear and returned as it is; one with the
    // prefix is either opened or comes back empty.
    void unprotectKeepsOldClearValues()
    {
        QCOMPARE(unprotectApiToken(QStringLiteral("plain-token")), QStringLiteral("plain-token"));
        QCOMPARE(unprotectApiToken(QStringLiteral("DPAPI:abc")), QStringLiteral("DPAPI:abc")); // prefix is case-sensitive
        // The bare prefix counts as a protected value with nothing in it, so it yields an empty
        // string and not the text "dpapi:".
        QVERIFY(unprotectApiToken(QStringLiteral("dpapi:")).isEmpty());
        const QString sealed = protectApiToken(QStringLiteral("tok"));
        QCOMPARE(unprotectApiToken(sealed), QStringLiteral("tok"));
    }

private:
    // Owned for one test only: made in init(), destroyed in cleanup().
    std::unique_ptr<Environment> m_env;
};

ORVANE_TEST_GUILESS_MAIN(TestSessionModel)
#include "tst_sessionmodel.moc"
