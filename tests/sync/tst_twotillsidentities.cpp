// Numbers that name a record on the server are drawn apart on two tills of a one-branch shop:
// each till adds a product (its SKU and item code as the product form fills them in), a
// supplier, a purchase of its product from its supplier, a sale of it and a job sheet with an
// advance, neither knowing the other's. After both sync, both tills, a till that signs in
// afresh and the server hold every one of them under its own number, each product with its
// own stock and each purchase with its own supplier. Each till is its own program process on
// its own data folder, against the cloud stand-in.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

class TestTwoTillsIdentities : public QObject
{
    Q_OBJECT

private slots:
    void recordsMadeApartOnOneBranchKeepTheirOwnNumbers();
};

namespace {

// What one till made while apart.
struct Made
{
    QString sku;
    QString itemCode;
    QString supplier;
    QString purchase;
    QString sale;
    QString job;
};

// "OK <word> <a> <b>": the answer's words after the command's, empty with a warning on an error.
QStringList answer(ShopTill& till, const QString& command)
{
    const QString line = till.ask(command);
    return line.isEmpty() ? QStringList() : line.split(QLatin1Char(' ')).mid(2);
}

bool make(ShopTill& till, const QString& product, const QString& supplier, double opening, double bought,
          double sold, double advance, Made* made)
{
    const QStringList item = answer(till, QStringLiteral("newproduct %1 %2 100").arg(product).arg(opening));
    made->sku = item.value(0);
    made->itemCode = item.value(1);
    made->supplier = answer(till, QStringLiteral("newsupplier ") + supplier).value(0);
    made->purchase = answer(till, QStringLiteral("buyfrom %1 %2 %3").arg(made->supplier, made->sku).arg(bought)).value(0);
    made->sale = answer(till, QStringLiteral("sell %1 %2 CUS-1 0").arg(made->sku).arg(sold)).value(0);
    made->job = answer(till, QStringLiteral("newjob CUS-1 %1").arg(advance)).value(0);
    return !made->itemCode.isEmpty() && !made->supplier.isEmpty() && !made->purchase.isEmpty() && !made->sale.isEmpty()
        && !made->job.isEmpty();
}

// Rounds of syncs until neither till has anything to send; false with the answers.
bool settle(ShopTill& a, ShopTill& b, QString* error)
{
    QStringList last;
    for (int round = 0; round < 3; ++round) {
        last.clear();
        for (ShopTill* till : {&a, &b})
            last << till->name + QStringLiteral(": ") + till->ask(QStringLiteral("sync"));
    }
    for (const QString& line : std::as_const(last)) {
        if (line.section(QLatin1Char(' '), 3, 4) != QLatin1String("1 0")) {
            *error = last.join(QStringLiteral("; "));
            return false;
        }
    }
    return true;
}

QString rows(ShopTill& till, const QString& select)
{
    QString error;
    return compactJson(till.json(QStringLiteral("rows ") + select, &error));
}

// What a till holds of the records both made, each read with what names its product or party.
QStringList holdings(ShopTill& till)
{
    return {
        rows(till, QStringLiteral("SELECT name || '|' || sku || '|' || item_code FROM items "
                                  "WHERE name IN ('Charger','Cable') ORDER BY name")),
        rows(till, QStringLiteral("SELECT supplier_id || '|' || name FROM suppliers ORDER BY name")),
        rows(till, QStringLiteral("SELECT p.purchase_id || '|' || p.supplier_id || '|' || s.name || '|' || i.sku || '|' || "
                                  "printf('%.3f', l.qty) FROM purchases p JOIN suppliers s ON s.supplier_id=p.supplier_id "
                                  "JOIN purchase_lines l ON l.purchase_id=p.purchase_id JOIN items i ON i.id=l.item_id "
                                  "ORDER BY s.name")),
        rows(till, QStringLiteral("SELECT job_id || '|' || customer_id || '|' || printf('%.2f', advance) FROM jobsheets "
                                  "ORDER BY advance")),
        rows(till, QStringLiteral("SELECT reference || '|' || printf('%.2f', credit) FROM account_transactions "
                                  "WHERE type='Job Advance' ORDER BY credit")),
    };
}

QString stockOf(ShopTill& till, const QString& sku)
{
    QString error;
    for (const QJsonValue& v : till.json(QStringLiteral("digest MAIN"), &error)[QStringLiteral("stock")].toArray())
        if (v.toString().section(QLatin1Char('|'), 0, 0) == sku)
            return v.toString().section(QLatin1Char('|'), 1);
    return QStringLiteral("none");
}

QJsonArray digestPart(ShopTill& till, const char* key)
{
    QString error;
    return till.json(QStringLiteral("digest MAIN"), &error)[QLatin1String(key)].toArray();
}

} // namespace

