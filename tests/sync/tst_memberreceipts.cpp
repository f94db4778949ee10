// A branch transfer's receipt is its receiving till's, with the stock it brought in. The main
// branch sends P1 10 to the station; the station's manager receives 4 on her till. With her
// own token she then pushes what no till of hers writes: a second receipt of 500 from a device
// id she never registered, the same from her own till, one of the 6 still on their way from
// her own till with no stock brought in for it, the 6 on their way marked short from a device
// id she never registered (no stock comes in for a shortage: only the till it is made on says
// it is hers); her receipt marked chosen and closed (the
// owner's choice); her receipt's lines and stock rewritten from another device of hers. None
// moves anything: the server refuses each new receipt with its reason and keeps her receipt as
// her till made it, the owner's transfer reads 4 of 10 received, the station holds 4 and the
// main branch 90 on his device. Her till then receives the other 6: the transfer reads 10 of
// 10 on both devices and the server, the station 10. A receipt of 15 more of the line of 10,
// its 15 brought in by her till's movement, takes no more than the line sent.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

// A new receipt of line 1 (P1) as a till writes one, made on `device`.
QJsonObject tillReceipt(const QString& device, double received, double shortage, double stocked)
{
    return {{QStringLiteral("receipt_id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {QStringLiteral("received_at"), QStringLiteral("2030-01-01 10:00:00")},
            {QStringLiteral("device_id"), device},
            {QStringLiteral("received_by"), QStringLiteral("manager")},
            {QStringLiteral("chosen"), 0},
            {QStringLiteral("closed"), 0},
            {QStringLiteral("stock_rev"), 1},
            {QStringLiteral("lines"), QJsonArray{QJsonObject{{QStringLiteral("line_no"), 1},
                                                             {QStringLiteral("item_sku"), QStringLiteral("P1")},
                                                             {QStringLiteral("received_qty"), received},
                                                             {QStringLiteral("damaged_qty"), 0},
                                                             {QStringLiteral("shortage_qty"), shortage},
                                                             {QStringLiteral("stocked_qty"), stocked}}}}};
}

} // namespace

class TestMemberReceipts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aReceiptIsItsTillsWithItsStock_data();
    void aReceiptIsItsTillsWithItsStock();
    void theTillsOwnReceiptOfTheRestIsTaken();
    void aReceiptTakesNoMoreThanItsLineSent();
    void aReceiptsLinesSayWhatATillCounts_data();
    void aReceiptsLinesSayWhatATillCounts();

private:
    QJsonObject serverTransfer();
    QString stockOn(ShopTill& device, const QString& branch);
    QString transferOn(ShopTill& device);
    // The transfer's copy from `device`, after `records` (its movements).
    QJsonObject push(const QString& device, const QJsonObject& transfer, QJsonArray records = {});

    std::unique_ptr<CloudStandin> m_standin;
    std::unique_ptr<QTemporaryDir> m_folders;
    std::unique_ptr<ShopTill> m_owner;
    std::unique_ptr<ShopTill> m_manager;
    qint64 m_business = 0;
    QString m_transfer, m_token, m_till, m_secondTill;
};

