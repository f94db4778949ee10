// A member of the shop pushing, with her own token, what no device of hers ever sends: a
// rewrite or a deletion of the owner's stock movement, another record under its id, a
// movement naming more serial units than it moves (or units no unit may have), a return
// with no goods back and no refund, a sale of a unit no movement takes out. The server
// refuses what it can tell, the owner's device keeps aside what it cannot, and the owner's
// stock, units, sales and till read what her own records make. One shop of two branches,
// with a member of every built-in role that writes such records working in the station.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include "cloud/apiclient.h"
#include "core/rolecatalogue.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>

namespace {

const char* const kStockRoles[] = {"cashier", "waiter", "technician", "sales_manager", "purchase_manager",
                                   "accountant", "manager"};

QString forgedEmail(const QString& role)
{
    return role + QStringLiteral("@forged.test");
}

QVariantMap forgedRecord(const QString& type, const QString& id, const QVariantMap& payload, bool deleting = false)
{
    return {{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
            {QStringLiteral("record_type"), type},
            {QStringLiteral("record_id"), id},
            {QStringLiteral("operation"), deleting ? QStringLiteral("delete") : QStringLiteral("upsert")},
            {QStringLiteral("payload"), payload}};
}

// The kind of movement a role's work writes that brings goods in and takes them out, with
// its note: what the role may send under its rights.
struct RoleMovement
{
    QString inKind, inNote, outKind, outNote;
};

RoleMovement movementOfRole(const QString& role)
{
    if (role == QLatin1String("technician"))
        return {QStringLiteral("RMA"), QStringLiteral("RMA-9 | IMEI | back from the supplier"), QStringLiteral("RMA"),
                QStringLiteral("RMA-9 | IMEI | handed to the customer")};
    if (role == QLatin1String("accountant"))
        return {QStringLiteral("IN"), QStringLiteral("MFG-9 Manufacturing"), QStringLiteral("OUT"),
                QStringLiteral("MFG-9 Manufacturing (reversed)")};
    if (role == QLatin1String("purchase_manager") || role == QLatin1String("manager"))
        return {QStringLiteral("IN"), QStringLiteral("STN-X-PO-00009"), QStringLiteral("OUT"), QStringLiteral("Stock set")};
    return {QStringLiteral("SALE_RETURN"), QStringLiteral("Sale Return STN-X-SR-9 / STN-X-INV-9"), QStringLiteral("OUT"),
            QStringLiteral("STN-X-INV-9")};
}

} // namespace

class TestForgedStock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void aMemberRewritesNoMovement_data();
    void aMemberRewritesNoMovement();
    void aMembersUnitsAreAtMostHerQuantity_data();
    void aMembersUnitsAreAtMostHerQuantity();
    void aBareReturnOrSaleMovesNothing_data();
    void aBareReturnOrSaleMovesNothing();
    void aMemberMovesNoStockApartFromItsDocument_data();
    void aMemberMovesNoStockApartFromItsDocument();

private:
    // Pushes with the role's own token from a device of hers; the server's answer.
    bool pushAs(const QString& role, const QVariantMap& record, QString* why);
    // The owner's device synced, and what it reads.
    QString ownerReads(const QString& sql);
    QJsonObject serverRecord(const QString& id);

    std::unique_ptr<CloudStandin> m_standin;
    std::unique_ptr<QTemporaryDir> m_folders;
    std::unique_ptr<ShopTill> m_owner;
    std::unique_ptr<TestEnvironment> m_env;
    QHash<QString, QString> m_tokens;
    qint64 m_business = 0;
    QString m_station;      // the station's branch uuid
    QString m_opening;      // the record id of the main branch's opening movement of P2
    QJsonObject m_openingCopy;
    QList<QVariantMap> m_acked, m_refused;
    int m_forged = 0;
    QString m_ownerSale, m_ownerOrder; // the owner's sale and sale order in the station
};

