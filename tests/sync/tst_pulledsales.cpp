// Sales and customers another till sent, pulled into this file: the sales and customers
// new here are written several at a time, and the file then holds exactly what it holds
// when every record is applied alone (rows, lines, serials, day and due sums, branch rows,
// the customers' search index, conflicts, parked records), with nothing queued back to the
// cloud; a write of them that fails is undone whole and they go one by one.

#include "auth/authmanager.h"
#include "auth/rolemanager.h"
#include "data/databasemanager.h"
#include "data/mainwriterwait.h"
#include "data/postingreads.h"
#include "data/searchbacklog.h"
#include "data/sync/pulledrows.h"
#include "data/settings/restorehold.h"
#include "data/transactionguard.h"
#include "data/walcheckpointer.h"
#include "cloud/apiclient.h"
#include "support/cloudstandin.h"
#include "support/statementcounter.h"
#include "support/testenvironment.h"
#include "support/testmain.h"
#include "sync/pullapply.h"
#include "sync/pullapply_documents.h"
#include "sync/conflictmanager.h"
#include "sync/docconflicts.h"
#include "sync/pullframe.h"
#include "sync/syncmanager.h"
#include "syncfixture.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QHash>
#include <QSet>
#include <QElapsedTimer>
#include <QTimer>
#include <QUuid>

#include <sqlite3.h>

#include <memory>
#include <optional>

using PullFrame::Applier;

namespace {

// The seen statements that begin with `head` and write several rows.
int manyRowStatements(const StatementCounter& counter, const QString& head)
{
    int many = 0;
    for (const QString& statement : counter.statements()) {
        if (statement.contains(head) && statement.contains(QLatin1String("),(")))
            ++many;
    }
    return many;
}

// What the reads find, a row a line, the values as stored.
QStringList rowsAsText(const QStringList& reads)
{
    QStringList out;
    for (const QString& sql : reads) {
        QSqlQuery q(DatabaseManager::instance().database());
        if (!q.exec(sql)) {
            out << QStringLiteral("failed: ") + sql + QLatin1Char(' ') + q.lastError().text();
            continue;
        }
        out << QStringLiteral("-- ") + sql.left(40);
        while (q.next()) {
            QStringList values;
            for (int c = 0; c < q.record().count(); ++c)
                values << (q.isNull(c) ? QStringLiteral("NULL") : q.value(c).toString());
            out << values.join(QLatin1Char('|'));
        }
    }
    return out;
}

// Notes each run of a statement that writes sales, by the statement (SQLite's trace hook).
int noteSalesStatement(unsigned, void* context, void* statement, void* text)
{
    const QString sql = QString::fromUtf8(static_cast<const char*>(text));
    if (!sql.startsWith(QLatin1String("INSERT INTO sales (")))
        return 0;
    auto* seen = static_cast<QHash<void*, std::pair<QString, int>>*>(context);
    auto& entry = (*seen)[statement];
    entry.first = sql;
    ++entry.second;
    return 0;
}

} // namespace

class TestPulledSales : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void writtenTogetherAsOneByOne();
    void everyFieldWrittenTogetherAsOneByOne();
    void linesAndCustomersFoundTogetherAsOneByOne_data();
    void linesAndCustomersFoundTogetherAsOneByOne();
    void failedWriteIsUndoneWhole();
    void customersWrittenTogetherAsOneByOne_data();
    void customersWrittenTogetherAsOneByOne();
    void failedCustomerWriteIsUndoneWhole();
    void suppliersWrittenTogetherAsOneByOne();
    void pageSlicesLetTheEventLoopRun();
    void slicesFollowEachTypesPace();
    void slicesReuseTheirStatements();
    void aSliceWaitsForAnotherWriterWithTheLoopRunning();
    void pullStoppedBetweenSlicesResumesAsWhole();
    void pulledRowsAreSearchableWhenThePullEnds_data();
    void pulledRowsAreSearchableWhenThePullEnds();
    void aPullStoppedPartWayLeavesItsSearchEntriesWritten();
    void onlySalesThatMayBeOverpaidAreWeighed();
    void weighingAfterAPullGivesWayAndEndsAsWhole();
    void weighingStoppedWhileReadingTheSalesEndsAsWhole();

private:
    void openDevice();
    void pushAsTillTwo(const QList<QVariantMap>& records);
    void serveFeed();
    void serveEveryField();
    void serveCustomers();
    void serveManySales(int count);
    void serveCollections(int paidInFull, int overpaid);
    void keepCashAccount();
    QStringList overpaidEntries() const;
    void serveLookups();
    void keepCustomersHere();
    QStringList fileContents() const;
    QStringList customerContents() const;

    CloudStandin m_standin{cloudStandinProgram()};
    std::unique_ptr<TestEnvironment> m_env;
    qint64 m_businessId = 0;
    int m_accounts = 0;
};

void TestPulledSales::initTestCase()
{
    QVERIFY2(m_standin.start(), qPrintable(m_standin.errorString()));
    // The role manager takes over the branch access rules when it is first made (the first
    // pull would make it): made first, the fixture's rules (an administrator) stay.
    RoleManager::instance();
}

void TestPulledSales::init()
{
    m_env = std::make_unique<TestEnvironment>();
    AuthManager::instance();
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    QVERIFY2(api.registerAccount(QStringLiteral("Owner"), QStringLiteral("owner%1@pulledsales.test").arg(++m_accounts),
                                 QStringLiteral("password1"), QStringLiteral("Corner Shop"), {}),
             qPrintable(api.lastError()));
    m_businessId = api.businesses().value(0).toMap().value(QStringLiteral("id")).toLongLong();
    QVERIFY(m_businessId > 0);
}

void TestPulledSales::cleanup()
{
    SyncManager::instance().setPullSliceRecords(0);
    SyncManager::instance().setPullPageSize(0);
    SyncManager::instance().setPullLogApart(true);
    if (m_env && RestoreHold::isActive())
        RestoreHold::set(false);
    ConflictManager::instance().setDefaultPolicy(ConflictManager::UpdatedAtWins);
    for (Applier g : {Applier::Sales, Applier::Customers, Applier::Products, Applier::StockMovements, Applier::Roles,
                      Applier::BranchSettings, Applier::Settings, Applier::Suppliers})
        PullFrame::setApplier(g, {});
    m_env.reset();
}

// A till of the business with its own file: four products (one tracks serials, one is a
// service; one has its own price in the branch), serials on, no sale yet.
void TestPulledSales::openDevice()
{
    m_env.reset();
    m_env = std::make_unique<TestEnvironment>();
    ApiClient& api = ApiClient::instance();
    api.configure(m_standin.baseUrl(), 10000, QString());
    QVERIFY2(api.login(QStringLiteral("owner%1@pulledsales.test").arg(m_accounts), QStringLiteral("password1")),
             qPrintable(api.lastError()));
    const QString business = QString::number(m_businessId);
    AuthManager::instance().setSession({{QStringLiteral("id"), QStringLiteral("owner")}}, QStringLiteral("owner"),
                                       business, QStringLiteral("php_api"), false);
    // The till works in its main branch as an administrator.
    const int main = SyncFixture::open(true).mainBranch;
    QVERIFY(main > 0);
    SessionInfo::current().provider = QStringLiteral("php_api");
    SessionInfo::current().businessId = business;
    SyncManager& sync = SyncManager::instance();
    QVERIFY(sync.initialize());
    sync.installPullEngine();
    PullApply::installCore();
    installPullAppliersDocuments();
    QVERIFY(SyncFixture::exec(QStringLiteral(
        "INSERT INTO items (item_code, name, sku, sale_price, purchase_price, item_type, track_serial) VALUES "
        "('IT-A','Kettle','SKU-A',120,80,'Product',0), ('IT-B','Toaster','SKU-B',90,60,'Product',0), "
        "('IT-S','Phone','SKU-S',900,700,'Product',1), ('IT-V','Fitting','SKU-V',50,0,'Service',0)")));
    QVERIFY(SyncFixture::exec(QStringLiteral("INSERT INTO item_branches (item_id, branch_id, purchase_price) SELECT id, ?, "
                                             "CASE WHEN sku='SKU-B' THEN 65 END FROM items"),
                              {main}));
    DatabaseManager::instance().setSerialTrackingEnabled(true);
}

// The other till of the business sends these records to the cloud.
void TestPulledSales::pushAsTillTwo(const QList<QVariantMap>& records)
{
    QList<QVariantMap> acks;
    QList<QVariantMap> conflicts;
    ApiClient& api = ApiClient::instance();
    api.setDeviceUuid(QStringLiteral("till-two"));
    QVERIFY2(api.pushRecords(m_businessId, records, &acks, &conflicts), qPrintable(api.lastError()));
    QCOMPARE(acks.size(), records.size());
}

