/*
 * Shows the sign-in form and takes the user from typed or Google credentials to an open session.
 * The form is a stack of two pages, login and business setup, and AuthManager does the signing in
 * and keeps the session state that the handlers ask for afterwards. Sign-in calls run through
 * waitFor, which shows a progress text and locks the buttons while the call blocks. An attempt
 * then leads to the setup page, to the loginCompleted signal or to a message in a status label.
 * The pages have to be built before AuthManager's signals are connected, because the handlers use
 * their widgets.
 */
#include "pages/auth/loginwidget.h"
#include "pages/auth/loginformkit.h"

#include "auth/authmanager.h"
#include "auth/passwordrule.h"
#include "auth/googleoauthconfig.h"
#include "cloud/apiclient.h"
#include "ui/dialogs.h"
#include "ui/languagemanager.h"
#include "ui/phrasebook.h"
#include "ui/styleimages.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

using namespace LoginFormKit;

namespace {

// Compared with AuthManager::authProvider() to choose what the setup page offers and whether the
// offline login prompt is needed.
const QString kPhpApi = QStringLiteral("php_api");

// The local stand-in server started by scripts/run with open sign-up: there the first
// sign-in with a new e-mail creates the account. Only a loopback server is taken at its word.
bool localOpenSignUp()
{
    // Only the value 1 switches this on, with spaces around it ignored; "true" or "yes" count as
    // off.
    if (qEnvironmentVariable("ORVANE_OPEN_SIGN_UP").trimmed() != QLatin1String("1"))
        return false;
    // The address needs its scheme. In localhost:8080 the part before the colon is taken as the
    // scheme, so the host is empty and the answer is false. For an IPv6 address host() leaves out
    // the brackets, which is why the comparison has none.
    const QString host = QUrl(qEnvironmentVariable("ORVANE_API_BASE_URL").trimmed()).host();
    return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

// The object name ties the line to the QFrame#hline rule in the card's style sheet. It gets its
// parent later, when the layout holding it becomes part of the card's layout.
QFrame* makeLine()
{
    auto* line = new QFrame;
    line->setObjectName(QStringLiteral("hline"));
    line->setFixedHeight(1);
    return line;
}

} // namespace

LoginWidget::LoginWidget(QWidget* parent)
    : QWidget(parent)
    , m_fieldErrors(new QHash<QWidget*, QLabel*>)
{
    // Comes first, as the handlers connected below use m_stack and the status label.
    buildUi();
    AuthManager& auth = AuthManager::instance();
    // An account in several businesses picks the one to open, over this form.
    auth.setBusinessChooser([this](const QVariantList& businesses) { return chooseBusiness(businesses); });
    connect(&auth, &AuthManager::needsSetup, this, &LoginWidget::showSetupPage);
    connect(&auth, &AuthManager::loginSucceeded, this, [this](const QString&, const QString&) { emit loginCompleted(); });
    // The message goes to the page the user is looking at: the setup status when the setup page is
    // in front and has its label, otherwise the login status. The buttons are unlocked first so
    // that another attempt is possible.
    connect(&auth, &AuthManager::loginFailed, this, [this](const QString& message) {
        setBusy(false);
        QLabel* status = (m_stack->currentWidget() == m_setupScroll && m_setupStatus) ? m_setupStatus : m_statusLabel;
        status->setText(LanguageManager::currentText(message));
        applyStatusStyle(status, QLatin1String(kError), QStringLiteral("600"));
    });
}

LoginWidget::~LoginWidget()
{
    // The chooser captured this widget while AuthManager is a shared instance that lives on, so it
    // has to be taken back here. The signal connections need no such step; Qt cuts them when the
    // widget goes.
    AuthManager::instance().setBusinessChooser(nullptr);
    // Frees the table of field errors only; it stores plain pointers and does not delete the
    // labels in it.
    delete m_fieldErrors;
}

// Called by AuthManager through the function set in the constructor. The result is a position in
// the list of choices, or -1 when the dialog is cancelled. A business named Shop with the role
// Owner is offered as "Shop (Owner)"; one without a name and with id 7 as "Business 7", and
// without a role the brackets are left out.
int LoginWidget::chooseBusiness(const QVariantList& businesses)
{
    QStringList names;
    for (const QVariant& entry : businesses) {
        const QVariantMap business = entry.toMap();
        const QString name = business.value(QStringLiteral("name")).toString().trimmed();
        const QString role = business.value(QStringLiteral("role")).toString().trimmed();
        // A name from the server is shown as it is; only the program's own words are put
        // into the language this machine is set to.
        QString label = name.isEmpty() ? LanguageManager::currentText(QStringLiteral("Business %1"))
                                             .arg(business.value(QStringLiteral("id")).toString())
                                       : name;
        if (!role.isEmpty())
            label += QStringLiteral(" (%1)").arg(role);
        names << label;
    }
    bool ok = false;
    const QString picked = Dialogs::getItem(this, tr("Choose a business"),
                                            tr("This account belongs to several businesses. Choose the business to "
                                               "open:"),
                                            names, 0, false, &ok);
    return ok ? int(names.indexOf(picked)) : -1;
}

void LoginWidget::buildUi()
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    m_stack->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    root->addWidget(m_stack, 1);
    // The login page goes in first, and a stack shows the first widget it receives, so the form
    // starts there without a call to showLoginPage.
    buildLoginPage();
    buildSetupPage();
    setStyleSheet(QStringLiteral("LoginWidget { background: #f3f4f6; }"));
}

