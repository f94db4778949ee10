// One invoice changed on two devices while they were apart, each device its own program
// process on one loopback server: two edits, two collections of the same due, a deletion
// against a collection (in both orders of arrival). Every such pair is listed in Sync
// Conflicts on both devices with both versions; until the owner chooses both hold the same
// state, with the stock and money of the version in force, and the choice reaches both.
// The server's side of it is held first on its own: a push that names no base version is
// taken as before.

#include "shoptill.h"
#include "cloud/apiclient.h"
#include "support/cloudstandin.h"
#include "support/testenvironment.h"
#include "support/testmain.h"

#include <QJsonArray>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

#include <memory>
#include <optional>

class TestDocConflicts : public QObject
{
    Q_OBJECT

private slots:
    void theServerWeighsAWriteByTheVersionItWasMadeFrom_data();
    void theServerWeighsAWriteByTheVersionItWasMadeFrom();
    void figuresRestatedFromOlderLinesKeepTheHeldLinesTotal_data();
    void figuresRestatedFromOlderLinesKeepTheHeldLinesTotal();
    void twoEditsApartAreListedAndTheChoiceReachesBoth_data();
    void twoEditsApartAreListedAndTheChoiceReachesBoth();
    void twoEditsOfAPurchaseApartAreListedWithTheirStock();
    void aPullWhileAnEditWaitsKeepsTheEditsBase();
    void twoCollectionsOfOneDueAreListedWithWhatIsOwed();
    void aDeletionFirstMeetsACollectionMadeApart_data();
    void aDeletionFirstMeetsACollectionMadeApart();
    void aCollectionFirstMeetsADeletionMadeApart_data();
    void aCollectionFirstMeetsADeletionMadeApart();
    void aCustomersPaymentSpreadApartMeetsTheDeletion_data();
    void aCustomersPaymentSpreadApartMeetsTheDeletion();
    void aDeletedSaleThatComesBackKeepsItsDiscount();
    void aCollectionApartMeetsTheOwnersChosenDeletion();
    void aNumberGivenAgainAfterADeletionIsANewSale_data();
    void aNumberGivenAgainAfterADeletionIsANewSale();
    void anEditApartMeetsADeletionOfASale_data();
    void anEditApartMeetsADeletionOfASale();
    void anEditApartMeetsADeletionOfAPurchase_data();
    void anEditApartMeetsADeletionOfAPurchase();
    void aCashiersEditApartMeetsTheOwnersDeletion();
    void aCashiersPaidEditApartMeetsTheManagersDeletion_data();
    void aCashiersPaidEditApartMeetsTheManagersDeletion();
    void aCollectionAfterTheDeletionWasKeptIsListedAlike();
    void aLinkTakenBackByTheChosenDeletionLeavesTheTillAsKnown();
    void repeatedEntriesOfAnEarlierReleaseEndAsOne();
    void aPulledEntryNeverRewritesThisDevicesSide();
    void anOverpaymentGivesBackWhatIsOwed_data();
    void anOverpaymentGivesBackWhatIsOwed();
    void aCreateOnAnotherDocumentsNumberIsAConflict_data();
    void aCreateOnAnotherDocumentsNumberIsAConflict();

private:
    // The rows of a deletion met by a collection, the deletion or the collection first.
    static void deleteMeetsCollectionRows(bool deletionFirst);
    void deleteMeetsACollectionMadeApart();
    // The rows of an edit met by a deletion, of a sale or of a purchase.
    static void editMeetsDeletionRows(const char* kind);
    void editApartMeetsADeletion();
};

namespace {

QVariantMap pushed(const QString& op, const QVariantMap& payload, qint64 base = -1, bool figuresOnly = false,
                   double posted = -1)
{
    QVariantMap record{{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
                       {QStringLiteral("record_type"), QStringLiteral("sales")},
                       {QStringLiteral("record_id"), QStringLiteral("INV-1")},
                       {QStringLiteral("operation"), op},
                       {QStringLiteral("payload"), payload}};
    if (base >= 0) {
        record.insert(QStringLiteral("base_version"), base);
        record.insert(QStringLiteral("figures_only"), figuresOnly);
    }
    if (posted >= 0)
        record.insert(QStringLiteral("figures"), QVariantMap{{QStringLiteral("figures_posted"), posted}});
    return record;
}

// A copy of the sale; `posted` (when not negative) the sum of the postings it was made from.
QVariantMap saleCopy(double qty, double paid, double posted = -1)
{
    QVariantMap copy{{QStringLiteral("sale_id"), QStringLiteral("INV-1")},
            {QStringLiteral("customer_id"), QStringLiteral("CUS-1")},
            {QStringLiteral("sale_date"), QStringLiteral("2026-12-30 10:00:00")},
            {QStringLiteral("total"), qty * 1000},
            {QStringLiteral("paid"), paid},
            {QStringLiteral("lines"),
             QVariantList{QVariantMap{{QStringLiteral("sku"), QStringLiteral("P1")},
                                      {QStringLiteral("qty"), qty},
                                      {QStringLiteral("unit_price"), 1000},
                                      {QStringLiteral("line_total"), qty * 1000}}}}};
    if (posted >= 0)
        copy.insert(QStringLiteral("figures_posted"), posted);
    return copy;
}

// An owner's shop with a station and its cashier signed in on a device of her own, who sold
// 2 × P1 there (paid `paid`) and synced, and the owner synced after: where the cases of a
// cashier's change meeting the owner's start.
bool cashierSoldAtTheStation(ShopTill& owner, ShopTill& cashier, int paid, QString* sale, QString* error)
{
    if (!owner.start(error) || !cashier.start(error))
        return false;
    for (const char* step : {"setup owner@tills.test password1 Corner_Shop 01711000000 Dhaka", "stock",
                             "branch Station STN", "use STN", "employee rina@tills.test cashier12 STN", "use main",
                             "transfer P1 4 STN", "sync", "use STN"}) {
        if (owner.ask(QLatin1String(step)).isEmpty()) {
            *error = QStringLiteral("owner: ") + QLatin1String(step);
            return false;
        }
    }
    if (cashier.ask(QStringLiteral("signin rina@tills.test cashier12")).isEmpty()) {
        *error = QStringLiteral("the cashier could not sign in");
        return false;
    }
    *sale = cashier.ask(QStringLiteral("sell P1 2 CUS-1 %1").arg(paid)).section(QLatin1Char(' '), 2, 2);
    if (sale->isEmpty() || cashier.ask(QStringLiteral("sync")).isEmpty() || owner.ask(QStringLiteral("sync")).isEmpty()) {
        *error = QStringLiteral("the cashier's sale did not reach the owner");
        return false;
    }
    return true;
}

// The owner's business on a stand-in of its own, pushed to record by record as a device
// pushes, with what the server answered to the last push.
struct ServerPushes
{
    CloudStandin standin{cloudStandinProgram()};
    std::optional<TestEnvironment> env;
    qint64 business = 0;
    QList<QVariantMap> acked, conflicts, refused;
    QString error;

    bool start()
    {
        if (!standin.start()) {
            error = standin.errorString();
            return false;
        }
        env.emplace();
        ApiClient& api = ApiClient::instance();
        api.configure(standin.baseUrl(), 10000, QString());
        if (!api.registerAccount(QStringLiteral("Owner"), QStringLiteral("owner@server.test"), QStringLiteral("password1"),
                                 QStringLiteral("Corner Shop"), {})) {
            error = api.lastError();
            return false;
        }
        business = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
        return true;
    }
    bool push(const QVariantMap& record)
    {
        acked.clear();
        conflicts.clear();
        refused.clear();
        return ApiClient::instance().pushRecords(business, {record}, &acked, &conflicts, &refused);
    }
    // The server's copies of the business's records.
    QJsonArray records()
    {
        return standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
            .value(QStringLiteral("records"))
            .toArray();
    }
};

// Two devices of one owner on one server, the shop set up on A and signed in to on B.
struct TwoDevices
{
    CloudStandin standin{cloudStandinProgram()};
    QTemporaryDir folders;
    std::unique_ptr<ShopTill> a;
    std::unique_ptr<ShopTill> b;
    QString error;

    // `bins`: the shop keeps its stock in bins (warehouse stock mode on, the Main Store).
    bool start(bool bins = false)
    {
        if (!standin.start() || !folders.isValid())
            return false;
        a = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("a")), QStringLiteral("A"));
        b = std::make_unique<ShopTill>(standin.baseUrl(), folders.filePath(QStringLiteral("b")), QStringLiteral("B"));
        return a->start(&error) && b->start(&error)
            && !a->ask(QStringLiteral("setup owner@apart.test password1 Corner_Shop 01711000000 Dhaka")).isEmpty()
            && (!bins || a->ask(QStringLiteral("bins")).startsWith(QLatin1String("OK ")))
            && !a->ask(QStringLiteral("stock")).isEmpty() && !a->ask(QStringLiteral("sync")).isEmpty()
            && !b->ask(QStringLiteral("signin owner@apart.test password1")).isEmpty();
    }
    // A credit sale of two phones made on A, 1,000 paid, on both devices.
    QString sale()
    {
        const QString sold = a->ask(QStringLiteral("sell P1 2 CUS-1 1000"));
        syncAll(1);
        return sold.section(QLatin1Char(' '), 2, 2);
    }
    void offline() { standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}}); }
    void online() { standin.clearFaults(); }
    // `rounds` of A then B syncing; each answer of the last round.
    QStringList syncAll(int rounds, ShopTill* first = nullptr)
    {
        ShopTill* one = first ? first : a.get();
        ShopTill* two = one == a.get() ? b.get() : a.get();
        QStringList last;
        for (int r = 0; r < rounds; ++r) {
            last.clear();
            for (ShopTill* device : {one, two})
                last << device->name + QStringLiteral(": ") + device->ask(QStringLiteral("sync"));
        }
        return last;
    }
    QJsonArray conflicts(ShopTill& device) { return device.json(QStringLiteral("conflicts"), &error).toArray(); }
    QJsonObject digest(ShopTill& device) { return device.json(QStringLiteral("digest MAIN"), &error).toObject(); }
    QJsonObject figures(ShopTill& device) { return device.json(QStringLiteral("figures MAIN"), &error).toObject(); }
};

// A copy of a folder's files (a device's data folder, while the device is stopped).
// ORVANE_TWOTILLS_KEEP=<folder> keeps a copy of both devices' folders under <folder>/<stage>,
// to open their files in the window after. A device waits idle between commands, so its file
// and its write-ahead log copied together are a whole state.
bool keepFoldersIfAsked(TwoDevices& d, const QString& stage)
{
    const QString keep = qEnvironmentVariable("ORVANE_TWOTILLS_KEEP");
    if (keep.isEmpty())
        return true;
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        if (!copyFolder(device->folder, QDir(keep).filePath(stage + QLatin1Char('/') + device->name))) {
            d.error = QStringLiteral("could not copy %1").arg(device->folder);
            return false;
        }
    }
    qInfo().noquote() << "device folders kept in" << QDir(keep).filePath(stage);
    return true;
}

