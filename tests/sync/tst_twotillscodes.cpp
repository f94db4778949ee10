// A code that names a record on every device is given once. The owner's device restores a
// backup made before a customer, a product or a job sheet was added there and synced (the
// other device has sold to the customer, sold the product, and the job holds its advance),
// and adds another one before resuming cloud sync: it gets a code of its own, and after the
// sync every device and the server hold both records under their own codes, each with its
// own due, stock or advance. A machine put back whole, its own marks with it, gives the code
// again: the server keeps its record, the device's own goes under its next code with all
// that names it, and the meeting is listed on both devices until a choice closes it. Each
// device is its own program process on its own data folder, against the cloud stand-in.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

class TestTwoTillsCodes : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once per row.
    // Rename both together, or QFETCH finds no column.
    void aRestoredDeviceGivesNoCodeAgain_data();
    void aRestoredDeviceGivesNoCodeAgain();
    void aCodeGivenAgainMeetsTheRecordUnderIt_data();
    void aCodeGivenAgainMeetsTheRecordUnderIt();
};

namespace {

// The owner's device (A) and a second device of the owner (B), the shop stocked and synced.
struct CodesShop
{
    CloudStandin standin{cloudStandinProgram()};
    QTemporaryDir folders;
    std::unique_ptr<ShopTill> a;
    std::unique_ptr<ShopTill> b;
    QString error;

    // Must succeed before any other member is used, since a and b are null until then. On failure
    // it returns false with the reason in error.
    bool open()
    {
        if (!standin.start()) {
            error = standin.errorString();
            return false;
        }
        a = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("a")), QStringLiteral("A"));
        b = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("b")), QStringLiteral("B"));
        // The chain stops at the first step that fails, leaving that step's reason in error. A
        // sets up, stocks and syncs before B signs in, because B's account and goods come from the
        // server.
        return a->start(&error) && b->start(&error)
            && done(*a, QStringLiteral("setup owner@codes.test password1 Corner_Shop 01711000000 Dhaka"))
            && done(*a, QStringLiteral("stock")) && done(*a, QStringLiteral("sync"))
            && done(*b, QStringLiteral("signin owner@codes.test password1"));
    }
    // Relies on said never returning an empty string for a command that worked, even when the
    // answer carries no words after its first two.
    bool done(ShopTill& device, const QString& command) { return !said(device, command).isEmpty(); }
    // The answer's words after "OK <word>", empty with the reason kept on an error.
    QString said(ShopTill& device, const QString& command)
    {
        QString why;
        const QString line = device.ask(command, &why);
        if (line.isEmpty()) {
            error = device.name + QLatin1Char(' ') + command + QStringLiteral(": ") + why;
            return QString();
        }
        // Drops the first two words: "OK party 500.00 0.00 0.00" gives "500.00 0.00 0.00". An
        // answer of two words has nothing left, so the whole line is returned and empty keeps
        // meaning failure.
        const QString rest = line.section(QLatin1Char(' '), 2);
        return rest.isEmpty() ? line : rest;
    }
    // Rounds of A then B syncing; the answers of the last.
    QString syncAll(int rounds)
    {
        // A failed sync does not stop the rounds; it leaves nothing after the device's name. The
        // text is only meant for failure messages, so the checks that follow decide the result. A
        // syncs first in each round, so what B sends in one round reaches A in the next.
        QStringList last;
        for (int r = 0; r < rounds; ++r) {
            last.clear();
            for (ShopTill* device : {a.get(), b.get()})
                last << device->name + QStringLiteral(": ") + device->ask(QStringLiteral("sync"));
        }
        return last.join(QStringLiteral("; "));
    }
    // Each row comes back as one string in a JSON array, which is why the queries join their
    // columns with '|'. Two customers read as ["code|Karim","code|Rahim"], and the exact match
    // also catches an extra row.
    QString rows(ShopTill& device, const QString& select)
    {
        QString why;
        return compactJson(device.json(QStringLiteral("rows ") + select, &why));
    }
    QJsonArray conflicts(ShopTill& device)
    {
        QString why;
        return device.json(QStringLiteral("conflicts"), &why).toArray();
    }
    QJsonArray serverRecords(const QString& type)
    {
        const qint64 business = a->ask(QStringLiteral("business")).section(QLatin1Char(' '), 2, 2).toLongLong();
        QJsonArray out;
        for (const QJsonValue& v : standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
                                       .value(QStringLiteral("records"))
                                       .toArray()) {
            // Records marked deleted are left out, so a code whose record was removed counts as
            // not held by the server.
            if (v[QStringLiteral("record_type")].toString() == type && !v[QStringLiteral("deleted")].toBool())
                out.append(v);
        }
        return out;
    }
    // Gives one payload field as text, whether it is stored as a string or a number: an advance of
    // 300 reads "300", not "300.00". "none" means that no live record has this type and id.
    QString serverPayload(const QString& type, const QString& id, const char* key)
    {
        for (const QJsonValue& v : serverRecords(type)) {
            if (v[QStringLiteral("record_id")].toString() == id)
                return v[QStringLiteral("payload")][QLatin1String(key)].toVariant().toString();
        }
        return QStringLiteral("none");
    }
};

