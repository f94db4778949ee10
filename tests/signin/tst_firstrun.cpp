// A newcomer's first run: the program against the local stand-in started as scripts/run
// starts it (open sign-up, a data file, no control channel). A new e-mail gets an account
// at its first sign-in, the business setup page creates the business, the main window
// opens; the next start opens straight into it; a wrong password stays out.

#include "app/mainwindow.h"
#include "app/startup.h"
#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "core/testhooks.h"
#include "data/databasemanager.h"
#include "pages/auth/loginwidget.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/scripteddialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const QString kEmail = QStringLiteral("newcomer@example.com");
const QString kFirstPassword = QStringLiteral("first-pass-1");
const QString kOwnerPassword = QStringLiteral("Owner-pass9");
const QString kRefused = QStringLiteral("These credentials do not match our records.");

struct Shown
{
    bool called = false;
    bool signedIn = false;
    QString businessId;
};

// The quick-start guide a business set up a moment ago gets once its window is up: on a
// busy machine the window can take longer to come up than the guide's delay, and the guide
// then shows before the test's quit. It is no sign-in dialog; the handler closes it.
int guidesShown(const Dialogs::ScriptedHandler& dialogs)
{
    int n = 0;
    for (const Dialogs::Request& request : dialogs.requests(Dialogs::Kind::Exec)) {
        if (request.title.startsWith(QStringLiteral("Quick Start Guide")))
            ++n;
    }
    return n;
}

Startup::Options recordAndQuit(Shown* shown)
{
    Startup::Options options;
    options.onMainWindowShown = [shown](MainWindow& window) {
        shown->called = window.isVisible();
        shown->signedIn = AuthManager::instance().isLoggedIn();
        shown->businessId = AuthManager::instance().businessId();
        QTimer::singleShot(0, qApp, &QCoreApplication::quit);
    };
    return options;
}

// One POST /v1/auth/login straight to the server: status and the decoded answer.
QPair<int, QJsonObject> login(const QString& baseUrl, const QString& identity, const QString& password)
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(baseUrl + QStringLiteral("/v1/auth/login")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    QNetworkReply* reply = network.post(
        request, QJsonDocument(QJsonObject{{QStringLiteral("email"), identity},
                                           {QStringLiteral("password"), password},
                                           {QStringLiteral("device_uuid"), QStringLiteral("probe-device")}})
                     .toJson(QJsonDocument::Compact));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The answer ends the wait; the cap only keeps a dead server from hanging the test.
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    loop.exec();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
    reply->deleteLater();
    return {status, body};
}

} // namespace

class TestFirstRun : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        Startup::setIdentity();
        Startup::applyLook(*qApp);
        // Several program starts share this process: the main window closing after one of
        // them must not end the waits of the next (a real start is a process of its own).
        QApplication::setQuitOnLastWindowClosed(false);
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
        qunsetenv("ORVANE_API_BASE_URL");
    }

    void newcomerGetsInAndIsRemembered();
    void openSignUpRules_data();
    void openSignUpRules();
    void strictServerRefusesNewEmail();
    void openSignUpNeverWithControlChannel();
    void lightHashingOnlyWithControlChannel();

private:
    // A program start as scripts/run makes it: the stand-in's address in the environment.
    static void pointProgramAt(const CloudStandin& standin)
    {
        qputenv("ORVANE_API_BASE_URL", standin.baseUrl().toUtf8());
        Startup::configureApiClient();
    }

    std::unique_ptr<TestEnvironment> m_env;
};

