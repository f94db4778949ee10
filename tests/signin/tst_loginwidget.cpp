// The sign-in form offscreen: the whole road of an account without a business through both
// pages against the cloud stand-in, the setup validation, the password strength line and
// the dialog fitting.

#include "../auth/sessionfixture.h"
#include "support/testmain.h"

#include "auth/authmanager.h"
#include "auth/googleoauthconfig.h"
#include "cloud/apiclient.h"
#include "cloud/apiclienttestutil.h"
#include "data/branches/branchcontext.h"
#include "sync/syncmanager.h"
#include "pages/auth/loginwidget.h"
#include "support/cloudstandin.h"
#include "ui/scripteddialogs.h"
#include "ui/styleimages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QFrame>

#include <QPushButton>
#include <QScreen>
#include <QScopeGuard>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QUuid>

using namespace SessionFixture;

namespace {

// One call of the business API, made as another device would.
QJsonObject apiCall(CloudStandin& standin, const QString& method, const QString& path, const QString& token,
                    const QJsonObject& body = {})
{
    // Just the parsed body is handed back, so a caller notices a refused call by the fields it
    // then reads, such as "token", "id" or "member".
    return standin.request(method, path, token, body).json;
}

QString uniqueMail(const QString& who)
{
    return QStringLiteral("%1-%2@example.com").arg(who, QUuid::createUuid().toString(QUuid::Id128).left(8));
}

} // namespace

// The tests work on the form's own m_ members instead of looking for child widgets, so renaming
// one in LoginWidget means changing it here too. What the tests share is the pair of members at
// the end and the program's singletons (AuthManager, ApiClient, SyncManager), which is why init()
// and cleanup() bracket each run.
class TestLoginWidget : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and, for the data-driven ones, before each row.
    void init();
    // Runs after each function or row, also when a check has failed and left the test early.
    void cleanup();

    void emailSignInThenSetupThroughTheForm();
    void typedSignInOnADeviceUsedBeforeSyncsByItself();
    void emptyFieldsCallNothing();
    void validateSetup_data();
    void validateSetup();
    void passwordStrength_data();
    void passwordStrength();
    void businessTypeHint();
    void fitDialogToScreen_data();
    void fitDialogToScreen();
    void cardShowsLogoAndPrivateChevron();
    void businessToOpen_data();
    void businessToOpen();
    void cardSaysWhatWorksHere_data();
    void cardSaysWhatWorksHere();

private:
    // The label found for the input is dereferenced at once, so pass just the setup fields that
    // have an error label; an empty text means the field has no error.
    static QString fieldError(LoginWidget& form, QWidget* input) { return form.m_fieldErrors->value(input)->text(); }

    // Constructed once with the test object but not running yet: a test that needs a cloud calls
    // start() itself, and cleanup() stops it.
    CloudStandin m_standin{cloudStandinProgram()};
    // Held by pointer so that it can be destroyed and built anew between rows.
    std::unique_ptr<Environment> m_env;
};

void TestLoginWidget::init()
{
    // The pointer is empty here thanks to cleanup(). Without that reset the new environment would
    // be built before the assignment destroyed the old one, and the two would overlap.
    m_env = std::make_unique<Environment>();
    QVERIFY(TestEnvironment::openDatabase());
    ApiClient::instance().configure(QString(), 10000, QString());
}

void TestLoginWidget::cleanup()
{
    m_env.reset();
    m_standin.stop();
}