// Two facts decide the wording of the page: whether the cloud API is configured and whether a
// Google client id exists. The page is wrapped in a scroll area at the end, and that wrapper, not
// the page, is what the stack holds and showLoginPage selects.
void LoginWidget::buildLoginPage()
{
    const bool phpApiMode = ApiClient::instance().isConfigured();
    AuthManager& auth = AuthManager::instance();

    m_loginPage = new QWidget;
    m_loginPage->setObjectName(QStringLiteral("loginPage"));
    m_loginPage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The selector names the page itself; a bare background rule would also reach the widgets
    // inside it.
    m_loginPage->setStyleSheet(QStringLiteral(
        "QWidget#loginPage { background: qlineargradient(x1:0, y1:0, x2:1, y2:1,  stop:0 #e0e7ff, stop:0.5 #f5f7fb, "
        "stop:1 #dcfce7); }"));
    auto* pageLayout = new QVBoxLayout(m_loginPage);
    pageLayout->setContentsMargins(16, 16, 16, 16);

    QFrame* card = makeCard(m_loginPage, QStringLiteral("loginCard"), 410, QColor(79, 70, 229, 45));
    // One sheet on the card styles everything in it, mostly by object name. A button or line whose
    // name is changed below loses its look unless the rule here is changed too.
    card->setStyleSheet(
        QStringLiteral("QFrame#loginCard { background: #ffffff; border-radius: 24px; border: 1px solid #eef0f3; }")
        + sharedFieldCss()
        + QStringLiteral(
            "QPushButton#btnGoogle { background: #ffffff; color: #374151; border: 1.5px solid #e5e7eb; "
            "border-radius: 12px; padding: 11px; font-weight: 600; font-size: 14px; }"
            "QPushButton#btnGoogle:hover { background: #f9fafb; border-color: #c7d2fe; }"
            "QPushButton#btnGoogle:pressed { background: #f3f4f6; }"
            "QPushButton#btnGoogle:disabled { color: #b7bcc4; background: #f9fafb; }"
            "QPushButton#btnEmail { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4f46e5, stop:1 #7c3aed); "
            "color: white; border: none; border-radius: 12px; padding: 12px; font-weight: 700; font-size: 14px; }"
            "QPushButton#btnEmail:hover { background: qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 #4338ca, "
            "stop:1 #6d28d9); }"
            "QPushButton#btnEmail:pressed { background: #3730a3; }"
            "QPushButton#btnEmail:disabled { background: #c7c9fb; }"
            "QLabel#orLabel { color: #9ca3af; font-size: 11px; font-weight: 600; background: transparent; }"
            "QFrame#hline { background: #e5e7eb; min-height: 1px; max-height: 1px; border: none; }"
            "QCheckBox { color: #4b5563; font-size: 12px; spacing: 8px; }"
            "QCheckBox::indicator { width: 16px; height: 16px; border-radius: 5px; border: 1.5px solid #d1d5db; "
            "background: white; }"
            "QCheckBox::indicator:hover { border-color: #6366f1; }"
            "QCheckBox::indicator:checked { background: #4f46e5; border-color: #4f46e5; }")
        + StyleImages::tickRule(QStringLiteral("QCheckBox")));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(38, 40, 38, 34);
    layout->setSpacing(12);

    layout->addLayout(makeLogoRow(card));

    layout->addSpacing(10);
    m_btnGoogle = new QPushButton(QStringLiteral("  Continue with Google"), card);
    m_btnGoogle->setObjectName(QStringLiteral("btnGoogle"));
    m_btnGoogle->setCursor(Qt::PointingHandCursor);
    m_btnGoogle->setIcon(googleMark(20));
    m_btnGoogle->setIconSize(QSize(20, 20));
    m_btnGoogle->setMinimumHeight(46);
    // Without a Google client the button says so instead of failing with a setup message.
    const bool googleReady = !GoogleOAuth::clientId().isEmpty();
    if (!googleReady) {
        // Short enough for the card's width; the whole reason is the button's tool tip.
        m_btnGoogle->setText(QStringLiteral("  Google sign-in is not set up here"));
        m_btnGoogle->setToolTip(QStringLiteral("Sign-in with Google is not set up on this machine."));
        m_btnGoogle->setEnabled(false);
        // setBusy reads this property; without it the end of the first sign-in attempt would
        // enable the button again.
        m_btnGoogle->setProperty("unavailable", true);
    }
    connect(m_btnGoogle, &QPushButton::clicked, this, &LoginWidget::onGoogleLogin);
    layout->addWidget(m_btnGoogle);

    layout->addSpacing(2);
    auto* divider = new QHBoxLayout;
    divider->setSpacing(12);
    // The caption depends on the cloud API alone and not on whether Google can be used.
    auto* orLabel = new QLabel(phpApiMode ? QStringLiteral("OR SIGN IN WITH EMAIL")
                                          : QStringLiteral("OR SIGN IN WITH ACCOUNT"),
                               card);
    orLabel->setObjectName(QStringLiteral("orLabel"));
    divider->addWidget(makeLine(), 1);
    divider->addWidget(orLabel);
    divider->addWidget(makeLine(), 1);
    layout->addLayout(divider);

    layout->addSpacing(2);
    m_usernameEdit = new QLineEdit(card);
    m_usernameEdit->setPlaceholderText(phpApiMode ? QStringLiteral("Email or saved offline username")
                                                  : QStringLiteral("Username or Email"));
    m_usernameEdit->setClearButtonEnabled(true);
    m_usernameEdit->addAction(userIcon(), QLineEdit::LeadingPosition);
    layout->addWidget(m_usernameEdit);

    m_passwordEdit = new QLineEdit(card);
    m_passwordEdit->setPlaceholderText(QStringLiteral("Password"));
    m_passwordEdit->addAction(lockIcon(), QLineEdit::LeadingPosition);
    m_passwordToggle = attachPasswordToggle(m_passwordEdit);
    layout->addWidget(m_passwordEdit);

    m_rememberMe = new QCheckBox(QStringLiteral("Remember this device"), card);
    m_rememberMe->setCursor(Qt::PointingHandCursor);
    m_rememberMe->setChecked(auth.rememberMe());
    layout->addWidget(m_rememberMe);

    layout->addSpacing(4);
    m_btnEmail = new QPushButton(QStringLiteral("Sign in"), card);
    m_btnEmail->setObjectName(QStringLiteral("btnEmail"));
    m_btnEmail->setCursor(Qt::PointingHandCursor);
    m_btnEmail->setMinimumHeight(46);
    m_btnEmail->setDefault(true);
    connect(m_btnEmail, &QPushButton::clicked, this, &LoginWidget::onEmailLogin);
    layout->addWidget(m_btnEmail);

    m_statusLabel = new QLabel(card);
    m_statusLabel->setObjectName(QStringLiteral("status"));
    m_statusLabel->setWordWrap(true);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    applyStatusStyle(m_statusLabel, QLatin1String(kNeutral), QStringLiteral("500"));
    // The order goes from the special case to the general one: a local server with open sign-up,
    // the cloud with Google, the cloud without it, a saved login on this device, and last the
    // plain request. The first text is translated with its %1 still in it, and the minimum length
    // is put in afterwards.
    if (phpApiMode && localOpenSignUp())
        m_statusLabel->setText(LanguageManager::currentText(
                                   QStringLiteral("New here? Sign in with any e-mail and a password of %1 or more "
                                                  "characters: this local server creates the "
                                                  "account, then you set up your business."))
                                   .arg(PasswordRule::kOwnerMinLength));
    else if (phpApiMode && googleReady)
        m_statusLabel->setText(QStringLiteral("Continue with Google or sign in with your email and password."));
    else if (phpApiMode)
        m_statusLabel->setText(QStringLiteral("Sign in with your email and password."));
    else if (auth.hasLocalOfflineCredentials())
        m_statusLabel->setText(QStringLiteral("Offline login is available on this device."));
    else
        m_statusLabel->setText(QStringLiteral("Use your Username or Email and Password to continue."));
    layout->addWidget(m_statusLabel);

    // Enter moves from the name to the password and, from there, signs in. The empty qOverload
    // picks the setFocus that takes no reason, since the signal carries no argument.
    connect(m_usernameEdit, &QLineEdit::returnPressed, m_passwordEdit, qOverload<>(&QWidget::setFocus));
    connect(m_passwordEdit, &QLineEdit::returnPressed, this, &LoginWidget::onEmailLogin);

    // Equal stretches above and below keep the card in the middle while the window is taller than
    // the card.
    pageLayout->addStretch();
    pageLayout->addWidget(card, 0, Qt::AlignHCenter);
    pageLayout->addStretch();
    m_loginScroll = makeScrollPage(m_loginPage);
    m_stack->addWidget(m_loginScroll);
}

