// The saved session row: one row however often it is saved, the columns of earlier
// versions added, tokens never in clear on disk (old clear rows sealed when read), and a
// token sealed under another key loading as no token.

#include "core/secretprotector.h"
#include "sessionfixture.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QSqlRecord>

using namespace SessionFixture;

namespace {

// The record comes back empty both when the query fails and when the table holds no row. Reading a
// column from an empty record gives a null variant, so a missing row looks the same as a row whose
// columns are empty.
QSqlRecord sessionRow()
{
    QSqlQuery q(sessionDb());
    if (!q.exec(QStringLiteral("SELECT * FROM app_session")) || !q.next())
        return QSqlRecord();
    // The record holds its own copy of the row's values, so it can outlive the local query.
    return q.record();
}

// COUNT(*) yields a row even for an empty table, so no saved session reads as 0.
int sessionRows()
{
    return scalar(sessionDb(), QStringLiteral("SELECT COUNT(*) FROM app_session")).toInt();
}

// A row as an earlier version wrote it: clear tokens.
void insertClearRow(const QString& uid, const QString& token, const QString& refresh, const QString& expiry)
{
    // A failed QVERIFY returns only from the function it stands in. Here it marks the test as
    // failed and ends this helper, while the calling test runs on.
    QVERIFY(auth().ensureSessionTable());
    // The four placeholders take uid, token, refresh and expiry in that order. With id fixed at 1,
    // OR REPLACE overwrites a row that is already there. The columns not named, such as device_id
    // and last_login_at, are left to their defaults.
    QVERIFY(exec(sessionDb(),
                 QStringLiteral("INSERT OR REPLACE INTO app_session (id, firebase_uid, business_id, email, "
                                "display_name, username, photo_url, login_provider, id_token, refresh_token, "
                                "token_expiry) VALUES (1, ?, '42', 'a@example.com', 'Rafiq', 'rafiq', "
                                "'http://pic', 'php_api', ?, ?, ?)"),
                 {uid, token, refresh, expiry}));
}

} // namespace

