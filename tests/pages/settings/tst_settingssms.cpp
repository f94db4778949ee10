// The settings page's SMS panel against the cloud stand-in: what a refresh shows, that the
// switch is never sent from a page that has not loaded it, the sender id rules, the edit
// right, and a failed switch stopping the save.

#include "settingscloudfixture.h"
#include "settingsfixture.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include "cloud/apiclient.h"
#include "data/branches/branchcontext.h"
#include "data/databasemanager.h"
#include "pages/settings/settingswidget.h"
#include "ui/scripteddialogs.h"

#include <QCheckBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <memory>

using SettingsFixture::showSettingsPage;
using SettingsFixture::showSettingsPanel;

namespace {

const QString kSmsOn = QStringLiteral("SMS is on. When the balance runs out, get new credit.");
const QString kSmsOff = QStringLiteral("SMS is off: tick Enable SMS and save.");

} // namespace

class TstSettingsSms : public QObject
{
    Q_OBJECT

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    QString m_token;
    qint64 m_businessId = 0;

    QString business() const { return QString::number(m_businessId); }

    // The account as the server keeps it (changes the given fields first).
    QJsonObject serverAccount(const QJsonObject& changes = {})
    {
        QJsonObject arguments = changes;
        arguments.insert(QStringLiteral("business_id"), m_businessId);
        return m_standin.command(QStringLiteral("sms.set"), arguments).value(QStringLiteral("sms")).toObject();
    }

    bool serverEnabled() { return serverAccount().value(QStringLiteral("enabled")).toBool(); }

