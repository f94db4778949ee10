// One serial unit sold on the owner's till and on a member's till before either synced: the
// station holds two handsets, IMEI-1 and IMEI-2 (cost 6,300 each); the owner and the member
// (a cashier, or a waiter) each sell IMEI-1. The server takes the sale it hears of first and
// refuses the other ("serial"), listed on both devices. The refused till takes its sale back
// as the meeting's own work, whatever the member's role may delete: nothing is left waiting
// or parked on it, the server keeps none of what the refused sale moved, and both devices
// read the handset stock 1 (IMEI-2 in stock), one sale of it in force, the station's till
// with one sale's money, and a balance sheet that meets its openings; the owner's choice of
// either side, made on his device, leaves the same on both; a return the cashier made of her
// sale before the owner kept his own goes with her sale, and so does what she brought back of
// it (a refund, a shirt exchanged) that the server took before her sale was refused. Each
// device is its own program.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

struct SerialTills
{
    CloudStandin standin{cloudStandinProgram()};
    QTemporaryDir folders;
    std::unique_ptr<ShopTill> owner;
    std::unique_ptr<ShopTill> member;
    QString error;

    // The owner's shop with a station holding the two handsets, the member of `role` hired
    // into it and signed in on her own device.
    bool open(const QString& role, const QStringList& stocked = {})
    {
        if (!standin.start() || !folders.isValid()) {
            error = standin.errorString();
            return false;
        }
        owner = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
        member = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("member")), role);
        if (!owner->start(&error) || !member->start(&error))
            return false;
        const QString email = role + QStringLiteral("@serial.test");
        for (const QString& step : QStringList{QStringLiteral("setup owner@serial.test password1 Corner_Shop 01711000000 Dhaka"),
                                    QStringLiteral("stock"), QStringLiteral("serialitem PH 9000"),
                                    QStringLiteral("branch Station STN"), QStringLiteral("use STN"),
                                    QStringLiteral("buyserials PH IMEI-1,IMEI-2")}
                                       + stocked
                                       + QStringList{QStringLiteral("hire %1 password1 %2 %2").arg(email, role),
                                                     QStringLiteral("assign %1 STN default").arg(email),
                                                     QStringLiteral("sync")}) {
            const QString answer = owner->ask(step);
            if (!answer.startsWith(QLatin1String("OK "))) {
                error = step + QStringLiteral(" -> ") + answer;
                return false;
            }
        }
        const QString in = member->ask(QStringLiteral("signin %1 password1").arg(email));
        if (!in.startsWith(QLatin1String("OK ")) || !member->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1"))) {
            error = QStringLiteral("sign-in: ") + in;
            return false;
        }
        return true;
    }
    void offline() { standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}}); }
    void online() { standin.clearFaults(); }
    QStringList syncBoth(ShopTill& first, int rounds)
    {
        ShopTill& second = &first == owner.get() ? *member : *owner;
        QStringList last;
        for (int r = 0; r < rounds; ++r) {
            last.clear();
            for (ShopTill* d : {&first, &second})
                last << d->name + QStringLiteral(": ") + d->ask(QStringLiteral("sync"));
        }
        return last;
    }
    QString rows(ShopTill& device, const QString& sql)
    {
        QStringList cells;
        for (const QJsonValue& v : device.json(QStringLiteral("rows ") + sql, &error).toArray())
            cells << v.toString();
        return cells.join(QLatin1Char(','));
    }
    // What the server holds of the station's handset stock, and the live movements it holds of
    // a sale.
    double serverStock(qint64 business, const QString& sku = QStringLiteral("PH"))
    {
        double sum = 0;
        for (const QJsonValue& v : standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
                                       .value(QStringLiteral("records"))
                                       .toArray()) {
            const QJsonObject p = v[QStringLiteral("payload")].toObject();
            if (v[QStringLiteral("deleted")].toBool() || !v[QStringLiteral("record_type")].toString().startsWith(QLatin1String("stock_movement"))
                || p.value(QStringLiteral("item_sku")).toString() != sku)
                continue;
            const double qty = p.value(QStringLiteral("qty")).toVariant().toDouble();
            const QString kind = p.value(QStringLiteral("movement")).toString().toUpper();
            sum += kind == QLatin1String("OUT") ? -std::fabs(qty) : kind == QLatin1String("IN") ? std::fabs(qty) : qty;
        }
        return sum;
    }
    int serverMovementsOf(qint64 business, const QString& sale)
    {
        int found = 0;
        for (const QJsonValue& v : standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
                                       .value(QStringLiteral("records"))
                                       .toArray()) {
            if (!v[QStringLiteral("deleted")].toBool() && v[QStringLiteral("record_type")].toString().startsWith(QLatin1String("stock_movement"))
                && v[QStringLiteral("payload")][QStringLiteral("note")].toString() == sale)
                ++found;
        }
        return found;
    }
};

} // namespace