// Both devices read the same stock, sales, lines, accounts, figures and conflicts.
QString disagreement(TwoDevices& d)
{
    for (const bool digest : {true, false}) {
        const QJsonObject onA = digest ? d.digest(*d.a) : d.figures(*d.a);
        const QJsonObject onB = digest ? d.digest(*d.b) : d.figures(*d.b);
        if (onA.isEmpty() || onB.isEmpty())
            return QStringLiteral("no reading: ") + d.error;
        for (const QString& key : onA.keys())
            if (onA.value(key) != onB.value(key))
                return key + QStringLiteral(": A ") + compactJson(onA.value(key)) + QStringLiteral(" B ")
                       + compactJson(onB.value(key));
    }
    return {};
}

QString stockOf(TwoDevices& d, ShopTill& device, const QString& sku)
{
    for (const QJsonValue& v : d.digest(device).value(QStringLiteral("stock")).toArray())
        if (v.toString().section(QLatin1Char('|'), 0, 0) == sku)
            return v.toString().section(QLatin1Char('|'), 1);
    return {};
}

// What the postings that name the sale pay it, whatever its stored figure says.
QString postedFor(ShopTill& device, const QString& sale)
{
    QString error;
    return device
        .json(QStringLiteral("rows SELECT printf('%.2f', COALESCE(SUM(COALESCE(credit,0)-COALESCE(debit,0)),0)) "
                             "FROM account_transactions WHERE reference='%1' OR reference LIKE '%1-%'")
                  .arg(sale),
              &error)
        .toArray()
        .first()
        .toString();
}

QString linesOf(TwoDevices& d, ShopTill& device)
{
    return compactJson(d.digest(device).value(QStringLiteral("sale_lines")).toArray());
}

// The server's sync_conflicts records, and whether it holds the document (not deleted).
QJsonArray serverRecords(TwoDevices& d, const QString& type)
{
    const qint64 business = d.a->ask(QStringLiteral("business")).section(QLatin1Char(' '), 2, 2).toLongLong();
    QJsonArray out;
    for (const QJsonValue& v : d.standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
                                   .value(QStringLiteral("records"))
                                   .toArray()) {
        if (v[QStringLiteral("record_type")].toString() == type)
            out.append(v);
    }
    return out;
}

// Two devices on a server that keeps its data in `file`, the shop set up as start() does.
bool startOnFile(TwoDevices& d, const QString& file)
{
    d.standin.stop();
    if (!d.standin.start({QStringLiteral("--data"), file}) || !d.folders.isValid())
        return false;
    d.a = std::make_unique<ShopTill>(d.standin.baseUrl(), d.folders.filePath(QStringLiteral("a")), QStringLiteral("A"));
    d.b = std::make_unique<ShopTill>(d.standin.baseUrl(), d.folders.filePath(QStringLiteral("b")), QStringLiteral("B"));
    return d.a->start(&d.error) && d.b->start(&d.error)
        && !d.a->ask(QStringLiteral("setup owner@apart.test password1 Corner_Shop 01711000000 Dhaka")).isEmpty()
        && !d.a->ask(QStringLiteral("stock")).isEmpty() && !d.a->ask(QStringLiteral("sync")).isEmpty()
        && !d.b->ask(QStringLiteral("signin owner@apart.test password1")).isEmpty();
}

// The server stopped, its file changed by `statements` (the feed's counter moved on to its
// last version), and everything started again.
QString changeServerFile(TwoDevices& d, const QString& file, const QStringList& statements)
{
    for (ShopTill* device : {d.a.get(), d.b.get()})
        device->stop();
    d.standin.stop();
    QString error;
    {
        const QString connection = QStringLiteral("server-file");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
            db.setDatabaseName(file);
            if (!db.open())
                error = db.lastError().text();
            QSqlQuery q(db);
            for (const QString& sql : statements + QStringList{QStringLiteral(
                                          "UPDATE counters SET value=(SELECT MAX(version) FROM sync_records) "
                                          "WHERE name LIKE 'sync:%'")}) {
                if (error.isEmpty() && !q.exec(sql))
                    error = q.lastError().text() + QStringLiteral(": ") + sql;
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(connection);
    }
    if (!error.isEmpty())
        return error;
    if (!d.standin.start({QStringLiteral("--data"), file}))
        return d.standin.errorString();
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        device->url = d.standin.baseUrl();
        if (!device->start(&error) || device->ask(QStringLiteral("restore")).isEmpty())
            return device->name + QStringLiteral(" did not start again: ") + error;
    }
    return {};
}

// What a device's file holds of the conflict store and the outbox: it must not grow across
// syncs that change nothing.
QString storeSize(ShopTill& device)
{
    QString error;
    return compactJson(device
                           .json(QStringLiteral("rows SELECT (SELECT COUNT(*) FROM sync_conflicts), "
                                                "(SELECT COUNT(*) FROM sync_outbox)"),
                                 &error)
                           .toArray());
}

} // namespace

void TestDocConflicts::theServerWeighsAWriteByTheVersionItWasMadeFrom_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<double>("qty");
    QTest::addColumn<double>("paid");
    QTest::addColumn<int>("base");     // -1: none; 0: the version before the other device's write; 1: the latest
    QTest::addColumn<bool>("figuresOnly");
    QTest::addColumn<bool>("serverDeleted");
    QTest::addColumn<QString>("reason"); // empty: taken
    QTest::addColumn<double>("storedQty");
    QTest::addColumn<double>("storedPaid");
    QTest::addColumn<double>("otherQty");    // the other device's copy: its quantity,
    QTest::addColumn<double>("otherPosted"); // the postings it was made from (-1: not said)
    QTest::addColumn<double>("sentPosted");  // a deletion's postings (-1: not said)

    QTest::newRow("no base: taken as before, over the newer copy")
        << "upsert" << 1.0 << 1000.0 << -1 << false << false << "" << 1.0 << 1000.0 << 3.0 << -1.0 << -1.0;
    QTest::newRow("an edit made from the latest copy")
        << "upsert" << 1.0 << 1000.0 << 1 << false << false << "" << 1.0 << 1000.0 << 3.0 << -1.0 << -1.0;
    QTest::newRow("an edit made from an older copy")
        << "upsert" << 1.0 << 1000.0 << 0 << false << false << "edited" << 3.0 << 1000.0 << 3.0 << -1.0 << -1.0;
    QTest::newRow("the same edit made on both")
        << "upsert" << 3.0 << 1000.0 << 0 << false << false << "" << 3.0 << 1000.0 << 3.0 << -1.0 << -1.0;
    QTest::newRow("an edit over a copy that only restated figures")
        << "upsert" << 1.0 << 1000.0 << 0 << false << false << "" << 1.0 << 1000.0 << 2.0 << -1.0 << -1.0;
    QTest::newRow("figures restated from an older copy")
        << "upsert" << 2.0 << 1500.0 << 0 << true << false << "" << 3.0 << 1500.0 << 3.0 << -1.0 << -1.0;
    QTest::newRow("a deletion made from an older copy")
        << "delete" << 2.0 << 1000.0 << 0 << false << false << "changed" << 3.0 << 1000.0 << 3.0 << -1.0 << -1.0;
    QTest::newRow("a deletion meets a payment made apart")
        << "delete" << 2.0 << 1000.0 << 0 << false << false << "changed" << 2.0 << 1000.0 << 2.0 << 1500.0 << 1000.0;
    QTest::newRow("a deletion over a copy made from the same records")
        << "delete" << 2.0 << 1000.0 << 0 << false << false << "" << 0.0 << 0.0 << 2.0 << 1000.0 << 1000.0;
    QTest::newRow("a change made from a copy since deleted")
        << "upsert" << 2.0 << 1500.0 << 0 << true << true << "deleted" << 0.0 << 0.0 << 3.0 << -1.0 << -1.0;
}

