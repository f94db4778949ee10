// A document's number is given once, on two devices: the owner deletes a document another
// device made, and that device's next document takes a number of its own, so nothing of the
// deleted one (an order's advance, a return made before the deletion arrived, a supplier
// payment, its stock rows) lands on it, on either device. Each device is its own program
// process on its own data folder, against the cloud stand-in.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

class TestTwoTillsNumbers : public QObject
{
    Q_OBJECT

private slots:
    void theCashiersNextInvoiceAfterTheOwnerDeletesHerOrderSale();
    void aReturnMadeBeforeTheDeletionArrivedLandsOnNoLaterInvoice();
    void aDeletedPurchaseAndTheNext();
    void aSpreadPaymentsShareIsHerAdvanceOnBothDevices();
};

namespace {

using NumberDevice = ShopTill;

// The owner's device and the branch's other device (a cashier, or a manager, who may buy),
// the branch stocked and both synced.
struct NumbersShop
{
    CloudStandin standin{cloudStandinProgram()};
    QTemporaryDir folders;
    std::unique_ptr<NumberDevice> owner;
    std::unique_ptr<NumberDevice> other;
    QString error;

    bool open(bool manager)
    {
        if (!standin.start()) {
            error = standin.errorString();
            return false;
        }
        owner = std::make_unique<NumberDevice>(standin.baseUrl(), folders.filePath(QStringLiteral("owner")),
                                               QStringLiteral("owner"));
        other = std::make_unique<NumberDevice>(standin.baseUrl(), folders.filePath(QStringLiteral("other")),
                                               manager ? QStringLiteral("manager") : QStringLiteral("cashier"));
        if (!owner->start(&error) || !other->start(&error))
            return false;
        const QString staff = manager ? QStringLiteral("hire rina@numbers.test staff1234 manager")
                                      : QStringLiteral("employee rina@numbers.test staff1234 STN");
        for (const auto& [device, command] :
             {std::pair{owner.get(), QStringLiteral("setup owner@numbers.test password1 Rahman_Telecom 01711000000 Dhaka")},
              {owner.get(), QStringLiteral("stock 30")}, {owner.get(), QStringLiteral("customer CUS-2 Rahim")},
              {owner.get(), QStringLiteral("branch Station STN")}, {owner.get(), QStringLiteral("use STN")},
              {owner.get(), staff}, {owner.get(), QStringLiteral("use main")}, {owner.get(), QStringLiteral("sync")},
              {other.get(), QStringLiteral("signin rina@numbers.test staff1234")},
              {owner.get(), QStringLiteral("transfer P1 30 STN")}, {owner.get(), QStringLiteral("sync")},
              {other.get(), QStringLiteral("sync")}, {owner.get(), QStringLiteral("use STN")}}) {
            if (device->ask(command, &error).isEmpty()) {
                error = device->name + QLatin1Char(' ') + command + QStringLiteral(": ") + error;
                return false;
            }
        }
        return true;
    }

    // Whether the command was done.
    bool done(NumberDevice& device, const QString& command)
    {
        const QString line = device.ask(command, &error);
        if (line.isEmpty())
            qWarning().noquote() << device.name << command << "->" << error;
        return !line.isEmpty();
    }

    // What the command answered after "OK <word> ", empty (and the reason kept) on an error.
    QString answer(NumberDevice& device, const QString& command)
    {
        const QString line = device.ask(command, &error);
        if (line.isEmpty())
            qWarning().noquote() << device.name << command << "->" << error;
        return line.section(QLatin1Char(' '), 2, 2);
    }

    // Rounds of syncs until neither device has anything to send; false with the answers.
    bool settle()
    {
        QStringList last;
        for (int round = 0; round < 3; ++round) {
            last.clear();
            for (NumberDevice* device : {other.get(), owner.get()})
                last << device->name + QStringLiteral(": ") + device->ask(QStringLiteral("sync"), &error);
        }
        for (const QString& line : std::as_const(last)) {
            if (line.section(QLatin1Char(' '), 3, 3) != QLatin1String("1")
                || line.section(QLatin1Char(' '), 4, 4) != QLatin1String("0")) {
                error = last.join(QStringLiteral("; "));
                return false;
            }
        }
        return true;
    }

    QJsonArray part(NumberDevice& device, const QString& command, const char* key)
    {
        return device.json(command, &error).toObject().value(QLatin1String(key)).toArray();
    }

    // The row of `id` in the device's figures of the branch ("<id>|total|paid|due|returned").
    QString saleFigures(NumberDevice& device, const QString& id)
    {
        for (const QJsonValue& row : part(device, QStringLiteral("figures STN"), "sales")) {
            if (row.toString().section(QLatin1Char('|'), 0, 0) == id)
                return row.toString();
        }
        return QStringLiteral("none");
    }