// A stock entry has the form "P1|2.000": the part before the bar is matched whole against the sku
// and the rest is returned. "none" tells a product that is not listed from one with a stock of
// zero.
QString stockOf(ShopTill& device, const QString& sku)
{
    QString why;
    for (const QJsonValue& v : device.json(QStringLiteral("digest MAIN"), &why)[QStringLiteral("stock")].toArray())
        if (v.toString().section(QLatin1Char('|'), 0, 0) == sku)
            return v.toString().section(QLatin1Char('|'), 1);
    return QStringLiteral("none");
}

} // namespace

void TestTwoTillsCodes::aRestoredDeviceGivesNoCodeAgain_data()
{
    // A kind added here needs its own branch in both tests, because anything other than customer
    // or product runs as a job sheet.
    QTest::addColumn<QString>("kind");
    QTest::newRow("a customer") << "customer";
    QTest::newRow("a product") << "product";
    QTest::newRow("a job sheet") << "job";
}

void TestTwoTillsCodes::aRestoredDeviceGivesNoCodeAgain()
{
    QFETCH(QString, kind);
    CodesShop shop;
    QVERIFY2(shop.open(), qPrintable(shop.error));
    ShopTill& a = *shop.a;
    ShopTill& b = *shop.b;
    // Taken once the shop is stocked but before the first record exists, so restoring it keeps
    // CUS-1, P1 and P2 and loses only what the test adds.
    const QString older = shop.said(a, QStringLiteral("backup"));
    QVERIFY2(!older.isEmpty(), qPrintable(shop.error));

    // Made on A and synced; the other device works with it.
    QString first;
    if (kind == QLatin1String("customer")) {
        first = shop.said(a, QStringLiteral("newcustomer Karim"));
        QVERIFY2(!first.isEmpty(), qPrintable(shop.error));
        shop.syncAll(1);
        QVERIFY2(shop.done(b, QStringLiteral("sell P1 1 %1 500").arg(first)), qPrintable(shop.error));
    } else if (kind == QLatin1String("product")) {
        // The answer holds two codes, the sku and then the item code, so the product branches pick
        // word 0 or word 1. The underscore in the name is stored as a space.
        first = shop.said(a, QStringLiteral("newproduct Phone_X 5 100"));
        QVERIFY2(!first.isEmpty(), qPrintable(shop.error));
        shop.syncAll(1);
        QVERIFY2(shop.done(b, QStringLiteral("sell %1 2 CUS-1 400").arg(first.section(QLatin1Char(' '), 0, 0))),
                 qPrintable(shop.error));
    } else {
        first = shop.said(a, QStringLiteral("newjob CUS-1 300"));
        QVERIFY2(!first.isEmpty(), qPrintable(shop.error));
    }
    // B's sale goes up after A's turn in the first round, so A needs the second round to receive
    // it.
    shop.syncAll(2);

    // A's data goes back to the backup; before cloud sync is resumed, another is added.
    QVERIFY2(shop.done(a, QStringLiteral("restorebackup ") + older), qPrintable(shop.error));
    QString second;
    if (kind == QLatin1String("customer")) {
        second = shop.said(a, QStringLiteral("newcustomer Rahim"));
        QVERIFY2(!second.isEmpty(), qPrintable(shop.error));
        QVERIFY2(shop.done(a, QStringLiteral("sell P2 1 %1 0").arg(second)), qPrintable(shop.error));
    } else if (kind == QLatin1String("product")) {
        second = shop.said(a, QStringLiteral("newproduct Charger 7 50"));
        QVERIFY2(!second.isEmpty(), qPrintable(shop.error));
    } else {
        second = shop.said(a, QStringLiteral("newjob CUS-1 200"));
        QVERIFY2(!second.isEmpty(), qPrintable(shop.error));
    }
    // A product has two codes and neither may come back, so each word of the second answer is
    // looked for among the words of the first.
    for (const QString& code : second.split(QLatin1Char(' ')))
        QVERIFY2(!first.split(QLatin1Char(' ')).contains(code), qPrintable(first + QStringLiteral(" again: ") + second));
    // The second record already has its code by now, so A chose it without pulling the first
    // record back from the server.
    QVERIFY2(shop.done(a, QStringLiteral("resume")), qPrintable(shop.error));
    const QString synced = shop.syncAll(3);

    for (ShopTill* device : {&a, &b}) {
        const QString on = device->name + QLatin1Char(' ') + synced;
        QVERIFY2(shop.conflicts(*device).isEmpty(), qPrintable(on + compactJson(shop.conflicts(*device))));
        if (kind == QLatin1String("customer")) {
            // The pattern leaves out the stocked customer CUS-1. Ordering by code also requires
            // the second code to sort after the first.
            QCOMPARE(shop.rows(*device, QStringLiteral("SELECT customer_id || '|' || name FROM customers WHERE "
                                                       "customer_id LIKE 'CUS-D%' ORDER BY customer_id")),
                     QStringLiteral("[\"%1|Karim\",\"%2|Rahim\"]").arg(first, second));
            // Karim owes 500 from B's sale, and Rahim owes the full 2,000 of the P2 sold with
            // nothing paid. A due booked under the wrong code would change both figures.
            QCOMPARE(device->ask(QStringLiteral("party ") + first), QStringLiteral("OK party 500.00 0.00 0.00"));
            QCOMPARE(device->ask(QStringLiteral("party ") + second), QStringLiteral("OK party 2000.00 0.00 0.00"));
        } else if (kind == QLatin1String("product")) {
            QCOMPARE(shop.rows(*device, QStringLiteral("SELECT name || '|' || sku || '|' || item_code FROM items "
                                                       "WHERE name IN ('Phone X','Charger') ORDER BY name")),
                     QStringLiteral("[\"Charger|%1|%2\",\"Phone X|%3|%4\"]")
                         .arg(second.section(QLatin1Char(' '), 0, 0), second.section(QLatin1Char(' '), 1, 1),
                              first.section(QLatin1Char(' '), 0, 0), first.section(QLatin1Char(' '), 1, 1)));
            // Five were added and B sold two, which leaves 3; the charger's 7 were never touched.
            QCOMPARE(stockOf(*device, first.section(QLatin1Char(' '), 0, 0)), QStringLiteral("3.000"));
            QCOMPARE(stockOf(*device, second.section(QLatin1Char(' '), 0, 0)), QStringLiteral("7.000"));
        } else {
            // There is no filter, so these must be the only two job sheets. Sorting by advance
            // puts 200 before 300 whatever the codes are.
            QCOMPARE(shop.rows(*device, QStringLiteral("SELECT job_id || '|' || printf('%.2f', advance) FROM jobsheets "
                                                       "ORDER BY advance")),
                     QStringLiteral("[\"%1|200.00\",\"%2|300.00\"]").arg(second, first));
        }
    }
    // The server holds each under its own code.
    if (kind == QLatin1String("customer")) {
        QCOMPARE(shop.serverPayload(QStringLiteral("customers"), first, "name"), QStringLiteral("Karim"));
        QCOMPARE(shop.serverPayload(QStringLiteral("customers"), second, "name"), QStringLiteral("Rahim"));
    } else if (kind == QLatin1String("product")) {
        QCOMPARE(shop.serverPayload(QStringLiteral("items"), first.section(QLatin1Char(' '), 1, 1), "name"),
                 QStringLiteral("Phone X"));
        QCOMPARE(shop.serverPayload(QStringLiteral("items"), second.section(QLatin1Char(' '), 1, 1), "name"),
                 QStringLiteral("Charger"));
    } else {
        QCOMPARE(shop.serverPayload(QStringLiteral("jobsheets"), first, "advance"), QStringLiteral("300"));
        QCOMPARE(shop.serverPayload(QStringLiteral("jobsheets"), second, "advance"), QStringLiteral("200"));
    }
}