// What the other till pushed: a customer and its sales. Most are plain; one sells a serial,
// one names a product this till lacks, one was sent twice (the feed holds its second copy,
// with a higher total), one came without its lines.
void TestPulledSales::serveFeed()
{
    const auto record = [](const QString& type, const QString& id, const QVariantMap& payload) {
        return QVariantMap{{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
                           {QStringLiteral("record_type"), type},
                           {QStringLiteral("record_id"), id},
                           {QStringLiteral("operation"), QStringLiteral("upsert")},
                           {QStringLiteral("payload"), payload}};
    };
    const auto line = [](const QString& sku, const QString& name, double qty, double price) {
        return QVariantMap{{QStringLiteral("sku"), sku}, {QStringLiteral("item_name"), name},
                           {QStringLiteral("qty"), qty}, {QStringLiteral("unit_price"), price},
                           {QStringLiteral("line_total"), qty * price}};
    };
    const auto sale = [&](const QString& id, const QVariantList& lines, double total, double paid, const QString& day) {
        return record(QStringLiteral("sales"), id,
                      {{QStringLiteral("sale_id"), id}, {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                       {QStringLiteral("customer_id"), QStringLiteral("C-1")},
                       {QStringLiteral("customer_name"), QStringLiteral("Rahim")},
                       {QStringLiteral("sale_date"), day + QStringLiteral(" 10:00:00")},
                       {QStringLiteral("subtotal"), total}, {QStringLiteral("total"), total},
                       {QStringLiteral("paid"), paid}, {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                       {QStringLiteral("created_by"), QStringLiteral("Till two")}, {QStringLiteral("lines"), lines}});
    };
    QVariantMap byPhone = sale(QStringLiteral("S-2"), {line(QStringLiteral("SKU-B"), QStringLiteral("Toaster"), 1, 90)},
                               90, 40, QStringLiteral("2026-12-01"));
    QVariantMap payload = byPhone.value(QStringLiteral("payload")).toMap();
    payload.insert(QStringLiteral("customer_id"), QStringLiteral("OTHER-9"));
    payload.insert(QStringLiteral("customer_phone"), QStringLiteral("01711000001"));
    payload.remove(QStringLiteral("created_by"));
    byPhone.insert(QStringLiteral("payload"), payload);
    QVariantMap serialLine = line(QStringLiteral("SKU-S"), QStringLiteral("Phone"), 1, 900);
    serialLine.insert(QStringLiteral("serial_no"), QStringLiteral("IMEI-7"));
    QVariantMap noLines = sale(QStringLiteral("S-10"), {}, 10, 10, QStringLiteral("2026-12-03"));
    payload = noLines.value(QStringLiteral("payload")).toMap();
    payload.remove(QStringLiteral("lines"));
    noLines.insert(QStringLiteral("payload"), payload);
    const QList<QVariantMap> records{
        record(QStringLiteral("customers"), QStringLiteral("C-1"),
               {{QStringLiteral("customer_id"), QStringLiteral("C-1")}, {QStringLiteral("name"), QStringLiteral("Rahim")},
                {QStringLiteral("phone"), QStringLiteral("01711000001")}}),
        // The unit S-7 sells went out with that sale's own movement, sent before it.
        record(QStringLiteral("stock_movements"), QStringLiteral("mv-S-7"),
               {{QStringLiteral("firestore_id"), QStringLiteral("mv-S-7")}, {QStringLiteral("item_sku"), QStringLiteral("SKU-S")},
                {QStringLiteral("movement"), QStringLiteral("OUT")}, {QStringLiteral("qty"), -1},
                {QStringLiteral("note"), QStringLiteral("S-7")}, {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")}}),
        sale(QStringLiteral("S-1"),
             {line(QStringLiteral("SKU-A"), QStringLiteral("Kettle"), 2, 120), line(QStringLiteral("SKU-B"), QStringLiteral("Toaster"), 1, 90)},
             330, 330, QStringLiteral("2026-12-01")),
        byPhone,
        sale(QStringLiteral("S-3"), {line(QStringLiteral("SKU-V"), QStringLiteral("Fitting"), 1, 50)}, 50, 0,
             QStringLiteral("2026-12-02")),
        sale(QStringLiteral("S-4"), {line(QStringLiteral("sku-a"), QStringLiteral("Kettle"), 1.5, 120)}, 180, 100,
             QStringLiteral("2026-12-02")),
        sale(QStringLiteral("S-7"), {serialLine}, 900, 900, QStringLiteral("2026-12-02")),
        sale(QStringLiteral("S-8"), {line(QString(), QStringLiteral("Blender"), 1, 75)}, 75, 75, QStringLiteral("2026-12-02")),
        sale(QStringLiteral("S-9"), {line(QStringLiteral("SKU-A"), QStringLiteral("Kettle"), 1, 120)}, 120, 120,
             QStringLiteral("2026-12-03")),
        sale(QStringLiteral("S-9"), {line(QStringLiteral("SKU-A"), QStringLiteral("Kettle"), 2, 120)}, 240, 120,
             QStringLiteral("2026-12-03")),
        noLines,
        sale(QStringLiteral("S-5"), {line(QStringLiteral("SKU-B"), QStringLiteral("Toaster"), 3, 90)}, 270, 270,
             QStringLiteral("2026-12-03")),
    };
    pushAsTillTwo(records);
}

// What the other till pushed: `count` plain sales of one or two lines, each with figures,
// a date and a note of its own (every other one with a note, every third one with a customer).
void TestPulledSales::serveManySales(int count)
{
    QList<QVariantMap> records;
    for (int i = 0; i < count; ++i) {
        const QString id = QStringLiteral("P-%1").arg(i, 2, 10, QLatin1Char('0'));
        QVariantList lines{QVariantMap{{QStringLiteral("sku"), QStringLiteral("SKU-A")},
                                       {QStringLiteral("item_name"), QStringLiteral("Kettle")},
                                       {QStringLiteral("qty"), 1 + i % 3},
                                       {QStringLiteral("unit_price"), 100 + i},
                                       {QStringLiteral("line_total"), (1 + i % 3) * (100 + i)}}};
        double total = (1 + i % 3) * (100 + i);
        if (i % 2 == 1) {
            lines << QVariantMap{{QStringLiteral("sku"), QStringLiteral("SKU-B")},
                                 {QStringLiteral("item_name"), QStringLiteral("Toaster")},
                                 {QStringLiteral("qty"), 2},
                                 {QStringLiteral("unit_price"), 90},
                                 {QStringLiteral("line_total"), 180}};
            total += 180;
        }
        QVariantMap payload{{QStringLiteral("sale_id"), id},
                            {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                            {QStringLiteral("sale_date"), QStringLiteral("2026-11-%1 09:00:00").arg(1 + i % 28, 2, 10, QLatin1Char('0'))},
                            {QStringLiteral("subtotal"), total},
                            {QStringLiteral("total"), total},
                            {QStringLiteral("paid"), i % 4 == 0 ? total / 2 : total},
                            {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                            {QStringLiteral("created_by"), QStringLiteral("Till two")},
                            {QStringLiteral("lines"), lines}};
        if (i % 2 == 0)
            payload.insert(QStringLiteral("notes"), QStringLiteral("note %1").arg(i));
        if (i % 3 == 0) {
            payload.insert(QStringLiteral("customer_id"), QStringLiteral("C-%1").arg(i));
            payload.insert(QStringLiteral("customer_name"), QStringLiteral("Customer %1").arg(i));
        }
        records << QVariantMap{{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
                               {QStringLiteral("record_type"), QStringLiteral("sales")},
                               {QStringLiteral("record_id"), id},
                               {QStringLiteral("operation"), QStringLiteral("upsert")},
                               {QStringLiteral("payload"), payload}};
    }
    pushAsTillTwo(records);
}

// Everything the pulled sales write or leave, as text, the numbers as stored.
QStringList TestPulledSales::fileContents() const
{
    const QStringList reads{
        QStringLiteral("SELECT sale_id, customer_id, customer_name, customer_phone, sale_date, subtotal, discount, total, "
                       "paid, advance_applied, payment_method, notes, created_by, branch_id, invoice_settings_json, "
                       "business_id, deleted_at FROM sales ORDER BY sale_id"),
        QStringLiteral("SELECT sale_id, item_id, item_name, sku, qty, unit_price, line_total, serial_no, warranty_id, "
                       "warranty_label, warranty_end, sale_qty, sale_unit_id, conversion_rate, sale_unit_price, "
                       "sale_unit_short, bonus_qty, unit_cost, model_id, variant_id, business_id FROM sale_lines "
                       "ORDER BY sale_id, item_id, qty"),
        QStringLiteral("SELECT * FROM sale_day_sums ORDER BY branch_id, day"),
        QStringLiteral("SELECT sale_id FROM synced_sale_imports ORDER BY sale_id"),
        QStringLiteral("SELECT item_id, serial_no, status, ref_note, branch_id FROM item_serials ORDER BY serial_no"),
        QStringLiteral("SELECT id, sku, name, item_type FROM items ORDER BY id"),
        QStringLiteral("SELECT customer_id, name, phone FROM customers ORDER BY customer_id"),
        QStringLiteral("SELECT record_type, record_id, error FROM sync_pull_quarantine ORDER BY record_type, record_id"),
        QStringLiteral("SELECT COUNT(*) FROM sync_outbox"),
    };
    QStringList out = rowsAsText(reads);
    out << QStringLiteral("due C-1: %1").arg(DatabaseManager::instance().getCustomerDue(QStringLiteral("C-1")));
    return out;
}

void TestPulledSales::writtenTogetherAsOneByOne()
{
    serveFeed();
    SyncManager& sync = SyncManager::instance();

    openDevice();
    QStringList written;
    int salesInsertsTogether = 0;
    {
        const int outboxBefore = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox"));
        StatementCounter together(DatabaseManager::instance().database());
        QVERIFY(together.isAttached());
        QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
        written = fileContents();
        // Nothing pulled goes back out; the plain new sales of a slice went in together.
        QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), outboxBefore);
        QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales")), 8);
        QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT total FROM sales WHERE sale_id='S-9'")).toDouble(), 240.0);
        QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT status FROM item_serials WHERE serial_no='IMEI-7'")).toString(),
                 QStringLiteral("Sold"));
        QCOMPARE(sync.parkedPullCount(QString::number(m_businessId)), 1);
        // A line costs its product's price in the branch, the catalogue's where the branch has none.
        QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT unit_cost FROM sale_lines WHERE sale_id='S-2'")).toDouble(), 65.0);
        QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT unit_cost FROM sale_lines WHERE sale_id='S-4'")).toDouble(), 80.0);
        QCOMPARE(manyRowStatements(together, QStringLiteral("INSERT INTO sales (")), 1);
        salesInsertsTogether = together.count(QStringLiteral("INSERT INTO sales ("));
    }

    // A second till of the same business pulls the same feed with every sale applied alone.
    openDevice();
    PullFrame::setManyApplier(Applier::Sales, {});
    StatementCounter alone(DatabaseManager::instance().database());
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(fileContents(), written);
    QVERIFY(alone.count(QStringLiteral("INSERT INTO sales (")) > salesInsertsTogether);
}

// What the other till pushed: plain new sales whose headers and lines carry, each in its own
// mix, every field a sale written together takes from its copy (the rest left out).
void TestPulledSales::serveEveryField()
{
    const auto record = [](const QString& id, const QVariantMap& payload) {
        return QVariantMap{{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
                           {QStringLiteral("record_type"), QStringLiteral("sales")},
                           {QStringLiteral("record_id"), id},
                           {QStringLiteral("operation"), QStringLiteral("upsert")},
                           {QStringLiteral("payload"), payload}};
    };
    const QVariantMap fullLine{{QStringLiteral("sku"), QStringLiteral("SKU-A")},
                               {QStringLiteral("item_name"), QStringLiteral("Kettle (box)")},
                               {QStringLiteral("qty"), 2},
                               {QStringLiteral("unit_price"), 240},
                               {QStringLiteral("line_total"), 480},
                               {QStringLiteral("unit_cost"), 150.5},
                               {QStringLiteral("conversion_rate"), 2},
                               {QStringLiteral("sale_qty"), 4},
                               {QStringLiteral("sale_unit_price"), 120},
                               {QStringLiteral("sale_unit_short"), QStringLiteral("box")},
                               {QStringLiteral("bonus_qty"), 1},
                               {QStringLiteral("warranty_label"), QStringLiteral("6 months")},
                               {QStringLiteral("variant_size"), QStringLiteral("L")},
                               {QStringLiteral("variant_color"), QStringLiteral("Red")}};
    const QVariantMap bareLine{{QStringLiteral("sku"), QStringLiteral("SKU-B")},
                               {QStringLiteral("item_name"), QStringLiteral("Toaster")},
                               {QStringLiteral("qty"), 1},
                               {QStringLiteral("unit_price"), 90},
                               {QStringLiteral("line_total"), 90}};
    QVariantMap someLine = bareLine;
    someLine.insert(QStringLiteral("unit_cost"), 0);
    someLine.insert(QStringLiteral("warranty_label"), QStringLiteral("1 year"));
    someLine.insert(QStringLiteral("sale_unit_short"), QStringLiteral("pc"));
    const QList<QVariantMap> records{
        record(QStringLiteral("F-1"),
               {{QStringLiteral("sale_id"), QStringLiteral("F-1")}, {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                {QStringLiteral("customer_id"), QStringLiteral("WALK-IN-7")},
                {QStringLiteral("customer_name"), QStringLiteral("Karim")},
                {QStringLiteral("customer_phone"), QStringLiteral("01799000007")},
                {QStringLiteral("sale_date"), QStringLiteral("2026-12-04 11:30:00")},
                {QStringLiteral("subtotal"), 570}, {QStringLiteral("discount"), 20}, {QStringLiteral("total"), 550},
                {QStringLiteral("paid"), 500}, {QStringLiteral("payment_method"), QStringLiteral("Card")},
                {QStringLiteral("notes"), QStringLiteral("gift wrap")}, {QStringLiteral("created_by"), QStringLiteral("Till two")},
                {QStringLiteral("invoice_settings_json"), QStringLiteral(" {\"layout\":\"a4\"} ")},
                {QStringLiteral("lines"), QVariantList{fullLine, bareLine}}}),
        record(QStringLiteral("F-2"),
               {{QStringLiteral("sale_id"), QStringLiteral("F-2")}, {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                {QStringLiteral("sale_date"), QStringLiteral("2026-12-05 09:00:00")}, {QStringLiteral("subtotal"), 90},
                {QStringLiteral("total"), 90}, {QStringLiteral("paid"), 90}, {QStringLiteral("lines"), QVariantList{someLine}}}),
        record(QStringLiteral("F-3"),
               {{QStringLiteral("sale_id"), QStringLiteral("F-3")}, {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                {QStringLiteral("sale_date"), QStringLiteral("2026-12-05 10:00:00")}, {QStringLiteral("subtotal"), 570},
                {QStringLiteral("total"), 570}, {QStringLiteral("paid"), 0}, {QStringLiteral("notes"), QString()},
                {QStringLiteral("lines"), QVariantList{bareLine, fullLine}}}),
    };
    pushAsTillTwo(records);
}

// Each field a pulled sale carries lands where the sale applied alone puts it, whichever of
// them its copy holds.
void TestPulledSales::everyFieldWrittenTogetherAsOneByOne()
{
    serveEveryField();
    SyncManager& sync = SyncManager::instance();

    openDevice();
    QStringList written;
    {
        StatementCounter together(DatabaseManager::instance().database());
        QVERIFY(together.isAttached());
        QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
        written = fileContents();
        QCOMPARE(manyRowStatements(together, QStringLiteral("INSERT INTO sales (")), 1);
        QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id LIKE 'F-%'")), 3);
        QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT notes || '|' || payment_method || '|' || customer_phone || '|' || "
                                                    "invoice_settings_json FROM sales WHERE sale_id='F-1'"))
                     .toString(),
                 QStringLiteral("gift wrap|Card|01799000007|{\"layout\":\"a4\"}"));
        QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT discount FROM sales WHERE sale_id='F-1'")).toDouble(), 20.0);
        QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT sale_qty || '|' || conversion_rate || '|' || sale_unit_price || "
                                                    "'|' || sale_unit_short || '|' || bonus_qty || '|' || unit_cost || '|' || "
                                                    "warranty_label || '|' || variant_size || '|' || variant_color FROM "
                                                    "sale_lines WHERE sale_id='F-1' AND sku='SKU-A'"))
                     .toString(),
                 QStringLiteral("4.0|2.0|120.0|box|1.0|150.5|6 months|L|Red"));
        // A line that names no cost of its own costs the product's price in the branch.
        QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT unit_cost FROM sale_lines WHERE sale_id='F-3' AND sku='SKU-B'"))
                     .toDouble(),
                 65.0);
    }

    openDevice();
    PullFrame::setManyApplier(Applier::Sales, {});
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(fileContents(), written);
}

// What the other till pushed: a customer and sales whose lines name their products in the
// ways a pulled line may (its SKU in another case, the product's item code, a variant's SKU)
// and whose customers are here, known only by phone or not here at all.
void TestPulledSales::serveLookups()
{
    const auto record = [](const QString& type, const QString& id, const QVariantMap& payload) {
        return QVariantMap{{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
                           {QStringLiteral("record_type"), type},
                           {QStringLiteral("record_id"), id},
                           {QStringLiteral("operation"), QStringLiteral("upsert")},
                           {QStringLiteral("payload"), payload}};
    };
    const auto sale = [&](const QString& id, const QString& sku, const QString& customer, const QString& phone) {
        QVariantMap payload{{QStringLiteral("sale_id"), id}, {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                            {QStringLiteral("customer_id"), customer},
                            {QStringLiteral("sale_date"), QStringLiteral("2026-12-04 10:00:00")},
                            {QStringLiteral("subtotal"), 90}, {QStringLiteral("total"), 90}, {QStringLiteral("paid"), 90},
                            {QStringLiteral("lines"),
                             QVariantList{QVariantMap{{QStringLiteral("sku"), sku}, {QStringLiteral("item_name"), QStringLiteral("Thing")},
                                                      {QStringLiteral("qty"), 1}, {QStringLiteral("unit_price"), 90},
                                                      {QStringLiteral("line_total"), 90}}}}};
        if (!phone.isEmpty())
            payload.insert(QStringLiteral("customer_phone"), phone);
        return record(QStringLiteral("sales"), id, payload);
    };
    pushAsTillTwo({
        record(QStringLiteral("customers"), QStringLiteral("C-1"),
               {{QStringLiteral("customer_id"), QStringLiteral("C-1")}, {QStringLiteral("name"), QStringLiteral("Rahim")},
                {QStringLiteral("phone"), QStringLiteral("01711000001")}}),
        sale(QStringLiteral("L-1"), QStringLiteral("sku-b"), QStringLiteral("C-1"), QString()),
        sale(QStringLiteral("L-2"), QStringLiteral("it-a"), QStringLiteral("ELSEWHERE-1"), QStringLiteral("01711000001")),
        sale(QStringLiteral("L-3"), QStringLiteral("VAR-K"), QStringLiteral("ELSEWHERE-2"), QString()),
        sale(QStringLiteral("L-4"), QStringLiteral("var-k"), QStringLiteral("ELSEWHERE-3"), QStringLiteral("01999999999")),
        sale(QStringLiteral("L-5"), QStringLiteral("SKU-A"), QStringLiteral("C-1"), QString()),
    });
}

void TestPulledSales::linesAndCustomersFoundTogetherAsOneByOne_data()
{
    QTest::addColumn<bool>("variants");
    QTest::newRow("a file without variants") << false;
    QTest::newRow("a file with variants") << true;
}

void TestPulledSales::linesAndCustomersFoundTogetherAsOneByOne()
{
    QFETCH(bool, variants);
    serveLookups();
    SyncManager& sync = SyncManager::instance();
    // Two variants of the kettle under one SKU in two letter cases: the active one is found,
    // for either case.
    const auto addVariants = [&] {
        if (!variants)
            return;
        QVERIFY(SyncFixture::exec(QStringLiteral(
            "INSERT INTO item_variants (item_id, sku, size, color, is_active) SELECT id, 'VAR-K', 'S', 'Red', 0 FROM items "
            "WHERE sku='SKU-A' UNION ALL SELECT id, 'var-k', 'M', 'Red', 1 FROM items WHERE sku='SKU-A'")));
    };
    QStringList together;
    openDevice();
    addVariants();
    {
        StatementCounter counter(DatabaseManager::instance().database());
        QVERIFY(counter.isAttached());
        QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
        // The sales whose lines name a product (no variant) went in together, in one statement;
        // the two of the variant SKU alone.
        QCOMPARE(manyRowStatements(counter, QStringLiteral("INSERT INTO sales (")), 1);
        QCOMPARE(counter.count(QStringLiteral("INSERT INTO sales (")), 3);
    }
    together = fileContents();
    together << rowsAsText({QStringLiteral("SELECT sale_id, item_id, variant_id FROM sale_lines ORDER BY sale_id")});
    // The SKU in another case and the item code find their products; the customer known
    // only by phone is this file's; one not here is kept as sent.
    QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT i.sku FROM sale_lines l JOIN items i ON i.id=l.item_id "
                                                "WHERE l.sale_id='L-1'")).toString(), QStringLiteral("SKU-B"));
    QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT i.sku FROM sale_lines l JOIN items i ON i.id=l.item_id "
                                                "WHERE l.sale_id='L-2'")).toString(), QStringLiteral("SKU-A"));
    QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT customer_id FROM sales WHERE sale_id='L-2'")).toString(),
             QStringLiteral("C-1"));
    QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT customer_id FROM sales WHERE sale_id='L-3'")).toString(),
             QStringLiteral("ELSEWHERE-2"));
    if (variants) {
        QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sale_lines l JOIN item_variants v ON "
                                                   "v.id=l.variant_id WHERE l.sale_id IN ('L-3','L-4') AND v.is_active=1")),
                 2);
    }

    // Another till of the business pulls the same feed with every sale applied alone.
    openDevice();
    addVariants();
    PullFrame::setManyApplier(Applier::Sales, {});
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QStringList alone = fileContents();
    alone << rowsAsText({QStringLiteral("SELECT sale_id, item_id, variant_id FROM sale_lines ORDER BY sale_id")});
    QCOMPARE(alone, together);
}