void TestLoginWidget::emailSignInThenSetupThroughTheForm()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());
    const QString mail = QStringLiteral("form-%1@example.com").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    const QJsonObject created = m_standin.command(QStringLiteral("account.create"),
                                                  {{QStringLiteral("email"), mail},
                                                   {QStringLiteral("name"), QStringLiteral("Form Owner")},
                                                   {QStringLiteral("password"), QStringLiteral("first-password")}});
    QVERIFY(created.value(QStringLiteral("ok")).toBool());

    LoginWidget form;
    // A spy records just the signals sent after it was made, so it has to exist before the click.
    QSignalSpy completed(&form, &LoginWidget::loginCompleted);
    QCOMPARE(form.m_statusLabel->text(), QStringLiteral("Sign in with your email and password."));
    // The blanks around the address are deliberate: sign-in has to work although they were typed.
    form.m_usernameEdit->setText(QStringLiteral(" %1 ").arg(mail));
    form.m_passwordEdit->setText(QStringLiteral("first-password"));
    QTest::mouseClick(form.m_btnEmail, Qt::LeftButton);
    // Nothing waits between the click and this check, so the click must have carried the sign-in
    // through to its end before it returns.
    QCOMPARE(form.m_stack->currentWidget(), form.m_setupScroll);
    // The form is never shown in this test, so isVisible() would be false for its children;
    // isVisibleTo() asks whether the box would show if the form did.
    QVERIFY(form.m_ownerLoginBox->isVisibleTo(&form));
    // Signing in is not enough to complete the login: the signal has to wait until the business
    // exists.
    QCOMPARE(completed.count(), 0);

    // findData() returns -1 for an unknown key and setCurrentIndex(-1) then selects nothing, so a
    // renamed key makes the setup fail further down, not here.
    form.m_businessType->setCurrentIndex(form.m_businessType->findData(QStringLiteral("Pharmacy")));
    form.m_bizName->setText(QStringLiteral("Form Pharmacy"));
    // Sends key events instead of calling setText(), because a validator on a line edit holds back
    // typed characters but does not stop setText().
    QTest::keyClicks(form.m_phone, QStringLiteral("+880 (17) 00-000abc"));
    QCOMPARE(form.m_phone->text(), QStringLiteral("+880 (17) 00-000")); // letters cannot be typed
    form.m_currency->setCurrentIndex(form.m_currency->findData(QStringLiteral("USD")));
    form.m_invoiceType->setCurrentIndex(form.m_invoiceType->findData(QStringLiteral("thermal58")));
    const QString username = QStringLiteral("form_%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    form.m_ownerUsername->setText(username);
    form.m_ownerPassword->setText(QStringLiteral("Owner-pass9"));
    form.m_ownerPasswordConfirm->setText(QStringLiteral("Owner-pass9"));
    QTest::mouseClick(form.m_btnCreateBiz, Qt::LeftButton);
    // On failure the page's own status text is printed, which tells which step of the setup was
    // refused.
    QVERIFY2(completed.count() >= 1, qPrintable(form.m_setupStatus->text()));
    QVERIFY(auth().isLoggedIn());
    // text() returns the raw caption, in which Qt writes a visible ampersand as two; on screen it
    // reads "Create Business & Continue".
    QCOMPARE(form.m_btnCreateBiz->text(), QStringLiteral("Create Business && Continue"));
    QVERIFY(QSettings().value(QStringLiteral("onboarding/guidePending")).toBool());

    const QJsonObject state = m_standin.command(QStringLiteral("account.state"),
                                                {{QStringLiteral("email"), mail},
                                                 {QStringLiteral("password"), QStringLiteral("Owner-pass9")}});
    QCOMPARE(state.value(QStringLiteral("businesses")).toArray().size(), 1);
    QVERIFY(state.value(QStringLiteral("password_ok")).toBool());
    QCOMPARE(state.value(QStringLiteral("devices")).toArray().at(0).toObject().value(QStringLiteral("name")).toString(),
             QStringLiteral("ORVANE Desktop"));
    // The open database has to be the business's own file, named by its id: business 7 would live
    // in kestrova_7.db.
    QCOMPARE(QFileInfo(data().databasePath()).fileName(), QStringLiteral("kestrova_%1.db").arg(auth().businessId()));
    // Reads the stored row itself, so the checks below cover what the setup page wrote to the
    // database and not what a page shows.
    const auto setting = [](const char* key) {
        return scalar(data().database(), QStringLiteral("SELECT value FROM settings WHERE key=?"),
                      {QString::fromLatin1(key)})
            .toString();
    };
    QCOMPARE(setting("shop_name"), QStringLiteral("Form Pharmacy"));
    QCOMPARE(setting("currency"), QStringLiteral("USD"));
    QCOMPARE(setting("invoice_type"), QStringLiteral("thermal58"));
    QCOMPARE(setting("shop_phone"), QStringLiteral("+880 (17) 00-000"));
    // The login kept for this device is looked up in the session database, a different one from
    // the business database that setting() reads.
    QCOMPARE(scalar(data().sessionDatabase(), QStringLiteral("SELECT username FROM offline_credentials")).toString(),
             username);

    // The stand-in gone, the owner signs in on this device by username.
    m_standin.stop();
    auth().logout();
    // A new form starts on the sign-in page, while the first one is still where its setup ended.
    LoginWidget again;
    QSignalSpy completedAgain(&again, &LoginWidget::loginCompleted);
    again.m_usernameEdit->setText(username);
    again.m_passwordEdit->setText(QStringLiteral("Owner-pass9"));
    QTest::mouseClick(again.m_btnEmail, Qt::LeftButton);
    QVERIFY(completedAgain.count() >= 1);
    QVERIFY(auth().isLoggedIn());
    // Tells a sign-in made with the login saved here from one the cloud answered.
    QVERIFY(auth().isOfflineMode());

    // A wrong password for that login stops on this device.
    auth().logout();
    // The saved login has to outlive logout(), otherwise the password would have nothing on this
    // device to be compared with.
    LoginWidget wrong;
    wrong.m_usernameEdit->setText(username);
    wrong.m_passwordEdit->setText(QStringLiteral("not-it"));
    QTest::mouseClick(wrong.m_btnEmail, Qt::LeftButton);
    QCOMPARE(wrong.m_statusLabel->text(), QStringLiteral("Incorrect password. Please check your Password and try again."));
    // The form has left its busy state after the refusal, so the user can try again.
    QVERIFY(wrong.m_btnEmail->isEnabled());
}

