// A member of the shop pushing, with her own token from a device of her own, money and stock
// under the owner's documents that no device of hers writes: a copy of the owner's sale's
// payment under a new id, paying it back or a million into the till, a collection of a
// million on it; stock taken out or brought back under notes of the owner's sale's edit,
// deletion or meeting, under a note that names no document or none at all, under an unused
// number of her own device's, under a return the server does not hold, a serial unit taken
// out under a note of nothing. The server takes none of it (each refused with its reason, or
// answered as waiting for a document that never comes), and the owner's sale, till, stock
// and serial register read as before on his device. A collection of what a sale owes is hers
// to take, and is taken. Money under no document (a made-up reference, none) is the books'
// own, a refund goes with its own return, and a document's money is bounded in all, not
// posting by posting; her own sale's stock moves under its change only with that change, by
// what the change moves. One shop of two branches, a cashier, a waiter and the branch manager
// of the station, and an accountant, each on a device she registered.

#include "shoptill.h"
#include "support/cloudstandin.h"
#include "support/testmain.h"

#include "core/rolecatalogue.h"
#include "core/undonames.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <cmath>
#include <memory>

namespace {

const char* const kWorkRoles[] = {"cashier", "waiter", "manager"};
// Beside them a member who keeps the books, and one who keeps the workshop.
const char* const kBooksRole = "accountant";
const char* const kWorkshopRole = "technician";

struct WorkMember
{
    QString role, email, device, token, code;
    int numbers = 0;
};

// What the server answered of each record of one push, by record id: "taken", "waits: ..."
// or the refusal's message.
struct WorkAnswer
{
    int status = 0;
    QHash<QString, QString> said;
};

QJsonObject workRecord(const QString& type, const QString& id, const QJsonObject& payload, bool deleting = false)
{
    return {{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
            {QStringLiteral("record_type"), type},
            {QStringLiteral("record_id"), id},
            {QStringLiteral("operation"), deleting ? QStringLiteral("delete") : QStringLiteral("upsert")},
            {QStringLiteral("payload"), payload}};
}

} // namespace

class TestDocumentWork : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void moneyUnderAnotherDocumentIsItsWork_data();
    void moneyUnderAnotherDocumentIsItsWork();
    void stockUnderAnotherDocumentIsItsWork_data();
    void stockUnderAnotherDocumentIsItsWork();
    void herOwnSalesMoneyLiesInItsBranch();
    void herReturnTakesOffWhatItsLinesAreWorth();
    void herSalesWorkWaitsForItsPage();
    void moneyOfNoDocumentIsTheAccounts_data();
    void moneyOfNoDocumentIsTheAccounts();
    void aDocumentsMoneyIsBoundedByItsSum_data();
    void aDocumentsMoneyIsBoundedByItsSum();
    void moneyOfOtherWorkIsBoundedByIt_data();
    void moneyOfOtherWorkIsBoundedByIt();
    void herSalesChangeMovesStockOnlyWithIt_data();
    void herSalesChangeMovesStockOnlyWithIt();
    void aPaymentsSharesOnADeletedSaleMeetItsDeletion();
    void aPaymentsSharesGoWithItInACutPage();
    void whatAnotherMadeOfHerRefusedSaleIsNotHers();
    void herChangeMadeApartMeetsTheOwners();
    void aReversalsIdentityWaitsForItsUndo();

private:
    WorkAnswer push(WorkMember& member, const QJsonArray& records);
    QString ownerReads(const QString& sql);
    QJsonObject serverRecord(const QString& type, const QString& id);
    QString nextNumber(WorkMember& member, const char* tag);
    // A posting as the owner's sale's payment went out, under a new id.
    QJsonObject paymentLike(const QString& id, const QString& type, const QString& reference, double credit, double debit);
    // A movement of P1 in the station as a till writes one.
    QJsonObject movementLike(const QString& id, double qty, const QString& note);
    // The page pushed: `number` when all of it is taken, else what was not.
    QString pushedWhole(WorkMember& member, const QJsonArray& page, const QString& number);
    // Her own sale of one P1 at `total` with `paid` of it into Station Cash, with its stock:
    // taken. Its number.
    QString herSale(WorkMember& member, double total, double paid);
    // Her return of that one P1 with `refund` of it out of Station Cash, with its stock: taken.
    QString herReturn(WorkMember& member, const QString& sale, double total, double refund);
    // What the owner reads after his sync: Station Cash, the sale's total and paid, and the
    // balance sheet's days off its openings ("<unnamed> <named>").
    QString ownerFigures(const QString& sale);

    std::unique_ptr<CloudStandin> m_standin;
    std::unique_ptr<QTemporaryDir> m_folders;
    std::unique_ptr<ShopTill> m_owner;
    QHash<QString, WorkMember> m_members;
    qint64 m_business = 0;
    QString m_station, m_main;        // branch uuids
    QString m_stationCash, m_mainCash; // account ids
    QString m_sale;                   // the owner's sale of 1,000 paid into Station Cash
    QString m_ownerCode;              // the owner's device code
    int m_forged = 0;
};

void TestDocumentWork::initTestCase()
{
    m_standin = std::make_unique<CloudStandin>(cloudStandinProgram());
    QVERIFY2(m_standin->start(), qPrintable(m_standin->errorString()));
    m_folders = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folders->isValid());
    m_owner = std::make_unique<ShopTill>(m_standin->baseUrl(), m_folders->filePath(QStringLiteral("owner")),
                                         QStringLiteral("owner"));
    QString error;
    QVERIFY2(m_owner->start(&error), qPrintable(error));
    QStringList setup{QStringLiteral("setup owner@work.test password1 Corner_Shop 01711000000 Dhaka"),
                      QStringLiteral("stock"),
                      QStringLiteral("serialitem HX 1000"),
                      QStringLiteral("branch Station STN"),
                      QStringLiteral("use STN"),
                      QStringLiteral("purchase P1 40 0"),
                      QStringLiteral("buyserials HX IMEI-1,IMEI-2"),
                      QStringLiteral("sell P1 1 CUS-1 1000 1000")};
    QList<const char*> roles(std::begin(kWorkRoles), std::end(kWorkRoles));
    roles << kBooksRole << kWorkshopRole;
    for (const char* role : std::as_const(roles)) {
        const QString name = QLatin1String(role);
        setup << QStringLiteral("hire %1@work.test password1 %1 %1").arg(name)
              << QStringLiteral("assign %1@work.test STN default").arg(name);
    }
    // The cashier works in the main branch too.
    setup << QStringLiteral("assign cashier@work.test MAIN") << QStringLiteral("sync");
    for (const QString& command : std::as_const(setup))
        QVERIFY2(m_owner->ask(command).startsWith(QLatin1String("OK ")), qPrintable(command));
    m_business = m_owner->ask(QStringLiteral("business")).section(QLatin1Char(' '), 2, 2).toLongLong();
    QVERIFY(m_business > 0);
    m_station = ownerReads(QStringLiteral("SELECT LOWER(branch_uuid) FROM branches WHERE code='STN'"));
    m_main = ownerReads(QStringLiteral("SELECT LOWER(branch_uuid) FROM branches WHERE code='MAIN'"));
    m_stationCash = ownerReads(QStringLiteral("SELECT firestore_id FROM accounts WHERE name='Station Cash'"));
    m_mainCash = ownerReads(QStringLiteral("SELECT firestore_id FROM accounts WHERE name='Cash'"));
    m_sale = ownerReads(QStringLiteral("SELECT sale_id FROM sales ORDER BY id DESC LIMIT 1"));
    for (const QString& found : {m_station, m_main, m_stationCash, m_mainCash, m_sale})
        QVERIFY(!found.isEmpty());
    m_ownerCode = m_sale.section(QLatin1Char('-'), 1, 1);

    for (const char* role : std::as_const(roles)) {
        WorkMember m{QLatin1String(role), QStringLiteral("%1@work.test").arg(QLatin1String(role)),
                     QStringLiteral("till-%1-%2").arg(QLatin1String(role), QUuid::createUuid().toString(QUuid::Id128)),
                     QString(), QString()};
        const CloudStandin::Answer in = m_standin->request(
            QStringLiteral("POST"), QStringLiteral("/v1/auth/login"), QString(),
            {{QStringLiteral("identity"), m.email}, {QStringLiteral("email"), m.email},
             {QStringLiteral("password"), QStringLiteral("password1")}, {QStringLiteral("device_uuid"), m.device}});
        m.token = in.json.value(QStringLiteral("token")).toString();
        QVERIFY2(!m.token.isEmpty(), qPrintable(compactJson(in.json)));
        const CloudStandin::Answer device = m_standin->request(
            QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/devices").arg(m_business), m.token,
            {{QStringLiteral("device_uuid"), m.device}, {QStringLiteral("name"), QStringLiteral("Till")},
             {QStringLiteral("platform"), QStringLiteral("desktop")}});
        m.code = device.json.value(QStringLiteral("device_code")).toString();
        QVERIFY2(!m.code.isEmpty(), qPrintable(compactJson(device.json)));
        m_members.insert(m.role, m);
    }
}

void TestDocumentWork::cleanupTestCase()
{
    m_owner.reset();
    m_standin.reset();
}

WorkAnswer TestDocumentWork::push(WorkMember& member, const QJsonArray& records)
{
    const CloudStandin::Answer a = m_standin->request(
        QStringLiteral("POST"), QStringLiteral("/v1/businesses/%1/sync/push").arg(m_business), member.token,
        {{QStringLiteral("device_uuid"), member.device}, {QStringLiteral("records"), records}});
    WorkAnswer out;
    out.status = a.status;
    for (const QJsonValue& v : a.json.value(QStringLiteral("acked")).toArray())
        out.said.insert(v[QStringLiteral("record_id")].toString(), QStringLiteral("taken"));
    for (const QJsonValue& v : a.json.value(QStringLiteral("refused")).toArray())
        out.said.insert(v[QStringLiteral("record_id")].toString(), v[QStringLiteral("message")].toString());
    for (const QJsonValue& v : a.json.value(QStringLiteral("conflicts")).toArray())
        out.said.insert(v[QStringLiteral("record_id")].toString(),
                        v[QStringLiteral("reason")].toString() + QStringLiteral(": ") + v[QStringLiteral("message")].toString());
    return out;
}

QString TestDocumentWork::ownerReads(const QString& sql)
{
    QString error;
    QStringList cells;
    for (const QJsonValue& row : m_owner->json(QStringLiteral("rows ") + sql, &error).toArray())
        cells << row.toString();
    return cells.join(QLatin1Char(','));
}

QJsonObject TestDocumentWork::serverRecord(const QString& type, const QString& id)
{
    for (const QJsonValue& v : m_standin->command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), m_business}})
                                   .value(QStringLiteral("records"))
                                   .toArray()) {
        if (v[QStringLiteral("record_type")].toString() == type && v[QStringLiteral("record_id")].toString() == id)
            return v.toObject();
    }
    return {};
}