void TestPulledSales::failedWriteIsUndoneWhole()
{
    serveFeed();
    openDevice();
    // One line of one plain sale cannot be written: the statement that carries it fails.
    QVERIFY(SyncFixture::exec(QStringLiteral("CREATE TEMP TRIGGER pulled_line_refused BEFORE INSERT ON sale_lines "
                                             "WHEN NEW.sale_id='S-3' BEGIN SELECT RAISE(ABORT, 'line refused'); END")));
    const int outboxBefore = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox"));
    SyncManager& sync = SyncManager::instance();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));

    // The other sales are there once each, through one at a time; the refused one is parked
    // with nothing of it left behind, and the day sums hold exactly the sales that are there.
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales")), 7);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(DISTINCT sale_id) FROM sales")), 7);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id='S-3'")), 0);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE sale_id='S-3'")), 0);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM synced_sale_imports WHERE sale_id='S-3'")), 0);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE sale_id='S-1'")), 2);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_pull_quarantine WHERE record_id='S-3'")), 1);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT SUM(doc_count) FROM sale_day_sums")), 7);
    QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT SUM(total_micro) FROM sale_day_sums")).toLongLong(),
             SyncFixture::scalar(QStringLiteral("SELECT CAST(ROUND(SUM(total) * 1000000) AS INTEGER) FROM sales")).toLongLong());
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), outboxBefore);
}

