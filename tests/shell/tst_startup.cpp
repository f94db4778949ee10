// Start-up from the application object to a signed-in main window and back out, against
// the loopback stand-in of the business API, with the exit code of every way it can end.

#include "app/fontwarmup.h"
#include "app/mainwindow.h"
#include "app/startup.h"
#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "cloud/firebaseclient.h"
#include "core/passwordhash.h"
#include "data/databasemanager.h"
#include "pages/dashboard/dashboardwidget.h"
#include "shellseed.h"
#include "support/cloudstandin.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/pushindexbuild.h"
#include "sync/sessionsyncbinding.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QStyle>
#include <QTcpServer>
#include <QTimer>
#include <QtTest>

#include <future>
#include <memory>

namespace {

const QString kSignInTitle = QStringLiteral("Sign in — ORVANE");

// What the test saw of the main window while it was up.
struct Shown
{
    bool called = false;
    bool visible = false;
    bool maximized = false;
    int page = -2;
    bool dashboard = false;
    bool signedIn = false;
    QString provider;
    QString databaseFile;
    bool fontWarmup = false;
};

// The automatic sync starts the session asked the engine for, as "push pull" intervals.
QStringList& syncStarts()
{
    static QStringList starts;
    return starts;
}

void recordSyncStarts()
{
    syncStarts().clear();
    SessionSyncBinding::install();
    SessionSyncHooks hooks = AuthManager::instance().syncHooks();
    const auto real = hooks.startAutoSync;
    hooks.startAutoSync = [real](int push, int pull) {
        syncStarts() << QStringLiteral("%1 %2").arg(push).arg(pull);
        real(push, pull);
    };
    AuthManager::instance().setSyncHooks(hooks);
}

Startup::Options recordAndQuit(Shown* shown)
{
    Startup::Options options;
    options.onMainWindowShown = [shown](MainWindow& window) {
        shown->called = true;
        shown->visible = window.isVisible();
        shown->maximized = window.isMaximized() || window.windowState().testFlag(Qt::WindowMaximized);
        shown->page = window.currentPage();
        shown->dashboard = qobject_cast<DashboardWidget*>(window.page(0)) != nullptr;
        shown->signedIn = AuthManager::instance().isLoggedIn();
        shown->provider = AuthManager::instance().authProvider();
        shown->databaseFile = QFileInfo(DatabaseManager::instance().databasePath()).fileName();
        shown->fontWarmup = window.findChild<FontWarmup*>() != nullptr;
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    };
    return options;
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;

private slots:
    void initTestCase()
    {
        Startup::setIdentity();
        Startup::applyLook(*qApp);
    }

    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        TestEnvironment::clearCloudAddresses();
    }

    void cleanup()
    {
        DatabaseManager::instance().close();
        m_env.reset();
    }