// Locks or unlocks the sign-in and create buttons together. A button that does not exist yet is
// skipped, and one marked unavailable stays disabled even when busy ends.
void LoginWidget::setBusy(bool busy)
{
    for (QPushButton* button : {m_btnGoogle, m_btnEmail, m_btnCreateBiz})
        if (button)
            button->setEnabled(!busy && !button->property("unavailable").toBool());
}

// Runs a blocking sign-in call on the GUI thread and passes on its result. A null status or an
// empty text leaves the label alone, but the buttons are locked in any case. They are unlocked
// before the return, so a caller that wants one disabled has to do so afterwards.
template<typename Call>
bool LoginWidget::waitFor(QLabel* status, const QString& text, const QString& color, Call call)
{
    // Set while the form is on screen, after its language pass: in the machine's language.
    if (status && !text.isEmpty()) {
        status->setText(LanguageManager::currentText(text));
        applyStatusStyle(status, color, QStringLiteral("600"));
    }
    setBusy(true);
    // Lets the new text and the greyed buttons be painted before the call holds up the event loop.
    // User input is left out, so a second click cannot start another sign-in from inside this one.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const bool ok = call();
    setBusy(false);
    return ok;
}

// The session has cached the offline login (or checked it) while signing in, and the main
// window reads the branch list and the employee once the form is done: nothing here pays
// for a second password hash or a second employee read.
void LoginWidget::finishTypedSignIn()
{
    AuthManager& auth = AuthManager::instance();
    // Stored before the signal, so whoever reacts to loginCompleted already finds the choice.
    // Without the check box it counts as ticked.
    auth.setRememberMe(m_rememberMe ? m_rememberMe->isChecked() : true);
    emit loginCompleted();
}

