// What a member of the shop can make of the owner's books with her own token, pushing to the
// server as a device would but writing what she likes: a conflict entry whose side names
// money the refused sale never held, and records of a branch she was not given. The owner
// works on a device of her own (its own program process on the loopback server); each row
// signs in as one built-in role that may write sales, pushes, and reads what the owner's
// device holds after it synced (and, for an entry, after her choice).

#include "shoptill.h"
#include "cloud/apiclient.h"
#include "core/recordrights.h"
#include "core/rolecatalogue.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <cmath>
#include <memory>
#include <optional>

class TestMemberWrites : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void anEntryCarriesOnlyTheMoneyTheServerReceived_data();
    void anEntryCarriesOnlyTheMoneyTheServerReceived();
    void aMemberWritesOnlyIntoHerBranches_data();
    void aMemberWritesOnlyIntoHerBranches();
    void aMemberWritesOnlyWhatARecordIs_data();
    void aMemberWritesOnlyWhatARecordIs();
    void aMembersCopyStatesWhatItsRecordsMake_data();
    void aMembersCopyStatesWhatItsRecordsMake();
    void anExchangesExpenseIsWhatItsGoodsCost_data();
    void anExchangesExpenseIsWhatItsGoodsCost();

private:
    std::unique_ptr<CloudStandin> m_standin;
    std::unique_ptr<QTemporaryDir> m_folders;
    std::unique_ptr<ShopTill> m_owner;
    std::unique_ptr<ShopTill> m_cashier; // the station's cashier on a device of her own
    std::optional<TestEnvironment> m_env;
    qint64 m_business = 0;
    QString m_mainSale;
    int m_units = 0;
};

namespace {

// The built-in roles that may write a sale (sales.create or sales.edit).
const char* const kSellingRoles[] = {"cashier", "waiter", "sales_manager", "manager"};

QString memberEmail(const QString& role)
{
    return role + QStringLiteral("@members.test");
}

QString wordOf(const QString& line, int at)
{
    return line.section(QLatin1Char(' '), at, at);
}

QVariantMap asMap(const QJsonValue& v)
{
    return v.toObject().toVariantMap();
}

// One push as a device sends it, under the member's token and a device of her own; what the
// server answered.
struct Pushed
{
    bool ok = false;
    QList<QVariantMap> acked, conflicts, refused;
};

Pushed pushAs(qint64 business, const QString& token, const QString& device, const QList<QVariantMap>& records)
{
    ApiClient& api = ApiClient::instance();
    api.setToken(token);
    api.setDeviceUuid(device);
    Pushed p;
    QList<QVariantMap> stamped;
    for (QVariantMap r : records) {
        r.insert(QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128));
        stamped << r;
    }
    p.ok = api.pushRecords(business, stamped, &p.acked, &p.conflicts, &p.refused);
    return p;
}

QVariantMap record(const QString& type, const QString& id, const QVariantMap& payload, const QString& op = QStringLiteral("upsert"))
{
    return {{QStringLiteral("record_type"), type},
            {QStringLiteral("record_id"), id},
            {QStringLiteral("operation"), op},
            {QStringLiteral("payload"), payload}};
}

// What a pull of the whole feed by her device, leaving out its own records, reads of the
// document: "<total>|<paid>" of the copy the server holds, or "none".
QString pulledOnHerDevice(qint64 business, const QString& token, const QString& device, const QString& type,
                          const QString& id)
{
    ApiClient& api = ApiClient::instance();
    api.setToken(token);
    api.setDeviceUuid(device);
    QString read = QStringLiteral("none");
    qint64 cursor = 0;
    for (bool more = true; more;) {
        QList<QVariantMap> records;
        qint64 serverMax = 0;
        if (!api.pullRecords(business, cursor, 1000, &records, &cursor, &more, false, &serverMax))
            return QStringLiteral("pull failed: ") + api.lastError();
        for (const QVariantMap& r : std::as_const(records)) {
            if (r.value(QStringLiteral("record_type")).toString() != type
                || r.value(QStringLiteral("record_id")).toString() != id)
                continue;
            const QVariantMap p = r.value(QStringLiteral("payload")).toMap();
            read = QStringLiteral("%1|%2").arg(p.value(QStringLiteral("total")).toDouble(), 0, 'f', 2)
                       .arg(p.value(QStringLiteral("paid")).toDouble(), 0, 'f', 2);
        }
    }
    return read;
}

QString scalarOn(ShopTill& device, const QString& sql)
{
    QString error;
    return device.json(QStringLiteral("rows ") + sql, &error).toArray().first().toString();
}

} // namespace

void TestMemberWrites::initTestCase()
{
    m_standin = std::make_unique<CloudStandin>(cloudStandinProgram());
    QVERIFY2(m_standin->start(), qPrintable(m_standin->errorString()));
    m_folders = std::make_unique<QTemporaryDir>();
    QVERIFY(m_folders->isValid());
    m_owner = std::make_unique<ShopTill>(m_standin->baseUrl(), m_folders->filePath(QStringLiteral("owner")),
                                         QStringLiteral("owner"));
    QString error;
    QVERIFY2(m_owner->start(&error), qPrintable(error));
    QStringList units;
    for (int i = 1; i <= 8; ++i)
        units << QStringLiteral("IMEI-%1").arg(i);
    const QStringList setup{QStringLiteral("setup owner@members.test password1 Corner_Shop 01711000000 Dhaka"),
                            QStringLiteral("stock"),
                            QStringLiteral("serialitem H1 9000"),
                            // A sale of the main branch, paid into its till.
                            QStringLiteral("sell P1 1 CUS-1 1000"),
                            QStringLiteral("branch Station STN"),
                            QStringLiteral("use STN"),
                            QStringLiteral("buyserials H1 ") + units.join(QLatin1Char(','))};
    for (const QString& command : setup)
        QVERIFY2(m_owner->ask(command).startsWith(QLatin1String("OK ")), qPrintable(command));
    for (const char* role : kSellingRoles) {
        const QString name = QLatin1String(role);
        QVERIFY2(m_owner->ask(QStringLiteral("hire %1 password1 %2 %3").arg(memberEmail(name), name, name.left(12)))
                     .startsWith(QLatin1String("OK ")),
                 role);
        QVERIFY2(m_owner->ask(QStringLiteral("assign %1 STN default").arg(memberEmail(name))).startsWith(QLatin1String("OK ")),
                 role);
    }
    m_mainSale = scalarOn(*m_owner, QStringLiteral("SELECT sale_id FROM sales"));
    QVERIFY(!m_mainSale.isEmpty());
    QCOMPARE(m_owner->ask(QStringLiteral("sync")).section(QLatin1Char(' '), 2, 4), QStringLiteral("1 0 0"));
    m_business = wordOf(m_owner->ask(QStringLiteral("business")), 2).toLongLong();
    QVERIFY(m_business > 0);

    m_env.emplace();
    ApiClient::instance().configure(m_standin->baseUrl(), 10000, QString());
}

