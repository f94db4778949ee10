// One sale exchanged on two devices apart, among three (the owner's, the branch manager's and
// the cashier's, each its own program on one loopback server): the cashier sells one SHIRT M
// with 800 paid; the owner and the manager each exchange it for an L through the exchange
// dialog; the devices push and pull in the order of the row; the owner then keeps one of the
// two exchanges from the conflict list ("keep this device's" or "keep the other"). Whichever
// is kept, in English or with the shop's language Bangla (sizes and colours named in it),
// with or without warehouse stock, every device ends with one whole exchange: its return, its
// new sale paid 800 by the value it carried off the first sale, the first sale 0 / 0, L 14
// and M 5 as bought, nothing listed, parked or waiting. A choice made before the device pulled
// the exchange in force, listed from its push's answer alone, is refused until it has.

#include "stationcrew.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

class TestExchangeKept : public QObject
{
    Q_OBJECT

private slots:
    void inEnglish_data();
    void inEnglish() { oneWholeExchangeStands(); }
    void inEnglishInOtherOrders_data();
    void inEnglishInOtherOrders() { oneWholeExchangeStands(); }
    void inBangla_data();
    void inBangla() { oneWholeExchangeStands(); }
    void withWarehouseStock_data();
    void withWarehouseStock() { oneWholeExchangeStands(); }
    void chosenBeforeThePull_data();
    void chosenBeforeThePull() { oneWholeExchangeStands(); }

private:
    static void columns();
    void oneWholeExchangeStands();
};

namespace {

struct ExchangeShop : StationCrew
{
    ShopTill* by(QChar c) const { return c == 'O' ? owner.get() : c == 'M' ? manager.get() : cashier.get(); }

    bool start(const QString& language, bool bins)
    {
        return startDevices()
            && setUpShop(QStringLiteral("x.test"), QStringLiteral("Corner_Shop"), {},
                         bins ? QStringList{QStringLiteral("bins")} : QStringList{}, language);
    }
    QJsonArray list(ShopTill& device, const QString& command) { return device.json(command, &error).toArray(); }
};

} // namespace

void TestExchangeKept::columns()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("bins");
    // X<d> d exchanges the sale; P<d>/L<d> d pushes / pulls (the automatic push after a change,
    // the periodic pull); S<d> d syncs; K<d><w> d keeps w's exchange from the list; W<d><w> the
    // same choice refused, the exchange in force not pulled to d yet.
    QTest::addColumn<QString>("steps");
}

void TestExchangeKept::inEnglish_data()
{
    columns();
    const QString en = QStringLiteral("en");
    QTest::newRow("the owner's first, the owner keeps the manager's") << en << false << "XO XM PO PM LO KOM";
    QTest::newRow("the owner's first, the owner keeps its own") << en << false << "XO XM PO PM LO KOO";
}

void TestExchangeKept::inEnglishInOtherOrders_data()
{
    columns();
    const QString en = QStringLiteral("en");
    QTest::newRow("the manager's first, the owner keeps the manager's") << en << false << "XM XO PM PO LO KOM";
    QTest::newRow("by sync passes, the owner keeps the manager's") << en << false << "XO XM SO SM SO KOM";
    QTest::newRow("by sync passes, the manager syncing again before the owner keeps hers")
        << en << false << "XO XM SO SM SC SO SM KOM SO SC SM";
}

void TestExchangeKept::chosenBeforeThePull_data()
{
    columns();
    QTest::newRow("the manager's first, the owner keeping its own before it pulled hers")
        << QStringLiteral("en") << false << "XM PM XO PO WOO SO KOO";
}

void TestExchangeKept::inBangla_data()
{
    columns();
    const QString bn = QStringLiteral("bn");
    QTest::newRow("the owner's first, the owner keeps the manager's") << bn << false << "XO XM PO PM LO KOM";
    QTest::newRow("the manager's first, the cashier pulls between, the owner keeps its own")
        << bn << false << "XM XO PM LC PO LM LO KOO";
}

void TestExchangeKept::withWarehouseStock_data()
{
    columns();
    QTest::newRow("the owner's first, the owner keeps the manager's") << QStringLiteral("en") << true << "XO XM PO PM LO KOM";
    QTest::newRow("in Bangla, the manager's first, the owner keeps its own")
        << QStringLiteral("bn") << true << "XM XO PM PO LC LO KOO";
}

