// A device that joins a shop late, on a fresh folder, and makes its first whole pull of what
// the others did: each its own device program on one loopback server.
//
// A shirt exchanged again and again (each exchange's new sale exchanged in its turn) reaches
// the new device as a chain: every return comes before the latest copy of the sale it takes
// back (the return moved that sale on the server), and every new sale waits for the return
// that made it. The first syncs of the new device apply the whole chain: nothing held aside
// or parked, every return and sale there, the size's stock as on the device that made them.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

class TestLateChains : public QObject
{
    Q_OBJECT

private slots:
    void anExchangeChainPulledWhole();
};

namespace {

struct LateChainTills
{
    QTemporaryDir folders;
    CloudStandin standin{cloudStandinProgram()};
    QString error;

    bool ok(ShopTill& device, const QString& command) { return !reply(device, command).isEmpty(); }
    QString reply(ShopTill& device, const QString& command)
    {
        QString why;
        const QString line = device.ask(command, &why);
        if (line.isEmpty())
            error = device.name + QLatin1Char(' ') + command + QStringLiteral(": ") + why;
        return line;
    }
    // Nothing parked and nothing pulled held aside, else what is.
    QString heldBack(ShopTill& device)
    {
        const QJsonArray parked = device.json(QStringLiteral("parked"), &error).toArray();
        const QJsonArray held = device.json(QStringLiteral("held"), &error).toObject().value(QStringLiteral("rows")).toArray();
        return parked.isEmpty() && held.isEmpty()
            ? QString()
            : QStringLiteral("parked ") + compactJson(parked) + QStringLiteral(" held ") + compactJson(held);
    }
    // The sales and returns of Station and the shirt's sizes in stock, as the device holds them.
    QString reading(ShopTill& device)
    {
        const QJsonObject figures = device.json(QStringLiteral("figures STN"), &error).toObject();
        const QJsonObject by = device.json(QStringLiteral("stockby SHIRT"), &error).toObject();
        QStringList sizes;
        for (const QJsonValue& v : by.value(QStringLiteral("variants")).toArray())
            sizes << v.toString();
        sizes.sort();
        return QStringLiteral("sales %1 returns %2 sizes %3")
            .arg(figures.value(QStringLiteral("sales")).toArray().size())
            .arg(figures.value(QStringLiteral("returns")).toArray().size())
            .arg(sizes.join(QLatin1Char(' ')));
    }
};

} // namespace

// The owner sells a shirt M in Station and exchanges it for an L, that sale for an M, and so
// on, ten times, syncing after each. A new till of his signs in on a fresh folder and syncs three times:
// it holds every sale and return of the chain, nothing held aside or parked, and each size's
// stock as on the owner's till.
void TestLateChains::anExchangeChainPulledWhole()
{
    LateChainTills s;
    QVERIFY2(s.folders.isValid() && s.standin.start(), qPrintable(s.standin.errorString()));
    ShopTill owner(s.standin.baseUrl(), s.folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill late(s.standin.baseUrl(), s.folders.filePath(QStringLiteral("late")), QStringLiteral("late"));
    QVERIFY2(owner.start(&s.error) && late.start(&s.error), qPrintable(s.error));
    for (const QString& step : {QStringLiteral("setup owner@chain.test password1 Chain_Shop 01711000000 Dhaka"),
                                QStringLiteral("stock"), QStringLiteral("branch Station STN"), QStringLiteral("use STN"),
                                QStringLiteral("matrix SHIRT 800 M,L Blue"), QStringLiteral("buy SHIRT-M-BLUE 10"),
                                QStringLiteral("buy SHIRT-L-BLUE 10")})
        QVERIFY2(s.ok(owner, step), qPrintable(s.error));
    QString sale = s.reply(owner, QStringLiteral("sellform SHIRT-M-BLUE 1 CUS-1 800")).section(QLatin1Char(' '), 2, 2);
    QVERIFY2(!sale.isEmpty(), qPrintable(s.error));
    for (int i = 0; i < 10; ++i) {
        const QString size = i % 2 == 0 ? QStringLiteral("SHIRT-L-BLUE") : QStringLiteral("SHIRT-M-BLUE");
        sale = s.reply(owner, QStringLiteral("exchange %1 %2").arg(sale, size)).section(QLatin1Char(' '), 3, 3);
        QVERIFY2(!sale.isEmpty() && s.ok(owner, QStringLiteral("sync")), qPrintable(s.error));
    }
    QVERIFY2(s.reply(owner, QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")), qPrintable(s.error));
    const QString made = s.reading(owner);
    QVERIFY2(made.startsWith(QLatin1String("sales 11 returns 10 ")), qPrintable(made));

    QVERIFY2(s.ok(late, QStringLiteral("signin owner@chain.test password1")) && s.ok(late, QStringLiteral("use STN")),
             qPrintable(s.error));
    for (int i = 0; i < 3; ++i)
        QVERIFY2(s.ok(late, QStringLiteral("sync")), qPrintable(s.error));
    QCOMPARE(s.heldBack(late), QString());
    QCOMPARE(s.reading(late), made);
}

ORVANE_TEST_GUILESS_MAIN(TestLateChains)
#include "tst_latechains.moc"
