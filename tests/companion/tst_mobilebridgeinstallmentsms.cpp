// The installment texts the companion facade sends, against the cloud stand-in: the
// customer's message once a contract is confirmed (none without a phone, and never at the
// cost of the contract), the due reminder exactly as the user confirmed it and marked as
// sent, and the SMS switch.

#include "auth/smshelper.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "companionsmsaccount.h"
#include "mobileinstallmentform.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace CompanionFixture;

class TstMobileBridgeInstallmentSms : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString())); }
    void cleanupTestCase() { m_standin.stop(); }

    void init()
    {
        // The environment has to exist before the branches are opened in it and the SMS account is
        // signed in.
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        QVERIFY(m_sms.signIn());
        m_cash = addAccount(QStringLiteral("Cash"), 3);
    }
    void cleanup() { m_env.reset(); }

    void confirmationTextsTheCustomerOnce()
    {
        m_sms.set(true, 10);
        MobileBridge bridge;
        const QString id = MobileInstallmentForm::activeContract(bridge, m_cash);
        QVERIFY(!id.isEmpty());
        const QJsonArray sent = m_sms.sent();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().toObject().value(QStringLiteral("number")).toString(), QStringLiteral("01711000000"));
        // The expected text comes from the same helper with this contract's id, so a reworded
        // template does not break the test but a wrong name, id or amount does.
        QCOMPARE(sent.first().toObject().value(QStringLiteral("message")).toString(),
                 SmsHelper::templateInstallment(QStringLiteral("Corner Shop"), QStringLiteral("Karim"), id, 12000, 1200,
                                                10));
    }

    void noPhoneNoTextAndStillConfirmed()
    {
        m_sms.set(true, 10);
        MobileBridge bridge;
        // An empty third argument replaces the form's default phone; the contract must still come
        // out Active, with no error left behind.
        const QString id = MobileInstallmentForm::activeContract(bridge, m_cash, QString());
        QVERIFY(!id.isEmpty());
        QCOMPARE(bridge.lastError(), QString());
        QCOMPARE(bridge.installmentContract(id).value(QStringLiteral("status")).toString(), QStringLiteral("Active"));
        QVERIFY(m_sms.sent().isEmpty());
    }

    // The text the user confirmed goes out, not a fresh one, and the installment is marked
    // as reminded today; a switched-off account sends nothing and marks nothing.
    void theConfirmedReminderIsSentAndMarked()
    {
        MobileBridge bridge;
        // Off while the contract is confirmed, so no confirmation text goes out and the single
        // message counted further down can only be the reminder.
        m_sms.set(false, 10);
        const QString id = MobileInstallmentForm::activeContract(bridge, m_cash);
        const QVariantMap due = bridge.installmentDueSms(id);
        QVERIFY(due.value(QStringLiteral("ok")).toBool());
        const QString scheduleId = due.value(QStringLiteral("schedule_id")).toString();
        // The added words make the text differ from the one the facade proposed, so a message
        // composed anew at sending would fail the comparison.
        const QString edited = due.value(QStringLiteral("message")).toString() + QStringLiteral(" ধন্যবাদ।");
        QVERIFY(!bridge.sendInstallmentDueSms(id, scheduleId, edited));
        QCOMPARE(bridge.lastError(), QStringLiteral("SMS disabled in Settings"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sms_reminders_sent")), 0);

        m_sms.set(true, 10);
        QVERIFY2(bridge.sendInstallmentDueSms(id, scheduleId, edited), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.lastError(), QString());
        const QJsonArray sent = m_sms.sent();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().toObject().value(QStringLiteral("message")).toString(), edited);
        QCOMPARE(scalar(QStringLiteral("SELECT sent_on FROM sms_reminders_sent WHERE schedule_id=?"), {scheduleId})
                     .toString(),
                 QDate::currentDate().toString(Qt::ISODate));
    }

    void theSwitchAndTheStatus()
    {
        m_sms.set(true, 7);
        MobileBridge bridge;
        QVariantMap status = bridge.smsStatus();
        QVERIFY2(status.value(QStringLiteral("ok")).toBool(), qPrintable(status.value(QStringLiteral("error")).toString()));
        QCOMPARE(status.value(QStringLiteral("balance")).toInt(), 7);
        QCOMPARE(status.value(QStringLiteral("enabled")).toBool(), true);
        QCOMPARE(status.value(QStringLiteral("error")).toString(), QString());
        // Pins the number of keys in the answer: adding or dropping one fails here.
        QCOMPARE(status.size(), 5);
        QVERIFY2(bridge.setSmsEnabled(false), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.smsStatus().value(QStringLiteral("enabled")).toBool(), false);
        QVERIFY(!bridge.sendSms(QStringLiteral("01711000000"), QStringLiteral("hello")));
        QCOMPARE(bridge.lastError(), QStringLiteral("SMS disabled in Settings"));
        QVERIFY(bridge.setSmsEnabled(true));
        QVERIFY2(bridge.sendSms(QStringLiteral("01711000000"), QStringLiteral("hello")), qPrintable(bridge.lastError()));
        QCOMPARE(m_sms.sent().size(), 1);
    }

private:
    // Must stay above m_sms: members are initialised in declaration order, and m_sms is built from
    // this one.
    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    CompanionSmsAccount m_sms{m_standin, QStringLiteral("companion-emi@example.com"), QStringLiteral("dev_installments")};
    // Account id, set afresh by init() because each test has a new database.
    int m_cash = 0;
};

ORVANE_TEST_MAIN(TstMobileBridgeInstallmentSms)
#include "tst_mobilebridgeinstallmentsms.moc"
