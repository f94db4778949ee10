// A change, a deletion or a choice made on an older copy of a document meets what reached the
// server after that copy, whatever order the devices push, pull and choose in; each device its
// own program on one loopback server: the owner's, the branch manager's and the cashier's, all
// working in Station.

#include "stationcrew.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

class TestVersionMeets : public QObject
{
    Q_OBJECT

private slots:
    void anEditBeforeADeletionMetApart_data();
    void anEditBeforeADeletionMetApart();
};

namespace {

// The owner's shop with a branch, Station (STN), its manager and its cashier each on a device
// of their own; ten of each phone bought into Station.
struct VersionStation : StationCrew
{
    bool start(const QStringList& extra = {})
    {
        return startDevices()
            && setUpShop(QStringLiteral("versions.test"), QStringLiteral("Corner_Shop"),
                         QStringList{QStringLiteral("purchase P1 10 0"), QStringLiteral("purchase P2 10 0")} + extra);
    }
    bool syncIn(const QList<ShopTill*>& devices)
    {
        for (ShopTill* device : devices)
            if (!done(*device, QStringLiteral("sync")))
                return false;
        return true;
    }
    // The devices named by their letters, in that order.
    QList<ShopTill*> inTurn(const QString& letters) const
    {
        QList<ShopTill*> devices;
        for (const QChar c : letters)
            devices << (c == QLatin1Char('O') ? owner.get() : c == QLatin1Char('M') ? manager.get() : cashier.get());
        return devices;
    }
    // The reasons of the meetings the device lists, sorted.
    QString reasons(ShopTill& device)
    {
        QStringList out;
        for (const QJsonValue& v : conflicts(device))
            out << v[QStringLiteral("reason")].toString();
        out.sort();
        return out.join(QLatin1Char(','));
    }
    // The owner keeps the deletion of the meeting of that reason.
    bool chooseDeletion(const QString& id, const QString& reason)
    {
        for (const QJsonValue& v : conflicts(*owner)) {
            if (v[QStringLiteral("reason")].toString() != reason)
                continue;
            const bool localIsDeletion = v[QStringLiteral("local")][QStringLiteral("deleted")].toBool();
            return done(*owner, QStringLiteral("resolve %1 %2 %3").arg(id, localIsDeletion ? QStringLiteral("local")
                                                                                          : QStringLiteral("remote"), reason));
        }
        error = QStringLiteral("owner lists no meeting for ") + reason;
        return false;
    }
};

} // namespace

// The cashier sells one P2 for 1,000 on credit; everybody syncs. The manager changes it to four
// and then deletes it before her device sends either; apart, the owner collects 100 of it and
// the cashier takes the P2 back. The deletion goes with the edit it was made over, what the edit
// took out given back with it, and meets the changes made apart whichever reaches the server
// first: the sale stands on every device as the server holds it, 0 / 100 (the customer owed the
// 100, listed as paid beyond its total), P2 ten on every device, the till 100 above, nothing of
// the manager's held back or dead. The owner keeps the deletion: nothing of the sale is left.
void TestVersionMeets::anEditBeforeADeletionMetApart_data()
{
    QTest::addColumn<QString>("order"); // who syncs, in turn: O(wner), M(anager), C(ashier)
    QTest::addColumn<QString>("reason"); // the meeting's
    QTest::newRow("the manager's first") << "MCOM" << "deleted";
    QTest::newRow("the manager's last") << "COM" << "changed";
}

void TestVersionMeets::anEditBeforeADeletionMetApart()
{
    QFETCH(QString, order);
    QFETCH(QString, reason);
    VersionStation s;
    QVERIFY2(s.start(), qPrintable(s.error));
    const QString cash = s.till(*s.owner);
    const QString sale = s.answer(*s.cashier, QStringLiteral("sell P2 1 CUS-1 0 1000"));
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QVERIFY2(s.done(*s.manager, QStringLiteral("editsale %1 4").arg(sale)), qPrintable(s.error));
    QVERIFY2(s.done(*s.manager, QStringLiteral("deletesale ") + sale), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("collect %1 100").arg(sale)), qPrintable(s.error));
    QVERIFY2(s.done(*s.cashier, QStringLiteral("return %1 P2 1 0").arg(sale)), qPrintable(s.error));
    QVERIFY2(s.syncIn(s.inTurn(order)), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    const QString tillWith = QString::number(cash.toDouble() + 100, 'f', 2);
    QCOMPARE(s.readings(sale, true, QStringLiteral("P2"), s.all()),
             s.expected(QStringLiteral("0.00|100.00"), QStringLiteral("P2"), QStringLiteral("10.000"), tillWith, s.all(), 2));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("0.00|100.00"));
    for (ShopTill* device : s.all())
        QCOMPARE(device->name + QLatin1Char(' ') + s.reasons(*device),
                 device->name + QStringLiteral(" %1,overpaid").arg(reason));

    QVERIFY2(s.chooseDeletion(sale, reason), qPrintable(s.error));
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    QCOMPARE(s.readings(sale, true, QStringLiteral("P2"), s.all()),
             s.expected(QString(), QStringLiteral("P2"), QStringLiteral("10.000"), cash, s.all()));
    QCOMPARE(s.serverCopy(sale, true), QStringLiteral("deleted"));
}

ORVANE_TEST_GUILESS_MAIN(TestVersionMeets)
#include "tst_versionmeets.moc"