// On a device used before, the form signs in with the login saved here, then takes up the
// cloud session: automatic sync runs after it as after every sign-in, and a sale made then
// goes out without anybody pressing Sync.
void TestLoginWidget::typedSignInOnADeviceUsedBeforeSyncsByItself()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    const QString mail = uniqueMail(QStringLiteral("till"));
    QVERIFY(ApiTest::registerOwner(mail, QStringLiteral("till-pass1")).businessId > 0);
    // Clears any token the shared client holds after the registration, so the form's sign-in has
    // to obtain its own.
    api.setToken(QString());
    SyncManager& sync = SyncManager::instance();
    // Runs the same sign-in twice: the first run leaves the login on this device, the second finds
    // it there. The form is destroyed on return, so whatever goes on afterwards cannot depend on
    // it.
    const auto signInThroughTheForm = [&] {
        LoginWidget form;
        QSignalSpy completed(&form, &LoginWidget::loginCompleted);
        form.m_usernameEdit->setText(mail);
        form.m_passwordEdit->setText(QStringLiteral("till-pass1"));
        QTest::mouseClick(form.m_btnEmail, Qt::LeftButton);
        return completed.count() >= 1 && auth().isLoggedIn();
    };
    QVERIFY(signInThroughTheForm());
    // The precondition of the second sign-in: without a saved login it would just repeat the
    // first.
    QVERIFY(auth().hasLocalOfflineCredentials());
    QVERIFY(auth().logout());
    // Automatic sync must have ended with the logout, or the check after the second sign-in would
    // pass on what the first had started.
    QVERIFY(!sync.isAutoSyncRunning());

    // Drops the calls recorded during the first sign-in and the logout, so the list compared below
    // belongs to the second sign-in alone.
    syncCalls().clear();
    QVERIFY(signInThroughTheForm());
    QVERIFY(!auth().isOfflineMode());
    // The whole list is compared, so a second start or a stop in between fails the test just as a
    // missing start does.
    QCOMPARE(syncCalls(), QStringList{QStringLiteral("start 1500 45000")});
    QVERIFY(sync.isAutoSyncRunning());

    BranchContext::instance().refreshBranches();
    DatabaseManager& dm = data();
    QString err;
    const int service = dm.addItem({{QStringLiteral("name"), QStringLiteral("Screen fitting")},
                                    {QStringLiteral("sku"), QStringLiteral("FIT-1")},
                                    {QStringLiteral("item_type"), QStringLiteral("Service")},
                                    {QStringLiteral("sale_price"), 300}},
                                   {}, &err);
    QVERIFY2(service > 0, qPrintable(err));
    // The amounts agree with each other: 1 x 300 is the line total, the subtotal and the total,
    // and with 0 paid the whole 300 stays due.
    const QString saleId = dm.createSale({{QStringLiteral("customer_name"), QStringLiteral("Walk-in")},
                                          {QStringLiteral("sale_date"),
                                           QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                                          {QStringLiteral("subtotal"), 300},
                                          {QStringLiteral("total"), 300},
                                          {QStringLiteral("paid"), 0},
                                          {QStringLiteral("payment_method"), QStringLiteral("Cash")}},
                                         {{{QStringLiteral("item_id"), service},
                                           {QStringLiteral("item_name"), QStringLiteral("Screen fitting")},
                                           {QStringLiteral("qty"), 1},
                                           {QStringLiteral("unit_price"), 300},
                                           {QStringLiteral("line_total"), 300}}},
                                         &err);
    QVERIFY2(!saleId.isEmpty(), qPrintable(err));
    // Counts this sale's outbox entry once it is marked as synced; while it is still waiting the
    // count is 0.
    const QString sent = QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='sale' AND record_id=? "
                                        "AND status='synced'");
    // The macro keeps the event loop running while it polls, so the automatic sync's timers can
    // fire. Nothing here calls a sync by hand, which is the point of the test.
    QTRY_VERIFY_WITH_TIMEOUT(scalar(dm.database(), sent, {saleId}).toInt() == 1, 15000);
}

void TestLoginWidget::emptyFieldsCallNothing()
{
    LoginWidget form;
    QCOMPARE(form.m_statusLabel->text(), QStringLiteral("Use your Username or Email and Password to continue."));
    // Filling one of the two fields is enough for the case: the password stays empty.
    form.m_usernameEdit->setText(QStringLiteral("someone"));
    QTest::mouseClick(form.m_btnEmail, Qt::LeftButton);
    QCOMPARE(form.m_statusLabel->text(), QStringLiteral("Please enter your Username or Email and Password to continue."));
    // The message came from the form itself: AuthManager was left without any error of its own.
    QVERIFY(auth().lastError().isEmpty());
}

