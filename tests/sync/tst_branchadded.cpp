// A shop of one branch that adds a second while its cashier works, set up as the window does
// it: the owner hires the cashier from the employee form while the shop has one branch, both
// sell, the owner adds a branch in Settings → Multi-Branch and gives the cashier her branch
// (or another) in the branch manager's Assign Users. The cashier keeps the branch she worked
// in until the owner gives her another; what the cloud refused her for her rights goes again,
// once, when the owner changes them; a branch given after none is read from the start; the
// owner's device says what waits on hers.
//
// ORVANE_KEEP_DEVICES=1 keeps the devices' folders and the server's file at each stage (the
// path is printed): "kept" (the first test's end), "refused" (the second's cashier with her
// sale refused, the owner told it waits) and "given" (the same once she is given her branch
// back). To open one in the window, start the server on that stage's file and port, and the
// program on the device's folder:
//
//     S=<kept folder>/<stage>; D=$S/owner   (or $S/cashier)
//     build/tools/cloud-standin/orvane-cloud-standin --data $S/standin.db --port $(cat $S/standin.port) &
//     HOME=$D/home XDG_CONFIG_HOME=$D/config XDG_DATA_HOME=$D/home/.qttest/share \
//       ORVANE_API_BASE_URL=http://127.0.0.1:$(cat $S/standin.port) build/src/app/orvane

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class TestBranchAdded : public QObject
{
    Q_OBJECT

private slots:
    void aCashierHiredBeforeTheSecondBranchKeepsHerBranch();
    void aSaleRefusedForItsBranchGoesOnceTheBranchIsGiven();
    void aChangeRefusedForHerRoleGoesOnceHerRoleAllowsIt();
    void aSaleRefusedWhileHerBranchWasTakenGoesOnceItIsBack();
};

namespace {

QString word(const QString& line, int at)
{
    return line.section(QLatin1Char(' '), at, at);
}

// The owner's device and the cashier's, on one server, the shop set up with one branch and
// the cashier hired from the employee form and signed in on her own device.
struct GrowingShop
{
    std::unique_ptr<CloudStandin> standin;
    QTemporaryDir folders;
    std::unique_ptr<ShopTill> owner;
    std::unique_ptr<ShopTill> cashier;
    QString error;

    bool start(const QString& tag, const QString& role)
    {
        if (!folders.isValid())
            return fail(QStringLiteral("no folder"));
        standin = std::make_unique<CloudStandin>(cloudStandinProgram());
        QStringList arguments;
        if (qEnvironmentVariableIsSet("ORVANE_KEEP_DEVICES")) {
            folders.setAutoRemove(false);
            arguments << QStringLiteral("--data") << folders.filePath(QStringLiteral("standin.db"));
        }
        if (!standin->start(arguments))
            return fail(standin->errorString());
        owner = std::make_unique<ShopTill>(standin->baseUrl(), folders.filePath(QStringLiteral("owner")),
                                           QStringLiteral("owner"));
        cashier = std::make_unique<ShopTill>(standin->baseUrl(), folders.filePath(QStringLiteral("cashier")),
                                             QStringLiteral("cashier"));
        if (!owner->start(&error) || !cashier->start(&error))
            return false;
        return on(*owner, {QStringLiteral("setup owner@%1.test password1 Corner_Shop 01711000000 Dhaka").arg(tag),
                           QStringLiteral("stock"),
                           QStringLiteral("hire rina@%1.test cashier12 %2 rina").arg(tag, role), QStringLiteral("sync")})
               && on(*cashier, {QStringLiteral("signin rina@%1.test cashier12").arg(tag)});
    }

    bool fail(const QString& why)
    {
        error = why;
        return false;
    }

    // Each command answered; false with the first that was not.
    bool on(ShopTill& device, const QStringList& commands)
    {
        for (const QString& command : commands) {
            if (device.ask(command, &error).isEmpty()) {
                error = device.name + QLatin1Char(' ') + command + QStringLiteral(": ") + error;
                return false;
            }
        }
        return true;
    }

    // "<ok> <waiting> <parked>" of one Sync Now.
    QString sync(ShopTill& device) { return device.ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4); }

    QJsonObject digest(ShopTill& device, const QString& branch)
    {
        return device.json(QStringLiteral("digest ") + branch, &error).toObject();
    }
    QJsonArray parked(ShopTill& device) { return device.json(QStringLiteral("parked"), &error).toArray(); }