void TestFirstRun::newcomerGetsInAndIsRemembered()
{
    QTemporaryDir serverDir;
    QVERIFY(serverDir.isValid());
    const QString dataFile = serverDir.filePath(QStringLiteral("cloud-standin.db"));
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.startAsScriptsRun(dataFile), qPrintable(standin.errorString()));
    pointProgramAt(standin);

    // First start: the sign-in card, a new e-mail, the setup page, the main window.
    {
        Dialogs::ScriptedHandler dialogs;
        bool sawSetupPage = false;
        QString signInStatus;
        QString createLabel;
        dialogs.answerDialog([&](QDialog* dialog) {
            LoginWidget* form = dialog->findChild<LoginWidget*>();
            if (!form)
                return int(QDialog::Rejected);
            form->m_usernameEdit->setText(kEmail);
            form->m_passwordEdit->setText(kFirstPassword);
            form->m_rememberMe->setChecked(true);
            QTest::mouseClick(form->m_btnEmail, Qt::LeftButton);
            signInStatus = form->m_statusLabel->text();
            sawSetupPage = form->m_stack->currentWidget() == form->m_setupScroll && form->m_ownerLoginBox->isVisibleTo(form);
            if (!sawSetupPage)
                return int(QDialog::Rejected);
            form->m_businessType->setCurrentIndex(form->m_businessType->findData(QStringLiteral("General")));
            form->m_bizName->setText(QStringLiteral("Newcomer Shop"));
            form->m_ownerUsername->setText(QStringLiteral("newcomer"));
            form->m_ownerPassword->setText(kOwnerPassword);
            form->m_ownerPasswordConfirm->setText(kOwnerPassword);
            createLabel = form->m_btnCreateBiz->text();
            QTest::mouseClick(form->m_btnCreateBiz, Qt::LeftButton);
            if (dialog->result() != QDialog::Accepted)
                qWarning().noquote() << "setup:" << form->m_setupStatus->text();
            return dialog->result();
        });
        Shown shown;
        const int rc = Startup::run(recordAndQuit(&shown));
        QVERIFY2(sawSetupPage, qPrintable(signInStatus));
        QCOMPARE(createLabel, QStringLiteral("Create Business && Continue"));
        QCOMPARE(rc, 0);
        QVERIFY(shown.called);
        QVERIFY(shown.signedIn);
        QVERIFY(!shown.businessId.isEmpty());
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec) - guidesShown(dialogs), 1);
        QCOMPARE(dialogs.unanswered(), guidesShown(dialogs));
    }
    const QString businessId = AuthManager::instance().businessId();

    // Second start, as a second scripts/run: the program and the server come up afresh on
    // the same files, and the remembered device opens straight into the main window.
    DatabaseManager::instance().close();
    TestHooks::resetAll();
    standin.stop();
    QVERIFY2(standin.startAsScriptsRun(dataFile), qPrintable(standin.errorString()));
    pointProgramAt(standin);
    {
        QVERIFY(!AuthManager::instance().isLoggedIn());
        Dialogs::ScriptedHandler dialogs;
        Shown shown;
        QCOMPARE(Startup::run(recordAndQuit(&shown)), 0);
        QVERIFY(shown.called);
        QVERIFY(shown.signedIn);
        QCOMPARE(shown.businessId, businessId);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec) - guidesShown(dialogs), 0);
    }
    DatabaseManager::instance().close();

    // On another machine (nothing saved on it), the same e-mail with a wrong password is
    // refused by the server and opens no account; the owner's password gets in to the
    // business made above, without a second setup.
    m_env.reset(); // first, so that it puts back the process's own folders before the next takes over
    m_env = std::make_unique<TestEnvironment>();
    QVERIFY(TestEnvironment::openDatabase());
    QVERIFY2(DatabaseManager::instance().databasePath().startsWith(m_env->root()),
             qPrintable(DatabaseManager::instance().databasePath()));
    pointProgramAt(standin);
    for (const QString& wrong : {QStringLiteral("wrong-password"), kFirstPassword}) {
        LoginWidget form;
        QSignalSpy completed(&form, &LoginWidget::loginCompleted);
        form.m_usernameEdit->setText(kEmail);
        form.m_passwordEdit->setText(wrong);
        QTest::mouseClick(form.m_btnEmail, Qt::LeftButton);
        QCOMPARE(form.m_statusLabel->text(), kRefused);
        QCOMPARE(completed.count(), 0);
        QCOMPARE(form.m_stack->currentWidget(), form.m_loginScroll);
        QVERIFY(!AuthManager::instance().isLoggedIn());
    }
    LoginWidget form;
    QSignalSpy completed(&form, &LoginWidget::loginCompleted);
    form.m_usernameEdit->setText(kEmail);
    form.m_passwordEdit->setText(kOwnerPassword);
    QTest::mouseClick(form.m_btnEmail, Qt::LeftButton);
    QVERIFY2(completed.count() >= 1, qPrintable(form.m_statusLabel->text()));
    QCOMPARE(form.m_stack->currentWidget(), form.m_loginScroll);
    QCOMPARE(AuthManager::instance().businessId(), businessId);
}