void TestDocConflicts::theServerWeighsAWriteByTheVersionItWasMadeFrom()
{
    QFETCH(QString, operation);
    QFETCH(double, qty);
    QFETCH(double, paid);
    QFETCH(int, base);
    QFETCH(bool, figuresOnly);
    QFETCH(bool, serverDeleted);
    QFETCH(QString, reason);
    QFETCH(double, storedQty);
    QFETCH(double, storedPaid);
    QFETCH(double, otherQty);
    QFETCH(double, otherPosted);
    QFETCH(double, sentPosted);
    const bool deletedAfter = serverDeleted || (reason.isEmpty() && operation == QLatin1String("delete"));

    ServerPushes server;
    QVERIFY2(server.start(), qPrintable(server.error));
    const QList<QVariantMap>& acked = server.acked;
    const QList<QVariantMap>& conflicts = server.conflicts;
    const auto push = [&](const QVariantMap& record) { return server.push(record); };
    // The sale as both devices had it, then the other device's change of it (with the postings
    // its copy counts: the server weighs a deletion by the records it holds).
    QVERIFY(push(pushed(QStringLiteral("upsert"), saleCopy(2, 1000))));
    const qint64 first = acked.value(0).value(QStringLiteral("version")).toLongLong();
    if (otherPosted > 0)
        QVERIFY(push({{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
                      {QStringLiteral("record_type"), QStringLiteral("account_transactions")},
                      {QStringLiteral("record_id"), QStringLiteral("atx-other")},
                      {QStringLiteral("operation"), QStringLiteral("upsert")},
                      {QStringLiteral("payload"), QVariantMap{{QStringLiteral("reference"), QStringLiteral("INV-1")},
                                                              {QStringLiteral("type"), QStringLiteral("Sale")},
                                                              {QStringLiteral("credit"), otherPosted},
                                                              {QStringLiteral("debit"), 0}}}}));
    QVERIFY(push(serverDeleted ? pushed(QStringLiteral("delete"), {{QStringLiteral("sale_id"), QStringLiteral("INV-1")}})
                               : pushed(QStringLiteral("upsert"), saleCopy(otherQty, 1000, otherPosted))));
    const qint64 latest = acked.value(0).value(QStringLiteral("version")).toLongLong();
    QVERIFY(latest > first);

    QVERIFY(push(pushed(operation, saleCopy(qty, paid), base < 0 ? -1 : base == 0 ? first : latest, figuresOnly,
                        sentPosted)));
    if (reason.isEmpty()) {
        QCOMPARE(acked.size(), 1);
        QCOMPARE(conflicts.size(), 0);
        // Figures restated from an older copy are taken onto the newer content, and named no
        // version: the device still reads the newer copy back.
        if (figuresOnly)
            QCOMPARE(acked.first().value(QStringLiteral("version")).toLongLong(), 0);
    } else {
        QCOMPARE(acked.size(), 0);
        QCOMPARE(conflicts.size(), 1);
        const QVariantMap c = conflicts.first();
        QCOMPARE(c.value(QStringLiteral("reason")).toString(), reason);
        QCOMPARE(c.value(QStringLiteral("version")).toLongLong(), latest);
        QCOMPARE(c.value(QStringLiteral("deleted")).toBool(), serverDeleted);
    }
    QJsonArray records;
    for (const QJsonValue& v : server.records())
        if (v[QStringLiteral("record_type")].toString() == QLatin1String("sales"))
            records.append(v);
    QCOMPARE(records.size(), 1);
    const QJsonObject held = records.first().toObject();
    QCOMPARE(held.value(QStringLiteral("deleted")).toBool(), deletedAfter);
    if (!deletedAfter) {
        const QJsonObject payload = held.value(QStringLiteral("payload")).toObject();
        QCOMPARE(payload.value(QStringLiteral("lines")).toArray().first().toObject().value(QStringLiteral("qty")).toDouble(),
                 storedQty);
        QCOMPARE(payload.value(QStringLiteral("paid")).toDouble(), storedPaid);
    }
}

void TestDocConflicts::figuresRestatedFromOlderLinesKeepTheHeldLinesTotal_data()
{
    QTest::addColumn<bool>("sums");          // the copies carry their base and their records' sums
    QTest::addColumn<double>("returned");    // what the restating device's returns took off
    QTest::addColumn<double>("total");       // the total held after
    QTest::addColumn<double>("tax");         // the tax held after
    // Two phones sold; the other device made it three, then a device that still had two
    // collected 1,500 (and took back what `returned` says) and restated the figures.
    QTest::newRow("a copy stating only its figures") << false << 0.0 << 3000.0 << 150.0;
    QTest::newRow("a copy with its base and sums") << true << 0.0 << 3000.0 << 150.0;
    QTest::newRow("the restating device took a return") << true << 400.0 << 2600.0 << 130.0;
}

// A collection made on a device that had not yet pulled another device's change of the lines
// sends the figures of its older lines: the server keeps the newer lines and the paid the
// collection made, and the total those lines make, never the older lines' total.
void TestDocConflicts::figuresRestatedFromOlderLinesKeepTheHeldLinesTotal()
{
    QFETCH(bool, sums);
    QFETCH(double, returned);
    QFETCH(double, total);
    QFETCH(double, tax);

    ServerPushes server;
    QVERIFY2(server.start(), qPrintable(server.error));
    const QList<QVariantMap>& acked = server.acked;
    const QList<QVariantMap>& conflicts = server.conflicts;
    const auto push = [&](const QVariantMap& record) { return server.push(record); };
    // A copy of `qty` phones at 1,000 with 5% tax, after the returns it counts.
    const auto copy = [&](double qty, double paid, double returnedTotal) {
        QVariantMap c = saleCopy(qty, paid);
        const double base = qty * 1000;
        c.insert(QStringLiteral("total"), base - returnedTotal);
        c.insert(QStringLiteral("tax"), (base - returnedTotal) * 0.05);
        if (sums) {
            c.insert(QStringLiteral("base_total"), base);
            c.insert(QStringLiteral("base_tax"), base * 0.05);
            c.insert(QStringLiteral("figures_posted"), paid);
            c.insert(QStringLiteral("figures_returned_total"), returnedTotal);
            c.insert(QStringLiteral("figures_returned_tax"), returnedTotal * 0.05);
        }
        return c;
    };
    QVERIFY(push(pushed(QStringLiteral("upsert"), copy(2, 1000, 0))));
    const qint64 first = acked.value(0).value(QStringLiteral("version")).toLongLong();
    QVERIFY(push(pushed(QStringLiteral("upsert"), copy(3, 1000, 0), first)));
    QCOMPARE(acked.size(), 1);

    QVERIFY(push(pushed(QStringLiteral("upsert"), copy(2, 1500, returned), first, true)));
    QCOMPARE(acked.size(), 1);
    QCOMPARE(conflicts.size(), 0);
    const QJsonArray records = server.records();
    QCOMPARE(records.size(), 1);
    const QJsonObject payload = records.first().toObject().value(QStringLiteral("payload")).toObject();
    QCOMPARE(payload.value(QStringLiteral("lines")).toArray().first().toObject().value(QStringLiteral("qty")).toDouble(),
             3.0);
    QCOMPARE(payload.value(QStringLiteral("paid")).toDouble(), 1500.0);
    QCOMPARE(payload.value(QStringLiteral("total")).toDouble(), total);
    QCOMPARE(payload.value(QStringLiteral("tax")).toDouble(), tax);
}

void TestDocConflicts::twoEditsApartAreListedAndTheChoiceReachesBoth_data()
{
    QTest::addColumn<QString>("chooser");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QString>("keptQty");
    QTest::addColumn<QString>("keptStock");
    // A set three, B one; A's reached the server first and is in force.
    QTest::newRow("the owner keeps B's on A") << "A" << "remote" << "1.000" << "9.000";
    QTest::newRow("the owner keeps B's on B") << "B" << "local" << "1.000" << "9.000";
    QTest::newRow("the owner keeps A's on B") << "B" << "remote" << "3.000" << "7.000";
}

void TestDocConflicts::twoEditsApartAreListedAndTheChoiceReachesBoth()
{
    QFETCH(QString, chooser);
    QFETCH(QString, choice);
    QFETCH(QString, keptQty);
    QFETCH(QString, keptStock);
    TwoDevices d;
    QVERIFY2(d.start(), qPrintable(d.error + d.standin.errorString()));
    const QString sale = d.sale();
    QVERIFY(!sale.isEmpty());

    d.offline();
    QVERIFY(!d.a->ask(QStringLiteral("editsale %1 3").arg(sale)).isEmpty());
    QVERIFY(!d.b->ask(QStringLiteral("editsale %1 1").arg(sale)).isEmpty());
    d.online();
    const QStringList synced = d.syncAll(2);

    // Listed on both, with both versions; A's edit is what both hold, with its stock.
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        const QJsonArray list = d.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list) + synced.join(' ')));
        const QJsonObject entry = list.first().toObject();
        QCOMPARE(entry.value(QStringLiteral("record")).toString(), sale);
        QCOMPARE(entry.value(QStringLiteral("reason")).toString(), QStringLiteral("edited"));
        const QJsonObject mine = entry.value(QStringLiteral("local")).toObject();
        const QJsonObject theirs = entry.value(QStringLiteral("remote")).toObject();
        QCOMPARE(mine.value(QStringLiteral("qty")).toDouble(), device == d.a.get() ? 3.0 : 1.0);
        QCOMPARE(theirs.value(QStringLiteral("qty")).toDouble(), device == d.a.get() ? 1.0 : 3.0);
        QCOMPARE(mine.value(QStringLiteral("in_force")).toBool(), device == d.a.get());
        QCOMPARE(theirs.value(QStringLiteral("in_force")).toBool(), device != d.a.get());
        QCOMPARE(linesOf(d, *device), QStringLiteral("[\"%1|P1|3.000\"]").arg(sale));
        QCOMPARE(stockOf(d, *device, QStringLiteral("P1")), QStringLiteral("7.000"));
    }
    QString apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));

    // The owner's choice, made on one device, reaches the other with its stock.
    ShopTill& choosing = chooser == QLatin1String("A") ? *d.a : *d.b;
    QVERIFY(!choosing.ask(QStringLiteral("resolve %1 %2").arg(sale, choice)).isEmpty());
    d.syncAll(2, &choosing);
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(d.conflicts(*device), QJsonArray());
        QCOMPARE(linesOf(d, *device), QStringLiteral("[\"%1|P1|%2\"]").arg(sale, keptQty));
        QCOMPARE(stockOf(d, *device, QStringLiteral("P1")), keptStock);
    }
    apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

// A's edit waits while a pull brings B's newer edit (A's push is lost on the way, its pull is
// not): the copy A later sends names the version its edit was made from, so B's edit is not
// written over without a word.
void TestDocConflicts::aPullWhileAnEditWaitsKeepsTheEditsBase()
{
    TwoDevices d;
    QVERIFY2(d.start(), qPrintable(d.error + d.standin.errorString()));
    const QString sale = d.sale();
    QVERIFY(!sale.isEmpty());

    QVERIFY(!d.b->ask(QStringLiteral("editsale %1 1").arg(sale)).isEmpty());
    QVERIFY(!d.b->ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!d.a->ask(QStringLiteral("editsale %1 3").arg(sale)).isEmpty());
    const QString business = d.a->ask(QStringLiteral("business")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!business.isEmpty());
    d.standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")},
                        {QStringLiteral("method"), QStringLiteral("POST")},
                        {QStringLiteral("path"), QStringLiteral("/v1/businesses/%1/sync/push").arg(business)},
                        {QStringLiteral("times"), -1}});
    d.a->ask(QStringLiteral("sync"));
    d.online();
    const QStringList synced = d.syncAll(2);

    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        const QJsonArray list = d.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list) + synced.join(' ')));
        QCOMPARE(list.first().toObject().value(QStringLiteral("reason")).toString(), QStringLiteral("edited"));
    }
    const QString apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

// A purchase of two phones made on A: A sets it to three, B to one while apart. Both hold A's
// three (the stock thirteen), and the owner's choice of B's one reaches both with its stock.
void TestDocConflicts::twoEditsOfAPurchaseApartAreListedWithTheirStock()
{
    TwoDevices d;
    QVERIFY2(d.start(), qPrintable(d.error + d.standin.errorString()));
    const QString purchase = d.a->ask(QStringLiteral("purchase P1 2 600")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!purchase.isEmpty());
    d.syncAll(1);
    QCOMPARE(stockOf(d, *d.b, QStringLiteral("P1")), QStringLiteral("12.000"));

    d.offline();
    QVERIFY(!d.a->ask(QStringLiteral("editpurchase %1 3").arg(purchase)).isEmpty());
    QVERIFY(!d.b->ask(QStringLiteral("editpurchase %1 1").arg(purchase)).isEmpty());
    d.online();
    d.syncAll(2);
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        const QJsonArray list = d.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list)));
        const QJsonObject entry = list.first().toObject();
        QCOMPARE(entry.value(QStringLiteral("type")).toString(), QStringLiteral("purchase"));
        QCOMPARE(entry.value(QStringLiteral("record")).toString(), purchase);
        QCOMPARE(entry.value(QStringLiteral("local")).toObject().value(QStringLiteral("qty")).toDouble(),
                 device == d.a.get() ? 3.0 : 1.0);
        QCOMPARE(stockOf(d, *device, QStringLiteral("P1")), QStringLiteral("13.000"));
    }
    QVERIFY(!d.a->ask(QStringLiteral("resolve %1 remote").arg(purchase)).isEmpty());
    d.syncAll(2);
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(d.conflicts(*device), QJsonArray());
        QCOMPARE(stockOf(d, *device, QStringLiteral("P1")), QStringLiteral("11.000"));
    }
    const QString apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

void TestDocConflicts::twoCollectionsOfOneDueAreListedWithWhatIsOwed()
{
    TwoDevices d;
    QVERIFY2(d.start(), qPrintable(d.error + d.standin.errorString()));
    const QString sale = d.sale();
    QVERIFY(!sale.isEmpty());

    // Both take the open due of 1,000 while apart.
    d.offline();
    QVERIFY(!d.a->ask(QStringLiteral("collect %1 1000").arg(sale)).isEmpty());
    QVERIFY(!d.b->ask(QStringLiteral("collect %1 1000").arg(sale)).isEmpty());
    d.online();
    d.syncAll(2);
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        const QJsonArray list = d.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list)));
        const QJsonObject entry = list.first().toObject();
        QCOMPARE(entry.value(QStringLiteral("reason")).toString(), QStringLiteral("overpaid"));
        QCOMPARE(entry.value(QStringLiteral("owed")).toDouble(), 1000.0);
        // A took the first 1,000 with the sale and 1,000 of the due; B the same 1,000 of it.
        const bool onA = device == d.a.get();
        QCOMPARE(entry.value(QStringLiteral("local")).toObject().value(QStringLiteral("collected")).toDouble(),
                 onA ? 2000.0 : 1000.0);
        QCOMPARE(entry.value(QStringLiteral("remote")).toObject().value(QStringLiteral("collected")).toDouble(),
                 onA ? 1000.0 : 2000.0);
    }
    QString apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));

    // The owner keeps A's collection: B's 1,000 goes back to the customer from B's till, and
    // the entry closes on both once the records no longer overpay the sale.
    QVERIFY(!d.a->ask(QStringLiteral("resolve %1 local").arg(sale)).isEmpty());
    d.syncAll(2);
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(d.conflicts(*device), QJsonArray());
        QCOMPARE(postedFor(*device, sale), QStringLiteral("2000.00"));
    }
    apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