class TestCashierSerial : public QObject
{
    Q_OBJECT

private slots:
    void theMembersSaleOfTheUnitIsRefused_data();
    void theMembersSaleOfTheUnitIsRefused();
    void theOwnersSaleOfTheUnitIsRefused();
    void theMembersReturnedSaleIsSetAside();
    void itsReturnsGoWithTheRefusedSale_data();
    void itsReturnsGoWithTheRefusedSale();
    void itsReturnsGoWithTheSaleSetAside_data();
    void itsReturnsGoWithTheSaleSetAside();

private:
    // `choice`: "" none, "in_force" or "set_aside", the side the owner keeps on his device;
    // `memberReturns`: the member brings her sale's unit back before the owner chooses.
    void soldApart(const QString& role, bool ownerFirst, const QString& choice, bool memberReturns = false);
    // `ownerFirst`: the owner's sale reaches the server first, else hers and then the owner
    // keeps his own over it; `brought`: "exchange" or "refund"; `sentFirst`: what she brought
    // back reaches the server and the owner's device before his choice.
    void broughtBackApart(bool ownerFirst, const QString& brought, bool sentFirst);
};

void TestCashierSerial::theMembersSaleOfTheUnitIsRefused_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("choice");
    QTest::newRow("a cashier's, the owner keeps his") << QStringLiteral("cashier") << QStringLiteral("in_force");
    QTest::newRow("a cashier's, the owner keeps hers") << QStringLiteral("cashier") << QStringLiteral("set_aside");
    QTest::newRow("a waiter's") << QStringLiteral("waiter") << QString();
}

void TestCashierSerial::theMembersSaleOfTheUnitIsRefused()
{
    QFETCH(QString, role);
    QFETCH(QString, choice);
    soldApart(role, true, choice);
}

// The cashier's sale reaches the server first and stands.
void TestCashierSerial::theOwnersSaleOfTheUnitIsRefused()
{
    soldApart(QStringLiteral("cashier"), false, QString());
}

// The cashier's sale stands and she takes its unit back before the owner keeps his own sale:
// her return goes with her sale, its refund and its movement undone once, nothing of it left
// waiting on her device.
void TestCashierSerial::theMembersReturnedSaleIsSetAside()
{
    soldApart(QStringLiteral("cashier"), false, QStringLiteral("set_aside"), true);
}