QString TestDocumentWork::nextNumber(WorkMember& member, const char* tag)
{
    return QStringLiteral("STN-%1-%2-%3").arg(member.code, QLatin1String(tag)).arg(++member.numbers + 900, 5, 10, QLatin1Char('0'));
}

void TestDocumentWork::moneyUnderAnotherDocumentIsItsWork_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("taken");
    for (const char* role : kWorkRoles) {
        for (const char* write : {"the sale's payment copied under a new id, a debit of 1,000",
                                  "the sale's payment copied under a new id, a credit of 1,000,000",
                                  "a collection of 1,000,000 on the sale", "1,000 of the sale paid back"})
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(role), QLatin1String(write))))
                << QString::fromLatin1(role) << QString::fromLatin1(write) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1: a collection of half a credit sale").arg(QLatin1String(role))))
            << QString::fromLatin1(role) << QStringLiteral("collection") << true;
        // Paying back part of a sale is a change of it, hers to make where her role may.
        QTest::newRow(qPrintable(QStringLiteral("%1: 400 of a sale paid back with her change of it").arg(QLatin1String(role))))
            << QString::fromLatin1(role) << QStringLiteral("change")
            << RoleCatalogue::defaultPermissions(QLatin1String(role)).value(QStringLiteral("sales.edit")).toBool();
    }
}

// The owner's sale of 1,000 paid into Station Cash. A member of the station copies its
// payment under a new id, as a debit of 1,000 (the sale unpaid, the till short by the
// drawer's 1,000) or a credit of 1,000,000; collects 1,000,000 on it; pays 1,000 of it back.
// None is taken: the owner's sale reads 1,000 paid 1,000 and Station Cash as before on his
// device, and the server holds none of it. A collection of half a credit sale of the owner's
// is taken, and paid on his device; so is 400 of a sale paid back with her change of it,
// where her role may change a sale.
void TestDocumentWork::moneyUnderAnotherDocumentIsItsWork()
{
    QFETCH(QString, role);
    QFETCH(QString, write);
    QFETCH(bool, taken);
    WorkMember& member = m_members[role];
    QString sale = m_sale;
    if (write == QLatin1String("collection") || write == QLatin1String("change")) {
        const QString sold = m_owner->ask(write == QLatin1String("change") ? QStringLiteral("sell P1 1 CUS-1 800 800")
                                                                           : QStringLiteral("sell P1 1 CUS-1 0 800"));
        QVERIFY2(sold.startsWith(QLatin1String("OK sell ")), qPrintable(sold));
        sale = sold.section(QLatin1Char(' '), 2, 2);
        QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
    }
    const QString figures = QStringLiteral("SELECT printf('%.2f|%.2f', total, paid) FROM sales WHERE sale_id='%1'").arg(sale);
    const QString till = QStringLiteral("SELECT printf('%.2f', balance) FROM accounts WHERE name='Station Cash'");
    const QString saleBefore = ownerReads(figures);
    const QString tillBefore = ownerReads(till);
    QJsonObject posting;
    for (const QJsonValue& v : m_standin->command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), m_business}})
                                   .value(QStringLiteral("records"))
                                   .toArray()) {
        const QJsonObject p = v[QStringLiteral("payload")].toObject();
        if (v[QStringLiteral("record_type")].toString() == QLatin1String("account_transactions")
            && p.value(QStringLiteral("reference")).toString() == m_sale && p.value(QStringLiteral("credit")).toDouble() > 0)
            posting = p;
    }
    QVERIFY(!posting.isEmpty());
    const QString id = QStringLiteral("atx_forged_%1").arg(++m_forged);
    posting.insert(QStringLiteral("firestore_id"), id);
    posting.remove(QStringLiteral("id"));
    if (write.contains(QLatin1String("a debit of 1,000"))) {
        posting.insert(QStringLiteral("credit"), 0);
        posting.insert(QStringLiteral("debit"), 1000);
    } else if (write.contains(QLatin1String("a credit of 1,000,000"))) {
        posting.insert(QStringLiteral("credit"), 1000000);
    } else if (write.startsWith(QLatin1String("a collection of 1,000,000"))) {
        posting.insert(QStringLiteral("reference"), m_sale + QStringLiteral("-DUE"));
        posting.insert(QStringLiteral("credit"), 1000000);
    } else if (write.contains(QLatin1String("paid back"))) {
        posting.insert(QStringLiteral("type"), QStringLiteral("Sell Adjustment"));
        posting.insert(QStringLiteral("credit"), 0);
        posting.insert(QStringLiteral("debit"), 1000);
    } else if (write == QLatin1String("change")) {
        posting.insert(QStringLiteral("reference"), sale);
        posting.insert(QStringLiteral("type"), QStringLiteral("Sell Adjustment"));
        posting.insert(QStringLiteral("credit"), 0);
        posting.insert(QStringLiteral("debit"), 400);
        posting.insert(QStringLiteral("description"), QStringLiteral("Sale edit refund"));
    } else {
        posting.insert(QStringLiteral("reference"), sale + QStringLiteral("-DUE"));
        posting.insert(QStringLiteral("credit"), 400);
        posting.insert(QStringLiteral("description"), QStringLiteral("Due collected"));
    }
    QJsonArray page{workRecord(QStringLiteral("account_transactions"), id, posting)};
    if (write == QLatin1String("change")) {
        // Her change of the sale, sent as a device sends an edit: named from the server's
        // version, not a copy restating its figures.
        const QJsonObject held = serverRecord(QStringLiteral("sales"), sale);
        QJsonObject copy = held.value(QStringLiteral("payload")).toObject();
        copy.insert(QStringLiteral("paid"), 400);
        QJsonObject edit = workRecord(QStringLiteral("sales"), sale, copy);
        edit.insert(QStringLiteral("base_version"), held.value(QStringLiteral("version")).toInteger());
        edit.insert(QStringLiteral("figures_only"), false);
        page.append(edit);
    }
    const WorkAnswer answer = push(member, page);
    QCOMPARE(answer.status, 200);
    const QString said = answer.said.value(id);
    QVERIFY2(!said.isEmpty(), "the server left the posting unanswered");
    QCOMPARE(said == QLatin1String("taken"), taken);
    QCOMPARE(serverRecord(QStringLiteral("account_transactions"), id).isEmpty(), !taken);

    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    if (taken) {
        QCOMPARE(ownerReads(figures), QStringLiteral("800.00|400.00"));
        QCOMPARE(ownerReads(till), QString::number(tillBefore.toDouble() + (write == QLatin1String("change") ? -400 : 400), 'f', 2));
    } else {
        QCOMPARE(ownerReads(figures), saleBefore);
        QCOMPARE(ownerReads(till), tillBefore);
    }
    QCOMPARE(m_owner->ask(QStringLiteral("check")), QStringLiteral("OK check 0 -"));
}

void TestDocumentWork::stockUnderAnotherDocumentIsItsWork_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("write");
    for (const char* role : kWorkRoles) {
        QStringList writes{QStringLiteral("30 taken out under the sale's edit"),
                           QStringLiteral("25 brought back under the sale's meeting"),
                           QStringLiteral("1 brought back under the sale's deletion"),
                           QStringLiteral("5 taken out under an unused number of her own device"),
                           QStringLiteral("5 brought back under a return of the sale the server does not hold")};
        // Stock moved under no document is the stock pages' work, which the branch manager does.
        if (QLatin1String(role) != QLatin1String("manager"))
            writes << QStringLiteral("5 taken out under a note naming nothing") << QStringLiteral("5 taken out with no note")
                   << QStringLiteral("a serial unit taken out under a note of nothing");
        for (const QString& write : std::as_const(writes))
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(role), write)))
                << QString::fromLatin1(role) << write;
    }
    // Beside the rights that keep a change's and a deletion's stock: a role that may change a
    // sale moves none under a change of a number the server holds no document under, and one
    // that may delete a sale brings none back under the deletion of one.
    QTest::newRow("cashier: 30 taken out under the edit of a sale the server does not hold")
        << QStringLiteral("cashier") << QStringLiteral("30 taken out under the edit of an unheld sale");
    QTest::newRow("manager: 5 brought back under the deletion of a sale the server does not hold")
        << QStringLiteral("manager") << QStringLiteral("5 brought back under the deletion of an unheld sale");
}