// Tries the login saved on this device first, if there is one, and goes online when that gives no
// session. A wrong password for the saved login ends the attempt at once, while other failures,
// such as a name the device does not know, fall through to the online sign-in.
void LoginWidget::onEmailLogin()
{
    AuthManager& auth = AuthManager::instance();
    const QString identity = m_usernameEdit->text().trimmed();
    // Taken as typed, unlike the name: spaces at either end are part of the password.
    const QString pass = m_passwordEdit->text();
    if (identity.isEmpty() || pass.isEmpty()) {
        m_statusLabel->setText(LanguageManager::currentText(
            QStringLiteral("Please enter your Username or Email and Password to continue.")));
        applyStatusStyle(m_statusLabel, QLatin1String(kError), QStringLiteral("600"));
        return;
    }
    // An @ decides which of the two is filled: "maria" becomes the username and leaves the e-mail
    // empty, "maria@shop" the other way round. Exactly one is set from here on, so testing
    // username.isEmpty() is enough to choose the call.
    const bool isEmail = identity.contains(QLatin1Char('@'));
    const QString email = isEmail ? identity : QString();
    const QString username = isEmail ? QString() : identity;

    if (auth.hasLocalOfflineCredentials()) {
        const QString loginKey = username.isEmpty() ? email : username;
        // One sign-in: the saved login, then the cloud session when the cloud answers.
        const bool offline =
            waitFor(m_statusLabel, QStringLiteral("Checking your saved device login…"), QLatin1String(kProgress), [&] {
                // The callback runs inside the blocking call, so the new text needs its own
                // processEvents to appear, again without user input.
                return auth.loginWithSavedLogin(loginKey, pass, [this] {
                    m_statusLabel->setText(LanguageManager::currentText(QStringLiteral("Connecting to vEdizu Cloud…")));
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                });
            });
        // Both are checked: the call has to succeed and a session has to be open before the form
        // is finished.
        if (offline && auth.isLoggedIn()) {
            finishTypedSignIn();
            return;
        }
        // The reason is recognised by its English wording, ignoring case. If AuthManager words it
        // differently, this branch is passed over and the same password is tried online.
        if (!offline && auth.lastError().contains(QStringLiteral("Incorrect password"), Qt::CaseInsensitive)) {
            m_statusLabel->setText(LanguageManager::currentText(
                QStringLiteral("Incorrect password. Please check your Password and try again.")));
            applyStatusStyle(m_statusLabel, QLatin1String(kError), QStringLiteral("600"));
            return;
        }
    }

    const bool ok = waitFor(m_statusLabel, QStringLiteral("Signing in… please wait."), QLatin1String(kProgress), [&] {
        return username.isEmpty() ? auth.loginWithEmailPassword(email, pass)
                                  : auth.loginWithUsernamePassword(username, pass);
    });
    // Asked before isLoggedIn(), so an account that still lacks a business goes to the setup page
    // and does not finish the form.
    if (ok && auth.needsBusinessSetup()) {
        showSetupPage();
        // The owner's login fields appear only for an account that came through the cloud API; for
        // another provider they are hidden.
        m_ownerLoginBox->setVisible(auth.authProvider() == kPhpApi);
        m_btnCreateBiz->setText(
            Phrasebook::buttonText(LanguageManager::currentText(QStringLiteral("Create Business & Continue"))));
    } else if (ok && auth.isLoggedIn()) {
        finishTypedSignIn();
    } else if (!ok) {
        // AuthManager's own reason is preferred; the general sentence stands in when it left none.
        const QString message = auth.lastError().isEmpty()
            ? QStringLiteral("Login failed. Please check your Username or Email and Password.")
            : auth.lastError();
        m_statusLabel->setText(LanguageManager::currentText(message));
        applyStatusStyle(m_statusLabel, QLatin1String(kError), QStringLiteral("600"));
    }
}