    // Both devices read the branch alike in every one of `keys` of `command`.
    bool alike(const QString& command, const QStringList& keys)
    {
        const QJsonObject onOwner = owner->json(command, &error).toObject();
        const QJsonObject onOther = other->json(command, &error).toObject();
        for (const QString& key : keys) {
            if (onOwner.value(key) != onOther.value(key)) {
                error = command + QLatin1Char(' ') + key + QStringLiteral(": owner ") + compactJson(onOwner.value(key))
                    + QStringLiteral(" other ") + compactJson(onOther.value(key));
                return false;
            }
        }
        return true;
    }
};

} // namespace

// The cashier converts Karim's order with an advance of 300 into his invoice; the owner deletes
// it. The cashier's next invoice, 1,000 to Rahim on credit, has a number of its own and owes
// its 1,000 on both devices; nothing of the order's advance is on it.
void TestTwoTillsNumbers::theCashiersNextInvoiceAfterTheOwnerDeletesHerOrderSale()
{
    NumbersShop shop;
    QVERIFY2(shop.open(false), qPrintable(shop.error));
    const QString ordered = shop.answer(*shop.other, QStringLiteral("order P1 1 CUS-1 300"));
    QVERIFY(!ordered.isEmpty());
    QVERIFY2(shop.settle(), qPrintable(shop.error));
    QCOMPARE(shop.saleFigures(*shop.owner, ordered), ordered + QStringLiteral("|1000.00|300.00|700.00|0.00"));

    QVERIFY(shop.done(*shop.owner, QStringLiteral("deletesale ") + ordered));
    QVERIFY2(shop.settle(), qPrintable(shop.error));
    QCOMPARE(shop.saleFigures(*shop.other, ordered), QStringLiteral("none"));

    const QString next = shop.answer(*shop.other, QStringLiteral("sell P1 1 CUS-2 0"));
    QVERIFY(!next.isEmpty());
    QVERIFY2(next != ordered, qPrintable(next));
    QVERIFY2(shop.settle(), qPrintable(shop.error));
    for (NumberDevice* device : {shop.owner.get(), shop.other.get()})
        QCOMPARE(shop.saleFigures(*device, next), next + QStringLiteral("|1000.00|0.00|1000.00|0.00"));
    QVERIFY2(shop.alike(QStringLiteral("figures STN"), {QStringLiteral("sales"), QStringLiteral("due_discounts")}),
             qPrintable(shop.error));
    QVERIFY2(shop.alike(QStringLiteral("digest STN"),
                        {QStringLiteral("stock"), QStringLiteral("dues"), QStringLiteral("accounts")}),
             qPrintable(shop.error));
    QCOMPARE(shop.part(*shop.owner, QStringLiteral("digest STN"), "stock"),
             (QJsonArray{QStringLiteral("P1|29.000"), QStringLiteral("P2|0.000")}));
}

// The manager sells one phone to Karim and deletes the invoice; the owner, before his device
// pulls the deletion, takes the phone back on that invoice. The manager's next invoice, two
// phones to Rahim (2,000 on credit), has a number of its own: the return lands on nothing that
// stands, and the new invoice owes its 2,000 on both devices.
void TestTwoTillsNumbers::aReturnMadeBeforeTheDeletionArrivedLandsOnNoLaterInvoice()
{
    NumbersShop shop;
    QVERIFY2(shop.open(true), qPrintable(shop.error));
    QVERIFY(shop.done(*shop.other, QStringLiteral("use STN")));
    const QString sold = shop.answer(*shop.other, QStringLiteral("sell P1 1 CUS-1 0"));
    QVERIFY(!sold.isEmpty());
    QVERIFY2(shop.settle(), qPrintable(shop.error));

    QVERIFY(shop.done(*shop.other, QStringLiteral("deletesale ") + sold));
    QVERIFY(shop.done(*shop.other, QStringLiteral("sync")));
    QVERIFY(!shop.answer(*shop.owner, QStringLiteral("return ") + sold + QStringLiteral(" P1 1 0")).isEmpty());
    QVERIFY(shop.done(*shop.owner, QStringLiteral("sync")));

    const QString next = shop.answer(*shop.other, QStringLiteral("sell P1 2 CUS-2 0"));
    QVERIFY(!next.isEmpty());
    QVERIFY2(next != sold, qPrintable(next));
    QVERIFY2(shop.settle(), qPrintable(shop.error));
    for (NumberDevice* device : {shop.owner.get(), shop.other.get()})
        QCOMPARE(shop.saleFigures(*device, next), next + QStringLiteral("|2000.00|0.00|2000.00|0.00"));
    QVERIFY2(shop.alike(QStringLiteral("figures STN"),
                        {QStringLiteral("sales"), QStringLiteral("returns"), QStringLiteral("conflicts")}),
             qPrintable(shop.error));
    QVERIFY2(shop.alike(QStringLiteral("digest STN"), {QStringLiteral("stock"), QStringLiteral("dues")}),
             qPrintable(shop.error));
    // The return met the deletion: listed on both devices; the stock is the phone back once
    // and the new invoice's two out.
    QCOMPARE(shop.part(*shop.owner, QStringLiteral("digest STN"), "stock"),
             (QJsonArray{QStringLiteral("P1|28.000"), QStringLiteral("P2|0.000")}));
    QCOMPARE(shop.part(*shop.owner, QStringLiteral("figures STN"), "conflicts"),
             QJsonArray{QStringLiteral("sale|") + sold + QStringLiteral("|open")});
}