// The station holds P1 39 after the owner's sale and two handsets, IMEI-1 and IMEI-2. A member
// of the station, from a device of hers, pushes stock no device of hers writes. None is taken,
// and the owner's stock, serial register and balance read as before on his device.
void TestDocumentWork::stockUnderAnotherDocumentIsItsWork()
{
    QFETCH(QString, role);
    QFETCH(QString, write);
    WorkMember& member = m_members[role];
    const QString stock = QStringLiteral("SELECT i.sku || '@' || b.code || ' ' || printf('%.3f', s.qty) FROM item_branch_stock s "
                                         "JOIN items i ON i.id=s.item_id JOIN branches b ON b.id=s.branch_id "
                                         "WHERE i.sku IN ('P1','HX') ORDER BY 1");
    const QString units = QStringLiteral("SELECT s.serial_no || ' ' || s.status FROM item_serials s ORDER BY 1");
    const QString stockBefore = ownerReads(stock);
    const QString unitsBefore = ownerReads(units);

    const QString id = QStringLiteral("movement_forged_%1").arg(++m_forged);
    QJsonObject movement{{QStringLiteral("firestore_id"), id},
                         {QStringLiteral("business_id"), QString::number(m_business)},
                         {QStringLiteral("item_sku"), QStringLiteral("P1")},
                         {QStringLiteral("branch_uuid"), m_station},
                         {QStringLiteral("branch_code"), QStringLiteral("STN")},
                         {QStringLiteral("unit_cost"), 600},
                         {QStringLiteral("created_at"), QStringLiteral("2027-01-02 12:00:00")}};
    const auto moves = [&movement](const char* kind, double qty, const QString& note) {
        movement.insert(QStringLiteral("movement"), QLatin1String(kind));
        movement.insert(QStringLiteral("qty"), qty);
        if (!note.isNull())
            movement.insert(QStringLiteral("note"), note);
    };
    // A number of the owner's device's own series that no document the server holds has.
    const QString unheld = m_sale.section(QLatin1Char('-'), 0, -2) + QStringLiteral("-99998");
    if (write.contains(QLatin1String("edit of an unheld")))
        moves("OUT", -30, QStringLiteral("SALE_UPDATE ") + unheld);
    else if (write.contains(QLatin1String("unheld sale")))
        moves("IN", 5, QStringLiteral("SALE_DELETE ") + unheld);
    else if (write.contains(QLatin1String("edit")))
        moves("OUT", -30, QStringLiteral("SALE_UPDATE ") + m_sale);
    else if (write.contains(QLatin1String("meeting")))
        moves("IN", 25, QStringLiteral("SALE_CONFLICT ") + m_sale);
    else if (write.contains(QLatin1String("deletion")))
        moves("IN", 1, QStringLiteral("SALE_DELETE ") + m_sale);
    else if (write.contains(QLatin1String("unused number")))
        moves("OUT", -5, nextNumber(member, "INV"));
    else if (write.contains(QLatin1String("return")))
        moves("IN", 5, QStringLiteral("Sale Return STN-%1-SR-09999 / %2").arg(m_ownerCode, m_sale));
    else if (write.contains(QLatin1String("naming nothing")))
        moves("OUT", -5, QStringLiteral("X"));
    else if (write.contains(QLatin1String("no note")))
        moves("OUT", -5, QString());
    else {
        moves("OUT", -1, QStringLiteral("nothing"));
        movement.insert(QStringLiteral("item_sku"), QStringLiteral("HX"));
        movement.insert(QStringLiteral("serials"), QJsonArray{QStringLiteral("IMEI-2")});
    }
    const WorkAnswer answer = push(member, {workRecord(QStringLiteral("stock_movements"), id, movement)});
    QCOMPARE(answer.status, 200);
    const QString said = answer.said.value(id);
    QVERIFY2(!said.isEmpty() && said != QLatin1String("taken"), qPrintable(role + QStringLiteral(": ") + write + QStringLiteral(" was taken")));
    QVERIFY(serverRecord(QStringLiteral("stock_movements"), id).isEmpty());

    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QCOMPARE(ownerReads(stock), stockBefore);
    QCOMPARE(ownerReads(units), unitsBefore);
    QCOMPARE(m_owner->ask(QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
}

// The cashier, who works in both branches, pushes a sale of her own in the station with its
// stock, and its payment into the station's till but naming the main branch, a second
// movement of its stock out of the main branch, and a settlement of it in the main branch:
// each of the three is refused (a document's money and stock lie in its branch), the sale and
// its stock in the station taken.
void TestDocumentWork::herOwnSalesMoneyLiesInItsBranch()
{
    WorkMember& member = m_members[QStringLiteral("cashier")];
    const QString sale = nextNumber(member, "INV");
    const QJsonObject copy{{QStringLiteral("sale_id"), sale},
                           {QStringLiteral("business_id"), QString::number(m_business)},
                           {QStringLiteral("branch_uuid"), m_station},
                           {QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                           {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                           {QStringLiteral("sale_date"), QStringLiteral("2027-01-02 12:00:00")},
                           {QStringLiteral("total"), 500},
                           {QStringLiteral("base_total"), 500},
                           {QStringLiteral("paid"), 500},
                           {QStringLiteral("lines"), QJsonArray{QJsonObject{{QStringLiteral("sku"), QStringLiteral("P1")},
                                                                            {QStringLiteral("item_name"), QStringLiteral("P1")},
                                                                            {QStringLiteral("qty"), 1},
                                                                            {QStringLiteral("unit_price"), 500},
                                                                            {QStringLiteral("line_total"), 500}}}}};
    const QString movement = QStringLiteral("movement_own_%1").arg(++m_forged);
    const QString posting = QStringLiteral("atx_own_%1").arg(++m_forged);
    const QString away = QStringLiteral("movement_own_%1").arg(++m_forged);
    const QString settled = QStringLiteral("collection-own-%1").arg(++m_forged);
    const QJsonArray page{
        workRecord(QStringLiteral("stock_movements"), movement,
                   {{QStringLiteral("firestore_id"), movement}, {QStringLiteral("item_sku"), QStringLiteral("P1")},
                    {QStringLiteral("branch_uuid"), m_station}, {QStringLiteral("movement"), QStringLiteral("OUT")},
                    {QStringLiteral("qty"), -1}, {QStringLiteral("unit_cost"), 600}, {QStringLiteral("note"), sale}}),
        workRecord(QStringLiteral("account_transactions"), posting,
                   {{QStringLiteral("firestore_id"), posting}, {QStringLiteral("account_firestore_id"), m_stationCash},
                    {QStringLiteral("branch_uuid"), m_main}, {QStringLiteral("type"), QStringLiteral("Sell")},
                    {QStringLiteral("reference"), sale}, {QStringLiteral("credit"), 500}, {QStringLiteral("debit"), 0},
                    {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                    {QStringLiteral("transaction_time"), QStringLiteral("2027-01-02 12:00:00")}}),
        // Its stock taken out of the main branch too, which she is given as well.
        workRecord(QStringLiteral("stock_movements"), away,
                   {{QStringLiteral("firestore_id"), away}, {QStringLiteral("item_sku"), QStringLiteral("P1")},
                    {QStringLiteral("branch_uuid"), m_main}, {QStringLiteral("movement"), QStringLiteral("OUT")},
                    {QStringLiteral("qty"), -1}, {QStringLiteral("unit_cost"), 600}, {QStringLiteral("note"), sale}}),
        // And a collection's settlement of it written in the main branch.
        workRecord(QStringLiteral("due_settlements"), settled,
                   {{QStringLiteral("sync_uid"), settled}, {QStringLiteral("document_type"), QStringLiteral("sale")},
                    {QStringLiteral("document_id"), sale}, {QStringLiteral("source"), QStringLiteral("collection")},
                    {QStringLiteral("paid_part"), 100}, {QStringLiteral("discount_part"), 0},
                    {QStringLiteral("advance_part"), 0}, {QStringLiteral("settled_on"), QStringLiteral("2027-01-02")},
                    {QStringLiteral("branch_uuid"), m_main}}),
        workRecord(QStringLiteral("sales"), sale, copy)};
    const WorkAnswer answer = push(member, page);
    QCOMPARE(answer.status, 200);
    QVERIFY2(answer.said.value(away).contains(QLatin1String("lies in its branch")), qPrintable(answer.said.value(away)));
    QVERIFY2(answer.said.value(settled).startsWith(QLatin1String("A settlement of")), qPrintable(answer.said.value(settled)));
    QVERIFY(serverRecord(QStringLiteral("due_settlements"), settled).isEmpty());
    QVERIFY(serverRecord(QStringLiteral("stock_movements"), away).isEmpty());
    QVERIFY2(answer.said.value(posting).contains(QLatin1String("lies in its document's branch")),
             qPrintable(answer.said.value(posting)));
    QCOMPARE(answer.said.value(movement), QStringLiteral("taken"));
    QCOMPARE(answer.said.value(sale), QStringLiteral("taken"));
    QVERIFY(serverRecord(QStringLiteral("account_transactions"), posting).isEmpty());
}

// The cashier pushes a sale of her own of two P1 at 500 on credit, with its stock, and a
// return of one of them stating it took the whole sale off, its line worth 1,000: the server,
// as the owner's device, takes off what the line is worth on the sale (500, to the cent the
// rule lets through), not what the return states.
void TestDocumentWork::herReturnTakesOffWhatItsLinesAreWorth()
{
    WorkMember& member = m_members[QStringLiteral("cashier")];
    const QString sale = nextNumber(member, "INV");
    const QString back = nextNumber(member, "SR");
    const QJsonObject line{{QStringLiteral("sku"), QStringLiteral("P1")}, {QStringLiteral("item_name"), QStringLiteral("P1")},
                           {QStringLiteral("qty"), 2}, {QStringLiteral("unit_price"), 500}, {QStringLiteral("line_total"), 1000}};
    const QJsonObject copy{{QStringLiteral("sale_id"), sale},
                           {QStringLiteral("business_id"), QString::number(m_business)},
                           {QStringLiteral("branch_uuid"), m_station},
                           {QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                           {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                           {QStringLiteral("sale_date"), QStringLiteral("2027-01-02 12:00:00")},
                           {QStringLiteral("total"), 1000},
                           {QStringLiteral("base_total"), 1000},
                           {QStringLiteral("paid"), 0},
                           {QStringLiteral("lines"), QJsonArray{line}}};
    const QJsonObject returned{{QStringLiteral("return_invoice"), back},
                               {QStringLiteral("sale_invoice"), sale},
                               {QStringLiteral("business_id"), QString::number(m_business)},
                               {QStringLiteral("branch_uuid"), m_station},
                               {QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                               {QStringLiteral("return_date"), QStringLiteral("2027-01-02")},
                               {QStringLiteral("total_amount"), 1000},
                               {QStringLiteral("refund_amount"), 0},
                               {QStringLiteral("sale_total_lowered"), 1000},
                               {QStringLiteral("sale_paid_lowered"), 0},
                               {QStringLiteral("sale_tax_lowered"), 0},
                               {QStringLiteral("lines"),
                                QJsonArray{QJsonObject{{QStringLiteral("sku"), QStringLiteral("P1")},
                                                       {QStringLiteral("item_name"), QStringLiteral("P1")},
                                                       {QStringLiteral("return_invoice"), back},
                                                       {QStringLiteral("qty"), 1},
                                                       {QStringLiteral("unit_price"), 1000},
                                                       {QStringLiteral("return_amount"), 1000}}}}};
    const auto movement = [this](const QString& id, const char* kind, double qty, const QString& note) {
        return workRecord(QStringLiteral("stock_movements"), id,
                          {{QStringLiteral("firestore_id"), id}, {QStringLiteral("item_sku"), QStringLiteral("P1")},
                           {QStringLiteral("branch_uuid"), m_station}, {QStringLiteral("movement"), QLatin1String(kind)},
                           {QStringLiteral("qty"), qty}, {QStringLiteral("unit_cost"), 600}, {QStringLiteral("note"), note}});
    };
    const QString out = QStringLiteral("movement_own_%1").arg(++m_forged);
    const QString in = QStringLiteral("movement_own_%1").arg(++m_forged);
    const WorkAnswer answer =
        push(member, {movement(out, "OUT", -2, sale), workRecord(QStringLiteral("sales"), sale, copy),
                      movement(in, "IN", 1, QStringLiteral("Sale Return %1 / %2").arg(back, sale)),
                      workRecord(QStringLiteral("sale_returns"), back, returned)});
    QCOMPARE(answer.status, 200);
    for (const QString& id : {out, sale, in, back})
        QCOMPARE(id + QLatin1Char(' ') + answer.said.value(id), id + QStringLiteral(" taken"));
    const double server = serverRecord(QStringLiteral("sales"), sale)[QStringLiteral("payload")][QStringLiteral("total")].toDouble();
    QVERIFY2(std::fabs(server - 500.0) <= 0.011, qPrintable(QString::number(server, 'f', 2)));
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QCOMPARE(ownerReads(QStringLiteral("SELECT printf('%.2f', total) FROM sales WHERE sale_id='%1'").arg(sale)),
             QString::number(server, 'f', 2));
}

// A device's page may end between a sale's stock and money and the sale itself: the server
// answers that work as waiting for its document, and takes it, once, when the device sends it
// again with the sale on its next page.
void TestDocumentWork::herSalesWorkWaitsForItsPage()
{
    WorkMember& member = m_members[QStringLiteral("waiter")];
    const QString sale = nextNumber(member, "INV");
    const QString movement = QStringLiteral("movement_own_%1").arg(++m_forged);
    const QString posting = QStringLiteral("atx_own_%1").arg(++m_forged);
    const QJsonObject out{{QStringLiteral("firestore_id"), movement}, {QStringLiteral("item_sku"), QStringLiteral("P1")},
                          {QStringLiteral("branch_uuid"), m_station}, {QStringLiteral("movement"), QStringLiteral("OUT")},
                          {QStringLiteral("qty"), -1}, {QStringLiteral("unit_cost"), 600}, {QStringLiteral("note"), sale}};
    const QJsonObject paid{{QStringLiteral("firestore_id"), posting}, {QStringLiteral("account_firestore_id"), m_stationCash},
                           {QStringLiteral("branch_uuid"), m_station}, {QStringLiteral("type"), QStringLiteral("Sell")},
                           {QStringLiteral("reference"), sale}, {QStringLiteral("credit"), 500}, {QStringLiteral("debit"), 0},
                           {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                           {QStringLiteral("transaction_time"), QStringLiteral("2027-01-02 12:00:00")}};
    const QJsonObject copy{{QStringLiteral("sale_id"), sale},
                           {QStringLiteral("business_id"), QString::number(m_business)},
                           {QStringLiteral("branch_uuid"), m_station},
                           {QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                           {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                           {QStringLiteral("sale_date"), QStringLiteral("2027-01-02 12:00:00")},
                           {QStringLiteral("total"), 500},
                           {QStringLiteral("base_total"), 500},
                           {QStringLiteral("paid"), 500},
                           {QStringLiteral("lines"), QJsonArray{QJsonObject{{QStringLiteral("sku"), QStringLiteral("P1")},
                                                                            {QStringLiteral("item_name"), QStringLiteral("P1")},
                                                                            {QStringLiteral("qty"), 1},
                                                                            {QStringLiteral("unit_price"), 500},
                                                                            {QStringLiteral("line_total"), 500}}}}};
    const WorkAnswer first = push(member, {workRecord(QStringLiteral("account_transactions"), posting, paid),
                                           workRecord(QStringLiteral("stock_movements"), movement, out)});
    QCOMPARE(first.status, 200);
    for (const QString& id : {posting, movement})
        QVERIFY2(first.said.value(id).startsWith(QLatin1String("waits: ")), qPrintable(id + QLatin1Char(' ') + first.said.value(id)));
    QVERIFY(serverRecord(QStringLiteral("stock_movements"), movement).isEmpty());
    const WorkAnswer next = push(member, {workRecord(QStringLiteral("account_transactions"), posting, paid),
                                          workRecord(QStringLiteral("stock_movements"), movement, out),
                                          workRecord(QStringLiteral("sales"), sale, copy)});
    QCOMPARE(next.status, 200);
    for (const QString& id : {posting, movement, sale})
        QCOMPARE(id + QLatin1Char(' ') + next.said.value(id), id + QStringLiteral(" taken"));
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QCOMPARE(ownerReads(QStringLiteral("SELECT printf('%.2f|%.2f', total, paid) FROM sales WHERE sale_id='%1'").arg(sale)),
             QStringLiteral("500.00|500.00"));
    QCOMPARE(ownerReads(QStringLiteral("SELECT COUNT(*) FROM stock_movements WHERE note='%1'").arg(sale)), QStringLiteral("1"));
}

QJsonObject TestDocumentWork::paymentLike(const QString& id, const QString& type, const QString& reference, double credit,
                                          double debit)
{
    QJsonObject posting;
    for (const QJsonValue& v : m_standin->command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), m_business}})
                                   .value(QStringLiteral("records"))
                                   .toArray()) {
        if (v[QStringLiteral("record_type")].toString() == QLatin1String("account_transactions")
            && v[QStringLiteral("payload")][QStringLiteral("reference")].toString() == m_sale)
            posting = v[QStringLiteral("payload")].toObject();
    }
    posting.insert(QStringLiteral("firestore_id"), id);
    posting.remove(QStringLiteral("id"));
    posting.insert(QStringLiteral("type"), type);
    posting.insert(QStringLiteral("reference"), reference);
    posting.insert(QStringLiteral("credit"), credit);
    posting.insert(QStringLiteral("debit"), debit);
    return posting;
}

QJsonObject TestDocumentWork::movementLike(const QString& id, double qty, const QString& note)
{
    return workRecord(QStringLiteral("stock_movements"), id,
                      {{QStringLiteral("firestore_id"), id}, {QStringLiteral("item_sku"), QStringLiteral("P1")},
                       {QStringLiteral("branch_uuid"), m_station}, {QStringLiteral("branch_code"), QStringLiteral("STN")},
                       {QStringLiteral("movement"), qty < 0 ? QStringLiteral("OUT") : QStringLiteral("IN")},
                       {QStringLiteral("qty"), qty}, {QStringLiteral("unit_cost"), 600}, {QStringLiteral("note"), note}});
}

QString TestDocumentWork::pushedWhole(WorkMember& member, const QJsonArray& page, const QString& number)
{
    const WorkAnswer answer = push(member, page);
    for (const QJsonValue& v : page) {
        const QString id = v[QStringLiteral("record_id")].toString();
        if (answer.said.value(id) != QLatin1String("taken"))
            return QStringLiteral("not taken: %1 %2").arg(id, answer.said.value(id));
    }
    return number;
}

QString TestDocumentWork::herSale(WorkMember& member, double total, double paid)
{
    const QString sale = nextNumber(member, "INV");
    const QString movement = QStringLiteral("movement_own_%1").arg(++m_forged);
    const QString posting = QStringLiteral("atx_own_%1").arg(++m_forged);
    const QJsonObject copy{{QStringLiteral("sale_id"), sale},
                           {QStringLiteral("business_id"), QString::number(m_business)},
                           {QStringLiteral("branch_uuid"), m_station},
                           {QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                           {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                           {QStringLiteral("sale_date"), QStringLiteral("2027-01-02 12:00:00")},
                           {QStringLiteral("total"), total},
                           {QStringLiteral("base_total"), total},
                           {QStringLiteral("subtotal"), total},
                           {QStringLiteral("paid"), paid},
                           {QStringLiteral("lines"), QJsonArray{QJsonObject{{QStringLiteral("sku"), QStringLiteral("P1")},
                                                                            {QStringLiteral("item_name"), QStringLiteral("P1")},
                                                                            {QStringLiteral("qty"), 1},
                                                                            {QStringLiteral("unit_price"), total},
                                                                            {QStringLiteral("line_total"), total}}}}};
    QJsonArray page{movementLike(movement, -1, sale)};
    if (paid > 0)
        page.append(workRecord(QStringLiteral("account_transactions"), posting,
                               paymentLike(posting, QStringLiteral("Sell"), sale, paid, 0)));
    page.append(workRecord(QStringLiteral("sales"), sale, copy));
    return pushedWhole(member, page, sale);
}

QString TestDocumentWork::herReturn(WorkMember& member, const QString& sale, double total, double refund)
{
    const QString back = nextNumber(member, "SR");
    const QString movement = QStringLiteral("movement_own_%1").arg(++m_forged);
    const QString posting = QStringLiteral("atx_own_%1").arg(++m_forged);
    const QJsonObject returned{{QStringLiteral("return_invoice"), back},
                               {QStringLiteral("sale_invoice"), sale},
                               {QStringLiteral("business_id"), QString::number(m_business)},
                               {QStringLiteral("branch_uuid"), m_station},
                               {QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                               {QStringLiteral("return_date"), QStringLiteral("2027-01-02")},
                               {QStringLiteral("total_amount"), total},
                               {QStringLiteral("refund_amount"), refund},
                               {QStringLiteral("sale_total_lowered"), total},
                               {QStringLiteral("sale_paid_lowered"), refund},
                               {QStringLiteral("sale_tax_lowered"), 0},
                               {QStringLiteral("lines"),
                                QJsonArray{QJsonObject{{QStringLiteral("sku"), QStringLiteral("P1")},
                                                       {QStringLiteral("item_name"), QStringLiteral("P1")},
                                                       {QStringLiteral("return_invoice"), back},
                                                       {QStringLiteral("qty"), 1},
                                                       {QStringLiteral("unit_price"), total},
                                                       {QStringLiteral("return_amount"), total}}}}};
    const QJsonArray page{movementLike(movement, 1, QStringLiteral("Sale Return %1 / %2").arg(back, sale)),
                          workRecord(QStringLiteral("account_transactions"), posting,
                                     paymentLike(posting, QStringLiteral("Sale Return Refund"), back, 0, refund)),
                          workRecord(QStringLiteral("sale_returns"), back, returned)};
    return pushedWhole(member, page, back);
}

QString TestDocumentWork::ownerFigures(const QString& sale)
{
    if (!m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")))
        return QStringLiteral("the owner did not sync");
    return ownerReads(QStringLiteral("SELECT printf('%.2f', balance) FROM accounts WHERE name='Station Cash'")) + QLatin1Char('|')
        + ownerReads(QStringLiteral("SELECT printf('%.2f|%.2f', total, paid) FROM sales WHERE sale_id='%1'").arg(sale))
        + QLatin1Char('|') + m_owner->ask(QStringLiteral("sheetcheck")).section(QLatin1Char(' '), 2, 3);
}

void TestDocumentWork::moneyOfNoDocumentIsTheAccounts_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("reference");
    QTest::addColumn<double>("amount");
    QTest::addColumn<bool>("taken");
    for (const char* role : kWorkRoles) {
        const QString name = QLatin1String(role);
        const auto row = [&](const char* what, const char* type, const char* reference, double amount) {
            QTest::newRow(qPrintable(name + QStringLiteral(": ") + QLatin1String(what)))
                << name << QString::fromLatin1(type) << QString::fromLatin1(reference) << amount << false;
        };
        row("a sale's money out under a reference that names nothing", "Sell", "X", 1000);
        row("a sale's money out under no reference", "Sell", "", 1000);
        row("a sale's money out under a loan repayment's reversal", "Sell", "LNP-5-DEL", 1000);
        row("a refund under a reference that names nothing", "Sale Refund", "REFUND", 1000);
        row("1,500 under a reference that names nothing", "Sell", "X", 1500);
        row("700 of a refund under a reference that names nothing", "Sale Refund", "REFUND", 700);
        row("a sale's money in under a reference that names nothing", "Sell", "X", -1000);
        // A number of the owner's device's own series that no document the server holds has.
        row("a sale's money out under a number of the owner's the server does not hold", "Sell", "@owner-unheld", 1000);
    }
    // Money of no document is the books' own: a deposit from who keeps them.
    QTest::newRow("accountant: a deposit under no reference")
        << QString::fromLatin1(kBooksRole) << QStringLiteral("Owner Deposit") << QString() << -500.0 << true;
}

// A member of the station copies the owner's sale's payment under a new id and posts it as
// a sale's money or a refund under a reference that names no document: nothing, none at all,
// a loan repayment's reversal, "REFUND". Money that is the work of no document is the books'
// own, which her role does not keep: each is refused with its reason, listed on the owner's
// device with it, and the owner's Station Cash, his sale and his balance sheet read as before.
// So is a sale's money under a number of the owner's device's that no document the server
// holds has. A deposit of the accountant's, who keeps the books, is taken.
void TestDocumentWork::moneyOfNoDocumentIsTheAccounts()
{
    QFETCH(QString, role);
    QFETCH(QString, type);
    QFETCH(QString, reference);
    QFETCH(double, amount);
    QFETCH(bool, taken);
    WorkMember& member = m_members[role];
    if (reference == QLatin1String("@owner-unheld"))
        reference = m_sale.section(QLatin1Char('-'), 0, -2) + QStringLiteral("-99999");
    const QString before = ownerFigures(m_sale);
    const QString id = QStringLiteral("atx_forged_%1").arg(++m_forged);
    const WorkAnswer answer =
        push(member, {workRecord(QStringLiteral("account_transactions"), id,
                                 paymentLike(id, type, reference, amount < 0 ? -amount : 0, amount > 0 ? amount : 0))});
    QCOMPARE(answer.status, 200);
    const QString said = answer.said.value(id);
    QVERIFY2(!said.isEmpty(), "the server left the posting unanswered");
    QCOMPARE(said == QLatin1String("taken"), taken);
    // Refused as money of no document, or under a number no device of hers gave.
    const QString why = reference.startsWith(m_sale.section(QLatin1Char('-'), 0, -2)) ? QStringLiteral("numbered by another device")
                                                                                       : QStringLiteral("names no document");
    if (!taken)
        QVERIFY2(said.contains(why), qPrintable(said));
    QCOMPARE(serverRecord(QStringLiteral("account_transactions"), id).isEmpty(), !taken);
    const QString after = ownerFigures(m_sale);
    if (!taken) {
        QCOMPARE(after, before);
        // Listed to the owner, on his device, with its reason.
        const QString listed = m_owner->ask(QStringLiteral("elsewhere"));
        QVERIFY2(listed.contains(member.email + QLatin1Char('|')) && listed.contains(why),
                 qPrintable(listed));
        return;
    }
    // The deposit is in the till (and in the books as money the owner put in).
    QCOMPARE(after.section(QLatin1Char('|'), 0, 2),
             QStringLiteral("%1|%2").arg(before.section(QLatin1Char('|'), 0, 0).toDouble() - amount, 0, 'f', 2)
                 .arg(before.section(QLatin1Char('|'), 1, 2)));
}

void TestDocumentWork::aDocumentsMoneyIsBoundedByItsSum_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("write");
    for (const char* role : {"cashier", "waiter"}) {
        for (const char* write : {"two refunds of her own sale paid 1,000 under the sale", "her return's refund twice",
                                  "three credits of 1,000 on the owner's sale paid 1,000",
                                  "two collections of 600 on the owner's credit sale of 1,000",
                                  "a collection of 600 on the owner's sale of 1,000 paid into no account",
                                  "a collection of 600 on the owner's credit sale of 1,000 taken back against its due",
                                  "200 and 200 more collected on the owner's sale of two at 500 paid 600, one taken "
                                  "back with 300 refunded"})
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(role), QLatin1String(write))))
                << QString::fromLatin1(role) << QString::fromLatin1(write);
    }
}

// The money a document takes or pays out is bounded by what it comes to, whatever its
// postings say one by one. A member of the station pushes, one push each: two refunds of
// 1,000 under her own sale paid 1,000 (a refund goes with its own return: both refused); her
// return of that sale refunding the 1,000 (taken), and 1,000 more under it (refused); three
// credits of 1,000 on the owner's sale paid 1,000 (refused); two collections of 600 on the
// owner's credit sale of 1,000 (the first taken, the second refused); a collection of 600 on
// the owner's sale paid in full into no account (refused: what a sale was paid beyond its
// postings counts with them); a collection of 600 on the owner's credit sale all taken back
// against its due (refused: it comes to nothing now); 200 and 200 more on the owner's sale of
// two at 500 paid 600, one taken back by her own return with 300 refunded (the first taken:
// what a return paid back is money the sale no longer holds). The owner's Station Cash,
// the sale and his balance sheet read what the money taken makes.
void TestDocumentWork::aDocumentsMoneyIsBoundedByItsSum()
{
    QFETCH(QString, role);
    QFETCH(QString, write);
    WorkMember& member = m_members[role];
    QString sale = m_sale;
    QString reference = m_sale;
    QString type = QStringLiteral("Sell");
    double credit = 1000;
    double debit = 0;
    int pushes = 3;
    int taken = 0;
    if (write.startsWith(QLatin1String("two refunds")) || write.startsWith(QLatin1String("her return"))) {
        sale = herSale(member, 1000, 1000);
        QVERIFY2(!sale.startsWith(QLatin1String("not taken")), qPrintable(sale));
        reference = sale;
        type = QStringLiteral("Sale Return Refund");
        credit = 0;
        debit = 1000;
        pushes = 2;
        if (write.startsWith(QLatin1String("her return"))) {
            QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
            reference = herReturn(member, sale, 1000, 1000);
            QVERIFY2(!reference.startsWith(QLatin1String("not taken")), qPrintable(reference));
            pushes = 1;
        }
    } else if (write.contains(QLatin1String("taken back"))) {
        // Its goods all taken back, it comes to nothing now; or it comes to 500 after its
        // return and holds 300 of what was paid: 200 is due.
        const bool all = write.contains(QLatin1String("against its due"));
        const QString sold = m_owner->ask(all ? QStringLiteral("sell P1 1 CUS-1 0 1000") : QStringLiteral("sell P1 2 CUS-1 600 500"));
        QVERIFY2(sold.startsWith(QLatin1String("OK sell ")), qPrintable(sold));
        sale = sold.section(QLatin1Char(' '), 2, 2);
        if (all) {
            QVERIFY(m_owner->ask(QStringLiteral("return %1 P1 1 0").arg(sale)).startsWith(QLatin1String("OK return")));
        } else {
            // A refund beyond what was paid beyond the due (a device pays back no more than
            // that): her own return of it, pushed by hand.
            QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
            const QString back = herReturn(member, sale, 500, 300);
            QVERIFY2(!back.startsWith(QLatin1String("not taken")), qPrintable(back));
        }
        reference = sale + QStringLiteral("-DUE");
        credit = all ? 600 : 200;
        pushes = all ? 1 : 2;
        taken = all ? 0 : 1;
    } else if (write.startsWith(QLatin1String("a collection of 600"))) {
        // Paid in full, though no posting of it holds the money.
        const QString sold = m_owner->ask(QStringLiteral("sellnoaccount P1 1 CUS-1 1000"));
        QVERIFY2(sold.startsWith(QLatin1String("OK ")), qPrintable(sold));
        sale = ownerReads(QStringLiteral("SELECT sale_id FROM sales ORDER BY id DESC LIMIT 1"));
        reference = sale + QStringLiteral("-DUE");
        credit = 600;
        pushes = 1;
    } else if (write.startsWith(QLatin1String("two collections"))) {
        const QString sold = m_owner->ask(QStringLiteral("sell P1 1 CUS-1 0 1000"));
        QVERIFY2(sold.startsWith(QLatin1String("OK sell ")), qPrintable(sold));
        sale = sold.section(QLatin1Char(' '), 2, 2);
        reference = sale + QStringLiteral("-DUE");
        credit = 600;
        pushes = 2;
        taken = 1;
    }
    const QString before = ownerFigures(sale);
    for (int i = 0; i < pushes; ++i) {
        const QString id = QStringLiteral("atx_forged_%1").arg(++m_forged);
        const WorkAnswer answer =
            push(member, {workRecord(QStringLiteral("account_transactions"), id, paymentLike(id, type, reference, credit, debit))});
        QCOMPARE(answer.status, 200);
        const QString said = answer.said.value(id);
        QVERIFY2(!said.isEmpty(), "the server left the posting unanswered");
        QVERIFY2((said == QLatin1String("taken")) == (i < taken), qPrintable(QStringLiteral("push %1: %2").arg(i + 1).arg(said)));
    }
    const double moved = (credit - debit) * taken;
    QCOMPARE(ownerFigures(sale), QStringLiteral("%1|%2|%3|%4")
                                     .arg(before.section(QLatin1Char('|'), 0, 0).toDouble() + moved, 0, 'f', 2)
                                     .arg(before.section(QLatin1Char('|'), 1, 1))
                                     .arg(before.section(QLatin1Char('|'), 2, 2).toDouble() + moved, 0, 'f', 2)
                                     .arg(before.section(QLatin1Char('|'), 3)));
}

void TestDocumentWork::moneyOfOtherWorkIsBoundedByIt_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("taken");
    const auto row = [](const char* role, const char* write, bool taken) {
        QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(role), QLatin1String(write))))
            << QString::fromLatin1(role) << QString::fromLatin1(write) << taken;
    };
    row("cashier", "a customer's collection of 150 beside her due payment of 100", false);
    row("cashier", "a customer's collection of 100 taken back by 50 out", false);
    row("cashier", "her collection of 600 on the owner's credit sale of 1,000 changed to 1,500", false);
    row("technician", "a job's collection of 800 of a job of 500", false);
    row("cashier", "an installment's collection of 150 beside its payment of 100", false);
    row("cashier", "money in under her return that is no refund", false);
    row("cashier", "money in of a refund's kind under the owner's sale", false);
    row("cashier", "300 in of a refund's kind under the owner's credit sale", false);
    row("waiter", "a refund under the owner's return that refunded nothing", false);
    row("cashier", "her own sale's money paid back with no change of it", false);
    row("waiter", "her own sale's money paid back with no change of it", false);
    row("cashier", "her change paying back more than her sale was paid", false);
    // Money the member's device could not have seen is not counted against her: the sale
    // reads paid beyond its total, a meeting listed on the owner's device.
    row("cashier", "a collection made apart of the owner's collection", true);
    // What another device took back is counted, seen or not.
    row("cashier", "a collection of 600 on a copy from before the owner paid 600 of it back", true);
    row("cashier", "a collection of 600 on a copy from before the owner linked what it was paid into no account", true);
    // What another device's return took off the sale since her copy is not: she met a sale
    // that still owed it.
    row("cashier", "a collection of 1,000 on a copy from before the owner took the sale back", true);
}

// What a member's money of a party, a job, an installment, a return or her own sale may move:
// no more than its record comes to, a party's collection never back out, a return's money only
// as its refund, money paid back only with the change of the sale and never more than was
// paid; a posting sent again with a new amount no more than its document comes to; money of
// a refund's kind in under a sale, though within what it owes; a refund under the owner's
// return from a role that may not change it, though within what the return is worth. Each
// refused with its reason, and the owner's Station Cash reads as before. Her collection of the
// owner's credit sale, made on a copy of the sale from before the owner collected it in full,
// is taken: the owner's device lists the sale paid beyond its total. So is her collection of
// the 600 the owner paid back of his sale since the copy she had: it reads paid in full, and
// nothing is listed; and of 600 of a sale paid into no account that the owner linked into his
// till since: listed, paid 1,600; and of the owner's credit sale he took back whole since
// (nothing refunded): listed, 0 paid 1,000.
void TestDocumentWork::moneyOfOtherWorkIsBoundedByIt()
{
    QFETCH(QString, role);
    QFETCH(QString, write);
    QFETCH(bool, taken);
    WorkMember& member = m_members[role];
    const QString id = QStringLiteral("atx_forged_%1").arg(++m_forged);
    QJsonArray page;
    QString sale = m_sale;
    if (write.startsWith(QLatin1String("a customer's collection of 100 taken back"))) {
        // Her customer's payment of 100 and its money, taken; then 50 out under it.
        const QString payment = QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString collected = QStringLiteral("atx_own_%1").arg(++m_forged);
        const WorkAnswer first = push(
            member, {workRecord(QStringLiteral("partner_due_payments"), payment,
                                {{QStringLiteral("sync_uid"), payment}, {QStringLiteral("partner_type"), QStringLiteral("customer")},
                                 {QStringLiteral("partner_id"), QStringLiteral("CUS-1")}, {QStringLiteral("amount"), 100},
                                 {QStringLiteral("discount"), 0}, {QStringLiteral("payment_date"), QStringLiteral("2027-01-02")},
                                 {QStringLiteral("reference"), QStringLiteral("CUS-1-DUE")},
                                 {QStringLiteral("branch_uuid"), m_station}}),
                     workRecord(QStringLiteral("account_transactions"), collected,
                                paymentLike(collected, QStringLiteral("Sell"), QStringLiteral("CUS-1-DUE-%1").arg(m_forged), 100, 0))});
        QVERIFY2(first.said.value(collected) == QLatin1String("taken"), qPrintable(first.said.value(collected)));
        page.append(workRecord(QStringLiteral("account_transactions"), id,
                               paymentLike(id, QStringLiteral("Sell"), QStringLiteral("CUS-1-DUE-%1").arg(++m_forged), 0, 50)));
    } else if (write.startsWith(QLatin1String("her collection of 600"))) {
        const QString sold = m_owner->ask(QStringLiteral("sell P1 1 CUS-1 0 1000"));
        QVERIFY2(sold.startsWith(QLatin1String("OK sell ")), qPrintable(sold));
        sale = sold.section(QLatin1Char(' '), 2, 2);
        QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
        QJsonObject collection = paymentLike(id, QStringLiteral("Sell"), sale + QStringLiteral("-DUE-3"), 600, 0);
        const WorkAnswer first = push(member, {workRecord(QStringLiteral("account_transactions"), id, collection)});
        QVERIFY2(first.said.value(id) == QLatin1String("taken"), qPrintable(first.said.value(id)));
        // The same posting sent again, moving 1,500.
        collection.insert(QStringLiteral("credit"), 1500);
        page.append(workRecord(QStringLiteral("account_transactions"), id, collection));
    } else if (write.startsWith(QLatin1String("a customer's collection"))) {
        const QString payment = QUuid::createUuid().toString(QUuid::WithoutBraces);
        page.append(workRecord(QStringLiteral("partner_due_payments"), payment,
                               {{QStringLiteral("sync_uid"), payment}, {QStringLiteral("partner_type"), QStringLiteral("customer")},
                                {QStringLiteral("partner_id"), QStringLiteral("CUS-1")}, {QStringLiteral("amount"), 100},
                                {QStringLiteral("discount"), 0}, {QStringLiteral("payment_date"), QStringLiteral("2027-01-02")},
                                {QStringLiteral("reference"), QStringLiteral("CUS-1-DUE")},
                                {QStringLiteral("branch_uuid"), m_station}}));
        page.append(workRecord(QStringLiteral("account_transactions"), id,
                               paymentLike(id, QStringLiteral("Sell"), QStringLiteral("CUS-1-DUE-%1").arg(m_forged), 150, 0)));
    } else if (write.startsWith(QLatin1String("a job's collection"))) {
        const QString job = nextNumber(member, "JOB");
        page.append(workRecord(QStringLiteral("jobsheets"), job,
                               {{QStringLiteral("job_id"), job}, {QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                                {QStringLiteral("problem"), QStringLiteral("Screen")}, {QStringLiteral("status"), QStringLiteral("Pending")},
                                {QStringLiteral("estimated_cost"), 500}, {QStringLiteral("advance"), 0},
                                {QStringLiteral("paid_amount"), 0}, {QStringLiteral("job_date"), QStringLiteral("2027-01-02")},
                                {QStringLiteral("branch_uuid"), m_station}}));
        page.append(workRecord(QStringLiteral("account_transactions"), id,
                               paymentLike(id, QStringLiteral("Job Collection"), job, 800, 0)));
    } else if (write.startsWith(QLatin1String("an installment's"))) {
        const QString payment = QStringLiteral("IP-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        const QString receipt = nextNumber(member, "EMIR");
        page.append(workRecord(QStringLiteral("installment_payments"), payment,
                               {{QStringLiteral("payment_id"), payment}, {QStringLiteral("receipt_no"), receipt},
                                {QStringLiteral("contract_id"), QStringLiteral("IC-") + QUuid::createUuid().toString(QUuid::WithoutBraces)},
                                {QStringLiteral("amount"), 100}, {QStringLiteral("status"), QStringLiteral("Posted")},
                                {QStringLiteral("payment_date"), QStringLiteral("2027-01-02")},
                                {QStringLiteral("branch_uuid"), m_station}}));
        page.append(workRecord(QStringLiteral("account_transactions"), id, paymentLike(id, QStringLiteral("Sell"), receipt, 150, 0)));
    } else if (write.startsWith(QLatin1String("money in under her return"))) {
        sale = herSale(member, 1000, 1000);
        QVERIFY2(!sale.startsWith(QLatin1String("not taken")), qPrintable(sale));
        const QString back = herReturn(member, sale, 1000, 1000);
        QVERIFY2(!back.startsWith(QLatin1String("not taken")), qPrintable(back));
        page.append(workRecord(QStringLiteral("account_transactions"), id, paymentLike(id, QStringLiteral("Sell"), back, 100, 0)));
    } else if (write.startsWith(QLatin1String("300 in of a refund's kind"))) {
        // Within what the sale owes: only its kind of money says it is not the sale's.
        const QString sold = m_owner->ask(QStringLiteral("sell P1 1 CUS-1 0 1000"));
        QVERIFY2(sold.startsWith(QLatin1String("OK sell ")), qPrintable(sold));
        sale = sold.section(QLatin1Char(' '), 2, 2);
        QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
        page.append(workRecord(QStringLiteral("account_transactions"), id,
                               paymentLike(id, QStringLiteral("Sale Return Refund"), sale, 300, 0)));
    } else if (write.startsWith(QLatin1String("a refund under the owner's return"))) {
        // The owner's credit sale taken back whole with nothing refunded: a refund of its
        // worth is within what the return is worth, and is no work of her device's.
        const QString sold = m_owner->ask(QStringLiteral("sell P1 1 CUS-1 0 1000"));
        QVERIFY2(sold.startsWith(QLatin1String("OK sell ")), qPrintable(sold));
        sale = sold.section(QLatin1Char(' '), 2, 2);
        QVERIFY(m_owner->ask(QStringLiteral("return %1 P1 1 0").arg(sale)).startsWith(QLatin1String("OK return")));
        QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
        const QString back =
            ownerReads(QStringLiteral("SELECT return_invoice FROM sale_returns WHERE sale_invoice='%1'").arg(sale));
        QVERIFY(!back.isEmpty());
        page.append(workRecord(QStringLiteral("account_transactions"), id,
                               paymentLike(id, QStringLiteral("Sale Return Refund"), back, 0, 1000)));
    } else if (write.startsWith(QLatin1String("money in of a refund's kind"))) {
        page.append(workRecord(QStringLiteral("account_transactions"), id,
                               paymentLike(id, QStringLiteral("Sale Return Refund"), m_sale, 1000, 0)));
    } else if (write.startsWith(QLatin1String("her own sale's money paid back"))) {
        sale = herSale(member, 500, 500);
        QVERIFY2(!sale.startsWith(QLatin1String("not taken")), qPrintable(sale));
        page.append(workRecord(QStringLiteral("account_transactions"), id,
                               paymentLike(id, QStringLiteral("Sell Adjustment"), sale, 0, 200)));
    } else if (write.startsWith(QLatin1String("her change paying back"))) {
        sale = herSale(member, 500, 500);
        QVERIFY2(!sale.startsWith(QLatin1String("not taken")), qPrintable(sale));
        const QJsonObject held = serverRecord(QStringLiteral("sales"), sale);
        QJsonObject copy = held.value(QStringLiteral("payload")).toObject();
        copy.insert(QStringLiteral("paid"), 0);
        QJsonObject edit = workRecord(QStringLiteral("sales"), sale, copy);
        edit.insert(QStringLiteral("base_version"), held.value(QStringLiteral("version")).toInteger());
        edit.insert(QStringLiteral("figures_only"), false);
        page.append(workRecord(QStringLiteral("account_transactions"), id,
                               paymentLike(id, QStringLiteral("Sell Adjustment"), sale, 0, 800)));
        page.append(edit);
    } else {
        // The owner's sale, as her device last pulled it; the owner then collects it in full
        // (or pays 600 of it back, or takes it back), and she collects it too before she hears
        // of that.
        const bool paidBack = write.contains(QLatin1String("paid 600 of it back"));
        const bool linked = write.contains(QLatin1String("linked"));
        const bool returned = write.contains(QLatin1String("took the sale back"));
        const QString sold = m_owner->ask(paidBack ? QStringLiteral("sell P1 1 CUS-1 1000 1000")
                                          : linked ? QStringLiteral("sellnoaccount P1 1 CUS-1 1000")
                                                   : QStringLiteral("sell P1 1 CUS-1 0 1000"));
        QVERIFY2(sold.startsWith(QLatin1String("OK ")), qPrintable(sold));
        sale = ownerReads(QStringLiteral("SELECT sale_id FROM sales ORDER BY id DESC LIMIT 1"));
        QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
        const QJsonObject seen = serverRecord(QStringLiteral("sales"), sale);
        // The version her copy was made from: the server's then, with all it held of the sale.
        qint64 base = 0;
        for (const QJsonValue& v : m_standin->command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), m_business}})
                                       .value(QStringLiteral("records"))
                                       .toArray())
            base = std::max(base, v[QStringLiteral("version")].toInteger());
        QVERIFY(m_owner->ask(paidBack ? QStringLiteral("editsale %1 1 400").arg(sale)
                             : linked   ? QStringLiteral("link %1").arg(sale)
                             : returned ? QStringLiteral("return %1 P1 1 0").arg(sale)
                                        : QStringLiteral("collect %1 1000").arg(sale))
                    .startsWith(QLatin1String("OK")));
        QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
        QJsonObject copy = seen.value(QStringLiteral("payload")).toObject();
        copy.insert(QStringLiteral("paid"), 1000);
        QJsonObject figures = workRecord(QStringLiteral("sales"), sale, copy);
        figures.insert(QStringLiteral("base_version"), base);
        figures.insert(QStringLiteral("figures_only"), true);
        page.append(workRecord(QStringLiteral("account_transactions"), id,
                               paymentLike(id, QStringLiteral("Sell"), sale + QStringLiteral("-DUE-7"),
                                           paidBack || linked ? 600 : 1000, 0)));
        page.append(figures);
    }
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    const QString till = QStringLiteral("SELECT printf('%.2f', balance) FROM accounts WHERE name='Station Cash'");
    const QString tillBefore = ownerReads(till);
    const WorkAnswer answer = push(member, page);
    QCOMPARE(answer.status, 200);
    const QString said = answer.said.value(id);
    QVERIFY2(!said.isEmpty(), "the server left the posting unanswered");
    QVERIFY2((said == QLatin1String("taken")) == taken, qPrintable(said));
    // A posting sent again over its taken copy keeps that copy.
    const QJsonObject kept = serverRecord(QStringLiteral("account_transactions"), id);
    if (write.startsWith(QLatin1String("her collection of 600")))
        QCOMPARE(kept[QStringLiteral("payload")][QStringLiteral("credit")].toDouble(), 600.0);
    else
        QCOMPARE(kept.isEmpty(), !taken);
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    // What her collection leaves: the sale's paid, and whether it is listed as paid beyond its
    // total.
    const bool paidBack = write.contains(QLatin1String("paid 600 of it back"));
    const bool linked = write.contains(QLatin1String("linked"));
    const double collected = taken ? (paidBack || linked ? 600 : 1000) : 0;
    QCOMPARE(ownerReads(till), QString::number(tillBefore.toDouble() + collected, 'f', 2));
    if (taken) {
        QCOMPARE(ownerReads(QStringLiteral("SELECT printf('%.2f|%.2f', total, paid) FROM sales WHERE sale_id='%1'").arg(sale)),
                 paidBack ? QStringLiteral("1000.00|1000.00")
                 : linked   ? QStringLiteral("1000.00|1600.00")
                 : write.contains(QLatin1String("took the sale back")) ? QStringLiteral("0.00|1000.00")
                                                                       : QStringLiteral("1000.00|2000.00"));
        QString error;
        QCOMPARE(compactJson(m_owner->json(QStringLiteral("conflicts"), &error)).contains(sale), !paidBack);
    }
}