// Qt Test runs each private slot as a test, with init before it and cleanup after it, so no saved
// row should reach the next test. The tests work through auth() and check the result by reading
// app_session directly with SQL.
class TestSessionStore : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // The environment has to stand before the database is opened. Assigning a new one also
        // destroys one that is still held.
        m_env = std::make_unique<Environment>();
        QVERIFY(TestEnvironment::openDatabase());
    }
    void cleanup() { m_env.reset(); }

    // Saves two different users one after the other. The second must replace the first in every
    // column compared here, not add a row or leave old values behind.
    void twoSavesLeaveOneRow()
    {
        QVERIFY(auth().ensureSessionTable());
        auth().setSession({{QStringLiteral("email"), QStringLiteral("first@example.com")}}, QStringLiteral("u1"),
                          QStringLiteral("1"), QStringLiteral("password"), false);
        QVERIFY(auth().saveLocalSession());
        auth().setSession({{QStringLiteral("email"), QStringLiteral("second@example.com")}}, QStringLiteral("u2"),
                          QStringLiteral("2"), QStringLiteral("php_api"), false);
        QVERIFY(auth().saveLocalSession());
        // The count comes first: with exactly one row known to exist, the column checks below
        // cannot be reading an empty record.
        QCOMPARE(sessionRows(), 1);
        const QSqlRecord row = sessionRow();
        QCOMPARE(row.value(QStringLiteral("id")).toInt(), 1);
        QCOMPARE(row.value(QStringLiteral("firebase_uid")).toString(), QStringLiteral("u2"));
        QCOMPARE(row.value(QStringLiteral("business_id")).toString(), QStringLiteral("2"));
        QCOMPARE(row.value(QStringLiteral("email")).toString(), QStringLiteral("second@example.com"));
        QCOMPARE(row.value(QStringLiteral("login_provider")).toString(), QStringLiteral("php_api"));
        QCOMPARE(row.value(QStringLiteral("device_id")).toString(), auth().deviceId());
        // A business API session without a token is saved with an empty token.
        QCOMPARE(row.value(QStringLiteral("id_token")).toString(), QString());
        // fromString gives an invalid time for text that is not ISO, so this checks the format of
        // the stored time without fixing its value.
        QVERIFY(QDateTime::fromString(row.value(QStringLiteral("last_login_at")).toString(), Qt::ISODate).isValid());
        // The insert has to fail. The one-row rule is held by the table itself, so even SQL that
        // bypasses saveLocalSession cannot add a row with id 2.
        QVERIFY(!exec(sessionDb(), QStringLiteral("INSERT INTO app_session (id) VALUES (2)")));
    }

    // Starts from a table made by hand with fewer columns, then checks that ensureSessionTable
    // extends it in place and that the row already in it still loads.
    void oldSchemaGainsColumns()
    {
        // The table must exist before ensureSessionTable runs, or that call would create the
        // current layout and nothing would be upgraded. Four columns are left out here: username,
        // refresh_token, token_expiry and device_id.
        QVERIFY(exec(sessionDb(), QStringLiteral(
                         "CREATE TABLE app_session (id INTEGER PRIMARY KEY CHECK (id = 1), firebase_uid TEXT, "
                         "business_id TEXT, email TEXT, display_name TEXT, photo_url TEXT, login_provider TEXT, "
                         "id_token TEXT, last_login_at TEXT)")));
        QVERIFY(exec(sessionDb(), QStringLiteral("INSERT INTO app_session (id, firebase_uid, business_id, email, "
                                                 "login_provider, id_token) VALUES (1, 'u9', '9', "
                                                 "'old@example.com', 'google', 'old-token')")));
        QVERIFY(auth().ensureSessionTable());
        const QSqlRecord row = sessionRow();
        // The column name is passed as the failure message, so a failed run says which of the four
        // was not added.
        for (const char* column : {"username", "refresh_token", "token_expiry", "device_id"})
            QVERIFY2(row.contains(QLatin1String(column)), column);
        const int columns = row.count();
        QVERIFY(auth().ensureSessionTable()); // a second run changes nothing
        QCOMPARE(sessionRow().count(), columns);

        QVERIFY(auth().loadLocalSession());
        QCOMPARE(auth().firebaseUid(), QStringLiteral("u9"));
        QCOMPARE(auth().email(), QStringLiteral("old@example.com"));
        QCOMPARE(auth().authProvider(), QStringLiteral("google"));
        // The old row never had a token_expiry, so the added column has no value for it and the
        // expiry must load as an invalid time, not as some default date.
        QVERIFY(!auth().sessionExpiresAt().isValid());
    }

    // Follows clear tokens through a load, which seals them on disk, and then through a save,
    // which must write them sealed again. The expiry has to survive both steps.
    void clearLegacyTokensLoadAndAreSealed()
    {
        insertClearRow(QStringLiteral("u1"), QStringLiteral("legacy-token"), QStringLiteral("legacy-refresh"),
                       QStringLiteral("2031-05-06T07:08:09"));
        QVERIFY(auth().loadLocalSession());
        QCOMPARE(auth().sessionExpiresAt(), QDateTime::fromString(QStringLiteral("2031-05-06T07:08:09"), Qt::ISODate));
        QCOMPARE(auth().firebaseUid(), QStringLiteral("u1"));
        QCOMPARE(auth().username(), QStringLiteral("rafiq"));
        QCOMPARE(auth().photoUrl(), QStringLiteral("http://pic"));

        // Sealed on disk at once, and the next load gives the same tokens.
        const QSqlRecord row = sessionRow();
        // Taken from the row after the load and before any save, so it is loadLocalSession that
        // must have rewritten the tokens.
        const QString token = row.value(QStringLiteral("id_token")).toString();
        const QString refresh = row.value(QStringLiteral("refresh_token")).toString();
        QVERIFY(SecretProtector::isProtectedForm(token));
        QVERIFY(SecretProtector::isProtectedForm(refresh));
        // The form check looks at the shape of the text. This one makes sure that no part of the
        // clear token was carried into it.
        QVERIFY(!token.contains(QLatin1String("legacy")));
        QByteArray clear;
        // Opening the sealed text must give back the exact bytes, here the 12 of "legacy-token".
        // Both calls write to the same buffer, so each result is compared before the next call.
        QVERIFY(SecretProtector::unprotect(token, &clear));
        QCOMPARE(clear, QByteArray("legacy-token"));
        QVERIFY(SecretProtector::unprotect(refresh, &clear));
        QCOMPARE(clear, QByteArray("legacy-refresh"));

        // And a save writes them protected too.
        QVERIFY(auth().saveLocalSession());
        QVERIFY(SecretProtector::isProtectedForm(sessionRow().value(QStringLiteral("id_token")).toString()));
        QVERIFY(SecretProtector::unprotect(sessionRow().value(QStringLiteral("id_token")).toString(), &clear));
        QCOMPARE(clear, QByteArray("legacy-token"));
        // The expiry is not a secret and stays readable. It must come back as the same text, with
        // no zone suffix or fraction added by the trip through QDateTime.
        QCOMPARE(sessionRow().value(QStringLiteral("token_expiry")).toString(), QStringLiteral("2031-05-06T07:08:09"));
    }

    // Seals a token, replaces the key and loads the row again. The user must still load, while the
    // token that can no longer be opened counts as absent.
    void tokenOfAnotherKeyDoesNotLoad()
    {
        insertClearRow(QStringLiteral("u1"), QStringLiteral("tok"), QString(), QString());
        QVERIFY(auth().loadLocalSession()); // seals the token under this key
        QVERIFY(auth().saveLocalSession());
        const QString sealed = sessionRow().value(QStringLiteral("id_token")).toString();
        QVERIFY(SecretProtector::isProtectedForm(sealed));

        // Another key (another user's or machine's file) takes the place of this one.
        QVERIFY(QFile::remove(SecretProtector::keyFilePath()));
        // With the key file removed, a successful protect has to work under a new key. The stored
        // token is then sealed under a key that no longer exists.
        QVERIFY(!SecretProtector::protect("x", QString()).isEmpty());
        // Drops what the program holds in memory, so the load below depends on the row and the new
        // key. The database has to be opened again afterwards.
        TestHooks::resetAll();
        QVERIFY(TestEnvironment::openDatabase());
        QVERIFY(auth().loadLocalSession());
        QCOMPARE(auth().firebaseUid(), QStringLiteral("u1"));
        // No token, and never the sealed text taken for one.
        QVERIFY(auth().saveLocalSession());
        // The save writes what the load put in memory. An empty column therefore shows that the
        // sealed text was not kept as the token and sealed a second time.
        QCOMPARE(sessionRow().value(QStringLiteral("id_token")).toString(), QString());
    }

    // A save that cannot seal its token must fail before it touches the row. It may neither fall
    // back to clear text nor blank the column.
    void failedProtectionWritesNothing()
    {
        insertClearRow(QStringLiteral("u1"), QStringLiteral("tok"), QString(), QString());
        QVERIFY(auth().loadLocalSession());
        const QString before = sessionRow().value(QStringLiteral("id_token")).toString();
        QVERIFY(SecretProtector::isProtectedForm(before));
        // No key can be made or read: the save refuses and the previous row stays.
        QVERIFY(QFile::remove(SecretProtector::keyFilePath()));
        // A folder at the key file's path can be neither read as a key nor replaced by simply
        // writing a new file, so both ways to a key are closed.
        QVERIFY(QDir().mkpath(SecretProtector::keyFilePath()));
        QVERIFY(!auth().saveLocalSession());
        // Compared with the sealed text itself, not its clear value, so rewriting the row with the
        // same token would be noticed too.
        QCOMPARE(sessionRow().value(QStringLiteral("id_token")).toString(), before);
    }

    // The return value and the loaded fields are separate matters: with an empty user id the load
    // answers false, yet email and business id are filled from the row. The unreadable expiry
    // becomes an invalid time.
    void emptyUserIdLoadsButIsNoSession()
    {
        insertClearRow(QString(), QString(), QString(), QStringLiteral("not a time"));
        QVERIFY(!auth().loadLocalSession());
        QCOMPARE(auth().email(), QStringLiteral("a@example.com"));
        QCOMPARE(auth().businessId(), QStringLiteral("42"));
        QVERIFY(!auth().sessionExpiresAt().isValid());
    }

    void clearedRowLeavesFieldsAlone()
    {
        // No ensureSessionTable call comes first here, so the save has to manage without one.
        auth().setSession({{QStringLiteral("email"), QStringLiteral("keep@example.com")}}, QStringLiteral("u5"),
                          QStringLiteral("5"), QStringLiteral("password"), false);
        QVERIFY(auth().saveLocalSession());
        QVERIFY(auth().clearLocalSession());
        QCOMPARE(sessionRows(), 0);
        // With no row the load answers false and assigns nothing, unlike a row with an empty user
        // id, whose other columns are taken over.
        QVERIFY(!auth().loadLocalSession());
        QCOMPARE(auth().firebaseUid(), QStringLiteral("u5"));
        QCOMPARE(auth().email(), QStringLiteral("keep@example.com"));
    }

    // A row that cannot be deleted is reported, and sign-out stops with the session as it
    // was rather than announce a sign-out over a token left on the device.
    void failedRemovalIsReportedAndSignOutStops()
    {
        auth().setSession({{QStringLiteral("email"), QStringLiteral("keep@example.com")}}, QStringLiteral("u6"),
                          QStringLiteral("6"), QStringLiteral("password"), false);
        auth().setRememberMe(true);
        QVERIFY(auth().saveLocalSession());
        // The trigger aborts each DELETE on the table, so the failure comes from SQLite itself and
        // its text, "row is held", can be looked for in lastError.
        QVERIFY(exec(sessionDb(), QStringLiteral("CREATE TRIGGER keep_session BEFORE DELETE ON app_session "
                                                 "BEGIN SELECT RAISE(ABORT, 'row is held'); END")));

        QVERIFY(!auth().clearLocalSession());
        QVERIFY2(auth().lastError().startsWith(QStringLiteral("Could not remove the saved session: ")),
                 qPrintable(auth().lastError()));
        QVERIFY(auth().lastError().contains(QStringLiteral("row is held")));
        QCOMPARE(sessionRows(), 1);

        QObject context;
        // Recording starts after the failed clear and goes on through both logouts. An empty log
        // after the first one means that no listener was told of a sign-out.
        const auto log = recordSessionSignals(&context);
        QVERIFY(!auth().logout());
        QVERIFY(log->isEmpty());
        QVERIFY(auth().isLoggedIn());
        QCOMPARE(auth().firebaseUid(), QStringLiteral("u6"));
        QVERIFY(auth().rememberMe());
        QCOMPARE(sessionRows(), 1);

        // Once the trigger is gone the same logout must succeed, which shows that the failed
        // attempt left nothing behind that blocks a retry.
        QVERIFY(exec(sessionDb(), QStringLiteral("DROP TRIGGER keep_session")));
        QVERIFY(auth().logout());
        // The order is part of the check: "logged out" is recorded before "session", and each just
        // once over both attempts.
        QCOMPARE(*log, (QStringList{QStringLiteral("logged out"), QStringLiteral("session")}));
        QCOMPARE(sessionRows(), 0);
        QVERIFY(!auth().isLoggedIn());
        // Nothing saved is nothing to remove.
        QVERIFY(exec(sessionDb(), QStringLiteral("DROP TABLE app_session")));
        // Even the table is missing now, and the call must still report success instead of passing
        // on an SQL error.
        QVERIFY(auth().clearLocalSession());
    }

private:
    std::unique_ptr<Environment> m_env;
};

// The Q_OBJECT class is defined in this source file, so its generated moc code has to be included
// after it.
ORVANE_TEST_GUILESS_MAIN(TestSessionStore)
#include "tst_sessionstore.moc"