    // Requests to the SMS service since the journal was last cleared (showing the page reads
    // other panels' cloud state too).
    int smsRequests()
    {
        int n = 0;
        const QJsonArray entries = m_standin.journal();
        for (const QJsonValue& entry : entries) {
            if (entry.toObject().value(QStringLiteral("path")).toString().contains(QStringLiteral("/sms")))
                ++n;
        }
        return n;
    }

private slots:
    void initTestCase()
    {
        SettingsCloudFixture::registerOwner(m_standin, QStringLiteral("owner@sms-settings.test"), &m_token, &m_businessId);
    }

    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(BranchFixture::openDatabase());
        BranchFixture::signIn(QStringLiteral("u-1"), QStringLiteral("owner"), 0, business());
        ApiClient& api = ApiClient::instance();
        api.configure(m_standin.baseUrl(), 10000, QString());
        api.setToken(m_token);
        serverAccount({{QStringLiteral("enabled"), true}, {QStringLiteral("balance"), 250}});
        m_standin.clearJournal();
    }

    void cleanup()
    {
        m_env.reset();
    }

    // The panel reads nothing until asked; a refresh shows the account or why it cannot.
    void refreshShowsTheAccountOrWhy_data()
    {
        QTest::addColumn<QString>("businessId");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("balance");
        QTest::addColumn<QString>("status");
        QTest::newRow("switched on") << QString() << true << true << QStringLiteral("250") << kSmsOn;
        QTest::newRow("switched off") << QString() << true << false << QStringLiteral("250") << kSmsOff;
        QTest::newRow("no business") << QStringLiteral("none") << true << true << QStringLiteral("—")
                                     << QStringLiteral("No business selected / offline");
        QTest::newRow("not signed in to the cloud") << QString() << false << true << QStringLiteral("—")
                                                    << QStringLiteral("Cloud API not configured or not logged in");
    }

    void refreshShowsTheAccountOrWhy()
    {
        QFETCH(QString, businessId);
        QFETCH(bool, signedIn);
        QFETCH(bool, enabled);
        QFETCH(QString, balance);
        QFETCH(QString, status);
        serverAccount({{QStringLiteral("enabled"), enabled}});
        m_standin.clearJournal();
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("SMS"));
        QCOMPARE(page.lblSmsBalance->text(), QStringLiteral("—"));
        QVERIFY(page.lblSmsStatus->text().isEmpty());
        QCOMPARE(smsRequests(), 0);

        if (!businessId.isEmpty())
            BranchFixture::signIn(QStringLiteral("u-1"), QStringLiteral("owner"), 0, businessId);
        if (!signedIn)
            ApiClient::instance().setToken(QString());
        page.btnSmsRefresh->click();
        QCOMPARE(page.lblSmsBalance->text(), balance);
        QCOMPARE(page.lblSmsStatus->text(), status);
        // Server texts land here: never read as markup.
        QCOMPARE(page.lblSmsStatus->textFormat(), Qt::PlainText);
        QCOMPARE(page.chkSmsEnabled->isChecked(), balance != QStringLiteral("—") && enabled);
        QCOMPARE(smsRequests(), balance == QStringLiteral("—") ? 0 : 1);
    }

    // A page that never loaded the switch shows it off: saving must not switch the server off.
    void saveBeforeRefreshLeavesTheSwitchAlone()
    {
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("SMS"));
        QVERIFY(!page.chkSmsEnabled->isChecked());

        page.btnSmsSave->click();
        QVERIFY(dialogs.last().kind == Dialogs::Kind::Warning);
        QCOMPARE(dialogs.last().title, QStringLiteral("SMS"));
        QCOMPARE(smsRequests(), 0);
        QVERIFY(serverEnabled());

        page.editSmsSender->setText(QStringLiteral(" SHOP1 "));
        page.btnSmsSave->click();
        QVERIFY(dialogs.last().kind == Dialogs::Kind::Information);
        QCOMPARE(dialogs.last().text, QStringLiteral("SMS settings saved."));
        const QJsonObject account = serverAccount();
        QVERIFY(account.value(QStringLiteral("enabled")).toBool());
        QCOMPARE(account.value(QStringLiteral("sender_id")).toString(), QStringLiteral("SHOP1"));
        // The refresh after the save shows what the server keeps.
        QVERIFY(page.chkSmsEnabled->isChecked());
        QCOMPARE(page.editSmsSender->text(), QStringLiteral("SHOP1"));
        QCOMPARE(page.lblSmsStatus->text(), kSmsOn);
    }

    void theSwitchIsSavedOnceLoadedOrClicked()
    {
        Dialogs::ScriptedHandler dialogs;
        serverAccount({{QStringLiteral("enabled"), false}});
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("SMS"));
        // Clicked by the user without a refresh: sent as shown.
        page.chkSmsEnabled->click();
        page.btnSmsSave->click();
        QVERIFY(dialogs.last().kind == Dialogs::Kind::Information);
        QVERIFY(serverEnabled());

        // Loaded, then switched off and saved; a sender id of blanks is not sent.
        const QString sender = serverAccount().value(QStringLiteral("sender_id")).toString();
        page.btnSmsRefresh->click();
        QVERIFY(page.chkSmsEnabled->isChecked());
        page.chkSmsEnabled->setChecked(false);
        page.editSmsSender->setText(QStringLiteral("   "));
        m_standin.clearJournal();
        page.btnSmsSave->click();
        QVERIFY(dialogs.last().kind == Dialogs::Kind::Information);
        QCOMPARE(smsRequests(), 2); // the switch, then the refresh
        const QJsonObject account = serverAccount();
        QVERIFY(!account.value(QStringLiteral("enabled")).toBool());
        QCOMPARE(account.value(QStringLiteral("sender_id")).toString(), sender);
        QCOMPARE(page.lblSmsStatus->text(), kSmsOff);
    }

    void aFailedSwitchStopsTheSave()
    {
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("SMS"));
        page.btnSmsRefresh->click();
        page.chkSmsEnabled->setChecked(false);
        page.editSmsSender->setText(QStringLiteral("OTHER"));
        ApiClient::instance().setToken(QString());
        m_standin.clearJournal();
        page.btnSmsSave->click();
        QVERIFY(dialogs.last().kind == Dialogs::Kind::Warning);
        QCOMPARE(dialogs.last().title, QStringLiteral("SMS"));
        QVERIFY(!dialogs.last().text.isEmpty());
        QCOMPARE(dialogs.count(Dialogs::Kind::Information), 0);
        QVERIFY(smsRequests() <= 1); // no sender id, no refresh
        QVERIFY(serverEnabled());
        QVERIFY(serverAccount().value(QStringLiteral("sender_id")).toString() != QStringLiteral("OTHER"));
    }

    void savingNeedsTheEditRight()
    {
        BranchFixture::signIn(QStringLiteral("u-2"), QStringLiteral("cashier"), 0, business());
        Dialogs::ScriptedHandler dialogs;
        SettingsWidget page;
        showSettingsPanel(page, QStringLiteral("SMS"));
        page.chkSmsEnabled->click();
        page.btnSmsSave->click();
        QCOMPARE(dialogs.last().title, QStringLiteral("Permission denied"));
        QCOMPARE(smsRequests(), 0);
        QVERIFY(serverEnabled());
    }

    // A branch settings refresh that comes in before the page has all its fields (the page
    // is built when first shown) is not loaded into it (it used to end the program), and the
    // page shows the stored values once built.
    void aRefreshBeforeThePageIsBuiltWaitsForIt()
    {
        QVERIFY(DatabaseManager::instance().setBranchSetting(QStringLiteral("shop_name"), QStringLiteral("Corner Shop")));
        SettingsWidget page;
        QVERIFY(!page.editShop);
        emit BranchContext::instance().branchSettingsReloaded();
        showSettingsPage(page);
        QVERIFY(page.editShop);
        QCOMPARE(page.editShop->text(), QStringLiteral("Corner Shop"));
    }
};

ORVANE_TEST_MAIN(TstSettingsSms)
#include "tst_settingssms.moc"