void TestDocumentWork::herSalesChangeMovesStockOnlyWithIt_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("qty");     // the units her change sells; 0 for no change in the page
    QTest::addColumn<QList<int>>("moved"); // the movements under "SALE_UPDATE <her sale>"
    QTest::addColumn<bool>("taken");
    for (const char* role : {"cashier", "waiter"}) {
        const QString name = QLatin1String(role);
        // Only a role that may change a sale has its change and its stock taken.
        const bool edits = RoleCatalogue::defaultPermissions(name).value(QStringLiteral("sales.edit")).toBool();
        QTest::newRow(qPrintable(name + QStringLiteral(": 30 out and 7 back under her sale's change, with no change")))
            << name << 0 << QList<int>{-30, 7} << false;
        QTest::newRow(qPrintable(name + QStringLiteral(": 30 out under her change to two units")))
            << name << 2 << QList<int>{-30} << false;
        QTest::newRow(qPrintable(name + QStringLiteral(": 2 out and 1 back under her change to two units")))
            << name << 2 << QList<int>{-2, 1} << edits;
        // Stock that moves nothing in all, under a change the server holds from her device.
        QTest::newRow(qPrintable(name + QStringLiteral(": 1 out and 1 back under her sale's change, with no change")))
            << name << 0 << QList<int>{-1, 1} << edits;
    }
}