namespace {

QVariantMap pulledCustomerRecord(const QString& id, const QVariantMap& payload)
{
    return {{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
            {QStringLiteral("record_type"), QStringLiteral("customers")},
            {QStringLiteral("record_id"), id},
            {QStringLiteral("operation"), QStringLiteral("upsert")},
            {QStringLiteral("payload"), payload}};
}

} // namespace

// What the other till pushed: forty customers new here (some with an opening due, a type,
// an address or a time of their own), and among them one without a phone (this file
// refuses it), one of another business, one with an opening due beyond any figure, one sent
// twice (the feed holds its second copy), one deleted, and copies of the three this till
// already has (see keepCustomersHere).
void TestPulledSales::serveCustomers()
{
    QList<QVariantMap> records;
    for (int i = 0; i < 40; ++i) {
        const QString id = QStringLiteral("N-%1").arg(i, 2, 10, QLatin1Char('0'));
        QVariantMap payload{{QStringLiteral("customer_id"), id},
                            {QStringLiteral("name"), QStringLiteral("Pulled customer %1").arg(i)},
                            {QStringLiteral("phone"), QStringLiteral("0171%1").arg(i, 7, 10, QLatin1Char('0'))}};
        if (i % 3 == 0)
            payload.insert(QStringLiteral("updated_at"), QStringLiteral("2026-03-0%1T08:30:00.000Z").arg(1 + i % 9));
        if (i % 4 == 1) {
            payload.insert(QStringLiteral("opening_balance"), 100.0 + i);
            payload.insert(QStringLiteral("opening_balance_paid"), 20.0);
        }
        if (i % 8 == 2)
            payload.insert(QStringLiteral("opening_balance_date"), QStringLiteral("2026-01-15"));
        if (i % 5 == 3) {
            payload.insert(QStringLiteral("address"), QStringLiteral("Road %1, Dhaka").arg(i));
            payload.insert(QStringLiteral("email"), QStringLiteral("c%1@example.test").arg(i));
            payload.insert(QStringLiteral("customer_type"), QStringLiteral("Wholesale Customer"));
            payload.insert(QStringLiteral("notes"), QString());
        }
        if (i == 17)
            payload.remove(QStringLiteral("phone"));
        if (i == 21)
            payload.insert(QStringLiteral("business_id"), QStringLiteral("999999"));
        if (i == 25)
            payload.insert(QStringLiteral("opening_balance"), 1e18);
        if (i == 29)
            payload.insert(QStringLiteral("deleted_at"), QStringLiteral("2026-03-02 09:00:00"));
        records << pulledCustomerRecord(id, payload);
        if (i == 12) {
            payload.insert(QStringLiteral("name"), QStringLiteral("Pulled customer 12, renamed"));
            records << pulledCustomerRecord(id, payload);
        }
    }
    // E-1's copy is newer than the one here, E-2's reads older (till two's clock is behind);
    // E-3 was edited here and not sent.
    const QList<std::pair<const char*, const char*>> copies{{"E-1", "2026-05-01T10:00:00.000Z"},
                                                            {"E-2", "2025-01-01T10:00:00.000Z"},
                                                            {"E-3", "2026-05-01T10:00:00.000Z"}};
    for (const auto& [id, stamp] : copies) {
        records.insert(records.size() / 2,
                       pulledCustomerRecord(QLatin1String(id),
                                            {{QStringLiteral("customer_id"), QLatin1String(id)},
                                             {QStringLiteral("name"), QStringLiteral("Till two's %1").arg(QLatin1String(id))},
                                             {QStringLiteral("phone"), QStringLiteral("01999000000")},
                                             {QStringLiteral("address"), QStringLiteral("New address")},
                                             {QStringLiteral("updated_at"), QLatin1String(stamp)}}));
    }
    pushAsTillTwo(records);
}

// Three customers this till has: E-1 and E-2 as sent long ago, E-3 edited here since.
void TestPulledSales::keepCustomersHere()
{
    QVERIFY(SyncFixture::exec(QStringLiteral(
        "INSERT INTO customers (customer_id, name, phone, address, updated_at) VALUES "
        "('E-1','Karim','01811000001','Old road','2026-02-01 10:00:00'), "
        "('E-2','Salma','01811000002','Old road','2026-02-01 10:00:00'), "
        "('E-3','Nasir','01811000003','Old road','2026-02-01 10:00:00')")));
    QVERIFY(DatabaseManager::instance().updateCustomer(QStringLiteral("E-3"), {{QStringLiteral("notes"), QStringLiteral("Edited here")}}));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_id='E-3'")), 1);
}

// Everything a pulled customer writes or leaves, as text. Times written now (a customer
// without a time of its own) read "now".
QStringList TestPulledSales::customerContents() const
{
    const QStringList reads{
        QStringLiteral("SELECT customer_id, name, phone, email, address, customer_type, notes, opening_balance, "
                       "opening_balance_paid, opening_balance_advance_applied, opening_balance_date, photo, "
                       "business_id, deleted_at, CASE WHEN updated_at < '2026-06-01' THEN updated_at ELSE 'now' END "
                       "FROM customers ORDER BY customer_id"),
        QStringLiteral("SELECT customer_id, branch_id, opening_balance, opening_balance_paid, advance_applied, "
                       "opening_balance_date FROM customer_branch_balances ORDER BY customer_id, branch_id"),
        // The search index answers for exactly the stored rows.
        QStringLiteral("SELECT c.customer_id FROM customers_search s JOIN customers c ON c.id=s.rowid "
                       "WHERE customers_search MATCH '\"ulled customer 1\"' ORDER BY c.customer_id"),
        QStringLiteral("SELECT c.customer_id FROM customers_search s JOIN customers c ON c.id=s.rowid "
                       "WHERE customers_search MATCH '\"Dhaka\"' ORDER BY c.customer_id"),
        QStringLiteral("SELECT c.customer_id FROM customers_search s JOIN customers c ON c.id=s.rowid "
                       "WHERE customers_search MATCH '\"Old road\"' ORDER BY c.customer_id"),
        QStringLiteral("SELECT record_type, record_id, remote_payload, status FROM sync_conflicts "
                       "ORDER BY record_type, record_id"),
        QStringLiteral("SELECT record_type, record_id, error FROM sync_pull_quarantine ORDER BY record_type, record_id"),
        QStringLiteral("SELECT record_type, record_id, operation, status FROM sync_outbox ORDER BY record_type, record_id"),
    };
    QStringList out = rowsAsText(reads);
    QSqlQuery check(DatabaseManager::instance().database());
    out << QStringLiteral("search index sound: %1")
               .arg(check.exec(QStringLiteral("INSERT INTO customers_search(customers_search) VALUES('integrity-check')"))
                        ? QStringLiteral("yes")
                        : check.lastError().text());
    return out;
}

void TestPulledSales::customersWrittenTogetherAsOneByOne_data()
{
    QTest::addColumn<int>("policy");
    QTest::newRow("newer copy wins") << int(ConflictManager::UpdatedAtWins);
    QTest::newRow("the user decides") << int(ConflictManager::Manual);
}

void TestPulledSales::customersWrittenTogetherAsOneByOne()
{
    QFETCH(int, policy);
    serveCustomers();
    SyncManager& sync = SyncManager::instance();

    openDevice();
    keepCustomersHere();
    ConflictManager::instance().setDefaultPolicy(ConflictManager::Policy(policy));
    QStringList written;
    int customerInsertsTogether = 0;
    {
        StatementCounter together(DatabaseManager::instance().database());
        QVERIFY(together.isAttached());
        QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
        written = customerContents();
        // The new customers of a slice went in together; the others one at a time.
        QVERIFY(manyRowStatements(together, QStringLiteral("INSERT INTO customers (")) >= 1);
        customerInsertsTogether = together.count(QStringLiteral("INSERT INTO customers ("));
    }
    // 36 new customers arrive (not the refused three nor the deleted one; N-12 once, renamed).
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id LIKE 'N-%'")), 36);
    QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT name FROM customers WHERE customer_id='N-12'")).toString(),
             QStringLiteral("Pulled customer 12, renamed"));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM customer_branch_balances WHERE customer_id LIKE 'N-%'")), 36);
    QCOMPARE(sync.parkedPullCount(QString::number(m_businessId)), 3);
    QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT updated_at FROM customers WHERE customer_id='N-03'")).toString(),
             QDateTime::fromString(QStringLiteral("2026-03-04T08:30:00.000Z"), Qt::ISODateWithMs)
                 .toLocalTime()
                 .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // The copy here that was edited and not sent stays; only it is queued.
    QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT notes FROM customers WHERE customer_id='E-3'")).toString(),
             QStringLiteral("Edited here"));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 1);
    // E-1 and E-2 were sent long ago and changed nowhere here since: the server's copy is
    // the newest one whatever either till's clock says (E-2's reads older than this till's),
    // under any policy, and there is nothing to decide. E-3's change here still waits and
    // stays (above).
    QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT address FROM customers WHERE customer_id='E-1'")).toString(),
             QStringLiteral("New address"));
    QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT address FROM customers WHERE customer_id='E-2'")).toString(),
             QStringLiteral("New address"));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts WHERE status='open'")), 0);

    // A second till of the same business pulls the same feed with every customer applied alone.
    openDevice();
    keepCustomersHere();
    ConflictManager::instance().setDefaultPolicy(ConflictManager::Policy(policy));
    PullFrame::setManyApplier(Applier::Customers, {});
    StatementCounter alone(DatabaseManager::instance().database());
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(customerContents(), written);
    QVERIFY(alone.count(QStringLiteral("INSERT INTO customers (")) > 30);
    QVERIFY(alone.count(QStringLiteral("INSERT INTO customers (")) > 2 * customerInsertsTogether);
}