void TestCashierSerial::soldApart(const QString& role, bool ownerFirst, const QString& choice, bool memberReturns)
{
    SerialTills d;
    QVERIFY2(d.open(role), qPrintable(d.error));
    const qint64 business = d.owner->ask(QStringLiteral("business")).section(QLatin1Char(' '), 2, 2).toLongLong();
    const QString till = QStringLiteral("SELECT printf('%.2f', balance) FROM accounts WHERE name='Station Cash'");
    const double opened = d.rows(*d.owner, till).toDouble();

    d.offline();
    const QString onOwner = d.owner->ask(QStringLiteral("sellserial PH CUS-1 IMEI-1")).section(QLatin1Char(' '), 2, 2);
    const QString onMember = d.member->ask(QStringLiteral("sellserial PH CUS-1 IMEI-1")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!onOwner.isEmpty() && !onMember.isEmpty());
    d.online();
    ShopTill& first = ownerFirst ? *d.owner : *d.member;
    QStringList synced = d.syncBoth(first, 3);
    QString standing = ownerFirst ? onOwner : onMember;
    const QString refused = ownerFirst ? onMember : onOwner;

    const auto settled = [&](const QStringList& lines) {
        for (const QString& line : lines)
            QVERIFY2(line.section(QLatin1Char(' '), 3, 5) == QLatin1String("1 0 0"), qPrintable(lines.join(QStringLiteral(" / "))));
        for (ShopTill* device : {d.owner.get(), d.member.get()}) {
            const QString name = device->name + QLatin1Char(' ');
            QCOMPARE(name + d.rows(*device, QStringLiteral("SELECT printf('%.3f', s.qty) FROM item_branch_stock s JOIN items i "
                                                           "ON i.id=s.item_id JOIN branches b ON b.id=s.branch_id WHERE "
                                                           "i.sku='PH' AND b.code='STN'")),
                     name + QStringLiteral("1.000"));
            QCOMPARE(name + d.rows(*device, QStringLiteral("SELECT serial_no || ' ' || status || CASE WHEN status='Sold' THEN ' ' || "
                                                           "COALESCE(ref_note,'') ELSE '' END FROM item_serials ORDER BY serial_no")),
                     name + QStringLiteral("IMEI-1 Sold %1,IMEI-2 In Stock").arg(standing));
            QCOMPARE(name + d.rows(*device, QStringLiteral("SELECT sale_id || ' ' || printf('%.2f|%.2f', total, paid) FROM "
                                                           "sales ORDER BY sale_id")),
                     name + standing + QStringLiteral(" 9000.00|9000.00"));
            QCOMPARE(name + d.rows(*device, till), name + QString::number(opened + 9000, 'f', 2));
            QCOMPARE(name + device->ask(QStringLiteral("stockcheck")), name + QStringLiteral("OK stockcheck 0 -"));
            QCOMPARE(name + compactJson(device->json(QStringLiteral("parked"), &d.error).toArray()), name + QStringLiteral("[]"));
            QCOMPARE(name + d.rows(*device, QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status NOT IN ('synced')")),
                     name + QStringLiteral("0"));
        }
        const QString sheet = d.owner->ask(QStringLiteral("sheetcheck"));
        QVERIFY2(sheet == QLatin1String("OK sheetcheck 0 0 -"), qPrintable(sheet));
        QCOMPARE(d.serverStock(business), 1.0);
    };
    settled(synced);
    if (QTest::currentTestFailed())
        return;
    for (ShopTill* device : {d.owner.get(), d.member.get()}) {
        const QJsonArray list = device->json(QStringLiteral("conflicts"), &d.error).toArray();
        QVERIFY2(list.size() == 1 && list.first()[QStringLiteral("reason")].toString() == QLatin1String("serial"),
                 qPrintable(device->name + QLatin1Char(' ') + compactJson(list)));
    }
    // The server keeps nothing the refused sale moved.
    QCOMPARE(d.serverMovementsOf(business, refused), 0);
    if (choice.isEmpty())
        return;

    if (memberReturns) {
        const QString back = d.member->ask(QStringLiteral("returnserial ") + onMember);
        QVERIFY2(back.startsWith(QLatin1String("OK returnserial ")), qPrintable(back));
    }
    // The owner's choice, on his device: "local" keeps his own side.
    const bool ownerInForce = ownerFirst;
    const bool keepOwners = (choice == QLatin1String("in_force")) == ownerInForce;
    QVERIFY(d.owner->ask(QStringLiteral("resolve %1 %2").arg(refused, keepOwners ? QStringLiteral("local") : QStringLiteral("remote")))
                .startsWith(QLatin1String("OK")));
    synced = d.syncBoth(*d.owner, memberReturns ? 3 : 2);
    standing = keepOwners ? onOwner : onMember;
    settled(synced);
    for (ShopTill* device : {d.owner.get(), d.member.get()})
        QCOMPARE(device->json(QStringLiteral("conflicts"), &d.error).toArray(), QJsonArray());
}

// The cashier's invoice holds a shirt in M beside the handset, and she brings back what she
// sold before her sale is refused: the handset refunded from the till, or the shirt exchanged
// for an L (its value carried onto a new sale). Her sale is refused at once (the owner's
// reached the server first) or when the owner keeps his own over hers; the server took some
// of what she brought back before it. Whichever, what she brought back goes with her
// sale as the meeting's own work, whatever her role: the exchange whole (its return, its new
// sale and the value carried), nothing left waiting, parked or refused on her device, and both
// devices and the server read the handset 1, the shirts 5 and 5, the owner's sale alone, the
// till with its money, and a balance sheet that meets its openings.
void TestCashierSerial::itsReturnsGoWithTheRefusedSale_data()
{
    QTest::addColumn<QString>("brought");
    // Her page holds the sale and what she brought back: the server takes the return (and
    // the exchange's new sale) before it meets the sale.
    QTest::newRow("an exchange") << QStringLiteral("exchange");
    QTest::newRow("a refund") << QStringLiteral("refund");
}

void TestCashierSerial::itsReturnsGoWithTheRefusedSale()
{
    QFETCH(QString, brought);
    broughtBackApart(true, brought, false);
}

void TestCashierSerial::itsReturnsGoWithTheSaleSetAside_data()
{
    QTest::addColumn<QString>("brought");
    QTest::addColumn<bool>("sentFirst");
    // The exchange goes after the owner's choice: its new sale is taken, its return not.
    QTest::newRow("an exchange") << QStringLiteral("exchange") << false;
    // What she brought back reached the server, and the owner's device, before his choice.
    QTest::newRow("a refund sent") << QStringLiteral("refund") << true;
    QTest::newRow("an exchange sent") << QStringLiteral("exchange") << true;
    // Reaching the server only: the owner chooses before his device pulls it, his deletion
    // is listed as meeting her return, and he keeps the deletion.
    QTest::newRow("a refund sent, not pulled") << QStringLiteral("refund-hers") << true;
}

void TestCashierSerial::itsReturnsGoWithTheSaleSetAside()
{
    QFETCH(QString, brought);
    QFETCH(bool, sentFirst);
    broughtBackApart(false, brought, sentFirst);
}

void TestCashierSerial::broughtBackApart(bool ownerFirst, const QString& brought, bool sentFirst)
{
    SerialTills d;
    QVERIFY2(d.open(QStringLiteral("cashier"), {QStringLiteral("matrix SHIRT 800 M,L Black"), QStringLiteral("buy SHIRT-M-BLACK 5"),
                                                 QStringLiteral("buy SHIRT-L-BLACK 5")}),
             qPrintable(d.error));
    const qint64 business = d.owner->ask(QStringLiteral("business")).section(QLatin1Char(' '), 2, 2).toLongLong();
    const QString till = QStringLiteral("SELECT printf('%.2f', balance) FROM accounts WHERE name='Station Cash'");
    const double opened = d.rows(*d.owner, till).toDouble();

    d.offline();
    const QString onOwner = d.owner->ask(QStringLiteral("sellserial PH CUS-1 IMEI-1")).section(QLatin1Char(' '), 2, 2);
    const QString onMember =
        d.member->ask(QStringLiteral("sellserial PH CUS-1 IMEI-1 SHIRT-M-BLACK")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!onOwner.isEmpty() && !onMember.isEmpty());
    const auto bringBack = [&] {
        const QString back = brought.startsWith(QLatin1String("exchange"))
            ? d.member->ask(QStringLiteral("exchange %1 SHIRT-L-BLACK").arg(onMember))
            : d.member->ask(QStringLiteral("returnserial ") + onMember);
        QVERIFY2(back.startsWith(QLatin1String("OK ")), qPrintable(back));
    };
    if (ownerFirst)
        bringBack();
    d.online();
    QStringList synced = d.syncBoth(ownerFirst ? *d.owner : *d.member, 3);
    if (!ownerFirst) {
        // Her sale stands; the owner's is listed. She brings back what she sold, sent or not,
        // before the owner keeps his own sale over hers: its returns go with it.
        bringBack();
        if (QTest::currentTestFailed())
            return;
        if (sentFirst && brought.endsWith(QLatin1String("-hers")))
            d.member->ask(QStringLiteral("sync"));
        else if (sentFirst)
            d.syncBoth(*d.member, 1);
        const QString chosen = d.owner->ask(QStringLiteral("resolve %1 local").arg(onOwner));
        QVERIFY2(chosen.startsWith(QLatin1String("OK")), qPrintable(chosen));
        synced = d.syncBoth(*d.owner, 3);
        if (brought.endsWith(QLatin1String("-hers"))) {
            QVERIFY(d.owner->ask(QStringLiteral("resolve %1 local").arg(onMember)).startsWith(QLatin1String("OK")));
            synced = d.syncBoth(*d.owner, 3);
        }
    }
    for (const QString& line : std::as_const(synced))
        QVERIFY2(line.section(QLatin1Char(' '), 3, 5) == QLatin1String("1 0 0"), qPrintable(synced.join(QStringLiteral(" / "))));
    for (ShopTill* device : {d.owner.get(), d.member.get()}) {
        const QString name = device->name + QLatin1Char(' ');
        QCOMPARE(name + d.rows(*device, QStringLiteral("SELECT i.sku || ' ' || printf('%.3f', s.qty) FROM item_branch_stock s "
                                                       "JOIN items i ON i.id=s.item_id JOIN branches b ON b.id=s.branch_id "
                                                       "WHERE b.code='STN' AND i.sku IN ('PH','SHIRT') ORDER BY i.sku")),
                 name + QStringLiteral("PH 1.000,SHIRT 10.000"));
        QCOMPARE(name + d.rows(*device, QStringLiteral("SELECT v.sku || ' ' || printf('%.3f', SUM(s.quantity)) FROM "
                                                       "item_variants v JOIN item_variant_stock s ON s.variant_id=v.id "
                                                       "GROUP BY v.id ORDER BY v.sku")),
                 name + QStringLiteral("SHIRT-L-BLACK 5.000,SHIRT-M-BLACK 5.000"));
        QCOMPARE(name + d.rows(*device, QStringLiteral("SELECT serial_no || ' ' || status FROM item_serials ORDER BY serial_no")),
                 name + QStringLiteral("IMEI-1 Sold,IMEI-2 In Stock"));
        QCOMPARE(name + d.rows(*device, QStringLiteral("SELECT sale_id || ' ' || printf('%.2f|%.2f', total, paid) FROM "
                                                       "sales ORDER BY sale_id")),
                 name + onOwner + QStringLiteral(" 9000.00|9000.00"));
        QCOMPARE(name + d.rows(*device, QStringLiteral("SELECT COUNT(*) FROM sale_returns")), name + QStringLiteral("0"));
        QCOMPARE(name + d.rows(*device, till), name + QString::number(opened + 9000, 'f', 2));
        QCOMPARE(name + device->ask(QStringLiteral("stockcheck")), name + QStringLiteral("OK stockcheck 0 -"));
        QCOMPARE(name + compactJson(device->json(QStringLiteral("parked"), &d.error).toArray()), name + QStringLiteral("[]"));
        QCOMPARE(name + d.rows(*device, QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE status NOT IN ('synced')")),
                 name + QStringLiteral("0"));
        QCOMPARE(name + d.rows(*device, QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE COALESCE(last_error,'') LIKE "
                                                       "'%does not allow%'")),
                 name + QStringLiteral("0"));
        QCOMPARE(device->json(QStringLiteral("conflicts"), &d.error).toArray().size(), ownerFirst ? 1 : 0);
    }
    const QString sheet = d.owner->ask(QStringLiteral("sheetcheck"));
    QVERIFY2(sheet == QLatin1String("OK sheetcheck 0 0 -"), qPrintable(sheet));
    QCOMPARE(d.serverStock(business), 1.0);
    QCOMPARE(d.serverStock(business, QStringLiteral("SHIRT")), 10.0);
    // Refused at once, the server never took what her sale moved.
    if (ownerFirst)
        QCOMPARE(d.serverMovementsOf(business, onMember), 0);
}

ORVANE_TEST_GUILESS_MAIN(TestCashierSerial)
#include "tst_cashierserial.moc"