void TestTwoTillsIdentities::recordsMadeApartOnOneBranchKeepTheirOwnNumbers()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    ShopTill a(standin.baseUrl(), folders.filePath(QStringLiteral("a")), QStringLiteral("A"));
    ShopTill b(standin.baseUrl(), folders.filePath(QStringLiteral("b")), QStringLiteral("B"));
    ShopTill fresh(standin.baseUrl(), folders.filePath(QStringLiteral("fresh")), QStringLiteral("fresh"));
    QString error;
    for (ShopTill* till : {&a, &b, &fresh})
        QVERIFY2(till->start(&error), qPrintable(error));
    QVERIFY(!a.ask(QStringLiteral("setup owner@ids.test password1 Corner_Shop 01711000000 Dhaka")).isEmpty());
    QVERIFY(!a.ask(QStringLiteral("stock")).isEmpty());
    QVERIFY(a.ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 ")));
    QVERIFY(b.ask(QStringLiteral("signin owner@ids.test password1")).startsWith(QLatin1String("OK signin")));

    // Apart: 5 chargers, 3 more bought, 1 sold on A; 7 cables, 4 more bought, 2 sold on B.
    Made onA;
    Made onB;
    QVERIFY(make(a, QStringLiteral("Charger"), QStringLiteral("Rahim_Traders"), 5, 3, 1, 300, &onA));
    QVERIFY(make(b, QStringLiteral("Cable"), QStringLiteral("Karim_Electronics"), 7, 4, 2, 200, &onB));
    for (const auto& [mine, theirs] : {std::pair{onA.sku, onB.sku}, std::pair{onA.itemCode, onB.itemCode},
                                       std::pair{onA.supplier, onB.supplier}, std::pair{onA.job, onB.job}})
        QVERIFY2(mine != theirs, qPrintable(mine));
    QVERIFY2(settle(a, b, &error), qPrintable(error));
    QVERIFY(fresh.ask(QStringLiteral("signin owner@ids.test password1")).startsWith(QLatin1String("OK signin")));

    const QStringList expected{
        QStringLiteral("[\"Cable|%1|%2\",\"Charger|%3|%4\"]").arg(onB.sku, onB.itemCode, onA.sku, onA.itemCode),
        QStringLiteral("[\"%1|Karim Electronics\",\"%2|Rahim Traders\"]").arg(onB.supplier, onA.supplier),
        QStringLiteral("[\"%1|%2|Karim Electronics|%3|4.000\",\"%4|%5|Rahim Traders|%6|3.000\"]")
            .arg(onB.purchase, onB.supplier, onB.sku, onA.purchase, onA.supplier, onA.sku),
        QStringLiteral("[\"%1|CUS-1|200.00\",\"%2|CUS-1|300.00\"]").arg(onB.job, onA.job),
        QStringLiteral("[\"%1|200.00\",\"%2|300.00\"]").arg(onB.job, onA.job),
    };
    for (ShopTill* till : {&a, &b, &fresh}) {
        QCOMPARE(holdings(*till), expected);
        QCOMPARE(stockOf(*till, onA.sku), QStringLiteral("7.000"));
        QCOMPARE(stockOf(*till, onB.sku), QStringLiteral("9.000"));
    }
    // Each sale names its own product, on every till.
    const QJsonArray lines = digestPart(a, "sale_lines");
    QCOMPARE(digestPart(b, "sale_lines"), lines);
    QCOMPARE(digestPart(fresh, "sale_lines"), lines);
    for (const Made* made : {&onA, &onB}) {
        QVERIFY2(lines.contains(QStringLiteral("%1|%2|%3").arg(made->sale, made->sku,
                                                              made == &onA ? QStringLiteral("1.000")
                                                                           : QStringLiteral("2.000"))),
                 qPrintable(compactJson(lines)));
    }

    // The lists' searches find each by its number, in any letter case, on the till that pulled it.
    for (const Made* made : {&onA, &onB}) {
        QCOMPARE(fresh.ask(QStringLiteral("find ") + made->itemCode.toLower()).section(QLatin1Char(' '), 2),
                 made->sku + QLatin1Char('|') + stockOf(fresh, made->sku));
        QCOMPARE(fresh.ask(QStringLiteral("find ") + made->sku).section(QLatin1Char(' '), 2),
                 made->sku + QLatin1Char('|') + stockOf(fresh, made->sku));
        QCOMPARE(fresh.ask(QStringLiteral("lookup ") + made->supplier.toLower()),
                 QStringLiteral("OK lookup suppliers=%1 jobs=").arg(made->supplier));
        QCOMPARE(fresh.ask(QStringLiteral("lookup ") + made->job), QStringLiteral("OK lookup suppliers= jobs=%1").arg(made->job));
    }

    // The server holds each under its own number.
    const qint64 business = a.ask(QStringLiteral("business")).section(QLatin1Char(' '), 2, 2).toLongLong();
    QStringList held;
    for (const QJsonValue& v : standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
                                   .value(QStringLiteral("records"))
                                   .toArray()) {
        const QString type = v[QStringLiteral("record_type")].toString();
        const QJsonObject payload = v[QStringLiteral("payload")].toObject();
        if (type == QLatin1String("items") && payload.value(QStringLiteral("name")).toString() != QLatin1String("Phone 1")
            && payload.value(QStringLiteral("name")).toString() != QLatin1String("Phone 2"))
            held << type + QLatin1Char(' ') + v[QStringLiteral("record_id")].toString() + QLatin1Char(' ')
                        + payload.value(QStringLiteral("sku")).toString();
        else if (type == QLatin1String("suppliers") || type == QLatin1String("jobsheets"))
            held << type + QLatin1Char(' ') + v[QStringLiteral("record_id")].toString();
    }
    held.sort();
    QStringList wanted{QStringLiteral("jobsheets ") + onA.job,
                       QStringLiteral("jobsheets ") + onB.job,
                       QStringLiteral("items %1 %2").arg(onA.itemCode, onA.sku),
                       QStringLiteral("items %1 %2").arg(onB.itemCode, onB.sku),
                       QStringLiteral("suppliers ") + onA.supplier,
                       QStringLiteral("suppliers ") + onB.supplier};
    wanted.sort();
    QCOMPARE(held, wanted);

    // The numbers carry the till's device code, in the one-branch shop too.
    for (const QString& number : {onA.sku, onA.itemCode, onA.supplier, onA.job, onB.sku, onB.itemCode, onB.supplier,
                                  onB.job}) {
        static const QRegularExpression form(QStringLiteral("^(ITM-D\\d*-\\d{4,5}|SUP-D\\d*-\\d{4}|JS-\\d{4}-D\\d*-\\d{5})$"));
        QVERIFY2(form.match(number).hasMatch(), qPrintable(number));
    }
}

ORVANE_TEST_GUILESS_MAIN(TestTwoTillsIdentities)
#include "tst_twotillsidentities.moc"