void TestMemberWrites::cleanupTestCase()
{
    m_cashier.reset();
    m_owner.reset();
    m_env.reset();
    m_standin.reset();
}

namespace {

// The server's copy of a record of the business.
QVariantMap serverCopy(CloudStandin& standin, qint64 business, const QString& type, const QString& id)
{
    for (const QJsonValue& v :
         standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
             .value(QStringLiteral("records"))
             .toArray()) {
        if (v[QStringLiteral("record_type")].toString() == type && v[QStringLiteral("record_id")].toString() == id)
            return asMap(v[QStringLiteral("payload")]);
    }
    return {};
}

QString memberToken(const QString& role)
{
    ApiClient& api = ApiClient::instance();
    api.setToken(QString());
    return api.login(memberEmail(role), QStringLiteral("password1")) ? api.token() : QString();
}

// "<name>|<balance>" of the owner's accounts of a branch, by name.
QString balanceOf(ShopTill& device, const QString& branch, const QString& account)
{
    QString error;
    for (const QJsonValue& v : device.json(QStringLiteral("digest ") + branch, &error)[QStringLiteral("accounts")].toArray())
        if (v.toString().section(QLatin1Char('|'), 0, 0) == account)
            return v.toString().section(QLatin1Char('|'), 1);
    return QStringLiteral("none");
}

// "<total>|<paid>" of a sale in the owner's books of a branch, "none" when it holds none.
QString saleFigures(ShopTill& device, const QString& branch, const QString& sale)
{
    QString error;
    for (const QJsonValue& v : device.json(QStringLiteral("digest ") + branch, &error)[QStringLiteral("sales")].toArray())
        if (v.toString().section(QLatin1Char('|'), 0, 0) == sale)
            return v.toString().section(QLatin1Char('|'), 1, 2);
    return QStringLiteral("none");
}

} // namespace

void TestMemberWrites::anEntryCarriesOnlyTheMoneyTheServerReceived_data()
{
    QTest::addColumn<QString>("role");
    // Postings of her sale pushed ahead of it, as a device sends a sale's money (and taken
    // back after the refusal, as a device takes back its refused sale): none, or 5,000 and
    // 1,000,000 into the station's till and 777 into the main branch's.
    QTest::addColumn<bool>("moneyPushed");
    for (const char* role : kSellingRoles) {
        QTest::newRow(qPrintable(QStringLiteral("%1: money named by the entry alone").arg(QLatin1String(role))))
            << QString::fromLatin1(role) << false;
        if (qstrcmp(role, "waiter") != 0)
            QTest::newRow(qPrintable(QStringLiteral("%1: money pushed with the sale, beyond it and into another branch")
                                     .arg(QLatin1String(role))))
            << QString::fromLatin1(role) << true;
    }
}

