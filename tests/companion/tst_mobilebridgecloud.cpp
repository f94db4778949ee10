// What the companion facade asks of the business API, against the cloud stand-in: the
// customer's text message after a sale (one message naming the invoice; a message that
// cannot go out never costs the sale), and the people a job can be assigned to (active
// technician-role employees, else the technician register, else the owner).

#include "cloud/apiclient.h"
#include "cloud/apiclienttestutil.h"
#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "companion/mobilebridge.h"
#include "companionfixture.h"
#include "companionsmsaccount.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace CompanionFixture;

class TstMobileBridgeCloud : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    }
    void cleanupTestCase() { m_standin.stop(); }

    void init()
    {
        // The order matters: the shop needs an environment, and the item and cash account are
        // written into the shop's database. Their ids are valid for this test only.
        m_env = std::make_unique<TestEnvironment>();
        QVERIFY(openThreeBranches());
        QVERIFY(m_sms.signIn());
        m_item = addStockedItem(QStringLiteral("Widget"), 100);
        m_cash = addAccount(QStringLiteral("Cash"), 3);
    }
    void cleanup() { m_env.reset(); }

    void aSaleTextsItsCustomer()
    {
        m_sms.set(true, 10);
        MobileBridge bridge;
        // Two pieces at 500 make the total of 1000; 600 is paid, so the message must name 400 as
        // still due.
        const QString id = bridge.createSale(saleHeader(1000, 600, m_cash), saleLines(m_item, 2, 500));
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        const QJsonArray sent = m_sms.sent();
        QCOMPARE(sent.size(), 1);
        const QJsonObject message = sent.first().toObject();
        QCOMPARE(message.value(QStringLiteral("number")).toString(), QStringLiteral("01711000000"));
        // The whole text is compared, with the id returned by createSale() as the invoice, so any
        // change of wording or of an amount fails here.
        QCOMPARE(message.value(QStringLiteral("message")).toString(),
                 QStringLiteral("প্রিয় Karim, আপনার ক্রয় সম্পন্ন হয়েছে। ইনভয়েস: %1, মোট: 1000 টাকা, পরিশোধ: 600, "
                                "বাকি: 400। - Corner Shop")
                     .arg(id));
    }

    void aSkippedTextNeverFailsTheSale()
    {
        m_sms.set(false, 10);
        MobileBridge bridge;
        const QString id = bridge.createSale(saleHeader(500, 500, m_cash), saleLines(m_item, 1, 500));
        QVERIFY2(!id.isEmpty(), qPrintable(bridge.lastError()));
        // A text that was not sent must not show up as an error either, or a caller would take the
        // stored sale for a failed one.
        QCOMPARE(bridge.lastError(), QString());
        QVERIFY(m_sms.sent().isEmpty());
        QVERIFY(!bridge.saleDetails(id).isEmpty());
    }

    void aRefusedSaleSendsNothing()
    {
        m_sms.set(true, 10);
        MobileBridge bridge;
        // Texting is on and the sale differs from a good one only in its account, 0 in place of
        // m_cash. The silence therefore comes from the refusal.
        QVERIFY(bridge.createSale(saleHeader(500, 500, 0), saleLines(m_item, 1, 500)).isEmpty());
        QVERIFY(m_sms.sent().isEmpty());
    }

    void jobTechniciansAreTheActiveTechnicianEmployees()
    {
        // This replaces the environment built by init(), so m_item and m_cash mean nothing from
        // here on.
        const qint64 business = teamBusiness(QStringLiteral("team-a@example.com"));
        QVERIFY(business > 0);
        // The blanks around the name are deliberate: the list must give it back as "Rafi".
        const QString rafi = addMember(business, QStringLiteral(" Rafi "), QStringLiteral("technician"));
        const QString mita = addMember(business, QStringLiteral("Mita"), QStringLiteral("technician"));
        QVERIFY(!addMember(business, QStringLiteral("Sumon"), QStringLiteral("cashier")).isEmpty());
        QVERIFY(!rafi.isEmpty() && !mita.isEmpty());
        // A shop's own role named "technician" counts; one that only holds the word does not.
        QVERIFY(exec(QStringLiteral("INSERT INTO settings (key, value) VALUES ('role_def_fixer', '{\"name\":\"technician\"}'), "
                                    "('role_def_senior_tech', '{\"name\":\"Senior Technician\"}')")));
        // The member's role is "fixer", which matches only through the name stored under
        // role_def_fixer.
        const QString fixer = addMember(business, QStringLiteral("Fixer"), QStringLiteral("fixer"));
        QVERIFY(!fixer.isEmpty());
        QVERIFY(!addMember(business, QStringLiteral("Senior"), QStringLiteral("senior_tech")).isEmpty());
        ApiClient& api = ApiClient::instance();
        // Mita keeps her role and the login that addMember() built, for example mita12 in business
        // 12, so only the inactive status can keep her off the list.
        QVERIFY2(api.updateMember(business, mita, QStringLiteral("Mita"), QStringLiteral("mita") + QString::number(business),
                                  QStringLiteral("technician"), QStringLiteral("inactive"), nullptr),
                 qPrintable(api.lastError()));
        MobileBridge bridge;
        // The register is filled on purpose: its entry must be absent from the result, because
        // active employees win over it.
        QVERIFY(!bridge.addTechnician({{QStringLiteral("name"), QStringLiteral("Register man")}}).isEmpty());
        const QVariantList list = bridge.jobTechnicians();
        QStringList ids;
        for (const QVariant& e : list)
            ids << e.toMap().value(QStringLiteral("employee_id")).toString();
        // Of five members two remain: the cashier, the inactive technician and the senior role
        // drop out. Order counts in this comparison, so Rafi must come before Fixer.
        QCOMPARE(ids, (QStringList{rafi, fixer}));
        const QVariantMap entry = list.first().toMap();
        QCOMPARE(entry.value(QStringLiteral("employee_id")).toString(), rafi);
        QCOMPARE(entry.value(QStringLiteral("name")).toString(), QStringLiteral("Rafi"));
        QCOMPARE(entry.value(QStringLiteral("skill")).toString(), QStringLiteral("Technician"));
        QCOMPARE(entry.value(QStringLiteral("is_active")).toInt(), 1);
    }

    // With no active technician among the employees the register serves, and with an empty
    // register the owner.
    void jobTechniciansFallBack()
    {
        const qint64 business = teamBusiness(QStringLiteral("team-b@example.com"));
        QVERIFY(business > 0);
        QVERIFY(!addMember(business, QStringLiteral("Sumon"), QStringLiteral("cashier")).isEmpty());
        MobileBridge bridge;
        // Asked before the register gets its first entry; afterwards the owner would no longer be
        // the answer.
        const QVariantList owner = bridge.jobTechnicians();
        QCOMPARE(owner.size(), 1);
        QCOMPARE(owner.first().toMap().value(QStringLiteral("skill")).toString(), QStringLiteral("Owner"));
        QCOMPARE(owner.first().toMap().value(QStringLiteral("employee_id")).toString(), QStringLiteral("owner-team"));
        const QString reg = bridge.addTechnician({{QStringLiteral("name"), QStringLiteral("Register man")}});
        QVERIFY2(!reg.isEmpty(), qPrintable(bridge.lastError()));
        const QVariantList list = bridge.jobTechnicians();
        QCOMPARE(list.size(), 1);
        // The id returned by addTechnician() is the one listed as employee_id, and the owner is
        // gone from the list.
        QCOMPARE(list.first().toMap().value(QStringLiteral("employee_id")).toString(), reg);
    }