    // The pushes the server took since the journal was last cleared that name `text`.
    int pushesNaming(const QString& text)
    {
        int count = 0;
        for (const QJsonValue& entry : standin->journal()) {
            const QJsonObject e = entry.toObject();
            if (e.value(QStringLiteral("path")).toString().endsWith(QLatin1String("/sync/push"))
                && e.value(QStringLiteral("body")).toString().contains(text))
                ++count;
        }
        return count;
    }

    // With ORVANE_KEEP_DEVICES set, both devices' folders and the server's file as they stand
    // now, copied under <kept folder>/<stage>, to open them in the window afterwards. The
    // devices and the server wait idle between commands, so a file copied with its write-ahead
    // log is a whole state.
    bool keepStage(const QString& stage)
    {
        if (!qEnvironmentVariableIsSet("ORVANE_KEEP_DEVICES"))
            return true;
        const QDir into(folders.filePath(stage));
        bool ok = copyFolder(owner->folder, into.filePath(QStringLiteral("owner")))
                  && copyFolder(cashier->folder, into.filePath(QStringLiteral("cashier")));
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const QString file = folders.filePath(QStringLiteral("standin.db") + QLatin1String(suffix));
            ok = ok && (!QFile::exists(file) || QFile::copy(file, into.filePath(QStringLiteral("standin.db") + QLatin1String(suffix))));
        }
        QFile port(into.filePath(QStringLiteral("standin.port")));
        ok = ok && port.open(QIODevice::WriteOnly) && port.write(QByteArray::number(standin->port())) > 0;
        qInfo().noquote() << "devices kept in" << into.path() << "(owner, cashier, the server's standin.db on port"
                          << standin->port() << ")";
        return ok || fail(QStringLiteral("could not keep ") + stage);
    }
};

// "<sku>|<qty>" of the product in the digest's stock.
QString stockOf(const QJsonObject& digest, const QString& sku)
{
    for (const QJsonValue& v : digest.value(QStringLiteral("stock")).toArray())
        if (v.toString().section(QLatin1Char('|'), 0, 0) == sku)
            return v.toString().section(QLatin1Char('|'), 1);
    return QStringLiteral("none");
}

QString accountOf(const QJsonObject& digest, const QString& account)
{
    for (const QJsonValue& v : digest.value(QStringLiteral("accounts")).toArray())
        if (v.toString().section(QLatin1Char('|'), 0, 0) == account)
            return v.toString().section(QLatin1Char('|'), 1);
    return QStringLiteral("none");
}

QStringList saleIds(const QJsonObject& digest)
{
    QStringList ids;
    for (const QJsonValue& v : digest.value(QStringLiteral("sales")).toArray())
        ids << v.toString().section(QLatin1Char('|'), 0, 0);
    return ids;
}

} // namespace