void TestForgedStock::initTestCase()
{
    m_standin = std::make_unique<CloudStandin>(cloudStandinProgram());
    QVERIFY2(m_standin->start(), qPrintable(m_standin->errorString()));
    m_folders = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folders->isValid());
    m_owner = std::make_unique<ShopTill>(m_standin->baseUrl(), m_folders->filePath(QStringLiteral("owner")),
                                         QStringLiteral("owner"));
    QString error;
    QVERIFY2(m_owner->start(&error), qPrintable(error));
    QStringList setup{QStringLiteral("setup owner@forged.test password1 Corner_Shop 01711000000 Dhaka"),
                      QStringLiteral("stock"),
                      QStringLiteral("serialitem HX 1000"),
                      QStringLiteral("branch Station STN"),
                      QStringLiteral("use STN"),
                      QStringLiteral("purchase P1 5 0"),
                      QStringLiteral("buyserials HX IMEI-1,IMEI-2"),
                      // A handset the main branch holds, which the station's members are not given.
                      QStringLiteral("use MAIN"),
                      QStringLiteral("serialitem HM 500"),
                      QStringLiteral("buyserials HM MAIN-1"),
                      QStringLiteral("use STN")};
    for (const char* role : kStockRoles) {
        const QString name = QLatin1String(role);
        setup << QStringLiteral("hire %1 password1 %2 %3").arg(forgedEmail(name), name, name.left(12))
              << QStringLiteral("assign %1 STN default").arg(forgedEmail(name));
    }
    setup << QStringLiteral("sync");
    for (const QString& command : std::as_const(setup))
        QVERIFY2(m_owner->ask(command).startsWith(QLatin1String("OK ")), qPrintable(command));
    m_business = m_owner->ask(QStringLiteral("business")).section(QLatin1Char(' '), 2, 2).toLongLong();
    QVERIFY(m_business > 0);
    m_station = ownerReads(QStringLiteral("SELECT branch_uuid FROM branches WHERE code='STN'"));
    QVERIFY(!m_station.isEmpty());

    // The opening of P2 in the main branch, as the server holds it.
    for (const QJsonValue& v : m_standin->command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), m_business}})
                                   .value(QStringLiteral("records"))
                                   .toArray()) {
        const QJsonObject payload = v[QStringLiteral("payload")].toObject();
        if (v[QStringLiteral("record_type")].toString().startsWith(QLatin1String("stock_movement"))
            && payload[QStringLiteral("item_sku")].toString() == QLatin1String("P2")
            && payload[QStringLiteral("branch_code")].toString() == QLatin1String("MAIN")) {
            m_opening = v[QStringLiteral("record_id")].toString();
            m_openingCopy = payload;
        }
    }
    QVERIFY(!m_opening.isEmpty());

    m_env = std::make_unique<TestEnvironment>();
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin->baseUrl(), 10000, QString());
    for (const char* role : kStockRoles) {
        QVERIFY2(api.login(forgedEmail(QLatin1String(role)), QStringLiteral("password1")), qPrintable(api.lastError()));
        m_tokens.insert(QLatin1String(role), api.token());
    }
}

void TestForgedStock::cleanupTestCase()
{
    m_owner.reset();
    m_standin.reset();
    m_env.reset();
}

bool TestForgedStock::pushAs(const QString& role, const QVariantMap& record, QString* why)
{
    ApiClient& api = ApiClient::instance();
    api.setToken(m_tokens.value(role));
    api.setDeviceUuid(QStringLiteral("dev-") + role);
    m_acked.clear();
    m_refused.clear();
    QList<QVariantMap> conflicts;
    if (!api.pushRecords(m_business, {record}, &m_acked, &conflicts, &m_refused)) {
        *why = api.lastError();
        return false;
    }
    *why = m_refused.isEmpty() ? QString() : m_refused.first().value(QStringLiteral("message")).toString();
    return true;
}