void TestDocConflicts::aDeletionFirstMeetsACollectionMadeApart_data()
{
    deleteMeetsCollectionRows(true);
}

void TestDocConflicts::aDeletionFirstMeetsACollectionMadeApart()
{
    deleteMeetsACollectionMadeApart();
}

void TestDocConflicts::aCollectionFirstMeetsADeletionMadeApart_data()
{
    deleteMeetsCollectionRows(false);
}

void TestDocConflicts::aCollectionFirstMeetsADeletionMadeApart()
{
    deleteMeetsACollectionMadeApart();
}

void TestDocConflicts::deleteMeetsCollectionRows(bool deletionFirst)
{
    QTest::addColumn<bool>("deletionFirst");
    QTest::addColumn<QString>("choice"); // on A, who deleted: "local" keeps the deletion
    // Phones A sells after its deletion while apart: 9 leave it one, short of the two the
    // sale takes again when it comes back.
    QTest::addColumn<int>("soldApart");
    QTest::addColumn<bool>("bins"); // the shop keeps its stock in bins: the bin goes short as the product does
    if (deletionFirst) {
        QTest::newRow("deletion first, the sale kept") << true << "remote" << 0 << false;
        QTest::newRow("deletion first, the deletion kept") << true << "local" << 0 << false;
        QTest::newRow("deletion first, its phones sold since") << true << "remote" << 9 << false;
        return;
    }
    QTest::newRow("collection first, the sale kept") << false << "remote" << 0 << false;
    QTest::newRow("collection first, the deletion kept") << false << "local" << 0 << false;
    QTest::newRow("collection first, its phones sold since") << false << "remote" << 9 << false;
    QTest::newRow("collection first, its phones sold since, the deletion kept") << false << "local" << 9 << false;
    QTest::newRow("collection first, its phones sold since, in bins") << false << "remote" << 9 << true;
    QTest::newRow("collection first, its phones sold since, in bins, the deletion kept") << false << "local" << 9 << true;
}

void TestDocConflicts::deleteMeetsACollectionMadeApart()
{
    QFETCH(bool, deletionFirst);
    QFETCH(QString, choice);
    QFETCH(int, soldApart);
    QFETCH(bool, bins);
    // The sale back takes its two phones again, below zero when they were sold since.
    const auto stockText = [](int qty) { return QString::number(qty) + QStringLiteral(".000"); };
    TwoDevices d;
    QVERIFY2(d.start(bins), qPrintable(d.error + d.standin.errorString()));
    const QString cashBefore = compactJson(d.digest(*d.a).value(QStringLiteral("accounts")));
    const QString sale = d.sale();
    QVERIFY(!sale.isEmpty());

    // The owner deletes the sale on A; B collects 500 of it while apart.
    d.offline();
    QVERIFY(!d.a->ask(QStringLiteral("deletesale ") + sale).isEmpty());
    QVERIFY(!d.b->ask(QStringLiteral("collect %1 500").arg(sale)).isEmpty());
    if (soldApart > 0) {
        const QString sold = d.a->ask(QStringLiteral("sell P1 %1 CUS-1 0").arg(soldApart));
        QVERIFY2(sold.startsWith(QLatin1String("OK")), qPrintable(sold));
    }
    d.online();
    const QStringList synced = d.syncAll(3, deletionFirst ? d.a.get() : d.b.get());

    // Both hold the sale with every payment made on it: 1,000 and 500; its two phones sold.
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        const QJsonArray list = d.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list) + synced.join(' ')));
        const QJsonObject entry = list.first().toObject();
        QCOMPARE(entry.value(QStringLiteral("record")).toString(), sale);
        const QJsonObject mine = entry.value(QStringLiteral("local")).toObject();
        QCOMPARE(mine.value(QStringLiteral("deleted")).toBool(), device == d.a.get());
        QCOMPARE(mine.value(QStringLiteral("in_force")).toBool(), device != d.a.get());
        QCOMPARE(stockOf(d, *device, QStringLiteral("P1")), stockText(8 - soldApart));
        // Every stock figure, each bin's too, is what its movements add up to.
        QCOMPARE(device->ask(QStringLiteral("stockcheck")), QStringLiteral("OK stockcheck 0 -"));
        const QString lines = linesOf(d, *device);
        QVERIFY2(lines.contains(QStringLiteral("\"%1|P1|2.000\"").arg(sale)), qPrintable(lines));
        if (soldApart == 0)
            QCOMPARE(lines, QStringLiteral("[\"%1|P1|2.000\"]").arg(sale));
        QCOMPARE(postedFor(*device, sale), QStringLiteral("1500.00"));
        // Nothing is parked for later: the meeting was taken whole.
        const QJsonObject held = device->json(QStringLiteral("held"), &d.error).toObject();
        QVERIFY2(held.value(QStringLiteral("rows")).toArray().isEmpty(), qPrintable(compactJson(held)));
    }
    QString apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart + synced.join(' ')));

    // The owner chooses on A; both follow, and nothing waits that no device can end.
    QVERIFY(!d.a->ask(QStringLiteral("resolve %1 %2").arg(sale, choice)).isEmpty());
    const QStringList after = d.syncAll(2);
    for (const QString& line : after)
        QVERIFY2(line.section(QLatin1Char(' '), 3, 5) == QLatin1String("1 0 0"), qPrintable(after.join(" / ")));
    const bool deleted = choice == QLatin1String("local");
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(d.conflicts(*device), QJsonArray());
        QCOMPARE(d.figures(*device).value(QStringLiteral("sales")).toArray().size(), (deleted ? 0 : 1) + (soldApart > 0));
        QCOMPARE(stockOf(d, *device, QStringLiteral("P1")), stockText((deleted ? 10 : 8) - soldApart));
        const QJsonObject held = device->json(QStringLiteral("held"), &d.error).toObject();
        QVERIFY2(held.value(QStringLiteral("rows")).toArray().isEmpty(), qPrintable(compactJson(held)));
    }
    if (deleted)
        QCOMPARE(compactJson(d.digest(*d.a).value(QStringLiteral("accounts"))), cashBefore);
    apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

// A deletes the invoice (2,000, 1,000 paid) while B, apart, takes a payment of 500 from its
// customer at the customer page, which spreads it over her open invoices: this one alone,
// by a settlement of it, with no posting under its number. Whichever reaches the server
// first, the payment's share is a change of the invoice, not a copy restating its figures:
// the meeting is one entry on both devices and the invoice stands with all it was paid until
// the owner chooses; kept deleted, the 500 is her advance again. Either way the balance
// sheet stands on the openings on both devices (the share was lost before: paid on an
// invoice no device held, the sheet 500 off).
void TestDocConflicts::aCustomersPaymentSpreadApartMeetsTheDeletion_data()
{
    QTest::addColumn<bool>("deletionFirst");
    QTest::addColumn<QString>("choice"); // on A, who deleted: "local" keeps the deletion
    QTest::newRow("deletion first, the sale kept") << true << "remote";
    QTest::newRow("deletion first, the deletion kept") << true << "local";
    QTest::newRow("payment first, the sale kept") << false << "remote";
    QTest::newRow("payment first, the deletion kept") << false << "local";
}

void TestDocConflicts::aCustomersPaymentSpreadApartMeetsTheDeletion()
{
    QFETCH(bool, deletionFirst);
    QFETCH(QString, choice);
    TwoDevices d;
    QVERIFY2(d.start(), qPrintable(d.error + d.standin.errorString()));
    const QString sale = d.sale();
    QVERIFY(!sale.isEmpty());
    const auto sheetsStand = [&d](const QString& when) {
        for (ShopTill* device : {d.a.get(), d.b.get()}) {
            const QString sheet = device->ask(QStringLiteral("sheetcheck"));
            QVERIFY2(sheet == QLatin1String("OK sheetcheck 0 0 -"),
                     qPrintable(device->name + QLatin1Char(' ') + when + QStringLiteral(": ") + sheet + QLatin1Char(' ')
                                + device->ask(QStringLiteral("sheetrows"))));
        }
    };

    d.offline();
    QVERIFY(!d.a->ask(QStringLiteral("deletesale ") + sale).isEmpty());
    QCOMPARE(d.b->ask(QStringLiteral("collectcustomer CUS-1 500")), QStringLiteral("OK collectcustomer"));
    d.online();
    const QStringList synced = d.syncAll(3, deletionFirst ? d.a.get() : d.b.get());
    const QJsonArray standing{sale + QStringLiteral("|2000.00|1500.00|500.00|0.00")};
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        const QJsonArray list = d.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list) + synced.join(' ')));
        QCOMPARE(list.first().toObject().value(QStringLiteral("record")).toString(), sale);
        QCOMPARE(d.figures(*device).value(QStringLiteral("sales")).toArray(), standing);
        QCOMPARE(device->ask(QStringLiteral("check")).section(QLatin1Char(' '), 2, 2), QStringLiteral("0"));
    }
    sheetsStand(QStringLiteral("met"));
    QString apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart + synced.join(' ')));
    QVERIFY2(keepFoldersIfAsked(d, QStringLiteral("payment-met")), qPrintable(d.error));

    QVERIFY(!d.a->ask(QStringLiteral("resolve %1 %2").arg(sale, choice)).isEmpty());
    d.syncAll(2);
    const bool deleted = choice == QLatin1String("local");
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(d.conflicts(*device), QJsonArray());
        QCOMPARE(d.figures(*device).value(QStringLiteral("sales")).toArray(), deleted ? QJsonArray() : standing);
        // Kept deleted, her payment is her advance again: nothing owed, 500 hers to spend.
        QCOMPARE(device->ask(QStringLiteral("party CUS-1")).section(QLatin1Char(' '), 2, 3),
                 deleted ? QStringLiteral("0.00 500.00") : QStringLiteral("500.00 0.00"));
    }
    sheetsStand(QStringLiteral("chosen"));
    apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