// The cashier goes on selling in the branch she worked in after the owner adds a branch:
// nothing she sells is refused, the owner's purchase there reaches her before and after he
// assigns her, and her sale of 12 of the 15 it made goes through. Every sale reaches the
// owner, and his Total Sales, till and stock value are what the sales made.
void TestBranchAdded::aCashierHiredBeforeTheSecondBranchKeepsHerBranch()
{
    GrowingShop shop;
    QVERIFY2(shop.start(QStringLiteral("kept"), QStringLiteral("cashier")), qPrintable(shop.error));
    ShopTill& owner = *shop.owner;
    ShopTill& cashier = *shop.cashier;
    const QString ownerSale = word(owner.ask(QStringLiteral("sell P1 1 CUS-1 1000")), 2);
    const QString firstSale = word(cashier.ask(QStringLiteral("sell P1 1 CUS-1 1000")), 2);
    QVERIFY(!ownerSale.isEmpty() && !firstSale.isEmpty());
    QCOMPARE(shop.sync(owner), QStringLiteral("1 0 0"));
    QCOMPARE(shop.sync(cashier), QStringLiteral("1 0 0"));

    QVERIFY2(shop.on(owner, {QStringLiteral("branch Station STN"), QStringLiteral("use main")}), qPrintable(shop.error));
    QCOMPARE(shop.sync(owner), QStringLiteral("1 0 0"));
    QCOMPARE(shop.sync(cashier), QStringLiteral("1 0 0"));
    QCOMPARE(word(cashier.ask(QStringLiteral("access")), 2), QStringLiteral("MAIN"));
    const QString afterBranch = word(cashier.ask(QStringLiteral("sell P1 1 CUS-1 1000")), 2);
    QVERIFY(!afterBranch.isEmpty());
    // Nothing of it is refused: the branch is still hers.
    QCOMPARE(shop.sync(cashier), QStringLiteral("1 0 0"));
    QCOMPARE(shop.parked(cashier), QJsonArray());

    // The owner buys in her branch before he assigns her: it reaches her.
    QVERIFY(!word(owner.ask(QStringLiteral("purchase P1 8 0")), 2).isEmpty());
    QCOMPARE(shop.sync(owner), QStringLiteral("1 0 0"));
    QCOMPARE(shop.sync(cashier), QStringLiteral("1 0 0"));
    QCOMPARE(stockOf(shop.digest(cashier, QStringLiteral("MAIN")), QStringLiteral("P1")), QStringLiteral("15.000"));

    QVERIFY2(shop.on(owner, {QStringLiteral("assign rina@kept.test MAIN default")}), qPrintable(shop.error));
    QCOMPARE(shop.sync(cashier), QStringLiteral("1 0 0"));
    QCOMPARE(word(cashier.ask(QStringLiteral("access")), 2), QStringLiteral("MAIN"));
    QCOMPARE(stockOf(shop.digest(cashier, QStringLiteral("MAIN")), QStringLiteral("P1")), QStringLiteral("15.000"));
    const QString twelve = word(cashier.ask(QStringLiteral("sell P1 12 CUS-1 12000")), 2);
    QVERIFY2(!twelve.isEmpty(), "her sale of 12 of 15 was refused");
    QCOMPARE(shop.sync(cashier), QStringLiteral("1 0 0"));
    QCOMPARE(shop.sync(owner), QStringLiteral("1 0 0"));

    const QJsonObject books = shop.digest(owner, QStringLiteral("MAIN"));
    QStringList expected{ownerSale, firstSale, afterBranch, twelve};
    expected.sort();
    QCOMPARE(saleIds(books), expected);
    QCOMPARE(stockOf(books, QStringLiteral("P1")), QStringLiteral("3.000"));
    // The till opened with 1,000 and took every sale's payment.
    QCOMPARE(accountOf(books, QStringLiteral("Cash")), QStringLiteral("16000.00"));
    // Total Sales of today, and the stock value: P1 3 × 600 and P2 10 × 1,200.
    QCOMPARE(owner.ask(QStringLiteral("totals")), QStringLiteral("OK totals 15000.00 13800.00"));
    QCOMPARE(shop.digest(cashier, QStringLiteral("MAIN")).value(QStringLiteral("sales")), books.value(QStringLiteral("sales")));
    // Every invoice, made before the second branch or after it, is headed with the shop's own
    // name and phone: the main branch never set its own.
    for (ShopTill* device : {&owner, &cashier})
        for (const QJsonValue& heading : shop.digest(*device, QStringLiteral("MAIN")).value(QStringLiteral("headings")).toArray())
            QVERIFY2(heading.toString().endsWith(QLatin1String("|Corner Shop|01711000000")), qPrintable(heading.toString()));
    for (ShopTill* device : {&owner, &cashier}) {
        QCOMPARE(word(device->ask(QStringLiteral("stockcheck")), 2), QStringLiteral("0"));
        QCOMPARE(word(device->ask(QStringLiteral("check")), 2), QStringLiteral("0"));
    }
    QVERIFY2(shop.keepStage(QStringLiteral("kept")), qPrintable(shop.error));
}