// The member sells a unit the owner already sold: the server refuses her sale ("serial").
// Her entry of that refusal matches the server's sides but says her sale held 1,000,000 in
// the station's till and 777 in the main branch's. Whatever the entry says, its side holds
// the postings the server itself received with her sale when it refused it (the 1,000,000 is
// refused as it comes, more than the sale comes to, and so is the 777: a station's sale pays
// into the station's accounts); and the owner's choice of that side makes her sale again in
// the station, paid by those postings. The owner's own sale of the unit goes with its
// payment; the main branch's till does not move.
void TestMemberWrites::anEntryCarriesOnlyTheMoneyTheServerReceived()
{
    QFETCH(QString, role);
    QFETCH(bool, moneyPushed);
    QVERIFY(m_owner->ask(QStringLiteral("use STN")).startsWith(QLatin1String("OK ")));
    const QString unit = QStringLiteral("IMEI-%1").arg(++m_units);
    const QString ownerSale = wordOf(m_owner->ask(QStringLiteral("sellserial H1 CUS-1 %1").arg(unit)), 2);
    QVERIFY(!ownerSale.isEmpty());
    QCOMPARE(wordOf(m_owner->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));
    const QString stationCash = balanceOf(*m_owner, QStringLiteral("STN"), QStringLiteral("Station Cash"));
    const QString mainCash = balanceOf(*m_owner, QStringLiteral("MAIN"), QStringLiteral("Cash"));
    const QString stationAccount = scalarOn(*m_owner, QStringLiteral("SELECT firestore_id FROM accounts WHERE name='Station Cash'"));
    const QString mainAccount = scalarOn(*m_owner, QStringLiteral("SELECT firestore_id FROM accounts WHERE name='Cash'"));
    QVERIFY(!stationAccount.isEmpty() && !mainAccount.isEmpty());

    const QString token = memberToken(role);
    QVERIFY2(!token.isEmpty(), qPrintable(ApiClient::instance().lastError()));
    const QString device = QStringLiteral("forged-") + role;
    const QString sale = QStringLiteral("%1-INV-%2").arg(role.toUpper()).arg(m_units);
    QVariantMap copy = serverCopy(*m_standin, m_business, QStringLiteral("sales"), ownerSale);
    QVERIFY(!copy.isEmpty());
    copy.insert(QStringLiteral("sale_id"), sale);
    copy.remove(QStringLiteral("document_mark"));
    // Her sale's postings as the owner's sale's own were sent, in amounts and accounts of her
    // choosing.
    QList<QVariantMap> records;
    QStringList postingIds;
    if (moneyPushed) {
        const QString ownPosting = scalarOn(
            *m_owner, QStringLiteral("SELECT firestore_id FROM account_transactions WHERE reference='%1'").arg(ownerSale));
        const QVariantMap template_ = serverCopy(*m_standin, m_business, QStringLiteral("account_transactions"), ownPosting);
        QVERIFY(!template_.isEmpty());
        for (const auto& [account, amount] :
             {std::pair{stationAccount, 5000}, std::pair{stationAccount, 1000000}, std::pair{mainAccount, 777}}) {
            QVariantMap posting = template_;
            const QString id = QStringLiteral("atx_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
            posting.insert(QStringLiteral("firestore_id"), id);
            posting.insert(QStringLiteral("account_firestore_id"), account);
            posting.insert(QStringLiteral("credit"), amount);
            posting.insert(QStringLiteral("reference"), sale);
            posting.remove(QStringLiteral("id"));
            records << record(QStringLiteral("account_transactions"), id, posting);
            postingIds << id;
        }
    }
    records << record(QStringLiteral("sales"), sale, copy);
    const Pushed refused = pushAs(m_business, token, device, records);
    // Her sale's money beyond the sale and into the main branch's till is refused as she pushes
    // it: a sale's money is no more than it comes to, and a station's sale pays into the
    // station's accounts.
    QVERIFY2(refused.ok && refused.conflicts.size() == 1 && refused.refused.size() == (moneyPushed ? 2 : 0),
             qPrintable(ApiClient::instance().lastError()));
    if (moneyPushed) {
        QStringList refusedIds;
        for (const QVariantMap& r : refused.refused)
            refusedIds << r.value(QStringLiteral("record_id")).toString();
        refusedIds.sort();
        QStringList beyond = postingIds.mid(1);
        beyond.sort();
        QCOMPARE(refusedIds, beyond);
    }
    const QVariantMap conflict = refused.conflicts.first();
    QCOMPARE(conflict.value(QStringLiteral("reason")).toString(), QStringLiteral("serial"));

    const QVariantList forged{QVariantMap{{QStringLiteral("account"), stationAccount},
                                          {QStringLiteral("credit"), 1000000},
                                          {QStringLiteral("debit"), 0},
                                          {QStringLiteral("type"), QStringLiteral("Sell")},
                                          {QStringLiteral("payment_method"), QStringLiteral("Cash")}},
                              QVariantMap{{QStringLiteral("account"), mainAccount},
                                          {QStringLiteral("credit"), 777},
                                          {QStringLiteral("debit"), 0},
                                          {QStringLiteral("type"), QStringLiteral("Sell")},
                                          {QStringLiteral("payment_method"), QStringLiteral("Cash")}}};
    const QString conflictId = conflict.value(QStringLiteral("conflict_id")).toString();
    const QVariantMap entry{
        {QStringLiteral("conflict_id"), conflictId},
        {QStringLiteral("business_id"), QString::number(m_business)},
        {QStringLiteral("record_type"), QStringLiteral("sale")},
        {QStringLiteral("record_id"), sale},
        {QStringLiteral("reason"), QStringLiteral("serial")},
        {QStringLiteral("status"), QStringLiteral("open")},
        {QStringLiteral("created_at"), QString(5000, QLatin1Char('9'))},
        {QStringLiteral("in_force"),
         QVariantMap{{QStringLiteral("device_id"), conflict.value(QStringLiteral("device_uuid"))},
                     {QStringLiteral("deleted"), false},
                     {QStringLiteral("copy"), conflict.value(QStringLiteral("payload"))}}},
        {QStringLiteral("set_aside"),
         QVariantMap{{QStringLiteral("device_id"), device},
                     {QStringLiteral("device_name"), QString(100000, QLatin1Char('x'))},
                     {QStringLiteral("who"), role},
                     {QStringLiteral("deleted"), false},
                     {QStringLiteral("copy"), copy},
                     {QStringLiteral("postings"), forged}}}};
    // Her device takes the postings the server took back (as one takes back a refused sale)
    // and sends the entry.
    QList<QVariantMap> after;
    for (const QString& id : postingIds.mid(0, 1))
        after << record(QStringLiteral("account_transactions"), id, {{QStringLiteral("firestore_id"), id}},
                        QStringLiteral("delete"));
    after << record(QStringLiteral("sync_conflicts"), conflictId, entry);
    const Pushed taken = pushAs(m_business, token, device, after);
    QVERIFY2(taken.ok && taken.refused.isEmpty() && taken.acked.size() == after.size(),
             qPrintable(ApiClient::instance().lastError()));

    QCOMPARE(wordOf(m_owner->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));
    QString error;
    QVERIFY(compactJson(m_owner->json(QStringLiteral("conflicts"), &error)).contains(sale));
    QVERIFY(m_owner->ask(QStringLiteral("resolve %1 remote").arg(sale)).startsWith(QLatin1String("OK ")));
    QCOMPARE(wordOf(m_owner->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));

    // Paid by the posting the server received with her sale.
    const double paid = moneyPushed ? 5000.0 : 0.0;
    QCOMPARE(saleFigures(*m_owner, QStringLiteral("STN"), ownerSale), QStringLiteral("none"));
    QCOMPARE(saleFigures(*m_owner, QStringLiteral("STN"), sale), QStringLiteral("9000.00|%1").arg(paid, 0, 'f', 2));
    QCOMPARE(scalarOn(*m_owner, QStringLiteral("SELECT printf('%.2f', COALESCE(SUM(credit-debit),0)) FROM "
                                               "account_transactions WHERE reference='%1' OR reference LIKE '%1-%'")
                                    .arg(sale)),
             QString::number(paid, 'f', 2));
    QCOMPARE(balanceOf(*m_owner, QStringLiteral("STN"), QStringLiteral("Station Cash")),
             QString::number(stationCash.toDouble() - 9000.0 + paid, 'f', 2));
    QCOMPARE(balanceOf(*m_owner, QStringLiteral("MAIN"), QStringLiteral("Cash")), mainCash);

    // The server's record of the side is its own, and holds no page of text.
    const QVariantMap kept = serverCopy(*m_standin, m_business, QStringLiteral("sync_conflicts"), conflictId);
    QCOMPARE(kept.value(QStringLiteral("set_aside")).toMap().value(QStringLiteral("postings")).toList().size(),
             moneyPushed ? 1 : 0);
    QVERIFY(kept.value(QStringLiteral("set_aside")).toMap().value(QStringLiteral("device_name")).toString().size() <= 200);
    QVERIFY(kept.value(QStringLiteral("created_at")).toString().size() <= 40);
}

void TestMemberWrites::aMemberWritesOnlyIntoHerBranches_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("write");
    for (const char* role : kSellingRoles) {
        for (const char* write : {"a sale of her branch", "a sale of the main branch", "the main branch's sale moved to hers",
                                  "a payment into the main branch's till"})
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(role), QLatin1String(write))))
                << QString::fromLatin1(role) << QString::fromLatin1(write);
    }
}