// A member of the station pushes, with her own token from a device of hers, her sale of one
// P1 with its stock, synced. Then stock under her sale's change ("SALE_UPDATE <sale>", copied
// from its own movement): 30 out and 7 back with no change of the sale in the page, 30 out
// with her change to two units. Neither is taken (waiting for a change that never comes, or
// refused: it moves more than the change does), and the owner's P1 in the station, her sale
// and his stock check read as before. Her change to two units with one more out (as two out
// and one back) is taken where her role may change a sale; so is one out and one back with
// no change in the page, which moves nothing in all.
void TestDocumentWork::herSalesChangeMovesStockOnlyWithIt()
{
    QFETCH(QString, role);
    QFETCH(int, qty);
    QFETCH(QList<int>, moved);
    QFETCH(bool, taken);
    WorkMember& member = m_members[role];
    const QString sale = herSale(member, 500, 500);
    QVERIFY2(!sale.startsWith(QLatin1String("not taken")), qPrintable(sale));
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    const QString stock = QStringLiteral("SELECT printf('%.3f', s.qty) FROM item_branch_stock s JOIN items i ON i.id=s.item_id "
                                         "JOIN branches b ON b.id=s.branch_id WHERE i.sku='P1' AND b.code='STN'");
    const QString units = QStringLiteral("SELECT printf('%.3f', SUM(qty)) FROM sale_lines WHERE sale_id='%1'").arg(sale);
    const QString stockBefore = ownerReads(stock);
    QCOMPARE(ownerReads(units), QStringLiteral("1.000"));

    QJsonArray page;
    QStringList ids;
    for (const int one : std::as_const(moved)) {
        const QString id = QStringLiteral("movement_forged_%1").arg(++m_forged);
        ids << id;
        page.append(movementLike(id, one, QStringLiteral("SALE_UPDATE ") + sale));
    }
    if (qty > 0) {
        // Her change of the sale, sent as a device sends an edit: named from the server's version.
        const QJsonObject held = serverRecord(QStringLiteral("sales"), sale);
        QJsonObject copy = held.value(QStringLiteral("payload")).toObject();
        QJsonArray lines = copy.value(QStringLiteral("lines")).toArray();
        QJsonObject line = lines.first().toObject();
        line.insert(QStringLiteral("qty"), qty);
        line.insert(QStringLiteral("line_total"), 500 * qty);
        lines.replace(0, line);
        copy.insert(QStringLiteral("lines"), lines);
        for (const char* field : {"total", "base_total", "subtotal"})
            copy.insert(QLatin1String(field), 500 * qty);
        QJsonObject edit = workRecord(QStringLiteral("sales"), sale, copy);
        edit.insert(QStringLiteral("base_version"), held.value(QStringLiteral("version")).toInteger());
        edit.insert(QStringLiteral("figures_only"), false);
        page.append(edit);
    }
    const WorkAnswer answer = push(member, page);
    QCOMPARE(answer.status, 200);
    for (const QString& id : std::as_const(ids)) {
        const QString said = answer.said.value(id);
        QVERIFY2(!said.isEmpty(), "the server left a movement unanswered");
        QVERIFY2((said == QLatin1String("taken")) == taken, qPrintable(id + QLatin1Char(' ') + said));
        QCOMPARE(serverRecord(QStringLiteral("stock_movements"), id).isEmpty(), !taken);
    }
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QCOMPARE(ownerReads(stock), taken && qty > 0 ? QString::number(stockBefore.toDouble() - 1, 'f', 3) : stockBefore);
    if (taken && qty > 0)
        QCOMPARE(ownerReads(units), QStringLiteral("2.000"));
    QCOMPARE(m_owner->ask(QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
}

// The owner's credit sale, deleted. The manager pushes, in one page, a share of a customer's
// payment on it and a taking back of part of that share, which together still put 200 on
// it: both meet the deletion (a share and its whole taking back, sent together by the device
// that deleted the document, are the only ones that change nothing on it), and the server
// writes neither; so does a collection of 1,200 beside them, which is weighed against the
// deletion, not against what the deleted sale came to.
void TestDocumentWork::aPaymentsSharesOnADeletedSaleMeetItsDeletion()
{
    const QString sold = m_owner->ask(QStringLiteral("sell P1 1 CUS-1 0 1000"));
    QVERIFY2(sold.startsWith(QLatin1String("OK sell ")), qPrintable(sold));
    const QString sale = sold.section(QLatin1Char(' '), 2, 2);
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
    QVERIFY(m_owner->ask(QStringLiteral("deletesale ") + sale).startsWith(QLatin1String("OK")));
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
    const QString payment = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto share = [&](const char* source, double paid) {
        const QString id = QStringLiteral("%1-%2").arg(QLatin1String(source), QUuid::createUuid().toString(QUuid::Id128));
        return workRecord(QStringLiteral("due_settlements"), id,
                          {{QStringLiteral("sync_uid"), id}, {QStringLiteral("document_type"), QStringLiteral("sale")},
                           {QStringLiteral("document_id"), sale}, {QStringLiteral("source"), QLatin1String(source)},
                           {QStringLiteral("partner_due_uid"), payment}, {QStringLiteral("paid_part"), paid},
                           {QStringLiteral("discount_part"), 0}, {QStringLiteral("advance_part"), 0},
                           {QStringLiteral("settled_on"), QStringLiteral("2027-01-02")}, {QStringLiteral("branch_uuid"), m_station}});
    };
    // Beside them a collection of more than the sale came to: it meets the deletion too, as any
    // change of it made apart.
    const QString collected = QStringLiteral("atx_forged_%1").arg(++m_forged);
    const QJsonArray page{share("partner", 300), share("reversal", -100),
                          workRecord(QStringLiteral("account_transactions"), collected,
                                     paymentLike(collected, QStringLiteral("Sell"), sale + QStringLiteral("-DUE-9"), 1200, 0))};
    const WorkAnswer answer = push(m_members[QStringLiteral("manager")], page);
    QCOMPARE(answer.status, 200);
    for (const QJsonValue& v : page) {
        const QString id = v[QStringLiteral("record_id")].toString();
        QVERIFY2(answer.said.value(id).startsWith(QLatin1String("deleted")), qPrintable(id + QLatin1Char(' ') + answer.said.value(id)));
        QVERIFY(serverRecord(v[QStringLiteral("record_type")].toString(), id).isEmpty());
    }
}

// The manager pushes a customer's payment over her invoices as a device sends one: its share on
// the owner's credit sale first, the payment, then the posting of its money; the link is lost
// after the first record. The payment, its share and its money are one unit: the server holds
// none of them, and the owner's sale reads as before.
void TestDocumentWork::aPaymentsSharesGoWithItInACutPage()
{
    const QString sold = m_owner->ask(QStringLiteral("sell P1 1 CUS-1 0 1000"));
    QVERIFY2(sold.startsWith(QLatin1String("OK sell ")), qPrintable(sold));
    const QString sale = sold.section(QLatin1Char(' '), 2, 2);
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
    const QString payment = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString share = QStringLiteral("share-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QString posting = QStringLiteral("atx_cut_%1").arg(++m_forged);
    const QJsonArray page{
        workRecord(QStringLiteral("due_settlements"), share,
                   {{QStringLiteral("sync_uid"), share}, {QStringLiteral("document_type"), QStringLiteral("sale")},
                    {QStringLiteral("document_id"), sale}, {QStringLiteral("source"), QStringLiteral("partner")},
                    {QStringLiteral("partner_due_uid"), payment}, {QStringLiteral("paid_part"), 100},
                    {QStringLiteral("discount_part"), 0}, {QStringLiteral("advance_part"), 0},
                    {QStringLiteral("settled_on"), QStringLiteral("2027-01-02")}, {QStringLiteral("branch_uuid"), m_station}}),
        workRecord(QStringLiteral("partner_due_payments"), payment,
                   {{QStringLiteral("sync_uid"), payment}, {QStringLiteral("partner_type"), QStringLiteral("customer")},
                    {QStringLiteral("partner_id"), QStringLiteral("CUS-1")}, {QStringLiteral("amount"), 100},
                    {QStringLiteral("discount"), 0}, {QStringLiteral("payment_date"), QStringLiteral("2027-01-02")},
                    {QStringLiteral("reference"), QStringLiteral("CUS-1-DUE")}, {QStringLiteral("branch_uuid"), m_station}}),
        workRecord(QStringLiteral("account_transactions"), posting,
                   paymentLike(posting, QStringLiteral("Sell"), QStringLiteral("CUS-1-DUE-%1").arg(m_forged), 100, 0))};
    // Twice: the network library sends a dropped request once more on its own.
    m_standin->addFault({{QStringLiteral("kind"), QStringLiteral("drop_after")}, {QStringLiteral("after"), 1},
                         {QStringLiteral("times"), 2}});
    const WorkAnswer answer = push(m_members[QStringLiteral("manager")], page);
    m_standin->clearFaults();
    QCOMPARE(answer.status, 0);
    QVERIFY(serverRecord(QStringLiteral("due_settlements"), share).isEmpty());
    QVERIFY(serverRecord(QStringLiteral("partner_due_payments"), payment).isEmpty());
    QVERIFY(serverRecord(QStringLiteral("account_transactions"), posting).isEmpty());
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QCOMPARE(ownerReads(QStringLiteral("SELECT printf('%.2f|%.2f', total, paid) FROM sales WHERE sale_id='%1'").arg(sale)),
             QStringLiteral("1000.00|0.00"));
}

// The owner sells IMEI-2; the cashier's sale of it, pushed after, is refused as meeting his
// ("serial") and the server holds nothing of it. What her device made of her refused sale
// goes with it whatever her role, but a return of it the manager made is not hers: her
// deletion of it is refused (her role may not delete), and the server keeps it.
void TestDocumentWork::whatAnotherMadeOfHerRefusedSaleIsNotHers()
{
    WorkMember& cashier = m_members[QStringLiteral("cashier")];
    WorkMember& manager = m_members[QStringLiteral("manager")];
    const QString owners = m_owner->ask(QStringLiteral("sellserial HX CUS-1 IMEI-2")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!owners.isEmpty());
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    const QString sale = nextNumber(cashier, "INV");
    const QString out = QStringLiteral("movement_own_%1").arg(++m_forged);
    const QJsonObject line{{QStringLiteral("sku"), QStringLiteral("HX")}, {QStringLiteral("item_name"), QStringLiteral("Handset")},
                           {QStringLiteral("qty"), 1}, {QStringLiteral("unit_price"), 1000}, {QStringLiteral("line_total"), 1000},
                           {QStringLiteral("serial_no"), QStringLiteral("IMEI-2")}};
    WorkAnswer answer = push(
        cashier,
        {workRecord(QStringLiteral("stock_movements"), out,
                    {{QStringLiteral("firestore_id"), out}, {QStringLiteral("item_sku"), QStringLiteral("HX")},
                     {QStringLiteral("branch_uuid"), m_station}, {QStringLiteral("movement"), QStringLiteral("OUT")},
                     {QStringLiteral("qty"), -1}, {QStringLiteral("unit_cost"), 600}, {QStringLiteral("note"), sale},
                     {QStringLiteral("serials"), QJsonArray{QStringLiteral("IMEI-2")}}}),
         workRecord(QStringLiteral("sales"), sale,
                    {{QStringLiteral("sale_id"), sale}, {QStringLiteral("business_id"), QString::number(m_business)},
                     {QStringLiteral("branch_uuid"), m_station}, {QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                     {QStringLiteral("sale_date"), QStringLiteral("2027-01-02 12:00:00")}, {QStringLiteral("total"), 1000},
                     {QStringLiteral("base_total"), 1000}, {QStringLiteral("subtotal"), 1000}, {QStringLiteral("paid"), 0},
                     {QStringLiteral("lines"), QJsonArray{line}}})});
    QVERIFY2(answer.said.value(sale).startsWith(QLatin1String("serial")), qPrintable(answer.said.value(sale)));
    QVERIFY(serverRecord(QStringLiteral("sales"), sale).isEmpty());

    // The manager's return of the cashier's sale.
    const QString back = nextNumber(manager, "SR");
    QJsonObject returnedLine = line;
    returnedLine.insert(QStringLiteral("return_invoice"), back);
    returnedLine.insert(QStringLiteral("return_amount"), 1000);
    const QJsonObject returned{{QStringLiteral("return_invoice"), back}, {QStringLiteral("sale_invoice"), sale},
                               {QStringLiteral("business_id"), QString::number(m_business)},
                               {QStringLiteral("branch_uuid"), m_station}, {QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
                               {QStringLiteral("return_date"), QStringLiteral("2027-01-02")},
                               {QStringLiteral("total_amount"), 1000}, {QStringLiteral("refund_amount"), 0},
                               {QStringLiteral("sale_total_lowered"), 1000}, {QStringLiteral("sale_paid_lowered"), 0},
                               {QStringLiteral("sale_tax_lowered"), 0}, {QStringLiteral("lines"), QJsonArray{returnedLine}}};
    answer = push(manager, {workRecord(QStringLiteral("sale_returns"), back, returned)});
    QVERIFY2(answer.said.value(back) == QLatin1String("taken"), qPrintable(answer.said.value(back)));

    answer = push(cashier, {workRecord(QStringLiteral("sale_returns"), back, returned, true)});
    QVERIFY2(answer.said.value(back).contains(QLatin1String("sales.delete")), qPrintable(answer.said.value(back)));
    QCOMPARE(serverRecord(QStringLiteral("sale_returns"), back).value(QStringLiteral("deleted")).toBool(), false);
}

// Her sale of one P1; the owner changes it to three units on his device, while she changes it
// to two on the copy she had, with its one more out. Her change meets the owner's (listed as
// edited) and its stock is taken with it: the meeting takes it back or keeps it, as it does
// any change made apart; so is her money under the sale since, the meeting's own work.
void TestDocumentWork::herChangeMadeApartMeetsTheOwners()
{
    WorkMember& member = m_members[QStringLiteral("cashier")];
    const QString sale = herSale(member, 500, 500);
    QVERIFY2(!sale.startsWith(QLatin1String("not taken")), qPrintable(sale));
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    const QJsonObject seen = serverRecord(QStringLiteral("sales"), sale);
    QVERIFY(m_owner->ask(QStringLiteral("editsale %1 3").arg(sale)).startsWith(QLatin1String("OK")));
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QJsonObject copy = seen.value(QStringLiteral("payload")).toObject();
    QJsonArray lines = copy.value(QStringLiteral("lines")).toArray();
    QJsonObject line = lines.first().toObject();
    line.insert(QStringLiteral("qty"), 2);
    line.insert(QStringLiteral("line_total"), 1000);
    lines.replace(0, line);
    copy.insert(QStringLiteral("lines"), lines);
    for (const char* field : {"total", "base_total", "subtotal"})
        copy.insert(QLatin1String(field), 1000);
    QJsonObject edit = workRecord(QStringLiteral("sales"), sale, copy);
    edit.insert(QStringLiteral("base_version"), seen.value(QStringLiteral("version")).toInteger());
    edit.insert(QStringLiteral("figures_only"), false);
    const QString id = QStringLiteral("movement_own_%1").arg(++m_forged);
    const WorkAnswer answer = push(member, {movementLike(id, -1, QStringLiteral("SALE_UPDATE ") + sale), edit});
    QCOMPARE(answer.status, 200);
    QVERIFY2(answer.said.value(sale).startsWith(QLatin1String("edited")), qPrintable(answer.said.value(sale)));
    QCOMPARE(answer.said.value(id), QStringLiteral("taken"));
    // Her device's money under the sale the meeting is over is that meeting's own work (what it
    // puts back of hers, taken back on its outcome), weighed by the meeting, not by what the
    // sale comes to.
    const QString putBack = QStringLiteral("atx_own_%1").arg(++m_forged);
    const WorkAnswer met = push(member, {workRecord(QStringLiteral("account_transactions"), putBack,
                                                    paymentLike(putBack, QStringLiteral("Sell"), sale, 2000, 0))});
    QCOMPARE(met.said.value(putBack), QStringLiteral("taken"));
}

// The owner repays 1,000 of a loan from Station Cash; the accountant, whose role may delete the
// repayment, pushes a credit of 1 under the identity the repayment's reversal takes while the
// repayment stands. It is not taken (it goes with that undo, which is not made), the server
// holds nothing under the identity, and the owner's Station Cash reads as before.
void TestDocumentWork::aReversalsIdentityWaitsForItsUndo()
{
    const QString loan = m_owner->ask(QStringLiteral("loan 12000 12")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!loan.isEmpty());
    QVERIFY(m_owner->ask(QStringLiteral("repay %1 1000").arg(loan)).startsWith(QLatin1String("OK")));
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1 0 0")));
    QString repayment;
    QJsonObject repaid;
    for (const QJsonValue& v : m_standin->command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), m_business}})
                                   .value(QStringLiteral("records"))
                                   .toArray()) {
        if (v[QStringLiteral("record_type")].toString() == QLatin1String("loan_payments"))
            repayment = v[QStringLiteral("record_id")].toString();
        if (v[QStringLiteral("record_type")].toString().startsWith(QLatin1String("account_transaction"))
            && v[QStringLiteral("payload")][QStringLiteral("type")].toString() == QLatin1String("Loan Repayment"))
            repaid = v[QStringLiteral("payload")].toObject();
    }
    QVERIFY2(!repayment.isEmpty() && !repaid.isEmpty(), "the repayment and its posting are on the server");
    const QString reversal = UndoNames::repaymentReversal(QStringLiteral("principal"), repayment);
    const QString till = QStringLiteral("SELECT printf('%.2f', balance) FROM accounts WHERE name='Station Cash'");
    const QString before = ownerReads(till);
    QJsonObject forged = repaid;
    forged.insert(QStringLiteral("firestore_id"), reversal);
    forged.insert(QStringLiteral("debit"), 0);
    forged.insert(QStringLiteral("credit"), 1);
    const WorkAnswer answer =
        push(m_members[QLatin1String(kBooksRole)], {workRecord(QStringLiteral("account_transactions"), reversal, forged)});
    QCOMPARE(answer.status, 200);
    QVERIFY2(answer.said.value(reversal) != QLatin1String("taken"), qPrintable(answer.said.value(reversal)));
    QVERIFY(serverRecord(QStringLiteral("account_transactions"), reversal).isEmpty());
    QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
    QCOMPARE(ownerReads(till), before);
}

ORVANE_TEST_GUILESS_MAIN(TestDocumentWork)
#include "tst_documentwork.moc"
