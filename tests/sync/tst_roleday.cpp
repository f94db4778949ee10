// Every built-in role's everyday work on a fresh device of that role. One owner's shop of
// two branches is set up once: serial-numbered handsets bought on purchases in each, a
// product bought in a dated batch, a shirt kept by size and colour, a dish, a sale of one
// handset, and one member of each role working in the second branch. Each row then signs
// in on a fresh device, syncs once and does, through the calls its windows make, the work
// its rights grant; everything it queues must be taken by the server (nothing left
// waiting, nothing refused), and the owner's device takes it in.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestRoleDay : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void everydayWork_data();
    void everydayWork();
    void cleanupTestCase();

private:
    std::unique_ptr<CloudStandin> m_standin;
    std::unique_ptr<QTemporaryDir> m_folders;
    std::unique_ptr<ShopTill> m_owner;
};

namespace {

const char* const kRoles[] = {"cashier", "waiter", "technician", "sales_manager", "purchase_manager",
                              "accountant", "hr_manager", "viewer", "kitchen", "manager"};

QString memberEmail(const QString& role)
{
    return role + QStringLiteral("@roles.test");
}

// A step's answer must be an "OK" (a sync one that is whole, with nothing waiting or parked).
bool stepHeld(const QString& command, const QString& answer, QString* why)
{
    if (command == QLatin1String("sync")) {
        if (answer.section(QLatin1Char(' '), 2, 4) == QLatin1String("1 0 0"))
            return true;
        *why = QStringLiteral("the sync left work behind: ") + answer;
        return false;
    }
    if (command == QLatin1String("unsent")) {
        if (answer == QLatin1String("OK unsent []"))
            return true;
        *why = QStringLiteral("not taken by the server: ") + answer;
        return false;
    }
    if (answer.startsWith(QLatin1String("OK ")))
        return true;
    *why = answer.isEmpty() ? QStringLiteral("no answer") : answer;
    return false;
}

} // namespace

void TestRoleDay::initTestCase()
{
    m_standin = std::make_unique<CloudStandin>(cloudStandinProgram());
    QVERIFY2(m_standin->start(), qPrintable(m_standin->errorString()));
    m_folders = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folders->isValid());
    m_owner = std::make_unique<ShopTill>(m_standin->baseUrl(), m_folders->filePath(QStringLiteral("owner")),
                                         QStringLiteral("owner"));
    QString error;
    QVERIFY2(m_owner->start(&error), qPrintable(error));

    QStringList units;
    for (const char* role : kRoles)
        units << QStringLiteral("IMEI-%1-1").arg(QString::fromLatin1(role).toUpper());
    units << QStringLiteral("IMEI-OWNER-1");
    const QStringList setup{
        // A shop that sells medicines beside its phones (a pharmacy that keeps a counter of its own).
        QStringLiteral("setup owner@roles.test password1 Rahman_Telecom 01711000000 Mirpur_Road en Pharmacy"),
        QStringLiteral("stock"),
        QStringLiteral("serialitem HX 9000"),
        // A unit of the main branch, which no member of the station is sent.
        QStringLiteral("buyserials HX IMEI-MAIN-1"),
        QStringLiteral("branch Station STN"),
        QStringLiteral("use STN"),
        QStringLiteral("purchase P1 10 0"),
        QStringLiteral("buyserials HX ") + units.join(QLatin1Char(',')),
        QStringLiteral("variantitem SHIRT 800"),
        QStringLiteral("batchitem SYR 120"),
        QStringLiteral("dish DISH 250"),
        QStringLiteral("medicine NAPA 2"),
        QStringLiteral("sellserial HX CUS-1 IMEI-OWNER-1"),
    };
    for (const QString& command : setup)
        QVERIFY2(m_owner->ask(command).startsWith(QLatin1String("OK ")), qPrintable(command));
    // Each member made from the employee form while the header shows the station, and given
    // the station as the branch they open in.
    for (const char* role : kRoles) {
        const QString name = QLatin1String(role);
        QVERIFY2(m_owner->ask(QStringLiteral("hire %1 password1 %2 %3").arg(memberEmail(name), name, name.left(12)))
                     .startsWith(QLatin1String("OK ")),
                 role);
        QVERIFY2(m_owner->ask(QStringLiteral("assign %1 STN default").arg(memberEmail(name))).startsWith(QLatin1String("OK ")),
                 role);
    }
    QCOMPARE(m_owner->ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    QCOMPARE(m_owner->ask(QStringLiteral("phsync")), QStringLiteral("OK phsync 0"));
}

void TestRoleDay::cleanupTestCase()
{
    m_owner.reset();
    m_standin.reset();
}