// The owner moves the cashier to the new branch while her device, not yet synced, sells in
// the branch she worked in: the cloud refuses the sale, its movement and its payment for
// their branch, and they wait on her device, sent again once when her branches changed and
// not again while they stay as they are; the owner's device is told they wait there. Once the
// owner gives her back her branch, her next Sync Now sends them and the owner holds the sale.
void TestBranchAdded::aSaleRefusedForItsBranchGoesOnceTheBranchIsGiven()
{
    GrowingShop shop;
    QVERIFY2(shop.start(QStringLiteral("moved"), QStringLiteral("cashier")), qPrintable(shop.error));
    ShopTill& owner = *shop.owner;
    ShopTill& cashier = *shop.cashier;
    QVERIFY2(shop.on(owner, {QStringLiteral("branch Station STN"), QStringLiteral("use main"), QStringLiteral("sync")}),
             qPrintable(shop.error));
    QCOMPARE(shop.sync(cashier), QStringLiteral("1 0 0"));
    QVERIFY2(shop.on(owner, {QStringLiteral("assign rina@moved.test STN default")}), qPrintable(shop.error));

    const QString sale = word(cashier.ask(QStringLiteral("sell P1 2 CUS-1 2000")), 2);
    QVERIFY(!sale.isEmpty());
    QCOMPARE(word(shop.sync(cashier), 1), QStringLiteral("0"));
    const QJsonArray refused = shop.parked(cashier);
    QVERIFY2(refused.size() >= 3, qPrintable(compactJson(refused)));
    for (const QJsonValue& row : refused)
        QVERIFY2(row.toObject().value(QStringLiteral("reason")).toString().endsWith(
                     QLatin1String("This record is of a branch you are not given.")),
                 qPrintable(compactJson(row)));
    QCOMPARE(word(cashier.ask(QStringLiteral("access")), 2), QStringLiteral("STN"));

    // Her branches as they stand: nothing is sent again.
    shop.standin->clearJournal();
    QCOMPARE(word(shop.sync(cashier), 2), QString::number(refused.size()));
    QCOMPARE(cashier.ask(QStringLiteral("refresh")).section(QLatin1Char(' '), 2, 2), QStringLiteral("STN"));
    QCOMPARE(word(shop.sync(cashier), 2), QString::number(refused.size()));
    QCOMPARE(shop.pushesNaming(sale), 0);
    QCOMPARE(shop.sync(owner), QStringLiteral("1 0 0"));
    QVERIFY(!saleIds(shop.digest(owner, QStringLiteral("MAIN"))).contains(sale));
    // The owner's device is told what waits on hers, and why.
    QCOMPARE(owner.ask(QStringLiteral("elsewhere")),
             QStringLiteral("OK elsewhere [\"Rina Cashier|rina@moved.test|%1|This record is of a branch you are not given.\"]")
                 .arg(refused.size()));
    QCOMPARE(cashier.ask(QStringLiteral("elsewhere")), QStringLiteral("OK elsewhere []"));
    QVERIFY2(shop.keepStage(QStringLiteral("refused")), qPrintable(shop.error));

    // Given her branch back, one Sync Now sends what waited.
    QVERIFY2(shop.on(owner, {QStringLiteral("assign rina@moved.test MAIN default")}), qPrintable(shop.error));
    QCOMPARE(shop.sync(cashier), QStringLiteral("1 0 0"));
    QCOMPARE(shop.parked(cashier), QJsonArray());
    QCOMPARE(shop.pushesNaming(sale), 1);
    QCOMPARE(shop.sync(owner), QStringLiteral("1 0 0"));
    QCOMPARE(owner.ask(QStringLiteral("elsewhere")), QStringLiteral("OK elsewhere []"));
    const QJsonObject books = shop.digest(owner, QStringLiteral("MAIN"));
    QVERIFY2(saleIds(books).contains(sale), qPrintable(compactJson(books)));
    QCOMPARE(stockOf(books, QStringLiteral("P1")), QStringLiteral("8.000"));
    QCOMPARE(accountOf(books, QStringLiteral("Cash")), QStringLiteral("3000.00"));
    QCOMPARE(shop.digest(cashier, QStringLiteral("MAIN")).value(QStringLiteral("sales")), books.value(QStringLiteral("sales")));
    QVERIFY2(shop.keepStage(QStringLiteral("given")), qPrintable(shop.error));
}