// The manager sells a phone, buys two for 1,200 and pays 300 of them; the owner deletes the purchase.
// The manager's next purchase, one phone for 600 on credit, has a number of its own and reads
// 600 / 0 on both devices, with its own stock row alone under its number.
void TestTwoTillsNumbers::aDeletedPurchaseAndTheNext()
{
    NumbersShop shop;
    QVERIFY2(shop.open(true), qPrintable(shop.error));
    QVERIFY(shop.done(*shop.other, QStringLiteral("use STN")));
    // A sale first, so that the branch's till holds what the purchase pays.
    QVERIFY(!shop.answer(*shop.other, QStringLiteral("sell P1 1 CUS-1 1000")).isEmpty());
    const QString bought = shop.answer(*shop.other, QStringLiteral("purchase P1 2 300"));
    QVERIFY(!bought.isEmpty());
    QVERIFY2(shop.settle(), qPrintable(shop.error));

    QVERIFY(shop.done(*shop.owner, QStringLiteral("deletepurchase ") + bought));
    QVERIFY2(shop.settle(), qPrintable(shop.error));

    const QString next = shop.answer(*shop.other, QStringLiteral("purchase P1 1 0"));
    QVERIFY(!next.isEmpty());
    QVERIFY2(next != bought, qPrintable(next));
    QVERIFY2(shop.settle(), qPrintable(shop.error));
    const QJsonArray expected{next + QStringLiteral("|600.00|0.00|600.00")};
    for (NumberDevice* device : {shop.owner.get(), shop.other.get()}) {
        QCOMPARE(shop.part(*device, QStringLiteral("figures STN"), "purchases"), expected);
        QCOMPARE(device->json(QStringLiteral("rows SELECT printf('%.1f', qty) FROM stock_movements WHERE note='")
                                  + next + QStringLiteral("'"),
                              &shop.error)
                     .toArray(),
                 QJsonArray{QStringLiteral("1.0")});
    }
    QVERIFY2(shop.alike(QStringLiteral("digest STN"), {QStringLiteral("stock"), QStringLiteral("accounts")}),
             qPrintable(shop.error));
    QCOMPARE(shop.part(*shop.owner, QStringLiteral("digest STN"), "stock"),
             (QJsonArray{QStringLiteral("P1|30.000"), QStringLiteral("P2|0.000")}));
}

// Karim pays 250 at the manager's till over his invoices of 200 and 100 (sold at prices the
// manager typed); the owner deletes the 100 one. On both
// devices Karim owes nothing, holds 50 of advance, and the till holds the 250.
void TestTwoTillsNumbers::aSpreadPaymentsShareIsHerAdvanceOnBothDevices()
{
    NumbersShop shop;
    QVERIFY2(shop.open(true), qPrintable(shop.error));
    QVERIFY(shop.done(*shop.other, QStringLiteral("use STN")));
    const QString first = shop.answer(*shop.other, QStringLiteral("sell P1 1 CUS-1 0 200"));
    const QString second = shop.answer(*shop.other, QStringLiteral("sell P1 1 CUS-1 0 100"));
    QVERIFY(!first.isEmpty() && !second.isEmpty());
    QVERIFY(shop.done(*shop.other, QStringLiteral("collectcustomer CUS-1 250")));
    QVERIFY2(shop.settle(), qPrintable(shop.error));
    QCOMPARE(shop.saleFigures(*shop.owner, second), second + QStringLiteral("|100.00|50.00|50.00|0.00"));

    QVERIFY(shop.done(*shop.owner, QStringLiteral("deletesale ") + second));
    QVERIFY2(shop.settle(), qPrintable(shop.error));
    for (NumberDevice* device : {shop.owner.get(), shop.other.get()}) {
        QCOMPARE(device->ask(QStringLiteral("party CUS-1"), &shop.error), QStringLiteral("OK party 0.00 50.00 0.00"));
        QCOMPARE(shop.saleFigures(*device, first), first + QStringLiteral("|200.00|200.00|0.00|0.00"));
        QCOMPARE(shop.saleFigures(*device, second), QStringLiteral("none"));
    }
    QVERIFY2(shop.alike(QStringLiteral("digest STN"), {QStringLiteral("accounts"), QStringLiteral("dues")}),
             qPrintable(shop.error));
    const QString till = compactJson(shop.part(*shop.owner, QStringLiteral("digest STN"), "accounts"));
    QVERIFY2(till.contains(QStringLiteral("|250.00")), qPrintable(till));
}

ORVANE_TEST_GUILESS_MAIN(TestTwoTillsNumbers)
#include "tst_twotillsnumbers.moc"