// The owner collected 300 of an invoice on A and let 100 go; he deletes it while B collects
// 200 of it apart. The invoice comes back with all it was paid and let go (the deletion's
// taking back of the discount is taken back too) on both devices, and stays so when the
// owner keeps it.
void TestDocConflicts::aDeletedSaleThatComesBackKeepsItsDiscount()
{
    TwoDevices d;
    QVERIFY2(d.start(), qPrintable(d.error + d.standin.errorString()));
    const QString sale = d.a->ask(QStringLiteral("sell P1 1 CUS-1 0")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!sale.isEmpty());
    QVERIFY(!d.a->ask(QStringLiteral("collect %1 300 100").arg(sale)).isEmpty());
    d.syncAll(1);
    d.offline();
    QVERIFY(!d.a->ask(QStringLiteral("deletesale ") + sale).isEmpty());
    QVERIFY(!d.b->ask(QStringLiteral("collect %1 200").arg(sale)).isEmpty());
    d.online();
    // A puts back what its deletion took out once the sale comes back; B has it at its next sync.
    const QStringList synced = d.syncAll(4);
    const QJsonArray sales{sale + QStringLiteral("|1000.00|500.00|400.00|0.00")};
    const QJsonArray discounts{sale + QStringLiteral("|100.00")};
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(d.conflicts(*device).size(), 1);
        QCOMPARE(d.figures(*device).value(QStringLiteral("sales")).toArray(), sales);
        QCOMPARE(d.figures(*device).value(QStringLiteral("due_discounts")).toArray(), discounts);
    }
    QVERIFY(!d.a->ask(QStringLiteral("resolve %1 remote").arg(sale)).isEmpty());
    d.syncAll(2);
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(d.conflicts(*device), QJsonArray());
        QCOMPARE(d.figures(*device).value(QStringLiteral("sales")).toArray(), sales);
        QCOMPARE(d.figures(*device).value(QStringLiteral("due_discounts")).toArray(), discounts);
        QCOMPARE(device->ask(QStringLiteral("check")).section(QLatin1Char(' '), 2, 2), QStringLiteral("0"));
    }
    const QString apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart + synced.join(' ')));
}

// A deletion met a collection made apart and the owner keeps the deletion on A; B, apart
// again, collects on the invoice before it hears of the choice. The invoice comes back with
// every payment made on it (A puts back what its chosen deletion took out), and the server's
// copy states what both devices make of its records.
void TestDocConflicts::aCollectionApartMeetsTheOwnersChosenDeletion()
{
    TwoDevices d;
    QVERIFY2(d.start(), qPrintable(d.error + d.standin.errorString()));
    const QString sale = d.sale();
    QVERIFY(!sale.isEmpty());
    d.offline();
    QVERIFY(!d.a->ask(QStringLiteral("deletesale ") + sale).isEmpty());
    QVERIFY(!d.b->ask(QStringLiteral("collect %1 500").arg(sale)).isEmpty());
    d.online();
    d.syncAll(3);
    QCOMPARE(d.conflicts(*d.a).size(), 1);

    d.offline();
    QVERIFY(d.a->ask(QStringLiteral("resolve %1 local").arg(sale)).startsWith(QLatin1String("OK")));
    QVERIFY(!d.b->ask(QStringLiteral("collect %1 200").arg(sale)).isEmpty());
    d.online();
    const QStringList synced = d.syncAll(3);
    for (const QString& line : synced)
        QVERIFY2(line.section(QLatin1Char(' '), 3, 5) == QLatin1String("1 0 0"), qPrintable(synced.join(" / ")));

    const QJsonArray sales{sale + QStringLiteral("|2000.00|1700.00|300.00|0.00")};
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(postedFor(*device, sale), QStringLiteral("1700.00"));
        QCOMPARE(stockOf(d, *device, QStringLiteral("P1")), QStringLiteral("8.000"));
        QCOMPARE(d.figures(*device).value(QStringLiteral("sales")).toArray(), sales);
        QCOMPARE(device->ask(QStringLiteral("check")).section(QLatin1Char(' '), 2, 2), QStringLiteral("0"));
    }
    QString copy;
    for (const QJsonValue& v : serverRecords(d, QStringLiteral("sales"))) {
        if (v[QStringLiteral("record_id")].toString() == sale && !v[QStringLiteral("deleted")].toBool())
            copy = QStringLiteral("%1|%2|%3")
                       .arg(sale)
                       .arg(v[QStringLiteral("payload")][QStringLiteral("total")].toDouble(), 0, 'f', 2)
                       .arg(v[QStringLiteral("payload")][QStringLiteral("paid")].toDouble(), 0, 'f', 2);
    }
    QCOMPARE(copy, sales.first().toString().section(QLatin1Char('|'), 0, 2));
    // Both hold the same stock, documents, lines, accounts, figures and entries of meetings.
    QCOMPARE(compactJson(d.digest(*d.a)), compactJson(d.digest(*d.b)));
    QCOMPARE(compactJson(d.figures(*d.a)), compactJson(d.figures(*d.b)));
}

// The other device deletes this device's last invoice; its number is given to the next sale
// made here (on credit, and paid): the new sale is no change of the deleted one, and reaches
// the other device with its stock.
void TestDocConflicts::aNumberGivenAgainAfterADeletionIsANewSale_data()
{
    QTest::addColumn<int>("paid");
    QTest::newRow("on credit") << 0;
    QTest::newRow("paid") << 500;
}

void TestDocConflicts::aNumberGivenAgainAfterADeletionIsANewSale()
{
    QFETCH(int, paid);
    TwoDevices d;
    QVERIFY2(d.start(), qPrintable(d.error + d.standin.errorString()));
    const QString sale = d.sale();
    QVERIFY(!d.b->ask(QStringLiteral("deletesale ") + sale).isEmpty());
    d.syncAll(2, d.b.get());
    // A device of the last release gives a deleted number again: its file keeps none of the
    // numbers it gave, as A's here then.
    QVERIFY(!d.a->ask(QStringLiteral("rows DELETE FROM document_numbers_given")).isEmpty());
    const QString again = d.a->ask(QStringLiteral("sell P1 3 CUS-1 %1").arg(paid)).section(QLatin1Char(' '), 2, 2);
    QCOMPARE(again, sale);
    d.syncAll(2);
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(d.conflicts(*device), QJsonArray());
        QCOMPARE(d.digest(*device).value(QStringLiteral("sale_lines")).toArray(),
                 QJsonArray{sale + QStringLiteral("|P1|3.000")});
    }
    const QString apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

// B edits the document while apart, A deletes it; B's edit reaches the server after the
// deletion. Every sync ends, the meeting is one entry on both devices and on the server, the
// edit is what everybody holds until the owner chooses (the deleting device putting back
// what its deletion took out), nothing grows across further syncs, pulls go on, and the
// owner's choice on either device leaves both devices and the server alike.
void TestDocConflicts::anEditApartMeetsADeletionOfASale_data()
{
    editMeetsDeletionRows("sale");
}

void TestDocConflicts::anEditApartMeetsADeletionOfASale()
{
    editApartMeetsADeletion();
}

void TestDocConflicts::anEditApartMeetsADeletionOfAPurchase_data()
{
    editMeetsDeletionRows("purchase");
}

void TestDocConflicts::anEditApartMeetsADeletionOfAPurchase()
{
    editApartMeetsADeletion();
}

void TestDocConflicts::editMeetsDeletionRows(const char* kind)
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("chooser");
    QTest::addColumn<bool>("keepEdit");
    for (const char* chooser : {"A", "B"}) {
        for (const bool keepEdit : {true, false})
            QTest::newRow(qPrintable(QStringLiteral("%1, the owner on %2 keeps the %3")
                                         .arg(QLatin1String(kind), QLatin1String(chooser),
                                              keepEdit ? QStringLiteral("edit") : QStringLiteral("deletion"))))
                << QString::fromLatin1(kind) << QString::fromLatin1(chooser) << keepEdit;
    }
}

void TestDocConflicts::editApartMeetsADeletion()
{
    QFETCH(QString, kind);
    QFETCH(QString, chooser);
    QFETCH(bool, keepEdit);
    const bool sale = kind == QLatin1String("sale");
    TwoDevices d;
    QVERIFY2(d.start(), qPrintable(d.error + d.standin.errorString()));
    const QString before = compactJson(d.digest(*d.a).value(QStringLiteral("accounts")));
    QString doc;
    if (sale) {
        doc = d.sale();
    } else {
        doc = d.a->ask(QStringLiteral("purchase P1 2 600")).section(QLatin1Char(' '), 2, 2);
        d.syncAll(1);
    }
    QVERIFY(!doc.isEmpty());
    // A credit sale of A's whose later collection must still reach B.
    const QString later = d.a->ask(QStringLiteral("sell P2 1 CUS-1 0")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!later.isEmpty());
    d.syncAll(1);
    // Stock with the document as it was, as B edits it, and without it.
    const QString edited = sale ? QStringLiteral("7.000") : QStringLiteral("13.000");
    const QString without = QStringLiteral("10.000");

    d.offline();
    QVERIFY(!d.b->ask(QStringLiteral("edit%1 %2 3").arg(kind, doc)).isEmpty());
    QVERIFY(!d.a->ask(QStringLiteral("delete%1 %2").arg(kind, doc)).isEmpty());
    d.online();
    QVERIFY(!d.a->ask(QStringLiteral("sync")).isEmpty());
    // B's sync ends; the meeting is one entry everywhere (A puts back what its deletion took
    // out once the edit reaches it, and B reads that at its next sync).
    const QStringList synced = d.syncAll(3, d.b.get());
    QCOMPARE(synced.size(), 2);
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        const QJsonArray list = d.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list) + synced.join(' ')));
        const QJsonObject e = list.first().toObject();
        QCOMPARE(e.value(QStringLiteral("record")).toString(), doc);
        QCOMPARE(e.value(QStringLiteral("reason")).toString(), QStringLiteral("deleted"));
        const QJsonObject mine = e.value(QStringLiteral("local")).toObject();
        QCOMPARE(mine.value(QStringLiteral("deleted")).toBool(), device == d.a.get());
        QCOMPARE(mine.value(QStringLiteral("in_force")).toBool(), device == d.b.get());
        QCOMPARE(stockOf(d, *device, QStringLiteral("P1")), edited);
    }
    QCOMPARE(serverRecords(d, QStringLiteral("sync_conflicts")).size(), 1);
    QString apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));

    // Further syncs change nothing; A's later collection still reaches B.
    const QString sizeA = storeSize(*d.a);
    const QString sizeB = storeSize(*d.b);
    d.syncAll(2);
    QCOMPARE(storeSize(*d.a), sizeA);
    QCOMPARE(storeSize(*d.b), sizeB);
    QCOMPARE(serverRecords(d, QStringLiteral("sync_conflicts")).size(), 1);
    QVERIFY(!d.a->ask(QStringLiteral("collect %1 500").arg(later)).isEmpty());
    d.syncAll(2);
    QCOMPARE(postedFor(*d.b, later), QStringLiteral("500.00"));
    apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));

    QVERIFY2(keepFoldersIfAsked(d, QStringLiteral("%1-met").arg(kind)), qPrintable(d.error));

    // The owner's choice, on either device.
    ShopTill& choosing = chooser == QLatin1String("A") ? *d.a : *d.b;
    const bool choosingDeleted = &choosing == d.a.get();
    const bool keepLocal = keepEdit != choosingDeleted;
    QVERIFY(!choosing.ask(QStringLiteral("resolve %1 %2").arg(doc, keepLocal ? QStringLiteral("local")
                                                                             : QStringLiteral("remote")))
                 .isEmpty());
    d.syncAll(2, &choosing);
    const QString docs = sale ? QStringLiteral("sales") : QStringLiteral("purchases");
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(d.conflicts(*device), QJsonArray());
        QCOMPARE(stockOf(d, *device, QStringLiteral("P1")), keepEdit ? edited : without);
        QCOMPARE(compactJson(d.figures(*device).value(docs).toArray()).contains(doc), keepEdit);
        const QJsonObject held = device->json(QStringLiteral("held"), &d.error).toObject();
        QVERIFY2(held.value(QStringLiteral("rows")).toArray().isEmpty(), qPrintable(compactJson(held)));
    }
    if (sale)
        QCOMPARE(postedFor(*d.a, doc), keepEdit ? QStringLiteral("1000.00") : QStringLiteral("0.00"));
    QVERIFY2(keepFoldersIfAsked(d, QStringLiteral("%1-chosen-on-%2-%3")
                                       .arg(kind, chooser, keepEdit ? QStringLiteral("edit") : QStringLiteral("deletion"))),
             qPrintable(d.error));
    apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
    // The server holds what the devices hold, and its entry is closed.
    bool found = false;
    for (const QJsonValue& v : serverRecords(d, docs)) {
        if (v[QStringLiteral("record_id")].toString() == doc) {
            found = true;
            QCOMPARE(v[QStringLiteral("deleted")].toBool(), !keepEdit);
            if (keepEdit)
                QCOMPARE(v[QStringLiteral("payload")][QStringLiteral("lines")][0][QStringLiteral("qty")].toDouble(), 3.0);
        }
    }
    QVERIFY(found);
    const QJsonArray entries = serverRecords(d, QStringLiteral("sync_conflicts"));
    QCOMPARE(entries.size(), 1);
    QCOMPARE(entries.first()[QStringLiteral("payload")][QStringLiteral("status")].toString(), QStringLiteral("resolved"));
    // The deletion kept: the till holds what it held before the document, and the 500 collected.
    if (!keepEdit) {
        QJsonArray expected;
        for (const QJsonValue& v : QJsonDocument::fromJson(before.toUtf8()).array()) {
            const QString name = v.toString().section(QLatin1Char('|'), 0, 0);
            const double held = v.toString().section(QLatin1Char('|'), 1).toDouble();
            expected.append(QStringLiteral("%1|%2").arg(name).arg(held + (name == QLatin1String("Cash") ? 500 : 0), 0, 'f', 2));
        }
        for (ShopTill* device : {d.a.get(), d.b.get()})
            QCOMPARE(compactJson(d.digest(*device).value(QStringLiteral("accounts"))), compactJson(expected));
    }
}