void TestRoleDay::everydayWork_data()
{
    QTest::addColumn<QString>("role");
    // The steps, one command each; "owner:" runs it on the owner's device, "$sale" is the
    // last sale the member made, "$purchase" and "$ownerpurchase" the last purchase each made.
    QTest::addColumn<QStringList>("steps");

    // What a counter role that sells does: a unit bought before its first sync and one
    // bought after (the device holds the product by then), each found by the serial picker
    // and by its typed IMEI, with its purchase cost only where the role reads purchases (a
    // sales manager does, through the reports), one of them brought back; a product of a
    // dated batch, a size and colour, a due collected. The owner's device then holds the one
    // unit sold and the other back in stock.
    const auto counter = [](const QString& role, const QString& cost, bool edits) {
        const QString upper = role.toUpper();
        return QStringList{QStringLiteral("unit HX IMEI-MAIN-1 => OK unit none"),
                           QStringLiteral("owner:buyserials HX IMEI-%1-2").arg(upper),
                           QStringLiteral("owner:sync"),
                           QStringLiteral("sync"),
                           QStringLiteral("unit HX IMEI-%1-2 => OK unit In_Stock %2 STN").arg(upper, cost),
                           QStringLiteral("sellserial HX CUS-1 IMEI-%1-1").arg(upper),
                           QStringLiteral("sellserial HX CUS-1 IMEI-%1-2").arg(upper),
                           QStringLiteral("returnserial $sale"),
                           QStringLiteral("sellitem SYR 2 CUS-1"),
                           QStringLiteral("phsync"),
                           QStringLiteral("sellmedicine NAPA 3 CUS-1"),
                           QStringLiteral("sellvariant SHIRT-M-BLUE 1 CUS-1")}
            // A role that may edit its sales changes the size and colour's quantity.
            + (edits ? QStringList{QStringLiteral("editsale $sale 2")} : QStringList())
            + QStringList{QStringLiteral("sell P1 1 CUS-1 0"), QStringLiteral("collectcustomer CUS-1 500")};
    };
    const auto ownerTakes = [](const QString& role) {
        const QString upper = role.toUpper();
        return QStringList{QStringLiteral("owner:sync"),
                           QStringLiteral("owner:unit HX IMEI-%1-1 => OK unit Sold 6300.00 STN").arg(upper),
                           QStringLiteral("owner:unit HX IMEI-%1-2 => OK unit In_Stock 6300.00 STN").arg(upper)};
    };
    const QStringList tail{QStringLiteral("sync"), QStringLiteral("phsync => OK phsync 0"), QStringLiteral("unsent"),
                           QStringLiteral("owner:sync"), QStringLiteral("owner:phsync => OK phsync 0"),
                           QStringLiteral("owner:held => HELD {\"rows\":[],\"waiting\":0}")};

    // A unit whose purchase the owner deletes leaves her stock, though she is not sent the
    // purchase.
    const QStringList unbought{QStringLiteral("owner:buyserials HX IMEI-CASHIER-3"),
                               QStringLiteral("owner:sync"),
                               QStringLiteral("sync"),
                               QStringLiteral("unit HX IMEI-CASHIER-3 => OK unit In_Stock 0.00 STN"),
                               QStringLiteral("owner:deletepurchase $ownerpurchase"),
                               QStringLiteral("owner:sync"),
                               QStringLiteral("sync"),
                               QStringLiteral("unit HX IMEI-CASHIER-3 => OK unit none")};
    QTest::newRow("cashier") << QStringLiteral("cashier")
                             << counter(QStringLiteral("cashier"), QStringLiteral("0.00"), true) + unbought
                                    + QStringList{QStringLiteral("rstorder DISH")} + tail
                                    + ownerTakes(QStringLiteral("cashier"));
    QTest::newRow("waiter") << QStringLiteral("waiter")
                            << counter(QStringLiteral("waiter"), QStringLiteral("0.00"), false) + QStringList{QStringLiteral("rstorder DISH")} + tail
                                   + ownerTakes(QStringLiteral("waiter"));
    // A warranty repair of a unit the owner sold, found by its serial.
    QTest::newRow("technician") << QStringLiteral("technician")
                                << QStringList{QStringLiteral("jobsheet IMEI-OWNER-1")} + tail;
    QTest::newRow("sales manager") << QStringLiteral("sales_manager")
                                   << counter(QStringLiteral("sales_manager"), QStringLiteral("6300.00"), true)
                                          + QStringList{QStringLiteral("jobsheet IMEI-OWNER-1")} + tail
                                          + ownerTakes(QStringLiteral("sales_manager"));
    // The branch's manager also deletes a sale paid into the till: its postings are taken back
    // and nothing of the till is sent that her role may not write.
    QTest::newRow("manager") << QStringLiteral("manager")
                             << QStringList{QStringLiteral("sellserial HX CUS-1 IMEI-MANAGER-1"),
                                            QStringLiteral("sell P1 1 CUS-1 1000"), QStringLiteral("sync"),
                                            QStringLiteral("deletesale $sale")}
                                    + tail
                                    + QStringList{QStringLiteral("owner:unit HX IMEI-MANAGER-1 => OK unit Sold 6300.00 STN")};
    // A role that reads purchases holds the units with their cost.
    QTest::newRow("purchase manager") << QStringLiteral("purchase_manager")
                                      << QStringList{QStringLiteral("unit HX IMEI-PURCHASE_MANAGER-1 => OK unit In_Stock 6300.00 STN"),
                                                     QStringLiteral("buyserials HX IMEI-PM-9"),
                                                     QStringLiteral("medicine PMED 5"),
                                                     QStringLiteral("purchase P2 3 0"),
                                                     QStringLiteral("paysupplier $purchase 600")}
                                             + tail
                                             + QStringList{QStringLiteral("owner:unit HX IMEI-PM-9 => OK unit In_Stock 6300.00 STN")};
    QTest::newRow("accountant") << QStringLiteral("accountant") << QStringList{QStringLiteral("expense 150")} + tail;
    QTest::newRow("hr manager") << QStringLiteral("hr_manager") << QStringList{QStringLiteral("staff Nila")} + tail;
    QTest::newRow("viewer") << QStringLiteral("viewer")
                            << QStringList{QStringLiteral("unit HX IMEI-VIEWER-1 => OK unit In_Stock 6300.00 STN")} + tail;
    QTest::newRow("kitchen") << QStringLiteral("kitchen")
                             << QStringList{QStringLiteral("owner:rstorder DISH open"), QStringLiteral("owner:sync"),
                                            QStringLiteral("sync"), QStringLiteral("kitchen => OK kitchen 1")}
                                    + tail;
}

