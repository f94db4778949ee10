// A faulty handset the supplier kept and credited, on two devices of the owner, each its own
// program on one loopback server, both working in Station, which bought the handsets IMEI-1 and
// IMEI-2 (6,300 each) on credit from Rahim Traders.
//
// The RMA case on the first device sends IMEI-1 to the supplier and then records his credit
// note: the unit goes back to him as a purchase return kept as his credit, and both devices
// read the same what the shop owes him (6,300 where 12,600 before) on the supplier list, in his
// ledger and on the balance sheet, nothing held out for repair, one handset in stock, the sheet
// on its openings. The credit taken back is taken back on both: 12,600 owed again, the unit out
// for repair at its cost.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestCreditedUnit : public QObject
{
    Q_OBJECT

private slots:
    void aSuppliersCreditNoteReadsAlikeOnBothDevices();
};

namespace {

struct CreditedUnitDevices
{
    CloudStandin standin{cloudStandinProgram()};
    QTemporaryDir folders;
    std::unique_ptr<ShopTill> a;
    std::unique_ptr<ShopTill> b;
    QString error;

    bool run(ShopTill& device, const QStringList& commands)
    {
        for (const QString& command : commands) {
            const QString line = device.ask(command, &error);
            if (!line.startsWith(QLatin1String("OK "))) {
                error = device.name + QLatin1Char(' ') + command + QStringLiteral(": ") + line + QLatin1Char(' ') + error;
                return false;
            }
        }
        return true;
    }
    bool start()
    {
        if (!standin.start() || !folders.isValid()) {
            error = standin.errorString();
            return false;
        }
        a = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("a")), QStringLiteral("A"));
        b = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("b")), QStringLiteral("B"));
        return a->start(&error) && b->start(&error)
            && run(*a, {QStringLiteral("setup owner@credit.test password1 Corner_Shop 01711000000 Dhaka"),
                        QStringLiteral("stock"), QStringLiteral("branch Station STN"), QStringLiteral("use STN"),
                        QStringLiteral("serialitem PH 9000"), QStringLiteral("buyserials PH IMEI-1,IMEI-2"),
                        QStringLiteral("sync")})
            && run(*b, {QStringLiteral("signin owner@credit.test password1"), QStringLiteral("use STN")}) && synced();
    }
    // Two rounds of both syncing leave nothing waiting or parked.
    bool synced()
    {
        for (int round = 0; round < 2; ++round) {
            for (ShopTill* device : {a.get(), b.get()}) {
                const QString line = device->ask(QStringLiteral("sync"));
                if (round == 1 && !line.startsWith(QLatin1String("OK sync 1 0 0"))) {
                    error = device->name + QStringLiteral(" sync: ") + line;
                    return false;
                }
            }
        }
        return true;
    }
    QString handsets(ShopTill& device)
    {
        for (const QJsonValue& v : device.json(QStringLiteral("digest STN"), &error).toObject().value(QStringLiteral("stock")).toArray())
            if (v.toString().section(QLatin1Char('|'), 0, 0) == QLatin1String("PH"))
                return v.toString().section(QLatin1Char('|'), 1);
        return {};
    }
    // What each device reads of the supplier's books and the handsets' stock, and its sheet
    // against the openings, one line a device.
    QString readings()
    {
        QStringList lines;
        for (ShopTill* device : {a.get(), b.get()})
            lines << QStringLiteral("%1 %2 stock %3 %4")
                         .arg(device->name, device->ask(QStringLiteral("supplierbooks SUP-1")).section(QLatin1Char(' '), 2),
                              handsets(*device), device->ask(QStringLiteral("sheetcheck")).section(QLatin1Char(' '), 2, 3));
        return lines.join(QLatin1Char('\n'));
    }
};

// Both devices reading the supplier's books (due, ledger, payable, advances, out for repair),
// one handset in stock and the sheet on its openings.
QString creditedUnitOnBoth(const QString& books)
{
    return QStringLiteral("A %1 stock 1.000 0 0\nB %1 stock 1.000 0 0").arg(books);
}

} // namespace

void TestCreditedUnit::aSuppliersCreditNoteReadsAlikeOnBothDevices()
{
    CreditedUnitDevices d;
    QVERIFY2(d.start(), qPrintable(d.error));
    const QString away = creditedUnitOnBoth(QStringLiteral("12600.00 12600.00 12600.00 0.00 6300.00"));
    QVERIFY2(d.run(*d.a, {QStringLiteral("rmaunit IMEI-1 sent")}) && d.synced(), qPrintable(d.error));
    QCOMPARE(d.readings(), away);

    QVERIFY2(d.run(*d.a, {QStringLiteral("rmaunit IMEI-1 credit")}) && d.synced(), qPrintable(d.error));
    QCOMPARE(d.readings(), creditedUnitOnBoth(QStringLiteral("6300.00 6300.00 6300.00 0.00 0.00")));
    QCOMPARE(d.a->ask(QStringLiteral("unit PH IMEI-1")), QStringLiteral("OK unit Supplier_Return 6300.00 STN"));

    QVERIFY2(d.run(*d.a, {QStringLiteral("rmaunit IMEI-1 sent")}) && d.synced(), qPrintable(d.error));
    QCOMPARE(d.readings(), away);
}

ORVANE_TEST_MAIN(TestCreditedUnit)
#include "tst_creditedunit.moc"
