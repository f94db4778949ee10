// The customer's text message after a sale made on the companion screens, against the cloud
// stand-in: one message naming the invoice, and a message that cannot go out never costs
// the sale.

#include "cloud/apiclient.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace CompanionFixture;

// The cloud program and the registered business live for the whole run, while the local database
// is rebuilt for each test. Messages therefore pile up on the cloud side, and each test has to
// tell its own from earlier ones.
class TstMobileBridgeSaleSms : public QObject
{
    Q_OBJECT

private slots:
    // Starts the program once; every init depends on its base URL.
    void initTestCase()
    {
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    }
    void cleanupTestCase() { m_standin.stop(); }

    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        ApiClient& api = ApiClient::instance();
        api.configure(m_standin.baseUrl(), 10000, QString());
        api.setDeviceUuid(QStringLiteral("dev_companion"));
        // Registers on the first run alone. Later tests reuse the kept id and token, since the
        // cloud side still knows the business when the local database is new.
        if (m_businessId == 0) {
            QVERIFY2(api.registerAccount(QStringLiteral("Owner"), QStringLiteral("companion-sms@example.com"),
                                         QStringLiteral("password1"), QStringLiteral("Corner Shop"), {}),
                     qPrintable(api.lastError()));
            // An empty list of businesses gives 0 here instead of failing, and the check after
            // this block catches that.
            m_businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
            m_token = api.token();
        }
        QVERIFY(m_businessId > 0);
        api.setToken(m_token);
        // Signs in under the id the cloud issued, so the local session and the SMS account set
        // below belong to the same business.
        signIn(QStringLiteral("owner-1"), QStringLiteral("owner"), 0, QString::number(m_businessId));
        QString error;
        // The shop's name closes the text message, so the expected wording depends on this
        // setting.
        QVERIFY2(dm().setBranchSetting(QStringLiteral("shop_name"), QStringLiteral("Corner Shop"), &error),
                 qPrintable(error));
        m_item = addStockedItem(QStringLiteral("Widget"), 100);
        m_cash = addAccount(QStringLiteral("Cash"), 3);
    }
    void cleanup() { m_env.reset(); }

    void aSaleTextsItsCustomer()
    {
        setSmsAccount(true, 10);
        MobileBridge bridge;
        // 1000 in total with 600 paid leaves 400 due; the three figures differ so that a swapped
        // one shows in the text.
        const QString id = bridge.createSale(saleHeader(1000, 600, m_cash), saleLines(m_item, 2, 500));
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        const QJsonArray sent = sentMessages();
        QCOMPARE(sent.size(), 1);
        const QJsonObject message = sent.first().toObject();
        QCOMPARE(message.value(QStringLiteral("number")).toString(), QStringLiteral("01711000000"));
        QCOMPARE(message.value(QStringLiteral("message")).toString(),
                 QStringLiteral("প্রিয় Karim, আপনার ক্রয় সম্পন্ন হয়েছে। ইনভয়েস: %1, মোট: 1000 টাকা, পরিশোধ: 600, "
                                "বাকি: 400। - Corner Shop")
                     .arg(id));
    }

    void aSkippedTextNeverFailsTheSale()
    {
        // The balance stays at 10, so it is the switch and not a lack of credit that holds the
        // message back.
        setSmsAccount(false, 10);
        MobileBridge bridge;
        const QString id = bridge.createSale(saleHeader(500, 500, m_cash), saleLines(m_item, 1, 500));
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        // The skipped message must not surface as an error either, or the screen would report a
        // saved sale as failed.
        QCOMPARE(bridge.lastError(), QString());
        QVERIFY(sentMessages().isEmpty());
        QVERIFY(!bridge.saleDetails(id).isEmpty());
    }

    void aRefusedSaleSendsNothing()
    {
        setSmsAccount(true, 10);
        MobileBridge bridge;
        // 500 is paid into no account, so the sale is refused. Messages are enabled with a
        // balance, so the silence comes from the refusal.
        QVERIFY(bridge.createSale(saleHeader(500, 500, 0), saleLines(m_item, 1, 500)).isEmpty());
        QVERIFY(sentMessages().isEmpty());
    }

private:
    // Call this before the sale under test: besides setting the account it marks where the test's
    // own messages begin.
    void setSmsAccount(bool enabled, int balance)
    {
        m_standin.command(QStringLiteral("sms.set"), {{QStringLiteral("business_id"), m_businessId},
                                                      {QStringLiteral("enabled"), enabled},
                                                      {QStringLiteral("balance"), balance}});
        // Taken last, so what the log already holds is left out by sentMessages.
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
        // Relies on the log growing at its end. With one earlier message the mark is 1 and reading
        // starts at index 1; with nothing new the loop doesn't run and the result is empty.
        QJsonArray all = allMessages();
        QJsonArray mine;
        for (qsizetype i = m_sentBefore; i < all.size(); ++i)
            mine.append(all.at(i));
        return mine;
    }

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    // 0 means not registered yet; init tests for it.
    qint64 m_businessId = 0;
    QString m_token;
    qsizetype m_sentBefore = 0;
    int m_item = 0;
    int m_cash = 0;
};

ORVANE_TEST_MAIN(TstMobileBridgeSaleSms)
#include "tst_mobilebridgesalesms.moc"