void TestPulledSales::failedCustomerWriteIsUndoneWhole()
{
    serveCustomers();
    openDevice();
    keepCustomersHere();
    // One new customer cannot be written: the statement that carries it fails.
    QVERIFY(SyncFixture::exec(QStringLiteral("CREATE TEMP TRIGGER pulled_customer_refused BEFORE INSERT ON customers "
                                             "WHEN NEW.customer_id='N-05' BEGIN SELECT RAISE(ABORT, 'customer refused'); END")));
    SyncManager& sync = SyncManager::instance();
    StatementCounter counter(DatabaseManager::instance().database());
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));

    // The group was tried and undone (those of other slices went in together); every other
    // customer is there once, with one branch row; the refused one is parked with nothing
    // of it left behind.
    QVERIFY(manyRowStatements(counter, QStringLiteral("INSERT INTO customers (")) >= 1);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id LIKE 'N-%'")), 35);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(DISTINCT customer_id) FROM customers")), 38);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id='N-05'")), 0);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM customer_branch_balances WHERE customer_id='N-05'")), 0);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM customer_branch_balances WHERE customer_id LIKE 'N-%'")), 35);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_pull_quarantine WHERE record_id='N-05'")), 1);
    QCOMPARE(sync.parkedPullCount(QString::number(m_businessId)), 4);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM customers_search WHERE customers_search MATCH "
                                               "'\"Pulled customer\"'")),
             35);
    QVERIFY(SyncFixture::exec(QStringLiteral("INSERT INTO customers_search(customers_search) VALUES('integrity-check')")));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox")), 1);
}