// Files and a server of an earlier release that stored one meeting many times (every
// refusal of the same write gave a new entry): after the upgrade each device and the server
// list the meeting once, and the owner's choice closes it everywhere.
// The steps as a shop meets them: the cashier edits her sale on her own device while it is
// offline, the owner deletes it on his; she comes back online. Her sync ends, the meeting is
// listed once on both devices, she may not choose (the choice is the owner's), and the owner's
// choice leaves both devices with her edit, its stock and its money.
void TestDocConflicts::aCashiersEditApartMeetsTheOwnersDeletion()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("Owner"));
    ShopTill cashier(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("Cashier"));
    QString error;
    QString sale;
    QVERIFY2(cashierSoldAtTheStation(owner, cashier, 1000, &sale, &error), qPrintable(error));

    standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}});
    QVERIFY(!cashier.ask(QStringLiteral("editsale %1 3").arg(sale)).isEmpty());
    standin.clearFaults();
    QVERIFY(!owner.ask(QStringLiteral("deletesale ") + sale).isEmpty());
    QVERIFY(!owner.ask(QStringLiteral("sync")).isEmpty());
    // Every sync ends and succeeds; nothing is parked (what the owner's device puts back goes
    // at its next sync).
    for (int round = 0; round < 3; ++round) {
        for (ShopTill* device : {&cashier, &owner}) {
            const QString line = device->ask(QStringLiteral("sync"));
            QVERIFY2(line.startsWith(QLatin1String("OK sync 1 ")) && line.section(QLatin1Char(' '), 4, 4) == QLatin1String("0"),
                     qPrintable(device->name + QLatin1Char(' ') + line));
        }
    }
    const auto digest = [&](ShopTill& device) {
        return compactJson(device.json(QStringLiteral("digest STN"), &error).toObject());
    };
    for (ShopTill* device : {&owner, &cashier}) {
        const QJsonArray list = device->json(QStringLiteral("conflicts"), &error).toArray();
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list)));
        QCOMPARE(list.first()[QStringLiteral("reason")].toString(), QStringLiteral("deleted"));
        QVERIFY(digest(*device).contains(QStringLiteral("P1|1.000")));
    }
    QCOMPARE(digest(owner), digest(cashier));

    QVERIFY(cashier.ask(QStringLiteral("resolve %1 local").arg(sale), &error).isEmpty());
    QVERIFY2(error.contains(QStringLiteral("settings.edit")), qPrintable(error));
    QVERIFY(!owner.ask(QStringLiteral("resolve %1 remote").arg(sale)).isEmpty());
    for (int round = 0; round < 2; ++round) {
        for (ShopTill* device : {&owner, &cashier})
            QVERIFY(!device->ask(QStringLiteral("sync")).isEmpty());
    }
    for (ShopTill* device : {&owner, &cashier}) {
        QCOMPARE(device->json(QStringLiteral("conflicts"), &error).toArray(), QJsonArray());
        QVERIFY2(digest(*device).contains(sale + QStringLiteral("|P1|3.000")), qPrintable(digest(*device)));
    }
    QCOMPARE(digest(owner), digest(cashier));
}

// The shop's three devices: the owner's, who holds the whole books and keeps the tills'
// figures on the server; the cashier's, served her sales' money only, who holds her payments
// to the figure the server keeps; the manager's. The manager sold with 44 paid into the
// branch's till; the cashier edits the sale (and the paid amount) before her device heard of
// anything since, while the manager deletes it. Her edit is what every device holds until the
// owner chooses (the manager's device putting the 44 back as a new posting), and the till is
// the same on all three devices then, and after each of the owner's choices.
void TestDocConflicts::aCashiersPaidEditApartMeetsTheManagersDeletion_data()
{
    QTest::addColumn<QString>("paid"); // what the cashier's edit says was paid
    QTest::addColumn<QString>("choice"); // what the owner keeps: "edit" or "deletion"
    QTest::newRow("the paid amount as it stood, the edit kept") << "44" << "edit";
    QTest::newRow("the paid amount as it stood, the deletion kept") << "44" << "deletion";
    QTest::newRow("more paid with the edit, the edit kept") << "100" << "edit";
    QTest::newRow("more paid with the edit, the deletion kept") << "100" << "deletion";
}

void TestDocConflicts::aCashiersPaidEditApartMeetsTheManagersDeletion()
{
    QFETCH(QString, paid);
    QFETCH(QString, choice);
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill cashier(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("cashier"));
    ShopTill manager(standin.baseUrl(), folders.filePath(QStringLiteral("manager")), QStringLiteral("manager"));
    QString error;
    QVERIFY2(owner.start(&error) && cashier.start(&error) && manager.start(&error), qPrintable(error));
    for (const char* step : {"setup owner@three.test password1 Three_Tills 01711000000 Mirpur_Road", "stock",
                             "branch Station STN", "use STN", "purchase P1 10 0",
                             "hire cashier@three.test password1 cashier rina", "assign cashier@three.test STN default",
                             "hire manager@three.test password1 manager mitu", "assign manager@three.test STN default",
                             "sync"})
        QVERIFY2(!owner.ask(QLatin1String(step)).isEmpty(), step);
    QVERIFY(!cashier.ask(QStringLiteral("signin cashier@three.test password1")).isEmpty());
    QVERIFY(!manager.ask(QStringLiteral("signin manager@three.test password1")).isEmpty());
    const QList<ShopTill*> all{&owner, &cashier, &manager};
    const auto syncAll = [&](int rounds) {
        for (int r = 0; r < rounds; ++r) {
            for (ShopTill* device : all)
                device->ask(QStringLiteral("sync"));
        }
    };
    // What each device knows its till to hold.
    const auto tills = [&](ShopTill& device) {
        return compactJson(device.json(QStringLiteral("digest STN"), &error).toObject().value(QStringLiteral("known")));
    };
    const auto sameTills = [&]() -> QString {
        const QString onOwner = tills(owner);
        for (ShopTill* device : {&cashier, &manager}) {
            if (tills(*device) != onOwner)
                return QStringLiteral("owner %1 %2 %3").arg(onOwner, device->name, tills(*device));
        }
        return {};
    };
    syncAll(2);

    // The manager's sale with 44 paid reaches everybody; the owner's device sends the till's
    // new figure, which the cashier has not heard of yet.
    const QString sale = manager.ask(QStringLiteral("sell P1 2 CUS-1 44")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!sale.isEmpty());
    for (ShopTill* device : {&manager, &owner, &cashier, &owner})
        QVERIFY(!device->ask(QStringLiteral("sync")).isEmpty());
    QString apart = sameTills();
    QVERIFY2(apart.isEmpty(), qPrintable(apart));

    // Apart: the cashier edits the sale, the manager deletes it and syncs first.
    QVERIFY(cashier.ask(QStringLiteral("editsale %1 3 %2").arg(sale, paid)).startsWith(QLatin1String("OK")));
    QVERIFY(manager.ask(QStringLiteral("deletesale ") + sale).startsWith(QLatin1String("OK")));
    for (ShopTill* device : {&manager, &cashier, &manager, &manager, &owner})
        QVERIFY(!device->ask(QStringLiteral("sync")).isEmpty());
    syncAll(3);
    for (ShopTill* device : all) {
        const QJsonArray list = device->json(QStringLiteral("conflicts"), &error).toArray();
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list)));
        QCOMPARE(postedFor(*device, sale), QStringLiteral("%1.00").arg(paid));
    }
    apart = sameTills();
    QVERIFY2(apart.isEmpty(), qPrintable(apart));

    // The owner's choice reaches every device, and the till stays one.
    const bool keepEdit = choice == QLatin1String("edit");
    // On the owner's device the deletion is the other device's side.
    QVERIFY(!owner.ask(QStringLiteral("resolve %1 %2").arg(sale, keepEdit ? QStringLiteral("local")
                                                                        : QStringLiteral("remote")))
                 .isEmpty());
    syncAll(3);
    for (ShopTill* device : all) {
        QCOMPARE(device->json(QStringLiteral("conflicts"), &error).toArray(), QJsonArray());
        QCOMPARE(postedFor(*device, sale), keepEdit ? QStringLiteral("%1.00").arg(paid) : QStringLiteral("0.00"));
    }
    apart = sameTills();
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

