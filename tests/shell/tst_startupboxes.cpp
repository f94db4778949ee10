// The boxes the start-up shows before the main window exists, as the user sees them: the
// real message boxes (no test handler) with their titles, texts and button captions, in
// the language this machine is set to.

#include "app/splashcard.h"
#include "app/startup.h"
#include "auth/authmanager.h"
#include "data/databasemanager.h"
#include "data/settings/restorefiles.h"
#include "pages/auth/loginwidget.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "ui/machinesettings.h"
#include "ui/scripteddialogs.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

struct BootBox
{
    QString title;
    QString text;
    QStringList buttons;
    QStringList items; // a prompt's choices
};

// Every message box put on screen is read and answered with its OK as soon as it shows, a
// prompt is read and cancelled; any other modal dialog (the sign-in that follows the boxes)
// is handed to `onSignIn`, if set, and closed unanswered.
class BootBoxWatch : public QObject
{
public:
    BootBoxWatch() { qApp->installEventFilter(this); }
    ~BootBoxWatch() override { qApp->removeEventFilter(this); }

    QList<BootBox> boxes;
    int dialogsClosed = 0;
    std::function<void(QDialog*)> onSignIn;
    // A prompt is answered with its last choice instead of being cancelled.
    bool pickLast = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* dialog = qobject_cast<QDialog*>(watched);
        if (event->type() != QEvent::Show || !dialog || !dialog->isWindow())
            return false;
        // Answered from its own event loop, once it runs.
        QTimer::singleShot(0, this, [this, shown = QPointer<QDialog>(dialog)] {
            if (!shown)
                return;
            if (auto* box = qobject_cast<QMessageBox*>(shown.data())) {
                BootBox seen{box->windowTitle(), box->text(), {}};
                for (QAbstractButton* button : box->buttons())
                    seen.buttons << button->text();
                boxes << seen;
                if (QAbstractButton* ok = box->button(QMessageBox::Ok))
                    ok->click();
                else
                    box->reject();
                return;
            }
            if (auto* prompt = qobject_cast<QInputDialog*>(shown.data())) {
                BootBox seen{prompt->windowTitle(), prompt->labelText(),
                             {prompt->okButtonText(), prompt->cancelButtonText()}, {}};
                auto* choices = prompt->findChild<QComboBox*>();
                for (int i = 0; choices && i < choices->count(); ++i)
                    seen.items << choices->itemText(i);
                boxes << seen;
                if (pickLast && choices) {
                    choices->setCurrentIndex(choices->count() - 1);
                    prompt->accept();
                } else {
                    prompt->reject();
                }
                return;
            }
            ++dialogsClosed;
            if (onSignIn)
                onSignIn(shown);
            if (shown)
                shown->reject();
        });
        return false;
    }
};

enum class BootFixture {
    RestorePutBack,   // a restore cut short with the data of before set aside: it goes back
    RestoreKeptAside, // the data of before cannot go back, and the file left cannot be opened
    UnreadableFile,   // the database file is not a database
    SyncTablesFail,   // the file opens, its sync tables cannot be made
};

void writeGarbageDatabase(const QString& path)
{
    for (const QString& suffix : {QString(), QStringLiteral("-wal"), QStringLiteral("-shm")})
        QFile::remove(path + suffix);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(16384, 'x'));
}

// Lays out the case's files; returns the live database path, empty on failure.
QString layOutBootFiles(BootFixture fixture)
{
    if (!TestEnvironment::openDatabase())
        return {};
    DatabaseManager& data = DatabaseManager::instance();
    const QString live = data.databasePath();
    if (fixture == BootFixture::SyncTablesFail) {
        // A view where the store of parked pulled records belongs: the table cannot be made.
        QSqlQuery q(data.database());
        if (!q.exec(QStringLiteral("DROP TABLE IF EXISTS sync_pull_quarantine"))
            || !q.exec(QStringLiteral("CREATE VIEW sync_pull_quarantine AS SELECT 1 AS business_id")))
            return {};
    }
    data.close();
    data.closeSessionDatabase();
    switch (fixture) {
    case BootFixture::RestorePutBack:
        if (!QFile::rename(live, RestoreFiles::asidePath(live)))
            return {};
        QFile::remove(live + QStringLiteral("-wal"));
        QFile::remove(live + QStringLiteral("-shm"));
        break;
    case BootFixture::RestoreKeptAside: {
        if (!QFile::rename(live, RestoreFiles::asidePath(live)))
            return {};
        writeGarbageDatabase(live);
        // The refused copy's name is taken by a folder that is not empty: the file left at
        // the live path cannot be moved out of the way.
        const QString rejected = RestoreFiles::rejectedPath(live);
        if (!QDir().mkpath(rejected))
            return {};
        QFile blocker(rejected + QStringLiteral("/kept"));
        if (!blocker.open(QIODevice::WriteOnly))
            return {};
        break;
    }
    case BootFixture::UnreadableFile:
        writeGarbageDatabase(live);
        break;
    case BootFixture::SyncTablesFail:
        break;
    }
    return live;
}

