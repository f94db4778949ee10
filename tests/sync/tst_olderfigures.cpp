// A shop whose devices are upgraded one at a time: the owner's device of the last release
// sends its copy of the Station's till without the stamp of the books its balance was read
// from, stating what it held before it pulled the cashier's takings. The cashier's device of
// this release never takes that figure for the server's: her refunds out of what the till
// holds are given, at once and after a restart; once the owner's device is upgraded its
// figure (with its stamp) holds her to what the till holds after the owner's own payment out
// of it, and the till reads the same on the owner's device and the server.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

class TestOlderFigures : public QObject
{
    Q_OBJECT

private slots:
    void aFigureWithoutAStampIsNeverTheServers();
};

namespace {

QString stationTill(ShopTill& device)
{
    QString error;
    const QJsonArray rows =
        device.json(QStringLiteral("rows SELECT printf('%.2f', balance) FROM accounts WHERE name='Station Cash'"), &error)
            .toArray();
    return rows.isEmpty() ? QStringLiteral("none: ") + error : rows.first().toString();
}

bool syncedWhole(ShopTill& device)
{
    const QString line = device.ask(QStringLiteral("sync"));
    if (!line.startsWith(QLatin1String("OK sync 1 0 0"))) {
        qWarning().noquote() << device.name << "sync ->" << line << device.ask(QStringLiteral("parked"));
        return false;
    }
    return true;
}

// What the server's postings of the Station's till come to.
QString serverTill(CloudStandin& standin, qint64 business, const QString& account)
{
    double sum = 0.0;
    for (const QJsonValue& v :
         standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
             .value(QStringLiteral("records"))
             .toArray()) {
        const QJsonObject record = v.toObject();
        const QJsonObject payload = record.value(QStringLiteral("payload")).toObject();
        if (record.value(QStringLiteral("record_type")).toString() == QLatin1String("account_transactions")
            && !record.value(QStringLiteral("deleted")).toBool()
            && payload.value(QStringLiteral("account_firestore_id")).toString() == account)
            sum += payload.value(QStringLiteral("credit")).toDouble() - payload.value(QStringLiteral("debit")).toDouble();
    }
    return QString::number(sum, 'f', 2);
}

} // namespace

void TestOlderFigures::aFigureWithoutAStampIsNeverTheServers()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill cashier(standin.baseUrl(), folders.filePath(QStringLiteral("rina")), QStringLiteral("rina"));
    QString error;
    QVERIFY2(owner.start(&error), qPrintable(error));
    QVERIFY2(cashier.start(&error), qPrintable(error));
    for (const auto& [device, command] :
         {std::pair{&owner, "setup owner@older.test password1 Rahman_Telecom 01711000000 Mirpur_Road_Dhaka"},
          {&owner, "stock"}, {&owner, "branch Station STN"}, {&owner, "use STN"},
          {&owner, "employee rina@older.test cashier12 STN"}, {&owner, "use main"}, {&owner, "transfer P1 6 STN"},
          {&owner, "sync"}, {&cashier, "signin rina@older.test cashier12"}})
        QVERIFY2(!device->ask(QLatin1String(command)).isEmpty(), command);
    const qint64 business = owner.ask(QStringLiteral("business")).section(QLatin1Char(' '), 2, 2).toLongLong();
    QVERIFY(business > 0);
    const QString tillId = [&] {
        const QJsonArray rows = owner.json(QStringLiteral("rows SELECT firestore_id FROM accounts WHERE name='Station Cash'"),
                                           &error)
                                    .toArray();
        return rows.isEmpty() ? QString() : rows.first().toString();
    }();
    QVERIFY(!tillId.isEmpty());

    // The owner takes 1,000 at the Station's counter; the cashier's device hears of it.
    QVERIFY(!owner.ask(QStringLiteral("use STN")).isEmpty());
    QVERIFY(!owner.ask(QStringLiteral("sell P1 1 CUS-1 1000")).isEmpty());
    QVERIFY(syncedWhole(owner));
    QVERIFY(syncedWhole(cashier));
    // She takes 4,000.
    const QString sale = cashier.ask(QStringLiteral("sell P1 4 CUS-1 4000")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!sale.isEmpty());
    QVERIFY(syncedWhole(cashier));

    // The owner's device of the last release sends the till as it holds it, before it pulled
    // her takings: 1,500, with no stamp.
    QCOMPARE(owner.ask(QStringLiteral("oldaccount Station_Cash 1500")), QStringLiteral("OK oldaccount"));
    QVERIFY(syncedWhole(cashier));
    QCOMPARE(stationTill(cashier), QStringLiteral("5000.00"));
    QCOMPARE(serverTill(standin, business, tillId), QStringLiteral("5000.00"));

    // Her refund of 2,000 is out of what the till holds.
    QVERIFY2(!cashier.ask(QStringLiteral("return ") + sale + QStringLiteral(" P1 2 2000"), &error).isEmpty(),
             qPrintable(error));
    QVERIFY(syncedWhole(cashier));

    // A restart, and the copy sent again: the same; she gives back another 1,000.
    cashier.stop();
    QVERIFY2(cashier.start(&error), qPrintable(error));
    QVERIFY(cashier.ask(QStringLiteral("restore")).startsWith(QLatin1String("OK restore")));
    QCOMPARE(owner.ask(QStringLiteral("oldaccount Station_Cash 1500")), QStringLiteral("OK oldaccount"));
    QVERIFY(syncedWhole(cashier));
    QVERIFY(syncedWhole(cashier));
    QVERIFY2(!cashier.ask(QStringLiteral("return ") + sale + QStringLiteral(" P1 1 1000"), &error).isEmpty(),
             qPrintable(error));
    QVERIFY(syncedWhole(cashier));

    // The owner's device, upgraded, pulls her refunds and pays 1,500 out of the till to a
    // supplier; the till's figure it sends names its books, and holds her last refund.
    QVERIFY(syncedWhole(owner));
    const QString purchase = owner.ask(QStringLiteral("purchase P1 3 0")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!purchase.isEmpty());
    QVERIFY2(!owner.ask(QStringLiteral("paysupplier ") + purchase + QStringLiteral(" 1500"), &error).isEmpty(),
             qPrintable(error));
    QVERIFY(syncedWhole(owner));
    QVERIFY(syncedWhole(cashier));
    QVERIFY(cashier.ask(QStringLiteral("return ") + sale + QStringLiteral(" P1 1 1000"), &error).isEmpty());
    QVERIFY2(error.contains(QLatin1String("Insufficient account balance.")), qPrintable(error));
    QVERIFY2(!cashier.ask(QStringLiteral("return ") + sale + QStringLiteral(" P1 1 500"), &error).isEmpty(),
             qPrintable(error));
    QVERIFY(syncedWhole(cashier));
    QVERIFY(syncedWhole(owner));
    QCOMPARE(stationTill(owner), QStringLiteral("0.00"));
    QCOMPARE(serverTill(standin, business, tillId), QStringLiteral("0.00"));
    // Her device is not sent the supplier's payment: its own sums hold the rest.
    QCOMPARE(stationTill(cashier), QStringLiteral("1500.00"));
}

ORVANE_TEST_GUILESS_MAIN(TestOlderFigures)
#include "tst_olderfigures.moc"