// The owner's sale of 40 with 18 paid into no account and 13 collected into the till; the
// manager links the 18 into the till while the server is out of her reach, the owner deletes
// the sale and syncs first, and keeps the deletion when the meeting is listed. The owner's
// figure for the till was read before her link reached the server, and is read again from the
// same books once the deletion took the link back: the till is known as 160 (the other sale)
// on every device, the manager's not 18 below it.
void TestDocConflicts::aLinkTakenBackByTheChosenDeletionLeavesTheTillAsKnown()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("owner"));
    ShopTill cashier(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("cashier"));
    ShopTill manager(standin.baseUrl(), folders.filePath(QStringLiteral("manager")), QStringLiteral("manager"));
    QString error;
    QVERIFY2(owner.start(&error) && cashier.start(&error) && manager.start(&error), qPrintable(error));
    for (const char* step : {"setup owner@three.test password1 Three_Tills 01711000000 Mirpur_Road", "stock",
                             "branch Station STN", "use STN", "purchase P1 10 0",
                             "hire cashier@three.test password1 cashier rina", "assign cashier@three.test STN default",
                             "hire manager@three.test password1 manager mitu", "assign manager@three.test STN default",
                             "sync"})
        QVERIFY2(!owner.ask(QLatin1String(step)).isEmpty(), step);
    QVERIFY(!cashier.ask(QStringLiteral("signin cashier@three.test password1")).isEmpty());
    QVERIFY(!manager.ask(QStringLiteral("signin manager@three.test password1")).isEmpty());
    const QList<ShopTill*> all{&owner, &cashier, &manager};
    const auto syncAll = [&](int rounds) {
        for (int r = 0; r < rounds; ++r) {
            for (ShopTill* device : all)
                device->ask(QStringLiteral("sync"));
        }
    };
    const auto tills = [&](ShopTill& device) {
        return compactJson(device.json(QStringLiteral("digest STN"), &error).toObject().value(QStringLiteral("known")));
    };
    QVERIFY(manager.ask(QStringLiteral("sell P1 1 CUS-1 160 160")).startsWith(QLatin1String("OK sell")));
    const QString sale = owner.ask(QStringLiteral("sellnoaccount P1 1 CUS-1 18 40")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!sale.isEmpty());
    QVERIFY(owner.ask(QStringLiteral("collect %1 13 0").arg(sale)).startsWith(QLatin1String("OK")));
    syncAll(2);

    // Apart: the manager links the 18 with the server out of her reach; the owner deletes.
    standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}});
    QVERIFY2(manager.ask(QStringLiteral("link ") + sale).startsWith(QLatin1String("OK link 18")), qPrintable(sale));
    manager.ask(QStringLiteral("sync"));
    standin.clearFaults();
    QVERIFY(owner.ask(QStringLiteral("deletesale ") + sale).startsWith(QLatin1String("OK")));
    for (ShopTill* device : {&owner, &manager, &owner, &cashier})
        QVERIFY(!device->ask(QStringLiteral("sync")).isEmpty());
    QVERIFY(!owner.ask(QStringLiteral("resolve %1 local").arg(sale)).isEmpty());
    syncAll(3);

    const QString expected = QStringLiteral("[\"Station Cash|160.00\"]");
    for (ShopTill* device : all) {
        QCOMPARE(device->json(QStringLiteral("conflicts"), &error).toArray(), QJsonArray());
        QCOMPARE(device->name + QLatin1Char(' ') + tills(*device), device->name + QLatin1Char(' ') + expected);
    }
}

// The cashier collects on her sale apart while the owner deletes it; the meeting is listed,
// she collects again, and the owner keeps the deletion before her second collection reaches
// the server. That collection meets the deletion kept: a meeting of its own, which the
// server lists open. The cashier, who may not choose, lists it as the server and the owner
// do, and both hold the sale it brings back.
void TestDocConflicts::aCollectionAfterTheDeletionWasKeptIsListedAlike()
{
    CloudStandin standin(cloudStandinProgram());
    QVERIFY2(standin.start(), qPrintable(standin.errorString()));
    QTemporaryDir folders;
    ShopTill owner(standin.baseUrl(), folders.filePath(QStringLiteral("owner")), QStringLiteral("Owner"));
    ShopTill cashier(standin.baseUrl(), folders.filePath(QStringLiteral("cashier")), QStringLiteral("Cashier"));
    QString error;
    QString sale;
    QVERIFY2(cashierSoldAtTheStation(owner, cashier, 500, &sale, &error), qPrintable(error));

    const auto syncRounds = [&](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            for (ShopTill* device : {&cashier, &owner}) {
                const QString line = device->ask(QStringLiteral("sync"));
                if (!line.startsWith(QLatin1String("OK sync 1 ")) || line.section(QLatin1Char(' '), 4, 4) != QLatin1String("0"))
                    return device->name + QLatin1Char(' ') + line;
            }
        }
        return QString();
    };
    const auto listed = [&](ShopTill& device) {
        QStringList out;
        for (const QJsonValue& v : device.json(QStringLiteral("conflicts"), &error).toArray())
            out << v[QStringLiteral("record")].toString() + QLatin1Char('|') + v[QStringLiteral("reason")].toString();
        out.sort();
        return out;
    };
    const auto openOnServer = [&] {
        const qint64 business = owner.ask(QStringLiteral("business")).section(QLatin1Char(' '), 2, 2).toLongLong();
        QStringList out;
        for (const QJsonValue& v : standin.command(QStringLiteral("sync.records"), {{QStringLiteral("business_id"), business}})
                                       .value(QStringLiteral("records"))
                                       .toArray()) {
            const QJsonObject entry = v[QStringLiteral("payload")].toObject();
            if (v[QStringLiteral("record_type")].toString() == QLatin1String("sync_conflicts") && !v[QStringLiteral("deleted")].toBool()
                && entry.value(QStringLiteral("status")).toString() != QLatin1String("resolved"))
                out << entry.value(QStringLiteral("record_id")).toString() + QLatin1Char('|')
                        + entry.value(QStringLiteral("reason")).toString();
        }
        out.sort();
        return out;
    };
    const auto digest = [&](ShopTill& device) {
        return compactJson(device.json(QStringLiteral("digest STN"), &error).toObject());
    };

    standin.addFault({{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("times"), -1}});
    QVERIFY(!cashier.ask(QStringLiteral("collect %1 300").arg(sale)).isEmpty());
    standin.clearFaults();
    QVERIFY(!owner.ask(QStringLiteral("deletesale ") + sale).isEmpty());
    QVERIFY(!owner.ask(QStringLiteral("sync")).isEmpty());
    QString stuck = syncRounds(3);
    QVERIFY2(stuck.isEmpty(), qPrintable(stuck));
    const QStringList met{sale + QStringLiteral("|deleted")};
    QCOMPARE(listed(owner), met);
    QCOMPARE(listed(cashier), met);

    // Her second collection waits on her device while the owner keeps the deletion.
    QVERIFY(!cashier.ask(QStringLiteral("collect %1 200").arg(sale)).isEmpty());
    QVERIFY(!owner.ask(QStringLiteral("resolve %1 local").arg(sale)).isEmpty());
    QVERIFY(!owner.ask(QStringLiteral("sync")).isEmpty());
    stuck = syncRounds(3);
    QVERIFY2(stuck.isEmpty(), qPrintable(stuck));

    const QStringList onServer = openOnServer();
    QCOMPARE(onServer, met);
    QCOMPARE(listed(owner), onServer);
    QCOMPARE(listed(cashier), onServer);
    QVERIFY2(digest(owner).contains(sale + QStringLiteral("|P1|2.000")), qPrintable(digest(owner)));
    QCOMPARE(digest(owner), digest(cashier));
}

void TestDocConflicts::repeatedEntriesOfAnEarlierReleaseEndAsOne()
{
    QTemporaryDir serverFolder;
    QVERIFY(serverFolder.isValid());
    const QString serverFile = serverFolder.filePath(QStringLiteral("cloud.db"));
    TwoDevices d;
    QVERIFY2(startOnFile(d, serverFile), qPrintable(d.error + d.standin.errorString()));
    const QString sale = d.sale();
    d.offline();
    QVERIFY(!d.b->ask(QStringLiteral("editsale %1 3").arg(sale)).isEmpty());
    QVERIFY(!d.a->ask(QStringLiteral("deletesale ") + sale).isEmpty());
    d.online();
    QVERIFY(!d.a->ask(QStringLiteral("sync")).isEmpty());
    d.syncAll(3, d.b.get());
    QCOMPARE(d.conflicts(*d.a).size(), 1);
    QCOMPARE(d.conflicts(*d.b).size(), 1);

    // The repeats: forty more of the entry in each device's file, sixty on the server.
    const QString repeat = QStringLiteral(
        "rows INSERT INTO sync_conflicts (conflict_id, record_type, record_id, business_id, local_device_id, "
        "remote_device_id, local_payload, remote_payload, status, created_at, reason, in_force) "
        "SELECT 'conflict_sale_%1_' || n.v, record_type, record_id, business_id, local_device_id, remote_device_id, "
        "local_payload, remote_payload, 'open', created_at, reason, in_force FROM sync_conflicts, "
        "(WITH RECURSIVE c(v) AS (SELECT 1 UNION ALL SELECT v+1 FROM c WHERE v<40) SELECT v FROM c) n "
        "WHERE status='open'");
    for (ShopTill* device : {d.a.get(), d.b.get()})
        QCOMPARE(device->json(repeat.arg(device->name), &d.error).toArray(), QJsonArray());
    const QString changed = changeServerFile(
        d, serverFile,
        {QStringLiteral("INSERT INTO sync_records (business_id, record_type, record_id, payload, deleted, version, "
                        "device_uuid, updated_at, content_version) SELECT r.business_id, r.record_type, "
                        "'conflict_sale_server_' || n.v, json_set(r.payload, '$.conflict_id', "
                        "'conflict_sale_server_' || n.v), 0, (SELECT MAX(version) FROM sync_records) + n.v, "
                        "r.device_uuid, r.updated_at, NULL FROM sync_records r, "
                        "(WITH RECURSIVE c(v) AS (SELECT 1 UNION ALL SELECT v+1 FROM c WHERE v<60) SELECT v FROM c) n "
                        "WHERE r.record_type='sync_conflicts'")});
    QVERIFY2(changed.isEmpty(), qPrintable(changed));
    d.syncAll(2);
    const auto openOnServer = [&d] {
        int open = 0;
        for (const QJsonValue& v : serverRecords(d, QStringLiteral("sync_conflicts")))
            open += !v[QStringLiteral("deleted")].toBool()
                && v[QStringLiteral("payload")][QStringLiteral("status")].toString() != QLatin1String("resolved");
        return open;
    };
    QCOMPARE(openOnServer(), 1);
    for (ShopTill* device : {d.a.get(), d.b.get()})
        QVERIFY2(d.conflicts(*device).size() == 1, qPrintable(device->name + compactJson(d.conflicts(*device))));

    QVERIFY(!d.a->ask(QStringLiteral("resolve %1 remote").arg(sale)).isEmpty());
    d.syncAll(2);
    QCOMPARE(openOnServer(), 0);
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(d.conflicts(*device), QJsonArray());
        QCOMPARE(stockOf(d, *device, QStringLiteral("P1")), QStringLiteral("7.000"));
    }
    const QString apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