const QString kBootOk = QStringLiteral("OK");
const QString kBootOkBn = QStringLiteral("ঠিক আছে");

// "%1" in a text stands for the database path, "%2" for the data layer's reason, "%3" for
// the path the data of before is kept at and "%4" for the error SQLite's reason carries.
BootBox bootBox(const QString& title, const QString& text, const QString& button)
{
    return {title, text, {button}};
}

} // namespace

Q_DECLARE_METATYPE(BootFixture)
Q_DECLARE_METATYPE(BootBox)
Q_DECLARE_METATYPE(QList<BootBox>)

class TestStartupBoxes : public QObject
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
        QVERIFY(!Dialogs::handler());
    }

    void cleanup()
    {
        DatabaseManager::instance().close();
        m_env.reset();
    }

    void boxesSpeakTheMachinesLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<BootFixture>("fixture");
        QTest::addColumn<QList<BootBox>>("expected");
        QTest::addColumn<int>("signInsShown");

        const BootBox putBackEn = bootBox(
            QStringLiteral("Backup Restore"),
            QStringLiteral("A backup restore was interrupted before the restored data was complete. Your data as it "
                           "was before the restore has been put back."),
            kBootOk);
        const BootBox putBackBn = bootBox(QStringLiteral("ব্যাকআপ রিস্টোর"),
                                       QStringLiteral("রিস্টোর করা ডেটা সম্পূর্ণ হওয়ার আগেই একটি ব্যাকআপ রিস্টোর মাঝপথে "
                                                      "থেমে গেছে। রিস্টোরের আগে আপনার ডেটা যেমন ছিল, সেটি ফিরিয়ে আনা হয়েছে।"),
                                       kBootOkBn);
        const BootBox keptEn = bootBox(QStringLiteral("Backup Restore"),
                                    QStringLiteral("A backup restore was interrupted and your previous data could not be "
                                                   "put back automatically: it is kept in %3."),
                                    kBootOk);
        const BootBox keptBn = bootBox(QStringLiteral("ব্যাকআপ রিস্টোর"),
                                    QStringLiteral("একটি ব্যাকআপ রিস্টোর মাঝপথে থেমে গেছে এবং আপনার আগের ডেটা নিজে থেকে "
                                                   "ফিরিয়ে আনা যায়নি: সেটি %3-এ রাখা আছে।"),
                                    kBootOkBn);
        const BootBox openEn =
            bootBox(QStringLiteral("Database Error"), QStringLiteral("Failed to open database.\n\n%2\n\nPath: %1"), kBootOk);
        // The data layer's own words around the reason in Bangla too; SQLite's text as it is.
        const BootBox openBn = bootBox(QStringLiteral("ডাটাবেস ত্রুটি"),
                                       QStringLiteral("ডাটাবেস খোলা যায়নি।\n\nডাটাবেসের টেবিল তৈরি করা যায়নি।\n"
                                                      "ফাইলের অবস্থান: %1\nত্রুটি: %4\n\nফাইলের অবস্থান: %1"),
                                       kBootOkBn);
        const BootBox syncEn = bootBox(QStringLiteral("Sync Setup"),
                                    QStringLiteral("Database opened, but the local sync layer could not be initialized. "
                                                   "The app will continue, but cloud sync tables are unavailable."),
                                    kBootOk);
        const BootBox syncBn = bootBox(QStringLiteral("সিঙ্ক সেটআপ"),
                                    QStringLiteral("ডাটাবেস খুলেছে, কিন্তু স্থানীয় সিঙ্ক অংশটি চালু করা যায়নি। অ্যাপ চলবে, "
                                                   "তবে ক্লাউড সিঙ্কের টেবিলগুলো পাওয়া যাবে না।"),
                                    kBootOkBn);

        const QString bn = QStringLiteral("bn");
        const QString en = QStringLiteral("en");
        QTest::newRow("restore put back, bn") << bn << BootFixture::RestorePutBack << QList<BootBox>{putBackBn} << 1;
        QTest::newRow("restore put back, en") << en << BootFixture::RestorePutBack << QList<BootBox>{putBackEn} << 1;
        // Where the data of before is kept is said before the failed open, not lost with it.
        QTest::newRow("restore kept aside, bn") << bn << BootFixture::RestoreKeptAside << QList<BootBox>{keptBn, openBn} << 0;
        QTest::newRow("restore kept aside, en") << en << BootFixture::RestoreKeptAside << QList<BootBox>{keptEn, openEn} << 0;
        QTest::newRow("database error, bn") << bn << BootFixture::UnreadableFile << QList<BootBox>{openBn} << 0;
        QTest::newRow("database error, en") << en << BootFixture::UnreadableFile << QList<BootBox>{openEn} << 0;
        QTest::newRow("sync setup, bn") << bn << BootFixture::SyncTablesFail << QList<BootBox>{syncBn} << 1;
        QTest::newRow("sync setup, en") << en << BootFixture::SyncTablesFail << QList<BootBox>{syncEn} << 1;
    }

    // Each box before the window in Bangla when the machine is set to Bangla: the phrase
    // table's title, text and OK, the data layer's reason and the paths as they are; in
    // English exactly as written.
    void boxesSpeakTheMachinesLanguage()
    {
        QFETCH(QString, language);
        QFETCH(BootFixture, fixture);
        QFETCH(QList<BootBox>, expected);
        QFETCH(int, signInsShown);
        const QString live = layOutBootFiles(fixture);
        QVERIFY(!live.isEmpty());
        machineSettings().setValue(QStringLiteral("language"), language);

        BootBoxWatch watch;
        QCOMPARE(Startup::run(), 1);

        DatabaseManager& data = DatabaseManager::instance();
        const QString aside = QDir::toNativeSeparators(RestoreFiles::asidePath(live));
        QCOMPARE(watch.boxes.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            const BootBox& shown = watch.boxes.at(i);
            const QString text = QString(expected.at(i).text)
                                     .replace(QStringLiteral("%4"), data.lastError().section(QStringLiteral("\nError: "), 1))
                                     .replace(QStringLiteral("%3"), aside)
                                     .replace(QStringLiteral("%2"), data.lastError())
                                     .replace(QStringLiteral("%1"), QDir::toNativeSeparators(live));
            QCOMPARE(shown.title, expected.at(i).title);
            QCOMPARE(shown.text, text);
            QCOMPARE(shown.buttons, expected.at(i).buttons);
        }
        QCOMPARE(watch.dialogsClosed, signInsShown);
        // The start-up's language goes with it: a box shown later by whoever comes next is
        // put into a language only by its own window.
        Dialogs::ScriptedHandler later;
        Dialogs::information(nullptr, QStringLiteral("Backup Restore"), QStringLiteral("Database Error"));
        QCOMPARE(later.last().title, QStringLiteral("Backup Restore"));
        QCOMPARE(later.last().text, QStringLiteral("Database Error"));
    }

    void businessChoiceAtSignIn_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<BootBox>("expected");
        QTest::newRow("bn") << QStringLiteral("bn")
                            << BootBox{QStringLiteral("একটি ব্যবসা বেছে নিন"),
                                       QStringLiteral("এই অ্যাকাউন্টটি একাধিক ব্যবসার। কোন ব্যবসাটি খুলবেন বেছে নিন:"),
                                       {kBootOkBn, QStringLiteral("বাতিল")},
                                       {QStringLiteral("Shop & Co (cashier)"), QStringLiteral("ব্যবসা 7"),
                                        QStringLiteral("Restaurant")}};
        QTest::newRow("en") << QStringLiteral("en")
                            << BootBox{QStringLiteral("Choose a business"),
                                       QStringLiteral("This account belongs to several businesses. Choose the business to "
                                                      "open:"),
                                       {kBootOk, QStringLiteral("Cancel")},
                                       {QStringLiteral("Shop & Co (cashier)"), QStringLiteral("Business 7"),
                                        QStringLiteral("Restaurant")}};
    }

    // The sign-in's question which business to open, asked while start-up shows the sign-in
    // (as an account of several businesses signing in asks it): the program's words in the
    // machine's language, the businesses' names and roles as the server gave them, a name
    // that reads like a word of the phrase table too, and picked as such.
    void businessChoiceAtSignIn()
    {
        QFETCH(QString, language);
        QFETCH(BootBox, expected);
        QVERIFY(TestEnvironment::openDatabase());
        DatabaseManager::instance().close();
        machineSettings().setValue(QStringLiteral("language"), language);
        const QVariantList businesses{
            QVariantMap{{QStringLiteral("id"), QStringLiteral("3")}, {QStringLiteral("name"), QStringLiteral("Shop & Co")},
                        {QStringLiteral("role"), QStringLiteral("cashier")}},
            QVariantMap{{QStringLiteral("id"), QStringLiteral("7")}, {QStringLiteral("name"), QString()}},
            QVariantMap{{QStringLiteral("id"), QStringLiteral("9")}, {QStringLiteral("name"), QStringLiteral("Restaurant")}}};

        BootBoxWatch watch;
        watch.pickLast = true;
        int picked = -2;
        watch.onSignIn = [&](QDialog* dialog) {
            if (LoginWidget* form = dialog->findChild<LoginWidget*>())
                picked = form->chooseBusiness(businesses);
        };
        QCOMPARE(Startup::run(), 1);
        QCOMPARE(watch.dialogsClosed, 1);
        QCOMPARE(picked, 2);
        QCOMPARE(watch.boxes.size(), 1);
        QCOMPARE(watch.boxes.first().title, expected.title);
        QCOMPARE(watch.boxes.first().text, expected.text);
        QCOMPARE(watch.boxes.first().buttons, expected.buttons);
        QCOMPARE(watch.boxes.first().items, expected.items);
    }

    void signInDialog_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("placeholder");
        QTest::addColumn<QString>("remember");
        QTest::addColumn<QString>("status");
        QTest::newRow("bn") << QStringLiteral("bn") << QStringLiteral("সাইন ইন — ORVANE") << QStringLiteral("সাইন ইন")
                            << QStringLiteral("পাসওয়ার্ড") << QStringLiteral("এই ডিভাইসটি মনে রাখুন")
                            << QStringLiteral("চালিয়ে যেতে আপনার ইউজারনেম বা ইমেইল ও পাসওয়ার্ড লিখুন।");
        QTest::newRow("en") << QStringLiteral("en") << QStringLiteral("Sign in — ORVANE") << QStringLiteral("Sign in")
                            << QStringLiteral("Password") << QStringLiteral("Remember this device")
                            << QStringLiteral("Please enter your Username or Email and Password to continue.");
    }

    // The sign-in the start-up shows is put into the machine's language as the window puts
    // the sign-in it shows after a sign-out; what the form says once it is on screen (a
    // sign-in without a password) too.
    void signInDialog()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, button);
        QFETCH(QString, placeholder);
        QFETCH(QString, remember);
        QFETCH(QString, status);
        QVERIFY(TestEnvironment::openDatabase());
        DatabaseManager::instance().close();
        machineSettings().setValue(QStringLiteral("language"), language);
        Dialogs::ScriptedHandler dialogs;
        QString shownTitle;
        QStringList buttons;
        QStringList placeholders;
        QString rememberShown;
        QString said;
        dialogs.answerDialog([&](QDialog* dialog) {
            shownTitle = dialog->windowTitle();
            for (QPushButton* b : dialog->findChildren<QPushButton*>())
                buttons << b->text();
            for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
                placeholders << edit->placeholderText();
            LoginWidget* form = dialog->findChild<LoginWidget*>();
            if (!form)
                return int(QDialog::Rejected);
            rememberShown = form->m_rememberMe->text();
            form->m_btnEmail->click();
            said = form->m_statusLabel->text();
            return int(QDialog::Rejected);
        });
        QCOMPARE(Startup::run(), 1);
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QVERIFY2(buttons.contains(button), qPrintable(buttons.join(QLatin1String(" | "))));
        QVERIFY2(placeholders.contains(placeholder), qPrintable(placeholders.join(QLatin1String(" | "))));
        QCOMPARE(shownTitle, title);
        QCOMPARE(rememberShown, remember);
        QCOMPARE(said, status);
    }

    void offlineLoginPrompt_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("labels");
        QTest::addColumn<QStringList>("placeholders");
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<QString>("mismatch");
        QTest::newRow("bn") << QStringLiteral("bn") << QStringLiteral("অফলাইন লগইন সেট করুন")
                            << QStringList{QStringLiteral("ইন্টারনেট বা Google ছাড়াই এই ডিভাইসে সাইন ইন করতে একটি ইউজারনেম ও "
                                                          "পাসওয়ার্ড বেছে নিন।"),
                                           QStringLiteral("ইউজারনেম"), QStringLiteral("পাসওয়ার্ড"),
                                           QStringLiteral("নিশ্চিত করুন")}
                            << QStringList{QStringLiteral("কমপক্ষে ৩ অক্ষর"), QStringLiteral("কমপক্ষে ৬ অক্ষর"),
                                           QStringLiteral("পাসওয়ার্ডটি আবার লিখুন")}
                            << QStringList{QStringLiteral("সংরক্ষণ"), QStringLiteral("এড়িয়ে যান")}
                            << QStringLiteral("পাসওয়ার্ড দুটি মেলেনি।");
        QTest::newRow("en") << QStringLiteral("en") << QStringLiteral("Set offline login")
                            << QStringList{QStringLiteral("Choose a Username and Password to sign in on this device "
                                                          "without internet or Google."),
                                           QStringLiteral("Username"), QStringLiteral("Password"), QStringLiteral("Confirm")}
                            << QStringList{QStringLiteral("At least 3 characters"), QStringLiteral("At least 6 characters"),
                                           QStringLiteral("Repeat password")}
                            << QStringList{QStringLiteral("Save"), QStringLiteral("Skip")}
                            << QStringLiteral("Passwords do not match.");
    }

    // The offer of a device login after a sign-in without one, made before the main window
    // is there to put it into a language: its title, words, hints, buttons and its refusal
    // of two different passwords in the machine's language.
    void offlineLoginPrompt()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QStringList, labels);
        QFETCH(QStringList, placeholders);
        QFETCH(QStringList, buttons);
        QFETCH(QString, mismatch);
        machineSettings().setValue(QStringLiteral("language"), language);
        AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("u5")}}, QStringLiteral("u5"),
                                           QStringLiteral("biz5"), QStringLiteral("firebase"), true);
        QVERIFY(!AuthManager::instance().hasOfflineCredentialsForCurrentUser());

        Dialogs::ScriptedHandler dialogs;
        QString shownTitle;
        QStringList shownLabels;
        QStringList shownPlaceholders;
        QStringList shownButtons;
        QString refusal;
        dialogs.answerDialog([&](QDialog* dialog) {
            shownTitle = dialog->windowTitle();
            for (QLabel* label : dialog->findChildren<QLabel*>()) {
                if (!label->text().isEmpty())
                    shownLabels << label->text();
            }
            for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
                shownPlaceholders << edit->placeholderText();
            for (QAbstractButton* button : dialog->findChild<QDialogButtonBox*>()->buttons())
                shownButtons << button->text();
            dialog->findChild<QLineEdit*>(QStringLiteral("offlinePassword"))->setText(QStringLiteral("secret-1"));
            dialog->findChild<QLineEdit*>(QStringLiteral("offlineConfirm"))->setText(QStringLiteral("secret-2"));
            dialog->findChild<QDialogButtonBox*>()->buttons().first()->click();
            refusal = dialog->findChild<QLabel*>(QStringLiteral("offlineError"))->text();
            return int(QDialog::Rejected);
        });
        LoginWidget form;
        form.promptOfflineLoginSetup();
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        QCOMPARE(shownTitle, title);
        for (const QString& label : std::as_const(labels))
            QVERIFY2(shownLabels.contains(label), qPrintable(shownLabels.join(QLatin1String(" | "))));
        QCOMPARE(shownPlaceholders, placeholders);
        QCOMPARE(shownButtons, buttons);
        QCOMPARE(refusal, mismatch);
    }

    void splashCard_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("preparing");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("initializing");
        QTest::newRow("bn") << QStringLiteral("bn") << QStringLiteral("আপনার কাজের জায়গা প্রস্তুত করা হচ্ছে…")
                            << QStringLiteral("মডিউল, ডাটাবেস ও ইন্টারফেসের অংশগুলো লোড হচ্ছে")
                            << QStringLiteral("অ্যাপ চালু হচ্ছে…");
        QTest::newRow("en") << QStringLiteral("en") << QStringLiteral("Preparing your workspace…")
                            << QStringLiteral("Loading modules, database & UI components")
                            << QStringLiteral("Initializing application…");
    }

    // The card shown while the window is built speaks the machine's language, each line
    // whole on the card; the brand's name and tag line stay as written.
    void splashCard()
    {
        QFETCH(QString, language);
        QFETCH(QString, preparing);
        QFETCH(QString, detail);
        QFETCH(QString, initializing);
        machineSettings().setValue(QStringLiteral("language"), language);
        SplashCard splash;
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        auto* status = splash.findChild<QLabel*>(QStringLiteral("splashStatus"));
        auto* loading = splash.findChild<QLabel*>(QStringLiteral("splashDetail"));
        QVERIFY(status && loading);
        QCOMPARE(status->text(), preparing);
        QCOMPARE(loading->text(), detail);
        QVERIFY(loading->width() >= loading->sizeHint().width());
        splash.setStatus(QStringLiteral("Initializing application…"));
        QCOMPARE(status->text(), initializing);
        QVERIFY(status->width() >= status->sizeHint().width());
        QCOMPARE(splash.findChild<QLabel*>(QStringLiteral("splashTitle"))->text(), QStringLiteral("ORVANE"));
        QCOMPARE(splash.findChild<QLabel*>(QStringLiteral("splashTagline"))->text(),
                 QStringLiteral("One Platform Every Business"));
    }

    void databaseErrorTextIsInTheMachinesLanguage_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("expected");
        const QString sqlite = QStringLiteral("disk I/O error Unable to fetch row");
        const QString path = QStringLiteral("/shop/data.db");
        QTest::newRow("en") << QStringLiteral("en") << sqlite << path
                            << QStringLiteral("Failed to open database.\n\n%1\n\nPath: /shop/data.db").arg(sqlite);
        QTest::newRow("bn") << QStringLiteral("bn") << sqlite << path
                            << QStringLiteral("ডাটাবেস খোলা যায়নি।\n\n%1\n\nফাইলের অবস্থান: /shop/data.db").arg(sqlite);
        // A path with place marks of its own is shown as it is.
        QTest::newRow("bn, %1 in the path") << QStringLiteral("bn") << sqlite << QStringLiteral("/shop/%1 %2.db")
                                            << QStringLiteral("ডাটাবেস খোলা যায়নি।\n\n") + sqlite
                + QStringLiteral("\n\nফাইলের অবস্থান: /shop/%1 %2.db");
        QTest::newRow("bn, no path") << QStringLiteral("bn") << sqlite << QString()
                                     << QStringLiteral("ডাটাবেস খোলা যায়নি।\n\n%1").arg(sqlite);
        // The data layer's reason: its own words and lines in Bangla, what it filled in as
        // it is.
        const QString layered = QStringLiteral("Unable to open database.\nPath: /shop/data.db\nError: ") + sqlite;
        QTest::newRow("bn, the data layer's reason")
            << QStringLiteral("bn") << layered << path
            << QStringLiteral("ডাটাবেস খোলা যায়নি।\n\nডাটাবেস খোলা যাচ্ছে না।\nফাইলের অবস্থান: /shop/data.db\nত্রুটি: %1"
                              "\n\nফাইলের অবস্থান: /shop/data.db")
                   .arg(sqlite);
        QTest::newRow("en, the data layer's reason")
            << QStringLiteral("en") << layered << path
            << QStringLiteral("Failed to open database.\n\n%1\n\nPath: /shop/data.db").arg(layered);
        const QString folder = QStringLiteral("Cannot create a writable database folder.\n\nTried:\n• /a/ORVANE\n• /b\n\n"
                                              "Fix: run as a normal user, or create folder manually and grant "
                                              "write permission.");
        QTest::newRow("bn, no writable folder")
            << QStringLiteral("bn") << folder << QString()
            << QStringLiteral("ডাটাবেস খোলা যায়নি।\n\nলেখা যায় এমন কোনো ডাটাবেস ফোল্ডার তৈরি করা যায়নি।\n\n"
                              "যেখানে চেষ্টা করা হয়েছে:\n• /a/ORVANE\n• /b\n\nসমাধান: সাধারণ ব্যবহারকারী হিসেবে চালান, "
                              "অথবা ফোল্ডারটি নিজে তৈরি করে তাতে লেখার অনুমতি দিন।");
    }

    void databaseErrorTextIsInTheMachinesLanguage()
    {
        QFETCH(QString, language);
        QFETCH(QString, reason);
        QFETCH(QString, path);
        QFETCH(QString, expected);
        machineSettings().setValue(QStringLiteral("language"), language);
        QCOMPARE(Startup::databaseErrorText(reason, path), expected);
    }
};

ORVANE_TEST_MAIN(TestStartupBoxes)
#include "tst_startupboxes.moc"