// Has four outcomes: a business still to be set up, an identity confirmed without a session, an
// open session, and a failure. They are tested in that order, so the last success branch can rely
// on being logged in with no setup pending.
void LoginWidget::onGoogleLogin()
{
    AuthManager& auth = AuthManager::instance();
    const bool ok = waitFor(m_statusLabel, QStringLiteral("Please wait while we verify your Google account…"),
                            QLatin1String(kGoogleWait), [&] { return auth.loginWithGoogle(this); });
    if (ok && auth.needsBusinessSetup()) {
        showSetupPage();
        if (auth.authProvider() == kPhpApi) {
            m_ownerLoginBox->setVisible(true);
            m_btnCreateBiz->setText(
                Phrasebook::buttonText(LanguageManager::currentText(QStringLiteral("Create Business & Continue"))));
        }
        // Removes the text of an earlier attempt. The name and e-mail from Google then fill only
        // empty fields, so what the user has already typed on the setup page is kept.
        m_setupStatus->clear();
        if (m_ownerName->text().isEmpty())
            m_ownerName->setText(auth.displayName());
        if (m_setupEmail->text().isEmpty())
            m_setupEmail->setText(auth.email());
    } else if (ok && !auth.isLoggedIn()) {
        // Google confirmed who the user is but no session was opened, so the form asks for the
        // password and offers the confirmed e-mail as the name.
        m_statusLabel->setText(LanguageManager::currentText(
            QStringLiteral("Google check was successful. Please sign in with your Username or Email and Password.")));
        applyStatusStyle(m_statusLabel, QLatin1String(kProgress), QStringLiteral("600"));
        // Has to come after waitFor, which has just enabled the buttons again.
        m_btnGoogle->setEnabled(false);
        if (m_usernameEdit->text().isEmpty())
            m_usernameEdit->setText(auth.email());
    } else if (ok) {
        auth.setRememberMe(m_rememberMe ? m_rememberMe->isChecked() : true);
        // The prompt is modal and runs before the signal, while this form is still there to be its
        // parent.
        promptOfflineLoginSetup();
        emit loginCompleted();
    } else {
        // The sentence and the reason are translated separately, since the reason is a phrase of
        // its own and changes with each failure.
        m_statusLabel->setText(LanguageManager::currentText(QStringLiteral("Google sign-in failed. %1"))
                                   .arg(LanguageManager::currentText(auth.lastError())));
        applyStatusStyle(m_statusLabel, QLatin1String(kError), QStringLiteral("600"));
    }
}

