// The installment texts the companion facade sends, against the cloud stand-in: the
// customer's message once a contract is confirmed (none without a phone, and never at the
// cost of the contract), the due reminder exactly as the user confirmed it and marked as
// sent, and the SMS switch.

#include "auth/smshelper.h"
#include "cloud/apiclient.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "mobileinstallmentform.h"
#include "support/cloudstandin.h"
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
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        ApiClient& api = ApiClient::instance();
        api.configure(m_standin.baseUrl(), 10000, QString());
        api.setDeviceUuid(QStringLiteral("dev_installments"));
        if (m_businessId == 0) {
            QVERIFY2(api.registerAccount(QStringLiteral("Owner"), QStringLiteral("companion-emi@example.com"),
                                         QStringLiteral("password1"), QStringLiteral("Corner Shop"), {}),
                     qPrintable(api.lastError()));
            m_businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
            m_token = api.token();
        }
        QVERIFY(m_businessId > 0);
        api.setToken(m_token);
        signIn(QStringLiteral("owner-1"), QStringLiteral("owner"), 0, QString::number(m_businessId));
        QString error;
        QVERIFY2(dm().setBranchSetting(QStringLiteral("shop_name"), QStringLiteral("Corner Shop"), &error),
                 qPrintable(error));
        m_cash = addAccount(QStringLiteral("Cash"), 3);
    }
    void cleanup() { m_env.reset(); }

    void confirmationTextsTheCustomerOnce()
    {
        setSmsAccount(true, 10);
        MobileBridge bridge;
        const QString id = MobileInstallmentForm::activeContract(bridge, m_cash);
        QVERIFY(!id.isEmpty());
        const QJsonArray sent = sentMessages();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().toObject().value(QStringLiteral("number")).toString(), QStringLiteral("01711000000"));
        QCOMPARE(sent.first().toObject().value(QStringLiteral("message")).toString(),
                 SmsHelper::templateInstallment(QStringLiteral("Corner Shop"), QStringLiteral("Karim"), id, 12000, 1200,
                                                10));
    }

    void noPhoneNoTextAndStillConfirmed()
    {
        setSmsAccount(true, 10);
        MobileBridge bridge;
        const QString id = MobileInstallmentForm::activeContract(bridge, m_cash, QString());
        QVERIFY(!id.isEmpty());
        QCOMPARE(bridge.lastError(), QString());
        QCOMPARE(bridge.installmentContract(id).value(QStringLiteral("status")).toString(), QStringLiteral("Active"));
        QVERIFY(sentMessages().isEmpty());
    }

    // The text the user confirmed goes out, not a fresh one, and the installment is marked
    // as reminded today; a switched-off account sends nothing and marks nothing.
    void theConfirmedReminderIsSentAndMarked()
    {
        MobileBridge bridge;
        setSmsAccount(false, 10);
        const QString id = MobileInstallmentForm::activeContract(bridge, m_cash);
        const QVariantMap due = bridge.installmentDueSms(id);
        QVERIFY(due.value(QStringLiteral("ok")).toBool());
        const QString scheduleId = due.value(QStringLiteral("schedule_id")).toString();
        const QString edited = due.value(QStringLiteral("message")).toString() + QStringLiteral(" ধন্যবাদ।");
        QVERIFY(!bridge.sendInstallmentDueSms(id, scheduleId, edited));
        QCOMPARE(bridge.lastError(), QStringLiteral("SMS disabled in Settings"));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM sms_reminders_sent")), 0);

        setSmsAccount(true, 10);
        QVERIFY2(bridge.sendInstallmentDueSms(id, scheduleId, edited), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.lastError(), QString());
        const QJsonArray sent = sentMessages();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().toObject().value(QStringLiteral("message")).toString(), edited);
        QCOMPARE(scalar(QStringLiteral("SELECT sent_on FROM sms_reminders_sent WHERE schedule_id=?"), {scheduleId})
                     .toString(),
                 QDate::currentDate().toString(Qt::ISODate));
    }

    void theSwitchAndTheStatus()
    {
        setSmsAccount(true, 7);
        MobileBridge bridge;
        QVariantMap status = bridge.smsStatus();
        QVERIFY2(status.value(QStringLiteral("ok")).toBool(), qPrintable(status.value(QStringLiteral("error")).toString()));
        QCOMPARE(status.value(QStringLiteral("balance")).toInt(), 7);
        QCOMPARE(status.value(QStringLiteral("enabled")).toBool(), true);
        QCOMPARE(status.value(QStringLiteral("error")).toString(), QString());
        QCOMPARE(status.size(), 5);
        QVERIFY2(bridge.setSmsEnabled(false), qPrintable(bridge.lastError()));
        QCOMPARE(bridge.smsStatus().value(QStringLiteral("enabled")).toBool(), false);
        QVERIFY(!bridge.sendSms(QStringLiteral("01711000000"), QStringLiteral("hello")));
        QCOMPARE(bridge.lastError(), QStringLiteral("SMS disabled in Settings"));
        QVERIFY(bridge.setSmsEnabled(true));
        QVERIFY2(bridge.sendSms(QStringLiteral("01711000000"), QStringLiteral("hello")), qPrintable(bridge.lastError()));
        QCOMPARE(sentMessages().size(), 1);
    }

private:
    void setSmsAccount(bool enabled, int balance)
    {
        m_standin.command(QStringLiteral("sms.set"), {{QStringLiteral("business_id"), m_businessId},
                                                      {QStringLiteral("enabled"), enabled},
                                                      {QStringLiteral("balance"), balance}});
        m_sentBefore = allMessages().size();
    }

    QJsonArray allMessages()
    {
        return m_standin.command(QStringLiteral("sms.messages"), {{QStringLiteral("business_id"), m_businessId}})
            .value(QStringLiteral("messages"))
            .toArray();
    }

    // The messages of this test function alone.
    QJsonArray sentMessages()
    {
        const QJsonArray all = allMessages();
        QJsonArray mine;
        for (qsizetype i = m_sentBefore; i < all.size(); ++i)
            mine.append(all.at(i));
        return mine;
    }

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    qint64 m_businessId = 0;
    QString m_token;
    qsizetype m_sentBefore = 0;
    int m_cash = 0;
};

ORVANE_TEST_MAIN(TstMobileBridgeInstallmentSms)
#include "tst_mobilebridgeinstallmentsms.moc"