private:
    // A business of its own on the stand-in, of one branch, with its owner signed in.
    qint64 teamBusiness(const QString& email)
    {
        // Assigning straight away would build the new environment while the old one still exists;
        // the reset ends the old one first.
        m_env.reset();
        m_env = std::make_unique<TestEnvironment>();
        if (!TestEnvironment::openDatabase())
            return 0;
        ApiClient::instance().configure(m_standin.baseUrl(), 10000, QString());
        ApiClient::instance().setDeviceUuid(QStringLiteral("dev_companion"));
        const ApiTest::Owner owner = ApiTest::registerOwner(email);
        if (owner.businessId <= 0)
            return 0;
        ApiClient::instance().setToken(owner.token);
        AuthManager::instance().setSession({{QStringLiteral("uid"), QStringLiteral("owner-team")},
                                            {QStringLiteral("name"), QStringLiteral("Owner")}},
                                           QStringLiteral("owner-team"), QString::number(owner.businessId),
                                           QStringLiteral("php_api"), false);
        RoleManager::instance().setCurrentEmployee(QStringLiteral("owner-team"), QStringLiteral("owner"), 0);
        BranchContext::instance().refreshBranches();
        return owner.businessId;
    }

    // Returns the new member's uid, or an empty string on failure. The login is the trimmed,
    // lower-case name plus the business id, so " Rafi " in business 12 becomes rafi12; the number
    // keeps Sumon of one test apart from Sumon of the other.
    QString addMember(qint64 business, const QString& name, const QString& role)
    {
        QVariantMap created;
        const QString login = name.trimmed().toLower() + QString::number(business);
        if (!ApiClient::instance().createMember(business, name, login + QStringLiteral("@example.com"), login,
                                                QStringLiteral("secret1"), role, &created)) {
            // The caller sees only an empty string, so the reason is logged here.
            qWarning().noquote() << "createMember failed:" << ApiClient::instance().lastError();
            return {};
        }
        return created.value(QStringLiteral("uid")).toString();
    }

    // Must stay declared before m_sms, which is built from it: members are constructed in the
    // order of declaration and destroyed in reverse.
    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    CompanionSmsAccount m_sms{m_standin, QStringLiteral("companion-sms@example.com"), QStringLiteral("dev_companion")};
    int m_item = 0;
    int m_cash = 0;
};

ORVANE_TEST_MAIN(TstMobileBridgeCloud)
#include "tst_mobilebridgecloud.moc"