// Offers a username and password for signing in on this device after a Google sign-in. It is
// passed over when no session is open, when this user already has an offline login, when the cloud
// account has a username, or when the offer was declined before for this business.
void LoginWidget::promptOfflineLoginSetup()
{
    AuthManager& auth = AuthManager::instance();
    if (!auth.isLoggedIn() || auth.hasOfflineCredentialsForCurrentUser())
        return;
    QSettings prompts(QStringLiteral("Kestrova"), QStringLiteral("ORVANE"));
    // The refusal is kept per business: id 12 gives the key offlineLoginPrompt/12, so declining
    // there does not silence the prompt for another one.
    const QString promptKey = QStringLiteral("offlineLoginPrompt/%1").arg(auth.businessId());
    if (auth.authProvider() == kPhpApi && !auth.username().trimmed().isEmpty()) {
        qInfo() << "Offline login prompt skipped: the cloud account already has a username/password.";
        return;
    }
    if (prompts.value(promptKey, false).toBool())
        return;

    // Shown before the main window, which puts its dialogs into its language: this one
    // speaks the machine's language itself.
    QDialog dialog(this);
    dialog.setWindowTitle(LanguageManager::currentText(QStringLiteral("Set offline login")));
    auto* layout = new QVBoxLayout(&dialog);
    auto* intro =
        new QLabel(LanguageManager::currentText(QStringLiteral(
                       "Choose a Username and Password to sign in on this device without internet or Google.")),
                   &dialog);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* form = new QFormLayout;
    auto* user = new QLineEdit(auth.username(), &dialog);
    user->setObjectName(QStringLiteral("offlineUsername"));
    user->setPlaceholderText(LanguageManager::currentText(QStringLiteral("At least 3 characters")));
    auto* pass = new QLineEdit(&dialog);
    pass->setObjectName(QStringLiteral("offlinePassword"));
    pass->setEchoMode(QLineEdit::Password);
    pass->setPlaceholderText(LanguageManager::currentText(QStringLiteral("At least 6 characters")));
    auto* confirm = new QLineEdit(&dialog);
    confirm->setObjectName(QStringLiteral("offlineConfirm"));
    confirm->setEchoMode(QLineEdit::Password);
    confirm->setPlaceholderText(LanguageManager::currentText(QStringLiteral("Repeat password")));
    form->addRow(LanguageManager::currentText(QStringLiteral("Username")), user);
    form->addRow(LanguageManager::currentText(QStringLiteral("Password")), pass);
    form->addRow(LanguageManager::currentText(QStringLiteral("Confirm")), confirm);
    layout->addLayout(form);
    auto* error = new QLabel(&dialog);
    error->setObjectName(QStringLiteral("offlineError"));
    // The sign-in's reason may carry what was typed: shown as written, never as markup.
    error->setTextFormat(Qt::PlainText);
    error->setWordWrap(true);
    error->setStyleSheet(QStringLiteral("color:#dc2626;"));
    layout->addWidget(error);
    // The captions are the program's own, so each button is given a role; the roles are what make
    // the box send accepted or rejected.
    auto* buttons = new QDialogButtonBox(&dialog);
    buttons->addButton(Phrasebook::buttonText(LanguageManager::currentText(QStringLiteral("Save"))),
                       QDialogButtonBox::AcceptRole);
    buttons->addButton(Phrasebook::buttonText(LanguageManager::currentText(QStringLiteral("Skip"))),
                       QDialogButtonBox::RejectRole);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // Save is not connected to accept() directly, so a failed check leaves the dialog open with
    // its message and the typed text. The two passwords are compared first, and nothing is handed
    // to AuthManager while they differ; any further objection comes back from setOfflineLogin
    // through lastError().
    connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (pass->text() != confirm->text()) {
            error->setText(LanguageManager::currentText(QStringLiteral("Passwords do not match.")));
            return;
        }
        if (!auth.setOfflineLogin(user->text(), pass->text())) {
            error->setText(LanguageManager::currentText(auth.lastError()));
            return;
        }
        dialog.accept();
    });
    // Skip, Escape and closing the window all count as a refusal and are remembered. After a
    // successful save no mark is written. sync() writes the setting at once instead of leaving it
    // to a later moment.
    if (Dialogs::exec(&dialog) != QDialog::Accepted) {
        prompts.setValue(promptKey, true);
        prompts.sync();
    }
}