void TestMemberReceipts::initTestCase()
{
    m_standin = std::make_unique<CloudStandin>(cloudStandinProgram());
    QVERIFY2(m_standin->start(), qPrintable(m_standin->errorString()));
    m_folders = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folders->isValid());
    m_owner = std::make_unique<ShopTill>(m_standin->baseUrl(), m_folders->filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    m_manager = std::make_unique<ShopTill>(m_standin->baseUrl(), m_folders->filePath(QStringLiteral("manager")),
                                           QStringLiteral("manager"));
    QString error;
    QVERIFY2(m_owner->start(&error) && m_manager->start(&error), qPrintable(error));
    for (const char* step : {"setup owner@receipts.test password1 Corner_Shop 01711000000 Dhaka", "stock 100",
                             "branch Station STN", "use STN", "hire manager@receipts.test password1 manager manager",
                             "assign manager@receipts.test STN default", "use MAIN"})
        QVERIFY2(m_owner->ask(QLatin1String(step)).startsWith(QLatin1String("OK ")), step);
    const QString sent = m_owner->ask(QStringLiteral("send P1 10 STN"));
    QVERIFY2(sent.startsWith(QLatin1String("OK send ")), qPrintable(sent));
    m_transfer = sent.section(QLatin1Char(' '), 2, 2);
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
    QVERIFY(m_manager->ask(QStringLiteral("signin manager@receipts.test password1")).startsWith(QLatin1String("OK ")));
    QVERIFY(m_manager->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
    const QString got = m_manager->ask(QStringLiteral("receive %1 P1 4 0 0").arg(m_transfer));
    QVERIFY2(got == QLatin1String("OK receive"), qPrintable(got));
    QVERIFY(m_manager->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
    QCOMPARE(transferOn(*m_owner), QStringLiteral("PartiallyReceived P1|10.000|4.000|0.000|0.000"));
    m_business = m_owner->ask(QStringLiteral("business")).section(QLatin1Char(' '), 2, 2).toLongLong();
    const QJsonArray receipts = serverTransfer().value(QStringLiteral("receipts")).toArray();
    QCOMPARE(receipts.size(), 1);
    m_till = receipts.first()[QStringLiteral("device_id")].toString();
    QVERIFY(!m_till.isEmpty());

    // Her token, and a second device of hers registered beside her till.
    const CloudStandin::Answer in = m_standin->request(
        QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), QString(),
        {{QStringLiteral("identity"), QStringLiteral("manager@receipts.test")},
         {QStringLiteral("email"), QStringLiteral("manager@receipts.test")},
         {QStringLiteral("password"), QStringLiteral("password1")}, {QStringLiteral("device_uuid"), m_till}});
    m_token = in.json.value(QStringLiteral("token")).toString();
    QVERIFY2(!m_token.isEmpty(), qPrintable(compactJson(in.json)));
    m_secondTill = QStringLiteral("mgr-second-") + QUuid::createUuid().toString(QUuid::Id128);
    const CloudStandin::Answer registered = m_standin->request(
        QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/devices").arg(m_business), m_token,
        {{QStringLiteral("device_uuid"), m_secondTill}, {QStringLiteral("name"), QStringLiteral("Back office")},
         {QStringLiteral("platform"), QStringLiteral("desktop")}});
    QVERIFY2(!registered.json.value(QStringLiteral("device_code")).toString().isEmpty(), qPrintable(compactJson(registered.json)));
}

void TestMemberReceipts::cleanupTestCase()
{
    m_manager.reset();
    m_owner.reset();
    m_standin.reset();
}

QJsonObject TestMemberReceipts::serverTransfer()
{
    for (const QJsonValue& v : m_standin->command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), m_business}})
                                   .value(QStringLiteral("records"))
                                   .toArray()) {
        if (v[QStringLiteral("record_type")].toString().startsWith(QLatin1String("stock_transfer"))
            && v[QStringLiteral("record_id")].toString() == m_transfer)
            return v[QStringLiteral("payload")].toObject();
    }
    return {};
}

QString TestMemberReceipts::stockOn(ShopTill& device, const QString& branch)
{
    QString error;
    const QJsonArray rows = device
                                .json(QStringLiteral("rows SELECT printf('%.3f', s.qty) FROM item_branch_stock s JOIN items i "
                                                     "ON i.id=s.item_id JOIN branches b ON b.id=s.branch_id WHERE i.sku='P1' "
                                                     "AND b.code='%1'")
                                          .arg(branch),
                                      &error)
                                .toArray();
    return rows.isEmpty() ? QStringLiteral("none") : rows.first().toString();
}

QString TestMemberReceipts::transferOn(ShopTill& device)
{
    const QJsonObject d =
        QJsonDocument::fromJson(device.ask(QStringLiteral("received ") + m_transfer).section(QLatin1Char(' '), 2).toUtf8()).object();
    QStringList lines;
    for (const QJsonValue& v : d.value(QStringLiteral("lines")).toArray())
        lines << v.toString();
    return d.value(QStringLiteral("status")).toString() + QLatin1Char(' ') + lines.join(QLatin1Char(','));
}