void TestLoginWidget::validateSetup_data()
{
    // fields: "type|name|email|phone|prefix|username|password|confirm"; expected: "field=message" pairs.
    QTest::addColumn<QString>("provider");
    // Read by position, so each row needs the eight entries in the order given above;
    // validateSetup() takes them with at(0) to at(7).
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("errors");
    // The key of the field that must receive the focus, the first failing one on the page. An
    // empty key also tells validateSetup() to expect no errors.
    QTest::addColumn<QString>("focused");
    // The baseline the other rows vary: e-mail and phone are blank here and the row still passes,
    // so both are optional.
    const QStringList filled{"General", "Shop", "", "", "INV", "owner", "secret12", "secret12"};
    // The empty confirmation is not reported, because it equals the empty password; the password's
    // length is what fails.
    QTest::newRow("untouched page, business API")
        << "php_api" << QStringList{"", "", "", "", "INV", "", "", ""}
        << QStringList{"type=Please select your business type.", "name=Business name is required.",
                       "username=Username must be at least 3 characters.",
                       "password=Password must be at least 8 characters."}
        << "type";
    // The same input as the row above, but with this provider the owner's username and password
    // are not checked, which leaves two errors of four.
    QTest::newRow("untouched page, document store")
        << "google" << QStringList{"", "", "", "", "INV", "", "", ""}
        << QStringList{"type=Please select your business type.", "name=Business name is required."} << "type";
    QTest::newRow("all good") << "php_api" << filled << QStringList{} << "";
    QTest::newRow("e-mail without a dot after @")
        << "php_api" << QStringList{"General", "Shop", "a@b", "", "INV", "owner", "secret12", "secret12"}
        << QStringList{"email=Enter a valid email address."} << "email";
    // Digits are counted, not characters: "+1 (23) 45" is ten characters long but holds the digits
    // 1 to 5. The next row adds a 6 and passes.
    QTest::newRow("five digits") << "php_api"
                                 << QStringList{"General", "Shop", "", "+1 (23) 45", "INV", "owner", "secret12", "secret12"}
                                 << QStringList{"phone=Enter a valid phone number."} << "phone";
    QTest::newRow("six digits") << "php_api"
                                << QStringList{"General", "Shop", "", "+1 (23) 456", "INV", "owner", "secret12", "secret12"}
                                << QStringList{} << "";
    QTest::newRow("blank prefix") << "php_api"
                                  << QStringList{"General", "Shop", "a@b.co", "", "   ", "owner", "secret12", "secret12"}
                                  << QStringList{"prefix=Invoice prefix cannot be empty."} << "prefix";
    // Four characters are typed, but the outer blanks do not count, which leaves "ab", one short
    // of three.
    QTest::newRow("two-letter username") << "php_api"
                                         << QStringList{"General", "Shop", "", "", "INV", " ab ", "secret12", "secret12"}
                                         << QStringList{"username=Username must be at least 3 characters."}
                                         << "username";
    // Without its outer blanks the name is "ow ner", long enough for the length rule, so the blank
    // inside is what fails.
    QTest::newRow("inner blank") << "php_api"
                                 << QStringList{"General", "Shop", "", "", "INV", " ow ner ", "secret12", "secret12"}
                                 << QStringList{"username=Username cannot contain spaces."} << "username";
    // The owner values would break the blank, length and confirmation rules under php_api; none is
    // reported for this provider.
    QTest::newRow("owner fields unchecked on the document store")
        << "password" << QStringList{"General", "Shop", "", "", "INV", "a b", "1", "2"} << QStringList{} << "";
    // The sign-in card asks a new owner for 8 or more characters; the setup page holds to it.
    QTest::newRow("seven characters") << "php_api"
                                      << QStringList{"General", "Shop", "", "", "INV", "owner", "secret7", "secret7"}
                                      << QStringList{"password=Password must be at least 8 characters."} << "password";
    QTest::newRow("eight characters") << "php_api"
                                      << QStringList{"General", "Shop", "", "", "INV", "owner", "secret78", "secret78"}
                                      << QStringList{} << "";
    // Both passwords have eight characters, so the length rule is met and the difference alone is
    // reported.
    QTest::newRow("confirmation differs") << "php_api"
                                          << QStringList{"General", "Shop", "", "", "INV", "owner", "secret12", "secret21"}
                                          << QStringList{"confirm=Passwords do not match."} << "confirm";
}