// Suppliers go the same way: new ones together (one of them sent twice: the feed holds its
// second copy), the rest (one without a name, one this till has, a deletion) one at a time,
// with the same rows.
void TestPulledSales::suppliersWrittenTogetherAsOneByOne()
{
    QList<QVariantMap> records;
    for (int i = 0; i < 12; ++i) {
        const QString id = QStringLiteral("SUP-%1").arg(i, 2, 10, QLatin1Char('0'));
        QVariantMap payload{{QStringLiteral("supplier_id"), id}, {QStringLiteral("name"), QStringLiteral("Wholesaler %1").arg(i)}};
        if (i % 2 == 0)
            payload.insert(QStringLiteral("phone"), QStringLiteral("0181%1").arg(i, 7, 10, QLatin1Char('0')));
        if (i % 3 == 1) {
            payload.insert(QStringLiteral("opening_balance"), 500.0 + i);
            payload.insert(QStringLiteral("opening_balance_paid"), 800.0);
            payload.insert(QStringLiteral("opening_balance_date"), QStringLiteral("2026-02-0%1").arg(1 + i % 8));
        }
        if (i == 5)
            payload.insert(QStringLiteral("is_active"), 0);
        if (i == 7)
            payload.insert(QStringLiteral("name"), QStringLiteral("  "));
        if (i == 9)
            payload.insert(QStringLiteral("deleted_at"), QStringLiteral("2026-03-02 09:00:00"));
        QVariantMap record = pulledCustomerRecord(id, payload);
        record.insert(QStringLiteral("record_type"), QStringLiteral("suppliers"));
        records << record;
        if (i == 3) {
            payload.insert(QStringLiteral("contact_person"), QStringLiteral("Second copy"));
            record.insert(QStringLiteral("payload"), payload);
            record.insert(QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128));
            records << record;
        }
    }
    QVariantMap known = pulledCustomerRecord(QStringLiteral("SUP-K"), {{QStringLiteral("supplier_id"), QStringLiteral("SUP-K")},
                                                                        {QStringLiteral("name"), QStringLiteral("Known, renamed")},
                                                                        {QStringLiteral("address"), QStringLiteral("Port road")}});
    known.insert(QStringLiteral("record_type"), QStringLiteral("suppliers"));
    records.insert(6, known);
    pushAsTillTwo(records);

    const auto contents = [] {
        return rowsAsText({QStringLiteral("SELECT supplier_id, name, phone, email, address, contact_person, notes, "
                                          "is_active, opening_balance, opening_balance_paid, opening_balance_date "
                                          "FROM suppliers ORDER BY supplier_id"),
                           QStringLiteral("SELECT supplier_id, branch_id, opening_balance, opening_balance_paid, "
                                          "opening_balance_date FROM supplier_branch_balances "
                                          "ORDER BY supplier_id, branch_id"),
                           QStringLiteral("SELECT record_type, record_id, error FROM sync_pull_quarantine "
                                          "ORDER BY record_type, record_id"),
                           QStringLiteral("SELECT COUNT(*) FROM sync_outbox")});
    };
    const auto keepKnown = [] {
        return SyncFixture::exec(QStringLiteral("INSERT INTO suppliers (supplier_id, name, phone) VALUES ('SUP-K','Known','0170')"));
    };
    SyncManager& sync = SyncManager::instance();
    openDevice();
    QVERIFY(keepKnown());
    QStringList written;
    int insertsTogether = 0;
    {
        StatementCounter together(DatabaseManager::instance().database());
        QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
        written = contents();
        QVERIFY(manyRowStatements(together, QStringLiteral("INSERT INTO suppliers (")) >= 1);
        insertsTogether = together.count(QStringLiteral("INSERT INTO suppliers ("));
    }
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM suppliers WHERE supplier_id LIKE 'SUP-0%' OR supplier_id LIKE 'SUP-1%'")), 10);
    QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT contact_person FROM suppliers WHERE supplier_id='SUP-03'")).toString(),
             QStringLiteral("Second copy"));
    QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT name FROM suppliers WHERE supplier_id='SUP-K'")).toString(),
             QStringLiteral("Known, renamed"));
    QCOMPARE(sync.parkedPullCount(QString::number(m_businessId)), 1);

    openDevice();
    QVERIFY(keepKnown());
    PullFrame::setManyApplier(Applier::Suppliers, {});
    StatementCounter alone(DatabaseManager::instance().database());
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(contents(), written);
    QCOMPARE(alone.count(QStringLiteral("INSERT INTO suppliers (")), 10);
    QVERIFY(insertsTogether < 10);
}

// A fetched page is applied a few records at a time, and between two of them the event loop
// runs with no transaction open: a sale made there is committed on its own at once, queued
// once, and goes out once with the next push.
void TestPulledSales::pageSlicesLetTheEventLoopRun()
{
    serveFeed();
    openDevice();
    SyncManager& sync = SyncManager::instance();
    sync.setPullSliceRecords(2);
    QSqlDatabase db = DatabaseManager::instance().database();
    const int itemId = SyncFixture::scalar(QStringLiteral("SELECT id FROM items WHERE sku='SKU-V'")).toInt();
    // What each turn of the event loop during the pull finds: pulled sales, and whether a
    // transaction is open on the interface's connection.
    QList<int> salesSeen;
    bool transactionSeen = false;
    // The log is moved into the file on a thread of its own meanwhile: the connection's own
    // automatic checkpoint is off, and back as it was after.
    const auto autoCheckpoint = [] { return AutoCheckpointHold::pages(DatabaseManager::instance().database()); };
    const int autoCheckpointBefore = autoCheckpoint();
    QVERIFY(autoCheckpointBefore > 0);
    QList<int> autoCheckpointSeen;
    QString madeHere;
    bool madeHereCommitted = false;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const int pulled = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id LIKE 'S-%'"));
        if (!salesSeen.contains(pulled))
            salesSeen << pulled;
        if (!autoCheckpointSeen.contains(autoCheckpoint()))
            autoCheckpointSeen << autoCheckpoint();
        transactionSeen = transactionSeen || TransactionGuard::depth(db) > 0
                          || !sqlite3_get_autocommit(PostingReads::sqliteHandle(db));
        if (!madeHere.isEmpty() || pulled == 0 || pulled >= 8)
            return;
        QString error;
        madeHere = DatabaseManager::instance().createSale(
            {{QStringLiteral("customer_name"), QStringLiteral("Walk-in")}, {QStringLiteral("subtotal"), 50.0},
             {QStringLiteral("total"), 50.0}, {QStringLiteral("paid"), 50.0},
             {QStringLiteral("payment_method"), QStringLiteral("Cash")}},
            {{{QStringLiteral("item_id"), itemId}, {QStringLiteral("qty"), 1}, {QStringLiteral("unit_price"), 50.0},
              {QStringLiteral("item_name"), QStringLiteral("Fitting")}}},
            &error);
        QVERIFY2(!madeHere.isEmpty(), qPrintable(error));
        // Another connection to the file sees it: it is committed, not part of the pull's.
        {
            QSqlDatabase probe = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("slice_probe"));
            probe.setDatabaseName(DatabaseManager::instance().databasePath());
            if (probe.open()) {
                QSqlQuery q(probe);
                q.prepare(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id=?"));
                q.addBindValue(madeHere);
                madeHereCommitted = q.exec() && q.next() && q.value(0).toInt() == 1;
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("slice_probe"));
    });
    turn.start();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    turn.stop();

    // The page of eleven records (a customer, then ten sales, eight of them new here) came
    // in one fetch; the loop ran between its slices, never inside a transaction.
    int partWay = 0;
    for (int seen : std::as_const(salesSeen))
        partWay += seen > 0 && seen < 8 ? 1 : 0;
    QVERIFY2(partWay >= 3, qPrintable(QStringLiteral("sales seen: %1").arg(salesSeen.size())));
    QVERIFY(!transactionSeen);
    QCOMPARE(autoCheckpointSeen, QList<int>{0});
    QCOMPARE(autoCheckpoint(), autoCheckpointBefore);
    QVERIFY(!madeHere.isEmpty());
    QVERIFY(madeHereCommitted);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id LIKE 'S-%'")), 8);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='sale'")), 1);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='sale' AND record_id=?"),
                                {madeHere}),
             1);
    ApiClient::instance().setDeviceUuid(SessionInfo::current().deviceId);
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='sale' AND "
                                               "record_id=? AND status='synced'"),
                                {madeHere}),
             1);
    QVERIFY2(sync.processPendingQueue(), qPrintable(sync.lastSyncError()));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_outbox WHERE record_type='sale'")), 1);
}

// Left to its pace, a slice holds records of one type: the page's customer is committed
// before any of its sales is applied (a customer's pace says nothing of a sale's, which
// costs many times more), and the file ends as one transaction of the whole page leaves it.
void TestPulledSales::slicesFollowEachTypesPace()
{
    serveFeed();
    SyncManager& sync = SyncManager::instance();
    openDevice();
    sync.setPullSliceRecords(30);
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    const QStringList whole = fileContents();

    openDevice();
    sync.setPullSliceRecords(0);
    bool customerAlone = false;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const int customers = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id='C-1'"));
        const int sales = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id LIKE 'S-%'"));
        customerAlone = customerAlone || (customers == 1 && sales == 0);
    });
    turn.start();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    turn.stop();
    QVERIFY(customerAlone);
    QCOMPARE(fileContents(), whole);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id LIKE 'S-%'")), 8);
}

// Slices of different sizes write their sales with statements of a few lengths, each
// prepared once for the connection and run again by later slices: every sale goes in once,
// and every row holds its own values, none left from what a statement carried before (the
// file ends as when each sale is applied alone).
void TestPulledSales::slicesReuseTheirStatements()
{
    constexpr int kSales = 23;
    serveManySales(kSales);
    SyncManager& sync = SyncManager::instance();
    openDevice();
    sync.setPullSliceRecords(6);
    sqlite3* handle = PostingReads::sqliteHandle(DatabaseManager::instance().database());
    QVERIFY(handle);
    QHash<void*, std::pair<QString, int>> salesStatements;
    sqlite3_trace_v2(handle, SQLITE_TRACE_STMT, &noteSalesStatement, &salesStatements);
    const bool pulled = sync.pullAllRemote();
    sqlite3_trace_v2(handle, 0, nullptr, nullptr);
    QVERIFY2(pulled, qPrintable(sync.lastSyncError()));
    const QStringList written = fileContents();
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id LIKE 'P-%'")), kSales);

    // The statements that wrote the sales, by the sales each carries, how often each ran,
    // and whether the connection still holds it prepared after the pull.
    QVERIFY(salesStatements.size() >= 1);
    QSet<void*> prepared;
    for (sqlite3_stmt* st = sqlite3_next_stmt(handle, nullptr); st; st = sqlite3_next_stmt(handle, st))
        prepared.insert(st);
    int salesWritten = 0;
    int runAgain = 0;
    for (auto it = salesStatements.cbegin(); it != salesStatements.cend(); ++it) {
        const int sales = int(it->first.count(QLatin1String("),("))) + 1;
        QVERIFY2(PulledRows::keptLength(sales) == sales, qPrintable(QStringLiteral("a statement of %1 sales").arg(sales)));
        QVERIFY(prepared.contains(it.key()));
        salesWritten += sales * it->second;
        runAgain += it->second > 1 ? 1 : 0;
    }
    // 23 sales in slices of 6: statements of 6 sales, and of 4 and 1 for the last five.
    QVERIFY2(salesStatements.size() <= 3, qPrintable(QStringLiteral("%1 statements").arg(salesStatements.size())));
    QCOMPARE(salesWritten, kSales);
    QVERIFY(runAgain >= 1);

    // Pulled again from the start in slices of another size, nothing is written twice. A
    // second till with every sale applied alone ends the same.
    sync.setPullSliceRecords(5);
    QVERIFY(SyncFixture::exec(QStringLiteral("UPDATE sync_state SET last_sync_version=0")));
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(fileContents(), written);
    openDevice();
    PullFrame::setManyApplier(Applier::Sales, {});
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(fileContents(), written);
}