void TestRoleDay::everydayWork()
{
    QFETCH(QString, role);
    QFETCH(QStringList, steps);

    ShopTill member(m_standin->baseUrl(), m_folders->filePath(role), role);
    QString error;
    QVERIFY2(member.start(&error), qPrintable(error));
    const QString signedIn = member.ask(QStringLiteral("signin %1 password1").arg(memberEmail(role)));
    const QString roleId = signedIn.section(QLatin1Char(' '), 3, 3);
    QVERIFY2(roleId.endsWith(QLatin1Char('_') + role), qPrintable(signedIn));
    QCOMPARE(signedIn.section(QLatin1Char(' '), 2, 2), QStringLiteral("STN"));
    // The first sync of the session ran at sign-in: nothing of it is left.
    QString why;
    QVERIFY2(stepHeld(QStringLiteral("sync"), member.ask(QStringLiteral("sync")), &why), qPrintable(why));

    QString sale;
    QString purchase;
    QString ownerPurchase;
    for (QString step : std::as_const(steps)) {
        ShopTill* device = &member;
        if (step.startsWith(QLatin1String("owner:"))) {
            device = m_owner.get();
            step = step.mid(6);
        }
        step.replace(QLatin1String("$sale"), sale)
            .replace(QLatin1String("$purchase"), purchase)
            .replace(QLatin1String("$ownerpurchase"), ownerPurchase);
        // "command => answer": the answer it must give, word for word.
        const QString expected = step.section(QStringLiteral(" => "), 1);
        step = step.section(QStringLiteral(" => "), 0, 0);
        const QString answer = device->ask(step);
        if (!expected.isEmpty()) {
            QVERIFY2(answer == expected, qPrintable(QStringLiteral("%1 %2: %3, not %4").arg(device->name, step, answer, expected)));
            continue;
        }
        if (!stepHeld(step.section(QLatin1Char(' '), 0, 0), answer, &why))
            QFAIL(qPrintable(QStringLiteral("%1 %2: %3 (unsent: %4)")
                                 .arg(device->name, step, why, device->ask(QStringLiteral("unsent")))));
        const QString word = answer.section(QLatin1Char(' '), 1, 1);
        if (device == &member
            && (word == QLatin1String("sellserial") || word == QLatin1String("sell") || word == QLatin1String("sellvariant")))
            sale = answer.section(QLatin1Char(' '), 2, 2);
        if (word == QLatin1String("buyserials") || word == QLatin1String("purchase"))
            (device == &member ? purchase : ownerPurchase) = answer.section(QLatin1Char(' '), 2, 2);
    }
}

ORVANE_TEST_GUILESS_MAIN(TestRoleDay)
#include "tst_roleday.moc"