    void identityAndLook()
    {
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("ORVANE"));
        QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.1.3"));
        QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Kestrova"));
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(245, 247, 250));
        QCOMPARE(QApplication::palette().color(QPalette::Highlight), QColor(0, 123, 255));
        const QStringList families = QApplication::font().families();
        QCOMPARE(families.value(0), QStringLiteral("Noto Sans Bengali"));
        QCOMPARE(families.mid(1), (QStringList{QStringLiteral("Nirmala UI"), QStringLiteral("Vrinda"), QStringLiteral("Segoe UI")}));
        QVERIFY(qApp->styleSheet().contains(QLatin1String("QDateEdit")));
        // Running the look again installs no second pair of filters.
        const int before = qApp->children().size();
        Startup::applyLook(*qApp);
        QCOMPARE(qApp->children().size(), before);
    }

    void firebaseConfigDefaults()
    {
        QVariantMap config = Startup::resolveFirebaseConfig();
        QCOMPARE(config.value(QStringLiteral("projectId")).toString(), QStringLiteral("brantwell-app"));
        QCOMPARE(config.value(QStringLiteral("email")).toString(), QString());
        qputenv("FIREBASE_PROJECT_ID", "  shop-project ");
        qputenv("FIREBASE_API_KEY", " key-1 ");
        qputenv("FIREBASE_EMAIL", " a@b.c ");
        config = Startup::resolveFirebaseConfig();
        QCOMPARE(config.value(QStringLiteral("projectId")).toString(), QStringLiteral("shop-project"));
        QCOMPARE(config.value(QStringLiteral("apiKey")).toString(), QStringLiteral("key-1"));
        QCOMPARE(config.value(QStringLiteral("email")).toString(), QStringLiteral("a@b.c"));
    }

    // A remembered business-API session is checked with the server and opens the window.
    void rememberedSessionOpensMainWindow()
    {
        CloudStandin standin(cloudStandinProgram());
        QVERIFY2(standin.start(), qPrintable(standin.errorString()));
        qputenv("ORVANE_API_BASE_URL", standin.baseUrl().toUtf8());
        ShellSeed::Owner owner;
        QString error;
        QVERIFY2(ShellSeed::rememberNewOwner(standin.baseUrl(), QStringLiteral("owner@example.com"), &owner, &error),
                 qPrintable(error));
        const QString token = owner.token;
        Startup::configureApiClient();
        standin.clearJournal();

        recordSyncStarts();
        Dialogs::ScriptedHandler dialogs;
        Shown shown;
        // The file is closed after everything that used it let go of it.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("still in use")));
        const int rc = Startup::run(recordAndQuit(&shown));

        QCOMPARE(rc, 0);
        // Start-up starts no automatic sync of its own for the business API (the session
        // runs its own).
        QVERIFY(!syncStarts().contains(QStringLiteral("1500 180000")));
        QVERIFY(shown.called);
        QVERIFY(shown.visible);
        QVERIFY(shown.maximized);
        QVERIFY(shown.signedIn);
        QCOMPARE(shown.provider, QStringLiteral("php_api"));
        QCOMPARE(shown.page, 0);
        QVERIFY(shown.dashboard);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
        QCOMPARE(dialogs.count(Dialogs::Kind::Critical), 0);
        // Products kept by size and colour queue their variants with them.
        QVERIFY(DatabaseManager::hasItemVariantsPayload());
        // Deleting a sale or purchase reaches the pharmacy engine for its medicine batches.
        QVERIFY(DatabaseManager::hasPharmacyBatchReversals());
        // The saved token was shown to the server, and the business's own file is open.
        bool sawBearer = false;
        for (const QJsonValue& entry : standin.journal()) {
            const QJsonObject headers = entry.toObject().value(QStringLiteral("headers")).toObject();
            sawBearer = sawBearer || headers.value(QStringLiteral("authorization")).toString() == QStringLiteral("Bearer ") + token;
        }
        QVERIFY(sawBearer);
        QVERIFY2(shown.databaseFile.startsWith(QLatin1String("kestrova_")), qPrintable(shown.databaseFile));
        // Unasked, the fonts are not warmed.
        QVERIFY(!shown.fontWarmup);
        // Closed again on the way out.
        QVERIFY(!DatabaseManager::instance().isOpen());
    }

    // A file too large to have the push's indexes made as it opens gets them from a run of
    // their own once the window is up, the queueing's own look-up index with them: when the
    // window shows, none is made yet.
    void pushIndexesOfALargeFileAreMadeAfterTheWindow()
    {
        CloudStandin standin(cloudStandinProgram());
        QVERIFY2(standin.start(), qPrintable(standin.errorString()));
        qputenv("ORVANE_API_BASE_URL", standin.baseUrl().toUtf8());
        ShellSeed::Owner owner;
        QString error;
        QVERIFY2(ShellSeed::rememberNewOwner(standin.baseUrl(), QStringLiteral("indexes@example.com"), &owner, &error),
                 qPrintable(error));
        Startup::configureApiClient();
        PushIndexBuild::setMadeAtOnceBelow(0);
        // The run waits after its first index until the test has looked at the window.
        auto windowSeen = std::make_shared<std::promise<void>>();
        std::shared_future<void> seen = windowSeen->get_future().share();
        PushIndexBuild::setIndexWatch([seen](qint64) {
            seen.wait();
            return true;
        });
        const auto madeNow = [] {
            QSqlQuery q(DatabaseManager::instance().database());
            return q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name IN "
                                         "('idx_sync_outbox_waiting_record','idx_sync_outbox_waiting_order',"
                                         "'idx_stock_movements_without_sync_id')"))
                    && q.next()
                ? q.value(0).toInt()
                : -1;
        };
        Dialogs::ScriptedHandler dialogs;
        bool visible = false;
        int madeAtShow = -1;
        int madeAtEnd = -1;
        bool complete = false;
        Startup::Options options;
        options.onMainWindowShown = [&](MainWindow& window) {
            visible = window.isVisible();
            madeAtShow = madeNow();
            // Should the run never end, the test ends all the same (and fails below).
            QTimer::singleShot(60000, qApp, &QCoreApplication::quit);
            QObject::connect(&PushIndexBuild::instance(), &BackgroundFileRun::finished, &window, [&](bool done) {
                complete = done;
                madeAtEnd = madeNow();
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
            });
            windowSeen->set_value();
        };
        QCOMPARE(Startup::run(options), 0);
        QVERIFY(visible);
        QCOMPARE(madeAtShow, 0);
        QVERIFY(complete);
        QCOMPARE(madeAtEnd, 3);
    }

    // Asked for, the fonts' warm-up starts once the window is shown, takes its steps from the
    // event loop, takes none after the quit and goes with the window.
    void fontWarmupFollowsTheShownWindow()
    {
        CloudStandin standin(cloudStandinProgram());
        QVERIFY2(standin.start(), qPrintable(standin.errorString()));
        qputenv("ORVANE_API_BASE_URL", standin.baseUrl().toUtf8());
        ShellSeed::Owner owner;
        QString error;
        QVERIFY2(ShellSeed::rememberNewOwner(standin.baseUrl(), QStringLiteral("warm@example.com"), &owner, &error),
                 qPrintable(error));
        Startup::configureApiClient();
        Dialogs::ScriptedHandler dialogs;

        QPointer<FontWarmup> warmup;
        bool windowVisible = false;
        bool running = false;
        int stepsAtShow = -1;
        int stepsAtQuit = -1;
        int lastStep = -1;
        Startup::Options options;
        options.warmFonts = true;
        options.onMainWindowShown = [&](MainWindow& window) {
            windowVisible = window.isVisible();
            warmup = window.findChild<FontWarmup*>();
            if (!warmup) {
                QTimer::singleShot(0, qApp, &QCoreApplication::quit);
                return;
            }
            running = warmup->isRunning();
            stepsAtShow = warmup->stepsTaken();
            QObject::connect(warmup, &FontWarmup::stepTaken, qApp, [&] {
                lastStep = warmup->stepsTaken();
                if (lastStep == 3) {
                    stepsAtQuit = lastStep;
                    QCoreApplication::quit();
                }
            });
        };
        QCOMPARE(Startup::run(options), 0);
        QVERIFY(windowVisible);
        QVERIFY(running);
        QCOMPARE(stepsAtShow, 0);
        QCOMPARE(stepsAtQuit, 3);
        QCOMPARE(lastStep, 3);
        QVERIFY(warmup.isNull());
    }

    // A sign-in through the form and the start-up after it read the employee once, derive the
    // password hash once and refresh the branch list once. Each is counted where it happens:
    // the employee comes from the business's member list on the server, every Argon2id
    // derivation is counted, and every branch list refresh stores the selection mode.
    void typedSignInReadsEachOnce()
    {
        CloudStandin standin(cloudStandinProgram());
        QVERIFY2(standin.start(), qPrintable(standin.errorString()));
        qputenv("ORVANE_API_BASE_URL", standin.baseUrl().toUtf8());
        ApiClient& api = ApiClient::instance();
        api.configure(standin.baseUrl(), 30000, QString());
        const QString mail = QStringLiteral("counted@example.com");
        const QString password = QStringLiteral("password1");
        QVERIFY2(api.registerAccount(QStringLiteral("Shop Owner"), mail, password, QStringLiteral("Corner Shop"), {}),
                 qPrintable(api.lastError()));
        const QString businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toString();
        api.setToken(QString());
        Startup::configureApiClient();
        standin.clearJournal();
        PasswordHash::setMinimalLimitsForTesting(true);
        const quint64 hashesBefore = PasswordHash::derivationCount();

        std::unique_ptr<StatementCounter> statements;
        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog([&](QDialog* dialog) {
            QLineEdit* identity = nullptr;
            QLineEdit* secret = nullptr;
            for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
                if (edit->placeholderText() == QLatin1String("Password") && !secret)
                    secret = edit;
                else if (edit->placeholderText().contains(QLatin1String("Email")) && !identity)
                    identity = edit;
            }
            auto* button = dialog->findChild<QPushButton*>(QStringLiteral("btnEmail"));
            if (!identity || !secret || !button)
                return int(QDialog::Rejected);
            identity->setText(mail);
            secret->setText(password);
            button->click();
            if (!AuthManager::instance().isLoggedIn())
                return int(QDialog::Rejected);
            // The business's own file is open from here on.
            statements = std::make_unique<StatementCounter>(DatabaseManager::instance().database());
            return int(QDialog::Accepted);
        });
        Shown shown;
        Startup::Options options = recordAndQuit(&shown);
        int branchModeWritesAtWindow = -1;
        const auto record = options.onMainWindowShown;
        options.onMainWindowShown = [&](MainWindow& window) {
            if (statements)
                branchModeWritesAtWindow = statements->count(QStringLiteral("VALUES ('all_branches_mode'"));
            record(window);
        };
        const int rc = Startup::run(options);
        PasswordHash::setMinimalLimitsForTesting(false);

        QCOMPARE(rc, 0);
        QVERIFY(shown.signedIn);
        QVERIFY(statements && statements->isAttached());
        // The first sync waits for the window: when it is shown, only the sign-in has
        // written the branch mode.
        QCOMPARE(branchModeWritesAtWindow, 1);
        const QString members = QStringLiteral("/v1/businesses/%1/members").arg(businessId);
        int memberReads = 0;
        for (const QJsonValue& entry : standin.journal()) {
            const QJsonObject request = entry.toObject();
            if (request.value(QStringLiteral("method")).toString() == QLatin1String("GET")
                && request.value(QStringLiteral("path")).toString() == members)
                ++memberReads;
        }
        QCOMPARE(memberReads, 1);
        QCOMPARE(PasswordHash::derivationCount() - hashesBefore, quint64(1));
        // Once at sign-in, and at most once more if the first pull, after the window, merged
        // the server's branch list (the local main branch takes the server's identity)
        // before the program quit.
        QVERIFY(statements->count(QStringLiteral("VALUES ('all_branches_mode'")) <= 2);
    }

    // A restored session on the document store starts automatic sync at start-up.
    void restoredDocumentStoreSessionStartsSync()
    {
        QVERIFY(ShellSeed::rememberSession(QStringLiteral("fb-user"), QStringLiteral("fbbiz"), QStringLiteral("firebase"), QString(), true));
        recordSyncStarts();
        Dialogs::ScriptedHandler dialogs;
        Shown shown;
        QCOMPARE(Startup::run(recordAndQuit(&shown)), 0);
        QVERIFY(shown.signedIn);
        QCOMPARE(shown.provider, QStringLiteral("firebase"));
        QCOMPARE(syncStarts(), QStringList{QStringLiteral("1500 180000")});
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
    }

    // Cancelling the sign-in ends the program, also when the environment carries cloud
    // credentials that would sign somebody in: nobody is signed in on their behalf.
    void cancelledSignInEndsWithCodeOne()
    {
        QTcpServer authServer;
        QVERIFY(authServer.listen(QHostAddress::LocalHost, 0));
        qputenv("FIREBASE_AUTH_EMULATOR_HOST", QByteArray("127.0.0.1:") + QByteArray::number(authServer.serverPort()));
        qputenv("FIREBASE_PROJECT_ID", "shop-project");
        qputenv("FIREBASE_API_KEY", "AIzaTestKey");
        qputenv("FIREBASE_EMAIL", "shared@example.com");
        qputenv("FIREBASE_PASSWORD", "shared-secret");
        ApiClient::instance().configure(QString(), 30000, QString());
        // A saved session counts for nothing while "remember me" is off.
        QVERIFY(ShellSeed::rememberSession(QStringLiteral("fb-user"), QStringLiteral("fbbiz"), QStringLiteral("firebase"), QString(), false));

        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog(QDialog::Rejected);
        Shown shown;
        const int rc = Startup::run(recordAndQuit(&shown));

        QCOMPARE(rc, 1);
        QVERIFY(!shown.called);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).first().title, kSignInTitle);
        QVERIFY(FirebaseClient::instance().isConfigured());
        QVERIFY(!AuthManager::instance().isLoggedIn());
        QVERIFY(!DatabaseManager::instance().isOpen());
        QTest::qWait(50);
        QVERIFY(!authServer.hasPendingConnections());
    }

    // A restore cut short by a crash moved the shop's file aside: start-up puts it back
    // before the database opens and tells the user, before anyone signs in.
    void interruptedRestoreIsSettledBeforeTheOpen()
    {
        QVERIFY(TestEnvironment::openDatabase());
        DatabaseManager& data = DatabaseManager::instance();
        const QString live = data.databasePath();
        QSqlQuery mark(data.database());
        QVERIFY(mark.exec(QStringLiteral("CREATE TABLE st_marks(body TEXT)")));
        QVERIFY(mark.exec(QStringLiteral("INSERT INTO st_marks VALUES ('the shop')")));
        mark.finish();
        data.close();
        data.closeSessionDatabase();
        QVERIFY(QFile::rename(live, live + QStringLiteral(".prerestore")));
        QFile::remove(live + QStringLiteral("-wal"));
        QFile::remove(live + QStringLiteral("-shm"));

        Dialogs::ScriptedHandler dialogs;
        dialogs.answerDialog(QDialog::Rejected);
        Shown shown;
        QCOMPARE(Startup::run(recordAndQuit(&shown)), 1);

        const QList<Dialogs::Request> told = dialogs.requests(Dialogs::Kind::Information);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told.first().title, QStringLiteral("Backup Restore"));
        QVERIFY2(told.first().text.contains(QStringLiteral("has been put back")), qPrintable(told.first().text));
        QVERIFY(!QFileInfo::exists(live + QStringLiteral(".prerestore")));
        QVERIFY(TestEnvironment::openDatabase());
        QSqlQuery back(DatabaseManager::instance().database());
        QVERIFY(back.exec(QStringLiteral("SELECT body FROM st_marks")) && back.next());
        QCOMPARE(back.value(0).toString(), QStringLiteral("the shop"));
    }

    void signInDialogOutcome_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::addColumn<bool>("signIn");
        QTest::addColumn<int>("exitCode");
        QTest::newRow("accepted with a session") << true << true << 0;
        QTest::newRow("accepted without a session") << true << false << 1;
        QTest::newRow("signed in, then closed") << false << true << 1;
    }

    void signInDialogOutcome()
    {
        QFETCH(bool, accept);
        QFETCH(bool, signIn);
        QFETCH(int, exitCode);
        Dialogs::ScriptedHandler dialogs;
        QSize dialogSize;
        dialogs.answerDialog([&](QDialog* dialog) {
            dialogSize = dialog->size();
            if (signIn) {
                AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("u9")}}, QStringLiteral("u9"),
                                                   QStringLiteral("biz9"), QStringLiteral("firebase"), true);
            }
            return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        });
        Shown shown;
        QCOMPARE(Startup::run(recordAndQuit(&shown)), exitCode);
        QCOMPARE(shown.called, exitCode == 0);
        QCOMPARE(dialogs.requests(Dialogs::Kind::Exec).first().title, kSignInTitle);
        QVERIFY(dialogSize.width() <= 600 && dialogSize.height() <= 780);
        QVERIFY(dialogSize.width() >= 380 && dialogSize.height() >= 380);
    }

    // A file that cannot be opened: the data layer's reason and where the file is, never
    // an advice to delete it, and exit code 1 before anyone is asked to sign in.
    void databaseErrorEndsWithCodeOne()
    {
        DatabaseManager& data = DatabaseManager::instance();
        QVERIFY(data.open());
        const QString path = data.databasePath();
        data.closeSessionDatabase();
        data.close();
        for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
            QFile::remove(path + suffix);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(16384, 'x'));
        file.close();

        Dialogs::ScriptedHandler dialogs;
        Shown shown;
        QCOMPARE(Startup::run(recordAndQuit(&shown)), 1);
        QVERIFY(!shown.called);
        QCOMPARE(dialogs.count(Dialogs::Kind::Critical), 1);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 0);
        const Dialogs::Request box = dialogs.requests(Dialogs::Kind::Critical).first();
        QCOMPARE(box.title, QStringLiteral("Database Error"));
        QVERIFY(box.text.startsWith(QStringLiteral("Failed to open database.\n\n")));
        QVERIFY2(box.text.contains(data.lastError()), qPrintable(box.text));
        QVERIFY2(box.text.contains(QStringLiteral("Path: ") + QDir::toNativeSeparators(path)), qPrintable(box.text));
        QVERIFY(!box.text.contains(QLatin1String("Delete"), Qt::CaseInsensitive));
        QVERIFY(QFile::exists(path));
    }

    void databaseErrorTextWithoutPath()
    {
        QCOMPARE(Startup::databaseErrorText(QStringLiteral("Cannot create a writable database folder."), QString()),
                 QStringLiteral("Failed to open database.\n\nCannot create a writable database folder."));
    }
};

ORVANE_TEST_MAIN(TestStartup)
#include "tst_startup.moc"
