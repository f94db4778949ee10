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
//
// Every device reads the unit as the case left it, and its serial picker and point of sale
// offer only what is in stock: at each step of the case (sent to the supplier, credited,
// the credit taken back, back repaired, replaced by another unit, turned down and written
// off) the second device reads the unit's state and what its picker lists as the first does.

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
    // What a device answers to a command it refuses.
    QString refusal(ShopTill& device, const QString& command)
    {
        QString said;
        return device.ask(command, &said).isEmpty() ? said : QStringLiteral("taken");
    }
    // What each device reads of the units IMEI-1 and NEW-1 and what its serial picker offers,
    // one line a device.
    QString units()
    {
        QStringList lines;
        for (ShopTill* device : {a.get(), b.get()}) {
            QStringList line{device->name};
            for (const char* serial : {"IMEI-1", "NEW-1"})
                line << QLatin1String(serial) + QLatin1Char('=')
                            + device->ask(QStringLiteral("unit PH %1").arg(QLatin1String(serial))).section(QLatin1Char(' '), 2, 2);
            line << device->ask(QStringLiteral("serials PH")).section(QLatin1Char(' '), 3);
            lines << line.join(QLatin1Char(' '));
        }
        return lines.join(QLatin1Char('\n'));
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

// Both devices reading the units' states ("none" for no unit on file) and the picker's list.
QString unitsOnBoth(const QString& reads)
{
    return QStringLiteral("A %1\nB %1").arg(reads);
}

} // namespace

void TestCreditedUnit::aSuppliersCreditNoteReadsAlikeOnBothDevices()
{
    CreditedUnitDevices d;
    QVERIFY2(d.start(), qPrintable(d.error));
    const QString away = creditedUnitOnBoth(QStringLiteral("12600.00 12600.00 12600.00 0.00 6300.00"));
    const QString atSupplier = unitsOnBoth(QStringLiteral("IMEI-1=At_Supplier NEW-1=none IMEI-2"));
    QVERIFY2(d.run(*d.a, {QStringLiteral("rmaunit IMEI-1 sent")}) && d.synced(), qPrintable(d.error));
    QCOMPARE(d.readings(), away);
    QCOMPARE(d.units(), atSupplier);
    QCOMPARE(d.refusal(*d.b, QStringLiteral("sellserial PH CUST-1 IMEI-1")),
             QStringLiteral("B: ERROR sellserial the serial picker does not list IMEI-1"));

    QVERIFY2(d.run(*d.a, {QStringLiteral("rmaunit IMEI-1 credit")}) && d.synced(), qPrintable(d.error));
    QCOMPARE(d.readings(), creditedUnitOnBoth(QStringLiteral("6300.00 6300.00 6300.00 0.00 0.00")));
    QCOMPARE(d.a->ask(QStringLiteral("unit PH IMEI-1")), QStringLiteral("OK unit Supplier_Return 6300.00 STN"));
    QCOMPARE(d.units(), unitsOnBoth(QStringLiteral("IMEI-1=Supplier_Return NEW-1=none IMEI-2")));

    QVERIFY2(d.run(*d.a, {QStringLiteral("rmaunit IMEI-1 sent")}) && d.synced(), qPrintable(d.error));
    QCOMPARE(d.readings(), away);
    QCOMPARE(d.units(), atSupplier);

    // Back repaired: on sale again on both; then the supplier's unit in its place instead,
    // and then his refusal, which takes that unit back off the register, entered on the
    // second device from the case as it reached it.
    QVERIFY2(d.run(*d.a, {QStringLiteral("rmaunit IMEI-1 repair")}) && d.synced(), qPrintable(d.error));
    QCOMPARE(d.units(), unitsOnBoth(QStringLiteral("IMEI-1=In_Stock NEW-1=none IMEI-1,IMEI-2")));
    QVERIFY2(d.run(*d.a, {QStringLiteral("rmaunit IMEI-1 replacement NEW-1")}) && d.synced(), qPrintable(d.error));
    QCOMPARE(d.units(), unitsOnBoth(QStringLiteral("IMEI-1=Supplier_Replaced NEW-1=In_Stock IMEI-2,NEW-1")));
    QVERIFY2(d.run(*d.b, {QStringLiteral("rmaunit IMEI-1 rejected")}) && d.synced(), qPrintable(d.error));
    QCOMPARE(d.units(), unitsOnBoth(QStringLiteral("IMEI-1=Written_Off NEW-1=none IMEI-2")));
    QCOMPARE(d.handsets(*d.a) + QLatin1Char(' ') + d.handsets(*d.b), QStringLiteral("1.000 1.000"));
    QCOMPARE(d.refusal(*d.b, QStringLiteral("sellserial PH CUST-1 IMEI-1")),
             QStringLiteral("B: ERROR sellserial the serial picker does not list IMEI-1"));
}

ORVANE_TEST_MAIN(TestCreditedUnit)
#include "tst_creditedunit.moc"