void TestLoginWidget::validateSetup()
{
    QFETCH(QString, provider);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, errors);
    QFETCH(QString, focused);
    // The provider decides whether the owner's login is checked, so the session is set before the
    // form is built and its setup page shown.
    auth().setSession({}, QStringLiteral("9"), QString(), provider, false);
    LoginWidget form;
    // The form has to be on screen, because the focus check below asks the application which
    // widget holds the focus.
    form.show();
    form.showSetupPage();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // The keys are the names used in the rows' "field=message" pairs and in the focused column; a
    // field added to the validation needs an entry here to be looked at.
    const QHash<QString, QWidget*> widgets{
        {"type", form.m_businessType}, {"name", form.m_bizName},         {"email", form.m_setupEmail},
        {"phone", form.m_phone},       {"prefix", form.m_invoicePrefix}, {"username", form.m_ownerUsername},
        {"password", form.m_ownerPassword}, {"confirm", form.m_ownerPasswordConfirm}};
    // For a key the list lacks findData() gives -1, and qMax turns that into entry 0; passing -1
    // on would leave the box with no entry selected.
    form.m_businessType->setCurrentIndex(qMax(0, form.m_businessType->findData(fields.at(0))));
    form.m_bizName->setText(fields.at(1));
    form.m_setupEmail->setText(fields.at(2));
    form.m_phone->setText(fields.at(3));
    form.m_invoicePrefix->setText(fields.at(4));
    form.m_ownerUsername->setText(fields.at(5));
    form.m_ownerPassword->setText(fields.at(6));
    form.m_ownerPasswordConfirm->setText(fields.at(7));

    // The return value must agree with the messages: true exactly when the row expects no errors.
    QCOMPARE(form.validateSetup(), errors.isEmpty());
    QStringList shown;
    // Goes through the whole map, not just the fields expected to fail, so a stray error on a good
    // field is caught too.
    for (auto it = widgets.cbegin(); it != widgets.cend(); ++it) {
        const QString text = fieldError(form, it.value());
        // The property and the message have to change together, on passing fields as well as
        // failing ones.
        QCOMPARE(it.value()->property("invalid").toBool(), !text.isEmpty());
        if (!text.isEmpty())
            shown << it.key() + QLatin1Char('=') + text;
    }
    // A QHash has no fixed order, so both lists are sorted before they are compared and the rows
    // may name their errors in any order.
    shown.sort();
    QStringList expected = errors;
    expected.sort();
    QCOMPARE(shown, expected);
    if (!focused.isEmpty()) {
        QCOMPARE(form.m_setupStatus->text(), QStringLiteral("Please fix the highlighted fields."));
        QCOMPARE(QApplication::focusWidget(), widgets.value(focused));
        // Typing into a failing field clears its error at once.
        if (auto* edit = qobject_cast<QLineEdit*>(widgets.value(focused))) {
            // The new text need not be valid: "a@b" becomes "a@bx", still without a dot, and the
            // error must go all the same until the next validation. The business type is a combo
            // box, so the cast above skips it.
            edit->setText(edit->text() + QLatin1Char('x'));
            QCOMPARE(fieldError(form, edit), QString());
            QVERIFY(!edit->property("invalid").toBool());
        }
    } else {
        QCOMPARE(form.m_setupStatus->text(), QString());
    }
}

// Below eight characters the label is fixed; from eight on it rises with length and with the kinds
// of characters used.
void TestLoginWidget::passwordStrength_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("colour");
    // Under the setup's rule of eight characters a password is refused, so it reads "Too
    // short" whatever it holds (six mixed characters once read "Good").
    QTest::newRow("three lower-case letters") << "abc" << "Too short" << "#dc2626";
    QTest::newRow("six, both cases, digit: refused") << "abcDE1" << "Too short" << "#dc2626";
    QTest::newRow("seven, both cases, digit, symbol: refused") << "abcDE1!" << "Too short" << "#dc2626";
    // One kind of character at the minimum length is the lowest grade a permitted password gets;
    // the rows below add upper case, then digits, then length.
    QTest::newRow("eight lower-case letters") << "abcdefgh" << "Weak" << "#dc2626";
    QTest::newRow("eight, both cases") << "abcdEFGH" << "Fair" << "#d97706";
    QTest::newRow("eight, both cases, digit") << "abcdEF12" << "Good" << "#2563eb";
    QTest::newRow("twelve, both cases, digit") << "abcdEF123456" << "Strong" << "#059669";
    // The symbol lifts the label by one grade over the row above, while the colour stays that of
    // "Strong".
    QTest::newRow("twelve, both cases, digit, symbol") << "abcdEF12345!" << "Very strong" << "#059669";
    // Eight times the same letter reads "Fair", a grade above the eight plain letters of
    // "abcdefgh".
    QTest::newRow("non-ASCII letters count as symbols") << "áááááááá" << "Fair" << "#d97706";
}

void TestLoginWidget::passwordStrength()
{
    QFETCH(QString, password);
    QFETCH(QString, label);
    QFETCH(QString, colour);
    LoginWidget form;
    form.resize(1280, 720);
    // Turns to the setup page directly, so this test needs no sign-in and no session.
    form.m_stack->setCurrentWidget(form.m_setupScroll);
    form.show();
    // Lets the layout settle, so that the position taken below is the final one.
    QCoreApplication::processEvents();
    QVERIFY(form.m_pwStrength->isHidden());
    // Measured while the strength line is still hidden. If showing the line pushed the
    // confirmation field down, the comparison after the text is set would fail.
    const QPoint confirmAt = form.m_ownerPasswordConfirm->mapTo(&form, QPoint());
    form.m_ownerPassword->setText(password);
    QVERIFY(!form.m_pwStrength->isHidden());
    // The confirmation field stays where the mouse is going.
    QCoreApplication::processEvents();
    // Events are processed before this check because a layout change is carried out later, through
    // the event loop; compared at once, a shift would go unseen.
    QCOMPARE(form.m_ownerPasswordConfirm->mapTo(&form, QPoint()), confirmAt);
    QCOMPARE(form.m_pwStrength->text(),
             QStringLiteral("Password strength: <b style='color:%1'>%2</b>").arg(colour, label));
    form.m_ownerPassword->clear();
    QVERIFY(form.m_pwStrength->isHidden());
}

