// Edits and deletions on one till of documents the other till made, each device its own
// program process on its own data folder: the branch's manager changes and deletes an
// invoice the owner made at the branch's counter, the owner deletes one the manager made,
// and the owner edits and deletes a purchase the manager made. Each edit or deletion moves the stock of the device it
// is made on, with movements of its own that travel, and after the next syncs both devices
// hold the stock the documents left imply; a deletion is applied on the device that made
// the document, with nothing left waiting.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

class TestTwoTillsEdits : public QObject
{
    Q_OBJECT

private slots:
    void editsAndDeletionsMoveStockOnBothTills();
};

namespace {

using EditDevice = ShopTill;

} // namespace

void TestTwoTillsEdits::editsAndDeletionsMoveStockOnBothTills()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    QVERIFY(folders.isValid());
    EditDevice a(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("A"));
    EditDevice b(standin.baseUrl(), folders.filePath(QStringLiteral("manager")), QStringLiteral("B"));
    QString error;
    const auto ok = [&](EditDevice& device, const QString& command) {
        const QString line = device.ask(command, &error);
        if (line.isEmpty())
            qWarning().noquote() << device.name << command << "->" << error;
        return line;
    };
    // Both devices synced, the second one first when `first` is given.
    const auto syncBoth = [&](EditDevice& first, EditDevice& second) {
        return !ok(first, QStringLiteral("sync")).isEmpty() && !ok(second, QStringLiteral("sync")).isEmpty();
    };
    const auto digest = [&](EditDevice& device, const char* key) {
        return device.json(QStringLiteral("digest STN"), &error).toObject().value(QLatin1String(key)).toArray();
    };
    const auto rowsOn = [&](EditDevice& device, const QString& select) {
        return device.json(QStringLiteral("rows ") + select, &error).toArray();
    };
    // The stock both devices hold in the branch, which must be the same.
    const auto stockOnBoth = [&](const QJsonArray& expected) {
        const QJsonArray onA = digest(a, "stock");
        const QJsonArray onB = digest(b, "stock");
        if (onA != expected || onB != expected) {
            qWarning().noquote() << "stock A" << compactJson(onA) << "B" << compactJson(onB) << "expected"
                                 << compactJson(expected);
            return false;
        }
        return true;
    };
    const auto nothingWaits = [&](EditDevice& device) {
        const QJsonObject held = device.json(QStringLiteral("held"), &error).toObject();
        if (!held.value(QStringLiteral("rows")).toArray().isEmpty() || held.value(QStringLiteral("waiting")).toInt(-1) != 0) {
            qWarning().noquote() << device.name << "holds" << compactJson(held);
            return false;
        }
        return true;
    };
    QVERIFY2(a.start(&error), qPrintable(error));
    QVERIFY2(b.start(&error), qPrintable(error));

    // The owner sets up the shop, a branch and its manager, and sends the branch stock.
    QVERIFY(!ok(a, QStringLiteral("setup owner@edits.test password1 Rahman_Telecom 01711000000 Mirpur_Road_Dhaka")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("stock")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("branch Station STN")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("use STN")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("hire rina@edits.test manager12 manager")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("use main")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("sync")).isEmpty());
    QVERIFY(!ok(b, QStringLiteral("signin rina@edits.test manager12")).isEmpty());
    QVERIFY(!ok(a, QStringLiteral("transfer P1 6 STN")).isEmpty());
    QVERIFY(syncBoth(a, b));
    QVERIFY(stockOnBoth({QStringLiteral("P1|6.000"), QStringLiteral("P2|0.000")}));

    // The owner sells two phones at the branch's counter; the manager takes one off it.
    QVERIFY(!ok(a, QStringLiteral("use STN")).isEmpty());
    const QString ownerSale = ok(a, QStringLiteral("sell P1 2 CUS-1 0")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!ownerSale.isEmpty());
    QVERIFY(syncBoth(a, b));
    QVERIFY(stockOnBoth({QStringLiteral("P1|4.000"), QStringLiteral("P2|0.000")}));
    QVERIFY(!ok(b, QStringLiteral("editsale ") + ownerSale + QStringLiteral(" 1")).isEmpty());
    // The edit moved the manager's stock at once, with a movement of her device's own.
    QCOMPARE(rowsOn(b, QStringLiteral("SELECT printf('%.1f', qty), movement FROM stock_movements WHERE note='SALE_UPDATE %1'").arg(ownerSale)),
             QJsonArray{QStringLiteral("1.0|IN")});
    QCOMPARE(digest(b, "stock"), (QJsonArray{QStringLiteral("P1|5.000"), QStringLiteral("P2|0.000")}));
    QVERIFY(syncBoth(b, a));
    QVERIFY(stockOnBoth({QStringLiteral("P1|5.000"), QStringLiteral("P2|0.000")}));
    QCOMPARE(digest(a, "sale_lines"), QJsonArray{ownerSale + QStringLiteral("|P1|1.000")});

    // The manager deletes the owner's invoice: the phones come back on both tills.
    QVERIFY(!ok(b, QStringLiteral("deletesale ") + ownerSale).isEmpty());
    QVERIFY(syncBoth(b, a));
    QVERIFY(stockOnBoth({QStringLiteral("P1|6.000"), QStringLiteral("P2|0.000")}));
    QCOMPARE(digest(a, "sales"), QJsonArray());
    QVERIFY(nothingWaits(a));

    // The manager sells two; the owner deletes her invoice, and her till lets it go.
    const QString managerSale = ok(b, QStringLiteral("sell P1 2 CUS-1 0")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!managerSale.isEmpty());
    QVERIFY(syncBoth(b, a));
    QVERIFY(stockOnBoth({QStringLiteral("P1|4.000"), QStringLiteral("P2|0.000")}));
    QVERIFY(!ok(a, QStringLiteral("deletesale ") + managerSale).isEmpty());
    QVERIFY(syncBoth(a, b));
    QCOMPARE(digest(b, "sales"), QJsonArray());
    QVERIFY(nothingWaits(b));
    QVERIFY(stockOnBoth({QStringLiteral("P1|6.000"), QStringLiteral("P2|0.000")}));

    // The manager buys three of the second phone; the owner lowers it to two, then deletes it.
    const QString purchase = ok(b, QStringLiteral("purchase P2 3 0")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!purchase.isEmpty());
    QVERIFY(syncBoth(b, a));
    QVERIFY(stockOnBoth({QStringLiteral("P1|6.000"), QStringLiteral("P2|3.000")}));
    QVERIFY(!ok(a, QStringLiteral("editpurchase ") + purchase + QStringLiteral(" 2")).isEmpty());
    QCOMPARE(digest(a, "stock"), (QJsonArray{QStringLiteral("P1|6.000"), QStringLiteral("P2|2.000")}));
    QVERIFY(syncBoth(a, b));
    QVERIFY(stockOnBoth({QStringLiteral("P1|6.000"), QStringLiteral("P2|2.000")}));
    QCOMPARE(rowsOn(b, QStringLiteral("SELECT printf('%.1f', qty) FROM purchase_lines WHERE purchase_id='%1'").arg(purchase)),
             QJsonArray{QStringLiteral("2.0")});
    QVERIFY(!ok(a, QStringLiteral("deletepurchase ") + purchase).isEmpty());
    QVERIFY(syncBoth(a, b));
    QVERIFY(stockOnBoth({QStringLiteral("P1|6.000"), QStringLiteral("P2|0.000")}));
    QCOMPARE(rowsOn(b, QStringLiteral("SELECT purchase_id FROM purchases WHERE purchase_id='%1'").arg(purchase)),
             QJsonArray());
    QVERIFY(nothingWaits(a));
    QVERIFY(nothingWaits(b));
}

ORVANE_TEST_GUILESS_MAIN(TestTwoTillsEdits)
#include "tst_twotillsedits.moc"