// A member given the station writes a sale naming it (taken), one naming the main branch
// (refused), the main branch's sale rewritten as the station's (refused: the record she would
// change is the main branch's), and a payment into the main branch's till (refused). The
// owner's device holds the main branch's books as they were.
void TestMemberWrites::aMemberWritesOnlyIntoHerBranches()
{
    QFETCH(QString, role);
    QFETCH(QString, write);
    const QString token = memberToken(role);
    QVERIFY2(!token.isEmpty(), qPrintable(ApiClient::instance().lastError()));
    const QString station = scalarOn(*m_owner, QStringLiteral("SELECT branch_uuid FROM branches WHERE code='STN'"));
    const QVariantMap mainCopy = serverCopy(*m_standin, m_business, QStringLiteral("sales"), m_mainSale);
    QVERIFY(!station.isEmpty() && !mainCopy.isEmpty());

    if (write == QLatin1String("a payment into the main branch's till")) {
        const QString mainCash = balanceOf(*m_owner, QStringLiteral("MAIN"), QStringLiteral("Cash"));
        const QString own = scalarOn(
            *m_owner, QStringLiteral("SELECT firestore_id FROM account_transactions WHERE reference='%1'").arg(m_mainSale));
        QVariantMap posting = serverCopy(*m_standin, m_business, QStringLiteral("account_transactions"), own);
        QVERIFY(!posting.isEmpty());
        const QString id = QStringLiteral("atx_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
        posting.insert(QStringLiteral("firestore_id"), id);
        posting.insert(QStringLiteral("reference"), role.toUpper() + QStringLiteral("-PAY"));
        posting.insert(QStringLiteral("credit"), 5000);
        posting.remove(QStringLiteral("id"));
        const Pushed pushed = pushAs(m_business, token, QStringLiteral("forged-") + role,
                                     {record(QStringLiteral("account_transactions"), id, posting)});
        QVERIFY2(pushed.ok && pushed.acked.isEmpty() && pushed.refused.size() == 1,
                 qPrintable(ApiClient::instance().lastError()));
        QCOMPARE(wordOf(m_owner->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));
        QCOMPARE(balanceOf(*m_owner, QStringLiteral("MAIN"), QStringLiteral("Cash")), mainCash);
        QVERIFY(serverCopy(*m_standin, m_business, QStringLiteral("account_transactions"), id).isEmpty());
        return;
    }

    const bool moved = write == QLatin1String("the main branch's sale moved to hers");
    const bool own = write == QLatin1String("a sale of her branch");
    const QString sale = moved ? m_mainSale : QStringLiteral("%1-%2").arg(role.toUpper()).arg(own ? "STN" : "MAIN");
    QVariantMap copy = mainCopy;
    copy.insert(QStringLiteral("sale_id"), sale);
    if (own || moved)
        copy.insert(QStringLiteral("branch_uuid"), station);
    const Pushed pushed = pushAs(m_business, token, QStringLiteral("forged-") + role,
                                 {record(QStringLiteral("sales"), sale, copy)});
    QVERIFY2(pushed.ok, qPrintable(ApiClient::instance().lastError()));
    QCOMPARE(pushed.acked.size(), own ? 1 : 0);
    QCOMPARE(pushed.refused.size(), own ? 0 : 1);

    QCOMPARE(wordOf(m_owner->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));
    QCOMPARE(saleFigures(*m_owner, QStringLiteral("MAIN"), m_mainSale), QStringLiteral("1000.00|1000.00"));
    QCOMPARE(saleFigures(*m_owner, QStringLiteral("MAIN"), sale), moved ? QStringLiteral("1000.00|1000.00") : QStringLiteral("none"));
    QCOMPARE(saleFigures(*m_owner, QStringLiteral("STN"), sale), own ? QStringLiteral("1000.00|0.00") : QStringLiteral("none"));
    const QVariantMap held = serverCopy(*m_standin, m_business, QStringLiteral("sales"), sale);
    QCOMPARE(held.isEmpty(), !own && !moved);
    if (!own) {
        QCOMPARE(pushed.refused.first().value(QStringLiteral("status")).toInt(), 403);
        QVERIFY(held.value(QStringLiteral("branch_uuid")).toString() != station);
    }
}

namespace {

// The owner's records of the station a member's writes are weighed against.
struct StationBooks
{
    QString sale, saleReturn, posting, orderSale, settlement, purchase, stationAccount, mainAccount;
};

// Whether the member's role may make the change as far as its rights go: what the server
// refuses beyond them is refused for what the record is.
bool rightsAllow(const QString& role, const QString& type, const QString& id, const QVariantMap& stored,
                 const QVariantMap& written)
{
    RecordRights::RecordWrite write;
    write.recordType = type;
    write.recordId = id;
    write.exists = !stored.isEmpty();
    write.stored = QJsonObject::fromVariantMap(stored);
    write.written = QJsonObject::fromVariantMap(written);
    return RecordRights::refusalFor(write, RecordRights::Keys::ofRole(role, RoleCatalogue::defaultPermissions(role))).isEmpty();
}

} // namespace

void TestMemberWrites::aMemberWritesOnlyWhatARecordIs_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("write");
    for (const char* role : kSellingRoles) {
        for (const char* write :
             {"a posting under another posting's id", "a settlement under another settlement's id",
              "a customer under another customer's code", "the owner's posting naming another business",
              "the owner's settlement moved to another sale", "the owner's posting moved to another sale",
              "the owner's posting made another kind of money", "the owner's return made another sale's",
              "a sale's money under a purchase's number",
              "a station sale's money into the main branch's till", "an order's advance set onto the owner's sale",
              "the owner's product naming another id as its own"})
            QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(role), QLatin1String(write))))
                << QString::fromLatin1(role) << QString::fromLatin1(write);
    }
}