QJsonObject TestMemberReceipts::push(const QString& device, const QJsonObject& transfer, QJsonArray records)
{
    const QJsonObject record{{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
                             {QStringLiteral("record_type"), QStringLiteral("stock_transfers")},
                             {QStringLiteral("record_id"), m_transfer},
                             {QStringLiteral("operation"), QStringLiteral("upsert")},
                             {QStringLiteral("payload"), transfer}};
    return m_standin
        ->request(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(m_business), m_token,
                  {{QStringLiteral("device_uuid"), device}, {QStringLiteral("records"), (records.append(record), records)}})
        .json;
}

void TestMemberReceipts::aReceiptIsItsTillsWithItsStock_data()
{
    QTest::addColumn<QString>("write");
    QTest::newRow("a receipt of 500 from a device she never registered") << QStringLiteral("made-up device");
    QTest::newRow("a receipt of 500 from her own till") << QStringLiteral("own till");
    QTest::newRow("a receipt of the other 6 from her own till with no stock brought in") << QStringLiteral("no stock");
    QTest::newRow("the 6 still on their way marked short from a device she never registered")
        << QStringLiteral("shortage from a made-up device");
    QTest::newRow("her receipt marked chosen and closed") << QStringLiteral("chosen");
    QTest::newRow("her receipt's lines and stock rewritten from another device of hers") << QStringLiteral("rewritten");
}

void TestMemberReceipts::aReceiptIsItsTillsWithItsStock()
{
    QFETCH(QString, write);
    const QJsonObject held = serverTransfer();
    QJsonObject transfer = held;
    QJsonArray receipts = held.value(QStringLiteral("receipts")).toArray();
    const QJsonObject own = receipts.first().toObject();
    QString device = m_till;
    bool newReceipt = true;
    if (write == QLatin1String("chosen") || write == QLatin1String("rewritten")) {
        newReceipt = false;
        QJsonObject changed = own;
        if (write == QLatin1String("chosen")) {
            changed.insert(QStringLiteral("chosen"), 1);
            changed.insert(QStringLiteral("closed"), 1);
        } else {
            device = m_secondTill;
            QJsonArray lines;
            for (const QJsonValue& l : own.value(QStringLiteral("lines")).toArray()) {
                QJsonObject line = l.toObject();
                for (const char* field : {"received_qty", "stocked_qty", "kept_received"})
                    line.insert(QLatin1String(field), 10);
                lines.append(line);
            }
            changed.insert(QStringLiteral("lines"), lines);
            changed.insert(QStringLiteral("stock_rev"), 9);
        }
        receipts.replace(0, changed);
    } else {
        const double qty = write == QLatin1String("no stock") ? 6 : 500;
        if (write.contains(QLatin1String("made-up device")))
            device = QStringLiteral("dev-mgr-x");
        // Short, not received: no stock comes in for it.
        const bool short6 = write.startsWith(QLatin1String("shortage"));
        receipts.append(tillReceipt(device, short6 ? 0 : qty, short6 ? 6 : 0, short6 ? 0 : qty));
    }
    transfer.insert(QStringLiteral("receipts"), receipts);
    const QJsonObject answer = push(device, transfer);
    const QJsonArray refused = answer.value(QStringLiteral("refused")).toArray();
    if (newReceipt) {
        QVERIFY2(refused.size() == 1 && answer.value(QStringLiteral("acked")).toArray().isEmpty(),
                 qPrintable(compactJson(answer)));
        QVERIFY(!refused.first()[QStringLiteral("message")].toString().isEmpty());
    }
    // Her receipt stands as her till made it, alone.
    const QJsonObject now = serverTransfer();
    const QJsonArray kept = now.value(QStringLiteral("receipts")).toArray();
    QCOMPARE(kept.size(), 1);
    const QJsonObject stands = kept.first().toObject();
    QCOMPARE(stands.value(QStringLiteral("chosen")).toInt(), 0);
    QCOMPARE(stands.value(QStringLiteral("closed")).toInt(), 0);
    QCOMPARE(stands.value(QStringLiteral("stock_rev")).toInt(), own.value(QStringLiteral("stock_rev")).toInt());
    QCOMPARE(compactJson(stands.value(QStringLiteral("lines")).toArray()), compactJson(own.value(QStringLiteral("lines")).toArray()));
    QCOMPARE(now.value(QStringLiteral("status")).toString(), QStringLiteral("PartiallyReceived"));

    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QCOMPARE(transferOn(*m_owner), QStringLiteral("PartiallyReceived P1|10.000|4.000|0.000|0.000"));
    QCOMPARE(stockOn(*m_owner, QStringLiteral("STN")), QStringLiteral("4.000"));
    QCOMPARE(stockOn(*m_owner, QStringLiteral("MAIN")), QStringLiteral("90.000"));
}

void TestMemberReceipts::theTillsOwnReceiptOfTheRestIsTaken()
{
    QVERIFY(m_manager->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
    const QString got = m_manager->ask(QStringLiteral("receive %1 P1 6 0 0").arg(m_transfer));
    QVERIFY2(got == QLatin1String("OK receive"), qPrintable(got));
    QVERIFY(m_manager->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
    for (ShopTill* device : {m_owner.get(), m_manager.get()}) {
        QCOMPARE(device->name + QLatin1Char(' ') + transferOn(*device), device->name + QStringLiteral(" Received P1|10.000|10.000|0.000|0.000"));
        QCOMPARE(device->name + QLatin1Char(' ') + stockOn(*device, QStringLiteral("STN")), device->name + QStringLiteral(" 10.000"));
        QCOMPARE(device->ask(QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
    }
    QCOMPARE(stockOn(*m_owner, QStringLiteral("MAIN")), QStringLiteral("90.000"));
    QCOMPARE(serverTransfer().value(QStringLiteral("status")).toString(), QStringLiteral("Received"));
}

// The transfer received in full, her till brings 15 more of P1 in under it (the stock pages'
// work, which her role does) and pushes a receipt of those 15 of the line of 10: the server
// refuses it, the transfer reads 10 of 10 received on the server and the owner's device.
void TestMemberReceipts::aReceiptTakesNoMoreThanItsLineSent()
{
    const QJsonObject held = serverTransfer();
    const QString movement = QStringLiteral("movement_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    QJsonArray moved{QJsonObject{
        {QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
        {QStringLiteral("record_type"), QStringLiteral("stock_movements")},
        {QStringLiteral("record_id"), movement},
        {QStringLiteral("operation"), QStringLiteral("upsert")},
        {QStringLiteral("payload"),
         QJsonObject{{QStringLiteral("firestore_id"), movement}, {QStringLiteral("item_sku"), QStringLiteral("P1")},
                     {QStringLiteral("movement"), QStringLiteral("IN")}, {QStringLiteral("qty"), 15},
                     {QStringLiteral("note"), QStringLiteral("Transfer IN ") + m_transfer},
                     {QStringLiteral("branch_uuid"), held.value(QStringLiteral("to_branch_uuid")).toString()},
                     {QStringLiteral("branch_code"), QStringLiteral("STN")}}}}};
    const QJsonObject brought =
        m_standin
            ->request(QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(m_business), m_token,
                      {{QStringLiteral("device_uuid"), m_till}, {QStringLiteral("records"), moved}})
            .json;
    QVERIFY2(brought.value(QStringLiteral("acked")).toArray().size() == 1, qPrintable(compactJson(brought)));
    QJsonObject transfer = held;
    QJsonArray receipts = held.value(QStringLiteral("receipts")).toArray();
    receipts.append(tillReceipt(m_till, 15, 0, 15));
    transfer.insert(QStringLiteral("receipts"), receipts);
    const QJsonObject answer = push(m_till, transfer);
    const QJsonArray refused = answer.value(QStringLiteral("refused")).toArray();
    QVERIFY2(refused.size() == 1 && refused.first()[QStringLiteral("message")].toString().contains(QLatin1String("which sent 10")),
             qPrintable(compactJson(answer)));
    QCOMPARE(serverTransfer().value(QStringLiteral("receipts")).toArray().size(), held.value(QStringLiteral("receipts")).toArray().size());
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QCOMPARE(transferOn(*m_owner), QStringLiteral("Received P1|10.000|10.000|0.000|0.000"));
}

void TestMemberReceipts::aReceiptsLinesSayWhatATillCounts_data()
{
    QTest::addColumn<double>("received");
    QTest::addColumn<double>("shortage");
    QTest::addColumn<double>("stocked");
    QTest::addColumn<QString>("reason");
    QTest::newRow("5 received and 5 short the other way") << 5.0 << -5.0 << 5.0 << QStringLiteral("a quantity no receipt has");
    QTest::newRow("5 in stock of none received") << 0.0 << 0.0 << 5.0 << QStringLiteral("holds in stock the good units");
}

// The transfer received in full, and her till holding 15 more of P1 brought in under it (the
// test before), she pushes from her till receipts of the line of 10 whose quantities no till
// counts: received beside a negative shortage, good units in stock that were not received.
// Each is refused with its reason; the transfer reads
// 10 of 10 on the owner's device.
void TestMemberReceipts::aReceiptsLinesSayWhatATillCounts()
{
    QFETCH(double, received);
    QFETCH(double, shortage);
    QFETCH(double, stocked);
    QFETCH(QString, reason);
    const QJsonObject held = serverTransfer();
    QJsonObject transfer = held;
    QJsonArray receipts = held.value(QStringLiteral("receipts")).toArray();
    receipts.append(tillReceipt(m_till, received, shortage, stocked));
    transfer.insert(QStringLiteral("receipts"), receipts);
    const QJsonObject answer = push(m_till, transfer);
    const QJsonArray refused = answer.value(QStringLiteral("refused")).toArray();
    QVERIFY2(refused.size() == 1 && refused.first()[QStringLiteral("message")].toString().contains(reason),
             qPrintable(compactJson(answer)));
    QCOMPARE(serverTransfer().value(QStringLiteral("receipts")).toArray().size(), held.value(QStringLiteral("receipts")).toArray().size());
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QCOMPARE(transferOn(*m_owner), QStringLiteral("Received P1|10.000|10.000|0.000|0.000"));
}

ORVANE_TEST_GUILESS_MAIN(TestMemberReceipts)
#include "tst_memberreceipts.moc"