// Another connection holds the file's write lock when the pull is to write (a fill of kept
// sums on its own thread, say): the pull waits for it with the event loop running, not in
// SQLite's wait on the interface thread, which holds the window until the lock comes free or
// the wait gives up (and the pull with it). Here the lock is let go only from the event loop,
// once it has run for a while with the interface's writer marked as waiting (so background
// writers that give way to it do); the pull then applies the page whole.
void TestPulledSales::aSliceWaitsForAnotherWriterWithTheLoopRunning()
{
    serveFeed();
    openDevice();
    SyncManager& sync = SyncManager::instance();
    const QString name = QStringLiteral("other_writer");
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(DatabaseManager::instance().databasePath());
        QVERIFY(other.open());
        QSqlQuery hold(other);
        QVERIFY(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
        bool released = false;
        // The writer's mark lasts a few milliseconds after each of its tries: seen for longer
        // than that, the loop ran while it kept waiting.
        QElapsedTimer waitingSeen;
        QTimer turn;
        turn.setInterval(0);
        QObject::connect(&turn, &QTimer::timeout, [&] {
            if (released)
                return;
            if (!MainWriterWait::waiting()) {
                waitingSeen.invalidate();
                return;
            }
            if (!waitingSeen.isValid())
                waitingSeen.start();
            else if (waitingSeen.elapsed() >= 30)
                released = hold.exec(QStringLiteral("COMMIT"));
        });
        turn.start();
        const bool pulled = sync.pullAllRemote();
        turn.stop();
        if (!released)
            hold.exec(QStringLiteral("ROLLBACK"));
        QVERIFY2(pulled, qPrintable(sync.lastSyncError()));
        QVERIFY(released);
        QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id LIKE 'S-%'")), 8);
        hold.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// A pull that stops between two slices of a page (a backup restored meanwhile holds cloud
// data back) keeps the cursor before that page; resumed, it fetches the page again and
// applies anew what it had applied, and the file ends as one pull without a stop leaves it:
// the same rows, outbox, conflicts, parked records and cursor.
void TestPulledSales::pullStoppedBetweenSlicesResumesAsWhole()
{
    serveFeed();
    serveCustomers();
    SyncManager& sync = SyncManager::instance();
    const QString business = QString::number(m_businessId);
    const auto cursorNow = [&] {
        return sync.getDeviceState(QStringLiteral("desktop"), business).value(QStringLiteral("last_sync_version")).toLongLong();
    };
    const auto pulledCustomers = [] {
        return SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id LIKE 'N-%'"));
    };

    // Uninterrupted, each page of 30 in one transaction.
    openDevice();
    keepCustomersHere();
    sync.setPullPageSize(30);
    sync.setPullSliceRecords(30);
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    const QStringList whole = fileContents() + customerContents();
    const qint64 wholeCursor = cursorNow();
    QVERIFY(wholeCursor > 0);

    // In slices of 7, stopped once the first page is in and the second is under way.
    openDevice();
    keepCustomersHere();
    sync.setPullPageSize(30);
    sync.setPullSliceRecords(7);
    qint64 firstPageCursor = 0;
    int customersAtFirstPage = -1;
    int customersAtHold = -1;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (customersAtHold >= 0 || cursorNow() == 0)
            return;
        if (customersAtFirstPage < 0) {
            firstPageCursor = cursorNow();
            customersAtFirstPage = pulledCustomers();
            return;
        }
        // A slice of the second page is in.
        if (pulledCustomers() == customersAtFirstPage)
            return;
        customersAtHold = pulledCustomers();
        RestoreHold::set(true);
    });
    turn.start();
    QVERIFY(!sync.pullAllRemote());
    turn.stop();
    QCOMPARE(sync.lastSyncError(), RestoreHold::message());
    // Part of the second page is in; the cursor stays after the first.
    QVERIFY(firstPageCursor > 0 && firstPageCursor < wholeCursor);
    QCOMPARE(cursorNow(), firstPageCursor);
    QVERIFY(customersAtHold > customersAtFirstPage);
    QCOMPARE(pulledCustomers(), customersAtHold);
    QVERIFY(fileContents() + customerContents() != whole);

    RestoreHold::set(false);
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(fileContents() + customerContents(), whole);
    QCOMPARE(cursorNow(), wholeCursor);
}

// The pull's slices leave the search entries of what they write to the backlog's thread
// (rows wait there between slices, the thread writes them); once the pull is done nothing
// waits, nothing holds the indexes back, and the indexes answer for exactly the rows stored.
// A pull begun from the events of another writer's turn (an import's slice waiting for its
// turn runs the window's events, the pull's timer among them) has them written by the
// thread too, that turn giving way at its end, and leaves the turn to its holder.
void TestPulledSales::pulledRowsAreSearchableWhenThePullEnds_data()
{
    QTest::addColumn<bool>("insideTurn");
    QTest::newRow("from the event loop") << false;
    QTest::newRow("inside a writer's turn") << true;
}

void TestPulledSales::pulledRowsAreSearchableWhenThePullEnds()
{
    QFETCH(bool, insideTurn);
    serveManySales(23);
    serveCustomers();
    SyncManager& sync = SyncManager::instance();
    openDevice();
    sync.setPullSliceRecords(6);
    const QStringList indexes{QStringLiteral("sales_search"), QStringLiteral("sale_lines_search"),
                              QStringLiteral("customers_search")};
    const auto waiting = [&] {
        int rows = 0;
        for (const QString& index : indexes)
            rows += SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM %1_backlog").arg(index));
        return rows;
    };
    int mostWaiting = 0;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] { mostWaiting = std::max(mostWaiting, waiting()); });
    std::atomic<qint64> threadRows{0};
    SearchBacklog::setStepWatch([&](qint64 rows) {
        threadRows = std::max<qint64>(threadRows.load(), rows);
        return true;
    });
    const qint64 stepsBefore = SearchBacklog::committedSteps();
    std::optional<SearchBacklog::Turn> outer;
    if (insideTurn)
        outer.emplace();
    turn.start();
    const bool pulled = sync.pullAllRemote();
    turn.stop();
    if (outer) {
        // The turn is its holder's again: the thread holds no transaction.
        QSqlDatabase db = DatabaseManager::instance().database();
        const MainWriterWait::NoWaitScope noWait(db);
        QVERIFY(SyncFixture::exec(QStringLiteral("BEGIN IMMEDIATE")));
        QVERIFY(SyncFixture::exec(QStringLiteral("ROLLBACK")));
        outer.reset();
    }
    SearchBacklog::setStepWatch({});
    QVERIFY2(pulled, qPrintable(sync.lastSyncError()));
    QVERIFY(mostWaiting > 0 || threadRows.load() > 0);
    QVERIFY(SearchBacklog::committedSteps() > stepsBefore);
    QCOMPARE(waiting(), 0);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM search_index_hold")), 0);
    for (const QString& index : indexes)
        QVERIFY2(SyncFixture::exec(QStringLiteral("INSERT INTO %1(%1, rank) VALUES('integrity-check', 1)").arg(index)),
                 qPrintable(index));
    // P-10 to P-19; their lines; the pulled customers.
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales_search WHERE sales_search MATCH '\"P-1\"'")), 10);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sale_lines_search WHERE sale_lines_search MATCH "
                                               "'\"Toaster\"'")),
             SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE item_name='Toaster'")));
    QVERIFY(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sale_lines WHERE item_name='Toaster'")) >= 11);
    const int pulledCustomers = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id LIKE 'N-%'"));
    QVERIFY(pulledCustomers > 0);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM customers_search WHERE customers_search MATCH "
                                               "'\"Pulled customer\"'")),
             pulledCustomers);
}

ORVANE_TEST_MAIN(TestPulledSales)
// The slices leave their search entries for the backlog's thread to write once the pull is
// done; a pull that stops part-way hands them to the thread as it leaves, so what it applied
// is found by a search all the same.
void TestPulledSales::aPullStoppedPartWayLeavesItsSearchEntriesWritten()
{
    serveCustomers();
    serveManySales(23);
    SyncManager& sync = SyncManager::instance();
    const QString business = QString::number(m_businessId);
    openDevice();
    sync.setPullPageSize(10);
    sync.setPullSliceRecords(6);
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        // Once the first page is in.
        if (!RestoreHold::isActive()
            && sync.getDeviceState(QStringLiteral("desktop"), business).value(QStringLiteral("last_sync_version")).toLongLong() > 0)
            RestoreHold::set(true);
    });
    turn.start();
    QVERIFY(!sync.pullAllRemote());
    turn.stop();
    RestoreHold::set(false);
    QCOMPARE(sync.lastSyncError(), RestoreHold::message());
    const int pulledCustomers = SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM customers WHERE customer_id LIKE 'N-%'"));
    QVERIFY(pulledCustomers > 0);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM search_index_hold")), 0);
    QTRY_COMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM customers_search_backlog")), 0);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM customers_search WHERE customers_search MATCH "
                                               "'\"Pulled customer\"'")),
             pulledCustomers);
}