void TestFirstRun::openSignUpRules_data()
{
    // Sign-ins in order against one open sign-up server: identity, password, status.
    QTest::addColumn<QStringList>("identities");
    QTest::addColumn<QStringList>("passwords");
    QTest::addColumn<QList<int>>("statuses");
    QTest::newRow("new e-mail, then the same again")
        << QStringList{"first@example.com", " First@Example.com "} << QStringList{"password-1", "password-1"}
        << QList<int>{200, 200};
    QTest::newRow("then a wrong password")
        << QStringList{"second@example.com", "second@example.com", "second@example.com"}
        << QStringList{"password-2", "password-x", "password-2"} << QList<int>{200, 401, 200};
    QTest::newRow("too short a password makes no account")
        << QStringList{"third@example.com", "third@example.com", "third@example.com"}
        << QStringList{"short", "password-3", "short"} << QList<int>{422, 200, 401};
    QTest::newRow("an unknown username is no sign-up")
        << QStringList{"someone"} << QStringList{"password-4"} << QList<int>{401};
}

void TestFirstRun::openSignUpRules()
{
    QFETCH(QStringList, identities);
    QFETCH(QStringList, passwords);
    QFETCH(QList<int>, statuses);
    QTemporaryDir serverDir;
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.startAsScriptsRun(serverDir.filePath(QStringLiteral("s.db"))), qPrintable(standin.errorString()));
    QString firstUser;
    for (int i = 0; i < identities.size(); ++i) {
        const auto [status, body] = login(standin.baseUrl(), identities.at(i), passwords.at(i));
        QCOMPARE(status, statuses.at(i));
        if (status != 200) {
            QVERIFY(!body.contains(QStringLiteral("token")));
            continue;
        }
        QVERIFY(!body.value(QStringLiteral("token")).toString().isEmpty());
        QCOMPARE(body.value(QStringLiteral("businesses")).toArray().size(), 0);
        const QString user = body.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toVariant().toString();
        // Every sign-in of one e-mail is the same account.
        if (firstUser.isEmpty())
            firstUser = user;
        QCOMPARE(user, firstUser);
    }
}

// The normal server (tests, --control) stays as strict as the real one.
void TestFirstRun::strictServerRefusesNewEmail()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    const auto [status, body] = login(standin.baseUrl(), QStringLiteral("new@example.com"), QStringLiteral("password-1"));
    QCOMPARE(status, 401);
    QCOMPARE(body.value(QStringLiteral("message")).toString(), kRefused);
    QCOMPARE(standin.command(QStringLiteral("account.state"), {{QStringLiteral("email"), QStringLiteral("new@example.com")}})
                 .value(QStringLiteral("ok")).toBool(true),
             false);
}

void TestFirstRun::openSignUpNeverWithControlChannel()
{
    QProcess server;
    server.start(cloudStandinProgram(), {QStringLiteral("--control"), QStringLiteral("--open-sign-up"),
                                         QStringLiteral("--port"), QStringLiteral("0")});
    QVERIFY(server.waitForFinished(120000));
    QCOMPARE(server.exitCode(), 2);
    QVERIFY(!server.readAllStandardOutput().contains("ORVANE_STANDIN_PORT="));
    QVERIFY(server.readAllStandardError().contains("--open-sign-up cannot be combined with --control"));
}

// A developer's server keeps its accounts' passwords at the full cost: the light hashing
// of test runs comes only with the control channel.
void TestFirstRun::lightHashingOnlyWithControlChannel()
{
    QProcess server;
    server.start(cloudStandinProgram(), {QStringLiteral("--light-password-hashing"), QStringLiteral("--open-sign-up"),
                                         QStringLiteral("--port"), QStringLiteral("0")});
    QVERIFY(server.waitForFinished(120000));
    QCOMPARE(server.exitCode(), 2);
    QVERIFY(!server.readAllStandardOutput().contains("ORVANE_STANDIN_PORT="));
    QVERIFY(server.readAllStandardError().contains("--light-password-hashing needs --control"));
}

ORVANE_TEST_MAIN(TestFirstRun)
#include "tst_firstrun.moc"