void LoginWidget::showLoginPage()
{
    m_stack->setCurrentWidget(m_loginScroll);
}

// Reached from AuthManager's needsSetup signal and from both sign-in handlers, so it can run twice
// for one attempt; selecting the page already in front changes nothing.
void LoginWidget::showSetupPage()
{
    m_stack->setCurrentWidget(m_setupScroll);
}

// Limits a dialog to 95 % of the width and 88 % of the height of the usable screen area and
// centres it there. A preferred 900 x 800 on an area of 1366 x 728 keeps its width, as 1298 would
// fit, but is cut to a height of 641. A null dialog is ignored.
void LoginWidget::fitDialogToScreen(QDialog* dialog, const QSize& preferred)
{
    if (!dialog)
        return;
    QScreen* screen = dialog->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // Used when Qt reports no screen at all, so the sizes below still have something to be
    // measured against.
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 720);
    const int width = qMin(preferred.width(), qRound(area.width() * 0.95));
    const int height = qMin(preferred.height(), qRound(area.height() * 0.88));
    dialog->setMinimumSize(380, 380);
    dialog->resize(width, height);
    // move() sets the top left corner, so half the size is taken off the centre: in the example
    // above (682, 363) minus (450, 320) gives (232, 43).
    dialog->move(area.center() - QPoint(width / 2, height / 2));
}
