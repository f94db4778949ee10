// The "Updates" panel (the update manager's state, mode and actions) and the "Account"
// panel (who is signed in, the account password and the username).

#include "pages/settings/settingswidget.h"

#include "auth/authmanager.h"
#include "data/databasemanager.h"
#include "cloud/updatemanager.h"
#include "pages/settings/settingslayoutkit.h"
#include "ui/languagemanager.h"
#include "ui/permissionguard.h"

#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace SettingsKit;

namespace {

// Builds two settings panels and keeps their labels and buttons in step with UpdateManager and
// AuthManager, which hold the real state. The update panel fills itself while it is built and
// again on each stateChanged signal. The account panel is built empty and gets its values from
// refreshAccountInfo, which also runs after a password or username change. Both refresh methods
// return at once while their panel has not been built. Account actions check the input locally
// first, then call AuthManager, and report the outcome in one coloured status line.
constexpr int kReleaseNotesShown = 600;

// Red goes with a request that was refused, amber with a change that went through but left
// something to tell the user, green with full success.
const char* const kAccountErrorColor = "#dc2626";
const char* const kAccountWarningColor = "#b45309";
const char* const kAccountSuccessColor = "#059669";

// The field is returned without a parent; the layout it is added to brings it under the panel,
// which then owns it.
QLineEdit* accountPasswordEdit(const QString& placeholder)
{
    auto* edit = new QLineEdit;
    edit->setPlaceholderText(placeholder);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

// The account has a password to confirm: one set on the server, or an offline copy here.
bool accountHasPassword(const AuthManager& auth)
{
    // Either source is enough. A user record without "password_configured" reads as false, and
    // then the local hash alone decides. onLinkPassword and refreshAccountInfo share this test, so
    // the current-password field is enabled under the same condition that makes the change ask for
    // it.
    return auth.currentUser().value(QStringLiteral("password_configured")).toBool()
        || !auth.localPasswordHashForCurrentUser().isEmpty();
}

} // namespace

// Expected to run once for the widget: it overwrites the member pointers and adds a connection to
// the shared UpdateManager. The panel is complete when it returns, because the last step fills in
// the current state.
QWidget* SettingsWidget::buildUpdatesPanel()
{
    QVBoxLayout* root = nullptr;
    QWidget* page = makePanel(&root);
    QVBoxLayout* content = nullptr;
    QFrame* card = SettingsKit::makeSection(&content, QStringLiteral("🔄"), QStringLiteral("Software Updates"),
                               QStringLiteral("Keep the application up to date"), QStringLiteral("#7c3aed"));
    UpdateManager& updates = UpdateManager::instance();

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    auto* version = new QLabel;
    version->setObjectName(QStringLiteral("updVersion"));
    m_updStatus = new QLabel;
    m_updStatus->setObjectName(QStringLiteral("updStatus"));
    m_updLastUpdated = new QLabel;
    m_updLastUpdated->setObjectName(QStringLiteral("updLastUpdated"));
    tiles->addWidget(infoTile(version), 1);
    tiles->addWidget(infoTile(m_updStatus), 1);
    tiles->addWidget(infoTile(m_updLastUpdated), 1);
    // Set here and not in refreshUpdatesPanel, since the installed version stays the same while
    // the program runs; that is also why this label needs no member.
    version->setText(keyValueText(QStringLiteral("Installed version"),
                                  QStringLiteral("v") + UpdateManager::currentVersion()));
    content->addLayout(tiles);

    // Release notes come from the server: shown as text, never as markup.
    m_updNotes = new QLabel;
    m_updNotes->setObjectName(QStringLiteral("updNotes"));
    m_updNotes->setTextFormat(Qt::PlainText);
    m_updNotes->setWordWrap(true);
    m_updNotes->setStyleSheet(QStringLiteral("background:#f5f3ff; border:1px solid #ddd6fe; border-radius:8px; "
                                             "padding:8px 12px; color:#4c1d95; font-size:12px;"));
    content->addWidget(m_updNotes);

    m_updMode = new QComboBox;
    m_updMode->setMaximumWidth(440);
    m_updMode->addItem(QStringLiteral("Ask me before updating (recommended)"), int(UpdateManager::Ask));
    m_updMode->addItem(QStringLiteral("Update automatically (installs when I close the app)"), int(UpdateManager::Auto));
    m_updMode->addItem(QStringLiteral("Do not check automatically"), int(UpdateManager::Off));
    // Looked up by the stored enum value, so the order of the entries can change freely. An
    // unknown mode gives -1 and leaves the first entry, "Ask", showing.
    const int modeIndex = m_updMode->findData(int(updates.mode()));
    if (modeIndex >= 0)
        m_updMode->setCurrentIndex(modeIndex);
    content->addLayout(SettingsKit::fieldBlock(QStringLiteral("Update mode"), m_updMode));

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_updCheck = makeBtn(QStringLiteral("Check for updates"), QStringLiteral("#7c3aed"), true, 150, 14);
    m_updInstall = makeBtn(QStringLiteral("Update now"), QStringLiteral("#16a34a"), false, 130, 14);
    buttons->addWidget(m_updCheck);
    buttons->addWidget(m_updInstall);
    buttons->addStretch();
    content->addLayout(buttons);
    content->addWidget(noteLabel(QStringLiteral("Updates never touch your database, backups or settings. A safety "
                                                "copy of your data is made automatically before every update.")));
    root->addWidget(card);
    root->addStretch();

    // `activated` comes from a choice by the user, so the setCurrentIndex above does not write the
    // mode back. The choice goes to the manager at once, without waiting for "Save Settings".
    connect(m_updMode, &QComboBox::activated, this, [this](int index) {
        UpdateManager::instance().setMode(UpdateManager::Mode(m_updMode->itemData(index).toInt()));
    });
    connect(m_updCheck, &QPushButton::clicked, this, [] { UpdateManager::instance().checkNow(true); });
    // Installing needs the edit right on the settings module. When it is refused, the click ends
    // before the manager is called.
    connect(m_updInstall, &QPushButton::clicked, this, [this] {
        if (!requireModuleAction(this, QStringLiteral("settings"), QStringLiteral("edit")))
            return;
        UpdateManager::instance().installNow();
    });
    // The manager is a singleton that outlives this page. With `this` as the receiver, Qt drops
    // the connection when the widget is destroyed.
    connect(&updates, &UpdateManager::stateChanged, this, &SettingsWidget::refreshUpdatesPanel);
    refreshUpdatesPanel();
    return page;
}

// Derives every visible part from the manager's present state and keeps nothing of its own, so it
// can be called at any time and as often as wanted.
void SettingsWidget::refreshUpdatesPanel()
{
    // The update widgets are made together in buildUpdatesPanel, so this one pointer stands for
    // all of them.
    if (!m_updStatus)
        return;
    const UpdateManager& updates = UpdateManager::instance();
    const UpdateManager::State state = updates.state();
    m_updStatus->setText(keyValueText(QStringLiteral("Status"), updates.statusText()));
    m_updLastUpdated->setText(keyValueText(QStringLiteral("Last updated"), updates.lastUpdatedText()));
    const bool available = updates.updateAvailable();
    // A finished download keeps the install button visible even if no update is reported as
    // available. During a download the button can still be seen but is disabled, so the install
    // cannot be started a second time.
    m_updInstall->setVisible(available || state == UpdateManager::Ready);
    m_updInstall->setEnabled(state != UpdateManager::Downloading);
    // A new check is blocked while one is running and while a download is under way; in other
    // states, Ready included, the button works.
    m_updCheck->setEnabled(state != UpdateManager::Checking && state != UpdateManager::Downloading);
    // The text is cut by length, without an ellipsis: notes of 900 characters show their first
    // 600. Without an available update the text is empty, which also hides the box below so that
    // no empty frame remains.
    const QString notes = available ? updates.available().notes.left(kReleaseNotesShown) : QString();
    m_updNotes->setText(notes);
    m_updNotes->setVisible(!notes.isEmpty());
}

// Makes the widgets but leaves the tiles, the email and the username blank; refreshAccountInfo has
// to run before the panel shows anything about the account.
QWidget* SettingsWidget::buildAccountPanel()
{
    QVBoxLayout* root = nullptr;
    QWidget* page = makePanel(&root);

    QVBoxLayout* who = nullptr;
    QFrame* whoCard = SettingsKit::makeSection(&who, QStringLiteral("🔐"), QStringLiteral("Account & vEdizu Login"),
                                  QStringLiteral("Currently signed-in account"), QStringLiteral("#0d9488"));
    auto* tiles = new QGridLayout;
    tiles->setHorizontalSpacing(12);
    tiles->setVerticalSpacing(10);
    tiles->setColumnStretch(0, 1);
    tiles->setColumnStretch(1, 1);
    lblAuthEmail = new QLabel;
    lblAuthProvider = new QLabel;
    lblAuthBiz = new QLabel;
    lblAuthUid = new QLabel;
    tiles->addWidget(infoTile(lblAuthEmail), 0, 0);
    tiles->addWidget(infoTile(lblAuthProvider), 0, 1);
    tiles->addWidget(infoTile(lblAuthBiz), 1, 0);
    tiles->addWidget(infoTile(lblAuthUid), 1, 1);
    who->addLayout(tiles);
    root->addWidget(whoCard);

    QVBoxLayout* pass = nullptr;
    QFrame* passCard = SettingsKit::makeSection(&pass, QStringLiteral("🔗"), QStringLiteral("Change Account Password"),
                                   QStringLiteral("Update the password stored by the vEdizu account API"),
                                   QStringLiteral("#2563eb"));
    auto* form = new QGridLayout;
    form->setHorizontalSpacing(14);
    form->setVerticalSpacing(10);
    form->setColumnStretch(0, 1);
    form->setColumnStretch(1, 1);
    editLinkEmail = new QLineEdit;
    editLinkEmail->setPlaceholderText(QStringLiteral("Email"));
    // The email is shown for information and comes from refreshAccountInfo. onLinkPassword reads
    // it back from this field, so a password change is refused while it is blank.
    editLinkEmail->setReadOnly(true);
    // Whoever sits at an unlocked, signed-in computer must not be able to take the account
    // over: a password change first proves the current one.
    editCurrentPassword = accountPasswordEdit(QStringLiteral("Current password"));
    editLinkPassword = accountPasswordEdit(QStringLiteral("New password"));
    editLinkPassword2 = accountPasswordEdit(QStringLiteral("Confirm password"));
    form->addLayout(SettingsKit::fieldBlock(QStringLiteral("Email"), editLinkEmail), 0, 0, 1, 2);
    form->addLayout(SettingsKit::fieldBlock(QStringLiteral("Current password"), editCurrentPassword), 1, 0);
    form->addLayout(SettingsKit::fieldBlock(QStringLiteral("New password"), editLinkPassword), 2, 0);
    form->addLayout(SettingsKit::fieldBlock(QStringLiteral("Confirm password"), editLinkPassword2), 2, 1);
    pass->addLayout(form);
    auto* passRow = new QHBoxLayout;
    btnLinkPassword = makeBtn(QStringLiteral("Change Password"), QStringLiteral("#2563eb"), false, 220, 14);
    passRow->addWidget(btnLinkPassword);
    passRow->addStretch();
    pass->addLayout(passRow);
    root->addWidget(passCard);

    QVBoxLayout* user = nullptr;
    QFrame* userCard = SettingsKit::makeSection(&user, QStringLiteral("👤"), QStringLiteral("Username"),
                                   QStringLiteral("Username used to sign in to your vEdizu account"),
                                   QStringLiteral("#9333ea"));
    auto* userRow = new QHBoxLayout;
    userRow->setSpacing(12);
    editUsername = new QLineEdit;
    editUsername->setPlaceholderText(QStringLiteral("username"));
    editUsername->setMaximumWidth(320);
    userRow->addLayout(SettingsKit::fieldBlock(QStringLiteral("Username"), editUsername));
    auto* buttonColumn = new QVBoxLayout;
    // The stretch pushes the button to the bottom of the row, level with the input and not with
    // the caption above it.
    buttonColumn->addStretch();
    btnRegisterUsername = makeBtn(QStringLiteral("Save Username"), QStringLiteral("#9333ea"), false, 160, 14);
    buttonColumn->addWidget(btnRegisterUsername);
    userRow->addLayout(buttonColumn);
    userRow->addStretch();
    user->addLayout(userRow);
    auto* hashCaption = new QLabel(QStringLiteral("Password Status / Local Offline Hash"));
    hashCaption->setStyleSheet(QStringLiteral("font-size:11.5px; font-weight:600; color:#475569;"));
    user->addWidget(hashCaption);
    // Despite its name, this label receives sentences saying whether a password and an offline
    // sign-in exist; the hash itself is not put on screen.
    lblPasswordHash = new QLabel;
    lblPasswordHash->setTextFormat(Qt::PlainText);
    lblPasswordHash->setWordWrap(true);
    lblPasswordHash->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lblPasswordHash->setStyleSheet(QStringLiteral("color:#64748b; font-family:monospace; font-size:11px;"));
    user->addWidget(lblPasswordHash);
    // Messages of the sign-in service and the server: shown as text, never as markup.
    lblAccountStatus = new QLabel;
    lblAccountStatus->setTextFormat(Qt::PlainText);
    lblAccountStatus->setWordWrap(true);
    // Starts with an empty line but with its style already set. The colour has no effect until a
    // message is shown.
    setAccountStatus(QString(), kAccountErrorColor);
    user->addWidget(lblAccountStatus);
    root->addWidget(userCard);
    root->addStretch();

    connect(btnLinkPassword, &QPushButton::clicked, this, &SettingsWidget::onLinkPassword);
    connect(btnRegisterUsername, &QPushButton::clicked, this, &SettingsWidget::onRegisterUsername);
    return page;
}

// Needs the label made by buildAccountPanel. The message replaces the previous one, so the line
// shows the latest outcome. The text goes in through setText and not through the style's arg(), so
// a percent sign or quote in a server message cannot disturb the style sheet.
void SettingsWidget::setAccountStatus(const QString& text, const char* color)
{
    lblAccountStatus->setStyleSheet(QStringLiteral("color:%1; font-size:12px;").arg(QLatin1String(color)));
    lblAccountStatus->setText(text);
}

// Reads everything afresh from AuthManager, so callers pass nothing and simply call it after the
// account changed. It leaves the status line alone, which lets onLinkPassword and
// onRegisterUsername set their message first and refresh afterwards.
void SettingsWidget::refreshAccountInfo()
{
    if (!lblAuthUid)
        return;
    const AuthManager& auth = AuthManager::instance();
    // An empty value becomes a dash, so a tile does not look as if it failed to load.
    const auto orDash = [](const QString& value) { return value.isEmpty() ? QStringLiteral("—") : value; };
    const QString uid = auth.firebaseUid();
    // The panel is filled again after the window's language pass: its words are put into the
    // machine's language here, the ids and addresses stay as they are.
    const auto shown = [](const char* english) { return LanguageManager::currentText(QString::fromUtf8(english)); };
    lblAuthUid->setText(keyValueText(shown("Account ID"), uid.isEmpty() ? shown("(not signed in)") : uid));
    lblAuthBiz->setText(keyValueText(shown("Business ID"), orDash(auth.businessId())));
    lblAuthEmail->setText(keyValueText(shown("Email"), orDash(auth.email())));
    // How this device signed in and the code its document numbers carry, in the words of
    // the sign-in card; the internal provider and device ids are for the log only.
    const QString provider = auth.authProvider();
    // The order of the tests matters: the two exact names come first, then anything containing
    // "google" in any case, such as "google.com", and any other non-empty provider counts as
    // e-mail and password. An empty provider leaves this text empty, and orDash turns it into a
    // dash.
    QString signedInWith;
    if (provider == QLatin1String("php_api"))
        signedInWith = auth.isOfflineMode() ? shown("vEdizu Cloud (offline for now)") : shown("vEdizu Cloud");
    else if (provider == QLatin1String("offline"))
        signedInWith = shown("This device only (offline sign-in)");
    else if (provider.contains(QLatin1String("google"), Qt::CaseInsensitive))
        signedInWith = shown("Google account");
    else if (!provider.isEmpty())
        signedInWith = shown("E-mail and password");
    const QString code = DatabaseManager::numberingDeviceTag();
    // Two facts share one tile, each with its own dash. A Google sign-in with code "A1" reads
    // "Google account · document numbers carry A1"; with no code it reads "Google account · —".
    // The code is inserted after the sentence was translated, so a translation must keep the %1.
    lblAuthProvider->setText(keyValueText(shown("Signed in with · This device"),
                                          orDash(signedInWith) + QStringLiteral(" · ")
                                              + (code.isEmpty() ? QStringLiteral("—")
                                                                : shown("document numbers carry %1").arg(code))));
    if (editLinkEmail->text().isEmpty() && !auth.email().isEmpty())
        editLinkEmail->setText(auth.email());
    // Replaces whatever was typed. onRegisterUsername therefore refreshes only after success, and
    // a refused name stays in the field to be corrected.
    editUsername->setText(auth.username());
    const bool serverPassword = auth.currentUser().value(QStringLiteral("password_configured")).toBool();
    const bool offline = !auth.localPasswordHashForCurrentUser().isEmpty();
    // The two lines are independent: the first speaks of the server's password, the second of the
    // offline copy on this device, and all four combinations can occur.
    lblPasswordHash->setText(
        (serverPassword ? shown("vEdizu password: set (secure hash stored on server)") : shown("vEdizu password: not set"))
        + QLatin1Char('\n')
        + (offline ? shown("An offline sign-in for this user is stored on this device.")
                   : shown("No local offline password hash on this device.")));
    // Without a password there is nothing to confirm. After a first password is set, the refresh
    // at the end of onLinkPassword enables the field for the next change.
    editCurrentPassword->setEnabled(accountHasPassword(auth));
}

// Works from the cheapest test to the most costly: field contents, sign-in state, current
// password, then the change itself. Each failure shows its reason and returns, leaving the typed
// values in place for another try.
void SettingsWidget::onLinkPassword()
{
    const QString email = editLinkEmail->text().trimmed();
    // Passwords are taken exactly as typed, while the email is trimmed: a leading or trailing
    // space is part of the password.
    const QString password = editLinkPassword->text();
    const QString confirm = editLinkPassword2->text();
    if (email.isEmpty() || password.isEmpty()) {
        setAccountStatus(QStringLiteral("Account email and new password are required."), kAccountErrorColor);
        return;
    }
    if (password != confirm) {
        setAccountStatus(QStringLiteral("Passwords do not match."), kAccountErrorColor);
        return;
    }
    // The length counts UTF-16 units: "abcd123" has 7 and is refused, "abcd1234" has 8 and passes.
    if (password.size() < 8) {
        setAccountStatus(QStringLiteral("Password must be at least 8 characters."), kAccountErrorColor);
        return;
    }
    AuthManager& auth = AuthManager::instance();
    if (!auth.isLoggedIn()) {
        setAccountStatus(QStringLiteral("Sign in to the vEdizu account first."), kAccountErrorColor);
        return;
    }
    // An account without any password skips this step and goes straight to setting its first one.
    if (accountHasPassword(auth)) {
        const QString current = editCurrentPassword->text();
        if (current.isEmpty()) {
            setAccountStatus(QStringLiteral("Enter your current password."), kAccountErrorColor);
            return;
        }
        if (!auth.verifyCurrentUserPassword(current)) {
            setAccountStatus(auth.lastError(), kAccountErrorColor);
            return;
        }
    }
    // The account is changed before the offline copy is written, so a refusal here returns without
    // saving credentials that the account did not accept.
    if (!auth.linkEmailPassword(email, password)) {
        setAccountStatus(auth.lastError(), kAccountErrorColor);
        return;
    }
    const QString done = QStringLiteral(
        "Password changed. On this device you can now sign in offline with Email/Username + Password (no Google "
        "Auth, no sync). Use Remember me to skip the login screen next time.");
    // For "php_api" the second half of the test is not evaluated, so no offline copy is saved here
    // and the success message follows. For other providers the copy is saved, and its failure
    // leads to the warning.
    if (auth.authProvider() != QLatin1String("php_api")
        && !auth.saveLocalOfflineCredentials(email, auth.username(), password)) {
        // Amber and not red, because the new password is already in force on the account. The
        // method carries on to the refresh and the clearing as after a full success.
        setAccountStatus(QStringLiteral("Password changed on the server, but offline login could not be saved on "
                                        "this device: %1")
                             .arg(auth.lastError()),
                         kAccountWarningColor);
    } else {
        setAccountStatus(done, kAccountSuccessColor);
    }
    refreshAccountInfo();
    // Reached only once the account password was changed, so the old and new passwords do not stay
    // behind in the fields.
    editCurrentPassword->clear();
    editLinkPassword->clear();
    editLinkPassword2->clear();
}

// There are three outcomes: false means the name was refused, true with an empty lastError means
// it was saved, and true with a message means it was accepted with a remark, shown in amber.
void SettingsWidget::onRegisterUsername()
{
    AuthManager& auth = AuthManager::instance();
    if (!auth.registerUsername(editUsername->text().trimmed())) {
        setAccountStatus(auth.lastError(), kAccountErrorColor);
        return;
    }
    if (auth.lastError().isEmpty())
        setAccountStatus(QStringLiteral("Username saved to your account. You can sign in with Username + Password."),
                         kAccountSuccessColor);
    else
        setAccountStatus(auth.lastError(), kAccountWarningColor);
    refreshAccountInfo();
}