void TestLoginWidget::businessTypeHint()
{
    LoginWidget form;
    const auto select = [&form](const char* data) {
        form.m_businessType->setCurrentIndex(form.m_businessType->findData(QString::fromLatin1(data)));
        return form.m_businessTypeHint->text();
    };
    QCOMPARE(select("Grocery"), QStringLiteral("Grocery, super shop and daily-needs retail."));
    // This type has no hint of its own here and gets the general sentence.
    QCOMPARE(select("Footwear"), QStringLiteral("Choose the option that best describes your business."));
    QCOMPARE(form.m_businessType->findData(QStringLiteral("Hybrid")), -1);
    // Pins the length of the currency list, so adding or removing a currency means changing this
    // number.
    QCOMPARE(form.m_currency->count(), 39);
    // Nothing has been picked yet: this is the currency the page starts with.
    QCOMPARE(form.m_currency->currentData().toString(), QStringLiteral("BDT"));
}

void TestLoginWidget::fitDialogToScreen_data()
{
    QTest::addColumn<QSize>("preferred");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("topLeft");
    // The offscreen screen offers 800 x 800, whose centre QRect puts at (399, 399).
    QTest::newRow("sign-in dialog") << QSize(600, 780) << QSize(600, 704) << QPoint(99, 47);
    // The width is cut to 95 % of 800 = 760 and the height raised from 300 to 380. The position
    // comes from the size before the minimum applies: x = 399 - 760/2 = 19 and y = 399 - 300/2 =
    // 249.
    QTest::newRow("wider than 95 %") << QSize(900, 300) << QSize(760, 380) << QPoint(19, 249);
    // Both sides grow from 200 to 380, yet the corner is again worked out from the requested size:
    // 399 - 200/2 = 299.
    QTest::newRow("below the minimum") << QSize(200, 200) << QSize(380, 380) << QPoint(299, 299);
}

void TestLoginWidget::fitDialogToScreen()
{
    QFETCH(QSize, preferred);
    QFETCH(QSize, size);
    QFETCH(QPoint, topLeft);
    if (QGuiApplication::primaryScreen()->availableGeometry() != QRect(0, 0, 800, 800))
        QSKIP(qPrintable(QStringLiteral("needs an 800 x 800 screen, not %1 x %2").arg(QGuiApplication::primaryScreen()->availableGeometry().width()).arg(QGuiApplication::primaryScreen()->availableGeometry().height())));
    QDialog dialog;
    LoginWidget::fitDialogToScreen(&dialog, preferred);
    QCOMPARE(dialog.size(), size);
    // The minimum is the same for each row, whatever size was asked for.
    QCOMPARE(dialog.minimumSize(), QSize(380, 380));
    QCOMPARE(dialog.pos(), topLeft);
    LoginWidget::fitDialogToScreen(nullptr, preferred); // nothing happens
}

// The logo row shows the drawn logo, never the fallback word; the setup card's combo boxes
// point at the chevron in the process's private folder, not at the shared temporary folder.
void TestLoginWidget::cardShowsLogoAndPrivateChevron()
{
    LoginWidget form;
    // Searched within the sign-in page, so a label of that name elsewhere in the form cannot be
    // taken for it.
    QLabel* logo = form.m_loginPage->findChild<QLabel*>(QStringLiteral("logo"));
    QVERIFY(logo);
    QVERIFY(!logo->pixmap().isNull());
    // The size is compared in device-independent pixels, so a pixmap drawn at ratio 2, with 544 x
    // 180 real pixels, passes as well.
    QCOMPARE(logo->pixmap().deviceIndependentSize().toSize(), QSize(272, 90));
    QCOMPARE(logo->text(), QString());
    // Looks through the labels of both pages, not just the logo row.
    for (QLabel* label : form.findChildren<QLabel*>())
        QVERIFY2(label->text() != QLatin1String("ORVANE"), qPrintable(label->objectName()));

    const QString chevron = StyleImages::chevronDownPath();
    QVERIFY(QFileInfo(chevron).isFile());
    QVERIFY(QFileInfo(chevron).absolutePath() != QDir::temp().absolutePath());
    const QString css = form.m_setupPage->findChild<QFrame*>(QStringLiteral("setupCard"))->styleSheet();
    // The path has to stand in the style sheet in quotes, exactly as chevronDownPath() returns it.
    QVERIFY2(css.contains(QStringLiteral("image: url(\"%1\")").arg(chevron)), qPrintable(css));
    QVERIFY(!css.contains(QLatin1String("orvane_chevron")));
    // Looks at the machine's shared temporary folder itself, so a file of that name left there by
    // anything else fails this check too.
    QVERIFY(!QFileInfo::exists(QDir::temp().filePath(QStringLiteral("orvane_chevron.png"))));
}