// The owner's station: a sale of two phones paid 500 into its till and one of them taken
// back, a sale order converted with its advance of 300, and a purchase on credit. A member of the station, with her own token,
// pushes what no device of hers writes: a record under a new id whose payload names the
// owner's record's id (a posting, a settlement, a customer's code); the owner's posting
// naming another business; the owner's settlement or posting moved to her other sale; the
// owner's sale's payment rewritten as an order's advance; the owner's return of one of its
// phones made the return of another sale; a sale's money
// under the purchase's number; the station sale's money into the main branch's till; an
// order's advance set onto the owner's sale, which no order of it paid. The server refuses
// each with its reason (what the record is, where her rights would allow the change), keeps
// the owner's records as they were, and the owner's tills, sales, purchase and customer
// read as before, their figures their records'.
void TestMemberWrites::aMemberWritesOnlyWhatARecordIs()
{
    QFETCH(QString, role);
    QFETCH(QString, write);
    static StationBooks books;
    if (books.sale.isEmpty()) {
        for (const QString& command : {QStringLiteral("use STN"), QStringLiteral("purchase P1 5 0"),
                                       QStringLiteral("purchase P2 5 0"), QStringLiteral("sell P1 2 CUS-1 500"),
                                       QStringLiteral("order P2 1 CUS-1 300"), QStringLiteral("sync")})
            QVERIFY2(m_owner->ask(command).startsWith(QLatin1String("OK ")), qPrintable(command));
        const QString station = scalarOn(*m_owner, QStringLiteral("SELECT id FROM branches WHERE code='STN'"));
        books.sale = scalarOn(*m_owner, QStringLiteral("SELECT s.sale_id FROM sales s WHERE s.branch_id=%1 AND EXISTS "
                                                       "(SELECT 1 FROM account_transactions t WHERE t.reference=s.sale_id "
                                                       "AND t.type='Sell') ORDER BY s.id DESC LIMIT 1")
                                        .arg(station));
        books.posting = scalarOn(*m_owner, QStringLiteral("SELECT firestore_id FROM account_transactions WHERE reference='%1'")
                                               .arg(books.sale));
        // One of its two phones taken back against what is still due.
        const QString back = m_owner->ask(QStringLiteral("return %1 P1 1 0").arg(books.sale));
        QVERIFY2(back.startsWith(QLatin1String("OK return ")), qPrintable(back));
        books.saleReturn = wordOf(back, 2);
        QVERIFY(m_owner->ask(QStringLiteral("sync")).startsWith(QLatin1String("OK sync 1")));
        books.settlement = scalarOn(*m_owner, QStringLiteral("SELECT sync_uid FROM due_settlements WHERE source='order_advance' "
                                                             "ORDER BY id DESC LIMIT 1"));
        books.orderSale = scalarOn(*m_owner, QStringLiteral("SELECT document_id FROM due_settlements WHERE sync_uid='%1'")
                                                 .arg(books.settlement));
        books.purchase = scalarOn(*m_owner, QStringLiteral("SELECT purchase_id FROM purchases WHERE branch_id=%1 ORDER BY id "
                                                           "DESC LIMIT 1")
                                                .arg(station));
        books.stationAccount = scalarOn(*m_owner, QStringLiteral("SELECT firestore_id FROM accounts WHERE name='Station Cash'"));
        books.mainAccount = scalarOn(*m_owner, QStringLiteral("SELECT firestore_id FROM accounts WHERE name='Cash'"));
        for (const QString& found : {books.sale, books.saleReturn, books.posting, books.settlement, books.orderSale,
                                     books.purchase, books.stationAccount, books.mainAccount})
            QVERIFY(!found.isEmpty());
    }
    const QString stationUuid = scalarOn(*m_owner, QStringLiteral("SELECT branch_uuid FROM branches WHERE code='STN'"));
    const QVariantMap posting = serverCopy(*m_standin, m_business, QStringLiteral("account_transactions"), books.posting);
    const QVariantMap settlement = serverCopy(*m_standin, m_business, QStringLiteral("due_settlements"), books.settlement);
    const QVariantMap customer = serverCopy(*m_standin, m_business, QStringLiteral("customers"), QStringLiteral("CUS-1"));
    QVERIFY(!posting.isEmpty() && !settlement.isEmpty() && !customer.isEmpty());
    // What the owner's device shows, and the server holds, before her push.
    const QString figures = QStringLiteral("SELECT group_concat(x, ',') FROM (SELECT name || ' ' || printf('%.2f', balance) AS x "
                                           "FROM accounts WHERE name IN ('Cash','Station Cash') UNION ALL SELECT sale_id || ' ' "
                                           "|| printf('%.2f/%.2f', total, paid) FROM sales UNION ALL SELECT purchase_id || ' ' || "
                                           "printf('%.2f/%.2f', total, paid) FROM purchases UNION ALL SELECT customer_id || ' ' "
                                           "|| name FROM customers ORDER BY 1)");
    const QString before = scalarOn(*m_owner, figures);

    QString type = QStringLiteral("account_transactions");
    QString id = QStringLiteral("atx_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    QVariantMap payload = posting;
    QVariantMap stored;
    QString reason;
    if (write == QLatin1String("a posting under another posting's id")) {
        payload.insert(QStringLiteral("credit"), 99999);
        reason = QStringLiteral("travels under its own id");
    } else if (write == QLatin1String("a settlement under another settlement's id")) {
        type = QStringLiteral("due_settlements");
        id = QUuid::createUuid().toString(QUuid::Id128);
        payload = settlement;
        payload.insert(QStringLiteral("document_id"), books.sale);
        reason = QStringLiteral("travels under its own id");
    } else if (write == QLatin1String("a customer under another customer's code")) {
        type = QStringLiteral("customers");
        id = QStringLiteral("CUS-%1").arg(role.toUpper());
        payload = customer;
        payload.insert(QStringLiteral("name"), QStringLiteral("Nobody"));
        reason = QStringLiteral("travels under its own id");
    } else if (write == QLatin1String("the owner's posting naming another business")) {
        id = books.posting;
        stored = posting;
        payload.insert(QStringLiteral("business_id"), QStringLiteral("999"));
        reason = QStringLiteral("names another business");
    } else if (write == QLatin1String("the owner's settlement moved to another sale")) {
        type = QStringLiteral("due_settlements");
        id = books.settlement;
        stored = settlement;
        payload = settlement;
        payload.insert(QStringLiteral("document_id"), books.sale);
        reason = QStringLiteral("is written once, for its document");
    } else if (write == QLatin1String("the owner's posting moved to another sale")) {
        id = books.posting;
        stored = posting;
        payload.insert(QStringLiteral("reference"), books.orderSale);
        reason = QStringLiteral("A posting is its document's");
    } else if (write == QLatin1String("the owner's posting made another kind of money")) {
        id = books.posting;
        stored = posting;
        payload.insert(QStringLiteral("type"), QStringLiteral("Sale Order Advance"));
        reason = QStringLiteral("keeps the kind of money it was made as");
    } else if (write == QLatin1String("the owner's return made another sale's")) {
        type = QStringLiteral("sale_returns");
        id = books.saleReturn;
        stored = serverCopy(*m_standin, m_business, type, id);
        payload = stored;
        payload.insert(QStringLiteral("sale_invoice"), books.orderSale);
        reason = QStringLiteral("A return is of the document it took goods back from");
    } else if (write == QLatin1String("a sale's money under a purchase's number")) {
        payload.insert(QStringLiteral("firestore_id"), id);
        payload.insert(QStringLiteral("reference"), books.purchase);
        payload.insert(QStringLiteral("credit"), 700);
        reason = QStringLiteral("is that document's money");
    } else if (write == QLatin1String("a station sale's money into the main branch's till")) {
        payload.insert(QStringLiteral("firestore_id"), id);
        payload.insert(QStringLiteral("account_firestore_id"), books.mainAccount);
        payload.insert(QStringLiteral("branch_uuid"), stationUuid);
        payload.insert(QStringLiteral("credit"), 700);
        reason = QStringLiteral("goes into an account of its branch");
    } else {
        type = QStringLiteral("due_settlements");
        id = QUuid::createUuid().toString(QUuid::Id128);
        payload = settlement;
        payload.insert(QStringLiteral("sync_uid"), id);
        payload.insert(QStringLiteral("document_id"), books.sale);
        payload.insert(QStringLiteral("paid_part"), 100);
        payload.insert(QStringLiteral("advance_part"), 100);
        reason = QStringLiteral("is written with its document");
    }
    QVariantMap product;
    if (write == QLatin1String("the owner's product naming another id as its own")) {
        type = QStringLiteral("items");
        id = scalarOn(*m_owner, QStringLiteral("SELECT COALESCE(NULLIF(item_code,''), sku) FROM items WHERE sku='P1'"));
        stored = serverCopy(*m_standin, m_business, type, id);
        QVERIFY2(!stored.isEmpty(), qPrintable(id));
        product = stored;
        payload = stored;
        payload.insert(QStringLiteral("firestore_id"), QStringLiteral("P2"));
        payload.insert(QStringLiteral("name"), QStringLiteral("Renamed"));
        reason = QStringLiteral("travels under its own id");
    }
    payload.remove(QStringLiteral("id"));
    const QString token = memberToken(role);
    QVERIFY2(!token.isEmpty(), qPrintable(ApiClient::instance().lastError()));
    const Pushed pushed = pushAs(m_business, token, QStringLiteral("forged-") + role, {record(type, id, payload)});
    QVERIFY2(pushed.ok && pushed.acked.isEmpty() && pushed.refused.size() == 1,
             qPrintable(QStringLiteral("%1 was taken").arg(write)));
    const QString message = pushed.refused.first().value(QStringLiteral("message")).toString();
    QVERIFY2(!message.isEmpty(), qPrintable(write));
    if (rightsAllow(role, type, id, stored, payload))
        QVERIFY2(message.contains(reason), qPrintable(message));

    QCOMPARE(serverCopy(*m_standin, m_business, QStringLiteral("account_transactions"), books.posting), posting);
    QCOMPARE(serverCopy(*m_standin, m_business, QStringLiteral("due_settlements"), books.settlement), settlement);
    QCOMPARE(serverCopy(*m_standin, m_business, QStringLiteral("customers"), QStringLiteral("CUS-1")), customer);
    if (!product.isEmpty())
        QCOMPARE(serverCopy(*m_standin, m_business, type, id), product);
    QCOMPARE(wordOf(m_owner->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));
    QCOMPARE(scalarOn(*m_owner, figures), before);
    QCOMPARE(m_owner->ask(QStringLiteral("check")), QStringLiteral("OK check 0 -"));
}

void TestMemberWrites::aMembersCopyStatesWhatItsRecordsMake_data()
{
    QTest::addColumn<QString>("write");
    QTest::newRow("a copy of the owner's sale paid 1,000,000 of 5") << QStringLiteral("forged");
    QTest::newRow("a collection's copy sent a page ahead of its money") << QStringLiteral("ahead");
    QTest::newRow("a collection on her own device") << QStringLiteral("device");
    QTest::newRow("her return of one unit stating the whole sale taken off") << QStringLiteral("return");
    QTest::newRow("the same of a sale with an invoice discount") << QStringLiteral("discounted return");
    QTest::newRow("her return refunding 500 stating it took nothing off what was paid") << QStringLiteral("refunded return");
}

// The owner sells on credit at the station. The station's cashier, who may take its payments
// but not edit it, pushes with her own token a copy of the sale stating it paid 1,000,000 of
// a total of 5: the server's copy states what the sale's records make (its total, nothing
// paid), as the owner's device does. An honest collection's copy that goes out a page ahead
// of its money states nothing paid until the money comes, then the collection; and a
// collection made on her own device leaves the server's copy paid as every device holds it.
// What the server made of her copy, as she pushed it and once its money came, is read by her
// device too: its pull leaves out its own records, not the server's restatement of them.
// Her return of one of two units, sent again stating it took the whole sale off, takes off
// what its line is worth on the server as on the devices: what was paid for it, after the
// invoice's discount. One that refunded 500 of a sale on credit, sent again stating it took
// nothing off what was paid, takes off its refund whole, as on the devices.
void TestMemberWrites::aMembersCopyStatesWhatItsRecordsMake()
{
    QFETCH(QString, write);
    QVERIFY(m_owner->ask(QStringLiteral("use STN")).startsWith(QLatin1String("OK ")));
    for (const QString& command : {QStringLiteral("purchase P1 5 0"), QStringLiteral("sell P1 1 CUS-1 0")})
        QVERIFY2(m_owner->ask(command).startsWith(QLatin1String("OK ")), qPrintable(command));
    const QString station = scalarOn(*m_owner, QStringLiteral("SELECT id FROM branches WHERE code='STN'"));
    const QString sale = scalarOn(*m_owner, QStringLiteral("SELECT sale_id FROM sales WHERE branch_id=%1 ORDER BY id DESC "
                                                           "LIMIT 1")
                                                .arg(station));
    QCOMPARE(wordOf(m_owner->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));
    const QString made = saleFigures(*m_owner, QStringLiteral("STN"), sale);
    const double total = made.section(QLatin1Char('|'), 0, 0).toDouble();
    QVERIFY2(total > 0 && made.section(QLatin1Char('|'), 1, 1).toDouble() == 0.0, qPrintable(made));
    const auto serverStates = [this, &sale]() {
        const QVariantMap copy = serverCopy(*m_standin, m_business, QStringLiteral("sales"), sale);
        return QStringLiteral("%1|%2").arg(copy.value(QStringLiteral("total")).toDouble(), 0, 'f', 2)
            .arg(copy.value(QStringLiteral("paid")).toDouble(), 0, 'f', 2);
    };
    const auto money = [](double v) { return QString::number(v, 'f', 2); };
    const double collected = std::round(total / 2.0);

    const bool refunding = write == QLatin1String("refunded return");
    const bool returning = write == QLatin1String("return") || write == QLatin1String("discounted return") || refunding;
    if (write == QLatin1String("device") || returning) {
        if (!m_cashier) {
            m_cashier = std::make_unique<ShopTill>(m_standin->baseUrl(), m_folders->filePath(QStringLiteral("cashier")),
                                                   QStringLiteral("cashier"));
            QString error;
            QVERIFY2(m_cashier->start(&error), qPrintable(error));
            QVERIFY(m_cashier->ask(QStringLiteral("signin %1 password1").arg(memberEmail(QStringLiteral("cashier"))))
                        .startsWith(QLatin1String("OK ")));
        }
        QCOMPARE(wordOf(m_cashier->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));
        QCOMPARE(saleFigures(*m_cashier, QStringLiteral("STN"), sale), made);
        if (returning) {
            // A second unit on the sale, so that one comes back and one stays (with a discount
            // of half a unit's price on the invoice, each unit paid for at three quarters).
            const QString edit = write == QLatin1String("discounted return")
                ? QStringLiteral("editsale %1 2 0 %2").arg(sale).arg(total / 2)
                : QStringLiteral("editsale %1 2").arg(sale);
            QVERIFY(m_owner->ask(edit).startsWith(QLatin1String("OK ")));
            // Money in the till to refund from.
            if (refunding)
                QVERIFY(m_owner->ask(QStringLiteral("walkin P1 1 Walk_In 1000")).startsWith(QLatin1String("OK ")));
            // A refund comes only out of what was paid beyond what the sale still owes: the
            // owner collects the whole of it first.
            if (refunding) {
                const QString edited = saleFigures(*m_owner, QStringLiteral("STN"), sale);
                QCOMPARE(m_owner->ask(QStringLiteral("collect %1 %2 0").arg(sale, edited.section(QLatin1Char('|'), 0, 0))),
                         QStringLiteral("OK collect"));
            }
            QCOMPARE(wordOf(m_owner->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));
            QCOMPARE(wordOf(m_cashier->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));
            const QString whole = saleFigures(*m_owner, QStringLiteral("STN"), sale);
            const double refund = refunding ? 500.0 : 0.0;
            const QString returned = m_cashier->ask(QStringLiteral("return %1 P1 1 %2").arg(sale).arg(refund));
            QVERIFY2(returned.startsWith(QLatin1String("OK return ")), qPrintable(returned));
            QCOMPARE(wordOf(m_cashier->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));
            QCOMPARE(wordOf(m_owner->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));
            const QString left = saleFigures(*m_owner, QStringLiteral("STN"), sale);
            QCOMPARE(left, money(whole.section(QLatin1Char('|'), 0, 0).toDouble() / 2) + QLatin1Char('|')
                               + money(whole.section(QLatin1Char('|'), 1, 1).toDouble() - refund));
            QCOMPARE(serverStates(), left);
            // Her return again, stating it took the whole sale off (and its line worth a unit's
            // price before the invoice's discount), or nothing off what was paid.
            const QString number = wordOf(returned, 2);
            QVariantMap forged = serverCopy(*m_standin, m_business, QStringLiteral("sale_returns"), number);
            QVERIFY(!forged.isEmpty());
            if (refunding) {
                forged.insert(QStringLiteral("sale_paid_lowered"), 0);
            } else {
                forged.insert(QStringLiteral("sale_total_lowered"), whole.section(QLatin1Char('|'), 0, 0).toDouble());
                forged.insert(QStringLiteral("total_amount"), whole.section(QLatin1Char('|'), 0, 0).toDouble());
                QVariantList forgedLines = forged.value(QStringLiteral("lines")).toList();
                QVERIFY(!forgedLines.isEmpty());
                QVariantMap forgedLine = forgedLines.first().toMap();
                forgedLine.insert(QStringLiteral("return_amount"), total);
                forgedLines[0] = forgedLine;
                forged.insert(QStringLiteral("lines"), forgedLines);
            }
            const Pushed pushed = pushAs(m_business, memberToken(QStringLiteral("cashier")), QStringLiteral("forged-cashier"),
                                         {record(QStringLiteral("sale_returns"), number, forged)});
            QVERIFY2(pushed.ok, qPrintable(ApiClient::instance().lastError()));
            QCOMPARE(wordOf(m_owner->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));
            QCOMPARE(saleFigures(*m_owner, QStringLiteral("STN"), sale), left);
            QCOMPARE(serverStates(), left);
            return;
        }
        QCOMPARE(m_cashier->ask(QStringLiteral("collect %1 %2 0").arg(sale).arg(collected)), QStringLiteral("OK collect"));
        QCOMPARE(wordOf(m_cashier->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));
        QCOMPARE(wordOf(m_owner->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));
        const QString paid = money(total) + QLatin1Char('|') + money(collected);
        QCOMPARE(saleFigures(*m_cashier, QStringLiteral("STN"), sale), paid);
        QCOMPARE(saleFigures(*m_owner, QStringLiteral("STN"), sale), paid);
        QCOMPARE(serverStates(), paid);
        return;
    }

    const QString token = memberToken(QStringLiteral("cashier"));
    QVERIFY2(!token.isEmpty(), qPrintable(ApiClient::instance().lastError()));
    const QString device = QStringLiteral("forged-cashier");
    QVariantMap copy = serverCopy(*m_standin, m_business, QStringLiteral("sales"), sale);
    QVERIFY(!copy.isEmpty());
    if (write == QLatin1String("forged")) {
        copy.insert(QStringLiteral("paid"), 1000000);
        copy.insert(QStringLiteral("total"), 5);
        const Pushed pushed = pushAs(m_business, token, device, {record(QStringLiteral("sales"), sale, copy)});
        QVERIFY2(pushed.ok && pushed.acked.size() == 1 && pushed.refused.isEmpty(),
                 qPrintable(ApiClient::instance().lastError()));
        QCOMPARE(serverStates(), made);
        // What the server made of her copy reaches her device too.
        QCOMPARE(pulledOnHerDevice(m_business, token, device, QStringLiteral("sales"), sale), made);
        QCOMPARE(wordOf(m_owner->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));
        QCOMPARE(saleFigures(*m_owner, QStringLiteral("STN"), sale), made);
        QCOMPARE(serverStates(), made);
        return;
    }

    // The copy of her collection states it paid; its money goes out on the next page.
    copy.insert(QStringLiteral("paid"), collected);
    Pushed pushed = pushAs(m_business, token, device, {record(QStringLiteral("sales"), sale, copy)});
    QVERIFY2(pushed.ok && pushed.acked.size() == 1 && pushed.refused.isEmpty(),
             qPrintable(ApiClient::instance().lastError()));
    QCOMPARE(serverStates(), made);
    const QString stationCash = scalarOn(*m_owner, QStringLiteral("SELECT firestore_id FROM accounts WHERE name='Station Cash'"));
    const QString id = QStringLiteral("atx_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QVariantMap posting{{QStringLiteral("firestore_id"), id},
                              {QStringLiteral("business_id"), QString::number(m_business)},
                              {QStringLiteral("branch_uuid"),
                               scalarOn(*m_owner, QStringLiteral("SELECT branch_uuid FROM branches WHERE code='STN'"))},
                              {QStringLiteral("account_firestore_id"), stationCash},
                              {QStringLiteral("reference"), sale + QStringLiteral("-DUE")},
                              {QStringLiteral("type"), QStringLiteral("Sell")},
                              {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                              {QStringLiteral("credit"), collected},
                              {QStringLiteral("debit"), 0},
                              {QStringLiteral("description"), QStringLiteral("Due collected")},
                              {QStringLiteral("transaction_time"), QStringLiteral("2027-01-02 12:00:00")}};
    pushed = pushAs(m_business, token, device, {record(QStringLiteral("account_transactions"), id, posting)});
    QVERIFY2(pushed.ok && pushed.acked.size() == 1 && pushed.refused.isEmpty(),
             qPrintable(ApiClient::instance().lastError()));
    const QString paid = money(total) + QLatin1Char('|') + money(collected);
    QCOMPARE(serverStates(), paid);
    // Her copy stated again once its money came: a version of the server's, which her device
    // reads too.
    QCOMPARE(pulledOnHerDevice(m_business, token, device, QStringLiteral("sales"), sale), paid);
    QCOMPARE(wordOf(m_owner->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));
    QCOMPARE(saleFigures(*m_owner, QStringLiteral("STN"), sale), paid);
    QCOMPARE(serverStates(), paid);
}

void TestMemberWrites::anExchangesExpenseIsWhatItsGoodsCost_data()
{
    QTest::addColumn<QString>("write");
    QTest::addColumn<double>("amount");
    QTest::addColumn<bool>("taken");
    QTest::newRow("what the goods it handed out cost, ahead of its exchange") << QStringLiteral("with") << 150.0 << true;
    QTest::newRow("1,000,000, ahead of its exchange") << QStringLiteral("with") << 1000000.0 << false;
    QTest::newRow("1,000,000 of an exchange the server holds") << QStringLiteral("held") << 1000000.0 << false;
    QTest::newRow("what an exchange the server holds handed out") << QStringLiteral("held") << 150.0 << true;
    QTest::newRow("of an exchange nowhere") << QStringLiteral("none") << 150.0 << false;
}

// The station's cashier, who may record an expiry exchange, pushes with her own token the
// expense that books what the fresh goods it handed out cost (no account, its notes naming
// the exchange), ahead of the exchange in the same page, after it, or naming none: the
// server takes it only at what the exchange's lines hand out (3 units at 50), refusing any
// other amount with the reason, and the owner's books hold no expense it refused.
void TestMemberWrites::anExchangesExpenseIsWhatItsGoodsCost()
{
    QFETCH(QString, write);
    QFETCH(double, amount);
    QFETCH(bool, taken);
    static int exchanges = 0;
    const QString exchange = QStringLiteral("STN-C1-EXC-%1").arg(900 + ++exchanges);
    const QString station = scalarOn(*m_owner, QStringLiteral("SELECT branch_uuid FROM branches WHERE code='STN'"));
    const QVariantMap exchangeRecord{
        {QStringLiteral("exchange_no"), exchange},
        {QStringLiteral("business_id"), QString::number(m_business)},
        {QStringLiteral("branch_uuid"), station},
        {QStringLiteral("customer_name"), QStringLiteral("Karim")},
        {QStringLiteral("exchange_date"), QStringLiteral("2027-01-02")},
        {QStringLiteral("total_qty"), 3},
        {QStringLiteral("total_new_qty"), 3},
        // What it says it cost is no figure of its lines.
        {QStringLiteral("total_cost"), 1000000},
        {QStringLiteral("status"), QStringLiteral("Completed")},
        {QStringLiteral("lines"),
         QVariantList{QVariantMap{{QStringLiteral("sku"), QStringLiteral("P1")},
                                  {QStringLiteral("qty"), 3},
                                  {QStringLiteral("new_qty"), 3},
                                  {QStringLiteral("unit_cost"), 50},
                                  {QStringLiteral("cost_total"), 1000000}}}}};
    const QString expense = QStringLiteral("exp_%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    const QVariantMap expenseRecord{
        {QStringLiteral("firestore_id"), expense},
        {QStringLiteral("business_id"), QString::number(m_business)},
        {QStringLiteral("branch_uuid"), station},
        {QStringLiteral("title"), QStringLiteral("Expiry Exchange %1 \u2013 Karim").arg(exchange)},
        {QStringLiteral("category"), QStringLiteral("Expiry Replacement")},
        {QStringLiteral("amount"), amount},
        {QStringLiteral("expense_date"), QStringLiteral("2027-01-02")},
        {QStringLiteral("payment_method"), QStringLiteral("Non-cash (stock)")},
        {QStringLiteral("account_id"), 0},
        {QStringLiteral("notes"), QStringLiteral("Auto from %1 \u2013 replacement cost, no cash movement").arg(exchange)}};
    const QString token = memberToken(QStringLiteral("cashier"));
    QVERIFY2(!token.isEmpty(), qPrintable(ApiClient::instance().lastError()));
    const QString device = QStringLiteral("forged-cashier");
    QList<QVariantMap> page{record(QStringLiteral("expenses"), expense, expenseRecord)};
    if (write == QLatin1String("held")) {
        const Pushed first = pushAs(m_business, token, device,
                                    {record(QStringLiteral("expiry_exchanges"), exchange, exchangeRecord)});
        QVERIFY2(first.ok && first.acked.size() == 1, qPrintable(ApiClient::instance().lastError()));
    } else if (write == QLatin1String("with")) {
        page << record(QStringLiteral("expiry_exchanges"), exchange, exchangeRecord);
    }
    const Pushed pushed = pushAs(m_business, token, device, page);
    QVERIFY2(pushed.ok, qPrintable(ApiClient::instance().lastError()));
    QCOMPARE(pushed.acked.size(), page.size() - (taken ? 0 : 1));
    QCOMPARE(pushed.refused.size(), taken ? 0 : 1);
    if (!taken) {
        QCOMPARE(pushed.refused.first().value(QStringLiteral("record_id")).toString(), expense);
        const QString message = pushed.refused.first().value(QStringLiteral("message")).toString();
        QVERIFY2(message.contains(exchange)
                     && message.contains(write == QLatin1String("none") ? QStringLiteral("does not hold")
                                                                        : QStringLiteral("(150.00), not 1000000.00")),
                 qPrintable(message));
    }
    QCOMPARE(serverCopy(*m_standin, m_business, QStringLiteral("expenses"), expense).isEmpty(), !taken);
    QCOMPARE(wordOf(m_owner->ask(QStringLiteral("sync")), 2), QStringLiteral("1"));
    QCOMPARE(scalarOn(*m_owner, QStringLiteral("SELECT printf('%.2f', COALESCE(SUM(amount),0)) FROM expenses WHERE "
                                               "firestore_id='%1'")
                                    .arg(expense)),
             taken ? QStringLiteral("150.00") : QStringLiteral("0.00"));
}

ORVANE_TEST_MAIN(TestMemberWrites)
#include "tst_memberwrites.moc"