// A manager's device deletes a sale after the owner made her a cashier on the server, before
// the window's next check of who she is: the deletion is refused for her role and waits (sent
// once more after the pull, her device holding the right, and refused again). The window's
// check then reads her a cashier: sent once more, refused, and it waits. Once the owner gives
// the right back and the window reads it, the deletion goes, and the owner's device takes the
// sale back.
void TestBranchAdded::aChangeRefusedForHerRoleGoesOnceHerRoleAllowsIt()
{
    GrowingShop shop;
    QVERIFY2(shop.start(QStringLiteral("roles"), QStringLiteral("manager")), qPrintable(shop.error));
    ShopTill& owner = *shop.owner;
    ShopTill& manager = *shop.cashier;
    const QString sale = word(manager.ask(QStringLiteral("sell P1 2 CUS-1 2000")), 2);
    QVERIFY(!sale.isEmpty());
    QCOMPARE(shop.sync(manager), QStringLiteral("1 0 0"));
    QCOMPARE(shop.sync(owner), QStringLiteral("1 0 0"));
    QVERIFY(saleIds(shop.digest(owner, QStringLiteral("MAIN"))).contains(sale));

    QVERIFY2(shop.on(owner, {QStringLiteral("promote rina@roles.test cashier")}), qPrintable(shop.error));
    QVERIFY2(shop.on(manager, {QStringLiteral("deletesale ") + sale}), qPrintable(shop.error));
    QCOMPARE(word(shop.sync(manager), 1), QStringLiteral("0"));
    const QJsonArray refused = shop.parked(manager);
    QVERIFY2(!refused.isEmpty(), qPrintable(compactJson(refused)));
    QVERIFY2(compactJson(refused).contains(QLatin1String("Your role does not allow this change (sales.delete is needed).")),
             qPrintable(compactJson(refused)));
    shop.standin->clearJournal();
    QCOMPARE(word(shop.sync(manager), 2), QString::number(refused.size()));
    QCOMPARE(shop.pushesNaming(sale), 0);
    QCOMPARE(word(manager.ask(QStringLiteral("refresh")), 3), QStringLiteral("cashier"));
    QCOMPARE(word(shop.sync(manager), 2), QString::number(refused.size()));
    QCOMPARE(word(shop.sync(manager), 2), QString::number(refused.size()));
    QCOMPARE(shop.pushesNaming(sale), 1);

    QVERIFY2(shop.on(owner, {QStringLiteral("promote rina@roles.test manager")}), qPrintable(shop.error));
    QCOMPARE(word(manager.ask(QStringLiteral("refresh")), 3), QStringLiteral("manager"));
    QCOMPARE(shop.sync(manager), QStringLiteral("1 0 0"));
    QCOMPARE(shop.parked(manager), QJsonArray());
    QCOMPARE(shop.sync(owner), QStringLiteral("1 0 0"));
    const QJsonObject books = shop.digest(owner, QStringLiteral("MAIN"));
    QVERIFY2(!saleIds(books).contains(sale), qPrintable(compactJson(books)));
    QCOMPARE(stockOf(books, QStringLiteral("P1")), QStringLiteral("10.000"));
    QCOMPARE(word(owner.ask(QStringLiteral("stockcheck")), 2), QStringLiteral("0"));
}

// The owner takes the cashier off her branch's users (she keeps the station's) and gives it
// back before her device hears of either: the sale its automatic push sent meanwhile is refused for its branch and
// waits. The next Sync Now reads her branches again (they stand as her device holds them, so
// the view the sale was refused under was older than the server's) and sends it once more:
// it goes, and the owner holds it.
void TestBranchAdded::aSaleRefusedWhileHerBranchWasTakenGoesOnceItIsBack()
{
    GrowingShop shop;
    QVERIFY2(shop.start(QStringLiteral("taken"), QStringLiteral("cashier")), qPrintable(shop.error));
    ShopTill& owner = *shop.owner;
    ShopTill& cashier = *shop.cashier;
    QVERIFY2(shop.on(owner, {QStringLiteral("branch Station STN"), QStringLiteral("use main"), QStringLiteral("sync"),
                             QStringLiteral("assign rina@taken.test MAIN default"),
                             QStringLiteral("assign rina@taken.test STN")}),
             qPrintable(shop.error));
    QCOMPARE(shop.sync(cashier), QStringLiteral("1 0 0"));

    QVERIFY2(shop.on(owner, {QStringLiteral("unassign rina@taken.test MAIN")}), qPrintable(shop.error));
    const QString sale = word(cashier.ask(QStringLiteral("sell P1 1 CUS-1 1000")), 2);
    QVERIFY(!sale.isEmpty());
    const QString pushed = cashier.ask(QStringLiteral("push"));
    QCOMPARE(word(pushed, 3), QStringLiteral("0"));
    QVERIFY2(word(pushed, 4).toInt() >= 3, qPrintable(pushed));
    QVERIFY2(compactJson(shop.parked(cashier)).contains(QLatin1String("This record is of a branch you are not given.")),
             qPrintable(compactJson(shop.parked(cashier))));

    QVERIFY2(shop.on(owner, {QStringLiteral("assign rina@taken.test MAIN default")}), qPrintable(shop.error));
    QCOMPARE(shop.sync(cashier), QStringLiteral("1 0 0"));
    QCOMPARE(shop.sync(owner), QStringLiteral("1 0 0"));
    const QJsonObject books = shop.digest(owner, QStringLiteral("MAIN"));
    QVERIFY2(saleIds(books).contains(sale), qPrintable(compactJson(books)));
    QCOMPARE(accountOf(books, QStringLiteral("Cash")), QStringLiteral("2000.00"));
}

ORVANE_TEST_GUILESS_MAIN(TestBranchAdded)
#include "tst_branchadded.moc"