void TestExchangeKept::oneWholeExchangeStands()
{
    QFETCH(QString, language);
    QFETCH(bool, bins);
    QFETCH(QString, steps);
    ExchangeShop s;
    QVERIFY2(s.start(language, bins), qPrintable(s.error));
    // The sizes and colour as the shop names them in its language.
    const bool bangla = language == QLatin1String("bn");
    const QString m = bangla ? QStringLiteral("\u098f\u09ae") : QStringLiteral("M");
    const QString l = bangla ? QStringLiteral("\u098f\u09b2") : QStringLiteral("L");
    const QString colour = bangla ? QStringLiteral("\u0995\u09be\u09b2\u09cb") : QStringLiteral("Black");
    const QString skuM = QStringLiteral("SHIRT-%1-%2").arg(m, colour).toUpper();
    const QString skuL = QStringLiteral("SHIRT-%1-%2").arg(l, colour).toUpper();
    QVERIFY2(s.done(*s.owner, QStringLiteral("matrix SHIRT 800 %1,%2 %3").arg(m, l, colour)), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("buy %1 5").arg(skuM)), qPrintable(s.error));
    QVERIFY2(s.done(*s.owner, QStringLiteral("buy %1 15").arg(skuL)), qPrintable(s.error));
    QString synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));
    const QString sale = s.reply(*s.cashier, QStringLiteral("sellform %1 1 CUS-1 800").arg(skuM)).section(QLatin1Char(' '), 2, 2);
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    synced = s.syncAll(2);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    QHash<QChar, QString> returnOf;
    for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        ShopTill& device = *s.by(step.at(1));
        const QChar what = step.at(0);
        if (what == QLatin1Char('X')) {
            const QString made = s.reply(device, QStringLiteral("exchange %1 %2").arg(sale, skuL));
            QVERIFY2(!made.isEmpty(), qPrintable(s.error));
            returnOf.insert(step.at(1), made.section(QLatin1Char(' '), 2, 2));
        } else if (what == QLatin1Char('P') || what == QLatin1Char('L') || what == QLatin1Char('S')) {
            const QString command = what == QLatin1Char('P') ? QStringLiteral("push")
                : what == QLatin1Char('L')                    ? QStringLiteral("pull")
                                                              : QStringLiteral("sync");
            QVERIFY2(s.reply(device, command).startsWith(QStringLiteral("OK %1 1").arg(command)), qPrintable(step + s.error));
        } else if (what == QLatin1Char('W')) {
            // Listed from its push's answer; what the choice would take back is not here.
            const QJsonArray listed = s.list(device, QStringLiteral("conflicts"));
            QVERIFY2(listed.size() == 1, qPrintable(device.name + QLatin1Char(' ') + compactJson(listed)));
            const QJsonObject entry = listed.first().toObject();
            const QString kept = returnOf.value(step.at(2));
            const bool local = entry[QStringLiteral("local")][QStringLiteral("number")].toString() == kept;
            QString refused;
            QVERIFY(device.ask(QStringLiteral("resolve %1 %2").arg(sale, local ? QStringLiteral("local") : QStringLiteral("remote")),
                               &refused)
                        .isEmpty());
            QVERIFY2(refused.contains(QLatin1String("has not arrived on this device yet. Sync Now, then make the choice again.")),
                     qPrintable(refused));
        } else if (what == QLatin1Char('K')) {
            const QJsonArray listed = s.list(device, QStringLiteral("conflicts"));
            QVERIFY2(listed.size() == 1, qPrintable(device.name + QLatin1Char(' ') + compactJson(listed)));
            const QJsonObject entry = listed.first().toObject();
            const QString kept = returnOf.value(step.at(2));
            const QString local = entry[QStringLiteral("local")][QStringLiteral("number")].toString();
            const QString remote = entry[QStringLiteral("remote")][QStringLiteral("number")].toString();
            QVERIFY2(local == kept || remote == kept, qPrintable(compactJson(listed) + QStringLiteral(" keeping ") + kept));
            QVERIFY2(s.done(device, QStringLiteral("resolve %1 %2").arg(sale, local == kept ? QStringLiteral("local")
                                                                                           : QStringLiteral("remote"))),
                     qPrintable(s.error));
        }
    }
    synced = s.syncAll(3);
    QVERIFY2(synced.isEmpty(), qPrintable(synced));

    const QString place = bins ? QStringLiteral("STN-MAIN") : QStringLiteral("-");
    QStringList bought{QStringLiteral("%1@%2|14.000").arg(skuL, place), QStringLiteral("%1@%2|5.000").arg(skuM, place)};
    bought.sort();
    const QString stock = QStringLiteral("[\"") + bought.join(QStringLiteral("\",\"")) + QStringLiteral("\"]");
    for (ShopTill* device : s.all()) {
        const QJsonObject figures = device->json(QStringLiteral("figures STN"), &s.error).toObject();
        QStringList sales;
        for (const QJsonValue& v : figures.value(QStringLiteral("sales")).toArray())
            sales << (v.toString().startsWith(sale + QLatin1Char('|')) ? QStringLiteral("first|") : QStringLiteral("new|"))
                    + v.toString().section(QLatin1Char('|'), 1, 3);
        sales.sort();
        QCOMPARE(device->name + QLatin1Char(' ') + sales.join(QLatin1Char(' ')),
                 device->name + QStringLiteral(" first|0.00|0.00|0.00 new|800.00|800.00|0.00"));
        const QJsonArray returns = figures.value(QStringLiteral("returns")).toArray();
        QVERIFY2(returns.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(returns)));
        const QJsonObject by = QJsonDocument::fromJson(
                                   device->ask(QStringLiteral("stockby SHIRT"), &s.error).section(QLatin1Char(' '), 2).toUtf8())
                                   .object();
        QStringList sorted;
        for (const QJsonValue& v : by.value(QStringLiteral("variants")).toArray())
            sorted << v.toString().toUpper();
        sorted.sort();
        const QString read = QStringLiteral("[\"") + sorted.join(QStringLiteral("\",\"")) + QStringLiteral("\"]");
        QCOMPARE(device->name + QLatin1Char(' ') + read, device->name + QLatin1Char(' ') + stock);
        const QJsonArray listed = s.list(*device, QStringLiteral("conflicts"));
        QVERIFY2(listed.isEmpty(), qPrintable(device->name + QLatin1Char(' ') + compactJson(listed)));
        const QJsonArray parked = s.list(*device, QStringLiteral("parked"));
        QVERIFY2(parked.isEmpty(), qPrintable(device->name + QLatin1Char(' ') + compactJson(parked)));
    }
}

ORVANE_TEST_GUILESS_MAIN(TestExchangeKept)
#include "tst_exchangekept.moc"