// What the other till pushed: `paidInFull` sales of 100 paid by one posting each, and
// `overpaid` sales of 100 paid 100 and then collected 50 more on their due (the collections
// of two tills made apart), each sale with the sums of its records.
void TestPulledSales::serveCollections(int paidInFull, int overpaid)
{
    const auto record = [](const QString& type, const QString& id, const QVariantMap& payload) {
        return QVariantMap{{QStringLiteral("outbox_id"), QUuid::createUuid().toString(QUuid::Id128)},
                           {QStringLiteral("record_type"), type},
                           {QStringLiteral("record_id"), id},
                           {QStringLiteral("operation"), QStringLiteral("upsert")},
                           {QStringLiteral("payload"), payload}};
    };
    const auto posting = [&](const QString& id, const QString& reference, double credit) {
        return record(QStringLiteral("account_transactions"), id,
                      {{QStringLiteral("firestore_id"), id},
                       {QStringLiteral("account_firestore_id"), QStringLiteral("acc_main")},
                       {QStringLiteral("account_name"), QStringLiteral("Cash")},
                       {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                       {QStringLiteral("type"), QStringLiteral("Sell")},
                       {QStringLiteral("reference"), reference},
                       {QStringLiteral("debit"), 0},
                       {QStringLiteral("credit"), credit},
                       {QStringLiteral("transaction_time"), QStringLiteral("2026-12-01 11:00:00")}});
    };
    QList<QVariantMap> records;
    const auto sale = [&](const QString& id, double posted) {
        records << record(QStringLiteral("sales"), id,
                          {{QStringLiteral("sale_id"), id},
                           {QStringLiteral("branch_uuid"), QStringLiteral("uuid-main")},
                           {QStringLiteral("customer_id"), QStringLiteral("C-1")},
                           {QStringLiteral("customer_name"), QStringLiteral("Rahim")},
                           {QStringLiteral("sale_date"), QStringLiteral("2026-12-01 10:00:00")},
                           {QStringLiteral("subtotal"), 100}, {QStringLiteral("total"), 100},
                           {QStringLiteral("base_total"), 100}, {QStringLiteral("paid"), posted},
                           {QStringLiteral("figures_posted"), posted}, {QStringLiteral("figures_records"), 1},
                           {QStringLiteral("figures_returned_total"), 0}, {QStringLiteral("figures_returned_paid"), 0},
                           {QStringLiteral("payment_method"), QStringLiteral("Cash")},
                           {QStringLiteral("lines"),
                            QVariantList{QVariantMap{{QStringLiteral("sku"), QStringLiteral("SKU-V")},
                                                     {QStringLiteral("item_name"), QStringLiteral("Fitting")},
                                                     {QStringLiteral("qty"), 2},
                                                     {QStringLiteral("unit_price"), 50},
                                                     {QStringLiteral("line_total"), 100}}}}});
        records << posting(QStringLiteral("atx_") + id, id, 100);
    };
    for (int i = 0; i < paidInFull; ++i)
        sale(QStringLiteral("F-%1").arg(i), 100);
    for (int i = 0; i < overpaid; ++i) {
        const QString id = QStringLiteral("O-%1").arg(i);
        sale(id, 100);
        records << posting(QStringLiteral("atx_due_") + id, id + QStringLiteral("-DUE"), 50);
    }
    pushAsTillTwo(records);
}

// The account the other till's postings name.
void TestPulledSales::keepCashAccount()
{
    const int main = SyncFixture::scalar(QStringLiteral("SELECT id FROM branches WHERE branch_uuid='uuid-main'")).toInt();
    QVERIFY(SyncFixture::exec(QStringLiteral("INSERT INTO accounts (name, account_type, firestore_id, branch_id) "
                                             "VALUES ('Cash', 'Cash', 'acc_main', ?)"),
                              {main}));
}

// The overpaid entries as stored, a row a line (when each was stored aside).
QStringList TestPulledSales::overpaidEntries() const
{
    return rowsAsText({QStringLiteral("SELECT conflict_id, record_type, record_id, status, reason, in_force, "
                                      "local_payload, remote_payload FROM sync_conflicts WHERE reason='overpaid' "
                                      "ORDER BY record_id")});
}

// A pull of many sales paid in full and one paid beyond its total by collections made apart:
// only the one the records may have overpaid is weighed, and it is listed with what is owed.
void TestPulledSales::onlySalesThatMayBeOverpaidAreWeighed()
{
    serveCollections(30, 1);
    openDevice();
    keepCashAccount();
    SyncManager& sync = SyncManager::instance();
    StatementCounter counter(DatabaseManager::instance().database());
    QVERIFY(counter.isAttached());
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales WHERE sale_id LIKE 'F-%' AND paid=100")), 30);
    QCOMPARE(SyncFixture::scalar(QStringLiteral("SELECT paid FROM sales WHERE sale_id='O-0'")).toDouble(), 150.0);
    // A sale weighed reads its stored row and its postings once.
    QCOMPARE(counter.count(QStringLiteral("COALESCE(customer_name,'') FROM sales WHERE sale_id=")), 1);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts WHERE reason='overpaid' "
                                               "AND status='open' AND record_id='O-0' "
                                               "AND json_extract(local_payload, '$.owed')=50")),
             1);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts")), 1);
}

// Sales overpaid by collections made apart are weighed after the pull a slice at a time, the
// event loop running between slices outside any transaction; stopped part-way, the rest are
// weighed after the next pull, and the entries end as those of a pull weighed at once.
void TestPulledSales::weighingAfterAPullGivesWayAndEndsAsWhole()
{
    serveCollections(3, 5);
    SyncManager& sync = SyncManager::instance();
    openDevice();
    keepCashAccount();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    const QStringList whole = overpaidEntries();
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts WHERE status='open'")), 5);

    openDevice();
    keepCashAccount();
    DocConflicts::setWeighSliceSteps(1);
    QSqlDatabase db = DatabaseManager::instance().database();
    const auto listed = [] {
        return SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts WHERE reason='overpaid' "
                                                 "AND status='open'"));
    };
    QList<int> seen;
    bool transactionSeen = false;
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        const int now = listed();
        if (!seen.contains(now))
            seen << now;
        transactionSeen = transactionSeen || TransactionGuard::depth(db) > 0
                          || !sqlite3_get_autocommit(PostingReads::sqliteHandle(db));
        // Two weighed: the pull is stopped, as a restore stops it.
        if (now >= 2 && !RestoreHold::isActive())
            RestoreHold::set(true);
    });
    turn.start();
    QVERIFY(!sync.pullAllRemote());
    turn.stop();
    QCOMPARE(sync.lastSyncError(), RestoreHold::message());
    QVERIFY(!transactionSeen);
    QVERIFY2(seen.contains(1) && seen.contains(2), qPrintable(QStringLiteral("seen %1 listed").arg(listed())));
    QVERIFY(listed() < 5);

    // The next pull brings nothing new and weighs the rest.
    RestoreHold::set(false);
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(overpaidEntries(), whole);
}

// A pull stopped once its records are in leaves every sale they pay to be weighed; stopped
// again while the sales' stored figures are read (before any is weighed), the sales not yet
// read and those read as worth weighing wait for the next pull all the same.
void TestPulledSales::weighingStoppedWhileReadingTheSalesEndsAsWhole()
{
    serveCollections(3, 5);
    SyncManager& sync = SyncManager::instance();
    openDevice();
    keepCashAccount();
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    const QStringList whole = overpaidEntries();
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts WHERE status='open'")), 5);

    openDevice();
    keepCashAccount();
    // Two sales' figures a read, one read a slice.
    DocConflicts::setWeighSliceSteps(1, 2);
    QTimer turn;
    turn.setInterval(0);
    QObject::connect(&turn, &QTimer::timeout, [&] {
        if (!RestoreHold::isActive() && SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sales")) == 8
            && SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM account_transactions")) == 13)
            RestoreHold::set(true);
    });
    turn.start();
    QVERIFY(!sync.pullAllRemote());
    turn.stop();
    QCOMPARE(sync.lastSyncError(), RestoreHold::message());
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts")), 0);

    // The first read of figures done, the work gives way and is stopped.
    int turns = 0;
    QVERIFY(!DocConflicts::afterPull(QString::number(m_businessId), [&] {
        ++turns;
        return false;
    }));
    QCOMPARE(turns, 1);
    QCOMPARE(SyncFixture::count(QStringLiteral("SELECT COUNT(*) FROM sync_conflicts")), 0);

    // The next pull brings nothing new and weighs them all.
    RestoreHold::set(false);
    QVERIFY2(sync.pullAllRemote(), qPrintable(sync.lastSyncError()));
    QCOMPARE(overpaidEntries(), whole);
}

#include "tst_pulledsales.moc"