// Sign-in opens the business the account owns; an account that owns none and belongs to
// several businesses is asked which one, and nothing opens when it chooses none. Being
// added to somebody else's business never takes an owner there.
void TestLoginWidget::businessToOpen_data()
{
    // businessToOpen() compares these texts to decide what to build: "staff of two" makes two
    // employers and "staff then own" adds an own business, so a reworded row has to be changed
    // there as well.
    QTest::addColumn<QString>("memberships");
    QTest::addColumn<QString>("pick");   // the picker's answer: "second", "none"; "" = no picker
    QTest::addColumn<QString>("opened"); // "own", "first", "second", "" = not signed in
    QTest::newRow("owns one, staff of an older one") << "staff then own" << "" << "own";
    QTest::newRow("staff of one") << "staff of one" << "" << "first";
    QTest::newRow("staff of two, picks the second") << "staff of two" << "second" << "second";
    QTest::newRow("staff of two, picks none") << "staff of two" << "none" << "";
}

// Builds the memberships through the API first, scripts the picker's answer, then signs in through
// the form and compares the opened business with the ids noted on the way.
void TestLoginWidget::businessToOpen()
{
    QFETCH(QString, memberships);
    QFETCH(QString, pick);
    QFETCH(QString, opened);
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());

    const QString mail = uniqueMail(QStringLiteral("staff"));
    QVERIFY(m_standin.command(QStringLiteral("account.create"), {{QStringLiteral("email"), mail},
                                                                 {QStringLiteral("name"), QStringLiteral("Rina")},
                                                                 {QStringLiteral("password"), QStringLiteral("pass-word1")}})
                .value(QStringLiteral("ok")).toBool());
    QStringList shops;
    const int employers = memberships == QLatin1String("staff of two") ? 2 : 1;
    // Each round registers an owner together with a shop, then uses that owner's token to add the
    // tested account as a cashier. Round 0 makes "Shop 1", round 1 "Shop 2".
    for (int i = 0; i < employers; ++i) {
        const QJsonObject owner = apiCall(m_standin, QStringLiteral("POST"), QStringLiteral("/v1/auth/register"), QString(),
                                          {{QStringLiteral("name"), QStringLiteral("Owner %1").arg(i)},
                                           {QStringLiteral("email"), uniqueMail(QStringLiteral("owner"))},
                                           {QStringLiteral("password"), QStringLiteral("pass-word1")},
                                           {QStringLiteral("business_name"), QStringLiteral("Shop %1").arg(i + 1)}});
        // The API sends the id as a number; it is kept as text because AuthManager::businessId()
        // is compared as text.
        const QString business = QString::number(
            owner.value(QStringLiteral("businesses")).toArray().at(0)[QStringLiteral("id")].toInteger());
        // The order counts: entry 0 is the "first" and entry 1 the "second" of the opened column.
        shops << business;
        // Checks the member the server returns, so a refused invitation fails here and not later
        // as a puzzling sign-in.
        QCOMPARE(apiCall(m_standin, QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/members").arg(business),
                         owner.value(QStringLiteral("token")).toString(),
                         {{QStringLiteral("email"), mail},
                          {QStringLiteral("username"), QStringLiteral("rina%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(6))},
                          {QStringLiteral("role"), QStringLiteral("cashier")}})
                     .value(QStringLiteral("member")).toObject().value(QStringLiteral("email")).toString(),
                 mail);
    }
    QString own;
    if (memberships == QLatin1String("staff then own")) {
        const QString token = apiCall(m_standin, QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), QString(),
                                      {{QStringLiteral("identity"), mail}, {QStringLiteral("password"), QStringLiteral("pass-word1")}})
                                  .value(QStringLiteral("token")).toString();
        // Created with the account's own token, after it had joined the other shop.
        own = QString::number(apiCall(m_standin, QStringLiteral("POST"), QStringLiteral("/v1/businesses"), token,
                                      {{QStringLiteral("name"), QStringLiteral("Rina's Own")}})
                                  .value(QStringLiteral("id")).toInteger());
        // Makes sure the own business has the higher id. Otherwise a form that simply opened the
        // lowest id would pass this row without regard to ownership.
        QVERIFY(own.toLongLong() > shops.first().toLongLong());
    }

    // Has to be in place before the click, since the picker is asked for while the click is still
    // being handled.
    Dialogs::ScriptedHandler dialogs;
    // Accepts just when the row picks the second and two items are offered; otherwise ok stays
    // false, which is how "none" declines the picker.
    dialogs.answer([&pick](const Dialogs::Request& r) {
        Dialogs::Reply reply;
        reply.ok = pick == QLatin1String("second") && r.items.size() == 2;
        reply.text = reply.ok ? r.items.at(1) : QString();
        return reply;
    });
    LoginWidget form;
    QSignalSpy completed(&form, &LoginWidget::loginCompleted);
    form.m_usernameEdit->setText(mail);
    form.m_passwordEdit->setText(QStringLiteral("pass-word1"));
    QTest::mouseClick(form.m_btnEmail, Qt::LeftButton);

    const QList<Dialogs::Request> asked = dialogs.requests(Dialogs::Kind::GetItem);
    // Rows without a pick must not be asked at all, and the others exactly once.
    QCOMPARE(asked.size(), pick.isEmpty() ? 0 : 1);
    if (!pick.isEmpty()) {
        QCOMPARE(asked.at(0).title, QStringLiteral("Choose a business"));
        // Each choice reads "name (role)", in the order in which the memberships were made.
        QCOMPARE(asked.at(0).items, (QStringList{QStringLiteral("Shop 1 (cashier)"), QStringLiteral("Shop 2 (cashier)")}));
    }
    if (opened.isEmpty()) {
        QCOMPARE(completed.count(), 0);
        QVERIFY(!auth().isLoggedIn());
        // Declining must leave nothing half open: no login, and no business remembered either.
        QVERIFY(auth().businessId().isEmpty());
        QCOMPARE(form.m_statusLabel->text(),
                 QStringLiteral("No business was chosen. Sign in again and choose the business to open."));
        return;
    }
    QVERIFY2(completed.count() >= 1, qPrintable(form.m_statusLabel->text()));
    // shops.at(1) is reached just for "second", which goes with the row that has two employers.
    const QString expected = opened == QLatin1String("own") ? own : opened == QLatin1String("first") ? shops.at(0) : shops.at(1);
    QCOMPARE(auth().businessId(), expected);
}

