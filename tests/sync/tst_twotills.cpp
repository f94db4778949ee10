// A shop's day on two tills, each device its own program process on its own data folder:
// the owner sets the business up on one device, stocks it, opens a second branch and a
// cashier for it; the cashier signs in on a fresh device straight into that branch; the
// owner sends stock there, the cashier sells, both change one customer while the server is
// down, both restart. At the end both devices hold the same stock, money, dues, sales and
// customer in the branch, the cashier's device sent everything her role allows, and what
// the server refused waits parked with the server's reason.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

class TestTwoTills : public QObject
{
    Q_OBJECT

private slots:
    void ownerAndCashierEndTheDayEqual();
};

namespace {

using ShopDevice = ShopTill;

} // namespace

void TestTwoTills::ownerAndCashierEndTheDayEqual()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopDevice a(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("A"));
    ShopDevice b(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("B"));
    QString error;
    const auto ok = [&](ShopDevice& device, const QString& command) {
        const QString line = device.ask(command, &error);
        if (line.isEmpty())
            qWarning().noquote() << device.name << command << "->" << error;
        return line;
    };
    QVERIFY2(a.start(&error), qPrintable(error));
    QVERIFY2(b.start(&error), qPrintable(error));

    // The owner's morning on the first device.
    QVERIFY(!ok(a, QStringLiteral("setup owner@tills.test password1 Rahman_Telecom 01711000000 Mirpur_Road_Dhaka")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("stock")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("branch Station STN")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("use STN")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("employee rina@tills.test cashier12 STN")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("use main")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("sync")).isEmpty());

    // The cashier on a fresh device, straight into the branch the owner gave her.
    const QString signedIn = ok(b, QStringLiteral("signin rina@tills.test cashier12"));
    QVERIFY(!signedIn.isEmpty());
    QCOMPARE(signedIn.section(QLatin1Char(' '), 2, 2), QStringLiteral("STN"));
    QVERIFY2(signedIn.section(QLatin1Char(' '), 3, 3).endsWith(QLatin1String("_cashier")), qPrintable(signedIn));
    // Her rights hold from the first pull on, without waiting for the window's next read of
    // the employee.
    const QString rights = QStringLiteral("OK access STN STN ") + signedIn.section(QLatin1Char(' '), 3, 3)
                           + QStringLiteral(" 1");
    QCOMPARE(ok(b, QStringLiteral("access")), rights);
    // Both open in the language the owner chose when setting the business up.
    QCOMPARE(ok(a, QStringLiteral("language")), QStringLiteral("OK language en"));
    QCOMPARE(ok(b, QStringLiteral("language")), QStringLiteral("OK language en"));

    // Stock goes to the branch; the cashier sells part paid.
    QVERIFY(!ok(a, QStringLiteral("transfer P1 4 STN")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("sync")).isEmpty());
    QVERIFY(!ok(b, QStringLiteral("sync")).isEmpty());
    // The cashier's sale form finds the goods the branch was sent.
    QCOMPARE(ok(b, QStringLiteral("find P")), QStringLiteral("OK find P1|4.000,P2|0.000"));
    QCOMPARE(ok(b, QStringLiteral("access")), rights);
    QVERIFY(!ok(b, QStringLiteral("sell P1 1 CUS-1 500")).isEmpty());
    QVERIFY(!ok(b, QStringLiteral("sync")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("sync")).isEmpty());

    // The server goes down: both change the customer's phone (the owner's device keeps a
    // clock ten minutes late, so the cashier's edit reads newer), the cashier sells again.
    standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}});
    QVERIFY(!ok(a, QStringLiteral("phone CUS-1 01911000222 600")).isEmpty());
    QVERIFY(!ok(b, QStringLiteral("phone CUS-1 01911000111")).isEmpty());
    QVERIFY(!ok(b, QStringLiteral("sell P1 1 CUS-1 1000")).isEmpty());
    // The owner, at the branch's counter meanwhile, sells there too.
    QVERIFY(!ok(a, QStringLiteral("use STN")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("sell P1 1 CUS-1 800")).isEmpty());
    ok(a, QStringLiteral("sync"));
    ok(b, QStringLiteral("sync"));

    // Both restart, the server still down, and it comes back.
    a.stop();
    b.stop();
    QVERIFY2(a.start(&error), qPrintable(error));
    QVERIFY2(b.start(&error), qPrintable(error));
    QVERIFY(!ok(a, QStringLiteral("restore")).isEmpty());
    const QString restored = ok(b, QStringLiteral("restore"));
    QVERIFY(!restored.isEmpty());
    // The role as a person reads it, not its id.
    QCOMPARE(restored.section(QLatin1Char(' '), 4), QStringLiteral("Cashier"));
    standin.clearFaults();

    QStringList last;
    // What each device sent in the first round reaches the other in the second at the latest.
    for (int round = 0; round < 2; ++round) {
        last.clear();
        for (ShopDevice* device : {&a, &b})
            last << device->name + QStringLiteral(": ") + ok(*device, QStringLiteral("sync"));
    }
    qInfo().noquote() << last;
    // Nothing waits on either device.
    for (const QString& line : std::as_const(last))
        QVERIFY2(line.section(QLatin1Char(' '), 3, 3) == QLatin1String("1") && line.section(QLatin1Char(' '), 4, 4) == QLatin1String("0"),
                 qPrintable(line));

    const QJsonObject onA = a.json(QStringLiteral("digest STN"), &error).toObject();
    const QJsonObject onB = b.json(QStringLiteral("digest STN"), &error).toObject();
    QVERIFY2(!onA.isEmpty() && !onB.isEmpty(), qPrintable(error));
    for (const QString& key : onA.keys())
        QVERIFY2(onA.value(key) == onB.value(key),
                 qPrintable(key + QStringLiteral(": A ")
                            + QString::fromUtf8(QJsonDocument(onA.value(key).toArray()).toJson(QJsonDocument::Compact))
                            + QStringLiteral(" B ")
                            + QString::fromUtf8(QJsonDocument(onB.value(key).toArray()).toJson(QJsonDocument::Compact))));
    // 4 sent to the branch, 3 sold there; 500 + 1,000 + 800 taken in; 3,000 sold, so 700
    // owed; the phone the server took is the owner's (the cashier may not edit customers).
    QCOMPARE(onA.value(QStringLiteral("stock")).toArray(), (QJsonArray{QStringLiteral("P1|1.000"), QStringLiteral("P2|0.000")}));
    QCOMPARE(onA.value(QStringLiteral("accounts")).toArray(), QJsonArray{QStringLiteral("Station Cash|2300.00")});
    QCOMPARE(onA.value(QStringLiteral("dues")).toArray(), QJsonArray{QStringLiteral("CUS-1|700.00")});
    QCOMPARE(onA.value(QStringLiteral("sales")).toArray().size(), 3);
    QCOMPARE(onA.value(QStringLiteral("customers")).toArray(), QJsonArray{QStringLiteral("CUS-1|Karim|01911000222")});
    // Every invoice of the branch is headed with the shop's own name and phone.
    for (const QJsonValue& heading : onA.value(QStringLiteral("headings")).toArray())
        QVERIFY2(heading.toString().endsWith(QLatin1String("|Rahman Telecom|01711000000")), qPrintable(heading.toString()));

    // Every pulled record is applied where it belongs: the owner's device keeps none aside;
    // the cashier's at most what belongs to the main branch she may not open, marked so,
    // and the Sync Center counts nothing as waiting. The transfer to her branch is on her
    // till too, though it never kept a warehouse.
    const QJsonObject heldOnA = a.json(QStringLiteral("held"), &error).toObject();
    QVERIFY2(heldOnA.value(QStringLiteral("rows")).toArray().isEmpty(), qPrintable(QJsonDocument(heldOnA).toJson()));
    const QJsonObject heldOnB = b.json(QStringLiteral("held"), &error).toObject();
    QCOMPARE(heldOnB.value(QStringLiteral("waiting")).toInt(-1), 0);
    for (const QJsonValue& row : heldOnB.value(QStringLiteral("rows")).toArray())
        QVERIFY2(!row.toObject().value(QStringLiteral("for")).toString().isEmpty()
                     && row.toObject().value(QStringLiteral("type")).toString() != QLatin1String("account_transactions"),
                 qPrintable(QJsonDocument(row.toObject()).toJson(QJsonDocument::Compact)));

    const QString transfers = QStringLiteral("rows SELECT transfer_no, status FROM stock_transfers ORDER BY transfer_no");
    QCOMPARE(b.json(transfers, &error).toArray(), a.json(transfers, &error).toArray());
    QCOMPARE(a.json(transfers, &error).toArray().size(), 1);

    // The owner's device parked nothing; the cashier's only the edit her role does not
    // allow, with the server's reason.
    QCOMPARE(a.json(QStringLiteral("parked"), &error).toArray(), QJsonArray());
    const QJsonArray parkedOnB = b.json(QStringLiteral("parked"), &error).toArray();
    for (const QJsonValue& row : parkedOnB)
        qInfo().noquote() << "parked on the cashier's device:" << QJsonDocument(row.toObject()).toJson(QJsonDocument::Compact);
    QCOMPARE(parkedOnB.size(), 1);
    const QJsonObject refused = parkedOnB.at(0).toObject();
    QCOMPARE(refused.value(QStringLiteral("type")).toString(), QStringLiteral("customer"));
    QCOMPARE(refused.value(QStringLiteral("id")).toString(), QStringLiteral("CUS-1"));
    QCOMPARE(refused.value(QStringLiteral("status")).toString(), QStringLiteral("dead"));
    QVERIFY2(refused.value(QStringLiteral("reason")).toString().contains(QLatin1String("customers.edit")),
             qPrintable(refused.value(QStringLiteral("reason")).toString()));

    // The owner makes her an administrator, who reaches every branch. Once her device has
    // read it (here at its next start), a sync applies what it kept for the main branch:
    // nothing waits aside any more, and both branches read the same on both devices (nothing
    // lost, nothing counted twice). Her role now allows the phone edit the cloud refused: it
    // goes with that sync, and the phone is hers on both devices.
    QVERIFY(!ok(a, QStringLiteral("promote rina@tills.test admin")).isEmpty());
    b.stop();
    QVERIFY2(b.start(&error), qPrintable(error));
    QVERIFY(!ok(b, QStringLiteral("restore")).section(QLatin1Char(' '), 3, 3).isEmpty());
    QCOMPARE(ok(b, QStringLiteral("access")), QStringLiteral("OK access STN - admin 1"));
    QVERIFY(!ok(b, QStringLiteral("sync")).isEmpty());
    QCOMPARE(b.json(QStringLiteral("parked"), &error).toArray(), QJsonArray());
    QVERIFY(!ok(a, QStringLiteral("sync")).isEmpty());
    const QJsonObject appliedOnB = b.json(QStringLiteral("held"), &error).toObject();
    QVERIFY2(appliedOnB.value(QStringLiteral("rows")).toArray().isEmpty(), qPrintable(QJsonDocument(appliedOnB).toJson()));
    QCOMPARE(appliedOnB.value(QStringLiteral("waiting")).toInt(-1), 0);
    for (const QString& code : {QStringLiteral("STN"), QStringLiteral("MAIN")}) {
        const QJsonObject there = a.json(QStringLiteral("digest ") + code, &error).toObject();
        const QJsonObject here = b.json(QStringLiteral("digest ") + code, &error).toObject();
        QVERIFY2(there.value(QStringLiteral("branch")).toBool(), qPrintable(code));
        for (const QString& key : there.keys())
            QVERIFY2(there.value(key) == here.value(key),
                     qPrintable(code + QLatin1Char(' ') + key + QStringLiteral(": A ")
                                + QString::fromUtf8(QJsonDocument(there.value(key).toArray()).toJson(QJsonDocument::Compact))
                                + QStringLiteral(" B ")
                                + QString::fromUtf8(QJsonDocument(here.value(key).toArray()).toJson(QJsonDocument::Compact))));
    }
    QJsonObject before = onB;
    before.insert(QStringLiteral("customers"), QJsonArray{QStringLiteral("CUS-1|Karim|01911000111")});
    QCOMPARE(b.json(QStringLiteral("digest STN"), &error).toObject(), before);
}

ORVANE_TEST_GUILESS_MAIN(TestTwoTills)
#include "tst_twotills.moc"