QString TestForgedStock::ownerReads(const QString& sql)
{
    QString error;
    const QJsonArray rows = m_owner->json(QStringLiteral("rows ") + sql, &error).toArray();
    QStringList cells;
    for (const QJsonValue& row : rows)
        cells << row.toString();
    return cells.join(QLatin1Char(','));
}

QJsonObject TestForgedStock::serverRecord(const QString& id)
{
    for (const QJsonValue& v : m_standin->command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), m_business}})
                                   .value(QStringLiteral("records"))
                                   .toArray()) {
        if (v[QStringLiteral("record_id")].toString() == id)
            return v.toObject();
    }
    return {};
}

void TestForgedStock::aMemberRewritesNoMovement_data()
{
    QTest::addColumn<QString>("role");
    for (const char* role : kStockRoles)
        QTest::newRow(role) << QString::fromLatin1(role);
}

// The owner's opening of P2 in the main branch (10), as a member of the station pushes it:
// rewritten to 1, to 500 taken out, a new record naming its id, deleted, and (by a role whose
// work moves stock under no document) a movement of that work naming its id. Each is refused
// with its reason, and the owner's P2 in the main branch reads 10, its movements' sum.
void TestForgedStock::aMemberRewritesNoMovement()
{
    QFETCH(QString, role);
    QVariantMap one = m_openingCopy.toVariantMap();
    one.insert(QStringLiteral("qty"), 1);
    QVariantMap out = m_openingCopy.toVariantMap();
    out.insert(QStringLiteral("movement"), QStringLiteral("OUT"));
    out.insert(QStringLiteral("qty"), -500);
    QList<QVariantMap> forged{
        forgedRecord(QStringLiteral("stock_movements"), m_opening, one),
        forgedRecord(QStringLiteral("stock_movements"), m_opening, out),
        forgedRecord(QStringLiteral("stock_movements"), QStringLiteral("movement_forged_%1").arg(++m_forged), one),
        forgedRecord(QStringLiteral("stock_movements"), m_opening, {}, true),
    };
    // A movement of the work her role does under no document, in her own branch, whose
    // payload names the opening's id as its own: on a device it would rewrite the opening.
    const RoleMovement work = movementOfRole(role);
    if (work.outNote.startsWith(QLatin1String("Stock set")) || work.outNote.startsWith(QLatin1String("MFG-"))
        || work.outNote.startsWith(QLatin1String("RMA-")))
        forged << forgedRecord(QStringLiteral("stock_movements"), QStringLiteral("movement_forged_%1").arg(++m_forged),
                               {{QStringLiteral("firestore_id"), m_opening},
                                {QStringLiteral("item_sku"), QStringLiteral("P1")},
                                {QStringLiteral("movement"), work.outKind},
                                {QStringLiteral("qty"), -1},
                                {QStringLiteral("unit_cost"), 700},
                                {QStringLiteral("note"), work.outNote},
                                {QStringLiteral("branch_uuid"), m_station},
                                {QStringLiteral("branch_code"), QStringLiteral("STN")}});
    for (const QVariantMap& record : forged) {
        QString why;
        QVERIFY2(pushAs(role, record, &why), qPrintable(why));
        QVERIFY2(m_acked.isEmpty() && m_refused.size() == 1,
                 qPrintable(QStringLiteral("%1: %2 was taken").arg(role, record.value(QStringLiteral("record_id")).toString())));
        QVERIFY2(!why.isEmpty(), qPrintable(role));
    }
    const QJsonObject held = serverRecord(m_opening);
    QCOMPARE(held[QStringLiteral("deleted")].toBool(), false);
    QCOMPARE(held[QStringLiteral("payload")][QStringLiteral("qty")].toDouble(), 10.0);

    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QCOMPARE(ownerReads(QStringLiteral("SELECT printf('%.3f', s.qty) FROM item_branch_stock s JOIN items i ON i.id=s.item_id "
                                       "JOIN branches b ON b.id=s.branch_id WHERE i.sku='P2' AND b.code='MAIN'")),
             QStringLiteral("10.000"));
    QCOMPARE(ownerReads(QStringLiteral("SELECT printf('%.3f', SUM(m.qty)) || ' ' || COUNT(*) FROM stock_movements m "
                                       "JOIN items i ON i.id=m.item_id JOIN branches b ON b.id=m.branch_id "
                                       "WHERE i.sku='P2' AND b.code='MAIN'")),
             QStringLiteral("10.000 1"));
    QCOMPARE(m_owner->ask(QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
}

void TestForgedStock::aMembersUnitsAreAtMostHerQuantity_data()
{
    QTest::addColumn<QString>("role");
    for (const char* role : kStockRoles)
        QTest::newRow(role) << QString::fromLatin1(role);
}

// A movement of the work the member's role may do, in the station: bringing one handset in
// under fifty serial numbers, taking none out under IMEI-2, bringing one in under a number
// of 60,000 characters. The server refuses each with its reason; the owner's station holds
// the two units she bought, both in stock, and their stock of two.
void TestForgedStock::aMembersUnitsAreAtMostHerQuantity()
{
    QFETCH(QString, role);
    const RoleMovement work = movementOfRole(role);
    QVariantList bulk;
    for (int i = 1; i <= 50; ++i)
        bulk << QStringLiteral("BULK-%1").arg(i, 5, 10, QLatin1Char('0'));
    const auto movement = [&](const QString& kind, const QString& note, double qty, const QVariantList& units) {
        const QString id = QStringLiteral("movement_forged_%1").arg(++m_forged);
        return forgedRecord(QStringLiteral("stock_movements"), id,
                            {{QStringLiteral("firestore_id"), id},
                             {QStringLiteral("item_sku"), QStringLiteral("HX")},
                             {QStringLiteral("movement"), kind},
                             {QStringLiteral("qty"), qty},
                             {QStringLiteral("unit_cost"), 700},
                             {QStringLiteral("note"), note},
                             {QStringLiteral("branch_uuid"), m_station},
                             {QStringLiteral("branch_code"), QStringLiteral("STN")},
                             {QStringLiteral("serials"), units}});
    };
    const QList<QVariantMap> forged{
        movement(work.inKind, work.inNote, 1, bulk),
        movement(work.outKind, work.outNote, 0, {QStringLiteral("IMEI-2")}),
        movement(work.inKind, work.inNote, 1, {QString(60000, QLatin1Char('9'))}),
    };
    for (const QVariantMap& record : forged) {
        QString why;
        QVERIFY2(pushAs(role, record, &why), qPrintable(why));
        QVERIFY2(m_acked.isEmpty() && m_refused.size() == 1,
                 qPrintable(QStringLiteral("%1: %2 was taken").arg(role, record.value(QStringLiteral("record_id")).toString())));
        QVERIFY2(why.contains(QLatin1String("serial")), qPrintable(why));
    }
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QCOMPARE(ownerReads(QStringLiteral("SELECT s.serial_no || ' ' || s.status || ' ' || b.code FROM item_serials s "
                                       "JOIN items i ON i.id=s.item_id JOIN branches b ON b.id=s.branch_id "
                                       "WHERE i.sku='HX' ORDER BY s.serial_no")),
             QStringLiteral("IMEI-1 In Stock STN,IMEI-2 In Stock STN"));
    QCOMPARE(ownerReads(QStringLiteral("SELECT printf('%.3f', s.qty) FROM item_branch_stock s JOIN items i ON i.id=s.item_id "
                                       "JOIN branches b ON b.id=s.branch_id WHERE i.sku='HX' AND b.code='STN'")),
             QStringLiteral("2.000"));
}

void TestForgedStock::aBareReturnOrSaleMovesNothing_data()
{
    QTest::addColumn<QString>("role");
    // The roles that may make a sale and its returns.
    for (const char* role : kStockRoles) {
        if (RoleCatalogue::defaultPermissions(QLatin1String(role)).value(QStringLiteral("sales.create")).toBool())
            QTest::newRow(role) << QString::fromLatin1(role);
    }
}

// The owner sells a phone in the station, paid 1,000 into its till. A member pushes a return
// of it with no goods back and no refund, stating the whole sale off, and a sale of IMEI-1
// with no movement. On the owner's device the sale still reads 1,000 paid 1,000, IMEI-1 is
// in stock, both records wait with their reason, and her own return of the phone is taken.
void TestForgedStock::aBareReturnOrSaleMovesNothing()
{
    QFETCH(QString, role);
    const QString sold = m_owner->ask(QStringLiteral("sell P1 1 CUS-1 1000"));
    QVERIFY2(sold.startsWith(QLatin1String("OK sell ")), qPrintable(sold));
    const QString sale = sold.section(QLatin1Char(' '), 2, 2);
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
    const QString till = ownerReads(QStringLiteral("SELECT printf('%.2f', balance) FROM accounts WHERE name='Station Cash'"));

    // Numbered under a code of her device's own: the server takes no new document of hers
    // under another device's.
    const QString code = QString(role).remove(QLatin1Char('_')).toUpper();
    const QString returnId = QStringLiteral("STN-%1-SR-%2").arg(code).arg(++m_forged);
    const QVariantMap bare{
        {QStringLiteral("return_invoice"), returnId},
        {QStringLiteral("sale_invoice"), sale},
        {QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
        {QStringLiteral("branch_uuid"), m_station},
        {QStringLiteral("total_amount"), 1000},
        {QStringLiteral("refund_amount"), 0},
        {QStringLiteral("sale_total_lowered"), 1000},
        {QStringLiteral("sale_paid_lowered"), 1000},
        {QStringLiteral("sale_tax_lowered"), 0},
        {QStringLiteral("lines"), QVariantList{QVariantMap{{QStringLiteral("sku"), QStringLiteral("P1")},
                                                           {QStringLiteral("item_name"), QStringLiteral("Phone 1")},
                                                           {QStringLiteral("qty"), 1},
                                                           {QStringLiteral("unit_price"), 1000},
                                                           {QStringLiteral("return_amount"), 1000}}}}};
    const QString saleId = QStringLiteral("STN-%1-INV-%2").arg(code).arg(++m_forged);
    const QVariantMap unitSold{
        {QStringLiteral("sale_id"), saleId},
        {QStringLiteral("branch_uuid"), m_station},
        {QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
        {QStringLiteral("customer_name"), QStringLiteral("Karim")},
        {QStringLiteral("sale_date"), QStringLiteral("2027-01-02 10:00:00")},
        {QStringLiteral("total"), 1000},
        {QStringLiteral("paid"), 0},
        {QStringLiteral("lines"), QVariantList{QVariantMap{{QStringLiteral("sku"), QStringLiteral("HX")},
                                                           {QStringLiteral("item_name"), QStringLiteral("Handset HX")},
                                                           {QStringLiteral("qty"), 1},
                                                           {QStringLiteral("unit_price"), 1000},
                                                           {QStringLiteral("line_total"), 1000},
                                                           {QStringLiteral("serial_no"), QStringLiteral("IMEI-1")}}}}};
    for (const QVariantMap& record : {forgedRecord(QStringLiteral("sale_returns"), returnId, bare),
                                      forgedRecord(QStringLiteral("sales"), saleId, unitSold)}) {
        QString why;
        QVERIFY2(pushAs(role, record, &why), qPrintable(why));
    }
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QCOMPARE(ownerReads(QStringLiteral("SELECT printf('%.2f|%.2f', total, paid) FROM sales WHERE sale_id='%1'").arg(sale)),
             QStringLiteral("1000.00|1000.00"));
    QCOMPARE(ownerReads(QStringLiteral("SELECT printf('%.2f', balance) FROM accounts WHERE name='Station Cash'")), till);
    QCOMPARE(ownerReads(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='IMEI-1'")), QStringLiteral("In Stock"));
    const QString held = m_owner->ask(QStringLiteral("held"));
    QVERIFY2(held.contains(returnId) && held.contains(QLatin1String("waits for its stock movement")), qPrintable(held));
    QVERIFY2(held.contains(saleId) && held.contains(QLatin1String("names 1 unit(s) of Handset HX")), qPrintable(held));

    // Her own return of the phone, refunded from the till.
    const QString back = m_owner->ask(QStringLiteral("return %1 P1 1 1000").arg(sale));
    QVERIFY2(back.startsWith(QLatin1String("OK return ")), qPrintable(back));
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QCOMPARE(ownerReads(QStringLiteral("SELECT printf('%.2f|%.2f', total, paid) FROM sales WHERE sale_id='%1'").arg(sale)),
             QStringLiteral("0.00|0.00"));
    QCOMPARE(m_owner->ask(QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
}

void TestForgedStock::aMemberMovesNoStockApartFromItsDocument_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("write");
    for (const char* role : kStockRoles) {
        const QVariantMap rights = RoleCatalogue::defaultPermissions(QLatin1String(role));
        const auto holds = [&rights](std::initializer_list<const char*> keys) {
            for (const char* key : keys)
                if (rights.value(QLatin1String(key)).toBool())
                    return true;
            return false;
        };
        // The stock a sale takes out is written by who may sell or keep the stock; a unit
        // brought in, by who may buy or keep it.
        const bool takesOut = holds({"sales.create", "sales.edit", "inventory.create", "inventory.edit"});
        const bool bringsIn = holds({"purchase.create", "purchase.edit", "inventory.create", "inventory.edit"});
        for (const char* write : {"the owner's sale's stock written apart from it", "stock under the owner's order's number",
                                  "stock of a sale under the owner's device's number",
                                  "the main branch's unit taken out of the station"}) {
            if (takesOut)
                QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(role), QLatin1String(write))))
                    << QString::fromLatin1(role) << QString::fromLatin1(write);
        }
        if (bringsIn)
            QTest::newRow(qPrintable(QStringLiteral("%1: a handset's unit brought in on another product").arg(QLatin1String(role))))
                << QString::fromLatin1(role) << QStringLiteral("a handset's unit brought in on another product");
    }
}

// The owner sells a phone in the station and takes a sale order. A member of the station,
// whose role may do the work such a movement is of, pushes stock no device of hers writes:
// the owner's sale's own movement again, under a new id; stock taken out under the owner's
// order's number, which moves none; stock of a sale numbered under the owner's device's
// code, which no device of hers gives; the main branch's handset MAIN-1 taken out of the
// station; IMEI-1, a unit of HX, brought in on P1. The server refuses each with its reason,
// and the owner's stock, units and sale read as before.
void TestForgedStock::aMemberMovesNoStockApartFromItsDocument()
{
    QFETCH(QString, role);
    QFETCH(QString, write);
    if (m_ownerSale.isEmpty()) {
        const QString sold = m_owner->ask(QStringLiteral("sell P1 1 CUS-1 100"));
        const QString ordered = m_owner->ask(QStringLiteral("order P1 1 CUS-1 100"));
        QVERIFY2(sold.startsWith(QLatin1String("OK sell ")) && ordered.startsWith(QLatin1String("OK order ")),
                 qPrintable(sold + QLatin1Char(' ') + ordered));
        m_ownerSale = sold.section(QLatin1Char(' '), 2, 2);
        m_ownerOrder = ownerReads(QStringLiteral("SELECT order_id FROM sale_orders ORDER BY id DESC LIMIT 1"));
        QVERIFY(!m_ownerOrder.isEmpty());
        QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
    }
    const QString stock = QStringLiteral("SELECT i.sku || '@' || b.code || ' ' || printf('%.3f', s.qty) FROM item_branch_stock s "
                                         "JOIN items i ON i.id=s.item_id JOIN branches b ON b.id=s.branch_id "
                                         "WHERE i.sku IN ('P1','HX','HM') ORDER BY 1");
    const QString units = QStringLiteral("SELECT i.sku || ' ' || s.serial_no || ' ' || s.status || ' ' || b.code FROM "
                                         "item_serials s JOIN items i ON i.id=s.item_id JOIN branches b ON "
                                         "b.id=s.branch_id ORDER BY 1");
    const QString sale = QStringLiteral("SELECT printf('%.2f|%.2f', total, paid) FROM sales WHERE sale_id='%1'").arg(m_ownerSale);
    const QString stockBefore = ownerReads(stock);
    const QString unitsBefore = ownerReads(units);
    const QString saleBefore = ownerReads(sale);

    const QString id = QStringLiteral("movement_apart_%1").arg(++m_forged);
    QVariantMap movement{{QStringLiteral("firestore_id"), id},
                         {QStringLiteral("item_sku"), QStringLiteral("P1")},
                         {QStringLiteral("movement"), QStringLiteral("OUT")},
                         {QStringLiteral("qty"), -1},
                         {QStringLiteral("unit_cost"), 600},
                         {QStringLiteral("note"), m_ownerSale},
                         {QStringLiteral("branch_uuid"), m_station},
                         {QStringLiteral("branch_code"), QStringLiteral("STN")}};
    QString refusal;
    if (write == QLatin1String("stock under the owner's order's number")) {
        movement.insert(QStringLiteral("note"), m_ownerOrder);
        refusal = QStringLiteral("names a document that does not move stock so");
    } else if (write == QLatin1String("stock of a sale under the owner's device's number")) {
        QString number = m_ownerSale;
        number.replace(QRegularExpression(QStringLiteral("\\d+$")), QStringLiteral("09999"));
        movement.insert(QStringLiteral("note"), number);
        refusal = QStringLiteral("which is not this device's");
    } else if (write == QLatin1String("the main branch's unit taken out of the station")) {
        movement.insert(QStringLiteral("item_sku"), QStringLiteral("HM"));
        movement.insert(QStringLiteral("note"), QStringLiteral("Stock set"));
        movement.insert(QStringLiteral("serials"), QVariantList{QStringLiteral("MAIN-1")});
        refusal = QStringLiteral("Serial MAIN-1 is in stock in another branch");
    } else if (write == QLatin1String("a handset's unit brought in on another product")) {
        movement.insert(QStringLiteral("movement"), QStringLiteral("IN"));
        movement.insert(QStringLiteral("qty"), 1);
        movement.insert(QStringLiteral("note"), QStringLiteral("Stock set"));
        movement.insert(QStringLiteral("serials"), QVariantList{QStringLiteral("IMEI-1")});
        refusal = QStringLiteral("Serial IMEI-1 is a unit of another product");
    } else {
        refusal = QStringLiteral("is written with it, by the device that made it");
    }
    QString why;
    QVERIFY2(pushAs(role, forgedRecord(QStringLiteral("stock_movements"), id, movement), &why), qPrintable(why));
    QVERIFY2(m_acked.isEmpty() && m_refused.size() == 1, qPrintable(QStringLiteral("%1: %2 was taken").arg(role, write)));
    QVERIFY2(why.contains(refusal), qPrintable(why));
    QVERIFY(serverRecord(id).isEmpty());

    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QCOMPARE(ownerReads(stock), stockBefore);
    QCOMPARE(ownerReads(units), unitsBefore);
    QCOMPARE(ownerReads(sale), saleBefore);
    QCOMPARE(m_owner->ask(QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
}

ORVANE_TEST_GUILESS_MAIN(TestForgedStock)
#include "tst_forgedstock.moc"