// The card tells a newcomer what works on this machine: on the local server with open
// sign-up that signing in creates the account, and without a Google client that Google
// sign-in is not set up rather than offering a button that fails.
void TestLoginWidget::cardSaysWhatWorksHere_data()
{
    QTest::addColumn<bool>("googleClient");
    QTest::addColumn<QString>("openSignUp");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("google");
    const QString newHere = QStringLiteral("New here? Sign in with any e-mail and a password of 8 or more characters: "
                                           "this local server creates the account, then you set up your business.");
    // The two leading blanks belong to the caption; they are part of the text comparison and of
    // the width measured below.
    const QString googleOff = QStringLiteral("  Google sign-in is not set up here");
    const QString googleOn = QStringLiteral("  Continue with Google");
    QTest::newRow("google client") << true << "" << "http://127.0.0.1:9"
                                   << "Continue with Google or sign in with your email and password." << googleOn;
    QTest::newRow("no google client") << false << "" << "http://127.0.0.1:9"
                                      << "Sign in with your email and password." << googleOff;
    // The flag together with a local address brings the newcomer's text; the next row keeps the
    // flag but has a remote address, and the usual text returns.
    QTest::newRow("local server, open sign-up") << false << "1" << "http://127.0.0.1:9" << newHere << googleOff;
    QTest::newRow("open sign-up claimed for a remote server")
        << true << "1" << "https://api.example.com" << "Continue with Google or sign in with your email and password."
        << googleOn;
}

void TestLoginWidget::cardSaysWhatWorksHere()
{
    QFETCH(bool, googleClient);
    QFETCH(QString, openSignUp);
    QFETCH(QString, server);
    QFETCH(QString, status);
    QFETCH(QString, google);
    // A client id set in the machine's environment could otherwise count as configured; here the
    // row alone decides, through the next call.
    qunsetenv("ORVANE_GOOGLE_DESKTOP_CLIENT_ID");
    GoogleOAuth::setConfiguredClient(googleClient ? QStringLiteral("client-1") : QString(), QString());
    qputenv("ORVANE_OPEN_SIGN_UP", openSignUp.toUtf8());
    qputenv("ORVANE_API_BASE_URL", server.toUtf8());
    ApiClient::instance().configure(server, 10000, QString());
    // Environment variables and the configured client belong to the whole process. The guard also
    // runs when a check returns early, so the next row does not inherit them; the ApiClient is
    // reset by init().
    const auto restore = qScopeGuard([] {
        GoogleOAuth::setConfiguredClient(QString(), QString());
        qunsetenv("ORVANE_OPEN_SIGN_UP");
        qunsetenv("ORVANE_API_BASE_URL");
    });
    // Built after the settings above, because the texts are compared straight after construction.
    LoginWidget form;
    QCOMPARE(form.m_statusLabel->text(), status);
    QCOMPARE(form.m_btnGoogle->text(), google);
    // Read whole on the card: the caption and the mark fit the button as laid out.
    form.resize(form.sizeHint());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const int needed = form.m_btnGoogle->fontMetrics().horizontalAdvance(google) + form.m_btnGoogle->iconSize().width();
    // Keeps 16 px of the button's inner width free beyond the caption and the icon.
    QVERIFY2(needed <= form.m_btnGoogle->contentsRect().width() - 16,
             qPrintable(QStringLiteral("%1 px for a %2 px button").arg(needed).arg(form.m_btnGoogle->width())));
    QCOMPARE(form.m_btnGoogle->isEnabled(), googleClient);
    // Leaving the busy state must bring the button back to what it was: without a client it stays
    // disabled and is not simply switched on again.
    form.setBusy(true);
    form.setBusy(false);
    QCOMPARE(form.m_btnGoogle->isEnabled(), googleClient);
}

// The class with Q_OBJECT is declared in this source file, so the moc output has to be included
// below it, where the class is already known.
ORVANE_TEST_MAIN(TestLoginWidget)
#include "tst_loginwidget.moc"
