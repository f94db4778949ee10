// A confirmed contract tells the customer by text message, once, after the invoice preview
// was closed, with the obligation, the first installment and the count; against the cloud
// stand-in, which keeps the messages it was asked to send.

#include "installmentpagetesting.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include "auth/authmanager.h"
#include "cloud/apiclient.h"
#include "pages/installment/installmentwidget_p.h"
#include "auth/smshelper.h"
#include "ui/scripteddialogs.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace {

namespace Ipt = InstPageTest;
namespace Sf = SaleFixture;

} // namespace

class TstInstallmentConfirm : public QObject
{
    Q_OBJECT

    Ipt::InstPageSession m_session;
    CloudStandin m_standin{cloudStandinProgram()};
    qint64 m_businessId = 0;
    QString m_token;

    QJsonArray confirmMessages()
    {
        return m_standin.command(QStringLiteral("sms.messages"), {{QStringLiteral("business_id"), m_businessId}})
            .value(QStringLiteral("messages"))
            .toArray();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_session.open());
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
        ApiClient& api = ApiClient::instance();
        api.configure(m_standin.baseUrl(), 10000, QString());
        api.setDeviceUuid(QStringLiteral("dev_inst"));
        QVERIFY2(api.registerAccount(QStringLiteral("Owner"), QStringLiteral("inst@example.com"),
                                     QStringLiteral("password1"), QStringLiteral("Corner Shop"), {}),
                 qPrintable(api.lastError()));
        // On an empty list value(0) gives an empty map and so id 0, which the next check turns
        // into a failure.
        m_businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
        QVERIFY(m_businessId > 0);
        m_token = api.token();
    }

    void init()
    {
        // Signed in to the stand-in's business first: the fixture then puts back its branch
        // and its signed-in admin.
        AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("u1")}}, QStringLiteral("u1"),
                                           QString::number(m_businessId), QStringLiteral("php_api"), false);
        m_session.reset();
        // The token goes back last, so the client ends up signed in as the registered account
        // after the session change and the fixture reset.
        ApiClient::instance().setToken(m_token);
        m_standin.command(QStringLiteral("sms.set"), {{QStringLiteral("business_id"), m_businessId},
                                                      {QStringLiteral("enabled"), true},
                                                      {QStringLiteral("balance"), 100}});
    }

    void cleanupTestCase()
    {
        m_standin.stop();
        m_session.env.reset();
    }

    void theCustomerHearsOnceAfterTheInvoice()
    {
        QVERIFY(Ipt::instCustomer(QStringLiteral("C-1"), QStringLiteral("Karim"), QStringLiteral("01711000001")));
        const int tv = Ipt::instItem(QStringLiteral("TV"), QStringLiteral("TV-1"), 6000, 2);
        QVERIFY(tv > 0);
        InstallmentWidget page;
        Dialogs::ScriptedHandler dialogs;
        page.startNewInstallmentSale();
        QVERIFY(page.selectCustomer(QStringLiteral("C-1")));
        page.productPriceSpin->setValue(6000);
        page.addCartLine(Sf::dm().getItem(tv, false), {}, 0, 1, 1);
        // Without interest or a down payment, 6000 over 6 installments is 1000 each, the figures
        // the message is checked for.
        page.interestMethodCombo->setCurrentIndex(page.interestMethodCombo->findData(QStringLiteral("None")));
        page.countSpin->setValue(6);
        // The number is entered with a space on either side, and the message must still go out.
        page.customerPhoneEdit->setText(QStringLiteral(" 01711000001 "));
        const int before = int(confirmMessages().size());
        // Stays -1 if the preview never opens, so the comparison with 0 cannot pass by accident.
        int sentWhileShown = -1;
        // The handler runs while the preview is open, which is the one moment when a message sent
        // too early could be told from one sent after it.
        dialogs.answerDialog([&](QDialog*) {
            sentWhileShown = int(confirmMessages().size()) - before;
            return int(QDialog::Rejected);
        });
        page.btnConfirm->click();
        QCOMPARE(dialogs.count(Dialogs::Kind::Exec), 1);
        // Nothing went out while the invoice was in front of the user.
        QCOMPARE(sentWhileShown, 0);
        const QJsonArray sent = confirmMessages();
        QCOMPARE(sent.size(), before + 1);
        // Reads the id without a WHERE, so it relies on this being the only contract in the reset
        // database.
        const QString contractId = Sf::scalar(QStringLiteral("SELECT contract_id FROM installment_contracts")).toString();
        QCOMPARE(sent.last()[QStringLiteral("ref_id")].toString(), contractId);
        // The expected text comes from the same template the helper offers, so this pins the
        // values handed to it, not the wording.
        QCOMPARE(sent.last()[QStringLiteral("message")].toString(),
                 SmsHelper::templateInstallment(SmsHelper::shopName(), QStringLiteral("Karim"), contractId, 6000, 1000, 6));
        QCOMPARE(Sf::dm().getInstallmentContract(contractId).value(QStringLiteral("status")).toString(),
                 QStringLiteral("Active"));
    }
};

ORVANE_TEST_MAIN(TstInstallmentConfirm)
#include "tst_installmentconfirm.moc"