void TestTwoTillsCodes::aCodeGivenAgainMeetsTheRecordUnderIt_data()
{
    // Both tests run over the same rows.
    aRestoredDeviceGivesNoCodeAgain_data();
}

void TestTwoTillsCodes::aCodeGivenAgainMeetsTheRecordUnderIt()
{
    QFETCH(QString, kind);
    CodesShop shop;
    QVERIFY2(shop.open(), qPrintable(shop.error));
    ShopTill& a = *shop.a;
    ShopTill& b = *shop.b;
    const QString folder = a.folder;
    const QString kept = shop.folders.filePath(QStringLiteral("a-before"));
    // Also works when A is already stopped, as it is at both calls below. The new process is given
    // restore before any other command.
    const auto restartA = [&] {
        a.stop();
        return a.start(&shop.error) && shop.done(a, QStringLiteral("restore"));
    };
    // A is stopped before its folder is copied, so its files are not being written to meanwhile.
    a.stop();
    QVERIFY(copyFolder(folder, kept));
    QVERIFY2(restartA(), qPrintable(shop.error));

    QString first;
    if (kind == QLatin1String("customer")) {
        first = shop.said(a, QStringLiteral("newcustomer Karim"));
        shop.syncAll(1);
        QVERIFY2(shop.done(b, QStringLiteral("sell P1 1 %1 500").arg(first)), qPrintable(shop.error));
    } else if (kind == QLatin1String("product")) {
        first = shop.said(a, QStringLiteral("newproduct Phone_X 5 100"));
        shop.syncAll(1);
        QVERIFY2(shop.done(b, QStringLiteral("sell %1 2 CUS-1 400").arg(first.section(QLatin1Char(' '), 0, 0))),
                 qPrintable(shop.error));
    } else {
        first = shop.said(a, QStringLiteral("newjob CUS-1 300"));
    }
    // Checked here once for all three kinds.
    QVERIFY2(!first.isEmpty(), qPrintable(shop.error));
    shop.syncAll(2);

    // The machine put back as it was, while the link is down: the code is given again.
    a.stop();
    QVERIFY(copyFolder(kept, folder));
    // Set before A starts again, so A cannot learn from the server that the code is in use. The
    // fault lasts until clearFaults.
    shop.standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}});
    QVERIFY2(restartA(), qPrintable(shop.error));
    QString second;
    if (kind == QLatin1String("customer")) {
        second = shop.said(a, QStringLiteral("newcustomer Rahim"));
        QVERIFY2(shop.done(a, QStringLiteral("sell P2 1 %1 0").arg(second)), qPrintable(shop.error));
    } else if (kind == QLatin1String("product")) {
        second = shop.said(a, QStringLiteral("newproduct Charger 7 50"));
    } else {
        second = shop.said(a, QStringLiteral("newjob CUS-1 200"));
    }
    // The rest of the test depends on this clash. For a product both the sku and the item code
    // must be the same again.
    QCOMPARE(second, first);
    shop.standin.clearFaults();
    const QString synced = shop.syncAll(3);

    // The server's record keeps the code; A's own is listed under the code it now has.
    QString again;
    for (ShopTill* device : {&a, &b}) {
        const QString on = device->name + QLatin1Char(' ') + synced;
        const QJsonArray list = shop.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(on + compactJson(list)));
        const QJsonObject e = list.first().toObject();
        // A product's conflict is listed under its item code, the second word of the answer; the
        // other kinds have a single word.
        const QString code = first.section(QLatin1Char(' '), kind == QLatin1String("product") ? 1 : 0, kind == QLatin1String("product") ? 1 : 0);
        QCOMPARE(e.value(QStringLiteral("record")).toString(), code);
        QCOMPARE(e.value(QStringLiteral("reason")).toString(), QStringLiteral("taken"));
        // The record set aside was made on A, so A lists it as its local version and B lists the
        // same one as remote. On both it must not be in force.
        const QJsonObject aside = e.value(device == &a ? QStringLiteral("local") : QStringLiteral("remote")).toObject();
        QVERIFY(!aside.value(QStringLiteral("in_force")).toBool());
        // The new code is taken from A, which comes first in the loop, and B must then report the
        // same one.
        if (again.isEmpty())
            again = aside.value(QStringLiteral("entered_as")).toString();
        QCOMPARE(aside.value(QStringLiteral("entered_as")).toString(), again);
        QVERIFY2(!again.isEmpty() && again != code, qPrintable(on + compactJson(list)));
    }
    // Reads again by reference, so call it only after the loop above has filled that in. It runs
    // before and after the conflict is closed with the same expected values. A failed QCOMPARE
    // marks the test failed but returns only from this lambda.
    const auto holdsBoth = [&](ShopTill& device) {
        if (kind == QLatin1String("customer")) {
            QCOMPARE(shop.rows(device, QStringLiteral("SELECT customer_id || '|' || name FROM customers WHERE "
                                                      "customer_id LIKE 'CUS-D%' ORDER BY customer_id")),
                     QStringLiteral("[\"%1|Karim\",\"%2|Rahim\"]").arg(first, again));
            QCOMPARE(device.ask(QStringLiteral("party ") + first), QStringLiteral("OK party 500.00 0.00 0.00"));
            QCOMPARE(device.ask(QStringLiteral("party ") + again), QStringLiteral("OK party 2000.00 0.00 0.00"));
        } else if (kind == QLatin1String("product")) {
            const QString code = first.section(QLatin1Char(' '), 1, 1);
            const QString sku = first.section(QLatin1Char(' '), 0, 0);
            QCOMPARE(shop.rows(device, QStringLiteral("SELECT item_code FROM items WHERE name='Phone X'")),
                     QStringLiteral("[\"%1\"]").arg(code));
            QCOMPARE(stockOf(device, sku), QStringLiteral("3.000"));
            const QString charger = shop.rows(device, QStringLiteral("SELECT item_code || ' ' || sku FROM items WHERE name='Charger'"));
            // The row arrives as ["code sku"], so the split at the space leaves two extra
            // characters at the front of the code and two at the end of the sku; mid and chopped
            // cut them off.
            QCOMPARE(charger.section(QLatin1Char(' '), 0, 0).mid(2), again);
            const QString chargerSku = charger.section(QLatin1Char(' '), 1, 1).chopped(2);
            // Both codes clashed, so the sku must have changed as well as the item code. Otherwise
            // the stocks of 3 and 7 would fall under one sku.
            QVERIFY2(chargerSku != sku, qPrintable(charger));
            QCOMPARE(stockOf(device, chargerSku), QStringLiteral("7.000"));
        } else {
            QCOMPARE(shop.rows(device, QStringLiteral("SELECT job_id || '|' || printf('%.2f', advance) FROM jobsheets "
                                                      "ORDER BY advance")),
                     QStringLiteral("[\"%1|200.00\",\"%2|300.00\"]").arg(again, first));
            // The money entry for an advance names its job in reference, so A's 200 must have
            // moved to the new code along with the job sheet.
            QCOMPARE(shop.rows(device, QStringLiteral("SELECT reference || '|' || printf('%.2f', credit) FROM "
                                                      "account_transactions WHERE type='Job Advance' ORDER BY credit")),
                     QStringLiteral("[\"%1|200.00\",\"%2|300.00\"]").arg(again, first));
        }
    };
    for (ShopTill* device : {&a, &b})
        holdsBoth(*device);
    if (kind == QLatin1String("customer")) {
        QCOMPARE(shop.serverPayload(QStringLiteral("customers"), first, "name"), QStringLiteral("Karim"));
        QCOMPARE(shop.serverPayload(QStringLiteral("customers"), again, "name"), QStringLiteral("Rahim"));
    } else if (kind == QLatin1String("product")) {
        QCOMPARE(shop.serverPayload(QStringLiteral("items"), first.section(QLatin1Char(' '), 1, 1), "name"),
                 QStringLiteral("Phone X"));
        QCOMPARE(shop.serverPayload(QStringLiteral("items"), again, "name"), QStringLiteral("Charger"));
    } else {
        QCOMPARE(shop.serverPayload(QStringLiteral("jobsheets"), first, "advance"), QStringLiteral("300"));
        QCOMPARE(shop.serverPayload(QStringLiteral("jobsheets"), again, "advance"), QStringLiteral("200"));
    }

    // Both records stand: the other device's choice closes the entry everywhere.
    const QString record = shop.conflicts(b).first()[QStringLiteral("record")].toString();
    // On B, remote is A's record, the one set aside. The choice must leave both records as they
    // are, which the second run of holdsBoth checks.
    QVERIFY2(shop.done(b, QStringLiteral("resolve %1 remote").arg(record)), qPrintable(shop.error));
    // B syncs last in a round, so its choice reaches A in the second one.
    shop.syncAll(2);
    for (ShopTill* device : {&a, &b}) {
        QCOMPARE(shop.conflicts(*device), QJsonArray());
        holdsBoth(*device);
    }
}

// The moc output is included below because the Q_OBJECT class is declared in this source file;
// without it the program does not link.
ORVANE_TEST_GUILESS_MAIN(TestTwoTillsCodes)
#include "tst_twotillscodes.moc"