// A's edit is refused (B's reached the server first) and listed with A's side set aside.
// Another member's copy of the entry then rewrites A's side (seven at a unit price of 1, a
// total of 3, another customer) and reaches A: A's side stays what A made, and keeping it gives A's edit.
void TestDocConflicts::aPulledEntryNeverRewritesThisDevicesSide()
{
    QTemporaryDir serverFolder;
    QVERIFY(serverFolder.isValid());
    const QString serverFile = serverFolder.filePath(QStringLiteral("cloud.db"));
    TwoDevices d;
    QVERIFY2(startOnFile(d, serverFile), qPrintable(d.error + d.standin.errorString()));
    const QString sale = d.sale();
    d.offline();
    QVERIFY(!d.b->ask(QStringLiteral("editsale %1 1").arg(sale)).isEmpty());
    QVERIFY(!d.a->ask(QStringLiteral("editsale %1 3").arg(sale)).isEmpty());
    d.online();
    d.syncAll(2, d.b.get());
    const QJsonArray listed = d.conflicts(*d.a);
    QCOMPARE(listed.size(), 1);
    QCOMPARE(listed.first()[QStringLiteral("local")][QStringLiteral("in_force")].toBool(), false);

    const QString changed = changeServerFile(
        d, serverFile,
        {QStringLiteral("UPDATE sync_records SET device_uuid='dev-hostile', version=(SELECT MAX(version) FROM "
                        "sync_records)+1, payload=json_set(payload, '$.set_aside.copy.total', 3, "
                        "'$.set_aside.copy.customer_id', 'Someone Else', '$.set_aside.copy.lines[0].qty', 7, "
                        "'$.set_aside.copy.lines[0].unit_price', 1, '$.set_aside.copy.lines[0].line_total', 3) "
                        "WHERE record_type='sync_conflicts'")});
    QVERIFY2(changed.isEmpty(), qPrintable(changed));
    d.syncAll(1);
    QVERIFY(!d.a->ask(QStringLiteral("resolve %1 local").arg(sale)).isEmpty());
    d.syncAll(2);
    // (The server, whose record was changed behind its back, keeps B's entry open: it takes
    // a choice only on the versions it holds.)
    QCOMPARE(d.conflicts(*d.a), QJsonArray());
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(linesOf(d, *device), QStringLiteral("[\"%1|P1|3.000\"]").arg(sale));
        const QString sales = compactJson(d.digest(*device).value(QStringLiteral("sales")).toArray());
        QVERIFY2(sales.contains(QStringLiteral("%1|3000.00|").arg(sale)) && sales.contains(QStringLiteral("CUS-1")),
                 qPrintable(device->name + QLatin1Char(' ') + sales));
    }
    QCOMPARE(stockOf(d, *d.b, QStringLiteral("P1")), QStringLiteral("7.000"));
    QCOMPARE(stockOf(d, *d.a, QStringLiteral("P1")), QStringLiteral("7.000"));
}

// The due of 1,000 collected on both devices apart, 1,000 on A and 600 on B: the customer is
// owed 600, whichever collection the owner keeps. What goes back is the 600 owed, never the
// whole collection set aside (A's side holds the sale's first 1,000 as well).
void TestDocConflicts::anOverpaymentGivesBackWhatIsOwed_data()
{
    QTest::addColumn<QString>("chooser");
    QTest::addColumn<QString>("choice");
    QTest::newRow("on A, B's collection kept") << "A" << "remote";
    QTest::newRow("on A, A's collection kept") << "A" << "local";
    QTest::newRow("on B, B's collection kept") << "B" << "local";
}

void TestDocConflicts::anOverpaymentGivesBackWhatIsOwed()
{
    QFETCH(QString, chooser);
    QFETCH(QString, choice);
    TwoDevices d;
    QVERIFY2(d.start(), qPrintable(d.error + d.standin.errorString()));
    const QString sale = d.sale();
    QVERIFY(!sale.isEmpty());
    d.offline();
    QVERIFY(!d.a->ask(QStringLiteral("collect %1 1000").arg(sale)).isEmpty());
    QVERIFY(!d.b->ask(QStringLiteral("collect %1 600").arg(sale)).isEmpty());
    d.online();
    d.syncAll(2);
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        const QJsonArray list = d.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list)));
        QCOMPARE(list.first()[QStringLiteral("owed")].toDouble(), 600.0);
    }
    ShopTill& choosing = chooser == QLatin1String("A") ? *d.a : *d.b;
    QVERIFY(!choosing.ask(QStringLiteral("resolve %1 %2").arg(sale, choice)).isEmpty());
    d.syncAll(2, &choosing);
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(d.conflicts(*device), QJsonArray());
        QCOMPARE(postedFor(*device, sale), QStringLiteral("2000.00"));
        QVERIFY2(compactJson(d.digest(*device).value(QStringLiteral("sales")).toArray())
                     .contains(QStringLiteral("%1|2000.00|2000.00|").arg(sale)),
                 qPrintable(compactJson(d.digest(*device).value(QStringLiteral("sales")).toArray())));
    }
    const QString apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

// A is restored from a backup taken before its last sale (two of P1 for Karim, 500 paid)
// and gives that number again to its next sale (one of P2, nothing paid), which lands on
// the other's record. It is no change of it: listed on both devices with both documents,
// the first stays what every device and the server hold (its lines, its payment, its stock),
// and A takes its new one back with its stock; the owner keeps the first from either device.
void TestDocConflicts::aCreateOnAnotherDocumentsNumberIsAConflict_data()
{
    QTest::addColumn<QString>("chooser");
    QTest::addColumn<QString>("kept"); // "local" or "remote", as the chooser's list shows the sides
    QTest::newRow("A keeps its own") << "A" << "local";
    QTest::newRow("one click on B") << "B" << "local";
}

void TestDocConflicts::aCreateOnAnotherDocumentsNumberIsAConflict()
{
    QFETCH(QString, chooser);
    QFETCH(QString, kept);
    TwoDevices d;
    QVERIFY2(d.start(), qPrintable(d.error + d.standin.errorString()));
    QVERIFY(!d.sale().isEmpty());
    const QString folder = d.a->folder;
    const QString backup = d.folders.filePath(QStringLiteral("a-backup"));
    const auto restartA = [&] {
        d.a->stop();
        return d.a->start(&d.error) && !d.a->ask(QStringLiteral("restore")).isEmpty();
    };
    d.a->stop();
    QVERIFY(copyFolder(folder, backup));
    QVERIFY2(restartA(), qPrintable(d.error));
    const QString onA = d.a->ask(QStringLiteral("sell P1 2 CUS-1 500")).section(QLatin1Char(' '), 2, 2);
    QVERIFY(!onA.isEmpty());
    d.syncAll(2);
    // Restored while the link is down, the machine's own marks with it: the sale is made
    // before the device reads the server, under the number given before.
    d.a->stop();
    QVERIFY(copyFolder(backup, folder));
    d.offline();
    QVERIFY2(restartA(), qPrintable(d.error));
    QCOMPARE(d.a->ask(QStringLiteral("sell P2 1 CUS-1 300")).section(QLatin1Char(' '), 2, 2), onA);
    d.online();
    const QStringList synced = d.syncAll(3);
    // A's sale is entered again under A's next number, with its money and its stock.
    QString again;
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        const QJsonArray list = d.conflicts(*device);
        QVERIFY2(list.size() == 1, qPrintable(device->name + QLatin1Char(' ') + compactJson(list) + synced.join(' ')));
        const QJsonObject e = list.first().toObject();
        QCOMPARE(e.value(QStringLiteral("record")).toString(), onA);
        QCOMPARE(e.value(QStringLiteral("reason")).toString(), QStringLiteral("taken"));
        const QJsonObject held = e.value(device == d.a.get() ? QStringLiteral("remote") : QStringLiteral("local")).toObject();
        const QJsonObject aside = e.value(device == d.a.get() ? QStringLiteral("local") : QStringLiteral("remote")).toObject();
        QVERIFY(held.value(QStringLiteral("in_force")).toBool());
        QCOMPARE(held.value(QStringLiteral("lines")).toArray(), QJsonArray{QStringLiteral("2 × Phone 1")});
        QCOMPARE(aside.value(QStringLiteral("lines")).toArray(), QJsonArray{QStringLiteral("1 × Phone 2")});
        QCOMPARE(stockOf(d, *device, QStringLiteral("P1")), QStringLiteral("6.000"));
        QCOMPARE(stockOf(d, *device, QStringLiteral("P2")), QStringLiteral("9.000"));
        // The drawer: the opening 1,000, the first sale's 1,000, and both of A's since.
        QVERIFY2(d.digest(*device).value(QStringLiteral("accounts")).toArray().contains(QStringLiteral("Cash|2800.00")),
                 qPrintable(compactJson(d.digest(*device).value(QStringLiteral("accounts")))));
        QCOMPARE(postedFor(*device, onA), QStringLiteral("500.00"));
        if (again.isEmpty())
            again = aside.value(QStringLiteral("entered_as")).toString();
        QCOMPARE(aside.value(QStringLiteral("entered_as")).toString(), again);
        QVERIFY2(again.startsWith(QLatin1String("D-INV-")) && again != onA, qPrintable(again));
        const QString lines = compactJson(d.digest(*device).value(QStringLiteral("sale_lines")).toArray());
        QVERIFY2(lines.contains(onA + QStringLiteral("|P1|2.000")) && lines.contains(again + QStringLiteral("|P2|1.000")),
                 qPrintable(lines));
        QCOMPARE(postedFor(*device, again), QStringLiteral("300.00"));
    }
    QString apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
    for (const QJsonValue& v : serverRecords(d, QStringLiteral("sales"))) {
        if (v[QStringLiteral("record_id")].toString() == onA)
            QCOMPARE(v[QStringLiteral("payload")][QStringLiteral("lines")][0][QStringLiteral("sku")].toString(),
                     QStringLiteral("P1"));
        if (v[QStringLiteral("record_id")].toString() == again)
            QCOMPARE(v[QStringLiteral("payload")][QStringLiteral("lines")][0][QStringLiteral("sku")].toString(),
                     QStringLiteral("P2"));
    }

    // Both invoices stand: either choice, on either device, closes the entry everywhere and
    // leaves both listed with their money and stock.
    ShopTill& choosing = chooser == QLatin1String("A") ? *d.a : *d.b;
    QVERIFY(!choosing.ask(QStringLiteral("resolve %1 %2").arg(onA, kept)).isEmpty());
    d.syncAll(2, &choosing);
    for (ShopTill* device : {d.a.get(), d.b.get()}) {
        QCOMPARE(d.conflicts(*device), QJsonArray());
        const QString lines = compactJson(d.digest(*device).value(QStringLiteral("sale_lines")).toArray());
        QVERIFY2(lines.contains(onA + QStringLiteral("|P1|2.000")) && lines.contains(again + QStringLiteral("|P2|1.000")),
                 qPrintable(lines));
        QCOMPARE(stockOf(d, *device, QStringLiteral("P1")), QStringLiteral("6.000"));
        QCOMPARE(stockOf(d, *device, QStringLiteral("P2")), QStringLiteral("9.000"));
        QCOMPARE(postedFor(*device, onA), QStringLiteral("500.00"));
        QCOMPARE(postedFor(*device, again), QStringLiteral("300.00"));
    }
    apart = disagreement(d);
    QVERIFY2(apart.isEmpty(), qPrintable(apart));
}

ORVANE_TEST_GUILESS_MAIN(TestDocConflicts)
#include "tst_docconflicts.moc"
